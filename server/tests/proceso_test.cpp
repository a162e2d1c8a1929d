// The binary as a process: settings from flags and environment, and a clean stop on signals.
#include <gtest/gtest.h>

#include <signal.h>

#include <set>

#include "ajustes.h"
#include "almacen_prueba.h"
#include "cliente.h"
#include "proceso.h"

namespace {

using namespace prueba;

// Each case passes leerAjustes its flags and a map that plays the environment. Together they fix
// the precedence: flag over environment, environment over default, and the last of a repeated
// flag. With --puerto 8080 and later --puerto 9003 the port is 9003, and --datos=/b after --datos
// /a gives /b, so both spellings of a value take part.
TEST(Ajustes, PorDefectoEntornoYBanderas) {
  DirTemporal web;
  using Entorno = std::map<std::string, std::string>;
  struct Caso {
    const char* nombre;
    std::vector<std::string> args;
    Entorno entorno;
    std::uint16_t puerto;
    std::string host, datos;
  };
  // The web folder has to exist, or parsing fails as ErroresClaros shows, so the cases name a real
  // temporary one.
  const std::string w = web.ruta().string();
  const Caso casos[] = {
      {"por defecto", {"--web", w}, {}, 8080, "127.0.0.1", "datos"},
      {"entorno", {"--web", w}, {{"QUELMO_PUERTO", "9001"}, {"QUELMO_DATOS", "/tmp/d"}, {"QUELMO_HOST", "0.0.0.0"}},
       9001, "0.0.0.0", "/tmp/d"},
      {"la bandera gana al entorno", {"--web", w, "--puerto", "9002"}, {{"QUELMO_PUERTO", "9001"}}, 9002, "127.0.0.1",
       "datos"},
      {"la última bandera gana", {"--puerto", "8080", "--datos", "/a", "--web", w, "--puerto", "9003", "--datos=/b"},
       {}, 9003, "127.0.0.1", "/b"},
      {"web por entorno", {}, {{"QUELMO_WEB", w}}, 8080, "127.0.0.1", "datos"},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.nombre);
    // Works like getenv: null for an unset name. The pointer stays valid because the map belongs
    // to casos, which outlives the call.
    auto l = quelmo::leerAjustes(c.args, [&](const char* n) -> const char* {
      auto it = c.entorno.find(n);
      return it == c.entorno.end() ? nullptr : it->second.c_str();
    }, "/nada/bin/quelmo-servidor");
    ASSERT_TRUE(l.ajustes) << l.error;
    EXPECT_EQ(l.ajustes->puerto, c.puerto);
    EXPECT_EQ(l.ajustes->host, c.host);
    EXPECT_EQ(l.ajustes->datos, c.datos);
    EXPECT_EQ(l.ajustes->web, w);
  }
}

// The store: SQLite unless a postgresql:// (or postgres://) address is given.
TEST(Ajustes, AlmacenPorBanderaYEntorno) {
  DirTemporal web;
  const std::string w = web.ruta().string();
  struct Caso {
    std::vector<std::string> args;
    const char* entorno;  // QUELMO_ALMACEN, or null
    std::string almacen;
  };
  // The second and fourth cases set the flag against the environment in both directions, and the
  // flag decides each time.
  const Caso casos[] = {
      {{"--web", w}, nullptr, ""},
      {{"--web", w, "--almacen", "sqlite"}, "postgresql://q@h/b", ""},
      {{"--web", w}, "postgresql://q@127.0.0.1:5432/quelmo", "postgresql://q@127.0.0.1:5432/quelmo"},
      {{"--web", w, "--almacen", "postgres://otro/b"}, "sqlite", "postgres://otro/b"},
  };
  for (const auto& c : casos) {
    auto l = quelmo::leerAjustes(c.args, [&](const char* n) -> const char* {
      // Other variables read as unset, so nothing else in the settings depends on this lookup.
      return std::string(n) == "QUELMO_ALMACEN" ? c.entorno : nullptr;
    }, "/nada/bin/quelmo-servidor");
    ASSERT_TRUE(l.ajustes) << l.error;
    EXPECT_EQ(l.ajustes->almacen, c.almacen);
  }
}

