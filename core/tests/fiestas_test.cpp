// Party rules: every worked example of the party prices, the package groups, the names, the
// payments on account, the labels and the week, then the checks before money is taken, the
// lines of the final charge, and loose records through llamar().
#include "quelmo/fiestas.hpp"

#include <gtest/gtest.h>

#include <string>

#include "quelmo/registro.hpp"

namespace {

using quelmo::Json;
namespace f = quelmo::fiestas;

// An error reply is turned into the string "error: ...", which lets the tables hold results and
// refusals in the same column.
Json llamadaCon(const char* regla, const Json& argumentos) {
  const Json r = Json::parse(quelmo::llamar(regla, argumentos.dump()));
  if (r.contains("error")) return "error: " + r["error"].get<std::string>();
  return r["ok"];
}

// The arguments as a list always: a braced single Json would be copied, not wrapped.
Json llamada(const char* regla, std::initializer_list<Json> argumentos) {
  Json lista = Json::array();
  for (const Json& a : argumentos) lista.push_back(a);
  return llamadaCon(regla, lista);
}

// The group "cumple": up to 10 children a fixed 110,00 €, from 11 on 10,90 € a child.
const Json kPaquetes = R"([
  {"id":"p1","nombre":"Despegue","precio":1200},
  {"id":"p4","nombre":"Mínimo 10 niños","precio":0,"fijo":11000,"hasta":10,"grupo":"cumple"},
  {"id":"p5","nombre":"Estándar","precio":1090,"desde":11,"grupo":"cumple","semi":500},
  {"id":"p6","nombre":"Pijamas","fijo":26000,"desde":8,"hasta":12,"grupo":"noche"}
])"_json;

// The price in cents is fijo + precio × the larger of ninos and minimo + half-rate children × the
// package's semi. With 8 children, a minimum of 10 and 2 at half rate, that is 1200 × 10 + 600 × 2
// = 13200: half-rate children come on top and do not help to fill the minimum.
TEST(PrecioFiesta, EjemplosResueltos) {
  const struct {
    const char* caso;
    Json fiesta;
    Json paquete;
    int64_t precio;
  } casos[] = {
      {"12,00 € por niño con mínimo 10, 8 niños", R"({"ninos":8})"_json, R"({"precio":1200,"minimo":10})"_json, 12000},
      {"el mínimo no absorbe la media tarifa", R"({"ninos":8,"semi":2})"_json,
       R"({"precio":1200,"minimo":10,"semi":600})"_json, 13200},
      {"fijo 110,00 € hasta 10 niños, 7 niños", R"({"ninos":7})"_json, R"({"fijo":11000,"precio":0,"hasta":10})"_json, 11000},
      {"fijo con 1 niño", R"({"ninos":1})"_json, R"({"fijo":11000,"precio":0})"_json, 11000},
      {"fijo con 10 niños", R"({"ninos":10})"_json, R"({"fijo":11000,"precio":0})"_json, 11000},
      {"10,90 € y media tarifa 5,00 €, 14 niños y 3 a media", R"({"ninos":14,"semi":3})"_json,
       R"({"precio":1090,"semi":500})"_json, 16760},
      {"por encima del mínimo cuenta cada niño", R"({"ninos":12})"_json, R"({"precio":1200,"minimo":10})"_json, 14400},
      {"fijo más precio por niño", R"({"ninos":9})"_json, R"({"fijo":5000,"precio":1000})"_json, 14000},
      {"sin paquete: 0", R"({"ninos":8})"_json, nullptr, 0},
      {"paquete que no es un registro: 0", R"({"ninos":8})"_json, "p1", 0},
      {"borrador parcial, solo niños", R"({"ninos":"12"})"_json, R"({"precio":"1500"})"_json, 18000},
      {"niños redondeados hacia abajo", R"({"ninos":"7,9","semi":1.99})"_json, R"({"precio":1000,"semi":500})"_json, 7500},
      {"niños ilegibles o negativos cuentan 0", R"({"ninos":"muchos","semi":-3})"_json,
       R"({"precio":1000,"semi":500,"minimo":2})"_json, 2000},
      {"sin media tarifa en el paquete", R"({"ninos":5,"semi":4})"_json, R"({"precio":1000})"_json, 5000},
  };
  // Counts are cut down to whole children before multiplying: "7,9" gives 7 and 1.99 gives 1, so 7
  // × 1000 + 1 × 500 = 7500. Unreadable or negative counts become 0 and the minimum still applies,
  // which is why "muchos" with a minimum of 2 costs 2000.
  for (const auto& c : casos) {
    EXPECT_EQ(f::precioFiesta(c.fiesta, c.paquete), c.precio) << c.caso;
    EXPECT_EQ(llamada("fiestas.precioFiesta", {c.fiesta, c.paquete}), c.precio) << c.caso;
  }
}

