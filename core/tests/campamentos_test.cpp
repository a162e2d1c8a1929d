// Camp rules: the activity dates with their weekdays and the 400-day bound, places, what each
// child owes, attendance and money over the active enrolments, the checks before saving,
// enrolling and charging, the day an attendance list opens on, and loose records through llamar().
#include "quelmo/campamentos.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "quelmo/registro.hpp"

namespace {

using quelmo::Json;
namespace k = quelmo::campamentos;

// Each call crosses the text interface both ways: arguments are serialised as one JSON array and
// the reply is parsed back. A refusal becomes the string "error: ...", so the same EXPECT_EQ can
// compare results and refusals.
Json llamada(const char* regla, std::initializer_list<Json> argumentos) {
  Json lista = Json::array();
  for (const Json& a : argumentos) lista.push_back(a);
  const Json r = Json::parse(quelmo::llamar(regla, lista.dump()));
  if (r.contains("error")) return "error: " + r["error"].get<std::string>();
  return r["ok"];
}

// 2026-12-18 is a Friday.
Json camp(const char* inicio, const char* fin, Json dias) {
  return {{"nombre", "Campamento de Navidad"}, {"inicio", inicio}, {"fin", fin}, {"dias", std::move(dias)},
          {"precio", 9500}, {"plazas", 20}, {"inscritos", Json::array()}};
}

// The range from the 18th to the 22nd runs Friday to Tuesday. Weekdays go from 1 for Monday to 7
// for Sunday, so {"7", 6, 6, 9, 0} reduces to 6 and 7 and gives the 19th and 20th, once each and
// in date order. An empty choice falls back to Monday to Friday, but a choice of impossible days,
// such as {8, -1}, does not and yields no dates.
TEST(DiasDe, SemanasRangosYLimites) {
  const Json lunesAViernes = {1, 2, 3, 4, 5};
  const struct {
    const char* caso;
    Json campamento;
    std::vector<std::string> dias;
  } casos[] = {
      {"de viernes a martes, de lunes a viernes: se salta el fin de semana",
       camp("2026-12-18", "2026-12-22", lunesAViernes), {"2026-12-18", "2026-12-21", "2026-12-22"}},
      {"de viernes a martes, de lunes a jueves", camp("2026-12-18", "2026-12-22", {1, 2, 3, 4}),
       {"2026-12-21", "2026-12-22"}},
      {"sin días elegidos cuenta de lunes a viernes", camp("2026-12-18", "2026-12-22", Json::array()),
       {"2026-12-18", "2026-12-21", "2026-12-22"}},
      {"días en desorden, repetidos, como texto o fuera de la semana", camp("2026-12-18", "2026-12-22", {"7", 6, 6, 9, 0}),
       {"2026-12-19", "2026-12-20"}},
      {"solo días que no existen: ninguno", camp("2026-12-18", "2026-12-22", {8, -1}), {}},
      {"un solo día", camp("2026-12-21", "2026-12-21", lunesAViernes), {"2026-12-21"}},
      {"el cambio de hora de marzo no salta ni repite", camp("2026-03-28", "2026-03-30", {1, 2, 3, 4, 5, 6, 7}),
       {"2026-03-28", "2026-03-29", "2026-03-30"}},
      {"el cambio de hora de octubre tampoco", camp("2026-10-24", "2026-10-26", {1, 2, 3, 4, 5, 6, 7}),
       {"2026-10-24", "2026-10-25", "2026-10-26"}},
      {"fin de febrero de un año bisiesto", camp("2028-02-28", "2028-03-01", {1, 2, 3, 4, 5, 6, 7}),
       {"2028-02-28", "2028-02-29", "2028-03-01"}},
      {"fin antes que inicio: ninguno", camp("2026-12-22", "2026-12-18", lunesAViernes), {}},
      {"sin fechas: ninguno", camp("", "2026-12-18", lunesAViernes), {}},
      {"una fecha que no existe: ninguno", camp("2026-02-30", "2026-03-03", lunesAViernes), {}},
  };
  for (const auto& c : casos) {
    EXPECT_EQ(k::diasDe(c.campamento), c.dias) << c.caso;
    EXPECT_EQ(llamada("campamentos.diasDe", {c.campamento}), Json(c.dias)) << c.caso;
  }
}

TEST(DiasDe, MasDeCuatrocientosDiasSoloCuentaLosPrimeros) {
  // 2026 takes 365 of the 400 days; the other 35 are January's 31 plus 4 of February, hence
  // 2027-02-04 as the last.
  const auto dias = k::diasDe(camp("2026-01-01", "2029-12-31", {1, 2, 3, 4, 5, 6, 7}));
  ASSERT_EQ(dias.size(), 400u);
  EXPECT_EQ(dias.front(), "2026-01-01");
  EXPECT_EQ(dias.back(), "2027-02-04");
  // hayHoy() must stop at the same bound as diasDe(): this day is within the camp's dates and on a
  // chosen weekday, but it is day 401.
  EXPECT_FALSE(k::hayHoy(camp("2026-01-01", "2029-12-31", {1, 2, 3, 4, 5, 6, 7}), "2027-02-05"));
  EXPECT_TRUE(k::hayHoy(camp("2026-01-01", "2029-12-31", {1, 2, 3, 4, 5, 6, 7}), "2027-02-04"));
}

TEST(HayHoy, SoloLosDiasDeActividad) {
  const Json c = camp("2026-12-18", "2026-12-22", Json::array());
  const struct {
    const char* dia;
    bool hay;
  } casos[] = {
      {"2026-12-17", false}, {"2026-12-18", true}, {"2026-12-19", false}, {"2026-12-20", false},
      {"2026-12-21", true},  {"2026-12-22", true}, {"2026-12-23", false}, {"hoy", false},
  };
  // With no weekdays chosen, Monday to Friday applies, so the weekend of the 19th and 20th is
  // false although it lies inside the range. Text that is no date answers false rather than
  // failing.
  for (const auto& x : casos) {
    EXPECT_EQ(k::hayHoy(c, x.dia), x.hay) << x.dia;
    EXPECT_EQ(llamada("campamentos.hayHoy", {c, x.dia}), x.hay) << x.dia;
  }
}

// Five enrolled, one of them dropped: Lucas paid 30 €, Vera all, Hugo nothing, Noa overpaid
// (an older record), Mía dropped after paying 50 €.
Json campConInscritos() {
  // The price stays at the 9500 cents set by camp(). Vera's payment is text, Hugo has neither
  // payment nor attendance, and Noa's attendance is the text "sí"; the totals below depend on
  // these loose forms being read.
  Json c = camp("2026-12-18", "2026-12-22", Json::array());
  c["plazas"] = 5;
  c["inscritos"] = R"([
    {"id":"i1","nino":"Lucas","pagado":3000,"asistencia":{"2026-12-18":true,"2026-12-21":true}},
    {"id":"i2","nino":"Vera","pagado":"9500","asistencia":{"2026-12-18":true,"2026-12-21":false}},
    {"id":"i3","nino":"Hugo"},
    {"id":"i4","nino":"Noa","pagado":10000,"asistencia":{"2026-12-18":"sí"}},
    {"id":"i5","nino":"Mía","pagado":5000,"baja":true,"asistencia":{"2026-12-18":true}}
  ])"_json;
  return c;
}

