#include "quelmo/negocio.hpp"

#include <gtest/gtest.h>

#include "quelmo/registro.hpp"

namespace {

using quelmo::Json;

struct CasoTel {
  const char* tel;
  const char* esperado;  // nullptr: no valid number
};

TEST(TelWa, NumerosDeWhatsApp) {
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
    if (c.esperado == nullptr) {
      EXPECT_FALSE(r.has_value()) << c.tel;
    } else {
      ASSERT_TRUE(r.has_value()) << c.tel;
      EXPECT_EQ(*r, c.esperado) << c.tel;
    }
  }
}

TEST(TelWa, PorLlamar) {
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
    EXPECT_EQ(quelmo::llamar("negocio.telWa", c.argumentos), c.respuesta) << c.argumentos;
  }
}

}  // namespace
