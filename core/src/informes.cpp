/*
 * Turns sales into report figures: date ranges, totals by day, module, category, method, item and
 * VAT rate, plus what has been collected or is still owed on parties and camps. Both ways of
 * reading sales, JSON records through resumen and packed numbers through resumenCompacto, feed the
 * same accumulator, which then writes either a finished summary or a state that a later call can
 * continue from. Within a sale the accumulator must get the sale itself first, because its lines,
 * VAT and method depend on the total and module noted then. Finished summaries can also be merged
 * without going back to the sales. Amounts are integer cents added with the saturating helpers,
 * and the wrappers at the end expose each function by name to the registry.
 */
#include "quelmo/informes.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <optional>
#include <map>

#include "interno.hpp"
#include "quelmo/fiestas.hpp"
#include "quelmo/negocio.hpp"
#include "quelmo/registro.hpp"
#include "quelmo/saturada.hpp"

namespace quelmo::informes {

using saturada::restar;
using saturada::sumar;

namespace {

// Zero padding gives every month and day two digits, so for four-digit years comparing these
// strings as text is comparing dates, which the sorted maps of days rely on. The 48 bytes hold the
// longest values the three integers could print.
std::string texto(const interno::Fecha& f) {
  char t[48];
  std::snprintf(t, sizeof t, "%04lld-%02d-%02d", static_cast<long long>(f.anio), f.mes, f.dia);
  return t;
}

std::string desdeDias(int64_t d) { return texto(interno::fechaDeDias(d)); }

// 1 = Monday … 7 = Sunday; 1970-01-01 was a Thursday.
int diaSemana(int64_t dias) { return static_cast<int>(((dias + 3) % 7 + 7) % 7) + 1; }

// round(a / b) with halves away from zero, b > 0.
int64_t dividirRedondeando(int64_t a, int64_t b) {
  // C++ division truncates toward zero and the remainder takes the sign of a, so the step away
  // from zero follows the sign of a. For -3 / 2, q is -1 and r is -1; 2 >= 2 rounds to -2.
  const int64_t q = a / b, r = a % b;
  if (2 * (r < 0 ? -r : r) >= b) return a < 0 ? q - 1 : q + 1;
  return q;
}

}  // namespace

// Both ends are inclusive. An unknown key falls through to today alone, and a date that can't be
// read is handed back unchanged as both ends.
std::pair<std::string, std::string> rango(std::string_view clave, std::string_view hoy) {
  const auto f = interno::leerFecha(hoy);
  if (!f) return {std::string(hoy), std::string(hoy)};
  const int64_t d = interno::diasDesdeEpoca(*f);
  const std::string h = texto(*f);
  if (clave == "ayer") return {desdeDias(d - 1), desdeDias(d - 1)};
  // Runs from Monday to today, not to Sunday: on a Thursday diaSemana gives 4, so the range starts
  // three days back.
  if (clave == "semana") return {desdeDias(d - (diaSemana(d) - 1)), h};
  if (clave == "mes") return {texto({f->anio, f->mes, 1}), h};
  if (clave == "mesPasado") {
    // In January the previous month is December of the year before, so the year and the month have
    // to change together; the last day is then asked for that pair, which covers leap years.
    const int64_t anio = f->mes == 1 ? f->anio - 1 : f->anio;
    const int mes = f->mes == 1 ? 12 : f->mes - 1;
    return {texto({anio, mes, 1}), texto({anio, mes, interno::diasDelMes(anio, mes)})};
  }
  return {h, h};
}

// Counts in days since the epoch, so month and year ends need no special care. The result is empty
// when either date is unreadable or desde is after hasta, and stops at kMaxDias entries.
std::vector<std::string> diasEntre(std::string_view desde, std::string_view hasta) {
  std::vector<std::string> r;
  const auto a = interno::leerFecha(desde), b = interno::leerFecha(hasta);
  if (!a || !b) return r;
  const int64_t fin = interno::diasDesdeEpoca(*b);
  for (int64_t d = interno::diasDesdeEpoca(*a); d <= fin && r.size() < kMaxDias; ++d) r.push_back(desdeDias(d));
  return r;
}

namespace {

// A sale without its own VAT lines: one line at 21 %, base = total / 1.21 to the nearest cent.
std::pair<int64_t, int64_t> baseYCuota21(int64_t total) {
  // A sum beyond a tenth of the representable range is not money; it is kept out of the product.
  const int64_t base = total > saturada::kMax / 200 || total < saturada::kMin / 200
                           ? total / 121 * 100
                           : dividirRedondeando(total * 100, 121);
  // The quota is what remains of the total, not a rounding of its own, so base and quota add up to
  // the total to the cent. For 1000, 100000 / 121 rounds to 826 and the quota is 174.
  return {base, restar(total, base)};
}

}  // namespace

// The sale's own VAT lines win when there is at least one; a missing, empty or non-array field
// gives the single 21 % line instead, so the result has at least one line.
Json desgloseVenta(const Json& venta) {
  const Json& propia = lector::campo(venta, "iva");
  if (propia.is_array() && !propia.empty()) {
    Json r = Json::array();
    for (const Json& l : propia) {
      r.push_back({{"iva", lector::leerEntero(l, "iva")}, {"base", lector::leerCentimos(l, "base")},
                   {"cuota", lector::leerCentimos(l, "cuota")}});
    }
    return r;
  }
  const auto [base, cuota] = baseYCuota21(lector::leerCentimos(venta, "total"));
  return Json::array({{{"iva", 21}, {"base", base}, {"cuota", cuota}}});
}

namespace {

// The sums of a summary, fed one sale at a time in the sales' order (the order decides which of
// two items with the same amount is listed first): the sale, then its lines, its VAT lines and
// its method.  Sales read from records and from the compact form go through the same steps.
class Suma {
 public:
  // orden is the item's place of first appearance, starting at 1. It breaks ties in resultado and
  // gives the position in estado.
  struct Producto {
    int64_t cantidad = 0, importe = 0;
    std::size_t orden = 0;
  };
  using Cuenta = std::map<std::string, int64_t, std::less<>>;

