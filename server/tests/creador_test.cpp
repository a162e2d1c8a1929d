// The maker's backend over real loopback: who gets a portal token, which tokens each side takes,
// the summary built from the store, the support and error-group actions, the development switch,
// the portal's framing, and the server binary's command that makes an account a maker.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <thread>

#include "almacen.h"
#include "almacen_prueba.h"
#include "cliente.h"
#include "creador.h"
#include "funciones.h"
#include "proceso.h"
#include "stripe.h"
#include "stripe_falso.h"
#include "tiempo.h"

namespace {

using namespace prueba;
using nlohmann::json;

// Drives the maker's endpoint over HTTP against a server started for each test on its own data
// directory. The fixture signs up three accounts, trades the maker's session for a portal token,
// and has helpers that post an action and unwrap its result; changes are mostly read back through
// the summary. Some tests also write to the same store directly while the server runs, and some
// restart it on the same data with other settings, keeping the accounts and tokens made at the
// first start. The settings test starts no server and only parses argument lists.
const std::string CLAVE_STRIPE = "sk_test_falsa";
// Used both in the server's settings and to sign the test's own notices, so the two sides agree on
// it; a notice signed with another secret has to be refused.
const std::string FIRMA_STRIPE = "whsec_prueba";

// GoogleTest builds a new fixture for each test, so accounts, queries and error groups never carry
// over and exact counts can be expected.
class Creador : public ::testing::Test {
 protected:
  // Members are destroyed in reverse order, so the server goes before the directories it works on.
  // Keep these above srv.
  DirTemporal web, datos;
  std::unique_ptr<ServidorPrueba> srv;
  // The member quelmo has the same name as the namespace. Writing quelmo::ahoraMs() still finds
  // the namespace, because lookup before :: ignores variables.
  CuentaPrueba quelmo, ana, leo;
  std::string portal;  // a portal token of the maker

  void SetUp() override { arrancar(); }

