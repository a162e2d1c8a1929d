// What an endpoint handler sees and answers, independent of the network library.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

namespace quelmo {

struct Peticion {
  std::string metodo;                          // "GET", "POST", ...
  std::string ruta;                            // path without the query
  std::map<std::string, std::string> params;   // ":name" pieces of the route, percent-decoded
  std::map<std::string, std::string> consulta; // query keys, percent-decoded
  std::string cuerpo;
  std::string token;                           // from "Authorization: Bearer ..."; empty when none
  std::string ip;                              // the client's address
};

struct Respuesta {
  unsigned estado = 200;
  std::string tipo = "application/json; charset=utf-8";
  std::string cuerpo;
  std::vector<std::pair<std::string, std::string>> cabeceras;
};

// A refusal raised anywhere below a handler and turned into an answer at the edge:
// HTTP status, a stable code for programs and a Spanish text for people.
struct Fallo {
  unsigned estado;
  std::string codigo;
  std::string mensaje;
  std::vector<std::pair<std::string, std::string>> cabeceras = {};
};

inline Respuesta respuestaJson(const nlohmann::json& j, unsigned estado = 200) {
  Respuesta r;
  r.estado = estado;
  r.cuerpo = j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  return r;
}

inline Respuesta respuestaFallo(const Fallo& f) {
  Respuesta r = respuestaJson({{"error", {{"codigo", f.codigo}, {"mensaje", f.mensaje}}}}, f.estado);
  r.cabeceras = f.cabeceras;
  return r;
}

using Manejador = std::function<Respuesta(const Peticion&)>;

struct Ruta {
  const char* metodo;
  const char* patron;  // "/parques/:uid/:coleccion"
  Manejador manejar;
};

}  // namespace quelmo