  // The days' names are written only for the summary: a slice of many sales that answers its
  // sums so far (estado) needs only how many there are.
  Suma(std::string_view desde, std::string_view hasta, const Json& cortes) : desde_(desde), hasta_(hasta) {
    // The borders between days, in the same unit as a sale's hora. An unreadable one becomes 0
    // instead of being dropped, so the later borders keep their places.
    for (const Json& c : lector::comoLista(cortes)) limites_.push_back(lector::entero(c).value_or(0));
    const auto a = interno::leerFecha(desde), b = interno::leerFecha(hasta);
    const int64_t dias = a && b ? interno::diasDesdeEpoca(*b) - interno::diasDesdeEpoca(*a) + 1 : 0;
    // One counter per day with both ends included, none when a date is unreadable or the range is
    // reversed. The cap is the one diasEntre applies, which lets resultado match counters to day
    // names by index.
    porDia_.assign(static_cast<std::size_t>(std::clamp<int64_t>(dias, 0, static_cast<int64_t>(kMaxDias))), 0);
  }

  // A sale: its total counts once, on its day and for its module (`modulo`).
  Cuenta::iterator modulo(std::string_view nombre) {
    // Returns an iterator so that callers can keep it: inserting into a std::map doesn't
    // invalidate iterators to other entries. Calling this creates the entry at 0 even before any
    // amount is added.
    return porModulo_.try_emplace(std::string(nombre.empty() ? "Otros" : nombre)).first;
  }
  // Must come before the sale's lines and VAT: it leaves the total in t_ for ivaSinLineas and the
  // module in cafeteria_ for the category decision.
  void venta(int64_t hora, int64_t t, Cuenta::iterator modulo) {
    total_ = sumar(total_, t);
    ++tickets_;
    t_ = t;
    // Days need one border more than there are days. With fewer borders no day is credited, though
    // the total still counts the sale; extra borders are ignored.
    if (limites_.size() >= porDia_.size() + 1 && !porDia_.empty()) {
      const auto fin = limites_.begin() + static_cast<std::ptrdiff_t>(porDia_.size() + 1);
      // Finds the first border later than the sale, so the borders must ascend and each day
      // includes its start but not its end. With borders 0, 100, 200, a sale at 100 finds the
      // third border and lands in day index 1; one at 200 reaches fin and belongs to no day.
      const auto it = std::upper_bound(limites_.begin(), fin, hora);
      if (it != limites_.begin() && it != fin) {
        const auto i = static_cast<std::size_t>(it - limites_.begin() - 1);
        porDia_[i] = sumar(porDia_[i], t);
      }
    }
    modulo->second = sumar(modulo->second, t);
    cafeteria_ = modulo->first == "Cafetería";
  }

  // A line of the sale: its amount goes to the item (by name) and, in the café, to its category.
  Producto& producto(std::string_view nombre) {
    auto [it, nuevo] = productos_.try_emplace(std::string(nombre));
    // The size is taken after the insertion, so the first item gets 1. Items are never removed,
    // which keeps the numbers consecutive. The returned reference stays valid while more items are
    // added.
    if (nuevo) it->second.orden = productos_.size();
    return it->second;
  }
  Cuenta::iterator categoria(std::string_view cat) {
    return porCategoria_.try_emplace(std::string(cat.empty() ? "Otros" : cat)).first;
  }
  bool enCafeteria() const { return cafeteria_; }
  void linea(Producto& p, int64_t cantidad, int64_t importe) {
    p.cantidad = sumar(p.cantidad, cantidad);
    p.importe = sumar(p.importe, importe);
  }
  void enCategoria(Cuenta::iterator c, int64_t importe) { c->second = sumar(c->second, importe); }

  // A VAT line of the sale; a sale without any gets one at 21 % of its total.
  void iva(int64_t tipo, int64_t base, int64_t cuota) {
    // A rate seen for the first time starts with both sums at zero; the bindings refer to the
    // stored pair, so the additions land in the map.
    auto& [b, c] = iva_[tipo];
    b = sumar(b, base);
    c = sumar(c, cuota);
  }
  void ivaSinLineas() {
    // Uses the total of the last call to venta, so it only makes sense after that call for the
    // same sale.
    const auto [base, cuota] = baseYCuota21(t_);
    iva(21, base, cuota);
  }

  // The payment method, as the till's cash count adds it up: a mixed payment by its parts (those
  // holding an amount), any other named method with the whole total; none, nowhere.
  Cuenta::iterator metodo(std::string_view nombre) { return porMetodo_.try_emplace(std::string(nombre)).first; }
  void enMetodo(Cuenta::iterator m, int64_t importe) { m->second = sumar(m->second, importe); }

