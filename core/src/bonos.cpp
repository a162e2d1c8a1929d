/*
 * Settles the stays of the children leaving together against their family's passes.
 * `cobroConBonos` copies the balances and takes the children in list order, so what one child
 * spends is gone for the next. Each child is covered by the first thing that fits: a day already
 * used today, a new day, an entry, pass minutes, and otherwise the rate. The functions ending in
 * `Json` check and read the arguments, call the plain function and shape its answer; the updated
 * balances go back to the caller, as nothing is kept here.
 */
#include "quelmo/bonos.hpp"

#include <algorithm>
#include <cmath>

#include "interno.hpp"
#include "quelmo/registro.hpp"

namespace quelmo::bonos {

namespace {

// Whole minutes of a stay, rounded down and never below 0.  A clock set wrong on another device
// can make a stay negative; a billion years bounds the conversion for any double.
int64_t minutosEnteros(double minutos) {
  // NaN passes through `std::clamp` unchanged, and casting it to an integer is undefined, so it is
  // caught first.
  if (std::isnan(minutos)) return 0;
  // Clamping comes before the cast so the value fits in 64 bits: 59.9 gives 59, and -3 gives 0.
  return static_cast<int64_t>(std::floor(std::clamp(minutos, 0.0, 1e15)));
}

int64_t saldo(const Json& familia, std::string_view campo) {
  // A balance counts whole units: a fraction of a day or of a minute is not there to spend.
  return lector::enteroAbajo(lector::campo(familia, campo)).value_or(0);
}

// Builds the mark for a used day, such as "2025-03-01:Ana". Matching is by exact text, so date and
// name must be written the same way each time. With an empty name it gives the prefix that
// `tieneBono` searches for.
std::string clave(std::string_view hoy, std::string_view nombre) {
  std::string k(hoy);
  k += ':';
  k += nombre;
  return k;
}

}  // namespace

// Entries of `diasUsados` that are not text are dropped and the rest keep their order, because
// `cobroConBonos` treats the front of the list as the oldest.
Saldos leerSaldos(const Json& familia) {
  Saldos s;
  s.bonoDias = saldo(familia, "bonoDias");
  s.bonoEntradas = saldo(familia, "bonoEntradas");
  s.bonoMin = saldo(familia, "bonoMin");
  for (const Json& d : lector::lista(familia, "diasUsados")) {
    if (d.is_string()) s.diasUsados.push_back(d.get<std::string>());
  }
  return s;
}

// With 90 pass minutes and two children of 60, the first uses 60 and pays nothing; the second uses
// the last 30 and pays the price of a 30-minute stay.
Cobro cobroConBonos(const std::vector<Nino>& ninos, const Saldos& familia, const tarifas::Tarifa& tarifa,
                    std::string_view hoy, bool usar) {
  Cobro c;
  c.bonos = familia;
  Saldos& s = c.bonos;
  for (const Nino& n : ninos) {
    Detalle d;
    d.nombre = n.nombre;
    d.minutos = minutosEnteros(n.minutos);
    const std::string k = clave(hoy, n.nombre);
    if (!usar) {
      d.precio = tarifas::precioEstancia(static_cast<double>(d.minutos), tarifa);
    } else if (std::find(s.diasUsados.begin(), s.diasUsados.end(), k) != s.diasUsados.end()) {
      d.cubre = Cubre::dia;  // this child's day was already paid today
    } else if (s.bonoDias > 0) {
      --s.bonoDias;
      // New keys go at the end, which the trimming after the loop relies on.
      s.diasUsados.push_back(k);
      d.cubre = Cubre::dia;
    } else if (s.bonoEntradas > 0) {
      --s.bonoEntradas;
      d.cubre = Cubre::entrada;
    } else if (s.bonoMin > 0) {
      const tarifas::UsoBono uso = tarifas::aplicarBono(static_cast<double>(d.minutos), s.bonoMin);
      d.minBono = s.bonoMin - uso.bonoRestante;
      s.bonoMin = uso.bonoRestante;
      // The zero case must skip `precioEstancia`, which charges the first tier even for 0 minutes.
      d.precio = uso.minutosACobrar > 0
                     ? tarifas::precioEstancia(static_cast<double>(uso.minutosACobrar), tarifa)
                     : 0;
      d.cubre = Cubre::minutos;
    } else {
      d.precio = tarifas::precioEstancia(static_cast<double>(d.minutos), tarifa);
    }
    c.detalle.push_back(std::move(d));
  }
  // Trimmed only after the loop, so keys added for these children are still found while it runs.
  // The excess comes off the front: two keys over the limit drops the first two.
  if (s.diasUsados.size() > kDiasGuardados) {
    s.diasUsados.erase(s.diasUsados.begin(),
                       s.diasUsados.end() - static_cast<std::ptrdiff_t>(kDiasGuardados));
  }
  return c;
}

// Without a date, any used day counts as having a pass. With one, only a day used on that date
// does, whichever child used it; the colon ends the prefix.
bool tieneBono(const Saldos& f, std::optional<std::string_view> hoy) {
  if (f.bonoDias > 0 || f.bonoEntradas > 0 || f.bonoMin > 0) return true;
  if (!hoy) return !f.diasUsados.empty();
  const std::string prefijo = clave(*hoy, "");
  return std::any_of(f.diasUsados.begin(), f.diasUsados.end(),
                     [&prefijo](const std::string& d) { return d.compare(0, prefijo.size(), prefijo) == 0; });
}

// Zero balances are left out, so no passes gives an empty text. Two days, one entry and 45 minutes
// read "2 días · 1 entrada · 45 min".
std::string textoBonos(const Saldos& f) {
  std::string texto;
  const auto parte = [&texto](int64_t n, std::string_view unidad, bool plural) {
    if (n == 0) return;
    if (!texto.empty()) texto += " · ";
    texto += std::to_string(n);
    texto += ' ';
    texto += unidad;
    if (plural && n > 1) texto += 's';
  };
  parte(f.bonoDias, "día", true);
  parte(f.bonoEntradas, "entrada", true);
  parte(f.bonoMin, "min", false);
  return texto;
}

namespace {

using interno::arg;

using interno::fechaLocalValida;

const char* textoCubre(Cubre c) {
  switch (c) {
    case Cubre::dia: return "dia";
    case Cubre::entrada: return "entrada";
    case Cubre::minutos: return "minutos";
    case Cubre::nada: break;
  }
  return nullptr;
}

// Uses the field names `leerSaldos` reads, so the result can be passed back in as a family.
Json saldosJson(const Saldos& s) {
  return {{"bonoDias", s.bonoDias}, {"bonoEntradas", s.bonoEntradas}, {"bonoMin", s.bonoMin},
          {"diasUsados", s.diasUsados}};
}

// A family may be absent (null): no passes.  Anything else that is not a record is a mistake.
Resultado familiaDe(const Json& v, Saldos& s) {
  if (!v.is_null() && !v.is_object()) return Resultado::mal("La familia no es válida");
  s = leerSaldos(v);
  return Resultado::bien(nullptr);
}

// [ninos, fam, tarifa, hoy, usar] -> {detalle, bonos}
Resultado cobroConBonosJson(const Json& a) {
  const Json& lista = arg(a, 0);
  if (!lista.is_array()) return Resultado::mal("Faltan los niños que salen");
  std::vector<Nino> ninos;
  for (const Json& n : lista) {
    if (!n.is_object()) return Resultado::mal("Un niño de la lista no es válido");
    ninos.push_back({lector::leerTexto(n, "nombre"), lector::leerNumero(n, "minutos")});
  }
  Saldos familia;
  if (auto r = familiaDe(arg(a, 1), familia); !r.ok()) return r;
  std::string error;
  const auto tarifa = tarifas::leerTarifa(arg(a, 2), &error);
  if (!tarifa) return Resultado::mal(error);
  // Passes are used unless the caller clearly says no: a missing or unreadable value counts as
  // yes.
  const bool usar = arg(a, 4).is_null() ? true : lector::booleano(arg(a, 4)).value_or(true);
  const std::string hoy = lector::texto(arg(a, 3)).value_or("");
  // Today's date makes the day keys; without it a day pass could not be told apart.
  if (usar && !fechaLocalValida(hoy)) return Resultado::mal("Fecha no válida");

  const Cobro c = cobroConBonos(ninos, familia, *tarifa, hoy, usar);
  Json detalle = Json::array();
  for (const Detalle& d : c.detalle) {
    const char* cubre = textoCubre(d.cubre);
    detalle.push_back({{"nombre", d.nombre}, {"minutos", d.minutos}, {"precio", d.precio},
                       {"cubre", cubre ? Json(cubre) : Json(nullptr)}, {"minBono", d.minBono}});
  }
  return Resultado::bien({{"detalle", std::move(detalle)}, {"bonos", saldosJson(c.bonos)}});
}

// [fam, hoy?] -> yes/no
Resultado tieneBonoJson(const Json& a) {
  Saldos familia;
  if (auto r = familiaDe(arg(a, 0), familia); !r.ok()) return r;
  const Json& hoy = arg(a, 1);
  if (hoy.is_null()) return Resultado::bien(tieneBono(familia));
  const auto texto = lector::texto(hoy);
  // A null date asks the question without a date; one that is given but can't be read is an error,
  // not a quiet fallback.
  if (!texto || !fechaLocalValida(*texto)) return Resultado::mal("Fecha no válida");
  return Resultado::bien(tieneBono(familia, *texto));
}

// [fam] -> text
Resultado textoBonosJson(const Json& a) {
  Saldos familia;
  if (auto r = familiaDe(arg(a, 0), familia); !r.ok()) return r;
  return Resultado::bien(textoBonos(familia));
}

}  // namespace

void registrar(Registro& r) {
  r.agregar("bonos.cobroConBonos", &cobroConBonosJson);
  r.agregar("bonos.tieneBono", &tieneBonoJson);
  r.agregar("bonos.textoBonos", &textoBonosJson);
}

}  // namespace quelmo::bonos
