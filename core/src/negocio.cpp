#include "quelmo/negocio.hpp"

#include <algorithm>
#include <limits>

#include "interno.hpp"
#include "quelmo/registro.hpp"
#include "quelmo/saturada.hpp"
#include "quelmo/tarifas.hpp"

namespace quelmo::negocio {

namespace {

using saturada::restar;
using saturada::sumar;

using interno::recortar;

// The fingerprint is defined over JavaScript's UTF-16 units, so the UTF-8 text is walked as code
// points and every point beyond the basic plane counts as its two surrogates.  Text from the
// pages is always valid UTF-8; for a native caller's broken text, each byte that does not start a
// valid sequence counts as one U+FFFD.
template <typename F>
void unidadesUtf16(std::string_view t, F&& unidad) {
  std::size_t i = 0;
  while (i < t.size()) {
    const auto b = static_cast<unsigned char>(t[i]);
    uint32_t punto = 0xFFFD;
    std::size_t largo = 1;
    const int extra = b < 0x80 ? 0 : (b >> 5) == 0x6 ? 1 : (b >> 4) == 0xE ? 2 : (b >> 3) == 0x1E ? 3 : -1;
    if (extra == 0) {
      punto = b;
    } else if (extra > 0 && i + static_cast<std::size_t>(extra) < t.size()) {
      uint32_t p = b & (0x3F >> extra);
      bool bien = true;
      for (int k = 1; k <= extra; ++k) {
        const auto c = static_cast<unsigned char>(t[i + static_cast<std::size_t>(k)]);
        if ((c & 0xC0) != 0x80) {
          bien = false;
          break;
        }
        p = (p << 6) | (c & 0x3F);
      }
      static constexpr uint32_t kMinimo[] = {0, 0x80, 0x800, 0x10000};
      if (bien && p >= kMinimo[extra] && p <= 0x10FFFF && !(p >= 0xD800 && p <= 0xDFFF)) {
        punto = p;
        largo = static_cast<std::size_t>(extra) + 1;
      }
    }
    if (punto >= 0x10000) {
      const uint32_t v = punto - 0x10000;
      unidad(static_cast<uint16_t>(0xD800 + (v >> 10)));
      unidad(static_cast<uint16_t>(0xDC00 + (v & 0x3FF)));
    } else {
      unidad(static_cast<uint16_t>(punto));
    }
    i += largo;
  }
}

// Mixed into every fingerprint.  It is no secret (every page carries it); it only has to be the
// same on every device, for ever, or every stored PIN stops matching.
constexpr std::string_view kSufijoPin = "quelmo-play";
static_assert(kSufijoPin.size() == 11);

}  // namespace

// ---- PINs and roles ------------------------------------------------------------------------

std::string huellaPin(std::string_view pin, std::string_view sal) {
  uint32_t h = 2166136261u;
  const auto mezclar = [&h](uint16_t unidad) {
    h ^= unidad;
    h *= 16777619u;  // unsigned: the product wraps modulo 2^32 by definition
  };
  for (const std::string_view parte : {sal, std::string_view(":"), pin, std::string_view(":"), kSufijoPin}) {
    unidadesUtf16(parte, mezclar);
  }
  static constexpr char kCifras[] = "0123456789abcdefghijklmnopqrstuvwxyz";
  std::string texto;
  do {
    texto.insert(texto.begin(), kCifras[h % 36]);
    h /= 36;
  } while (h != 0);
  return texto;
}

bool pinValido(std::string_view pin) {
  return pin.size() == 4 && std::all_of(pin.begin(), pin.end(), [](char c) { return c >= '0' && c <= '9'; });
}

const std::vector<Papel>& papeles() {
  static const std::vector<Papel> tabla = {
      {"duena", "Dueña o encargado", true, {}, false},
      {"caja", "Caja", false,
       {"hoy", "mostrador", "entradas", "fiestas", "cafeteria", "cocina", "familias", "caja"}, false},
      {"monitor", "Monitor", false, {"hoy", "mostrador", "entradas", "fiestas", "familias"}, true},
      {"cocina", "Cocina", false, {"cocina"}, true},
  };
  return tabla;
}

const Papel* papel(std::string_view clave) {
  for (const Papel& p : papeles()) {
    if (p.clave == clave) return &p;
  }
  return nullptr;
}

bool puedeVer(std::string_view clave, std::string_view seccion) {
  const Papel* p = papel(clave);
  if (p == nullptr || p->todas) return true;
  return std::find(p->secciones.begin(), p->secciones.end(), seccion) != p->secciones.end();
}

// ---- payments ------------------------------------------------------------------------------

std::optional<int64_t> centimos(std::string_view texto) {
  const auto d = lector::decimalDeTexto(texto, /*prefijo=*/true);
  if (!d) return std::nullopt;
  return lector::redondear(*d, 2);
}

std::optional<int64_t> cambio(int64_t total, int64_t entregado) {
  if (entregado < total) return std::nullopt;
  return restar(entregado, total);
}

Reparto repartoMixto(int64_t total, const std::array<int64_t, 3>& importes) {
  Reparto r;
  for (std::size_t i = 0; i < METODOS.size(); ++i) {
    const int64_t parte = std::max<int64_t>(importes[i], 0);
    if (parte == 0) continue;
    r.partes.emplace_back(METODOS[i], parte);
    r.suma = sumar(r.suma, parte);
  }
  r.falta = restar(total, r.suma);
  r.ok = total > 0 && r.suma == total;
  return r;
}

EstadoPago estadoPago(const Pago& pago, int64_t total) {
  EstadoPago e;
  if (pago.metodo == "mixto") {
    std::array<int64_t, 3> importes{};
    for (std::size_t i = 0; i < METODOS.size(); ++i) {
      const auto it = pago.partes.find(METODOS[i]);
      if (it != pago.partes.end()) importes[i] = centimos(it->second).value_or(0);
    }
    Reparto r = repartoMixto(total, importes);
    e.ok = r.ok;
    if (r.ok) {
      e.texto = "Cuadra con el total";
    } else if (r.falta > 0) {
      e.texto = "Faltan " + tarifas::euros(r.falta);
    } else {
      e.texto = "Sobran " + tarifas::euros(restar(0, r.falta));
    }
    e.reparto = std::move(r);
    return e;
  }
  if (pago.metodo == "efectivo" && !recortar(pago.entregado).empty()) {
    e.conEntregado = true;
    e.entregado = centimos(pago.entregado).value_or(0);
    e.cambio = cambio(total, e.entregado);
    e.ok = e.cambio.has_value();
    e.texto = e.ok ? "Cambio: " + tarifas::euros(*e.cambio) : "No llega al total";
    return e;
  }
  e.ok = total >= 0;
  return e;
}

std::map<std::string, int64_t> sumarPorMetodo(const Json& ventas) {
  std::map<std::string, int64_t> r = {{"efectivo", 0}, {"tarjeta", 0}, {"bizum", 0}, {"online", 0}};
  for (const Json& v : lector::comoLista(ventas)) {
    if (!v.is_object()) continue;
    const std::string metodo = lector::leerTexto(v, "metodo");
    if (metodo == "mixto") {
      const Json& partes = lector::campo(v, "partes");
      if (!partes.is_object()) continue;
      for (const auto& [clave, importe] : partes.items()) {
        if (const auto c = lector::entero(importe)) r[clave] = sumar(r[clave], *c);
      }
    } else if (!metodo.empty()) {
      // A record without a method cannot be put anywhere truthful; it is left out of every sum.
      r[metodo] = sumar(r[metodo], lector::leerCentimos(v, "total"));
    }
  }
  return r;
}

std::string textoMetodo(const Json& venta) {
  const std::string metodo = lector::leerTexto(venta, "metodo");
  if (metodo != "mixto") return metodo;
  const Json& partes = lector::campo(venta, "partes");
  std::string texto;
  const auto anadir = [&texto](std::string_view clave, const Json& importe) {
    const auto c = lector::entero(importe);
    if (!c) return;
    if (!texto.empty()) texto += " + ";
    texto += clave;
    texto += ' ';
    texto += tarifas::euros(*c);
  };
  // The usual methods in their own order first, then anything else a record may carry.
  for (const std::string_view m : METODOS) anadir(m, lector::campo(partes, m));
  if (partes.is_object()) {
    for (const auto& [clave, importe] : partes.items()) {
      if (std::find(METODOS.begin(), METODOS.end(), clave) == METODOS.end()) anadir(clave, importe);
    }
  }
  return texto.empty() ? metodo : texto;
}

namespace {

// A VAT rate as the record wrote it: 21, not 21.0; 5.5 stays a fraction.
Json numeroLimpio(double x) {
  if (x > -9e15 && x < 9e15 && x == static_cast<double>(static_cast<int64_t>(x))) {
    return static_cast<int64_t>(x);
  }
  return x;
}

// The category a sale line carries: its own, else that of the product with its name.
std::optional<std::string> categoria(const Json& linea, const std::string& nombre, const Json& productos) {
  std::string propia = lector::leerTexto(linea, "cat");
  if (!propia.empty()) return propia;
  for (const Json& p : lector::comoLista(productos)) {
    if (lector::leerTexto(p, "nombre") != nombre) continue;
    std::string cat = lector::leerTexto(p, "cat");
    if (!cat.empty()) return cat;
    return std::nullopt;
  }
  return std::nullopt;
}

}  // namespace

std::optional<Json> registroVenta(const Json& datos, const Json& productos, std::string* error) {
  auto fallo = [error](const char* texto) -> std::optional<Json> {
    if (error != nullptr) *error = texto;
    return std::nullopt;
  };
  if (!datos.is_object()) return fallo("Los datos de la venta no son válidos");
  const auto id = lector::texto(lector::campo(datos, "id"));
  if (!id || id->empty()) return fallo("Falta el id de la venta");
  const auto hora = lector::entero(lector::campo(datos, "hora"));
  if (!hora) return fallo("Falta la hora de la venta");
  const auto total = lector::entero(lector::campo(datos, "total"));
  if (!total) return fallo("El total de la venta no es válido");
  const auto metodo = lector::texto(lector::campo(datos, "metodo"));
  if (!metodo || metodo->empty()) return fallo("Falta la forma de pago de la venta");

  Json venta = datos;
  venta.erase("lineas");
  venta["id"] = *id;
  venta["hora"] = *hora;
  venta["cajero"] = lector::leerTexto(datos, "cajero");
  venta["total"] = *total;
  venta["metodo"] = *metodo;

  if (*metodo == "mixto") {
    // The split is what the cash register counts per method: it must hold whole cents that add
    // up to the total, or the closing would not match the takings.
    const Json& partes = lector::campo(datos, "partes");
    if (!partes.is_object()) return fallo("Falta el reparto del pago mixto");
    Json limpias = Json::object();
    int64_t suma = 0;
    for (const auto& [clave, importe] : partes.items()) {
      const auto c = lector::entero(importe);
      if (!c || *c < 0) return fallo("El reparto del pago mixto no es válido");
      if (*c == 0) continue;
      limpias[clave] = *c;
      suma = sumar(suma, *c);
    }
    if (suma != *total) return fallo("El reparto del pago mixto no cuadra con el total");
    venta["partes"] = std::move(limpias);
  }

  Json lineas = Json::array();
  for (const Json& l : lector::lista(datos, "lineas")) {
    if (l.is_object()) lineas.push_back(l);
  }
  if (lineas.empty()) return venta;

  // The breakdown is the stay pricing's own, so a sale and its ticket always agree.
  const Resultado desglose = llamarJson("tarifas.totalTicket", Json::array({lineas}));
  if (!desglose.ok()) return fallo("No se ha podido calcular el IVA de la venta");
  venta["iva"] = lector::campo(desglose.valor(), "desglose");

  Json cortas = Json::array();
  for (const Json& l : lineas) {
    std::string nombre = lector::leerTexto(l, "base");
    if (nombre.empty()) nombre = lector::leerTexto(l, "nombre");
    const int64_t cantidad = lector::leerEntero(l, "cantidad", 1);
    int64_t importe;
    if (__builtin_mul_overflow(lector::leerCentimos(l, "precio"), cantidad, &importe)) {
      return fallo("El importe de una línea está fuera de rango");
    }
    Json corta = {{"n", nombre}, {"c", cantidad}, {"t", importe},
                  {"iva", numeroLimpio(lector::leerNumero(l, "iva"))}};
    if (auto cat = categoria(l, nombre, productos)) corta["cat"] = std::move(*cat);
    cortas.push_back(std::move(corta));
  }
  venta["lineas"] = std::move(cortas);
  return venta;
}

// ---- phones --------------------------------------------------------------------------------

std::optional<std::string> telWa(std::string_view tel) {
  std::string digitos;
  for (const char c : tel) {
    if (c >= '0' && c <= '9') digitos.push_back(c);
  }
  if (digitos.size() >= 2 && digitos[0] == '0' && digitos[1] == '0') digitos.erase(0, 2);
  if (digitos.size() == 9) digitos.insert(0, "34");
  if (digitos.size() < 11 || digitos.size() > 15) return std::nullopt;
  return digitos;
}

// ---- llamar() ------------------------------------------------------------------------------

namespace {

using interno::arg;

// [pin, sal] -> text.  A PIN stored as a number is read as its digits.
Resultado huellaPinJson(const Json& a) {
  const auto pin = lector::texto(arg(a, 0));
  if (!pin) return Resultado::mal("Falta el PIN");
  const auto sal = lector::texto(arg(a, 1));
  if (!sal) return Resultado::mal("Falta el id de la persona para la huella del PIN");
  return Resultado::bien(huellaPin(*pin, *sal));
}

// [pin] -> yes/no; the value is turned into text first (1234 is valid, true is not).
Resultado pinValidoJson(const Json& a) {
  const auto t = lector::texto(arg(a, 0));
  return Resultado::bien(t.has_value() && pinValido(*t));
}

// [] -> [{clave, nombre, secciones (null: every section), sinCobrar}] in table order.  A list,
// because the order of the role choice must survive the trip to the page.
Resultado papelesJson(const Json&) {
  Json lista = Json::array();
  for (const Papel& p : papeles()) {
    Json secciones = nullptr;
    if (!p.todas) {
      secciones = Json::array();
      for (const auto s : p.secciones) secciones.push_back(std::string(s));
    }
    Json fila = {{"clave", std::string(p.clave)}, {"nombre", std::string(p.nombre)}, {"secciones", secciones}};
    if (p.sinCobrar) fila["sinCobrar"] = true;
    lista.push_back(std::move(fila));
  }
  return Resultado::bien(std::move(lista));
}

// [papel, seccion] -> yes/no.  No role (no shift open) is outside the table.
Resultado puedeVerJson(const Json& a) {
  return Resultado::bien(puedeVer(lector::texto(arg(a, 0)).value_or(""), lector::texto(arg(a, 1)).value_or("")));
}

Resultado metodosJson(const Json&) {
  Json lista = Json::array();
  for (const auto m : METODOS) lista.push_back(std::string(m));
  return Resultado::bien(std::move(lista));
}

// [texto] -> cents or null.  A number is read as its decimal text.
Resultado centimosJson(const Json& a) {
  const auto t = lector::texto(arg(a, 0));
  const auto c = t ? centimos(*t) : std::nullopt;
  return Resultado::bien(c ? Json(*c) : Json(nullptr));
}

std::optional<int64_t> totalDe(const Json& v) { return lector::entero(v); }

// [total, entregado] -> cents or null; an unreadable handed amount counts 0.
Resultado cambioJson(const Json& a) {
  const auto total = totalDe(arg(a, 0));
  if (!total) return Resultado::mal("El total no es válido");
  const auto c = cambio(*total, lector::entero(arg(a, 1)).value_or(0));
  return Resultado::bien(c ? Json(*c) : Json(nullptr));
}

Json partesJson(const Reparto& r) {
  Json partes = Json::object();
  for (const auto& [metodo, importe] : r.partes) partes[std::string(metodo)] = importe;
  return partes;
}

// [total, {efectivo, tarjeta, bizum}] -> {ok, suma, falta, partes}
Resultado repartoMixtoJson(const Json& a) {
  const auto total = totalDe(arg(a, 0));
  if (!total) return Resultado::mal("El total no es válido");
  std::array<int64_t, 3> importes{};
  for (std::size_t i = 0; i < METODOS.size(); ++i) {
    importes[i] = lector::entero(lector::campo(arg(a, 1), METODOS[i])).value_or(0);
  }
  const Reparto r = repartoMixto(*total, importes);
  return Resultado::bien({{"ok", r.ok}, {"suma", r.suma}, {"falta", r.falta}, {"partes", partesJson(r)}});
}

// The payment record as the page keeps it: {metodo, partes: {método: texto}, entregado}.
Resultado leerPago(const Json& registro, Pago& pago) {
  if (!registro.is_null() && !registro.is_object()) return Resultado::mal("El pago no es válido");
  const std::string metodo = lector::leerTexto(registro, "metodo");
  if (!metodo.empty()) pago.metodo = metodo;
  if (pago.metodo != "mixto" &&
      std::find(METODOS.begin(), METODOS.end(), pago.metodo) == METODOS.end()) {
    return Resultado::mal("Forma de pago desconocida: «" + pago.metodo + "»");
  }
  const Json& partes = lector::campo(registro, "partes");
  if (partes.is_object()) {
    for (const auto& [clave, texto] : partes.items()) {
      if (const auto t = lector::texto(texto)) pago.partes[clave] = *t;
    }
  }
  pago.entregado = lector::leerTexto(registro, "entregado");
  return Resultado::bien(nullptr);
}

// [pago, total] -> {ok, texto} plus {partes} (mixed) or {entregado, cambio} (cash typed).
Resultado estadoPagoJson(const Json& a) {
  Pago pago;
  if (auto r = leerPago(arg(a, 0), pago); !r.ok()) return r;
  const auto total = totalDe(arg(a, 1));
  if (!total) return Resultado::mal("El total no es válido");
  const EstadoPago e = estadoPago(pago, *total);
  Json r = {{"ok", e.ok}, {"texto", e.texto}};
  if (e.reparto) r["partes"] = partesJson(*e.reparto);
  if (e.conEntregado) {
    r["entregado"] = e.entregado;
    r["cambio"] = e.cambio ? Json(*e.cambio) : Json(nullptr);
  }
  return Resultado::bien(std::move(r));
}

// [pago, total] -> {metodo} or {metodo: "mixto", partes}
Resultado datosPagoJson(const Json& a) {
  Pago pago;
  if (auto r = leerPago(arg(a, 0), pago); !r.ok()) return r;
  const auto total = totalDe(arg(a, 1));
  if (!total) return Resultado::mal("El total no es válido");
  if (pago.metodo != "mixto") return Resultado::bien({{"metodo", pago.metodo}});
  const EstadoPago e = estadoPago(pago, *total);
  return Resultado::bien({{"metodo", "mixto"}, {"partes", partesJson(*e.reparto)}});
}

// [ventas] -> {método: cents}
Resultado sumarPorMetodoJson(const Json& a) {
  Json r = Json::object();
  for (const auto& [metodo, importe] : sumarPorMetodo(arg(a, 0))) r[metodo] = importe;
  return Resultado::bien(std::move(r));
}

// [venta] -> text
Resultado textoMetodoJson(const Json& a) { return Resultado::bien(textoMetodo(arg(a, 0))); }

// [datos, productos] -> the sale record
Resultado registroVentaJson(const Json& a) {
  std::string error;
  auto venta = registroVenta(arg(a, 0), arg(a, 1), &error);
  if (!venta) return Resultado::mal(error);
  return Resultado::bien(std::move(*venta));
}

// [tel] -> text or null.  A phone stored as a number is read as its digits.
Resultado telWaJson(const Json& args) {
  const auto tel = lector::texto(lector::elemento(args, 0));
  if (!tel) return Resultado::bien(nullptr);
  const auto n = telWa(*tel);
  return Resultado::bien(n ? Json(*n) : Json(nullptr));
}

}  // namespace

// The stock and kitchen rules, in negocio_stock.cpp.
void registrarStock(Registro& r);

void registrar(Registro& r) {
  registrarStock(r);
  r.agregar("negocio.huellaPin", &huellaPinJson);
  r.agregar("negocio.pinValido", &pinValidoJson);
  r.agregar("negocio.papeles", &papelesJson);
  r.agregar("negocio.puedeVer", &puedeVerJson);
  r.agregar("negocio.metodos", &metodosJson);
  r.agregar("negocio.centimos", &centimosJson);
  r.agregar("negocio.cambio", &cambioJson);
  r.agregar("negocio.repartoMixto", &repartoMixtoJson);
  r.agregar("negocio.estadoPago", &estadoPagoJson);
  r.agregar("negocio.datosPago", &datosPagoJson);
  r.agregar("negocio.sumarPorMetodo", &sumarPorMetodoJson);
  r.agregar("negocio.textoMetodo", &textoMetodoJson);
  r.agregar("negocio.registroVenta", &registroVentaJson);
  r.agregar("negocio.telWa", &telWaJson);
}

}  // namespace quelmo::negocio
