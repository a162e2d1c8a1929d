// Accounts over real loopback: creation and sign-in with their errors, sessions (sign-out,
// forged and expired tokens), the password reset by a single-use link, and the rate limits.
#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <regex>
#include <sstream>
#include <thread>

#include "cliente.h"

namespace {

using namespace prueba;
namespace fs = std::filesystem;

std::string codigoDe(const RespuestaHttp& r) {
  auto j = json(r);
  return j.is_object() && j["error"].is_object() ? j["error"].value("codigo", "") : "";
}

class Cuentas : public ::testing::Test {
 protected:
  static inline DirTemporal* web;
  static inline DirTemporal* datos;
  static inline ServidorPrueba* srv;
  static inline CuentaPrueba ana;

  static void SetUpTestSuite() {
    web = new DirTemporal;
    datos = new DirTemporal;
    web->escribir("index.html", "<!doctype html>");
    srv = new ServidorPrueba(ServidorPrueba::ajustesBase(*web, *datos));
    ana = crearCuenta(srv->puerto(), " Ana.Ruiz@Parque.es ");
  }
  static void TearDownTestSuite() {
    delete srv;
    delete datos;
    delete web;
  }
  std::uint16_t puerto() { return srv->puerto(); }

  // The newest mail in the outbox and the reset code in its link.
  static std::pair<std::string, std::string> ultimoCorreo() {
    fs::path ultimo;
    for (const auto& e : fs::directory_iterator(datos->ruta() / "buzon"))
      if (ultimo.empty() || e.path().filename() > ultimo.filename()) ultimo = e.path();
    std::ifstream f(ultimo);
    std::stringstream ss;
    ss << f.rdbuf();
    std::smatch m;
    std::string texto = ss.str();
    std::regex_search(texto, m, std::regex("/auth/nueva-clave#([A-Za-z0-9_-]+)"));
    return {texto, m.size() > 1 ? m[1].str() : ""};
  }
};

TEST_F(Cuentas, CrearEntrarYNombre) {
  EXPECT_EQ(ana.uid.size(), 28u);
  EXPECT_EQ(ana.token.size(), 43u);
  // The address is kept trimmed; sign-in ignores letter case and surrounding spaces.
  auto yo = json(get(puerto(), "/auth/yo", ana.token));
  EXPECT_EQ(yo["uid"], ana.uid);
  EXPECT_EQ(yo["correo"], "Ana.Ruiz@Parque.es");
  EXPECT_EQ(yo["nombre"], "Prueba");
  auto r = post(puerto(), "/auth/entrar", {{"correo", "  ana.ruiz@PARQUE.ES"}, {"clave", "secreta1"}});
  ASSERT_EQ(r.estado, 200) << r.cuerpo;
  EXPECT_EQ(json(r)["uid"], ana.uid);
  EXPECT_NE(json(r)["token"], ana.token);

  auto n = post(puerto(), "/auth/nombre", {{"nombre", "  Ana Ruiz  "}}, ana.token);
  EXPECT_EQ(json(n)["nombre"], "Ana Ruiz");
  EXPECT_EQ(json(get(puerto(), "/auth/yo", ana.token))["nombre"], "Ana Ruiz");
  EXPECT_EQ(codigoDe(post(puerto(), "/auth/nombre", {{"nombre", std::string(101, 'x')}}, ana.token)),
            "auth/invalid-display-name");
}

TEST_F(Cuentas, ErroresDeCrearYEntrar) {
  struct Caso {
    const char* ruta;
    nlohmann::json cuerpo;
    int estado;
    const char* codigo;
  };
  const Caso casos[] = {
      {"/auth/crear", {{"correo", "sin-arroba"}, {"clave", "secreta1"}}, 400, "auth/invalid-email"},
      {"/auth/crear", {{"correo", "a@b"}, {"clave", "secreta1"}}, 400, "auth/invalid-email"},
      {"/auth/crear", {{"correo", "a b@c.es"}, {"clave", "secreta1"}}, 400, "auth/invalid-email"},
      {"/auth/crear", {{"correo", ""}, {"clave", "secreta1"}}, 400, "auth/invalid-email"},
      {"/auth/crear", {{"correo", "nuevo@parque.es"}, {"clave", ""}}, 400, "auth/missing-password"},
      {"/auth/crear", {{"correo", "nuevo@parque.es"}, {"clave", "12345"}}, 400, "auth/weak-password"},
      // Five characters are five, however many bytes they take.
      {"/auth/crear", {{"correo", "nuevo@parque.es"}, {"clave", "ñañañ"}}, 400, "auth/weak-password"},
      {"/auth/crear", {{"correo", "ANA.RUIZ@parque.es"}, {"clave", "secreta1"}}, 409, "auth/email-already-in-use"},
      {"/auth/crear", {{"correo", 5}, {"clave", "secreta1"}}, 400, "peticion/json"},
      {"/auth/entrar", {{"correo", "ana.ruiz@parque.es"}, {"clave", ""}}, 400, "auth/missing-password"},
      {"/auth/entrar", {{"correo", "nadie@parque.es"}, {"clave", "secreta1"}}, 401, "auth/invalid-credential"},
      {"/auth/entrar", {{"correo", "ana.ruiz@parque.es"}, {"clave", "Secreta1"}}, 401, "auth/invalid-credential"},
      {"/auth/recuperar", {{"correo", "nadie@parque.es"}}, 404, "auth/user-not-found"},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.cuerpo.dump());
    auto r = post(puerto(), c.ruta, c.cuerpo);
    EXPECT_EQ(r.estado, c.estado);
    EXPECT_EQ(codigoDe(r), c.codigo);
    EXPECT_FALSE(json(r)["error"].value("mensaje", "").empty());
  }
  EXPECT_EQ(json(post(puerto(), "/auth/entrar", {{"correo", "ana.ruiz@parque.es"}, {"clave", "Secreta1"}}))["error"]["mensaje"],
            "El correo o la contraseña no son correctos.");
  auto r = pedir(puerto(), "POST", "/auth/crear", "{no es json");
  EXPECT_EQ(r.estado, 400);
  EXPECT_EQ(codigoDe(r), "peticion/json");
}

