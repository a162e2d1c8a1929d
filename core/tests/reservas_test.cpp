// Booking rules: holding a room, choosing one, the free slots, the booking number, trimming and
// every check of a booking sent by a family, then loose records through llamar().
#include "quelmo/reservas.hpp"

#include <gtest/gtest.h>

#include <string>

#include "quelmo/registro.hpp"

namespace {

using quelmo::Json;
namespace r = quelmo::reservas;

// Runs a rule through the text entry point and returns its "ok" value. A top-level error becomes
// the plain string "error: ...", so one EXPECT_EQ can check either outcome. A rule that answers
// with its own {"error": key} object comes back unchanged, because that object travels inside
// "ok".
Json llamada(const char* regla, const Json& argumentos) {
  // Dumping and parsing again puts arguments and answer through JSON text, so these checks also
  // cover what serialising does to numbers and nulls.
  const Json j = Json::parse(quelmo::llamar(regla, argumentos.dump()));
  if (j.contains("error")) return "error: " + j["error"].get<std::string>();
  return j["ok"];
}

// Milliseconds, like the "creada" stamps and the current time handed to the rules.
constexpr int64_t kMinuto = 60 * 1000;
// A fixed clock makes the ages in the cases exact. Bookings are stamped relative to it, so 46
// minutes ago is kAhora - 2,760,000.
constexpr int64_t kAhora = 1'800'000'000'000;

// A booking holds its room unless it is cancelled, or it comes from the web, still awaits payment
// and is more than 45 minutes old. Exactly 45 minutes still holds, so the limit is a strict
// comparison. An unpaid web booking with no "creada" counts as expired, while the same state
// without the web origin holds the room at any age.
TEST(Ocupa, CanceladasYReservasSinPagar) {
  const struct {
    const char* caso;
    Json fiesta;
    bool ocupa;
  } casos[] = {
      {"fiesta normal", R"({"dia":"2026-11-21"})"_json, true},
      {"cancelada", R"({"cancelada":true})"_json, false},
      {"web sin pagar hace 44 min", {{"origen", "web"}, {"estadoWeb", "esperando-pago"}, {"creada", kAhora - 44 * kMinuto}}, true},
      {"web sin pagar justo 45 min", {{"origen", "web"}, {"estadoWeb", "esperando-pago"}, {"creada", kAhora - 45 * kMinuto}}, true},
      {"web sin pagar hace 46 min", {{"origen", "web"}, {"estadoWeb", "esperando-pago"}, {"creada", kAhora - 46 * kMinuto}}, false},
      {"web sin pagar sin creada", R"({"origen":"web","estadoWeb":"esperando-pago"})"_json, false},
      {"web pagada, aunque vieja", {{"origen", "web"}, {"estadoWeb", "pagada"}, {"creada", kAhora - 600 * kMinuto}}, true},
      {"esperando pago pero no es web", {{"estadoWeb", "esperando-pago"}, {"creada", 0}}, true},
  };
  for (const auto& c : casos) {
    EXPECT_EQ(r::ocupa(c.fiesta, kAhora), c.ocupa) << c.caso;
    // The braces build a JSON array because their first element is an object, not a string key.
    // Its order is the rule's argument order.
    EXPECT_EQ(llamada("reservas.ocupa", {c.fiesta, kAhora}), c.ocupa) << c.caso;
  }
}

// Rooms of 25, 18 and 12 children, and two without capacity, in this catalog order.
const Json kSalas = R"([
  {"id":"grande","capacidad":25},{"id":"libre1"},{"id":"media","capacidad":18},
  {"id":"libre2","capacidad":0},{"id":"peque","capacidad":"12"}
])"_json;

// Builds a party on the day that the room search below asks about. It has no cancellation, origin
// or payment state, so it counts as holding its room. The braces become an object because each
// inner pair starts with a string.
Json fiesta(const char* sala, const char* inicio, const char* fin) {
  return {{"dia", "2026-11-21"}, {"sala", sala}, {"inicio", inicio}, {"fin", fin}};
}

