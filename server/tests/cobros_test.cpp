// Online payments over real loopback: the settings, the webhook signature, the built-in test
// checkout and Stripe (a fake of its API on loopback) behind the one provider interface — links
// that never ask more than is owed and end the earlier one, payments written once however often
// they are confirmed, and parties deleted before they are paid.
#include <gtest/gtest.h>

#include <functional>
#include <thread>

#include <nlohmann/json.hpp>

#include "ajustes.h"
#include "cliente.h"
#include "stripe.h"
#include "stripe_falso.h"
#include "tiempo.h"

namespace {

using namespace prueba;
using nlohmann::json;

// Becomes the server's public address in arrancar. The tests talk to the loopback port but expect
// the page and return links to start with this address, so a link built from the listening address
// would fail.
const std::string PUBLICA = "https://reservas.parque.es";
// Shared by the server's settings and the fake Stripe, and expected back as the bearer token on
// the account request.
const std::string CLAVE = "sk_test_falsa";
// The server checks notifications with this secret and the tests sign with it, so both sides must
// keep using the same constant.
const std::string FIRMA = "whsec_prueba";

// ---- Settings -------------------------------------------------------------------------------

TEST(AjustesCobros, ProveedorYClavesSoloPorEntorno) {
  DirTemporal web;
  const std::string w = web.ruta().string();
  using Entorno = std::map<std::string, std::string>;
  const Entorno claves = {{"QUELMO_STRIPE_CLAVE", CLAVE}, {"QUELMO_STRIPE_FIRMA", FIRMA}};
  // Copies the two keys and adds the provider, so one case can choose Stripe with no flag at all.
  Entorno stripePorEntorno = claves;
  stripePorEntorno["QUELMO_COBROS"] = "stripe";
  struct Caso {
    const char* nombre;
    std::vector<std::string> args;
    Entorno entorno;
    const char* error;  // nullptr: accepted
    const char* proveedor;
  };
  // Accepted cases have a null error and name the provider to expect. Rejected ones give a
  // fragment of the error and leave the provider null, as there are no settings to compare.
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
    // The environment is passed in as a lookup function, so variables set on the machine running
    // the tests cannot change a result. The pointer it returns points into the case's own map,
    // which outlives the call.
    auto l = quelmo::leerAjustes(c.args, [&](const char* n) -> const char* {
      auto it = c.entorno.find(n);
      return it == c.entorno.end() ? nullptr : it->second.c_str();
    }, "/nada/bin/quelmo-servidor");
    // A rejection must give no settings and an error naming the cause. The continue then skips the
    // provider check, whose expected value is null here.
    if (c.error) {
      EXPECT_FALSE(l.ajustes);
      EXPECT_NE(l.error.find(c.error), std::string::npos) << l.error;
      EXPECT_EQ(l.error.find(CLAVE), std::string::npos) << "el error no repite la clave";
      continue;
    }
    // Fatal on purpose: the next line dereferences the settings, which are absent when parsing was
    // refused.
    ASSERT_TRUE(l.ajustes) << l.error;
    EXPECT_EQ(l.ajustes->cobros.proveedor, c.proveedor);
  }
}

// ---- Stripe-Signature -----------------------------------------------------------------------

