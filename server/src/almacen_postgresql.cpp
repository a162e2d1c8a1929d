// The shared store: PostgreSQL, for several quelmo-servidor instances on one database. Each
// instance keeps one writing connection (behind a mutex, as with SQLite), a small pool of reading
// connections opened as needed, and one connection that LISTENs for the writes of the others.
//
// What SQLite gets from being one process with one writer, this gets from the database:
//   - a batch takes a transaction-scoped advisory lock per park, so batches of one park commit one
//     at a time across every instance (last write wins in commit order, tags applied once);
//   - a write worked out from what is stored (sumar, cambiar, unir) holds the same locks from the
//     read to the commit (exclusiva);
//   - every batch sends a small notice (park, tag, stamp, the keys it touched) with pg_notify in
//     its own transaction, so the others hear of it exactly when it commits.
//   - a turn (porTurno) is a transaction-scoped advisory lock on a connection of its own, held
//     while the caller checks and writes; its keys (two 32-bit numbers) never meet the parks'
//     (one 64-bit number), so the caller's own batches do not wait on it.
// Every value travels as a query parameter: no text from outside is ever put into SQL.
#include <libpq-fe.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <limits>
#include <map>
#include <mutex>
#include <random>
#include <stdexcept>
#include <string_view>
#include <thread>
#include <unordered_map>

#include "almacen.h"
#include "registro.h"

namespace quelmo {

namespace {

// Schema history, step for step the same as the SQLite store's (same numbers, same tables and
// columns), written in PostgreSQL's dialect. Each step runs once, in order, inside a transaction;
// quelmo_version says how many have run. Never edit a step that has shipped: add a new one.
// Text that is sorted on is byte-ordered (COLLATE "C"), as SQLite sorts it.
const char* const MIGRACIONES[] = {
    R"sql(
CREATE TABLE cuentas (
  uid TEXT PRIMARY KEY,
  correo TEXT NOT NULL,
  correo_clave TEXT NOT NULL UNIQUE,
  nombre TEXT NOT NULL DEFAULT '',
  hash TEXT NOT NULL,
  creado BIGINT NOT NULL,
  activo BIGINT NOT NULL
);
CREATE TABLE sesiones (
  huella TEXT PRIMARY KEY,
  uid TEXT NOT NULL REFERENCES cuentas(uid) ON DELETE CASCADE,
  creado BIGINT NOT NULL,
  usado BIGINT NOT NULL
);
CREATE INDEX sesiones_uid ON sesiones(uid);
CREATE TABLE recuperaciones (
  huella TEXT PRIMARY KEY,
  uid TEXT NOT NULL REFERENCES cuentas(uid) ON DELETE CASCADE,
  caduca BIGINT NOT NULL
);
CREATE TABLE intentos (clave TEXT NOT NULL, en BIGINT NOT NULL);
CREATE INDEX intentos_clave ON intentos(clave, en);
CREATE TABLE documentos (
  uid TEXT NOT NULL,
  coleccion TEXT NOT NULL,
  id TEXT COLLATE "C" NOT NULL,
  d TEXT NOT NULL,
  t NUMERIC NOT NULL,
  actualizado BIGINT NOT NULL,
  UNIQUE (uid, coleccion, id)
);
CREATE INDEX documentos_t ON documentos(uid, coleccion, t);
CREATE TABLE lotes (
  uid TEXT NOT NULL,
  etiqueta TEXT NOT NULL,
  actualizado BIGINT NOT NULL,
  PRIMARY KEY (uid, etiqueta)
);
CREATE INDEX lotes_actualizado ON lotes(actualizado);
CREATE TABLE incidencias (
  huella TEXT COLLATE "C" PRIMARY KEY,
  mensaje TEXT NOT NULL, origen TEXT NOT NULL, donde TEXT NOT NULL, plataforma TEXT NOT NULL,
  version TEXT NOT NULL, ruta TEXT NOT NULL, pila TEXT NOT NULL,
  veces BIGINT NOT NULL, primera BIGINT NOT NULL, ultima BIGINT NOT NULL,
  estado TEXT NOT NULL DEFAULT 'abierta',
  reabierta INTEGER NOT NULL DEFAULT 0
);
CREATE TABLE incidencia_uids (
  huella TEXT COLLATE "C" NOT NULL REFERENCES incidencias(huella) ON DELETE CASCADE,
  uid TEXT COLLATE "C" NOT NULL,
  PRIMARY KEY (huella, uid)
);
CREATE TABLE consultas (
  id TEXT COLLATE "C" PRIMARY KEY,
  uid TEXT,
  correo TEXT NOT NULL, nombre TEXT NOT NULL, parque TEXT NOT NULL, asunto TEXT NOT NULL,
  estado TEXT NOT NULL,
  creado BIGINT NOT NULL, actualizado BIGINT NOT NULL,
  no_leido INTEGER NOT NULL, no_leido_quelmo INTEGER NOT NULL,
  plataforma TEXT NOT NULL, version TEXT NOT NULL, ruta TEXT NOT NULL, tecnico TEXT NOT NULL
);
CREATE INDEX consultas_uid ON consultas(uid, actualizado);
CREATE TABLE mensajes (
  consulta TEXT COLLATE "C" NOT NULL REFERENCES consultas(id) ON DELETE CASCADE,
  n INTEGER NOT NULL,
  de TEXT NOT NULL,
  en BIGINT NOT NULL,
  texto TEXT NOT NULL,
  PRIMARY KEY (consulta, n)
);
)sql",
};

// The channel of the write notices, and the advisory-lock key of the migrations.
constexpr const char* CANAL = "quelmo_cambios";
constexpr std::int64_t CERROJO_MIGRAR = 0x51756c6d6f01LL;
// The first half of a turn's two-number lock key; the second is the hash of the turn's name.
constexpr std::int64_t CLASE_TURNO = 0x516c7401;
// A notice's payload must stay under PostgreSQL's 8000 bytes: longer key lists go in several.
constexpr std::size_t MAXIMO_AVISO = 7000;

std::string sinSaltos(std::string s) {
  while (!s.empty() && (s.back() == '\n' || s.back() == ' ')) s.pop_back();
  return s;
}

// A result that clears itself.
class Res {
 public:
  explicit Res(PGresult* r = nullptr) : r_(r) {}
  ~Res() { PQclear(r_); }
  Res(Res&& o) noexcept : r_(o.r_) { o.r_ = nullptr; }
  Res& operator=(Res&& o) noexcept {
    std::swap(r_, o.r_);
    return *this;
  }
  PGresult* get() const { return r_; }
  int filas() const { return PQntuples(r_); }
  bool nulo(int f, int c) const { return PQgetisnull(r_, f, c); }
  std::string txt(int f, int c) const { return std::string(PQgetvalue(r_, f, c), PQgetlength(r_, f, c)); }
  std::int64_t ent(int f, int c) const {
    std::int64_t v = 0;
    const char* p = PQgetvalue(r_, f, c);
    std::from_chars(p, p + PQgetlength(r_, f, c), v);
    return v;
  }
  // A NUMERIC back as JSON, the way SQLite's NUMERIC gives it: a whole value that fits 64 bits
  // as an integer, anything else as a double.
  nlohmann::json num(int f, int c) const {
    const char* p = PQgetvalue(r_, f, c);
    const char* fin = p + PQgetlength(r_, f, c);
    std::int64_t i = 0;
    if (auto [q, ec] = std::from_chars(p, fin, i); ec == std::errc() && q == fin) return i;
    const double d = std::strtod(std::string(p, fin).c_str(), nullptr);
    if (std::trunc(d) == d && std::fabs(d) < 9.2e18) return static_cast<std::int64_t>(d);
    return d;
  }
  int cambios() const {
    const char* n = PQcmdTuples(r_);
    return n && *n ? std::atoi(n) : 0;
  }

