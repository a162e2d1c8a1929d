// The lenient readers and the llamar entry: loose records never abort and bad calls leave the
// core usable.
#include "quelmo/lector.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "quelmo/registro.hpp"

namespace {

using quelmo::Json;
namespace lector = quelmo::lector;

TEST(Lector, Enteros) {
  // redondeado is what entero gives, with halves going away from zero, and abajo what enteroAbajo
  // gives, rounding towards minus infinity: 12.5 is 13 and 12, but -12.5 is -13 in both.
  // Unreadable values give nullopt, not 0. The largest int64 has to come back exact, and a double
  // could not hold it.
  const struct {
    const char* json;
    std::optional<int64_t> redondeado;
    std::optional<int64_t> abajo;
  } casos[] = {
      {"12", 12, 12},
      {"-7", -7, -7},
      {"12.5", 13, 12},
      {"-12.5", -13, -13},
      {"12.4999", 12, 12},
      {R"("12")", 12, 12},
      {R"(" 12 ")", 12, 12},
      {R"("12,5")", 13, 12},
      {R"("12.5")", 13, 12},
      {R"("-0,5")", -1, -1},
      {R"("1e3")", 1000, 1000},
      {R"("2,5e-1")", 0, 0},
      {R"("007")", 7, 7},
      {R"(",5")", 1, 0},
      {R"("12 €")", std::nullopt, std::nullopt},  // whole text must be the number
      {R"("1.234,5")", std::nullopt, std::nullopt},
      {R"("")", std::nullopt, std::nullopt},
      {R"("abc")", std::nullopt, std::nullopt},
      {R"("-")", std::nullopt, std::nullopt},
      {"null", std::nullopt, std::nullopt},
      {"true", std::nullopt, std::nullopt},
      {"[1]", std::nullopt, std::nullopt},
      {R"({"a":1})", std::nullopt, std::nullopt},
      {"18446744073709551615", std::nullopt, std::nullopt},  // beyond int64
      {"9223372036854775807", INT64_MAX, INT64_MAX},
      {R"("99999999999999999999")", std::nullopt, std::nullopt},
      {"1e300", std::nullopt, std::nullopt},
  };
  for (const auto& c : casos) {
    // The rows are JSON source, so a text carries its own quotes: "12" in quotes tests reading a
    // text, a bare 12 reading a number.
    const Json v = Json::parse(c.json);
    EXPECT_EQ(lector::entero(v), c.redondeado) << c.json;
    EXPECT_EQ(lector::enteroAbajo(v), c.abajo) << c.json;
  }
}

TEST(Lector, DecimalConPrefijoComoUnCampoTecleado) {
  // Here a number at the start is enough, unlike in Enteros, where "12 €" is refused. Reading
  // stops where the number does: "1,5,3" is 1.5, and "1e" is 1 because no exponent follows.
  const struct {
    const char* texto;
    std::optional<int64_t> centimos;  // redondear(·, 2)
  } casos[] = {
      {"12,5 €", 1250}, {"1,005", 101}, {"1.004", 100}, {" 3", 300}, {"7,", 700},
      {"1,5,3", 150},   {"1e2", 10000}, {"1e", 100},    {"abc", std::nullopt},
      {"", std::nullopt}, {"-2", -200},
  };
  for (const auto& c : casos) {
    const auto d = lector::decimalDeTexto(c.texto, true);
    // Rows without a number end here, so that the empty optional is not dereferenced below.
    if (!c.centimos) {
      EXPECT_FALSE(d.has_value()) << c.texto;
      continue;
    }
    ASSERT_TRUE(d.has_value()) << c.texto;
    // "1,005" must give 101. Multiplying the nearest double by 100 falls just short of 100.5 and
    // would round to 100, so the decimal has to be kept exact until this point.
    EXPECT_EQ(lector::redondear(*d, 2), c.centimos) << c.texto;
  }
}

TEST(Lector, CamposDeRegistrosSueltos) {
  const Json r = Json::parse(R"({
    "n": "12,5", "t": 42, "s": "hola", "b": "sí", "f": 0, "l": [1, 2], "nulo": null, "o": {"x": 1}
  })");
  // The same "12,5" is 13 when read as an integer and stays 12.5 through leerNumero.
  EXPECT_EQ(lector::leerEntero(r, "n"), 13);
  EXPECT_EQ(lector::leerEntero(r, "falta", 9), 9);
  EXPECT_EQ(lector::leerEntero(r, "nulo", 9), 9);
  // A missing key, a null and a text that is no number all fall back to the default given.
  EXPECT_EQ(lector::leerEntero(r, "s", 9), 9);
  EXPECT_DOUBLE_EQ(lector::leerNumero(r, "n"), 12.5);
  EXPECT_EQ(lector::leerTexto(r, "s"), "hola");
  EXPECT_EQ(lector::leerTexto(r, "t"), "42");
  EXPECT_EQ(lector::leerTexto(r, "o", "-"), "-");
  EXPECT_TRUE(lector::leerBool(r, "b"));
  // A readable 0 is false and wins over the default of true; the default is for values that cannot
  // be read.
  EXPECT_FALSE(lector::leerBool(r, "f", true));
  EXPECT_TRUE(lector::leerBool(r, "s", true));  // unreadable: the default
  EXPECT_EQ(lector::lista(r, "l").size(), 2u);
  EXPECT_TRUE(lector::lista(r, "s").empty());
  EXPECT_TRUE(lector::lista(r, "falta").empty());
  // An index past the end gives null instead of failing, so the two elements of "l" can be asked
  // for a sixth.
  EXPECT_EQ(lector::elemento(lector::lista(r, "l"), 5), Json());
  // Anything that is not a record reads as an empty one.
  for (const char* noRegistro : {"null", "3", R"("texto")", "[1,2]"}) {
    const Json v = Json::parse(noRegistro);
    EXPECT_EQ(lector::leerEntero(v, "n", 5), 5) << noRegistro;
    EXPECT_TRUE(lector::campo(v, "n").is_null()) << noRegistro;
  }
}