TEST(Inscritos, PendienteYEstadoDeCadaNino) {
  const Json c = campConInscritos();
  const struct {
    std::size_t i;
    int64_t pendiente;
    const char* estado;
  } casos[] = {{0, 6500, "senal"}, {1, 0, "pagada"}, {2, 9500, "sin-senal"}, {3, 0, "pagada"}, {4, 4500, "senal"}};
  // What a child owes is the price less the payment, floored at 0: Lucas 9500 - 3000 = 6500, Noa
  // 9500 - 10000 gives 0. Neither rule looks at baja, so Mía still shows 4500; the rules that go
  // over the whole list are the ones that leave her out.
  for (const auto& x : casos) {
    const Json& i = c["inscritos"][x.i];
    EXPECT_EQ(k::pendienteDe(c, i), x.pendiente) << i["nino"];
    EXPECT_EQ(k::estadoPago(c, i), x.estado) << i["nino"];
    EXPECT_EQ(llamada("campamentos.pendienteDe", {c, i}), x.pendiente) << i["nino"];
    EXPECT_EQ(llamada("campamentos.estadoPago", {c, i}), x.estado) << i["nino"];
  }
  // At price 0 Hugo owes nothing though he has paid nothing, so "pagada" has to win over
  // "sin-senal".
  Json gratis = c;
  gratis["precio"] = 0;
  EXPECT_EQ(k::estadoPago(gratis, gratis["inscritos"][2]), "pagada") << "un taller gratis no debe nada";
}

