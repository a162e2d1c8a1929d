#include "quelmo/informes.hpp"

#include <algorithm>
#include <cstdio>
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
  const int64_t q = a / b, r = a % b;
  if (2 * (r < 0 ? -r : r) >= b) return a < 0 ? q - 1 : q + 1;
  return q;
}

}  // namespace

std::pair<std::string, std::string> rango(std::string_view clave, std::string_view hoy) {
  const auto f = interno::leerFecha(hoy);
  if (!f) return {std::string(hoy), std::string(hoy)};
  const int64_t d = interno::diasDesdeEpoca(*f);
  const std::string h = texto(*f);
  if (clave == "ayer") return {desdeDias(d - 1), desdeDias(d - 1)};
  if (clave == "semana") return {desdeDias(d - (diaSemana(d) - 1)), h};
  if (clave == "mes") return {texto({f->anio, f->mes, 1}), h};
  if (clave == "mesPasado") {
    const int64_t anio = f->mes == 1 ? f->anio - 1 : f->anio;
    const int mes = f->mes == 1 ? 12 : f->mes - 1;
    return {texto({anio, mes, 1}), texto({anio, mes, interno::diasDelMes(anio, mes)})};
  }
  return {h, h};
}

std::vector<std::string> diasEntre(std::string_view desde, std::string_view hasta) {
  std::vector<std::string> r;
  const auto a = interno::leerFecha(desde), b = interno::leerFecha(hasta);
  if (!a || !b) return r;
  const int64_t fin = interno::diasDesdeEpoca(*b);
  for (int64_t d = interno::diasDesdeEpoca(*a); d <= fin && r.size() < kMaxDias; ++d) r.push_back(desdeDias(d));
  return r;
}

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
  const int64_t total = lector::leerCentimos(venta, "total");
  // A sum beyond a tenth of the representable range is not money; it is kept out of the product.
  const int64_t base = total > saturada::kMax / 200 || total < saturada::kMin / 200
                           ? total / 121 * 100
                           : dividirRedondeando(total * 100, 121);
  return Json::array({{{"iva", 21}, {"base", base}, {"cuota", restar(total, base)}}});
}

Json resumen(const Json& ventas, std::string_view desde, std::string_view hasta, const Json& cortes) {
  const std::vector<std::string> dias = diasEntre(desde, hasta);
  std::vector<int64_t> limites;
  for (const Json& c : lector::comoLista(cortes)) limites.push_back(lector::entero(c).value_or(0));
  std::vector<int64_t> porDia(dias.size(), 0);
  int64_t total = 0, tickets = 0;
  std::map<std::string, int64_t> porModulo, porCategoria;
  struct Producto {
    int64_t cantidad = 0, importe = 0;
    std::size_t orden = 0;
  };
  std::map<std::string, Producto> productos;
  std::map<int64_t, std::pair<int64_t, int64_t>> iva;

  for (const Json& v : lector::comoLista(ventas)) {
    if (!v.is_object()) continue;
    const int64_t t = lector::leerCentimos(v, "total");
    total = sumar(total, t);
    ++tickets;
    const int64_t hora = lector::leerEntero(v, "hora");
    if (limites.size() >= dias.size() + 1 && !dias.empty()) {
      const auto fin = limites.begin() + static_cast<std::ptrdiff_t>(dias.size() + 1);
      const auto it = std::upper_bound(limites.begin(), fin, hora);
      if (it != limites.begin() && it != fin) {
        const auto i = static_cast<std::size_t>(it - limites.begin() - 1);
        porDia[i] = sumar(porDia[i], t);
      }
    }
    std::string modulo = lector::leerTexto(v, "modulo");
    if (modulo.empty()) modulo = "Otros";
    porModulo[modulo] = sumar(porModulo[modulo], t);
    for (const Json& l : lector::lista(v, "lineas")) {
      const int64_t importe = lector::leerCentimos(l, "t");
      if (modulo == "Cafetería") {
        std::string cat = lector::leerTexto(l, "cat");
        if (cat.empty()) cat = "Otros";
        porCategoria[cat] = sumar(porCategoria[cat], importe);
      }
      auto [it, nuevo] = productos.try_emplace(lector::leerTexto(l, "n"));
      if (nuevo) it->second.orden = productos.size();
      it->second.cantidad = sumar(it->second.cantidad, lector::leerEntero(l, "c", 1));
      it->second.importe = sumar(it->second.importe, importe);
    }
    for (const Json& l : desgloseVenta(v)) {
      auto& [base, cuota] = iva[l["iva"].get<int64_t>()];
      base = sumar(base, l["base"].get<int64_t>());
      cuota = sumar(cuota, l["cuota"].get<int64_t>());
    }
  }

  Json r = Json::object();
  r["total"] = total;
  r["tickets"] = tickets;
  r["medio"] = tickets ? dividirRedondeando(total, tickets) : 0;
  Json dia = Json::object();
  for (std::size_t i = 0; i < dias.size(); ++i) dia[dias[i]] = porDia[i];
  r["porDia"] = dia;
  Json metodo = Json::object();
  for (const auto& [k, c] : negocio::sumarPorMetodo(ventas)) metodo[k] = c;
  r["porMetodo"] = metodo;
  r["porModulo"] = porModulo;
  r["porCategoria"] = porCategoria;
  std::vector<std::pair<std::string, Producto>> lista(productos.begin(), productos.end());
  std::stable_sort(lista.begin(), lista.end(), [](const auto& a, const auto& b) {
    return a.second.importe != b.second.importe ? a.second.importe > b.second.importe : a.second.orden < b.second.orden;
  });
  Json prod = Json::array();
  for (const auto& [nombre, p] : lista) prod.push_back({{"nombre", nombre}, {"cantidad", p.cantidad}, {"importe", p.importe}});
  r["productos"] = prod;
  Json tipos = Json::array();
  for (auto it = iva.rbegin(); it != iva.rend(); ++it) {
    const auto [base, cuota] = it->second;
    tipos.push_back({{"iva", it->first}, {"base", base}, {"cuota", cuota}, {"total", sumar(base, cuota)}});
  }
  r["iva"] = tipos;
  return r;
}