TEST_F(Cuentas, SalirRevocaSoloEsaSesionYCierraSusSockets) {
  const std::string otra = entrar(puerto(), ana.correo);
  const std::string tercera = entrar(puerto(), ana.correo);
  ClienteWs ws(puerto());
  ASSERT_TRUE(ws.saludar(otra));
  ClienteWs ws3(puerto());
  ASSERT_TRUE(ws3.saludar(tercera));

  EXPECT_EQ(post(puerto(), "/auth/salir", nlohmann::json::object(), otra).estado, 200);
  auto r = get(puerto(), "/auth/yo", otra);
  EXPECT_EQ(r.estado, 401);
  EXPECT_EQ(codigoDe(r), "auth/invalid-user-token");
  EXPECT_EQ(get(puerto(), "/auth/yo", ana.token).estado, 200);
  EXPECT_FALSE(ws.recibir());
  EXPECT_EQ(ws.codigoCierre(), 4401);
  // The socket of the other session stays open and working.
  ws3.enviar({{"tipo", "escuchar"}, {"id", "v"}, {"parque", ana.uid}, {"coleccion", "ventas"}});
  EXPECT_TRUE(ws3.esperar("foto", "v"));
  // Signing out twice, or with nonsense, is still fine for the device.
  EXPECT_EQ(post(puerto(), "/auth/salir", nlohmann::json::object(), otra).estado, 200);
}

