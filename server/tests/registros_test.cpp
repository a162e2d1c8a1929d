// The parks' records over real loopback: devices seeing each other's writes, last write wins,
// parks kept apart on every endpoint, time windows, batch limits and atomicity, server-written
// status documents, and bad input that leaves the server serving.
#include <gtest/gtest.h>

#include <atomic>
#include <limits>
#include <set>
#include <thread>

#include "cliente.h"
#include "registros.h"
#include "servidor.h"

namespace {

using namespace prueba;
using nlohmann::json;

// Gives an empty string when the body isn't an object or has no error object, so a wrong answer
// fails the comparison instead of throwing.
std::string codigoDe(const RespuestaHttp& r) {
  auto j = prueba::json(r);
  return j.is_object() && j["error"].is_object() ? j["error"].value("codigo", "") : "";
}

// t is a json value so that tests can send integers, fractions, null for a document with no order
// key, or numbers out of range.
json poner(const std::string& col, const std::string& id, const std::string& d, json t = 0) {
  return {{"op", "set"}, {"coleccion", col}, {"id", id}, {"d", d}, {"t", t}};
}
json borrar(const std::string& col, const std::string& id) { return {{"op", "delete"}, {"coleccion", col}, {"id", id}}; }

// The server and the accounts a and b last for the whole suite, so documents left by one test are
// there for the next. Tests that count documents or expect an empty collection use one that no
// other test writes to for that account; a new test needs the same care.
class Registros : public ::testing::Test {
 protected:
  static inline DirTemporal* web;
  static inline DirTemporal* datos;
  static inline ServidorPrueba* srv;
  static inline CuentaPrueba a, b;

  static void SetUpTestSuite() {
    web = new DirTemporal;
    datos = new DirTemporal;
    web->escribir("index.html", "<!doctype html>");
    auto aj = ServidorPrueba::ajustesBase(*web, *datos);
    // 512 KiB is low enough for a 600 KiB body to be refused quickly, and still holds the largest
    // valid batch here: 400 documents of about 1,060 bytes, some 424 KB.
    aj.limiteCuerpo = 512 * 1024;
    aj.limiteMensaje = 512 * 1024;
    srv = new ServidorPrueba(aj);
    a = crearCuenta(srv->puerto(), "a@parque.es");
    b = crearCuenta(srv->puerto(), "b@parque.es");
  }
  static void TearDownTestSuite() {
    // The server goes first because it works on both folders.
    delete srv;
    delete datos;
    delete web;
  }
  static std::uint16_t puerto() { return srv->puerto(); }

