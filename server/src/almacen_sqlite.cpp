// The embedded store: one SQLite file in WAL mode. One connection writes (behind a mutex, since
// SQLite has a single writer anyway) and a small pool of connections reads at the same time.
#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include <condition_variable>
#include <cstring>
#include <limits>
#include <mutex>
#include <stdexcept>
#include <string_view>
#include <unordered_map>

#include "almacen.h"

namespace quelmo {
namespace fs = std::filesystem;

namespace {

// Schema history. Each step runs once, in order, inside a transaction; the file's user_version
// says how many have run. Never edit a step that has shipped: add a new one.
const char* const MIGRACIONES[] = {
    R"sql(
CREATE TABLE cuentas (
  uid TEXT PRIMARY KEY,
  correo TEXT NOT NULL,
  correo_clave TEXT NOT NULL UNIQUE,
  nombre TEXT NOT NULL DEFAULT '',
  hash TEXT NOT NULL,
  creado INTEGER NOT NULL,
  activo INTEGER NOT NULL
);
CREATE TABLE sesiones (
  huella TEXT PRIMARY KEY,
  uid TEXT NOT NULL REFERENCES cuentas(uid) ON DELETE CASCADE,
  creado INTEGER NOT NULL,
  usado INTEGER NOT NULL
) WITHOUT ROWID;
CREATE INDEX sesiones_uid ON sesiones(uid);
CREATE TABLE recuperaciones (
  huella TEXT PRIMARY KEY,
  uid TEXT NOT NULL REFERENCES cuentas(uid) ON DELETE CASCADE,
  caduca INTEGER NOT NULL
) WITHOUT ROWID;
CREATE TABLE intentos (clave TEXT NOT NULL, en INTEGER NOT NULL);
CREATE INDEX intentos_clave ON intentos(clave, en);
CREATE TABLE documentos (
  uid TEXT NOT NULL,
  coleccion TEXT NOT NULL,
  id TEXT NOT NULL,
  d TEXT NOT NULL,
  t NUMERIC NOT NULL,
  actualizado INTEGER NOT NULL,
  UNIQUE (uid, coleccion, id)
);
CREATE INDEX documentos_t ON documentos(uid, coleccion, t);
CREATE TABLE lotes (
  uid TEXT NOT NULL,
  etiqueta TEXT NOT NULL,
  actualizado INTEGER NOT NULL,
  PRIMARY KEY (uid, etiqueta)
) WITHOUT ROWID;
CREATE INDEX lotes_actualizado ON lotes(actualizado);
CREATE TABLE incidencias (
  huella TEXT PRIMARY KEY,
  mensaje TEXT NOT NULL, origen TEXT NOT NULL, donde TEXT NOT NULL, plataforma TEXT NOT NULL,
  version TEXT NOT NULL, ruta TEXT NOT NULL, pila TEXT NOT NULL,
  veces INTEGER NOT NULL, primera INTEGER NOT NULL, ultima INTEGER NOT NULL,
  estado TEXT NOT NULL DEFAULT 'abierta',
  reabierta INTEGER NOT NULL DEFAULT 0
);
CREATE TABLE incidencia_uids (
  huella TEXT NOT NULL REFERENCES incidencias(huella) ON DELETE CASCADE,
  uid TEXT NOT NULL,
  PRIMARY KEY (huella, uid)
) WITHOUT ROWID;
CREATE TABLE consultas (
  id TEXT PRIMARY KEY,
  uid TEXT,
  correo TEXT NOT NULL, nombre TEXT NOT NULL, parque TEXT NOT NULL, asunto TEXT NOT NULL,
  estado TEXT NOT NULL,
  creado INTEGER NOT NULL, actualizado INTEGER NOT NULL,
  no_leido INTEGER NOT NULL, no_leido_quelmo INTEGER NOT NULL,
  plataforma TEXT NOT NULL, version TEXT NOT NULL, ruta TEXT NOT NULL, tecnico TEXT NOT NULL
);
CREATE INDEX consultas_uid ON consultas(uid, actualizado);
CREATE TABLE mensajes (
  consulta TEXT NOT NULL REFERENCES consultas(id) ON DELETE CASCADE,
  n INTEGER NOT NULL,
  de TEXT NOT NULL,
  en INTEGER NOT NULL,
  texto TEXT NOT NULL,
  PRIMARY KEY (consulta, n)
) WITHOUT ROWID;
)sql",
};

// Callers pass the handle right after a failed call, because sqlite3_errmsg describes the latest
// one on that connection. Being noreturn, it lets Sql::fila() end on this call without a return
// value.
[[noreturn]] void fallar(sqlite3* h, const char* que) {
  throw std::runtime_error(std::string("SQLite (") + que + "): " + (h ? sqlite3_errmsg(h) : "sin conexión"));
}

// One connection with its prepared statements kept for reuse.
class Bd {
 public:
  // NOMUTEX turns off SQLite's own locking of the connection, so a Bd may be used by one thread at
  // a time. AlmacenSqlite keeps to that: the writing one is used under mEsc_, and a reading one
  // leaves the pool while in use.
  explicit Bd(const fs::path& archivo) {
    if (sqlite3_open_v2(archivo.c_str(), &h_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX,
                        nullptr) != SQLITE_OK) {
      // SQLite usually hands back a handle even when opening fails. The message belongs to that
      // handle, so it is copied before the close, and the close is done here because a constructor
      // that throws never reaches the destructor.
      std::string e = h_ ? sqlite3_errmsg(h_) : "sin memoria";
      sqlite3_close(h_);
      throw std::runtime_error("No se puede abrir la base de datos " + archivo.string() + ": " + e);
    }
    sqlite3_extended_result_codes(h_, 1);
    // WAL lets readers go on while the one writer commits. synchronous=FULL makes every commit
    // wait until the write-ahead log is on disk: a batch is acknowledged to a device only after
    // its commit, and the device then forgets its copy of the write, so an acknowledged write must
    // survive not only a crash of this process (NORMAL would do) but a power cut or kernel crash
    // of the machine, which under NORMAL could roll back the last commits.
    ejecutar("PRAGMA busy_timeout = 10000");
    ejecutar("PRAGMA journal_mode = WAL");
    ejecutar("PRAGMA synchronous = FULL");
    ejecutar("PRAGMA foreign_keys = ON");
  }
  // Statements go first: sqlite3_close refuses to close a connection that still has unfinalized
  // ones.
  ~Bd() {
    for (auto& [k, s] : cache_) sqlite3_finalize(s);
    sqlite3_close(h_);
  }
  Bd(const Bd&) = delete;
  Bd& operator=(const Bd&) = delete;

