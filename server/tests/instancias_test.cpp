// Several quelmo-servidor instances on one PostgreSQL database, over real loopback: a device on
// one instance hears what is written through the other, sums from both never lose one, a rate
// limit counts the attempts made on both, a batch that touches a record several times leaves its
// last operation's word, the last free slot of the booking page goes to one
// family whichever instance each one reached, a deposit paid late on one instance never shares
// its room with a booking made on the other, one payment notification delivered to both counts
// once, and killing an instance in the middle of a stream of writes loses none it acknowledged. Runs only against PostgreSQL (two servers cannot share a
// SQLite file).
#include <gtest/gtest.h>

#include <libpq-fe.h>
#include <signal.h>

#include <atomic>
#include <chrono>
#include <random>
#include <set>
#include <thread>

#include <quelmo/reservas.hpp>

#include "almacen_prueba.h"
#include "cliente.h"
#include "cobros.h"
#include "proceso.h"
#include "reservas_web.h"
#include "stripe.h"
#include "stripe_falso.h"
#include "tiempo.h"

namespace {

using namespace prueba;
using nlohmann::json;

json poner(const std::string& col, const std::string& id, const std::string& d, json t = 0) {
  return {{"op", "set"}, {"coleccion", col}, {"id", id}, {"d", d}, {"t", t}};
}

// Two in-process servers, each with its own data folder, on one schema.
class VariasInstancias : public ::testing::Test {
 protected:
  DirTemporal web, datosA, datosB;
  std::unique_ptr<ServidorPrueba> a, b;

  void SetUp() override {
    ASSERT_TRUE(conPostgresql()) << "Estas pruebas necesitan QUELMO_PRUEBA_POSTGRESQL (scripts/postgresql.sh)";
    web.escribir("index.html", "<!doctype html>");
    auto ajA = ServidorPrueba::ajustesBase(web, datosA);
    auto ajB = ServidorPrueba::ajustesBase(web, datosB);
    ajB.almacen = ajA.almacen;  // the same database, schema and all
    a = std::make_unique<ServidorPrueba>(ajA);
    b = std::make_unique<ServidorPrueba>(ajB);
  }

