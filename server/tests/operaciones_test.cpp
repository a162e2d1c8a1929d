// Operations on stored records in write batches, over real loopback: "cambiar" merges fields,
// "sumar" adds whole numbers, "unir" appends entries by id; each creates a missing record, a
// later operation of the batch sees the earlier ones, a refusal takes the whole batch, and the
// clash notes of "cambiar" with a base.
#include <gtest/gtest.h>

#include "cliente.h"

namespace {

using namespace prueba;
using nlohmann::json;

json poner(const std::string& col, const std::string& id, const std::string& d, json t = 0) {
  return {{"op", "set"}, {"coleccion", col}, {"id", id}, {"d", d}, {"t", t}};
}
json cambiar(const std::string& id, json campos, std::optional<std::int64_t> base = std::nullopt) {
  json o = {{"op", "cambiar"}, {"coleccion", "familias"}, {"id", id}, {"campos", std::move(campos)}};
  if (base) o["base"] = *base;
  return o;
}
json sumar(const std::string& id, json campos) {
  return {{"op", "sumar"}, {"coleccion", "familias"}, {"id", id}, {"campos", std::move(campos)}};
}
// `o` with the fields of `mas` added.
json con(json o, const json& mas) {
  o.update(mas);
  return o;
}
json unir(const std::string& id, const std::string& campo, json entradas) {
  return {{"op", "unir"}, {"coleccion", "familias"}, {"id", id}, {"campo", campo}, {"entradas", std::move(entradas)}};
}

class Operaciones : public ::testing::Test {
 protected:
  static inline DirTemporal* web;
  static inline DirTemporal* datos;
  static inline ServidorPrueba* srv;
  static inline CuentaPrueba a, b;

  static void SetUpTestSuite() {
    web = new DirTemporal;
    datos = new DirTemporal;
    web->escribir("index.html", "<!doctype html>");
    srv = new ServidorPrueba(ServidorPrueba::ajustesBase(*web, *datos));
    a = crearCuenta(srv->puerto(), "operaciones@parque.es");
    b = crearCuenta(srv->puerto(), "otro-parque@parque.es");
  }
  static void TearDownTestSuite() {
    delete srv;
    delete datos;
    delete web;
  }
  static std::uint16_t puerto() { return srv->puerto(); }

