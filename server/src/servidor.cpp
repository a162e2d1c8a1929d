#include "servidor.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <atomic>
#include <deque>
#include <chrono>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include <utility>  // before Asio: Boost 1.74 uses std::exchange without including it
#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>

#include "almacen.h"
#include "correo.h"
#include "cripto.h"
#include "cuentas.h"
#include "estaticos.h"
#include "funciones.h"
#include "http.h"
#include "registro.h"
#include "registros.h"
#include "tiempo.h"

namespace quelmo {

namespace fs = std::filesystem;
namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;

namespace {

// Something live that must be closed when the server stops.
struct Conexion {
  virtual ~Conexion() = default;
  virtual void cerrar() = 0;
  // Bytes waiting to go out on it that could be dropped (0 for plain HTTP, and for a socket
  // already closing), and dropping them: the server's queued bytes are past their limit.
  virtual std::size_t enCola() const { return 0; }
  virtual void soltarPorMemoria() {}
};

bool empiezaPor(std::string_view s, std::string_view p) { return s.substr(0, p.size()) == p; }

// The parts of the URL space answered by code rather than by files under web/.
bool esApi(std::string_view ruta) {
  return empiezaPor(ruta, "/auth/") || empiezaPor(ruta, "/parques/") || empiezaPor(ruta, "/fn/") ||
         ruta == "/ws";
}

std::map<std::string, std::string> leerConsulta(std::string_view q) {
  std::map<std::string, std::string> salida;
  std::size_t i = 0;
  while (i < q.size()) {
    std::size_t j = q.find('&', i);
    if (j == std::string_view::npos) j = q.size();
    std::string_view par = q.substr(i, j - i);
    std::size_t igual = par.find('=');
    std::string k(par.substr(0, igual)), v(igual == std::string_view::npos ? "" : par.substr(igual + 1));
    std::replace(k.begin(), k.end(), '+', ' ');
    std::replace(v.begin(), v.end(), '+', ' ');
    std::string kd, vd;
    if (!k.empty() && estaticos::decodificar(k, kd) && estaticos::decodificar(v, vd)) salida[kd] = vd;
    i = j + 1;
  }
  return salida;
}

// Matches "/a/:x/b" against a path; fills `params` with the decoded pieces.
bool encaja(std::string_view patron, std::string_view ruta, std::map<std::string, std::string>& params) {
  params.clear();
  std::size_t ip = 0, ir = 0;
  while (ip < patron.size() && ir < ruta.size()) {
    if (patron[ip] != '/' || ruta[ir] != '/') return false;
    std::size_t fp = patron.find('/', ip + 1), fr = ruta.find('/', ir + 1);
    if (fp == std::string_view::npos) fp = patron.size();
    if (fr == std::string_view::npos) fr = ruta.size();
    std::string_view sp = patron.substr(ip + 1, fp - ip - 1), sr = ruta.substr(ir + 1, fr - ir - 1);
    if (!sp.empty() && sp.front() == ':') {
      std::string valor;
      if (sr.empty() || !estaticos::decodificar(sr, valor)) return false;
      params[std::string(sp.substr(1))] = valor;
    } else if (sp != sr) {
      return false;
    }
    ip = fp;
    ir = fr;
  }
  return ip == patron.size() && ir == ruta.size();
}

// With Transfer-Encoding, only a list ending in "chunked" says where the body ends. Any other
// ("identity", "chunked, identity", "xchunked") leaves the parser reading no body, and the body
// would then be taken for the next request.
bool codificacionAdmitida(const http::request<http::string_body>& req) {
  std::string_view ultima;
  bool hay = false;
  auto [desde, hasta] = req.equal_range(http::field::transfer_encoding);
  for (auto campo = desde; campo != hasta; ++campo) {
    hay = true;
    for (auto codificacion : http::token_list(campo->value())) ultima = codificacion;
  }
  return !hay || beast::iequals(ultima, "chunked");
}

// Two servers on one data folder would each fan out only their own writes: devices on one would
// never hear of writes made through the other. The lock goes with the process (a crash too).
int bloquearDatos(const fs::path& datos) {
  const fs::path archivo = datos / "quelmo.lock";
  int fd = ::open(archivo.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0)
    throw std::runtime_error("No se puede abrir " + archivo.string() + ": " + std::strerror(errno) + ".");
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    const int e = errno;
    ::close(fd);
    if (e == EWOULDBLOCK)
      throw std::runtime_error("La carpeta de datos " + datos.string() +
                               " ya la está usando otro quelmo-servidor en marcha. Páralo antes de arrancar este, "
                               "o usa otra carpeta con --datos. (Para varios servidores sobre los mismos datos "
                               "hace falta el almacén PostgreSQL.)");
    throw std::runtime_error("No se puede bloquear " + archivo.string() + ": " + std::strerror(e) + ".");
  }
  return fd;
}

std::string textoPlano(unsigned estado) {
  switch (estado) {
    case 400: return "Petición mal formada.\n";
    case 403: return "Prohibido.\n";
    case 404: return "No encontrado.\n";
    case 405: return "Método no permitido.\n";
    case 413: return "La petición es demasiado grande.\n";
    default: return "Error del servidor.\n";
  }
}

}  // namespace

