// Stay pricing: every worked example of the rates, the edges around tier and block boundaries,
// caps and minimums, the VAT breakdown, the euro text, the rate editor, and loose records
// through llamar().
#include "quelmo/tarifas.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "quelmo/registro.hpp"

namespace {

using quelmo::Json;
namespace t = quelmo::tarifas;

// The example park's pair, also the starting pair of every new park.
const char* const kLaborable = R"({"nombre":"Tarde de diario","cortesia":5,"minimo":500,
  "tramos":[{"hasta":60,"precio":550},{"hasta":120,"precio":900}],"extraCada":30,"extraPrecio":250})";
// Amounts are in cents. With 5 minutes of courtesy this rate charges 650 up to minute 65, 1050 up
// to 125, and then 300 for each 30-minute block begun. The minimum of 600 lies under the first
// tier, so it has no effect until a test lowers that price.
const char* const kFinde = R"({"nombre":"Fin de semana","cortesia":5,"minimo":600,
  "tramos":[{"hasta":60,"precio":650},{"hasta":120,"precio":1050}],"extraCada":30,"extraPrecio":300})";

// Reads a rate the way the rules do. It uses EXPECT because ASSERT cannot be used in a function
// that returns a value; a failed read is reported and the test goes on with an empty rate.
t::Tarifa tarifa(const char* json) {
  auto r = t::leerTarifa(Json::parse(json));
  EXPECT_TRUE(r.has_value());
  return r.value_or(t::Tarifa{});
}

// The worked examples on the weekend rate: elapsed minutes, price, countdown.
TEST(PrecioEstancia, EjemplosDelFinDeSemana) {
  const t::Tarifa finde = tarifa(kFinde);
  const struct {
    // Fractions of a minute are dropped before pricing, so 64.9 counts as 64.
    double minutos;
    int64_t precio;
    // Whole minutes until the price next rises, counted after taking off the courtesy but never
    // going below 0: at 0 it is 60, not 65, and at 30 it is 60 - 25 = 35. On a boundary the price
    // is still the lower one while the countdown already measures the next stretch: minute 65
    // costs 650 and shows 60.
    int64_t cuentaAtras;
  } casos[] = {
      {0, 650, 60},    {30, 650, 35},    {59, 650, 6},     {64.9, 650, 1},
      {65, 650, 60},   {66, 1050, 59},   {124, 1050, 1},   {125, 1050, 30},
      {126, 1350, 29}, {155, 1350, 30},  {156, 1650, 29},  {240, 2250, 5},
  };
  for (const auto& c : casos) {
    EXPECT_EQ(t::precioEstancia(c.minutos, finde), c.precio) << c.minutos << " min";
    EXPECT_EQ(t::minutosHastaSiguienteTramo(c.minutos, finde), c.cuentaAtras) << c.minutos << " min";
  }
}

// Weekday: 550 up to 65 minutes, 900 from 66 to 125, 1150 from 126 to 155, 1400 from 156 to 185.
TEST(PrecioEstancia, TramosDelDiario) {
  const t::Tarifa laborable = tarifa(kLaborable);
  const struct {
    double desde, hasta;
    int64_t precio;
  } franjas[] = {{0, 65, 550}, {66, 125, 900}, {126, 155, 1150}, {156, 185, 1400}};
  for (const auto& f : franjas) {
    // A step of 0.5 is exact in binary, so the loop lands precisely on the last minute of each
    // range instead of drifting past it.
    for (double m = f.desde; m <= f.hasta; m += 0.5) {
      EXPECT_EQ(t::precioEstancia(m, laborable), f.precio) << m << " min";
    }
  }
  // 185.99 counts as 185; less 5 of courtesy and the 120 of the tiers, it leaves 60 minutes, two
  // blocks: 900 + 2 * 250. Minute 186 begins a third block and gives 1650.
  EXPECT_EQ(t::precioEstancia(185.99, laborable), 1400);
  EXPECT_EQ(t::precioEstancia(186, laborable), 1650);
}

