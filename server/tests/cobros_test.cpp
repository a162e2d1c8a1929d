// Online payments over real loopback: the settings, the webhook signature, the built-in test
// checkout and Stripe (a fake of its API on loopback) behind the one provider interface — links
// that never ask more than is owed and end the earlier one, payments written once however often
// they are confirmed, and parties deleted before they are paid.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "ajustes.h"
#include "cliente.h"
#include "stripe.h"
#include "stripe_falso.h"
#include "tiempo.h"

namespace {

using namespace prueba;
using nlohmann::json;

const std::string PUBLICA = "https://reservas.parque.es";
const std::string CLAVE = "sk_test_falsa";
const std::string FIRMA = "whsec_prueba";

// ---- Settings -------------------------------------------------------------------------------

TEST(AjustesCobros, ProveedorYClavesSoloPorEntorno) {
  DirTemporal web;
  const std::string w = web.ruta().string();
  using Entorno = std::map<std::string, std::string>;
  const Entorno claves = {{"QUELMO_STRIPE_CLAVE", CLAVE}, {"QUELMO_STRIPE_FIRMA", FIRMA}};
  Entorno stripePorEntorno = claves;
  stripePorEntorno["QUELMO_COBROS"] = "stripe";
  struct Caso {
    const char* nombre;
    std::vector<std::string> args;
    Entorno entorno;
    const char* error;  // nullptr: accepted
    const char* proveedor;
  };
  const Caso casos[] = {
      {"por defecto la pasarela de prueba", {"--web", w}, {}, nullptr, "prueba"},
      {"stripe con las claves en el entorno", {"--web", w, "--cobros", "stripe"}, claves, nullptr, "stripe"},
      {"stripe por entorno", {"--web", w}, stripePorEntorno, nullptr, "stripe"},
      {"stripe sin claves", {"--web", w, "--cobros", "stripe"}, {}, "QUELMO_STRIPE_CLAVE", nullptr},
      {"stripe sin secreto del webhook", {"--web", w, "--cobros", "stripe"}, {{"QUELMO_STRIPE_CLAVE", CLAVE}},
       "QUELMO_STRIPE_FIRMA", nullptr},
      {"clave por bandera", {"--web", w, "--stripe-clave", CLAVE}, {}, "solo se leen del entorno", nullptr},
      {"secreto por bandera", {"--web", w, "--stripe-firma=" + FIRMA}, {}, "solo se leen del entorno", nullptr},
      {"otro proveedor", {"--web", w, "--cobros", "paypal"}, {}, "Valor no válido para --cobros", nullptr},
      {"API en claro fuera de esta máquina", {"--web", w, "--stripe-api", "http://api.stripe.com"}, {},
       "--stripe-api", nullptr},
      {"API con usuario delante del anfitrión", {"--web", w, "--stripe-api", "http://127.0.0.1:80@malo.es"}, {},
       "--stripe-api", nullptr},
      {"API en esta máquina", {"--web", w, "--stripe-api", "http://127.0.0.1:4242"}, {}, nullptr, "prueba"},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.nombre);
    auto l = quelmo::leerAjustes(c.args, [&](const char* n) -> const char* {
      auto it = c.entorno.find(n);
      return it == c.entorno.end() ? nullptr : it->second.c_str();
    }, "/nada/bin/quelmo-servidor");
    if (c.error) {
      EXPECT_FALSE(l.ajustes);
      EXPECT_NE(l.error.find(c.error), std::string::npos) << l.error;
      EXPECT_EQ(l.error.find(CLAVE), std::string::npos) << "el error no repite la clave";
      continue;
    }
    ASSERT_TRUE(l.ajustes) << l.error;
    EXPECT_EQ(l.ajustes->cobros.proveedor, c.proveedor);
  }
}

// ---- Stripe-Signature -----------------------------------------------------------------------