struct Servidor::Impl {
  Ajustes aj;
  fs::path raiz;
  std::string politica;
  std::vector<Ruta> rutas;

  // Declared before the io_context so they outlive it: sessions destroyed with the io_context
  // still unregister from the records and from the server's bookkeeping.
  std::unique_ptr<Almacen> almacen;
  std::unique_ptr<Cartero> cartero;
  std::unique_ptr<Cuentas> cuentas;
  std::unique_ptr<quelmo::Registros> registros;
  std::unique_ptr<Funciones> funciones;

  std::mutex mVivas;
  std::unordered_map<Conexion*, std::weak_ptr<Conexion>> vivas;
  std::atomic<std::size_t> bytesEnColas{0};  // queued outgoing bytes over every socket
  std::atomic<bool> alivioPedido{false};

  asio::io_context ioc;
  // Password hashing (creating accounts, signing in, new passwords) runs here, never on a
  // network thread: a burst of hashes then queues here while every connection goes on.
  // Two threads, as at most two hashes run at once anyway (each takes 64 MiB for a moment).
  asio::thread_pool lentas{2};
  std::optional<tcp::acceptor> aceptador;
  std::vector<std::thread> hilos;
  std::atomic<bool> parado{false};
  bool arrancado = false;
  std::optional<asio::steady_timer> limpieza;


  // The hint must be the real number of threads: with 1, Asio never wakes a second thread for
  // new work, and one slow handler (a password hash, a disk sync) would hold every connection.
  explicit Impl(Ajustes a) : aj(std::move(a)), ioc(hilosDeRed(aj)) {}
  ~Impl() {
    if (cerrojo >= 0) ::close(cerrojo);
  }

  // Held while the server lives: one data folder, one server (see bloquearDatos).
  int cerrojo = -1;

  static int hilosDeRed(const Ajustes& a) {
    return a.hilos > 0 ? a.hilos : static_cast<int>(std::max(4u, 2 * std::thread::hardware_concurrency()));
  }

  void anotar(const std::shared_ptr<Conexion>& c) {
    std::lock_guard<std::mutex> l(mVivas);
    vivas[c.get()] = c;
  }
  void olvidar(Conexion* c) {
    std::lock_guard<std::mutex> l(mVivas);
    vivas.erase(c);
  }
  std::size_t cuantasVivas() {
    std::lock_guard<std::mutex> l(mVivas);
    return vivas.size();
  }

  bool origenPermitido(std::string_view origen) const {
    return std::find(aj.origenes.begin(), aj.origenes.end(), origen) != aj.origenes.end();
  }

  std::string clienteIp(const http::request<http::string_body>& req, const std::string& par) const {
    // X-Forwarded-For is only believed from a configured proxy; anyone else could write anything.
    if (std::find(aj.proxies.begin(), aj.proxies.end(), par) == aj.proxies.end()) return par;
    auto it = req.find("X-Forwarded-For");
    if (it == req.end()) return par;
    std::string_view v = it->value();
    if (auto coma = v.rfind(','); coma != std::string_view::npos) v = v.substr(coma + 1);
    while (!v.empty() && v.front() == ' ') v.remove_prefix(1);
    while (!v.empty() && v.back() == ' ') v.remove_suffix(1);
    return v.empty() ? par : std::string(v);
  }

  void aceptar();
  void limpiarCadaHora();

  // Drops the biggest backlogs (closing those sockets with 1013) until the server's queued bytes
  // are back under their limit. Runs on a network thread, under no other lock.
  void aliviarColas() {
    alivioPedido = false;
    std::vector<std::shared_ptr<Conexion>> todas;
    {
      std::lock_guard<std::mutex> l(mVivas);
      for (auto& [p, w] : vivas)
        if (auto c = w.lock()) todas.push_back(std::move(c));
    }
    while (bytesEnColas.load() > aj.limiteColas) {
      Conexion* mayor = nullptr;
      std::size_t bytes = 0;
      for (const auto& c : todas)
        if (const std::size_t n = c->enCola(); n > bytes) {
          bytes = n;
          mayor = c.get();
        }
      if (!mayor) break;
      registrar("Conexión cerrada (1013): " + std::to_string(bytes) + " bytes sin leer y el servidor al límite de " +
                std::to_string(aj.limiteColas) + " bytes en espera.");
      mayor->soltarPorMemoria();
    }
  }

