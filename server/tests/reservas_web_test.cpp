// The public booking page's functions over real loopback: only public data goes out, a booking is
// saved once as a party every device hears, the last free slot goes to exactly one of many
// families booking at once, the deposit goes through the test checkout back to the booking page,
// a deposit paid after the hold lapsed finds the party a room, and the limits per client address.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include <nlohmann/json.hpp>
#include <quelmo/reservas.hpp>

#include "cliente.h"
#include "reservas_web.h"
#include "tiempo.h"

namespace {

using namespace prueba;
using nlohmann::json;

// Given to the server as its public address in SetUp. Requests still go to loopback, but the
// payment links and return addresses checked below must start with this value.
const std::string PUBLICA = "https://reservas.parque.es";

TEST(HoraPeninsular, DiaLocalEInstanteConCambioDeHora) {
  // The rows sit close to local midnight or to a clock change, where a fixed offset would give the
  // wrong day. The last two are an hour apart: 22:30 UTC is still 23:30 on 31 December, and 23:30
  // UTC is already 00:30 on 1 January.
  const struct {
    std::int64_t utc;
    const char* hoy;
  } dias[] = {
      {1774745940000, "2026-03-29"},  // 2026-03-29 00:59 UTC: 01:59 in winter time
      {1792881000000, "2026-10-25"},  // 2026-10-24 22:30 UTC: 00:30 in summer time
      {1798759800000, "2027-01-01"},  // 2026-12-31 23:30 UTC: half past midnight in winter
      {1798756200000, "2026-12-31"},  // 2026-12-31 22:30 UTC
  };
  for (const auto& d : dias) EXPECT_EQ(quelmo::horaPeninsular::hoy(d.utc), d.hoy) << d.utc;
  // The opposite direction: the same wall clock time of 17:00 is two hours ahead of UTC in July
  // and one hour ahead in December.
  EXPECT_EQ(quelmo::horaPeninsular::instante("2026-07-01", "17:00"), 1782918000000);  // 15:00 UTC
  EXPECT_EQ(quelmo::horaPeninsular::instante("2026-12-01", "17:00"), 1796140800000);  // 16:00 UTC
  // A day that cannot be read gives 0 instead of an exception.
  EXPECT_EQ(quelmo::horaPeninsular::instante("ayer", "17:00"), 0);
}

// A park with rooms of 12 and 20 children, two packages, one party of a family already on the
// calendar, and the deposit of 50 € by default.
class ReservasWeb : public ::testing::Test {
 protected:
  // Declared before srv so that both directories outlive the server, since members are destroyed
  // in reverse order.
  DirTemporal web, datos;
  std::unique_ptr<ServidorPrueba> srv;
  CuentaPrueba ana;
  std::string hoy, dia;