  // Writes to the account's own park unless parque names another, which is how the tests try to
  // reach a foreign one. With no etiqueta the field is left out of the body.
  static RespuestaHttp lote(const CuentaPrueba& c, const json& ops, const std::string& etiqueta = "",
                            const std::string& parque = "") {
    json cuerpo = {{"ops", ops}};
    if (!etiqueta.empty()) cuerpo["etiqueta"] = etiqueta;
    return post(puerto(), "/parques/" + (parque.empty() ? c.uid : parque) + "/lote", cuerpo, c.token);
  }
  // Braces of operations are always a list, even with a single operation.
  static RespuestaHttp lote(const CuentaPrueba& c, std::initializer_list<json> ops, const std::string& etiqueta = "",
                            const std::string& parque = "") {
    // Built by push_back because brace initialisation of a json with one element may copy that
    // element instead of wrapping it in an array.
    json lista = json::array();
    for (const auto& o : ops) lista.push_back(o);
    return lote(c, lista, etiqueta, parque);
  }
  // consulta is appended as it is, so it brings its own question mark. The status is checked with
  // EXPECT because ASSERT can't be used in a function that returns a value.
  static json docs(const CuentaPrueba& c, const std::string& col, const std::string& consulta = "") {
    auto r = get(puerto(), "/parques/" + c.uid + "/" + col + consulta, c.token);
    EXPECT_EQ(r.estado, 200) << r.cuerpo;
    return prueba::json(r)["docs"];
  }
  // Keeps the order of the answer, so comparing with a list of ids checks the sorting as well as
  // the contents.
  static std::vector<std::string> ids(const json& lista) {
    std::vector<std::string> v;
    for (const auto& d : lista) v.push_back(d["id"]);
    return v;
  }
  // Logs in again for each device, as a second phone would, instead of reusing the account's
  // token. The socket lives as long as the returned pointer, and open sockets count towards the
  // limit per account.
  static std::unique_ptr<ClienteWs> dispositivo(const CuentaPrueba& c) {
    auto ws = std::make_unique<ClienteWs>(puerto());
    EXPECT_TRUE(ws->saludar(entrar(puerto(), c.correo)));
    return ws;
  }
};

TEST_F(Registros, DosDispositivosSeVen) {
  auto uno = dispositivo(a), dos = dispositivo(a);
  for (auto* d : {uno.get(), dos.get()}) {
    // Both devices listen before the first write. The empty snapshot shows that the listener is in
    // place, so the changes that follow can't be missed.
    d->enviar({{"tipo", "escuchar"}, {"id", "familias"}, {"parque", a.uid}, {"coleccion", "familias"}});
    auto foto = d->esperar("foto", "familias");
    ASSERT_TRUE(foto);
    EXPECT_TRUE((*foto)["docs"].empty());
  }
  // Device one writes over its socket: its own change carries its tag and comes before the confirmation.
  uno->enviar({{"tipo", "lote"}, {"parque", a.uid}, {"etiqueta", "uno-1"}, {"ops", {poner("familias", "f1", "{\"n\":\"Ruiz\"}", 5)}}});
  // recibir takes the next message whatever its type, which is what makes the order, change and
  // then confirmation, part of the check.
  auto propio = uno->recibir();
  ASSERT_TRUE(propio);
  EXPECT_EQ((*propio)["tipo"], "cambio");
  EXPECT_EQ((*propio)["etiqueta"], "uno-1");
  auto conf = uno->recibir();
  ASSERT_TRUE(conf);
  EXPECT_EQ((*conf)["tipo"], "confirmado");
  EXPECT_EQ((*conf)["etiqueta"], "uno-1");
  auto visto = dos->esperar("cambio", "familias");
  ASSERT_TRUE(visto);
  // The tag travels to the other devices too, not just to the one that wrote.
  EXPECT_EQ((*visto)["etiqueta"], "uno-1");
  ASSERT_EQ((*visto)["docs"].size(), 1u);
  EXPECT_EQ((*visto)["docs"][0]["d"], "{\"n\":\"Ruiz\"}");
  EXPECT_EQ((*visto)["docs"][0]["t"], 5);
  // The change and the confirmation carry the same stamp for one batch.
  EXPECT_EQ((*visto)["docs"][0]["actualizado"], (*conf)["actualizado"]);

  // Device two writes over HTTP and deletes; device one sees both.
  ASSERT_EQ(lote(a, {poner("familias", "f2", "{}", 6)}, "dos-1").estado, 200);
  auto c2 = uno->esperar("cambio", "familias");
  ASSERT_TRUE(c2);
  EXPECT_EQ((*c2)["etiqueta"], "dos-1");
  EXPECT_EQ((*c2)["docs"][0]["id"], "f2");
  ASSERT_EQ(lote(a, {borrar("familias", "f1")}).estado, 200);
  auto c3 = uno->esperar("cambio", "familias");
  ASSERT_TRUE(c3);
  // This batch had no tag, so the change carries null in its place.
  EXPECT_TRUE((*c3)["etiqueta"].is_null());
  EXPECT_EQ((*c3)["borrados"], json::array({"f1"}));
  EXPECT_EQ(ids(docs(a, "familias")), std::vector<std::string>{"f2"});
  EXPECT_EQ(get(puerto(), "/parques/" + a.uid + "/familias/f1", a.token).estado, 404);

  // A new listener starts from the current state.
  dos->enviar({{"tipo", "escuchar"}, {"id", "otra"}, {"parque", a.uid}, {"coleccion", "familias"}});
  auto foto = dos->esperar("foto", "otra");
  ASSERT_TRUE(foto);
  EXPECT_EQ(ids((*foto)["docs"]), std::vector<std::string>{"f2"});
  // After "dejar" that listener gets nothing more, the first one still does.
  dos->enviar({{"tipo", "dejar"}, {"id", "otra"}});
  ASSERT_TRUE(dos->esperar("dejado", "otra"));
  ASSERT_EQ(lote(a, {poner("familias", "f3", "{}", 7)}).estado, 200);
  // The next message belongs to the first listener. Silence for 300 ms after it shows that the
  // dropped one got no copy.
  auto m = dos->recibir();
  ASSERT_TRUE(m);
  EXPECT_EQ((*m)["id"], "familias");
  EXPECT_FALSE(dos->recibir(std::chrono::milliseconds(300)));
}

// Two threads overwrite one document 25 times each without coordination. Which one ends last is
// unknown, so the test takes the last change the listener saw as the expected value and compares
// the stored document with it.
TEST_F(Registros, EscriturasALaVezGanaLaUltima) {
  auto oyente = dispositivo(a);
  oyente->enviar({{"tipo", "escuchar"}, {"id", "c"}, {"parque", a.uid}, {"coleccion", "cuentas"}});
  ASSERT_TRUE(oyente->esperar("foto", "c"));
  const int N = 25;
  auto escribir = [&](const std::string& quien) {
    for (int i = 0; i < N; ++i) lote(a, {poner("cuentas", "mesa-1", quien + std::to_string(i))});
  };
  std::thread t1(escribir, "A"), t2(escribir, "B");
  t1.join();
  t2.join();
  // Every write reached the listener, in commit order; the document holds the last one.
  std::string ultimo;
  std::int64_t sello = 0;
  for (int i = 0; i < 2 * N; ++i) {
    auto m = oyente->esperar("cambio", "c");
    ASSERT_TRUE(m) << i;
    ultimo = (*m)["docs"][0]["d"];
    // Stamps may repeat but must not go back: two commits can fall on the same clock reading.
    EXPECT_GE((*m)["docs"][0]["actualizado"].get<std::int64_t>(), sello);
    sello = (*m)["docs"][0]["actualizado"];
  }
  auto final = docs(a, "cuentas");
  ASSERT_EQ(final.size(), 1u);
  EXPECT_EQ(final[0]["d"], ultimo);
  // And plainly: a later write replaces an earlier one whole.
  lote(a, {poner("cuentas", "mesa-2", "{\"v\":1,\"x\":1}", 1)});
  lote(a, {poner("cuentas", "mesa-2", "{\"v\":2}", 2)});
  // The field x of the first write is gone: d is replaced as one text and its fields are not
  // merged.
  EXPECT_EQ(prueba::json(get(puerto(), "/parques/" + a.uid + "/cuentas/mesa-2", a.token))["doc"]["d"], "{\"v\":2}");
}

TEST_F(Registros, UnParqueNoAlcanzaAOtro) {
  ASSERT_EQ(lote(b, {poner("ventas", "vb", "{\"de\":\"b\"}", 1)}).estado, 200);
  const std::string base = "/parques/" + b.uid;
  struct Caso {
    const char* que;
    RespuestaHttp r;
  };
  // The requests are sent while the array is being filled, in the order written; the loop just
  // checks their answers. A park that doesn't exist and an unknown collection get the same 403 as
  // a real record, so the answer doesn't reveal which of them exist.
  const Caso casos[] = {
      {"listar", get(puerto(), base + "/ventas", a.token)},
      {"ventana", get(puerto(), base + "/ventas?desde=0", a.token)},
      {"leer", get(puerto(), base + "/ventas/vb", a.token)},
      {"escribir", lote(a, {poner("ventas", "vb", "{\"de\":\"a\"}")}, "", b.uid)},
      {"borrar", lote(a, {borrar("ventas", "vb")}, "", b.uid)},
      {"parque inexistente", get(puerto(), "/parques/NoExisteEsteParque/ventas", a.token)},
      {"colección inexistente", get(puerto(), base + "/nada", a.token)},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.que);
    EXPECT_EQ(c.r.estado, 403);
    EXPECT_EQ(codigoDe(c.r), "datos/permiso");
  }
  // Without a token nothing at all.
  EXPECT_EQ(codigoDe(get(puerto(), base + "/ventas")), "auth/invalid-user-token");