TEST(FirmaStripe, HmacConPlazo) {
  using quelmo::stripe::Firma;
  using quelmo::stripe::verificarFirma;
  const std::string cuerpo = "{\"id\":\"evt_1\"}";
  // A fixed instant, handed to the check as the current time, keeps the window cases independent
  // of the real clock.
  const std::int64_t t = 1700000000;
  // HMAC-SHA256("whsec_prueba", "1700000000." + cuerpo), worked out apart from this code.
  const std::string v1 = "fc421623c057e488305703e6e1b91cd4294db8a1cda1af6f488abd990adbde12";
  // Ties signing to a digest known beforehand. The webhook tests sign with this same function, so
  // without this check an error shared by signing and verifying would go unnoticed.
  EXPECT_EQ(quelmo::stripe::firmar(cuerpo, FIRMA, t), "t=1700000000,v1=" + v1);
  struct Caso {
    const char* nombre;
    std::string cabecera, cuerpo, secreto;
    std::int64_t ahora;
    Firma esperado;
  };
  // The window is 300 seconds with its edge included: signed at 1700000000, the header is valid at
  // 1700000300 and out of time at 1700000301. A clock 301 seconds behind the signature is refused
  // too. One matching v1 among several is enough. A v1 that is present but wrong, short or in
  // capitals is Mala, while a header lacking a usable t or any v1 is Ilegible.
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
  // Declared before the server on purpose: members are destroyed in reverse order, so the server
  // goes away before the directories it was given.
  DirTemporal web, datos;
  std::unique_ptr<ServidorPrueba> srv;
  CuentaPrueba ana, leo;

  // Each derived fixture calls this from its SetUp, because the base starts nothing by itself. The
  // order matters: the adjustment runs after the base settings and before the server is built, and
  // the accounts and the batch need a server that answers.
  void arrancar(const std::function<void(quelmo::Ajustes&)>& ajustar = {}) {
    web.escribir("index.html", "<!doctype html>");
    auto a = ServidorPrueba::ajustesBase(web, datos);
    a.publica = PUBLICA;
    if (ajustar) ajustar(a);
    srv = std::make_unique<ServidorPrueba>(a);
    ana = crearCuenta(puerto(), "ana@parque.es");
    leo = crearCuenta(puerto(), "leo@parque.es");
    // The park's name carries angle brackets so that a later test can check it comes back from the
    // checkout exactly as written.
    lote(ana, {poner("config", "parque", {{"nombre", "Isla <Saltimbo>"}}),
               poner("config", "catalogo", {{"salas", json::array()},
                                            {"paquetes", {{{"id", "p1"}, {"nombre", "Estándar"}, {"precio", 1500}}}}}),
               poner("fiestas", "c1", fiestaDeLucas(), 1767200000000)});
  }
  std::uint16_t puerto() const { return srv->puerto(); }

  // Amounts are in cents: 10 children at 1500 make 15000, less the 5000 paid leaves 10000 owed,
  // the ceiling the link tests count on. The single payment adds up to `pagado`. Each call builds
  // a new value, so a test can alter its copy freely.
  static json fiestaDeLucas() {
    return {{"id", "c1"},       {"cumpleaneros", {{{"nombre", "Lucas"}, {"edad", 6}}}},
            {"cumple", "Lucas"}, {"dia", "2026-01-01"},
            {"paquete", "p1"},  {"ninos", 10},
            {"semi", 0},        {"extras", 0},
            {"pagado", 5000},   {"pagos", {{{"en", 1}, {"metodo", "tarjeta"}, {"importe", 5000}, {"quien", "Marta"}, {"nota", "Señal"}}}}};
  }
  // The record goes as JSON text inside the operation, not as a nested object, so readers have to
  // parse `d` a second time.
  static json poner(const std::string& coleccion, const std::string& id, const json& d, std::int64_t t = 0) {
    return {{"op", "set"}, {"coleccion", coleccion}, {"id", id}, {"d", d.dump()}, {"t", t}};
  }
  void lote(const CuentaPrueba& c, const std::vector<json>& ops) {
    // Sends the operations as one batch. A fatal check inside a helper leaves only the helper, so
    // after a failure here the calling test still goes on.
    auto r = post(puerto(), "/parques/" + c.uid + "/lote", {{"ops", ops}}, c.token);
    ASSERT_EQ(r.estado, 200) << r.cuerpo;
  }
  // A record's `d` parsed; null when the document does not exist.
  json registro(const CuentaPrueba& c, const std::string& coleccion, const std::string& id) {
    auto r = get(puerto(), "/parques/" + c.uid + "/" + coleccion + "/" + id, c.token);
    // Any status other than 200 gives null, not only that of a missing document.
    if (r.estado != 200) return nullptr;
    // The qualified call is the test client's helper that parses a response; plain `json` in this
    // file is the nlohmann type.
    return json::parse(prueba::json(r)["doc"]["d"].get<std::string>());
  }
  std::vector<json> registros(const CuentaPrueba& c, const std::string& coleccion) {
    std::vector<json> salida;
    // Held in a named variable because looping over a member of a temporary would leave the range
    // dangling. It is const, so the answer has to contain `docs`.
    const json lista = prueba::json(get(puerto(), "/parques/" + c.uid + "/" + coleccion, c.token));
    for (const auto& d : lista["docs"]) salida.push_back(json::parse(d["d"].get<std::string>()));
    return salida;
  }
  RespuestaHttp fn(const std::string& nombre, const json& data, const std::string& token) {
    // Callable functions take their arguments under `data` and answer with `result` or `error`,
    // which the two helpers below unwrap.
    return post(puerto(), "/fn/" + nombre, {{"data", data}}, token);
  }
  json resultado(const RespuestaHttp& r) {
    // A non-fatal check, since googletest's fatal ones cannot be used in a function that returns a
    // value. After a failure the caller still gets whatever `result` holds.
    EXPECT_EQ(r.estado, 200) << r.cuerpo;
    return prueba::json(r)["result"];
  }
  static json error(const RespuestaHttp& r) { return prueba::json(r)["error"]; }
  json pedirEnlace(std::int64_t importe, const std::string& fiesta = "c1") {
    // Asks as ana, in cents. The `importe` in the answer can be lower than the one asked, so tests
    // read it back instead of assuming it.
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
    // The link's token travels in the URL fragment, which browsers do not send to the server; that
    // is why the calls below put it in the body. With no '#', find gives npos, adding one wraps to
    // 0, and the whole URL comes back.
    return url.substr(url.find('#') + 1);
  }
  // Neither call carries an account token: whoever holds the link can view it and pay it without
  // signing in.
  RespuestaHttp ver(const std::string& t) { return post(puerto(), "/cobros/prueba/ver", {{"enlace", t}}); }
  RespuestaHttp pagar(const std::string& t) { return post(puerto(), "/cobros/prueba/pagar", {{"enlace", t}}); }
};