TEST(TotalFiesta, PaquetePropioMasExtrasYPaqueteBorrado) {
  const struct {
    const char* caso;
    Json fiesta;
    int64_t total;
    int64_t pendiente;
  } casos[] = {
      {"estándar de 14 con 3 a media y café", R"({"paquete":"p5","ninos":14,"semi":3,"extras":1250,"pagado":5000})"_json,
       18010, 13010},
      {"paquete borrado: 0 más el café", R"({"paquete":"p9","ninos":14,"extras":1250})"_json, 1250, 1250},
      {"sin paquete ni extras", R"({"ninos":3})"_json, 0, 0},
      {"pagada de más: pendiente negativo", R"({"paquete":"p1","ninos":10,"pagado":15000})"_json, 12000, -3000},
      {"id numérico frente a texto", R"({"paquete":1,"ninos":2})"_json, 0, 0},
  };
  // The total is the package price plus extras, 16760 + 1250 = 18010, and 5000 paid leaves 13010
  // pending. Pending may go below zero here, as in 12000 - 15000 = -3000; cobroFiesta is the one
  // that stops at 0.
  for (const auto& c : casos) {
    EXPECT_EQ(f::totalFiesta(c.fiesta, kPaquetes), c.total) << c.caso;
    EXPECT_EQ(llamada("fiestas.totalFiesta", {c.fiesta, kPaquetes}), c.total) << c.caso;
    EXPECT_EQ(llamada("fiestas.pendienteFiesta", {c.fiesta, kPaquetes}), c.pendiente) << c.caso;
  }
  // Ids are compared as text, so the number 7 in the list matches the party's "7" and the total is
  // 3 × 100.
  const Json conNumero = R"([{"id":7,"nombre":"Siete","precio":100}])"_json;
  EXPECT_EQ(f::totalFiesta(R"({"paquete":"7","ninos":3})"_json, conNumero), 300);

  // An unknown id gets a record with price 0 instead of an error, which is how a party whose
  // package was deleted can still total its café.
  EXPECT_EQ(llamada("fiestas.paqueteDe", {kPaquetes, "p9"}),
            R"({"nombre":"Paquete borrado","precio":0,"incluye":""})"_json);
  EXPECT_EQ(llamada("fiestas.paqueteDe", {kPaquetes, "p5"}), kPaquetes[2]);
  // A missing list must be an error: read as an empty one, it would price the party at 0 as if its
  // package had been deleted.
  EXPECT_EQ(llamada("fiestas.totalFiesta", {R"({"paquete":"p1","ninos":1})"_json}), "error: Falta la lista de paquetes");
}

TEST(Cabe, RangoDelPaquete) {
  const struct {
    Json paquete;
    int64_t ninos;
    bool cabe;
  } casos[] = {
      {R"({})"_json, 0, true},
      {R"({})"_json, 500, true},
      {R"({"desde":0,"hasta":0})"_json, 37, true},
      {R"({"hasta":10})"_json, 10, true},
      {R"({"hasta":10})"_json, 11, false},
      {R"({"desde":11})"_json, 10, false},
      {R"({"desde":11})"_json, 11, true},
      {R"({"desde":8,"hasta":12})"_json, 7, false},
      {R"({"desde":"8","hasta":"12"})"_json, 12, true},
  };
  // Both bounds are inclusive: hasta 10 takes 10 and refuses 11, desde 11 the reverse. A bound
  // that is absent or 0 is no bound, so desde 0 with hasta 0 accepts 37 children rather than none.
  for (const auto& c : casos) {
    EXPECT_EQ(f::cabe(f::leerPaquete(c.paquete), c.ninos), c.cabe) << c.paquete.dump() << " " << c.ninos;
    EXPECT_EQ(llamada("fiestas.cabe", {c.paquete, c.ninos}), c.cabe) << c.paquete.dump() << " " << c.ninos;
  }
}

