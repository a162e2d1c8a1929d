// Business rules of the front desk: PIN fingerprints and roles, typed euros, change, the mixed
// split, the payment state, sums by method, the sale record with its lines and VAT, and phones;
// each also through llamar() with the loose values the pages send.
#include "quelmo/negocio.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "quelmo/registro.hpp"

namespace {

using quelmo::Json;
namespace n = quelmo::negocio;

// The value of a call through llamar(), or the error text prefixed with "error: ".
Json llamada(const char* regla, const Json& argumentos) {
  // The arguments go through text as they would from a page, so the rule sees parsed JSON and not
  // C++ values.
  const Json r = Json::parse(quelmo::llamar(regla, argumentos.dump()));
  // Turning an error into a text lets one EXPECT_EQ check either outcome, and a failed comparison
  // prints the message of the rule.
  if (r.contains("error")) return "error: " + r["error"].get<std::string>();
  return r["ok"];
}

// ---- PINs and roles ------------------------------------------------------------------------

// Fingerprints worked out independently from the recipe (FNV-1a over the UTF-16 units of
// "{sal}:{pin}:quelmo-play", base 36): pinned here so that no change of the recipe goes unseen,
// since every PIN stored by every device of a park depends on it.
TEST(HuellaPin, ValoresFijados) {
  const struct {
    const char* pin;
    const char* sal;
    const char* huella;
  } casos[] = {
      {"1234", "e1a2b3c", "1vg60y0"},
      {"0000", "e1a2b3c", "1kskllw"},
      {"1234", "e1a2b3d", "347fzb"},  // same PIN, another member: another fingerprint
      {"4321", "elq0x9z8k", "usoi0r"},
      {"9999", "e19c6b7f0a2", "1rq7c4n"},
      {"1234", "", "1777tbz"},
      {"", "", "1mskapj"},
      {"1234", "e2", "z8lgm"},   // shorter results carry no leading zeros
      {"1234", "e2fg", "o2y7"},
      {"1234", "eñ", "5vbej1"},  // ñ is one UTF-16 unit
      {"1234", "e😀", "azzv6n"},  // beyond the basic plane: two units, as JavaScript counts them
      {"1234", "e\xff", "r0s4p"},   // a byte that is no UTF-8 counts as U+FFFD
  };
  // The direct call accepts an empty PIN or an empty sal and still gives a fingerprint. The check
  // for missing values belongs to the rule behind llamar, tested next.
  for (const auto& c : casos) {
    EXPECT_EQ(n::huellaPin(c.pin, c.sal), c.huella) << c.pin << " / " << c.sal;
  }
}

TEST(HuellaPin, PorLlamar) {
  EXPECT_EQ(llamada("negocio.huellaPin", {"1234", "e1a2b3c"}), "1vg60y0");
  // The number 1234 is turned into the text "1234" before hashing, so both forms give the same
  // fingerprint.
  EXPECT_EQ(llamada("negocio.huellaPin", {1234, "e1a2b3c"}), "1vg60y0");  // a PIN kept as a number
  // A null PIN and an absent id have their own messages, so a page can tell which of the two is
  // missing.
  EXPECT_EQ(llamada("negocio.huellaPin", {nullptr, "e1"}), "error: Falta el PIN");
  EXPECT_EQ(llamada("negocio.huellaPin", {"1234"}),
            "error: Falta el id de la persona para la huella del PIN");
}

TEST(PinValido, CuatroCifrasExactas) {
  // pin is a Json so that the table can hold numbers, lists and null as well as texts. The number
  // 123 becomes three characters and 12.34 becomes five, so neither passes.
  const struct {
    Json pin;
    bool valido;
  } casos[] = {
      {"1234", true},  {"0000", true},    {1234, true},      // a number is turned into text first
      {"123", false},  {"12345", false},  {"12a4", false},   {"12 4", false},
      {" 1234", false},  // the caller trims; spaces around are not part of a PIN
      {"", false},     {123, false},      {12.34, false},    {true, false},
      {nullptr, false}, {Json::array({1, 2, 3, 4}), false},
      {"١٢٣٤", false},  // other scripts' digits are not the pad's digits
  };
  for (const auto& c : casos) {
    // The list is spelled out with Json::array because a single Json inside braces may be copied
    // instead of wrapped, depending on the compiler.
    EXPECT_EQ(llamada("negocio.pinValido", Json::array({c.pin})), c.valido) << c.pin.dump();
  }
  // Without arguments the answer is false and not an error, which is also what a null PIN gives.
  EXPECT_FALSE(llamada("negocio.pinValido", Json::array()).get<bool>());
}

TEST(Papeles, TablaEnOrdenDeEleccion) {
  // A null secciones means no limit, which is why "duena" can see "ajustes" and "web" in the next
  // test. The comparison covers the order of the roles and of their sections, and sinCobrar
  // appears only on the roles that carry it.
  EXPECT_EQ(llamada("negocio.papeles", Json::array()), Json::parse(R"([
    {"clave":"duena","nombre":"Dueña o encargado","secciones":null},
    {"clave":"caja","nombre":"Caja",
     "secciones":["hoy","mostrador","entradas","fiestas","cafeteria","cocina","familias","caja"]},
    {"clave":"monitor","nombre":"Monitor","secciones":["hoy","mostrador","entradas","fiestas","familias"],
     "sinCobrar":true},
    {"clave":"cocina","nombre":"Cocina","secciones":["cocina"],"sinCobrar":true}])"));
}

TEST(Papeles, PuedeVer) {
  // Only a role found in the table with its own list is limited. An empty, unknown or differently
  // written role sees the section asked for, so a new limited role has to be added to the table to
  // have any effect.
  const struct {
    const char* papel;
    const char* seccion;
    bool puede;
  } casos[] = {
      {"duena", "ajustes", true},     {"duena", "web", true},        {"duena", "caja", true},
      {"caja", "caja", true},         {"caja", "cocina", true},      {"caja", "ajustes", false},
      {"caja", "web", false},         {"monitor", "familias", true}, {"monitor", "caja", false},
      {"monitor", "cafeteria", false}, {"cocina", "cocina", true},   {"cocina", "hoy", false},
      {"cocina", "", false},
      {"", "ajustes", true},          // no shift open: not in the table
      {"jefa", "ajustes", true},      // a role the table does not know
      {"Caja", "ajustes", true},      // keys are exact
  };
  for (const auto& c : casos) {
    EXPECT_EQ(n::puedeVer(c.papel, c.seccion), c.puede) << c.papel << " → " << c.seccion;
    EXPECT_EQ(llamada("negocio.puedeVer", {c.papel, c.seccion}), c.puede) << c.papel << " → " << c.seccion;
  }
  // A null role behaves like the empty one and sees everything. A null section is in no list, so
  // "monitor" is refused.
  EXPECT_TRUE(llamada("negocio.puedeVer", {nullptr, "caja"}).get<bool>());
  EXPECT_FALSE(llamada("negocio.puedeVer", {"monitor", nullptr}).get<bool>());
}

// ---- typed euros, change, mixed split ------------------------------------------------------

TEST(Centimos, EurosTecleados) {
  // The result is in cents and the first separator is taken as the decimal one: "1.200,00" reads
  // as 1.200 euros, which is 120 cents. nullopt keeps "nothing readable" apart from a typed 0,
  // which is a valid amount.
  const struct {
    const char* texto;
    std::optional<int64_t> centimos;
  } casos[] = {
      {"17,50", 1750},   {"17,5", 1750},   {"20", 2000},      {"0", 0},
      {"1.200,00", 120},  // no thousands separators: the first separator is the decimal point
      {"1,200.50", 120},
      {"12,5 €", 1250},  {"  7", 700},     {"+5", 500},       {"-3,2", -320},
      {",5", 50},        {"5,", 500},      {"1e2", 10000},    {"1,2,3", 120},
      {"1,005", 101},    {"0,005", 1},     {"0,004", 0},      {"-0,005", -1},  // exact, halves away from zero
      {"", std::nullopt},    {"abc", std::nullopt},  {"€ 5", std::nullopt}, {",", std::nullopt},
      {"- 5", std::nullopt}, {"Infinity", std::nullopt},
      {"99999999999999999999", std::nullopt},  // beyond any amount: not a number
  };
  for (const auto& c : casos) {
    EXPECT_EQ(n::centimos(c.texto), c.centimos) << c.texto;
  }
  EXPECT_EQ(llamada("negocio.centimos", {"17,5"}), 1750);
  // A number is euros too, not cents: 17.5 becomes 1750.
  EXPECT_EQ(llamada("negocio.centimos", {17.5}), 1750);  // typed into a numeric field
  // An unreadable text, a null and a boolean give null and not an error, so the page can treat
  // them as an amount not yet typed.
  EXPECT_EQ(llamada("negocio.centimos", {"abc"}), nullptr);
  EXPECT_EQ(llamada("negocio.centimos", {nullptr}), nullptr);
  EXPECT_EQ(llamada("negocio.centimos", {true}), nullptr);
}

TEST(Cambio, LoQueDevolver) {
  // An empty cambio means the cash does not reach the total, while 0 means it is exact: 1749 of
  // 1750 gives nothing, 1750 of 1750 gives 0.
  const struct {
    int64_t total, entregado;
    std::optional<int64_t> cambio;
  } casos[] = {
      {1750, 2000, 250}, {1750, 1750, 0}, {1750, 1749, std::nullopt},
      {0, 0, 0},         {1750, 0, std::nullopt},
  };
  for (const auto& c : casos) {
    EXPECT_EQ(n::cambio(c.total, c.entregado), c.cambio) << c.total << " / " << c.entregado;
  }
  EXPECT_EQ(llamada("negocio.cambio", {1750, 2000.4}), 250);  // rounded to a whole cent
  EXPECT_EQ(llamada("negocio.cambio", {1750, "2000"}), 250);
  EXPECT_EQ(llamada("negocio.cambio", {0, "nada"}), 0);         // unreadable cash counts 0
  // The same unreadable cash that was enough for a total of 0 falls short here, so the change is
  // null.
  EXPECT_EQ(llamada("negocio.cambio", {100, "nada"}), nullptr);
  // The total has no such fallback: taking an unreadable one as 0 would hand back all the cash as
  // change.
  EXPECT_EQ(llamada("negocio.cambio", {"mucho", 100}), "error: El total no es válido");
}

TEST(RepartoMixto, TieneQueCuadrarAlCentimo) {
  // falta is the total minus the sum, so it is 1 when a cent is missing and -1 when there is one
  // too many. ok needs falta to be 0 and a total above 0. Amounts are in cents here, and 499.5
  // rounds to 500.
  const struct {
    const char* caso;
    Json args;
    Json esperado;
  } casos[] = {
      {"cuadra: solo quedan las partes no nulas", {1550, {{"efectivo", 1000}, {"tarjeta", 550}, {"bizum", 0}}},
       R"({"ok":true,"suma":1550,"falta":0,"partes":{"efectivo":1000,"tarjeta":550}})"_json},
      {"un céntimo corto", {1550, {{"efectivo", 1000}, {"tarjeta", 549}}},
       R"({"ok":false,"suma":1549,"falta":1,"partes":{"efectivo":1000,"tarjeta":549}})"_json},
      {"un céntimo de más", {1550, {{"efectivo", 1000}, {"tarjeta", 551}}},
       R"({"ok":false,"suma":1551,"falta":-1,"partes":{"efectivo":1000,"tarjeta":551}})"_json},
      {"total 0 nunca cuadra", {0, Json::object()},
       R"({"ok":false,"suma":0,"falta":0,"partes":{}})"_json},
      {"negativo e ilegible cuentan 0; fracciones al céntimo",
       {500, {{"efectivo", -100}, {"tarjeta", "x"}, {"bizum", 499.5}}},
       R"({"ok":true,"suma":500,"falta":0,"partes":{"bizum":500}})"_json},
      {"métodos ajenos no cuentan", {500, {{"online", 500}}},
       R"({"ok":false,"suma":0,"falta":500,"partes":{}})"_json},
      {"sin partes", {500}, R"({"ok":false,"suma":0,"falta":500,"partes":{}})"_json},
  };
  for (const auto& c : casos) {
    // A brace list whose items are all pairs starting with a text becomes an object, and the outer
    // one stays a list because its first item is a number. That is how each args row holds a total
    // followed by the parts.
    EXPECT_EQ(llamada("negocio.repartoMixto", c.args), c.esperado) << c.caso;
  }
  // The split keeps the order of the methods, whatever order the amounts came in.
  const auto r = n::repartoMixto(600, {100, 200, 300});
  // The size is asserted first because the next lines index the parts.
  ASSERT_EQ(r.partes.size(), 3u);
  // The amounts go in without names, so the names checked here come from repartoMixto itself.
  // Parts with 0 would be left out, which is why all three amounts are above it.
  EXPECT_EQ(r.partes[0].first, "efectivo");
  EXPECT_EQ(r.partes[1].first, "tarjeta");
  EXPECT_EQ(r.partes[2].first, "bizum");
}

// ---- payment state -------------------------------------------------------------------------

TEST(EstadoPago, LineaYBotonDelCobro) {
  // The parts and the cash are texts in euros, as typed, and come back in cents: "10,00" is 1000.
  // This differs from repartoMixto, which takes cents. entregado and cambio appear only for cash
  // with something typed.
  const struct {
    const char* caso;
    Json pago;
    int64_t total;
    Json esperado;
  } casos[] = {
      {"mixto que cuadra", {{"metodo", "mixto"}, {"partes", {{"efectivo", "10,00"}, {"tarjeta", "5,50"}, {"bizum", ""}}}},
       1550, R"({"ok":true,"texto":"Cuadra con el total","partes":{"efectivo":1000,"tarjeta":550}})"_json},
      {"mixto un céntimo corto", {{"metodo", "mixto"}, {"partes", {{"efectivo", "10,00"}, {"tarjeta", "5,49"}}}},
       1550, R"({"ok":false,"texto":"Faltan 0,01 €","partes":{"efectivo":1000,"tarjeta":549}})"_json},
      {"mixto un céntimo de más", {{"metodo", "mixto"}, {"partes", {{"efectivo", "10,00"}, {"tarjeta", "5,51"}}}},
       1550, R"({"ok":false,"texto":"Sobran 0,01 €","partes":{"efectivo":1000,"tarjeta":551}})"_json},
      {"mixto sin nada escrito", {{"metodo", "mixto"}}, 1550,
       R"({"ok":false,"texto":"Faltan 15,50 €","partes":{}})"_json},
      {"mixto con total 0 nunca vale", {{"metodo", "mixto"}}, 0,
       R"({"ok":false,"texto":"Sobran 0,00 €","partes":{}})"_json},
      {"mixto con texto que no es número", {{"metodo", "mixto"}, {"partes", {{"efectivo", "diez"}, {"bizum", "15,5"}}}},
       1550, R"({"ok":true,"texto":"Cuadra con el total","partes":{"bizum":1550}})"_json},
      {"efectivo: da 20 de 17,50", {{"metodo", "efectivo"}, {"entregado", "20"}}, 1750,
       R"({"ok":true,"texto":"Cambio: 2,50 €","entregado":2000,"cambio":250})"_json},
      {"efectivo: justo", {{"metodo", "efectivo"}, {"entregado", "17,5"}}, 1750,
       R"({"ok":true,"texto":"Cambio: 0,00 €","entregado":1750,"cambio":0})"_json},
      {"efectivo: no llega", {{"metodo", "efectivo"}, {"entregado", "17"}}, 1750,
       R"({"ok":false,"texto":"No llega al total","entregado":1700,"cambio":null})"_json},
      {"efectivo: texto que no es número no entrega nada", {{"metodo", "efectivo"}, {"entregado", "veinte"}}, 1750,
       R"({"ok":false,"texto":"No llega al total","entregado":0,"cambio":null})"_json},
      {"efectivo: punto de miles", {{"metodo", "efectivo"}, {"entregado", "1.200,00"}}, 100,
       R"({"ok":true,"texto":"Cambio: 0,20 €","entregado":120,"cambio":20})"_json},
      {"efectivo sin escribir se puede cobrar", {{"metodo", "efectivo"}, {"entregado", ""}}, 1750,
       R"({"ok":true,"texto":""})"_json},
      {"efectivo con solo espacios: nada escrito", {{"metodo", "efectivo"}, {"entregado", "  "}}, 1750,
       R"({"ok":true,"texto":""})"_json},
      {"tarjeta", {{"metodo", "tarjeta"}, {"entregado", "5"}}, 1750, R"({"ok":true,"texto":""})"_json},
      {"bizum con total 0", {{"metodo", "bizum"}}, 0, R"({"ok":true,"texto":""})"_json},
      {"sin pago: tarjeta", nullptr, 1750, R"({"ok":true,"texto":""})"_json},
      {"total negativo", {{"metodo", "tarjeta"}}, -1, R"({"ok":false,"texto":""})"_json},
  };
  for (const auto& c : casos) {
    // Cash left blank can be charged, but cash typed and unreadable counts as 0 and blocks the
    // charge. Typing "1.200,00" counts as 120 cents, so against a total of 100 the change is 20.
    // For a card the cash field is ignored.
    EXPECT_EQ(llamada("negocio.estadoPago", {c.pago, c.total}), c.esperado) << c.caso;
  }
  // An unknown method is an error, while an absent payment is taken as a card.
  EXPECT_EQ(llamada("negocio.estadoPago", {{{"metodo", "cheque"}}, 100}),
            "error: Forma de pago desconocida: «cheque»");
  // The payment has to be a record: the bare name of a valid method is not accepted in its place.
  EXPECT_EQ(llamada("negocio.estadoPago", {"tarjeta", 100}), "error: El pago no es válido");
  EXPECT_EQ(llamada("negocio.estadoPago", {{{"metodo", "tarjeta"}}, "x"}), "error: El total no es válido");
}

TEST(DatosPago, CamposDeMetodoDeLaVenta) {
  const Json mixto = {{"metodo", "mixto"}, {"partes", {{"efectivo", "10,00"}, {"tarjeta", "5,50"}, {"bizum", ""}}}};
  // The empty bizum text leaves no part behind, and the typed euros become cents, so the result
  // has the shape that the sale record keeps.
  EXPECT_EQ(llamada("negocio.datosPago", {mixto, 1550}),
            R"({"metodo":"mixto","partes":{"efectivo":1000,"tarjeta":550}})"_json);
  // The cash handed over is used for the change and is not part of the sale, so only the method
  // remains.
  EXPECT_EQ(llamada("negocio.datosPago", {{{"metodo", "efectivo"}, {"entregado", "20"}}, 1750}),
            R"({"metodo":"efectivo"})"_json);
  EXPECT_EQ(llamada("negocio.datosPago", {nullptr, 1750}), R"({"metodo":"tarjeta"})"_json);
  EXPECT_EQ(llamada("negocio.datosPago", {{{"metodo", "online"}}, 1750}),
            "error: Forma de pago desconocida: «online»");  // never taken at the desk
}

// ---- sums and texts of sales ---------------------------------------------------------------

TEST(SumarPorMetodo, MixtoRepartidoYMetodosNuevos) {
  // The four usual methods are present with 0 even when there are no sales, so a reader of the
  // sums need not check for them.
  EXPECT_EQ(llamada("negocio.sumarPorMetodo", {Json::array()}),
            R"({"efectivo":0,"tarjeta":0,"bizum":0,"online":0})"_json);
  // A missing list counts as an empty one.
  EXPECT_EQ(llamada("negocio.sumarPorMetodo", Json::array()),
            R"({"efectivo":0,"tarjeta":0,"bizum":0,"online":0})"_json);
  const Json ventas = R"([
    {"total":1000,"metodo":"efectivo"},
    {"total":"550","metodo":"tarjeta"},
    {"total":500,"metodo":"mixto","partes":{"efectivo":300,"bizum":200}},
    {"total":2000,"metodo":"online"},
    {"total":100,"metodo":"vale"},
    {"total":700},
    "no es una venta",
    {"total":900,"metodo":"mixto"}
  ])"_json;
  // Cash is 1000 + 300 from the mixed sale, and bizum gets its other 200. The sale without a
  // method (700) and the mixed one without parts (900) add to no method, so these sums can be
  // lower than the total sold. "vale" gets an entry of its own.
  EXPECT_EQ(llamada("negocio.sumarPorMetodo", Json::array({ventas})),
            R"({"efectivo":1300,"tarjeta":550,"bizum":200,"online":2000,"vale":100})"_json);
}

