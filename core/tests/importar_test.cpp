// Reading what other programs export: CSV separators and quotes, the Windows-1252 fallback,
// workbooks built here entry by entry (stored and deflated), damaged and hostile containers, and
// the dates, times and amounts written the ways such programs write them.
#include "quelmo/importar.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "quelmo/registro.hpp"

namespace {

using quelmo::Json;
using namespace quelmo::importar;

// Reads two hex digits per byte, so "f3c8" gives the two bytes F3 and C8. A leftover odd digit is
// dropped by the loop bound, and stoi throws if a pair does not start with a hex digit.
std::string deHex(std::string_view h) {
  std::string s;
  for (std::size_t i = 0; i + 1 < h.size(); i += 2) s.push_back(static_cast<char>(std::stoi(std::string(h.substr(i, 2)), nullptr, 16)));
  return s;
}

// Raw DEFLATE made by zlib: a fixed-code block, a dynamic-code block (a 39-row sheet) and a
// stored block.
const std::string kCorto = deHex("f3c8cf49d451c880930a6a0a892999f9c500");
const std::string kGuardado = deHex("010d00f2ff73696e20636f6d7072696d6972");
// Must inflate to exactly what hojaEsperada builds, so neither can change without the other. It
// also serves as the compressed sheet in the workbook tests.
const std::string kHoja = deHex(
    "7dd65b6ae3501084e1ad182d20525759be80a230643612826186b9186ce364f9e3a8cd69c350f524a925fd4f1f879e"
    "5e3efffc5e5d0fa7f3cfe3dfe72e9e86ee659e3e8ea75fe71f87c3659e96cbf7b7cbdb3c9d8e1fabd3ed9b6e9edebf6e"
    "be45b7ba3c77e7dbf3751ea6fe3a4ffdfbfddd6b2cd3781adbbcbffddf2268119808962954842d4213e132a58aac5b64"
    "6d22eb65ba5691b14546131997e9a8229b16d998c866996e5464db225b13d92ed3ad8aec5a646722bb65ba53917d8bec"
    "4d64bf4cf72a1243691b1cb721bd0d32f4c0d6babdc39572a3e886b31b8937a4de28bee1fc46020e29388a7038c39188"
    "432a8e621cce7124e49092a32887b31c8939a4e628cee13c47820e293a8a7438d391a843aa8e621dce7524ec90b251b2"
    "e164236543ca46c986938d940d7d263f1ccaf654be1fcb52364a369c6ca46c48d928d970b291b22165a364c3c946ca86"
    "948d920d271b291b52364a369c6ca46c48d928d970b291b22165a364c3c946ca8694cd924d279b299b52364b369d6ca6"
    "6c4ad92cd974b299b2a9378e8795c3ee1cf7a543ca66c9a693cd944d299b259b4e365336a56c966c3ad94cd994b259b2"
    "e964336553ca66c9a693cd944d299b259b4e365336ff97dd3facc17d6dc7ff00");

// Each row fills A with shared string 0 and C with its own number plus .5, leaving out B. Row 1
// therefore reads as string 0, an empty cell and 1.5, which makes the reader fill the gap from the
// cell references.
std::string hojaEsperada() {
  std::string s = R"(<?xml version="1.0"?><worksheet><sheetData>)";
  for (int i = 1; i < 40; ++i) {
    const std::string n = std::to_string(i);
    s += "<row r=\"" + n + "\"><c r=\"A" + n + "\" t=\"s\"><v>0</v></c><c r=\"C" + n + "\"><v>" + n + ".5</v></c></row>";
  }
  return s + "</sheetData></worksheet>";
}

// Writes the lowest n bytes of v, least significant first, as ZIP fields need. 0x04034b50 in four
// bytes comes out as 50 4B 03 04, the "PK" mark; anything above n bytes is lost.
void le(std::string& s, uint32_t v, int n) {
  for (int i = 0; i < n; ++i) s.push_back(static_cast<char>((v >> (8 * i)) & 0xff));
}

struct Parte {
  std::string nombre;
  std::string datos;  // as stored in the container
  // 0 is stored and 8 is DEFLATE. zip() only writes the number down and compresses nothing, so
  // with 8 the caller must pass datos already deflated.
  int metodo = 0;
};

// A ZIP container: local headers with their data, the central directory, the end record.
std::string zip(const std::vector<Parte>& partes) {
  // The directory grows apart from the entries because it has to follow all of them, while each of
  // its records needs an offset known only as that entry is written.
  std::string z, dir;
  for (const auto& p : partes) {
    // Taken before the local header is appended, so it is the offset of the header itself, which
    // the directory record must point to.
    const auto local = static_cast<uint32_t>(z.size());
    // The checksum and the uncompressed size stay zero here and in the directory. Only the
    // compressed size is real, so workbooks built this way read well only while the reader does
    // not insist on those two fields.
    le(z, 0x04034b50, 4), le(z, 20, 2), le(z, 0, 2), le(z, p.metodo, 2), le(z, 0, 4), le(z, 0, 4);
    le(z, p.datos.size(), 4), le(z, 0, 4), le(z, p.nombre.size(), 2), le(z, 0, 2);
    z += p.nombre + p.datos;
    // Field widths matter beyond this function: the compressed size lands at byte 20 of the record
    // and the local offset at byte 42, and casosDanados patches those positions.
    le(dir, 0x02014b50, 4), le(dir, 20, 2), le(dir, 20, 2), le(dir, 0, 2), le(dir, p.metodo, 2);
    le(dir, 0, 4), le(dir, 0, 4), le(dir, p.datos.size(), 4), le(dir, 0, 4);
    le(dir, p.nombre.size(), 2), le(dir, 0, 2), le(dir, 0, 2), le(dir, 0, 2), le(dir, 0, 2), le(dir, 0, 4);
    le(dir, local, 4);
    dir += p.nombre;
  }
  const auto inicio = static_cast<uint32_t>(z.size());
  z += dir;
  // The end record takes 22 bytes with its empty comment, so cutting 10 bytes off the file, as one
  // damaged case does, leaves it incomplete.
  le(z, 0x06054b50, 4), le(z, 0, 4), le(z, partes.size(), 2), le(z, partes.size(), 2);
  le(z, dir.size(), 4), le(z, inicio, 4), le(z, 0, 2);
  return z;
}

// ADD_FAILURE marks the test failed but does not stop it, so empty rows are returned and the
// caller's comparison still runs. A caller that indexes the result must check its size first.
Filas filas(const std::variant<Filas, std::string>& r) {
  if (const auto* e = std::get_if<std::string>(&r)) {
    ADD_FAILURE() << *e;
    return {};
  }
  return std::get<Filas>(r);
}

// Rows become a fixed text that matches none of the expected messages, so an unexpected success
// shows up as a readable mismatch.
std::string error(const std::variant<Filas, std::string>& r) {
  const auto* e = std::get_if<std::string>(&r);
  return e ? *e : "(filas)";
}

// Index 0 holds an entity, index 1 is split into two runs that must be joined, with a trailing
// space, and index 2 is empty. Cells refer to these by position, so reordering them changes the
// expected rows.
const std::string kCompartidas =
    R"(<sst><si><t>Ni&amp;ño</t></si><si><r><t>Ca</t></r><r><rPr/><t xml:space="preserve">rla </t></r></si><si><t/></si></sst>)";

TEST(Inflar, BloquesFijoDinamicoYGuardado) {
  struct Caso {
    const std::string* comprimido;
    std::string esperado;
  } casos[] = {{&kCorto, "Hola, hola, hola & adios"}, {&kHoja, hojaEsperada()}, {&kGuardado, "sin comprimir"}};
  for (const auto& c : casos) {
    const Inflado r = inflarDeflate(*c.comprimido, 1 << 20);
    ASSERT_TRUE(r.ok) << c.esperado.substr(0, 20);
    EXPECT_EQ(r.datos, c.esperado);
  }
  // The cap stops the output, and says so; a truncated stream is damaged, not too big.
  const Inflado tope = inflarDeflate(kHoja, 1000);
  // The sheet inflates to well over 1000 bytes, so the cap is reached before the stream ends.
  EXPECT_FALSE(tope.ok);
  EXPECT_TRUE(tope.demasiado);
  const Inflado cortado = inflarDeflate(kHoja.substr(0, kHoja.size() / 2), 1 << 20);
  EXPECT_FALSE(cortado.ok);
  EXPECT_FALSE(cortado.demasiado);
}

struct CasoCsv {
  const char* nombre;
  std::string texto;
  Filas esperado;
};

// The first line settles the separator: "a,b;c" has one of each and the semicolon wins, while
// "Nombre" has none, so the comma in "Ana, Luis" stays in its cell. Cells are trimmed and rows
// with nothing but blanks disappear, as in the BOM case. The seeds test writes these same texts to
// disk.
std::vector<CasoCsv> casosCsv() {
  return {
      {"punto y coma", "Nombre;Teléfono\r\nAna;600\r\n", {{"Nombre", "Teléfono"}, {"Ana", "600"}}},
      {"empate ; y , gana ;", "a,b;c\nx,y;z", {{"a,b", "c"}, {"x,y", "z"}}},
      {"sin separador: tabulador", "Nombre\nAna, Luis", {{"Nombre"}, {"Ana, Luis"}}},
      {"tabulador pegado", "A\tB\tC\n1\t\t3\n", {{"A", "B", "C"}, {"1", "", "3"}}},
      {"comillas con separador y salto", "a;b\n\"x;\ny\";\"di \"\"hola\"\"\"\n", {{"a", "b"}, {"x;\ny", "di \"hola\""}}},
      {"comilla a media celda", "a;b\nO\"Neil;2\n", {{"a", "b"}, {"O\"Neil", "2"}}},
      {"tras la comilla de cierre", "a;b\n\"x\"yz;2", {{"a", "b"}, {"xyz", "2"}}},
      {"BOM, CR solo y filas vacías", "\xEF\xBB\xBF" "a;b\r\r\n ; \n  x ;y  \r", {{"a", "b"}, {"x", "y"}}},
      {"comillas sin cerrar hasta el final", "a\n\"abc\ndef", {{"a"}, {"abc\ndef"}}},
      {"vacío", "", {}},
  };
}

TEST(Csv, SeparadoresComillasYFilas) {
  for (const auto& c : casosCsv()) EXPECT_EQ(leerCSV(c.texto), c.esperado) << c.nombre;
}

const std::string kUtf8 = "\xEF\xBB\xBF" "Niño;Precio\r\nPequeña;3 €\r\n";
// The literal is split after \xF1 because the following "a" is a hex digit and would be read as
// part of the escape. In Windows-1252, F1 is ñ and 80 is the euro sign.
const std::string kCp1252 = "Ni\xF1o;Precio\r\nPeque\xF1" "a;3 \x80\r\n";

TEST(Csv, Windows1252YUtf8LeenIgual) {
  const Filas esperado = {{"Niño", "Precio"}, {"Pequeña", "3 €"}};
  EXPECT_EQ(leerCSV(decodificarTexto(kUtf8)), esperado);
  EXPECT_EQ(leerCSV(decodificarTexto(kCp1252)), esperado);
  // Overlong forms and lone continuation bytes are not UTF-8.
  EXPECT_EQ(decodificarTexto("\xC0\xAF"), "\xC3\x80\xC2\xAF");
  // Bytes 93 and 94 cannot start a UTF-8 character, so the text falls back to Windows-1252, where
  // they are the curly quotes U+201C and U+201D.
  EXPECT_EQ(decodificarTexto("\x93hola\x94"), "\xE2\x80\x9Chola\xE2\x80\x9D");
}

// A workbook whose lowest sheet is sheet2, with shared strings, inline strings, gaps and errors.
std::string libroHoja2() {
  // In row 2 the cell without a reference takes the column after B2, and AA2 stretches the row to
  // 27 cells. Row 3 points to the empty string and to index 99, which does not exist, so all its
  // cells are empty and it is dropped like row 4. Row 5 keeps its error text and an empty cell for
  // B5.
  const std::string hoja2 =
      R"(<worksheet><sheetData><row r="1"><c r="A1" t="s"><v>0</v></c><c r="C1" t="inlineStr"><is><t>&lt;b&gt; &amp;amp;</t></is></c></row>)"
      R"(<row r="2"><c r="B2" t="s"><v>1</v></c><c><v> 45000 </v></c><c r="AA2" t="b"><v>1</v></c></row>)"
      R"(<row r="3"><c r="A3" t="s"><v>2</v></c><c r="B3" t="s"><v>99</v></c></row><row r="4"/>)"
      R"(<row r="5"><c r="A5" t="e"><v>#N/A</v></c><c r="B5" s="3"/></row></sheetData></worksheet>)";
  // sheet10 comes first in the container and also in text order, so only comparing the numbers
  // picks sheet2. The "no" cells would show up in the rows if another sheet were read.
  return zip({{"[Content_Types].xml", "<Types/>"},
              {"xl/worksheets/sheet10.xml", "<worksheet><sheetData><row><c><v>no</v></c></row></sheetData></worksheet>"},
              {"xl/sharedStrings.xml", kCompartidas},
              {"xl/worksheets/sheet2.xml", hoja2},
              {"xl/worksheets/sheetx.xml", "<row><c><v>no</v></c></row>"}});
}

TEST(Xlsx, HojaMasBajaCadenasCompartidasYHuecos) {
  const std::string z = libroHoja2();
  // Columns count from zero: A is 0, Z is 25 and AA is 26, hence 27 cells.
  Fila fila2(27);
  fila2[1] = "Carla";
  fila2[2] = "45000";
  fila2[26] = "1";
  // "&amp;amp;" is decoded once, to "&amp;"; a second pass would wrongly leave a bare "&".
  const Filas esperado = {{"Ni&ño", "", "<b> &amp;"}, fila2, {"#N/A", ""}};
  EXPECT_EQ(filas(leerXlsx(z)), esperado);
}

TEST(Xlsx, PartesComprimidas) {
  const std::string z = zip({{"xl/worksheets/sheet1.xml", kHoja, 8}, {"xl/sharedStrings.xml", kCompartidas}});
  const Filas f = filas(leerXlsx(z));
  // Stops the test here on a wrong count, because the next checks index rows 0 and 38 directly.
  ASSERT_EQ(f.size(), 39u);
  EXPECT_EQ(f[0], (Fila{"Ni&ño", "", "1.5"}));
  EXPECT_EQ(f[38], (Fila{"Ni&ño", "", "39.5"}));
  // Without any worksheet there are no rows; without shared strings their cells are empty.
  EXPECT_EQ(filas(leerXlsx(zip({{"xl/workbook.xml", "<workbook/>"}}))), Filas{});
  // The row survives with its string cell empty because 1.5 is still there.
  EXPECT_EQ(filas(leerXlsx(zip({{"xl/worksheets/sheet1.xml", kHoja, 8}}))).at(0), (Fila{"", "", "1.5"}));
}

struct CasoDanado {
  const char* nombre;
  std::string bytes;
  // A view that owns nothing, so it must point to text that outlives the case, such as the
  // reader's message constants.
  std::string_view esperado;
};

std::vector<CasoDanado> casosDanados() {
  const std::string bueno = zip({{"xl/worksheets/sheet1.xml", kHoja, 8}});
  std::string directorioFuera = bueno;
  // The entry's local header offset (directory header + 42) pointed past the end.
  directorioFuera[bueno.find("PK\x01\x02") + 42 + 3] = '\x40';
  std::string tamanoFuera = bueno;
  // Sets the top byte of the little-endian compressed size, making it at least 0x40000000, a
  // gigabyte, far beyond these few hundred bytes.
  tamanoFuera[bueno.find("PK\x01\x02") + 20 + 3] = '\x40';
  return {
      {"texto", "Nombre;Teléfono\nAna;600\n", kNoEsXlsx},
      {"vacío", "", kNoEsXlsx},
      {"ZIP cortado al final", bueno.substr(0, bueno.size() - 10), kNoEsXlsx},
      {"entrada fuera del archivo", directorioFuera, kXlsxDanado},
      {"tamaño fuera del archivo", tamanoFuera, kXlsxDanado},
      {"DEFLATE roto", zip({{"xl/worksheets/sheet1.xml", kHoja.substr(0, 100), 8}}), kXlsxDanado},
  };
}

TEST(Xlsx, ArchivosQueNoSonONoSeLeen) {
  for (const auto& c : casosDanados()) EXPECT_EQ(error(leerXlsx(c.bytes)), c.esperado) << c.nombre;
  const std::string bueno = zip({{"xl/worksheets/sheet1.xml", kHoja, 8}});
  // An entry that would inflate beyond the cap is refused as too big.
  const Inflador siempreGrande = [](std::string_view, std::size_t) { return Inflado{false, true, {}}; };
  EXPECT_EQ(error(leerXlsx(bueno, siempreGrande)), kXlsxGrande);
}

// Damaged and hostile inputs, bounded: every mutation of a good workbook, and random streams into
// the decoder, must end in rows or one of the readers' own texts.
TEST(Xlsx, MutacionesNoRompenNada) {
  const std::string bueno = zip({{"xl/worksheets/sheet1.xml", kHoja, 8}, {"xl/sharedStrings.xml", kCompartidas}});
  // A fixed seed gives the same mutations on every run, so a failure can be repeated.
  std::mt19937 azar(16);
  for (int vuelta = 0; vuelta < 4000; ++vuelta) {
    std::string b = bueno;
    const int cambios = 1 + static_cast<int>(azar() % 8);
    for (int k = 0; k < cambios; ++k) b[azar() % b.size()] = static_cast<char>(azar());
    // Every fifth round also cuts the file, to anything from empty to one byte short.
    if (vuelta % 5 == 0) b.resize(azar() % b.size());
    // A cap of 1 MiB per entry replaces the default inflater, which keeps the memory and time of
    // 4000 rounds bounded.
    const auto r = leerXlsx(b, [](std::string_view c, std::size_t) { return inflarDeflate(c, 1 << 20); });
    if (const auto* e = std::get_if<std::string>(&r)) {
      EXPECT_TRUE(*e == kNoEsXlsx || *e == kXlsxDanado || *e == kXlsxGrande) << *e;
    }
  }
  for (int vuelta = 0; vuelta < 4000; ++vuelta) {
    std::string b(azar() % 600, '\0');
    for (auto& c : b) c = static_cast<char>(azar());
    // The size limit must hold whether or not decoding succeeds, so ok is not looked at.
    const Inflado r = inflarDeflate(b, 1 << 16);
    EXPECT_LE(r.datos.size(), 1u << 16);
    (void)leerCSV(b);
  }
}

TEST(Valores, Fechas) {
  // Slashed dates are day first, so 11/21/2026 has month 21 and gives nothing. Two-digit years
  // split between 50, read as 2050, and 76, read as 1976. Bare numbers are spreadsheet day counts:
  // 45658.75 is 2025-01-01 with its time dropped, and 123456 is refused.
  const std::pair<const char*, const char*> casos[] = {
      {"2026-3-5", "2026-03-05"},     {"2026-11-21T17:00", "2026-11-21"}, {"21/11/26", "2026-11-21"},
      {"21/11/76", "1976-11-21"},     {"21.11.2026", "2026-11-21"},      {"5-3-50", "2050-03-05"},
      {"31/02/2026", "2026-02-31"},   {"11/21/2026", ""},                {"46000", "2025-12-09"},
      {"45658.75", "2025-01-01"},     {" 1/1/2026 ", "2026-01-01"},      {"123456", ""},
      {"mañana", ""},                 {"", ""},                          {"21/11", ""},
  };
  for (const auto& [valor, esperado] : casos) EXPECT_EQ(fecha(valor), esperado) << valor;
}

TEST(Valores, Horas) {
  // A number below one is a fraction of a day: 0.70833 × 1440 is 1019.995 minutes, rounded to
  // 1020, or 17:00. 0.99999 would round to 1440, so it is held at 23:59. With a whole part, as in
  // 17.30, the dot separates hours from minutes.
  const std::pair<const char*, const char*> casos[] = {
      {"17h", "17:00"}, {"17.30", "17:30"}, {"0.75", "18:00"}, {"25:00", ""},     {"9:05", "09:05"},
      {".5", "12:00"},  {"17", "17:00"},    {"24", ""},        {"a las 18:15 h", "18:15"},
      {"17:75", ""},    {"0.70833", "17:00"}, {"0.99999", "23:59"}, {"tarde", ""}, {"", ""},
  };
  for (const auto& [valor, esperado] : casos) EXPECT_EQ(hora(valor), esperado) << valor;
}

TEST(Valores, Importes) {
  // Results are in cents. With both marks present the last one is the decimal, but alone they
  // differ: "1.234" is 1.234, so 123 cents, while the comma in "12,345" marks thousands, so
  // 1234500. Halves round up, as 0.125 gives 13. Text without a usable number gives no value,
  // which is not the same as zero.
  const std::pair<const char*, std::optional<int64_t>> casos[] = {
      {"1.234,56 €", 123456}, {"50.5", 5050},     {"1,234.50", 123450}, {"1.234", 123},
      {"-12,5", -1250},       {"€ 3", 300},       {"0,005", 500},         {"12,345", 1234500},
      {"", std::nullopt},     {"€", std::nullopt}, {"gratis", std::nullopt}, {"1.2.3", std::nullopt},
      {"0.125", 13},          {"1 000,00", 100000},
  };
  for (const auto& [valor, esperado] : casos) EXPECT_EQ(importe(valor), esperado) << valor;
}

struct Llamada {
  const char* nombre;
  Json argumentos;
  Json respuesta;
};

// The two-item lists use Json::array because plain braces around a string and another value would
// become an object, {"17h": ""}, instead of nested arrays. The Excel message needs the raw string
// delimiter j, since its text contains the )" that would otherwise end the literal.
std::vector<Llamada> llamadas() {
  return {
      {"importar.leerCSV", {"a;b\n1;2"}, R"({"ok":[["a","b"],["1","2"]]})"_json},
      {"importar.leerTextoBytes", {{78, 105, 241, 111, 10, 49}}, R"({"ok":[["Niño"],["1"]]})"_json},
      {"importar.leerXlsx", {"no"}, R"j({"error":"No es un archivo de Excel (.xlsx)"})j"_json},
      {"importar.fecha", {46000}, R"({"ok":"2025-12-09"})"_json},
      {"importar.hora", {0.75}, R"({"ok":"18:00"})"_json},
      {"importar.importe", {"3,5"}, R"({"ok":350})"_json},
      {"importar.importe", {nullptr}, R"({"ok":null})"_json},
      {"importar.fechas", {{"21/11/26", 46000, "no"}}, R"({"ok":["2026-11-21","2025-12-09",""]})"_json},
      {"importar.horas", Json::array({Json::array({"17h", ""})}), R"({"ok":["17:00",""]})"_json},
      {"importar.importes", Json::array({Json::array({"3,5", "x"})}), R"({"ok":[350,null]})"_json},
      {"importar.fechas", {nullptr}, R"({"ok":[]})"_json},
  };
}

TEST(Llamar, ReglasDesdeLaPagina) {
  for (const auto& l : llamadas()) {
    // The answer is parsed before comparing, so spacing and key order do not matter.
    EXPECT_EQ(Json::parse(quelmo::llamar(l.nombre, l.argumentos.dump())), l.respuesta) << l.nombre << " " << l.argumentos;
  }
  // The bytes entry hands the workbook over as a JSON binary value.
  const std::string z = zip({{"xl/worksheets/sheet1.xml", kHoja, 8}});
  // A binary value does not survive dump and parse as binary, so this case goes through llamarJson
  // and not through the text form used above.
  const Json bytes = Json::binary(std::vector<std::uint8_t>(z.begin(), z.end()));
  const auto r = quelmo::llamarJson("importar.leerXlsx", Json::array({bytes}));
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(r.valor().size(), 39u);
}

// The fuzz targets start from what these tests read: every input above is written, one file each,
// under csv/, xlsx/ and llamar/ of $QUELMO_SEMILLAS (scripts/fuzz.sh sets it), else of a
// temporary folder.
TEST(Semillas, LasEntradasDeLasPruebasSeEscriben) {
  std::vector<std::pair<std::string, std::string>> semillas;  // kind, bytes
  for (const auto& c : casosCsv()) semillas.emplace_back("csv", c.texto);
  semillas.emplace_back("csv", kUtf8);
  semillas.emplace_back("csv", kCp1252);
  semillas.emplace_back("xlsx", libroHoja2());
  semillas.emplace_back("xlsx", zip({{"xl/worksheets/sheet1.xml", kHoja, 8}, {"xl/sharedStrings.xml", kCompartidas}}));
  // Inflates correctly but to plain text with no sheet markup, a case the damaged list does not
  // have.
  semillas.emplace_back("xlsx", zip({{"xl/worksheets/sheet1.xml", kGuardado, 8}}));
  for (const auto& c : casosDanados()) semillas.emplace_back("xlsx", c.bytes);
  // The name takes the first line and the arguments the rest. dump escapes line breaks inside
  // strings, so the first newline is the divider.
  for (const auto& l : llamadas()) semillas.emplace_back("llamar", std::string(l.nombre) + "\n" + l.argumentos.dump());

  const char* entorno = std::getenv("QUELMO_SEMILLAS");
  // An unset variable and an empty one both lead to the temporary folder; the null check must come
  // before the dereference.
  const std::filesystem::path carpeta = entorno && *entorno ? std::filesystem::path(entorno)
                                                            : std::filesystem::path(testing::TempDir()) / "semillas-importar";
  std::map<std::string, int> porClase;
  for (const auto& [clase, bytes] : semillas) {
    // The runs read at most this many bytes of an input: a longer seed would be cut.
    EXPECT_LE(bytes.size(), 65536u) << clase;
    std::filesystem::create_directories(carpeta / clase);
    // Numbers start at 1 for each kind, since a new map entry starts at zero. The order of the
    // seeds is fixed, so a later run overwrites the same names.
    const auto archivo = carpeta / clase / ("prueba-" + std::to_string(++porClase[clase]));
    // The temporary stream closes at the end of this statement, so the file is complete before it
    // is read back. Binary mode keeps CR and LF bytes as they are on every platform.
    std::ofstream(archivo, std::ios::binary) << bytes;
    std::ifstream leido(archivo, std::ios::binary);
    // The extra parentheses keep this from being parsed as a function declaration.
    const std::string vuelta((std::istreambuf_iterator<char>(leido)), std::istreambuf_iterator<char>());
    EXPECT_EQ(vuelta, bytes) << archivo;
  }
  // A kind that was never written counts as zero here and fails, so a misspelled folder name is
  // noticed.
  for (const char* clase : {"csv", "xlsx", "llamar"}) EXPECT_GT(porClase[clase], 3) << clase;
}

}  // namespace
