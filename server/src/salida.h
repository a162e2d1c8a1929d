// Answers as the sessions write them: Beast messages built from a handler's `Respuesta` or
// served from a file, and the plain text answers of the HTTP edge.
#pragma once

#include <string>
#include <variant>

#include <utility>  // before Asio: Boost 1.74 uses std::exchange without including it
#include <boost/beast/http.hpp>

#include "http.h"

namespace quelmo {

using PeticionHttp = boost::beast::http::request<boost::beast::http::string_body>;

// One answer in any of the three shapes written: a text body, a file, or headers alone.
using Salida = std::variant<boost::beast::http::response<boost::beast::http::string_body>,
                            boost::beast::http::response<boost::beast::http::file_body>,
                            boost::beast::http::response<boost::beast::http::empty_body>>;

// A plain-text answer with the standard short Spanish text of its status (400, 403, 404, 405,
// 413, else a server error); `cabeceras` are added as they are.
Respuesta respuestaTexto(unsigned estado, std::vector<std::pair<std::string, std::string>> cabeceras = {});

// How an answer goes out to the request it answers.
struct Envio {
  unsigned version = 11;
  bool seguir = true;         // keep the connection open afterwards (never after a 413)
  bool cabeza = false;        // a HEAD: headers only, with the length the body would have
  std::string origenCors;     // the allowed origin to echo, empty when none
};

// The Beast message of `r`: no-store, nosniff, the content policy on HTML, CORS when allowed.
boost::beast::http::response<boost::beast::http::string_body> mensajeDe(Respuesta r, const Envio& e,
                                                                         const std::string& politica);

}  // namespace quelmo
