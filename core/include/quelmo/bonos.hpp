// Family passes: what each child's stay costs after the family's prepaid days, entries and
// minutes, and how the balances stand if the charge goes ahead.  The family record is never
// changed here: the exit writes the balances back only when the sale is recorded.
//
// Balances of a family (all optional, absent counts 0 or empty): `bonoDias`, `bonoEntradas`,
// `bonoMin`, and `diasUsados`, the days already paid with a day pass, one "{AAAA-MM-DD}:{niño}"
// per child and date, the last 60 kept.
//
// cobroConBonos(ninos, fam, tarifa, hoy, usar): child by child, in the order given, each stay is
//   covered by the first that applies:
//     a day already paid today for that child name (nothing consumed), a new day, an entry, the
//     minutes pass (its minutes go first; what is left is priced as a stay of its own, so the
//     courtesy, the first tier and the minimum apply again), or nothing (the full price).
//   Each child consumes at most one day or one entry, and later children see what earlier ones
//   left.  With `usar` false every stay is priced in full and the balances stay as they were.
//   Minutes are the stay's whole minutes, rounded down and never below 0.
// tieneBono(fam, hoy): any balance above 0, or a used day.  Without `hoy` any used day counts;
//   with it only today's, since an older one covers nothing and "el día de hoy ya pagado" would
//   not be true.
// textoBonos(fam): "3 días · 8 entradas · 120 min"; a zero balance is left out; "" for none.
//
// Callable through llamar():
//   bonos.cobroConBonos([ninos [{nombre, minutos}], fam, tarifa, hoy "AAAA-MM-DD", usar = true])
//     -> {detalle: [{nombre, minutos, precio, cubre: null|"dia"|"entrada"|"minutos", minBono}],
//         bonos: {bonoDias, bonoEntradas, bonoMin, diasUsados}}
//   bonos.tieneBono([fam, hoy?])  -> yes/no
//   bonos.textoBonos([fam])       -> text
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "quelmo/lector.hpp"
#include "quelmo/tarifas.hpp"

namespace quelmo::bonos {

inline constexpr std::size_t kDiasGuardados = 60;

struct Saldos {
  int64_t bonoDias = 0;
  int64_t bonoEntradas = 0;
  int64_t bonoMin = 0;
  std::vector<std::string> diasUsados;
};

// Reads the balances of a family record leniently; none (null) gives all zero.
Saldos leerSaldos(const Json& familia);

struct Nino {
  std::string nombre;
  double minutos = 0;  // elapsed, fractions allowed
};

enum class Cubre { nada, dia, entrada, minutos };

struct Detalle {
  std::string nombre;
  int64_t minutos = 0;  // whole minutes, rounded down, at least 0
  int64_t precio = 0;   // cents to pay for the stay
  Cubre cubre = Cubre::nada;
  int64_t minBono = 0;  // minutes taken from the minutes pass
};

struct Cobro {
  std::vector<Detalle> detalle;
  Saldos bonos;  // the balances after the charge
};

Cobro cobroConBonos(const std::vector<Nino>& ninos, const Saldos& familia, const tarifas::Tarifa& tarifa,
                    std::string_view hoy, bool usar = true);

bool tieneBono(const Saldos& familia, std::optional<std::string_view> hoy = std::nullopt);

std::string textoBonos(const Saldos& familia);

}  // namespace quelmo::bonos
