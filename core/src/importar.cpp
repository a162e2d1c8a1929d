/*
 * Turns CSV text and XLSX workbooks into rows of cells, and cell text into dates, times and
 * amounts. A workbook goes through its ZIP directory; the entries needed are inflated, the shared
 * strings are gathered and the cells of one sheet are resolved against them. CSV bytes are first
 * decoded to UTF-8 and then split. Both routes finish each row in `cerrarFila`, so cells come out
 * trimmed and blank rows are gone. Parsing works on views into the caller's bytes, which must stay
 * alive meanwhile. The wrappers at the end expose all this over JSON.
 */
#include "quelmo/importar.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <map>

#include "interno.hpp"
#include "quelmo/registro.hpp"

namespace quelmo::importar {

using interno::recortar;

// ---- raw DEFLATE ---------------------------------------------------------------------------
//
// The decoder of RFC 1951 in its plainest form (canonical Huffman codes decoded by code length,
// as zlib's own reference decoder "puff" does): small enough to read in one sitting, and every
// read of input and every back-reference checked, so damaged data ends in a refusal.

namespace {

// A canonical code can be rebuilt from these two arrays, so the codes themselves are not stored.
// The second has room for the largest alphabet, the 288 literal and length symbols.
struct Huffman {
  std::array<uint16_t, 16> cuenta{};  // codes of each length
  std::array<uint16_t, 288> simbolo{};  // symbols ordered by code
};

// Decodes one stream, once: `correr` moves the output away at the end. `mal_` is never cleared,
// and failed reads return 0, so each method checks the flag before acting on what it read. `out_`
// is both the result and the window that back-references copy from.
class Inflar {
 public:
  Inflar(std::string_view entrada, std::size_t tope) : in_(entrada), tope_(tope) {}

  Inflado correr() {
    Inflado r;
    int ultimo = 0;
    do {
      ultimo = bits(1);
      const int tipo = bits(2);
      // Must come before the type is used: a failed read returns 0, which would pass for a stored
      // block.
      if (mal_) break;
      if (tipo == 0) {
        almacenado();
      } else if (tipo == 1) {
        fijo();
      } else if (tipo == 2) {
        dinamico();
      } else {
        mal_ = true;
      }
    } while (!ultimo && !mal_);
    r.demasiado = grande_;
    r.ok = !mal_;
    if (r.ok) r.datos = std::move(out_);
    return r;
  }

 private:
  // Takes bits from the lowest end of each byte, loading bytes only as needed, so fewer than 8
  // bits are left over after a call. From the byte 5 (binary 101), `bits(1)` gives 1 and `bits(2)`
  // then gives 2. Asking for 0 bits reads nothing.
  int bits(int n) {
    while (cuenta_ < n) {
      if (pos_ >= in_.size()) {
        mal_ = true;
        return 0;
      }
      buf_ |= static_cast<uint32_t>(static_cast<uint8_t>(in_[pos_++])) << cuenta_;
      cuenta_ += 8;
    }
    const int v = static_cast<int>(buf_ & ((1u << n) - 1));
    buf_ >>= n;
    cuenta_ -= n;
    return v;
  }

  // Called before output is added, so `out_` never exceeds the limit. It raises both flags, which
  // is how the caller can tell output that is too large from damaged data.
  bool cabe(std::size_t n) {
    if (out_.size() + n > tope_) {
      grande_ = mal_ = true;
      return false;
    }
    return true;
  }

  void almacenado() {
    // Stored blocks start on a byte boundary. The buffer holds less than a whole byte here, so
    // dropping it loses only padding.
    buf_ = 0;
    cuenta_ = 0;
    if (pos_ + 4 > in_.size()) {
      mal_ = true;
      return;
    }
    const auto b = [this](std::size_t i) { return static_cast<unsigned>(static_cast<uint8_t>(in_[pos_ + i])); };
    const unsigned largo = b(0) | (b(1) << 8);
    const unsigned complemento = b(2) | (b(3) << 8);
    pos_ += 4;
    // The length is sent twice, the second time with its bits inverted: 5 goes with 0xFFFA. `cabe`
    // is tested last, so "too large" is reported only when the announced bytes are really there.
    if (largo != (~complemento & 0xffffu) || pos_ + largo > in_.size() || !cabe(largo)) {
      mal_ = true;
      return;
    }
    out_.append(in_.substr(pos_, largo));
    pos_ += largo;
  }

  // Builds the decoding table from code lengths; false when the lengths over-subscribe the code
  // space.  An incomplete code is allowed: a symbol that falls in its hole is caught at decoding.
  static bool construir(Huffman& h, const uint8_t* largos, int n) {
    h.cuenta.fill(0);
    for (int s = 0; s < n; ++s) h.cuenta[largos[s]]++;
    // An alphabet with no codes is accepted, as a block of literals alone needs no distances;
    // trying to decode with it fails.
    if (h.cuenta[0] == n) return true;
    // Counts the codes still free at each length, doubling with every extra bit. Three codes of
    // length 1 give 2 − 3 = −1 and are refused.
    int libres = 1;
    for (int l = 1; l < 16; ++l) {
      libres <<= 1;
      libres -= h.cuenta[l];
      if (libres < 0) return false;
    }
    // Start of each length's group in `simbolo`. For lengths 2, 1, 2 the groups start at 0 for
    // length 1 and at 1 for length 2, so the symbols are stored as 1, 0, 2.
    std::array<uint16_t, 16> desde{};
    for (int l = 1; l < 15; ++l) desde[l + 1] = desde[l] + h.cuenta[l];
    for (int s = 0; s < n; ++s) {
      if (largos[s] != 0) h.simbolo[desde[largos[s]]++] = static_cast<uint16_t>(s);
    }
    return true;
  }

