/*
 * Answers questions about a camp from its JSON record: the dates it meets, who is enrolled, what
 * is paid and owed, and whether a change may be accepted. `rangoDe` and `semanaDe` supply the
 * dates behind `diasDe`, which the draft check and `diaLista` build on. Places, attendance and
 * accounts count active enrolments only, and amounts owed come from `pendienteDe`. The checks
 * return the first problem as text for the user, and an empty or absent text means yes. No state
 * is kept between calls.
 */
#include "quelmo/campamentos.hpp"

#include <algorithm>
#include <array>
#include <cstdio>

#include "interno.hpp"
#include "quelmo/registro.hpp"
#include "quelmo/saturada.hpp"
#include "quelmo/tarifas.hpp"

namespace quelmo::campamentos {

namespace {

using interno::arg;
using interno::recortar;
using saturada::multiplicar;
using saturada::restar;
using saturada::sumar;

// The weekdays a camp meets on, indexed 1 (Monday) … 7 (Sunday).
using Semana = std::array<bool, 8>;

// Without a list of days the camp meets Monday to Friday. A list holding only unusable values
// gives no day at all rather than that default, and `revisarCampamento` then reports it. Index 0
// is unused.
Semana semanaDe(const Json& campamento) {
  Semana s{};
  const Json& dias = lector::lista(campamento, "dias");
  if (dias.empty()) {
    for (int d = 1; d <= 5; ++d) s[d] = true;
    return s;
  }
  for (const Json& d : dias) {
    const auto n = lector::entero(d);
    if (n && *n >= 1 && *n <= 7) s[static_cast<std::size_t>(*n)] = true;
  }
  return s;
}

// 1 = Monday … 7 = Sunday; 1970-01-01 was a Thursday.
int diaSemana(int64_t dias) { return static_cast<int>(((dias + 3) % 7 + 7) % 7) + 1; }

// The zero padding matters: it makes text order equal date order, which the searches in `diaLista`
// depend on.
std::string textoFecha(const interno::Fecha& f) {
  char texto[16];
  std::snprintf(texto, sizeof texto, "%04d-%02d-%02d", static_cast<int>(f.anio), f.mes, f.dia);
  return texto;
}

// The camp's first and last day as day numbers, the last held within the 400 days; nothing when
// the range can't be read or runs backwards.
struct Rango {
  int64_t desde = 0;
  int64_t hasta = 0;
};

// Both ends belong to the camp, so the same first and last day is a valid one-day range.
std::optional<Rango> rangoDe(const Json& campamento) {
  const auto inicio = interno::leerFecha(lector::leerTexto(campamento, "inicio"));
  const auto fin = interno::leerFecha(lector::leerTexto(campamento, "fin"));
  if (!inicio || !fin) return std::nullopt;
  Rango r{interno::diasDesdeEpoca(*inicio), interno::diasDesdeEpoca(*fin)};
  if (r.hasta < r.desde) return std::nullopt;
  // The -1 is there because the last day is included: `kMaxDias` days end at `desde + kMaxDias -
  // 1`. This also bounds the loop in `diasDe` when a year is mistyped.
  r.hasta = std::min(r.hasta, r.desde + kMaxDias - 1);
  return r;
}

// An entry that is not a record is no enrolment at all; a dropped one no longer counts.
bool esActivo(const Json& inscrito) { return inscrito.is_object() && !lector::leerBool(inscrito, "baja"); }

// A negative price counts as 0, so nothing is owed for it.
int64_t precioDe(const Json& campamento) { return std::max<int64_t>(lector::leerCentimos(campamento, "precio"), 0); }

int64_t activosEn(const Json& campamento) {
  int64_t n = 0;
  for (const Json& i : lector::lista(campamento, "inscritos")) {
    if (esActivo(i)) ++n;
  }
  return n;
}

// `asistencia` is a record keyed by date, so `dia` must be written exactly like its keys.
bool vino(const Json& inscrito, std::string_view dia) {
  return lector::leerBool(lector::campo(inscrito, "asistencia"), dia);
}

}  // namespace

// Dates come out ascending and without repeats. From 2025-07-01, a Tuesday, to 2025-07-07 with the
// default weekdays, the result is the 1st, 2nd, 3rd, 4th and 7th. A range that can't be used gives
// an empty list.
std::vector<std::string> diasDe(const Json& campamento) {
  std::vector<std::string> fechas;
  const auto rango = rangoDe(campamento);
  if (!rango) return fechas;
  const Semana semana = semanaDe(campamento);
  for (int64_t d = rango->desde; d <= rango->hasta; ++d) {
    if (semana[static_cast<std::size_t>(diaSemana(d))]) fechas.push_back(textoFecha(interno::fechaDeDias(d)));
  }
  return fechas;
}

// The pointers lead into `campamento` itself, so they hold only while that record is alive and
// unchanged; never pass a temporary.
std::vector<const Json*> activos(const Json& campamento) {
  std::vector<const Json*> lista;
  for (const Json& i : lector::lista(campamento, "inscritos")) {
    if (esActivo(i)) lista.push_back(&i);
  }
  return lista;
}

// A camp with more active enrolments than places shows 0 free, not a negative number.
int64_t plazasLibres(const Json& campamento) {
  return std::max<int64_t>(restar(lector::leerEntero(campamento, "plazas"), activosEn(campamento)), 0);
}

// Uses the same shortened range and weekdays as `diasDe`, so both agree on whether a date is a
// camp day, without building the list.
bool hayHoy(const Json& campamento, std::string_view hoy) {
  const auto fecha = interno::leerFecha(hoy);
  const auto rango = rangoDe(campamento);
  if (!fecha || !rango) return false;
  const int64_t d = interno::diasDesdeEpoca(*fecha);
  return d >= rango->desde && d <= rango->hasta && semanaDe(campamento)[static_cast<std::size_t>(diaSemana(d))];
}

// Paying more than the price leaves 0 pending, never a negative debt.
int64_t pendienteDe(const Json& campamento, const Json& inscrito) {
  return std::max<int64_t>(restar(precioDe(campamento), lector::leerCentimos(inscrito, "pagado")), 0);
}

// Being fully paid is tested first, so a free camp is "pagada" with nothing handed over. At a
// price of 10000, 0 paid is "sin-senal", 3000 is "senal" and 10000 is "pagada".
std::string_view estadoPago(const Json& campamento, const Json& inscrito) {
  if (pendienteDe(campamento, inscrito) == 0) return "pagada";
  return lector::leerCentimos(inscrito, "pagado") > 0 ? "senal" : "sin-senal";
}

Asistencia asistencia(const Json& campamento, std::string_view dia) {
  Asistencia a;
  for (const Json* i : activos(campamento)) {
    ++a.de;
    if (vino(*i, dia)) ++a.vinieron;
  }
  return a;
}

// `total` is the price times the active enrolments, not `cobrado` plus `falta`. The two differ
// when someone overpaid: at 10000 each, payments of 12000 and 4000 give `cobrado` 16000, `falta`
// 6000 and `total` 20000.
Cuentas cuentas(const Json& campamento) {
  Cuentas c;
  int64_t n = 0;
  for (const Json* i : activos(campamento)) {
    ++n;
    c.cobrado = sumar(c.cobrado, lector::leerCentimos(*i, "pagado"));
    c.falta = sumar(c.falta, pendienteDe(campamento, *i));
  }
  c.total = multiplicar(n, precioDe(campamento));
  return c;
}

// Returns the first problem in a fixed order, or an empty text when the camp can be saved.
std::string revisarCampamento(const Json& campamento) {
  if (recortar(lector::leerTexto(campamento, "nombre")).empty()) return "Ponle un nombre";
  const auto inicio = interno::leerFecha(lector::leerTexto(campamento, "inicio"));
  const auto fin = interno::leerFecha(lector::leerTexto(campamento, "fin"));
  if (!inicio || !fin) return "Faltan las fechas";
  // Has to come before the `diasDe` test: a backwards range also yields no dates and would be
  // blamed on the weekdays.
  if (interno::diasDesdeEpoca(*fin) < interno::diasDesdeEpoca(*inicio)) return "La fecha de fin es antes que la de inicio";
  if (diasDe(campamento).empty()) return "Con esos días de la semana no hay ningún día de actividad";
  const int64_t plazas = lector::leerEntero(campamento, "plazas");
  if (plazas <= 0) return "¿Cuántas plazas hay?";
  // Places may be lowered as far as the number already enrolled, but not below it.
  const int64_t n = activosEn(campamento);
  if (n > plazas) return "Ya hay " + std::to_string(n) + " inscritos: las plazas no pueden ser menos";
  return {};
}

// The amount paid on enrolling may be 0, as a deposit is not required, and may reach the full
// price but not pass it. A full camp is reported before anything else.
std::optional<std::string> comprobarInscripcion(const Json& campamento, std::string_view nino, int64_t importe) {
  if (plazasLibres(campamento) <= 0) return std::string("No quedan plazas");
  if (recortar(nino).empty()) return std::string("Falta el nombre del niño");
  if (importe > precioDe(campamento)) return "El precio es " + tarifas::euros(precioDe(campamento));
  return std::nullopt;
}

// Unlike enrolling, a payment must be above 0. With a price of 10000 and 4000 paid, 6000 is
// accepted and 6001 refused.
std::optional<std::string> comprobarCobro(const Json& campamento, const Json& inscrito, int64_t importe) {
  if (importe <= 0) return std::string("Escribe cuánto paga");
  const int64_t pendiente = pendienteDe(campamento, inscrito);
  if (importe > pendiente) return "Solo faltan " + tarifas::euros(pendiente);
  return std::nullopt;
}

// Picks the day whose attendance list to show: the chosen day if the camp meets then, else today,
// else the next camp day, else the last one. For camp days 1 to 4 and 7 July, a today of the 5th
// gives the 7th, and so does the 20th.
std::optional<std::string> diaLista(const Json& campamento, std::string_view elegido, std::string_view hoy) {
  const std::vector<std::string> dias = diasDe(campamento);
  if (dias.empty()) return std::nullopt;
  const auto es = [&dias](std::string_view d) { return std::binary_search(dias.begin(), dias.end(), d); };
  if (interno::fechaLocalValida(elegido) && es(elegido)) return std::string(elegido);
  if (interno::fechaLocalValida(hoy)) {
    if (es(hoy)) return std::string(hoy);
    // Dates written AAAA-MM-DD sort as the days they are.
    const auto despues = std::upper_bound(dias.begin(), dias.end(), hoy);
    if (despues != dias.end()) return *despues;
  }
  // Reached when the camp is over, and also when `hoy` is not a valid date.
  return dias.back();
}

namespace {

// Null tells the caller there is no objection, or for `diaLista` that the camp has no days.
Json textoONulo(const std::optional<std::string>& t) { return t ? Json(*t) : Json(nullptr); }

std::string textoDe(const Json& v) { return lector::texto(v).value_or(""); }

// A camp must at least be a record; the rest reads leniently.
bool esRegistro(const Json& v) { return v.is_object(); }

Resultado sinCampamento() { return Resultado::mal("El campamento no es válido"); }

// [campamento] -> dates
Resultado diasDeJson(const Json& a) {
  if (!esRegistro(arg(a, 0))) return sinCampamento();
  return Resultado::bien(diasDe(arg(a, 0)));
}

// [campamento] -> enrolment records
Resultado activosJson(const Json& a) {
  if (!esRegistro(arg(a, 0))) return sinCampamento();
  Json lista = Json::array();
  // Copies each record, so the answer does not depend on the pointers into the arguments.
  for (const Json* i : activos(arg(a, 0))) lista.push_back(*i);
  return Resultado::bien(std::move(lista));
}

Resultado plazasLibresJson(const Json& a) {
  if (!esRegistro(arg(a, 0))) return sinCampamento();
  return Resultado::bien(plazasLibres(arg(a, 0)));
}

// [campamento, hoy] -> yes/no
Resultado hayHoyJson(const Json& a) {
  if (!esRegistro(arg(a, 0))) return sinCampamento();
  return Resultado::bien(hayHoy(arg(a, 0), textoDe(arg(a, 1))));
}

// [campamento, inscrito] -> cents
Resultado pendienteDeJson(const Json& a) {
  if (!esRegistro(arg(a, 0))) return sinCampamento();
  // Only the camp is checked to be a record; the enrolment is read leniently.
  return Resultado::bien(pendienteDe(arg(a, 0), arg(a, 1)));
}

Resultado estadoPagoJson(const Json& a) {
  if (!esRegistro(arg(a, 0))) return sinCampamento();
  return Resultado::bien(std::string(estadoPago(arg(a, 0), arg(a, 1))));
}

// [campamento, dia] -> {vinieron, de}
Resultado asistenciaJson(const Json& a) {
  if (!esRegistro(arg(a, 0))) return sinCampamento();
  const Asistencia r = asistencia(arg(a, 0), textoDe(arg(a, 1)));
  return Resultado::bien({{"vinieron", r.vinieron}, {"de", r.de}});
}

Resultado cuentasJson(const Json& a) {
  if (!esRegistro(arg(a, 0))) return sinCampamento();
  const Cuentas c = cuentas(arg(a, 0));
  return Resultado::bien({{"cobrado", c.cobrado}, {"falta", c.falta}, {"total", c.total}});
}

// A draft that is not even a record can't be saved: its first problem is the missing name.
Resultado revisarCampamentoJson(const Json& a) { return Resultado::bien(revisarCampamento(arg(a, 0))); }

// [campamento, nino, importe] -> null or the reason
Resultado comprobarInscripcionJson(const Json& a) {
  if (!esRegistro(arg(a, 0))) return sinCampamento();
  // An amount that can't be read becomes 0, which here means enrolling without a deposit.
  return Resultado::bien(
      textoONulo(comprobarInscripcion(arg(a, 0), textoDe(arg(a, 1)), lector::entero(arg(a, 2)).value_or(0))));
}

// [campamento, inscrito, importe] -> null or the reason
Resultado comprobarCobroJson(const Json& a) {
  if (!esRegistro(arg(a, 0))) return sinCampamento();
  // Here an unreadable amount, also turned into 0, is refused by `comprobarCobro` with a request
  // to enter one.
  return Resultado::bien(textoONulo(comprobarCobro(arg(a, 0), arg(a, 1), lector::entero(arg(a, 2)).value_or(0))));
}

// [campamento, elegido, hoy] -> day or null
Resultado diaListaJson(const Json& a) {
  if (!esRegistro(arg(a, 0))) return sinCampamento();
  return Resultado::bien(textoONulo(diaLista(arg(a, 0), textoDe(arg(a, 1)), textoDe(arg(a, 2)))));
}

}  // namespace

void registrar(Registro& r) {
  r.agregar("campamentos.diasDe", &diasDeJson);
  r.agregar("campamentos.activos", &activosJson);
  r.agregar("campamentos.plazasLibres", &plazasLibresJson);
  r.agregar("campamentos.hayHoy", &hayHoyJson);
  r.agregar("campamentos.pendienteDe", &pendienteDeJson);
  r.agregar("campamentos.estadoPago", &estadoPagoJson);
  r.agregar("campamentos.asistencia", &asistenciaJson);
  r.agregar("campamentos.cuentas", &cuentasJson);
  r.agregar("campamentos.revisarCampamento", &revisarCampamentoJson);
  r.agregar("campamentos.comprobarInscripcion", &comprobarInscripcionJson);
  r.agregar("campamentos.comprobarCobro", &comprobarCobroJson);
  r.agregar("campamentos.diaLista", &diaListaJson);
}

}  // namespace quelmo::campamentos