  // Starts a server on the fixture's directories. To start again, a test calls srv.reset() first:
  // the assignment below builds the new server before it lets go of the old one, and both would be
  // working on the same data.
  void arrancar(const std::function<void(quelmo::Ajustes&)>& cambiar = {}) {
    web.escribir("index.html", "<!doctype html>");
    web.escribir("creador/index.html", "<!doctype html><title>Portal</title>");
    auto a = ServidorPrueba::ajustesBase(web, datos);
    a.creadores = {"quelmo@studio.es"};
    // Runs after the defaults are set, so a test can override any of them, the list of makers
    // included.
    if (cambiar) cambiar(a);
    srv = std::make_unique<ServidorPrueba>(a);
    // Started again on the same data: the accounts and their tokens are still there.
    if (!quelmo.uid.empty()) return;
    // The list holds lower case (the setting folds it); the account is made with capitals.
    quelmo = crearCuenta(puerto(), "Quelmo@Studio.es");
    ana = crearCuenta(puerto(), "ana@parque.es");
    leo = crearCuenta(puerto(), "leo@parque.es");
    // Has to come after the maker's account exists, since the portal token is obtained with its
    // session token.
    portal = tokenPortal(quelmo.token);
  }
  std::uint16_t puerto() { return srv->puerto(); }
  // Trades a sign-in session for a portal token. It checks with EXPECT because the ASSERT macros
  // return without a value and cannot be used in a function that returns a string.
  std::string tokenPortal(const std::string& sesion) {
    auto r = creador({{"accion", "token"}}, sesion);
    EXPECT_EQ(r.estado, 200) << r.cuerpo;
    // Plain json is the nlohmann type in this file, so the helper that parses an answer has to be
    // written prueba::json.
    return prueba::json(r)["result"].value("token", "");
  }
  RespuestaHttp creador(const json& data, const std::string& token = "") {
    return post(puerto(), "/fn/creador", {{"data", data}}, token);
  }
  // Runs an action that should succeed, with the maker's portal token, and returns its result. A
  // failure prints both the request and the answer. Refusals are tested with creador() instead,
  // which leaves the status to the caller.
  json hecho(const json& data) {
    auto r = creador(data, portal);
    EXPECT_EQ(r.estado, 200) << data.dump() << " → " << r.cuerpo;
    return prueba::json(r)["result"];
  }
  // Asks the server again on each call, so a test sees the state after its last action. A json
  // kept from an earlier call does not change.
  json resumen() { return hecho({{"accion", "resumen"}}); }
  static json error(const RespuestaHttp& r) { return prueba::json(r)["error"]; }
  RespuestaHttp fn(const std::string& nombre, const json& data, const std::string& token = "") {
    return post(puerto(), "/fn/" + nombre, {{"data", data}}, token);
  }
  // Sends a support query and returns its id. A null quien means no account: no session token goes
  // with it, and a contact address is added to the data. The fields of extra are merged last and
  // replace any of the same name.
  std::string consulta(const CuentaPrueba* quien, const std::string& asunto, const json& extra = json::object()) {
    json d = {{"asunto", asunto}, {"mensaje", "La impresora no saca el ticket"}, {"parque", "Isla Cosmos"}};
    if (!quien) d["correo"] = "familia@correo.es";
    d.update(extra);
    auto r = fn("soporteEnviar", d, quien ? quien->token : "");
    EXPECT_EQ(r.estado, 200) << r.cuerpo;
    return prueba::json(r)["result"].value("id", "");
  }
  // Returns the first element whose field equals the value, or null. The pointer points into
  // lista, so with a temporary such as resumen()["soporte"] it may only be used within the same
  // full expression; to keep it longer, store the summary in a variable first.
  static const json* buscar(const json& lista, const char* campo, const std::string& valor) {
    for (const auto& x : lista)
      if (x.value(campo, "") == valor) return &x;
    return nullptr;
  }
};

TEST_F(Creador, SoloTokensDelPortalDeUnCreador) {
  // A portal token stored an hour and a minute ago: past its life.
  const std::string viejo = "token-de-portal-caducado-0123456789abcdefghij";
  // The store holds a fingerprint, not the token, so the text is hashed here and the plain text is
  // presented later. The age is 61 * 60 * 1000 = 3,660,000 ms, one minute over the hour.
  prueba::abrirAlmacen(datos.ruta())
      ->crearSesion(quelmo::huellaTokenCreador(viejo), quelmo.uid, quelmo::ahoraMs() - 61 * 60 * 1000);
  struct Caso {
    const char* que;
    std::string token;
    int estado;
    const char* message;
  };
  // Only a request with no token gets 401. A token that is present but is not a live portal token
  // gets 403, be it a park's session, the maker's own session, an expired one or an invented one.
  const Caso casos[] = {
      {"sin token", "", 401, "sin_sesion"},
      {"sesión de un parque", ana.token, 403, "sin_permiso"},
      {"sesión del propio creador, no su token del portal", quelmo.token, 403, "sin_permiso"},
      {"token del portal caducado", viejo, 403, "sin_permiso"},
      {"token inventado", "inventado", 403, "sin_permiso"},
      {"token del portal", portal, 200, nullptr},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.que);
    auto r = creador({{"accion", "resumen"}}, c.token);
    EXPECT_EQ(r.estado, c.estado) << r.cuerpo;
    if (c.message) {
      EXPECT_EQ(error(r)["message"], c.message);
    } else {
      EXPECT_TRUE(prueba::json(r)["result"].contains("salud"));
    }
  }
  // The portal token is no park session: every park endpoint refuses it.
  EXPECT_EQ(error(fn("soporteMios", {}, portal))["message"], "sin_sesion");
  EXPECT_EQ(get(puerto(), "/auth/yo", portal).estado, 401);
  // The path is the maker's own park, so the refusal comes from the kind of token and not from
  // whose park it is.
  EXPECT_EQ(get(puerto(), "/parques/" + quelmo.uid + "/familias", portal).estado, 401);
}

