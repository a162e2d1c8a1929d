#include "quelmo/registro.hpp"

#include <cstdint>
#include <utility>
#include <vector>

namespace quelmo {

// Each module's registration function, defined in its own src/<modulo>.cpp.
#define QUELMO_MODULO(modulo) \
  namespace modulo {          \
  void registrar(Registro& r); \
  }
#include "modulos.def"
#undef QUELMO_MODULO

std::string Resultado::aTexto() const {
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

namespace {

// Records of this program nest a few levels.  Much deeper input can only be an error or an
// attack, and copying or printing it recurses once per level: in the WebAssembly module that
// exhausts the host's stack and kills the instance, natively it could end the server.
constexpr int kNivelesMaximos = 256;

// Walks the value without recursion, since recursion is exactly what must be avoided here.
bool demasiadoHondo(const Json& valor) {
  std::vector<std::pair<const Json*, int>> pendientes{{&valor, 0}};
  while (!pendientes.empty()) {
    const auto [v, nivel] = pendientes.back();
    pendientes.pop_back();
    if (!v->is_structured()) continue;
    if (nivel >= kNivelesMaximos) return true;
    for (const Json& hijo : *v) {
      if (hijo.is_structured()) pendientes.emplace_back(&hijo, nivel + 1);
    }
  }
  return false;
}

}  // namespace

Resultado llamarJson(std::string_view nombre, const Json& argumentos) {
  const Funcion f = registro().buscar(nombre);
  if (f == nullptr) return Resultado::mal("No existe la función «" + std::string(nombre) + "»");
  if (!argumentos.is_array()) return Resultado::mal("Los argumentos deben ser una lista");
  if (demasiadoHondo(argumentos)) return Resultado::mal("Los datos tienen demasiados niveles anidados");
  return f(argumentos);
}

Resultado llamarBytes(std::string_view nombre, std::string_view bytes) {
  if (const FuncionBytes f = registro().buscarBytes(nombre)) return f(bytes);
  Json argumentos = Json::array();
  argumentos.push_back(Json::binary(std::vector<std::uint8_t>(bytes.begin(), bytes.end())));
  return llamarJson(nombre, argumentos);
}

std::string llamar(std::string_view nombre, std::string_view argumentosJSON) {
  // Parsing without exceptions: unreadable text comes back as a discarded value.
  const Json argumentos = Json::parse(argumentosJSON.begin(), argumentosJSON.end(), nullptr, false);
  if (argumentos.is_discarded()) return Resultado::mal("Los argumentos no son JSON válido").aTexto();
  return llamarJson(nombre, argumentos).aTexto();
}

}  // namespace quelmo