TEST_F(PasarelaDePrueba, ConectarEstadoYEnlacesQueNoValen) {
  // Before the park connects, no link: the status says so, and devices may listen to it.
  auto ws = std::make_unique<ClienteWs>(puerto());
  ASSERT_TRUE(ws->saludar(ana.token));
  ws->enviar({{"tipo", "escuchar"}, {"id", "estado"}, {"parque", ana.uid}, {"coleccion", "estado"}});
  // Waits for the first snapshot before acting, so the changes expected later are known to come
  // after the subscription began.
  ASSERT_TRUE(ws->esperar("foto", "estado"));
  EXPECT_EQ(error(fn("crearEnlacePago", {{"fiesta", "c1"}, {"importe", 5000}}, ana.token)),
            json({{"message", "sin_stripe"}, {"status", "FAILED_PRECONDITION"}}));
  EXPECT_EQ(resultado(fn("estadoStripe", {}, ana.token)), json({{"listo", false}, {"prueba", true}}));
  // Takes the next change of the status document. A timeout gives null, so the comparison fails
  // cleanly instead of dereferencing an empty result.
  auto estado = [&] {
    auto c = ws->esperar("cambio", "estado");
    return c ? json::parse((*c)["docs"][0]["d"].get<std::string>()) : json();
  };
  // A change arrives even though nothing is connected yet: the calls above are enough for the
  // document to appear with both flags false.
  EXPECT_EQ(estado(), json({{"conectado", false}, {"listo", false}}));

  // Connecting the test checkout needs no sign-up: a local page, and the park is ready at once.
  EXPECT_EQ(resultado(fn("conectarStripe", {}, ana.token))["url"], PUBLICA + "/pago/conectado.html");
  EXPECT_EQ(estado(), json({{"conectado", true}, {"listo", true}}));
  // Read over HTTP as well, to show that the document stored is the one that was announced.
  EXPECT_EQ(registro(ana, "estado", "cobros"), json({{"conectado", true}, {"listo", true}}));
  EXPECT_EQ(resultado(fn("estadoStripe", {}, ana.token)), json({{"listo", true}, {"prueba", true}}));

  struct Caso {
    const char* nombre;
    json data;
    std::string token;
    int estado;
    const char* message;
  };
  // The amount must be a whole number of cents from 100 to 1000000; 99 and 1000001 fall just
  // outside. Text and fractions are refused, not converted. An unknown, absent or malformed party
  // gives the same 404, so the answer does not tell them apart.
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

  // What the server keeps of the park's payments is out of the devices' reach.
  EXPECT_EQ(get(puerto(), "/parques/" + ana.uid + "/_cobros", ana.token).estado, 400);
  EXPECT_EQ(get(puerto(), "/parques/_cobros/enlaces", ana.token).estado, 403);

  // With Stripe not set, the server says its payments are a test, takes no Stripe notification,
  // and refuses unknown links.
  EXPECT_EQ(json::parse(get(puerto(), "/cobros/modo").cuerpo), json({{"prueba", true}, {"proveedor", "prueba"}}));
  EXPECT_EQ(post(puerto(), "/cobros/stripe", json::object()).estado, 404);
  EXPECT_EQ(ver("no-es-un-enlace").estado, 404);
  EXPECT_EQ(pagar("").estado, 404);
}

TEST_F(PasarelaDePrueba, FiestaBorradaAntesDePagar) {
  fn("conectarStripe", {}, ana.token);
  const json enlace = pedirEnlace(4000);
  // Shows the link could be paid before the deletion, so the change of state below is due to the
  // deletion alone.
  EXPECT_EQ(prueba::json(ver(token(enlace)))["estado"], "abierto");
  lote(ana, {{{"op", "delete"}, {"coleccion", "fiestas"}, {"id", "c1"}}});

  // The state follows the party as it is now, not as it was when the link was made.
  EXPECT_EQ(prueba::json(ver(token(enlace)))["estado"], "sin-fiesta");
  // The test checkout can refuse because no money has moved yet, so no sale is written. With
  // Stripe the payment has already happened by the time the server hears of it, and the sale is
  // kept.
  auto r = pagar(token(enlace));
  EXPECT_EQ(r.estado, 404);
  EXPECT_EQ(prueba::json(r)["error"]["mensaje"], "Esa fiesta ya no existe.");
  EXPECT_TRUE(registro(ana, "fiestas", "c1").is_null()) << "la fiesta no vuelve";
  EXPECT_TRUE(registros(ana, "ventas").empty());
  EXPECT_EQ(error(fn("crearEnlacePago", {{"fiesta", "c1"}, {"importe", 4000}}, ana.token))["message"], "no_existe");
}