  // The order matters: the web files exist before the server starts, the account must exist before
  // lote can use its uid and token, and dia is set before the party that uses it.
  void SetUp() override {
    web.escribir("index.html", "<!doctype html>");
    web.escribir("reservar/index.html", "<!doctype html><title>Reserva tu fiesta</title>");
    web.escribir("w.js", "// incrustar");
    auto a = ServidorPrueba::ajustesBase(web, datos);
    a.publica = PUBLICA;
    srv = std::make_unique<ServidorPrueba>(a);
    ana = crearCuenta(puerto(), "ana@parque.es");
    hoy = quelmo::horaPeninsular::hoy(quelmo::ahoraMs());
    // Three days ahead lies inside the default booking window, which opens two days from today.
    dia = quelmo::reservas::sumarDias(hoy, 3);
    // The seed mixes public data with values that must stay private (nif, pin, coste, the tutor,
    // the phone, the family). The first test searches the public answer for them, so a change here
    // has to be matched there.
    lote({poner("config", "parque", {{"nombre", "Isla Cosmos"}, {"ciudad", "Valencia"}, {"nif", "B12345678"}}),
          poner("config", "ajustes", {{"webColor", "#7a5cff"}, {"canales", {{"fiestas", true}}}, {"ajustes", {{"pin", "1234"}}}}),
          poner("config", "catalogo",
                {{"salas", {{{"id", "s1"}, {"nombre", "Luna"}, {"capacidad", 12}}, {{"id", "s2"}, {"nombre", "Sol"}, {"capacidad", 20}}}},
                 {"paquetes", {{{"id", "p1"}, {"nombre", "Básico"}, {"precio", 1200}, {"coste", 400}, {"incluye", "merienda"}},
                               {{"id", "p0"}, {"nombre", "Gratis"}, {"precio", 0}}}}}),
          poner("fiestas", "f1",
                {{"id", "f1"}, {"dia", dia}, {"inicio", "17:00"}, {"fin", "19:00"}, {"sala", "s1"}, {"ninos", 10},
                 {"tutor", "Marisa Oculta"}, {"tel", "699111222"}, {"familia", "fam-secreta"}},
                quelmo::horaPeninsular::instante(dia, "17:00"))});
  }
  std::uint16_t puerto() const { return srv->puerto(); }
  // The document travels as JSON text inside the operation, hence the dump; fiestas() parses it
  // back. A party passes its start in milliseconds as t, and the config documents leave it at 0.
  static json poner(const std::string& coleccion, const std::string& id, const json& d, std::int64_t t = 0) {
    return {{"op", "set"}, {"coleccion", coleccion}, {"id", id}, {"d", d.dump()}, {"t", t}};
  }
  // Sends all operations in one request as the park's owner. A failed ASSERT here leaves only this
  // helper: during SetUp it keeps the test body from running, but a test that calls it carries on,
  // marked as failed.
  void lote(const std::vector<json>& ops) {
    auto r = post(puerto(), "/parques/" + ana.uid + "/lote", {{"ops", ops}}, ana.token);
    ASSERT_EQ(r.estado, 200) << r.cuerpo;
  }
  // Reads with the owner's token, so it returns the parties as stored, private fields included,
  // and not the public view.
  std::vector<json> fiestas() {
    std::vector<json> salida;
    const json lista = prueba::json(get(puerto(), "/parques/" + ana.uid + "/fiestas", ana.token));
    for (const auto& d : lista["docs"]) salida.push_back(json::parse(d["d"].get<std::string>()));
    return salida;
  }
  // Gives JSON null when no party has that id.
  json fiesta(const std::string& id) {
    for (auto& f : fiestas())
      if (f["id"] == id) return f;
    return nullptr;
  }
  // Without a token the call is made as a visitor of the public page; only the owner's functions,
  // such as connecting payments, pass one. The reply holds either "result" or "error", which the
  // two helpers below unwrap.
  RespuestaHttp fn(const std::string& nombre, const json& data, const std::string& token = "") {
    return post(puerto(), "/fn/" + nombre, {{"data", data}}, token);
  }
  // A valid booking from which tests change one field at a time. Some values are untidy on
  // purpose: markup in the child's name, spaces in the phone, capitals in the email. clave
  // identifies the attempt, so repeating it means a retry and not a second booking.
  json reserva(const std::string& clave, int ninos = 10, const std::string& inicio = "17:00") {
    return {{"p", ana.uid}, {"clave", clave}, {"cumpleaneros", {{{"nombre", "Lucas <b>"}, {"edad", "7"}}}},
            {"dia", dia}, {"inicio", inicio}, {"ninos", ninos}, {"paquete", "p1"}, {"tutor", "Ana"},
            {"tel", "612 345 678"}, {"email", "Ana@Correo.es"}, {"alergias", ""}, {"notas", ""}};
  }
  // Uses EXPECT because ASSERT needs a function that returns void; after a wrong status the caller
  // goes on with whatever the body holds.
  static json resultado(const RespuestaHttp& r) {
    EXPECT_EQ(r.estado, 200) << r.cuerpo;
    return prueba::json(r)["result"];
  }
  // Does not look at the status, so a test that cares about it checks r.estado itself.
  static json error(const RespuestaHttp& r) { return prueba::json(r)["error"]; }
};

TEST_F(ReservasWeb, DatosPublicosSinNadaDeLasFamilias) {
  const json r = resultado(fn("webDatos", {{"p", ana.uid}, {"ninos", 10}}));
  EXPECT_EQ(r["nombre"], "Isla Cosmos");
  EXPECT_EQ(r["ciudad"], "Valencia");
  EXPECT_EQ(r["color"], "#7a5cff");
  EXPECT_EQ(r["abierto"], true);
  EXPECT_EQ(r["pagoOnline"], false);
  EXPECT_EQ(r["web"], quelmo::reservas::webPorDefecto());
  EXPECT_EQ(r["desde"], quelmo::reservas::sumarDias(hoy, 2));
  EXPECT_EQ(r["hasta"], quelmo::reservas::sumarDias(hoy, 90));
  // Both ends of the window count: days 2 to 90 make 89 entries.
  EXPECT_EQ(r["libres"].size(), 89u);
  // 10 children: the 12 room is taken at 17:00, the 20 one is not.
  EXPECT_EQ(r["libres"][dia], json::array({"11:00", "17:00"}));
  // Compared as a whole object, so an extra field such as the stored coste of 400 would fail here.
  EXPECT_EQ(r["paquetes"][0], json({{"id", "p1"}, {"nombre", "Básico"}, {"precio", 1200}, {"incluye", "merienda"}}));
  // 15 children fit only in the 20 room: free at 17:00 still, since the party of 10 is in the 12.
  EXPECT_EQ(resultado(fn("webDatos", {{"p", ana.uid}, {"ninos", 15}}))["libres"][dia], json::array({"11:00", "17:00"}));
  // Searching the serialized answer catches a private value at any depth, not only in the fields
  // checked above.
  const std::string texto = r.dump();
  for (const char* secreto : {"Marisa", "699111222", "fam-secreta", "B12345678", "1234", "coste", "Luna"})
    EXPECT_EQ(texto.find(secreto), std::string::npos) << secreto;

  // An unknown park and an id shaped like a path get the same answer; data that is not an object
  // is reported as "datos".
  EXPECT_EQ(error(fn("webDatos", {{"p", "NoExisteEsteParque0000000000"}}))["message"], "no_existe");
  EXPECT_EQ(error(fn("webDatos", {{"p", "../" + ana.uid}}))["message"], "no_existe");
  EXPECT_EQ(error(fn("webDatos", "texto"))["message"], "datos");

  // Slots a device stored badly go out as the page can use them: only those that can be booked.
  lote({poner("config", "ajustes", {{"web", {{"franjas", json::array({json::array({"10:00", "12:00"}), "17:00",
                                                                       json::array({"20:00", "19:00"})})},
                                              {"senal", "35,5"}}}})});
  // Of the three stored slots, one is not a pair and one ends before it starts, so only 10:00 to
  // 12:00 remains. The text "35,5" becomes the whole number 36, and the two missing limits take
  // their defaults of 2 and 90.
  EXPECT_EQ(resultado(fn("webDatos", {{"p", ana.uid}}))["web"],
            json({{"franjas", json::array({json::array({"10:00", "12:00"})})}, {"senal", 36}, {"antelacion", 2}, {"hasta", 90}}));

  // A set replaces the whole document, so webColor is gone as well and the default colour appears
  // in the answer below.
  lote({poner("config", "ajustes", {{"canales", {{"fiestas", false}}}})});
  const json cerrado = resultado(fn("webDatos", {{"p", ana.uid}}));
  EXPECT_EQ(cerrado, json({{"nombre", "Isla Cosmos"}, {"ciudad", "Valencia"}, {"color", "#ff5b3d"}, {"abierto", false}}));
  // Closing the park is enforced on the booking call too, not just shown in the page's data.
  auto r2 = fn("webReservar", reserva("c1"));
  EXPECT_EQ(r2.estado, 400);
  EXPECT_EQ(error(r2)["message"], "cerrado");
}

TEST_F(ReservasWeb, ReservaGuardadaUnaVezYOidaEnVivo) {
  auto ws = std::make_unique<ClienteWs>(puerto());
  ASSERT_TRUE(ws->saludar(ana.token));
  ws->enviar({{"tipo", "escuchar"}, {"id", "f"}, {"parque", ana.uid}, {"coleccion", "fiestas"}});
  // The first snapshot must arrive before the booking is made. Otherwise the party could already
  // be part of it and no "cambio" would follow.
  ASSERT_TRUE(ws->esperar("foto", "f"));

  const json r = resultado(fn("webReservar", reserva("a1b2c3")));
  const std::string id = r["id"];
  EXPECT_EQ(r["numero"], quelmo::reservas::numeroReserva(id, dia));
  EXPECT_FALSE(r.contains("pago")) << "no online payments: no deposit link";
  ASSERT_TRUE(ws->esperar("cambio", "f"));

  const json f = fiesta(id);
  // Has to stop the test here: f is const, and indexing a const null by key throws.
  ASSERT_TRUE(f.is_object());
  EXPECT_EQ(f["origen"], "web");
  EXPECT_EQ(f["nueva"], true);
  // Ten children would fit in s1, but f1 holds it at 17:00.
  EXPECT_EQ(f["sala"], "s2");
  EXPECT_EQ(f["cumple"], "Lucas <b>");
  EXPECT_EQ(f["email"], "ana@correo.es");
  EXPECT_EQ(f["numero"], r["numero"]);
  EXPECT_FALSE(f.contains("estadoWeb"));
  EXPECT_TRUE(f["creada"].is_number_integer());

  // The same key again: the first answer, nothing saved twice.
  EXPECT_EQ(resultado(fn("webReservar", reserva("a1b2c3"))), r);
  // The seeded f1 and the one web booking.
  EXPECT_EQ(fiestas().size(), 2u);
  // Both rooms now taken at 17:00 on that day.
  EXPECT_EQ(resultado(fn("webDatos", {{"p", ana.uid}, {"ninos", 10}}))["libres"][dia], json::array({"11:00"}));
  // A different key is a new booking, and at 17:00 f1 is in s1 and the first web booking in s2.
  auto lleno = fn("webReservar", reserva("otra-clave"));
  EXPECT_EQ(lleno.estado, 400);
  EXPECT_EQ(error(lleno)["message"], "ocupado");

  const json estado = resultado(fn("webEstado", {{"p", ana.uid}, {"id", id}}));
  EXPECT_EQ(estado, json({{"numero", r["numero"]}, {"dia", dia}, {"inicio", "17:00"}, {"cumple", "Lucas <b>"}, {"pagada", false}}));
  // A party not booked through the page, an unknown id and an id under the wrong park all get the
  // same answer, so f1's existence is not revealed.
  for (const json& mal : {json{{"p", ana.uid}, {"id", "f1"}}, json{{"p", ana.uid}, {"id", "w-no"}}, json{{"p", "otro"}, {"id", id}}})
    EXPECT_EQ(error(fn("webEstado", mal))["message"], "no_existe") << mal.dump();
}

TEST_F(ReservasWeb, ErroresDeLaReserva) {
  const struct {
    const char* campo;
    json valor;
    const char* message;
  } casos[] = {
      {"tel", "612", "telefono"},
      {"inicio", "18:00", "hora"},
      {"dia", hoy, "dia_fuera"},
      {"paquete", "p9", "tarifa"},
      {"clave", "", "datos"},
      {"clave", "con espacio", "datos"},
      {"p", "x/y", "no_existe"},
  };
  for (const auto& c : casos) {
    // Each field gets its own key, so no row can be given the answer of another; the two clave
    // rows then overwrite it.
    json d = reserva("k" + std::string(c.campo));
    d[c.campo] = c.valor;
    auto r = fn("webReservar", d);
    EXPECT_EQ(error(r)["message"], c.message) << c.campo;
    EXPECT_GE(r.estado, 400);
  }
  // Only f1 is there, so none of the refused bookings left anything behind.
  EXPECT_EQ(fiestas().size(), 1u);
}

TEST_F(ReservasWeb, UltimaHoraParaUnaSolaDeMuchasALaVez) {
  // One room, one slot, one bookable day.
  lote({poner("config", "catalogo", {{"salas", {{{"id", "s1"}, {"capacidad", 30}}}}, {"paquetes", {{{"id", "p1"}, {"precio", 1200}}}}}),
        poner("config", "ajustes", {{"web", {{"franjas", json::array({json::array({"11:00", "13:00"})})}, {"antelacion", 3}, {"hasta", 3}}}}),
        {{"op", "delete"}, {"coleccion", "fiestas"}, {"id", "f1"}}});
  // Must stay within the 20 booking calls an address may make (see LimitePorDireccion), since
  // every thread comes from loopback. Beyond that, some replies would be "demasiados" and be
  // counted in otro.
  constexpr int N = 12;
  std::atomic<int> bien{0}, ocupado{0}, otro{0};
  std::vector<std::thread> hilos;
  for (int i = 0; i < N; ++i)
    hilos.emplace_back([&, i] {
      // A key per thread makes these twelve separate families; with a shared key they would be
      // retries of one booking.
      auto r = fn("webReservar", reserva("clave" + std::to_string(i), 10, "11:00"));
      if (r.estado == 200)
        ++bien;
      else if (error(r)["message"] == "ocupado")
        ++ocupado;
      else
        ++otro;
    });
  for (auto& h : hilos) h.join();
  EXPECT_EQ(bien.load(), 1);
  EXPECT_EQ(ocupado.load(), N - 1);
  EXPECT_EQ(otro.load(), 0);
  EXPECT_EQ(fiestas().size(), 1u);
  // antelacion and hasta are both 3, so dia is the only day offered. A full day stays in the
  // answer with an empty list.
  EXPECT_EQ(resultado(fn("webDatos", {{"p", ana.uid}}))["libres"], json({{dia, json::array()}}));
}

TEST_F(ReservasWeb, SenalPorLaPasarelaDePruebaYVueltaALaPagina) {
  // Until the owner connects payments pagoOnline is false and a booking carries no deposit link.
  resultado(fn("conectarStripe", {}, ana.token));
  EXPECT_EQ(resultado(fn("webDatos", {{"p", ana.uid}}))["pagoOnline"], true);
  const json r = resultado(fn("webReservar", reserva("pago1", 3)));
  const std::string id = r["id"];
  // 3 children at 12 €: the deposit is the party's 36 €, not the park's 50 €.
  EXPECT_EQ(r["senal"], 3600);
  const std::string url = r["pago"];
  // An ASSERT because the token is cut from this address below. It follows the '#', a part that
  // browsers do not send to the server.
  ASSERT_EQ(url.rfind(PUBLICA + "/pago/#", 0), 0u) << url;
  EXPECT_EQ(fiesta(id)["estadoWeb"], "esperando-pago");
  EXPECT_EQ(fiesta(id)["sala"], "s2") << "the 12 room is taken at 17:00";

  const std::string token = url.substr(url.find('#') + 1);
  const std::string vuelta = PUBLICA + "/reservar/?p=" + ana.uid;
  const json visto = prueba::json(post(puerto(), "/cobros/prueba/ver", {{"enlace", token}}));
  EXPECT_EQ(visto["importe"], 3600);
  // Both return addresses carry the booking's id, under hecha after paying and sinpagar after
  // cancelling, so the page can tell the two apart.
  EXPECT_EQ(visto["vuelta"], json({{"pagado", vuelta + "&hecha=" + id}, {"cancelado", vuelta + "&sinpagar=" + id}}));
  auto pagado = post(puerto(), "/cobros/prueba/pagar", {{"enlace", token}});
  ASSERT_EQ(pagado.estado, 200) << pagado.cuerpo;
  EXPECT_EQ(prueba::json(pagado)["vuelta"], vuelta + "&hecha=" + id);

  // Read without waiting: the payment must already be on the party when the pay call answers.
  const json f = fiesta(id);
  EXPECT_EQ(f["estadoWeb"], "pagada");
  EXPECT_EQ(f["pagado"], 3600);
  EXPECT_EQ(f["pagos"][0]["metodo"], "online");
  EXPECT_EQ(f["sala"], "s2");
  EXPECT_EQ(resultado(fn("webEstado", {{"p", ana.uid}, {"id", id}}))["pagada"], true);
}

TEST_F(ReservasWeb, ReservaSinPagarCaducadaLiberaLaSalaYElPagoTardioBuscaOtra) {
  resultado(fn("conectarStripe", {}, ana.token));
  // A web booking waiting for its deposit since long ago, in the 12 room at 11:00.
  const json vieja = {{"id", "wviejo1"}, {"dia", dia}, {"inicio", "11:00"}, {"fin", "13:00"}, {"sala", "s1"},
                      {"ninos", 10}, {"paquete", "p1"}, {"origen", "web"}, {"estadoWeb", "esperando-pago"},
                      {"creada", quelmo::ahoraMs() - 46 * 60 * 1000}, {"cumpleaneros", {{{"nombre", "Vera"}}}}};
  // Written directly by the owner because webReservar could not give it a creation time in the
  // past. At 46 minutes old and still unpaid, it no longer holds its room.
  lote({poner("fiestas", "wviejo1", vieja, quelmo::horaPeninsular::instante(dia, "11:00"))});
  const json enlace = resultado(fn("crearEnlacePago", {{"fiesta", "wviejo1"}, {"importe", 5000}}, ana.token));
  // Its hold lapsed: a family takes the 12 room at 11:00 meanwhile.
  const json r = resultado(fn("webReservar", reserva("tarde", 10, "11:00")));
  // This is what shows the hold has lapsed: if the old booking still counted, s1 would be taken at
  // 11:00 and this family would get s2.
  EXPECT_EQ(fiesta(r["id"])["sala"], "s1");

  const std::string url = enlace["url"];
  // The old link can still be paid. By now s1 belongs to the other family, so the payment has to
  // move this party to s2.
  ASSERT_EQ(post(puerto(), "/cobros/prueba/pagar", {{"enlace", url.substr(url.find('#') + 1)}}).estado, 200);
  const json pagada = fiesta("wviejo1");
  EXPECT_EQ(pagada["estadoWeb"], "pagada");
  EXPECT_EQ(pagada["sala"], "s2") << "paid late, it holds the room still free";
}

TEST_F(ReservasWeb, PaginaEnmarcableYGuionDeIncrustar) {
  // Returns everything from frame-ancestors to the end of the header, so the comparisons also need
  // that directive to come last. If it is absent, substr throws and the test fails.
  const auto marcos = [](const RespuestaHttp& r) {
    const std::string p = r.cabecera("content-security-policy");
    return p.substr(p.find("frame-ancestors"));
  };
  // The booking page may be framed by any site, while the park's own application at the root may
  // not be framed at all.
  EXPECT_EQ(marcos(get(puerto(), "/reservar/?p=" + ana.uid)), "frame-ancestors *");
  EXPECT_EQ(marcos(get(puerto(), "/")), "frame-ancestors 'none'");
  // The script has to be served with or without a query string, with the content SetUp wrote to
  // w.js.
  for (const char* ruta : {"/w", "/w?v=2"}) {
    auto w = get(puerto(), ruta);
    EXPECT_EQ(w.estado, 200) << ruta;
    EXPECT_EQ(w.cabecera("content-type"), "text/javascript; charset=utf-8") << ruta;
    EXPECT_EQ(w.cuerpo, "// incrustar") << ruta;
  }
}

TEST_F(ReservasWeb, LimitePorDireccion) {
  for (int i = 0; i < 20; ++i) {
    json d = reserva("limite" + std::to_string(i));
    // An invalid phone keeps these calls from saving a party, yet they use up the limit all the
    // same.
    d["tel"] = "1";
    ASSERT_EQ(error(fn("webReservar", d))["message"], "telefono") << i;
  }
  // This booking is valid, so only the count of the 20 calls before it can explain the refusal.
  auto r = fn("webReservar", reserva("limite-ultimo"));
  EXPECT_EQ(r.estado, 429);
  EXPECT_EQ(error(r)["message"], "demasiados");
  EXPECT_EQ(error(r)["status"], "RESOURCE_EXHAUSTED");
  // Reading has its own, wider count.
  EXPECT_EQ(fn("webDatos", {{"p", ana.uid}}).estado, 200);
}

}  // namespace