  static RespuestaHttp lote(json ops, const std::string& etiqueta = "", const CuentaPrueba& c = a,
                            const std::string& parque = "") {
    json cuerpo = {{"ops", std::move(ops)}};
    if (!etiqueta.empty()) cuerpo["etiqueta"] = etiqueta;
    return post(puerto(), "/parques/" + (parque.empty() ? c.uid : parque) + "/lote", cuerpo, c.token);
  }
  // The stored document, with `d` parsed; null when it does not exist.
  static json doc(const std::string& id, const std::string& col = "familias") {
    auto r = get(puerto(), "/parques/" + a.uid + "/" + col + "/" + id, a.token);
    if (r.estado == 404) return nullptr;
    json d = prueba::json(r)["doc"];
    d["d"] = json::parse(d["d"].get<std::string>());
    return d;
  }
  static std::string codigo(const RespuestaHttp& r) { return prueba::json(r)["error"].value("codigo", ""); }
  static std::string mensaje(const RespuestaHttp& r) { return prueba::json(r)["error"].value("mensaje", ""); }
};

TEST_F(Operaciones, CadaOperacionSobreElRegistro) {
  struct Caso {
    const char* nombre;
    json inicial;  // the record set first (t 5), or null for none
    json op;       // without "id": the case's own id is put in
    json esperado; // the record after, without "_sellos"
    json t;
  };
  const Caso casos[] = {
      {"cambiar une campos y deja los demás", {{"a", 1}, {"b", 2}},
       {{"op", "cambiar"}, {"campos", {{"b", 3}, {"c", "x"}}}}, {{"a", 1}, {"b", 3}, {"c", "x"}}, 5},
      {"cambiar con null quita el campo", {{"a", 1}, {"b", 2}}, {{"op", "cambiar"}, {"campos", {{"b", nullptr}}}},
       {{"a", 1}}, 5},
      {"cambiar crea el registro, con t", nullptr, {{"op", "cambiar"}, {"campos", {{"n", "Ana"}}}, {"t", 7}},
       {{"n", "Ana"}}, 7},
      {"cambiar crea el registro, sin t", nullptr, {{"op", "cambiar"}, {"campos", {{"n", "Ana"}}}}, {{"n", "Ana"}}, 0},
      {"sumar suma y resta", {{"puntos", 10}, {"bonoEntradas", 3}},
       {{"op", "sumar"}, {"campos", {{"puntos", 12}, {"bonoEntradas", -1}}}}, {{"puntos", 22}, {"bonoEntradas", 2}}, 5},
      {"sumar cuenta 0 el campo que falta", {{"a", 1}}, {{"op", "sumar"}, {"campos", {{"b", 5}}}},
       {{"a", 1}, {"b", 5}}, 5},
      {"sumar crea el registro", nullptr, {{"op", "sumar"}, {"campos", {{"puntos", 4}}}, {"t", 9}}, {{"puntos", 4}}, 9},
      {"sumar sobre un número con decimales", {{"x", 1.5}}, {{"op", "sumar"}, {"campos", {{"x", 2}}}}, {{"x", 3.5}}, 5},
      {"sumar con t cambia el orden", {{"x", 1}}, {{"op", "sumar"}, {"campos", {{"x", 1}}}, {"t", 11}}, {{"x", 2}}, 11},
      {"unir añade las que no están", {{"pagos", json::array({{{"id", 1}, {"v", 5}}})}},
       {{"op", "unir"}, {"campo", "pagos"}, {"entradas", json::array({{{"id", 1}, {"v", 9}}, {{"id", "2"}, {"v", 3}}})}},
       {{"pagos", json::array({{{"id", 1}, {"v", 5}}, {{"id", "2"}, {"v", 3}}})}}, 5},
      {"unir: el id 1 y el id \"1\" son distintos", {{"pagos", json::array({{{"id", 1}}})}},
       {{"op", "unir"}, {"campo", "pagos"}, {"entradas", json::array({{{"id", "1"}}, {{"id", "1"}}})}},
       {{"pagos", json::array({{{"id", 1}}, {{"id", "1"}}})}}, 5},
      {"unir crea la lista", {{"a", 1}},
       {{"op", "unir"}, {"campo", "pagos"}, {"entradas", json::array({{{"id", "p"}}})}},
       {{"a", 1}, {"pagos", json::array({{{"id", "p"}}})}}, 5},
      {"unir crea el registro", nullptr,
       {{"op", "unir"}, {"campo", "pagos"}, {"entradas", json::array({{{"id", "p"}}})}},
       {{"pagos", json::array({{{"id", "p"}}})}}, 0},
  };
  int n = 0;
  for (const auto& c : casos) {
    SCOPED_TRACE(c.nombre);
    const std::string id = "caso-" + std::to_string(++n);
    if (!c.inicial.is_null()) {
      json d = c.inicial;
      d["id"] = id;
      ASSERT_EQ(lote(json::array({poner("familias", id, d.dump(), 5)})).estado, 200);
    }
    json op = c.op;
    op["coleccion"] = "familias";
    op["id"] = id;
    auto r = lote(json::array({op}));
    ASSERT_EQ(r.estado, 200) << r.cuerpo;
    auto guardado = doc(id);
    ASSERT_TRUE(guardado.is_object());
    json d = guardado["d"];
    d.erase("_sellos");
    json esperado = c.esperado;
    esperado["id"] = id;
    EXPECT_EQ(d, esperado);
    EXPECT_EQ(guardado["t"], c.t);
    EXPECT_EQ(guardado["actualizado"], prueba::json(r)["actualizado"]);
  }
}

TEST_F(Operaciones, UnErrorRechazaElLoteEntero) {
  struct Caso {
    const char* nombre;
    std::string inicial;  // `d` as stored, "" for no record
    json op;
    const char* nombra;   // what the message must name
  };
  const Caso casos[] = {
      {"sumar sobre texto", R"({"puntos":"mucho"})", sumar("e", {{"puntos", 1}}), "«puntos»"},
      {"sumar sobre null", R"({"puntos":null})", sumar("e", {{"puntos", 1}}), "«puntos»"},
      {"sumar con decimales", R"({"puntos":1})", sumar("e", {{"puntos", 1.5}}), "«campos.puntos»"},
      {"sumar con texto", R"({"puntos":1})", sumar("e", {{"puntos", "1"}}), "«campos.puntos»"},
      {"sumar se sale de 64 bits", R"({"puntos":9223372036854775807})", sumar("e", {{"puntos", 1}}), "«puntos»"},
      {"sumar baja de 64 bits", R"({"puntos":-9223372036854775808})", sumar("e", {{"puntos", -1}}), "«puntos»"},
      {"unir sobre algo que no es lista", R"({"pagos":{}})", unir("e", "pagos", json::array({{{"id", 1}}})),
       "«pagos»"},
      {"unir sin id", R"({})", unir("e", "pagos", json::array({{{"v", 1}}})), "«entradas»"},
      {"unir con id que no es texto ni número", R"({})", unir("e", "pagos", json::array({{{"id", json::array()}}})),
       "«entradas»"},
      {"unir sin campo", R"({})", {{"op", "unir"}, {"coleccion", "familias"}, {"id", "e"}, {"entradas", json::array()}},
       "«campo»"},
      {"registro guardado que es una lista", "[1,2]", cambiar("e", {{"a", 1}}), "objeto JSON"},
      {"registro guardado que no es JSON", "hola", sumar("e", {{"a", 1}}), "objeto JSON"},
      {"registro guardado anidado sin fin", std::string(100000, '[') + std::string(100000, ']'),
       cambiar("e", {{"a", 1}}), "objeto JSON"},
      {"cambiar sin campos", R"({})", {{"op", "cambiar"}, {"coleccion", "familias"}, {"id", "e"}}, "«campos»"},
      {"cambiar los sellos", R"({})", cambiar("e", {{"_sellos", json::object()}}), "«_sellos»"},
      {"cambiar los choques sin vaciarlos", R"({})", cambiar("e", {{"choques", json::array()}}), "«choques»"},
      {"base que no es entera", R"({})", con(cambiar("e", {{"a", 1}}), {{"base", "ayer"}}), "«base»"},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.nombre);
    const json antes = c.inicial.empty() ? json() : json(c.inicial);
    lote(json::array({{{"op", "delete"}, {"coleccion", "familias"}, {"id", "e"}}}));
    if (!c.inicial.empty()) ASSERT_EQ(lote(json::array({poner("familias", "e", c.inicial, 3)})).estado, 200);
    // A write before it in the same batch does not go in either.
    auto r = lote(json::array({poner("familias", "antes-del-error", "{}"), c.op}));
    EXPECT_EQ(r.estado, 400);
    EXPECT_EQ(codigo(r), "datos/argumento");
    EXPECT_NE(mensaje(r).find(c.nombra), std::string::npos) << mensaje(r);
    EXPECT_NE(mensaje(r).find("Operación 2"), std::string::npos) << mensaje(r);
    EXPECT_TRUE(doc("antes-del-error").is_null());
    auto r2 = get(puerto(), "/parques/" + a.uid + "/familias/e", a.token);
    if (c.inicial.empty()) EXPECT_EQ(r2.estado, 404);
    else EXPECT_EQ(prueba::json(r2)["doc"]["d"], c.inicial);
  }
  EXPECT_EQ(get(puerto(), "/").estado, 200);
}

