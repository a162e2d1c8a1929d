#include "recursos.h"

#include <brotli/decode.h>

#include <algorithm>

namespace escritorio {

const Recurso* buscar(std::span<const Recurso> tabla, std::string_view ruta) {
  auto it = std::lower_bound(tabla.begin(), tabla.end(), ruta,
                             [](const Recurso& r, std::string_view clave) { return r.ruta < clave; });
  if (it == tabla.end() || it->ruta != ruta) return nullptr;
  return &*it;
}

std::optional<std::string> descomprimir(const Recurso& recurso) {
  std::string salida(recurso.tamanoOriginal, '\0');
  std::size_t tam = salida.size();
  // One extra byte of room would let a longer stream through unnoticed; the exact size makes
  // the decoder fail on any stream that does not match what the build recorded.
  const BrotliDecoderResult r = BrotliDecoderDecompress(
      recurso.tamano, recurso.datos, &tam, reinterpret_cast<uint8_t*>(salida.data()));
  if (r != BROTLI_DECODER_RESULT_SUCCESS || tam != recurso.tamanoOriginal) return std::nullopt;
  return salida;
}

}  // namespace escritorio