 private:
  PGresult* r_;
};

// Parameters in text form, bound by position in call order.
class Params {
 public:
  Params& texto(std::string_view v) {
    valores_.emplace_back(v);
    nulos_.push_back(false);
    return *this;
  }
  Params& entero(std::int64_t v) { return texto(std::to_string(v)); }
  Params& real(double v) {
    char b[40];
    std::snprintf(b, sizeof b, "%.17g", v);
    return texto(b);
  }
  Params& numero(const nlohmann::json& v) {
    if (v.is_number_unsigned() || v.is_number_integer()) return texto(v.dump());
    if (v.is_number()) return real(v.get<double>());
    return entero(0);
  }
  Params& nulo() {
    valores_.emplace_back();
    nulos_.push_back(true);
    return *this;
  }
  int n() const { return static_cast<int>(valores_.size()); }
  std::vector<const char*> punteros() const {
    std::vector<const char*> p;
    for (std::size_t i = 0; i < valores_.size(); ++i) p.push_back(nulos_[i] ? nullptr : valores_[i].c_str());
    return p;
  }

 private:
  std::vector<std::string> valores_;
  std::vector<bool> nulos_;
};

// One connection with its prepared statements kept for reuse (by SQL text).
class Con {
 public:
  explicit Con(const std::string& conexion) {
    c_ = PQconnectdb(conexion.c_str());
    if (!c_ || PQstatus(c_) != CONNECTION_OK) {
      std::string e = c_ ? sinSaltos(PQerrorMessage(c_)) : "sin memoria";
      PQfinish(c_);
      throw std::runtime_error("No se puede conectar con PostgreSQL: " + e);
    }
    PQsetNoticeProcessor(c_, [](void*, const char*) {}, nullptr);
    // Acknowledged means on disk: a device forgets its copy of a write once it is confirmed.
    ejecutar("SET synchronous_commit = on");
  }
  ~Con() { PQfinish(c_); }
  Con(const Con&) = delete;
  Con& operator=(const Con&) = delete;

  PGconn* c() { return c_; }

  // A statement without parameters (schema, transaction control).
  void ejecutar(const char* sql) {
    Res r(PQexec(c_, sql));
    revisar(r, "ejecutar");
  }

  Res sql(const char* texto, const Params& p = Params()) {
    auto it = preparadas_.find(texto);
    if (it == preparadas_.end()) {
      std::string nombre = "q" + std::to_string(preparadas_.size());
      Res r(PQprepare(c_, nombre.c_str(), texto, 0, nullptr));
      revisar(r, "preparar");
      it = preparadas_.emplace(texto, std::move(nombre)).first;
    }
    const auto valores = p.punteros();
    Res r(PQexecPrepared(c_, it->second.c_str(), p.n(), valores.data(), nullptr, nullptr, 0));
    revisar(r, "consulta");
    return r;
  }

  // A broken link is opened again before the next use; the statements go with the old one.
  void sanear() {
    if (PQstatus(c_) == CONNECTION_OK) return;
    PQreset(c_);
    preparadas_.clear();
    if (PQstatus(c_) == CONNECTION_OK) ejecutar("SET synchronous_commit = on");
  }

 private:
  PGconn* c_ = nullptr;
  std::unordered_map<const char*, std::string> preparadas_;  // keys are the string literals below

  void revisar(const Res& r, const char* que) {
    const auto e = PQresultStatus(r.get());
    if (e == PGRES_COMMAND_OK || e == PGRES_TUPLES_OK) return;
    throw std::runtime_error(std::string("PostgreSQL (") + que + "): " + sinSaltos(PQerrorMessage(c_)));
  }
};

class AlmacenPostgresql;

class ExclusivaPg final : public Exclusiva {
 public:
  ExclusivaPg(std::unique_lock<std::recursive_mutex> l, Con& con) : l_(std::move(l)), con_(con) {}
  ~ExclusivaPg() override {
    try {
      con_.sql("SELECT pg_advisory_unlock_all()");
    } catch (const std::exception& e) {
      // A lost connection drops its locks with it.
      registrar(std::string("PostgreSQL: no se pudieron soltar los cerrojos: ") + e.what());
    }
  }