// A failed parse leaves ajustes unset and puts the reason in error. Matching a fragment lets the
// rest of the wording change.
TEST(Ajustes, ErroresClaros) {
  DirTemporal web;
  const std::string w = web.ruta().string();
  struct Caso {
    std::vector<std::string> args;
    const char* contiene;
  };
  // 70000 is past 65535, the highest port. The --smtp address in the sixth case is well formed;
  // what fails there is the absent sender, so the message has to name --smtp-remitente.
  const Caso casos[] = {
      {{"--web", w, "--puerto", "70000"}, "Valor no válido para --puerto"},
      {{"--web", w, "--puerto", "ochenta"}, "Valor no válido para --puerto"},
      {{"--web", w, "--puerto"}, "Falta el valor de --puerto"},
      {{"--web", w, "--volar"}, "Opción desconocida"},
      {{"--web", w + "/no-existe"}, "no existe"},
      {{"--web", w, "--smtp", "smtp://correo.ejemplo.es:587"}, "--smtp-remitente"},
      {{"--web", w, "--smtp", "ftp://x"}, "Valor no válido para --smtp"},
      {{"--web", w, "--limite-cuerpo", "10"}, "--limite-cuerpo"},
      {{"--web", w, "--almacen", "mysql://h/b"}, "Valor no válido para --almacen"},
      {{"--web", w, "--almacen", ""}, "Valor no válido para --almacen"},
  };
  for (const auto& c : casos) {
    auto l = quelmo::leerAjustes(c.args, nullptr, "/nada/bin/quelmo-servidor");
    EXPECT_FALSE(l.ajustes);
    EXPECT_NE(l.error.find(c.contiene), std::string::npos) << l.error;
  }
}

// With no flags, the web folder is found from the binary's path:
// build/nativo/server/quelmo-servidor and web/ hang from the same root, so the search has to climb
// out of build/ to reach it.
TEST(Ajustes, EncuentraWebJuntoAlBinario) {
  DirTemporal repo;
  repo.escribir("web/index.html", "x");
  repo.escribir("build/nativo/server/quelmo-servidor", "");
  auto l = quelmo::leerAjustes({}, nullptr, repo.ruta() / "build/nativo/server/quelmo-servidor");
  ASSERT_TRUE(l.ajustes) << l.error;
  EXPECT_EQ(l.ajustes->web, repo.ruta() / "web");
}

// Exit status 0 shows that the server handled the signal and finished by itself. Had the signal
// killed it, esperar would give 143 for SIGTERM or 130 for SIGINT. The second round starts on the
// data folder left by the first.
TEST(Proceso, SenalesParanLimpiamente) {
  DirTemporal web, datos;
  web.escribir("index.html", "<!doctype html>");
  for (int s : {SIGTERM, SIGINT}) {
    SCOPED_TRACE(s);
    const auto puerto = puertoLibre();
    // The environment gives one port and the flags another two: the last flag is the one used.
    Proceso p({"--puerto", "1", "--web", web.ruta().string(), "--datos", datos.ruta().string(), "--puerto",
               std::to_string(puerto)},
              {"QUELMO_PUERTO=2"});
    ASSERT_TRUE(p.esperarPuerto(puerto)) << p.salida();
    EXPECT_EQ(pedir(puerto, "GET", "/").estado, 200);
    p.senal(s);
    EXPECT_EQ(p.esperar(), 0) << p.salida();
  }
}

// A bad option exits with 2, apart from the 1 given for a data folder already in use.
TEST(Proceso, OpcionMalaTerminaConMensaje) {
  Proceso p({"--puerto", "no"});
  EXPECT_EQ(p.esperar(), 2);
  EXPECT_NE(p.salida().find("Valor no válido para --puerto"), std::string::npos) << p.salida();
}

}  // namespace