TEST_F(PasarelaDePrueba, PagarApuntaUnaVezYSeOyeEnVivo) {
  fn("conectarStripe", {}, ana.token);
  // Subscribes to both collections before paying, because one payment has to change the party and
  // add a sale.
  auto ws = std::make_unique<ClienteWs>(puerto());
  ASSERT_TRUE(ws->saludar(ana.token));
  ws->enviar({{"tipo", "escuchar"}, {"id", "f"}, {"parque", ana.uid}, {"coleccion", "fiestas"}});
  ws->enviar({{"tipo", "escuchar"}, {"id", "v"}, {"parque", ana.uid}, {"coleccion", "ventas"}});
  ASSERT_TRUE(ws->esperar("foto", "f"));
  ASSERT_TRUE(ws->esperar("foto", "v"));

  const json primero = pedirEnlace(10000);
  const json segundo = pedirEnlace(6000);
  // The first link, still open for the full 10000, does not count against the debt: 6000 is
  // granted whole.
  EXPECT_EQ(segundo["importe"], 6000);
  // rfind with position 0 matches only at the start, so this is a prefix test.
  EXPECT_EQ(segundo["url"].get<std::string>().rfind(PUBLICA + "/pago/#", 0), 0u);
  // What the family sees before paying. The whole object is compared, so a field added to this
  // public answer makes the test fail.
  const json visto = prueba::json(ver(token(segundo)));
  EXPECT_EQ(visto, json({{"parque", "Isla <Saltimbo>"},
                         {"concepto", "Fiesta de Lucas · Isla"},
                         {"importe", 6000},
                         {"estado", "abierto"},
                         {"prueba", true},
                         {"vuelta", {{"pagado", PUBLICA + "/vuelta.html?que=pagado"}, {"cancelado", PUBLICA + "/vuelta.html"}}}}));
  // Asking again ended the first link.
  EXPECT_EQ(prueba::json(ver(token(primero)))["estado"], "caducado");
  EXPECT_EQ(pagar(token(primero)).estado, 409);

  auto r = pagar(token(segundo));
  ASSERT_EQ(r.estado, 200) << r.cuerpo;
  EXPECT_EQ(prueba::json(r), json({{"vuelta", PUBLICA + "/vuelta.html?que=pagado"}}));
  // Every device hears it, in one batch of the server's.
  auto cf = ws->esperar("cambio", "f");
  auto cv = ws->esperar("cambio", "v");
  ASSERT_TRUE(cf && cv);
  // An equal label on both changes is what shows that the party and the sale were written
  // together.
  EXPECT_EQ((*cf)["etiqueta"], (*cv)["etiqueta"]);
  EXPECT_EQ((*cf)["etiqueta"].get<std::string>().rfind("cobro-", 0), 0u);

  json fiesta = registro(ana, "fiestas", "c1");
  // The 5000 deposit plus the 6000 paid now.
  EXPECT_EQ(fiesta["pagado"], 11000);
  ASSERT_EQ(fiesta["pagos"].size(), 2u);
  EXPECT_EQ(fiesta["pagos"][0]["nota"], "Señal") << "the desk's deposit stays";
  const json& pago = fiesta["pagos"][1];
  EXPECT_EQ(pago["metodo"], "online");
  EXPECT_EQ(pago["importe"], 6000);
  EXPECT_EQ(pago["prueba"], true);
  EXPECT_TRUE(pago["en"].is_number_integer());
  // The record is kept as one text, so adding a payment rewrites it whole; these fields show that
  // the rest of the party survives.
  EXPECT_EQ(fiesta["cumple"], "Lucas");
  EXPECT_EQ(fiesta["ninos"], 10);
  auto ventas = registros(ana, "ventas");
  ASSERT_EQ(ventas.size(), 1u);
  // The sale repeats the payment's method, amount and test mark, and takes the child's name and
  // the party's id from the link's party.
  EXPECT_EQ(ventas[0]["metodo"], "online");
  EXPECT_EQ(ventas[0]["total"], 6000);
  EXPECT_EQ(ventas[0]["modulo"], "Fiestas");
  EXPECT_EQ(ventas[0]["quien"], "Pago online Lucas");
  EXPECT_EQ(ventas[0]["fiesta"], "c1");
  EXPECT_EQ(ventas[0]["prueba"], true);
  // Both entries carry the same instant, so the sale and the payment can be matched.
  EXPECT_EQ(ventas[0]["hora"], pago["en"]);

  // Paying the same link again records nothing more.
  EXPECT_EQ(pagar(token(segundo)).estado, 409);
  EXPECT_EQ(prueba::json(ver(token(segundo)))["estado"], "pagado");
  EXPECT_EQ(registros(ana, "ventas").size(), 1u);
  EXPECT_EQ(registro(ana, "fiestas", "c1")["pagado"], 11000);
  // 40,00 € are still owed: a new link asks for that much at most.
  EXPECT_EQ(pedirEnlace(10000)["importe"], 4000);
}

