// Party rules: what a birthday party costs under its package, which package of a group applies
// for a number of children, how the birthday children are named, the payments on account, the
// morning/afternoon label, the payment state and the week a calendar shows.  Pure functions
// over the loose party, package and room records; amounts in whole cents.  Nothing here changes
// a record in place: `anotarPago` answers the new one.
//
// Records (every field optional; what is missing or unreadable counts 0 or empty):
//   party   `fiesta`  {id, cumpleaneros [{nombre, edad}], cumple, edad, dia, inicio, fin, sala,
//                      paquete (id), ninos, semi, extras (cents of café charged to it), consumo
//                      (those café lines, as a wristband keeps them), pagado, pagos, ...}
//   package `paquete` {id, nombre, precio (per full-rate child), semi (per half-rate guest),
//                      minimo (children charged at least), fijo (added once), desde, hasta
//                      (children it applies to, both ends included, 0: no bound), grupo, incluye}
//   payment entry     {en (ms or null), metodo, importe (cents, > 0), quien, nota}
//
// Price (`precioFiesta`): fijo + max(ninos, minimo) × precio + semi guests × the package's semi;
//   children and guests rounded down, at least 0.  The minimum lifts only the full-rate count.
//   No package prices 0.  Café extras are not part of it.
// Total (`totalFiesta`): the price under the party's own package, found by id in the list
//   (a deleted one is the placeholder "Paquete borrado", which prices 0), plus `extras`.
//   What is still to be paid (`pendienteFiesta`) is total − pagado, below 0 when overpaid.
// Range (`cabe`): desde ≤ ninos, and ninos ≤ hasta when hasta is not 0.
// Automatic package (`tarifaPara`): the current package stays when it is not in the list, has
//   no group, or fits; otherwise the first package of the list in the same group that fits;
//   when none fits, the current one stays.
// Birthday children (`cumpleaneros`): the entries of the list whose trimmed name is not empty;
//   none left (or no list): the single child {cumple or "", edad or 0} of older records.
// Display name (`nombreFiesta`): the trimmed names, "Lucas", "Lucas y Vera", "Lucas, Vera y
//   Hugo"; "Sin nombre" when there is none.
// Heading (`quienCelebra`): one child "Lucas, 8 años" (", 1 año" for one year, nothing for age
//   0); several "Lucas (8) y Vera (6)", the bracket only for an age that is not 0.
// Payments (`pagosDe`): the `pagos` list; without one, a `pagado` above 0 is the single undated
//   entry {en null, metodo "", importe pagado, nota "Pagado antes"}.  `anotarPago` rounds the
//   amount to whole cents, refuses one that is not above 0 ("El pago tiene que ser de más de
//   0 €"), appends the entry to `pagosDe` and sets `pagado` to the sum of every entry.
// Shift label (`turnoDe`): "Mañana" when the start time, as text, sorts before "15:00" (an empty
//   time too), else "Tarde".
// Payment state (`estadoFiesta`, given the total): "pagada" when total − pagado ≤ 0, "senal" when
//   something was paid, else "sin-senal".
// Week (`semanaDe`): the seven days "AAAA-MM-DD" from the Monday of the given day's week;
//   a Sunday belongs to the week that began six days before.
//
// Checks before money is taken (each answers nothing when the amount may go ahead):
//   comprobarSenal      a new party's deposit may not exceed the party's price; 0 or less is no
//                       deposit at all.  "La señal no puede pasar del total de la fiesta (…)".
//   comprobarPagoACuenta a payment on account above 0 and at most what is still to be paid:
//                       "Escribe cuánto paga" / "Solo faltan …".
// Final charge (`cobroFiesta`): the ticket lines for what is still to be paid.  Payments on
//   account cover the party's price first, then the café lines in the order they were charged.
//   What is left of the price is one line "Fiesta de {nombre} · {paquete}" at 21 % VAT; each café
//   line keeps its own VAT rate (a line partly covered becomes one unit of what is left of it).
//   Café extras with no line behind them (older records only kept the sum) go with the party
//   line, the only rate such a record can tell.  `total` is the sum of the lines.
//
// Callable through llamar():
//   fiestas.precioFiesta([fiesta, paquete])              -> cents
//   fiestas.totalFiesta([fiesta, paquetes])              -> cents
//   fiestas.pendienteFiesta([fiesta, paquetes])          -> cents (may be below 0)
//   fiestas.paqueteDe([paquetes, id])                    -> the package record or the placeholder
//   fiestas.cabe([paquete, ninos])                       -> yes/no
//   fiestas.tarifaPara([paquetes, actual, ninos])        -> package id
//   fiestas.cumpleaneros([fiesta])                       -> [{nombre, edad}]
//   fiestas.nombreFiesta([fiesta]), fiestas.quienCelebra([fiesta]) -> text
//   fiestas.pagosDe([fiesta])                            -> payment entries
//   fiestas.anotarPago([fiesta, pago])                   -> the party record with the payment
//   fiestas.turnoDe([hora])                              -> "Mañana" | "Tarde"
//   fiestas.estadoFiesta([fiesta, total])                -> "pagada" | "senal" | "sin-senal"
//   fiestas.semanaDe([dia])                              -> 7 × "AAAA-MM-DD"
//   fiestas.comprobarSenal([fiesta, paquete, senal])     -> null | text
//   fiestas.comprobarPagoACuenta([fiesta, paquetes, importe]) -> null | text
//   fiestas.cobroFiesta([fiesta, paquetes])              -> {total, lineas: [{nombre, precio, iva, cantidad, …}]}
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "quelmo/lector.hpp"

