// The parks' records: documents parques/{uid}/{coleccion}/{id} with `d`, `t` and `actualizado`,
// write batches applied atomically, time-window queries, and live listening with an initial
// snapshot followed by every change, fanned out to the park's sockets in commit order.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <unordered_map>
#include <vector>

#include "almacen.h"
#include "cuentas.h"
#include "http.h"

namespace quelmo {

// A collection a park may hold. `dispositivos`: devices may write it (else only the server).
struct Coleccion {
  std::string_view nombre;
  bool dispositivos;
};
const Coleccion* buscarColeccion(std::string_view nombre);

constexpr std::size_t MAXIMO_OPERACIONES = 450;
constexpr std::size_t MAXIMO_D = 1u << 20;  // bytes of one document's `d`
constexpr std::size_t MAXIMO_OYENTES = 64;  // listeners per socket
// Close code of the sockets when writes made elsewhere may have gone unheard (the device reconnects).
constexpr std::uint16_t CIERRE_REINICIO = 1012;
// Batch tags are remembered this long, so a batch re-sent after a lost answer is not applied twice.
constexpr std::int64_t VIDA_ETIQUETAS_MS = 7LL * 24 * 3600 * 1000;

// A window limit ("desde", "hasta") of a listening message: absent/null or a number, else Fallo 400.
std::optional<double> limiteDeMensaje(const nlohmann::json& j, const char* nombre);

// A live socket as the records see it. `enviar` must be thread-safe and keep the order of calls.
class Destino {
 public:
  virtual ~Destino() = default;
  virtual void enviar(std::shared_ptr<const std::string> mensaje) = 0;
  virtual void expulsar(std::uint16_t codigo) = 0;
};

struct Lote {
  std::string etiqueta;
  std::vector<Operacion> ops;
};

class Registros {
 public:
  using Verificar = std::function<Identidad(const std::string& token)>;
  // `conexionesPorCuenta`: signed-in sockets one account may hold at once.
  Registros(Almacen& almacen, Verificar verificar, std::size_t conexionesPorCuenta = 8);
  ~Registros();
  Registros(const Registros&) = delete;
  Registros& operator=(const Registros&) = delete;

  // Reads and validates a batch ({"etiqueta", "ops"}); throws Fallo 400/403.
  static Lote leerLote(const nlohmann::json& j, bool servidor);
  static nlohmann::json docJson(const Documento& d);

  // A device's batch for park `parque`, signed by account `uid`.
  ResultadoLote aplicar(const std::string& uid, const std::string& parque, const Lote& lote);
  // The server's own writes (status documents, web bookings): no account check.
  ResultadoLote aplicarServidor(const std::string& parque, const Lote& lote);

  std::vector<Documento> consultar(const std::string& uid, const std::string& parque, const std::string& coleccion,
                                   std::optional<double> desde, std::optional<double> hasta);

  // Sockets: a signed-in socket is connected, then listens; all listeners go with desconectar.
  // conectar answers false (and keeps nothing) when the account already holds its share of sockets.
  bool conectar(const std::shared_ptr<Destino>& d, const std::string& uid, const std::string& huella);
  void desconectar(Destino* d);
  void escuchar(const std::shared_ptr<Destino>& d, const std::string& id, const std::string& parque,
                const std::string& coleccion, std::optional<double> desde, std::optional<double> hasta);
  void dejar(Destino* d, const std::string& id);
  // Closes (code 4401) the sockets of one session (huella) or of every session of the account.
  void revocar(const std::string& uid, const std::string& huella);

  std::vector<Ruta> rutas();

 private:
  friend class Canal;

  struct Suscripcion {
    std::weak_ptr<Destino> destino;
    Destino* clave;
    std::string id, coleccion;
    double desde, hasta;
  };
  struct Conectado {
    std::weak_ptr<Destino> destino;
    std::string uid, huella;
    std::size_t oyentes = 0;
  };

  Almacen& almacen_;
  Verificar verificar_;
  std::size_t conexionesPorCuenta_;
  std::mutex m_;  // one commit at a time, and the listeners with it, so fan-out keeps commit order
  std::int64_t ultimoSello_ = 0;
  std::unordered_map<std::string, std::vector<Suscripcion>> suscripciones_;  // by park
  std::unordered_map<Destino*, Conectado> conectados_;
  std::unordered_map<std::string, std::size_t> porCuenta_;  // connected sockets by account

  void soltar(std::unordered_map<Destino*, Conectado>::iterator c);  // under m_

  // Group commit: batches arriving while a commit is on disk wait in `cola_`; the next caller
  // to find no commit running takes them all and commits them in one transaction, so several
  // devices writing at once share one disk sync instead of queueing for one each.
  struct Pendiente {
    const std::string* parque;
    const Lote* lote;
    ResultadoLote r;
    std::exception_ptr error;
    bool hecho = false;
    Lote resuelto;                    // `lote` with cambiar/sumar/unir worked out into sets
    const Lote* efectivo = nullptr;   // what goes to the store: `lote` or `resuelto`
  };
  // Records as the group being committed leaves them, laid over the store (nullopt: deleted).
  using Clave = std::tuple<std::string, std::string, std::string>;  // park, collection, id
  using Vista = std::map<Clave, std::optional<Documento>>;
  std::mutex mCola_;
  std::condition_variable cvCola_;
  std::vector<Pendiente*> cola_;
  bool confirmando_ = false;

  ResultadoLote encolar(const std::string& parque, const Lote& lote);
  // Under m_: sets each batch's `efectivo` (or its `error`); answers those that go to the store.
  std::vector<Pendiente*> preparar(const std::vector<Pendiente*>& grupo, std::int64_t ahora);
  Lote resolver(const std::string& parque, const Lote& lote, Vista& vista, std::int64_t ahora);
  static void anotarEnVista(const std::string& parque, const Lote& lote, Vista& vista, std::int64_t ahora);
  void aplicarGrupo(const std::vector<Pendiente*>& grupo);
  void difundir(const std::string& parque, const Lote& lote, std::int64_t ahora,
                std::vector<std::shared_ptr<Destino>>& vivos);
  // A write another server sharing the store committed: its records read back and fanned out
  // here, when some socket of this server listens to them.
  void cambioAjeno(const CambioAjeno& c);
};

// The live-listening protocol of one socket: "hola" with the token first, then "escuchar",
// "dejar" and "lote" (docs/protocolo.md). The socket hands over each message it reads; the
// answers go out through the socket itself as a Destino. `recibir` gives the close code when
// the socket must close once what it was sent has gone out.
class Canal {
 public:
  static constexpr std::uint16_t CIERRE_SESION = 4401;     // not signed in, or the session ended
  static constexpr std::uint16_t CIERRE_DEMASIADAS = 4429;  // the account holds its share of sockets

  explicit Canal(Registros& registros) : r_(registros) {}
  std::optional<std::uint16_t> recibir(const std::shared_ptr<Destino>& yo, std::string_view texto);
  // "hola" did not come in time: tells the socket why and gives the close code.
  std::uint16_t sinSaludo(Destino& yo);
  bool saludado() const { return saludado_; }

 private:
  Registros& r_;
  bool saludado_ = false;
  std::string uid_;

  std::optional<std::uint16_t> procesar(const std::shared_ptr<Destino>& yo, std::string_view texto);
};

}  // namespace quelmo