TEST(FirmaStripe, HmacConPlazo) {
  using quelmo::stripe::Firma;
  using quelmo::stripe::verificarFirma;
  const std::string cuerpo = "{\"id\":\"evt_1\"}";
  const std::int64_t t = 1700000000;
  // HMAC-SHA256("whsec_prueba", "1700000000." + cuerpo), worked out apart from this code.
  const std::string v1 = "fc421623c057e488305703e6e1b91cd4294db8a1cda1af6f488abd990adbde12";
  EXPECT_EQ(quelmo::stripe::firmar(cuerpo, FIRMA, t), "t=1700000000,v1=" + v1);
  struct Caso {
    const char* nombre;
    std::string cabecera, cuerpo, secreto;
    std::int64_t ahora;
    Firma esperado;
  };
  const Caso casos[] = {
      {"buena", "t=1700000000,v1=" + v1, cuerpo, FIRMA, t, Firma::Valida},
      {"con espacios y v0", "t=1700000000, v0=abc, v1=" + v1, cuerpo, FIRMA, t + 10, Firma::Valida},
      {"la segunda v1 (secreto cambiando)", "t=1700000000,v1=" + std::string(64, '0') + ",v1=" + v1, cuerpo, FIRMA, t,
       Firma::Valida},
      {"en el borde del plazo", "t=1700000000,v1=" + v1, cuerpo, FIRMA, t + 300, Firma::Valida},
      {"pasado el plazo", "t=1700000000,v1=" + v1, cuerpo, FIRMA, t + 301, Firma::FueraDePlazo},
      {"del futuro", "t=1700000000,v1=" + v1, cuerpo, FIRMA, t - 301, Firma::FueraDePlazo},
      {"cuerpo cambiado", "t=1700000000,v1=" + v1, "{\"id\":\"evt_2\"}", FIRMA, t, Firma::Mala},
      {"otro secreto", "t=1700000000,v1=" + v1, cuerpo, "whsec_otro", t, Firma::Mala},
      {"otro instante firmado", "t=1700000001,v1=" + v1, cuerpo, FIRMA, t, Firma::Mala},
      {"firma en mayúsculas", "t=1700000000,v1=FC421623C057E488305703E6E1B91CD4294DB8A1CDA1AF6F488ABD990ADBDE12",
       cuerpo, FIRMA, t, Firma::Mala},
      {"firma corta", "t=1700000000,v1=fc42", cuerpo, FIRMA, t, Firma::Mala},
      {"solo v0", "t=1700000000,v0=" + v1, cuerpo, FIRMA, t, Firma::Ilegible},
      {"sin t", "v1=" + v1, cuerpo, FIRMA, t, Firma::Ilegible},
      {"t que no es número", "t=ayer,v1=" + v1, cuerpo, FIRMA, t, Firma::Ilegible},
      {"vacía", "", cuerpo, FIRMA, t, Firma::Ilegible},
      {"sin secreto", "t=1700000000,v1=" + v1, cuerpo, "", t, Firma::Ilegible},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.nombre);
    EXPECT_EQ(verificarFirma(c.cabecera, c.cuerpo, c.secreto, c.ahora), c.esperado);
  }
}

// ---- Over loopback ----------------------------------------------------------------------------

// A park with one package (15,00 € a child) and the party of Lucas: 10 children, 50,00 € paid
// as the deposit, 100,00 € still owed.
class Cobros : public ::testing::Test {
 protected:
  DirTemporal web, datos;
  std::unique_ptr<ServidorPrueba> srv;
  CuentaPrueba ana, leo;

  void arrancar(const std::function<void(quelmo::Ajustes&)>& ajustar = {}) {
    web.escribir("index.html", "<!doctype html>");
    auto a = ServidorPrueba::ajustesBase(web, datos);
    a.publica = PUBLICA;
    if (ajustar) ajustar(a);
    srv = std::make_unique<ServidorPrueba>(a);
    ana = crearCuenta(puerto(), "ana@parque.es");
    leo = crearCuenta(puerto(), "leo@parque.es");
    lote(ana, {poner("config", "parque", {{"nombre", "Isla <Saltimbo>"}}),
               poner("config", "catalogo", {{"salas", json::array()},
                                            {"paquetes", {{{"id", "p1"}, {"nombre", "Estándar"}, {"precio", 1500}}}}}),
               poner("fiestas", "c1", fiestaDeLucas(), 1767200000000)});
  }
  std::uint16_t puerto() const { return srv->puerto(); }

