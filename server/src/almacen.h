// Storage behind one interface: everything the server keeps (accounts, sessions, reset codes,
// rate-limit counters, the parks' documents, error reports, support conversations) goes through
// `Almacen`. The embedded implementation is SQLite (almacen_sqlite.cpp); PostgreSQL
// (almacen_postgresql.cpp) lets several servers share one database. Implementations are safe to
// call from any thread.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

namespace quelmo {

struct Cuenta {
  std::string uid;
  std::string correo;       // as typed at creation, trimmed
  std::string correoClave;  // lower-case form: the unique key
  std::string nombre;       // display name
  std::string hash;         // Argon2id hash of the password
  std::int64_t creado = 0;
  std::int64_t activo = 0;  // last use, to the hour
};

struct Sesion {
  std::string uid;
  std::int64_t creado = 0;
  std::int64_t usado = 0;
};

struct Recuperacion {
  std::string uid;
  std::int64_t caduca = 0;
};

// A document of a park. `t` is a JSON number (integer or not) exactly as it was sent.
struct Documento {
  std::string id;
  std::string d;
  nlohmann::json t = 0;
  std::int64_t actualizado = 0;
};

// One operation of a batch. The store applies only Poner and Borrar: the records service turns
// Cambiar, Sumar and Unir into a Poner of the resulting record before the batch reaches it.
struct Operacion {
  enum class Tipo { Poner, Borrar, Cambiar, Sumar, Unir };
  Tipo tipo = Tipo::Poner;
  std::string coleccion;
  std::string id;
  std::string d;                     // Poner: the whole record
  nlohmann::json t = 0;              // the order key; for Cambiar/Sumar/Unir null keeps the stored one
  nlohmann::json campos;             // Cambiar: field → value (null removes); Sumar: field → whole delta
  std::string campo;                 // Unir: the list field
  nlohmann::json entradas;           // Unir: the entries, objects with an "id"
  std::optional<std::int64_t> base;  // Cambiar: `actualizado` of the copy the device edited from
  int n = 0;                         // 1-based place in the batch, for messages
};

// One park's batch, as handed to the store (pointers to the caller's data, valid for the call).
struct LoteDe {
  const std::string* uid;
  const std::string* etiqueta;
  const std::vector<Operacion>* ops;
};

struct ResultadoLote {
  bool repetido = false;  // the tag was already applied: nothing changed
  std::int64_t actualizado = 0;
};

// A write committed by another server sharing the store: which park, the batch's tag and stamp,
// and the (collection, id) of every record it touched. The records themselves are read back.
struct CambioAjeno {
  std::string parque;
  std::string etiqueta;
  std::int64_t actualizado = 0;
  std::vector<std::pair<std::string, std::string>> claves;
};

// Held while a write is worked out from what is stored (see Almacen::exclusiva).
class Exclusiva {
 public:
  virtual ~Exclusiva() = default;
};

struct Incidencia {
  std::string huella;  // group key
  std::string mensaje, origen, donde, plataforma, version, ruta, pila;
  std::int64_t veces = 0, primera = 0, ultima = 0;
  std::string estado = "abierta";  // "abierta" or "resuelta"
  bool reabierta = false;
  std::vector<std::string> uids;
};

struct MensajeSoporte {
  std::string de;  // "quelmo" for the maker, "parque" for the park
  std::int64_t en = 0;
  std::string texto;
};

struct Consulta {
  std::string id;
  std::string uid;  // empty when written without an account
  std::string correo, nombre, parque, asunto;
  std::string estado = "abierto";  // "abierto", "respondido", "cerrado"
  std::int64_t creado = 0, actualizado = 0;
  bool noLeido = false;        // the park has not read the maker's last answer
  bool noLeidoQuelmo = true;   // the maker has not read the park's last message
  std::string plataforma, version, ruta;
  std::string tecnico;  // JSON text, "" when none
  std::vector<MensajeSoporte> mensajes;
};

class Almacen {
 public:
  virtual ~Almacen() = default;

  // Accounts. crearCuenta answers false when the e-mail key is already taken.
  virtual bool crearCuenta(const Cuenta& c) = 0;
  virtual std::optional<Cuenta> cuentaPorCorreo(const std::string& correoClave) = 0;
  virtual std::optional<Cuenta> cuentaPorUid(const std::string& uid) = 0;
  virtual void cambiarNombre(const std::string& uid, const std::string& nombre) = 0;
  // Every account, oldest first: the maker's list of parks.
  virtual std::vector<Cuenta> todasLasCuentas() = 0;

  // Sessions, by the hash of their token.
  virtual void crearSesion(const std::string& huella, const std::string& uid, std::int64_t ahora) = 0;
  virtual std::optional<Sesion> sesion(const std::string& huella) = 0;
  virtual void usarSesion(const std::string& huella, const std::string& uid, std::int64_t ahora) = 0;
  virtual void borrarSesion(const std::string& huella) = 0;

  // Password-reset codes, by the hash of the code.
  virtual void crearRecuperacion(const std::string& huella, const std::string& uid, std::int64_t caduca) = 0;
  virtual std::optional<Recuperacion> recuperacion(const std::string& huella) = 0;
  // In one transaction: uses up the code and every other code of the account, sets the password
  // hash and ends every session of the account. False (and nothing changed) when the code no
  // longer exists.
  virtual bool usarRecuperacion(const std::string& huella, const std::string& hashClave) = 0;