// The smallest free room whose capacity covers the children wins; rooms with no capacity, or 0,
// are a fallback in catalog order, and null means nothing is free. Two slots clash when each
// starts before the other ends: 17-19 and 18-20 do, since 18 < 19 and 17 < 20, but 17-19 and 19-21
// only touch. The text capacity "12" has to work as a number.
TEST(SalaLibre, LaMasPequenaLibreDondeCaben) {
  // One minute past the payment limit, in the very room and slot being asked for. If it still held
  // the room, the answer would be "media" instead of "peque".
  const Json sinPagarCaducada = {{"dia", "2026-11-21"}, {"sala", "peque"}, {"inicio", "17:00"}, {"fin", "19:00"},
                                 {"origen", "web"}, {"estadoWeb", "esperando-pago"}, {"creada", kAhora - 46 * kMinuto}};
  const struct {
    const char* caso;
    Json fiestas;
    int64_t ninos;
    const char* inicio;
    const char* fin;
    // Json rather than text, so that the same field can hold a room id or null for no room.
    Json sala;
  } casos[] = {
      {"10 niños: la de 12", Json::array(), 10, "17:00", "19:00", "peque"},
      {"la de 12 ocupada: la de 18", Json::array({fiesta("peque", "17:00", "19:00")}), 10, "17:00", "19:00", "media"},
      {"20 niños: la de 25", Json::array(), 20, "17:00", "19:00", "grande"},
      {"la de 25 ocupada: la primera sin capacidad",
       Json::array({fiesta("grande", "17:00", "19:00")}), 20, "17:00", "19:00", "libre1"},
      {"las sin capacidad en orden del catálogo",
       Json::array({fiesta("grande", "17:00", "19:00"), fiesta("libre1", "16:00", "18:00")}), 20, "17:00", "19:00", "libre2"},
      {"todas ocupadas", Json::array({fiesta("grande", "17:00", "19:00"), fiesta("libre1", "17:00", "19:00"),
                                      fiesta("libre2", "17:00", "19:00")}), 20, "17:00", "19:00", nullptr},
      {"17-19 pisa 18-20", Json::array({fiesta("peque", "17:00", "19:00")}), 5, "18:00", "20:00", "media"},
      {"17-19 no pisa 19-21", Json::array({fiesta("peque", "17:00", "19:00")}), 5, "19:00", "21:00", "peque"},
      {"17-19 no pisa 15-17", Json::array({fiesta("peque", "17:00", "19:00")}), 5, "15:00", "17:00", "peque"},
      {"otro día no cuenta", Json::array({{{"dia", "2026-11-22"}, {"sala", "peque"}, {"inicio", "17:00"}, {"fin", "19:00"}}}),
       5, "17:00", "19:00", "peque"},
      {"sin pagar caducada ya no ocupa", Json::array({sinPagarCaducada}), 5, "17:00", "19:00", "peque"},
      {"franja de duración cero: ninguna", Json::array(), 5, "17:00", "17:00", nullptr},
      {"franja al revés: ninguna", Json::array(), 5, "19:00", "17:00", nullptr},
  };
  for (const auto& c : casos) {
    // Day, rooms and clock stay fixed across the cases; only the parties, the slot and the number
    // of children vary.
    EXPECT_EQ(r::salaLibre(c.fiestas, kSalas, "2026-11-21", c.inicio, c.fin, c.ninos, kAhora), c.sala) << c.caso;
    EXPECT_EQ(llamada("reservas.salaLibre", {c.fiestas, kSalas, "2026-11-21", c.inicio, c.fin, c.ninos, kAhora}), c.sala)
        << c.caso;
  }
}

