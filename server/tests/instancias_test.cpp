// Several quelmo-servidor instances on one PostgreSQL database, over real loopback: a device on
// one instance hears what is written through the other, sums from both never lose one, a rate
// limit counts the attempts made on both, a batch that touches a record several times leaves its
// last operation's word, the last free slot of the booking page goes to one
// family whichever instance each one reached, and killing an instance in the middle of a stream
// of writes loses none it acknowledged. Runs only against PostgreSQL (two servers cannot share a
// SQLite file).
#include <gtest/gtest.h>

#include <libpq-fe.h>
#include <signal.h>

#include <atomic>
#include <random>
#include <set>
#include <thread>

#include <quelmo/reservas.hpp>

#include "almacen_prueba.h"
#include "cliente.h"
#include "proceso.h"
#include "reservas_web.h"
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
