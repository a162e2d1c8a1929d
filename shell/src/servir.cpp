#include "servir.h"

#include <array>
#include <optional>

namespace escritorio {

namespace {

struct Tipo {
  std::string_view extension, tipo;
};

constexpr std::array<Tipo, 20> TIPOS{{
    {".html", "text/html; charset=utf-8"},
    {".htm", "text/html; charset=utf-8"},
    {".js", "text/javascript; charset=utf-8"},
    {".mjs", "text/javascript; charset=utf-8"},
    {".css", "text/css; charset=utf-8"},
    {".json", "application/json; charset=utf-8"},
    {".map", "application/json; charset=utf-8"},
    {".webmanifest", "application/manifest+json; charset=utf-8"},
    {".txt", "text/plain; charset=utf-8"},
    {".svg", "image/svg+xml"},
    {".png", "image/png"},
    {".jpg", "image/jpeg"},
    {".jpeg", "image/jpeg"},
    {".webp", "image/webp"},
    {".gif", "image/gif"},
    {".ico", "image/x-icon"},
    {".wasm", "application/wasm"},
    {".woff2", "font/woff2"},
    {".woff", "font/woff"},
    {".mp3", "audio/mpeg"},
}};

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

std::string tipoDeContenido(std::string_view ruta) {
  const std::size_t barra = ruta.rfind('/');
  const std::string_view nombre = barra == std::string_view::npos ? ruta : ruta.substr(barra + 1);
  const std::size_t punto = nombre.rfind('.');
  if (punto != std::string_view::npos) {
    std::string ext(nombre.substr(punto));
    for (char& c : ext) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    for (const Tipo& t : TIPOS) {
      if (t.extension == ext) return std::string(t.tipo);
    }
  }
  return "application/octet-stream";
}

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
