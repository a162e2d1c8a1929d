// Requests at the edge, over real loopback, as someone probing the server would send them:
// JSON nested past any real record, bodies the parser must not read as a second request, HEAD
// and refused methods. Each case is answered and the server goes on serving.
#include <gtest/gtest.h>

#include "cliente.h"

namespace {

using namespace prueba;
using nlohmann::json;

std::string codigoDe(const RespuestaHttp& r) {
  auto j = json::parse(r.cuerpo, nullptr, false);
  return j.is_object() && j["error"].is_object() ? j["error"].value("codigo", "") : "";
}

std::string anidado(std::size_t niveles) { return std::string(niveles, '[') + std::string(niveles, ']'); }

std::size_t veces(const std::string& texto, const std::string& trozo) {
  std::size_t n = 0;
  for (auto p = texto.find(trozo); p != std::string::npos; p = texto.find(trozo, p + 1)) ++n;
  return n;
}

class Peticiones : public ::testing::Test {
 protected:
  static inline DirTemporal* web;
  static inline DirTemporal* datos;
  static inline ServidorPrueba* srv;
  static inline CuentaPrueba a;

  static void SetUpTestSuite() {
    web = new DirTemporal;
    datos = new DirTemporal;
    web->escribir("index.html", "<!doctype html><title>inicio</title>");
    web->escribir("carpeta/index.html", "<!doctype html>");
    srv = new ServidorPrueba(ServidorPrueba::ajustesBase(*web, *datos));
    a = crearCuenta(srv->puerto(), "borde@parque.es");
  }
  static void TearDownTestSuite() {
    delete srv;
    delete datos;
    delete web;
  }
  static std::uint16_t puerto() { return srv->puerto(); }
};

TEST_F(Peticiones, AnidamientoProfundoSeRechazaYSigueSirviendo) {
  for (std::size_t niveles : {100000u, 1000000u}) {
    SCOPED_TRACE(niveles);
    const std::string hondo = anidado(niveles);
    // No account needed for the first two: anyone on the network could send them.
    auto fn = pedir(puerto(), "POST", "/fn/reportarError", "{\"data\":" + hondo + "}");
    EXPECT_EQ(fn.estado, 400);
    EXPECT_EQ(json::parse(fn.cuerpo)["error"]["message"], "datos");
    auto entrar = pedir(puerto(), "POST", "/auth/entrar", "{\"correo\":" + hondo + "}");
    EXPECT_EQ(entrar.estado, 400);
    EXPECT_EQ(codigoDe(entrar), "peticion/json");
    EXPECT_NE(entrar.cuerpo.find("niveles"), std::string::npos) << entrar.cuerpo;
    auto lote = pedir(puerto(), "POST", "/parques/" + a.uid + "/lote", "{\"ops\":" + hondo + "}",
                      {{"Authorization", "Bearer " + a.token}});
    EXPECT_EQ(lote.estado, 400);
    EXPECT_EQ(codigoDe(lote), "peticion/json");

    // Through the socket: a listener id that is a nested array.
    ClienteWs ws(puerto());
    ASSERT_TRUE(ws.saludar(a.token));
    ws.enviarTexto("{\"tipo\":\"escuchar\",\"id\":" + hondo + ",\"parque\":\"" + a.uid + "\",\"coleccion\":\"ventas\"}");
    auto e = ws.recibir();
    ASSERT_TRUE(e);
    EXPECT_EQ((*e)["tipo"], "error");
    EXPECT_EQ((*e)["codigo"], "peticion/json");
    // The same socket goes on.
    ws.enviar({{"tipo", "escuchar"}, {"id", "v"}, {"parque", a.uid}, {"coleccion", "ventas"}});
    EXPECT_TRUE(ws.esperar("foto", "v"));
    EXPECT_EQ(get(puerto(), "/").estado, 200);
  }
}

TEST_F(Peticiones, SesentaYCuatroNivelesSeAdmiten) {
  // {"data": {"mensaje": "x", "extra": [[…]]}}: the two objects are two levels.
  struct Caso {
    std::size_t corchetes;
    int estado;
  };
  for (const Caso c : {Caso{62, 200}, Caso{63, 400}}) {
    SCOPED_TRACE(c.corchetes);
    auto r = pedir(puerto(), "POST", "/fn/reportarError",
                   "{\"data\":{\"mensaje\":\"hondo\",\"extra\":" + anidado(c.corchetes) + "}}");
    EXPECT_EQ(r.estado, c.estado) << r.cuerpo;
  }
  // Brackets inside strings are text, not nesting.
  auto r = pedir(puerto(), "POST", "/fn/reportarError",
                 "{\"data\":{\"mensaje\":\"" + std::string(100, '[') + "\\\"" + std::string(100, '{') + "\"}}");
  EXPECT_EQ(r.estado, 200) << r.cuerpo;
}

TEST_F(Peticiones, IdDeOyenteSoloTexto) {
  ClienteWs ws(puerto());
  ASSERT_TRUE(ws.saludar(a.token));
  for (const json& id : {json(5), json::object({{"a", 1}}), json::array({"v"}), json()}) {
    SCOPED_TRACE(id.dump());
    ws.enviar({{"tipo", "escuchar"}, {"id", id}, {"parque", a.uid}, {"coleccion", "ventas"}});
    auto e = ws.recibir();
    ASSERT_TRUE(e);
    EXPECT_EQ((*e)["tipo"], "error");
    EXPECT_EQ((*e)["codigo"], "datos/argumento");
    EXPECT_FALSE(e->contains("id"));  // nothing that was not text is echoed back
  }
  ws.enviar({{"tipo", "escuchar"}, {"id", "v"}, {"parque", a.uid}, {"coleccion", "ventas"}});
  EXPECT_TRUE(ws.esperar("foto", "v"));
}

TEST_F(Peticiones, TransferEncodingSinChunkedAlFinalSeRechaza) {
  // The "body" is a whole second request: read as no body, it would be served on its own.
  const std::string escondida = "GET /auth/yo HTTP/1.1\r\nHost: x\r\n\r\n";
  for (const char* te : {"xchunked", "chunked, identity", "identity", "gzip", "chunked\r\nTransfer-Encoding: identity"}) {
    SCOPED_TRACE(te);
    const std::string recibido =
        conversacion(puerto(), std::string("POST /fn/reportarError HTTP/1.1\r\nHost: x\r\nContent-Type: application/json\r\n"
                                           "Transfer-Encoding: ") + te + "\r\n\r\n" + escondida);
    EXPECT_EQ(recibido.rfind("HTTP/1.1 400 ", 0), 0u) << recibido;
    EXPECT_EQ(veces(recibido, "HTTP/1.1 "), 1u) << recibido;
  }
  // Chunked as the last coding is a body like any other.
  const std::string cuerpo = "{\"data\":{\"mensaje\":\"troceado\"}}";
  char tam[16];
  std::snprintf(tam, sizeof tam, "%zx", cuerpo.size());
  const std::string recibido = conversacion(
      puerto(), "POST /fn/reportarError HTTP/1.1\r\nHost: x\r\nContent-Type: application/json\r\n"
                "Transfer-Encoding: Chunked\r\nConnection: close\r\n\r\n" + std::string(tam) + "\r\n" + cuerpo +
                    "\r\n0\r\n\r\n");
  EXPECT_EQ(recibido.rfind("HTTP/1.1 200 ", 0), 0u) << recibido;
  EXPECT_EQ(get(puerto(), "/").estado, 200);
}

TEST_F(Peticiones, HeadSoloCabeceras) {
  // A HEAD and then a GET on one connection: the GET's answer must start right after the HEAD's
  // headers, or a keep-alive client would read the stray body as the next answer.
  struct Caso {
    const char* ruta;
    const char* estado;
  };
  const Caso casos[] = {
      {"/noexiste", "404"}, {"/", "200"},         {"/carpeta", "301"},
      {"/js/%zz", "400"},   {"/auth/yo", "405"},  {"/auth/nada", "404"},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.ruta);
    const std::string recibido = conversacion(
        puerto(), std::string("HEAD ") + c.ruta + " HTTP/1.1\r\nHost: x\r\n\r\n"
                  "GET /index.html HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
    EXPECT_EQ(recibido.rfind(std::string("HTTP/1.1 ") + c.estado + " ", 0), 0u) << recibido;
    const auto fin = recibido.find("\r\n\r\n");
    ASSERT_NE(fin, std::string::npos) << recibido;
    EXPECT_EQ(recibido.substr(fin + 4, 13), "HTTP/1.1 200 ") << recibido;
  }
}

TEST_F(Peticiones, Cada405DiceQueMetodosValen) {
  struct Caso {
    const char* metodo;
    std::string ruta;
    const char* allow;
  };
  const Caso casos[] = {
      // /parques/{uid}/lote also reads as the collection «lote» (refused there, but a route).
      {"DELETE", "/parques/" + a.uid + "/lote", "POST, GET, OPTIONS"},
      {"PUT", "/parques/" + a.uid + "/ventas/v1", "GET, OPTIONS"},
      {"PUT", "/auth/yo", "GET, OPTIONS"},
      {"GET", "/auth/salir", "POST, OPTIONS"},
      {"HEAD", "/auth/yo", "GET, OPTIONS"},
      {"DELETE", "/auth/nueva-clave", "POST, GET, OPTIONS"},
      {"POST", "/index.html", "GET, HEAD"},
      {"DELETE", "/", "GET, HEAD"},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(std::string(c.metodo) + " " + c.ruta);
    auto r = pedir(puerto(), c.metodo, c.ruta);
    EXPECT_EQ(r.estado, 405);
    EXPECT_EQ(r.cabecera("allow"), c.allow);
  }
}

}  // namespace