namespace quelmo::fiestas {

inline constexpr std::string_view kPaqueteBorrado = "Paquete borrado";
inline constexpr std::string_view kSinNombre = "Sin nombre";
inline constexpr std::string_view kPagoNoPositivo = "El pago tiene que ser de más de 0 €";
inline constexpr int64_t kIvaFiesta = 21;

struct Paquete {
  std::string id;
  std::string nombre;
  int64_t precio = 0;  // cents per full-rate child
  int64_t semi = 0;    // cents per half-rate guest
  int64_t minimo = 0;  // children charged at least
  int64_t fijo = 0;    // cents, once per party
  int64_t desde = 0;   // 0: no lower bound
  int64_t hasta = 0;   // 0: no upper bound
  std::string grupo;   // empty: never switches
};

// Reads a package leniently; anything that is not a record reads as an empty package.
Paquete leerPaquete(const Json& registro);

// The package record with that id in the list, or nothing.
const Json* buscarPaquete(const Json& paquetes, const Json& id);

// The package record with that id, or the placeholder {nombre "Paquete borrado", precio 0,
// incluye ""}.
Json paqueteDe(const Json& paquetes, const Json& id);

// Full-rate children and half-rate guests of a party or draft, rounded down, at least 0.
struct Invitados {
  int64_t ninos = 0;
  int64_t semi = 0;
};
Invitados invitadosDe(const Json& fiesta);

int64_t precioFiesta(const Invitados& invitados, const Paquete& paquete);
// The record form; a null package prices 0.
int64_t precioFiesta(const Json& fiesta, const Json& paquete);

int64_t totalFiesta(const Json& fiesta, const Json& paquetes);
int64_t pendienteFiesta(const Json& fiesta, const Json& paquetes);

bool cabe(const Paquete& paquete, int64_t ninos);

// The id of the package that applies; `actual` itself (as given) when it stays.
Json tarifaPara(const Json& paquetes, const Json& actual, int64_t ninos);

struct Cumpleanero {
  std::string nombre;  // as stored, untrimmed
  int64_t edad = 0;    // whole years, at least 0
};
std::vector<Cumpleanero> cumpleaneros(const Json& fiesta);

std::string nombreFiesta(const Json& fiesta);
std::string quienCelebra(const Json& fiesta);

Json pagosDe(const Json& fiesta);

// The party with the payment recorded, or nothing (and `error`) for an amount that is not above
// 0 or a party that is not a record.
std::optional<Json> anotarPago(const Json& fiesta, const Json& pago, std::string* error = nullptr);

std::string_view turnoDe(std::string_view hora);

std::string_view estadoFiesta(int64_t pagado, int64_t total);

// Nothing for a text that is not a day of the calendar.
std::optional<std::array<std::string, 7>> semanaDe(std::string_view dia);

std::optional<std::string> comprobarSenal(const Json& fiesta, const Json& paquete, int64_t senal);
std::optional<std::string> comprobarPagoACuenta(const Json& fiesta, const Json& paquetes, int64_t importe);

struct Cobro {
  int64_t total = 0;
  Json lineas = Json::array();
};
Cobro cobroFiesta(const Json& fiesta, const Json& paquetes);

}  // namespace quelmo::fiestas