  auto ws = dispositivo(a);
  ws->enviar({{"tipo", "escuchar"}, {"id", "espia"}, {"parque", b.uid}, {"coleccion", "ventas"}});
  // Over the socket, a refused listener is answered with its id and a refused batch with its tag,
  // so the client can tell which request failed.
  auto e = ws->esperar("error", "espia");
  ASSERT_TRUE(e);
  EXPECT_EQ((*e)["codigo"], "datos/permiso");
  ws->enviar({{"tipo", "lote"}, {"parque", b.uid}, {"etiqueta", "x"}, {"ops", {poner("ventas", "vb", "{}")}}});
  auto rech = ws->esperar("rechazado", "x");
  ASSERT_TRUE(rech);
  EXPECT_EQ((*rech)["codigo"], "datos/permiso");
  // B's later writes never reach A's socket.
  ASSERT_EQ(lote(b, {poner("ventas", "vb2", "{}", 2)}).estado, 200);
  EXPECT_FALSE(ws->recibir(std::chrono::milliseconds(300)));
  // B's record is as B left it.
  auto d = docs(b, "ventas");
  // The two documents are vb and vb2, sorted by t (1 and 2), so the first is the one that A tried
  // to overwrite and delete.
  ASSERT_EQ(d.size(), 2u);
  EXPECT_EQ(d[0]["d"], "{\"de\":\"b\"}");
}