  // A browser's WebSocket must come from this server's own pages or an allowed origin.
  bool origenWsPermitido(std::string_view origen, std::string_view host) const {
    if (origen.empty()) return true;
    if (origen == "http://" + std::string(host) || origen == "https://" + std::string(host)) return true;
    return origenPermitido(origen);
  }
};

namespace {

using Peti = http::request<http::string_body>;

// A live socket: signs in with "hola", listens and writes. Outgoing messages go through one
// queue, appended in call order by whichever thread calls `enviar` and written on the session's
// strand one at a time.
class SesionWs : public Conexion, public Destino, public std::enable_shared_from_this<SesionWs> {
 public:
  SesionWs(tcp::socket&& socket, Servidor::Impl& s)
      : s_(s), ws_(std::move(socket)), plazo_(ws_.get_executor()) {}
  ~SesionWs() override {
    s_.registros->desconectar(this);
    s_.bytesEnColas -= bytesCola_.load();
    s_.olvidar(this);
  }

  void aceptar(Peti req) {
    s_.anotar(shared_from_this());
    beast::get_lowest_layer(ws_).expires_never();
    ws_.set_option(websocket::stream_base::timeout::suggested(beast::role_type::server));
    ws_.read_message_max(s_.aj.limiteMensaje);
    ws_.async_accept(req, beast::bind_front_handler(&SesionWs::alAceptar, shared_from_this()));
  }

  void enviar(std::shared_ptr<const std::string> m) override {
    std::lock_guard<std::mutex> l(mCola_);
    if (cerrado_ || finCola_) return;
    // One message alone always goes (a big snapshot); a backlog past the limit does not.
    if (!cola_.empty() && bytesCola_ + m->size() > LIMITE_COLA) {
      // A device that reads far slower than its park writes: drop it; it reconnects and gets
      // a fresh snapshot instead of an ever-growing backlog.
      finCola_ = true;
      asio::post(ws_.get_executor(), [self = shared_from_this()] { self->cerrarCon(1013, true); });
      return;
    }
    bytesCola_ += m->size();
    // Past the server's limit the biggest backlogs go, whoever adds the last byte. Never from
    // here: this may run under the records' lock, and relieving may end a session.
    if (s_.bytesEnColas.fetch_add(m->size()) + m->size() > s_.aj.limiteColas && !s_.alivioPedido.exchange(true))
      asio::post(s_.ioc, [&s = s_] { s.aliviarColas(); });
    cola_.push_back(std::move(m));
    if (!escribiendo_) {
      escribiendo_ = true;
      asio::post(ws_.get_executor(), [self = shared_from_this()] { self->escribir(); });
    }
  }

  void expulsar(std::uint16_t codigo) override {
    asio::post(ws_.get_executor(), [self = shared_from_this(), codigo] { self->cerrarCon(codigo); });
  }

  void cerrar() override { expulsar(static_cast<std::uint16_t>(websocket::close_code::going_away)); }

  std::size_t enCola() const override { return finCola_ ? 0 : bytesCola_.load(); }

  void soltarPorMemoria() override {
    {
      std::lock_guard<std::mutex> l(mCola_);
      if (cerrado_ || finCola_) return;
      finCola_ = true;
      while (cola_.size() > (escribiendo_ ? 1u : 0u)) {
        soltarBytes(cola_.back()->size());
        cola_.pop_back();
      }
    }
    asio::post(ws_.get_executor(), [self = shared_from_this()] { self->cerrarCon(1013, true); });
  }

 private:
  static constexpr std::size_t LIMITE_COLA = 16u << 20;
  static constexpr std::uint16_t CIERRE_DEMASIADAS = 4429;  // the account holds too many sockets

  Servidor::Impl& s_;
  websocket::stream<beast::tcp_stream> ws_;
  beast::flat_buffer buffer_;
  asio::steady_timer plazo_;
  bool saludado_ = false;
  bool cerrando_ = false;
  std::string uid_;

  std::mutex mCola_;
  std::deque<std::shared_ptr<const std::string>> cola_;
  std::atomic<std::size_t> bytesCola_{0};  // read by aliviarColas without the lock
  bool escribiendo_ = false;
  bool cerrado_ = false;
  std::atomic<bool> finCola_{false};          // nothing more is queued: the socket is closing
  std::optional<std::uint16_t> cierrePendiente_;  // close frame to send once the queue is written

  void alAceptar(beast::error_code ec) {
    if (ec) return terminar();
    plazo_.expires_after(std::chrono::seconds(10));
    plazo_.async_wait([self = shared_from_this()](beast::error_code e) {
      if (e || self->saludado_) return;
      self->enviarJson({{"tipo", "error"}, {"codigo", "auth/invalid-user-token"},
                        {"mensaje", "No ha llegado el saludo «hola» con el token a tiempo."}});
      self->cerrarCon(4401);
    });
    leer();
  }

  void leer() {
    ws_.async_read(buffer_, beast::bind_front_handler(&SesionWs::alLeer, shared_from_this()));
  }