// The answer has one key for each day from first to last, both included, listing the start times
// of the slots for which some room is free. A full day keeps its key with an empty list, so a
// caller can tell a full day from one outside the range.
TEST(Huecos, CadaDiaEsUnaClaveConSusHorasLibres) {
  const Json salas = R"([{"id":"s1","capacidad":20}])"_json;
  // Only the first two slots can be offered: the third lasts no time and the fourth has no
  // readable hours, and neither may appear on any day.
  const Json franjas = R"([["11:00","13:00"],["17:00","19:00"],["20:00","20:00"],["x","y"]])"_json;
  // The first party takes exactly the 17:00 slot. The second, from 10:00 to 20:00, covers both
  // usable slots of its day without matching either one's hours, so the check has to be on
  // overlap, not on equal start times.
  const Json fiestas = Json::array({{{"dia", "2026-11-21"}, {"sala", "s1"}, {"inicio", "17:00"}, {"fin", "19:00"}},
                                    {{"dia", "2026-11-22"}, {"sala", "s1"}, {"inicio", "10:00"}, {"fin", "20:00"}}});
  const Json esperado = R"({"2026-11-21":["11:00"],"2026-11-22":[],"2026-11-23":["11:00","17:00"]})"_json;
  EXPECT_EQ(r::huecos(fiestas, salas, franjas, "2026-11-21", "2026-11-23", 1, kAhora), esperado);
  EXPECT_EQ(llamada("reservas.huecos", {fiestas, salas, franjas, "2026-11-21", "2026-11-23", 1, kAhora}), esperado);
  // 30 children fit in no room: every day stays, empty.
  EXPECT_EQ(r::huecos(fiestas, salas, franjas, "2026-11-21", "2026-11-23", 30, kAhora),
            R"({"2026-11-21":[],"2026-11-22":[],"2026-11-23":[]})"_json);
  // Across a month and a year end.
  EXPECT_EQ(r::huecos(Json::array(), salas, R"([["11:00","13:00"]])"_json, "2026-12-31", "2027-01-01", 1, kAhora),
            R"({"2026-12-31":["11:00"],"2027-01-01":["11:00"]})"_json);
  // A range that runs backwards gives an empty object, not an error; the next check expects the
  // same for a date that is not written year-month-day.
  EXPECT_EQ(r::huecos(fiestas, salas, franjas, "2026-11-23", "2026-11-21", 1, kAhora), Json::object());
  EXPECT_EQ(r::huecos(fiestas, salas, franjas, "21/11/2026", "2026-11-21", 1, kAhora), Json::object());
  // The range spans decades, so the result must stop at kMaximoDias keys. This bounds the work
  // that a single request can cause.
  EXPECT_EQ(r::huecos(Json::array(), salas, franjas, "2026-01-01", "2099-01-01", 1, kAhora).size(), r::kMaximoDias);
}

// The number is "W-", the day as yymmdd, a dash and up to four characters of the id in capitals.
// One leading "w" of the id is dropped first: "w7k2q9xz" leaves "7k2q", hence 7K2Q, and "wwxy"
// loses only its first w. Short ids are not padded, and an empty one leaves the final dash bare.
TEST(NumeroReserva, DelIdYElDia) {
  const struct {
    const char* id;
    const char* dia;
    const char* numero;
  } casos[] = {
      {"w7k2q9xz", "2026-11-21", "W-261121-7K2Q"},
      {"abcdef", "2026-11-21", "W-261121-ABCD"},
      {"wwxy", "2027-02-18", "W-270218-WXY"},
      {"w9", "2026-11-21", "W-261121-9"},
      {"", "2026-11-21", "W-261121-"},
  };
  for (const auto& c : casos) {
    EXPECT_EQ(r::numeroReserva(c.id, c.dia), c.numero) << c.id;
    EXPECT_EQ(llamada("reservas.numeroReserva", {c.id, c.dia}), c.numero) << c.id;
  }
}