TEST_F(Cuentas, TokensFalsosYCaducados) {
  for (const std::string t : {std::string("x"), std::string(43, 'A'), ana.token + "x", std::string(5000, 'a')}) {
    auto r = get(puerto(), "/auth/yo", t);
    EXPECT_EQ(r.estado, 401);
    EXPECT_EQ(codigoDe(r), "auth/invalid-user-token");
  }
  auto r = pedir(puerto(), "GET", "/auth/yo", "", {{"Authorization", "Basic " + ana.token}});
  EXPECT_EQ(codigoDe(r), "auth/invalid-user-token");

  // A server whose sessions expire after one second of disuse, and whose reset links are born dead.
  DirTemporal otrosDatos;
  auto a = ServidorPrueba::ajustesBase(*web, otrosDatos);
  a.sesionMs = 1000;
  a.recuperacionMs = -1;
  ServidorPrueba corto(a);
  auto c = crearCuenta(corto.puerto(), "caduca@parque.es");
  EXPECT_EQ(get(corto.puerto(), "/auth/yo", c.token).estado, 200);
  std::this_thread::sleep_for(std::chrono::milliseconds(1300));
  r = get(corto.puerto(), "/auth/yo", c.token);
  EXPECT_EQ(r.estado, 401);
  EXPECT_EQ(codigoDe(r), "auth/user-token-expired");
  ClienteWs ws(corto.puerto());
  EXPECT_FALSE(ws.saludar(c.token));

  ASSERT_EQ(post(corto.puerto(), "/auth/recuperar", {{"correo", c.correo}}).estado, 200);
  fs::path buzon = otrosDatos.ruta() / "buzon";
  std::ifstream f(fs::directory_iterator(buzon)->path());
  std::stringstream ss;
  ss << f.rdbuf();
  std::smatch m;
  std::string texto = ss.str();
  ASSERT_TRUE(std::regex_search(texto, m, std::regex("#([A-Za-z0-9_-]+)")));
  r = post(corto.puerto(), "/auth/nueva-clave", {{"codigo", m[1].str()}, {"clave", "nuevaclave"}});
  EXPECT_EQ(codigoDe(r), "auth/expired-action-code");
}

TEST_F(Cuentas, RecuperarConEnlaceDeUnSoloUso) {
  auto c = crearCuenta(puerto(), "olvido@parque.es");
  const std::string otraSesion = entrar(puerto(), c.correo);
  ::testing::internal::CaptureStderr();
  auto r = post(puerto(), "/auth/recuperar", {{"correo", " OLVIDO@parque.es "}});
  const std::string registro = ::testing::internal::GetCapturedStderr();
  ASSERT_EQ(r.estado, 200) << r.cuerpo;
  auto [carta, codigo] = ultimoCorreo();
  ASSERT_EQ(codigo.size(), 43u) << carta;
  EXPECT_NE(carta.find("To: <olvido@parque.es>"), std::string::npos);
  EXPECT_NE(carta.find("http://127.0.0.1:" + std::to_string(puerto()) + "/auth/nueva-clave#" + codigo), std::string::npos);
  // The log tells where the mail went but never the code.
  EXPECT_NE(registro.find("buzón"), std::string::npos);
  EXPECT_EQ(registro.find(codigo), std::string::npos);

  // The page and its script are served, the script from a file (no inline scripts under the policy).
  auto pagina = get(puerto(), "/auth/nueva-clave");
  EXPECT_EQ(pagina.estado, 200);
  EXPECT_NE(pagina.cabecera("content-security-policy").find("script-src 'self'"), std::string::npos);
  EXPECT_NE(pagina.cuerpo.find("src=\"/auth/nueva-clave.js\""), std::string::npos);
  EXPECT_EQ(pagina.cuerpo.find("<script>"), std::string::npos);
  auto guion = get(puerto(), "/auth/nueva-clave.js");
  EXPECT_EQ(guion.cabecera("content-type"), "text/javascript; charset=utf-8");
  EXPECT_NE(guion.cuerpo.find("/auth/nueva-clave"), std::string::npos);

  struct Paso {
    std::string codigo, clave;
    const char* esperado;
  };
  const Paso pasos[] = {
      {codigo, "corta", "auth/weak-password"},   // refused, and the code still works after
      {"inventado", "nuevaclave", "auth/invalid-action-code"},
      {"", "nuevaclave", "auth/invalid-action-code"},
      {codigo, "nuevaclave", ""},
      {codigo, "otraclave", "auth/invalid-action-code"},  // used up
  };
  for (const auto& p : pasos) {
    SCOPED_TRACE(p.clave);
    auto rr = post(puerto(), "/auth/nueva-clave", {{"codigo", p.codigo}, {"clave", p.clave}});
    EXPECT_EQ(codigoDe(rr), p.esperado);
    EXPECT_EQ(rr.estado, *p.esperado ? 400 : 200);
  }
  EXPECT_EQ(post(puerto(), "/auth/entrar", {{"correo", c.correo}, {"clave", "secreta1"}}).estado, 401);
  EXPECT_EQ(post(puerto(), "/auth/entrar", {{"correo", c.correo}, {"clave", "nuevaclave"}}).estado, 200);
  // Every session from before the reset is over.
  EXPECT_EQ(get(puerto(), "/auth/yo", c.token).estado, 401);
  EXPECT_EQ(get(puerto(), "/auth/yo", otraSesion).estado, 401);
}