  sqlite3* h() { return h_; }

  void ejecutar(const char* sql) {
    char* error = nullptr;
    if (sqlite3_exec(h_, sql, nullptr, nullptr, &error) != SQLITE_OK) {
      std::string e = error ? error : "?";
      sqlite3_free(error);
      throw std::runtime_error(std::string("SQLite: ") + e);
    }
  }

  // The cache keeps a view of the text, not a copy, so `sql` must outlive this object; a string
  // built at run time would leave a dangling key. The same text gives the same statement, so two
  // live Sql objects with equal text on one connection would disturb each other's parameters and
  // rows.
  sqlite3_stmt* preparar(std::string_view sql) {
    auto it = cache_.find(sql);
    if (it != cache_.end()) return it->second;
    sqlite3_stmt* s = nullptr;
    if (sqlite3_prepare_v3(h_, sql.data(), static_cast<int>(sql.size()), SQLITE_PREPARE_PERSISTENT, &s, nullptr) !=
        SQLITE_OK)
      fallar(h_, "preparar");
    // Reached only after a successful prepare, so the cache never holds a null statement.
    cache_.emplace(sql, s);
    return s;
  }

 private:
  sqlite3* h_ = nullptr;
  std::unordered_map<std::string_view, sqlite3_stmt*> cache_;  // keys are the string literals below
};

// A statement in use: parameters bound by position in call order; reset when it goes out of scope.
class Sql {
 public:
  Sql(Bd& bd, std::string_view sql) : bd_(bd), s_(bd.preparar(sql)) {}
  // A reset keeps the bound values, hence the separate clear before the cached statement is used
  // again. The reset also ends a SELECT that was not read to its last row, as in the lookups that
  // call fila() once. Its result is ignored because a failed step has already thrown from fila().
  ~Sql() {
    sqlite3_reset(s_);
    sqlite3_clear_bindings(s_);
  }
  // SQLite numbers parameters from 1, so n_ is raised before use. TRANSIENT makes SQLite take its
  // own copy, so `v` may be a temporary. An empty std::string still has a non-null pointer and is
  // bound as '' rather than NULL.
  Sql& texto(std::string_view v) {
    revisar(sqlite3_bind_text(s_, ++n_, v.data(), static_cast<int>(v.size()), SQLITE_TRANSIENT));
    return *this;
  }
  Sql& entero(std::int64_t v) {
    revisar(sqlite3_bind_int64(s_, ++n_, v));
    return *this;
  }
  Sql& real(double v) {
    revisar(sqlite3_bind_double(s_, ++n_, v));
    return *this;
  }
  Sql& nulo() {
    revisar(sqlite3_bind_null(s_, ++n_));
    return *this;
  }
  // Keeps whole numbers exact as long as they fit SQLite's signed 64 bits. A value that is not a
  // number is bound as 0, since the column it goes to, documentos.t, is NOT NULL.
  Sql& numero(const nlohmann::json& v) {
    // Unsigned first: is_number_integer() is true for unsigned values too.
    if (v.is_number_unsigned()) {
      // The comparison is made in unsigned form to avoid overflow: 9223372036854775807 is still
      // bound as an integer, while 9223372036854775808 goes in as a double and may lose its last
      // digits in larger values.
      const auto u = v.get<std::uint64_t>();
      return u <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())
                 ? entero(static_cast<std::int64_t>(u))
                 : real(static_cast<double>(u));
    }
    if (v.is_number_integer()) return entero(v.get<std::int64_t>());
    if (v.is_number()) return real(v.get<double>());
    return entero(0);
  }
  // True means a row is ready for txt(), ent() and num(); false means the statement has finished.
  // Do not call it again after false: SQLite would start the statement over, and a write would run
  // twice.
  bool fila() {
    int r = sqlite3_step(s_);
    if (r == SQLITE_ROW) return true;
    if (r == SQLITE_DONE) return false;
    fallar(bd_.h(), "paso");
  }
  // Runs the statement to its end and drops any rows. The writes in this class return none, so for
  // them it is a single step.
  void hecho() {
    while (fila()) {
    }
  }
  // The text is fetched before its length because sqlite3_column_bytes then counts the bytes of
  // that same text form. Using the length keeps embedded zero bytes. NULL comes back as an empty
  // string, so a consulta stored without uid is read with an empty one.
  std::string txt(int i) {
    auto p = reinterpret_cast<const char*>(sqlite3_column_text(s_, i));
    return p ? std::string(p, sqlite3_column_bytes(s_, i)) : std::string();
  }
  std::int64_t ent(int i) { return sqlite3_column_int64(s_, i); }
  // The type is asked of the stored value, not of what was bound: a NUMERIC column turns 12.0 into
  // the integer 12, which comes back as a JSON integer, while 12.5 stays a double.
  nlohmann::json num(int i) {
    if (sqlite3_column_type(s_, i) == SQLITE_INTEGER) return sqlite3_column_int64(s_, i);
    return sqlite3_column_double(s_, i);
  }
  bool esNulo(int i) { return sqlite3_column_type(s_, i) == SQLITE_NULL; }
  // Counts the rows of the connection's latest finished INSERT, UPDATE or DELETE, so read it right
  // after hecho() and before any other write. Matched rows count even when the new value equals
  // the old; rows removed by a cascade do not.
  int cambios() { return sqlite3_changes(bd_.h()); }

