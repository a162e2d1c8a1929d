// precioEstancia natively: the typed rule alone, and the whole llamar() JSON round trip the
// server pays when it prices through the same entry as the pages.
#include <benchmark/benchmark.h>

#include <string>

#include "quelmo/registro.hpp"
#include "quelmo/tarifas.hpp"

namespace {

const char* const kFinde = R"({"nombre":"Fin de semana","cortesia":5,"minimo":600,
  "tramos":[{"hasta":60,"precio":650},{"hasta":120,"precio":1050}],"extraCada":30,"extraPrecio":300})";

// A stay in every region of the rate: first tier, second tier, extra blocks.
void BM_PrecioEstancia(benchmark::State& estado) {
  const auto tarifa = quelmo::tarifas::leerTarifa(quelmo::Json::parse(kFinde)).value();
  const double minutos = static_cast<double>(estado.range(0));
  for (auto _ : estado) {
    benchmark::DoNotOptimize(quelmo::tarifas::precioEstancia(minutos, tarifa));
  }
}
BENCHMARK(BM_PrecioEstancia)->Arg(30)->Arg(90)->Arg(240);

// Many tiers: the search through the list is linear.
void BM_PrecioEstanciaVeinteTramos(benchmark::State& estado) {
  quelmo::tarifas::Tarifa tarifa;
  tarifa.extraCada = 15;
  tarifa.extraPrecio = 100;
  for (int i = 1; i <= 20; ++i) tarifa.tramos.push_back({i * 15, i * 200});
  for (auto _ : estado) {
    benchmark::DoNotOptimize(quelmo::tarifas::precioEstancia(400.5, tarifa));
  }
}
BENCHMARK(BM_PrecioEstanciaVeinteTramos);

// Text in, text out: parse the arguments, read the rate leniently, price, print the answer.
void BM_LlamarPrecioEstancia(benchmark::State& estado) {
  const std::string argumentos = std::string("[126.5,") + kFinde + "]";
  for (auto _ : estado) {
    benchmark::DoNotOptimize(quelmo::llamar("tarifas.precioEstancia", argumentos));
  }
}
BENCHMARK(BM_LlamarPrecioEstancia);

}  // namespace