  static std::unique_ptr<ClienteWs> dispositivo(std::uint16_t puerto, const CuentaPrueba& c,
                                                const std::string& coleccion) {
    auto ws = std::make_unique<ClienteWs>(puerto);
    EXPECT_TRUE(ws->saludar(c.token));
    ws->enviar({{"tipo", "escuchar"}, {"id", coleccion}, {"parque", c.uid}, {"coleccion", coleccion}});
    EXPECT_TRUE(ws->esperar("foto", coleccion));
    return ws;
  }
};

// Each device hears the other instance's writes (set, delete; over a socket and over HTTP), with
// the writer's tag and the stamp it was acknowledged with; a park listening on neither side of
// the write hears nothing of another park.
TEST_F(VariasInstancias, CadaDispositivoVeLoEscritoEnLaOtra) {
  auto ana = crearCuenta(a->puerto(), "ana@parque.es");  // the session made on A works on B
  auto otro = crearCuenta(b->puerto(), "otro@parque.es");
  auto enA = dispositivo(a->puerto(), ana, "ventas");
  auto enB = dispositivo(b->puerto(), ana, "ventas");
  auto ajeno = dispositivo(a->puerto(), otro, "ventas");

  enB->enviar({{"tipo", "lote"}, {"parque", ana.uid}, {"etiqueta", "b-1"},
               {"ops", json::array({poner("ventas", "v1", "{\"total\":12}", 3)})}});
  auto conf = enB->esperar("confirmado", "b-1");
  ASSERT_TRUE(conf);
  auto visto = enA->esperar("cambio", "ventas");
  ASSERT_TRUE(visto);
  EXPECT_EQ((*visto)["etiqueta"], "b-1");
  ASSERT_EQ((*visto)["docs"].size(), 1u);
  EXPECT_EQ((*visto)["docs"][0]["id"], "v1");
  EXPECT_EQ((*visto)["docs"][0]["d"], "{\"total\":12}");
  EXPECT_EQ((*visto)["docs"][0]["t"], 3);
  EXPECT_EQ((*visto)["docs"][0]["actualizado"], (*conf)["actualizado"]);

  // The other way round, over HTTP, and a delete.
  auto r = post(a->puerto(), "/parques/" + ana.uid + "/lote",
                {{"etiqueta", "a-1"},
                 {"ops", json::array({poner("ventas", "v2", "{}", 4), {{"op", "delete"}, {"coleccion", "ventas"}, {"id", "v1"}}})}},
                ana.token);
  ASSERT_EQ(r.estado, 200) << r.cuerpo;
  auto vistoB = enB->esperar("cambio", "ventas");
  ASSERT_TRUE(vistoB);
  EXPECT_EQ((*vistoB)["etiqueta"], "a-1");
  ASSERT_EQ((*vistoB)["docs"].size(), 1u);
  EXPECT_EQ((*vistoB)["docs"][0]["id"], "v2");
  EXPECT_EQ((*vistoB)["borrados"], json::array({"v1"}));
  // Each instance's own listener hears it once: no echo back from the database.
  ASSERT_TRUE(enA->esperar("cambio", "ventas"));
  EXPECT_FALSE(enA->recibir(std::chrono::milliseconds(300)));
  EXPECT_FALSE(ajeno->recibir(std::chrono::milliseconds(100)));

  // Both instances read the same records.
  for (auto puerto : {a->puerto(), b->puerto()}) {
    auto docs = json::parse(get(puerto, "/parques/" + ana.uid + "/ventas", ana.token).cuerpo)["docs"];
    ASSERT_EQ(docs.size(), 1u);
    EXPECT_EQ(docs[0]["id"], "v2");
  }
}

// Sums sent at the same time through both instances all count: the record is worked out from
// what is stored while the other instance waits.
TEST_F(VariasInstancias, SumasDesdeLasDosCuentanTodas) {
  auto c = crearCuenta(a->puerto(), "sumas@parque.es");
  constexpr int N = 40;
  auto sumar = [&](std::uint16_t puerto, const std::string& quien) {
    ClienteWs ws(puerto);
    ASSERT_TRUE(ws.saludar(c.token));
    for (int i = 0; i < N; ++i)
      ws.enviar({{"tipo", "lote"}, {"parque", c.uid}, {"etiqueta", quien + std::to_string(i)},
                 {"ops", json::array({{{"op", "sumar"}, {"coleccion", "familias"}, {"id", "f1"},
                                       {"campos", {{"puntos", 1}, {quien, 1}}}}})}});
    for (int i = 0; i < N; ++i) ASSERT_TRUE(ws.esperar("confirmado", "", std::chrono::milliseconds(20000)));
  };
  std::thread uno([&] { sumar(a->puerto(), "a"); });
  std::thread dos([&] { sumar(b->puerto(), "b"); });
  uno.join();
  dos.join();
  auto r = get(b->puerto(), "/parques/" + c.uid + "/familias/f1", c.token);
  ASSERT_EQ(r.estado, 200) << r.cuerpo;
  const json registro = json::parse(json::parse(r.cuerpo)["doc"]["d"].get<std::string>());
  EXPECT_EQ(registro["puntos"], 2 * N);
  EXPECT_EQ(registro["a"], N);
  EXPECT_EQ(registro["b"], N);
}

// Failed sign-ins count on the database: five wrong passwords split over both instances close
// the door on both, even to the right password.
TEST_F(VariasInstancias, ElLimiteDeIntentosValeEnLasDos) {
  auto c = crearCuenta(a->puerto(), "limite@parque.es");
  const std::uint16_t orden[] = {a->puerto(), b->puerto(), a->puerto(), b->puerto(), b->puerto()};
  for (auto puerto : orden)
    EXPECT_EQ(post(puerto, "/auth/entrar", {{"correo", c.correo}, {"clave", "mala-clave"}}).estado, 401);
  for (auto puerto : {a->puerto(), b->puerto()}) {
    auto r = post(puerto, "/auth/entrar", {{"correo", c.correo}, {"clave", c.clave}});
    EXPECT_EQ(r.estado, 429) << r.cuerpo;
  }
}

// One batch touching a record more than once leaves what its last operation says, as read on the
// other instance: the database is handed each record's final state, not every step.
TEST_F(VariasInstancias, LoteQueTocaUnRegistroVariasVecesDejaLoUltimo) {
  auto c = crearCuenta(a->puerto(), "pasos@parque.es");
  const auto quitar = [](const std::string& id) { return json{{"op", "delete"}, {"coleccion", "ventas"}, {"id", id}}; };
  ASSERT_EQ(post(a->puerto(), "/parques/" + c.uid + "/lote",
                 {{"ops", json::array({poner("ventas", "borrada", "{\"v\":0}"), poner("ventas", "vuelta", "{\"v\":0}")})}},
                 c.token).estado, 200);
  const struct {
    const char* id;
    std::vector<json> pasos;
    const char* queda;  // nullptr: no record
    int t;
  } casos[] = {
      {"puesta-y-borrada", {poner("ventas", "puesta-y-borrada", "{\"v\":1}"), quitar("puesta-y-borrada")}, nullptr, 0},
      {"borrada", {poner("ventas", "borrada", "{\"v\":2}"), quitar("borrada")}, nullptr, 0},
      {"vuelta", {quitar("vuelta"), poner("ventas", "vuelta", "{\"v\":3}", 7)}, "{\"v\":3}", 7},
      {"tres", {poner("ventas", "tres", "{\"v\":4}"), poner("ventas", "tres", "{\"v\":5}"), poner("ventas", "tres", "{\"v\":6}", 9)}, "{\"v\":6}", 9},
  };
  json ops = json::array();
  for (const auto& caso : casos)
    for (const auto& paso : caso.pasos) ops.push_back(paso);
  auto r = post(a->puerto(), "/parques/" + c.uid + "/lote", {{"ops", ops}}, c.token);
  ASSERT_EQ(r.estado, 200) << r.cuerpo;
  for (const auto& caso : casos) {
    auto leido = get(b->puerto(), "/parques/" + c.uid + "/ventas/" + caso.id, c.token);
    if (!caso.queda) {
      EXPECT_EQ(leido.estado, 404) << caso.id << " " << leido.cuerpo;
      continue;
    }
    ASSERT_EQ(leido.estado, 200) << caso.id << " " << leido.cuerpo;
    EXPECT_EQ(json::parse(leido.cuerpo)["doc"]["d"], caso.queda) << caso.id;
    EXPECT_EQ(json::parse(leido.cuerpo)["doc"]["t"], caso.t) << caso.id;
  }
}

// Families pressing "Reservar" on the one slot left, at once, half through each instance: one
// booking is taken, every other family hears `ocupado` (a different answer would be a fault too),
// and the park has exactly one party. Each instance alone lets one booking through at a time; the
// lock that makes the check and the write one step has to hold across both. The second instance
// is a process of its own: two servers in one process could share a lock no two machines would.
TEST_F(VariasInstancias, UltimaHoraParaUnaSolaFamiliaEntreLasDos) {
  const auto otra = puertoLibre();
  Proceso p({"--puerto", std::to_string(otra), "--web", web.ruta().string(), "--datos", (datosB.ruta() / "proceso").string()},
            {"QUELMO_ALMACEN=" + a->ajustes().almacen});
  ASSERT_TRUE(p.esperarPuerto(otra)) << p.salida();
  auto c = crearCuenta(a->puerto(), "ultima@parque.es");
  const std::string dia = quelmo::reservas::sumarDias(quelmo::horaPeninsular::hoy(quelmo::ahoraMs()), 3);
  // One room, one slot, one bookable day.
  const json config = json::array(
      {poner("config", "catalogo",
             json({{"salas", {{{"id", "s1"}, {"capacidad", 30}}}}, {"paquetes", {{{"id", "p1"}, {"precio", 1200}}}}}).dump()),
       poner("config", "ajustes",
             json({{"web", {{"franjas", json::array({json::array({"11:00", "13:00"})})}, {"antelacion", 3}, {"hasta", 3}}}})
                 .dump())});
  ASSERT_EQ(post(a->puerto(), "/parques/" + c.uid + "/lote", {{"ops", config}}, c.token).estado, 200);

  // Under the booking limit per address (counted over both instances), all from loopback.
  constexpr int N = 16;
  std::atomic<int> bien{0}, ocupado{0};
  std::vector<std::string> otros(N);
  std::vector<std::thread> familias;
  for (int i = 0; i < N; ++i)
    familias.emplace_back([&, i] {
      const json reserva = {{"p", c.uid}, {"clave", "familia" + std::to_string(i)},
                            {"cumpleaneros", {{{"nombre", "Lucas"}, {"edad", "7"}}}}, {"dia", dia}, {"inicio", "11:00"},
                            {"ninos", 10}, {"paquete", "p1"}, {"tutor", "Ana"}, {"tel", "612 345 678"},
                            {"email", "ana@correo.es"}, {"alergias", ""}, {"notas", ""}};
      auto r = post(i % 2 ? otra : a->puerto(), "/fn/webReservar", {{"data", reserva}});
      const json cuerpo = prueba::json(r);
      if (r.estado == 200 && cuerpo["result"]["id"].is_string())
        ++bien;
      else if (r.estado == 400 && cuerpo["error"]["message"] == "ocupado")
        ++ocupado;
      else
        otros[i] = std::to_string(r.estado) + " " + r.cuerpo;
    });
  for (auto& f : familias) f.join();
  EXPECT_EQ(bien.load(), 1);
  EXPECT_EQ(ocupado.load(), N - 1);
  for (const auto& o : otros) EXPECT_EQ(o, "");
  for (auto puerto : {a->puerto(), otra}) {
    auto r = get(puerto, "/parques/" + c.uid + "/fiestas", c.token);
    ASSERT_EQ(r.estado, 200) << r.cuerpo;
    EXPECT_EQ(json::parse(r.cuerpo)["docs"].size(), 1u);
  }
}

// An instance killed in the middle of a stream of writes: every write it acknowledged is there
// for the device on the other instance, and the other instance goes on serving.
TEST_F(VariasInstancias, MatarUnaNoPierdeLoConfirmado) {
  const auto puerto = puertoLibre();
  auto p = std::make_unique<Proceso>(
      std::vector<std::string>{"--puerto", std::to_string(puerto), "--web", web.ruta().string(), "--datos",
                               (datosA.ruta() / "proceso").string()},
      std::vector<std::string>{"QUELMO_ALMACEN=" + a->ajustes().almacen});
  ASSERT_TRUE(p->esperarPuerto(puerto)) << p->salida();
  auto c = crearCuenta(puerto, "durable@parque.es");
  auto enB = dispositivo(b->puerto(), c, "ventas");
  std::set<std::string> confirmados;
  {
    ClienteWs ws(puerto);
    ASSERT_TRUE(ws.saludar(c.token));
    for (int i = 0; i < 400; ++i)
      ws.enviar({{"tipo", "lote"}, {"parque", c.uid}, {"etiqueta", "e" + std::to_string(i)},
                 {"ops", json::array({poner("ventas", "v" + std::to_string(i), "{}", i)})}});
    while (confirmados.size() < 30) {
      auto m = ws.esperar("confirmado", "", std::chrono::milliseconds(20000));
      ASSERT_TRUE(m) << p->salida();
      confirmados.insert((*m)["etiqueta"].get<std::string>());
    }
    p->senal(SIGKILL);
    EXPECT_EQ(p->esperar(), 128 + SIGKILL);
    while (auto m = ws.recibir(std::chrono::milliseconds(500)))
      if ((*m)["tipo"] == "confirmado") confirmados.insert((*m)["etiqueta"].get<std::string>());
  }
  auto r = get(b->puerto(), "/parques/" + c.uid + "/ventas", c.token);
  ASSERT_EQ(r.estado, 200) << r.cuerpo;
  std::set<std::string> guardados;
  const json respuesta = json::parse(r.cuerpo);
  for (const auto& d : respuesta["docs"]) guardados.insert(d["id"].get<std::string>());
  for (const auto& e : confirmados) EXPECT_TRUE(guardados.count("v" + e.substr(1))) << e;
  EXPECT_LT(guardados.size(), 400u);  // the kill did land mid-stream
  // What was committed before the kill reached the device on B live as well.
  std::set<std::string> oidos;
  while (oidos.size() < guardados.size()) {
    auto m = enB->esperar("cambio", "ventas", std::chrono::milliseconds(3000));
    if (!m) break;
    for (const auto& d : (*m)["docs"]) oidos.insert(d["id"].get<std::string>());
  }
  EXPECT_EQ(oidos, guardados);
}

// Payments through two instances on one schema: `a` in this process, `b` a process of its own
// (two servers in one process could share a lock no two machines would), with the same provider.
class VariasInstanciasCobros : public ::testing::Test {
 protected:
  static constexpr const char* CLAVE = "sk_test_falsa";
  static constexpr const char* FIRMA = "whsec_prueba";
  DirTemporal web, datosA, datosB;
  std::unique_ptr<ServidorPrueba> a;
  std::unique_ptr<Proceso> b;
  std::uint16_t puertoB = 0;
  CuentaPrueba ana;