  // Adds one bit at a time and checks whether the code falls among those of the current length;
  // `primero` is the first code of that length and `indice` where its symbols start. With symbols
  // 1, 0, 2 from lengths 2, 1, 2, the bits 1, 1 miss at length 1, then code 3 minus first code 2
  // selects index 1 + 1, symbol 2.
  int decodificar(const Huffman& h) {
    int codigo = 0, primero = 0, indice = 0;
    for (int l = 1; l < 16; ++l) {
      codigo |= bits(1);
      if (mal_) return -1;
      const int n = h.cuenta[l];
      if (codigo - n < primero) return h.simbolo[indice + (codigo - primero)];
      indice += n;
      primero += n;
      primero <<= 1;
      codigo <<= 1;
    }
    // Fifteen bits matched nothing, so the bits fall in a hole of an incomplete code.
    mal_ = true;
    return -1;
  }

  // Runs until the end-of-block symbol 256. Smaller symbols are literal bytes; larger ones give a
  // copy length, followed by its distance. Symbol 265, for example, has base 11 and one extra bit,
  // so it means 11 or 12 bytes.
  void codigos(const Huffman& largo, const Huffman& distancia) {
    static constexpr uint16_t kBase[] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                                         31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
    static constexpr uint8_t kExtra[] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                         2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
    static constexpr uint16_t kDist[] = {1,   2,   3,   4,   5,   7,    9,    13,   17,   25,
                                         33,  49,  65,  97,  129, 193,  257,  385,  513,  769,
                                         1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
    static constexpr uint8_t kDistExtra[] = {0, 0, 0, 0, 1, 1, 2, 2,  3,  3,  4,  4,  5,  5,  6,
                                             6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};
    for (;;) {
      const int s = decodificar(largo);
      if (mal_) return;
      if (s < 256) {
        if (!cabe(1)) return;
        out_.push_back(static_cast<char>(s));
      } else if (s == 256) {
        return;
      } else {
        const int i = s - 257;
        // The fixed table also holds symbols 286 and 287, which have no length assigned and would
        // index past the arrays.
        if (i >= 29) {
          mal_ = true;
          return;
        }
        const std::size_t n = kBase[i] + bits(kExtra[i]);
        const int d = decodificar(distancia);
        // Also catches a failure in the extra bits read two lines earlier. `mal_` goes first
        // because `d` is −1 on failure and must not reach `kDist`.
        if (mal_ || d >= 30) {
          mal_ = true;
          return;
        }
        const std::size_t atras = kDist[d] + bits(kDistExtra[d]);
        // A distance greater than the output so far would point before its first byte.
        if (mal_ || atras > out_.size() || !cabe(n)) {
          mal_ = true;
          return;
        }
        // Byte by byte: a copy may overlap what it is writing (a run).
        std::size_t desde = out_.size() - atras;
        // With "ab" written, a distance of 2 and a length of 5, this appends "ababa": the later
        // bytes come from ones just added.
        for (std::size_t k = 0; k < n; ++k) out_.push_back(out_[desde + k]);
      }
    }
  }

  void fijo() {
    // Built on first use and then shared by all decoders, since these tables never change. Only 30
    // of the 32 five-bit distance codes are filled; the other two are holes that `decodificar`
    // rejects.
    static const auto tablas = [] {
      std::pair<Huffman, Huffman> t;
      uint8_t largos[288];
      for (int s = 0; s < 288; ++s) largos[s] = s < 144 ? 8 : s < 256 ? 9 : s < 280 ? 7 : 8;
      construir(t.first, largos, 288);
      for (int s = 0; s < 30; ++s) largos[s] = 5;
      construir(t.second, largos, 30);
      return t;
    }();
    codigos(tablas.first, tablas.second);
  }

  // The block carries its own tables, themselves compressed: a small code of 19 symbols is read
  // first and used to decode the lengths of the two real tables.
  void dinamico() {
    static constexpr uint8_t kOrden[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};
    const int nLargo = bits(5) + 257;
    const int nDist = bits(5) + 1;
    const int nCodigo = bits(4) + 4;
    // The 5-bit fields could announce up to 288 and 32 codes. These limits keep the sum at 316 or
    // below, within the 320 entries of `largos`.
    if (mal_ || nLargo > 286 || nDist > 30) {
      mal_ = true;
      return;
    }
    uint8_t largos[320] = {};
    // Lengths arrive in this fixed order, and those not sent stay 0, meaning unused.
    for (int i = 0; i < nCodigo; ++i) largos[kOrden[i]] = static_cast<uint8_t>(bits(3));
    Huffman h, hd;
    if (mal_ || !construir(h, largos, 19)) {
      mal_ = true;
      return;
    }
    int i = 0;
    std::fill(std::begin(largos), std::end(largos), 0);
    // Both tables' lengths form a single sequence, so a repeat may start in the first and end in
    // the second.
    while (i < nLargo + nDist) {
      int s = decodificar(h);
      if (mal_) return;
      if (s < 16) {
        largos[i++] = static_cast<uint8_t>(s);
        continue;
      }
      uint8_t valor = 0;
      int veces = 0;
      if (s == 16) {
        // Symbol 16 repeats the previous length, and at the start there is none. After a length of
        // 8, symbol 16 with extra bits 1 writes four more 8s.
        if (i == 0) {
          mal_ = true;
          return;
        }
        valor = largos[i - 1];
        veces = 3 + bits(2);
      } else if (s == 17) {
        veces = 3 + bits(3);
      } else {
        veces = 11 + bits(7);
      }
      if (mal_ || i + veces > nLargo + nDist) {
        mal_ = true;
        return;
      }
      while (veces--) largos[i++] = valor;
    }
    // `h` has finished decoding the lengths and is rebuilt here as the literal table. Without a
    // code for 256 the block could never end.
    if (largos[256] == 0 || !construir(h, largos, nLargo) || !construir(hd, largos + nLargo, nDist)) {
      mal_ = true;
      return;
    }
    codigos(h, hd);
  }

  std::string_view in_;
  std::size_t tope_;
  std::size_t pos_ = 0;
  // The low `cuenta_` bits are input already taken from `in_` but not yet handed out.
  uint32_t buf_ = 0;
  int cuenta_ = 0;
  bool mal_ = false;
  bool grande_ = false;
  std::string out_;
};

}  // namespace

// Expects a bare DEFLATE stream, with no zlib or gzip header, and yields at most `tope` bytes.
Inflado inflarDeflate(std::string_view comprimido, std::size_t tope) {
  return Inflar(comprimido, tope).correr();
}

// ---- text ----------------------------------------------------------------------------------

namespace {

// Length of the valid UTF-8 sequence starting at i (overlong forms, surrogates and code points
// past U+10FFFF refused), or 0.
std::size_t secuenciaUtf8(std::string_view t, std::size_t i) {
  const auto b = [&](std::size_t k) { return static_cast<uint8_t>(t[k]); };
  const uint8_t c = b(i);
  if (c < 0x80) return 1;
  // False past the end of the text, so a sequence cut short counts as invalid.
  const auto sigue = [&](std::size_t k, uint8_t min = 0x80, uint8_t max = 0xBF) {
    return k < t.size() && b(k) >= min && b(k) <= max;
  };
  if (c >= 0xC2 && c <= 0xDF) return sigue(i + 1) ? 2 : 0;
  if (c >= 0xE0 && c <= 0xEF) {
    // The narrowed second byte does the refusing: after E0, less than A0 would be an overlong
    // form, and after ED, more than 9F would be a surrogate.
    const uint8_t min = c == 0xE0 ? 0xA0 : 0x80, max = c == 0xED ? 0x9F : 0xBF;
    return sigue(i + 1, min, max) && sigue(i + 2) ? 3 : 0;
  }
  if (c >= 0xF0 && c <= 0xF4) {
    // Likewise, F0 needs at least 90 to avoid an overlong form, and F4 at most 8F to stay within
    // U+10FFFF.
    const uint8_t min = c == 0xF0 ? 0x90 : 0x80, max = c == 0xF4 ? 0x8F : 0xBF;
    return sigue(i + 1, min, max) && sigue(i + 2) && sigue(i + 3) ? 4 : 0;
  }
  return 0;
}

// Writes at most three bytes, so `cp` must not exceed 0xFFFF, which holds for both callers. U+20AC
// becomes E2 82 AC.
void ponerUtf8(std::string& s, uint32_t cp) {
  if (cp < 0x80) {
    s.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    s.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    s.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    s.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    s.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    s.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

// Broken sequences become U+FFFD, as a browser's decoder does: text from a workbook is never
// refused for one bad byte.
std::string utf8Reparado(std::string_view t) {
  std::string s;
  s.reserve(t.size());
  for (std::size_t i = 0; i < t.size();) {
    const std::size_t n = secuenciaUtf8(t, i);
    if (n == 0) {
      ponerUtf8(s, 0xFFFD);
      // Skips only one byte, so a valid sequence right after the bad byte survives.
      ++i;
    } else {
      s.append(t.substr(i, n));
      i += n;
    }
  }
  return s;
}

constexpr bool esBlanco(char c) { return interno::esEspacio(c); }

std::string recortado(std::string_view t) { return std::string(recortar(t)); }

// Trims the cells, keeps the row only if one of them has text, and leaves `fila` empty for the
// next row in either case.
void cerrarFila(Filas& filas, Fila& fila) {
  bool vacia = true;
  for (auto& c : fila) {
    c = recortado(c);
    if (!c.empty()) vacia = false;
  }
  if (!vacia) filas.push_back(std::move(fila));
  fila.clear();
}

}  // namespace

// Decides for the text as a whole: a single invalid sequence makes all of it be read as
// Windows-1252, whereas `utf8Reparado` replaces just the broken bytes.
std::string decodificarTexto(std::string_view bytes) {
  bool valido = true;
  for (std::size_t i = 0; i < bytes.size();) {
    const std::size_t n = secuenciaUtf8(bytes, i);
    if (n == 0) {
      valido = false;
      break;
    }
    i += n;
  }
  if (valido) return std::string(bytes);
  // Windows-1252: Latin-1 but for 0x80..0x9F, where it keeps the curly quotes, the euro and such;
  // its five unassigned bytes map to the C1 controls of the same number, as browsers do.
  static constexpr uint16_t k80[32] = {0x20AC, 0x81,   0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                       0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x8D,   0x017D, 0x8F,
                                       0x90,   0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                       0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x9D,   0x017E, 0x0178};
  std::string s;
  s.reserve(bytes.size() + bytes.size() / 8);
  for (const char ch : bytes) {
    const uint8_t c = static_cast<uint8_t>(ch);
    ponerUtf8(s, c >= 0x80 && c < 0xA0 ? k80[c - 0x80] : c);
  }
  return s;
}

// The separator is whichever of tab, semicolon and comma appears most in the first line; a tie
// goes to the earlier in that order, and a line with none leaves the tab. "a;b;c,d" has two
// semicolons against one comma, so it splits on semicolons.
Filas leerCSV(std::string_view texto) {
  if (texto.substr(0, 3) == "\xEF\xBB\xBF") texto.remove_prefix(3);
  std::string_view primera = texto.substr(0, texto.find('\n'));
  if (!primera.empty() && primera.back() == '\r') primera.remove_suffix(1);
  char sep = '\t';
  std::size_t mejor = 0;
  for (const char c : {'\t', ';', ','}) {
    const auto n = static_cast<std::size_t>(std::count(primera.begin(), primera.end(), c));
    if (n > mejor) {
      mejor = n;
      sep = c;
    }
  }

  Filas filas;
  Fila fila;
  std::string celda;
  bool entreComillas = false;
  for (std::size_t i = 0; i < texto.size(); ++i) {
    const char c = texto[i];
    if (entreComillas) {
      if (c == '"') {
        // Inside quotes, a doubled quote is one literal quote and does not close the cell.
        // Separators and line breaks are ordinary text there.
        if (i + 1 < texto.size() && texto[i + 1] == '"') {
          celda.push_back('"');
          ++i;
        } else {
          entreComillas = false;
        }
      } else {
        celda.push_back(c);
      }
    } else if (c == '"' && celda.empty()) {
      entreComillas = true;
    } else if (c == sep) {
      fila.push_back(std::move(celda));
      celda.clear();
    } else if (c == '\n' || c == '\r') {
      // CR LF counts as one break, and a CR alone also ends a row.
      if (c == '\r' && i + 1 < texto.size() && texto[i + 1] == '\n') ++i;
      fila.push_back(std::move(celda));
      celda.clear();
      cerrarFila(filas, fila);
    } else {
      celda.push_back(c);
    }
  }
  // Closes a last row that has no line break after it; when the text ended with one, both are
  // empty and nothing is added.
  if (!celda.empty() || !fila.empty()) {
    fila.push_back(std::move(celda));
    cerrarFila(filas, fila);
  }
  return filas;
}

// ---- workbooks -----------------------------------------------------------------------------

namespace {

// Reads `n` bytes with the lowest first: 50 4B gives 0x4B50. It checks no bounds, so callers make
// sure the bytes exist.
uint32_t le(std::string_view b, std::size_t at, int n) {
  uint32_t v = 0;
  for (int k = n - 1; k >= 0; --k) v = (v << 8) | static_cast<uint8_t>(b[at + k]);
  return v;
}

struct Entrada {
  uint32_t metodo = 0;
  uint32_t comprimido = 0;
  uint32_t local = 0;
};

// The ZIP central directory: name → where the entry's data lies.  Nothing when no end record is
// found; a directory that points outside the file is cut where it stops making sense, and the
// entries it did list are still read (with their own checks).
std::optional<std::map<std::string, Entrada, std::less<>>> directorio(std::string_view b) {
  if (b.size() < 22) return std::nullopt;
  // The end record takes 22 bytes plus a comment of up to 65535, so it begins within the last
  // 65557 bytes and this window covers it.
  const std::size_t hasta = b.size() > 66000 ? b.size() - 66000 : 0;
  std::size_t fin = std::string_view::npos;
  // Searches backwards from the last position where a full record fits. The index is lowered
  // before use, hence the + 1 and the fact that `hasta` itself is examined.
  for (std::size_t i = b.size() - 22 + 1; i-- > hasta;) {
    if (le(b, i, 4) == 0x06054b50u) {
      fin = i;
      break;
    }
  }
  if (fin == std::string_view::npos) return std::nullopt;
  std::map<std::string, Entrada, std::less<>> mapa;
  const uint32_t total = le(b, fin + 10, 2);
  std::size_t p = le(b, fin + 16, 4);
  for (uint32_t k = 0; k < total; ++k) {
    if (p + 46 > b.size() || le(b, p, 4) != 0x02014b50u) break;
    const std::size_t nombre = le(b, p + 28, 2), extra = le(b, p + 30, 2), comentario = le(b, p + 32, 2);
    if (p + 46 + nombre > b.size()) break;
    Entrada e{le(b, p + 10, 2), le(b, p + 20, 4), le(b, p + 42, 4)};
    // When a name is repeated, `emplace` keeps the first entry.
    mapa.emplace(std::string(b.substr(p + 46, nombre)), e);
    p += 46 + nombre + extra + comentario;
  }
  return mapa;
}

// An entry's bytes, inflated when stored with method 8.  Empty text for a name not in the
// directory; an error text when the entry lies outside the file or does not inflate.
std::variant<std::string, std::string_view> leerEntrada(std::string_view b, const Entrada& e,
                                                        const Inflador& inflar) {
  const std::size_t l = e.local;
  if (l + 30 > b.size() || le(b, l, 4) != 0x04034b50u) return kXlsxDanado;
  // The local header has its own name and extra lengths, which may differ from the directory's, so
  // the start of the data is worked out from these.
  const std::size_t datos = l + 30 + le(b, l + 26, 2) + le(b, l + 28, 2);
  // Written as a subtraction, after checking that `datos` is within the file, so that a huge size
  // cannot wrap the sum.
  if (datos > b.size() || e.comprimido > b.size() - datos) return kXlsxDanado;
  const std::string_view crudo = b.substr(datos, e.comprimido);
  if (e.metodo != 8) {
    if (crudo.size() > kTopeDescomprimido) return kXlsxGrande;
    return std::string(crudo);
  }
  Inflado r = inflar(crudo, kTopeDescomprimido);
  if (!r.ok) return r.demasiado ? kXlsxGrande : kXlsxDanado;
  return std::move(r.datos);
}

// Tags out, then the five named entities, "&amp;" last so "&amp;lt;" stays "&lt;".
std::string limpiarXml(std::string_view t) {
  std::string s;
  s.reserve(t.size());
  for (std::size_t i = 0; i < t.size(); ++i) {
    if (t[i] == '<') {
      const std::size_t cierre = t.find('>', i);
      // A tag that never closes discards the rest of the text.
      if (cierre == std::string_view::npos) break;
      i = cierre;
    } else {
      s.push_back(t[i]);
    }
  }
  if (s.find('&') == std::string::npos) return s;
  static constexpr std::pair<std::string_view, char> kEntidades[] = {
      {"&lt;", '<'}, {"&gt;", '>'}, {"&quot;", '"'}, {"&apos;", '\''}, {"&amp;", '&'}};
  for (const auto& [entidad, c] : kEntidades) {
    std::string r;
    r.reserve(s.size());
    std::size_t desde = 0;
    for (std::size_t k; (k = s.find(entidad, desde)) != std::string::npos; desde = k + entidad.size()) {
      r.append(s, desde, k - desde);
      r.push_back(c);
    }
    r.append(s, desde);
    s = std::move(r);
  }
  return s;
}

// The next element named `nombre` from `desde`: the start of its start tag, or npos.  "<c" must
// not match "<col", so the name has to end the tag's name.
std::size_t buscarEtiqueta(std::string_view x, std::string_view nombre, std::size_t desde) {
  for (std::size_t i = x.find(nombre, desde); i != std::string_view::npos; i = x.find(nombre, i + 1)) {
    const std::size_t tras = i + nombre.size();
    if (tras < x.size() && (x[tras] == '>' || x[tras] == '/' || esBlanco(x[tras]))) return i;
  }
  return std::string_view::npos;
}

// An element from its start tag at `i`: its attributes' text and its content (empty when
// self-closing); `siguiente` is where the element ends.
struct Elemento {
  std::string_view atributos;
  std::string_view contenido;
  std::size_t siguiente = std::string_view::npos;
};

// Ends at the first `cierre` after the start tag, so it suits only elements that do not contain
// their own kind. Without a closing tag the content runs to the end of the text. If even the start
// tag is unfinished, `siguiente` stays npos, and the loops that walk elements stop on it.
Elemento elemento(std::string_view x, std::size_t i, std::string_view cierre) {
  Elemento e;
  const std::size_t fin = x.find('>', i);
  if (fin == std::string_view::npos) return e;
  if (x[fin - 1] == '/') {
    e.atributos = x.substr(i, fin - 1 - i);
    e.siguiente = fin + 1;
    return e;
  }
  e.atributos = x.substr(i, fin - i);
  const std::size_t c = x.find(cierre, fin + 1);
  const std::size_t hasta = c == std::string_view::npos ? x.size() : c;
  e.contenido = x.substr(fin + 1, hasta - fin - 1);
  e.siguiente = c == std::string_view::npos ? x.size() : c + cierre.size();
  return e;
}

std::string_view atributo(std::string_view atributos, std::string_view nombre) {
  for (std::size_t i = atributos.find(nombre); i != std::string_view::npos; i = atributos.find(nombre, i + 1)) {
    // Requires a blank before the name, so looking for "r" in `<row r="3"` skips the letter in
    // "row".
    if (i == 0 || !esBlanco(atributos[i - 1])) continue;
    std::size_t k = i + nombre.size();
    while (k < atributos.size() && esBlanco(atributos[k])) ++k;
    if (k >= atributos.size() || atributos[k] != '=') continue;
    ++k;
    while (k < atributos.size() && esBlanco(atributos[k])) ++k;
    if (k >= atributos.size() || (atributos[k] != '"' && atributos[k] != '\'')) continue;
    const std::size_t fin = atributos.find(atributos[k], k + 1);
    if (fin == std::string_view::npos) return {};
    // The value is a view into the text, with entities left undecoded. A missing attribute and an
    // empty one look the same to the caller.
    return atributos.substr(k + 1, fin - k - 1);
  }
  return {};
}

// Cells refer to these strings by position, so each `<si>` adds an entry even when empty. The text
// of one string may be split over several `<t>` pieces, which are joined before cleaning.
std::vector<std::string> cadenasCompartidas(std::string_view x) {
  std::vector<std::string> cadenas;
  for (std::size_t i = buscarEtiqueta(x, "<si", 0); i != std::string_view::npos;) {
    const Elemento si = elemento(x, i, "</si>");
    std::string junto;
    for (std::size_t t = buscarEtiqueta(si.contenido, "<t", 0); t != std::string_view::npos;) {
      const Elemento e = elemento(si.contenido, t, "</t>");
      junto.append(e.contenido);
      if (e.siguiente == std::string_view::npos) break;
      t = buscarEtiqueta(si.contenido, "<t", e.siguiente);
    }
    cadenas.push_back(limpiarXml(junto));
    if (si.siguiente == std::string_view::npos) break;
    i = buscarEtiqueta(x, "<si", si.siguiente);
  }
  return cadenas;
}

// Column index of a reference's letters (bijective base 26), or nothing without letters.
std::optional<std::size_t> columna(std::string_view ref) {
  // Letters count from A = 1, so "C5" gives 3 − 1 = 2 and "AB7" gives 1 × 26 + 2 − 1 = 27.
  std::size_t col = 0;
  std::size_t n = 0;
  for (; n < ref.size() && ref[n] >= 'A' && ref[n] <= 'Z'; ++n) {
    col = col * 26 + static_cast<std::size_t>(ref[n] - 'A' + 1);
    // Stops before a long run of letters can overflow; `hoja` discards cells at this index.
    if (col > kMaxColumnas) return kMaxColumnas;
  }
  if (n == 0) return std::nullopt;
  return col - 1;
}

// Takes rows in document order and ignores their row numbers, while cells are placed by their
// column reference.
Filas hoja(std::string_view x, const std::vector<std::string>& cadenas) {
  Filas filas;
  for (std::size_t i = buscarEtiqueta(x, "<row", 0); i != std::string_view::npos;) {
    const Elemento row = elemento(x, i, "</row>");
    Fila fila;
    const std::string_view r = row.contenido;
    for (std::size_t c = buscarEtiqueta(r, "<c", 0); c != std::string_view::npos;) {
      const Elemento celda = elemento(r, c, "</c>");
      const std::string_view tipo = atributo(celda.atributos, "t");
      std::string_view v;
      if (const std::size_t pv = buscarEtiqueta(celda.contenido, "<v", 0); pv != std::string_view::npos) {
        v = elemento(celda.contenido, pv, "</v>").contenido;
      }
      std::string valor;
      // Type "s" holds an index into the shared strings and "inlineStr" holds the text in the cell
      // itself. Other types keep the text of `<v>`, so a spreadsheet date arrives as its serial
      // number, a form `fecha` accepts.
      if (tipo == "s") {
        std::size_t indice = 0;
        const std::string_view n = recortar(v);
        const auto [fin, ec] = std::from_chars(n.data(), n.data() + n.size(), indice);
        // The whole value must be a number within the table; otherwise the cell stays empty.
        if (ec == std::errc() && fin == n.data() + n.size() && !n.empty() && indice < cadenas.size()) {
          valor = cadenas[indice];
        }
      } else if (tipo == "inlineStr") {
        valor = limpiarXml(celda.contenido);
      } else {
        valor = limpiarXml(v);
      }
      const std::optional<std::size_t> col = columna(atributo(celda.atributos, "r"));
      // A cell without a reference goes right after the last one filled. When the first cell of a
      // row is C1, the row grows to three cells, the first two empty.
      const std::size_t donde = col ? *col : fila.size();
      if (donde < kMaxColumnas) {
        if (fila.size() <= donde) fila.resize(donde + 1);
        fila[donde] = std::move(valor);
      }
      if (celda.siguiente == std::string_view::npos) break;
      c = buscarEtiqueta(r, "<c", celda.siguiente);
    }
    cerrarFila(filas, fila);
    if (row.siguiente == std::string_view::npos) break;
    i = buscarEtiqueta(x, "<row", row.siguiente);
  }
  for (auto& f : filas) {
    for (auto& c : f) c = utf8Reparado(c);
  }
  return filas;
}

}  // namespace

// Reads a single sheet, the one with the lowest number in its file name. The string alternative of
// the result carries an error message; a workbook without numbered sheets is not an error and
// gives no rows.
std::variant<Filas, std::string> leerXlsx(std::string_view bytes, const Inflador& inflar) {
  const auto dir = directorio(bytes);
  if (!dir) return std::string(kNoEsXlsx);

  constexpr std::string_view kPrefijo = "xl/worksheets/sheet", kSufijo = ".xml";
  const Entrada* primera = nullptr;
  std::optional<uint64_t> menor;
  for (const auto& [nombre, e] : *dir) {
    // The strict size test leaves at least one character for the number and keeps the subtraction
    // below from wrapping.
    if (nombre.size() <= kPrefijo.size() + kSufijo.size() || !nombre.starts_with(kPrefijo) ||
        !nombre.ends_with(kSufijo)) {
      continue;
    }
    const std::string_view n(nombre.data() + kPrefijo.size(), nombre.size() - kPrefijo.size() - kSufijo.size());
    uint64_t numero = 0;
    const auto [fin, ec] = std::from_chars(n.data(), n.data() + n.size(), numero);
    if (ec != std::errc() || fin != n.data() + n.size()) continue;
    // Numbers are compared because the map is ordered as text, where "sheet10.xml" comes before
    // "sheet2.xml".
    if (!menor || numero < *menor) {
      menor = numero;
      primera = &e;
    }
  }
  if (!primera) return Filas{};

  std::vector<std::string> cadenas;
  // The shared strings are optional, but if the entry is listed and cannot be read, the whole
  // workbook is refused.
  if (const auto it = dir->find("xl/sharedStrings.xml"); it != dir->end()) {
    auto texto = leerEntrada(bytes, it->second, inflar);
    if (auto* error = std::get_if<std::string_view>(&texto)) return std::string(*error);
    cadenas = cadenasCompartidas(std::get<std::string>(texto));
  }
  auto texto = leerEntrada(bytes, *primera, inflar);
  if (auto* error = std::get_if<std::string_view>(&texto)) return std::string(*error);
  return hoja(std::get<std::string>(texto), cadenas);
}

// ---- dates, times, amounts -----------------------------------------------------------------

namespace {

constexpr bool cifra(char c) { return c >= '0' && c <= '9'; }

// Digits at t[i..], at least `min` and at most `max` of them (greedy); their count, or 0.
std::size_t cifras(std::string_view t, std::size_t i, std::size_t min, std::size_t max) {
  std::size_t n = 0;
  while (n < max && i + n < t.size() && cifra(t[i + n])) ++n;
  return n >= min ? n : 0;
}

int numeroDe(std::string_view t) {
  int v = 0;
  // No overflow check is needed, as callers pass at most five digits.
  for (const char c : t) v = v * 10 + (c - '0');
  return v;
}

std::string dosCifras(int v) {
  return std::string{static_cast<char>('0' + v / 10 % 10), static_cast<char>('0' + v % 10)};
}

std::string rellenar(std::string_view t, std::size_t ancho) {
  return std::string(t.size() < ancho ? ancho - t.size() : 0, '0') + std::string(t);
}

}  // namespace

// Tries year first, then day first, then a spreadsheet serial, and returns empty text when none
// fits. In the first two forms whatever follows the date is ignored, so "2024-3-5 10:00" gives
// "2024-03-05".
std::string fecha(std::string_view valor) {
  const std::string_view t = recortar(valor);
  // year-month-day
  if (cifras(t, 0, 4, 4) == 4 && t.size() > 4 && t[4] == '-') {
    const std::size_t m = cifras(t, 5, 1, 2);
    if (m && 5 + m < t.size() && t[5 + m] == '-') {
      const std::size_t d = cifras(t, 6 + m, 1, 2);
      if (d) {
        return std::string(t.substr(0, 4)) + "-" + rellenar(t.substr(5, m), 2) + "-" +
               rellenar(t.substr(6 + m, d), 2);
      }
    }
  }
  // day/month/year
  const auto esSep = [&](std::size_t i) { return i < t.size() && (t[i] == '/' || t[i] == '.' || t[i] == '-'); };
  if (const std::size_t d = cifras(t, 0, 1, 2); d && esSep(d)) {
    if (const std::size_t m = cifras(t, d + 1, 1, 2); m && esSep(d + 1 + m)) {
      if (const std::size_t a = cifras(t, d + 2 + m, 2, 4)) {
        const int mes = numeroDe(t.substr(d + 1, m));
        // The order is fixed as day, month, year: "03/14/2024" gives empty text, and the parts are
        // not swapped.
        if (mes > 12) return {};
        std::string anio(t.substr(d + 2 + m, a));
        // Two-digit years split at 50: "50" becomes 2050 and "51" becomes 1951.
        if (a == 2) anio = (numeroDe(anio) > 50 ? "19" : "20") + anio;
        return rellenar(anio, 4) + "-" + dosCifras(mes) + "-" + rellenar(t.substr(0, d), 2);
      }
    }
  }
  // spreadsheet serial
  if (cifras(t, 0, 5, 5) == 5) {
    const bool soloEntero = t.size() == 5;
    const bool conDecimales = t.size() > 6 && t[5] == '.' && cifras(t, 6, 1, t.size()) == t.size() - 6;
    if (soloEntero || conDecimales) {
      constexpr int64_t k18991230 = -25569;  // days from 1970-01-01 back to 1899-12-30
      // Serial 45000 is day 45000 − 25569 = 19431, which is 2023-03-15. Decimals are the time of
      // day and are dropped.
      const interno::Fecha f = interno::fechaDeDias(k18991230 + numeroDe(t.substr(0, 5)));
      return rellenar(std::to_string(f.anio), 4) + "-" + dosCifras(f.mes) + "-" + dosCifras(f.dia);
    }
  }
  return {};
}

std::string hora(std::string_view valor) {
  const std::string_view t = recortar(valor);
  // Recognised before looking for a clock time; otherwise the "0." of "0.75" would be taken for
  // hour 0 followed by 75 minutes.
  const bool fraccionConCero = t.size() > 2 && t[0] == '0' && t[1] == '.' && cifras(t, 2, 1, t.size()) == t.size() - 2;
  if (!fraccionConCero) {
    for (std::size_t i = 0; i < t.size(); ++i) {
      // Two digits are tried before one, so "10:30" is read as 10. The search moves along the
      // text, so words before the time do no harm.
      for (std::size_t n = 2; n >= 1; --n) {
        if (cifras(t, i, n, n) != n) continue;
        const std::size_t s = i + n;
        if (s >= t.size() || (t[s] != ':' && t[s] != '.' && t[s] != 'h')) continue;
        const int h = numeroDe(t.substr(i, n));
        // Minutes count only when two digits follow; "17h" therefore gives "17:00".
        const int m = cifras(t, s + 1, 2, 2) ? numeroDe(t.substr(s + 1, 2)) : 0;
        if (h >= 24 || m >= 60) return {};
        return dosCifras(h) + ":" + dosCifras(m);
      }
    }
  }
  // A day fraction: "0.75", ".5".
  std::size_t p = 0;
  if (!t.empty() && t[0] == '0') p = 1;
  if (p < t.size() && t[p] == '.' && t.size() > p + 1 && cifras(t, p + 1, 1, t.size()) == t.size() - p - 1) {
    double fraccion = 0, escala = 0.1;
    // Each digit adds a tenth of the weight of the one before. "0.75" gives 0.75 × 1440 = 1080
    // minutes, "18:00", and ".5" gives "12:00".
    for (std::size_t k = p + 1; k < t.size(); ++k, escala /= 10) fraccion += (t[k] - '0') * escala;
    // 0.99999 rounds to 1440 minutes; the last minute of the day is the latest a time can say.
    const int minutos = std::min(1439, static_cast<int>(std::lround(fraccion * 1440)));
    return dosCifras(minutos / 60) + ":" + dosCifras(minutos % 60);
  }
  // A bare number is taken as an hour: "9" gives "09:00", while "24" gives empty text.
  if (const std::size_t n = cifras(t, 0, 1, 2); n && n == t.size() && numeroDe(t) < 24) {
    return dosCifras(numeroDe(t)) + ":00";
  }
  return {};
}

std::optional<int64_t> importe(std::string_view valor) {
  std::string s;
  for (std::size_t i = 0; i < valor.size(); ++i) {
    if (esBlanco(valor[i])) continue;
    if (valor.substr(i, 3) == "\xE2\x82\xAC") {  // €
      i += 2;
      continue;
    }
    if (valor.substr(i, 2) == "\xC2\xA0") {  // no-break space
      i += 1;
      continue;
    }
    s.push_back(valor[i]);
  }
  if (s.empty()) return std::nullopt;
  const std::size_t coma = s.rfind(',');
  // A last comma followed by just one or two digits up to the end is a decimal comma. "1.234,50"
  // qualifies; "1,234" and "1,234.50" do not, so their commas separate thousands.
  const bool espanol = coma != std::string::npos && s.size() - coma - 1 >= 1 && s.size() - coma - 1 <= 2 &&
                       cifras(s, coma + 1, 1, 2) == s.size() - coma - 1;
  std::string n;
  for (const char c : s) {
    // Drops the thousands separator of the style found and turns a decimal comma into a point:
    // "1.234,50" and "1,234.50" both become "1234.50".
    if (espanol ? c == '.' : c == ',') continue;
    n.push_back(espanol && c == ',' ? '.' : c);
  }
  const auto d = lector::decimalDeTexto(n);
  if (!d) return std::nullopt;
  return lector::redondear(*d, 2);
}

// ---- through llamar() ----------------------------------------------------------------------

namespace {

Json filasJson(const Filas& filas) {
  Json r = Json::array();
  for (const auto& f : filas) r.push_back(f);
  return r;
}

// Bytes arrive as a JSON binary value from the pages' bytes entry, or as a list of numbers from
// any other caller.
std::optional<std::string> bytesDe(const Json& v) {
  if (v.is_binary()) {
    const auto& b = v.get_binary();
    return std::string(b.begin(), b.end());
  }
  if (!v.is_array()) return std::nullopt;
  std::string s;
  s.reserve(v.size());
  for (const auto& e : v) {
    const auto n = lector::entero(e);
    // One element that is not a byte refuses the whole list, since skipping it would shift
    // everything after it.
    if (!n || *n < 0 || *n > 255) return std::nullopt;
    s.push_back(static_cast<char>(*n));
  }
  return s;
}

// Values that do not read as text become empty, and the rules then give their usual answer for
// empty input.
std::string textoDe(const Json& v) { return lector::texto(v).value_or(""); }

Resultado leerCSVJson(const Json& a) { return Resultado::bien(filasJson(leerCSV(textoDe(interno::arg(a, 0))))); }

Resultado leerTextoBytesJson(const Json& a) {
  const auto b = bytesDe(interno::arg(a, 0));
  if (!b) return Resultado::mal("Faltan los bytes del archivo");
  return Resultado::bien(filasJson(leerCSV(decodificarTexto(*b))));
}

Resultado leerXlsxJson(const Json& a) {
  const auto b = bytesDe(interno::arg(a, 0));
  if (!b) return Resultado::mal(std::string(kNoEsXlsx));
  auto r = leerXlsx(*b);
  if (auto* error = std::get_if<std::string>(&r)) return Resultado::mal(std::move(*error));
  return Resultado::bien(filasJson(std::get<Filas>(r)));
}

Resultado fechaJson(const Json& a) { return Resultado::bien(fecha(textoDe(interno::arg(a, 0)))); }
Resultado horaJson(const Json& a) { return Resultado::bien(hora(textoDe(interno::arg(a, 0)))); }
Resultado importeJson(const Json& a) {
  const auto c = importe(textoDe(interno::arg(a, 0)));
  return Resultado::bien(c ? Json(*c) : Json(nullptr));
}

// The same rules over a whole column at once: one crossing into the module for every row of a
// list, instead of one per cell.
template <typename F>
Resultado columnaJson(const Json& a, F regla) {
  // Adds one answer per input value, in order, so the caller can match them by position;
  // unreadable values still take their place, as empty text or null.
  Json r = Json::array();
  for (const Json& v : lector::comoLista(interno::arg(a, 0))) r.push_back(regla(textoDe(v)));
  return Resultado::bien(r);
}
Resultado fechasJson(const Json& a) { return columnaJson(a, [](const std::string& v) { return Json(fecha(v)); }); }
Resultado horasJson(const Json& a) { return columnaJson(a, [](const std::string& v) { return Json(hora(v)); }); }
Resultado importesJson(const Json& a) {
  return columnaJson(a, [](const std::string& v) {
    const auto c = importe(v);
    return c ? Json(*c) : Json(nullptr);
  });
}

}  // namespace

void registrar(Registro& r) {
  r.agregar("importar.fechas", &fechasJson);
  r.agregar("importar.horas", &horasJson);
  r.agregar("importar.importes", &importesJson);
  r.agregar("importar.leerCSV", &leerCSVJson);
  r.agregar("importar.leerTextoBytes", &leerTextoBytesJson);
  r.agregar("importar.leerXlsx", &leerXlsxJson);
  r.agregar("importar.fecha", &fechaJson);
  r.agregar("importar.hora", &horaJson);
  r.agregar("importar.importe", &importeJson);
}

}  // namespace quelmo::importar