// The minimum is applied first and the cap last, so a cap of 400 beats a minimum of 600. A cap of
// 0 means no cap. Courtesy is taken off the stay without letting it fall below 0, so a stay of 3
// minutes, or a negative one, pays the first tier.
TEST(PrecioEstancia, TopeMinimoYCortesia) {
  t::Tarifa conTope = tarifa(kFinde);
  // Minute 155 costs 1350 and stays under this cap; minute 156 would cost 1650 and is cut to 1500.
  conTope.maximo = 1500;
  const struct {
    const char* caso;
    // Each case holds its own copy, so a lambda can change one field without touching the others.
    t::Tarifa tarifa;
    double minutos;
    int64_t precio;
  } casos[] = {
      {"tope: por debajo no cambia", conTope, 155, 1350},
      {"tope: desde 156 minutos", conTope, 156, 1500},
      {"tope: estancia muy larga", conTope, 100000, 1500},
      {"sin tope con maximo 0", tarifa(kFinde), 100000, 1050 + 3330 * 300},  // 99875 min in blocks of 30
      {"tope por debajo del minimo: manda el tope",
       [] { auto x = tarifa(kFinde); x.maximo = 400; return x; }(), 0, 400},
      {"primer tramo mas barato que el minimo",
       [] { auto x = tarifa(kFinde); x.tramos[0].precio = 300; return x; }(), 10, 600},
      {"estancia mas corta que la cortesia", tarifa(kFinde), 3, 650},
      {"minutos negativos cuentan 0", tarifa(kFinde), -20, 650},
      {"sin cortesia, hasta exacto", [] { auto x = tarifa(kFinde); x.cortesia = 0; return x; }(), 60, 650},
      {"sin cortesia, un minuto mas", [] { auto x = tarifa(kFinde); x.cortesia = 0; return x; }(), 61, 1050},
  };
  for (const auto& c : casos) EXPECT_EQ(t::precioEstancia(c.minutos, c.tarifa), c.precio) << c.caso;
}

// m one minute past the last tier pays one whole block; exactly one block past, still one; one
// minute more, two.
TEST(PrecioEstancia, BloquesExtraEmpezadosCuentanEnteros) {
  const t::Tarifa finde = tarifa(kFinde);  // last tier ends at 120 + 5 of courtesy
  const struct {
    double minutos;
    int64_t precio;
  } casos[] = {{125, 1050}, {126, 1350}, {155, 1350}, {156, 1650}, {185, 1650}, {186, 1950}};
  for (const auto& c : casos) EXPECT_EQ(t::precioEstancia(c.minutos, finde), c.precio) << c.minutos;
}

TEST(MinutosHastaSiguienteTramo, NuncaCeroYBloquesDeUnMinuto) {
  t::Tarifa porMinuto = tarifa(kFinde);
  // With blocks of one minute, every whole minute past the tiers is a boundary. Measuring to the
  // end of the current block would give 0 there; the answer has to be the distance to the next
  // one.
  porMinuto.extraCada = 1;
  for (double m : {125.0, 126.0, 300.0, 301.5}) {
    EXPECT_EQ(t::minutosHastaSiguienteTramo(m, porMinuto), 1) << m;
  }
  const t::Tarifa finde = tarifa(kFinde);
  // The sweep crosses both tiers and several extra blocks, boundaries included, where a countdown
  // of 0 would show up.
  for (int m = 0; m < 400; ++m) EXPECT_GT(t::minutosHastaSiguienteTramo(m, finde), 0) << m;
}