TEST(Inscritos, LasBajasSalenDePlazasAsistenciaYCuentas) {
  const Json c = campConInscritos();
  EXPECT_EQ(llamada("campamentos.activos", {c}).size(), 4u);
  EXPECT_EQ(llamada("campamentos.activos", {c})[3]["nino"], "Noa");
  EXPECT_EQ(k::plazasLibres(c), 1);
  const struct {
    const char* dia;
    int64_t vinieron;
  } dias[] = {{"2026-12-18", 3}, {"2026-12-21", 1}, {"2026-12-22", 0}};
  // On the 18th Lucas, Vera and Noa came, "sí" counting as present, while Mía's mark is ignored
  // because she dropped. A false or missing mark means absent, and "de" stays at the 4 active
  // children.
  for (const auto& d : dias) {
    EXPECT_EQ(llamada("campamentos.asistencia", {c, d.dia}), Json({{"vinieron", d.vinieron}, {"de", 4}})) << d.dia;
  }
  // Noa's overpayment counts as paid, never as a negative pending amount.
  EXPECT_EQ(llamada("campamentos.cuentas", {c}), Json({{"cobrado", 22500}, {"falta", 16000}, {"total", 38000}}));

  Json lleno = c;
  lleno["plazas"] = 3;
  EXPECT_EQ(k::plazasLibres(lleno), 0) << "nunca por debajo de 0";
}

TEST(RevisarCampamento, PrimerProblema) {
  const Json base = campConInscritos();
  const auto con = [&base](const char* campo, Json valor) {
    Json c = base;
    c[campo] = std::move(valor);
    return c;
  };
  const struct {
    const char* caso;
    Json campamento;
    const char* problema;
  } casos[] = {
      {"todo bien", base, ""},
      {"nombre en blanco", con("nombre", "   "), "Ponle un nombre"},
      {"sin nombre y sin fechas: primero el nombre", con("nombre", nullptr), "Ponle un nombre"},
      {"fecha mal escrita", con("inicio", "18/12/2026"), "Faltan las fechas"},
      {"sin fecha de fin", con("fin", ""), "Faltan las fechas"},
      {"fin antes que inicio", con("fin", "2026-12-17"), "La fecha de fin es antes que la de inicio"},
      {"solo los lunes: uno", con("dias", {1}), ""},
      {"sábado a domingo de lunes a viernes", [&] {
         // Both days fall on a weekend and the base camp chooses no weekdays, so Monday to Friday
         // leaves no activity day. The dates are valid and in order, which lets the check get as
         // far as this message.
         Json c = con("inicio", "2026-12-19");
         c["fin"] = "2026-12-20";
         return c;
       }(), "Con esos días de la semana no hay ningún día de actividad"},
      {"sin plazas", con("plazas", 0), "¿Cuántas plazas hay?"},
      {"plazas ilegibles", con("plazas", "muchas"), "¿Cuántas plazas hay?"},
      {"menos plazas que inscritos activos", con("plazas", 3), "Ya hay 4 inscritos: las plazas no pueden ser menos"},
      {"tantas plazas como activos: la baja no cuenta", con("plazas", 4), ""},
  };
  for (const auto& c : casos) {
    EXPECT_EQ(k::revisarCampamento(c.campamento), c.problema) << c.caso;
    EXPECT_EQ(llamada("campamentos.revisarCampamento", {c.campamento}), c.problema) << c.caso;
  }
  // A null camp is treated like an empty form and gets the first message, not an error.
  EXPECT_EQ(llamada("campamentos.revisarCampamento", {nullptr}), "Ponle un nombre");
}

