// libFuzzer target: any bytes as a workbook.  Rows or one of the reader's own texts, never more.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <variant>

#include "quelmo/importar.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* datos, std::size_t n) {
  using namespace quelmo::importar;
  const std::string_view bytes(reinterpret_cast<const char*>(datos), n);
  // A smaller cap than the program's keeps each run quick; the cap's own path is still reached.
  const auto r = leerXlsx(bytes, [](std::string_view c, std::size_t) { return inflarDeflate(c, 8u << 20); });
  if (const auto* e = std::get_if<std::string>(&r)) {
    if (*e != kNoEsXlsx && *e != kXlsxDanado && *e != kXlsxGrande) std::abort();
  }
  return 0;
}
