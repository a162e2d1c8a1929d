// The café's stock and kitchen rules of negocio (declared in quelmo/negocio.hpp): kept apart from
// the payment rules so that each file stays about one thing.
#include <algorithm>
#include <string>
#include <unordered_map>

#include "interno.hpp"
#include "quelmo/negocio.hpp"
#include "quelmo/registro.hpp"
#include "quelmo/saturada.hpp"

namespace quelmo::negocio {

namespace {

using interno::arg;

// Products by exact name.  Names are unique; should two share one, the first in the list counts.
std::unordered_map<std::string, std::size_t> porNombre(const Json& lista) {
  std::unordered_map<std::string, std::size_t> r;
  // emplace does nothing when the key is already there, which keeps the index of the first
  // product; assigning through operator[] would keep the last.
  for (std::size_t i = 0; i < lista.size(); ++i) r.emplace(lector::leerTexto(lista[i], "nombre"), i);
  return r;
}

// The product a line names: its `base`, or its `nombre` for lines made without one.
std::string baseDe(const Json& linea) {
  std::string b = lector::leerTexto(linea, "base");
  return b.empty() ? lector::leerTexto(linea, "nombre") : b;
}

int64_t cantidadDe(const Json& linea) { return lector::leerEntero(linea, "cantidad", 1); }

// Entries that can't be read as text are dropped, so the result may be shorter than the line's
// list. An empty result means a simple line to lineasCocina.
std::vector<std::string> partesDe(const Json& linea) {
  std::vector<std::string> r;
  for (const Json& p : lector::lista(linea, "partes")) {
    if (const auto t = lector::texto(p)) r.push_back(*t);
  }
  return r;
}

}  // namespace

// Works on its own copy of the product and returns it with the movement added at the end of
// `movs`, so the oldest come first. A value that is not an object is replaced by an empty one.
Json anotarMov(Json producto, int64_t cant, std::string_view motivo, int64_t en) {
  if (!producto.is_object()) producto = Json::object();
  Json movs = lector::lista(producto, "movs");
  movs.push_back({{"en", en}, {"cant", cant}, {"motivo", motivo}});
  // Drops from the front whatever exceeds the limit: with kMovimientos + 1 entries, just the
  // oldest goes. The size check keeps the subtraction from going below zero.
  if (movs.size() > kMovimientos) movs.erase(movs.begin(), movs.begin() + static_cast<std::ptrdiff_t>(movs.size() - kMovimientos));
  producto["movs"] = std::move(movs);
  return producto;
}

// The list passed in stays as it is: changed products come back as copies, with their position in
// that list. Names with no product and products without a readable stock are skipped without an
// error.
Stock moverStock(const Json& productos, const Json& lineas, int signo, std::string_view motivo, int64_t en) {
  const Json& lista = lector::comoLista(productos);
  const auto indice = porNombre(lista);
  // One copy per product, made the first time it is touched. Later lines work on that same copy,
  // so a stock of 10 sold as 2 and then 3 ends at 5.
  std::vector<std::optional<Json>> nuevos(lista.size());
  // Kept apart from `nuevos` because a product without stock also gets a copy there, yet must not
  // come out as changed.
  std::vector<bool> movido(lista.size(), false);
  Stock r;
  for (const Json& linea : lector::comoLista(lineas)) {
    const int64_t cant = saturada::multiplicar(signo < 0 ? -1 : 1, cantidadDe(linea));
    std::vector<std::string> nombres = {baseDe(linea)};
    // Each part moves by the quantity of the whole line: two menus take two of every part, and a
    // part listed twice is moved twice.
    for (auto& p : partesDe(linea)) nombres.push_back(std::move(p));
    for (const std::string& n : nombres) {
      const auto it = indice.find(n);
      if (it == indice.end()) continue;
      const std::size_t i = it->second;
      Json& p = nuevos[i] ? *nuevos[i] : nuevos[i].emplace(lista[i]);
      const auto stock = lector::entero(lector::campo(p, "stock"));
      if (!stock) continue;
      const int64_t ahora = saturada::sumar(*stock, cant);
      p["stock"] = ahora;
      movido[i] = true;
      p = anotarMov(std::move(p), cant, motivo, en);
      // Low means at or under the minimum, and a negative minimum counts as 0. A delivery that
      // still leaves the stock that low is listed too; the search keeps each index from appearing
      // twice.
      if (ahora <= std::max<int64_t>(0, lector::leerEntero(p, "minimo")) &&
          std::find(r.bajos.begin(), r.bajos.end(), i) == r.bajos.end()) {
        r.bajos.push_back(i);
      }
    }
  }
  for (std::size_t i = 0; i < nuevos.size(); ++i) {
    if (movido[i]) {
      r.cambiados.emplace_back(i, std::move(*nuevos[i]));
    }
  }
  return r;
}

// For a line with parts only the parts are looked at, each with the line's quantity and, in `de`,
// the product it belongs to. The `cocina` of the base counts only when there are no parts.
Json lineasCocina(const Json& lineas, const Json& productos) {
  const Json& lista = lector::comoLista(productos);
  const auto indice = porNombre(lista);
  const auto vaACocina = [&](const std::string& n) {
    const auto it = indice.find(n);
    return it != indice.end() && lector::leerBool(lista[it->second], "cocina");
  };
  Json r = Json::array();
  for (const Json& linea : lector::comoLista(lineas)) {
    const int64_t cant = cantidadDe(linea);
    const std::vector<std::string> partes = partesDe(linea);
    if (!partes.empty()) {
      for (const std::string& p : partes) {
        if (vaACocina(p)) r.push_back({{"nombre", p}, {"cantidad", cant}, {"de", baseDe(linea)}});
      }
    } else if (vaACocina(baseDe(linea))) {
      r.push_back({{"nombre", lector::leerTexto(linea, "nombre")}, {"cantidad", cant}});
    }
  }
  return r;
}

// The loop stops one short of the end so that i + 1 stays in range. The last state therefore gives
// nothing, just like an unknown one.
std::optional<std::string_view> sigue(std::string_view estado) {
  static constexpr std::string_view kEstados[] = {"nueva", "preparando", "lista", "entregada"};
  for (std::size_t i = 0; i + 1 < std::size(kEstados); ++i) {
    if (kEstados[i] == estado) return kEstados[i + 1];
  }
  return std::nullopt;
}

namespace {

Json stockJson(const Stock& s) {
  Json cambiados = Json::array();
  for (const auto& [i, p] : s.cambiados) cambiados.push_back({{"i", i}, {"producto", p}});
  return {{"cambiados", cambiados}, {"bajos", s.bajos}};
}

int64_t enDe(const Json& v) { return lector::entero(v).value_or(0); }

// [producto, cant, motivo, en] -> the product
Resultado anotarMovJson(const Json& a) {
  const auto cant = lector::entero(arg(a, 1));
  if (!cant) return Resultado::mal("La cantidad no es válida");
  return Resultado::bien(anotarMov(arg(a, 0), *cant, lector::texto(arg(a, 2)).value_or(""), enDe(arg(a, 3))));
}

// [productos, lineas, signo?, motivo?, en] -> {cambiados [{i, producto}], bajos [i]}
Resultado moverStockJson(const Json& a) {
  // Missing, unreadable or zero means a sale, so stock goes down unless the caller passes a
  // positive number.
  const int signo = lector::entero(arg(a, 2)).value_or(-1) > 0 ? 1 : -1;
  const std::string motivo = lector::texto(arg(a, 3)).value_or("venta");
  return Resultado::bien(stockJson(moverStock(arg(a, 0), arg(a, 1), signo, motivo.empty() ? "venta" : motivo, enDe(arg(a, 4)))));
}

// [lineas, productos] -> kitchen lines
Resultado lineasCocinaJson(const Json& a) { return Resultado::bien(lineasCocina(arg(a, 0), arg(a, 1))); }

// [] -> {estado: siguiente}
Resultado sigueJson(const Json&) {
  Json r = Json::object();
  // Each state here needs a successor in sigue, since its result is dereferenced unchecked;
  // "entregada" has none and is left out.
  for (const std::string_view e : {"nueva", "preparando", "lista"}) r[std::string(e)] = std::string(*sigue(e));
  return Resultado::bien(std::move(r));
}

// [productos, lineas, en] -> like moverStock
Resultado recibirPedidoJson(const Json& a) {
  Json lineas = Json::array();
  for (const Json& l : lector::comoLista(arg(a, 1))) {
    // Only the name and quantity are copied, so a `base` or `partes` in the order has no effect
    // and moverStock finds the product by `nombre`.
    lineas.push_back({{"nombre", lector::leerTexto(l, "nombre")}, {"cantidad", lector::leerEntero(l, "cantidad")}});
  }
  return Resultado::bien(stockJson(moverStock(arg(a, 0), lineas, 1, "pedido", enDe(arg(a, 2)))));
}

}  // namespace

void registrarStock(Registro& r) {
  r.agregar("negocio.anotarMov", &anotarMovJson);
  r.agregar("negocio.moverStock", &moverStockJson);
  r.agregar("negocio.lineasCocina", &lineasCocinaJson);
  r.agregar("negocio.sigue", &sigueJson);
  r.agregar("negocio.recibirPedido", &recibirPedidoJson);
}

}  // namespace quelmo::negocio