TEST(TextoMetodo, ComoSeEscribeLaFormaDePago) {
  // The parts are written in the order cash, card, bizum, not in the order they are stored, and an
  // amount kept as the text "500" reads as 500 cents. A mixed sale without parts has only its
  // method to show.
  const struct {
    Json venta;
    const char* texto;
  } casos[] = {
      {R"({"metodo":"tarjeta"})"_json, "tarjeta"},
      {R"({"metodo":"online"})"_json, "online"},
      {R"({"metodo":"mixto","partes":{"bizum":200,"efectivo":500}})"_json, "efectivo 5,00 € + bizum 2,00 €"},
      {R"({"metodo":"mixto","partes":{"tarjeta":1050,"efectivo":"500"}})"_json, "efectivo 5,00 € + tarjeta 10,50 €"},
      {R"({"metodo":"mixto"})"_json, "mixto"},
      {R"({})"_json, ""},
      {nullptr, ""},
  };
  // A null sale gives an empty text, through the direct call and through llamar alike.
  for (const auto& c : casos) {
    EXPECT_EQ(n::textoMetodo(c.venta), c.texto) << c.venta.dump();
    EXPECT_EQ(llamada("negocio.textoMetodo", Json::array({c.venta})), c.texto) << c.venta.dump();
  }
}