  void alLeer(beast::error_code ec, std::size_t) {
    if (ec) return terminar();
    std::string texto = beast::buffers_to_string(buffer_.data());
    buffer_.consume(buffer_.size());
    try {
      procesar(texto);
    } catch (const std::exception& e) {
      registrar(std::string("Error en un mensaje WebSocket: ") + e.what());
      enviarJson({{"tipo", "error"}, {"codigo", "servidor/interno"},
                  {"mensaje", "Error interno del servidor. Vuelve a intentarlo."}});
    }
    if (!cerrando_) leer();
  }

  void enviarJson(const nlohmann::json& j) {
    enviar(std::make_shared<std::string>(j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace)));
  }

  void error(const std::string& codigo, const std::string& mensaje, const nlohmann::json& id = nullptr) {
    nlohmann::json j = {{"tipo", "error"}, {"codigo", codigo}, {"mensaje", mensaje}};
    if (!id.is_null()) j["id"] = id;
    enviarJson(j);
  }

  static std::string cadena(const nlohmann::json& j, const char* nombre) {
    auto it = j.find(nombre);
    return it != j.end() && it->is_string() ? it->get<std::string>() : std::string();
  }

  void procesar(const std::string& texto) {
    nlohmann::json j;
    const auto lectura = leerJson(texto, j);
    if (lectura == LecturaJson::DemasiadoHondo) return error("peticion/json", TEXTO_JSON_HONDO);
    if (lectura != LecturaJson::Bien || !j.is_object() || !j.contains("tipo") || !j["tipo"].is_string())
      return error("peticion/json", "El mensaje no es JSON válido o le falta «tipo».");
    const std::string tipo = j["tipo"];

    if (!saludado_) {
      if (tipo != "hola") {
        error("auth/invalid-user-token", "El primer mensaje tiene que ser «hola» con el token.");
        return cerrarCon(4401);
      }
      Identidad id;
      try {
        id = s_.cuentas->verificar(cadena(j, "token"));
      } catch (const Fallo& f) {
        error(f.codigo, f.mensaje);
        return cerrarCon(4401);
      }
      if (!s_.registros->conectar(shared_from_this(), id.uid, id.huella)) {
        const std::string n = std::to_string(s_.aj.conexionesPorCuenta);
        error("ws/demasiadas-conexiones",
              "Esta cuenta ya tiene " + n + " conexiones abiertas (el máximo). Cierra el programa en algún "
              "dispositivo que no uses o espera un momento: se vuelve a conectar solo.");
        return cerrarCon(CIERRE_DEMASIADAS);
      }
      saludado_ = true;
      uid_ = id.uid;
      plazo_.cancel();
      return enviarJson({{"tipo", "hola"}, {"uid", id.uid}});
    }

    if (tipo == "escuchar") {
      // Only a text id is taken (and echoed): nothing else of the message is copied.
      const auto it = j.find("id");
      const bool idTexto = it != j.end() && it->is_string();
      const std::string idOyente = idTexto ? it->get<std::string>() : std::string();
      try {
        if (!idTexto) throw Fallo{400, "datos/argumento", "Falta «id» del oyente (un texto)."};
        auto desde = limiteDeMensaje(j, "desde");
        auto hasta = limiteDeMensaje(j, "hasta");
        s_.registros->escuchar(shared_from_this(), idOyente, cadena(j, "parque"), cadena(j, "coleccion"), desde, hasta);
      } catch (const Fallo& f) {
        error(f.codigo, f.mensaje, idTexto ? nlohmann::json(idOyente) : nlohmann::json());
      }
    } else if (tipo == "dejar") {
      s_.registros->dejar(this, cadena(j, "id"));
      enviarJson({{"tipo", "dejado"}, {"id", cadena(j, "id")}});
    } else if (tipo == "lote") {
      nlohmann::json etiqueta = j.contains("etiqueta") && j["etiqueta"].is_string() ? j["etiqueta"] : nlohmann::json();
      try {
        Lote lote = quelmo::Registros::leerLote(j, false);
        auto r = s_.registros->aplicar(uid_, cadena(j, "parque"), lote);
        enviarJson({{"tipo", "confirmado"}, {"etiqueta", etiqueta}, {"actualizado", r.actualizado},
                    {"repetido", r.repetido}});
      } catch (const Fallo& f) {
        enviarJson({{"tipo", "rechazado"}, {"etiqueta", etiqueta}, {"codigo", f.codigo}, {"mensaje", f.mensaje}});
      } catch (const std::exception& e) {
        registrar(std::string("Error aplicando un lote: ") + e.what());
        enviarJson({{"tipo", "rechazado"}, {"etiqueta", etiqueta}, {"codigo", "servidor/interno"},
                    {"mensaje", "Error interno del servidor. Vuelve a intentarlo."}});
      }
    } else if (tipo == "hola") {
      error("peticion/json", "Esta conexión ya ha saludado.");
    } else {
      error("peticion/json", "Tipo de mensaje desconocido: «" + tipo + "».");
    }
  }

