/*
 * Maps a request path to an embedded file and builds the response. The path is decoded and
 * completed to a table key, looked up by exact match, decompressed and given its type. A path that
 * cannot be decoded or found gives 404, and an entry that fails to decompress gives 500.
 */
#include "servir.h"

#include <quelmo/archivos_web.hpp>

#include <array>
#include <optional>

namespace escritorio {

namespace {

// Percent-decoding; a malformed escape or a NUL makes the path unusable.
std::optional<std::string> decodificar(std::string_view ruta) {
  std::string r;
  if (!quelmo::decodificarPorciento(ruta, r) || r.find('\0') != std::string::npos) return std::nullopt;
  return r;
}

}  // namespace

Respuesta noEncontrada() {
  Respuesta r;
  r.estado = 404;
  r.tipo = "text/plain; charset=utf-8";
  r.cuerpo = "Esta página no existe en Quelmo Saltimbo.";
  return r;
}

std::string tipoDeContenido(std::string_view ruta) { return std::string(quelmo::tipoWeb(ruta)); }

Respuesta servir(std::string_view ruta, std::span<const Recurso> tabla, const Configuracion& config) {
  std::optional<std::string> camino = decodificar(ruta);
  if (!camino) return noEncontrada();
  // An empty path becomes "/" here, which also makes back() valid below; the next line then gives
  // "/index.html".
  if (camino->empty() || camino->front() != '/') camino->insert(camino->begin(), '/');
  if (camino->back() == '/') *camino += "index.html";

  const Recurso* recurso = buscar(tabla, *camino);
  if (!recurso) return noEncontrada();
  std::optional<std::string> datos = descomprimir(*recurso);
  if (!datos) {
    Respuesta r;
    r.estado = 500;
    r.tipo = "text/plain; charset=utf-8";
    r.cuerpo = "El archivo " + *camino + " está dañado dentro del programa.";
    return r;
  }
  Respuesta r;
  r.tipo = tipoDeContenido(*camino);
  r.cuerpo = std::move(*datos);
  // Compared by prefix because the type may carry a charset after it.
  if (r.tipo.starts_with("text/html")) {
    r.cabeceras.emplace_back("Content-Security-Policy", config.politica);
  }
  return r;
}

}  // namespace escritorio