  // One sale read from its record.
  void registro(const Json& v) {
    // Goes first because the loop below reads cafeteria_ and the VAT and method steps read t_.
    venta(lector::leerEntero(v, "hora"), lector::leerCentimos(v, "total"), modulo(lector::leerTexto(v, "modulo")));
    for (const Json& l : lector::lista(v, "lineas")) {
      const int64_t importe = lector::leerCentimos(l, "t");
      if (cafeteria_) enCategoria(categoria(lector::leerTexto(l, "cat")), importe);
      // A line without a count stands for one unit.
      linea(producto(lector::leerTexto(l, "n")), lector::leerEntero(l, "c", 1), importe);
    }
    const Json& propia = lector::campo(v, "iva");
    if (propia.is_array() && !propia.empty()) {
      for (const Json& l : propia) iva(lector::leerEntero(l, "iva"), lector::leerCentimos(l, "base"), lector::leerCentimos(l, "cuota"));
    } else {
      ivaSinLineas();
    }
    const std::string m = lector::leerTexto(v, "metodo");
    if (m == "mixto") {
      const Json& partes = lector::campo(v, "partes");
      // A mixed payment whose parts aren't an object adds to no method, while the sale stays in
      // the totals. Returning here skips nothing else, as the method is the last step.
      if (!partes.is_object()) return;
      for (const auto& [clave, importe] : partes.items()) {
        if (const auto c = lector::entero(importe)) enMetodo(metodo(clave), *c);
      }
    } else if (!m.empty()) {
      enMetodo(metodo(m), t_);
    }
  }

  // The sums so far, for a later call to go on from (seguir): the running sums as they stand,
  // items in the order they first appeared, so that adding the rest of the sales to them gives
  // the summary of all of them in one go, ties and saturated sums alike.
  Json estado() const {
    Json e = Json::object();
    e["total"] = total_;
    e["tickets"] = tickets_;
    e["porDia"] = porDia_;
    e["porModulo"] = Json(porModulo_);
    e["porCategoria"] = Json(porCategoria_);
    e["porMetodo"] = Json(porMetodo_);
    // Each item goes straight to slot orden - 1 with no sorting: the orden values run from 1 to
    // the number of items without gaps, so every slot is filled exactly once.
    std::vector<const std::pair<const std::string, Producto>*> lista(productos_.size());
    for (const auto& p : productos_) lista[p.second.orden - 1] = &p;
    Json prod = Json::array();
    for (const auto* p : lista) prod.push_back(Json::array({p->first, p->second.cantidad, p->second.importe}));
    e["productos"] = prod;
    Json iva = Json::array();
    for (const auto& [tipo, bc] : iva_) iva.push_back(Json::array({tipo, bc.first, bc.second}));
    e["iva"] = iva;
    return e;
  }
  // Takes up the sums an earlier call left (estado); read as loosely as any record.
  void seguir(const Json& antes) {
    // Stored values replace the present ones and are not added to them, so this has to run before
    // the first sale. The dates and borders aren't part of the state; the constructor must be
    // given the same ones again for the day counters to line up.
    if (!antes.is_object()) return;
    total_ = lector::leerEntero(antes, "total");
    tickets_ = lector::leerEntero(antes, "tickets");
    const Json& dias = lector::lista(antes, "porDia");
    // Stops at the shorter of the two lists, so a state with more days than this range can't write
    // past the counters.
    for (std::size_t i = 0; i < porDia_.size() && i < dias.size(); ++i) porDia_[i] = lector::entero(dias[i]).value_or(0);
    const auto cuenta = [](Cuenta& c, const Json& o) {
      if (!o.is_object()) return;
      // Keys absent from the state keep what they had, so the four standard methods remain at 0.
      for (const auto& [k, v] : o.items()) c[k] = lector::entero(v).value_or(0);
    };
    cuenta(porModulo_, lector::campo(antes, "porModulo"));
    cuenta(porCategoria_, lector::campo(antes, "porCategoria"));
    cuenta(porMetodo_, lector::campo(antes, "porMetodo"));
    for (const Json& l : lector::lista(antes, "productos")) {
      // The array is in order of first appearance, so taking the items in sequence gives each its
      // old orden again.
      Producto& p = producto(lector::texto(lector::elemento(l, 0)).value_or(""));
      p.cantidad = lector::entero(lector::elemento(l, 1)).value_or(0);
      p.importe = lector::entero(lector::elemento(l, 2)).value_or(0);
    }
    for (const Json& l : lector::lista(antes, "iva")) {
      iva_[lector::entero(lector::elemento(l, 0)).value_or(0)] = {lector::entero(lector::elemento(l, 1)).value_or(0),
                                                                   lector::entero(lector::elemento(l, 2)).value_or(0)};
    }
  }