 private:
  void revisar(int r) {
    if (r != SQLITE_OK) fallar(bd_.h(), "parámetro");
  }
  Bd& bd_;
  sqlite3_stmt* s_;
  int n_ = 0;
};

class AlmacenSqlite final : public Almacen {
 public:
  // The order matters: the folder and file exist with their modes before SQLite opens them, the
  // writer migrates the schema, and only then do the readers open, so no reader meets a half-built
  // database.
  explicit AlmacenSqlite(const fs::path& carpeta) {
    crearCarpetaPrivada(carpeta);
    archivo_ = carpeta / "quelmo.db";
    // The database holds password hashes and every park's records: readable by the server's
    // user only. SQLite gives the -wal and -shm files the mode of the database file.
    for (const char* sufijo : {"", "-wal", "-shm"}) {
      fs::path f = archivo_;
      f += sufijo;
      // Only the database file is created here; an empty file is a valid new database to SQLite.
      // The other two may not exist, and then the chmod below simply has no effect.
      if (*sufijo == '\0') {
        // The mode counts only when the file is created; the chmod below covers one that already
        // existed. This descriptor is closed before SQLite opens the file, because closing any
        // descriptor of a file drops the POSIX locks the process holds on it.
        int fd = ::open(f.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (fd < 0)
          throw std::runtime_error("No se puede abrir la base de datos " + f.string() + ": " + std::strerror(errno));
        ::close(fd);
      }
      ::chmod(f.c_str(), 0600);
    }
    esc_ = std::make_unique<Bd>(archivo_);
    migrar();
    // Four connections allow four reads at once; a fifth waits in leer() until one is returned.
    for (int i = 0; i < 4; ++i) libres_.push_back(std::make_unique<Bd>(archivo_));
  }

  // ---- Accounts -------------------------------------------------------------------------------

  bool crearCuenta(const Cuenta& c) override {
    // DO NOTHING covers both unique columns, so a taken uid or a taken correo_clave gives zero
    // changes and false instead of an exception. The insert itself is the check, which leaves no
    // gap between looking and writing.
    return escribir([&](Bd& bd) {
      Sql q(bd, "INSERT INTO cuentas(uid, correo, correo_clave, nombre, hash, creado, activo) "
                "VALUES(?,?,?,?,?,?,?) ON CONFLICT DO NOTHING");
      q.texto(c.uid).texto(c.correo).texto(c.correoClave).texto(c.nombre).texto(c.hash).entero(c.creado).entero(c.activo);
      q.hecho();
      return q.cambios() == 1;
    });
  }

  std::optional<Cuenta> cuentaPorCorreo(const std::string& correoClave) override {
    return leer([&](Bd& bd) {
      // cuenta() reads the columns by position, so this list, and the same one in the other
      // account queries, must keep its order.
      Sql q(bd, "SELECT uid, correo, correo_clave, nombre, hash, creado, activo FROM cuentas WHERE correo_clave = ?");
      q.texto(correoClave);
      return q.fila() ? std::optional<Cuenta>(cuenta(q)) : std::nullopt;
    });
  }

  std::optional<Cuenta> cuentaPorUid(const std::string& uid) override {
    return leer([&](Bd& bd) {
      Sql q(bd, "SELECT uid, correo, correo_clave, nombre, hash, creado, activo FROM cuentas WHERE uid = ?");
      q.texto(uid);
      return q.fila() ? std::optional<Cuenta>(cuenta(q)) : std::nullopt;
    });
  }

  void cambiarNombre(const std::string& uid, const std::string& nombre) override {
    escribir([&](Bd& bd) { Sql(bd, "UPDATE cuentas SET nombre = ? WHERE uid = ?").texto(nombre).texto(uid).hecho(); });
  }

  std::vector<Cuenta> todasLasCuentas() override {
    return leer([&](Bd& bd) {
      std::vector<Cuenta> lista;
      Sql q(bd, "SELECT uid, correo, correo_clave, nombre, hash, creado, activo FROM cuentas ORDER BY creado, uid");
      while (q.fila()) lista.push_back(cuenta(q));
      return lista;
    });
  }

  // ---- Sessions -------------------------------------------------------------------------------

  void crearSesion(const std::string& huella, const std::string& uid, std::int64_t ahora) override {
    // Both writes share a transaction. A uid with no account breaks the foreign key, and a
    // repeated huella the primary key; either throws and leaves nothing behind.
    escribir([&](Bd& bd) {
      Sql(bd, "INSERT INTO sesiones(huella, uid, creado, usado) VALUES(?,?,?,?)")
          .texto(huella).texto(uid).entero(ahora).entero(ahora).hecho();
      Sql(bd, "UPDATE cuentas SET activo = ? WHERE uid = ?").entero(ahora).texto(uid).hecho();
    });
  }

  std::optional<Sesion> sesion(const std::string& huella) override {
    return leer([&](Bd& bd) {
      Sql q(bd, "SELECT uid, creado, usado FROM sesiones WHERE huella = ?");
      q.texto(huella);
      if (!q.fila()) return std::optional<Sesion>();
      return std::optional<Sesion>(Sesion{q.txt(0), q.ent(1), q.ent(2)});
    });
  }

  void usarSesion(const std::string& huella, const std::string& uid, std::int64_t ahora) override {
    escribir([&](Bd& bd) {
      Sql(bd, "UPDATE sesiones SET usado = ? WHERE huella = ?").entero(ahora).texto(huella).hecho();
      Sql(bd, "UPDATE cuentas SET activo = ? WHERE uid = ?").entero(ahora).texto(uid).hecho();
    });
  }

  void borrarSesion(const std::string& huella) override {
    escribir([&](Bd& bd) { Sql(bd, "DELETE FROM sesiones WHERE huella = ?").texto(huella).hecho(); });
  }

  // ---- Password reset -------------------------------------------------------------------------

  void crearRecuperacion(const std::string& huella, const std::string& uid, std::int64_t caduca) override {
    escribir([&](Bd& bd) {
      Sql(bd, "INSERT INTO recuperaciones(huella, uid, caduca) VALUES(?,?,?)").texto(huella).texto(uid).entero(caduca).hecho();
    });
  }

  std::optional<Recuperacion> recuperacion(const std::string& huella) override {
    // The row is returned with its caduca whether or not that time has passed; it can be found
    // until it is used or limpiar() deletes it.
    return leer([&](Bd& bd) {
      Sql q(bd, "SELECT uid, caduca FROM recuperaciones WHERE huella = ?");
      q.texto(huella);
      if (!q.fila()) return std::optional<Recuperacion>();
      return std::optional<Recuperacion>(Recuperacion{q.txt(0), q.ent(1)});
    });
  }

  bool usarRecuperacion(const std::string& huella, const std::string& hashClave) override {
    // Looking up the code, deleting it and changing the password happen in one write transaction.
    // Writers take turns, so when the same code is used twice at once, the second finds no row and
    // gets false.
    return escribir([&](Bd& bd) {
      std::string uid;
      {
        Sql q(bd, "SELECT uid FROM recuperaciones WHERE huella = ?");
        q.texto(huella);
        if (!q.fila()) return false;
        uid = q.txt(0);
      }
      // Every code of the account goes, not just this one: a link asked for earlier must not
      // set a password again after this reset.
      Sql(bd, "DELETE FROM recuperaciones WHERE uid = ?").texto(uid).hecho();
      Sql(bd, "UPDATE cuentas SET hash = ? WHERE uid = ?").texto(hashClave).texto(uid).hecho();
      // Logs out every device of the account, so sessions opened with the old password end with
      // it.
      Sql(bd, "DELETE FROM sesiones WHERE uid = ?").texto(uid).hecho();
      return true;
    });
  }

  // ---- Rate limits ----------------------------------------------------------------------------

  int contarIntentos(const std::string& clave, std::int64_t desde) override {
    return leer([&](Bd& bd) {
      Sql q(bd, "SELECT count(*) FROM intentos WHERE clave = ? AND en >= ?");
      q.texto(clave).entero(desde);
      return q.fila() ? static_cast<int>(q.ent(0)) : 0;
    });
  }

  // A counter is not a payment: its commit skips the wait for the disk (the next full commit
  // syncs it along, WAL being written in order). A power cut may forget the last few attempts,
  // never leave the file inconsistent.
  void anotarIntento(const std::string& clave, std::int64_t en) override {
    // The false asks escribir() for the lighter commit. The attempt is visible to contarIntentos()
    // as soon as this returns.
    escribir(
        [&](Bd& bd) { Sql(bd, "INSERT INTO intentos(clave, en) VALUES(?,?)").texto(clave).entero(en).hecho(); },
        false);
  }

  // ---- Documents ------------------------------------------------------------------------------

  ResultadoLote aplicarLote(const std::string& uid, const std::string& etiqueta, const std::vector<Operacion>& ops,
                            std::int64_t ahora) override {
    // The LoteDe holds pointers to the arguments, which live until the call ends. One batch in
    // gives one result out, so front() has an element to copy.
    return aplicarLotes({LoteDe{&uid, &etiqueta, &ops}}, ahora).front();
  }

  std::vector<ResultadoLote> aplicarLotes(const std::vector<LoteDe>& lotes, std::int64_t ahora) override {
    // All batches share one commit, and so one wait for the disk; if one throws, none is kept.
    // Results come in the order of `lotes`. If the same uid and label appear twice in the list,
    // the second already sees the first one's row and is reported as repeated.
    return escribir([&](Bd& bd) {
      std::vector<ResultadoLote> rs;
      for (const auto& l : lotes) rs.push_back(aplicarUno(bd, *l.uid, *l.etiqueta, *l.ops, ahora));
      return rs;
    });
  }

  // Labels are forgotten by limpiar(), so false can also mean that the batch was applied too long
  // ago to be remembered.
  bool loteAplicado(const std::string& uid, const std::string& etiqueta) override {
    return leer([&](Bd& bd) {
      Sql q(bd, "SELECT 1 FROM lotes WHERE uid = ? AND etiqueta = ?");
      q.texto(uid).texto(etiqueta);
      return q.fila();
    });
  }

  std::vector<Documento> consultar(const std::string& uid, const std::string& coleccion, std::optional<double> desde,
                                   std::optional<double> hasta) override {
    return leer([&](Bd& bd) {
      Sql q(bd, "SELECT id, d, t, actualizado FROM documentos WHERE uid = ? AND coleccion = ? AND t >= ? AND t <= ? "
                "ORDER BY t, id");
      q.texto(uid).texto(coleccion);
      // A missing bound becomes the lowest or highest finite double, so one statement serves open
      // and closed ranges. Both ends are inclusive: from 10 to 20 returns documents with t equal
      // to 10 and to 20.
      q.real(desde.value_or(-std::numeric_limits<double>::max()));
      q.real(hasta.value_or(std::numeric_limits<double>::max()));
      std::vector<Documento> docs;
      while (q.fila()) docs.push_back(Documento{q.txt(0), q.txt(1), q.num(2), q.ent(3)});
      return docs;
    });
  }

  std::optional<Documento> documento(const std::string& uid, const std::string& coleccion,
                                     const std::string& id) override {
    return leer([&](Bd& bd) {
      Sql q(bd, "SELECT id, d, t, actualizado FROM documentos WHERE uid = ? AND coleccion = ? AND id = ?");
      q.texto(uid).texto(coleccion).texto(id);
      if (!q.fila()) return std::optional<Documento>();
      return std::optional<Documento>(Documento{q.txt(0), q.txt(1), q.num(2), q.ent(3)});
    });
  }

  // ---- Error reports --------------------------------------------------------------------------

  void anotarIncidencia(const Incidencia& i, const std::string& uid, std::int64_t ahora,
                        std::size_t maximo) override {
    // A known huella keeps its mensaje, origen, donde and primera. One resolved with veces 4 comes
    // back as 5, open and with reabierta 1, which later reports preserve. Trimming then keeps
    // maximo - 1 others: with 100, the 99 latest stay. LIMIT -1 means no limit, and a negative
    // OFFSET counts as 0, so maximo 0 still keeps the group just reported. Deleted groups take
    // their incidencia_uids rows along by cascade.
    escribir([&](Bd& bd) {
      // SET expressions see the row as it was, so `estado` in the CASE is the old state.
      Sql(bd, "INSERT INTO incidencias(huella, mensaje, origen, donde, plataforma, version, ruta, pila, veces, primera, "
              "ultima) VALUES(?,?,?,?,?,?,?,?,1,?,?) ON CONFLICT(huella) DO UPDATE SET "
              "plataforma = excluded.plataforma, version = excluded.version, ruta = excluded.ruta, "
              "pila = excluded.pila, veces = veces + 1, ultima = excluded.ultima, "
              "reabierta = CASE WHEN estado = 'resuelta' THEN 1 ELSE reabierta END, estado = 'abierta'")
          .texto(i.huella).texto(i.mensaje).texto(i.origen).texto(i.donde).texto(i.plataforma).texto(i.version)
          .texto(i.ruta).texto(i.pila).entero(ahora).entero(ahora).hecho();
      // A report without a uid still counts in veces but adds no affected account. The table holds
      // one row per huella and uid, so repeats by the same account are ignored.
      if (!uid.empty())
        Sql(bd, "INSERT OR IGNORE INTO incidencia_uids(huella, uid) VALUES(?,?)").texto(i.huella).texto(uid).hecho();
      // The group just reported stays, with the most recent of the others.
      Sql(bd, "DELETE FROM incidencias WHERE huella IN (SELECT huella FROM incidencias WHERE huella <> ? "
              "ORDER BY ultima DESC, huella LIMIT -1 OFFSET ?)")
          .texto(i.huella).entero(static_cast<std::int64_t>(maximo) - 1).hecho();
    });
  }

  std::vector<Incidencia> incidencias() override {
    return leer([&](Bd& bd) {
      std::vector<Incidencia> lista;
      {
        Sql q(bd, "SELECT huella, mensaje, origen, donde, plataforma, version, ruta, pila, veces, primera, ultima, "
                  "estado, reabierta FROM incidencias ORDER BY ultima DESC");
        while (q.fila()) {
          Incidencia i;
          i.huella = q.txt(0), i.mensaje = q.txt(1), i.origen = q.txt(2), i.donde = q.txt(3);
          i.plataforma = q.txt(4), i.version = q.txt(5), i.ruta = q.txt(6), i.pila = q.txt(7);
          i.veces = q.ent(8), i.primera = q.ent(9), i.ultima = q.ent(10), i.estado = q.txt(11);
          i.reabierta = q.ent(12) != 0;
          lista.push_back(std::move(i));
        }
      }
      // A second query per group, on the same cached statement: `q` is reset at the end of each
      // turn, ready for the next huella. leer() holds one read transaction, so the uids match the
      // groups listed above.
      for (auto& i : lista) {
        Sql q(bd, "SELECT uid FROM incidencia_uids WHERE huella = ? ORDER BY uid");
        q.texto(i.huella);
        while (q.fila()) i.uids.push_back(q.txt(0));
      }
      return lista;
    });
  }

  void resolverIncidencia(const std::string& huella, bool resuelta) override {
    escribir([&](Bd& bd) {
      // These words must match the ones in anotarIncidencia(), whose CASE looks for 'resuelta'.
      // The reabierta mark is left as it was.
      Sql(bd, "UPDATE incidencias SET estado = ? WHERE huella = ?").texto(resuelta ? "resuelta" : "abierta").texto(huella).hecho();
    });
  }

  // ---- Support --------------------------------------------------------------------------------

  void crearConsulta(const Consulta& c) override {
    escribir([&](Bd& bd) {
      Sql q(bd, "INSERT INTO consultas(id, uid, correo, nombre, parque, asunto, estado, creado, actualizado, no_leido, "
                "no_leido_quelmo, plataforma, version, ruta, tecnico) VALUES(?,?,?,?,?,?,?,?,?,?,?,?,?,?,?)");
      q.texto(c.id);
      // An empty uid is stored as NULL, which `uid = ?` never matches. Such a consulta is
      // therefore not returned by consultasDe() or extended by anadirMensajeParque(), though
      // todasLasConsultas() lists it.
      if (c.uid.empty()) q.nulo(); else q.texto(c.uid);
      q.texto(c.correo).texto(c.nombre).texto(c.parque).texto(c.asunto).texto(c.estado).entero(c.creado)
          .entero(c.actualizado).entero(c.noLeido).entero(c.noLeidoQuelmo).texto(c.plataforma).texto(c.version)
          .texto(c.ruta).texto(c.tecnico).hecho();
      // The consulta row has to be in first, as mensajes refers to it by foreign key. The order of
      // the vector becomes the numbering 1, 2, 3.
      for (const auto& m : c.mensajes) insertarMensaje(bd, c.id, m);
    });
  }

  bool anadirMensajeParque(const std::string& id, const std::string& uid, const MensajeSoporte& m) override {
    return escribir([&](Bd& bd) {
      // The uid in the condition lets an account write only in its own conversations. The message
      // also reopens the conversation and marks it unread for the other side.
      Sql q(bd, "UPDATE consultas SET estado = 'abierto', actualizado = ?, no_leido_quelmo = 1 WHERE id = ? AND uid = ?");
      q.entero(m.en).texto(id).texto(uid).hecho();
      // Zero rows means an unknown id or another account's conversation, and no message is stored.
      // This is checked before insertarMensaje(), whose insert would replace the count.
      if (q.cambios() != 1) return false;
      insertarMensaje(bd, id, m);
      return true;
    });
  }

  bool anadirRespuestaQuelmo(const std::string& id, const MensajeSoporte& m) override {
    return escribir([&](Bd& bd) {
      // A reply flags the conversation as unread for the park and clears the opposite flag, the
      // mirror image of anadirMensajeParque().
      Sql q(bd, "UPDATE consultas SET estado = 'respondido', actualizado = ?, no_leido = 1, no_leido_quelmo = 0 "
                "WHERE id = ?");
      q.entero(m.en).texto(id).hecho();
      if (q.cambios() != 1) return false;
      insertarMensaje(bd, id, m);
      return true;
    });
  }

  std::vector<Consulta> consultasDe(const std::string& uid) override {
    return leer([&](Bd& bd) {
      std::vector<Consulta> lista;
      {
        Sql q(bd, "SELECT id, uid, correo, nombre, parque, asunto, estado, creado, actualizado, no_leido, "
                  "no_leido_quelmo, plataforma, version, ruta, tecnico FROM consultas WHERE uid = ? "
                  "ORDER BY actualizado DESC, id");
        q.texto(uid);
        while (q.fila()) {
          Consulta c;
          c.id = q.txt(0), c.uid = q.txt(1), c.correo = q.txt(2), c.nombre = q.txt(3), c.parque = q.txt(4);
          c.asunto = q.txt(5), c.estado = q.txt(6), c.creado = q.ent(7), c.actualizado = q.ent(8);
          c.noLeido = q.ent(9) != 0, c.noLeidoQuelmo = q.ent(10) != 0;
          c.plataforma = q.txt(11), c.version = q.txt(12), c.ruta = q.txt(13), c.tecnico = q.txt(14);
          lista.push_back(std::move(c));
        }
      }
      for (auto& c : lista) {
        Sql q(bd, "SELECT de, en, texto FROM mensajes WHERE consulta = ? ORDER BY n");
        q.texto(c.id);
        while (q.fila()) c.mensajes.push_back(MensajeSoporte{q.txt(0), q.ent(1), q.txt(2)});
      }
      return lista;
    });
  }

  void marcarLeidas(const std::string& uid) override {
    escribir([&](Bd& bd) { Sql(bd, "UPDATE consultas SET no_leido = 0 WHERE uid = ?").texto(uid).hecho(); });
  }

  std::vector<Consulta> todasLasConsultas() override {
    return leer([&](Bd& bd) {
      std::vector<Consulta> lista;
      // Maps each id to its position in `lista`. Positions stay valid while the vector grows,
      // whereas pointers to its elements would not.
      std::unordered_map<std::string, std::size_t> donde;
      {
        Sql q(bd, "SELECT id, uid, correo, nombre, parque, asunto, estado, creado, actualizado, no_leido, "
                  "no_leido_quelmo, plataforma, version, ruta, tecnico FROM consultas ORDER BY actualizado DESC, id");
        while (q.fila()) {
          Consulta c;
          c.id = q.txt(0), c.uid = q.txt(1), c.correo = q.txt(2), c.nombre = q.txt(3), c.parque = q.txt(4);
          c.asunto = q.txt(5), c.estado = q.txt(6), c.creado = q.ent(7), c.actualizado = q.ent(8);
          c.noLeido = q.ent(9) != 0, c.noLeidoQuelmo = q.ent(10) != 0;
          c.plataforma = q.txt(11), c.version = q.txt(12), c.ruta = q.txt(13), c.tecnico = q.txt(14);
          // Must come before the push_back: size() is then the position `c` is about to take, and
          // c.id has not yet been moved from.
          donde[c.id] = lista.size();
          lista.push_back(std::move(c));
        }
      }
      // One pass over every message rather than one query per conversation.
      Sql q(bd, "SELECT consulta, de, en, texto FROM mensajes ORDER BY consulta, n");
      // Messages arrive grouped by consulta and in order of n, so each conversation's list fills
      // in the right order even though the conversations themselves are sorted by date.
      while (q.fila())
        if (auto it = donde.find(q.txt(0)); it != donde.end())
          lista[it->second].mensajes.push_back(MensajeSoporte{q.txt(1), q.ent(2), q.txt(3)});
      return lista;
    });
  }

  bool leidaPorQuelmo(const std::string& id) override {
    return escribir([&](Bd& bd) {
      Sql q(bd, "UPDATE consultas SET no_leido_quelmo = 0 WHERE id = ?");
      q.texto(id).hecho();
      // True means that the id exists, even if the flag was already 0.
      return q.cambios() == 1;
    });
  }

  bool estadoConsulta(const std::string& id, const std::string& estado) override {
    return escribir([&](Bd& bd) {
      // Leaves actualizado alone, so a change of state does not move the conversation in the lists
      // sorted by it.
      Sql q(bd, "UPDATE consultas SET estado = ? WHERE id = ?");
      q.texto(estado).texto(id).hecho();
      return q.cambios() == 1;
    });
  }

  void limpiar(std::int64_t ahora, std::int64_t sesionMs, std::int64_t etiquetasMs) override {
    escribir([&](Bd& bd) {
      // Times are in milliseconds: 24 hours are 86400000, so with ahora at 100000000 the attempts
      // before 13600000 go. contarIntentos() can therefore not be relied on for windows longer
      // than a day.
      Sql(bd, "DELETE FROM intentos WHERE en < ?").entero(ahora - 24LL * 3600 * 1000).hecho();
      Sql(bd, "DELETE FROM recuperaciones WHERE caduca < ?").entero(ahora).hecho();
      // Once its label is gone, a batch sent again is applied again, so etiquetasMs must exceed
      // the longest time a device may take to resend.
      Sql(bd, "DELETE FROM lotes WHERE actualizado < ?").entero(ahora - etiquetasMs).hecho();
      // Sessions expire by last use, not by age: each usarSesion() puts the deadline off.
      Sql(bd, "DELETE FROM sesiones WHERE usado < ?").entero(ahora - sesionMs).hecho();
    });
  }

 private:
  fs::path archivo_;
  std::mutex mEsc_;
  std::unique_ptr<Bd> esc_;
  // Guards libres_, which holds only the idle readers; one in use belongs to the leer() call that
  // took it. This lock is held just for taking and returning, never during a query.
  std::mutex mLect_;
  std::condition_variable hayLibre_;
  std::vector<std::unique_ptr<Bd>> libres_;

  static Cuenta cuenta(Sql& q) {
    Cuenta c;
    c.uid = q.txt(0), c.correo = q.txt(1), c.correoClave = q.txt(2), c.nombre = q.txt(3), c.hash = q.txt(4);
    c.creado = q.ent(5), c.activo = q.ent(6);
    return c;
  }

  // Applies one batch inside the caller's transaction. The label makes a resend harmless: it is
  // looked up first and recorded last, in the same transaction as the operations, so a label is on
  // file exactly when its operations are.
  static ResultadoLote aplicarUno(Bd& bd, const std::string& uid, const std::string& etiqueta,
                                  const std::vector<Operacion>& ops, std::int64_t ahora) {
    // A batch without a label is not remembered and is applied each time it is sent.
    if (!etiqueta.empty()) {
      Sql q(bd, "SELECT actualizado FROM lotes WHERE uid = ? AND etiqueta = ?");
      q.texto(uid).texto(etiqueta);
      // A repeat changes nothing and answers with the time of the first application, not with
      // `ahora`.
      if (q.fila()) return ResultadoLote{true, q.ent(0)};
    }
    // Operations run in list order, so the last one on a document wins: Poner then Borrar leaves
    // it gone. Deleting a document that does not exist is not an error.
    for (const auto& op : ops) {
      // Only these two types can be turned into SQL here; others must be resolved by the caller.
      // The exception undoes the whole transaction, including other batches that share it.
      if (op.tipo != Operacion::Tipo::Poner && op.tipo != Operacion::Tipo::Borrar)
        throw std::logic_error("operación sin resolver en el almacén");
      if (op.tipo == Operacion::Tipo::Borrar) {
        Sql(bd, "DELETE FROM documentos WHERE uid = ? AND coleccion = ? AND id = ?")
            .texto(uid).texto(op.coleccion).texto(op.id).hecho();
      } else {
        Sql(bd, "INSERT INTO documentos(uid, coleccion, id, d, t, actualizado) VALUES(?,?,?,?,?,?) "
                "ON CONFLICT(uid, coleccion, id) DO UPDATE SET d = excluded.d, t = excluded.t, "
                "actualizado = excluded.actualizado")
            .texto(uid).texto(op.coleccion).texto(op.id).texto(op.d).numero(op.t).entero(ahora).hecho();
      }
    }
    if (!etiqueta.empty())
      Sql(bd, "INSERT INTO lotes(uid, etiqueta, actualizado) VALUES(?,?,?)").texto(uid).texto(etiqueta).entero(ahora).hecho();
    return ResultadoLote{false, ahora};
  }

  // The number is the conversation's highest plus one: 1 for the first message, 4 after 1, 2 and
  // 3. Callers are inside a write transaction, so no two messages can pick the same number. `id`
  // is bound twice because the statement has two places for it.
  static void insertarMensaje(Bd& bd, const std::string& id, const MensajeSoporte& m) {
    Sql(bd, "INSERT INTO mensajes(consulta, n, de, en, texto) "
            "VALUES(?, (SELECT coalesce(max(n), 0) + 1 FROM mensajes WHERE consulta = ?), ?, ?, ?)")
        .texto(id).texto(id).texto(m.de).entero(m.en).texto(m.texto).hecho();
  }

  // Runs `f` in one write transaction; any exception rolls everything back. `duradero` false:
  // the commit is not waited on to reach the disk (for what may be lost in a power cut).
  template <class F>
  auto escribir(F f, bool duradero = true) -> decltype(f(std::declval<Bd&>())) {
    // Held until the transaction is over. The mutex is not recursive, so `f` must work through the
    // Bd it is given and never call a method that writes through escribir() itself.
    std::lock_guard<std::mutex> l(mEsc_);
    // Puts FULL back on every way out, exceptions included. It is declared after the lock, so it
    // is destroyed while the lock is still held, and after the COMMIT or ROLLBACK, since SQLite
    // does not allow this setting to change inside a transaction.
    struct Sincronia {
      Bd& bd;
      bool cambiada;
      ~Sincronia() {
        if (cambiada) sqlite3_exec(bd.h(), "PRAGMA synchronous = FULL", nullptr, nullptr, nullptr);
      }
    } sincronia{*esc_, !duradero};
    if (!duradero) esc_->ejecutar("PRAGMA synchronous = NORMAL");
    // IMMEDIATE takes SQLite's write lock at the start, so any wait for another process happens
    // here and not halfway through `f`.
    esc_->ejecutar("BEGIN IMMEDIATE");
    try {
      // A void result cannot be stored in a variable, hence the two branches. In the other one the
      // value is kept until COMMIT succeeds, so a caller never gets a result for work that was not
      // saved.
      if constexpr (std::is_void_v<decltype(f(*esc_))>) {
        f(*esc_);
        esc_->ejecutar("COMMIT");
      } else {
        auto r = f(*esc_);
        esc_->ejecutar("COMMIT");
        return r;
      }
    } catch (...) {
      // Called directly rather than through ejecutar(): SQLite may already have rolled back by
      // itself, and an exception from here would hide the original one.
      sqlite3_exec(esc_->h(), "ROLLBACK", nullptr, nullptr, nullptr);
      throw;
    }
  }

  // Runs `f` on a reading connection from the pool, in one read transaction.
  template <class F>
  auto leer(F f) -> decltype(f(std::declval<Bd&>())) {
    // Declared before Devolver, which holds a reference to it and must be destroyed first. `f`
    // must not call leer() again: with all four connections held by callers each wanting a second,
    // none would go on.
    std::unique_ptr<Bd> bd;
    {
      std::unique_lock<std::mutex> l(mLect_);
      hayLibre_.wait(l, [&] { return !libres_.empty(); });
      bd = std::move(libres_.back());
      libres_.pop_back();
    }
    struct Devolver {
      AlmacenSqlite& a;
      std::unique_ptr<Bd>& bd;
      // Runs after `f` has returned or thrown, when its statements are already reset. The COMMIT
      // ends the read, since a connection left with an old snapshot would give stale data and keep
      // the WAL from being recycled. If BEGIN had failed, this COMMIT fails too and is ignored.
      ~Devolver() {
        sqlite3_exec(bd->h(), "COMMIT", nullptr, nullptr, nullptr);
        std::lock_guard<std::mutex> l(a.mLect_);
        a.libres_.push_back(std::move(bd));
        a.hayLibre_.notify_one();
      }
    } devolver{*this, bd};
    // A plain BEGIN takes its snapshot at the first read; from then on every query in `f` sees
    // that same state, whatever the writer commits meanwhile.
    bd->ejecutar("BEGIN");
    return f(*bd);
  }

  void migrar() {
    // A new file has user_version 0, so all steps run. With one step in the list, version 0 runs
    // index 0 and ends at 1, and the next start runs none.
    int version = 0;
    {
      Sql q(*esc_, "PRAGMA user_version");
      if (q.fila()) version = static_cast<int>(q.ent(0));
    }
    const int total = static_cast<int>(std::size(MIGRACIONES));
    // A file with more steps than this program knows is refused before anything in it is changed.
    if (version > total)
      throw std::runtime_error("La base de datos " + archivo_.string() +
                               " es de una versión más nueva del servidor; actualiza quelmo-servidor.");
    for (int v = version; v < total; ++v) {
      // The step and its new number are committed together, so a crash leaves either both or
      // neither and the next start carries on from the right place.
      escribir([&](Bd& bd) {
        bd.ejecutar(MIGRACIONES[v]);
        bd.ejecutar(("PRAGMA user_version = " + std::to_string(v + 1)).c_str());
      });
    }
  }
};

}  // namespace