TEST_F(Creador, TokenDelPortalSoloParaCreadores) {
  struct Caso {
    const char* que;
    std::string sesion;
    int estado;
    const char* message;
  };
  // For this action an unknown session is 401, unlike the other actions, where an unknown token is
  // 403. Only a valid session of an account that is not a maker gets as far as no_creador.
  const Caso casos[] = {
      {"sin sesión", "", 401, "sin_sesion"},
      {"sesión que no vale", "inventada", 401, "sin_sesion"},
      {"un parque", ana.token, 403, "no_creador"},
      // A portal token cannot be traded for another: only a real sign-in can.
      {"un token del portal", portal, 401, "sin_sesion"},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.que);
    auto r = creador({{"accion", "token"}}, c.sesion);
    EXPECT_EQ(r.estado, c.estado) << r.cuerpo;
    EXPECT_EQ(error(r)["message"], c.message);
  }
  auto r = prueba::json(creador({{"accion", "token"}}, quelmo.token))["result"];
  EXPECT_EQ(r["token"].get<std::string>().size(), 43u);
  const std::int64_t caduca = r["caduca"];
  // Expiry is one hour ahead, 3,600,000 ms, with a minute of slack for the time between the answer
  // and this check: 3,540,000 to 3,660,000 passes.
  EXPECT_NEAR(static_cast<double>(caduca - quelmo::ahoraMs()), 3600e3, 60e3);

  // Marked in the store (as the command does): a maker from then on; unmarked: out at once, even
  // with a token still in its hour.
  auto almacen = prueba::abrirAlmacen(datos.ruta());
  // Written straight into the store while the server runs, so the new maker has to be recognised
  // without a restart.
  quelmo::marcarCreador(*almacen, ana.uid, true);
  const std::string deAna = tokenPortal(ana.token);
  EXPECT_EQ(creador({{"accion", "resumen"}}, deAna).estado, 200);
  quelmo::marcarCreador(*almacen, ana.uid, false);
  EXPECT_EQ(error(creador({{"accion", "resumen"}}, deAna))["message"], "sin_permiso");
  // The two refusals differ: the portal token already in hand gives sin_permiso, while asking for
  // a new one with a valid session gives no_creador.
  EXPECT_EQ(error(creador({{"accion", "token"}}, ana.token))["message"], "no_creador");
}

TEST_F(Creador, AccionesDesconocidasYDatosMalos) {
  struct Caso {
    // Bodies are raw text because the first one is not valid JSON and could not be built as a json
    // value.
    std::string cuerpo;
    int estado;
    const char* message;
  };
  // A missing field is treated like an unknown value: no action gives the same error as an
  // invented action, and reabrir without an id the same 404 as an id that does not exist.
  const Caso casos[] = {
      {"{roto", 400, "datos"},
      {R"({"data":{"accion":"borrarTodo"}})", 400, "accion"},
      {R"({"data":{}})", 400, "accion"},
      {R"({"data":{"accion":"leido","id":"no-existe"}})", 404, "consulta"},
      {R"({"data":{"accion":"responder","id":"no-existe","texto":"Hola"}})", 404, "consulta"},
      {R"({"data":{"accion":"cerrar","id":"no-existe"}})", 404, "consulta"},
      {R"({"data":{"accion":"reabrir"}})", 404, "consulta"},
      {R"({"data":{"accion":"resolver","huella":"no-existe"}})", 404, "incidencia"},
      {R"({"data":{"accion":"abrir","huella":""}})", 404, "incidencia"},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.cuerpo);
    auto r = pedir(puerto(), "POST", "/fn/creador", c.cuerpo, {{"Authorization", "Bearer " + portal}});
    EXPECT_EQ(r.estado, c.estado) << r.cuerpo;
    EXPECT_EQ(error(r)["message"], c.message);
  }
}

