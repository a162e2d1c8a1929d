// Camp and workshop rules: the dates a camp meets on, its places, what each enrolled child still
// owes, the day's attendance, the camp's money, the checks before a camp is saved, a child is
// enrolled or a payment is taken, and the day an attendance list opens on.  Pure functions over
// the loose camp record; amounts in whole cents.  Payments are appended with the party rule
// `fiestas.anotarPago`, which works on an enrolment as it does on a party.
//
// Records (every field optional; what is missing or unreadable counts 0 or empty):
//   camp      `campamento` {id, nombre, tipo, inicio, fin (AAAA-MM-DD), dias [1 = Monday … 7],
//                           horario, precio (cents per child), plazas, inscritos [...]}
//   enrolment `inscrito`   {id, nino, edad, tutor, tel, alergia, familia, pagos, pagado,
//                           asistencia {AAAA-MM-DD: true}, baja}
//
// Activity dates (`diasDe`): none when a date is missing or unreadable or `fin` is before
//   `inicio`.  The weekdays are `dias` (entries outside 1…7 ignored), Monday to Friday when the
//   list is empty or missing.  From `inicio`, for at most 400 days and while not after `fin`,
//   each date whose weekday is one of them, ascending.  Dates are counted as calendar days, not
//   as instants, so a change of clock can neither skip nor repeat one (the page, which steps
//   with Date, steps at noon for the same reason).
// Active enrolments (`activos`): those without `baja` true, in enrolment order.
// Free places (`plazasLibres`): plazas − active enrolments, at least 0.
// Today (`hayHoy`): whether the day is one of the activity dates.
// Pending (`pendienteDe`): precio − pagado of the enrolment, at least 0.
// Payment state (`estadoPago`): "pagada" when nothing is pending, "senal" when something was
//   paid, else "sin-senal" (the states and colours of parties).
// Attendance (`asistencia`): {vinieron: active enrolments marked true that day, de: active}.
// Money (`cuentas`): over the active enrolments only, {cobrado: Σ pagado, falta: Σ pending,
//   total: active × precio}.  Dropped children leave every sum; their payments stay recorded.
// Checks before saving (`revisarCampamento`), first failing wins:
//   "Ponle un nombre" (trimmed name empty), "Faltan las fechas" (a date not AAAA-MM-DD),
//   "La fecha de fin es antes que la de inicio", "Con esos días de la semana no hay ningún día
//   de actividad", "¿Cuántas plazas hay?" (plazas not above 0), "Ya hay {n} inscritos: las
//   plazas no pueden ser menos" (more active enrolments than places).
// Checks before enrolling (`comprobarInscripcion`, the child's name and the amount paid now),
//   first failing wins: "No quedan plazas", "Falta el nombre del niño", "El precio es {precio}"
//   (an amount above the price).  Nothing when the enrolment may go ahead.
// Checks before charging an enrolment (`comprobarCobro`): "Escribe cuánto paga" for an amount
//   not above 0, "Solo faltan {pendiente}" above what is pending.
// The day an attendance list shows (`diaLista`, given the chosen day and today): the chosen day
//   when it is an activity date; else today when it is one; else the first activity date after
//   today; else the last activity date; nothing for a camp without activity dates.
//
// Callable through llamar():
//   campamentos.diasDe([campamento])                         -> ["AAAA-MM-DD", …]
//   campamentos.activos([campamento])                        -> enrolment records
//   campamentos.plazasLibres([campamento])                   -> whole number
//   campamentos.hayHoy([campamento, hoy])                    -> yes/no
//   campamentos.pendienteDe([campamento, inscrito])          -> cents
//   campamentos.estadoPago([campamento, inscrito])           -> "pagada" | "senal" | "sin-senal"
//   campamentos.asistencia([campamento, dia])                -> {vinieron, de}
//   campamentos.cuentas([campamento])                        -> {cobrado, falta, total}
//   campamentos.revisarCampamento([campamento])              -> text ("" when it may be saved)
//   campamentos.comprobarInscripcion([campamento, nino, importe]) -> null | text
//   campamentos.comprobarCobro([campamento, inscrito, importe])   -> null | text
//   campamentos.diaLista([campamento, elegido, hoy])         -> "AAAA-MM-DD" | null
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "quelmo/lector.hpp"

namespace quelmo::campamentos {

// Activity dates stop after this many days from the start, however long the range.
inline constexpr int64_t kMaxDias = 400;

std::vector<std::string> diasDe(const Json& campamento);
std::vector<const Json*> activos(const Json& campamento);
int64_t plazasLibres(const Json& campamento);
bool hayHoy(const Json& campamento, std::string_view hoy);
int64_t pendienteDe(const Json& campamento, const Json& inscrito);
std::string_view estadoPago(const Json& campamento, const Json& inscrito);

struct Asistencia {
  int64_t vinieron = 0;
  int64_t de = 0;
};
Asistencia asistencia(const Json& campamento, std::string_view dia);

struct Cuentas {
  int64_t cobrado = 0;
  int64_t falta = 0;
  int64_t total = 0;
};
Cuentas cuentas(const Json& campamento);

// Empty when the camp may be saved.
std::string revisarCampamento(const Json& campamento);

std::optional<std::string> comprobarInscripcion(const Json& campamento, std::string_view nino, int64_t importe);
std::optional<std::string> comprobarCobro(const Json& campamento, const Json& inscrito, int64_t importe);

std::optional<std::string> diaLista(const Json& campamento, std::string_view elegido, std::string_view hoy);

}  // namespace quelmo::campamentos