void crearCarpetaPrivada(const fs::path& carpeta) {
  std::error_code ec;
  // A folder that already exists keeps the permissions it has; only one made here is restricted.
  if (fs::is_directory(carpeta, ec)) return;
  fs::create_directories(carpeta, ec);
  // Only the last folder of the path is closed to others; parents created on the way get the
  // default mode.
  if (!ec) fs::permissions(carpeta, fs::perms::owner_all, fs::perm_options::replace, ec);
  if (ec) throw std::runtime_error("No se puede crear la carpeta de datos " + carpeta.string() + ": " + ec.message());
}

// One process is the store's only writer: a lock in memory does. Keys share a fixed set of locks
// (two parks may now and then wait on each other for a moment), so nothing grows with the keys.
void Almacen::porTurno(const std::string& clave, const std::function<void()>& f) {
  static std::mutex cerrojos[64];
  // Equal keys always land on the same lock; different ones may too, as hashes 70 and 134 both
  // give 6. So `f` must not call porTurno() again, even with another key, or it could wait on
  // itself.
  std::lock_guard<std::mutex> l(cerrojos[std::hash<std::string>{}(clave) % std::size(cerrojos)]);
  f();
}

// Opening and migrating happen in the constructor, so failure arrives as an exception and never as
// a null pointer.
std::unique_ptr<Almacen> abrirAlmacenSqlite(const fs::path& carpeta) { return std::make_unique<AlmacenSqlite>(carpeta); }

}  // namespace quelmo
