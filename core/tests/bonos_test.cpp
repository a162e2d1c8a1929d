// Family passes: every worked example on the example weekend rate, the order in which passes
// are used, the day keys per child and date, the 60 kept days, the texts, and loose records
// through llamar().
#include "quelmo/bonos.hpp"

#include <gtest/gtest.h>

#include <string>

#include "quelmo/registro.hpp"

namespace {

using quelmo::Json;

// With 5 courtesy minutes, a stay of 65 bills as 60 and costs 650, one of 66 bills as 61 and costs
// 1050, and one of 126 bills as 121, so it pays the last tier plus one started block of 30: 1050 +
// 300 = 1350. Both tier prices lie above the minimum of 600, so that minimum never alters an
// expected price in these tables.
const Json kFinde = R"({"nombre":"Fin de semana","cortesia":5,"minimo":600,
  "tramos":[{"hasta":60,"precio":650},{"hasta":120,"precio":1050}],"extraCada":30,"extraPrecio":300})"_json;
// The tables below write this date out in their used-day keys, so changing it here means changing
// those keys too.
constexpr const char* kHoy = "2026-12-13";

// Sends the arguments as JSON text and folds both outcomes into one value: the result itself, or a
// string starting with "error: ". That lets a table row expect a failure and a result through the
// same comparison.
Json llamada(const char* regla, const Json& argumentos) {
  const Json r = Json::parse(quelmo::llamar(regla, argumentos.dump()));
  // The error has to be ruled out first, because reading a missing key from a const Json is
  // undefined.
  if (r.contains("error")) return "error: " + r["error"].get<std::string>();
  return r["ok"];
}

// Fixes the rate and the date so that a case varies only the children, the family and the switch.
// A default of null stands for a switch that was not given, which the rule treats as on.
Json cobro(const Json& ninos, const Json& familia, const Json& usar = nullptr) {
  return llamada("bonos.cobroConBonos", {ninos, familia, kFinde, kHoy, usar});
}

// One row of input and expected outcome. The family and the children go in as loosely as a page
// might send them, while the expected values are the normalised ones that come back.
struct Caso {
  const char* caso;
  Json familia;
  Json ninos;
  // One entry per child, in the order given. `minBono` is what the minutes pass contributed, and
  // `precio` is what is still owed after that.
  Json detalle;
  // The balances left after all the children, with all four fields present even when the family
  // omitted them or was null.
  Json bonos;
};

// Must return void, because ASSERT_TRUE leaves by a plain return. A failed row therefore ends only
// its own check, and the loop that called it goes on to the next row.
void comprobar(const Caso& c, const Json& usar = nullptr) {
  const Json r = cobro(c.ninos, c.familia, usar);
  // A refused call arrives here as a string, and indexing a string by key would throw; this stops
  // first and prints the error text instead.
  ASSERT_TRUE(r.is_object()) << c.caso << ": " << r.dump();
  // Whole JSON values are compared, so a missing, extra or differently typed field inside an entry
  // fails the row as well.
  EXPECT_EQ(r["detalle"], c.detalle) << c.caso;
  EXPECT_EQ(r["bonos"], c.bonos) << c.caso;
}

