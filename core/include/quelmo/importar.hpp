// Reading what other programs export: CSV text, pasted spreadsheet blocks and .xlsx workbooks,
// and the dates, times and amounts inside their cells.
//
// Rows: a list of rows, each a list of text cells, every cell trimmed of surrounding white space;
// rows whose cells are all empty are dropped.  The first row holds the titles.
//
//   decodificarTexto(bytes) -> the bytes as UTF-8 text when they are valid UTF-8, else read as
//                   Windows-1252 (the code page Excel in Spain saves CSV in).
//   leerCSV(texto) -> rows.  A leading BOM is dropped; the separator is the one of tab, ";" and ","
//                   that splits the first line into most pieces (ties: that order, so none gives
//                   tab); quotes open only at the start of a cell, "" inside quotes is one quote,
//                   a quoted cell may hold separators and line breaks, text after the closing
//                   quote stays in the cell; LF, CR and CRLF each end a row.
//   leerXlsx(bytes, inflar) -> rows of the lowest-numbered xl/worksheets/sheet{n}.xml, with the
//                   shared strings (xl/sharedStrings.xml, all text runs of an item joined) put in;
//                   columns from the cell references' letters in bijective base 26 (A = 0,
//                   AA = 26), gaps filled with empty cells, a cell without reference going next;
//                   tags dropped and &lt; &gt; &quot; &apos; then &amp; turned into characters.
//                   Every offset and size read from the container is checked against the bytes
//                   and each entry inflates to at most kTopeDescomprimido bytes, so a damaged or
//                   hostile file gives one of the texts below and nothing else.
//   fecha(valor)  -> "AAAA-MM-DD" from year-month-day, day/month/year (separators / . -, a
//                   two-digit year above 50 is 19xx) or a five-digit spreadsheet serial (days
//                   from 1899-12-30); a month above 12 or anything else gives "".
//   hora(valor)   -> "HH:MM" from "17:30", "17.30", "17h"; a day fraction ("0.75", ".5"); or an
//                   hour alone ("17"); hour ≥ 24 or minutes ≥ 60 give "".
//   importe(valor) -> cents, or nothing: "€" and spaces dropped; ending in a comma and one or two
//                   digits it is Spanish (dots are thousands), else commas are thousands; read
//                   exactly from the decimal text, rounded to the cent, halves away from zero.
//
// Decompression sits behind Inflador: the core carries its own small raw-DEFLATE decoder
// (inflarDeflate) so that the same bounded code reads workbooks natively and inside the pages'
// WebAssembly module, where an asynchronous platform decoder could not be called mid-rule.
//
// Callable through llamar():
//   importar.leerCSV([texto])           -> rows
//   importar.leerTextoBytes([bytes])    -> rows of a text file's bytes (UTF-8 or Windows-1252);
//                                          bytes as a JSON binary value (the bytes entry of the
//                                          WebAssembly module) or a list of numbers 0..255
//   importar.leerXlsx([bytes])          -> rows, or one of the error texts below
//   importar.fecha([valor]) importar.hora([valor]) -> text;  importar.importe([valor]) -> cents|null
//   importar.fechas([[valores]]), importar.horas([[valores]]), importar.importes([[valores]])
//                                       -> the same for a whole column, in order
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace quelmo::importar {

using Fila = std::vector<std::string>;
using Filas = std::vector<Fila>;

inline constexpr std::string_view kNoEsXlsx = "No es un archivo de Excel (.xlsx)";
inline constexpr std::string_view kXlsxDanado = "El Excel está dañado y no se puede abrir";
inline constexpr std::string_view kXlsxGrande = "El Excel es demasiado grande para leerlo aquí";

// No entry of a workbook may inflate beyond this: a 20,000-row sheet takes a few megabytes.
inline constexpr std::size_t kTopeDescomprimido = 256u << 20;
// Columns beyond Excel's own last one (XFD) are ignored, so a forged reference cannot make a row
// of billions of cells.
inline constexpr std::size_t kMaxColumnas = 16384;

// What a decompressor answers: the bytes, or the reason it could not.
struct Inflado {
  bool ok = false;
  bool demasiado = false;  // the output would pass the cap
  std::string datos;
};
using Inflador = std::function<Inflado(std::string_view comprimido, std::size_t tope)>;

// Raw DEFLATE (RFC 1951) with the output capped at `tope` bytes.
Inflado inflarDeflate(std::string_view comprimido, std::size_t tope);

std::string decodificarTexto(std::string_view bytes);
Filas leerCSV(std::string_view texto);

// Rows, or the Spanish text of why the bytes could not be read.
std::variant<Filas, std::string> leerXlsx(std::string_view bytes, const Inflador& inflar = inflarDeflate);

std::string fecha(std::string_view valor);
std::string hora(std::string_view valor);
std::optional<int64_t> importe(std::string_view valor);

}  // namespace quelmo::importar