  void escribir() {
    std::shared_ptr<const std::string> m;
    {
      std::unique_lock<std::mutex> l(mCola_);
      if (cerrado_) {
        escribiendo_ = false;
        return;
      }
      if (cola_.empty()) {
        if (!cierrePendiente_) {
          escribiendo_ = false;
          return;
        }
        // Everything queued before the close (an error telling why, say) has gone out first.
        const std::uint16_t codigo = *cierrePendiente_;
        cierrePendiente_.reset();
        l.unlock();
        ws_.async_close(websocket::close_reason(codigo), [self = shared_from_this()](beast::error_code) {
          beast::error_code e;
          beast::get_lowest_layer(self->ws_).socket().shutdown(tcp::socket::shutdown_both, e);
        });
        return;
      }
      m = cola_.front();
    }
    ws_.text(true);
    ws_.async_write(asio::buffer(*m), [self = shared_from_this(), m](beast::error_code ec, std::size_t) {
      {
        std::lock_guard<std::mutex> l(self->mCola_);
        if (!self->cola_.empty()) self->cola_.pop_front();
        self->soltarBytes(m->size());
      }
      if (ec) return self->terminar();
      self->escribir();
    });
  }

  // On the strand. `vaciar` drops what is still queued (a backlog nobody will read).
  void cerrarCon(std::uint16_t codigo, bool vaciar = false) {
    if (cerrando_) return;
    cerrando_ = true;
    s_.registros->desconectar(this);
    std::unique_lock<std::mutex> l(mCola_);
    finCola_ = true;
    if (vaciar)
      while (cola_.size() > (escribiendo_ ? 1u : 0u)) {
        soltarBytes(cola_.back()->size());
        cola_.pop_back();
      }
    cierrePendiente_ = codigo;
    if (escribiendo_) return;  // the write in flight will close when the queue runs dry
    escribiendo_ = true;
    l.unlock();
    escribir();
  }

  // Under mCola_: `n` bytes of this socket's queue are gone.
  void soltarBytes(std::size_t n) {
    n = std::min(bytesCola_.load(), n);
    bytesCola_ -= n;
    s_.bytesEnColas -= n;
  }

  void terminar() {
    s_.registros->desconectar(this);
    plazo_.cancel();
    std::lock_guard<std::mutex> l(mCola_);
    cerrado_ = true;
  }
};

class SesionHttp : public Conexion, public std::enable_shared_from_this<SesionHttp> {
 public:
  SesionHttp(tcp::socket&& socket, Servidor::Impl& s) : s_(s), stream_(std::move(socket)) {
    beast::error_code ec;
    auto ep = stream_.socket().remote_endpoint(ec);
    par_ = ec ? std::string() : ep.address().to_string();
  }
  ~SesionHttp() override { s_.olvidar(this); }

  void empezar() {
    s_.anotar(shared_from_this());
    asio::dispatch(stream_.get_executor(), beast::bind_front_handler(&SesionHttp::leer, shared_from_this()));
  }

  void cerrar() override {
    asio::post(stream_.get_executor(), [self = shared_from_this()] {
      beast::error_code ec;
      self->stream_.socket().shutdown(tcp::socket::shutdown_both, ec);
      self->stream_.close();
    });
  }

 private:
  Servidor::Impl& s_;
  beast::tcp_stream stream_;
  beast::flat_buffer buffer_;
  std::optional<http::request_parser<http::string_body>> parser_;
  std::string par_;
  bool cabeza_ = false;  // the request being answered is a HEAD: headers only

  void leer() {
    parser_.emplace();
    parser_->body_limit(s_.aj.limiteCuerpo);
    parser_->header_limit(16 * 1024);
    stream_.expires_after(std::chrono::seconds(60));
    http::async_read(stream_, buffer_, *parser_, beast::bind_front_handler(&SesionHttp::alLeer, shared_from_this()));
  }

  void alLeer(beast::error_code ec, std::size_t) {
    if (ec == http::error::end_of_stream || ec == beast::error::timeout || ec == asio::error::operation_aborted)
      return cortar();
    cabeza_ = parser_->is_header_done() && parser_->get().method() == http::verb::head;
    if (ec == http::error::body_limit) {
      Respuesta r = respuestaFallo({413, "peticion/grande",
                                    "La petición es demasiado grande (máximo " +
                                        std::to_string(s_.aj.limiteCuerpo) + " bytes)."});
      return enviarTexto(std::move(r), 11, false, "");
    }
    if (ec) {
      if (ec.category() == http::make_error_code(http::error::bad_target).category()) {
        Respuesta r;
        r.estado = 400;
        r.tipo = "text/plain; charset=utf-8";
        r.cuerpo = textoPlano(400);
        return enviarTexto(std::move(r), 11, false, "");
      }
      return cortar();
    }
    Peti req = parser_->release();
    if (!codificacionAdmitida(req)) {
      // A body the parser did not read as one would otherwise be read as a second request.
      Respuesta r = respuestaFallo({400, "peticion/codificacion",
                                    "Transfer-Encoding solo se admite con «chunked» como última codificación."});
      return enviarTexto(std::move(r), req.version(), false, "");
    }
    if (websocket::is_upgrade(req)) return subirAWebSocket(std::move(req));
    atender(std::move(req));
  }

