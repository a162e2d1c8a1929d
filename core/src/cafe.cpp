/*
 * Turns café product records into ticket lines, puts the sale buttons in order, and works out
 * which stock is low and what to order from whom. Products stay as JSON and are read field by
 * field; no function changes its input. Lists of products are answered with positions in the list
 * received, not copies. `bajo` decides what is low for both `bajoMinimo` and `sugerirPedido`, and
 * each group the latter returns can be given to `textoPedido` to write the message.
 */
#include "quelmo/cafe.hpp"

#include <algorithm>
#include <optional>
#include <string_view>

#include "interno.hpp"
#include "quelmo/registro.hpp"
#include "quelmo/saturada.hpp"

namespace quelmo::cafe {

namespace {

using interno::arg;

// A menu's groups as lists of names; items that are not text are left out.
std::vector<std::vector<std::string>> grupos(const Json& producto) {
  // A group left without text items stays in the result as an empty list, so callers must check
  // before taking its first item.
  std::vector<std::vector<std::string>> r;
  for (const Json& g : lector::lista(producto, "componentes")) {
    std::vector<std::string> items;
    for (const Json& item : lector::comoLista(g)) {
      if (const auto t = lector::texto(item)) items.push_back(*t);
    }
    r.push_back(std::move(items));
  }
  return r;
}

// Stock as counted, or nothing when it is not counted (null, missing or unreadable).
std::optional<int64_t> stockDe(const Json& producto) { return lector::entero(lector::campo(producto, "stock")); }

// A negative minimum counts as 0.
int64_t minimoDe(const Json& producto) { return std::max<int64_t>(0, lector::leerEntero(producto, "minimo")); }

// Reaching the minimum already counts as low: with a minimum of 5, a stock of 5 is low and 6 is
// not. A product whose stock is not counted is never low, so a true answer also guarantees that
// `stockDe` holds a value.
bool bajo(const Json& producto) {
  const auto s = stockDe(producto);
  return s && *s <= minimoDe(producto);
}

std::vector<std::string> textos(const Json& v) {
  std::vector<std::string> r;
  for (const Json& e : lector::comoLista(v)) {
    if (const auto t = lector::texto(e)) r.push_back(*t);
  }
  return r;
}

}  // namespace

// A group with a single item leaves nothing to choose, so only extras or a group of two or more
// need the question.
bool necesitaElegir(const Json& producto) {
  if (!lector::lista(producto, "extras").empty()) return true;
  for (const auto& g : grupos(producto)) {
    if (g.size() > 1) return true;
  }
  return false;
}

// Takes the first item of each group that has one, so the result can be shorter than the list of
// groups.
std::vector<std::string> partesPorDefecto(const Json& producto) {
  std::vector<std::string> r;
  for (const auto& g : grupos(producto)) {
    if (!g.empty()) r.push_back(g.front());
  }
  return r;
}

// The parts come first in the brackets, then the chosen extras in the product's order, not the
// order asked for. Only extras add to the price, and a name the product does not offer is ignored.
// A "Menú" at 650 with part "Zumo" and extra "Queso" at 50 becomes "Menú (Zumo, Queso)" at 700.
Json lineaDe(const Json& producto, const std::vector<std::string>& extras, const std::vector<std::string>& partes) {
  const std::string nombre = lector::leerTexto(producto, "nombre");
  int64_t precio = lector::leerCentimos(producto, "precio");
  std::vector<std::string> detalle = partes;
  for (const Json& e : lector::lista(producto, "extras")) {
    const std::string n = lector::leerTexto(e, "nombre");
    if (std::find(extras.begin(), extras.end(), n) == extras.end()) continue;
    detalle.push_back(n);
    precio = saturada::sumar(precio, lector::leerCentimos(e, "precio"));
  }
  std::string texto = nombre;
  if (!detalle.empty()) {
    texto += " (";
    for (std::size_t i = 0; i < detalle.size(); ++i) {
      if (i > 0) texto += ", ";
      texto += detalle[i];
    }
    texto += ")";
  }
  Json linea = {{"nombre", texto},
                {"base", nombre},
                {"precio", precio},
                {"iva", lector::leerEntero(producto, "iva")},
                {"cantidad", 1}};
  // `partes` and `cat` are written only when they hold something, so readers of a line must expect
  // them to be missing.
  if (!partes.empty()) linea["partes"] = partes;
  const std::string cat = lector::leerTexto(producto, "cat");
  if (!cat.empty()) linea["cat"] = cat;
  return linea;
}

// Gives positions in button order. A product without `orden` takes 1000000 plus its position,
// which puts it behind the usual numbered ones: `orden` values 5, none and 2 give keys 5, 1000001
// and 2, and so positions 2, 0, 1.
std::vector<std::size_t> enOrden(const Json& productos) {
  const Json& lista = lector::comoLista(productos);
  std::vector<std::pair<int64_t, std::size_t>> claves;
  claves.reserve(lista.size());
  for (std::size_t i = 0; i < lista.size(); ++i) {
    const auto orden = lector::entero(lector::campo(lista[i], "orden"));
    claves.emplace_back(orden ? *orden : saturada::sumar(1000000, static_cast<int64_t>(i)), i);
  }
  // The position is not compared; the stable sort is what keeps products with equal `orden` in
  // list order.
  std::stable_sort(claves.begin(), claves.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<std::size_t> r;
  r.reserve(claves.size());
  for (const auto& c : claves) r.push_back(c.second);
  return r;
}

// Swaps a button with its nearest visible neighbour, jumping over hidden ones. `orden` in the
// result is indexed by product position and holds its new place. With A, B, C in order and B
// hidden, moving C by -1 swaps C and A and gives 2, 1, 0, while B keeps 1.
Movido moverBoton(const Json& productos, std::string_view id, int dir, const std::vector<bool>& seVe) {
  const Json& lista = lector::comoLista(productos);
  const std::vector<std::size_t> orden = enOrden(lista);
  Movido m;
  m.orden.assign(lista.size(), 0);
  std::vector<std::size_t> visibles;
  for (std::size_t k = 0; k < orden.size(); ++k) {
    const std::size_t i = orden[k];
    // Everything is renumbered from 0 before the move is checked, so `orden` is complete and free
    // of duplicates even when `ok` stays false.
    m.orden[i] = static_cast<int64_t>(k);
    // Products beyond the end of `seVe` count as visible, so an empty list shows them all.
    if (i >= seVe.size() || seVe[i]) visibles.push_back(i);
  }
  if (dir != -1 && dir != 1) return m;
  const auto pos = std::find_if(visibles.begin(), visibles.end(),
                                [&](std::size_t i) { return lector::leerTexto(lista[i], "id") == id; });
  if (pos == visibles.end()) return m;
  // Worked out signed, so a step left from the first button gives -1 and is refused instead of
  // wrapping to a huge index.
  const auto k = static_cast<std::ptrdiff_t>(pos - visibles.begin()) + dir;
  if (k < 0 || k >= static_cast<std::ptrdiff_t>(visibles.size())) return m;
  std::swap(m.orden[*pos], m.orden[visibles[static_cast<std::size_t>(k)]]);
  m.ok = true;
  return m;
}

// Categories come out in order of first appearance, without repeats or empty names.
std::vector<std::string> categorias(const Json& productos) {
  std::vector<std::string> r;
  for (const Json& p : lector::comoLista(productos)) {
    const std::string c = lector::leerTexto(p, "cat");
    if (!c.empty() && std::find(r.begin(), r.end(), c) == r.end()) r.push_back(c);
  }
  return r;
}

std::vector<std::size_t> bajoMinimo(const Json& productos) {
  const Json& lista = lector::comoLista(productos);
  std::vector<std::size_t> r;
  for (std::size_t i = 0; i < lista.size(); ++i) {
    if (bajo(lista[i])) r.push_back(i);
  }
  return r;
}

// Groups the low products by supplier, in the order each supplier first turns up. Products with no
// supplier, or one that is not in `proveedores`, share a last group whose `proveedor` is null.
Json sugerirPedido(const Json& productos, const Json& proveedores) {
  const Json& provs = lector::comoLista(proveedores);
  Json conProveedor = Json::array();
  std::vector<std::string> ids;  // of the groups in conProveedor, in the same order
  Json sinProveedor = Json::array();
  for (const Json& p : lector::comoLista(productos)) {
    if (!bajo(p)) continue;
    // Dereferencing is valid only because `bajo` has just confirmed that the stock is counted.
    const int64_t stock = *stockDe(p);
    const int64_t pedir = lector::leerEntero(p, "pedir");
    // A positive `pedir` is ordered as it stands. Otherwise the order refills to twice the
    // minimum: minimum 5 and stock 2 gives 8. Minimum 0 and stock 0 would give 0, so at least 1 is
    // ordered.
    const int64_t cantidad =
        pedir > 0 ? pedir : std::max<int64_t>(1, saturada::restar(saturada::multiplicar(2, minimoDe(p)), stock));
    const Json linea = {{"id", lector::leerTexto(p, "id")},
                        {"nombre", lector::leerTexto(p, "nombre")},
                        {"stock", stock},
                        {"cantidad", cantidad}};
    const std::string prov = lector::leerTexto(p, "proveedor");
    // An empty supplier id must not match, or it would pair with a supplier record that has no id
    // either.
    const auto registro = std::find_if(provs.begin(), provs.end(), [&](const Json& v) {
      return !prov.empty() && lector::leerTexto(v, "id") == prov;
    });
    if (registro == provs.end()) {
      sinProveedor.push_back(linea);
      continue;
    }
    // The place found in `ids` is also the index in `conProveedor`. The two must grow together,
    // which is why the group without supplier is added only after the loop.
    const auto g = std::find(ids.begin(), ids.end(), prov);
    if (g == ids.end()) {
      ids.push_back(prov);
      conProveedor.push_back({{"proveedor", *registro}, {"lineas", Json::array({linea})}});
    } else {
      conProveedor[static_cast<std::size_t>(g - ids.begin())]["lineas"].push_back(linea);
    }
  }
  if (!sinProveedor.empty()) conProveedor.push_back({{"proveedor", nullptr}, {"lineas", sinProveedor}});
  return conProveedor;
}

// Greets the contact, or else the supplier's name, or writes a bare "Hola" when both are empty.
// Each product then takes one line, such as "- 8 × Leche".
std::string textoPedido(const Json& grupo, std::string_view parque) {
  const Json& prov = lector::campo(grupo, "proveedor");
  std::string saludo = lector::leerTexto(prov, "contacto");
  if (saludo.empty()) saludo = lector::leerTexto(prov, "nombre");
  std::string t = "Hola";
  if (!saludo.empty()) t += " " + saludo;
  t += ", para ";
  t += parque;
  t += " necesitaríamos:";
  for (const Json& l : lector::lista(grupo, "lineas")) {
    t += "\n- " + std::to_string(lector::leerEntero(l, "cantidad")) + " × " + lector::leerTexto(l, "nombre");
  }
  t += "\nGracias.";
  return t;
}

namespace {

Json posiciones(const std::vector<std::size_t>& v) {
  Json r = Json::array();
  for (const std::size_t i : v) r.push_back(i);
  return r;
}

// [producto] -> boolean
Resultado necesitaElegirJson(const Json& a) { return Resultado::bien(necesitaElegir(arg(a, 0))); }

// [producto] -> names
Resultado partesPorDefectoJson(const Json& a) { return Resultado::bien(partesPorDefecto(arg(a, 0))); }

// [producto, extras?, partes?] -> ticket line
Resultado lineaDeJson(const Json& a) {
  const Json& p = arg(a, 0);
  if (!p.is_object() || lector::leerTexto(p, "nombre").empty()) return Resultado::mal("El producto no es válido");
  const Json& partes = arg(a, 2);
  // An array of parts is respected even when empty, giving a line with no parts; only when it is
  // not an array do the defaults apply.
  return Resultado::bien(lineaDe(p, textos(arg(a, 1)), partes.is_array() ? textos(partes) : partesPorDefecto(p)));
}

// [productos] -> positions in button order
Resultado enOrdenJson(const Json& a) { return Resultado::bien(posiciones(enOrden(arg(a, 0)))); }

// [productos, id, dir, seVe?] -> {ok, orden}
Resultado moverBotonJson(const Json& a) {
  std::vector<bool> seVe;
  for (const Json& v : lector::comoLista(arg(a, 3))) seVe.push_back(lector::booleano(v).value_or(true));
  // An unreadable direction becomes 0, which `moverBoton` refuses while still returning the
  // numbering.
  const Movido m = moverBoton(arg(a, 0), lector::texto(arg(a, 1)).value_or(""),
                              static_cast<int>(lector::entero(arg(a, 2)).value_or(0)), seVe);
  return Resultado::bien({{"ok", m.ok}, {"orden", m.orden}});
}

// [productos] -> categories
Resultado categoriasJson(const Json& a) { return Resultado::bien(categorias(arg(a, 0))); }

// [productos] -> positions
Resultado bajoMinimoJson(const Json& a) { return Resultado::bien(posiciones(bajoMinimo(arg(a, 0)))); }

// [productos, proveedores] -> groups
Resultado sugerirPedidoJson(const Json& a) { return Resultado::bien(sugerirPedido(arg(a, 0), arg(a, 1))); }

// [grupo, parque] -> text
Resultado textoPedidoJson(const Json& a) {
  return Resultado::bien(textoPedido(arg(a, 0), lector::texto(arg(a, 1)).value_or("")));
}

}  // namespace

void registrar(Registro& r) {
  r.agregar("cafe.necesitaElegir", &necesitaElegirJson);
  r.agregar("cafe.partesPorDefecto", &partesPorDefectoJson);
  r.agregar("cafe.lineaDe", &lineaDeJson);
  r.agregar("cafe.enOrden", &enOrdenJson);
  r.agregar("cafe.moverBoton", &moverBotonJson);
  r.agregar("cafe.categorias", &categoriasJson);
  r.agregar("cafe.bajoMinimo", &bajoMinimoJson);
  r.agregar("cafe.sugerirPedido", &sugerirPedidoJson);
  r.agregar("cafe.textoPedido", &textoPedidoJson);
}

}  // namespace quelmo::cafe
