#include "quelmo/registro.hpp"

namespace quelmo {

// Each module's registration function, defined in its own src/<modulo>.cpp.
#define QUELMO_MODULO(modulo) \
  namespace modulo {          \
  void registrar(Registro& r); \
  }
#include "modulos.def"
#undef QUELMO_MODULO

std::string Respuesta::aTexto() const {
  Json sobre = Json::object();
  if (ok_) {
    sobre["ok"] = valor_;
  } else {
    sobre["error"] = error_;
  }
  return lector::escribir(sobre);
}

const Registro& registro() {
  static const Registro todos = [] {
    Registro r;
#define QUELMO_MODULO(modulo) modulo::registrar(r);
#include "modulos.def"
#undef QUELMO_MODULO
    return r;
  }();
  return todos;
}

Respuesta llamarJson(std::string_view nombre, const Json& argumentos) {
  const Funcion f = registro().buscar(nombre);
  if (f == nullptr) return Respuesta::mal("No existe la función «" + std::string(nombre) + "»");
  if (!argumentos.is_array()) return Respuesta::mal("Los argumentos deben ser una lista");
  return f(argumentos);
}

std::string llamar(std::string_view nombre, std::string_view argumentosJSON) {
  // Parsing without exceptions: unreadable text comes back as a discarded value.
  const Json argumentos = Json::parse(argumentosJSON.begin(), argumentosJSON.end(), nullptr, false);
  if (argumentos.is_discarded()) return Respuesta::mal("Los argumentos no son JSON válido").aTexto();
  return llamarJson(nombre, argumentos).aTexto();
}

}  // namespace quelmo
