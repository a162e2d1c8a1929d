// Routing of the API: which handler a method and path go to, with the ":name" pieces of the
// route's pattern percent-decoded, and the query string as a map. Pure functions.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "http.h"

namespace quelmo {

// The parts of the URL space answered by code rather than by files under web/.
bool esApi(std::string_view ruta);

// "a=1&b=x%20y" → {a: "1", b: "x y"}; "+" is a space; pieces with a bad escape are left out.
std::map<std::string, std::string> leerConsulta(std::string_view consulta);

// Matches a pattern like "/a/:x/b" against a path, filling `params` with the decoded pieces.
// A piece must be non-empty and decode cleanly.
bool encaja(std::string_view patron, std::string_view ruta, std::map<std::string, std::string>& params);

struct Eleccion {
  const Ruta* ruta = nullptr;                 // the first route of this method whose pattern fits
  std::map<std::string, std::string> params;  // its pieces
  std::vector<std::string> permitidos;        // with no route: the methods the path does take
};

Eleccion elegirRuta(const std::vector<Ruta>& rutas, std::string_view metodo, std::string_view ruta);

}  // namespace quelmo