TEST_F(Cuentas, LimitesDeIntentos) {
  DirTemporal otrosDatos;
  auto a = ServidorPrueba::ajustesBase(*web, otrosDatos);
  ServidorPrueba s(a);
  auto c = crearCuenta(s.puerto(), "limite@parque.es");
  // Five wrong passwords for one address, then even the right one waits.
  for (int i = 0; i < 5; ++i)
    EXPECT_EQ(codigoDe(post(s.puerto(), "/auth/entrar", {{"correo", c.correo}, {"clave", "mala" + std::to_string(i)}})),
              "auth/invalid-credential");
  auto r = post(s.puerto(), "/auth/entrar", {{"correo", "LIMITE@parque.es"}, {"clave", c.clave}});
  EXPECT_EQ(r.estado, 429);
  EXPECT_EQ(codigoDe(r), "auth/too-many-requests");
  EXPECT_EQ(json(r)["error"]["mensaje"], "Demasiados intentos. Espera unos minutos y vuelve a probar.");
  EXPECT_EQ(r.cabecera("retry-after"), "900");

  // Per client address: 20 failures over different addresses. A forged X-Forwarded-For from a
  // peer that is not a configured proxy changes nothing.
  for (int i = 0; i < 15; ++i)
    EXPECT_EQ(pedir(s.puerto(), "POST", "/auth/entrar",
                    nlohmann::json({{"correo", "n" + std::to_string(i) + "@parque.es"}, {"clave", "x"}}).dump(),
                    {{"X-Forwarded-For", "10.0.0." + std::to_string(i)}}).estado, 401);
  r = post(s.puerto(), "/auth/entrar", {{"correo", "otro@parque.es"}, {"clave", "x"}});
  EXPECT_EQ(codigoDe(r), "auth/too-many-requests");

  // Reset: three mails per address in an hour.
  for (int i = 0; i < 3; ++i) EXPECT_EQ(post(s.puerto(), "/auth/recuperar", {{"correo", c.correo}}).estado, 200);
  EXPECT_EQ(codigoDe(post(s.puerto(), "/auth/recuperar", {{"correo", c.correo}})), "auth/too-many-requests");
  // The server keeps serving everyone else.
  EXPECT_EQ(get(s.puerto(), "/").estado, 200);
}

}  // namespace

namespace {

// Password hashing takes a while: other requests are served meanwhile on other threads.
TEST_F(Cuentas, UnHashLentoNoDetieneAlResto) {
  std::atomic<int> entradasTerminadas{0};
  std::vector<std::thread> hilos;
  for (int i = 0; i < 2; ++i)
    hilos.emplace_back([&] {
      post(puerto(), "/auth/entrar", {{"correo", ana.correo}, {"clave", "equivocada"}});
      ++entradasTerminadas;
    });
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(get(puerto(), "/").estado, 200);
  EXPECT_EQ(get(puerto(), "/auth/yo", ana.token).estado, 200);
  EXPECT_EQ(entradasTerminadas.load(), 0);
  for (auto& h : hilos) h.join();
}

}  // namespace

#include "almacen.h"
#include "almacen_prueba.h"
#include "correo.h"
#include "cripto.h"
#include "tiempo.h"