TEST_F(Registros, VentanasDeT) {
  // k25 has a fractional key, 25.5, and ksin has none, to cover both in the sorting and in the
  // windows.
  ASSERT_EQ(lote(a, {poner("comandas", "k10", "{}", 10), poner("comandas", "k20", "{}", 20),
                     poner("comandas", "k25", "{}", 25.5), poner("comandas", "k30", "{}", 30),
                     poner("comandas", "k40", "{}", 40), poner("comandas", "ksin", "{}", nullptr)})
                .estado,
            200);
  struct Caso {
    std::string consulta;
    std::vector<std::string> esperado;
  };
  // Both limits are inclusive: 20 to 30 brings k20 and k30. Documents without a key sort first;
  // they pass a window that has just an upper limit and are left out as soon as desde is given.
  const Caso casos[] = {
      {"", {"ksin", "k10", "k20", "k25", "k30", "k40"}},
      {"?desde=20", {"k20", "k25", "k30", "k40"}},
      {"?desde=20&hasta=30", {"k20", "k25", "k30"}},
      {"?desde=20.5&hasta=29.9", {"k25"}},
      {"?hasta=10", {"ksin", "k10"}},
      {"?desde=41", {}},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.consulta);
    EXPECT_EQ(ids(docs(a, "comandas", c.consulta)), c.esperado);
  }
  EXPECT_EQ(docs(a, "comandas", "?desde=25")[0]["t"], 25.5);
  // Exponents and -0 are valid JSON numbers. The window runs from 25 down to 0, which is no error:
  // the answer is 200 with an empty list.
  EXPECT_EQ(ids(docs(a, "comandas", "?desde=2.5e1&hasta=-0")), std::vector<std::string>{});
  // Window limits are plain decimal numbers, as JSON writes them.
  for (const char* malo : {"ayer", "0x10", "%2010", "10%20", "inf", "nan", "+10", "1e999", "", "10abc"}) {
    SCOPED_TRACE(malo);
    if (!*malo) continue;  // an empty limit is no limit
    // %20 arrives as a space, so spaces before or after the digits are refused as well. 1e999 is
    // written correctly but doesn't fit in a double.
    auto r = get(puerto(), "/parques/" + a.uid + "/comandas?desde=" + malo, a.token);
    EXPECT_EQ(r.estado, 400);
    EXPECT_EQ(codigoDe(r), "datos/argumento");
  }

  // A listener on a window: its snapshot, then documents entering and leaving it.
  auto ws = dispositivo(a);
  ws->enviar({{"tipo", "escuchar"}, {"id", "v"}, {"parque", a.uid}, {"coleccion", "comandas"}, {"desde", 20}, {"hasta", 30}});
  auto foto = ws->esperar("foto", "v");
  ASSERT_TRUE(foto);
  EXPECT_EQ(ids((*foto)["docs"]), (std::vector<std::string>{"k20", "k25", "k30"}));
  // k30 moves from 30 to 50 and leaves the window, k22 enters it, and k60 is written outside it.
  lote(a, {poner("comandas", "k30", "{}", 50), poner("comandas", "k22", "{}", 22), poner("comandas", "k60", "{}", 60)});
  auto c = ws->esperar("cambio", "v");
  ASSERT_TRUE(c);
  EXPECT_EQ(ids((*c)["docs"]), std::vector<std::string>{"k22"});
  // k60 was never in this window and is still listed in borrados. A client has to accept the
  // removal of an id it doesn't hold.
  EXPECT_EQ((*c)["borrados"], json::array({"k30", "k60"}));
  ws->enviar({{"tipo", "escuchar"}, {"id", "w"}, {"parque", a.uid}, {"coleccion", "comandas"}, {"desde", "hoy"}});
  auto e = ws->esperar("error", "w");
  ASSERT_TRUE(e);
  EXPECT_EQ((*e)["codigo"], "datos/argumento");
}

TEST_F(Registros, MilEscriturasEnLotesDe450) {
  // The index serves as id, content and order key, so position 999 of the sorted list must hold i
  // = 999.
  auto lista = [](int desde, int n) {
    json ops = json::array();
    for (int i = desde; i < desde + n; ++i) ops.push_back(poner("productos", "p" + std::to_string(i), "{\"i\":" + std::to_string(i) + "}", i));
    return ops;
  };
  // One operation over the limit of 450 refuses the whole batch; it is not cut down to the first
  // 450.
  auto demasiado = lote(a, lista(0, 451));
  EXPECT_EQ(demasiado.estado, 400);
  EXPECT_EQ(codigoDe(demasiado), "datos/demasiadas-operaciones");
  EXPECT_TRUE(docs(a, "productos").empty());
  auto ws = dispositivo(a);
  ws->enviar({{"tipo", "escuchar"}, {"id", "p"}, {"parque", a.uid}, {"coleccion", "productos"}});
  ASSERT_TRUE(ws->esperar("foto", "p"));
  for (auto [desde, n] : {std::pair{0, 450}, {450, 450}, {900, 100}}) ASSERT_EQ(lote(a, lista(desde, n)).estado, 200);
  auto todos = docs(a, "productos");
  ASSERT_EQ(todos.size(), 1000u);
  EXPECT_EQ(todos[999]["d"], "{\"i\":999}");
  // 450 + 450 + 100 makes 1000 documents in three changes: the listener gets one message per batch
  // and not one per document.
  std::size_t vistos = 0;
  for (int i = 0; i < 3; ++i) {
    auto c = ws->esperar("cambio", "p");
    ASSERT_TRUE(c);
    vistos += (*c)["docs"].size();
  }
  EXPECT_EQ(vistos, 1000u);
}

