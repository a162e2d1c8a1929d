// The pages under web/: mapping a request target to a file without ever leaving the web root,
// content types, and the content policy sent with every HTML page.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "salida.h"

namespace quelmo::estaticos {

enum class Veredicto {
  Archivo,       // `archivo` is a regular file inside the root
  Redirigir,     // a folder asked without its final slash: go to `destino`
  NoEncontrado,  // missing, a folder without index.html, or a link pointing outside the root
  MalFormado,    // a target no file can have: "..", encoded slashes, backslashes, NUL, bad escapes
};

struct Resolucion {
  Veredicto veredicto;
  std::filesystem::path archivo;
  std::string destino;
};

// `raiz` must already be canonical. `objetivo` is the raw request target ("/a/b.js?x=1").
Resolucion resolver(const std::filesystem::path& raiz, std::string_view objetivo);

// The answer to a GET or HEAD of a file under `raiz` (canonical): the file with its type,
// ETag and cache headers (304 when the client's copy is current), a redirect for a folder asked
// without its slash, or a plain 400/404/405. `politica` goes with HTML; `ancestrosCreador` are
// the sources that may frame the creator portal (see ancestrosCreador).
Salida servir(const std::filesystem::path& raiz, const std::string& politica, const PeticionHttp& req,
              const std::string& ancestrosCreador = "'self'");

// The frame-ancestors sources of the creator portal: the administration site's origins, or
// 'self' when none is set (the site is served by this same server).
std::string ancestrosCreador(const std::vector<std::string>& admin);

// Content type by file name; application/octet-stream for unknown extensions.
std::string_view tipoContenido(const std::filesystem::path& archivo);

// The content policy for HTML; `conectar` are extra connect-src sources (cloud origins).
std::string politicaContenido(const std::vector<std::string>& conectar);

// Percent-decoding of one path segment; false on a bad escape.
bool decodificar(std::string_view entrada, std::string& salida);

}  // namespace quelmo::estaticos