// Saturdays, Sundays and listed holidays take the weekend rate, and a holiday wins over its day of
// the week. The date serves to look up the holiday list.
TEST(TarifaParaFecha, FinDeSemanaYFestivos) {
  const std::vector<std::string> festivos = {"2024-12-25", "2025-01-06"};
  const struct {
    const char* fecha;
    // Runs from 0 for Sunday to 6 for Saturday; the llamar() cases below reject 7.
    int diaSemana;
    t::TipoDia esperado;
  } casos[] = {
      {"2024-12-20", 5, t::TipoDia::laborable},  // Friday
      {"2024-12-21", 6, t::TipoDia::finde},      // Saturday
      {"2024-12-22", 0, t::TipoDia::finde},      // Sunday
      {"2024-12-23", 1, t::TipoDia::laborable},
      {"2024-12-25", 3, t::TipoDia::finde},      // holiday on a Wednesday
      {"2025-01-06", 1, t::TipoDia::finde},
  };
  for (const auto& c : casos) EXPECT_EQ(t::tipoDeDia(c.fecha, c.diaSemana, festivos), c.esperado) << c.fecha;
  // The same Wednesday with an empty holiday list is an ordinary day, so no holiday is built in.
  EXPECT_EQ(t::tipoDeDia("2024-12-25", 3, {}), t::TipoDia::laborable);
}

// The pass pays for as many whole minutes as it can and the rest is charged: a stay of 90 against
// a pass of 60 leaves 30 to charge and nothing on the pass. A stay of 90.9 uses 90, so 200 becomes
// 110.
TEST(AplicarBono, MinutosDelBono) {
  const struct {
    double minutos;
    int64_t bono;
    int64_t aCobrar, restante;
  } casos[] = {
      {90, 120, 0, 30},   {90, 60, 30, 0},  {90.9, 200, 0, 110}, {90, 0, 90, 0},
      {0, 50, 0, 50},     {90, -10, 90, -10},  // a negative pass is left as it is
      {-5, 50, 0, 50},    // a negative stay charges nothing and keeps the pass
  };
  for (const auto& c : casos) {
    const auto r = t::aplicarBono(c.minutos, c.bono);
    EXPECT_EQ(r.minutosACobrar, c.aCobrar) << c.minutos << "/" << c.bono;
    EXPECT_EQ(r.bonoRestante, c.restante) << c.minutos << "/" << c.bono;
  }
}

// Prices include VAT. Lines are added up by rate, the base is that sum without the tax, rounded,
// and the tax is the difference, so base and tax always add up to what was paid: 1050 / 1.21 =
// 867.77 gives 868 and 182. Exact halves round upwards, also below zero, so -0.5 becomes 0.
TEST(TotalTicket, DesgloseDeIva) {
  const struct {
    const char* caso;
    // Each line is price in cents, rate in hundredths of a percent (2100 is 21 %) and quantity.
    std::vector<t::LineaTicket> lineas;
    int64_t total;
    // One row per rate, lowest rate first, whatever the order of the lines; the comparison below
    // goes by position.
    std::vector<t::DesgloseIva> desglose;
  } casos[] = {
      {"estancia y zumo: el 10 % primero", {{1050, 2100, 1}, {250, 1000, 1}}, 1300,
       {{1000, 227, 23}, {2100, 868, 182}}},
      // Three lines of 1 cent at 21 %: line by line each base would round to 1 (3 in all); over
      // the rate's sum it is 3 / 1.21 = 2.48 -> 2.
      {"base sobre la suma, no por linea", {{1, 2100, 1}, {1, 2100, 1}, {1, 2100, 1}}, 3, {{2100, 2, 1}}},
      {"cantidades", {{250, 1000, 3}, {150, 1000, 2}}, 1050, {{1000, 955, 95}}},
      {"medio centimo sube", {{1, 10000, 1}}, 1, {{10000, 1, 0}}},          // 1 / 2 = 0.5 -> 1
      {"medio centimo negativo sube", {{-1, 10000, 1}}, -1, {{10000, 0, -1}}},  // -0.5 -> 0
      {"iva con decimales", {{211, 550, 1}}, 211, {{550, 200, 11}}},        // 211 / 1.055 = 200
      {"iva 0", {{500, 0, 2}}, 1000, {{0, 1000, 0}}},
      {"devolucion negativa", {{-1050, 2100, 1}}, -1050, {{2100, -868, -182}}},
      {"ticket vacio", {}, 0, {}},
  };
  for (const auto& c : casos) {
    const auto r = t::totalTicket(c.lineas);
    EXPECT_EQ(r.total, c.total) << c.caso;
    // ASSERT, because the loop indexes both lists and would read past the end of a shorter result.
    ASSERT_EQ(r.desglose.size(), c.desglose.size()) << c.caso;
    for (std::size_t i = 0; i < c.desglose.size(); ++i) {
      EXPECT_EQ(r.desglose[i].ivaCentesimas, c.desglose[i].ivaCentesimas) << c.caso;
      EXPECT_EQ(r.desglose[i].base, c.desglose[i].base) << c.caso;
      EXPECT_EQ(r.desglose[i].cuota, c.desglose[i].cuota) << c.caso;
    }
  }
}

