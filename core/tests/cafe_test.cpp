// Café rules: choices and ticket lines, button order, low products and supplier orders; and the
// stock and kitchen rules of negocio that every café sale runs through.  Each also through
// llamar() with the loose values the pages send.
#include "quelmo/cafe.hpp"

#include <gtest/gtest.h>

#include <string>

#include "quelmo/negocio.hpp"
#include "quelmo/registro.hpp"

namespace {

using quelmo::Json;
namespace c = quelmo::cafe;
namespace n = quelmo::negocio;

// Unwraps the reply of llamar(): a failure becomes an "error: " string, and a success gives what
// is under the outer `ok`. Some rules return a record with its own `ok`, which is left in place
// for the test to read.
Json llamada(const char* regla, const Json& argumentos) {
  const Json r = Json::parse(quelmo::llamar(regla, argumentos.dump()));
  if (r.contains("error")) return "error: " + r["error"].get<std::string>();
  return r["ok"];
}

// The two extras have different prices, so a total shows which of them were added. A null stock
// marks a product whose units are not counted.
const Json kGofre = {{"id", "pr1"}, {"nombre", "Gofre con chocolate"}, {"cat", "Comida"}, {"precio", 380},
                     {"iva", 10},   {"stock", nullptr},
                     {"extras", {{{"nombre", "Nata"}, {"precio", 50}}, {{"nombre", "Fresas"}, {"precio", 80}}}}};

// The middle group needs its third item: the JSON library reads a braced list as an object when
// each element is a pair starting with a string, so three groups of two names would turn into keys
// and values.
const Json kMenu = {{"id", "pr2"},
                    {"nombre", "Menú infantil"},
                    {"cat", "Menús"},
                    {"precio", 650},
                    {"iva", 10},
                    {"componentes",
                     {{"Sándwich mixto", "Tostada"}, {"Zumo de naranja", "Agua", "Batido"},
                      {"Fruta troceada", "Palomitas"}}}};

// With one item in each group there is nothing to choose, yet the ticket line must still list the
// parts.
const Json kMenuFijo = {{"id", "pr3"}, {"nombre", "Menú fijo"}, {"precio", 500}, {"iva", 10},
                        {"componentes", {{"Sándwich mixto"}, {"Agua"}}}};

// ---- choices and lines ---------------------------------------------------------------------

TEST(Cafe, NecesitaElegir) {
  // A choice is needed when there is at least one extra, or a group with more than one item. An
  // empty list of extras, an empty group and a null product all give false.
  const struct {
    Json producto;
    bool elegir;
  } casos[] = {
      {kGofre, true},
      {kMenu, true},
      {kMenuFijo, false},
      {{{"nombre", "Agua"}, {"precio", 150}}, false},
      {{{"nombre", "Agua"}, {"extras", Json::array()}}, false},
      {{{"nombre", "Raro"}, {"componentes", {Json::array(), {"Agua"}}}}, false},
      {nullptr, false},
  };
  for (const auto& k : casos) EXPECT_EQ(c::necesitaElegir(k.producto), k.elegir) << k.producto.dump();
}

// Builds ticket lines from a product, the chosen extras and the chosen parts. The waffle shows the
// sum: 380 + 50 + 80 = 510, with the unknown "Sirope" adding nothing. The toast at "2,5" rounds up
// to 3 cents, its extra without a price adds 0, and its missing VAT rate becomes 0.
TEST(Cafe, LineaDe) {
  const struct {
    Json args;
    // `base` keeps the product's own name without the choices in brackets; the stock and kitchen
    // rules need it to find the product again.
    Json linea;
  } casos[] = {
      // extras kept in the product's order, not the order of choosing; unknown names ignored
      {{kGofre, {"Fresas", "Nata", "Sirope"}},
       {{"nombre", "Gofre con chocolate (Nata, Fresas)"}, {"base", "Gofre con chocolate"}, {"precio", 510},
        {"iva", 10}, {"cantidad", 1}, {"cat", "Comida"}}},
      {{kGofre},
       {{"nombre", "Gofre con chocolate"}, {"base", "Gofre con chocolate"}, {"precio", 380}, {"iva", 10},
        {"cantidad", 1}, {"cat", "Comida"}}},
      // a menu by default takes the first of each group and keeps its price
      {{kMenu},
       {{"nombre", "Menú infantil (Sándwich mixto, Zumo de naranja, Fruta troceada)"}, {"base", "Menú infantil"},
        {"precio", 650}, {"iva", 10}, {"cantidad", 1},
        {"partes", {"Sándwich mixto", "Zumo de naranja", "Fruta troceada"}}, {"cat", "Menús"}}},
      {{kMenu, Json::array(), {"Tostada", "Agua", "Palomitas"}},
       {{"nombre", "Menú infantil (Tostada, Agua, Palomitas)"}, {"base", "Menú infantil"}, {"precio", 650},
        {"iva", 10}, {"cantidad", 1}, {"partes", {"Tostada", "Agua", "Palomitas"}}, {"cat", "Menús"}}},
      // a menu with single-item groups still shows its items; no category, no `cat`
      {{kMenuFijo},
       {{"nombre", "Menú fijo (Sándwich mixto, Agua)"}, {"base", "Menú fijo"}, {"precio", 500}, {"iva", 10},
        {"cantidad", 1}, {"partes", {"Sándwich mixto", "Agua"}}}},
      {{{{"nombre", "Tostada"}, {"precio", "2,5"}, {"extras", {{{"nombre", "Gratis"}}}}}, {"Gratis"}},
       {{"nombre", "Tostada (Gratis)"}, {"base", "Tostada"}, {"precio", 3}, {"iva", 0}, {"cantidad", 1}}},
      {{nullptr}, "error: El producto no es válido"},
  };
  for (const auto& k : casos) EXPECT_EQ(llamada("cafe.lineaDe", k.args), k.linea) << k.args.dump();
  // The same three items that the menu line above takes when no parts are given.
  EXPECT_EQ(llamada("cafe.partesPorDefecto", Json::array({kMenu})), Json({"Sándwich mixto", "Zumo de naranja", "Fruta troceada"}));
}

// ---- buttons -------------------------------------------------------------------------------

TEST(Cafe, EnOrden) {
  // Mixes numbered and unnumbered products, with one number written as text. The product with 0
  // comes first, then the two with 2 in their list order, and last those without a number, also in
  // list order.
  const Json productos = {{{"id", "a"}}, {{"id", "b"}, {"orden", 2}}, {{"id", "c"}},
                          {{"id", "d"}, {"orden", 0}}, {{"id", "e"}, {"orden", "2"}}};
  // The answer lists positions in the input, first button first: 3 is "d", 1 is "b", 4 is "e".
  EXPECT_EQ(llamada("cafe.enOrden", Json::array({productos})), Json({3, 1, 4, 0, 2}));
  EXPECT_EQ(llamada("cafe.enOrden", {nullptr}), Json::array());
}

// A move swaps a button with its nearest visible neighbour in the given direction. It is refused
// at either end, for an unknown id and for a hidden button.
TEST(Cafe, MoverBoton) {
  const Json sinOrden = {{{"id", "a"}}, {{"id", "b"}}, {{"id", "c"}}, {{"id", "d"}}};
  const struct {
    Json args;
    bool ok;
    // Read the other way round from enOrden: entry i is the new number of product i. Swapping "a"
    // and "d" around two hidden buttons gives {3, 1, 2, 0}, so "a" now has number 3. In the last
    // row the starting order is b, a, c, and moving "a" back numbers them 0, 1, 2 in list order.
    Json orden;
  } casos[] = {
      {{sinOrden, "a", -1}, false, {0, 1, 2, 3}},  // refused, yet every product is numbered
      {{sinOrden, "a", 1}, true, {1, 0, 2, 3}},
      {{sinOrden, "d", 1}, false, {0, 1, 2, 3}},
      {{sinOrden, "zz", 1}, false, {0, 1, 2, 3}},
      // b and c hidden: a and d swap, the hidden ones keep their places
      {{sinOrden, "a", 1, {true, false, false, true}}, true, {3, 1, 2, 0}},
      {{sinOrden, "b", 1, {true, false, true, true}}, false, {0, 1, 2, 3}},
      {{{{{"id", "a"}, {"orden", 5}}, {{"id", "b"}, {"orden", 1}}, {{"id", "c"}}}, "a", -1}, true, {0, 1, 2}},
  };
  for (const auto& k : casos) {
    // A refused move is still a successful call, so the record comes back with its numbering in
    // both cases.
    const Json r = llamada("cafe.moverBoton", k.args);
    // This is the rule's own answer to the move, not the outer `ok` that llamada already removed.
    EXPECT_EQ(r["ok"], k.ok) << k.args.dump();
    EXPECT_EQ(r["orden"], k.orden) << k.args.dump();
  }
}

// A product is low when its stock is at or under its minimum: 3 against 3 is low, 4 against 3 is
// not. A missing minimum counts as 0, so -1 and "0" are low too, while a null stock is never low.
TEST(Cafe, CategoriasYBajos) {
  const Json productos = {{{"nombre", "Agua"}, {"cat", "Bebidas"}, {"stock", 3}, {"minimo", 3}},
                          {{"nombre", "Gofre"}, {"cat", "Comida"}, {"stock", nullptr}, {"minimo", 5}},
                          {{"nombre", "Café"}, {"cat", "Bebidas"}, {"stock", 4}, {"minimo", 3}},
                          {{"nombre", "Chapa"}, {"stock", -1}},
                          {{"nombre", "Zumo"}, {"cat", "Bebidas"}, {"stock", "0"}}};
  // The repeated category appears once, and the product without one adds nothing.
  EXPECT_EQ(llamada("cafe.categorias", Json::array({productos})), Json({"Bebidas", "Comida"}));
  EXPECT_EQ(llamada("cafe.bajoMinimo", Json::array({productos})), Json({0, 3, 4}));
}

// ---- supplier orders -----------------------------------------------------------------------

TEST(Cafe, SugerirPedido) {
  const Json proveedores = {{{"id", "v1"}, {"nombre", "Bebidas Sur"}}, {{"id", "v2"}, {"nombre", "Panadería"}}};
  // The quantities fit twice the minimum less the stock: 2 × 10 - 9 = 11 for the water, and 0 + 3
  // = 3 for the product at -3. The bread's `pedir` replaces that sum with 20, and the juice, whose
  // sum is 0, is still ordered as one unit. The uncounted waffle and the coffee above its minimum
  // stay out.
  const Json productos = {
      {{"id", "p1"}, {"nombre", "Agua"}, {"stock", 9}, {"minimo", 10}, {"proveedor", "v1"}},
      {{"id", "p2"}, {"nombre", "Pan"}, {"stock", 4}, {"minimo", 5}, {"pedir", 20}, {"proveedor", "v2"}},
      {{"id", "p3"}, {"nombre", "Chapa"}, {"stock", -3}, {"minimo", 0}, {"proveedor", "v9"}},  // supplier deleted
      {{"id", "p4"}, {"nombre", "Zumo"}, {"stock", 0}, {"minimo", 0}, {"proveedor", "v1"}},
      {{"id", "p5"}, {"nombre", "Gofre"}, {"stock", nullptr}, {"minimo", 5}},
      {{"id", "p6"}, {"nombre", "Café"}, {"stock", 8}, {"minimo", 3}, {"proveedor", "v1"}},
  };
  const auto linea = [](const char* id, const char* nombre, int stock, int cantidad) {
    return Json{{"id", id}, {"nombre", nombre}, {"stock", stock}, {"cantidad", cantidad}};
  };
  // Each group carries the whole supplier record, not just its id. A product whose supplier no
  // longer exists goes under null, so it is not lost from the order.
  const Json esperado = {
      {{"proveedor", proveedores[0]}, {"lineas", {linea("p1", "Agua", 9, 11), linea("p4", "Zumo", 0, 1)}}},
      {{"proveedor", proveedores[1]}, {"lineas", {linea("p2", "Pan", 4, 20)}}},
      {{"proveedor", nullptr}, {"lineas", {linea("p3", "Chapa", -3, 3)}}},
  };
  EXPECT_EQ(llamada("cafe.sugerirPedido", {productos, proveedores}), esperado);
  EXPECT_EQ(llamada("cafe.sugerirPedido", {Json::array(), nullptr}), Json::array());
}

// The greeting uses the contact, then the supplier's name if the contact is empty, and a bare
// "Hola," when neither is there or the supplier is null. The last case matters because
// sugerirPedido produces groups with a null supplier.
TEST(Cafe, TextoPedido) {
  const Json lineas = {{{"nombre", "Agua"}, {"cantidad", 11}}, {{"nombre", "Zumo"}, {"cantidad", 1}}};
  const struct {
    Json proveedor;
    const char* texto;
  } casos[] = {
      {{{"nombre", "Bebidas Sur"}, {"contacto", "Rosa"}},
       "Hola Rosa, para Isla Cosmos necesitaríamos:\n- 11 × Agua\n- 1 × Zumo\nGracias."},
      {{{"nombre", "Bebidas Sur"}, {"contacto", ""}},
       "Hola Bebidas Sur, para Isla Cosmos necesitaríamos:\n- 11 × Agua\n- 1 × Zumo\nGracias."},
      {{{"nombre", ""}}, "Hola, para Isla Cosmos necesitaríamos:\n- 11 × Agua\n- 1 × Zumo\nGracias."},
      {nullptr, "Hola, para Isla Cosmos necesitaríamos:\n- 11 × Agua\n- 1 × Zumo\nGracias."},
  };
  for (const auto& k : casos) {
    EXPECT_EQ(llamada("cafe.textoPedido", {{{"proveedor", k.proveedor}, {"lineas", lineas}}, "Isla Cosmos"}),
              k.texto);
  }
}

// ---- stock and kitchen (negocio) -----------------------------------------------------------

const Json kCarta = {
    {{"nombre", "Menú fijo"}, {"stock", nullptr}, {"cocina", true}},
    {{"nombre", "Sándwich mixto"}, {"stock", nullptr}, {"cocina", true}},
    {{"nombre", "Agua"}, {"stock", 22}, {"minimo", 5}},
    {{"nombre", "Gofre con chocolate"}, {"stock", nullptr}, {"cocina", true}},
    {{"nombre", "Chapa"}, {"stock", 1}, {"minimo", 0}},
    {{"nombre", "Zumo"}, {"stock", 3}, {"minimo", 2}},
};

// Selling two menus takes stock from the chosen parts: the water drops from 22 to 20, still above
// its minimum of 5. The sandwich and the menu itself have a null stock, so neither appears among
// the changes.
TEST(Stock, MenuSacaLoElegido) {
  const Json lineas = {{{"nombre", "Menú fijo (Sándwich mixto, Agua)"}, {"base", "Menú fijo"}, {"cantidad", 2},
                        {"partes", {"Sándwich mixto", "Agua"}}}};
  const Json r = llamada("negocio.moverStock", {kCarta, lineas, -1, "venta", 1000});
  // `i` is the position in kCarta, and the product comes back as a full record with the movement
  // added, stamped with the time passed in.
  const Json esperado = {{"cambiados",
                          {{{"i", 2},
                            {"producto",
                             {{"nombre", "Agua"}, {"stock", 20}, {"minimo", 5},
                              {"movs", {{{"en", 1000}, {"cant", -2}, {"motivo", "venta"}}}}}}}}},
                         {"bajos", Json::array()}};
  EXPECT_EQ(r, esperado);
}

TEST(Stock, VentasYDevoluciones) {
  const struct {
    Json lineas;
    int signo;
    Json stocks;  // position -> stock afterwards
    // Positions in the order in which the lines made them low, each listed once. In the second row
    // the first juice already brings 3 down to its minimum of 2, so 5 comes before 4.
    Json bajos;
  } casos[] = {
      // the last unit sold, then one more: −1, low both times
      {{{{"nombre", "Chapa"}, {"cantidad", 2}}}, -1, {{"4", -1}}, {4}},
      {{{{"nombre", "Zumo"}, {"cantidad", 1}}, {{"nombre", "Chapa"}}, {{"nombre", "Zumo"}}}, -1,
       {{"4", 0}, {"5", 1}}, {5, 4}},
      // putting back; extras are not products; unknown and uncounted products are skipped
      {{{{"nombre", "Agua (Hielo)"}, {"base", "Agua"}, {"cantidad", 3}}, {{"nombre", "Nada"}}}, 1, {{"2", 25}},
       Json::array()},
      {{{{"nombre", "Gofre con chocolate"}}}, -1, Json::object(), Json::array()},
  };
  for (const auto& k : casos) {
    const Json r = llamada("negocio.moverStock", {kCarta, k.lineas, k.signo, "venta", 7});
    // Starts as an empty object, not null, so that a row with no changes equals its expected
    // value.
    Json stocks = Json::object();
    // Reduces the changes to position and final stock; JSON keys are text, hence the conversion.
    // The order of the changes and their movements are not checked here.
    for (const Json& ch : r["cambiados"]) stocks[std::to_string(ch["i"].get<int>())] = ch["producto"]["stock"];
    EXPECT_EQ(stocks, k.stocks) << k.lineas.dump();
    EXPECT_EQ(r["bajos"], k.bajos) << k.lineas.dump();
  }
}

// Each movement has its own quantity, -1 to -41, so the ends of the list show which one was
// dropped: after 41 calls the -1 is gone and -2 is the oldest.
TEST(Stock, AnotarMovGuardaLosUltimos40) {
  Json p = {{"nombre", "Agua"}};
  for (int i = 1; i <= 41; ++i) p = n::anotarMov(p, -i, "venta", i);
  ASSERT_EQ(p["movs"].size(), 40u);
  EXPECT_EQ(p["movs"][0]["cant"], -2);
  EXPECT_EQ(p["movs"][39], Json({{"en", 41}, {"cant", -41}, {"motivo", "venta"}}));
  // Only the call through llamar() can carry a quantity that is not a number, so the refusal is
  // tested there.
  EXPECT_EQ(llamada("negocio.anotarMov", {p, "x", "venta", 1}), "error: La cantidad no es válida");
}

// Receiving 12 units of water brings 22 up to 34. The menu in the same order has no counted stock,
// so its line changes nothing and is no error.
TEST(Stock, RecibirPedido) {
  const Json r = llamada("negocio.recibirPedido",
                         {kCarta, {{{"nombre", "Agua"}, {"cantidad", 12}, {"id", "p1"}}, {{"nombre", "Menú fijo"}, {"cantidad", 4}}}, 5});
  ASSERT_EQ(r["cambiados"].size(), 1u);
  EXPECT_EQ(r["cambiados"][0]["producto"]["stock"], 34);
  // The caller passes no reason: the rule writes "pedido" itself, with the time given as the last
  // argument.
  EXPECT_EQ(r["cambiados"][0]["producto"]["movs"], Json({{{"en", 5}, {"cant", 12}, {"motivo", "pedido"}}}));
}

// Only products marked for the kitchen are sent. The two menus send 2 sandwiches and leave out the
// water. A plain line is found by its base but keeps its full name, so the kitchen sees the chosen
// extras, and a line without a quantity counts as 1.
TEST(Cocina, LineasCocina) {
  const struct {
    Json lineas;
    Json cocina;
  } casos[] = {
      // a menu sends its kitchen items with the menu's name, not itself nor its extras
      {{{{"nombre", "Menú fijo (Sándwich mixto, Agua)"}, {"base", "Menú fijo"}, {"cantidad", 2},
         {"partes", {"Sándwich mixto", "Agua"}}}},
       {{{"nombre", "Sándwich mixto"}, {"cantidad", 2}, {"de", "Menú fijo"}}}},
      {{{{"nombre", "Gofre con chocolate (Nata)"}, {"base", "Gofre con chocolate"}, {"cantidad", 1}},
        {{"nombre", "Agua"}, {"cantidad", 3}}},
       {{{"nombre", "Gofre con chocolate (Nata)"}, {"cantidad", 1}}}},
      {{{{"nombre", "Agua"}, {"cantidad", 1}}}, Json::array()},
      {{{{"nombre", "Gofre con chocolate"}}}, {{{"nombre", "Gofre con chocolate"}, {"cantidad", 1}}}},
  };
  for (const auto& k : casos) EXPECT_EQ(llamada("negocio.lineasCocina", {k.lineas, kCarta}), k.cocina);
}

// The whole chain of order states is checked as one map, so a state added or removed shows up
// here.
TEST(Cocina, Sigue) {
  EXPECT_EQ(llamada("negocio.sigue", Json::array()),
            Json({{"nueva", "preparando"}, {"preparando", "lista"}, {"lista", "entregada"}}));
  // The final state and an unknown one look the same to the caller: neither has a next state.
  EXPECT_FALSE(n::sigue("entregada").has_value());
  EXPECT_FALSE(n::sigue("otra").has_value());
}

}  // namespace