  // `stripeApi` empty: the built-in test checkout.
  void arrancar(const std::string& stripeApi = "") {
    ASSERT_TRUE(conPostgresql()) << "Estas pruebas necesitan QUELMO_PRUEBA_POSTGRESQL (scripts/postgresql.sh)";
    web.escribir("index.html", "<!doctype html>");
    auto aj = ServidorPrueba::ajustesBase(web, datosA);
    std::vector<std::string> entorno = {"QUELMO_ALMACEN=" + aj.almacen};
    if (!stripeApi.empty()) {
      aj.cobros.proveedor = "stripe";
      aj.cobros.stripeApi = stripeApi;
      aj.cobros.stripeClave = CLAVE;
      aj.cobros.stripeFirma = FIRMA;
      entorno.insert(entorno.end(), {"QUELMO_COBROS=stripe", "QUELMO_STRIPE_API=" + stripeApi,
                                     std::string("QUELMO_STRIPE_CLAVE=") + CLAVE, std::string("QUELMO_STRIPE_FIRMA=") + FIRMA});
    }
    a = std::make_unique<ServidorPrueba>(aj);
    puertoB = puertoLibre();
    b = std::make_unique<Proceso>(std::vector<std::string>{"--puerto", std::to_string(puertoB), "--web", web.ruta().string(),
                                                           "--datos", datosB.ruta().string()},
                                  entorno);
    ASSERT_TRUE(b->esperarPuerto(puertoB)) << b->salida();
    ana = crearCuenta(a->puerto(), "ana@parque.es");
  }