// ---- the sale record -----------------------------------------------------------------------

const Json kProductos = R"([
  {"id":"pr1","nombre":"Zumo de naranja","cat":"Bebidas","precio":250,"iva":10},
  {"id":"pr2","nombre":"Gofre con chocolate","cat":"Comida","precio":380,"iva":10},
  {"id":"pr3","nombre":"Pulsera luminosa","cat":"","precio":300,"iva":21}
])"_json;

// The input literal uses the delimiter j because the product name with its extras ends in a
// parenthesis and a quote, which would close a plain raw string early.
TEST(RegistroVenta, SalidaConLineasEIva) {
  // A child's exit: the stay, then the café written down to the wristband, one line with an
  // extra: recorded under the product's base name, with the product's category.
  const Json datos = R"j({
    "id":"v1","hora":1765645200000,"cajero":"Marta","total":1810,"metodo":"efectivo",
    "modulo":"Entradas","quien":"Lucas","familia":"f1",
    "lineas":[
      {"nombre":"Estancia Lucas","precio":1050,"iva":21,"cantidad":1},
      {"nombre":"Zumo de naranja","precio":250,"iva":10,"cantidad":1},
      {"nombre":"Gofre con chocolate (Nata, Fresas)","base":"Gofre con chocolate","precio":510,"iva":"10",
       "cantidad":1,"partes":[]}
    ]})j"_json;
  // Lines are grouped by rate, lowest first. At 10 %, 250 + 510 = 760 gives a base of 691 and a
  // cuota of 69; at 21 %, 1050 gives 868 and 182. Together they make the 1810 of the total. The
  // rate written as "10" joins the group of the number 10.
  EXPECT_EQ(llamada("negocio.registroVenta", {datos, kProductos}), R"({
    "id":"v1","hora":1765645200000,"cajero":"Marta","total":1810,"metodo":"efectivo",
    "modulo":"Entradas","quien":"Lucas","familia":"f1",
    "iva":[{"iva":10,"base":691,"cuota":69},{"iva":21,"base":868,"cuota":182}],
    "lineas":[
      {"n":"Estancia Lucas","c":1,"t":1050,"iva":21},
      {"n":"Zumo de naranja","c":1,"t":250,"iva":10,"cat":"Bebidas"},
      {"n":"Gofre con chocolate","c":1,"t":510,"iva":10,"cat":"Comida"}
    ]})"_json);
}