  void subirAWebSocket(Peti req) {
    std::string_view objetivo = req.target();
    Respuesta r;
    if (objetivo.substr(0, objetivo.find('?')) != "/ws") {
      r = respuestaFallo({404, "peticion/ruta", "No hay WebSocket en " + std::string(objetivo.substr(0, objetivo.find('?'))) + "."});
    } else if (!s_.origenWsPermitido(req[http::field::origin], req[http::field::host])) {
      r = respuestaFallo({403, "peticion/origen", "Este origen no puede usar el servidor."});
    } else {
      std::make_shared<SesionWs>(stream_.release_socket(), s_)->aceptar(std::move(req));
      return;
    }
    enviarTexto(std::move(r), req.version(), false, "");
  }

  void cortar() {
    beast::error_code ec;
    stream_.socket().shutdown(tcp::socket::shutdown_send, ec);
  }

  void atender(Peti req) {
    std::string_view objetivo = req.target();
    std::string_view ruta = objetivo.substr(0, objetivo.find('?'));
    std::string origen(req[http::field::origin]);
    if (esApi(ruta)) return atenderApi(std::move(req), std::string(ruta), origen);
    atenderArchivo(req);
  }

  // --- API -----------------------------------------------------------------------------------

  void atenderApi(Peti req, std::string ruta, const std::string& origen) {
    const bool cors = !origen.empty() && s_.origenPermitido(origen);
    if (req.method() == http::verb::options) {
      Respuesta r;
      if (!origen.empty() && !cors) {
        r = respuestaFallo({403, "peticion/origen", "Este origen no puede usar el servidor."});
      } else {
        r.estado = 204;
        r.tipo.clear();
        r.cabeceras.push_back({"Access-Control-Allow-Methods", "GET, POST, OPTIONS"});
        r.cabeceras.push_back({"Access-Control-Allow-Headers", "Authorization, Content-Type"});
        r.cabeceras.push_back({"Access-Control-Max-Age", "600"});
      }
      return enviarTexto(std::move(r), req.version(), req.keep_alive(), cors ? origen : "");
    }

    Peticion p;
    p.metodo = std::string(req.method_string());
    p.ruta = ruta;
    std::string_view objetivo = req.target();
    if (auto q = objetivo.find('?'); q != std::string_view::npos) p.consulta = leerConsulta(objetivo.substr(q + 1));
    p.cuerpo = std::move(req.body());
    p.ip = s_.clienteIp(req, par_);
    std::string_view aut = req[http::field::authorization];
    if (aut.size() > 7 && (empiezaPor(aut, "Bearer ") || empiezaPor(aut, "bearer "))) p.token = std::string(aut.substr(7));

    Respuesta r;
    std::string permitidos;  // methods of the routes the path matches, for Allow
    const Ruta* elegida = nullptr;
    std::map<std::string, std::string> params;
    for (const auto& rt : s_.rutas) {
      if (!encaja(rt.patron, ruta, params)) continue;
      if (p.metodo == rt.metodo) {
        elegida = &rt;
        break;
      }
      if (permitidos.find(rt.metodo) == std::string::npos) permitidos += std::string(rt.metodo) + ", ";
    }
    const unsigned version = req.version();
    const bool seguir = req.keep_alive();
    const std::string cors_ = cors ? origen : "";
    if (elegida) {
      // Match again to keep the params of the chosen route.
      encaja(elegida->patron, ruta, p.params);
      if (elegida->lenta) {
        asio::post(s_.lentas, [self = shared_from_this(), elegida, p = std::move(p), version, seguir, cors_]() {
          Respuesta r = ejecutar(*elegida, p);
          asio::post(self->stream_.get_executor(), [self, r = std::move(r), version, seguir, cors_]() mutable {
            self->enviarTexto(std::move(r), version, seguir, cors_);
          });
        });
        return;
      }
      r = ejecutar(*elegida, p);
    } else if (!permitidos.empty()) {
      r = respuestaFallo({405, "peticion/metodo", "Método no permitido en " + ruta + "."});
      r.cabeceras.push_back({"Allow", permitidos + "OPTIONS"});
    } else {
      r = respuestaFallo({404, "peticion/ruta", "No existe " + ruta + "."});
    }
    enviarTexto(std::move(r), version, seguir, cors_);
  }

