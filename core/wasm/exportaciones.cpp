// The WebAssembly module's C entries for the pages (web/js/motor.js).
//
// The page writes the rule's name and the JSON text of its arguments, as UTF-8, into memory it
// asked for with `reservar`, calls `llamar`, and reads the answer's JSON text at the returned
// address, `longitudResultado` bytes long.  The answer stays valid until the next `llamar`.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "quelmo/registro.hpp"

namespace {
// The last answer: the only thing the boundary keeps between two calls.
std::string ultimaRespuesta;
}  // namespace

extern "C" {

__attribute__((export_name("reservar"))) void* reservar(std::size_t bytes) {
  return std::malloc(bytes == 0 ? 1 : bytes);
}

__attribute__((export_name("liberar"))) void liberar(void* p) { std::free(p); }

__attribute__((export_name("llamar"))) const char* llamarDesdePagina(const char* nombre,
                                                                      std::size_t largoNombre,
                                                                      const char* argumentos,
                                                                      std::size_t largoArgumentos) {
  ultimaRespuesta = quelmo::llamar(std::string_view(nombre, largoNombre),
                                   std::string_view(argumentos, largoArgumentos));
  return ultimaRespuesta.data();
}

// Binary input (a workbook's bytes, a report's sales) without a JSON text around it: the rule
// receives one argument, the bytes (see quelmo::llamarBytes).
__attribute__((export_name("llamarConBytes"))) const char* llamarConBytes(const char* nombre,
                                                                         std::size_t largoNombre,
                                                                         const std::uint8_t* bytes,
                                                                         std::size_t largo) {
  ultimaRespuesta = quelmo::llamarBytes(std::string_view(nombre, largoNombre),
                                        std::string_view(reinterpret_cast<const char*>(bytes), largo))
                        .aTexto();
  return ultimaRespuesta.data();
}

__attribute__((export_name("longitudResultado"))) std::size_t longitudResultado() {
  return ultimaRespuesta.size();
}

}  // extern "C"