TEST_F(Registros, LoteEnteroONadaYEtiquetaRepetida) {
  struct Caso {
    json op;
    int estado;
    const char* codigo;
  };
  // Each case has a single invalid operation: a bad id, an unknown or reserved collection, d or t
  // of the wrong type, an unknown op, or a key out of range. 9223372036854775808 is 2^63, one more
  // than the largest signed 64-bit value.
  const Caso malas[] = {
      {poner("cierres", "", "{}"), 400, "datos/documento"},
      {poner("cierres", "a/b", "{}"), 400, "datos/documento"},
      {poner("cierres", "..", "{}"), 400, "datos/documento"},
      {poner("cierres", std::string(501, 'x'), "{}"), 400, "datos/documento"},
      {poner("inventada", "x", "{}"), 400, "datos/coleccion"},
      {poner("estado", "cobros", "{\"listo\":true}"), 403, "datos/solo-servidor"},
      {{{"op", "set"}, {"coleccion", "cierres"}, {"id", "x"}, {"d", json::object()}}, 400, "datos/argumento"},
      {{{"op", "set"}, {"coleccion", "cierres"}, {"id", "x"}, {"d", "{}"}, {"t", "12"}}, 400, "datos/argumento"},
      {{{"op", "patch"}, {"coleccion", "cierres"}, {"id", "x"}}, 400, "datos/argumento"},
      // Control characters by any reading: C1 (NEL) and the line and paragraph separators.
      {poner("cierres", "a\u0085b", "{}"), 400, "datos/documento"},
      {poner("cierres", "a\u2028b", "{}"), 400, "datos/documento"},
      {poner("cierres", "a\u2029b", "{}"), 400, "datos/documento"},
      {poner("cierres", "a\u009fb", "{}"), 400, "datos/documento"},
      // Order keys past the signed 64-bit range.
      {poner("cierres", "x", "{}", json(9223372036854775808ULL)), 400, "datos/argumento"},
      {poner("cierres", "x", "{}", json(18446744073709551615ULL)), 400, "datos/argumento"},
  };
  for (const auto& c : malas) {
    SCOPED_TRACE(c.op.dump().substr(0, 120));
    // The valid operation goes first, so a server that applied operations one by one would leave
    // «bueno» behind. The empty collection after the loop rules that out.
    auto r = lote(a, {poner("cierres", "bueno", "{}"), c.op});
    EXPECT_EQ(r.estado, c.estado);
    EXPECT_EQ(codigoDe(r), c.codigo);
  }
  EXPECT_TRUE(docs(a, "cierres").empty());
  EXPECT_EQ(codigoDe(lote(a, json::array())), "datos/argumento");

  // A batch sent again with the same tag (its answer was lost) is not applied twice.
  auto ws = dispositivo(a);
  ws->enviar({{"tipo", "escuchar"}, {"id", "c"}, {"parque", a.uid}, {"coleccion", "cierres"}});
  ASSERT_TRUE(ws->esperar("foto", "c"));
  // The tagged batch writes v 1, an untagged one writes v 2, and then the tagged one is sent
  // again. Applying it twice would bring v 1 back over the newer value. Instead the repeat is
  // answered with the first stamp and the document stays at v 2.
  auto r1 = lote(a, {poner("cierres", "z1", "{\"v\":1}")}, "tag-1");
  lote(a, {poner("cierres", "z1", "{\"v\":2}")});
  auto r2 = lote(a, {poner("cierres", "z1", "{\"v\":1}")}, "tag-1");
  EXPECT_FALSE(prueba::json(r1)["repetido"]);
  EXPECT_TRUE(prueba::json(r2)["repetido"]);
  EXPECT_EQ(prueba::json(r2)["actualizado"], prueba::json(r1)["actualizado"]);
  EXPECT_EQ(docs(a, "cierres")[0]["d"], "{\"v\":2}");
  ASSERT_TRUE(ws->esperar("cambio", "c"));
  ASSERT_TRUE(ws->esperar("cambio", "c"));
  // Three batches were sent but just two changes arrive: a repeat notifies nobody.
  EXPECT_FALSE(ws->recibir(std::chrono::milliseconds(300)));
}

