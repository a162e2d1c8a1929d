// What the server that serves the browser version and the desktop program that serves its
// embedded copy share about the program's own files: content types by extension and the
// percent-decoding of request paths.
#pragma once

#include <string>
#include <string_view>
#include <utility>

namespace quelmo {

inline constexpr std::pair<std::string_view, std::string_view> TIPOS_WEB[] = {
    {".html", "text/html; charset=utf-8"},
    {".htm", "text/html; charset=utf-8"},
    {".js", "text/javascript; charset=utf-8"},
    {".mjs", "text/javascript; charset=utf-8"},
    {".css", "text/css; charset=utf-8"},
    {".wasm", "application/wasm"},
    {".json", "application/json; charset=utf-8"},
    {".map", "application/json; charset=utf-8"},
    {".webmanifest", "application/manifest+json"},
    {".svg", "image/svg+xml"},
    {".png", "image/png"},
    {".jpg", "image/jpeg"},
    {".jpeg", "image/jpeg"},
    {".webp", "image/webp"},
    {".gif", "image/gif"},
    {".ico", "image/x-icon"},
    {".woff2", "font/woff2"},
    {".woff", "font/woff"},
    {".txt", "text/plain; charset=utf-8"},
    {".csv", "text/csv; charset=utf-8"},
    {".mp3", "audio/mpeg"},
    {".wav", "audio/wav"},
};

// The type for a file name or path by its last extension, in any case; unknown ones are bytes.
constexpr std::string_view tipoWeb(std::string_view nombre) {
  const std::size_t barra = nombre.find_last_of("/\\");
  if (barra != std::string_view::npos) nombre.remove_prefix(barra + 1);
  const std::size_t punto = nombre.rfind('.');
  if (punto == std::string_view::npos) return "application/octet-stream";
  const std::string_view ext = nombre.substr(punto);
  for (const auto& [e, tipo] : TIPOS_WEB) {
    if (e.size() != ext.size()) continue;
    bool igual = true;
    for (std::size_t i = 0; i < e.size() && igual; ++i) {
      const char c = ext[i];
      igual = (c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c) == e[i];
    }
    if (igual) return tipo;
  }
  return "application/octet-stream";
}

// Percent-decoding into `salida`; false on a malformed escape (a '%' not followed by two hex
// digits). Whether a decoded NUL or slash is acceptable is the caller's to say.
inline bool decodificarPorciento(std::string_view entrada, std::string& salida) {
  const auto hex = [](char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  salida.clear();
  salida.reserve(entrada.size());
  for (std::size_t i = 0; i < entrada.size(); ++i) {
    if (entrada[i] != '%') {
      salida.push_back(entrada[i]);
      continue;
    }
    if (i + 2 >= entrada.size()) return false;
    const int a = hex(entrada[i + 1]), b = hex(entrada[i + 2]);
    if (a < 0 || b < 0) return false;
    salida.push_back(static_cast<char>(a * 16 + b));
    i += 2;
  }
  return true;
}

}  // namespace quelmo