// One batch mixing every operation on the same records, over the socket: each operation sees
// the ones before it, listeners get the final records once, the tag applies once.
TEST_F(Operaciones, LoteMezcladoPorElSocket) {
  ClienteWs ws(puerto());
  ASSERT_TRUE(ws.saludar(a.token));
  ws.enviar({{"tipo", "escuchar"}, {"id", "f"}, {"parque", a.uid}, {"coleccion", "familias"}, {"desde", 100}});
  ASSERT_TRUE(ws.esperar("foto", "f"));
  const json ops = json::array({
      poner("familias", "m1", R"({"id":"m1","puntos":1,"nombre":"Ruiz"})", 100),
      sumar("m1", {{"puntos", 2}}),
      cambiar("m1", {{"nombre", "Ruiz Gil"}, {"bonoEntradas", 10}}),
      unir("m1", "pagos", json::array({{{"id", "p1"}, {"importe", 1250}}})),
      sumar("m1", {{"puntos", 3}, {"bonoEntradas", -1}}),
      unir("m1", "pagos", json::array({{{"id", "p1"}, {"importe", 1}}, {{"id", "p2"}, {"importe", 500}}})),
      {{"op", "delete"}, {"coleccion", "familias"}, {"id", "m2"}},
      con(cambiar("m2", {{"v", 1}}), {{"t", 150}}),
  });
  ws.enviar({{"tipo", "lote"}, {"parque", a.uid}, {"etiqueta", "mezcla-1"}, {"ops", ops}});
  auto cambio = ws.esperar("cambio", "f");
  ASSERT_TRUE(cambio);
  EXPECT_EQ((*cambio)["etiqueta"], "mezcla-1");
  ASSERT_EQ((*cambio)["docs"].size(), 2u) << *cambio;
  auto confirmado = ws.esperar("confirmado", "mezcla-1");
  ASSERT_TRUE(confirmado);

  auto m1 = doc("m1");
  EXPECT_EQ(m1["d"]["puntos"], 6);
  EXPECT_EQ(m1["d"]["bonoEntradas"], 9);
  EXPECT_EQ(m1["d"]["nombre"], "Ruiz Gil");
  EXPECT_EQ(m1["d"]["pagos"], json::parse(R"([{"id":"p1","importe":1250},{"id":"p2","importe":500}])"));
  EXPECT_EQ(m1["t"], 100);
  EXPECT_EQ(json::parse((*cambio)["docs"][0]["d"].get<std::string>()), m1["d"]);
  auto m2 = doc("m2");
  EXPECT_EQ(m2["d"], json::parse(R"({"id":"m2","v":1,"_sellos":{"v":)" + std::to_string(m2["actualizado"].get<std::int64_t>()) + "}}"));
  EXPECT_EQ(m2["t"], 150);

  // Sent again with the same tag: nothing is added twice.
  ws.enviar({{"tipo", "lote"}, {"parque", a.uid}, {"etiqueta", "mezcla-1"}, {"ops", ops}});
  auto otra = ws.esperar("confirmado", "mezcla-1");
  ASSERT_TRUE(otra);
  EXPECT_TRUE((*otra)["repetido"]);
  EXPECT_EQ(doc("m1")["d"]["puntos"], 6);

  // Batches from two sockets at once: every sum lands.
  std::vector<std::thread> hilos;
  for (int s = 0; s < 2; ++s)
    hilos.emplace_back([&, s] {
      ClienteWs w(puerto());
      if (!w.saludar(a.token)) return;
      for (int i = 0; i < 20; ++i)
        w.enviar({{"tipo", "lote"}, {"parque", a.uid}, {"etiqueta", "s" + std::to_string(s) + "-" + std::to_string(i)},
                  {"ops", json::array({sumar("m1", {{"puntos", 1}})})}});
      for (int i = 0; i < 20; ++i) w.esperar("confirmado");
    });
  for (auto& h : hilos) h.join();
  EXPECT_EQ(doc("m1")["d"]["puntos"], 46);

  // Parks stay apart, and the server's own collection stays the server's.
  auto ajeno = lote(json::array({sumar("m1", {{"puntos", 1}})}), "", a, b.uid);
  EXPECT_EQ(ajeno.estado, 403);
  EXPECT_EQ(codigo(ajeno), "datos/permiso");
  auto estado = lote(json::array({con(cambiar("cobros", {{"listo", true}}), {{"coleccion", "estado"}})}));
  EXPECT_EQ(estado.estado, 403);
  EXPECT_EQ(codigo(estado), "datos/solo-servidor");
}