TEST_F(Creador, ResumenDesdeLoGuardado) {
  // The document travels as JSON text inside the operation, hence the dump() of the inner object.
  // Its name, city and example flag are what the summary should show for this park.
  auto lote = post(puerto(), "/parques/" + ana.uid + "/lote",
                   {{"ops", {{{"op", "set"}, {"coleccion", "config"}, {"id", "parque"},
                              {"d", json({{"nombre", "Isla Cosmos"}, {"ciudad", "Valencia"}, {"ejemplo", true}}).dump()}}}}},
                   ana.token);
  ASSERT_EQ(lote.estado, 200) << lote.cuerpo;
  ASSERT_EQ(fn("conectarStripe", {}, leo.token).estado, 200);  // the test checkout: ready at once
  ASSERT_EQ(fn("reportarError", {{"mensaje", "x is undefined"}, {"donde", "app.js:1:2"}, {"plataforma", "Windows"},
                                 {"version", "1.2.0"}, {"ruta", "#/caja"}, {"pila", "at f (app.js:1:2)"}},
               ana.token).estado, 200);
  // Same message and place as the report above, but from another account and without the optional
  // fields. Both must fall into one group, with veces 2 and two uids.
  ASSERT_EQ(fn("reportarError", {{"mensaje", "x is undefined"}, {"donde", "app.js:1:2"}}, leo.token).estado, 200);
  // The errors are sent wrapped in an object under "errores", but the summary gives back the bare
  // list.
  const std::string conCuenta = consulta(&ana, "No imprime", json::parse(R"({"tecnico":{"errores":[{"en":5,"mensaje":"fallo","donde":"a.js"}]}})"));
  std::this_thread::sleep_for(std::chrono::milliseconds(5));  // a later instant: a known order
  const std::string sinCuenta = consulta(nullptr, "Quiero probarlo");

  // Being const, it cannot gain a null entry when a missing key is looked up with [], as a mutable
  // json would. The keys read that way below must exist; optional ones are tested with contains().
  const json r = resumen();
  EXPECT_NEAR(static_cast<double>(r["generado"].get<std::int64_t>()), static_cast<double>(quelmo::ahoraMs()), 60e3);
  EXPECT_EQ(r["salud"]["servidor"], true);
  EXPECT_EQ(r["salud"]["stripe"], true);  // the test checkout always answers
  EXPECT_TRUE(r["salud"]["ultimoWebhook"].is_null());
  EXPECT_EQ(r["salud"]["errores24h"], 1);  // one group, reported twice
  EXPECT_EQ(r["salud"]["erroresServidor24h"], 0);
  EXPECT_EQ(r["salud"]["soporteSinLeer"], 2);

  // Three, because the maker's own account is listed along with the two parks.
  ASSERT_EQ(r["parques"].size(), 3u);
  const json* pa = buscar(r["parques"], "correo", "ana@parque.es");
  const json* pl = buscar(r["parques"], "correo", "leo@parque.es");
  // Stops the test here if either is missing, before the pointers are dereferenced.
  ASSERT_TRUE(pa && pl);
  EXPECT_EQ((*pa)["nombre"], "Isla Cosmos");
  EXPECT_EQ((*pa)["ciudad"], "Valencia");
  EXPECT_EQ((*pa)["ejemplo"], true);
  // Compares the whole object, so an added or missing field fails too, not just a wrong value.
  EXPECT_EQ((*pa)["cobros"], json({{"conectado", false}, {"listo", false}}));
  EXPECT_GT((*pa)["creado"].get<std::int64_t>(), 0);
  EXPECT_GE((*pa)["activo"].get<std::int64_t>(), (*pa)["creado"].get<std::int64_t>());
  // Leo never saved a park configuration, so the name is empty and the example flag false rather
  // than absent.
  EXPECT_EQ((*pl)["nombre"], "");
  EXPECT_EQ((*pl)["ejemplo"], false);
  EXPECT_EQ((*pl)["cobros"], json({{"conectado", true}, {"listo", true}}));

  ASSERT_EQ(r["incidencias"].size(), 1u);
  const json& i = r["incidencias"][0];
  EXPECT_EQ(i["mensaje"], "x is undefined");
  EXPECT_EQ(i["origen"], "programa");
  EXPECT_EQ(i["donde"], "app.js:1:2");
  EXPECT_EQ(i["veces"], 2);
  EXPECT_EQ(i["estado"], "abierta");
  EXPECT_EQ(i["reabierta"], false);
  EXPECT_EQ(i["uids"].size(), 2u);
  EXPECT_LE(i["primera"].get<std::int64_t>(), i["ultima"].get<std::int64_t>());
  EXPECT_FALSE(i["huella"].get<std::string>().empty());

  ASSERT_EQ(r["soporte"].size(), 2u);
  EXPECT_EQ(r["soporte"][0]["id"], sinCuenta) << "newest activity first";
  const json* c = buscar(r["soporte"], "id", conCuenta);
  const json* s = buscar(r["soporte"], "id", sinCuenta);
  ASSERT_TRUE(c && s);
  EXPECT_EQ((*c)["uid"], ana.uid);
  EXPECT_EQ((*c)["asunto"], "No imprime");
  EXPECT_EQ((*c)["parque"], "Isla Cosmos");
  EXPECT_EQ((*c)["correo"], "ana@parque.es");
  EXPECT_EQ((*c)["estado"], "abierto");
  EXPECT_EQ((*c)["noLeidoQuelmo"], true);
  EXPECT_EQ((*c)["tecnico"], json::parse(R"([{"en":5,"mensaje":"fallo","donde":"a.js"}])"));
  ASSERT_EQ((*c)["mensajes"].size(), 1u);
  EXPECT_EQ((*c)["mensajes"][0]["de"], "parque");
  EXPECT_EQ((*c)["mensajes"][0]["texto"], "La impresora no saca el ticket");
  EXPECT_FALSE(s->contains("uid")) << "written without an account";
  EXPECT_FALSE(s->contains("tecnico"));
  EXPECT_EQ((*s)["correo"], "familia@correo.es");
}