 private:
  std::unique_lock<std::recursive_mutex> l_;
  Con& con_;
};

// The parks' lock keys, one statement, taken in key order so two instances never wait on each
// other crosswise. `sesion`: held until released (exclusiva), else until the transaction ends.
void bloquearParques(Con& con, const std::vector<std::string>& parques, bool sesion) {
  std::string lista = nlohmann::json(parques).dump();
  if (sesion)
    con.sql("SELECT pg_advisory_lock(h) FROM (SELECT DISTINCT hashtext(p) AS h FROM "
            "json_array_elements_text($1::json) AS p) AS s ORDER BY h",
            Params().texto(lista));
  else
    con.sql("SELECT pg_advisory_xact_lock(h) FROM (SELECT DISTINCT hashtext(p) AS h FROM "
            "json_array_elements_text($1::json) AS p) AS s ORDER BY h",
            Params().texto(lista));
}

class AlmacenPostgresql final : public Almacen {
 public:
  explicit AlmacenPostgresql(std::string conexion) : conexion_(std::move(conexion)) {
    std::random_device rd;
    char b[17];
    std::snprintf(b, sizeof b, "%08x%08x", rd(), rd());
    instancia_ = b;
    esc_ = std::make_unique<Con>(conexion_);
    migrar();
    despertar_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (despertar_ < 0) throw std::runtime_error("No se puede crear el aviso de parada de la escucha.");
    oyente_ = std::thread([this] { escucharFuera(); });
  }

  ~AlmacenPostgresql() override {
    parar_ = true;
    const std::uint64_t uno = 1;
    if (::write(despertar_, &uno, sizeof uno) < 0) {
      // The listener still sees parar_ within its next wait.
    }
    if (oyente_.joinable()) oyente_.join();
    ::close(despertar_);
  }

  // ---- Accounts -------------------------------------------------------------------------------

  bool crearCuenta(const Cuenta& c) override {
    return escribir([&](Con& bd) {
      return bd.sql("INSERT INTO cuentas(uid, correo, correo_clave, nombre, hash, creado, activo) "
                    "VALUES($1,$2,$3,$4,$5,$6,$7) ON CONFLICT DO NOTHING",
                    Params().texto(c.uid).texto(c.correo).texto(c.correoClave).texto(c.nombre).texto(c.hash)
                        .entero(c.creado).entero(c.activo))
                 .cambios() == 1;
    });
  }

  std::optional<Cuenta> cuentaPorCorreo(const std::string& correoClave) override {
    return leer([&](Con& bd) {
      auto r = bd.sql("SELECT uid, correo, correo_clave, nombre, hash, creado, activo FROM cuentas "
                      "WHERE correo_clave = $1",
                      Params().texto(correoClave));
      return r.filas() ? std::optional<Cuenta>(cuenta(r)) : std::nullopt;
    });
  }

  std::optional<Cuenta> cuentaPorUid(const std::string& uid) override {
    return leer([&](Con& bd) {
      auto r = bd.sql("SELECT uid, correo, correo_clave, nombre, hash, creado, activo FROM cuentas WHERE uid = $1",
                      Params().texto(uid));
      return r.filas() ? std::optional<Cuenta>(cuenta(r)) : std::nullopt;
    });
  }

  void cambiarNombre(const std::string& uid, const std::string& nombre) override {
    escribir([&](Con& bd) {
      bd.sql("UPDATE cuentas SET nombre = $1 WHERE uid = $2", Params().texto(nombre).texto(uid));
    });
  }

  std::vector<Cuenta> todasLasCuentas() override {
    return leer([&](Con& bd) {
      std::vector<Cuenta> lista;
      auto r = bd.sql("SELECT uid, correo, correo_clave, nombre, hash, creado, activo FROM cuentas ORDER BY creado, uid",
                      Params());
      for (int f = 0; f < r.filas(); ++f) {
        Cuenta c;
        c.uid = r.txt(f, 0), c.correo = r.txt(f, 1), c.correoClave = r.txt(f, 2), c.nombre = r.txt(f, 3);
        c.hash = r.txt(f, 4), c.creado = r.ent(f, 5), c.activo = r.ent(f, 6);
        lista.push_back(std::move(c));
      }
      return lista;
    });
  }

  // ---- Sessions -------------------------------------------------------------------------------

  void crearSesion(const std::string& huella, const std::string& uid, std::int64_t ahora) override {
    escribir([&](Con& bd) {
      bd.sql("INSERT INTO sesiones(huella, uid, creado, usado) VALUES($1,$2,$3,$4)",
             Params().texto(huella).texto(uid).entero(ahora).entero(ahora));
      bd.sql("UPDATE cuentas SET activo = $1 WHERE uid = $2", Params().entero(ahora).texto(uid));
    });
  }

  std::optional<Sesion> sesion(const std::string& huella) override {
    return leer([&](Con& bd) {
      auto r = bd.sql("SELECT uid, creado, usado FROM sesiones WHERE huella = $1", Params().texto(huella));
      if (!r.filas()) return std::optional<Sesion>();
      return std::optional<Sesion>(Sesion{r.txt(0, 0), r.ent(0, 1), r.ent(0, 2)});
    });
  }

  void usarSesion(const std::string& huella, const std::string& uid, std::int64_t ahora) override {
    escribir([&](Con& bd) {
      bd.sql("UPDATE sesiones SET usado = $1 WHERE huella = $2", Params().entero(ahora).texto(huella));
      bd.sql("UPDATE cuentas SET activo = $1 WHERE uid = $2", Params().entero(ahora).texto(uid));
    });
  }

  void borrarSesion(const std::string& huella) override {
    escribir([&](Con& bd) { bd.sql("DELETE FROM sesiones WHERE huella = $1", Params().texto(huella)); });
  }

  // ---- Password reset -------------------------------------------------------------------------

  void crearRecuperacion(const std::string& huella, const std::string& uid, std::int64_t caduca) override {
    escribir([&](Con& bd) {
      bd.sql("INSERT INTO recuperaciones(huella, uid, caduca) VALUES($1,$2,$3)",
             Params().texto(huella).texto(uid).entero(caduca));
    });
  }

