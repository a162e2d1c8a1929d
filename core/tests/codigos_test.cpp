// Code 128 set B: the pattern table checked against the symbology's own invariants, the values
// and check characters of the codes the program prints, the refusal of anything outside
// printable ASCII, and the calls through llamar().
#include "quelmo/codigos.hpp"

#include <gtest/gtest.h>

#include <numeric>
#include <set>
#include <string>

#include "quelmo/registro.hpp"

namespace {

using quelmo::Json;
using namespace quelmo::codigos;

int suma(std::string_view anchos) {
  return std::accumulate(anchos.begin(), anchos.end(), 0, [](int s, char c) { return s + (c - '0'); });
}

// Every pattern is 11 modules wide in three bars and three spaces of 1 to 4 modules; the bars
// always add up to an even number (the symbology's parity), and no two values share a pattern.
TEST(Code128, TablaDePatrones) {
  std::set<std::string_view> vistos;
  for (std::size_t v = 0; v < C128_PATRONES.size(); ++v) {
    const std::string_view p = C128_PATRONES[v];
    ASSERT_EQ(p.size(), 6u) << v;
    for (const char c : p) EXPECT_TRUE(c >= '1' && c <= '4') << v << ": " << p;
    EXPECT_EQ(suma(p), 11) << v << ": " << p;
    EXPECT_EQ((p[0] - '0' + p[2] - '0' + p[4] - '0') % 2, 0) << v << ": " << p;
    EXPECT_TRUE(vistos.insert(p).second) << "repetido en " << v << ": " << p;
  }
  EXPECT_EQ(suma(kParada), 13);
  EXPECT_EQ(patronesTexto().substr(0, 20), "212222 222122 222221");
  EXPECT_EQ(patronesTexto().size(), 106u * 7 - 1);
  // A few rows everyone can look up: space, "0", "A", start B, stop's first part.
  EXPECT_EQ(C128_PATRONES[0], "212222");
  EXPECT_EQ(C128_PATRONES[16], "123122");
  EXPECT_EQ(C128_PATRONES[33], "111323");
  EXPECT_EQ(C128_PATRONES[103], "211412");
  EXPECT_EQ(C128_PATRONES[104], "211214");
  EXPECT_EQ(C128_PATRONES[105], "211232");
}

struct Caso {
  const char* texto;
  std::vector<int> valores;  // start, data, check
};

TEST(Code128, ValoresYControl) {
  const Caso casos[] = {
      {"QS14", {104, 49, 51, 17, 20, 77}},
      {"T-2382", {104, 52, 13, 18, 19, 24, 18, 25}},
      {"QS-PRUEBA", {104, 49, 51, 13, 48, 50, 53, 37, 34, 33, 28}},
      {"QS007", {104, 49, 51, 16, 16, 23, (104 + 49 + 102 + 48 + 64 + 115) % 103}},
      {" ~", {104, 0, 94, (104 + 0 + 188) % 103}},
      {"", {104, 1}},
  };
  for (const Caso& c : casos) {
    const auto v = valoresCode128(c.texto);
    ASSERT_TRUE(v.has_value()) << c.texto;
    EXPECT_EQ(*v, c.valores) << c.texto;
    // The widths are exactly those values' patterns followed by the stop.
    std::string esperado;
    for (const int x : c.valores) esperado += C128_PATRONES[static_cast<std::size_t>(x)];
    esperado += kParada;
    EXPECT_EQ(code128(c.texto), esperado) << c.texto;
  }
  // "QS14": 10 + 11 × 6 + 13 + 10 = 99 modules once the quiet zones are added.
  EXPECT_EQ(suma(*code128("QS14")) + 20, 99);
}

TEST(Code128, RechazaLoQueNoEsAsciiImprimible) {
  const char* rechazados[] = {"Niño", "QS1\t4", "QS\x7f", "\x1f", "45 €", "QS14\n"};
  for (const char* t : rechazados) {
    EXPECT_FALSE(valoresCode128(t).has_value()) << t;
    EXPECT_FALSE(code128(t).has_value()) << t;
  }
  // Every printable character on its own is accepted.
  std::string todos;
  for (char c = 32; c <= 126; ++c) todos += c;
  const auto v = valoresCode128(todos);
  ASSERT_TRUE(v.has_value());
  EXPECT_EQ(v->size(), 95u + 2);
}

Json llamada(const char* regla, const Json& argumentos) {
  return Json::parse(quelmo::llamar(regla, argumentos.dump()));
}

TEST(Code128, PorLlamar) {
  EXPECT_EQ(llamada("codigos.code128", {"QS14"}), Json({{"ok", *code128("QS14")}}));
  // A number is written out, as the page would print it.
  EXPECT_EQ(llamada("codigos.code128", {14}), Json({{"ok", *code128("14")}}));
  EXPECT_EQ(llamada("codigos.code128", {"Niño"}), Json({{"error", "Code 128 B solo admite ASCII imprimible"}}));
  EXPECT_EQ(llamada("codigos.code128", Json::array()), Json({{"error", "Falta el texto del código de barras"}}));
  EXPECT_EQ(llamada("codigos.code128", Json::array({Json::object()})), Json({{"error", "Falta el texto del código de barras"}}));
  EXPECT_EQ(llamada("codigos.patrones", Json::array()), Json({{"ok", patronesTexto()}}));
  // The module stays usable after a refusal.
  EXPECT_EQ(llamada("codigos.code128", {"T-2382"}), Json({{"ok", *code128("T-2382")}}));
}

}  // namespace
