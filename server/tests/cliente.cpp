/*
 * Drives a server from the tests over real loopback sockets. ServidorPrueba starts it in this
 * process and learns its port, which the HTTP helpers and ClienteWs then connect to; post and get
 * build on pedir, and crearCuenta and entrar build on post to obtain a session token. Each HTTP
 * call opens its own connection, while a ClienteWs keeps one and runs its io_context only inside
 * recibir, so messages are taken in only while a test is waiting for one.
 */
#include "cliente.h"

#include "almacen_prueba.h"

#include <fstream>
#include <functional>
#include <random>
#include <stdexcept>

#include <utility>  // before Asio: Boost 1.74 uses std::exchange without including it
#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

namespace prueba {

namespace fs = std::filesystem;
namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;

DirTemporal::DirTemporal() {
  std::random_device rd;
  ruta_ = fs::temp_directory_path() / ("quelmo-prueba-" + std::to_string(rd()) + std::to_string(rd()));
  fs::create_directories(ruta_);
}

// The error_code overload keeps a failed removal from throwing out of a destructor.
DirTemporal::~DirTemporal() {
  std::error_code ec;
  fs::remove_all(ruta_, ec);
}

void DirTemporal::escribir(const std::string& relativa, const std::string& contenido) const {
  fs::path p = ruta_ / relativa;
  fs::create_directories(p.parent_path());
  std::ofstream f(p, std::ios::binary);
  f << contenido;
}

static std::string minusculas(std::string s) {
  for (auto& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// One request on a fresh connection. HTTP error statuses come back in estado; failure to connect
// or to get a usable answer throws.
RespuestaHttp pedir(std::uint16_t puerto, const std::string& metodo, const std::string& objetivo,
                    const std::string& cuerpo, const Cabeceras& cabeceras) {
  asio::io_context ioc;
  beast::tcp_stream stream(ioc);
  stream.connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), puerto));
  http::request<http::string_body> req(http::string_to_verb(metodo), objetivo, 11);
  req.set(http::field::host, "127.0.0.1:" + std::to_string(puerto));
  for (const auto& [k, v] : cabeceras) req.set(k, v);
  // A POST goes through here even when empty, so that prepare_payload states its length as 0.
  if (!cuerpo.empty() || metodo == "POST") {
    if (req.find(http::field::content_type) == req.end()) req.set(http::field::content_type, "application/json");
    req.body() = cuerpo;
    req.prepare_payload();
  }
  // A server refusing a body too big answers and closes before reading all of it: the rest of
  // the write then fails, and the answer already sent is what counts, as in a browser.
  beast::error_code alEscribir;
  http::write(stream, req, alEscribir);
  beast::flat_buffer buffer;
  http::response_parser<http::string_body> parser;
  // Raised to 1 GiB because Beast's default limit would refuse large answers.
  parser.body_limit(1u << 30);
  // An answer to HEAD may state a length but carries no body; without this the parser would wait
  // for one.
  parser.skip(metodo == "HEAD");
  beast::error_code alLeer;
  http::read(stream, buffer, parser, alLeer);
  // A read error is forgiven only when the write failed too and the headers arrived whole; the
  // body may then be partial. Otherwise the write error, being the earlier one, is thrown first.
  if (alLeer && !(alEscribir && parser.is_header_done())) throw beast::system_error(alEscribir ? alEscribir : alLeer);
  auto res = parser.release();
  RespuestaHttp r;
  r.estado = static_cast<int>(res.result_int());
  for (const auto& c : res) r.cabeceras[minusculas(std::string(c.name_string()))] = std::string(c.value());
  r.cuerpo = res.body();
  beast::error_code ec;
  stream.socket().shutdown(tcp::socket::shutdown_both, ec);
  return r;
}

RespuestaHttp crudo(std::uint16_t puerto, const std::string& bytes) {
  asio::io_context ioc;
  tcp::socket s(ioc);
  s.connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), puerto));
  asio::write(s, asio::buffer(bytes));
  beast::flat_buffer buffer;
  http::response_parser<http::string_body> parser;
  parser.body_limit(1u << 30);
  beast::error_code ec;
  http::read(s, buffer, parser, ec);
  RespuestaHttp r;
  if (ec && !parser.is_header_done()) return r;  // estado 0: the server closed without answering
  auto res = parser.release();
  r.estado = static_cast<int>(res.result_int());
  for (const auto& c : res) r.cabeceras[minusculas(std::string(c.name_string()))] = std::string(c.value());
  r.cuerpo = res.body();
  return r;
}

