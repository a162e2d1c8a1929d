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
#include <variant>
#include <vector>

#include <utility>  // before Asio: Boost 1.74 uses std::exchange without including it
#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>

#include "almacen.h"
#include "atender.h"
#include "cobros.h"
#include "correo.h"
#include "creador.h"
#include "cripto.h"
#include "cuentas.h"
#include "estaticos.h"
#include "funciones.h"
#include "http.h"
#include "registro.h"
#include "registros.h"
#include "reservas_web.h"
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

}  // namespace

struct Servidor::Impl {
  Ajustes aj;

  // Declared before the io_context so they outlive it: sessions destroyed with the io_context
  // still unregister from the records and from the server's bookkeeping.
  std::unique_ptr<Almacen> almacen;
  std::unique_ptr<Cartero> cartero;
  std::unique_ptr<Cuentas> cuentas;
  std::unique_ptr<quelmo::Registros> registros;
  std::unique_ptr<Cobros> cobros;
  std::unique_ptr<Funciones> funciones;
  std::unique_ptr<ReservasWeb> reservas;
  std::unique_ptr<Creador> creador;

  std::mutex mVivas;
  std::unordered_map<Conexion*, std::weak_ptr<Conexion>> vivas;
  std::atomic<std::size_t> bytesEnColas{0};  // queued outgoing bytes over every socket
  std::atomic<bool> alivioPedido{false};

  asio::io_context ioc;
  // Password hashing (creating accounts, signing in, new passwords) runs here, never on a
  // network thread: a burst of hashes then queues here while every connection goes on.
  // Two threads, as at most two hashes run at once anyway (each takes 64 MiB for a moment).
  asio::thread_pool lentas{2};
  std::optional<Sitio> sitio;  // what answering a request needs: pages, policy, routes
  std::optional<tcp::acceptor> aceptador;
  std::vector<std::thread> hilos;
  std::atomic<bool> parado{false};
  bool arrancado = false;
  std::optional<asio::steady_timer> limpieza;
  int cerrojo = -1;  // held while the server lives: one data folder, one server (bloquearDatos)

  // The hint must be the real number of threads: with 1, Asio never wakes a second thread for
  // new work, and one slow handler (a disk sync) would hold every connection.
  explicit Impl(Ajustes a) : aj(std::move(a)), ioc(hilosDeRed(aj)) {}
  ~Impl() {
    if (cerrojo >= 0) ::close(cerrojo);
  }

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
};

namespace {

// A live socket: reads messages and hands them to its Canal (the protocol, beside the records),
// and writes what it is sent. Outgoing messages go through one queue, appended in call order by
// whichever thread calls `enviar` and written on the session's strand one at a time.
class SesionWs : public Conexion, public Destino, public std::enable_shared_from_this<SesionWs> {
 public:
  SesionWs(tcp::socket&& socket, Servidor::Impl& s)
      : s_(s), ws_(std::move(socket)), plazo_(ws_.get_executor()), canal_(*s.registros) {}
  ~SesionWs() override {
    s_.registros->desconectar(this);
    s_.bytesEnColas -= bytesCola_.load();
    s_.olvidar(this);
  }