namespace {

using nlohmann::json;

// Acknowledged writes survive a SIGKILL of the server in the middle of a stream of writes.
TEST(Proceso, SigkillNoPierdeEscriturasConfirmadas) {
  DirTemporal web, datos;
  web.escribir("index.html", "<!doctype html>");
  const auto puerto = puertoLibre();
  const std::vector<std::string> args = {"--puerto", std::to_string(puerto), "--web", web.ruta().string(),
                                         "--datos", datos.ruta().string()};
  // Both runs get the same arguments and store environment, so the second one opens what the first
  // one wrote.
  auto p = std::make_unique<Proceso>(args, entornoAlmacen(datos.ruta()));
  ASSERT_TRUE(p->esperarPuerto(puerto)) << p->salida();
  auto c = crearCuenta(puerto, "durable@parque.es");
  std::set<std::string> confirmados;
  {
    ClienteWs ws(puerto);
    ASSERT_TRUE(ws.saludar(c.token));
    // The 400 batches go out without waiting for answers, so many are still pending when the kill
    // arrives.
    for (int i = 0; i < 400; ++i)
      ws.enviar({{"tipo", "lote"}, {"parque", c.uid}, {"etiqueta", "e" + std::to_string(i)},
                 {"ops", json::array({{{"op", "set"}, {"coleccion", "ventas"}, {"id", "v" + std::to_string(i)},
                                       {"d", "{\"i\":" + std::to_string(i) + "}"}, {"t", i}}})}});
    while (confirmados.size() < 30) {
      auto m = ws.esperar("confirmado", "", std::chrono::milliseconds(20000));
      ASSERT_TRUE(m) << p->salida();
      confirmados.insert((*m)["etiqueta"].get<std::string>());
    }
    p->senal(SIGKILL);
    // Reaping the process here also guarantees that its port and files are released before the
    // restart.
    EXPECT_EQ(p->esperar(), 128 + SIGKILL);
    // Confirmations already on their way count too: the device got them.
    while (auto m = ws.recibir(std::chrono::milliseconds(500)))
      if ((*m)["tipo"] == "confirmado") confirmados.insert((*m)["etiqueta"].get<std::string>());
  }
  p = std::make_unique<Proceso>(args, entornoAlmacen(datos.ruta()));
  ASSERT_TRUE(p->esperarPuerto(puerto)) << p->salida();
  // The session survives the restart too.
  auto r = get(puerto, "/parques/" + c.uid + "/ventas", c.token);
  ASSERT_EQ(r.estado, 200) << r.cuerpo;
  std::set<std::string> guardados;
  const json respuesta = json::parse(r.cuerpo);
  for (const auto& d : respuesta["docs"]) guardados.insert(d["id"].get<std::string>());
  // Tag e17 belongs to document v17: dropping the first letter leaves the shared number.
  for (const auto& e : confirmados) EXPECT_TRUE(guardados.count("v" + e.substr(1))) << e;
  // More documents than confirmations is fine, since a write can be committed and its confirmation
  // lost with the process. The reverse would be a lost write.
  EXPECT_GE(guardados.size(), confirmados.size());
  EXPECT_LT(guardados.size(), 400u);  // the kill did land mid-stream
  p->senal(SIGTERM);
  EXPECT_EQ(p->esperar(), 0);
}

}  // namespace

#include <sys/stat.h>

namespace {

// One data folder, one server: a second one on the same folder says why and ends non-zero, and
// the first goes on. The folder it creates and the database are for the server's user only.
TEST(Proceso, UnaCarpetaDeDatosUnServidor) {
  DirTemporal web, base;
  web.escribir("index.html", "<!doctype html>");
  // Neither nueva nor datos exists yet, so the server has to create both levels.
  const std::string datos = (base.ruta() / "nueva" / "datos").string();
  const auto puerto = puertoLibre();
  Proceso primero({"--puerto", std::to_string(puerto), "--web", web.ruta().string(), "--datos", datos});
  ASSERT_TRUE(primero.esperarPuerto(puerto)) << primero.salida();
  auto c = crearCuenta(puerto, "carpeta@parque.es");

  // A port of its own, so that the second server can fail over the folder and not over the port.
  const auto otro = puertoLibre();
  Proceso segundo({"--puerto", std::to_string(otro), "--web", web.ruta().string(), "--datos", datos});
  EXPECT_EQ(segundo.esperar(), 1);
  EXPECT_NE(segundo.salida().find("ya la está usando otro quelmo-servidor"), std::string::npos) << segundo.salida();
  EXPECT_EQ(get(puerto, "/auth/yo", c.token).estado, 200);

  // Keeps the nine permission bits. A file that can't be read gives -1, which matches no expected
  // mode, so an absent file fails the check too.
  auto modo = [](const std::string& ruta) {
    struct stat st {};
    return ::stat(ruta.c_str(), &st) == 0 ? static_cast<int>(st.st_mode & 0777) : -1;
  };
  EXPECT_EQ(modo(datos), 0700);
  // Checked while the first server runs, because SQLite normally removes the -wal and -shm files
  // when the last connection closes.
  for (const char* archivo : {"quelmo.db", "quelmo.db-wal", "quelmo.db-shm", "quelmo.lock"}) {
    SCOPED_TRACE(archivo);
    EXPECT_EQ(modo(datos + "/" + archivo), 0600);
  }

  // Once the first has stopped, the folder is free again.
  primero.senal(SIGTERM);
  ASSERT_EQ(primero.esperar(), 0);
  Proceso tercero({"--puerto", std::to_string(otro), "--web", web.ruta().string(), "--datos", datos});
  ASSERT_TRUE(tercero.esperarPuerto(otro)) << tercero.salida();
  // The first server issued this token, so its session was stored in the folder and not just in
  // memory.
  EXPECT_EQ(get(otro, "/auth/yo", c.token).estado, 200);
  tercero.senal(SIGTERM);
  EXPECT_EQ(tercero.esperar(), 0);
}

}  // namespace