  std::optional<Recuperacion> recuperacion(const std::string& huella) override {
    return leer([&](Con& bd) {
      auto r = bd.sql("SELECT uid, caduca FROM recuperaciones WHERE huella = $1", Params().texto(huella));
      if (!r.filas()) return std::optional<Recuperacion>();
      return std::optional<Recuperacion>(Recuperacion{r.txt(0, 0), r.ent(0, 1)});
    });
  }

  bool usarRecuperacion(const std::string& huella, const std::string& hashClave) override {
    return escribir([&](Con& bd) {
      // Taking the code away first, in the same statement that reads it: of two servers using one
      // code at once, only one finds it.
      auto r = bd.sql("DELETE FROM recuperaciones WHERE huella = $1 RETURNING uid", Params().texto(huella));
      if (!r.filas()) return false;
      const std::string uid = r.txt(0, 0);
      // Every code of the account goes, not just this one: a link asked for earlier must not
      // set a password again after this reset.
      bd.sql("DELETE FROM recuperaciones WHERE uid = $1", Params().texto(uid));
      bd.sql("UPDATE cuentas SET hash = $1 WHERE uid = $2", Params().texto(hashClave).texto(uid));
      bd.sql("DELETE FROM sesiones WHERE uid = $1", Params().texto(uid));
      return true;
    });
  }

  // ---- Rate limits ----------------------------------------------------------------------------

  // Counted in the database, so a limit holds over every server sharing it.
  int contarIntentos(const std::string& clave, std::int64_t desde) override {
    return leer([&](Con& bd) {
      auto r = bd.sql("SELECT count(*) FROM intentos WHERE clave = $1 AND en >= $2",
                      Params().texto(clave).entero(desde));
      return r.filas() ? static_cast<int>(r.ent(0, 0)) : 0;
    });
  }

  // A counter is not a payment: its commit does not wait for the disk (a later synchronous commit
  // flushes it along). A crash of the database may forget the last few attempts, nothing else.
  void anotarIntento(const std::string& clave, std::int64_t en) override {
    escribir([&](Con& bd) {
      bd.ejecutar("SET LOCAL synchronous_commit = off");
      bd.sql("INSERT INTO intentos(clave, en) VALUES($1,$2)", Params().texto(clave).entero(en));
    });
  }

  // ---- Documents ------------------------------------------------------------------------------

  ResultadoLote aplicarLote(const std::string& uid, const std::string& etiqueta, const std::vector<Operacion>& ops,
                            std::int64_t ahora) override {
    return aplicarLotes({LoteDe{&uid, &etiqueta, &ops}}, ahora).front();
  }

  std::vector<ResultadoLote> aplicarLotes(const std::vector<LoteDe>& lotes, std::int64_t ahora) override {
    std::vector<std::string> parques;
    for (const auto& l : lotes) parques.push_back(*l.uid);
    return escribir([&](Con& bd) {
      bloquearParques(bd, parques, false);
      std::vector<ResultadoLote> rs;
      for (const auto& l : lotes) rs.push_back(aplicarUno(bd, *l.uid, *l.etiqueta, *l.ops, ahora));
      return rs;
    });
  }

  bool loteAplicado(const std::string& uid, const std::string& etiqueta) override {
    return leer([&](Con& bd) {
      return bd.sql("SELECT 1 FROM lotes WHERE uid = $1 AND etiqueta = $2", Params().texto(uid).texto(etiqueta))
                 .filas() > 0;
    });
  }

  std::vector<Documento> consultar(const std::string& uid, const std::string& coleccion, std::optional<double> desde,
                                   std::optional<double> hasta) override {
    return leer([&](Con& bd) {
      auto r = bd.sql("SELECT id, d, t, actualizado FROM documentos WHERE uid = $1 AND coleccion = $2 "
                      "AND t >= $3::numeric AND t <= $4::numeric ORDER BY t, id",
                      Params().texto(uid).texto(coleccion)
                          .real(desde.value_or(-std::numeric_limits<double>::max()))
                          .real(hasta.value_or(std::numeric_limits<double>::max())));
      std::vector<Documento> docs;
      for (int f = 0; f < r.filas(); ++f) docs.push_back(Documento{r.txt(f, 0), r.txt(f, 1), r.num(f, 2), r.ent(f, 3)});
      return docs;
    });
  }

  std::optional<Documento> documento(const std::string& uid, const std::string& coleccion,
                                     const std::string& id) override {
    return leer([&](Con& bd) {
      auto r = bd.sql("SELECT id, d, t, actualizado FROM documentos WHERE uid = $1 AND coleccion = $2 AND id = $3",
                      Params().texto(uid).texto(coleccion).texto(id));
      if (!r.filas()) return std::optional<Documento>();
      return std::optional<Documento>(Documento{r.txt(0, 0), r.txt(0, 1), r.num(0, 2), r.ent(0, 3)});
    });
  }

  std::vector<std::pair<std::string, Documento>> documentos(
      const std::string& uid, const std::vector<std::pair<std::string, std::string>>& claves) override {
    nlohmann::json cols = nlohmann::json::array(), ids = nlohmann::json::array();
    for (const auto& [c, id] : claves) cols.push_back(c), ids.push_back(id);
    return leer([&](Con& bd) {
      auto r = bd.sql("SELECT d.coleccion, d.id, d.d, d.t, d.actualizado FROM documentos d JOIN "
                      "(SELECT c.value AS coleccion, i.value AS id FROM json_array_elements_text($2::json) "
                      "WITH ORDINALITY AS c(value, n) JOIN json_array_elements_text($3::json) WITH ORDINALITY "
                      "AS i(value, n) USING (n)) k ON d.coleccion = k.coleccion AND d.id = k.id WHERE d.uid = $1",
                      Params().texto(uid).texto(cols.dump()).texto(ids.dump()));
      std::vector<std::pair<std::string, Documento>> docs;
      for (int f = 0; f < r.filas(); ++f)
        docs.emplace_back(r.txt(f, 0), Documento{r.txt(f, 1), r.txt(f, 2), r.num(f, 3), r.ent(f, 4)});
      return docs;
    });
  }