  static Respuesta ejecutar(const Ruta& rt, const Peticion& p) {
    try {
      return rt.manejar(p);
    } catch (const Fallo& f) {
      return respuestaFallo(f);
    } catch (const std::exception& e) {
      registrar(std::string("Error atendiendo ") + p.metodo + " " + p.ruta + ": " + e.what());
      return respuestaFallo({500, "servidor/interno", "Error interno del servidor. Vuelve a intentarlo."});
    }
  }

  void enviarTexto(Respuesta r, unsigned version, bool seguir, const std::string& origenCors) {
    auto res = std::make_shared<http::response<http::string_body>>(static_cast<http::status>(r.estado), version);
    if (!r.tipo.empty()) res->set(http::field::content_type, r.tipo);
    res->set("X-Content-Type-Options", "nosniff");
    res->set(http::field::cache_control, "no-store");
    if (!origenCors.empty()) {
      res->set(http::field::access_control_allow_origin, origenCors);
      res->set(http::field::vary, "Origin");
    }
    for (auto& [k, v] : r.cabeceras) res->set(k, v);
    if (r.tipo.rfind("text/html", 0) == 0) res->set("Content-Security-Policy", s_.politica);
    res->keep_alive(seguir && r.estado != 413);
    if (cabeza_) {
      // Headers only, with the length the body would have had.
      res->content_length(r.cuerpo.size());
    } else {
      res->body() = std::move(r.cuerpo);
      res->prepare_payload();
    }
    escribir(res);
  }

  // --- Files under web/ ----------------------------------------------------------------------

  void atenderArchivo(const Peti& req) {
    const unsigned v = req.version();
    const bool seguir = req.keep_alive();
    if (req.method() != http::verb::get && req.method() != http::verb::head) {
      Respuesta r;
      r.estado = 405;
      r.tipo = "text/plain; charset=utf-8";
      r.cuerpo = textoPlano(405);
      r.cabeceras.push_back({"Allow", "GET, HEAD"});
      return enviarTexto(std::move(r), v, seguir, "");
    }
    auto res = estaticos::resolver(s_.raiz, req.target());
    if (res.veredicto == estaticos::Veredicto::Redirigir) {
      Respuesta r;
      r.estado = 301;
      r.tipo = "text/plain; charset=utf-8";
      r.cabeceras.push_back({"Location", res.destino});
      return enviarTexto(std::move(r), v, seguir, "");
    }
    if (res.veredicto != estaticos::Veredicto::Archivo) {
      Respuesta r;
      r.estado = res.veredicto == estaticos::Veredicto::MalFormado ? 400 : 404;
      r.tipo = "text/plain; charset=utf-8";
      r.cuerpo = textoPlano(r.estado);
      return enviarTexto(std::move(r), v, seguir, "");
    }

    http::file_body::value_type cuerpo;
    beast::error_code ec;
    cuerpo.open(res.archivo.c_str(), beast::file_mode::scan, ec);
    if (ec) {
      Respuesta r;
      r.estado = 404;
      r.tipo = "text/plain; charset=utf-8";
      r.cuerpo = textoPlano(404);
      return enviarTexto(std::move(r), v, seguir, "");
    }
    const auto largo = cuerpo.size();
    std::error_code fec;
    auto mtime = static_cast<unsigned long long>(fs::last_write_time(res.archivo, fec).time_since_epoch().count());
    std::string etiqueta = "\"" + std::to_string(largo) + "-" + std::to_string(mtime) + "\"";
    const std::string tipo(estaticos::tipoContenido(res.archivo));

    auto cabeceras = [&](auto& m) {
      m.set(http::field::content_type, tipo);
      m.set("X-Content-Type-Options", "nosniff");
      m.set(http::field::cache_control, "no-cache");
      m.set(http::field::etag, etiqueta);
      if (tipo.rfind("text/html", 0) == 0) m.set("Content-Security-Policy", s_.politica);
      m.keep_alive(seguir);
    };

    if (req[http::field::if_none_match] == etiqueta) {
      auto r = std::make_shared<http::response<http::empty_body>>(http::status::not_modified, v);
      cabeceras(*r);
      return escribir(r);
    }
    if (req.method() == http::verb::head) {
      auto r = std::make_shared<http::response<http::empty_body>>(http::status::ok, v);
      cabeceras(*r);
      r->content_length(largo);
      return escribir(r);
    }
    auto r = std::make_shared<http::response<http::file_body>>(
        std::piecewise_construct, std::make_tuple(std::move(cuerpo)), std::make_tuple(http::status::ok, v));
    cabeceras(*r);
    r->content_length(largo);
    escribir(r);
  }

  template <class Mensaje>
  void escribir(std::shared_ptr<Mensaje> m) {
    stream_.expires_after(std::chrono::seconds(60));
    http::async_write(stream_, *m, [self = shared_from_this(), m](beast::error_code ec, std::size_t) {
      if (ec) return;
      if (m->need_eof()) return self->cortar();
      self->leer();
    });
  }
};

}  // namespace

