/*
 * Turns a request's path and query into what a handler needs. elegirRuta walks the table in order
 * and asks encaja whether each pattern fits, so an earlier route wins over a later one of the same
 * method. The query goes separately through leerConsulta, which shares only the percent-decoder.
 */
#include "rutas.h"

#include <algorithm>

#include "estaticos.h"

namespace quelmo {

namespace {
bool empiezaPor(std::string_view s, std::string_view p) { return s.substr(0, p.size()) == p; }
}  // namespace

bool esApi(std::string_view ruta) {
  return empiezaPor(ruta, "/auth/") || empiezaPor(ruta, "/parques/") || empiezaPor(ruta, "/fn/") ||
         empiezaPor(ruta, "/cobros/") || ruta == "/ws";
}

std::map<std::string, std::string> leerConsulta(std::string_view q) {
  std::map<std::string, std::string> salida;
  std::size_t i = 0;
  while (i < q.size()) {
    std::size_t j = q.find('&', i);
    if (j == std::string_view::npos) j = q.size();
    std::string_view par = q.substr(i, j - i);
    // Only the first '=' splits: "a=b=c" gives a the value "b=c", and a bare "a" gets an empty
    // value.
    std::size_t igual = par.find('=');
    std::string k(par.substr(0, igual)), v(igual == std::string_view::npos ? "" : par.substr(igual + 1));
    // Done before decoding, so that an escaped plus, "%2B", is still a plus afterwards.
    std::replace(k.begin(), k.end(), '+', ' ');
    std::replace(v.begin(), v.end(), '+', ' ');
    std::string kd, vd;
    if (!k.empty() && estaticos::decodificar(k, kd) && estaticos::decodificar(v, vd)) salida[kd] = vd;
    i = j + 1;
  }
  return salida;
}

bool encaja(std::string_view patron, std::string_view ruta, std::map<std::string, std::string>& params) {
  params.clear();
  std::size_t ip = 0, ir = 0;
  while (ip < patron.size() && ir < ruta.size()) {
    if (patron[ip] != '/' || ruta[ir] != '/') return false;
    std::size_t fp = patron.find('/', ip + 1), fr = ruta.find('/', ir + 1);
    if (fp == std::string_view::npos) fp = patron.size();
    if (fr == std::string_view::npos) fr = ruta.size();
    // Pieces are cut before decoding, so a "%2F" inside one ends up in its value and never
    // separates.
    std::string_view sp = patron.substr(ip + 1, fp - ip - 1), sr = ruta.substr(ir + 1, fr - ir - 1);
    if (!sp.empty() && sp.front() == ':') {
      std::string valor;
      if (sr.empty() || !estaticos::decodificar(sr, valor)) return false;
      params[std::string(sp.substr(1))] = valor;
    } else if (sp != sr) {
      return false;
    }
    ip = fp;
    ir = fr;
  }
  // Both must run out together: "/a" against "/a/" stops with `ir` at 2 of 3 and fails.
  return ip == patron.size() && ir == ruta.size();
}

Eleccion elegirRuta(const std::vector<Ruta>& rutas, std::string_view metodo, std::string_view ruta) {
  Eleccion e;
  std::map<std::string, std::string> params;
  for (const auto& rt : rutas) {
    if (!encaja(rt.patron, ruta, params)) continue;
    if (metodo == rt.metodo) {
      // Points into `rutas`, so the table must outlive the result and not grow meanwhile.
      e.ruta = &rt;
      e.params = std::move(params);
      e.permitidos.clear();
      return e;
    }
    if (std::find(e.permitidos.begin(), e.permitidos.end(), rt.metodo) == e.permitidos.end())
      e.permitidos.push_back(rt.metodo);
  }
  return e;
}

}  // namespace quelmo