  std::unique_ptr<Exclusiva> exclusiva(const std::vector<std::string>& parques) override {
    std::unique_lock<std::recursive_mutex> l(mEsc_);
    esc_->sanear();
    bloquearParques(*esc_, parques, true);
    return std::make_unique<ExclusivaPg>(std::move(l), *esc_);
  }

  void porTurno(const std::string& clave, const std::function<void()>& f) override {
    // Callers of this server wait in memory first: one connection per key waits on the database.
    Almacen::porTurno(clave, [&] {
      std::unique_ptr<Con> con = tomarTurno();
      struct Devolver {
        AlmacenPostgresql& a;
        std::unique_ptr<Con>& con;
        ~Devolver() {
          // The lock goes with the transaction. It wrote nothing: a failed end leaves what `f`
          // committed as committed (and a lost link dropped the lock already).
          PQclear(PQexec(con->c(), "ROLLBACK"));
          std::lock_guard<std::mutex> l(a.mTurnos_);
          a.turnos_.push_back(std::move(con));
        }
      } devolver{*this, con};
      con->sanear();
      con->ejecutar("BEGIN");
      con->sql("SELECT pg_advisory_xact_lock($1::integer, hashtext($2))", Params().entero(CLASE_TURNO).texto(clave));
      f();
    });
  }

  void alCambiarFuera(std::function<void(const CambioAjeno&)> f) override {
    std::lock_guard<std::mutex> l(mFuera_);
    fuera_ = std::move(f);
  }

  // ---- Error reports --------------------------------------------------------------------------

  void anotarIncidencia(const Incidencia& i, const std::string& uid, std::int64_t ahora,
                        std::size_t maximo) override {
    escribir([&](Con& bd) {
      // SET expressions see the row as it was, so `estado` in the CASE is the old state.
      bd.sql("INSERT INTO incidencias(huella, mensaje, origen, donde, plataforma, version, ruta, pila, veces, primera, "
             "ultima) VALUES($1,$2,$3,$4,$5,$6,$7,$8,1,$9,$10) ON CONFLICT(huella) DO UPDATE SET "
             "plataforma = excluded.plataforma, version = excluded.version, ruta = excluded.ruta, "
             "pila = excluded.pila, veces = incidencias.veces + 1, ultima = excluded.ultima, "
             "reabierta = CASE WHEN incidencias.estado = 'resuelta' THEN 1 ELSE incidencias.reabierta END, "
             "estado = 'abierta'",
             Params().texto(i.huella).texto(i.mensaje).texto(i.origen).texto(i.donde).texto(i.plataforma)
                 .texto(i.version).texto(i.ruta).texto(i.pila).entero(ahora).entero(ahora));
      if (!uid.empty())
        bd.sql("INSERT INTO incidencia_uids(huella, uid) VALUES($1,$2) ON CONFLICT DO NOTHING",
               Params().texto(i.huella).texto(uid));
      // The group just reported stays, with the most recent of the others.
      bd.sql("DELETE FROM incidencias WHERE huella IN (SELECT huella FROM incidencias WHERE huella <> $1 "
             "ORDER BY ultima DESC, huella OFFSET $2)",
             Params().texto(i.huella).entero(std::max<std::int64_t>(0, static_cast<std::int64_t>(maximo) - 1)));
    });
  }

  std::vector<Incidencia> incidencias() override {
    return leer([&](Con& bd) {
      std::vector<Incidencia> lista;
      auto r = bd.sql("SELECT huella, mensaje, origen, donde, plataforma, version, ruta, pila, veces, primera, ultima, "
                      "estado, reabierta FROM incidencias ORDER BY ultima DESC");
      for (int f = 0; f < r.filas(); ++f) {
        Incidencia i;
        i.huella = r.txt(f, 0), i.mensaje = r.txt(f, 1), i.origen = r.txt(f, 2), i.donde = r.txt(f, 3);
        i.plataforma = r.txt(f, 4), i.version = r.txt(f, 5), i.ruta = r.txt(f, 6), i.pila = r.txt(f, 7);
        i.veces = r.ent(f, 8), i.primera = r.ent(f, 9), i.ultima = r.ent(f, 10), i.estado = r.txt(f, 11);
        i.reabierta = r.ent(f, 12) != 0;
        lista.push_back(std::move(i));
      }
      for (auto& i : lista) {
        auto u = bd.sql("SELECT uid FROM incidencia_uids WHERE huella = $1 ORDER BY uid", Params().texto(i.huella));
        for (int f = 0; f < u.filas(); ++f) i.uids.push_back(u.txt(f, 0));
      }
      return lista;
    });
  }

  void resolverIncidencia(const std::string& huella, bool resuelta) override {
    escribir([&](Con& bd) {
      bd.sql("UPDATE incidencias SET estado = $1 WHERE huella = $2",
             Params().texto(resuelta ? "resuelta" : "abierta").texto(huella));
    });
  }

  // ---- Support --------------------------------------------------------------------------------

  void crearConsulta(const Consulta& c) override {
    escribir([&](Con& bd) {
      Params p;
      p.texto(c.id);
      if (c.uid.empty()) p.nulo(); else p.texto(c.uid);
      p.texto(c.correo).texto(c.nombre).texto(c.parque).texto(c.asunto).texto(c.estado).entero(c.creado)
          .entero(c.actualizado).entero(c.noLeido).entero(c.noLeidoQuelmo).texto(c.plataforma).texto(c.version)
          .texto(c.ruta).texto(c.tecnico);
      bd.sql("INSERT INTO consultas(id, uid, correo, nombre, parque, asunto, estado, creado, actualizado, no_leido, "
             "no_leido_quelmo, plataforma, version, ruta, tecnico) "
             "VALUES($1,$2,$3,$4,$5,$6,$7,$8,$9,$10,$11,$12,$13,$14,$15)",
             p);
      for (const auto& m : c.mensajes) insertarMensaje(bd, c.id, m);
    });
  }