void Servidor::Impl::aceptar() {
  aceptador->async_accept(asio::make_strand(ioc), [this](beast::error_code ec, tcp::socket socket) {
    if (parado) return;
    if (!ec) std::make_shared<SesionHttp>(std::move(socket), *this)->empezar();
    aceptar();
  });
}

void Servidor::Impl::limpiarCadaHora() {
  try {
    almacen->limpiar(ahoraMs(), aj.sesionMs, VIDA_ETIQUETAS_MS);
  } catch (const std::exception& e) {
    registrar(std::string("No se pudo limpiar la base de datos: ") + e.what());
  }
  limpieza->expires_after(std::chrono::hours(1));
  limpieza->async_wait([this](beast::error_code ec) {
    if (!ec && !parado) limpiarCadaHora();
  });
}

Servidor::Servidor(Ajustes ajustes) : impl_(std::make_unique<Impl>(std::move(ajustes))) {}

quelmo::Registros* Servidor::registros() { return impl_->registros.get(); }

Servidor::~Servidor() { parar(); }

std::uint16_t Servidor::arrancar() {
  Impl& s = *impl_;
  std::error_code fec;
  s.raiz = fs::canonical(s.aj.web, fec);
  if (fec) throw std::runtime_error("No se puede abrir la carpeta de las páginas " + s.aj.web.string() + ".");
  s.politica = estaticos::politicaContenido(s.aj.conectar);

  cripto::iniciar();
  crearCarpetaPrivada(s.aj.datos);
  s.cerrojo = bloquearDatos(s.aj.datos);
  s.almacen = abrirAlmacenSqlite(s.aj.datos);
  s.cartero = crearCartero(s.aj);
  s.registros = std::make_unique<quelmo::Registros>(
      *s.almacen, [&s](const std::string& t) { return s.cuentas->verificar(t); }, s.aj.conexionesPorCuenta);
  s.cuentas = std::make_unique<Cuentas>(*s.almacen, *s.cartero, s.aj, [&s](const std::string& uid, const std::string& h) {
    s.registros->revocar(uid, h);
  });
  s.funciones = std::make_unique<Funciones>(*s.almacen, *s.cuentas, s.aj);
  for (auto& r : s.cuentas->rutas()) s.rutas.push_back(std::move(r));
  for (auto& r : s.registros->rutas()) s.rutas.push_back(std::move(r));
  for (auto& r : s.funciones->rutas()) s.rutas.push_back(std::move(r));

  beast::error_code ec;
  auto direccion = asio::ip::make_address(s.aj.host, ec);
  if (ec) throw std::runtime_error("La dirección «" + s.aj.host + "» no es válida.");
  tcp::endpoint punto(direccion, s.aj.puerto);
  s.aceptador.emplace(s.ioc);
  s.aceptador->open(punto.protocol(), ec);
  if (!ec) s.aceptador->set_option(asio::socket_base::reuse_address(true), ec);
  if (!ec) s.aceptador->bind(punto, ec);
  if (!ec) s.aceptador->listen(asio::socket_base::max_listen_connections, ec);
  if (ec)
    throw std::runtime_error("No se puede escuchar en " + s.aj.host + ":" + std::to_string(s.aj.puerto) + ": " +
                             ec.message() + ".");
  const std::uint16_t puerto = s.aceptador->local_endpoint().port();
  s.aj.puerto = puerto;  // with port 0, the one really bound (mail links are built from it)
  s.aceptar();
  s.limpieza.emplace(s.ioc);
  s.limpiarCadaHora();

  const int n = Impl::hilosDeRed(s.aj);
  for (int i = 0; i < n; ++i) s.hilos.emplace_back([&s] { s.ioc.run(); });
  s.arrancado = true;
  return puerto;
}

void Servidor::parar() {
  Impl& s = *impl_;
  if (!s.arrancado || s.parado.exchange(true)) return;
  asio::post(s.ioc, [&s] {
    beast::error_code ec;
    s.aceptador->close(ec);
    s.limpieza->cancel();
  });
  std::vector<std::shared_ptr<Conexion>> vivas;
  {
    std::lock_guard<std::mutex> l(s.mVivas);
    for (auto& [p, w] : s.vivas)
      if (auto c = w.lock()) vivas.push_back(c);
  }
  for (auto& c : vivas) c->cerrar();
  vivas.clear();
  // Give the closes a moment to go out, then stop whatever is left.
  auto limite = std::chrono::steady_clock::now() + std::chrono::seconds(2);
  while (s.cuantasVivas() > 0 && std::chrono::steady_clock::now() < limite)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  s.ioc.stop();
  for (auto& h : s.hilos) h.join();
  s.hilos.clear();
  s.lentas.stop();
  s.lentas.join();
}

}  // namespace quelmo