  // Rate-limit counters.
  virtual int contarIntentos(const std::string& clave, std::int64_t desde) = 0;
  virtual void anotarIntento(const std::string& clave, std::int64_t en) = 0;

  // Documents. aplicarLote is atomic; with a tag already applied it changes nothing.
  virtual bool loteAplicado(const std::string& uid, const std::string& etiqueta) = 0;
  virtual ResultadoLote aplicarLote(const std::string& uid, const std::string& etiqueta,
                                    const std::vector<Operacion>& ops, std::int64_t ahora) = 0;
  // Several batches in one transaction (one disk sync for all), applied in order; all or none.
  virtual std::vector<ResultadoLote> aplicarLotes(const std::vector<LoteDe>& lotes, std::int64_t ahora) = 0;
  virtual std::vector<Documento> consultar(const std::string& uid, const std::string& coleccion,
                                           std::optional<double> desde, std::optional<double> hasta) = 0;
  virtual std::optional<Documento> documento(const std::string& uid, const std::string& coleccion,
                                             const std::string& id) = 0;
  // Several records of one park by (collection, id); the missing ones are left out.
  virtual std::vector<std::pair<std::string, Documento>> documentos(
      const std::string& uid, const std::vector<std::pair<std::string, std::string>>& claves) {
    std::vector<std::pair<std::string, Documento>> r;
    for (const auto& [c, id] : claves)
      if (auto d = documento(uid, c, id)) r.emplace_back(c, std::move(*d));
    return r;
  }

  // While the returned object lives, no other server sharing the store writes these parks'
  // records, so a write worked out from what is read now (sumar, cambiar, unir) lands on what was
  // read. Null when this process is the store's only writer.
  virtual std::unique_ptr<Exclusiva> exclusiva(const std::vector<std::string>& parques) {
    (void)parques;
    return nullptr;
  }
  // Runs `f` holding the lock named `clave`: of two calls with one key, on this server or on any
  // other sharing the store, the second starts only once the first has returned. So a check of
  // what is stored and the write it allows are one step (the last free slot goes to one booking).
  // `f` reads and writes through the store as usual; whatever it writes is committed before the
  // lock goes. Held for one thing at a time: `f` never takes another turn.
  virtual void porTurno(const std::string& clave, const std::function<void()>& f);
  // Calls `f` (on a thread of the store's own) for every write other servers commit; null
  // stops. A store used by one server alone never calls it. An empty `parque` says notices may
  // have been lost (the link that hears them dropped): every listener must start again.
  virtual void alCambiarFuera(std::function<void(const CambioAjeno&)> f) { (void)f; }

  // Error reports, grouped by `huella`. At most `maximo` groups are kept: past it, the groups
  // reported least recently go.
  virtual void anotarIncidencia(const Incidencia& i, const std::string& uid, std::int64_t ahora,
                                std::size_t maximo) = 0;
  virtual std::vector<Incidencia> incidencias() = 0;
  virtual void resolverIncidencia(const std::string& huella, bool resuelta) = 0;

  // Support conversations.
  virtual void crearConsulta(const Consulta& c) = 0;
  // Adds a park message to a conversation of `uid` (opening it again); false when it isn't theirs.
  virtual bool anadirMensajeParque(const std::string& id, const std::string& uid, const MensajeSoporte& m) = 0;
  // The maker's answer; false when the conversation does not exist.
  virtual bool anadirRespuestaQuelmo(const std::string& id, const MensajeSoporte& m) = 0;
  virtual std::vector<Consulta> consultasDe(const std::string& uid) = 0;  // newest activity first
  virtual void marcarLeidas(const std::string& uid) = 0;
  // The maker's side: every conversation (newest activity first), marking one read by the maker,
  // and setting its state ("abierto", "cerrado"). False when the conversation does not exist.
  virtual std::vector<Consulta> todasLasConsultas() = 0;
  virtual bool leidaPorQuelmo(const std::string& id) = 0;
  virtual bool estadoConsulta(const std::string& id, const std::string& estado) = 0;

  // Drops what has expired: old counters, used-up codes, batch tags older than `etiquetasMs`,
  // sessions unused for `sesionMs`.
  virtual void limpiar(std::int64_t ahora, std::int64_t sesionMs, std::int64_t etiquetasMs) = 0;
};

// Creates the data folder (and its parents) readable by the server's user only (0700), when it
// is not there yet. Throws std::runtime_error with a Spanish text.
void crearCarpetaPrivada(const std::filesystem::path& carpeta);

// SQLite in WAL mode in `carpeta/quelmo.db` (files 0600), schema brought up to date on opening.
// Throws std::runtime_error with a Spanish text when the file cannot be used.
std::unique_ptr<Almacen> abrirAlmacenSqlite(const std::filesystem::path& carpeta);

// PostgreSQL at `conexion` (a postgresql:// address or libpq key=value text), schema brought up to
// date on opening. Throws std::runtime_error with a Spanish text when it cannot be used.
std::unique_ptr<Almacen> abrirAlmacenPostgresql(const std::string& conexion);

// The store a setting names: "" or "sqlite" for SQLite in `carpeta`, a postgresql:// or
// postgres:// address for PostgreSQL.
std::unique_ptr<Almacen> abrirAlmacen(const std::string& almacen, const std::filesystem::path& carpeta);
bool esPostgresql(const std::string& almacen);

}  // namespace quelmo