// Follows the pass minutes into the price. A pass of 60 against a stay of 66 leaves 6, the
// courtesy lowers that to 1, and the first tier costs 650; a stay of 64 leaves 4, which bills as 0
// and still costs 650. A stay wholly covered must cost 0, although pricing zero minutes with this
// rate would give 650.
TEST(CobroConBonos, EjemplosResueltos) {
  const Caso casos[] = {
      {"60 min de bono, 66 de estancia: quedan 6 por cobrar, primer tramo",
       R"({"bonoMin":60})"_json, R"([{"nombre":"Lucas","minutos":66}])"_json,
       R"([{"nombre":"Lucas","minutos":66,"precio":650,"cubre":"minutos","minBono":60}])"_json,
       R"({"bonoDias":0,"bonoEntradas":0,"bonoMin":0,"diasUsados":[]})"_json},
      {"60 min de bono, 64 de estancia: quedan 4, también primer tramo",
       R"({"bonoMin":60})"_json, R"([{"nombre":"Lucas","minutos":64}])"_json,
       R"([{"nombre":"Lucas","minutos":64,"precio":650,"cubre":"minutos","minBono":60}])"_json,
       R"({"bonoDias":0,"bonoEntradas":0,"bonoMin":0,"diasUsados":[]})"_json},
      {"120 min de bono, 66 de estancia: todo del bono",
       R"({"bonoMin":120})"_json, R"([{"nombre":"Lucas","minutos":66}])"_json,
       R"([{"nombre":"Lucas","minutos":66,"precio":0,"cubre":"minutos","minBono":66}])"_json,
       R"({"bonoDias":0,"bonoEntradas":0,"bonoMin":54,"diasUsados":[]})"_json},
      {"1 día y 2 entradas, dos niños juntos: un día y una entrada",
       R"({"bonoDias":1,"bonoEntradas":2})"_json,
       R"([{"nombre":"Lucas","minutos":70},{"nombre":"Vera","minutos":70}])"_json,
       R"([{"nombre":"Lucas","minutos":70,"precio":0,"cubre":"dia","minBono":0},
           {"nombre":"Vera","minutos":70,"precio":0,"cubre":"entrada","minBono":0}])"_json,
       R"({"bonoDias":0,"bonoEntradas":1,"bonoMin":0,"diasUsados":["2026-12-13:Lucas"]})"_json},
      {"día ya pagado hoy por el mismo niño: nada se gasta",
       R"({"bonoDias":0,"diasUsados":["2026-12-13:Lucas"]})"_json, R"([{"nombre":"Lucas","minutos":30}])"_json,
       R"([{"nombre":"Lucas","minutos":30,"precio":0,"cubre":"dia","minBono":0}])"_json,
       R"({"bonoDias":0,"bonoEntradas":0,"bonoMin":0,"diasUsados":["2026-12-13:Lucas"]})"_json},
      {"sin bonos: precio entero",
       R"({})"_json, R"([{"nombre":"Lucas","minutos":70}])"_json,
       R"([{"nombre":"Lucas","minutos":70,"precio":1050,"cubre":null,"minBono":0}])"_json,
       R"({"bonoDias":0,"bonoEntradas":0,"bonoMin":0,"diasUsados":[]})"_json},
  };
  for (const auto& c : casos) comprobar(c);
}