std::string conversacion(std::uint16_t puerto, const std::string& bytes, int esperaMs) {
  asio::io_context ioc;
  beast::tcp_stream s(ioc);
  s.connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), puerto));
  asio::write(s.socket(), asio::buffer(bytes));
  std::string recibido;
  char trozo[4096];
  std::function<void()> leer = [&] {
    s.async_read_some(asio::buffer(trozo), [&](beast::error_code ec, std::size_t n) {
      // Appending comes before the error check, so bytes delivered by a read are kept whatever its
      // outcome; at the end of the stream n is 0.
      recibido.append(trozo, n);
      if (!ec) leer();
    });
  };
  // Set once and not renewed between reads, so esperaMs limits the whole exchange. On expiry the
  // pending read fails, no new one starts and run returns with what had arrived.
  s.expires_after(std::chrono::milliseconds(esperaMs));
  leer();
  ioc.run();
  return recibido;
}

ServidorPrueba::ServidorPrueba(quelmo::Ajustes ajustes) : ajustes_(std::move(ajustes)) {
  servidor_ = std::make_unique<quelmo::Servidor>(ajustes_);
  // With port 0 in the settings the system picks a free one, so the number to connect to is the
  // one arrancar returns.
  puerto_ = servidor_->arrancar();
}

ServidorPrueba::~ServidorPrueba() { parar(); }

// May be called more than once: after the first call servidor_ is null, and the destructor's own
// call does nothing. servidor() must not be used afterwards.
void ServidorPrueba::parar() {
  if (servidor_) servidor_->parar();
  servidor_.reset();
}

quelmo::Ajustes ServidorPrueba::ajustesBase(const DirTemporal& web, const DirTemporal& datos) {
  quelmo::Ajustes a;
  a.host = "127.0.0.1";
  a.puerto = 0;
  a.web = web.ruta();
  a.datos = datos.ruta();
  a.almacen = almacenDePrueba(datos.ruta());
  a.hilos = 4;
  return a;
}

}  // namespace prueba

#include <boost/beast/websocket.hpp>

namespace prueba {

namespace websocket = boost::beast::websocket;

nlohmann::json json(const RespuestaHttp& r) {
  auto j = nlohmann::json::parse(r.cuerpo, nullptr, false);
  return j.is_discarded() ? nlohmann::json() : j;
}

RespuestaHttp post(std::uint16_t puerto, const std::string& ruta, const nlohmann::json& cuerpo,
                   const std::string& token) {
  Cabeceras c;
  if (!token.empty()) c.push_back({"Authorization", "Bearer " + token});
  return pedir(puerto, "POST", ruta, cuerpo.dump(), c);
}

RespuestaHttp get(std::uint16_t puerto, const std::string& ruta, const std::string& token) {
  Cabeceras c;
  if (!token.empty()) c.push_back({"Authorization", "Bearer " + token});
  return pedir(puerto, "GET", ruta, "", c);
}

CuentaPrueba crearCuenta(std::uint16_t puerto, const std::string& correo, const std::string& clave) {
  auto r = post(puerto, "/auth/crear", {{"correo", correo}, {"clave", clave}, {"nombre", "Prueba"}});
  auto j = json(r);
  if (r.estado != 200) throw std::runtime_error("no se pudo crear la cuenta: " + r.cuerpo);
  return CuentaPrueba{j["uid"], j["token"], correo, clave};
}

std::string entrar(std::uint16_t puerto, const std::string& correo, const std::string& clave) {
  auto r = post(puerto, "/auth/entrar", {{"correo", correo}, {"clave", clave}});
  if (r.estado != 200) throw std::runtime_error("no se pudo entrar: " + r.cuerpo);
  return json(r)["token"];
}

struct ClienteWs::Impl {
  // ioc is declared first because ws is built on it and must be destroyed before it.
  asio::io_context ioc;
  websocket::stream<beast::tcp_stream> ws{ioc};
  beast::flat_buffer buffer;
};

ClienteWs::ClienteWs(std::uint16_t puerto, const std::string& origen) : impl_(std::make_unique<Impl>()) {
  beast::get_lowest_layer(impl_->ws).connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), puerto));
  if (!origen.empty())
    impl_->ws.set_option(websocket::stream_base::decorator(
        [origen](websocket::request_type& r) { r.set(http::field::origin, origen); }));
  impl_->ws.read_message_max(64u << 20);
  impl_->ws.handshake("127.0.0.1:" + std::to_string(puerto), "/ws");
}