TEST_F(Registros, EstadoLoEscribeSoloElServidor) {
  auto ws = dispositivo(a);
  ws->enviar({{"tipo", "escuchar"}, {"id", "cobros"}, {"parque", a.uid}, {"coleccion", "estado"}});
  ASSERT_TRUE(ws->esperar("foto", "cobros"));
  quelmo::Lote l;
  l.ops.push_back(quelmo::Operacion{quelmo::Operacion::Tipo::Poner, "estado", "cobros", "{\"conectado\":true,\"listo\":false}", 0});
  // The test server lives in this process, so the write goes straight to its records, without
  // HTTP. Listeners are told of it as of any other change.
  srv->servidor().registros()->aplicarServidor(a.uid, l);
  auto c = ws->esperar("cambio", "cobros");
  ASSERT_TRUE(c);
  EXPECT_EQ((*c)["docs"][0]["d"], "{\"conectado\":true,\"listo\":false}");
  EXPECT_EQ(prueba::json(get(puerto(), "/parques/" + a.uid + "/estado/cobros", a.token))["doc"]["id"], "cobros");
  ws->enviar({{"tipo", "lote"}, {"parque", a.uid}, {"etiqueta", "e"}, {"ops", {poner("estado", "cobros", "{}")}}});
  auto r = ws->esperar("rechazado", "e");
  ASSERT_TRUE(r);
  EXPECT_EQ((*r)["codigo"], "datos/solo-servidor");
}

TEST_F(Registros, EntradaMalaRespondeClaroYSigueSirviendo) {
  const std::string ruta = "/parques/" + a.uid + "/lote";
  struct Caso {
    std::string cuerpo;
    int estado;
    const char* codigo;
  };
  // Text that can't be parsed gives peticion/json, while valid JSON of the wrong shape gives
  // datos/argumento. The last body has 600 KiB of content against the 512 KiB limit.
  const Caso casos[] = {
      {"{\"ops\": [", 400, "peticion/json"},
      {"", 400, "peticion/json"},
      {"[1,2]", 400, "datos/argumento"},
      {"{\"ops\": \"todo\"}", 400, "datos/argumento"},
      {"{\"ops\": [" + poner("ventas", "grande", std::string(600 * 1024, 'x')).dump() + "]}", 413, "peticion/grande"},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.cuerpo.substr(0, 40));
    auto r = pedir(puerto(), "POST", ruta, c.cuerpo, {{"Authorization", "Bearer " + a.token}});
    EXPECT_EQ(r.estado, c.estado);
    EXPECT_EQ(codigoDe(r), c.codigo);
  }
  // Sent without a token: the method is refused before the session is looked at.
  EXPECT_EQ(codigoDe(pedir(puerto(), "DELETE", ruta)), "peticion/metodo");
  // In one's own park an unknown collection is named as such; in another's, UnParqueNoAlcanzaAOtro
  // expects the plain 403.
  EXPECT_EQ(codigoDe(get(puerto(), "/parques/" + a.uid + "/nada/x", a.token)), "datos/coleccion");
  EXPECT_EQ(codigoDe(get(puerto(), "/auth/nada")), "peticion/ruta");

  // Over the socket: bad messages get errors and the socket goes on working.
  auto ws = dispositivo(a);
  ws->enviarTexto("esto no es json");
  auto e = ws->recibir();
  ASSERT_TRUE(e);
  EXPECT_EQ((*e)["codigo"], "peticion/json");
  ws->enviar({{"tipo", "volar"}});
  EXPECT_EQ((*ws->recibir())["tipo"], "error");
  ws->enviar({{"tipo", "escuchar"}, {"id", "x"}, {"parque", a.uid}, {"coleccion", "inventada"}});
  EXPECT_EQ((*ws->esperar("error", "x"))["codigo"], "datos/coleccion");
  ws->enviar({{"tipo", "escuchar"}, {"id", "v"}, {"parque", a.uid}, {"coleccion", "ventas"}});
  EXPECT_TRUE(ws->esperar("foto", "v"));
  // A message over the size limit closes that socket (1009) only.
  ws->enviarTexto(std::string(600 * 1024, ' '));
  // recibir comes back empty once the socket is closed, and then codigoCierre holds the reason.
  EXPECT_FALSE(ws->recibir());
  EXPECT_EQ(ws->codigoCierre(), 1009);

  // Forged token, or anything before "hola": closed with 4401.
  ClienteWs falso(puerto());
  falso.enviar({{"tipo", "hola"}, {"token", "inventado"}});
  // The error message is sent before the close, so the client can read why it was turned away.
  auto f = falso.recibir();
  ASSERT_TRUE(f);
  EXPECT_EQ((*f)["codigo"], "auth/invalid-user-token");
  EXPECT_FALSE(falso.recibir());
  EXPECT_EQ(falso.codigoCierre(), 4401);
  ClienteWs sinHola(puerto());
  sinHola.enviar({{"tipo", "escuchar"}, {"id", "v"}, {"parque", a.uid}, {"coleccion", "ventas"}});
  EXPECT_EQ((*sinHola.recibir())["tipo"], "error");
  EXPECT_FALSE(sinHola.recibir());
  EXPECT_EQ(sinHola.codigoCierre(), 4401);

  // Still serving.
  EXPECT_EQ(get(puerto(), "/").estado, 200);
  EXPECT_EQ(lote(a, {poner("ventas", "despues", "{}")}).estado, 200);
}