// A switch happens just inside the package's own group, and when nothing there fits, the current
// id is returned although it is out of range. p4 ends at 10 and p5 begins at 11, so the eleventh
// child moves the party to p5. p6 is alone in its group, so 20 children, over its limit of 12,
// still leave p6.
TEST(TarifaPara, CambioDentroDelGrupo) {
  const struct {
    const char* caso;
    Json actual;
    Json ninos;
    Json esperado;
  } casos[] = {
      {"desde el primero del grupo, 10 niños se quedan", "p4", 10, "p4"},
      {"11 pasan a Estándar", "p4", 11, "p5"},
      {"25 escritos en Niños: Estándar", "p4", 25, "p5"},
      {"desde Estándar, 9 vuelven", "p5", 9, "p4"},
      {"Estándar con 12 se queda", "p5", 12, "p5"},
      {"sin grupo se queda aunque no quepa", "p1", 40, "p1"},
      {"ningún paquete del grupo cabe: se queda", "p6", 20, "p6"},
      {"ningún paquete del grupo cabe, por debajo", "p6", 3, "p6"},
      {"paquete que no existe: se queda", "p9", 11, "p9"},
      {"niños como texto", "p4", "11", "p5"},
      {"sin niños cuenta 0", "p5", nullptr, "p4"},
  };
  for (const auto& c : casos) {
    // The direct call needs a whole number, so ninos is read here first, with 0 when there is
    // none. That is how the null case reaches p4: 0 is below p5's 11 and within p4's 10.
    EXPECT_EQ(f::tarifaPara(kPaquetes, c.actual, quelmo::lector::enteroAbajo(c.ninos).value_or(0)), c.esperado) << c.caso;
    EXPECT_EQ(llamada("fiestas.tarifaPara", {kPaquetes, c.actual, c.ninos}), c.esperado) << c.caso;
  }
  // The first package of the group that fits, in list order.
  const Json solapados = R"([{"id":"a","grupo":"g","hasta":5},{"id":"b","grupo":"g","desde":6},
    {"id":"c","grupo":"g","desde":6}])"_json;
  // 8 is over a's 5; b and c both fit and b wins by position, so reordering the list can change
  // which package a party moves to.
  EXPECT_EQ(llamada("fiestas.tarifaPara", {solapados, "a", 8}), "b");
  // Without a list there is nothing to switch to, and the current id comes back with no error,
  // unlike totalFiesta.
  EXPECT_EQ(llamada("fiestas.tarifaPara", {nullptr, "a", 8}), "a");
}

