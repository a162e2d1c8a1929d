#include "quelmo/codigos.hpp"

#include "quelmo/registro.hpp"

namespace quelmo::codigos {

std::optional<std::vector<int>> valoresCode128(std::string_view texto) {
  std::vector<int> valores;
  valores.reserve(texto.size() + 2);
  valores.push_back(kInicioB);
  // The sum stays far below overflow: at most 95 × n(n+1)/2 for texts of any sane length, and
  // it is reduced as it goes anyway.
  long long suma = kInicioB;
  long long posicion = 1;
  for (const char c : texto) {
    const auto codigo = static_cast<unsigned char>(c);
    // Bytes of a UTF-8 sequence are all 128 or above, so any accented letter is refused here.
    if (codigo < 32 || codigo > 126) return std::nullopt;
    const int valor = codigo - 32;
    valores.push_back(valor);
    suma = (suma + valor * posicion) % 103;
    ++posicion;
  }
  valores.push_back(static_cast<int>(suma % 103));
  return valores;
}

std::optional<std::string> code128(std::string_view texto) {
  const auto valores = valoresCode128(texto);
  if (!valores) return std::nullopt;
  std::string anchos;
  anchos.reserve(valores->size() * 6 + kParada.size());
  for (const int v : *valores) anchos += C128_PATRONES[static_cast<std::size_t>(v)];
  anchos += kParada;
  return anchos;
}

std::string patronesTexto() {
  std::string texto;
  for (const std::string_view p : C128_PATRONES) {
    if (!texto.empty()) texto += ' ';
    texto += p;
  }
  return texto;
}

namespace {

// [texto] -> widths; numbers are written out as the page would print them.
Resultado code128Json(const Json& a) {
  const auto texto = lector::texto(lector::elemento(a, 0));
  if (!texto) return Resultado::mal("Falta el texto del código de barras");
  const auto anchos = code128(*texto);
  if (!anchos) return Resultado::mal(std::string(kSoloAscii));
  return Resultado::bien(*anchos);
}

Resultado patronesJson(const Json&) { return Resultado::bien(patronesTexto()); }

}  // namespace

void registrar(Registro& r) {
  r.agregar("codigos.code128", &code128Json);
  r.agregar("codigos.patrones", &patronesJson);
}

}  // namespace quelmo::codigos