  void lote(const json& ops) {
    auto r = post(a->puerto(), "/parques/" + ana.uid + "/lote", {{"ops", ops}}, ana.token);
    ASSERT_EQ(r.estado, 200) << r.cuerpo;
  }
  // A party as the other instance reads it; null when there is none.
  json fiesta(const std::string& id) {
    auto r = get(puertoB, "/parques/" + ana.uid + "/fiestas/" + id, ana.token);
    if (r.estado != 200) return nullptr;
    return json::parse(json::parse(r.cuerpo)["doc"]["d"].get<std::string>());
  }
  json resultado(const RespuestaHttp& r) {
    EXPECT_EQ(r.estado, 200) << r.cuerpo;
    return prueba::json(r)["result"];
  }

  // Holds every write of the park in the database (the lock each of its batches takes) until it
  // goes, so what the instances do meanwhile is seen waiting there, each at its step.
  class EscriturasRetenidas {
   public:
    explicit EscriturasRetenidas(const std::string& parque) : parque_(parque), pg_(PQconnectdb(direccionPostgresql().c_str())) {
      EXPECT_EQ(PQstatus(pg_), CONNECTION_OK) << PQerrorMessage(pg_);
      EXPECT_EQ(consultar("SELECT pg_advisory_lock(hashtext($1))", {parque_}), "");
    }
    ~EscriturasRetenidas() {
      soltar();
      PQfinish(pg_);
    }
    void soltar() {
      if (retenidas_) consultar("SELECT pg_advisory_unlock(hashtext($1))", {parque_});
      retenidas_ = false;
    }
    // Waits until `n` calls wait in the database on the park: on its writes, or on its turn
    // (the second of the turn's two keys is the hash of its name).
    bool esperan(int n) {
      const std::string turno = quelmo::Cobros::turno(parque_);
      for (int i = 0; i < 1000; ++i) {
        const std::string cuantas = consultar(
            "SELECT count(*) FROM pg_locks WHERE locktype = 'advisory' AND NOT granted AND objid IN "
            "((hashtext($1)::bigint & 4294967295)::oid, (hashtext($2)::bigint & 4294967295)::oid)",
            {parque_, turno});
        if (cuantas == std::to_string(n)) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      }
      return false;
    }