// cumpleaneros drops entries with a blank name but leaves the others untrimmed; trimming belongs
// to the texts, so " Vera " stays as written in the list and shows as "Vera". When no named entry
// remains, one is built from the old cumple and edad fields, with an empty name or age 0 for
// whichever is missing, so these cases still give one entry.
TEST(Cumpleaneros, NombresYCabeceras) {
  const struct {
    const char* caso;
    Json fiesta;
    Json lista;
    const char* nombre;
    const char* cabecera;
  } casos[] = {
      {"uno", R"({"cumpleaneros":[{"nombre":"Lucas","edad":8}]})"_json, R"([{"nombre":"Lucas","edad":8}])"_json,
       "Lucas", "Lucas, 8 años"},
      {"uno de edad 0: solo el nombre", R"({"cumpleaneros":[{"nombre":"Lucas","edad":0}]})"_json,
       R"([{"nombre":"Lucas","edad":0}])"_json, "Lucas", "Lucas"},
      {"uno de un año", R"({"cumpleaneros":[{"nombre":"Noa","edad":1}]})"_json, R"([{"nombre":"Noa","edad":1}])"_json,
       "Noa", "Noa, 1 año"},
      {"dos", R"({"cumpleaneros":[{"nombre":"Lucas","edad":8},{"nombre":"Vera","edad":6}]})"_json,
       R"([{"nombre":"Lucas","edad":8},{"nombre":"Vera","edad":6}])"_json, "Lucas y Vera", "Lucas (8) y Vera (6)"},
      {"dos, uno de edad 0", R"({"cumpleaneros":[{"nombre":"Lucas","edad":8},{"nombre":"Vera"}]})"_json,
       R"([{"nombre":"Lucas","edad":8},{"nombre":"Vera","edad":0}])"_json, "Lucas y Vera", "Lucas (8) y Vera"},
      {"tres", R"({"cumpleaneros":[{"nombre":"Lucas","edad":8},{"nombre":"Vera","edad":6},{"nombre":"Hugo","edad":4}]})"_json,
       R"([{"nombre":"Lucas","edad":8},{"nombre":"Vera","edad":6},{"nombre":"Hugo","edad":4}])"_json,
       "Lucas, Vera y Hugo", "Lucas (8), Vera (6) y Hugo (4)"},
      {"nombres en blanco se quitan; los demás se recortan al mostrarlos",
       R"({"cumpleaneros":[{"nombre":"  "},null,{"nombre":" Vera ","edad":"6"},{"edad":3}]})"_json,
       R"([{"nombre":" Vera ","edad":6}])"_json, "Vera", "Vera, 6 años"},
      {"todos en blanco: cumple y edad del registro antiguo",
       R"({"cumpleaneros":[{"nombre":""}],"cumple":"Olivia","edad":5})"_json, R"([{"nombre":"Olivia","edad":5}])"_json,
       "Olivia", "Olivia, 5 años"},
      {"registro antiguo sin lista", R"({"cumple":"Marcos","edad":4})"_json, R"([{"nombre":"Marcos","edad":4}])"_json,
       "Marcos", "Marcos, 4 años"},
      {"ni lista ni cumple", R"({})"_json, R"([{"nombre":"","edad":0}])"_json, "Sin nombre", "Sin nombre"},
      {"sin nombre pero con edad", R"({"edad":7})"_json, R"([{"nombre":"","edad":7}])"_json, "Sin nombre",
       "Sin nombre, 7 años"},
      {"no es un registro", "Lucas", R"([{"nombre":"","edad":0}])"_json, "Sin nombre", "Sin nombre"},
  };
  for (const auto& c : casos) {
    EXPECT_EQ(llamada("fiestas.cumpleaneros", {c.fiesta}), c.lista) << c.caso;
    EXPECT_EQ(f::nombreFiesta(c.fiesta), c.nombre) << c.caso;
    EXPECT_EQ(llamada("fiestas.nombreFiesta", {c.fiesta}), c.nombre) << c.caso;
    // The form depends on how many there are: one child gets the age after a comma, with "año" for
    // 1 and "años" above, and several get it in brackets after each name. An age of 0 is left out
    // in both forms.
    EXPECT_EQ(llamada("fiestas.quienCelebra", {c.fiesta}), c.cabecera) << c.caso;
  }
}