TEST(Comprobar, InscribirYCobrar) {
  const Json c = campConInscritos();  // one place left, 95 €
  Json lleno = c;
  lleno["plazas"] = 4;
  const struct {
    const char* caso;
    Json campamento;
    const char* nino;
    int64_t importe;
    Json motivo;
  } inscribir[] = {
      {"pagando 30 € de 95 €", c, "Leo", 3000, nullptr},
      {"sin pagar nada", c, "Leo", 0, nullptr},
      {"pagando el precio justo", c, "Leo", 9500, nullptr},
      {"sin plazas: antes que el nombre", lleno, "", 0, "No quedan plazas"},
      {"sin nombre", c, "  ", 0, "Falta el nombre del niño"},
      {"más que el precio", c, "Leo", 9501, "El precio es 95,00 €"},
  };
  // null means the enrolment may go ahead, and text is the reason it may not. The price itself is
  // the upper limit, and paying 0 is allowed at this point.
  for (const auto& x : inscribir) {
    EXPECT_EQ(llamada("campamentos.comprobarInscripcion", {x.campamento, x.nino, x.importe}), x.motivo) << x.caso;
  }

  // Lucas paid 30 € of 95 € at enrolment: 65 € pending.
  const Json& lucas = c["inscritos"][0];
  const struct {
    int64_t importe;
    Json motivo;
  } cobrar[] = {{7000, "Solo faltan 65,00 €"}, {6500, nullptr}, {1, nullptr}, {0, "Escribe cuánto paga"}, {-500, "Escribe cuánto paga"}};
  // Unlike enrolling, charging needs a positive amount. Its limit is what is pending, not the
  // price, so 6500 passes and 7000 does not.
  for (const auto& x : cobrar) {
    EXPECT_EQ(llamada("campamentos.comprobarCobro", {c, lucas, x.importe}), x.motivo) << x.importe;
  }
  EXPECT_EQ(llamada("campamentos.comprobarCobro", {c, c["inscritos"][1], 100}), "Solo faltan 0,00 €");
}

TEST(DiaLista, ElegidoHoyPrimeroQueVieneOUltimo) {
  const Json c = camp("2026-12-18", "2026-12-22", Json::array());
  const struct {
    const char* caso;
    Json elegido;
    const char* hoy;
    Json dia;
  } casos[] = {
      {"hoy hay actividad", nullptr, "2026-12-21", "2026-12-21"},
      {"el elegido, aunque hoy también haya", "2026-12-18", "2026-12-21", "2026-12-18"},
      {"un elegido sin actividad no cuenta", "2026-12-19", "2026-12-21", "2026-12-21"},
      {"empieza la semana que viene: su primer día", nullptr, "2026-12-11", "2026-12-18"},
      {"fin de semana en medio: el siguiente día", nullptr, "2026-12-19", "2026-12-21"},
      {"ya terminó: su último día", nullptr, "2027-01-10", "2026-12-22"},
      {"sin hoy legible: el último", "", "", "2026-12-22"},
  };
  // The chosen day comes first, then today, each just when it has activity; then the next activity
  // day after today, then the last one. The chosen 19th is a Saturday, so today, the 21st, is used
  // instead.
  for (const auto& x : casos) {
    EXPECT_EQ(llamada("campamentos.diaLista", {c, x.elegido, x.hoy}), x.dia) << x.caso;
  }
  // A weekend camp running Monday to Friday has no day to fall back on, so the answer is null.
  EXPECT_EQ(llamada("campamentos.diaLista", {camp("2026-12-19", "2026-12-20", Json::array()), nullptr, "2026-12-19"}), nullptr);
}

TEST(Llamar, RegistrosSueltosYRotos) {
  // Loose: numbers as text, enrolments without fields, an entry that is not a record (skipped).
  const Json suelto = R"({"inicio":"2026-12-21","fin":"2026-12-21","precio":"9500","plazas":"2",
                          "inscritos":[{}, {"baja":"no","pagado":"1000"}, "nadie"]})"_json;
  // Two enrolments count: {} owes 9500 and the other 9500 - 1000 = 8500, which makes 18000. The
  // text "no" in baja does not drop a child, so both also take a place and none of the 2 is free.
  EXPECT_EQ(llamada("campamentos.cuentas", {suelto}), Json({{"cobrado", 1000}, {"falta", 18000}, {"total", 19000}}));
  EXPECT_EQ(llamada("campamentos.plazasLibres", {suelto}), 0);
  // Inner fields may be loose, but the camp itself must be a record: plain text and an empty
  // argument list get the same error.
  for (const char* regla : {"campamentos.diasDe", "campamentos.cuentas", "campamentos.asistencia", "campamentos.diaLista"}) {
    EXPECT_EQ(llamada(regla, {"k1"}), "error: El campamento no es válido") << regla;
    EXPECT_EQ(llamada(regla, {}), "error: El campamento no es válido") << regla;
  }
}

}  // namespace