TEST_F(PasarelaDePrueba, CobradaEnCajaMientrasYRegistroAntiguo) {
  fn("conectarStripe", {}, ana.token);
  // The desk takes the rest in cash while the family has the link open: the link would now ask too much.
  const json enlace = pedirEnlace(10000);
  // With the 10000 in cash the party stands at 15000 paid, which is its full price, so nothing is
  // owed.
  json pagada = fiestaDeLucas();
  pagada["pagado"] = 15000;
  pagada["pagos"].push_back({{"en", 2}, {"metodo", "efectivo"}, {"importe", 10000}, {"quien", "Marta"}});
  lote(ana, {poner("fiestas", "c1", pagada)});
  auto r = pagar(token(enlace));
  // The debt is worked out again at the moment of paying. The link was right when made, but its
  // 10000 no longer fits a debt of zero.
  EXPECT_EQ(r.estado, 409);
  EXPECT_EQ(prueba::json(r)["error"]["codigo"], "cobros/importe");
  EXPECT_TRUE(registros(ana, "ventas").empty());
  // 500 lies within the accepted range, so the refusal can only come from there being nothing left
  // to pay.
  EXPECT_EQ(error(fn("crearEnlacePago", {{"fiesta", "c1"}, {"importe", 500}}, ana.token))["message"], "importe");

  // A record from before payment lists, with only `pagado`: that amount stays as its first entry.
  json antigua = fiestaDeLucas();
  antigua.erase("pagos");
  // Setting c1 again replaces the whole record: it is back to 5000 paid and 10000 owed, which lets
  // the next link be made.
  lote(ana, {poner("fiestas", "c1", antigua)});
  ASSERT_EQ(pagar(token(pedirEnlace(3000))).estado, 200);
  const json fiesta = registro(ana, "fiestas", "c1");
  // 5000 from before plus 3000 now. Without an entry for the old amount the list would add up to
  // 3000 while `pagado` says 8000.
  EXPECT_EQ(fiesta["pagado"], 8000);
  ASSERT_EQ(fiesta["pagos"].size(), 2u);
  EXPECT_EQ(fiesta["pagos"][0]["importe"], 5000);
  EXPECT_EQ(fiesta["pagos"][0]["nota"], "Pagado antes");
  EXPECT_EQ(fiesta["pagos"][1]["importe"], 3000);

  // Odder still: `pagos` that is not a list and `pagado` as text. The payment is written all the same.
  json rara = fiestaDeLucas();
  rara["pagos"] = nullptr;
  rara["pagado"] = "5000";
  lote(ana, {poner("fiestas", "c1", rara)});
  ASSERT_EQ(pagar(token(pedirEnlace(2000))).estado, 200);
  const json arreglada = registro(ana, "fiestas", "c1");
  // The text "5000" is read as a number and 2000 is added to it. Joining texts or starting from
  // zero would give another figure.
  EXPECT_EQ(arreglada["pagado"], 7000);
  ASSERT_EQ(arreglada["pagos"].size(), 2u);
  EXPECT_EQ(arreglada["pagos"][0]["importe"], 5000);
  EXPECT_EQ(arreglada["pagos"][1]["importe"], 2000);
}

// ---- Stripe, against a fake of its API on loopback ----------------------------------------------

class ConStripe : public Cobros {
 protected:
  // Built with the fixture, before SetUp runs, so its loopback address is already known when the
  // settings need it.
  StripeFalso stripe{CLAVE};

  void SetUp() override {
    arrancar([&](quelmo::Ajustes& a) {
      a.cobros.proveedor = "stripe";
      // Sends the server's Stripe calls to the fake, so the tests need no outside network.
      a.cobros.stripeApi = stripe.base();
      a.cobros.stripeClave = CLAVE;
      a.cobros.stripeFirma = FIRMA;
    });
  }
  // The park signs up and Stripe finishes its review; answers the park's account id.
  std::string darDeAlta() {
    resultado(fn("conectarStripe", {}, ana.token));
    // The answer to the client holds only a URL, so the account id is taken from the form the
    // server sent to the fake. The check for an empty list is needed because back() on one is
    // undefined.
    const auto enlaces = stripe.pedidos("POST", "/v1/account_links");
    if (enlaces.empty()) return "";
    const std::string cuenta = enlaces.back().campos.at("account");
    stripe.habilitar(cuenta);
    // Asking for the status makes the server see that the account is now enabled, before any test
    // requests a link.
    EXPECT_EQ(resultado(fn("estadoStripe", {}, ana.token)), json({{"listo", true}, {"prueba", true}}));
    return cuenta;
  }
  RespuestaHttp avisar(const std::string& cuerpo, const std::string& firma) {
    // Sends the body as raw text because the signature covers its exact bytes; parsing and writing
    // it again could change them. An empty signature leaves the header out altogether.
    Cabeceras c;
    if (!firma.empty()) c.push_back({"Stripe-Signature", firma});
    return pedir(puerto(), "POST", "/cobros/stripe", cuerpo, c);
  }
  static std::string firmaAhora(const std::string& cuerpo, std::int64_t desfase = 0) {
    // The running server judges the age by its own clock, so this signs with the real time, turned
    // from milliseconds into seconds. An offset of -600 gives a signature ten minutes old, twice
    // the window.
    return quelmo::stripe::firmar(cuerpo, FIRMA, quelmo::ahoraMs() / 1000 + desfase);
  }
  static std::string sesionDe(const json& enlace) {
    const std::string url = enlace["url"];
    // The session id is the last part of the checkout URL's path.
    return url.substr(url.rfind('/') + 1);
  }
};

