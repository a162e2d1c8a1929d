/*
 * Works out what a party costs, what is still owed and how the rest is billed, from loose JSON
 * records of parties and packages. A package is found by id and read into a struct; price, total
 * and pending amount then build on each other, and the payment checks reuse them. Money is handled
 * as whole cents and combined with the `saturada` functions. No state is kept between calls, and a
 * changed party comes back as a new record. The wrappers at the end unpack an argument array, call
 * one rule and pack its answer, and `registrar` gives each its public name.
 */
#include "quelmo/fiestas.hpp"

#include <algorithm>
#include <cstdio>

#include "interno.hpp"
#include "quelmo/registro.hpp"
#include "quelmo/saturada.hpp"
#include "quelmo/tarifas.hpp"

namespace quelmo::fiestas {

namespace {

using interno::arg;
using interno::recortar;
using saturada::multiplicar;
using saturada::restar;
using saturada::sumar;

// Counts of people and whole units: rounded down, unreadable as 0.
int64_t cuenta(const Json& registro, std::string_view campo) {
  // No lower bound is applied here, so callers that cannot take a negative count clamp it
  // themselves.
  return lector::enteroAbajo(lector::campo(registro, campo)).value_or(0);
}

// "A", "A y B", "A, B y C".
std::string unir(const std::vector<std::string>& partes) {
  std::string texto;
  for (std::size_t i = 0; i < partes.size(); ++i) {
    // The last joint is tested first: with two parts, i = 1 is already the last and gives " y ";
    // with three, i = 1 gives ", " and i = 2 gives " y ".
    if (i > 0) texto += i + 1 == partes.size() ? " y " : ", ";
    texto += partes[i];
  }
  return texto;
}

// Ids are compared as text: a loose record may hold 7 where another holds "7".
std::optional<std::string> idDe(const Json& v) { return lector::texto(v); }

}  // namespace

// A record without a readable id gets an empty one, so a `Paquete` cannot tell the two apart.
// Lookups therefore go through `buscarPaquete`, which reads the raw record.
Paquete leerPaquete(const Json& r) {
  Paquete p;
  p.id = idDe(lector::campo(r, "id")).value_or("");
  p.nombre = lector::leerTexto(r, "nombre");
  p.precio = lector::leerCentimos(r, "precio");
  p.semi = lector::leerCentimos(r, "semi");
  p.minimo = cuenta(r, "minimo");
  p.fijo = lector::leerCentimos(r, "fijo");
  p.desde = cuenta(r, "desde");
  p.hasta = cuenta(r, "hasta");
  p.grupo = lector::leerTexto(r, "grupo");
  return p;
}

// The first match in list order wins when ids repeat. The result points at an element of the list,
// so use it only while that list is alive and unchanged.
const Json* buscarPaquete(const Json& paquetes, const Json& id) {
  const auto buscado = idDe(id);
  // Without this exit, an unreadable id would compare equal to that of a package with no id, since
  // two empty optionals are equal.
  if (!buscado) return nullptr;
  for (const Json& p : lector::comoLista(paquetes)) {
    if (p.is_object() && idDe(lector::campo(p, "id")) == buscado) return &p;
  }
  return nullptr;
}

// Unlike `buscarPaquete` this always yields a record, as a copy: an id with no match gets a
// placeholder with the deleted-package name and price 0.
Json paqueteDe(const Json& paquetes, const Json& id) {
  if (const Json* p = buscarPaquete(paquetes, id)) return *p;
  return {{"nombre", std::string(kPaqueteBorrado)}, {"precio", 0}, {"incluye", ""}};
}

Invitados invitadosDe(const Json& fiesta) {
  return {std::max<int64_t>(cuenta(fiesta, "ninos"), 0), std::max<int64_t>(cuenta(fiesta, "semi"), 0)};
}

// The minimum applies to `ninos` alone; `semi` guests are charged as they come. With a minimum of
// 10, 8 children at 1200, 2 semi at 600 and a fixed 5000, the price is 5000 + 10 × 1200 + 2 × 600
// = 18200 cents.
int64_t precioFiesta(const Invitados& inv, const Paquete& p) {
  const int64_t cobrados = std::max(inv.ninos, p.minimo);
  return sumar(p.fijo, sumar(multiplicar(cobrados, p.precio), multiplicar(inv.semi, p.semi)));
}

// A package that is not an object prices the party at 0 instead of failing.
int64_t precioFiesta(const Json& fiesta, const Json& paquete) {
  if (!paquete.is_object()) return 0;
  return precioFiesta(invitadosDe(fiesta), leerPaquete(paquete));
}

// When the package is not in the list the party itself counts as 0, but its extras are still owed.
int64_t totalFiesta(const Json& fiesta, const Json& paquetes) {
  const Json* p = buscarPaquete(paquetes, lector::campo(fiesta, "paquete"));
  const int64_t precio = p != nullptr ? precioFiesta(fiesta, *p) : 0;
  return sumar(precio, lector::leerCentimos(fiesta, "extras"));
}

// Trusts the `pagado` field and does not add up `pagos`; `anotarPago` is what keeps the two in
// step.
int64_t pendienteFiesta(const Json& fiesta, const Json& paquetes) {
  return restar(totalFiesta(fiesta, paquetes), lector::leerCentimos(fiesta, "pagado"));
}

// Both ends are inclusive, and `hasta` at 0 means no upper limit: 11 to 0 accepts 11, 40 or 400
// children, but not 10.
bool cabe(const Paquete& p, int64_t ninos) {
  return ninos >= p.desde && (p.hasta == 0 || ninos <= p.hasta);
}

// Keeps the current id unless its package belongs to a group and does not fit the number of
// children; then the first package of that group that fits, in list order, takes its place. If one
// group has packages for 1–10 and 11–20, a party on the first that grows to 12 children moves to
// the second. With no fitting package the current id stays.
Json tarifaPara(const Json& paquetes, const Json& actual, int64_t ninos) {
  const Json* elegido = buscarPaquete(paquetes, actual);
  if (elegido == nullptr) return actual;
  const Paquete p = leerPaquete(*elegido);
  if (p.grupo.empty() || cabe(p, ninos)) return actual;
  for (const Json& otro : lector::comoLista(paquetes)) {
    if (!otro.is_object()) continue;
    const Paquete q = leerPaquete(otro);
    if (q.grupo == p.grupo && cabe(q, ninos)) return lector::campo(otro, "id");
  }
  return actual;
}

// Reads the `cumpleaneros` list and falls back to the single `cumple` and `edad` fields when it
// yields nobody. The result therefore has at least one entry, which `quienCelebra` relies on.
std::vector<Cumpleanero> cumpleaneros(const Json& fiesta) {
  std::vector<Cumpleanero> lista;
  for (const Json& c : lector::lista(fiesta, "cumpleaneros")) {
    std::string nombre = lector::texto(lector::campo(c, "nombre")).value_or("");
    // The trimmed text only decides whether to skip the entry; the name is stored untrimmed, so
    // whoever displays it trims it again.
    if (recortar(nombre).empty()) continue;
    lista.push_back({std::move(nombre), std::max<int64_t>(cuenta(c, "edad"), 0)});
  }
  if (lista.empty()) {
    // The only entry whose name may be blank, because this path does not check it.
    lista.push_back({lector::leerTexto(fiesta, "cumple"), std::max<int64_t>(cuenta(fiesta, "edad"), 0)});
  }
  return lista;
}

std::string nombreFiesta(const Json& fiesta) {
  std::vector<std::string> nombres;
  for (const Cumpleanero& c : cumpleaneros(fiesta)) {
    const std::string_view n = recortar(c.nombre);
    if (!n.empty()) nombres.emplace_back(n);
  }
  return nombres.empty() ? std::string(kSinNombre) : unir(nombres);
}

// One person reads "Ana, 5 años"; several read "Ana (5) y Luis (7)". Age 0 stands for unknown and
// is left out in both forms.
std::string quienCelebra(const Json& fiesta) {
  const std::vector<Cumpleanero> lista = cumpleaneros(fiesta);
  if (lista.size() == 1) {
    const std::string_view n = recortar(lista[0].nombre);
    std::string texto(n.empty() ? kSinNombre : n);
    const int64_t edad = lista[0].edad;
    // A first birthday is common enough at a play park that "1 años" would show every week.
    if (edad != 0) texto += ", " + std::to_string(edad) + (edad == 1 ? " año" : " años");
    return texto;
  }
  // More than one entry can only come from the list, where blank names were dropped, so no
  // placeholder name is needed from here on.
  std::vector<std::string> partes;
  for (const Cumpleanero& c : lista) {
    std::string parte(recortar(c.nombre));
    if (c.edad != 0) parte += " (" + std::to_string(c.edad) + ")";
    partes.push_back(std::move(parte));
  }
  return unir(partes);
}

// An array under `pagos` is taken as it stands, even when empty. Only without one is a positive
// `pagado` turned into a single entry, so that money recorded as a bare total still shows up as a
// payment.
Json pagosDe(const Json& fiesta) {
  const Json& pagos = lector::campo(fiesta, "pagos");
  if (pagos.is_array()) return pagos;
  const int64_t pagado = lector::leerCentimos(fiesta, "pagado");
  if (pagado <= 0) return Json::array();
  return Json::array({{{"en", nullptr}, {"metodo", ""}, {"importe", pagado}, {"nota", "Pagado antes"}}});
}

// Works on copies and returns the updated party; the caller's record stays as it was. On refusal
// the reason goes to `error`, which may be null.
std::optional<Json> anotarPago(const Json& fiesta, const Json& pago, std::string* error) {
  auto fallo = [error](std::string_view texto) -> std::optional<Json> {
    if (error != nullptr) *error = texto;
    return std::nullopt;
  };
  if (!fiesta.is_object()) return fallo("La fiesta no es válida");
  const auto importe = lector::entero(lector::campo(pago, "importe"));
  if (!importe || *importe <= 0) return fallo(kPagoNoPositivo);

  Json entrada = pago;
  // Stores the integer that was just checked, in place of whatever form the caller sent.
  entrada["importe"] = *importe;
  // Going through `pagosDe` keeps earlier money: a party with `pagado` 5000 and no list, given
  // 2000, ends with two entries and `pagado` 7000.
  Json pagos = pagosDe(fiesta);
  pagos.push_back(std::move(entrada));
  int64_t pagado = 0;
  // The sum is rebuilt from the list instead of added to the old field, so `pagado` matches the
  // entries after each payment.
  for (const Json& p : pagos) pagado = sumar(pagado, lector::entero(lector::campo(p, "importe")).value_or(0));

  Json nueva = fiesta;
  nueva["pagos"] = std::move(pagos);
  nueva["pagado"] = pagado;
  return nueva;
}

// This is a text comparison, so it needs hours written with two digits: "14:59" is morning and
// "15:00" is already afternoon. Empty text sorts first and counts as morning.
std::string_view turnoDe(std::string_view hora) { return hora < "15:00" ? "Mañana" : "Tarde"; }

std::string_view estadoFiesta(int64_t pagado, int64_t total) {
  // Tested before the deposit, so a party with nothing to pay is "pagada" even when no payment was
  // made.
  if (restar(total, pagado) <= 0) return "pagada";
  return pagado > 0 ? "senal" : "sin-senal";
}

std::optional<std::array<std::string, 7>> semanaDe(std::string_view dia) {
  const auto fecha = interno::leerFecha(dia);
  if (!fecha) return std::nullopt;
  // Below, `%` gives a negative remainder for days before 1970, hence the second modulo. Day −4, a
  // Sunday, gives −1, then 6, so its week starts at day −10; day 0, a Thursday, gives 3, and its
  // week starts at −3, 1969-12-29.
  const int64_t dias = interno::diasDesdeEpoca(*fecha);
  // 1970-01-01 was a Thursday: three days after a Monday.
  const int64_t desdeLunes = ((dias + 3) % 7 + 7) % 7;
  std::array<std::string, 7> semana;
  for (int64_t i = 0; i < 7; ++i) {
    const interno::Fecha f = interno::fechaDeDias(dias - desdeLunes + i);
    // Only the four-digit years that dates are written with.
    if (f.anio < 0 || f.anio > 9999) return std::nullopt;
    char texto[16];
    std::snprintf(texto, sizeof texto, "%04d-%02d-%02d", static_cast<int>(f.anio), f.mes, f.dia);
    semana[static_cast<std::size_t>(i)] = texto;
  }
  return semana;
}

// An empty result means the deposit is acceptable, which includes 0 or less. The limit is the
// package price alone, without extras.
std::optional<std::string> comprobarSenal(const Json& fiesta, const Json& paquete, int64_t senal) {
  if (senal <= 0) return std::nullopt;
  const int64_t precio = precioFiesta(fiesta, paquete);
  if (senal <= precio) return std::nullopt;
  return "La señal no puede pasar del total de la fiesta (" + tarifas::euros(std::max<int64_t>(precio, 0)) + ")";
}

// Here the limit includes extras and earlier payments: with 5000 cents pending, 5000 passes and
// 5001 is refused. An overpaid party reports 0 missing, not a negative amount.
std::optional<std::string> comprobarPagoACuenta(const Json& fiesta, const Json& paquetes, int64_t importe) {
  if (importe <= 0) return std::string("Escribe cuánto paga");
  const int64_t pendiente = pendienteFiesta(fiesta, paquetes);
  if (importe <= pendiente) return std::nullopt;
  return "Solo faltan " + tarifas::euros(std::max<int64_t>(pendiente, 0));
}

// Payments on account are used up in order: the package price, then the café lines, then the
// extras no line explains. With price 20000, extras 1000, one line of 2 × 300 and 20500 paid, the
// price is covered and 500 remain; the line keeps 100 and the unexplained 400 goes to the party
// line, for a total of 500.
Cobro cobroFiesta(const Json& fiesta, const Json& paquetes) {
  const Json* paquete = buscarPaquete(paquetes, lector::campo(fiesta, "paquete"));
  const int64_t precio = paquete != nullptr ? std::max<int64_t>(precioFiesta(fiesta, *paquete), 0) : 0;
  // Amounts are floored at 0 because `cubrir` assumes neither side is negative; a negative one
  // would make `aCuenta` grow.
  int64_t cafe = std::max<int64_t>(lector::leerCentimos(fiesta, "extras"), 0);
  int64_t aCuenta = std::max<int64_t>(lector::leerCentimos(fiesta, "pagado"), 0);

  // Takes what the payments on account still cover from an amount; answers what is left of it.
  const auto cubrir = [&aCuenta](int64_t importe) {
    const int64_t usado = std::min(aCuenta, importe);
    aCuenta -= usado;
    return importe - usado;
  };

  int64_t fiestaResto = cubrir(precio);
  Json lineasCafe = Json::array();
  // The café lines explain `extras`; never more than it, since the total is what `extras` says.
  for (const Json& l : lector::lista(fiesta, "consumo")) {
    if (!l.is_object() || cafe <= 0) continue;
    const int64_t entero = multiplicar(lector::leerCentimos(l, "precio"), lector::leerEntero(l, "cantidad", 1));
    // Capped by the extras not yet explained, so lines adding up to more than `extras` are cut or
    // dropped once it runs out.
    const int64_t importe = std::min(entero, cafe);
    if (importe <= 0) continue;
    cafe -= importe;
    const int64_t resto = cubrir(importe);
    if (resto <= 0) continue;
    Json linea = l;
    // Equal amounts mean that neither the cap nor the payments touched the line, so it keeps its
    // own price and quantity.
    if (resto != entero) {
      // Partly covered: one unit of what is left, at the line's own rate.
      linea["precio"] = resto;
      linea["cantidad"] = 1;
    }
    lineasCafe.push_back(std::move(linea));
  }
  // Extras left without a line are charged inside the party line, and so at the party's tax rate.
  fiestaResto = sumar(fiestaResto, cubrir(cafe));

  Cobro c;
  if (fiestaResto > 0) {
    const std::string nombrePaquete = lector::leerTexto(paqueteDe(paquetes, lector::campo(fiesta, "paquete")), "nombre");
    c.lineas.push_back({{"nombre", "Fiesta de " + nombreFiesta(fiesta) + " · " + nombrePaquete},
                        {"precio", fiestaResto},
                        {"iva", kIvaFiesta},
                        {"cantidad", 1}});
    c.total = fiestaResto;
  }
  for (Json& l : lineasCafe) {
    // Computed from the line as it will be billed, so `total` agrees with the sum of `lineas`.
    c.total = sumar(c.total, multiplicar(lector::leerCentimos(l, "precio"), lector::leerEntero(l, "cantidad", 1)));
    c.lineas.push_back(std::move(l));
  }
  return c;
}

// ---- llamar() ------------------------------------------------------------------------------

namespace {

// The package list a rule looks ids up in.  Required, so that a caller that forgot it hears
// about it instead of getting every party priced as a deleted package.
Resultado paquetesDe(const Json& v, const Json*& paquetes) {
  if (!v.is_array()) return Resultado::mal("Falta la lista de paquetes");
  // Set only on success, and it points into the call's arguments; callers return the error before
  // using it.
  paquetes = &v;
  return Resultado::bien(nullptr);
}

Json textoONulo(const std::optional<std::string>& t) { return t ? Json(*t) : Json(nullptr); }

// [fiesta, paquete] -> cents
Resultado precioFiestaJson(const Json& a) { return Resultado::bien(precioFiesta(arg(a, 0), arg(a, 1))); }

// [fiesta, paquetes] -> cents
Resultado totalFiestaJson(const Json& a) {
  const Json* paquetes = nullptr;
  if (auto r = paquetesDe(arg(a, 1), paquetes); !r.ok()) return r;
  return Resultado::bien(totalFiesta(arg(a, 0), *paquetes));
}

// [fiesta, paquetes] -> cents, below 0 when overpaid
Resultado pendienteFiestaJson(const Json& a) {
  const Json* paquetes = nullptr;
  if (auto r = paquetesDe(arg(a, 1), paquetes); !r.ok()) return r;
  return Resultado::bien(pendienteFiesta(arg(a, 0), *paquetes));
}

// [paquetes, id] -> record
Resultado paqueteDeJson(const Json& a) { return Resultado::bien(paqueteDe(arg(a, 0), arg(a, 1))); }

int64_t ninosDe(const Json& v) { return std::max<int64_t>(lector::enteroAbajo(v).value_or(0), 0); }

// [paquete, ninos] -> yes/no
Resultado cabeJson(const Json& a) { return Resultado::bien(cabe(leerPaquete(arg(a, 0)), ninosDe(arg(a, 1)))); }

// [paquetes, actual, ninos] -> id
Resultado tarifaParaJson(const Json& a) {
  return Resultado::bien(tarifaPara(arg(a, 0), arg(a, 1), ninosDe(arg(a, 2))));
}

// [fiesta] -> [{nombre, edad}]
Resultado cumpleanerosJson(const Json& a) {
  Json lista = Json::array();
  for (const Cumpleanero& c : cumpleaneros(arg(a, 0))) lista.push_back({{"nombre", c.nombre}, {"edad", c.edad}});
  return Resultado::bien(std::move(lista));
}

Resultado nombreFiestaJson(const Json& a) { return Resultado::bien(nombreFiesta(arg(a, 0))); }
Resultado quienCelebraJson(const Json& a) { return Resultado::bien(quienCelebra(arg(a, 0))); }
Resultado pagosDeJson(const Json& a) { return Resultado::bien(pagosDe(arg(a, 0))); }

// [fiesta, pago] -> the party record with the payment
Resultado anotarPagoJson(const Json& a) {
  std::string error;
  auto nueva = anotarPago(arg(a, 0), arg(a, 1), &error);
  if (!nueva) return Resultado::mal(error);
  return Resultado::bien(std::move(*nueva));
}

// [hora] -> text; no time is an empty one
Resultado turnoDeJson(const Json& a) {
  return Resultado::bien(std::string(turnoDe(lector::texto(arg(a, 0)).value_or(""))));
}

// [fiesta, total] -> state
Resultado estadoFiestaJson(const Json& a) {
  // A missing total is refused instead of read as 0, because 0 would report the party as paid.
  const auto total = lector::entero(arg(a, 1));
  if (!total) return Resultado::mal("Falta el total de la fiesta");
  return Resultado::bien(std::string(estadoFiesta(lector::leerCentimos(arg(a, 0), "pagado"), *total)));
}

// [dia] -> seven days
Resultado semanaDeJson(const Json& a) {
  const auto semana = semanaDe(lector::texto(arg(a, 0)).value_or(""));
  if (!semana) return Resultado::mal("Fecha no válida");
  return Resultado::bien(*semana);
}

// [fiesta, paquete, senal] -> null or the reason
Resultado comprobarSenalJson(const Json& a) {
  // An unreadable deposit becomes 0 and passes, whereas in the next wrapper an unreadable amount
  // becomes 0 and is answered with the request to enter one.
  return Resultado::bien(textoONulo(comprobarSenal(arg(a, 0), arg(a, 1), lector::entero(arg(a, 2)).value_or(0))));
}

// [fiesta, paquetes, importe] -> null or the reason
Resultado comprobarPagoACuentaJson(const Json& a) {
  const Json* paquetes = nullptr;
  if (auto r = paquetesDe(arg(a, 1), paquetes); !r.ok()) return r;
  return Resultado::bien(
      textoONulo(comprobarPagoACuenta(arg(a, 0), *paquetes, lector::entero(arg(a, 2)).value_or(0))));
}

// [fiesta, paquetes] -> {total, lineas}
Resultado cobroFiestaJson(const Json& a) {
  const Json* paquetes = nullptr;
  if (auto r = paquetesDe(arg(a, 1), paquetes); !r.ok()) return r;
  Cobro c = cobroFiesta(arg(a, 0), *paquetes);
  return Resultado::bien({{"total", c.total}, {"lineas", std::move(c.lineas)}});
}

}  // namespace

void registrar(Registro& r) {
  r.agregar("fiestas.precioFiesta", &precioFiestaJson);
  r.agregar("fiestas.totalFiesta", &totalFiestaJson);
  r.agregar("fiestas.pendienteFiesta", &pendienteFiestaJson);
  r.agregar("fiestas.paqueteDe", &paqueteDeJson);
  r.agregar("fiestas.cabe", &cabeJson);
  r.agregar("fiestas.tarifaPara", &tarifaParaJson);
  r.agregar("fiestas.cumpleaneros", &cumpleanerosJson);
  r.agregar("fiestas.nombreFiesta", &nombreFiestaJson);
  r.agregar("fiestas.quienCelebra", &quienCelebraJson);
  r.agregar("fiestas.pagosDe", &pagosDeJson);
  r.agregar("fiestas.anotarPago", &anotarPagoJson);
  r.agregar("fiestas.turnoDe", &turnoDeJson);
  r.agregar("fiestas.estadoFiesta", &estadoFiestaJson);
  r.agregar("fiestas.semanaDe", &semanaDeJson);
  r.agregar("fiestas.comprobarSenal", &comprobarSenalJson);
  r.agregar("fiestas.comprobarPagoACuenta", &comprobarPagoACuentaJson);
  r.agregar("fiestas.cobroFiesta", &cobroFiestaJson);
}

}  // namespace quelmo::fiestas