  Json resultado() const {
    Json r = Json::object();
    r["total"] = total_;
    r["tickets"] = tickets_;
    // The division needs a positive divisor, hence 0 when there are no sales. A total of 1001 over
    // 2 tickets gives 501.
    r["medio"] = tickets_ ? dividirRedondeando(total_, tickets_) : 0;
    Json dia = Json::object();
    // Names and counters are paired by position, since both start at desde and advance a day at a
    // time.
    const std::vector<std::string> dias = diasEntre(desde_, hasta_);
    for (std::size_t i = 0; i < dias.size() && i < porDia_.size(); ++i) dia[dias[i]] = porDia_[i];
    r["porDia"] = dia;
    Json metodo = Json::object();
    for (const auto& [k, c] : porMetodo_) metodo[k] = c;
    r["porMetodo"] = metodo;
    r["porModulo"] = Json(porModulo_);
    r["porCategoria"] = Json(porCategoria_);
    std::vector<const std::pair<const std::string, Producto>*> lista;
    lista.reserve(productos_.size());
    for (const auto& p : productos_) lista.push_back(&p);
    // Largest amount first. The list arrives in alphabetical order from the map, so a stable sort
    // alone would settle ties by name; comparing orden puts the item sold first ahead.
    std::stable_sort(lista.begin(), lista.end(), [](const auto* a, const auto* b) {
      return a->second.importe != b->second.importe ? a->second.importe > b->second.importe : a->second.orden < b->second.orden;
    });
    Json prod = Json::array();
    for (const auto* p : lista) prod.push_back({{"nombre", p->first}, {"cantidad", p->second.cantidad}, {"importe", p->second.importe}});
    r["productos"] = prod;
    Json tipos = Json::array();
    // The map is in ascending order of rate, so walking it backwards lists the highest rate first.
    for (auto it = iva_.rbegin(); it != iva_.rend(); ++it) {
      const auto [base, cuota] = it->second;
      tipos.push_back({{"iva", it->first}, {"base", base}, {"cuota", cuota}, {"total", sumar(base, cuota)}});
    }
    r["iva"] = tipos;
    return r;
  }

 private:
  std::string desde_, hasta_;
  std::vector<int64_t> limites_;
  std::vector<int64_t> porDia_;
  int64_t total_ = 0, tickets_ = 0, t_ = 0;
  bool cafeteria_ = false;
  Cuenta porModulo_, porCategoria_;
  Cuenta porMetodo_ = {{"efectivo", 0}, {"tarjeta", 0}, {"bizum", 0}, {"online", 0}};
  std::map<std::string, Producto, std::less<>> productos_;
  std::map<int64_t, std::pair<int64_t, int64_t>> iva_;
};

}  // namespace

// Entries that aren't objects are skipped and don't count as tickets.
Json resumen(const Json& ventas, std::string_view desde, std::string_view hasta, const Json& cortes) {
  Suma suma(desde, hasta, cortes);
  for (const Json& v : lector::comoLista(ventas)) {
    if (v.is_object()) suma.registro(v);
  }
  return suma.resultado();
}

namespace {

// The compact form's numbers, read in order; a number that is not whole, or out of the range a
// page can hold exactly, makes the whole form unreadable.
class Numeros {
 public:
  explicit Numeros(std::string_view bytes) : b_(bytes) {}
  bool quedan() const { return pos_ < b_.size(); }
  bool bien() const { return bien_; }
  // The next whole number; `porDefecto` for an absent one (NaN).
  int64_t entero(int64_t porDefecto = 0) {
    // After one failure every later read fails too, so callers can read several numbers and check
    // bien() once.
    if (!bien_ || b_.size() - pos_ < 8) return fallo();
    double x;
    // Copied byte by byte because a number in the view needn't be aligned for a double. It is read
    // in the machine's own byte order.
    std::memcpy(&x, b_.data() + pos_, 8);
    pos_ += 8;
    // This test has to precede the range check, which a NaN would fail.
    if (std::isnan(x)) return porDefecto;
    // The range is checked before the cast, as converting a double outside the range of int64_t is
    // undefined. The cast and back then rejects fractions: 2.5 becomes 2 and no longer matches.
    if (!(x >= -kExacto && x <= kExacto) || x != static_cast<double>(static_cast<int64_t>(x))) return fallo();
    return static_cast<int64_t>(x);
  }
  // A count of what follows: -1 for "none of that kind" (no VAT lines, no parts), else 0 or more.
  int64_t cuenta() {
    // An absent count becomes -2 and so is refused. The upper bound is the size in bytes, more
    // than the items that could be there, and keeps a damaged count from starting an endless loop.
    // As a failure also returns -1, only bien() tells it from "none of that kind".
    const int64_t n = entero(-2);
    return n < -1 || n > static_cast<int64_t>(b_.size()) ? fallo() : n;
  }

 private:
  static constexpr double kExacto = 9007199254740992.0;  // 2^53
  // Moving to the end makes quedan() false, so the reading loop stops as well.
  int64_t fallo() {
    bien_ = false;
    pos_ = b_.size();
    return -1;
  }
  std::string_view b_;
  std::size_t pos_ = 0;
  bool bien_ = true;
};

// The sales of the compact form, read one at a time into a Suma.  Each text's entries are found
// once: a year of sales names the same few hundred items.
class Compacto {
 public:
  // Keeps references to the texts, the records and the sum, which must all outlive this object.
  // The tables have one slot per text, filled on first use and indexed by text number.
  Compacto(std::string_view numeros, const std::vector<std::string>& textos, const Json& resto, Suma& suma)
      : n_(numeros), textos_(textos), resto_(resto), suma_(suma), modulos_(textos.size()),
        categorias_(textos.size()), metodos_(textos.size()), productos_(textos.size(), nullptr) {}