TEST_F(ConStripe, AltaEstadoYEnlaces) {
  const std::string url = resultado(fn("conectarStripe", {}, ana.token))["url"];
  EXPECT_EQ(url.rfind("https://connect.stripe.com/", 0), 0u) << url;
  const auto altas = stripe.pedidos("POST", "/v1/accounts");
  ASSERT_EQ(altas.size(), 1u);
  EXPECT_EQ(altas[0].cabeceras.at("authorization"), "Bearer " + CLAVE);
  EXPECT_EQ(altas[0].campos.at("type"), "standard");
  EXPECT_EQ(altas[0].campos.at("metadata[parque]"), ana.uid);
  auto enlaces = stripe.pedidos("POST", "/v1/account_links");
  ASSERT_EQ(enlaces.size(), 1u);
  const std::string cuenta = enlaces[0].campos.at("account");
  EXPECT_EQ(enlaces[0].campos.at("type"), "account_onboarding");
  EXPECT_EQ(enlaces[0].campos.at("return_url"), PUBLICA + "/vuelta.html?que=stripe");
  EXPECT_EQ(enlaces[0].campos.at("refresh_url"), PUBLICA + "/vuelta.html?que=stripe");
  // Connected and ready are separate flags: the account exists as soon as sign-up starts, but it
  // cannot charge until Stripe enables it.
  EXPECT_EQ(registro(ana, "estado", "cobros"), json({{"conectado", true}, {"listo", false}}));

  // Going on with the sign-up uses the same account.
  resultado(fn("conectarStripe", {}, ana.token));
  // Still one account after two calls, but two sign-up links: the account is remembered and only
  // the link is made afresh.
  EXPECT_EQ(stripe.pedidos("POST", "/v1/accounts").size(), 1u);
  EXPECT_EQ(stripe.pedidos("POST", "/v1/account_links").size(), 2u);

  // Under review: no link; the server asked Stripe before refusing.
  EXPECT_EQ(error(fn("crearEnlacePago", {{"fiesta", "c1"}, {"importe", 5000}}, ana.token))["message"], "sin_stripe");
  EXPECT_EQ(stripe.pedidos("GET", "/v1/accounts/" + cuenta).size(), 1u);
  EXPECT_EQ(resultado(fn("estadoStripe", {}, ana.token)), json({{"listo", false}, {"prueba", true}}));
  stripe.habilitar(cuenta);
  // The same call that answered false now answers true with no new sign-up, so the server reads
  // the state from Stripe instead of keeping its first answer.
  EXPECT_EQ(resultado(fn("estadoStripe", {}, ana.token)), json({{"listo", true}, {"prueba", true}}));
  EXPECT_EQ(registro(ana, "estado", "cobros"), json({{"conectado", true}, {"listo", true}}));

  // The session: the amount asked, on the park's own account, back to the server's own addresses.
  const json primero = pedirEnlace(8000);
  EXPECT_EQ(primero["url"].get<std::string>().rfind("https://checkout.stripe.com/", 0), 0u);
  auto sesiones = stripe.pedidos("POST", "/v1/checkout/sessions");
  ASSERT_EQ(sesiones.size(), 1u);
  EXPECT_EQ(sesiones[0].cabeceras.at("stripe-account"), cuenta);
  const std::map<std::string, std::string> esperados = {
      {"mode", "payment"},
      {"line_items[0][price_data][currency]", "eur"},
      {"line_items[0][price_data][unit_amount]", "8000"},
      {"line_items[0][price_data][product_data][name]", "Fiesta de Lucas · Isla"},
      {"line_items[0][quantity]", "1"},
      {"success_url", PUBLICA + "/vuelta.html?que=pagado"},
      {"cancel_url", PUBLICA + "/vuelta.html"},
      {"locale", "es"},
      {"metadata[parque]", ana.uid},
      {"metadata[fiesta]", "c1"},
  };
  // Compares the whole form, so a field too many fails just as a missing or changed one does.
  EXPECT_EQ(sesiones[0].campos, esperados);

  // Never more than is owed; and asking again ends the earlier session.
  const json segundo = pedirEnlace(1000000);
  EXPECT_EQ(segundo["importe"], 10000);
  EXPECT_EQ(stripe.sesion(sesionDe(segundo))["amount_total"], 10000);
  EXPECT_EQ(stripe.sesion(sesionDe(primero))["status"], "expired");
  EXPECT_EQ(stripe.sesion(sesionDe(segundo))["status"], "open");

  // Stripe down: the earlier session cannot be ended, so no second live link is made.
  stripe.caer(true);
  auto r = fn("crearEnlacePago", {{"fiesta", "c1"}, {"importe", 5000}}, ana.token);
  EXPECT_EQ(r.estado, 500);
  EXPECT_EQ(error(r)["message"], "interno");
  stripe.caer(false);
  EXPECT_EQ(stripe.sesion(sesionDe(segundo))["status"], "open");
  // Still the two sessions from before: the refused request did not get as far as creating a
  // third.
  EXPECT_EQ(stripe.pedidos("POST", "/v1/checkout/sessions").size(), 2u);
  // A link already paid counts as ended: a new one can be made.
  stripe.completar(sesionDe(segundo));
  EXPECT_EQ(pedirEnlace(5000)["importe"], 5000);

  // With Stripe set on a test key, payments are still a test; the test checkout takes none.
  EXPECT_EQ(json::parse(get(puerto(), "/cobros/modo").cuerpo), json({{"prueba", true}, {"proveedor", "stripe"}}));
  EXPECT_EQ(post(puerto(), "/cobros/prueba/pagar", {{"enlace", "x"}}).estado, 404);
}