// Pins the order of use: a day already used today, then a new day, an entry, minutes, and money
// last. The balances run on from child to child, so 100 pass minutes give the first stay its 80
// and leave 20 for the second, whose other 60 bill as 55 and cost 650.
TEST(CobroConBonos, OrdenYClavesPorNino) {
  // The loose rows show the rounding: 65.9 minutes count as 65 and cost 650, -3 counts as 0 and
  // still pays the first tier, and "1,9" entries are worth one, so the second child pays.
  const Caso casos[] = {
      {"dos hermanos con el mismo nombre comparten la clave del día",
       R"({"bonoDias":2})"_json, R"([{"nombre":"Leo","minutos":40},{"nombre":"Leo","minutos":90}])"_json,
       R"([{"nombre":"Leo","minutos":40,"precio":0,"cubre":"dia","minBono":0},
           {"nombre":"Leo","minutos":90,"precio":0,"cubre":"dia","minBono":0}])"_json,
       R"({"bonoDias":1,"bonoEntradas":0,"bonoMin":0,"diasUsados":["2026-12-13:Leo"]})"_json},
      {"el día de un hermano no cubre a otro: gasta un día nuevo",
       R"({"bonoDias":1,"diasUsados":["2026-12-13:Lucas"]})"_json, R"([{"nombre":"Vera","minutos":40}])"_json,
       R"([{"nombre":"Vera","minutos":40,"precio":0,"cubre":"dia","minBono":0}])"_json,
       R"({"bonoDias":0,"bonoEntradas":0,"bonoMin":0,"diasUsados":["2026-12-13:Lucas","2026-12-13:Vera"]})"_json},
      {"el día de ayer no cubre hoy",
       R"({"diasUsados":["2026-12-12:Lucas"]})"_json, R"([{"nombre":"Lucas","minutos":40}])"_json,
       R"([{"nombre":"Lucas","minutos":40,"precio":650,"cubre":null,"minBono":0}])"_json,
       R"({"bonoDias":0,"bonoEntradas":0,"bonoMin":0,"diasUsados":["2026-12-12:Lucas"]})"_json},
      {"entrada primero, luego minutos; lo que queda se cobra desde el primer tramo",
       R"({"bonoEntradas":1,"bonoMin":60})"_json,
       R"([{"nombre":"Lucas","minutos":70},{"nombre":"Vera","minutos":70}])"_json,
       R"([{"nombre":"Lucas","minutos":70,"precio":0,"cubre":"entrada","minBono":0},
           {"nombre":"Vera","minutos":70,"precio":650,"cubre":"minutos","minBono":60}])"_json,
       R"({"bonoDias":0,"bonoEntradas":0,"bonoMin":0,"diasUsados":[]})"_json},
      {"bono de minutos más corto que la estancia: nunca por minuto",
       R"({"bonoMin":30})"_json, R"([{"nombre":"Lucas","minutos":100}])"_json,
       R"([{"nombre":"Lucas","minutos":100,"precio":1050,"cubre":"minutos","minBono":30}])"_json,
       R"({"bonoDias":0,"bonoEntradas":0,"bonoMin":0,"diasUsados":[]})"_json},
      {"los minutos los reparte el primero que sale",
       R"({"bonoMin":100})"_json, R"([{"nombre":"Lucas","minutos":80},{"nombre":"Vera","minutos":80}])"_json,
       R"([{"nombre":"Lucas","minutos":80,"precio":0,"cubre":"minutos","minBono":80},
           {"nombre":"Vera","minutos":80,"precio":650,"cubre":"minutos","minBono":20}])"_json,
       R"({"bonoDias":0,"bonoEntradas":0,"bonoMin":0,"diasUsados":[]})"_json},
      {"minutos con fracción hacia abajo, negativos a 0",
       R"({})"_json, R"([{"nombre":"A","minutos":65.9},{"nombre":"B","minutos":-3},{"nombre":"C","minutos":"66"}])"_json,
       R"([{"nombre":"A","minutos":65,"precio":650,"cubre":null,"minBono":0},
           {"nombre":"B","minutos":0,"precio":650,"cubre":null,"minBono":0},
           {"nombre":"C","minutos":66,"precio":1050,"cubre":null,"minBono":0}])"_json,
       R"({"bonoDias":0,"bonoEntradas":0,"bonoMin":0,"diasUsados":[]})"_json},
      {"saldos escritos como texto y con fracción",
       R"({"bonoDias":"0","bonoEntradas":"1,9","bonoMin":null,"diasUsados":"no es una lista"})"_json,
       R"([{"nombre":"Lucas","minutos":40},{"nombre":"Vera","minutos":40}])"_json,
       R"([{"nombre":"Lucas","minutos":40,"precio":0,"cubre":"entrada","minBono":0},
           {"nombre":"Vera","minutos":40,"precio":650,"cubre":null,"minBono":0}])"_json,
       R"({"bonoDias":0,"bonoEntradas":0,"bonoMin":0,"diasUsados":[]})"_json},
      {"sin familia", nullptr, R"([{"nombre":"Lucas","minutos":126}])"_json,
       R"([{"nombre":"Lucas","minutos":126,"precio":1350,"cubre":null,"minBono":0}])"_json,
       R"({"bonoDias":0,"bonoEntradas":0,"bonoMin":0,"diasUsados":[]})"_json},
      {"nadie sale", R"({"bonoMin":60})"_json, Json::array(), Json::array(),
       R"({"bonoDias":0,"bonoEntradas":0,"bonoMin":60,"diasUsados":[]})"_json},
  };
  for (const auto& c : casos) comprobar(c);
}

