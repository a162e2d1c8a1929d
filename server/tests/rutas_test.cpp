// Route matching as tables: patterns against paths, the pieces they give, the route a method
// and path choose, the methods a path takes otherwise, and query strings.
#include <gtest/gtest.h>

#include "rutas.h"

namespace {

using Params = std::map<std::string, std::string>;

// Each row runs alone with its own map. A pattern must cover the whole path, so a trailing slash
// or an extra piece is a mismatch, and pieces are split before they are decoded: "%2F" inside an
// id gives "/" in the value without starting a new piece.
TEST(Rutas, PatronesContraRutas) {
  struct Caso {
    const char* patron;
    const char* ruta;
    bool encaja;
    Params params;
  };
  const Caso casos[] = {
      {"/auth/yo", "/auth/yo", true, {}},
      {"/auth/yo", "/auth/yo/", false, {}},
      {"/auth/yo", "/auth", false, {}},
      {"/auth/yo", "/auth/yoo", false, {}},
      {"/fn/:nombre", "/fn/reportarError", true, {{"nombre", "reportarError"}}},
      {"/fn/:nombre", "/fn/", false, {}},               // a piece is never empty
      {"/fn/:nombre", "/fn/a/b", false, {}},
      {"/parques/:uid/:coleccion", "/parques/u1/ventas", true, {{"uid", "u1"}, {"coleccion", "ventas"}}},
      {"/parques/:uid/:coleccion", "/parques//ventas", false, {}},
      {"/parques/:uid/:coleccion/:id", "/parques/u1/ventas/caf%C3%A9%20con%2Fleche", true,
       {{"uid", "u1"}, {"coleccion", "ventas"}, {"id", "café con/leche"}}},
      {"/parques/:uid/:coleccion/:id", "/parques/u1/ventas/%zz", false, {}},  // bad escape
      {"/parques/:uid/lote", "/parques/u1/lote", true, {{"uid", "u1"}}},
      {"/parques/:uid/lote", "/parques/u1/lotes", false, {}},
      {"/ws", "ws", false, {}},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(std::string(c.patron) + " ~ " + c.ruta);
    // The leftover entry proves that a match replaces what the caller's map held: "/auth/yo"
    // expects an empty map, so "viejo" has to be gone.
    Params p = {{"viejo", "x"}};
    EXPECT_EQ(quelmo::encaja(c.patron, c.ruta, p), c.encaja);
    // After a mismatch the map's contents are left open; only the returned bool counts.
    if (c.encaja) EXPECT_EQ(p, c.params);
  }
}

// Checks the choice of a route together with what is reported when there is none: `permitidos` is
// filled only if other methods take the path, and stays empty both for a hit and for an unknown
// path.
TEST(Rutas, ElegirPorMetodoYRuta) {
  auto nada = [](const quelmo::Peticion&) { return quelmo::Respuesta{}; };
  // Row order is part of the data. `elegida` is an index into this table and `permitidos` follows
  // it, so a DELETE on "/parques/u1/lote" meets rows 0 and 1 and expects POST, then GET. Inserting
  // a row shifts the expected indexes.
  const std::vector<quelmo::Ruta> rutas = {
      {"POST", "/parques/:uid/lote", nada},
      {"GET", "/parques/:uid/:coleccion", nada},
      {"GET", "/parques/:uid/:coleccion/:id", nada},
      {"POST", "/auth/entrar", nada, true},
      {"GET", "/auth/nueva-clave", nada},
      {"POST", "/auth/nueva-clave", nada, true},
  };
  struct Caso {
    const char* metodo;
    const char* ruta;
    int elegida;  // index in `rutas`, -1 for none
    Params params;
    std::vector<std::string> permitidos;
  };
  const Caso casos[] = {
      {"POST", "/parques/u1/lote", 0, {{"uid", "u1"}}, {}},
      // The same path is also the collection «lote» to a GET: the first route of the method wins.
      {"GET", "/parques/u1/lote", 1, {{"uid", "u1"}, {"coleccion", "lote"}}, {}},
      {"GET", "/parques/u1/ventas/v%201", 2, {{"uid", "u1"}, {"coleccion", "ventas"}, {"id", "v 1"}}, {}},
      {"DELETE", "/parques/u1/lote", -1, {}, {"POST", "GET"}},
      {"POST", "/parques/u1/ventas", -1, {}, {"GET"}},
      {"GET", "/auth/entrar", -1, {}, {"POST"}},
      {"PUT", "/auth/nueva-clave", -1, {}, {"GET", "POST"}},
      {"POST", "/auth/nueva-clave", 5, {}, {}},
      {"GET", "/auth/nada", -1, {}, {}},
      {"GET", "/parques/u1", -1, {}, {}},
      {"get", "/auth/nueva-clave", -1, {}, {"GET", "POST"}},  // methods are case-sensitive
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(std::string(c.metodo) + " " + c.ruta);
    auto e = quelmo::elegirRuta(rutas, c.metodo, c.ruta);
    // The result points into `rutas` itself, so subtracting the start of the vector gives the
    // row's index; a pointer to a copied route would make this subtraction meaningless.
    EXPECT_EQ(e.ruta ? static_cast<int>(e.ruta - rutas.data()) : -1, c.elegida);
    EXPECT_EQ(e.params, c.params);
    EXPECT_EQ(e.permitidos, c.permitidos);
  }
  // The rows above never look at `lenta`; this checks that the flag set on row 3 can be read
  // through the chosen route.
  EXPECT_TRUE(quelmo::elegirRuta(rutas, "POST", "/auth/entrar").ruta->lenta);
}

// "/auth/", "/parques/" and "/fn/" count as prefixes with their slash, which is why "/auth" and
// "/fnx" are not API paths, while "/ws" counts only as the exact path.
TEST(Rutas, QueEsApi) {
  struct Caso {
    const char* ruta;
    bool api;
  };
  for (const auto& c : {Caso{"/auth/yo", true}, Caso{"/parques/x", true}, Caso{"/fn/x", true}, Caso{"/ws", true},
                        Caso{"/ws/", false}, Caso{"/auth", false}, Caso{"/", false}, Caso{"/js/app.js", false},
                        Caso{"/fnx", false}}) {
    SCOPED_TRACE(c.ruta);
    EXPECT_EQ(quelmo::esApi(c.ruta), c.api);
  }
}

// A key without "=" is kept with an empty value, but a pair with an empty key is dropped.
TEST(Rutas, Consultas) {
  struct Caso {
    const char* consulta;
    Params esperado;
  };
  const Caso casos[] = {
      {"", {}},
      {"desde=10&hasta=20", {{"desde", "10"}, {"hasta", "20"}}},
      {"a=x%20y&b=c+d", {{"a", "x y"}, {"b", "c d"}}},
      {"solo", {{"solo", ""}}},
      {"=sin-clave&a=1", {{"a", "1"}}},
      {"a=%zz&b=2", {{"b", "2"}}},  // a bad escape leaves that pair out
      {"a=1&a=2", {{"a", "2"}}},    // the last one wins
      {"a=1&&b=2", {{"a", "1"}, {"b", "2"}}},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.consulta);
    EXPECT_EQ(quelmo::leerConsulta(c.consulta), c.esperado);
  }
}

}  // namespace