  // The UPDATE locks the conversation's row until commit, so two servers adding to one
  // conversation number their messages one after the other.
  bool anadirMensajeParque(const std::string& id, const std::string& uid, const MensajeSoporte& m) override {
    return escribir([&](Con& bd) {
      auto r = bd.sql("UPDATE consultas SET estado = 'abierto', actualizado = $1, no_leido_quelmo = 1 "
                      "WHERE id = $2 AND uid = $3",
                      Params().entero(m.en).texto(id).texto(uid));
      if (r.cambios() != 1) return false;
      insertarMensaje(bd, id, m);
      return true;
    });
  }

  bool anadirRespuestaQuelmo(const std::string& id, const MensajeSoporte& m) override {
    return escribir([&](Con& bd) {
      auto r = bd.sql("UPDATE consultas SET estado = 'respondido', actualizado = $1, no_leido = 1, "
                      "no_leido_quelmo = 0 WHERE id = $2",
                      Params().entero(m.en).texto(id));
      if (r.cambios() != 1) return false;
      insertarMensaje(bd, id, m);
      return true;
    });
  }

  std::vector<Consulta> consultasDe(const std::string& uid) override {
    return leer([&](Con& bd) {
      std::vector<Consulta> lista;
      auto r = bd.sql("SELECT id, uid, correo, nombre, parque, asunto, estado, creado, actualizado, no_leido, "
                      "no_leido_quelmo, plataforma, version, ruta, tecnico FROM consultas WHERE uid = $1 "
                      "ORDER BY actualizado DESC, id",
                      Params().texto(uid));
      for (int f = 0; f < r.filas(); ++f) {
        Consulta c;
        c.id = r.txt(f, 0), c.uid = r.txt(f, 1), c.correo = r.txt(f, 2), c.nombre = r.txt(f, 3);
        c.parque = r.txt(f, 4), c.asunto = r.txt(f, 5), c.estado = r.txt(f, 6), c.creado = r.ent(f, 7);
        c.actualizado = r.ent(f, 8), c.noLeido = r.ent(f, 9) != 0, c.noLeidoQuelmo = r.ent(f, 10) != 0;
        c.plataforma = r.txt(f, 11), c.version = r.txt(f, 12), c.ruta = r.txt(f, 13), c.tecnico = r.txt(f, 14);
        lista.push_back(std::move(c));
      }
      for (auto& c : lista) {
        auto m = bd.sql("SELECT de, en, texto FROM mensajes WHERE consulta = $1 ORDER BY n", Params().texto(c.id));
        for (int f = 0; f < m.filas(); ++f) c.mensajes.push_back(MensajeSoporte{m.txt(f, 0), m.ent(f, 1), m.txt(f, 2)});
      }
      return lista;
    });
  }

  void marcarLeidas(const std::string& uid) override {
    escribir([&](Con& bd) { bd.sql("UPDATE consultas SET no_leido = 0 WHERE uid = $1", Params().texto(uid)); });
  }

  std::vector<Consulta> todasLasConsultas() override {
    return leer([&](Con& bd) {
      std::vector<Consulta> lista;
      std::unordered_map<std::string, std::size_t> donde;
      auto r = bd.sql("SELECT id, uid, correo, nombre, parque, asunto, estado, creado, actualizado, no_leido, "
                      "no_leido_quelmo, plataforma, version, ruta, tecnico FROM consultas ORDER BY actualizado DESC, id",
                      Params());
      for (int f = 0; f < r.filas(); ++f) {
        Consulta c;
        c.id = r.txt(f, 0), c.uid = r.txt(f, 1), c.correo = r.txt(f, 2), c.nombre = r.txt(f, 3);
        c.parque = r.txt(f, 4), c.asunto = r.txt(f, 5), c.estado = r.txt(f, 6), c.creado = r.ent(f, 7);
        c.actualizado = r.ent(f, 8), c.noLeido = r.ent(f, 9) != 0, c.noLeidoQuelmo = r.ent(f, 10) != 0;
        c.plataforma = r.txt(f, 11), c.version = r.txt(f, 12), c.ruta = r.txt(f, 13), c.tecnico = r.txt(f, 14);
        donde[c.id] = lista.size();
        lista.push_back(std::move(c));
      }
      // One pass over every message rather than one query per conversation.
      auto m = bd.sql("SELECT consulta, de, en, texto FROM mensajes ORDER BY consulta, n", Params());
      for (int f = 0; f < m.filas(); ++f)
        if (auto it = donde.find(m.txt(f, 0)); it != donde.end())
          lista[it->second].mensajes.push_back(MensajeSoporte{m.txt(f, 1), m.ent(f, 2), m.txt(f, 3)});
      return lista;
    });
  }

  bool leidaPorQuelmo(const std::string& id) override {
    return escribir([&](Con& bd) {
      return bd.sql("UPDATE consultas SET no_leido_quelmo = 0 WHERE id = $1", Params().texto(id)).cambios() == 1;
    });
  }

  bool estadoConsulta(const std::string& id, const std::string& estado) override {
    return escribir([&](Con& bd) {
      return bd.sql("UPDATE consultas SET estado = $1 WHERE id = $2", Params().texto(estado).texto(id)).cambios() == 1;
    });
  }

  void limpiar(std::int64_t ahora, std::int64_t sesionMs, std::int64_t etiquetasMs) override {
    escribir([&](Con& bd) {
      bd.sql("DELETE FROM intentos WHERE en < $1", Params().entero(ahora - 24LL * 3600 * 1000));
      bd.sql("DELETE FROM recuperaciones WHERE caduca < $1", Params().entero(ahora));
      bd.sql("DELETE FROM lotes WHERE actualizado < $1", Params().entero(ahora - etiquetasMs));
      bd.sql("DELETE FROM sesiones WHERE usado < $1", Params().entero(ahora - sesionMs));
    });
  }

 private:
  std::string conexion_;
  std::string instancia_;  // names this server's notices, so it skips its own
  std::recursive_mutex mEsc_;  // recursive: a batch is applied while its exclusiva is held
  std::unique_ptr<Con> esc_;
  std::mutex mLect_;
  std::condition_variable hayLibre_;
  std::vector<std::unique_ptr<Con>> libres_;
  std::size_t abiertas_ = 0;  // reading connections open, at most LECTORAS
  static constexpr std::size_t LECTORAS = 4;
  std::mutex mTurnos_;
  std::vector<std::unique_ptr<Con>> turnos_;  // idle connections for turns, opened as needed
  std::mutex mFuera_;
  std::function<void(const CambioAjeno&)> fuera_;
  std::atomic<bool> parar_{false};
  int despertar_ = -1;  // eventfd: wakes the listener at once when the store closes
  std::thread oyente_;

