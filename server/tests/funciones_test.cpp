// Callable functions over real loopback: the call envelope, error reports grouped and counted,
// and support conversations with their limit.
#include <gtest/gtest.h>

#include "almacen.h"
#include "almacen_prueba.h"
#include "cliente.h"
#include "tiempo.h"

namespace {

using namespace prueba;
using nlohmann::json;

// Calls the server's /fn/ functions as a client would, with the arguments wrapped in "data" and
// the answer read from "result" or "error". What the answers do not show is checked by opening the
// store of the same data folder while the server runs; the maker's side, resolving a group or
// answering a conversation, is played through it too. Steps within a test build on each other:
// counts, states and rate limits depend on the calls before them, so adding or moving one changes
// later expectations. The limit test for error reports starts its own server because it needs
// other settings.
class Funciones : public ::testing::Test {
 protected:
  // The folders are declared before srv so that they outlive it.
  DirTemporal web, datos;
  std::unique_ptr<ServidorPrueba> srv;
  CuentaPrueba ana, leo;

  void SetUp() override {
    web.escribir("index.html", "<!doctype html>");
    srv = std::make_unique<ServidorPrueba>(ServidorPrueba::ajustesBase(web, datos));
    ana = crearCuenta(srv->puerto(), "ana@parque.es");
    leo = crearCuenta(srv->puerto(), "leo@parque.es");
  }
  // Leaving out the token makes the call without an account.
  RespuestaHttp fn(const std::string& nombre, const json& data, const std::string& token = "") {
    return post(srv->puerto(), "/fn/" + nombre, {{"data", data}}, token);
  }
  // prueba::json, which parses an answer, has to be qualified: plain json here is the nlohmann
  // type.
  static json error(const RespuestaHttp& r) { return prueba::json(r)["error"]; }
};

TEST_F(Funciones, SobreDeLlamada) {
  // Bodies are raw text so that a row can hold broken JSON, which fn could never send.
  struct Caso {
    std::string ruta, cuerpo, token;
    int estado;
    const char* message;
    const char* status;
  };
  const Caso casos[] = {
      {"/fn/noExiste", "{\"data\":{}}", "", 404, "funcion", "NOT_FOUND"},
      {"/fn/reportarError", "{roto", "", 400, "datos", "INVALID_ARGUMENT"},
      {"/fn/soporteMios", "{\"data\":{}}", "", 401, "sin_sesion", "UNAUTHENTICATED"},
      // A token that is there but wrong is refused, not taken as anonymous.
      {"/fn/reportarError", "{\"data\":{\"mensaje\":\"x\"}}", "falso", 401, "sin_sesion", "UNAUTHENTICATED"},
      {"/fn/reportarError", "{\"data\":{\"donde\":\"a.js\"}}", "", 400, "mensaje", "INVALID_ARGUMENT"},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.ruta + " " + c.cuerpo);
    Cabeceras cab;
    // With an empty token no header is sent at all, which is a different case from sending a wrong
    // one.
    if (!c.token.empty()) cab.push_back({"Authorization", "Bearer " + c.token});
    auto r = pedir(srv->puerto(), "POST", c.ruta, c.cuerpo, cab);
    EXPECT_EQ(r.estado, c.estado);
    EXPECT_EQ(error(r)["message"], c.message);
    EXPECT_EQ(error(r)["status"], c.status);
  }
  auto ok = fn("reportarError", {{"mensaje", "x"}});
  EXPECT_EQ(ok.estado, 200);
  // Success with nothing to return is still an envelope, holding an empty object as its result.
  EXPECT_EQ(prueba::json(ok), json({{"result", json::object()}}));
}