TEST(Lector, EscribirNoAbortaConTextoRoto) {
  // The literal is split because "\xffb" would be taken as one longer hexadecimal escape. A plain
  // dump() throws on such a byte; escribir puts U+FFFD, the bytes EF BF BD, in its place.
  const Json roto = std::string("a\xff") + "b";
  EXPECT_EQ(lector::escribir(roto), "\"a\xEF\xBF\xBD" "b\"");
}

TEST(Llamar, LlamadasMalFormadasDejanElNucleoUtilizable) {
  const struct {
    const char* nombre;
    const char* argumentos;
    const char* respuesta;
  } casos[] = {
      {"negocio.telWa", "[\"600112233\"", R"({"error":"Los argumentos no son JSON válido"})"},
      {"negocio.telWa", "", R"({"error":"Los argumentos no son JSON válido"})"},
      {"negocio.telWa", R"({"tel":"600112233"})", R"({"error":"Los argumentos deben ser una lista"})"},
      {"negocio.noExiste", "[]", R"({"error":"No existe la función «negocio.noExiste»"})"},
      {"", "[]", R"({"error":"No existe la función «»"})"},
      {"negocio.telWa", "[\"600 112 233\"]", R"({"ok":"34600112233"})"},
  };
  // The valid call is the last row on purpose: it has to work after the failed ones.
  for (const auto& c : casos) {
    EXPECT_EQ(quelmo::llamar(c.nombre, c.argumentos), c.respuesta) << c.nombre << " " << c.argumentos;
  }
  // Absurdly deep input is refused before any rule copies it level by level; records as deep
  // as the limit still pass whole, copied and printed.
  const auto anidado = [](int niveles, const std::string& dentro) {
    return std::string(static_cast<std::size_t>(niveles), '[') + dentro +
           std::string(static_cast<std::size_t>(niveles), ']');
  };
  EXPECT_EQ(quelmo::llamar("negocio.telWa", anidado(100000, "")),
            R"({"error":"Los datos tienen demasiados niveles anidados"})");
  EXPECT_EQ(quelmo::llamar("negocio.telWa", R"(["600112233"])"), R"({"ok":"34600112233"})");
  // Three containers surround the brackets: the argument list, the rates and "laborable". So 253
  // levels pass here, and the 263 of the next call are refused.
  const std::string tarifas = R"({"laborable":{"x":)" + anidado(250, "7") + "}}";
  EXPECT_EQ(quelmo::llamar("tarifas.tarifaParaFecha", R"(["2024-12-20",5,)" + tarifas + "]"),
            R"({"ok":{"x":)" + anidado(250, "7") + "}}");
  EXPECT_EQ(quelmo::llamar("tarifas.tarifaParaFecha", R"(["2024-12-20",5,{"laborable":{"x":)" +
                                                          anidado(260, "7") + "}}]"),
            R"({"error":"Los datos tienen demasiados niveles anidados"})");
}

TEST(Llamar, PorBytes) {
  // A rule over bytes reads them where they lie; any other receives them as a JSON binary value;
  // an unknown name is refused as through llamar.
  EXPECT_EQ(quelmo::llamarBytes("importar.leerTextoBytes", "a;b\n1;2\n").valor(), Json::parse(R"([["a","b"],["1","2"]])"));
  EXPECT_EQ(quelmo::llamarBytes("informes.resumenCompacto", "no es la forma").error(), "Las ventas del informe no se pueden leer");
  EXPECT_EQ(quelmo::llamarBytes("no.existe", "").error(), "No existe la función «no.existe»");
}

TEST(Llamar, CadaReglaRegistradaContestaAArgumentosVacios) {
  // Whatever the rule, missing or null arguments give an answer, never an abort.
  for (const auto& [nombre, funcion] : quelmo::registro().funciones()) {
    for (const char* args : {"[]", "[null,null,null,null]", R"([{},{},{},{}])", R"(["x","y","z","w"])"}) {
      const std::string r = quelmo::llamar(nombre, args);
      // With exceptions turned off, a broken answer comes back as discarded, and the assertion can
      // then name the rule and its arguments.
      const Json j = Json::parse(r, nullptr, false);
      ASSERT_FALSE(j.is_discarded()) << nombre << " " << args;
      // An answer has exactly one key, "ok" or "error". Other tests, and llamada in the desk
      // tests, count on that to tell a result from a failure.
      EXPECT_TRUE(j.is_object() && j.size() == 1 && (j.contains("ok") || j.contains("error")))
          << nombre << " " << args << " -> " << r;
    }
  }
}

}  // namespace
