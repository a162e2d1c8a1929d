/*
 * Takes one parsed HTTP request to the message that answers it. A request with an inadmissible
 * body coding is refused first; then the path decides between the static files and the API, where
 * the request becomes a Peticion, is matched against the routing table and runs through ejecutar,
 * which turns failures into answers. An Envio filled in before the request is moved from carries
 * version, keep-alive, HEAD and CORS origin to mensajeDe. WebSocket upgrades have their own checks
 * in rechazoDeSubida. Slow routes use the shared Sitio from a pool thread after the call has
 * returned, so it must outlive them.
 */
#include "atender.h"

#include <algorithm>

#include <boost/asio/post.hpp>

#include "estaticos.h"
#include "registro.h"
#include "rutas.h"

namespace quelmo {

namespace http = boost::beast::http;

// Exact comparison with the configured text: another case, port or a trailing slash makes a
// different origin, and an empty list admits none.
bool Sitio::origenPermitido(std::string_view origen) const {
  return std::find(aj.origenes.begin(), aj.origenes.end(), origen) != aj.origenes.end();
}

bool Sitio::origenWsPermitido(std::string_view origen, std::string_view host) const {
  if (origen.empty()) return true;
  if (origen == "http://" + std::string(host) || origen == "https://" + std::string(host)) return true;
  return origenPermitido(origen);
}

std::string Sitio::clienteIp(const PeticionHttp& req, const std::string& par) const {
  // X-Forwarded-For is only believed from a configured proxy; anyone else could write anything.
  if (std::find(aj.proxies.begin(), aj.proxies.end(), par) == aj.proxies.end()) return par;
  auto it = req.find("X-Forwarded-For");
  if (it == req.end()) return par;
  std::string_view v = it->value();
  // Proxies append on the right, so the text after the last comma is the hop our own proxy wrote:
  // "a, b" leaves " b", trimmed below to "b".
  if (auto coma = v.rfind(','); coma != std::string_view::npos) v = v.substr(coma + 1);
  while (!v.empty() && v.front() == ' ') v.remove_prefix(1);
  while (!v.empty() && v.back() == ' ') v.remove_suffix(1);
  return v.empty() ? par : std::string(v);
}

bool codificacionAdmitida(const PeticionHttp& req) {
  std::string_view ultima;
  bool hay = false;
  auto [desde, hasta] = req.equal_range(http::field::transfer_encoding);
  // The field may be repeated, and `ultima` runs on across all of them: "gzip" in one and
  // "chunked" in the next ends as "chunked".
  for (auto campo = desde; campo != hasta; ++campo) {
    hay = true;
    for (auto codificacion : http::token_list(campo->value())) ultima = codificacion;
  }
  // A field that is present but lists no coding leaves `ultima` empty and is refused too.
  return !hay || boost::beast::iequals(ultima, "chunked");
}

namespace {

const Fallo ORIGEN{403, "peticion/origen", "Este origen no puede usar el servidor."};
const Fallo CODIFICACION{400, "peticion/codificacion",
                         "Transfer-Encoding solo se admite con «chunked» como última codificación."};

bool empiezaPor(std::string_view s, std::string_view p) { return s.substr(0, p.size()) == p; }

// Without a '?', find gives npos and the whole target is kept; "/ws?x=1" gives "/ws". The result
// is a view, valid only while the request's target is.
std::string_view rutaDe(std::string_view objetivo) { return objetivo.substr(0, objetivo.find('?')); }

// Also runs on pool threads, where an escaping exception would end the process. A Fallo keeps its
// own status and text; for other standard exceptions the detail goes to the log and the client
// gets a general 500.
Respuesta ejecutar(const Ruta& rt, const Peticion& p) {
  try {
    return rt.manejar(p);
  } catch (const Fallo& f) {
    return respuestaFallo(f);
  } catch (const std::exception& e) {
    registrar(std::string("Error atendiendo ") + p.metodo + " " + p.ruta + ": " + e.what());
    return respuestaFallo({500, "servidor/interno", "Error interno del servidor. Vuelve a intentarlo."});
  }
}

// The CORS preflight of any API path.
Respuesta previa(const std::string& origen, bool cors) {
  if (!origen.empty() && !cors) return respuestaFallo(ORIGEN);
  Respuesta r;
  r.estado = 204;
  // A 204 has no body, so it has no type to declare.
  r.tipo.clear();
  r.cabeceras.push_back({"Access-Control-Allow-Methods", "GET, POST, OPTIONS"});
  r.cabeceras.push_back({"Access-Control-Allow-Headers", "Authorization, Content-Type"});
  r.cabeceras.push_back({"Access-Control-Max-Age", "600"});
  return r;
}

Peticion peticionDe(const Sitio& sitio, PeticionHttp&& req, const std::string& par) {
  Peticion p;
  p.metodo = std::string(req.method_string());
  std::string_view objetivo = req.target();
  p.ruta = std::string(rutaDe(objetivo));
  if (auto q = objetivo.find('?'); q != std::string_view::npos) p.consulta = leerConsulta(objetivo.substr(q + 1));
  p.ip = sitio.clienteIp(req, par);
  std::string_view aut = req[http::field::authorization];
  // "Bearer " is 7 characters, so a longer value has at least one character of token: "Bearer abc"
  // gives "abc". Otherwise `token` stays as it was built.
  if (aut.size() > 7 && (empiezaPor(aut, "Bearer ") || empiezaPor(aut, "bearer "))) p.token = std::string(aut.substr(7));
  p.firma = std::string(req["Stripe-Signature"]);
  p.cuerpo = std::move(req.body());
  return p;
}

void atenderApi(const Sitio& sitio, PeticionHttp&& req, const std::string& par, const Enviar& enviar) {
  const std::string origen(req[http::field::origin]);
  const bool cors = !origen.empty() && sitio.origenPermitido(origen);
  // Must come before peticionDe, which takes the request over; `origen` is a copy for the same
  // reason.
  Envio envio{req.version(), req.keep_alive(), req.method() == http::verb::head, cors ? origen : ""};
  if (req.method() == http::verb::options) return enviar(mensajeDe(previa(origen, cors), envio, sitio.politica));

  Peticion p = peticionDe(sitio, std::move(req), par);
  Eleccion e = elegirRuta(sitio.rutas, p.metodo, p.ruta);
  if (!e.ruta) {
    if (e.permitidos.empty())
      return enviar(mensajeDe(respuestaFallo({404, "peticion/ruta", "No existe " + p.ruta + "."}), envio, sitio.politica));
    Respuesta r = respuestaFallo({405, "peticion/metodo", "Método no permitido en " + p.ruta + "."});
    std::string allow;
    // Each method brings its own comma, and OPTIONS closes the list because it is answered above
    // for every API path: GET and POST give "GET, POST, OPTIONS".
    for (const auto& m : e.permitidos) allow += m + ", ";
    r.cabeceras.push_back({"Allow", allow + "OPTIONS"});
    return enviar(mensajeDe(std::move(r), envio, sitio.politica));
  }
  p.params = std::move(e.params);
  if (!e.ruta->lenta) return enviar(mensajeDe(ejecutar(*e.ruta, p), envio, sitio.politica));
  // The job outlives this call, so it owns `p` and copies of `envio` and `enviar`; only `sitio` is
  // held by reference.
  boost::asio::post(sitio.lentas, [&sitio, ruta = e.ruta, p = std::move(p), envio, enviar]() {
    enviar(mensajeDe(ejecutar(*ruta, p), envio, sitio.politica));
  });
}

}  // namespace

void atenderPeticion(const Sitio& sitio, PeticionHttp&& req, const std::string& par, const Enviar& enviar) {
  if (!codificacionAdmitida(req)) {
    // Keep-alive is false because the end of the body is unknown, so nothing after these headers
    // can be read as another request.
    const Envio envio{req.version(), false, req.method() == http::verb::head, ""};
    return enviar(mensajeDe(respuestaFallo(CODIFICACION), envio, sitio.politica));
  }
  if (esApi(rutaDe(req.target()))) return atenderApi(sitio, std::move(req), par, enviar);
  enviar(estaticos::servir(sitio.raiz, sitio.politica, req, estaticos::ancestrosCreador(sitio.aj.admin)));
}

std::optional<Salida> rechazoDeSubida(const Sitio& sitio, const PeticionHttp& req) {
  const Envio envio{req.version(), false, false, ""};
  if (!codificacionAdmitida(req)) return mensajeDe(respuestaFallo(CODIFICACION), envio, sitio.politica);
  const std::string_view ruta = rutaDe(req.target());
  // The query is already cut off, so "/ws?x=1" passes, while "/ws/" gets the 404.
  if (ruta != "/ws")
    return mensajeDe(respuestaFallo({404, "peticion/ruta", "No hay WebSocket en " + std::string(ruta) + "."}), envio,
                     sitio.politica);
  if (!sitio.origenWsPermitido(req[http::field::origin], req[http::field::host]))
    return mensajeDe(respuestaFallo(ORIGEN), envio, sitio.politica);
  return std::nullopt;
}

// There is no whole request to take the version from, so 11, Beast's number for HTTP/1.1, is used;
// the caller says whether it was a HEAD.
Salida respuestaGrande(const Sitio& sitio, bool cabeza) {
  return mensajeDe(respuestaFallo({413, "peticion/grande",
                                   "La petición es demasiado grande (máximo " + std::to_string(sitio.aj.limiteCuerpo) +
                                       " bytes)."}),
                   Envio{11, false, cabeza, ""}, sitio.politica);
}

Salida respuestaIlegible(const Sitio& sitio, bool cabeza) {
  return mensajeDe(respuestaTexto(400), Envio{11, false, cabeza, ""}, sitio.politica);
}

}  // namespace quelmo