  static json fiestaDeLucas() {
    return {{"id", "c1"},       {"cumpleaneros", {{{"nombre", "Lucas"}, {"edad", 6}}}},
            {"cumple", "Lucas"}, {"dia", "2026-01-01"},
            {"paquete", "p1"},  {"ninos", 10},
            {"semi", 0},        {"extras", 0},
            {"pagado", 5000},   {"pagos", {{{"en", 1}, {"metodo", "tarjeta"}, {"importe", 5000}, {"quien", "Marta"}, {"nota", "Señal"}}}}};
  }
  static json poner(const std::string& coleccion, const std::string& id, const json& d, std::int64_t t = 0) {
    return {{"op", "set"}, {"coleccion", coleccion}, {"id", id}, {"d", d.dump()}, {"t", t}};
  }
  void lote(const CuentaPrueba& c, const json& ops) {
    auto r = post(puerto(), "/parques/" + c.uid + "/lote", {{"ops", ops}}, c.token);
    ASSERT_EQ(r.estado, 200) << r.cuerpo;
  }
  // A record's `d` parsed; null when the document does not exist.
  json registro(const CuentaPrueba& c, const std::string& coleccion, const std::string& id) {
    auto r = get(puerto(), "/parques/" + c.uid + "/" + coleccion + "/" + id, c.token);
    if (r.estado != 200) return nullptr;
    return json::parse(prueba::json(r)["doc"]["d"].get<std::string>());
  }
  std::vector<json> registros(const CuentaPrueba& c, const std::string& coleccion) {
    std::vector<json> salida;
    for (const auto& d : prueba::json(get(puerto(), "/parques/" + c.uid + "/" + coleccion, c.token))["docs"])
      salida.push_back(json::parse(d["d"].get<std::string>()));
    return salida;
  }
  RespuestaHttp fn(const std::string& nombre, const json& data, const std::string& token) {
    return post(puerto(), "/fn/" + nombre, {{"data", data}}, token);
  }
  json resultado(const RespuestaHttp& r) {
    EXPECT_EQ(r.estado, 200) << r.cuerpo;
    return prueba::json(r)["result"];
  }
  static json error(const RespuestaHttp& r) { return prueba::json(r)["error"]; }
  json pedirEnlace(std::int64_t importe, const std::string& fiesta = "c1") {
    return resultado(fn("crearEnlacePago", {{"fiesta", fiesta}, {"importe", importe}, {"concepto", "Fiesta de Lucas · Isla"}},
                        ana.token));
  }
};

// ---- The built-in test checkout ---------------------------------------------------------------

class PasarelaDePrueba : public Cobros {
 protected:
  void SetUp() override { arrancar(); }
  static std::string token(const json& enlace) {
    const std::string url = enlace["url"];
    return url.substr(url.find('#') + 1);
  }
  RespuestaHttp ver(const std::string& t) { return post(puerto(), "/cobros/prueba/ver", {{"enlace", t}}); }
  RespuestaHttp pagar(const std::string& t) { return post(puerto(), "/cobros/prueba/pagar", {{"enlace", t}}); }
};