namespace {

// A server of its own that believes X-Forwarded-For from loopback, so one test can speak from
// several client addresses (documentation addresses: only header text, no traffic goes there).
struct ServidorConProxy {
  DirTemporal web, datos;
  std::unique_ptr<ServidorPrueba> srv;
  explicit ServidorConProxy(int hilos = 4) {
    web.escribir("index.html", "<!doctype html>");
    auto a = ServidorPrueba::ajustesBase(web, datos);
    a.proxies = {"127.0.0.1"};
    a.hilos = hilos;
    srv = std::make_unique<ServidorPrueba>(a);
  }
  std::uint16_t puerto() const { return srv->puerto(); }
  RespuestaHttp desde(const std::string& ip, const std::string& ruta, const nlohmann::json& cuerpo) const {
    return pedir(puerto(), "POST", ruta, cuerpo.dump(), {{"X-Forwarded-For", ip}});
  }
};

TEST(LimitesDeCuentas, CrearCuentasPorDireccion) {
  ServidorConProxy s;
  for (int i = 0; i < 20; ++i) {
    auto r = s.desde("203.0.113.1", "/auth/crear", {{"correo", "c" + std::to_string(i) + "@parque.es"}, {"clave", "secreta1"}});
    ASSERT_EQ(r.estado, 200) << i << r.cuerpo;
  }
  auto r = s.desde("203.0.113.1", "/auth/crear", {{"correo", "c20@parque.es"}, {"clave", "secreta1"}});
  EXPECT_EQ(r.estado, 429);
  EXPECT_EQ(codigoDe(r), "auth/too-many-requests");
  EXPECT_EQ(r.cabecera("retry-after"), "3600");
  // Refused before anything is made: that address has no account.
  EXPECT_EQ(codigoDe(s.desde("198.51.100.1", "/auth/entrar", {{"correo", "c20@parque.es"}, {"clave", "secreta1"}})),
            "auth/invalid-credential");
  // Another client address is not held back.
  EXPECT_EQ(s.desde("198.51.100.1", "/auth/crear", {{"correo", "c20@parque.es"}, {"clave", "secreta1"}}).estado, 200);
}

// Five wrong passwords from a stranger hold back the stranger, not the owner signing in from
// elsewhere; a ceiling per e-mail address, far higher, still stops guessing from many places.
TEST(LimitesDeCuentas, UnExtranoNoBloqueaAlDueno) {
  ServidorConProxy s;
  auto c = crearCuenta(s.puerto(), "duena@parque.es");
  const nlohmann::json mala = {{"correo", c.correo}, {"clave", "adivina"}};
  const nlohmann::json buena = {{"correo", c.correo}, {"clave", c.clave}};
  for (int i = 0; i < 5; ++i) EXPECT_EQ(s.desde("203.0.113.66", "/auth/entrar", mala).estado, 401);
  EXPECT_EQ(codigoDe(s.desde("203.0.113.66", "/auth/entrar", buena)), "auth/too-many-requests");
  EXPECT_EQ(s.desde("198.51.100.20", "/auth/entrar", buena).estado, 200);

  // The ceiling per address: 100 failures in the window, whoever made them (written straight
  // into the counters rather than hashing a hundred wrong passwords).
  auto almacen = prueba::abrirAlmacen(s.datos.ruta());
  for (int i = 0; i < 94; ++i) almacen->anotarIntento("entrar:correo:" + c.correo, quelmo::ahoraMs());
  EXPECT_EQ(s.desde("198.51.100.20", "/auth/entrar", buena).estado, 200);  // 5 + 94 failures: one short
  almacen->anotarIntento("entrar:correo:" + c.correo, quelmo::ahoraMs());
  auto r = s.desde("198.51.100.21", "/auth/entrar", buena);
  EXPECT_EQ(r.estado, 429);
  EXPECT_EQ(r.cabecera("retry-after"), "900");
}

// A sign-in for an address without account checks a password hash all the same, so the time
// of the answer does not tell which addresses have an account.
TEST_F(Cuentas, EntrarSinCuentaCompruebaUnHash) {
  // An account of its own: the suite's server is shared, and the other tests' wrong passwords for
  // Ana count towards her sign-in limit.
  crearCuenta(puerto(), "un-hash@parque.es");
  struct Caso {
    const char* correo;
    const char* clave;
    int estado;
  };
  const Caso casos[] = {
      {"nadie-aqui@parque.es", "secreta1", 401},
      {"un-hash@parque.es", "Mala1234", 401},
      {"un-hash@parque.es", "secreta1", 200},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.correo);
    const auto antes = quelmo::cripto::verificacionesHechas();
    EXPECT_EQ(post(puerto(), "/auth/entrar", {{"correo", c.correo}, {"clave", c.clave}}).estado, c.estado);
    EXPECT_EQ(quelmo::cripto::verificacionesHechas() - antes, 1u);
  }
}

