// The core's single entry: llamar(nombre, argumentosJSON) -> resultadoJSON.
//
// Every callable rule has a name "modulo.funcion" ("tarifas.precioEstancia") and takes its
// arguments as one JSON list, the arguments of the JavaScript call in order.  The answer is
// {"ok": value} or {"error": "texto en español"}.  A malformed call (unreadable JSON, unknown name,
// arguments that are not a list, a record the rule cannot use) answers an error and changes
// nothing, so the next call works as usual.  Rules keep no state between calls.
//
// Adding a rule module:
//   1. write core/src/<modulo>.cpp defining, next to its rules,
//        namespace quelmo::<modulo> {
//        void registrar(Registro& r) { r.agregar("<modulo>.unaRegla", &unaReglaJson); ... }
//        }
//      (CMake picks the file up by itself);
//   2. add the line  QUELMO_MODULO(<modulo>)  to core/src/modulos.def.
// Inside a rule, records are read only through the lenient readers of quelmo/lector.hpp.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <string_view>

#include "quelmo/lector.hpp"

namespace quelmo {

// What a rule answers: a value, or a Spanish text telling why it could not.
class Resultado {
 public:
  static Resultado bien(Json valor) { return Resultado(true, std::move(valor), {}); }
  static Resultado mal(std::string texto) { return Resultado(false, {}, std::move(texto)); }

  bool ok() const { return ok_; }
  const Json& valor() const { return valor_; }
  const std::string& error() const { return error_; }

  // {"ok": value} or {"error": "texto"}.
  std::string aTexto() const;

 private:
  Resultado(bool ok, Json valor, std::string error)
      : ok_(ok), valor_(std::move(valor)), error_(std::move(error)) {}
  bool ok_;
  Json valor_;
  std::string error_;
};

// A callable rule: receives the argument list (always a JSON list, possibly shorter than the
// rule expects; missing arguments read as null).
using Funcion = Resultado (*)(const Json& argumentos);

class Registro {
 public:
  void agregar(std::string nombre, Funcion f) { funciones_[std::move(nombre)] = f; }
  Funcion buscar(std::string_view nombre) const {
    const auto it = funciones_.find(nombre);
    return it == funciones_.end() ? nullptr : it->second;
  }
  const std::map<std::string, Funcion, std::less<>>& funciones() const { return funciones_; }

 private:
  std::map<std::string, Funcion, std::less<>> funciones_;
};

// Every module's rules, registered once on first use and never changed afterwards.
const Registro& registro();

// The entry used by the WebAssembly module and by native callers.
std::string llamar(std::string_view nombre, std::string_view argumentosJSON);

// The same for callers that already hold the arguments as JSON.
Resultado llamarJson(std::string_view nombre, const Json& argumentos);

}  // namespace quelmo