TEST_F(PasarelaDePrueba, ConectarEstadoYEnlacesQueNoValen) {
  // Before the park connects, no link: the status says so, and devices may listen to it.
  auto ws = std::make_unique<ClienteWs>(puerto());
  ASSERT_TRUE(ws->saludar(ana.token));
  ws->enviar({{"tipo", "escuchar"}, {"id", "estado"}, {"parque", ana.uid}, {"coleccion", "estado"}});
  ASSERT_TRUE(ws->esperar("foto", "estado"));
  EXPECT_EQ(error(fn("crearEnlacePago", {{"fiesta", "c1"}, {"importe", 5000}}, ana.token)),
            json({{"message", "sin_stripe"}, {"status", "FAILED_PRECONDITION"}}));
  EXPECT_EQ(resultado(fn("estadoStripe", {}, ana.token)), json({{"listo", false}, {"prueba", true}}));

  // Connecting the test checkout needs no sign-up: a local page, and the park is ready at once.
  EXPECT_EQ(resultado(fn("conectarStripe", {}, ana.token))["url"], PUBLICA + "/pago/conectado.html");
  auto cambio = ws->esperar("cambio", "estado");
  ASSERT_TRUE(cambio);
  EXPECT_EQ(json::parse((*cambio)["docs"][0]["d"].get<std::string>()), json({{"conectado", true}, {"listo", true}}));
  EXPECT_EQ(registro(ana, "estado", "cobros"), json({{"conectado", true}, {"listo", true}}));
  EXPECT_EQ(resultado(fn("estadoStripe", {}, ana.token)), json({{"listo", true}, {"prueba", true}}));

  struct Caso {
    const char* nombre;
    json data;
    std::string token;
    int estado;
    const char* message;
  };
  const Caso casos[] = {
      {"sin cuenta", {{"fiesta", "c1"}, {"importe", 5000}}, "", 401, "sin_sesion"},
      {"menos de 1 €", {{"fiesta", "c1"}, {"importe", 99}}, ana.token, 400, "importe"},
      {"más de 10.000 €", {{"fiesta", "c1"}, {"importe", 1000001}}, ana.token, 400, "importe"},
      {"importe en texto", {{"fiesta", "c1"}, {"importe", "5000"}}, ana.token, 400, "importe"},
      {"céntimos partidos", {{"fiesta", "c1"}, {"importe", 5000.5}}, ana.token, 400, "importe"},
      {"sin importe", {{"fiesta", "c1"}}, ana.token, 400, "importe"},
      {"fiesta que no existe", {{"fiesta", "c9"}, {"importe", 5000}}, ana.token, 404, "no_existe"},
      {"sin fiesta", {{"importe", 5000}}, ana.token, 404, "no_existe"},
      {"fiesta con barra", {{"fiesta", "../c1"}, {"importe", 5000}}, ana.token, 404, "no_existe"},
      // Another park's account reaches only its own park: there is no c1 there.
      {"fiesta de otro parque", {{"fiesta", "c1"}, {"importe", 5000}, {"parque", ana.uid}}, leo.token, 404, "no_existe"},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.nombre);
    auto r = fn("crearEnlacePago", c.data, c.token);
    EXPECT_EQ(r.estado, c.estado) << r.cuerpo;
    EXPECT_EQ(error(r)["message"], c.message);
  }
  // 10.000 € is allowed, but never more than is owed (100,00 €).
  EXPECT_EQ(pedirEnlace(1000000)["importe"], 10000);

  // With Stripe not set, the server takes no Stripe notification; unknown links are refused.
  EXPECT_EQ(post(puerto(), "/cobros/stripe", json::object()).estado, 404);
  EXPECT_EQ(ver("no-es-un-enlace").estado, 404);
  EXPECT_EQ(pagar("").estado, 404);
}

TEST_F(PasarelaDePrueba, FiestaBorradaAntesDePagar) {
  fn("conectarStripe", {}, ana.token);
  const json enlace = pedirEnlace(4000);
  EXPECT_EQ(prueba::json(ver(token(enlace)))["estado"], "abierto");
  lote(ana, {{{"op", "delete"}, {"coleccion", "fiestas"}, {"id", "c1"}}});

  EXPECT_EQ(prueba::json(ver(token(enlace)))["estado"], "sin-fiesta");
  auto r = pagar(token(enlace));
  EXPECT_EQ(r.estado, 404);
  EXPECT_EQ(prueba::json(r)["error"]["mensaje"], "Esa fiesta ya no existe.");
  EXPECT_TRUE(registro(ana, "fiestas", "c1").is_null()) << "la fiesta no vuelve";
  EXPECT_TRUE(registros(ana, "ventas").empty());
  EXPECT_EQ(error(fn("crearEnlacePago", {{"fiesta", "c1"}, {"importe", 4000}}, ana.token))["message"], "no_existe");
}

}  // namespace