TEST(PagosACuenta, PagosDeYAnotarPago) {
  const Json antigua = R"({"id":"c9","pagado":3000})"_json;
  // A record with pagado but no list of payments is shown as one earlier entry for the whole
  // amount, without date or method.
  const Json pagos = llamada("fiestas.pagosDe", {antigua});
  EXPECT_EQ(pagos, R"([{"en":null,"metodo":"","importe":3000,"nota":"Pagado antes"}])"_json);

  const Json pago = R"({"en":1760000000000,"metodo":"tarjeta","importe":2000,"quien":"Marta"})"_json;
  // The payment is appended to that built entry, so the list holds 3000 and 2000 and pagado
  // becomes 5000. Were the built entry left out, the sum would be 2000 and the earlier money would
  // vanish from the record.
  const Json despues = llamada("fiestas.anotarPago", {antigua, pago});
  ASSERT_TRUE(despues.is_object()) << despues.dump();
  EXPECT_EQ(despues["pagado"], 5000);
  EXPECT_EQ(despues["id"], "c9");
  EXPECT_EQ(despues["pagos"], Json::array({pagos[0], pago}));

  const struct {
    const char* caso;
    Json fiesta;
    Json esperado;
  } sinLista[] = {
      {"nada pagado", R"({"pagado":0})"_json, Json::array()},
      {"sin campo pagado", R"({})"_json, Json::array()},
      {"la lista manda sobre pagado", R"({"pagado":3000,"pagos":[]})"_json, Json::array()},
      {"pagos que no es lista", R"({"pagado":"1500","pagos":{}})"_json,
       R"([{"en":null,"metodo":"","importe":1500,"nota":"Pagado antes"}])"_json},
  };
  // A real list wins even when empty, so pagado 3000 with [] shows no payments, while something
  // that is not a list falls back to pagado. A zero or absent pagado gives no entry rather than
  // one of 0.
  for (const auto& c : sinLista) EXPECT_EQ(llamada("fiestas.pagosDe", {c.fiesta}), c.esperado) << c.caso;

  const struct {
    const char* caso;
    Json fiesta;
    Json pago;
    Json pagado;
    Json ultimo;
  } anotados[] = {
      {"importe con fracción se redondea al céntimo", R"({"pagos":[{"importe":1000}],"pagado":1000})"_json,
       R"({"importe":1234.5,"nota":"Señal"})"_json, 2235, R"({"importe":1235,"nota":"Señal"})"_json},
      {"importe como texto", R"({})"_json, R"({"importe":"2500","metodo":"bizum"})"_json, 2500,
       R"({"importe":2500,"metodo":"bizum"})"_json},
      {"pagado se rehace con la suma de las entradas", R"({"pagos":[{"importe":1000},{"importe":"500"}],"pagado":99})"_json,
       R"({"importe":100})"_json, 1600, R"({"importe":100})"_json},
  };
  // Where there is a list, pagado is rebuilt from its entries and not raised from its old value:
  // 1000 + 500 + 100 = 1600, with the stored 99 ignored. The new amount is turned into whole cents
  // before it is stored, 1234.5 becoming 1235, so that the entry and the sum of 2235 agree.
  for (const auto& c : anotados) {
    const Json r = llamada("fiestas.anotarPago", {c.fiesta, c.pago});
    ASSERT_TRUE(r.is_object()) << c.caso << ": " << r.dump();
    EXPECT_EQ(r["pagado"], c.pagado) << c.caso;
    EXPECT_EQ(r["pagos"].back(), c.ultimo) << c.caso;
  }
}

TEST(PagosACuenta, ImporteNoPositivoNoCambiaNada) {
  const Json fiesta = R"({"pagado":3000})"_json;
  // The amount is rounded before it is checked, so 0.4 of a cent becomes 0 and is refused like a
  // plain zero.
  for (const Json& importe : {Json(0), Json(-500), Json("treinta"), Json(nullptr), Json(0.4)}) {
    std::string error;
    const Json pago = {{"importe", importe}, {"metodo", "efectivo"}};
    EXPECT_FALSE(f::anotarPago(fiesta, pago, &error).has_value()) << importe.dump();
    EXPECT_EQ(error, "El pago tiene que ser de más de 0 €") << importe.dump();
    EXPECT_EQ(llamada("fiestas.anotarPago", {fiesta, pago}), "error: El pago tiene que ser de más de 0 €");
  }
  // A payment that is not a record has no amount to read and gets the same message, whereas a
  // party that is not a record has an error of its own.
  EXPECT_EQ(llamada("fiestas.anotarPago", {fiesta, 500}), "error: El pago tiene que ser de más de 0 €");
  EXPECT_EQ(llamada("fiestas.anotarPago", {"c1", R"({"importe":500})"_json}), "error: La fiesta no es válida");
  EXPECT_EQ(fiesta, R"({"pagado":3000})"_json);
}

