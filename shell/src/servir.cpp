#include "servir.h"

#include <quelmo/tipos_web.hpp>

#include <array>
#include <optional>

namespace escritorio {

namespace {

int valorHex(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Percent-decoding; a malformed escape or an encoded NUL makes the path unusable.
std::optional<std::string> decodificar(std::string_view ruta) {
  std::string r;
  r.reserve(ruta.size());
  for (std::size_t i = 0; i < ruta.size(); ++i) {
    if (ruta[i] != '%') {
      r += ruta[i];
      continue;
    }
    if (i + 2 >= ruta.size()) return std::nullopt;
    const int a = valorHex(ruta[i + 1]), b = valorHex(ruta[i + 2]);
    if (a < 0 || b < 0 || (a == 0 && b == 0)) return std::nullopt;
    r += static_cast<char>(a * 16 + b);
    i += 2;
  }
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
  if (r.tipo.starts_with("text/html")) {
    r.cabeceras.emplace_back("Content-Security-Policy", config.politica);
  }
  return r;
}

}  // namespace escritorio