// "cambiar" with a base: a field another write changed after that base, to a different value,
// still takes the new value and leaves a clash note; the same value, or a base after the
// change, leaves none. One note per field, the newest, at most 20; {"choques": null} clears.
TEST_F(Operaciones, ChoquesDeCambiarConBase) {
  auto actualizado = [](const RespuestaHttp& r) { return prueba::json(r)["actualizado"].get<std::int64_t>(); };
  const auto t0 = actualizado(lote(json::array({poner("familias", "c1", R"({"id":"c1","nombre":"Ana"})")})));
  // A set leaves `d` as it was sent.
  EXPECT_FALSE(doc("c1")["d"].contains("_sellos"));
  std::this_thread::sleep_for(std::chrono::milliseconds(2));
  const auto t1 = actualizado(lote(json::array({cambiar("c1", {{"nombre", "Eva"}, {"tel", "600"}})})));
  EXPECT_EQ(doc("c1")["d"]["_sellos"], json({{"nombre", t1}, {"tel", t1}}));
  EXPECT_FALSE(doc("c1")["d"].contains("choques"));

  struct Paso {
    const char* nombre;
    json op;
    json choques;  // after the step: [campo, …] in order, newest last
  };
  std::this_thread::sleep_for(std::chrono::milliseconds(2));
  const Paso pasos[] = {
      {"editado desde antes, valor distinto", cambiar("c1", {{"nombre", "Luz"}}, t0), json::array({"nombre"})},
      {"editado desde antes, el mismo valor", cambiar("c1", {{"tel", "600"}}, t0), json::array({"nombre"})},
      {"campo nunca cambiado con cambiar", cambiar("c1", {{"nuevo", 1}}, t0), json::array({"nombre"})},
      {"base después del cambio", cambiar("c1", {{"tel", "611"}}, t1 + 1000000), json::array({"nombre"})},
      {"quitar un campo cambiado después", cambiar("c1", {{"tel", nullptr}}, t0), json::array({"nombre", "tel"})},
      {"el mismo campo otra vez: una nota, la última", cambiar("c1", {{"nombre", "Sol"}}, t0),
       json::array({"tel", "nombre"})},
  };
  std::int64_t ultimo = 0;
  for (const auto& p : pasos) {
    SCOPED_TRACE(p.nombre);
    auto r = lote(json::array({p.op}));
    ASSERT_EQ(r.estado, 200) << r.cuerpo;
    ultimo = actualizado(r);
    auto d = doc("c1")["d"];
    json campos = json::array();
    for (const auto& c : d.value("choques", json::array())) campos.push_back(c["campo"]);
    EXPECT_EQ(campos, p.choques);
  }
  auto d = doc("c1")["d"];
  EXPECT_EQ(d["nombre"], "Sol");  // the write went through all the same
  EXPECT_EQ(d["choques"].back(), json({{"campo", "nombre"}, {"en", ultimo}}));

  // Two changes of one field in one batch are not a clash with each other; a change made by
  // another write after the base still is, whatever the batch did to the field before.
  lote(json::array({cambiar("c1", {{"choques", nullptr}})}));
  const auto antes = actualizado(lote(json::array({cambiar("c1", {{"x", 0}})})));
  std::this_thread::sleep_for(std::chrono::milliseconds(2));
  ASSERT_EQ(lote(json::array({cambiar("c1", {{"x", 1}}, antes), cambiar("c1", {{"x", 2}}, antes)})).estado, 200);
  EXPECT_FALSE(doc("c1")["d"].contains("choques"));
  ASSERT_EQ(lote(json::array({cambiar("c1", {{"x", 2}}, t0), cambiar("c1", {{"x", 3}}, t0)})).estado, 200);
  EXPECT_EQ(doc("c1")["d"]["choques"].size(), 1u);
  lote(json::array({cambiar("c1", {{"choques", nullptr}})}));

  // At most 20 notes, the newest.
  json campos = json::object();
  for (int i = 0; i < 25; ++i) campos["f" + std::to_string(i)] = 0;
  ASSERT_EQ(lote(json::array({cambiar("c1", campos)})).estado, 200);
  std::this_thread::sleep_for(std::chrono::milliseconds(2));
  for (int i = 0; i < 25; ++i) ASSERT_EQ(lote(json::array({cambiar("c1", {{"f" + std::to_string(i), 1}}, t0)})).estado, 200);
  auto choques = doc("c1")["d"]["choques"];
  ASSERT_EQ(choques.size(), 20u);
  EXPECT_EQ(choques.front()["campo"], "f5");
  EXPECT_EQ(choques.back()["campo"], "f24");

  // Cleared by {"choques": null}.
  ASSERT_EQ(lote(json::array({cambiar("c1", {{"choques", nullptr}})})).estado, 200);
  EXPECT_FALSE(doc("c1")["d"].contains("choques"));
}

}  // namespace