TEST(RegistroVenta, LineasCortas) {
  // t is the amount of the whole line, so 3 units at 250 give 750, and a missing cantidad counts
  // as 1. The category is looked up by name among the products unless the line brings its own;
  // when none is found or it is empty, "cat" is left out.
  const struct {
    const char* caso;
    Json linea;
    Json corta;
  } casos[] = {
      {"cantidad por precio", R"({"nombre":"Zumo de naranja","precio":250,"iva":10,"cantidad":3})"_json,
       R"({"n":"Zumo de naranja","c":3,"t":750,"iva":10,"cat":"Bebidas"})"_json},
      {"la categoría propia manda", R"({"nombre":"Zumo de naranja","precio":250,"iva":10,"cantidad":1,"cat":"Menús"})"_json,
       R"({"n":"Zumo de naranja","c":1,"t":250,"iva":10,"cat":"Menús"})"_json},
      {"producto sin categoría", R"({"nombre":"Pulsera luminosa","precio":300,"iva":21,"cantidad":1})"_json,
       R"({"n":"Pulsera luminosa","c":1,"t":300,"iva":21})"_json},
      {"números escritos como texto, sin cantidad", R"({"nombre":"Agua","precio":"150","iva":"10"})"_json,
       R"({"n":"Agua","c":1,"t":150,"iva":10})"_json},
      {"IVA con decimales", R"({"nombre":"Pan","precio":100,"iva":5.5,"cantidad":1})"_json,
       R"({"n":"Pan","c":1,"t":100,"iva":5.5})"_json},
      {"base vacía: cuenta el nombre", R"({"nombre":"Zumo de naranja","base":"","precio":250,"iva":10})"_json,
       R"({"n":"Zumo de naranja","c":1,"t":250,"iva":10,"cat":"Bebidas"})"_json},
  };
  for (const auto& c : casos) {
    // The total is 1 in all the rows although the lines add up to other amounts: registroVenta
    // does not compare them, so each row can test its line alone.
    const Json datos = {{"id", "v"}, {"hora", 1}, {"total", 1}, {"metodo", "tarjeta"}, {"lineas", Json::array({c.linea})}};
    const Json venta = llamada("negocio.registroVenta", {datos, kProductos});
    // On an error llamada returns a text, which cannot be indexed by "lineas"; the assertion stops
    // there and prints the message.
    ASSERT_TRUE(venta.is_object()) << c.caso << ": " << venta.dump();
    EXPECT_EQ(venta["lineas"], Json::array({c.corta})) << c.caso;
  }
}