// The thousands dot appears only from five digits of euros on: 1234,56 but 12.345,67. The minus is
// the character U+2212, not a hyphen. INT64_MIN has no positive counterpart in 64 bits, so plainly
// flipping its sign would overflow.
TEST(Euros, TextoEspanol) {
  const struct {
    int64_t centimos;
    const char* texto;
  } casos[] = {
      {1234, "12,34 €"},          {0, "0,00 €"},
      {-500, "\u22125,00 €"},     {123456, "1234,56 €"},
      {1234567, "12.345,67 €"},   {5, "0,05 €"},
      {-1, "\u22120,01 €"},       {99999999, "999.999,99 €"},
      {100000000, "1.000.000,00 €"},
      {INT64_MIN, "\u221292.233.720.368.547.758,08 €"},
  };
  for (const auto& c : casos) EXPECT_EQ(t::euros(c.centimos), c.texto) << c.centimos;
}

// Prices are typed in euros and kept in cents, while times stay in minutes; both round to the
// nearest unit, so "6,505" gives 651 and "90,5" gives 91. Reading stops at the first character
// that does not fit the number, as in "7 €" or "1,5,3". An extra block is raised to at least 1.
TEST(EditarTarifa, CamposTecleados) {
  using C = t::CampoTarifa;
  const struct {
    C campo;
    const char* texto;
    // nullopt means that the text gives no value and the field keeps what it had. This differs
    // from 0, which an empty maximum stores to remove the cap; a lone space does not count as
    // empty.
    std::optional<int64_t> guarda;
  } casos[] = {
      {C::precio, "6,5", 650},       {C::precio, "6.5", 650},      {C::precio, "6,505", 651},
      {C::precio, "7 €", 700},       {C::precio, "1,5,3", 150},    {C::precio, "abc", std::nullopt},
      {C::precio, "", std::nullopt}, {C::precio, "-1", std::nullopt}, {C::minimo, "0", 0},
      {C::maximo, "", 0},            {C::maximo, "15", 1500},      {C::maximo, " ", std::nullopt},
      {C::maximo, "x", std::nullopt}, {C::extraPrecio, "2,5", 250}, {C::hasta, "90,5", 91},
      {C::hasta, "90,4", 90},        {C::cortesia, "", std::nullopt}, {C::cortesia, "10", 10},
      {C::extraCada, "0", 1},        {C::extraCada, "0,4", 1},     {C::extraCada, "45", 45},
      {C::precio, "1e400", std::nullopt},
  };
  for (const auto& c : casos) {
    // The field is printed as a number because a scoped enum has no text output of its own.
    EXPECT_EQ(t::valorTecleado(c.campo, c.texto), c.guarda) << static_cast<int>(c.campo) << " «" << c.texto << "»";
  }
  EXPECT_EQ(t::campoTarifa("extraCada"), C::extraCada);
  EXPECT_EQ(t::campoTarifa("nombre"), std::nullopt);
}