// With two network threads and more password hashes asked for than the hashing pool runs at
// once, pages and signed requests are still answered before any of those hashes is done.
TEST(HashesAparte, NoOcupanLosHilosDeRed) {
  ServidorConProxy s(2);
  auto c = crearCuenta(s.puerto(), "hilos@parque.es");
  std::atomic<int> terminadas{0};
  std::vector<std::thread> hilos;
  for (int i = 0; i < 6; ++i)
    hilos.emplace_back([&, i] {
      s.desde("203.0.113." + std::to_string(10 + i), "/auth/entrar", {{"correo", c.correo}, {"clave", "equivocada"}});
      ++terminadas;
    });
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(get(s.puerto(), "/").estado, 200);
  EXPECT_EQ(get(s.puerto(), "/auth/yo", c.token).estado, 200);
  EXPECT_EQ(terminadas.load(), 0);
  for (auto& h : hilos) h.join();
}

TEST_F(Cuentas, UsarUnEnlaceAnulaLosDemas) {
  auto c = crearCuenta(puerto(), "dos-enlaces@parque.es");
  ASSERT_EQ(post(puerto(), "/auth/recuperar", {{"correo", c.correo}}).estado, 200);
  const std::string primero = ultimoCorreo().second;
  std::this_thread::sleep_for(std::chrono::milliseconds(5));
  ASSERT_EQ(post(puerto(), "/auth/recuperar", {{"correo", c.correo}}).estado, 200);
  const std::string segundo = ultimoCorreo().second;
  ASSERT_NE(primero, segundo);
  EXPECT_EQ(post(puerto(), "/auth/nueva-clave", {{"codigo", primero}, {"clave", "primera1"}}).estado, 200);
  auto r = post(puerto(), "/auth/nueva-clave", {{"codigo", segundo}, {"clave", "segunda1"}});
  EXPECT_EQ(r.estado, 400);
  EXPECT_EQ(codigoDe(r), "auth/invalid-action-code");
  EXPECT_EQ(post(puerto(), "/auth/entrar", {{"correo", c.correo}, {"clave", "primera1"}}).estado, 200);
}

TEST_F(Cuentas, NombreSinCaracteresDeControl) {
  const char* malos[] = {"Ana\nFrom: x@y.es", "Ana\rRuiz", "Ana\r\nRuiz", "Ana\tRuiz", "Ana\x7f", "Ana\u0085Ruiz",
                         "Ana\u2028Ruiz", "Ana\u2029Ruiz", "Ana\u009bRuiz"};
  int n = 0;
  for (const char* nombre : malos) {
    SCOPED_TRACE(nlohmann::json(nombre).dump());
    auto r = post(puerto(), "/auth/nombre", {{"nombre", nombre}}, ana.token);
    EXPECT_EQ(r.estado, 400);
    EXPECT_EQ(codigoDe(r), "auth/invalid-display-name");
    EXPECT_NE(json(r)["error"]["mensaje"].get<std::string>().find("control"), std::string::npos);
    r = post(puerto(), "/auth/crear",
             {{"correo", "control" + std::to_string(n++) + "@parque.es"}, {"clave", "secreta1"}, {"nombre", nombre}});
    EXPECT_EQ(codigoDe(r), "auth/invalid-display-name");
  }
  EXPECT_NE(json(get(puerto(), "/auth/yo", ana.token))["nombre"], "Ana\nFrom: x@y.es");
  EXPECT_EQ(json(post(puerto(), "/auth/nombre", {{"nombre", "Ñandú Güell"}}, ana.token))["nombre"], "Ñandú Güell");
}

// A name stored before control characters were refused still cannot add lines to the mail.
TEST_F(Cuentas, NombreAntiguoNoRompeElCorreo) {
  auto c = crearCuenta(puerto(), "antiguo@parque.es");
  prueba::abrirAlmacen(datos->ruta())->cambiarNombre(c.uid, "Eva\r\nSubject: falso\rX\u2028Y");
  ASSERT_EQ(post(puerto(), "/auth/recuperar", {{"correo", c.correo}}).estado, 200);
  const std::string carta = ultimoCorreo().first;
  EXPECT_NE(carta.find("\r\n\r\nHola, Eva  Subject: falso X Y:\r\n"), std::string::npos) << carta;
  EXPECT_EQ(carta.find("\r\nSubject: falso"), std::string::npos);
}

}  // namespace