TEST_F(Funciones, ErroresAgrupadosYContados) {
  const json informe = {{"mensaje", "TypeError: x is undefined"}, {"donde", "app.js:10:5"}, {"pila", "at f"},
                        {"version", "1.1.1"}, {"plataforma", "Windows"}, {"ruta", "#/caja"}};
  // The same report three times, from two accounts and once without any: it must end as one group
  // with three occurrences and two uids, as the anonymous call adds none.
  ASSERT_EQ(fn("reportarError", informe, ana.token).estado, 200);
  ASSERT_EQ(fn("reportarError", informe, leo.token).estado, 200);
  ASSERT_EQ(fn("reportarError", informe).estado, 200);
  json otroSitio = informe;
  otroSitio["donde"] = "caja.js:1:1";
  // Longer than what is kept: the 400 characters are expected back as 300.
  otroSitio["mensaje"] = std::string(400, 'm');
  ASSERT_EQ(fn("reportarError", otroSitio, ana.token).estado, 200);

  auto almacen = prueba::abrirAlmacen(datos.ruta());
  auto grupos = almacen->incidencias();
  ASSERT_EQ(grupos.size(), 2u);
  // The order of the groups is not assumed, so they are told apart by place. Both pointers look
  // into grupos, which must stay unchanged while they are in use.
  const quelmo::Incidencia* g = grupos[0].donde == "app.js:10:5" ? &grupos[0] : &grupos[1];
  const quelmo::Incidencia* h = g == &grupos[0] ? &grupos[1] : &grupos[0];
  EXPECT_EQ(g->veces, 3);
  EXPECT_EQ(g->uids.size(), 2u);
  EXPECT_EQ(g->plataforma, "Windows");
  EXPECT_EQ(g->origen, "programa");
  EXPECT_EQ(h->mensaje.size(), 300u);
  // A resolved group that comes back opens again, marked as come back.
  almacen->resolverIncidencia(g->huella, true);
  ASSERT_EQ(fn("reportarError", informe).estado, 200);
  // Read again from the store, because grupos is a copy from before the last report. The count
  // goes on from three to four instead of starting over.
  for (const auto& i : almacen->incidencias())
    if (i.huella == g->huella) {
      EXPECT_EQ(i.estado, "abierta");
      EXPECT_TRUE(i.reabierta);
      EXPECT_EQ(i.veces, 4);
    }
}

TEST_F(Funciones, SoporteConversacionesYLimite) {
  // Without account: an e-mail is needed, and a few words.
  EXPECT_EQ(error(fn("soporteEnviar", {{"mensaje", "No imprime el ticket"}}))["message"], "correo");
  EXPECT_EQ(error(fn("soporteEnviar", {{"mensaje", "No imprime"}, {"correo", "no-es-correo"}}))["message"], "correo");
  // The address is well formed here, so the refusal is about the text alone.
  EXPECT_EQ(error(fn("soporteEnviar", {{"mensaje", " ok "}, {"correo", "x@y.es"}}))["message"], "mensaje");
  // An id makes the message a reply to an existing conversation, and that needs an account,
  // although opening one does not.
  EXPECT_EQ(error(fn("soporteEnviar", {{"id", "x"}, {"mensaje", "respuesta"}}))["message"], "sin_sesion");

  // With the account: the account's address is used, the conversation is listed.
  auto r = fn("soporteEnviar", {{"asunto", "Impresora"}, {"mensaje", "No imprime el ticket"}, {"parque", "Isla"},
                                {"tecnico", {{"errores", {{{"en", 1}, {"mensaje", "fallo"}, {"donde", "app.js"}}}}}}},
              ana.token);
  ASSERT_EQ(r.estado, 200) << r.cuerpo;
  // Kept for the maker's answer and for the replies below.
  const std::string id = prueba::json(r)["result"]["id"];
  auto mios = prueba::json(fn("soporteMios", {{"leer", false}}, ana.token))["result"]["consultas"];
  ASSERT_EQ(mios.size(), 1u);
  EXPECT_EQ(mios[0]["asunto"], "Impresora");
  EXPECT_EQ(mios[0]["estado"], "abierto");
  // The park's own message does not count as unread.
  EXPECT_EQ(mios[0]["noLeido"], false);
  EXPECT_EQ(mios[0]["mensajes"][0]["de"], "parque");
  EXPECT_EQ(mios[0]["mensajes"][0]["texto"], "No imprime el ticket");
  EXPECT_TRUE(prueba::json(fn("soporteMios", {}, leo.token))["result"]["consultas"].empty());

  // The maker answers: unread until read with leer.
  auto almacen = prueba::abrirAlmacen(datos.ruta());
  // Written directly into the store, beside the running server, which must show it in its next
  // listing.
  ASSERT_TRUE(almacen->anadirRespuestaQuelmo(id, {"quelmo", quelmo::ahoraMs(), "Prueba a reiniciarla"}));
  EXPECT_EQ(almacen->consultasDe(ana.uid)[0].correo, "ana@parque.es");
  mios = prueba::json(fn("soporteMios", {{"leer", false}}, ana.token))["result"]["consultas"];
  EXPECT_EQ(mios[0]["estado"], "respondido");
  // Still unread: the listing with leer false must not mark anything.
  EXPECT_EQ(mios[0]["noLeido"], true);
  mios = prueba::json(fn("soporteMios", {{"leer", true}}, ana.token))["result"]["consultas"];
  // The very answer that marks the conversation as read already shows it as read, not the state
  // before.
  EXPECT_EQ(mios[0]["noLeido"], false);
  EXPECT_EQ(mios[0]["mensajes"].size(), 2u);
  EXPECT_EQ(mios[0]["mensajes"][1]["de"], "quelmo");

  // Replies: only to one's own conversations.
  EXPECT_EQ(error(fn("soporteEnviar", {{"id", id}, {"mensaje", "Me cuelo"}}, leo.token))["message"], "consulta");
  ASSERT_EQ(fn("soporteEnviar", {{"id", id}, {"mensaje", "Ya va, gracias"}}, ana.token).estado, 200);
  mios = prueba::json(fn("soporteMios", {}, ana.token))["result"]["consultas"];
  // A reply from the park turns "respondido" back into "abierto", so the conversation waits for
  // the maker again.
  EXPECT_EQ(mios[0]["estado"], "abierto");
  EXPECT_EQ(mios[0]["mensajes"].size(), 3u);

  // Three messages a minute per account (two sent already), then "demasiados".
  ASSERT_EQ(fn("soporteEnviar", {{"mensaje", "Otra consulta"}}, ana.token).estado, 200);
  // Ana's fourth message: the opening one, her reply and the new conversation used up the three.
  // The refusal depends on all of them falling within the minute.
  auto mucho = fn("soporteEnviar", {{"mensaje", "Y otra más"}}, ana.token);
  EXPECT_EQ(mucho.estado, 429);
  EXPECT_EQ(error(mucho)["message"], "demasiados");
  EXPECT_EQ(error(mucho)["status"], "RESOURCE_EXHAUSTED");
  // Another account is not held back by it.
  EXPECT_EQ(fn("soporteEnviar", {{"mensaje", "Hola, una duda"}}, leo.token).estado, 200);
}

}  // namespace

