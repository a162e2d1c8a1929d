// The core's single entry: llamar(nombre, argumentosJSON) -> resultadoJSON.
//
// Every callable rule has a name "modulo.funcion" ("tarifas.precioEstancia") and takes its
// arguments as one JSON list, the arguments of the JavaScript call in order.  The answer is
// {"ok": value} or {"error": "texto en español"}.  A malformed call (unreadable JSON, unknown name,
// arguments that are not a list, a record the rule cannot use) answers an error and changes
// nothing, so the next call works as usual.  Rules keep no state between calls.
//
// Adding a rule module <modulo> (every step is needed; the build finds the files by itself):
//   1. core/include/quelmo/<modulo>.hpp: the contract at the top, in words (each rule, its
//      rounding and limits, the exact Spanish texts, and every "<modulo>.<regla>" callable
//      through llamar() with its argument list and answer), then the C++ functions.
//   2. core/src/<modulo>.cpp: the rules, then their JSON adapters and
//        namespace quelmo::<modulo> {
//        void registrar(Registro& r) { r.agregar("<modulo>.unaRegla", &unaReglaJson); ... }
//        }
//      Records are read only through quelmo/lector.hpp, money added and multiplied through
//      quelmo/saturada.hpp, and src/interno.hpp has the helpers the modules share (arg,
//      recortar, dates).  No clock, no I/O, no exceptions, no state between calls.
//   3. core/src/modulos.def: the line  QUELMO_MODULO(<modulo>).
//   4. core/tests/<modulo>_test.cpp: table tests, one row per worked example and edge, plus
//      loose and broken records through llamar().  It becomes the executable
//      nucleo_<modulo>_test; `./test core` runs it.  (lector_test already calls every
//      registered rule with empty and nonsense arguments: each must answer, never abort.)
//   5. web/js/<modulo>.js: the page wrapper, one export per rule over llamar() of
//      web/js/motor.js, named as the rule; local calendar facts (today, weekday, local time)
//      are worked out there, since the rules never read a clock.
//   6. tests/js/<modulo>.test.js: a Node test of the wrapper over the real WebAssembly module
//      (a few rows of the table and the errors it throws); `./test node` runs it.
//   7. Build: `scripts/construir.sh` rebuilds web/wasm/nucleo.wasm, the native library and the
//      desktop program, which carries the new page file inside.
//   8. Callers: pages import from web/js/<modulo>.js; the server links quelmo_nucleo and calls
//      quelmo::<modulo>::... directly.  A rule the live clock calls every second belongs in a
//      benchmark under bench/nucleo/ as well.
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

// A rule over bytes (a report's sales in their compact form) that reads them where they lie:
// tens of megabytes copied into a JSON binary value first would cost more than reading them.
using FuncionBytes = Resultado (*)(std::string_view bytes);

class Registro {
 public:
  void agregar(std::string nombre, Funcion f) { funciones_[std::move(nombre)] = f; }
  Funcion buscar(std::string_view nombre) const {
    const auto it = funciones_.find(nombre);
    return it == funciones_.end() ? nullptr : it->second;
  }
  const std::map<std::string, Funcion, std::less<>>& funciones() const { return funciones_; }

  // A rule over bytes, called by llamarBytes; a name may have both kinds.
  void agregarBytes(std::string nombre, FuncionBytes f) { bytes_[std::move(nombre)] = f; }
  FuncionBytes buscarBytes(std::string_view nombre) const {
    const auto it = bytes_.find(nombre);
    return it == bytes_.end() ? nullptr : it->second;
  }

 private:
  std::map<std::string, Funcion, std::less<>> funciones_;
  std::map<std::string, FuncionBytes, std::less<>> bytes_;
};

// Every module's rules, registered once on first use and never changed afterwards.
const Registro& registro();

// The entry used by the WebAssembly module and by native callers.
std::string llamar(std::string_view nombre, std::string_view argumentosJSON);

// The same for callers that already hold the arguments as JSON.
Resultado llamarJson(std::string_view nombre, const Json& argumentos);

// A rule with one argument, bytes (the pages' bytes entry): a rule over bytes reads them in
// place; any other receives them as a JSON binary value.
Resultado llamarBytes(std::string_view nombre, std::string_view bytes);

}  // namespace quelmo
