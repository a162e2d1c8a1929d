// libFuzzer target: any bytes as a text file (UTF-8 or Windows-1252) read as CSV.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "quelmo/importar.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* datos, std::size_t n) {
  const std::string_view bytes(reinterpret_cast<const char*>(datos), n);
  const auto filas = quelmo::importar::leerCSV(quelmo::importar::decodificarTexto(bytes));
  for (const auto& fila : filas) {
    for (const auto& celda : fila) {
      (void)quelmo::importar::fecha(celda);
      (void)quelmo::importar::hora(celda);
      (void)quelmo::importar::importe(celda);
    }
  }
  return 0;
}