// Drops the TCP connection with no WebSocket close handshake, so the server sees an abrupt end.
ClienteWs::~ClienteWs() {
  beast::error_code ec;
  beast::get_lowest_layer(impl_->ws).socket().close(ec);
}

void ClienteWs::enviar(const nlohmann::json& j) { enviarTexto(j.dump()); }

// A write error is not reported here; a broken connection shows up in the next recibir.
void ClienteWs::enviarTexto(const std::string& t) {
  beast::error_code ec;
  impl_->ws.text(true);
  impl_->ws.write(asio::buffer(t), ec);
}

// Runs one asynchronous read for at most espera. A time-out and a closed socket both give nullopt
// and set cerrado_, after which later calls return at once; codigoCierre_ is filled in only when
// the read itself ended in an error.
std::optional<nlohmann::json> ClienteWs::recibir(std::chrono::milliseconds espera) {
  if (cerrado_) return std::nullopt;
  bool listo = false;
  beast::error_code error;
  impl_->ws.async_read(impl_->buffer, [&](beast::error_code ec, std::size_t) {
    listo = true;
    error = ec;
  });
  // An io_context that ran out of work stays stopped, and run_for would return at once without
  // this.
  impl_->ioc.restart();
  impl_->ioc.run_for(espera);
  if (!listo) {
    // The pending read's handler refers to listo and error, which are locals. Cancelling and then
    // running the context makes it finish before they go out of scope.
    beast::get_lowest_layer(impl_->ws).socket().cancel();
    impl_->ioc.restart();
    impl_->ioc.run();
    // The read was abandoned; the stream cannot be read again reliably.
    cerrado_ = true;
    return std::nullopt;
  }
  if (error) {
    cerrado_ = true;
    codigoCierre_ = impl_->ws.reason().code;
    return std::nullopt;
  }
  std::string texto = beast::buffers_to_string(impl_->buffer.data());
  // async_read appends to the buffer, so without this the next message would arrive joined to this
  // one.
  impl_->buffer.consume(impl_->buffer.size());
  auto j = nlohmann::json::parse(texto, nullptr, false);
  // Text that is not JSON is returned as a JSON string, so a test can still look at it.
  return j.is_discarded() ? nlohmann::json(texto) : j;
}

std::optional<nlohmann::json> ClienteWs::esperar(const std::string& tipo, const std::string& clave,
                                                 std::chrono::milliseconds espera) {
  // One deadline for all the reads: with 5000 ms, an unwanted message after 2000 leaves 3000 for
  // the next. Messages that do not match are dropped, so a later call cannot find them.
  auto fin = std::chrono::steady_clock::now() + espera;
  while (std::chrono::steady_clock::now() < fin) {
    auto m = recibir(std::chrono::duration_cast<std::chrono::milliseconds>(fin - std::chrono::steady_clock::now()));
    if (!m) return std::nullopt;
    if ((*m)["tipo"] != tipo) continue;
    if (!clave.empty() && m->value("id", "") != clave && m->value("etiqueta", nlohmann::json()) != clave) continue;
    return m;
  }
  return std::nullopt;
}

// Only the first message to arrive is looked at, so this belongs before anything else that makes
// the server send.
bool ClienteWs::saludar(const std::string& token) {
  enviar({{"tipo", "hola"}, {"token", token}});
  auto m = recibir();
  return m && (*m)["tipo"] == "hola";
}

}  // namespace prueba