Json juntarResumenes(const Json& partes) {
  int64_t total = 0, tickets = 0;
  std::map<std::string, int64_t> porDia, porMetodo, porModulo, porCategoria;
  std::vector<std::string> orden;  // item names in order of first appearance
  std::map<std::string, std::pair<int64_t, int64_t>> productos;
  std::map<int64_t, std::pair<int64_t, int64_t>> iva;
  const auto sumarTodo = [](std::map<std::string, int64_t>& a, const Json& b) {
    if (!b.is_object()) return;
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
  r["medio"] = tickets ? dividirRedondeando(total, tickets) : 0;
  r["porDia"] = porDia;
  r["porMetodo"] = porMetodo;
  r["porModulo"] = porModulo;
  r["porCategoria"] = porCategoria;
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
      if (!en || *en < desde || *en > hasta) continue;
      cobrados.push_back({*en, lector::leerCentimos(p, "importe"), lector::leerTexto(p, "metodo"), que, dia});
    }
  };
  for (const Json& f : lector::lista(datos, "fiestas")) {
    if (!f.is_object()) continue;
    const std::string que = "Fiesta de " + lector::leerTexto(f, "cumple");
    const std::string dia = lector::leerTexto(f, "dia");
    cobrar(lector::campo(f, "pagos"), que, dia);
    if (dia >= hoy && !lector::leerBool(f, "cancelada")) {
      const int64_t pagado = lector::leerCentimos(f, "pagado");
      const int64_t falta = std::max<int64_t>(0, restar(fiestas::totalFiesta(f, paquetes), pagado));
      if (falta > 0) pendientes.push_back({que, dia, falta, pagado});
    }
  }
  for (const Json& c : lector::lista(datos, "campamentos")) {
    if (!c.is_object()) continue;
    const std::string nombre = lector::leerTexto(c, "nombre"), inicio = lector::leerTexto(c, "inicio");
    const bool sigue = lector::leerTexto(c, "fin") >= hoy;
    for (const Json& i : lector::lista(c, "inscritos")) {
      if (!i.is_object()) continue;
      const std::string que = nombre + " · " + lector::leerTexto(i, "nino");
      cobrar(lector::campo(i, "pagos"), que, inicio);
      if (sigue && !lector::leerBool(i, "baja")) {
        const int64_t pagado = lector::leerCentimos(i, "pagado");
        const int64_t falta = std::max<int64_t>(0, restar(lector::leerCentimos(c, "precio"), pagado));
        if (falta > 0) pendientes.push_back({que, inicio, falta, pagado});
      }
    }
  }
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
  return "Del " + std::to_string(a->dia) + " de " + std::string(kMeses[a->mes - 1]) + " al " + std::to_string(b->dia) +
         " de " + std::string(kMeses[b->mes - 1]) + " de " + std::to_string(b->anio);
}

// ---- through llamar() ----------------------------------------------------------------------

namespace {

using interno::arg;

std::string t(const Json& a, std::size_t i) { return lector::texto(arg(a, i)).value_or(""); }

Resultado rangoJson(const Json& a) {
  const auto [desde, hasta] = rango(t(a, 0), t(a, 1));
  return Resultado::bien({{"desde", desde}, {"hasta", hasta}});
}
Resultado diasEntreJson(const Json& a) { return Resultado::bien(diasEntre(t(a, 0), t(a, 1))); }
Resultado desgloseVentaJson(const Json& a) { return Resultado::bien(desgloseVenta(arg(a, 0))); }
Resultado resumenJson(const Json& a) { return Resultado::bien(resumen(arg(a, 0), t(a, 1), t(a, 2), arg(a, 3))); }
Resultado juntarResumenesJson(const Json& a) { return Resultado::bien(juntarResumenes(arg(a, 0))); }
Resultado cobrosACuentaJson(const Json& a) { return Resultado::bien(cobrosACuenta(arg(a, 0))); }
Resultado etiquetasDiasJson(const Json& a) { return Resultado::bien(etiquetasDias(t(a, 0), t(a, 1))); }
Resultado textoRangoJson(const Json& a) { return Resultado::bien(textoRango(t(a, 0), t(a, 1))); }
Resultado rangosJson(const Json&) {
  Json r = Json::array();
  for (const auto& [clave, nombre] : RANGOS) r.push_back({clave, nombre});
  return Resultado::bien(r);
}

}  // namespace

void registrar(Registro& r) {
  r.agregar("informes.rango", &rangoJson);
  r.agregar("informes.diasEntre", &diasEntreJson);
  r.agregar("informes.desgloseVenta", &desgloseVentaJson);
  r.agregar("informes.resumen", &resumenJson);
  r.agregar("informes.juntarResumenes", &juntarResumenesJson);
  r.agregar("informes.cobrosACuenta", &cobrosACuentaJson);
  r.agregar("informes.etiquetasDias", &etiquetasDiasJson);
  r.agregar("informes.textoRango", &textoRangoJson);
  r.agregar("informes.rangos", &rangosJson);
}

}  // namespace quelmo::informes
