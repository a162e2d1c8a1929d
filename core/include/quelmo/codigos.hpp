// Barcodes printed on tickets: Code 128, code set B.
//
// The wristband codes ("QS14") and sale numbers ("T-2382") go on paper as Code 128 set B, the
// symbology every USB barcode reader understands out of the box; the reader types them back
// followed by Enter.  Set B covers printable ASCII (codes 32 to 126), which is all the program
// ever prints; anything else is refused rather than silently dropped, since a barcode that reads
// back as something else would open the wrong child's exit.
//
//   C128_PATRONES   the standard's 106 six-element patterns for the values 0 to 105, each as six
//                   digits of module widths (bar, space, bar, space, bar, space).
//   valoresCode128(texto) -> the symbol's values: start B (104), each character's code minus 32,
//                   then the check value = (104 + Σ value × position, positions from 1) mod 103;
//                   nothing when a character lies outside 32..126.
//   code128(texto)  -> the widths, in modules, of the alternating bars and spaces (bar first) of
//                   the whole symbol: the patterns of the values above, then the stop "2331112".
//                   No quiet zone: whoever draws it adds 10 modules on each side.
//
// "QS14": values 104 49 51 17 20 and check 77; 6 × 11 + 13 = 79 modules between the quiet zones.
//
// Callable through llamar():
//   codigos.code128([texto])  -> the widths as text of digits, or the error
//                                "Code 128 B solo admite ASCII imprimible"
//   codigos.patrones([])      -> C128_PATRONES joined by spaces, in value order
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quelmo::codigos {

inline constexpr int kInicioB = 104;
inline constexpr std::string_view kParada = "2331112";
inline constexpr std::string_view kSoloAscii = "Code 128 B solo admite ASCII imprimible";

// clang-format off
inline constexpr std::array<std::string_view, 106> C128_PATRONES = {
  "212222", "222122", "222221", "121223", "121322", "131222", "122213", "122312", "132212", "221213",
  "221312", "231212", "112232", "122132", "122231", "113222", "123122", "123221", "223211", "221132",
  "221231", "213212", "223112", "312131", "311222", "321122", "321221", "312212", "322112", "322211",
  "212123", "212321", "232121", "111323", "131123", "131321", "112313", "132113", "132311", "211313",
  "231113", "231311", "112133", "112331", "132131", "113123", "113321", "133121", "313121", "211331",
  "231131", "213113", "213311", "213131", "311123", "311321", "331121", "312113", "312311", "332111",
  "314111", "221411", "431111", "111224", "111422", "121124", "121421", "141122", "141221", "112214",
  "112412", "122114", "122411", "142112", "142211", "241211", "221114", "413111", "241112", "134111",
  "111242", "121142", "121241", "114212", "124112", "124211", "411212", "421112", "421211", "212141",
  "214121", "412121", "111143", "111341", "131141", "114113", "114311", "411113", "411311", "113141",
  "114131", "311141", "411131", "211412", "211214", "211232",
};
// clang-format on

std::optional<std::vector<int>> valoresCode128(std::string_view texto);

std::optional<std::string> code128(std::string_view texto);

// The table as one text, space-separated in value order ("212222 222122 222221 …").
std::string patronesTexto();

}  // namespace quelmo::codigos