// The same rules through llamar(), as the pages and the server reach them, with loose records.
TEST(TarifasPorLlamar, RegistrosSueltos) {
  const std::string finde = kFinde;
  // Both rates joined as JSON text, so cases can paste them into their arguments. A missing or
  // broken rate is written out by hand in its case.
  const std::string tarifas = std::string(R"({"laborable":)") + kLaborable + R"(,"finde":)" + kFinde + "}";
  const struct {
    const char* regla;
    std::string argumentos;
    // Compared as exact text. Json writes object keys in alphabetical order, which is why
    // "bonoRestante" comes before "minutosACobrar" and why the expected rates are parsed and
    // dumped again instead of pasted as written above.
    std::string respuesta;
  } casos[] = {
      {"tarifas.precioEstancia", "[66," + finde + "]", R"({"ok":1050})"},
      {"tarifas.precioEstancia", R"(["64,9",)" + finde + "]", R"({"ok":650})"},
      // Numbers typed as text everywhere, fields missing: still a price.
      {"tarifas.precioEstancia",
       R"([126,{"cortesia":"5","tramos":[{"hasta":"60","precio":"650"},{"hasta":120,"precio":"1050"}],"extraCada":"30","extraPrecio":"300"}])",
       R"({"ok":1350})"},
      {"tarifas.precioEstancia", R"([126,{"tramos":[{"hasta":60,"precio":650}]}])", R"({"ok":650})"},  // no extra price
      {"tarifas.precioEstancia", R"([null,{"tramos":[{"hasta":60,"precio":650}],"minimo":null}])", R"({"ok":650})"},
      {"tarifas.precioEstancia", R"([61,{"tramos":[{"hasta":60,"precio":650}],"extraCada":0,"extraPrecio":10}])",
       R"({"ok":660})"},  // a block below 1 minute counts as 1
      {"tarifas.precioEstancia", R"([10,{"nombre":"x"}])", R"({"error":"La tarifa no tiene tramos de precio"})"},
      {"tarifas.precioEstancia", R"([10,{"tramos":"no"}])", R"({"error":"La tarifa no tiene tramos de precio"})"},
      {"tarifas.precioEstancia", R"([10])", R"({"error":"La tarifa no es válida"})"},
      {"tarifas.minutosHastaSiguienteTramo", "[65," + finde + "]", R"({"ok":60})"},
      {"tarifas.minutosHastaSiguienteTramo", "[]", R"({"error":"La tarifa no es válida"})"},
      {"tarifas.tarifaParaFecha", R"(["2024-12-21",6,)" + tarifas + "]", R"({"ok":)" + Json::parse(kFinde).dump() + "}"},
      {"tarifas.tarifaParaFecha", R"(["2024-12-20",5,)" + tarifas + "]", R"({"ok":)" + Json::parse(kLaborable).dump() + "}"},
      {"tarifas.tarifaParaFecha", R"(["2024-12-25",3,)" + tarifas + R"(,["2024-12-25"]])",
       R"({"ok":)" + Json::parse(kFinde).dump() + "}"},
      {"tarifas.tarifaParaFecha", R"(["2024-12-25","3",)" + tarifas + R"(,null])",
       R"({"ok":)" + Json::parse(kLaborable).dump() + "}"},
      {"tarifas.tarifaParaFecha", R"(["2024-12-21",6,{"laborable":{}}])", R"({"error":"Falta la tarifa de fin de semana"})"},
      {"tarifas.tarifaParaFecha", R"(["2024-12-20",5,null])", R"({"error":"Falta la tarifa de diario"})"},
      {"tarifas.tarifaParaFecha", R"(["21/12/2024",6,{}])", R"({"error":"Fecha no válida"})"},
      {"tarifas.tarifaParaFecha", R"(["2024-12-21",7,{}])", R"({"error":"Día de la semana no válido"})"},
      {"tarifas.aplicarBono", "[90.5,60]", R"({"ok":{"bonoRestante":0,"minutosACobrar":30}})"},
      {"tarifas.aplicarBono", R"(["90",null])", R"({"ok":{"bonoRestante":0,"minutosACobrar":90}})"},
      {"tarifas.totalTicket",
       R"([[{"nombre":"Estancia","precio":1050,"iva":21,"cantidad":1},{"nombre":"Zumo","precio":"250","iva":"10","cantidad":"1","otro":true}]])",
       R"({"ok":{"desglose":[{"base":227,"cuota":23,"iva":10},{"base":868,"cuota":182,"iva":21}],"total":1300}})"},
      {"tarifas.totalTicket", R"([[{"precio":200,"iva":5.5},null,7]])",
       R"({"ok":{"desglose":[{"base":190,"cuota":10,"iva":5.5}],"total":200}})"},  // no quantity: one unit
      {"tarifas.totalTicket", R"([null])", R"({"ok":{"desglose":[],"total":0}})"},
      {"tarifas.euros", "[1234567]", R"({"ok":"12.345,67 €"})"},
      {"tarifas.euros", R"(["-500"])", R"({"ok":"−5,00 €"})"},
      {"tarifas.euros", "[12.5]", R"({"ok":"0,13 €"})"},
      {"tarifas.euros", "[]", R"({"ok":"0,00 €"})"},
  };
  for (const auto& c : casos) {
    // A failure prints the rule and its arguments, since these cases have no name.
    EXPECT_EQ(quelmo::llamar(c.regla, c.argumentos), c.respuesta) << c.regla << " " << c.argumentos;
  }
}