// Without lines the keys iva and lineas are absent, not empty, and so is familia when it is not
// given. A missing cajero is written as an empty text. Numbers that arrive as texts, such as the
// hour, the total and a part, are stored as integers.
TEST(RegistroVenta, SinLineasYPagoMixto) {
  // A party deposit: no lines, so neither breakdown nor lines; the cashier may be empty.
  EXPECT_EQ(llamada("negocio.registroVenta",
                    Json::array({R"({"id":"v2","hora":"1765645200000","total":"5000","metodo":"tarjeta",
                         "modulo":"Fiestas","quien":"Señal Lucas","lineas":[]})"_json})),
            R"({"id":"v2","hora":1765645200000,"cajero":"","total":5000,"metodo":"tarjeta",
                "modulo":"Fiestas","quien":"Señal Lucas"})"_json);
  // A mixed payment keeps only its non-zero parts, in whole cents.
  EXPECT_EQ(llamada("negocio.registroVenta",
                    Json::array({R"({"id":"v3","hora":1,"cajero":"Ana","total":1550,"metodo":"mixto",
                         "partes":{"efectivo":1000,"tarjeta":"550","bizum":0},
                         "modulo":"Cafetería","quien":"Barra"})"_json})),
            R"({"id":"v3","hora":1,"cajero":"Ana","total":1550,"metodo":"mixto",
                "partes":{"efectivo":1000,"tarjeta":550},"modulo":"Cafetería","quien":"Barra"})"_json);
}