TEST_F(Registros, OrigenesPermitidos) {
  // The preflight a browser sends before a request to another origin.
  auto pre = [](const std::string& origen) {
    return pedir(puerto(), "OPTIONS", "/auth/entrar", "",
                 {{"Origin", origen}, {"Access-Control-Request-Method", "POST"}});
  };
  auto r = pre("quelmo://app");
  EXPECT_EQ(r.estado, 204);
  EXPECT_EQ(r.cabecera("access-control-allow-origin"), "quelmo://app");
  EXPECT_NE(r.cabecera("access-control-allow-headers").find("Authorization"), std::string::npos);
  EXPECT_EQ(pre("https://malo.example").estado, 403);
  auto p = pedir(puerto(), "GET", "/auth/yo", "", {{"Origin", "quelmo://app"}, {"Authorization", "Bearer " + a.token}});
  EXPECT_EQ(p.cabecera("access-control-allow-origin"), "quelmo://app");
  auto q = pedir(puerto(), "GET", "/auth/yo", "", {{"Origin", "https://malo.example"}, {"Authorization", "Bearer " + a.token}});
  // Without this header a browser doesn't let the foreign page read the answer.
  EXPECT_EQ(q.cabecera("access-control-allow-origin"), "");

  // A foreign origin is refused during the handshake, so the constructor throws and there is no
  // socket to greet.
  EXPECT_THROW(ClienteWs(puerto(), "https://malo.example"), std::exception);
  // The server's own address counts as an allowed origin.
  ClienteWs propio(puerto(), "http://127.0.0.1:" + std::to_string(puerto()));
  EXPECT_TRUE(propio.saludar(a.token));
  ClienteWs escritorio(puerto(), "quelmo://app");
  EXPECT_TRUE(escritorio.saludar(a.token));
}

}  // namespace

namespace {

// A device that stops reading while its park writes a lot is dropped (1013) instead of piling
// up memory in the server; the others go on.
TEST_F(Registros, DispositivoQueNoLeeSeCierra) {
  auto lento = dispositivo(a);
  lento->enviar({{"tipo", "escuchar"}, {"id", "f"}, {"parque", a.uid}, {"coleccion", "fiestas"}});
  ASSERT_TRUE(lento->esperar("foto", "f"));
  const std::string relleno(1000, 'x');
  // 80 batches of about 424 KB are some 34 MB of changes for a socket that reads nothing, about
  // twice the 16 MiB one socket may hold. Each post must still be answered with 200: the slow
  // reader doesn't hold up the writer.
  for (int b = 0; b < 80; ++b) {
    json ops = json::array();
    for (int i = 0; i < 400; ++i) ops.push_back(poner("fiestas", "f" + std::to_string(i), relleno, b));
    ASSERT_EQ(lote(a, ops).estado, 200);
  }
  // First come the changes that left before the cut; the loop ends when the socket turns out to be
  // closed. Fewer than 80 shows that the rest were dropped.
  int cambios = 0;
  while (lento->recibir(std::chrono::milliseconds(3000))) ++cambios;
  EXPECT_EQ(lento->codigoCierre(), 1013);
  EXPECT_LT(cambios, 80);
  auto otro = dispositivo(a);
  otro->enviar({{"tipo", "escuchar"}, {"id", "f"}, {"parque", a.uid}, {"coleccion", "fiestas"}});
  auto foto = otro->esperar("foto", "f");
  ASSERT_TRUE(foto);
  // Every round rewrote the same 400 ids, so the snapshot has 400 documents and not 32,000.
  EXPECT_EQ((*foto)["docs"].size(), 400u);
}

}  // namespace