TEST(TurnoYEstado, Etiquetas) {
  const struct {
    Json hora;
    const char* turno;
  } turnos[] = {{"14:59", "Mañana"}, {"15:00", "Tarde"}, {"", "Mañana"}, {nullptr, "Mañana"},
                {"09:30", "Mañana"}, {"21:00", "Tarde"}};
  // The afternoon begins at exactly 15:00, and a missing hour counts as morning.
  for (const auto& c : turnos) EXPECT_EQ(llamada("fiestas.turnoDe", {c.hora}), c.turno) << c.hora.dump();

  const struct {
    const char* caso;
    Json fiesta;
    int64_t total;
    const char* estado;
  } estados[] = {
      {"pagada justa", R"({"pagado":12000})"_json, 12000, "pagada"},
      {"pagada de más", R"({"pagado":15000})"_json, 12000, "pagada"},
      {"total 0 sin nada pagado", R"({})"_json, 0, "pagada"},
      {"señal", R"({"pagado":5000})"_json, 12000, "senal"},
      {"sin señal", R"({"pagado":0})"_json, 12000, "sin-senal"},
      {"pagado ilegible cuenta 0", R"({"pagado":"mucho"})"_json, 100, "sin-senal"},
  };
  // The payment is compared with the total first, so a total of 0 is "pagada" even with nothing
  // paid. Below the total, a positive payment makes it "senal".
  for (const auto& c : estados) {
    EXPECT_EQ(llamada("fiestas.estadoFiesta", {c.fiesta, c.total}), c.estado) << c.caso;
  }
  // A missing total cannot be read as 0, since that would report the party as paid.
  EXPECT_EQ(llamada("fiestas.estadoFiesta", {R"({})"_json}), "error: Falta el total de la fiesta");
}

TEST(SemanaDe, DeLunesADomingo) {
  const Json del16 = R"(["2026-11-16","2026-11-17","2026-11-18","2026-11-19","2026-11-20","2026-11-21","2026-11-22"])"_json;
  const struct {
    const char* dia;
    Json semana;
  } casos[] = {
      {"2026-11-22", del16},  // Sunday: the week that began six days earlier
      {"2026-11-16", del16},  // Monday
      {"2026-11-19", del16},
      {"2024-03-03", R"(["2024-02-26","2024-02-27","2024-02-28","2024-02-29","2024-03-01","2024-03-02","2024-03-03"])"_json},
      {"2027-01-01", R"(["2026-12-28","2026-12-29","2026-12-30","2026-12-31","2027-01-01","2027-01-02","2027-01-03"])"_json},
      {"2000-02-29", R"(["2000-02-28","2000-02-29","2000-03-01","2000-03-02","2000-03-03","2000-03-04","2000-03-05"])"_json},
  };
  // Some of these weeks cross a boundary: 2024-03-03 reaches back over the 29th of February,
  // 2027-01-01 into the year before, and 2000-02-29 exists because 2000 is a multiple of 400.
  for (const auto& c : casos) EXPECT_EQ(llamada("fiestas.semanaDe", {c.dia}), c.semana) << c.dia;
  // 2100 is divisible by 100 but not by 400, so it has no 29th of February. Impossible dates are
  // refused, not rolled over to a valid day.
  for (const Json& malo : {Json("2026-02-30"), Json("2026-13-01"), Json("22/11/2026"), Json(nullptr), Json("2100-02-29")}) {
    EXPECT_EQ(llamada("fiestas.semanaDe", {malo}), "error: Fecha no válida") << malo.dump();
  }
}

// A new party's deposit can't go over the party's price; a payment on account over what is left.
TEST(Comprobaciones, SenalYPagoACuenta) {
  const Json paquete = R"({"precio":1200,"minimo":10})"_json;  // 8 children: 120,00 €
  const struct {
    const char* caso;
    int64_t senal;
    Json error;
  } senales[] = {
      {"sin señal", 0, nullptr},
      {"negativa cuenta como ninguna", -500, nullptr},
      {"50 €", 5000, nullptr},
      {"justo el total", 12000, nullptr},
      {"un céntimo más", 12001, "La señal no puede pasar del total de la fiesta (120,00 €)"},
  };
  // null means the deposit is accepted, and the total itself is still allowed. That total has the
  // minimum applied: 8 children at 1200 would give just 9600 without it.
  for (const auto& c : senales) {
    EXPECT_EQ(llamada("fiestas.comprobarSenal", {R"({"ninos":8})"_json, paquete, c.senal}), c.error) << c.caso;
  }
  // With no package the price is 0, so a deposit of 50 € is over the limit.
  EXPECT_EQ(llamada("fiestas.comprobarSenal", {R"({"ninos":8})"_json, nullptr, 5000}),
            "La señal no puede pasar del total de la fiesta (0,00 €)");

  const Json fiesta = R"({"paquete":"p1","ninos":10,"extras":800,"pagado":5000})"_json;  // total 128,00 €
  const struct {
    const char* caso;
    Json fiesta;
    int64_t importe;
    Json error;
  } pagos[] = {
      {"lo que falta", fiesta, 7800, nullptr},
      {"una parte", fiesta, 1000, nullptr},
      {"cero", fiesta, 0, "Escribe cuánto paga"},
      {"negativo", fiesta, -100, "Escribe cuánto paga"},
      {"más de lo que falta", fiesta, 7801, "Solo faltan 78,00 €"},
      {"ya pagada de más", R"({"paquete":"p1","ninos":10,"pagado":13000})"_json, 100, "Solo faltan 0,00 €"},
  };
  // 12000 for the package plus 800 of extras, less 5000 paid, leaves 7800, so 7801 is refused. For
  // a party overpaid by 1000 the message shows 0,00 € and not the negative amount. An amount of 0
  // is refused here, whereas a deposit of 0 is fine.
  for (const auto& c : pagos) {
    EXPECT_EQ(llamada("fiestas.comprobarPagoACuenta", {c.fiesta, kPaquetes, c.importe}), c.error) << c.caso;
  }
}