// Runs of spaces and line breaks become one space and both ends are trimmed. The limit counts
// characters, not bytes: "Ñañ" is three characters but five bytes in UTF-8, so cutting by bytes
// would lose letters or split one in half.
TEST(Corta, EspaciosYLargoEnCaracteres) {
  const struct {
    const char* texto;
    std::size_t n;
    const char* cortado;
  } casos[] = {
      {"  Lucas   Pérez \n", 40, "Lucas Pérez"},
      {"frutos secos,\nhuevo.\r\nleche", 200, "frutos secos, huevo. leche"},
      {"Ñañaña", 3, "Ñañ"},
      {"", 5, ""},
      {"abc", 0, ""},
  };
  for (const auto& c : casos) EXPECT_EQ(r::corta(c.texto, c.n), c.cortado) << c.texto;
}

// The example catalog's group "cumple": up to 10 children a fixed price, from 11 on per child.
const Json kConf = R"({"paquetes":[
  {"id":"p1","nombre":"Despegue","precio":1200},
  {"id":"p4","nombre":"Mínimo 10 niños","fijo":11000,"hasta":10,"grupo":"cumple"},
  {"id":"p5","nombre":"Estándar","precio":1090,"desde":11,"grupo":"cumple"}]})"_json;

// A booking that passes every check, so a case can alter one field and know which check answered.
// Its day is exactly two days after the "today" used below, the earliest that the default notice
// allows, and 17:00 starts a default slot.
Json reservaBuena() {
  return R"({"cumpleaneros":[{"nombre":" Lucas ","edad":"8"}],"dia":"2026-11-22","inicio":"17:00","ninos":12,
             "paquete":"p1","tutor":"Ana","tel":"612 345 678","email":"","alergias":"","notas":""})"_json;
}

// Takes the base by value, so each case edits its own copy. It replaces the field or adds it,
// which is how some cases give kConf a "web" section.
Json con(Json base, const char* campo, Json valor) {
  base[campo] = std::move(valor);
  return base;
}