TEST_F(Creador, SoporteLeerResponderCerrarReabrir) {
  const std::string id = consulta(&ana, "No imprime");
  const std::string anonima = consulta(nullptr, "Sin cuenta");

  hecho({{"accion", "leido"}, {"id", id}});
  auto r = resumen();
  EXPECT_EQ((*buscar(r["soporte"], "id", id))["noLeidoQuelmo"], false);
  // Two queries were unread and only one was marked, so the anonymous one still counts.
  EXPECT_EQ(r["salud"]["soporteSinLeer"], 1);

  // Answers that cannot go out: empty, or to a conversation nobody could read in the program.
  EXPECT_EQ(error(creador({{"accion", "responder"}, {"id", id}, {"texto", "  \n "}}, portal))["message"], "texto");
  EXPECT_EQ(error(creador({{"accion", "responder"}, {"id", anonima}, {"texto", "Hola"}}, portal))["message"],
            "sin_cuenta");

  // The answer is trimmed at both ends but keeps its inner line break, as the stored text below
  // shows.
  hecho({{"accion", "responder"}, {"id", id}, {"texto", "  Cambia el papel.\nY reinicia.  "}});
  // The park sees it in its help panel, marked unread until it reads it.
  auto mios = prueba::json(fn("soporteMios", {{"leer", false}}, ana.token))["result"]["consultas"];
  ASSERT_EQ(mios.size(), 1u);
  // Answering alone moves the state from abierto to respondido; no separate action is needed.
  EXPECT_EQ(mios[0]["estado"], "respondido");
  EXPECT_EQ(mios[0]["noLeido"], true);
  ASSERT_EQ(mios[0]["mensajes"].size(), 2u);
  EXPECT_EQ(mios[0]["mensajes"][1]["de"], "quelmo");
  EXPECT_EQ(mios[0]["mensajes"][1]["texto"], "Cambia el papel.\nY reinicia.");
  // Nobody else's panel gets it.
  EXPECT_TRUE(prueba::json(fn("soporteMios", {}, leo.token))["result"]["consultas"].empty());

  struct Paso {
    const char* accion;
    const char* estado;
  };
  // The conversation starts as respondido. Reopening leads to abierto, not back to respondido, and
  // a reopened one can be closed again.
  const Paso pasos[] = {{"cerrar", "cerrado"}, {"reabrir", "abierto"}, {"cerrar", "cerrado"}};
  for (const auto& p : pasos) {
    SCOPED_TRACE(p.accion);
    hecho({{"accion", p.accion}, {"id", id}});
    // Each step is read from both sides, the maker's summary and the park's own list, which have
    // to agree.
    EXPECT_EQ((*buscar(resumen()["soporte"], "id", id))["estado"], p.estado);
    EXPECT_EQ(prueba::json(fn("soporteMios", {}, ana.token))["result"]["consultas"][0]["estado"], p.estado);
  }
  // The anonymous one is closed like any other.
  hecho({{"accion", "cerrar"}, {"id", anonima}});
  EXPECT_EQ((*buscar(resumen()["soporte"], "id", anonima))["estado"], "cerrado");
}