namespace {

// Error reports take no account, so each client address, and each account, has a limit a
// minute; and only so many groups are kept, the least recently reported going first.
TEST(ReportarError, LimitePorDireccionYCuentaYGruposConTope) {
  DirTemporal web, datos;
  web.escribir("index.html", "<!doctype html>");
  auto aj = ServidorPrueba::ajustesBase(web, datos);
  aj.proxies = {"127.0.0.1"};
  // Far below the 42 reports accepted in this test, so that the cap is really reached.
  aj.maximoIncidencias = 5;
  ServidorPrueba srv(aj);
  auto c = crearCuenta(srv.puerto(), "errores@parque.es");
  // Numbers the messages so that no two reports have the same text. It also advances on refused
  // calls, and n - 1 is always the last one sent.
  int n = 0;
  auto informar = [&](const std::string& ip, const std::string& token = "") {
    Cabeceras cab = {{"X-Forwarded-For", ip}};
    if (!token.empty()) cab.push_back({"Authorization", "Bearer " + token});
    return pedir(srv.puerto(), "POST", "/fn/reportarError",
                 json({{"data", {{"mensaje", "fallo " + std::to_string(n++)}}}}).dump(), cab);
  };
  for (int i = 0; i < 20; ++i) ASSERT_EQ(informar("203.0.113.1").estado, 200) << i;
  // The 21st report from this address, one over the limit.
  auto r = informar("203.0.113.1");
  EXPECT_EQ(r.estado, 429);
  EXPECT_EQ(prueba::json(r)["error"], json({{"message", "demasiados"}, {"status", "RESOURCE_EXHAUSTED"}}));
  EXPECT_EQ(informar("203.0.113.2").estado, 200);
  // The account's own limit, over several addresses.
  for (int i = 0; i < 20; ++i) ASSERT_EQ(informar("198.51.100." + std::to_string(i % 4), c.token).estado, 200) << i;
  // The twenty reports above were spread over four addresses, five on each, well under the address
  // limit. This address is new, so only the account can be the cause of the refusal.
  EXPECT_EQ(informar("198.51.100.9", c.token).estado, 429);
  // The same address without the token still gets through, which confirms that it was the
  // account's limit.
  EXPECT_EQ(informar("198.51.100.9").estado, 200);

  // Only five groups are kept, the last one reported among them.
  auto grupos = prueba::abrirAlmacen(datos.ruta())->incidencias();
  EXPECT_EQ(grupos.size(), 5u);
  bool ultimo = false;
  // The last report sent was number 43 and was accepted, so "fallo 43" must be among the groups
  // kept.
  for (const auto& g : grupos) ultimo = ultimo || g.mensaje == "fallo " + std::to_string(n - 1);
  EXPECT_TRUE(ultimo);
}

}  // namespace
