// libFuzzer target: the core's single entry.  The input is a rule's name, a line feed, then the
// JSON text of its arguments; every answer must be JSON with "ok" or "error".
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "quelmo/registro.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* datos, std::size_t n) {
  const std::string_view entrada(reinterpret_cast<const char*>(datos), n);
  const std::size_t salto = entrada.find('\n');
  const std::string_view nombre = entrada.substr(0, salto);
  const std::string_view argumentos = salto == std::string_view::npos ? std::string_view() : entrada.substr(salto + 1);
  const std::string respuesta = quelmo::llamar(nombre, argumentos);
  const auto j = quelmo::Json::parse(respuesta, nullptr, false);
  if (j.is_discarded() || !j.is_object() || (!j.contains("ok") && !j.contains("error"))) std::abort();
  return 0;
}
