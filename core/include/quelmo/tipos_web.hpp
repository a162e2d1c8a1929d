// Content types of the program's own files by extension, the same for the server that serves
// the browser version and for the desktop program that serves its embedded copy.
#pragma once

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

}  // namespace quelmo