   private:
    std::string parque_;
    PGconn* pg_;
    bool retenidas_ = true;

    std::string consultar(const char* sql, const std::vector<std::string>& valores) {
      std::vector<const char*> v;
      for (const auto& x : valores) v.push_back(x.c_str());
      PGresult* r = PQexecParams(pg_, sql, static_cast<int>(v.size()), nullptr, v.data(), nullptr, nullptr, 0);
      EXPECT_EQ(PQresultStatus(r), PGRES_TUPLES_OK) << PQerrorMessage(pg_);
      std::string primera = PQresultStatus(r) == PGRES_TUPLES_OK && PQntuples(r) ? PQgetvalue(r, 0, 0) : "";
      PQclear(r);
      return primera;
    }
  };
};

// The park's one room at its one slot was held by a web booking whose deposit was not paid in
// time. A family books that slot on `b` while the late deposit is paid on `a`: the room is held
// once. The booking is held at its write, its check done; the payment comes meanwhile. Were the
// payment not in the park's turn, it would find the room free (the booking not yet written) and
// keep it; in the turn it waits, then finds the room booked and notes that for the park.
TEST_F(VariasInstanciasCobros, SenalTardiaYReservaDeLaUltimaSalaEnDosInstancias) {
  ASSERT_NO_FATAL_FAILURE(arrancar());
  const std::string dia = quelmo::reservas::sumarDias(quelmo::horaPeninsular::hoy(quelmo::ahoraMs()), 3);
  const json vieja = {{"id", "wvieja"}, {"dia", dia}, {"inicio", "11:00"}, {"fin", "13:00"}, {"sala", "s1"},
                      {"ninos", 10}, {"paquete", "p1"}, {"origen", "web"}, {"estadoWeb", "esperando-pago"},
                      {"creada", quelmo::ahoraMs() - 46 * 60 * 1000}, {"cumpleaneros", {{{"nombre", "Vera"}}}}};
  ASSERT_NO_FATAL_FAILURE(lote(json::array(
      {poner("config", "catalogo",
             json({{"salas", {{{"id", "s1"}, {"capacidad", 30}}}}, {"paquetes", {{{"id", "p1"}, {"precio", 1200}}}}}).dump()),
       poner("config", "ajustes",
             json({{"web", {{"franjas", json::array({json::array({"11:00", "13:00"})})}, {"antelacion", 3}, {"hasta", 3}}}})
                 .dump()),
       poner("fiestas", "wvieja", vieja.dump(), quelmo::horaPeninsular::instante(dia, "11:00"))})));
  resultado(post(a->puerto(), "/fn/conectarStripe", {{"data", json::object()}}, ana.token));
  const std::string url = resultado(post(a->puerto(), "/fn/crearEnlacePago",
                                         {{"data", {{"fiesta", "wvieja"}, {"importe", 5000}}}}, ana.token))["url"];

  RespuestaHttp reservada, pagada;
  {
    EscriturasRetenidas retenidas(ana.uid);
    std::thread familia([&] {
      reservada = post(puertoB, "/fn/webReservar",
                       {{"data", {{"p", ana.uid}, {"clave", "familia1"}, {"cumpleaneros", {{{"nombre", "Lucas"}, {"edad", "7"}}}},
                                  {"dia", dia}, {"inicio", "11:00"}, {"ninos", 10}, {"paquete", "p1"}, {"tutor", "Ana"},
                                  {"tel", "612 345 678"}, {"email", "ana@correo.es"}, {"alergias", ""}, {"notas", ""}}}});
    });
    const bool reservaEnEspera = retenidas.esperan(1);
    std::thread pago([&] { pagada = post(a->puerto(), "/cobros/prueba/pagar", {{"enlace", url.substr(url.find('#') + 1)}}); });
    const bool pagoEnEspera = retenidas.esperan(2);
    retenidas.soltar();
    familia.join();
    pago.join();
    ASSERT_TRUE(reservaEnEspera) << b->salida();
    ASSERT_TRUE(pagoEnEspera);
  }
  const json id = resultado(reservada)["id"];
  ASSERT_TRUE(id.is_string()) << reservada.cuerpo;
  ASSERT_EQ(pagada.estado, 200) << pagada.cuerpo;
  EXPECT_EQ(fiesta(id)["sala"], "s1");
  const json senal = fiesta("wvieja");
  EXPECT_EQ(senal["estadoWeb"], "pagada");
  EXPECT_EQ(senal["pagado"], 5000);
  EXPECT_NE(senal.value("notas", "").find("no queda sala libre"), std::string::npos)
      << "the late party shares the room with the new booking: " << senal.dump();
}

// Stripe delivers one payment's notification to both instances at once, several times: both pass
// it to the park, and the park counts it once — one entry, one sum, one sale. The first
// delivery on each instance is held at its write, so neither has written when the other checks.
TEST_F(VariasInstanciasCobros, UnAvisoEnLasDosALaVezCuentaUnaVez) {
  StripeFalso stripe{CLAVE};
  ASSERT_NO_FATAL_FAILURE(arrancar(stripe.base()));
  ASSERT_NO_FATAL_FAILURE(lote(json::array(
      {poner("config", "catalogo", json({{"salas", json::array()}, {"paquetes", {{{"id", "p1"}, {"precio", 1500}}}}}).dump()),
       poner("fiestas", "c1",
             json({{"id", "c1"}, {"dia", "2026-01-01"}, {"paquete", "p1"}, {"ninos", 10},
                   {"cumpleaneros", {{{"nombre", "Lucas"}}}}}).dump())})));
  resultado(post(a->puerto(), "/fn/conectarStripe", {{"data", json::object()}}, ana.token));
  const auto altas = stripe.pedidos("POST", "/v1/account_links");
  ASSERT_FALSE(altas.empty());
  stripe.habilitar(altas.back().campos.at("account"));
  const std::string url = resultado(post(puertoB, "/fn/crearEnlacePago",
                                         {{"data", {{"fiesta", "c1"}, {"importe", 6000}}}}, ana.token))["url"];
  const std::string cuerpo = stripe.completar(url.substr(url.rfind('/') + 1)).dump();
  const Cabeceras firma = {{"Stripe-Signature", quelmo::stripe::firmar(cuerpo, FIRMA, quelmo::ahoraMs() / 1000)}};

  constexpr int N = 6;
  std::vector<int> estados(N);
  {
    EscriturasRetenidas retenidas(ana.uid);
    std::vector<std::thread> avisos;
    for (int i = 0; i < N; ++i)
      avisos.emplace_back([&, i] { estados[i] = pedir(i % 2 ? puertoB : a->puerto(), "POST", "/cobros/stripe", cuerpo, firma).estado; });
    const bool enEspera = retenidas.esperan(2);
    retenidas.soltar();
    for (auto& h : avisos) h.join();
    ASSERT_TRUE(enEspera) << b->salida();
  }
  for (int e : estados) EXPECT_EQ(e, 200);
  const json c1 = fiesta("c1");
  EXPECT_EQ(c1["pagado"], 6000);
  ASSERT_EQ(c1["pagos"].size(), 1u) << c1.dump();
  EXPECT_EQ(c1["pagos"][0]["importe"], 6000);
  const json ventas = json::parse(get(a->puerto(), "/parques/" + ana.uid + "/ventas", ana.token).cuerpo)["docs"];
  ASSERT_EQ(ventas.size(), 1u) << ventas.dump();
  EXPECT_EQ(json::parse(ventas[0]["d"].get<std::string>())["total"], 6000);
}

// When a server's link that hears the others' writes drops, its sockets close with 1012 (their
// devices listen again from a snapshot) and, once the link is back, writes made elsewhere are
// heard again.
TEST(VariasInstanciasEscucha, EscuchaCaidaCierraLosSocketsYSeRecupera) {
  ASSERT_TRUE(conPostgresql()) << "Esta prueba necesita QUELMO_PRUEBA_POSTGRESQL (scripts/postgresql.sh)";
  DirTemporal web, datosA, datosB;
  web.escribir("index.html", "<!doctype html>");
  auto ajA = ServidorPrueba::ajustesBase(web, datosA);
  auto ajB = ServidorPrueba::ajustesBase(web, datosB);
  ajB.almacen = ajA.almacen;
  // A name for A's connections alone, so only its link is cut (other tests share the cluster).
  const std::string nombre = "quelmo-prueba-" + std::to_string(std::random_device{}());
  ajA.almacen += "&application_name=" + nombre;
  ServidorPrueba a(ajA), b(ajB);
  auto c = crearCuenta(a.puerto(), "escucha@parque.es");
  auto escuchar = [&](ClienteWs& ws) {
    ASSERT_TRUE(ws.saludar(c.token));
    ws.enviar({{"tipo", "escuchar"}, {"id", "ventas"}, {"parque", c.uid}, {"coleccion", "ventas"}});
    ASSERT_TRUE(ws.esperar("foto", "ventas"));
  };
  ClienteWs antes(a.puerto());
  escuchar(antes);

  PGconn* pg = PQconnectdb(direccionPostgresql().c_str());
  ASSERT_EQ(PQstatus(pg), CONNECTION_OK) << PQerrorMessage(pg);
  const char* valores[] = {nombre.c_str()};
  PGresult* r = PQexecParams(pg,
                             "SELECT pg_terminate_backend(pid) FROM pg_stat_activity WHERE application_name = $1 "
                             "AND query = 'LISTEN quelmo_cambios'",
                             1, nullptr, valores, nullptr, nullptr, 0);
  EXPECT_EQ(PQresultStatus(r), PGRES_TUPLES_OK) << PQerrorMessage(pg);
  EXPECT_EQ(PQntuples(r), 1);
  PQclear(r);
  PQfinish(pg);

  while (antes.recibir(std::chrono::milliseconds(10000))) {
  }
  EXPECT_TRUE(antes.cerrado());
  EXPECT_EQ(antes.codigoCierre(), 1012);

  ClienteWs despues(a.puerto());
  escuchar(despues);
  auto w = post(b.puerto(), "/parques/" + c.uid + "/lote",
                {{"etiqueta", "tras-la-caida"}, {"ops", json::array({poner("ventas", "v1", "{}", 1)})}}, c.token);
  ASSERT_EQ(w.estado, 200) << w.cuerpo;
  auto visto = despues.esperar("cambio", "ventas");
  ASSERT_TRUE(visto);
  EXPECT_EQ((*visto)["etiqueta"], "tras-la-caida");
}

}  // namespace