TEST_F(Creador, GruposDeErroresResolverYReabrir) {
  ASSERT_EQ(fn("reportarError", {{"mensaje", "a is null"}, {"donde", "caja.js:3:1"}}, ana.token).estado, 200);
  // Sent without a token: an error report is accepted from someone who is not signed in.
  ASSERT_EQ(fn("reportarError", {{"mensaje", "b is null"}, {"donde", "cafe.js:9:9"}}).estado, 200);
  auto r = resumen();
  ASSERT_EQ(r["incidencias"].size(), 2u);
  // The fingerprint is taken from the summary because the server makes it; the actions on groups
  // are addressed by it.
  const std::string huella = (*buscar(r["incidencias"], "mensaje", "a is null"))["huella"];
  // Returns a copy of the whole group from a fresh summary, despite its name. The copy matters:
  // the summary is a temporary that is gone once the lambda returns.
  auto estado = [&] { return *buscar(resumen()["incidencias"], "huella", huella); };

  hecho({{"accion", "resolver"}, {"huella", huella}});
  EXPECT_EQ(estado()["estado"], "resuelta");
  EXPECT_EQ((*buscar(resumen()["incidencias"], "mensaje", "b is null"))["estado"], "abierta") << "only that group";
  hecho({{"accion", "abrir"}, {"huella", huella}});
  EXPECT_EQ(estado()["estado"], "abierta");
  EXPECT_EQ(estado()["reabierta"], false) << "opened by hand, not come back";

  // Resolved and then met again: open, marked as come back.
  hecho({{"accion", "resolver"}, {"huella", huella}});
  // Same message and place as the first report, so it reaches the resolved group instead of making
  // a new one.
  ASSERT_EQ(fn("reportarError", {{"mensaje", "a is null"}, {"donde", "caja.js:3:1"}}, ana.token).estado, 200);
  EXPECT_EQ(estado()["estado"], "abierta");
  EXPECT_EQ(estado()["reabierta"], true);
  // Resolving does not reset the count: one report before and one after make 2.
  EXPECT_EQ(estado()["veces"], 2);

  // The server's own failures are groups too, counted apart in the health card.
  quelmo::anotarDelServidor(*prueba::abrirAlmacen(datos.ruta()), "fn/webReservar", "disco lleno", 1000);
  r = resumen();
  // Counts groups, not occurrences: "a is null" was reported twice but adds one, so with "b is
  // null" and the server's failure the total is 3.
  EXPECT_EQ(r["salud"]["errores24h"], 3);
  EXPECT_EQ(r["salud"]["erroresServidor24h"], 1);
  const json* delServidor = buscar(r["incidencias"], "mensaje", "disco lleno");
  ASSERT_TRUE(delServidor);
  EXPECT_EQ((*delServidor)["origen"], "servidor");
  EXPECT_EQ((*delServidor)["donde"], "fn/webReservar");
}

TEST_F(Creador, DesarrolloApagadoPorDefecto) {
  EXPECT_EQ(hecho({{"accion", "origenes"}}), json({{"admin", json::array()}, {"desarrollo", false}}));
  // The portal token is valid here; it is the emu flag that gets the request refused while the
  // development switch is off.
  auto r = creador({{"accion", "resumen"}, {"emu", true}}, portal);
  EXPECT_EQ(r.estado, 403);
  EXPECT_EQ(error(r)["message"], "sin_permiso");

  // The data directory stays, so the portal token obtained before the restart is used again below.
  srv.reset();
  arrancar([](quelmo::Ajustes& a) {
    a.desarrollo = true;
    a.admin = {"https://admin.quelmo.es"};
  });
  // What the portal needs before any token: where tokens may come from.
  EXPECT_EQ(prueba::json(creador({{"accion", "origenes"}}))["result"],
            json({{"admin", {"https://admin.quelmo.es"}}, {"desarrollo", true}}));
  // The same request and token that got 403 before the restart, which shows that the switch
  // decides.
  EXPECT_EQ(creador({{"accion", "resumen"}, {"emu", true}}, portal).estado, 200);
}