// With today at 2026-11-20, the default 2 days of notice and 90 days of reach accept 2026-11-22 to
// 2027-02-18: 10 days left in November, 31 in December, 31 in January and 18 in February make 90.
// An email needs a single @, no spaces and, after the @, some dot with at least two characters
// behind it, so "co.rreo.e" passes and "correo.e" does not.
TEST(RevisarReserva, CadaComprobacionDaSuClave) {
  // A blank name among filled ones does not reject the booking; falta_nombre is for a list with no
  // usable name.
  const Json cinco = R"([{"nombre":"A"},{"nombre":"B"},{"nombre":"C"},{"nombre":" "},{"nombre":"E"}])"_json;
  const struct {
    const char* caso;
    Json datos;
    // Varies by case because a park's "web" section overrides single fields. With only
    // "antelacion" set to 1, tomorrow is accepted and 17:00 is still a slot, taken from the
    // defaults.
    Json conf;
    const char* error;  // nullptr: accepted
  } casos[] = {
      {"buena", reservaBuena(), kConf, nullptr},
      {"sin cumpleañeros", con(reservaBuena(), "cumpleaneros", nullptr), kConf, "falta_nombre"},
      {"nombres en blanco", con(reservaBuena(), "cumpleaneros", R"([{"nombre":"  "}])"_json), kConf, "falta_nombre"},
      {"quinto con nombre no cuenta, cuarto en blanco", con(reservaBuena(), "cumpleaneros", cinco), kConf, nullptr},
      {"mañana: poca antelación", con(reservaBuena(), "dia", "2026-11-21"), kConf, "dia_fuera"},
      {"último día", con(reservaBuena(), "dia", "2027-02-18"), kConf, nullptr},
      {"un día después del último", con(reservaBuena(), "dia", "2027-02-19"), kConf, "dia_fuera"},
      {"mes de una cifra", con(reservaBuena(), "dia", "2026-1-22"), kConf, "dia"},
      {"día de una cifra", con(reservaBuena(), "dia", "2026-12-2"), kConf, "dia"},
      {"día que no existe", con(reservaBuena(), "dia", "2026-11-31"), kConf, "dia"},
      {"hora que no es de una franja", con(reservaBuena(), "inicio", "18:00"), kConf, "hora"},
      {"franja de duración cero", con(reservaBuena(), "inicio", "20:00"),
       con(kConf, "web", R"({"franjas":[["20:00","20:00"]]})"_json), "hora"},
      {"antelación propia del parque", con(reservaBuena(), "dia", "2026-11-21"), con(kConf, "web", R"({"antelacion":1})"_json), nullptr},
      {"0 niños", con(reservaBuena(), "ninos", 0), kConf, "ninos"},
      {"201 niños", con(reservaBuena(), "ninos", 201), kConf, "ninos"},
      {"niños ilegibles", con(reservaBuena(), "ninos", "muchos"), kConf, "ninos"},
      {"paquete que no existe", con(reservaBuena(), "paquete", "p9"), kConf, "tarifa"},
      {"móvil de 7 cifras", con(reservaBuena(), "tel", "612 345 6"), kConf, "telefono"},
      {"móvil con prefijo", con(reservaBuena(), "tel", "+34 612 34 56 78"), kConf, nullptr},
      {"correo con un solo carácter tras el punto", con(reservaBuena(), "email", "ana@correo.e"), kConf, "correo"},
      {"correo sin arroba", con(reservaBuena(), "email", "ana.correo.es"), kConf, "correo"},
      {"correo con dos arrobas", con(reservaBuena(), "email", "a@b@correo.es"), kConf, "correo"},
      {"correo con espacio", con(reservaBuena(), "email", "ana maria@correo.es"), kConf, "correo"},
      {"un punto cualquiera tras la arroba", con(reservaBuena(), "email", "ana@co.rreo.e"), kConf, nullptr},
      {"sin tutor", con(reservaBuena(), "tutor", "   "), kConf, "falta_tutor"},
  };
  for (const auto& c : casos) {
    const Json res = r::revisarReserva(c.datos, c.conf, "2026-11-20");
    if (c.error == nullptr) {
      // Only acceptance is checked here; the content of the accepted party is compared in the next
      // test.
      EXPECT_TRUE(res.contains("fiesta")) << c.caso << ": " << res.dump();
    } else {
      // Comparing the whole object also proves that a rejected booking carries no party beside its
      // error key.
      EXPECT_EQ(res, Json({{"error", c.error}})) << c.caso;
    }
    EXPECT_EQ(llamada("reservas.revisarReserva", {c.datos, c.conf, "2026-11-20"}), res) << c.caso;
  }
}

TEST(RevisarReserva, LaFiestaQueSeGuarda) {
  Json datos = reservaBuena();
  // Covers the clean-up of the children: an unreadable age becomes 0, 25 is capped at 18, and the
  // entry with a blank name disappears from the list.
  datos["cumpleaneros"] = R"([{"nombre":"Lucas","edad":"abc"},{"nombre":"  "},{"nombre":"Vera","edad":25},{"nombre":"Hugo","edad":6}])"_json;
  datos["ninos"] = "14";
  // The family asks for p4, which reaches 10 children, but brings 14. The result must switch to
  // p5, the package of the same group that starts at 11.
  datos["paquete"] = "p4";
  datos["tel"] = "  +34 612 345 678 ";
  datos["email"] = "Ana.Ruiz@Correo.ES";
  datos["tutor"] = "  Ana   Ruiz ";
  // Commas do not split this text. It becomes a list of one entry, with the line break turned into
  // a space.
  datos["alergias"] = "frutos secos, huevo.\nleche";
  datos["notas"] = "Traemos tarta";
  const Json res = r::revisarReserva(datos, kConf, "2026-11-20");
  // ASSERT stops the test here, because the comparisons below read the party and would only add
  // noise without it.
  ASSERT_TRUE(res.contains("fiesta")) << res.dump();
  const Json esperada = R"({
    "cumpleaneros":[{"nombre":"Lucas","edad":0},{"nombre":"Vera","edad":18},{"nombre":"Hugo","edad":6}],
    "cumple":"Lucas, Vera y Hugo","edad":0,"dia":"2026-11-22","inicio":"17:00","fin":"19:00",
    "paquete":"p5","ninos":14,"semi":0,"confirmados":0,"familia":null,"tutor":"Ana Ruiz",
    "tel":"+34 612 345 678","email":"ana.ruiz@correo.es","alergias":["frutos secos, huevo. leche"],
    "notas":"Traemos tarta","bar":"","origen":"web","nueva":true,"pagado":0,"pagos":[],"extras":0,
    "tarta":"Por decidir",
    "tareas":[["Enviar invitaciones",false],["Pedir tarta",false],["Decoración",false]]})"_json;
  // Full equality, so a new, missing or renamed field in the stored party fails here. "fin" comes
  // from the slot that starts at 17:00, "cumple" joins the names with commas and a final "y", and
  // the top-level "edad" is the first child's.
  EXPECT_EQ(res["fiesta"], esperada);
  // The checked party has no id, and the next line says the same of the room, so a caller cannot
  // read either from this result.
  EXPECT_FALSE(res["fiesta"].contains("id"));
  EXPECT_FALSE(res["fiesta"].contains("sala"));

  // Empty allergies give an empty list.
  EXPECT_EQ(r::revisarReserva(reservaBuena(), kConf, "2026-11-20")["fiesta"]["alergias"], Json::array());
}

