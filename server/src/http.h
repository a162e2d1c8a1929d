// What an endpoint handler sees and answers, independent of the network library.
#pragma once

#include <algorithm>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>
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
  std::string firma;                           // Stripe-Signature (payment notifications); empty when none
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

// Untrusted JSON (request bodies, socket messages) is parsed only through `leerJson`. Nesting is
// limited before parsing: no record nests anywhere near this deep, and copying or writing out a
// value recurses once per level, so a body of a million brackets would exhaust the stack.
constexpr int PROFUNDIDAD_JSON = 64;

enum class LecturaJson { Bien, NoEsJson, DemasiadoHondo };

// The deepest nesting of arrays and objects in `texto`, stopping as soon as it passes `tope`
// (brackets inside strings do not count). Linear, no allocation.
inline int profundidadJson(std::string_view texto, int tope) {
  int nivel = 0, maximo = 0;
  bool enTexto = false, escape = false;
  for (char c : texto) {
    if (enTexto) {
      if (escape) escape = false;
      else if (c == '\\') escape = true;
      else if (c == '"') enTexto = false;
    } else if (c == '"') {
      enTexto = true;
    } else if (c == '[' || c == '{') {
      maximo = std::max(maximo, ++nivel);
      if (maximo > tope) break;
    } else if (c == ']' || c == '}') {
      --nivel;
    }
  }
  return maximo;
}

inline LecturaJson leerJson(std::string_view texto, nlohmann::json& salida) {
  if (profundidadJson(texto, PROFUNDIDAD_JSON) > PROFUNDIDAD_JSON) return LecturaJson::DemasiadoHondo;
  salida = nlohmann::json::parse(texto, nullptr, false);
  return salida.is_discarded() ? LecturaJson::NoEsJson : LecturaJson::Bien;
}

inline const char* TEXTO_JSON_HONDO = "El JSON tiene demasiados niveles anidados (máximo 64).";

using Manejador = std::function<Respuesta(const Peticion&)>;

struct Ruta {
  const char* metodo;
  const char* patron;  // "/parques/:uid/:coleccion"
  Manejador manejar;
  // Runs on the small pool kept for password hashing instead of a network thread, so a hash
  // waiting for its turn never holds a connection's thread.
  bool lenta = false;
};

}  // namespace quelmo
