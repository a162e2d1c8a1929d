// Files carried inside the program: the page set, the scripts the shell places in its pages and
// the icon set. Each table is generated at build time by herramientas/empaquetar from the files
// themselves, sorted by absolute path ("/index.html", "/js/app.js"), each stored with Brotli.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace escritorio {

struct Recurso {
  std::string_view ruta;        // absolute path under the table's root
  const unsigned char* datos;   // Brotli stream
  std::size_t tamano;           // bytes of the stream
  std::size_t tamanoOriginal;   // bytes once decompressed
};

std::span<const Recurso> paginas();  // web/
std::span<const Recurso> guiones();  // shell/guiones/
std::span<const Recurso> iconos();   // shell/iconos/

// The entry stored under `ruta`, or nullptr.
const Recurso* buscar(std::span<const Recurso> tabla, std::string_view ruta);

// The original bytes, or nothing when the stream is damaged or its length is not the recorded one.
std::optional<std::string> descomprimir(const Recurso& recurso);

}  // namespace escritorio
