// Turning one HTTP request into its answer, apart from the session that reads and writes it
// (as handle_request stands apart from http_session in Beast's advanced server): the API by
// its routing table, everything else from the files under web/.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <utility>  // before Asio: Boost 1.74 uses std::exchange without including it
#include <boost/asio/thread_pool.hpp>

#include "ajustes.h"
#include "http.h"
#include "salida.h"

namespace quelmo {

// What answering requests needs of the running server.
struct Sitio {
  const Ajustes& aj;
  std::filesystem::path raiz;   // web/, canonical
  std::string politica;         // content policy of the pages
  std::vector<Ruta> rutas;      // the API
  boost::asio::thread_pool& lentas;  // where the routes marked `lenta` run

  bool origenPermitido(std::string_view origen) const;
  // A browser's WebSocket must come from this server's own pages or an allowed origin.
  bool origenWsPermitido(std::string_view origen, std::string_view host) const;
  // The client's address: the peer's, or X-Forwarded-For's last hop when the peer is a proxy.
  std::string clienteIp(const PeticionHttp& req, const std::string& par) const;
};

using Enviar = std::function<void(Salida)>;

// Answers `req` from peer `par` through `enviar`: at once, or for a `lenta` route later from
// the hashing pool (so `enviar` must get back to its session's strand by itself).
void atenderPeticion(const Sitio& sitio, PeticionHttp&& req, const std::string& par, const Enviar& enviar);

// True unless Transfer-Encoding is present without "chunked" as its last coding: the parser
// then reads no body, and the body would be taken for the next request.
bool codificacionAdmitida(const PeticionHttp& req);

// A WebSocket upgrade that may not go on (a path other than /ws, a foreign origin, a body it
// could smuggle): its refusal. Nothing when it may.
std::optional<Salida> rechazoDeSubida(const Sitio& sitio, const PeticionHttp& req);

// The answers to a request that could not be read whole: over the size limit (413), or
// malformed (400). Both close the connection.
Salida respuestaGrande(const Sitio& sitio, bool cabeza);
Salida respuestaIlegible(const Sitio& sitio, bool cabeza);

}  // namespace quelmo
