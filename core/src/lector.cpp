/*
 * Turns loosely typed JSON values into integers, doubles, text, booleans and lists, and answers
 * with nothing, a default or a shared empty value when the input does not fit. Numbers written as
 * text become a Decimal first, a digit string with a power of ten, and are rounded or floored on
 * those digits, so a decimal such as 1.005 never passes through a binary fraction on its way to an
 * integer. The readers that take a field name chain three steps: look the field up, convert it,
 * fall back to the default.
 */
#include "quelmo/lector.hpp"

#include <cmath>
#include <limits>

#include "interno.hpp"

namespace quelmo::lector {

namespace {

// One null for the whole process, so lookups that find nothing can still return a reference that
// outlives the call.
const Json& nulo() {
  static const Json valor;
  return valor;
}

const Json& listaVacia() {
  static const Json valor = Json::array();
  return valor;
}

using interno::esEspacio;
bool esDigito(char c) { return c >= '0' && c <= '9'; }

// Exponents this large only ever come from nonsense input; clamping keeps the arithmetic small.
constexpr int64_t kExponenteMaximo = 1000;

// Integer part and first dropped digit of |d| × 10^escala.  Fails when the integer part does not
// fit in 63 bits.
struct Partes {
  uint64_t entero = 0;
  bool restoNoCero = false;   // something non-zero was dropped
  int primerDescartado = 0;   // the first dropped digit (for rounding halves)
};

// The cut is a position in the digit string: 12.345 is held as 12345 with exponent -3, so at scale
// 2 the cut is 5 - 3 + 2 = 4, which gives 1234 and first dropped digit 5.
std::optional<Partes> partes(const Decimal& d, int escala) {
  Partes p;
  if (d.esCero()) return p;
  const int64_t n = static_cast<int64_t>(d.digitos.size());
  // Digits at index < corte belong to the integer part.
  const int64_t corte = n + d.exponente + escala;
  const uint64_t limite = static_cast<uint64_t>(std::numeric_limits<int64_t>::max());
  for (int64_t i = 0; i < n; ++i) {
    const int digito = d.digitos[static_cast<std::size_t>(i)] - '0';
    if (i < corte) {
      // Tested before multiplying, since the product itself could pass the limit unnoticed.
      if (p.entero > (limite - static_cast<uint64_t>(digito)) / 10) return std::nullopt;
      p.entero = p.entero * 10 + static_cast<uint64_t>(digito);
    } else {
      if (i == corte) p.primerDescartado = digito;
      if (digito != 0) p.restoNoCero = true;
    }
  }
  // Trailing zeros implied by a positive exponent.
  for (int64_t i = n; i < corte; ++i) {
    if (p.entero > limite / 10) return std::nullopt;
    p.entero *= 10;
  }
  if (corte < 0) p.primerDescartado = 0;  // the first dropped digit is an implied zero
  return p;
}

// Callers keep the magnitude within the int64_t maximum, so neither the cast nor the negation can
// overflow. The lowest int64_t is therefore out of reach from text.
std::optional<int64_t> conSigno(const Decimal& d, uint64_t magnitud) {
  const auto v = static_cast<int64_t>(magnitud);
  return d.negativo ? -v : v;
}

// Halves go away from zero, as in redondear, so 2.5 gives the same answer as a number or as text.
// The range test must precede the cast, which is undefined for values that do not fit.
std::optional<int64_t> desdeDouble(double x, bool abajo) {
  if (!std::isfinite(x)) return std::nullopt;
  const double r = abajo ? std::floor(x) : std::round(x);
  // 2^63 is exactly representable; anything at or beyond it does not fit.
  if (r >= 9223372036854775808.0 || r < -9223372036854775808.0) return std::nullopt;
  return static_cast<int64_t>(r);
}

}  // namespace

// Comma and point both mark decimals, and a second one ends the number: "1.234,56" is refused
// whole, but read as a prefix it gives 1.234.
std::optional<Decimal> decimalDeTexto(std::string_view t, bool prefijo) {
  std::size_t i = 0;
  const std::size_t n = t.size();
  while (i < n && esEspacio(t[i])) ++i;
  Decimal d;
  if (i < n && (t[i] == '+' || t[i] == '-')) {
    d.negativo = t[i] == '-';
    ++i;
  }
  std::string digitos;
  int64_t decimales = 0;
  bool alguno = false;
  bool separador = false;
  for (; i < n; ++i) {
    const char c = t[i];
    if (esDigito(c)) {
      // Kept apart from the digit string, which stays empty for "0" although a number was read.
      alguno = true;
      // Leading zeros carry no value; keeping them out bounds nothing but keeps digits tidy.
      if (!(digitos.empty() && c == '0')) digitos.push_back(c);
      // Counts skipped zeros too: "0.05" keeps only the digit 5 but two decimals, hence exponent
      // -2.
      if (separador) ++decimales;
    } else if ((c == ',' || c == '.') && !separador) {
      separador = true;
    } else {
      break;
    }
  }
  if (!alguno) return std::nullopt;
  int64_t exponente = 0;
  if (i < n && (t[i] == 'e' || t[i] == 'E')) {
    std::size_t j = i + 1;
    bool negativo = false;
    if (j < n && (t[j] == '+' || t[j] == '-')) {
      negativo = t[j] == '-';
      ++j;
    }
    // An "e" with no digits behind it is not consumed: "12e" reads as 12 when a prefix is enough
    // and fails otherwise.
    if (j < n && esDigito(t[j])) {
      for (; j < n && esDigito(t[j]); ++j) {
        // The limit is tested before the digit is added, so the exponent can reach 9999 but no
        // further.
        if (exponente < kExponenteMaximo) exponente = exponente * 10 + (t[j] - '0');
      }
      if (negativo) exponente = -exponente;
      i = j;
    }
  }
  if (!prefijo) {
    while (i < n && esEspacio(t[i])) ++i;
    if (i != n) return std::nullopt;
  }
  // Drop trailing zeros into the exponent so the digits stay short.
  int64_t exp = exponente - decimales;
  // "1.50" goes from 150 with exponent -2 to 15 with exponent -1.
  while (!digitos.empty() && digitos.back() == '0') {
    digitos.pop_back();
    ++exp;
  }
  d.digitos = std::move(digitos);
  d.exponente = d.digitos.empty() ? 0 : exp;
  return d;
}

std::optional<int64_t> redondear(const Decimal& d, int escala) {
  const auto p = partes(d, escala);
  if (!p) return std::nullopt;
  uint64_t m = p->entero;
  // The first dropped digit alone decides, and the sign is applied afterwards, so -2.5 at scale 0
  // becomes -3.
  if (p->primerDescartado >= 5) {
    if (m >= static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) return std::nullopt;
    ++m;
  }
  return conSigno(d, m);
}

std::optional<int64_t> truncarAbajo(const Decimal& d, int escala) {
  const auto p = partes(d, escala);
  if (!p) return std::nullopt;
  uint64_t m = p->entero;
  // Going down means a larger magnitude for negatives: at scale 0, -2.1 becomes -3, while 2.9
  // stays 2.
  if (d.negativo && p->restoNoCero) {
    if (m >= static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) return std::nullopt;
    ++m;
  }
  return conSigno(d, m);
}

double aDouble(const Decimal& d) {
  if (d.esCero()) return 0.0;
  // Exact enough: at most 17 significant digits matter for a double.
  double mantisa = 0;
  const std::size_t usar = d.digitos.size() < 18 ? d.digitos.size() : 18;
  for (std::size_t i = 0; i < usar; ++i) mantisa = mantisa * 10 + (d.digitos[i] - '0');
  // Digits beyond the 18 used still count as powers of ten. A huge exponent can yield infinity
  // here, which numero rejects.
  const int64_t exp = d.exponente + static_cast<int64_t>(d.digitos.size() - usar);
  double v = exp >= 0 ? mantisa * std::pow(10.0, static_cast<double>(exp))
                      : mantisa / std::pow(10.0, static_cast<double>(-exp));
  return d.negativo ? -v : v;
}

std::optional<double> numero(const Json& v) {
  if (v.is_number()) {
    const double x = v.get<double>();
    if (std::isfinite(x)) return x;
    return std::nullopt;
  }
  if (v.is_string()) {
    const auto d = decimalDeTexto(v.get_ref<const std::string&>());
    if (!d) return std::nullopt;
    const double x = aDouble(*d);
    if (std::isfinite(x)) return x;
  }
  return std::nullopt;
}

namespace {

std::optional<int64_t> enteroCon(const Json& v, bool abajo) {
  // Must come before the integer test, which is also true for unsigned values and would let one
  // above the int64_t maximum wrap to a negative.
  if (v.is_number_unsigned()) {
    const uint64_t u = v.get<uint64_t>();
    if (u > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) return std::nullopt;
    return static_cast<int64_t>(u);
  }
  if (v.is_number_integer()) return v.get<int64_t>();
  if (v.is_number_float()) return desdeDouble(v.get<double>(), abajo);
  if (v.is_string()) {
    const auto d = decimalDeTexto(v.get_ref<const std::string&>());
    if (!d) return std::nullopt;
    return abajo ? truncarAbajo(*d) : redondear(*d);
  }
  return std::nullopt;
}

}  // namespace

std::optional<int64_t> entero(const Json& v) { return enteroCon(v, false); }
std::optional<int64_t> enteroAbajo(const Json& v) { return enteroCon(v, true); }

std::optional<std::string> texto(const Json& v) {
  if (v.is_string()) return v.get<std::string>();
  if (v.is_number() || v.is_boolean()) return escribir(v);
  return std::nullopt;
}

// Text is matched exactly, so "True" gives nothing rather than a guess, and leerBool then uses its
// default.
std::optional<bool> booleano(const Json& v) {
  if (v.is_boolean()) return v.get<bool>();
  if (v.is_number()) return v.get<double>() != 0;
  if (v.is_string()) {
    const auto& s = v.get_ref<const std::string&>();
    if (s == "true" || s == "si" || s == "sí" || s == "Sí" || s == "SI" || s == "1") return true;
    if (s == "false" || s == "no" || s == "No" || s == "NO" || s == "0" || s.empty()) return false;
  }
  return std::nullopt;
}

// The reference points into the record or to the shared null, so it must not outlive the record. A
// missing field and an explicit null look the same to callers.
const Json& campo(const Json& registro, std::string_view nombre) {
  if (!registro.is_object()) return nulo();
  const auto it = registro.find(nombre);
  return it == registro.end() ? nulo() : *it;
}

const Json& elemento(const Json& l, std::size_t i) {
  if (!l.is_array() || i >= l.size()) return nulo();
  return l[i];
}

// Looping over a bare number or text would visit that value once as if it were an element; the
// empty list prevents it.
const Json& comoLista(const Json& v) { return v.is_array() ? v : listaVacia(); }

const Json& lista(const Json& registro, std::string_view nombre) {
  return comoLista(campo(registro, nombre));
}

int64_t leerEntero(const Json& r, std::string_view nombre, int64_t porDefecto) {
  return entero(campo(r, nombre)).value_or(porDefecto);
}

// The field already holds cents, so nothing is multiplied by 100: a numeric 12.5 reads as 13
// cents.
int64_t leerCentimos(const Json& r, std::string_view nombre, int64_t porDefecto) {
  return entero(campo(r, nombre)).value_or(porDefecto);
}

double leerNumero(const Json& r, std::string_view nombre, double porDefecto) {
  return numero(campo(r, nombre)).value_or(porDefecto);
}

std::string leerTexto(const Json& r, std::string_view nombre, std::string porDefecto) {
  auto t = texto(campo(r, nombre));
  return t ? std::move(*t) : std::move(porDefecto);
}

bool leerBool(const Json& r, std::string_view nombre, bool porDefecto) {
  return booleano(campo(r, nombre)).value_or(porDefecto);
}

// With the replace handler, broken UTF-8 comes out as U+FFFD; the library's default would throw.
std::string escribir(const Json& v) {
  return v.dump(-1, ' ', false, Json::error_handler_t::replace);
}

}  // namespace quelmo::lector