  bool quedan() const { return bien_ && n_.bien() && n_.quedan(); }
  // Every number read and every record of `resto` taken, nothing refused.
  bool entero() const { return bien_ && n_.bien() && siguienteResto_ == resto_.size(); }

  // The next sale; false when the bytes don't add up.  Out of line on purpose: the page's engine
  // runs a WebAssembly function in the code it was entered with until it returns, and a year of
  // sales read in one loop would all run in the quick first compilation; called once a sale,
  // the optimised code takes over after the first few thousand.
  [[gnu::noinline]] bool venta() {
    // Each sale opens with its class: 1 takes the next record from resto, 0 means its numbers
    // follow here. Mixing both in one stream preserves the order of the sales, which decides ties
    // between items.
    const int64_t clase = n_.entero(-1);
    if (clase == 1) {
      if (siguienteResto_ >= resto_.size()) return false;
      const Json& v = resto_[siguienteResto_++];
      // A record that isn't an object is still used up, so the later ones stay in step, but it
      // adds nothing, just as in resumen.
      if (v.is_object()) suma_.registro(v);
      return true;
    }
    if (clase != 0) return false;
    // The reads must happen in the order of the stream. Separate declarators are evaluated left to
    // right, whereas the order of function arguments is not fixed.
    const int64_t hora = n_.entero(), total = n_.entero();
    const int64_t m = texto(n_.entero(-1));
    // An absent module shares one slot of its own, since -1 can't index the table; suma_.modulo
    // then gives the empty name its default entry.
    auto& modulo = m >= 0 ? modulos_[static_cast<std::size_t>(m)] : moduloVacio_;
    if (!modulo) modulo = suma_.modulo(nombre(m));
    suma_.venta(hora, total, *modulo);
    const int64_t lineas = n_.cuenta();
    for (int64_t k = 0; k < lineas && bien_ && n_.bien(); ++k) {
      const int64_t producto = texto(n_.entero(-1));
      const int64_t cantidad = n_.entero(1), importe = n_.entero();
      const int64_t cat = texto(n_.entero(-1));
      // A bad text index comes back as -1, which looks like an absent text, so the flag is checked
      // before the line is added.
      if (!bien_) break;
      if (suma_.enCafeteria()) {
        auto& visto = cat >= 0 ? categorias_[static_cast<std::size_t>(cat)] : categoriaVacia_;
        if (!visto) visto = suma_.categoria(nombre(cat));
        suma_.enCategoria(*visto, importe);
      }
      // A reference to the slot itself, so the pointer found below is remembered for later lines
      // with the same text. The pointers stay valid because map nodes don't move.
      Suma::Producto*& p = producto >= 0 ? productos_[static_cast<std::size_t>(producto)] : productoVacio_;
      if (!p) p = &suma_.producto(nombre(producto));
      suma_.linea(*p, cantidad, importe);
    }
    const int64_t ivas = n_.cuenta();
    // -1 asks for the 21 % line worked out from the total passed to venta above.
    if (ivas < 0) suma_.ivaSinLineas();
    for (int64_t k = 0; k < ivas && n_.bien(); ++k) {
      const int64_t tipo = n_.entero(), base = n_.entero(), cuota = n_.entero();
      suma_.iva(tipo, base, cuota);
    }
    const int64_t metodo = texto(n_.entero(-1));
    const int64_t partes = n_.cuenta();
    const bool mixto = nombre(metodo) == "mixto";
    // The parts are read even when the method isn't mixed, since the next sale starts after them;
    // only a mixed payment adds them up.
    for (int64_t k = 0; k < partes && bien_ && n_.bien(); ++k) {
      const int64_t clave = texto(n_.entero(-2));
      const int64_t importe = n_.entero();
      // A part must name its method: an absent key defaults to -2, which texto refuses.
      if (!bien_ || clave < 0) return false;
      if (mixto) suma_.enMetodo(enMetodo(clave), importe);
    }
    if (!mixto && metodo >= 0 && !nombre(metodo).empty()) suma_.enMetodo(enMetodo(metodo), total);
    // True even if the numbers ran out part way through the sale. quedan() then ends the loop and
    // entero() rejects the whole form, so the partial sums are discarded.
    return true;
  }

 private:
  // A text by its index; -1 is an absent text, read as "".
  int64_t texto(int64_t i) {
    // An index outside the list marks the whole form unreadable, and from then on the answer is
    // -1, so no later lookup can index beyond the tables.
    if (i < -1 || i >= static_cast<int64_t>(textos_.size())) bien_ = false;
    return bien_ ? i : -1;
  }
  std::string_view nombre(int64_t i) const {
    return i >= 0 ? std::string_view(textos_[static_cast<std::size_t>(i)]) : std::string_view();
  }
  // Needs an index of 0 or more, which both callers check beforehand.
  Suma::Cuenta::iterator enMetodo(int64_t i) {
    auto& visto = metodos_[static_cast<std::size_t>(i)];
    if (!visto) visto = suma_.metodo(nombre(i));
    return *visto;
  }