  static Cuenta cuenta(const Res& r) {
    Cuenta c;
    c.uid = r.txt(0, 0), c.correo = r.txt(0, 1), c.correoClave = r.txt(0, 2), c.nombre = r.txt(0, 3);
    c.hash = r.txt(0, 4), c.creado = r.ent(0, 5), c.activo = r.ent(0, 6);
    return c;
  }

  ResultadoLote aplicarUno(Con& bd, const std::string& uid, const std::string& etiqueta,
                           const std::vector<Operacion>& ops, std::int64_t ahora) {
    if (!etiqueta.empty()) {
      auto r = bd.sql("SELECT actualizado FROM lotes WHERE uid = $1 AND etiqueta = $2",
                      Params().texto(uid).texto(etiqueta));
      if (r.filas()) return ResultadoLote{true, r.ent(0, 0)};
    }
    // What the batch leaves in each record (a later operation on a record replaces an earlier
    // one), in at most two statements whatever its size: each statement is a round trip to the
    // database, and a batch of hundreds of records one by one spent its time on them.
    std::vector<const Operacion*> finales;
    std::map<std::pair<std::string, std::string>, std::size_t> donde;
    for (const auto& op : ops) {
      if (op.tipo != Operacion::Tipo::Poner && op.tipo != Operacion::Tipo::Borrar)
        throw std::logic_error("operación sin resolver en el almacén");
      auto [it, nueva] = donde.emplace(std::make_pair(op.coleccion, op.id), finales.size());
      if (nueva) finales.push_back(&op);
      else finales[it->second] = &op;
    }
    nlohmann::json borrar = nlohmann::json::array(), poner = nlohmann::json::array();
    for (const Operacion* op : finales) {
      if (op->tipo == Operacion::Tipo::Borrar) {
        borrar.push_back({op->coleccion, op->id});
      } else {
        Params t;
        t.numero(op->t);
        poner.push_back({op->coleccion, op->id, op->d, std::string(t.punteros().front())});
      }
    }
    if (!borrar.empty())
      bd.sql("DELETE FROM documentos d USING json_array_elements($2::json) AS k "
             "WHERE d.uid = $1 AND d.coleccion = k->>0 AND d.id = k->>1",
             Params().texto(uid).texto(borrar.dump()));
    if (!poner.empty())
      bd.sql("INSERT INTO documentos(uid, coleccion, id, d, t, actualizado) "
             "SELECT $1, k->>0, k->>1, k->>2, (k->>3)::numeric, $3 FROM json_array_elements($2::json) AS k "
             "ON CONFLICT(uid, coleccion, id) DO UPDATE SET d = excluded.d, t = excluded.t, "
             "actualizado = excluded.actualizado",
             Params().texto(uid).texto(poner.dump()).entero(ahora));
    if (!etiqueta.empty())
      bd.sql("INSERT INTO lotes(uid, etiqueta, actualizado) VALUES($1,$2,$3)",
             Params().texto(uid).texto(etiqueta).entero(ahora));
    avisar(bd, uid, etiqueta, ops, ahora);
    return ResultadoLote{false, ahora};
  }

  // The notice of a batch: {"s": instance, "p": park, "e": tag or null, "a": stamp, "n": part,
  // "k": [[collection, id], …]}, split so that each stays under the payload limit. It is sent
  // inside the batch's transaction: PostgreSQL delivers it on commit, never for a rollback.
  void avisar(Con& bd, const std::string& uid, const std::string& etiqueta, const std::vector<Operacion>& ops,
              std::int64_t ahora) {
    nlohmann::json base = {{"s", instancia_}, {"p", uid}, {"e", etiqueta.empty() ? nlohmann::json() : nlohmann::json(etiqueta)},
                           {"a", ahora}};
    const std::size_t fijo = base.dump().size() + 32;
    nlohmann::json claves = nlohmann::json::array();
    std::size_t tam = fijo;
    int parte = 0;
    auto enviar = [&] {
      nlohmann::json aviso = base;
      aviso["n"] = parte++;
      aviso["k"] = std::move(claves);
      bd.sql("SELECT pg_notify($1, $2)",
             Params().texto(CANAL).texto(aviso.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace)));
      claves = nlohmann::json::array();
      tam = fijo;
    };
    for (const auto& op : ops) {
      nlohmann::json k = nlohmann::json::array({op.coleccion, op.id});
      const std::size_t n = k.dump().size() + 1;
      if (!claves.empty() && tam + n > MAXIMO_AVISO) enviar();
      claves.push_back(std::move(k));
      tam += n;
    }
    if (!claves.empty()) enviar();
  }

  static void insertarMensaje(Con& bd, const std::string& id, const MensajeSoporte& m) {
    bd.sql("INSERT INTO mensajes(consulta, n, de, en, texto) "
           "VALUES($1, (SELECT coalesce(max(n), 0) + 1 FROM mensajes WHERE consulta = $1), $2, $3, $4)",
           Params().texto(id).texto(m.de).entero(m.en).texto(m.texto));
  }

  // Runs `f` in one transaction on the writing connection; any exception rolls everything back.
  template <class F>
  auto escribir(F f) -> decltype(f(std::declval<Con&>())) {
    std::lock_guard<std::recursive_mutex> l(mEsc_);
    esc_->sanear();
    esc_->ejecutar("BEGIN");
    try {
      if constexpr (std::is_void_v<decltype(f(*esc_))>) {
        f(*esc_);
        esc_->ejecutar("COMMIT");
      } else {
        auto r = f(*esc_);
        esc_->ejecutar("COMMIT");
        return r;
      }
    } catch (...) {
      PQclear(PQexec(esc_->c(), "ROLLBACK"));
      throw;
    }
  }