  void aceptar(PeticionHttp req) {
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

  Servidor::Impl& s_;
  websocket::stream<beast::tcp_stream> ws_;
  beast::flat_buffer buffer_;
  asio::steady_timer plazo_;
  Canal canal_;  // used on the strand only
  bool cerrando_ = false;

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
      if (e || self->canal_.saludado()) return;
      self->cerrarCon(self->canal_.sinSaludo(*self));
    });
    leer();
  }

  void leer() {
    ws_.async_read(buffer_, beast::bind_front_handler(&SesionWs::alLeer, shared_from_this()));
  }

  void alLeer(beast::error_code ec, std::size_t) {
    if (ec) return terminar();
    const std::string texto = beast::buffers_to_string(buffer_.data());
    buffer_.consume(buffer_.size());
    const bool antes = canal_.saludado();
    if (auto cierre = canal_.recibir(shared_from_this(), texto)) return cerrarCon(*cierre);
    if (!antes && canal_.saludado()) plazo_.cancel();
    leer();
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

// One HTTP connection: reads a request, has it answered (atenderPeticion), writes the answer,
// and reads the next; or hands its socket to a SesionWs on an upgrade.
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
    const bool cabeza = parser_->is_header_done() && parser_->get().method() == http::verb::head;
    if (ec == http::error::body_limit) return escribir(respuestaGrande(*s_.sitio, cabeza));
    if (ec) {
      if (ec.category() == http::make_error_code(http::error::bad_target).category())
        return escribir(respuestaIlegible(*s_.sitio, cabeza));
      return cortar();
    }
    PeticionHttp req = parser_->release();
    if (websocket::is_upgrade(req)) {
      if (auto rechazo = rechazoDeSubida(*s_.sitio, req)) return escribir(std::move(*rechazo));
      std::make_shared<SesionWs>(stream_.release_socket(), s_)->aceptar(std::move(req));
      return;
    }
    // The answer may come from the hashing pool: back to this connection's strand to write it.
    atenderPeticion(*s_.sitio, std::move(req), par_, [self = shared_from_this()](Salida salida) {
      asio::dispatch(self->stream_.get_executor(),
                     [self, salida = std::move(salida)]() mutable { self->escribir(std::move(salida)); });
    });
  }

  void cortar() {
    beast::error_code ec;
    stream_.socket().shutdown(tcp::socket::shutdown_send, ec);
  }

  void escribir(Salida salida) {
    std::visit([this](auto& m) { escribir(std::make_shared<std::decay_t<decltype(m)>>(std::move(m))); }, salida);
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
    if (!ec) {
      // A response goes out as several writes (a file's head, then its body piece by piece); with
      // Nagle's rule each write after the first waited for the browser's delayed acknowledgement,
      // some 40 ms per file on a kept-alive connection: a page's fifty files took a third of a
      // second on loopback. Every write goes out at once.
      beast::error_code sinRetraso;
      socket.set_option(tcp::no_delay(true), sinRetraso);
      std::make_shared<SesionHttp>(std::move(socket), *this)->empezar();
    }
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
  auto raiz = fs::canonical(s.aj.web, fec);
  if (fec) throw std::runtime_error("No se puede abrir la carpeta de las páginas " + s.aj.web.string() + ".");
  s.sitio.emplace(Sitio{s.aj, raiz, estaticos::politicaContenido(s.aj.conectar), {}, s.lentas});

  cripto::iniciar();
  crearCarpetaPrivada(s.aj.datos);
  s.cerrojo = bloquearDatos(s.aj.datos);
  s.almacen = abrirAlmacen(s.aj.almacen, s.aj.datos);
  s.cartero = crearCartero(s.aj);
  s.registros = std::make_unique<quelmo::Registros>(
      *s.almacen, [&s](const std::string& t) { return s.cuentas->verificar(t); }, s.aj.conexionesPorCuenta);
  s.cuentas = std::make_unique<Cuentas>(*s.almacen, *s.cartero, s.aj, [&s](const std::string& uid, const std::string& h) {
    s.registros->revocar(uid, h);
  });
  s.cobros = std::make_unique<Cobros>(*s.almacen, *s.registros, s.aj, crearProveedor(s.aj));
  s.funciones = std::make_unique<Funciones>(*s.almacen, *s.cuentas, s.aj, s.cobros.get());
  s.reservas = std::make_unique<ReservasWeb>(*s.almacen, *s.registros, s.aj, s.cobros.get());
  s.reservas->registrarEn(*s.funciones);
  auto& rutas = s.sitio->rutas;
  for (auto& r : s.cuentas->rutas()) rutas.push_back(std::move(r));
  for (auto& r : s.registros->rutas()) rutas.push_back(std::move(r));
  // The maker's function before "/fn/:nombre": it takes portal tokens, which no park function does.
  s.creador = std::make_unique<Creador>(*s.almacen, *s.cuentas, s.aj, s.cobros.get());
  for (auto& r : s.creador->rutas()) rutas.push_back(std::move(r));
  for (auto& r : s.funciones->rutas()) rutas.push_back(std::move(r));
  for (auto& r : s.cobros->rutas()) rutas.push_back(std::move(r));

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