// Lucas already has a key for today, which would cover him with the switch on. Here he must pay
// 1050 for 66 minutes, and no balance may move.
TEST(CobroConBonos, SinUsarElBono) {
  // With the switch off every stay is charged in full and the balances come back as they were.
  const Caso c = {"usar = false", R"({"bonoDias":1,"bonoEntradas":2,"bonoMin":120,"diasUsados":["2026-12-13:Lucas"]})"_json,
                  R"([{"nombre":"Lucas","minutos":66},{"nombre":"Vera","minutos":30}])"_json,
                  R"([{"nombre":"Lucas","minutos":66,"precio":1050,"cubre":null,"minBono":0},
                      {"nombre":"Vera","minutos":30,"precio":650,"cubre":null,"minBono":0}])"_json,
                  R"({"bonoDias":1,"bonoEntradas":2,"bonoMin":120,"diasUsados":["2026-12-13:Lucas"]})"_json};
  comprobar(c, false);
  // The switch may also arrive as text, and "false" has to turn it off just as the boolean does.
  comprobar(c, "false");
  // Not given (null) means the passes are used.
  EXPECT_EQ(cobro(c.ninos, c.familia)["detalle"][0]["cubre"], "dia");
}

// Fills the list to its limit and then spends a day, so that adding the new key forces the oldest
// one out.
TEST(CobroConBonos, QuedanLosUltimos60Dias) {
  // The single day is what gets Lucas a new key; with no passes he would pay and the list would
  // stay at 60.
  Json familia = {{"bonoDias", 1}, {"diasUsados", Json::array()}};
  // The numbers run on to 60, past any real day of October, so this also relies on stored keys
  // being kept without checking their dates.
  for (int i = 1; i <= 60; ++i) familia["diasUsados"].push_back("2026-10-" + std::to_string(i) + ":Lucas");
  const Json r = cobro(R"([{"nombre":"Lucas","minutos":10}])"_json, familia);
  const Json& dias = r["bonos"]["diasUsados"];
  // Has to hold before front() and back() are used, since both are undefined on an empty array.
  ASSERT_EQ(dias.size(), 60u);  // the 61st day pushed the oldest out
  EXPECT_EQ(dias.front(), "2026-10-2:Lucas");
  EXPECT_EQ(dias.back(), "2026-12-13:Lucas");
}

// Each row spoils one argument and keeps the others usable, so the expected message can come from
// that argument alone. An empty list of children is valid, which is why the later rows can use it.
TEST(CobroConBonos, LlamadasQueNoSirven) {
  const struct {
    const char* caso;
    // A list may be shorter than the rule's full set of arguments: the row that stops after the
    // rate gets the same message as a badly written date.
    Json args;
    const char* error;
  } casos[] = {
      {"sin niños", {nullptr, Json::object(), kFinde, kHoy}, "Faltan los niños que salen"},
      {"niño que no es registro", {Json::array({"Lucas"}), Json::object(), kFinde, kHoy},
       "Un niño de la lista no es válido"},
      {"familia que no es registro", {Json::array(), "f1", kFinde, kHoy}, "La familia no es válida"},
      {"sin tarifa", {Json::array(), Json::object(), nullptr, kHoy}, "La tarifa no es válida"},
      {"tarifa sin tramos", {Json::array(), Json::object(), {{"tramos", Json::array()}}, kHoy},
       "La tarifa no tiene tramos de precio"},
      {"fecha mal escrita", {Json::array(), Json::object(), kFinde, "13/12/2026"}, "Fecha no válida"},
      {"sin fecha", {Json::array(), Json::object(), kFinde}, "Fecha no válida"},
  };
  for (const auto& c : casos) {
    EXPECT_EQ(llamada("bonos.cobroConBonos", c.args), std::string("error: ") + c.error) << c.caso;
  }
  // Without passes in use the date plays no part and may be missing.
  EXPECT_EQ(llamada("bonos.cobroConBonos", {R"([{"nombre":"A","minutos":70}])"_json, nullptr, kFinde, nullptr, false})
                ["detalle"][0]["precio"],
            1050);
}