  Numeros n_;
  const std::vector<std::string>& textos_;
  const Json& resto_;
  Suma& suma_;
  std::size_t siguienteResto_ = 0;
  bool bien_ = true;
  std::vector<std::optional<Suma::Cuenta::iterator>> modulos_, categorias_, metodos_;
  std::vector<Suma::Producto*> productos_;
  std::optional<Suma::Cuenta::iterator> moduloVacio_, categoriaVacia_;
  Suma::Producto* productoVacio_ = nullptr;
};

}  // namespace

// The layout is four bytes with the length of the JSON header, four bytes not read here, the sales
// as 8-byte numbers, and the header itself at the very end. Anything that doesn't fit gives
// nullopt, never a partial summary. With 44 bytes and a length of 20, 16 bytes remain, which are
// two numbers.
std::optional<Json> resumenCompacto(std::string_view bytes) {
  if (bytes.size() < 8) return std::nullopt;
  const auto byte = [&](std::size_t i) { return static_cast<uint32_t>(static_cast<unsigned char>(bytes[i])); };
  // The length is little-endian, put together byte by byte so that the machine's order doesn't
  // matter. The cast through unsigned char keeps bytes above 127 from turning negative.
  const std::size_t largo = byte(0) | byte(1) << 8 | byte(2) << 16 | byte(3) << 24;
  // The length is compared first because the subtraction after it is unsigned and would wrap
  // around if the header were longer than the data.
  if (largo > bytes.size() - 8 || (bytes.size() - 8 - largo) % 8 != 0) return std::nullopt;
  // The false makes the parser return a discarded value on bad JSON instead of throwing.
  const Json cab = Json::parse(bytes.substr(bytes.size() - largo), nullptr, false);
  if (cab.is_discarded() || !cab.is_object()) return std::nullopt;

  std::vector<std::string> textos;
  for (const Json& t : lector::lista(cab, "textos")) {
    // Refused, not skipped: the sales refer to texts by position, and leaving one out would shift
    // all that follow.
    if (!t.is_string()) return std::nullopt;
    textos.push_back(t.get<std::string>());
  }
  Suma suma(lector::leerTexto(cab, "desde"), lector::leerTexto(cab, "hasta"), lector::campo(cab, "cortes"));
  // Before any sale is read, so that earlier items keep their precedence and the new amounts are
  // added on top.
  suma.seguir(lector::campo(cab, "antes"));
  Compacto ventas(bytes.substr(8, bytes.size() - 8 - largo), textos, lector::lista(cab, "resto"), suma);
  while (ventas.quedan()) {
    if (!ventas.venta()) return std::nullopt;
  }
  // Catches a read that failed in the last sale and records in resto that no sale asked for.
  if (!ventas.entero()) return std::nullopt;
  // With sigue the answer is the state to send back as antes in the next call; otherwise it is the
  // finished summary.
  return lector::leerBool(cab, "sigue") ? suma.estado() : suma.resultado();
}

// Joins summaries in the shape resultado gives, not the states of estado, whose items and VAT are
// plain arrays. The order of the parts matters, as it settles ties between items.
Json juntarResumenes(const Json& partes) {
  int64_t total = 0, tickets = 0;
  std::map<std::string, int64_t> porDia, porMetodo, porModulo, porCategoria;
  std::vector<std::string> orden;  // item names in order of first appearance
  std::map<std::string, std::pair<int64_t, int64_t>> productos;
  std::map<int64_t, std::pair<int64_t, int64_t>> iva;
  const auto sumarTodo = [](std::map<std::string, int64_t>& a, const Json& b) {
    if (!b.is_object()) return;
    // A key seen for the first time starts at 0, so a day or method present in only some of the
    // parts needs no special case.
    for (const auto& [k, v] : b.items()) a[k] = sumar(a[k], lector::entero(v).value_or(0));
  };
  for (const Json& p : lector::comoLista(partes)) {
    total = sumar(total, lector::leerEntero(p, "total"));
    tickets = sumar(tickets, lector::leerEntero(p, "tickets"));
    sumarTodo(porDia, lector::campo(p, "porDia"));
    sumarTodo(porMetodo, lector::campo(p, "porMetodo"));
    sumarTodo(porModulo, lector::campo(p, "porModulo"));
    sumarTodo(porCategoria, lector::campo(p, "porCategoria"));
    for (const Json& x : lector::lista(p, "productos")) {
      const std::string nombre = lector::leerTexto(x, "nombre");
      auto [it, nuevo] = productos.try_emplace(nombre);
      if (nuevo) orden.push_back(nombre);
      it->second.first = sumar(it->second.first, lector::leerEntero(x, "cantidad"));
      it->second.second = sumar(it->second.second, lector::leerEntero(x, "importe"));
    }
    for (const Json& x : lector::lista(p, "iva")) {
      auto& [base, cuota] = iva[lector::leerEntero(x, "iva")];
      base = sumar(base, lector::leerEntero(x, "base"));
      cuota = sumar(cuota, lector::leerEntero(x, "cuota"));
    }
  }
  Json r = Json::object();
  r["total"] = total;
  r["tickets"] = tickets;
  // Worked out again from the sums, since averages can't be averaged: 100 over 1 ticket and 500
  // over 4 give 600 / 5 = 120, not the midpoint of 100 and 125.
  r["medio"] = tickets ? dividirRedondeando(total, tickets) : 0;
  r["porDia"] = porDia;
  r["porMetodo"] = porMetodo;
  r["porModulo"] = porModulo;
  r["porCategoria"] = porCategoria;
  // The names are already in order of first appearance and the sort is stable, so equal amounts
  // keep that order. Every name has its entry by now, so the lookups insert nothing.
  std::stable_sort(orden.begin(), orden.end(), [&](const std::string& a, const std::string& b) {
    return productos[a].second > productos[b].second;
  });
  Json prod = Json::array();
  for (const auto& n : orden) prod.push_back({{"nombre", n}, {"cantidad", productos[n].first}, {"importe", productos[n].second}});
  r["productos"] = prod;
  Json tipos = Json::array();
  for (auto it = iva.rbegin(); it != iva.rend(); ++it) {
    const auto [base, cuota] = it->second;
    tipos.push_back({{"iva", it->first}, {"base", base}, {"cuota", cuota}, {"total", sumar(base, cuota)}});
  }
  r["iva"] = tipos;
  return r;
}

// Builds two independent lists: payments made between two moments, whatever became of the booking,
// and what is still owed on bookings that are not over or called off. A booking can appear in
// both.
Json cobrosACuenta(const Json& datos) {
  const int64_t desde = lector::leerEntero(datos, "desde"), hasta = lector::leerEntero(datos, "hasta");
  const std::string hoy = lector::leerTexto(datos, "hoy");
  const Json& paquetes = lector::lista(datos, "paquetes");
  struct Cobro {
    int64_t en, importe;
    std::string metodo, que, dia;
  };
  struct Pendiente {
    std::string que, dia;
    int64_t falta, pagado;
  };
  std::vector<Cobro> cobrados;
  std::vector<Pendiente> pendientes;
  const auto cobrar = [&](const Json& pagos, const std::string& que, const std::string& dia) {
    for (const Json& p : lector::comoLista(pagos)) {
      const auto en = lector::entero(lector::campo(p, "en"));
      // Both ends of the period count, and a payment without a readable time is left out.
      if (!en || *en < desde || *en > hasta) continue;
      cobrados.push_back({*en, lector::leerCentimos(p, "importe"), lector::leerTexto(p, "metodo"), que, dia});
    }
  };
  for (const Json& f : lector::lista(datos, "fiestas")) {
    if (!f.is_object()) continue;
    const std::string que = "Fiesta de " + lector::leerTexto(f, "cumple");
    const std::string dia = lector::leerTexto(f, "dia");
    cobrar(lector::campo(f, "pagos"), que, dia);
    // Only the debt depends on these conditions; payments for past or cancelled parties were taken
    // above. The dates are compared as text, which works for the YYYY-MM-DD form.
    if (dia >= hoy && !lector::leerBool(f, "cancelada")) {
      const int64_t pagado = lector::leerCentimos(f, "pagado");
      // An overpaid party owes 0 rather than a negative amount, and so isn't listed or set against
      // what others owe.
      const int64_t falta = std::max<int64_t>(0, restar(fiestas::totalFiesta(f, paquetes), pagado));
      if (falta > 0) pendientes.push_back({que, dia, falta, pagado});
    }
  }
  for (const Json& c : lector::lista(datos, "campamentos")) {
    if (!c.is_object()) continue;
    const std::string nombre = lector::leerTexto(c, "nombre"), inicio = lector::leerTexto(c, "inicio");
    // A camp under way still counts, because its last day is what is compared, although its
    // entries show and sort by the first day.
    const bool sigue = lector::leerTexto(c, "fin") >= hoy;
    for (const Json& i : lector::lista(c, "inscritos")) {
      if (!i.is_object()) continue;
      const std::string que = nombre + " · " + lector::leerTexto(i, "nino");
      cobrar(lector::campo(i, "pagos"), que, inicio);
      if (sigue && !lector::leerBool(i, "baja")) {
        const int64_t pagado = lector::leerCentimos(i, "pagado");
        // The price belongs to the camp and the amount paid to the enrolled child: 20000 with 5000
        // paid leaves 15000 owed.
        const int64_t falta = std::max<int64_t>(0, restar(lector::leerCentimos(c, "precio"), pagado));
        if (falta > 0) pendientes.push_back({que, inicio, falta, pagado});
      }
    }
  }
  // Latest payments first, while the debts below go by earliest day first. Equal keys stay in the
  // order they were read, parties before camps.
  std::stable_sort(cobrados.begin(), cobrados.end(), [](const Cobro& a, const Cobro& b) { return a.en > b.en; });
  std::stable_sort(pendientes.begin(), pendientes.end(), [](const Pendiente& a, const Pendiente& b) { return a.dia < b.dia; });
  Json r = Json::object();
  Json lc = Json::array(), lp = Json::array();
  int64_t cobrado = 0, pendiente = 0;
  for (const auto& c : cobrados) {
    lc.push_back({{"en", c.en}, {"importe", c.importe}, {"metodo", c.metodo}, {"que", c.que}, {"dia", c.dia}});
    cobrado = sumar(cobrado, c.importe);
  }
  for (const auto& p : pendientes) {
    lp.push_back({{"que", p.que}, {"dia", p.dia}, {"falta", p.falta}, {"pagado", p.pagado}});
    pendiente = sumar(pendiente, p.falta);
  }
  r["cobrados"] = lc;
  r["totalCobrado"] = cobrado;
  r["pendientes"] = lp;
  r["totalPendiente"] = pendiente;
  return r;
}

Json etiquetasDias(std::string_view desde, std::string_view hasta) {
  static constexpr std::string_view kDias[] = {"lun", "mar", "mié", "jue", "vie", "sáb", "dom"};
  const std::vector<std::string> dias = diasEntre(desde, hasta);
  Json r = Json::array();
  for (const auto& d : dias) {
    const auto f = interno::leerFecha(d);
    std::string etiqueta = std::to_string(f->dia);
    // The weekday is added only when the range has at most seven days. 1970-01-01 is labelled "jue
    // 1" in a week and just "1" in a month.
    if (dias.size() <= 7) etiqueta = std::string(kDias[diaSemana(interno::diasDesdeEpoca(*f)) - 1]) + " " + etiqueta;
    r.push_back({{"fecha", d}, {"etiqueta", etiqueta}});
  }
  return r;
}

std::string textoRango(std::string_view desde, std::string_view hasta) {
  static constexpr std::string_view kMeses[] = {"enero", "febrero", "marzo",     "abril",   "mayo",      "junio",
                                                "julio", "agosto",  "septiembre", "octubre", "noviembre", "diciembre"};
  const auto a = interno::leerFecha(desde), b = interno::leerFecha(hasta);
  if (!a || !b) return {};
  // The year appears once, taken from the end date, even if the range crosses into a new one:
  // 2024-12-30 to 2025-01-05 reads "Del 30 de diciembre al 5 de enero de 2025".
  return "Del " + std::to_string(a->dia) + " de " + std::string(kMeses[a->mes - 1]) + " al " + std::to_string(b->dia) +
         " de " + std::string(kMeses[b->mes - 1]) + " de " + std::to_string(b->anio);
}

// ---- through llamar() ----------------------------------------------------------------------

namespace {

using interno::arg;

// An argument that holds no text is read as empty, so the functions above handle it as an
// unreadable date or unknown key.
std::string t(const Json& a, std::size_t i) { return lector::texto(arg(a, i)).value_or(""); }

Resultado rangoJson(const Json& a) {
  const auto [desde, hasta] = rango(t(a, 0), t(a, 1));
  return Resultado::bien({{"desde", desde}, {"hasta", hasta}});
}
Resultado diasEntreJson(const Json& a) { return Resultado::bien(diasEntre(t(a, 0), t(a, 1))); }
Resultado desgloseVentaJson(const Json& a) { return Resultado::bien(desgloseVenta(arg(a, 0))); }
Resultado resumenJson(const Json& a) { return Resultado::bien(resumen(arg(a, 0), t(a, 1), t(a, 2), arg(a, 3))); }
// The compact form arrives through the pages' bytes entry, read where it lies; through llamar()
// as a JSON binary value.
Resultado resumenCompactoBytes(std::string_view bytes) {
  auto r = resumenCompacto(bytes);
  // An unreadable form becomes an error result, so the caller can't mistake it for a period
  // without sales.
  if (!r) return Resultado::mal("Las ventas del informe no se pueden leer");
  return Resultado::bien(std::move(*r));
}
Resultado resumenCompactoJson(const Json& a) {
  const Json& b = arg(a, 0);
  if (!b.is_binary()) return Resultado::mal("Faltan las ventas del informe");
  const auto& v = b.get_binary();
  // A view over the bytes held by the argument, with no copy; it is used only during this call,
  // while the argument is alive.
  return resumenCompactoBytes(std::string_view(reinterpret_cast<const char*>(v.data()), v.size()));
}
Resultado juntarResumenesJson(const Json& a) { return Resultado::bien(juntarResumenes(arg(a, 0))); }
Resultado cobrosACuentaJson(const Json& a) { return Resultado::bien(cobrosACuenta(arg(a, 0))); }
Resultado etiquetasDiasJson(const Json& a) { return Resultado::bien(etiquetasDias(t(a, 0), t(a, 1))); }
Resultado textoRangoJson(const Json& a) { return Resultado::bien(textoRango(t(a, 0), t(a, 1))); }
Resultado rangosJson(const Json&) {
  Json r = Json::array();
  // Each entry is a two-element array of key and name, in the order of RANGOS.
  for (const auto& [clave, nombre] : RANGOS) r.push_back({clave, nombre});
  return Resultado::bien(r);
}

}  // namespace

void registrar(Registro& r) {
  r.agregar("informes.rango", &rangoJson);
  r.agregar("informes.diasEntre", &diasEntreJson);
  r.agregar("informes.desgloseVenta", &desgloseVentaJson);
  r.agregar("informes.resumen", &resumenJson);
  r.agregar("informes.resumenCompacto", &resumenCompactoJson);
  // The same name is registered twice, once for JSON arguments and once for raw bytes; both end in
  // resumenCompactoBytes, so they give the same answers and errors.
  r.agregarBytes("informes.resumenCompacto", &resumenCompactoBytes);
  r.agregar("informes.juntarResumenes", &juntarResumenesJson);
  r.agregar("informes.cobrosACuenta", &cobrosACuentaJson);
  r.agregar("informes.etiquetasDias", &etiquetasDiasJson);
  r.agregar("informes.textoRango", &textoRangoJson);
  r.agregar("informes.rangos", &rangosJson);
}

}  // namespace quelmo::informes