TEST_F(ConStripe, AvisoFirmadoSeApuntaUnaVez) {
  darDeAlta();
  auto ws = std::make_unique<ClienteWs>(puerto());
  ASSERT_TRUE(ws->saludar(ana.token));
  ws->enviar({{"tipo", "escuchar"}, {"id", "v"}, {"parque", ana.uid}, {"coleccion", "ventas"}});
  ASSERT_TRUE(ws->esperar("foto", "v"));
  const std::string sesion = sesionDe(pedirEnlace(10000));
  json evento = stripe.completar(sesion);
  // What counts is what the verified event says was paid.
  evento["data"]["object"]["amount_total"] = 9000;
  // Written out once, so that the text signed and the text sent are the same bytes.
  const std::string cuerpo = evento.dump();
  const std::string firma = firmaAhora(cuerpo);
  EXPECT_TRUE(registros(ana, "ventas").empty()) << "nothing before the notification";

  // Stripe may deliver the same event several times at once.
  std::vector<std::thread> hilos;
  // Sized beforehand so that each thread writes only its own element and no lock is needed. The
  // index is captured by value because the loop changes it while the threads run.
  std::vector<int> estados(4);
  for (int i = 0; i < 4; ++i) hilos.emplace_back([&, i] { estados[i] = avisar(cuerpo, firma).estado; });
  for (auto& h : hilos) h.join();
  // A duplicate is answered as a success, not an error, since Stripe delivers again whatever is
  // not accepted.
  for (int e : estados) EXPECT_EQ(e, 200);
  // Takes the one change expected, so that the last wait of this test can only catch a second
  // sale.
  ASSERT_TRUE(ws->esperar("cambio", "v"));

  // Delivered again later (still within the 5 minutes), and confirmed by the other event too.
  EXPECT_EQ(avisar(cuerpo, firma).estado, 200);
  // A different event id and type for the same session. Telling repeats apart by event id would
  // record this payment twice, so it is the session that has to count once.
  json otro = evento;
  otro["id"] = "evt_otro";
  otro["type"] = "checkout.session.async_payment_succeeded";
  EXPECT_EQ(avisar(otro.dump(), firmaAhora(otro.dump())).estado, 200);

  const json fiesta = registro(ana, "fiestas", "c1");
  // The 5000 deposit plus the event's 9000, added once after six deliveries.
  EXPECT_EQ(fiesta["pagado"], 14000);
  ASSERT_EQ(fiesta["pagos"].size(), 2u);
  EXPECT_EQ(fiesta["pagos"][1]["id"], sesion);
  EXPECT_EQ(fiesta["pagos"][1]["metodo"], "online");
  EXPECT_EQ(fiesta["pagos"][1]["importe"], 9000);
  EXPECT_EQ(fiesta["pagos"][1]["prueba"], true) << "Stripe's test mode moves no money either";
  auto ventas = registros(ana, "ventas");
  ASSERT_EQ(ventas.size(), 1u);
  EXPECT_EQ(ventas[0]["metodo"], "online");
  EXPECT_EQ(ventas[0]["total"], 9000);
  EXPECT_EQ(ventas[0]["prueba"], true);
  // Proves an absence, so it has to run out its time; 300 ms keeps that wait short.
  EXPECT_FALSE(ws->esperar("cambio", "v", std::chrono::milliseconds(300))) << "no second sale";
}