TEST(TarifasPorLlamar, EditarCampoTarifa) {
  const Json finde = Json::parse(kFinde);
  // The arguments are the rate, the field, the typed text and, for the two fields inside a tier,
  // the position of that tier.
  auto editar = [&](const Json& args) { return Json::parse(quelmo::llamar("tarifas.editarCampoTarifa", args.dump())); };

  // Typed values land in their field; the rest of the record, unknown fields included, stays.
  Json conExtra = finde;
  // A field that the rate rules do not know must survive the edit, so the record cannot simply be
  // rebuilt from the known fields.
  conExtra["color"] = "azul";
  // Tiers count from 0, so 1 is the second one, and 7,25 euros become 725 cents.
  Json r = editar({conExtra, "precio", "7,25", 1});
  // Without this stop, reading "ok" from a failed answer would quietly insert a null and hide the
  // error text.
  ASSERT_TRUE(r.contains("ok")) << r;
  Json esperado = conExtra;
  esperado["tramos"][1]["precio"] = 725;
  EXPECT_EQ(r["ok"], esperado);

  // A tier's limit is in minutes, so 45 is stored as typed and not multiplied by 100 like a price.
  r = editar({finde, "hasta", "45", 0});
  esperado = finde;
  esperado["tramos"][0]["hasta"] = 45;
  EXPECT_EQ(r["ok"], esperado);

  // Clearing the maximum removes the cap; clearing anything else keeps the previous value.
  Json conTope = finde;
  conTope["maximo"] = 1500;
  // No tier position is passed: the maximum belongs to the whole rate, as do the minimum, the
  // courtesy and the extra block.
  r = editar({conTope, "maximo", ""});
  EXPECT_EQ(r["ok"]["maximo"], 0);
  EXPECT_EQ(editar({conTope, "minimo", ""})["ok"], conTope);
  EXPECT_EQ(editar({conTope, "precio", "", 0})["ok"], conTope);
  // A block of 0 is raised to 1, not refused, unlike the negative courtesy below, which leaves the
  // record as it was.
  EXPECT_EQ(editar({conTope, "extraCada", "0"})["ok"]["extraCada"], 1);
  EXPECT_EQ(editar({conTope, "cortesia", "-3"})["ok"], conTope);

  // These are mistakes of the caller and give an error, whereas text that cannot be used only
  // keeps the old value. A null text is such a mistake, but an empty one is not. With two tiers,
  // positions 2 and -1 fail, and so does a tier field with no position.
  const struct {
    Json args;
    const char* error;
  } errores[] = {
      {{finde, "nombre", "x"}, "Campo de tarifa desconocido: «nombre»"},
      {{finde, "precio", "5", 2}, "Ese tramo no existe"},
      {{finde, "precio", "5", -1}, "Ese tramo no existe"},
      {{finde, "hasta", "5"}, "Ese tramo no existe"},
      {{finde, "minimo", nullptr}, "Falta el texto del campo"},
      {{"tarifa", "minimo", "5"}, "La tarifa no es válida"},
  };
  // The whole answer is compared, so an error cannot come together with an edited rate.
  for (const auto& e : errores) EXPECT_EQ(editar(e.args), Json({{"error", e.error}})) << e.args;
}

}  // namespace