TEST(Constantes, PorDefectoYTextos) {
  const Json c = llamada("reservas.constantes", Json::array());
  // These defaults are what the booking checks above rely on, since kConf has no "web" section;
  // changing one moves the accepted days or hours there too.
  EXPECT_EQ(c["WEB_POR_DEFECTO"], R"({"franjas":[["11:00","13:00"],["17:00","19:00"]],"senal":5000,"antelacion":2,"hasta":90})"_json);
  EXPECT_EQ(c["CADUCA_SIN_PAGAR"], 45 * kMinuto);
  // Adding or removing a message changes this count. The rejections tested above use nine of the
  // keys; "ocupado" is not among them.
  EXPECT_EQ(c["ERRORES_RESERVA"].size(), 12u);
  EXPECT_EQ(c["ERRORES_RESERVA"]["ocupado"], "Esa hora se acaba de llenar. Elige otra, por favor.");
  // The park's own fields overlay the defaults one by one.
  EXPECT_EQ(r::ajustesWeb(R"({"senal":0,"otro":1})"_json)["senal"], 0);
  // A field left out keeps its default, while a 0 that the park did set, as in the line before,
  // counts as a value and is not replaced.
  EXPECT_EQ(r::ajustesWeb(R"({"senal":0})"_json)["hasta"], 90);
}

// Malformed lists and records are read as empty or skipped, but a missing current time or an
// unreadable today stops the call with a top-level error.
TEST(Llamar, RegistrosSueltosYArgumentosQueFaltan) {
  EXPECT_EQ(llamada("reservas.huecos", R"([null, null, null, "2026-11-21", "2026-11-21", null, 0])"_json),
            R"({"2026-11-21":[]})"_json);
  EXPECT_EQ(llamada("reservas.ocupa", R"([{}])"_json), "error: Falta la hora actual");
  // Today is checked before the booking: the empty booking would otherwise answer falta_nombre.
  EXPECT_EQ(llamada("reservas.revisarReserva", R"([{}, {}, "hoy"])"_json), "error: Falta el día de hoy");
  // Here the booking is a list and the settings a string. Both are read as empty, so the answer is
  // an ordinary rejection inside "ok", not a failed call.
  EXPECT_EQ(llamada("reservas.revisarReserva", R"([[1,2], "x", "2026-11-20"])"_json), R"({"error":"falta_nombre"})"_json);
  // Entries that are not usable parties are skipped, and the children arrive as text. The room id
  // comes back with its own type, the number 7 and not "7".
  EXPECT_EQ(llamada("reservas.salaLibre", R"([[1, "x", {"dia":5}], [{"id":7}], "2026-11-21", "11:00", "13:00", "3", 0])"_json), 7);
}

}  // namespace