TEST(AjustesCreador, OrigenesCreadoresYDesarrollo) {
  DirTemporal web;
  const std::string w = web.ruta().string();
  auto leer = [&](std::vector<std::string> args) { return quelmo::leerAjustes(args, nullptr, ""); };
  auto base = leer({"--web", w});
  ASSERT_TRUE(base.ajustes);
  EXPECT_TRUE(base.ajustes->admin.empty());
  EXPECT_TRUE(base.ajustes->creadores.empty());
  EXPECT_FALSE(base.ajustes->desarrollo);

  struct Caso {
    std::vector<std::string> args;
    bool valen;
  };
  const Caso casos[] = {
      {{"--admin", "https://admin.quelmo.es, http://127.0.0.1:8081"}, true},
      {{"--admin", "https://admin.quelmo.es/panel"}, false},
      {{"--admin", "https://a.es; script-src *"}, false},
      {{"--admin", "admin.quelmo.es"}, false},
      {{"--admin", "https://a.es'"}, false},
      {{"--desarrollo", "si"}, true},
      {{"--desarrollo", "quizá"}, false},
      {{"--creadores", "Quelmo@Studio.es,otro@studio.es"}, true},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.args[0] + " " + c.args[1]);
    auto args = c.args;
    // Puts the web folder in front, giving for example --web, folder, --desarrollo, si, so that
    // the option under test is the only thing that can make the reading fail.
    args.insert(args.begin(), {"--web", w});
    auto r = leer(args);
    EXPECT_EQ(r.ajustes.has_value(), c.valen) << r.error;
    // A refusal has to name the option at fault, so that whoever starts the server knows which one
    // to correct.
    if (!c.valen) EXPECT_NE(r.error.find(c.args[0]), std::string::npos) << r.error;
  }
  auto r = leer({"--web", w, "--creadores", "Quelmo@Studio.es", "--desarrollo", "si", "--admin", "https://a.es"});
  ASSERT_TRUE(r.ajustes);
  // The address was given with capitals and comes back in lower case.
  EXPECT_EQ(r.ajustes->creadores, std::vector<std::string>({"quelmo@studio.es"}));
  EXPECT_TRUE(r.ajustes->desarrollo);
  EXPECT_EQ(r.ajustes->admin, std::vector<std::string>({"https://a.es"}));
}

TEST_F(Creador, PortalEnMarcoSoloDelPanel) {
  // Asks for the page on each call and reads the port again, so it also works after the restart
  // below.
  auto politica = [&] { return get(puerto(), "/creador/").cabecera("content-security-policy"); };
  EXPECT_NE(politica().find("frame-ancestors 'self'"), std::string::npos) << politica();
  EXPECT_NE(get(puerto(), "/").cabecera("content-security-policy").find("frame-ancestors 'none'"), std::string::npos);
  srv.reset();
  // With origins configured, the list takes the place of 'self': they follow frame-ancestors
  // directly, separated by spaces.
  arrancar([](quelmo::Ajustes& a) { a.admin = {"https://admin.quelmo.es", "http://127.0.0.1:9"}; });
  EXPECT_NE(politica().find("frame-ancestors https://admin.quelmo.es http://127.0.0.1:9"), std::string::npos)
      << politica();
}