TEST(RegistroVenta, DatosQueNoSirven) {
  // This record is valid as it stands, so each case below fails for the one thing it changes.
  const Json buena = R"({"id":"v","hora":1,"total":100,"metodo":"tarjeta"})"_json;
  // Works on a copy of buena, and a null value removes the field instead of storing a null.
  const auto con = [&buena](const char* campo, const Json& valor) {
    Json d = buena;
    if (valor.is_null()) {
      d.erase(campo);
    } else {
      d[campo] = valor;
    }
    return d;
  };
  // The parts 150 and -50 do add up to 100, so the sign has to be checked apart from the sum. The
  // impossible line is 2^62 times 4, which is 2^64: beyond int64, and in wrapped arithmetic it
  // would come out as 0, so it has to be caught before it is used.
  const struct {
    const char* caso;
    Json datos;
    const char* error;
  } casos[] = {
      {"no es un registro", "venta", "Los datos de la venta no son válidos"},
      {"sin id", con("id", nullptr), "Falta el id de la venta"},
      {"id vacío", con("id", ""), "Falta el id de la venta"},
      {"sin hora", con("hora", nullptr), "Falta la hora de la venta"},
      {"total ilegible", con("total", "mucho"), "El total de la venta no es válido"},
      {"sin total", con("total", nullptr), "El total de la venta no es válido"},
      {"sin método", con("metodo", nullptr), "Falta la forma de pago de la venta"},
      {"mixto sin reparto", con("metodo", "mixto"), "Falta el reparto del pago mixto"},
      {"mixto que no cuadra",
       [&] { Json d = con("metodo", "mixto"); d["partes"] = {{"efectivo", 50}, {"tarjeta", 49}}; return d; }(),
       "El reparto del pago mixto no cuadra con el total"},
      {"mixto con parte negativa",
       [&] { Json d = con("metodo", "mixto"); d["partes"] = {{"efectivo", 150}, {"tarjeta", -50}}; return d; }(),
       "El reparto del pago mixto no es válido"},
      {"línea imposible",
       [&] { Json d = buena; d["lineas"] = {{{"nombre", "x"}, {"precio", 4611686018427387904LL}, {"cantidad", 4}}}; return d; }(),
       "El importe de una línea está fuera de rango"},
  };
  for (const auto& c : casos) {
    // The message is compared in full, because two different faults in the same field have
    // different texts, as with a mixed payment that has no parts and one whose parts do not add
    // up.
    EXPECT_EQ(llamada("negocio.registroVenta", Json::array({c.datos})), std::string("error: ") + c.error) << c.caso;
  }
}

