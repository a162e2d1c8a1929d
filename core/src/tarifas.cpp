#include "quelmo/tarifas.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>

#include "interno.hpp"
#include "quelmo/registro.hpp"
#include "quelmo/saturada.hpp"

namespace quelmo::tarifas {

namespace {

using saturada::multiplicar;
using saturada::sumar;

// Elapsed minutes, rounded down.  A billion years is far beyond any stay and keeps the
// conversion defined for any double, NaN included.
int64_t minutosEnteros(double minutos) {
  if (std::isnan(minutos)) return 0;
  constexpr double kLimite = 1e15;
  return static_cast<int64_t>(std::floor(std::clamp(minutos, -kLimite, kLimite)));
}

// m of the pricing rules: whole minutes less the courtesy, never below 0.
int64_t minutosCobrables(double minutos, const Tarifa& t) {
  const int64_t m = sumar(minutosEnteros(minutos), -std::max<int64_t>(t.cortesia, 0));
  return std::max<int64_t>(m, 0);
}

// A rate without tiers cannot come from the readers; the functions still answer as if it had a
// single free tier ending at 0 rather than read past an empty list.
Tramo ultimoTramo(const Tarifa& t) { return t.tramos.empty() ? Tramo{} : t.tramos.back(); }

int64_t bloque(const Tarifa& t) { return std::max<int64_t>(t.extraCada, 1); }

__extension__ typedef __int128 Entero128;

Entero128 dividirAbajo(Entero128 a, Entero128 b) {
  Entero128 q = a / b;
  if (a % b != 0 && ((a < 0) != (b < 0))) --q;
  return q;
}

}  // namespace

std::optional<Tarifa> leerTarifa(const Json& r, std::string* error) {
  auto fallo = [error](const char* texto) -> std::optional<Tarifa> {
    if (error != nullptr) *error = texto;
    return std::nullopt;
  };
  if (!r.is_object()) return fallo("La tarifa no es válida");
  Tarifa t;
  t.nombre = lector::leerTexto(r, "nombre");
  t.cortesia = std::max<int64_t>(lector::leerEntero(r, "cortesia"), 0);
  t.minimo = lector::leerCentimos(r, "minimo");
  t.maximo = lector::leerCentimos(r, "maximo");
  t.extraCada = std::max<int64_t>(lector::leerEntero(r, "extraCada", 1), 1);
  t.extraPrecio = lector::leerCentimos(r, "extraPrecio");
  for (const Json& tramo : lector::lista(r, "tramos")) {
    t.tramos.push_back({lector::leerEntero(tramo, "hasta"), lector::leerCentimos(tramo, "precio")});
  }
  if (t.tramos.empty()) return fallo("La tarifa no tiene tramos de precio");
  return t;
}

TipoDia tipoDeDia(std::string_view fechaLocal, int diaSemana, const std::vector<std::string>& festivos) {
  if (diaSemana == 0 || diaSemana == 6) return TipoDia::finde;
  const bool festivo = std::find(festivos.begin(), festivos.end(), fechaLocal) != festivos.end();
  return festivo ? TipoDia::finde : TipoDia::laborable;
}

int64_t precioEstancia(double minutos, const Tarifa& t) {
  const int64_t m = minutosCobrables(minutos, t);
  int64_t precio = 0;
  const auto tramo = std::find_if(t.tramos.begin(), t.tramos.end(),
                                  [m](const Tramo& x) { return m <= x.hasta; });
  if (tramo != t.tramos.end()) {
    precio = tramo->precio;
  } else {
    const Tramo ultimo = ultimoTramo(t);
    const int64_t pasados = m - ultimo.hasta;  // > 0: no tier reached m
    const int64_t bloques = pasados / bloque(t) + (pasados % bloque(t) != 0 ? 1 : 0);
    precio = sumar(ultimo.precio, multiplicar(bloques, t.extraPrecio));
  }
  if (precio < t.minimo) precio = t.minimo;
  if (t.maximo > 0 && precio > t.maximo) precio = t.maximo;
  return precio;
}

int64_t minutosHastaSiguienteTramo(double minutos, const Tarifa& t) {
  const int64_t m = minutosCobrables(minutos, t);
  const auto tramo = std::find_if(t.tramos.begin(), t.tramos.end(),
                                  [m](const Tramo& x) { return m < x.hasta; });
  if (tramo != t.tramos.end()) return tramo->hasta - m;
  const int64_t pasados = (m - ultimoTramo(t).hasta) % bloque(t);
  return bloque(t) - pasados;
}

UsoBono aplicarBono(double minutos, int64_t bonoMinutos) {
  const int64_t enteros = std::max<int64_t>(minutosEnteros(minutos), 0);
  const int64_t usados = std::min(enteros, std::max<int64_t>(bonoMinutos, 0));
  return {enteros - usados, bonoMinutos - usados};
}

TotalTicket totalTicket(const std::vector<LineaTicket>& lineas) {
  TotalTicket r;
  std::map<int64_t, int64_t> porIva;  // ordered: the breakdown lists rates ascending
  for (const auto& l : lineas) {
    const int64_t importe = multiplicar(l.precio, l.cantidad);
    r.total = sumar(r.total, importe);
    auto& suma = porIva[l.ivaCentesimas];
    suma = sumar(suma, importe);
  }
  for (const auto& [iva, suma] : porIva) {
    // base = suma ÷ (1 + iva/100) to the nearest cent, halves up: floor((2·s·10000 + d) ÷ 2d)
    // with d = 10000 + iva in hundredths, exact in 128 bits.
    const Entero128 d = 10000 + static_cast<Entero128>(iva);
    const Entero128 base = dividirAbajo(static_cast<Entero128>(suma) * 20000 + d, 2 * d);
    const auto b = static_cast<int64_t>(base);
    r.desglose.push_back({iva, b, suma - b});
  }
  return r;
}

std::string euros(int64_t centimos) {
  const uint64_t absoluto = centimos < 0 ? 0 - static_cast<uint64_t>(centimos)
                                          : static_cast<uint64_t>(centimos);
  std::string entero = std::to_string(absoluto / 100);
  // The Spanish convention groups thousands only from five whole-euro digits on.
  if (entero.size() >= 5) {
    for (auto i = static_cast<std::ptrdiff_t>(entero.size()) - 3; i > 0; i -= 3) {
      entero.insert(static_cast<std::size_t>(i), 1, '.');
    }
  }
  const uint64_t resto = absoluto % 100;
  std::string texto = centimos < 0 ? "\u2212" : "";
  texto += entero;
  texto += ',';
  texto += static_cast<char>('0' + resto / 10);
  texto += static_cast<char>('0' + resto % 10);
  texto += " €";
  return texto;
}

std::optional<CampoTarifa> campoTarifa(std::string_view nombre) {
  static constexpr std::pair<std::string_view, CampoTarifa> kCampos[] = {
      {"precio", CampoTarifa::precio},     {"hasta", CampoTarifa::hasta},
      {"extraPrecio", CampoTarifa::extraPrecio}, {"minimo", CampoTarifa::minimo},
      {"maximo", CampoTarifa::maximo},     {"cortesia", CampoTarifa::cortesia},
      {"extraCada", CampoTarifa::extraCada},
  };
  for (const auto& [n, c] : kCampos) {
    if (n == nombre) return c;
  }
  return std::nullopt;
}

std::optional<int64_t> valorTecleado(CampoTarifa campo, std::string_view texto) {
  if (campo == CampoTarifa::maximo && texto.empty()) return 0;  // the empty field: "Sin tope"
  const auto d = lector::decimalDeTexto(texto, /*prefijo=*/true);
  if (!d || (d->negativo && !d->esCero())) return std::nullopt;
  const bool euros = campo == CampoTarifa::precio || campo == CampoTarifa::extraPrecio ||
                     campo == CampoTarifa::minimo || campo == CampoTarifa::maximo;
  // Exact decimal rounding: "1,005" € is 101 cents.  Amounts beyond 64 bits are unreadable.
  const auto v = lector::redondear(*d, euros ? 2 : 0);
  if (!v) return std::nullopt;
  if (campo == CampoTarifa::extraCada && *v < 1) return 1;
  return v;
}

namespace {

Resultado tarifaDe(const Json& registro, Tarifa& t) {
  std::string error;
  auto leida = leerTarifa(registro, &error);
  if (!leida) return Resultado::mal(error);
  t = std::move(*leida);
  return Resultado::bien(nullptr);
}

using interno::fechaLocalValida;

// [fechaLocal, diaSemana, tarifas, festivos] -> the rate record of that day, as given.
Resultado tarifaParaFechaJson(const Json& a) {
  const auto fecha = lector::texto(lector::elemento(a, 0));
  if (!fecha || !fechaLocalValida(*fecha)) return Resultado::mal("Fecha no válida");
  const auto dia = lector::entero(lector::elemento(a, 1));
  if (!dia || *dia < 0 || *dia > 6) return Resultado::mal("Día de la semana no válido");
  std::vector<std::string> festivos;
  for (const Json& f : lector::comoLista(lector::elemento(a, 3))) {
    if (f.is_string()) festivos.push_back(f.get<std::string>());
  }
  const bool finde = tipoDeDia(*fecha, static_cast<int>(*dia), festivos) == TipoDia::finde;
  const Json& tarifa = lector::campo(lector::elemento(a, 2), finde ? "finde" : "laborable");
  if (!tarifa.is_object()) {
    return Resultado::mal(finde ? "Falta la tarifa de fin de semana" : "Falta la tarifa de diario");
  }
  return Resultado::bien(tarifa);
}

// [minutos, tarifa] -> cents
Resultado precioEstanciaJson(const Json& a) {
  Tarifa t;
  if (auto r = tarifaDe(lector::elemento(a, 1), t); !r.ok()) return r;
  return Resultado::bien(precioEstancia(lector::numero(lector::elemento(a, 0)).value_or(0), t));
}

// [minutos, tarifa] -> whole minutes
Resultado minutosHastaSiguienteTramoJson(const Json& a) {
  Tarifa t;
  if (auto r = tarifaDe(lector::elemento(a, 1), t); !r.ok()) return r;
  return Resultado::bien(
      minutosHastaSiguienteTramo(lector::numero(lector::elemento(a, 0)).value_or(0), t));
}

// [minutos, bonoMinutos] -> {minutosACobrar, bonoRestante}
Resultado aplicarBonoJson(const Json& a) {
  const auto uso = aplicarBono(lector::numero(lector::elemento(a, 0)).value_or(0),
                               lector::enteroAbajo(lector::elemento(a, 1)).value_or(0));
  return Resultado::bien({{"minutosACobrar", uso.minutosACobrar}, {"bonoRestante", uso.bonoRestante}});
}

// A VAT rate as hundredths of a percent; a rate below 0 (or unreadable) counts as 0, and a
// rate beyond reason is held at 100000 % so the base's divisor stays positive and small.
int64_t ivaCentesimas(const Json& v) {
  const double iva = lector::numero(v).value_or(0);
  return static_cast<int64_t>(std::llround(std::clamp(iva, 0.0, 100000.0) * 100));
}

Json ivaComoNumero(int64_t centesimas) {
  if (centesimas % 100 == 0) return centesimas / 100;
  return static_cast<double>(centesimas) / 100;
}

// [lineas] -> {total, desglose}.  A line without a quantity counts one unit; entries that are
// not records are no lines.
Resultado totalTicketJson(const Json& a) {
  std::vector<LineaTicket> lineas;
  for (const Json& l : lector::comoLista(lector::elemento(a, 0))) {
    if (!l.is_object()) continue;
    lineas.push_back({lector::leerCentimos(l, "precio"), ivaCentesimas(lector::campo(l, "iva")),
                      lector::leerEntero(l, "cantidad", 1)});
  }
  const TotalTicket t = totalTicket(lineas);
  Json desglose = Json::array();
  for (const auto& d : t.desglose) {
    desglose.push_back({{"iva", ivaComoNumero(d.ivaCentesimas)}, {"base", d.base}, {"cuota", d.cuota}});
  }
  return Resultado::bien({{"total", t.total}, {"desglose", std::move(desglose)}});
}

// [centimos] -> text; unreadable amounts write as 0,00 €.
Resultado eurosJson(const Json& a) {
  return Resultado::bien(euros(lector::entero(lector::elemento(a, 0)).value_or(0)));
}

// [tarifa, campo, texto, tramo] -> the rate record with the typed field applied (or unchanged
// when the text is ignored).  `tramo` (from 0) is needed for `precio` and `hasta`.
Resultado editarCampoTarifaJson(const Json& a) {
  const Json& tarifa = lector::elemento(a, 0);
  if (!tarifa.is_object()) return Resultado::mal("La tarifa no es válida");
  const auto nombre = lector::texto(lector::elemento(a, 1)).value_or("");
  const auto campo = campoTarifa(nombre);
  if (!campo) return Resultado::mal("Campo de tarifa desconocido: «" + nombre + "»");
  const auto texto = lector::texto(lector::elemento(a, 2));
  if (!texto) return Resultado::mal("Falta el texto del campo");

  Json nueva = tarifa;
  Json* destino = &nueva;
  if (campo == CampoTarifa::precio || campo == CampoTarifa::hasta) {
    const auto i = lector::entero(lector::elemento(a, 3));
    const Json& tramos = lector::campo(tarifa, "tramos");
    if (!i || *i < 0 || !tramos.is_array() || static_cast<uint64_t>(*i) >= tramos.size() ||
        !tramos[static_cast<std::size_t>(*i)].is_object()) {
      return Resultado::mal("Ese tramo no existe");
    }
    destino = &nueva["tramos"][static_cast<std::size_t>(*i)];
  }
  if (const auto v = valorTecleado(*campo, *texto)) (*destino)[nombre] = *v;
  return Resultado::bien(std::move(nueva));
}

}  // namespace

void registrar(Registro& r) {
  r.agregar("tarifas.tarifaParaFecha", &tarifaParaFechaJson);
  r.agregar("tarifas.precioEstancia", &precioEstanciaJson);
  r.agregar("tarifas.minutosHastaSiguienteTramo", &minutosHastaSiguienteTramoJson);
  r.agregar("tarifas.aplicarBono", &aplicarBonoJson);
  r.agregar("tarifas.totalTicket", &totalTicketJson);
  r.agregar("tarifas.euros", &eurosJson);
  r.agregar("tarifas.editarCampoTarifa", &editarCampoTarifaJson);
}

}  // namespace quelmo::tarifas