TEST_F(Creador, SaludDeStripeYSuUltimoAviso) {
  StripeFalso stripe{CLAVE_STRIPE};
  // The first server uses the built-in test checkout, so it is replaced by one whose payment calls
  // go to the fake.
  srv.reset();
  arrancar([&](quelmo::Ajustes& a) {
    a.cobros.proveedor = "stripe";
    a.cobros.stripeApi = stripe.base();
    a.cobros.stripeClave = CLAVE_STRIPE;
    a.cobros.stripeFirma = FIRMA_STRIPE;
  });
  EXPECT_EQ(resumen()["salud"]["stripe"], true);
  EXPECT_TRUE(resumen()["salud"]["ultimoWebhook"].is_null());

  // An authentic notice of any type counts; a forged one does not.
  const std::string cuerpo = R"({"id":"evt_1","type":"account.updated","data":{"object":{}}})";
  // The signature covers the exact bytes of the body, so the same string is signed and sent.
  // Building the JSON again could change it and spoil the signature.
  auto avisar = [&](const std::string& firma) {
    return pedir(puerto(), "POST", "/cobros/stripe", cuerpo, {{"Stripe-Signature", firma}});
  };
  // Only the secret is wrong; the time is current, so the refusal is due to the signature. The
  // clock gives milliseconds and the signature takes seconds, hence the division by 1000.
  EXPECT_EQ(avisar(quelmo::stripe::firmar(cuerpo, "whsec_otro", quelmo::ahoraMs() / 1000)).estado, 400);
  EXPECT_TRUE(resumen()["salud"]["ultimoWebhook"].is_null());
  ASSERT_EQ(avisar(quelmo::stripe::firmar(cuerpo, FIRMA_STRIPE, quelmo::ahoraMs() / 1000)).estado, 200);
  auto salud = resumen()["salud"];
  EXPECT_EQ(salud["ultimoWebhookTipo"], "account.updated");
  EXPECT_NEAR(static_cast<double>(salud["ultimoWebhook"].get<std::int64_t>()), static_cast<double>(quelmo::ahoraMs()),
              60e3);

  // The summary answered true just before, so it has to ask Stripe again and not repeat an earlier
  // result.
  stripe.caer(true);
  EXPECT_EQ(resumen()["salud"]["stripe"], false);
}

TEST_F(Creador, OrdenDelServidorDaDeAlta) {
  const std::string d = datos.ruta().string();
  // Runs the server's binary as a separate process on the same store while the fixture's server is
  // still up, and returns its exit code and output. It waits up to 20 seconds.
  auto correr = [&](std::vector<std::string> args) {
    Proceso p(args, entornoAlmacen(datos.ruta()));
    const int fin = p.esperar(20000);
    return std::make_pair(fin, p.salida());
  };
  struct Caso {
    std::vector<std::string> args;
    int fin;
    const char* dice;
  };
  // Exit code 2 means the command was written wrongly, 1 that no account has that address, and 0
  // that it was done. The last case trims the address, ignores its capitals and makes Ana a maker;
  // the lines after the loop depend on it.
  const Caso casos[] = {
      {{"creador"}, 2, "Uso: quelmo-servidor creador alta|baja CORREO"},
      {{"creador", "hacer", "ana@parque.es"}, 2, "Uso:"},
      {{"creador", "alta", "nadie@parque.es", "--datos", d}, 1, "no hay ninguna cuenta con el correo «nadie@parque.es»"},
      {{"creador", "alta", "ana@parque.es", "--puerto", "no"}, 2, "--puerto"},
      {{"creador", "alta", " ANA@parque.es ", "--datos", d}, 0, "ana@parque.es ya es de creador"},
  };
  for (const auto& c : casos) {
    // The first case has a single argument, so its label falls back to that one.
    SCOPED_TRACE(c.args.size() > 1 ? c.args[1] : c.args[0]);
    auto [fin, salida] = correr(c.args);
    EXPECT_EQ(fin, c.fin) << salida;
    EXPECT_NE(salida.find(c.dice), std::string::npos) << salida;
  }
  // The change was made by another process, yet the running server has to accept Ana without a
  // restart.
  const std::string deAna = tokenPortal(ana.token);
  EXPECT_EQ(creador({{"accion", "resumen"}}, deAna).estado, 200);
  auto [fin, salida] = correr({"creador", "baja", "ana@parque.es", "--datos", d});
  EXPECT_EQ(fin, 0) << salida;
  // Removing the maker also ends the portal token already handed out, though its hour is not over.
  EXPECT_EQ(error(creador({{"accion", "resumen"}}, deAna))["message"], "sin_permiso");
}

}  // namespace