// The final charge: the party at 21 %, each café line at its own rate, payments on account
// covering the price first.
TEST(CobroFiesta, LineasConSuIva) {
  // The four units make 1000; with the shirt's 1500 that is the 2500 of extras in the cases using
  // both.
  const Json zumos = R"({"nombre":"Zumo de naranja","base":"Zumo de naranja","precio":250,"iva":10,"cantidad":4})"_json;
  const Json camiseta = R"({"nombre":"Camiseta","precio":1500,"iva":21,"cantidad":1})"_json;
  const struct {
    const char* caso;
    Json fiesta;
    Json lineas;
    int64_t total;
  } casos[] = {
      {"sin café, con señal",
       R"({"cumple":"Lucas","paquete":"p5","ninos":14,"semi":3,"pagado":5000})"_json,
       R"([{"nombre":"Fiesta de Lucas · Estándar","precio":11760,"iva":21,"cantidad":1}])"_json, 11760},
      {"café en sus líneas a su tipo",
       Json{{"cumple", "Lucas"}, {"paquete", "p1"}, {"ninos", 10}, {"pagado", 5000}, {"extras", 2500},
            {"consumo", Json::array({zumos, camiseta})}},
       Json::array({R"({"nombre":"Fiesta de Lucas · Despegue","precio":7000,"iva":21,"cantidad":1})"_json, zumos, camiseta}),
       9500},
      {"los pagos a cuenta cubren antes la fiesta y luego el café en orden",
       Json{{"cumple", "Vera"}, {"paquete", "p1"}, {"ninos", 10}, {"pagado", 12600}, {"extras", 2500},
            {"consumo", Json::array({zumos, camiseta})}},
       Json::array({R"({"nombre":"Zumo de naranja","base":"Zumo de naranja","precio":400,"iva":10,"cantidad":1})"_json,
                    camiseta}),
       1900},
      {"café de un registro antiguo sin líneas: con la fiesta",
       R"({"cumple":"Olivia","paquete":"p1","ninos":10,"pagado":6000,"extras":800})"_json,
       R"([{"nombre":"Fiesta de Olivia · Despegue","precio":6800,"iva":21,"cantidad":1}])"_json, 6800},
      {"líneas que suman más que extras: manda extras",
       Json{{"cumple", "Hugo"}, {"paquete", "p1"}, {"ninos", 10}, {"pagado", 12000}, {"extras", 600},
            {"consumo", Json::array({zumos})}},
       R"([{"nombre":"Zumo de naranja","base":"Zumo de naranja","precio":600,"iva":10,"cantidad":1}])"_json, 600},
      {"paquete borrado: solo el café",
       Json{{"cumple", "Leo"}, {"paquete", "p9"}, {"ninos", 10}, {"extras", 1000}, {"consumo", Json::array({zumos})}},
       Json::array({zumos}), 1000},
      {"pagada: nada que cobrar", R"({"cumple":"Leo","paquete":"p1","ninos":10,"pagado":12000})"_json,
       Json::array(), 0},
      {"pagada de más: nada", R"({"cumple":"Leo","paquete":"p1","ninos":10,"pagado":99000,"extras":300})"_json,
       Json::array(), 0},
      {"varios cumpleañeros en el nombre",
       R"({"cumpleaneros":[{"nombre":"Lucas"},{"nombre":"Vera"}],"paquete":"p4","ninos":9})"_json,
       R"([{"nombre":"Fiesta de Lucas y Vera · Mínimo 10 niños","precio":11000,"iva":21,"cantidad":1}])"_json, 11000},
  };
  // Of 12600 paid, 12000 cover the package, so it gets no line, and the other 600 come off the
  // juices: 1000 - 600 = 400. A partly paid line becomes one unit at the price left, so no unit
  // price has to be split into cents; an untouched line passes through as it was.
  for (const auto& c : casos) {
    const Json r = llamada("fiestas.cobroFiesta", {c.fiesta, kPaquetes});
    ASSERT_TRUE(r.is_object()) << c.caso << ": " << r.dump();
    // extras decides how much café is owed, and the lines tell at what rate. With 600 in extras
    // and 1000 in lines, 600 is charged; with 800 in extras and no lines, the 800 joins the 6000
    // left of the party in one line at 21 %.
    EXPECT_EQ(r["lineas"], c.lineas) << c.caso;
    EXPECT_EQ(r["total"], c.total) << c.caso;
    // What the lines add up to is exactly what is still to be paid.
    EXPECT_EQ(c.total, std::max<int64_t>(f::pendienteFiesta(c.fiesta, kPaquetes), 0)) << c.caso;
  }
  // The VAT breakdown of that sale: café at 10 %, the party at 21 %.
  const Json fiesta = {{"cumple", "Lucas"}, {"paquete", "p1"}, {"ninos", 10}, {"pagado", 5000}, {"extras", 1000},
                       {"consumo", Json::array({zumos})}};
  const Json cobro = llamada("fiestas.cobroFiesta", {fiesta, kPaquetes});
  // Prices include VAT, so the base comes from dividing: 1000 / 1.10 rounds to 909 and leaves 91
  // of tax, and the party's remaining 7000 / 1.21 rounds to 5785 and leaves 1215. Bases and taxes
  // together give back the 8000 charged.
  EXPECT_EQ(llamada("tarifas.totalTicket", {cobro["lineas"]}),
            R"({"total":8000,"desglose":[{"iva":10,"base":909,"cuota":91},{"iva":21,"base":5785,"cuota":1215}]})"_json);
}