  std::unique_ptr<Con> tomarTurno() {
    {
      std::lock_guard<std::mutex> l(mTurnos_);
      if (!turnos_.empty()) {
        auto con = std::move(turnos_.back());
        turnos_.pop_back();
        return con;
      }
    }
    return std::make_unique<Con>(conexion_);
  }

  // Runs `f` on a reading connection from the pool (opened when none is free, up to LECTORAS),
  // in one read-only transaction that sees one snapshot.
  template <class F>
  auto leer(F f) -> decltype(f(std::declval<Con&>())) {
    std::unique_ptr<Con> bd;
    {
      std::unique_lock<std::mutex> l(mLect_);
      hayLibre_.wait(l, [&] { return !libres_.empty() || abiertas_ < LECTORAS; });
      if (!libres_.empty()) {
        bd = std::move(libres_.back());
        libres_.pop_back();
      } else {
        ++abiertas_;
      }
    }
    if (!bd) {
      try {
        bd = std::make_unique<Con>(conexion_);
      } catch (...) {
        std::lock_guard<std::mutex> l(mLect_);
        --abiertas_;
        hayLibre_.notify_one();
        throw;
      }
    }
    struct Devolver {
      AlmacenPostgresql& a;
      std::unique_ptr<Con>& bd;
      ~Devolver() {
        PQclear(PQexec(bd->c(), "COMMIT"));
        std::lock_guard<std::mutex> l(a.mLect_);
        a.libres_.push_back(std::move(bd));
        a.hayLibre_.notify_one();
      }
    } devolver{*this, bd};
    bd->sanear();
    bd->ejecutar("BEGIN ISOLATION LEVEL REPEATABLE READ READ ONLY");
    return f(*bd);
  }

  // Several servers may start at once on a new database: the steps run under an advisory lock,
  // and each reads the version only once it holds it.
  void migrar() {
    escribir([&](Con& bd) {
      bd.sql("SELECT pg_advisory_xact_lock($1)", Params().entero(CERROJO_MIGRAR));
      bd.ejecutar("CREATE TABLE IF NOT EXISTS quelmo_version (version INTEGER NOT NULL)");
      auto r = bd.sql("SELECT version FROM quelmo_version");
      int version = r.filas() ? static_cast<int>(r.ent(0, 0)) : 0;
      if (!r.filas()) bd.ejecutar("INSERT INTO quelmo_version(version) VALUES(0)");
      const int total = static_cast<int>(std::size(MIGRACIONES));
      if (version > total)
        throw std::runtime_error("La base de datos PostgreSQL es de una versión más nueva del servidor; "
                                 "actualiza quelmo-servidor.");
      for (int v = version; v < total; ++v) {
        bd.ejecutar(MIGRACIONES[v]);
        bd.sql("UPDATE quelmo_version SET version = $1", Params().entero(v + 1));
      }
    });
  }

  // The listening connection: waits on its socket (and on the store's closing), hands each notice from another server to the records, and opens itself again when
  // the link drops.
  void escucharFuera() {
    std::unique_ptr<Con> con;
    bool perdida = false;  // the link dropped: what was sent meanwhile went unheard
    while (!parar_) {
      try {
        if (!con) {
          con = std::make_unique<Con>(conexion_);
          con->ejecutar("LISTEN quelmo_cambios");
          if (perdida) {
            perdida = false;
            registrar("PostgreSQL: escucha de cambios recuperada; las conexiones en vivo vuelven a empezar.");
            avisarFuera(CambioAjeno{});
          }
        }
        pollfd p[2] = {{PQsocket(con->c()), POLLIN, 0}, {despertar_, POLLIN, 0}};
        if (p[0].fd < 0) throw std::runtime_error("conexión perdida");
        if (::poll(p, 2, 1000) <= 0 || parar_) continue;
        if (!PQconsumeInput(con->c())) throw std::runtime_error(sinSaltos(PQerrorMessage(con->c())));
        while (PGnotify* n = PQnotifies(con->c())) {
          std::string carga = n->extra ? n->extra : "";
          PQfreemem(n);
          recibirAviso(carga);
        }
      } catch (const std::exception& e) {
        if (parar_) break;
        registrar(std::string("PostgreSQL: se perdió la escucha de cambios de otros servidores (") + e.what() +
                  "); vuelvo a conectar.");
        con.reset();
        perdida = true;
        for (int i = 0; i < 4 && !parar_; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(250));
      }
    }
  }

  void recibirAviso(const std::string& carga) {
    CambioAjeno c;
    try {
      auto j = nlohmann::json::parse(carga);
      if (j.value("s", "") == instancia_) return;  // this server's own write: already fanned out
      c.parque = j.at("p").get<std::string>();
      if (j.at("e").is_string()) c.etiqueta = j["e"].get<std::string>();
      c.actualizado = j.at("a").get<std::int64_t>();
      for (const auto& k : j.at("k")) c.claves.emplace_back(k.at(0).get<std::string>(), k.at(1).get<std::string>());
    } catch (const std::exception& e) {
      registrar(std::string("PostgreSQL: aviso de cambio ilegible: ") + e.what());
      return;
    }
    avisarFuera(c);
  }

  void avisarFuera(const CambioAjeno& c) {
    std::lock_guard<std::mutex> l(mFuera_);
    if (!fuera_) return;
    try {
      fuera_(c);
    } catch (const std::exception& e) {
      registrar(std::string("No se pudo difundir un cambio de otro servidor: ") + e.what());
    }
  }
};

}  // namespace

std::unique_ptr<Almacen> abrirAlmacenPostgresql(const std::string& conexion) {
  return std::make_unique<AlmacenPostgresql>(conexion);
}

bool esPostgresql(const std::string& almacen) {
  return almacen.rfind("postgresql://", 0) == 0 || almacen.rfind("postgres://", 0) == 0;
}

std::unique_ptr<Almacen> abrirAlmacen(const std::string& almacen, const std::filesystem::path& carpeta) {
  if (esPostgresql(almacen)) return abrirAlmacenPostgresql(almacen);
  return abrirAlmacenSqlite(carpeta);
}

}  // namespace quelmo
