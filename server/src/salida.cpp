/*
 * Builds text answers in two steps: a Respuesta, made here or elsewhere, then the Beast message
 * that carries it with the common headers.
 */
#include "salida.h"

namespace quelmo {

namespace http = boost::beast::http;

Respuesta respuestaTexto(unsigned estado, std::vector<std::pair<std::string, std::string>> cabeceras) {
  Respuesta r;
  r.estado = estado;
  r.tipo = "text/plain; charset=utf-8";
  switch (estado) {
    case 301: r.cuerpo = ""; break;
    case 400: r.cuerpo = "Petición mal formada.\n"; break;
    case 403: r.cuerpo = "Prohibido.\n"; break;
    case 404: r.cuerpo = "No encontrado.\n"; break;
    case 405: r.cuerpo = "Método no permitido.\n"; break;
    case 413: r.cuerpo = "La petición es demasiado grande.\n"; break;
    default: r.cuerpo = "Error del servidor.\n"; break;
  }
  r.cabeceras = std::move(cabeceras);
  return r;
}

http::response<http::string_body> mensajeDe(Respuesta r, const Envio& e, const std::string& politica) {
  http::response<http::string_body> res(static_cast<http::status>(r.estado), e.version);
  if (!r.tipo.empty()) res.set(http::field::content_type, r.tipo);
  res.set("X-Content-Type-Options", "nosniff");
  res.set(http::field::cache_control, "no-store");
  if (!e.origenCors.empty()) {
    res.set(http::field::access_control_allow_origin, e.origenCors);
    res.set(http::field::vary, "Origin");
  }
  // After the defaults, so a Cache-Control given here replaces no-store; of two entries with the
  // same name only the last stays.
  for (auto& [k, v] : r.cabeceras) res.set(k, v);
  if (r.tipo.rfind("text/html", 0) == 0) res.set("Content-Security-Policy", politica);
  // After a 413 the rest of the body may still be unread on the connection, where it would be
  // taken for the next request.
  res.keep_alive(e.seguir && r.estado != 413);
  if (e.cabeza) {
    // The body stays empty, so prepare_payload would announce a length of 0 here.
    res.content_length(r.cuerpo.size());
  } else {
    res.body() = std::move(r.cuerpo);
    res.prepare_payload();
  }
  return res;
}

}  // namespace quelmo