TEST_F(ConStripe, AvisosQueNoValen) {
  darDeAlta();
  const std::string sesion = sesionDe(pedirEnlace(10000));
  const json evento = stripe.completar(sesion);
  const std::string cuerpo = evento.dump();
  json inflado = evento;
  // Ten times the real amount, sent below with the signature of the unchanged body.
  inflado["data"]["object"]["amount_total"] = 100000;
  const std::int64_t ahora = quelmo::ahoraMs() / 1000;
  struct Caso {
    const char* nombre;
    std::string cuerpo, firma;
  };
  // Each case spoils one thing in a delivery that would otherwise be accepted, and all get the
  // same status and code. In the last one, "t=" and a ten-digit time take 12 characters, so
  // substr(12) keeps everything from ",v1=" on and joins the old digest to a different instant.
  const Caso falsos[] = {
      {"sin firma", cuerpo, ""},
      {"firmado con otro secreto", cuerpo, quelmo::stripe::firmar(cuerpo, "whsec_otro", ahora)},
      {"cuerpo cambiado tras firmar", inflado.dump(), firmaAhora(cuerpo)},
      {"repetido pasados 5 minutos", cuerpo, firmaAhora(cuerpo, -600)},
      {"firma con instante cambiado", cuerpo, "t=" + std::to_string(ahora + 1) + firmaAhora(cuerpo).substr(12)},
  };
  for (const auto& c : falsos) {
    SCOPED_TRACE(c.nombre);
    auto r = avisar(c.cuerpo, c.firma);
    EXPECT_EQ(r.estado, 400);
    EXPECT_EQ(prueba::json(r)["error"]["codigo"], "cobros/firma");
  }
  // Authentic, but not a payment of one of this server's links: taken (so Stripe stops
  // retrying) and nothing written.
  auto cambiado = [&](const std::function<void(json&)>& cambiar) {
    json e = evento;
    cambiar(e);
    return e.dump();
  };
  // One difference each: an unknown session, another currency, another account, a session not yet
  // paid, and an event type that is not one of the checkout's.
  const std::string ajenos[] = {
      cambiado([](json& e) { e["data"]["object"]["id"] = "cs_test_de_otra_web"; }),
      cambiado([](json& e) { e["data"]["object"]["currency"] = "usd"; }),
      cambiado([](json& e) { e["account"] = "acct_de_otro"; }),
      cambiado([](json& e) { e["data"]["object"]["payment_status"] = "unpaid"; }),
      cambiado([](json& e) { e["type"] = "payment_intent.succeeded"; }),
  };
  for (const auto& e : ajenos) EXPECT_EQ(avisar(e, firmaAhora(e)).estado, 200) << e;
  EXPECT_TRUE(registros(ana, "ventas").empty());
  EXPECT_EQ(registro(ana, "fiestas", "c1")["pagado"], 5000);

  // The genuine one still goes through.
  ASSERT_EQ(avisar(cuerpo, firmaAhora(cuerpo)).estado, 200);
  EXPECT_EQ(registro(ana, "fiestas", "c1")["pagado"], 15000);
}

TEST_F(ConStripe, FiestaBorradaAntesDelPago) {
  darDeAlta();
  const std::string sesion = sesionDe(pedirEnlace(10000));
  // Deleted after the link was made and before the payment completes, so Stripe can still charge
  // for a party that is gone.
  lote(ana, {{{"op", "delete"}, {"coleccion", "fiestas"}, {"id", "c1"}}});
  const std::string cuerpo = stripe.completar(sesion).dump();
  auto r = avisar(cuerpo, firmaAhora(cuerpo));
  // Accepted, unlike in the test checkout: refusing would not return the money and would only make
  // Stripe deliver again.
  ASSERT_EQ(r.estado, 200) << r.cuerpo;
  // The money came in: the sale keeps it; the party does not come back.
  EXPECT_TRUE(registro(ana, "fiestas", "c1").is_null());
  auto ventas = registros(ana, "ventas");
  ASSERT_EQ(ventas.size(), 1u);
  EXPECT_EQ(ventas[0]["total"], 10000);
  // The sale still names the child and the party, although c1 can no longer be read.
  EXPECT_EQ(ventas[0]["quien"], "Pago online Lucas");
  EXPECT_EQ(ventas[0]["fiesta"], "c1");
  EXPECT_EQ(error(fn("crearEnlacePago", {{"fiesta", "c1"}, {"importe", 5000}}, ana.token))["message"], "no_existe");
}

}  // namespace