namespace {

// The whole signed 64-bit range of order keys is kept exactly.
TEST_F(Registros, OrdenEnteroDe64Bits) {
  // A double is exact for integers up to 2^53. If a key passed through one, the maximum,
  // 9223372036854775807, would come back as 9223372036854775808, so both ends of the range check
  // that integers stay integers.
  const std::int64_t mayor = std::numeric_limits<std::int64_t>::max(), menor = std::numeric_limits<std::int64_t>::min();
  ASSERT_EQ(lote(a, {poner("campamentos", "mayor", "{}", mayor), poner("campamentos", "menor", "{}", menor)}).estado, 200);
  auto lista = docs(a, "campamentos");
  ASSERT_EQ(ids(lista), (std::vector<std::string>{"menor", "mayor"}));
  EXPECT_EQ(lista[0]["t"].get<std::int64_t>(), menor);
  EXPECT_EQ(lista[1]["t"].get<std::int64_t>(), mayor);
}

// One account holds at most its share of live sockets (8 by default); past it the socket is
// told why and closed with 4429, and other accounts are not held back.
TEST_F(Registros, ConexionesPorCuentaConTope) {
  // A new account, so that no socket opened by another test counts towards its limit.
  auto c = crearCuenta(puerto(), "muchas@parque.es");
  std::vector<std::unique_ptr<ClienteWs>> abiertas;
  for (int i = 0; i < 8; ++i) {
    abiertas.push_back(std::make_unique<ClienteWs>(puerto()));
    ASSERT_TRUE(abiertas.back()->saludar(c.token)) << i;
  }
  ClienteWs novena(puerto());
  // Sends the greeting by hand because the test needs to read the refusal itself.
  novena.enviar({{"tipo", "hola"}, {"token", c.token}});
  auto e = novena.recibir();
  ASSERT_TRUE(e);
  EXPECT_EQ((*e)["tipo"], "error");
  EXPECT_EQ((*e)["codigo"], "ws/demasiadas-conexiones");
  EXPECT_NE((*e)["mensaje"].get<std::string>().find("8"), std::string::npos) << *e;
  EXPECT_FALSE(novena.recibir());
  EXPECT_EQ(novena.codigoCierre(), 4429);
  // The eight still work; another account connects.
  abiertas[7]->enviar({{"tipo", "escuchar"}, {"id", "v"}, {"parque", c.uid}, {"coleccion", "ventas"}});
  EXPECT_TRUE(abiertas[7]->esperar("foto", "v"));
  auto otro = dispositivo(b);
  // Once one closes, a new one gets in (the server notices the close in a moment).
  abiertas.pop_back();
  bool dentro = false;
  // Up to 100 tries with pauses of 50 ms, since the server may still count the closed socket for a
  // while. A refused attempt is closed before the next one starts.
  for (int intento = 0; intento < 100 && !dentro; ++intento) {
    ClienteWs nueva(puerto());
    nueva.enviar({{"tipo", "hola"}, {"token", c.token}});
    auto m = nueva.recibir();
    dentro = m && (*m)["tipo"] == "hola";
    if (!dentro) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  EXPECT_TRUE(dentro);
}

// The bytes waiting to go out over all sockets have a ceiling: past it the biggest backlogs are
// dropped (1013), while a device that reads keeps every change. Each slow socket is sent less
// than the 16 MiB one socket may hold, so only the server-wide ceiling can drop it.
TEST(ColasDelServidor, PasadoElTopeCaenLasQueMasAcumulan) {
  DirTemporal web, datos;
  web.escribir("index.html", "<!doctype html>");
  auto aj = ServidorPrueba::ajustesBase(web, datos);
  // 1 MiB for all the sockets together. The test runs its own server so that this low ceiling
  // doesn't affect the other tests.
  aj.limiteColas = 1u << 20;
  ServidorPrueba srv(aj);
  auto c = crearCuenta(srv.puerto(), "colas@parque.es");
  auto escuchar = [&](ClienteWs& ws) {
    ASSERT_TRUE(ws.saludar(c.token));
    ws.enviar({{"tipo", "escuchar"}, {"id", "f"}, {"parque", c.uid}, {"coleccion", "fiestas"}});
    ASSERT_TRUE(ws.esperar("foto", "f"));
  };
  // Three slow sockets and a fast one make four for the account, under the default limit of eight,
  // so the connection limit plays no part.
  std::vector<std::unique_ptr<ClienteWs>> lentos;
  for (int i = 0; i < 3; ++i) {
    lentos.push_back(std::make_unique<ClienteWs>(srv.puerto()));
    escuchar(*lentos.back());
  }
  ClienteWs rapido(srv.puerto());
  escuchar(rapido);
  const int LOTES = 100;
  std::atomic<int> vistos{0};
  // Reads while the main thread writes, which keeps this socket's backlog small. It stops after
  // 100 changes, or when 30 seconds pass without a message.
  std::thread lector([&] {
    while (vistos < LOTES)
      if (auto m = rapido.recibir(std::chrono::milliseconds(30000)); m && (*m)["tipo"] == "cambio") ++vistos;
      else if (!m) break;
  });
  const std::string relleno(1000, 'x');
  // 100 batches of about 106 KB are some 10.6 MB for each socket: under the 16 MiB of a single
  // one, but far over the shared 1 MiB.
  for (int n = 0; n < LOTES; ++n) {
    json ops = json::array();
    for (int i = 0; i < 100; ++i) ops.push_back(poner("fiestas", "f" + std::to_string(i), relleno, n));
    ASSERT_EQ(post(srv.puerto(), "/parques/" + c.uid + "/lote", {{"ops", ops}}, c.token).estado, 200);
  }
  // The count is final once the thread has ended, so the checks come after the join.
  lector.join();
  EXPECT_EQ(vistos.load(), LOTES);
  EXPECT_FALSE(rapido.cerrado());
  for (auto& l : lentos) {
    int cambios = 0;
    while (l->recibir(std::chrono::milliseconds(3000))) ++cambios;
    EXPECT_EQ(l->codigoCierre(), 1013) << cambios;
    EXPECT_LT(cambios, LOTES);
  }
  EXPECT_EQ(get(srv.puerto(), "/").estado, 200);
}

}  // namespace