TEST(Llamar, RegistrosSueltosYMalosNoRompenNada) {
  const struct {
    const char* regla;
    Json argumentos;
    Json esperado;
  } casos[] = {
      {"fiestas.precioFiesta", Json::array(), 0},
      {"fiestas.precioFiesta", Json::array({nullptr, R"({"fijo":"11000","precio":0})"_json}), 11000},
      {"fiestas.nombreFiesta", Json::array(), "Sin nombre"},
      {"fiestas.cumpleaneros", Json::array({R"({"cumpleaneros":"Lucas","cumple":"Lucas"})"_json}),
       R"([{"nombre":"Lucas","edad":0}])"_json},
      {"fiestas.pagosDe", Json::array({R"([1,2])"_json}), Json::array()},
      {"fiestas.cobroFiesta", Json::array({R"({})"_json, "p1"}), "error: Falta la lista de paquetes"},
      {"fiestas.comprobarPagoACuenta", Json::array({R"({})"_json}), "error: Falta la lista de paquetes"},
      {"fiestas.tarifaPara", Json::array({kPaquetes, nullptr, 11}), nullptr},
      {"fiestas.cabe", Json::array({"no", "sí"}), true},
      {"fiestas.anotarPago", Json::array(), "error: La fiesta no es válida"},
      {"fiestas.semanaDe", Json::array(), "error: Fecha no válida"},
      {"fiestas.paqueteDe", Json::array({"no es una lista", "p1"}),
       R"({"nombre":"Paquete borrado","precio":0,"incluye":""})"_json},
  };
  // How bad input is taken depends on the rule. Prices, names and ranges fall back to defaults: a
  // package that is no record has no bounds, so cabe says true. Rules that charge or check a
  // payment stop with an error when the package list is missing or not a list, while paqueteDe
  // answers that same mistake with its deleted-package record.
  for (const auto& c : casos) EXPECT_EQ(llamadaCon(c.regla, c.argumentos), c.esperado) << c.regla << c.argumentos.dump();
}

}  // namespace