// ---- phones --------------------------------------------------------------------------------

struct CasoTel {
  const char* tel;
  const char* esperado;  // nullptr: no valid number
};

TEST(TelWa, NumerosDeWhatsApp) {
  // The leading 00 has to go before the digits are counted: "00600112233" has eleven as typed and
  // would pass for an international number, but nine remain and it gets 34 in front. Eleven to
  // fifteen digits are kept as they are.
  const CasoTel casos[] = {
      {"600 11 22 33", "34600112233"},      // nine digits: Spanish, 34 in front
      {"+34 600-11-22-33", "34600112233"},  // already international
      {"0034600112233", "34600112233"},     // 00 dropped, eleven digits stay
      {"0044 7700 900123", "447700900123"},
      {"00600112233", "34600112233"},       // 00 dropped leaves nine: Spanish
      {"123456789012345", "123456789012345"},  // fifteen digits: the longest valid
      {"1234567890123456", nullptr},        // sixteen: too long
      {"6001122334", nullptr},              // ten digits: neither Spanish nor international
      {"612", nullptr},
      {"", nullptr},
      {"sin teléfono", nullptr},
  };
  for (const auto& c : casos) {
    const auto r = quelmo::negocio::telWa(c.tel);
    // The two outcomes are checked apart because an empty optional cannot be dereferenced to
    // compare its text.
    if (c.esperado == nullptr) {
      EXPECT_FALSE(r.has_value()) << c.tel;
    } else {
      ASSERT_TRUE(r.has_value()) << c.tel;
      EXPECT_EQ(*r, c.esperado) << c.tel;
    }
  }
}

TEST(TelWa, PorLlamar) {
  // A phone that is not valid gives null inside "ok", not an error, and so does a missing one. A
  // record is not searched for its tel field: the phone itself has to be the argument.
  const struct {
    const char* argumentos;
    const char* respuesta;
  } casos[] = {
      {R"(["600 11 22 33"])", R"({"ok":"34600112233"})"},
      {R"([600112233])", R"({"ok":"34600112233"})"},  // stored as a number
      {R"(["12"])", R"({"ok":null})"},
      {R"([null])", R"({"ok":null})"},
      {R"([])", R"({"ok":null})"},
      {R"([{"tel":"600112233"}])", R"({"ok":null})"},
  };
  for (const auto& c : casos) {
    // The answer is compared as raw text, so this also fixes how it is written, without spaces.
    EXPECT_EQ(quelmo::llamar("negocio.telWa", c.argumentos), c.respuesta) << c.argumentos;
  }
}

}  // namespace