// Asks whether a family has anything to use, both with and without a date. A balance counts from
// one whole unit up, so 0.5 minutes and -10 give false. The key with "2026-12-130" begins with
// today's date but belongs to another day, so matching the date alone, without the colon after it,
// would be wrong.
TEST(TieneBono, SaldosYDiasUsados) {
  const struct {
    Json familia;
    bool sinFecha;  // any used day counts
    bool hoy;       // only today's used days count
  } casos[] = {
      {nullptr, false, false},
      {R"({})"_json, false, false},
      {R"({"bonoDias":0,"bonoEntradas":0,"bonoMin":0,"diasUsados":[]})"_json, false, false},
      {R"({"bonoDias":1})"_json, true, true},
      {R"({"bonoEntradas":"2"})"_json, true, true},
      {R"({"bonoMin":1})"_json, true, true},
      {R"({"bonoMin":0.5})"_json, false, false},  // half a minute is nothing to spend
      {R"({"bonoMin":-10})"_json, false, false},
      {R"({"diasUsados":["2026-12-13:Lucas"]})"_json, true, true},
      {R"({"diasUsados":["2026-12-12:Lucas"]})"_json, true, false},
      {R"({"diasUsados":["2026-12-130:Lucas"]})"_json, true, false},
  };
  for (const auto& c : casos) {
    // Without a date, yesterday's key is enough for true; the next call passes today and expects
    // false for that same family.
    EXPECT_EQ(llamada("bonos.tieneBono", Json::array({c.familia})), c.sinFecha) << c.familia.dump();
    EXPECT_EQ(llamada("bonos.tieneBono", {c.familia, kHoy}), c.hoy) << c.familia.dump();
  }
  // Null is accepted as no family, but any other value that is not a record is refused.
  EXPECT_EQ(llamada("bonos.tieneBono", {"f1"}), "error: La familia no es válida");
  // A date that is given must be well formed, even when the family has no used days to compare it
  // with.
  EXPECT_EQ(llamada("bonos.tieneBono", {Json::object(), "hoy"}), "error: Fecha no válida");
}

// Balances of zero drop out together with their separator, and a count of 1 takes the singular for
// days and entries, while "min" does not change. A family with only used days gets an empty text,
// although tieneBono answers true for it.
TEST(TextoBonos, LoQueLeQueda) {
  const struct {
    Json familia;
    const char* texto;
  } casos[] = {
      {R"({"bonoDias":3,"bonoEntradas":8,"bonoMin":120})"_json, "3 días · 8 entradas · 120 min"},
      {R"({"bonoDias":1})"_json, "1 día"},
      {R"({"bonoEntradas":1,"bonoMin":1})"_json, "1 entrada · 1 min"},
      {R"({"bonoDias":2,"bonoMin":45})"_json, "2 días · 45 min"},
      {R"({"bonoMin":"300"})"_json, "300 min"},
      {R"({"bonoDias":0,"bonoEntradas":0,"bonoMin":0,"diasUsados":["2026-12-13:Lucas"]})"_json, ""},
      {R"({})"_json, ""},
      {nullptr, ""},
  };
  for (const auto& c : casos) {
    EXPECT_EQ(llamada("bonos.textoBonos", Json::array({c.familia})), c.texto) << c.familia.dump();
  }
}

}  // namespace
