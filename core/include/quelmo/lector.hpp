// Lenient record readers.
//
// Records reach the core as loose JSON: fields may be missing or null, numbers may come typed as
// text ("12", "12,5", " 7 "), a list may be absent.  These readers turn such values into plain
// C++ values and never abort: what cannot be read gives the caller's default.  They are the only
// way rule modules look inside a record, because a careless access into a JSON value (a missing
// key through operator[], a get<> of the wrong type, a dump of broken text) ends the WebAssembly
// module, which runs without exceptions.
//
// Text numbers: optional spaces around, an optional sign, digits with at most one decimal
// separator ("," or "."), and an optional exponent ("1e3").  Nothing else may follow.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace quelmo {

using Json = nlohmann::json;

namespace lector {

// A decimal number read exactly from text: value = digitos × 10^exponente (digitos without
// leading zeros; empty means zero).
struct Decimal {
  bool negativo = false;
  std::string digitos;
  int64_t exponente = 0;

  bool esCero() const { return digitos.empty(); }
};

// Reads a decimal number from text.  With `prefijo` only the longest readable start counts and
// whatever follows is ignored ("12,5 €" reads 12.5), as a typed field is read; without it the
// whole text (spaces around aside) must be the number.  The first comma is the decimal separator.
std::optional<Decimal> decimalDeTexto(std::string_view texto, bool prefijo = false);

// round(valor × 10^escala), halves away from zero, when it fits in 64 bits.
std::optional<int64_t> redondear(const Decimal& d, int escala = 0);

// round(valor × 10^escala) towards −∞ (the floor), when it fits in 64 bits.
std::optional<int64_t> truncarAbajo(const Decimal& d, int escala = 0);

// The value as a double (for quantities where a rounding of the last bit does not matter).
double aDouble(const Decimal& d);

// ---- single values -------------------------------------------------------------------------

// A number or numeric text; anything else (null, bool, list, record, other text) gives nothing.
std::optional<double> numero(const Json& v);

// A whole number: numbers and numeric texts rounded to the nearest (halves away from zero).
std::optional<int64_t> entero(const Json& v);

// A whole number rounded down (floor): elapsed minutes are counted this way.
std::optional<int64_t> enteroAbajo(const Json& v);

// Text: strings as they are, numbers and booleans written out; null, lists and records give nothing.
std::optional<std::string> texto(const Json& v);

// true/false, numbers (0 is false), and the texts "true"/"false", "si"/"sí"/"no", "1"/"0", "".
std::optional<bool> booleano(const Json& v);

// ---- records and lists ---------------------------------------------------------------------

// The field of a record, or null when the value is not a record or lacks the field.
const Json& campo(const Json& registro, std::string_view nombre);

// Element i of a list, or null when the value is not a list or is shorter.
const Json& elemento(const Json& lista, std::size_t i);

// The field as a list; an empty list when it is missing or is not a list.
const Json& lista(const Json& registro, std::string_view nombre);

// A list value itself, or the empty list.
const Json& comoLista(const Json& v);

int64_t leerEntero(const Json& registro, std::string_view nombre, int64_t porDefecto = 0);
// Money fields hold whole cents; text and fractions are rounded like any whole number.
int64_t leerCentimos(const Json& registro, std::string_view nombre, int64_t porDefecto = 0);
double leerNumero(const Json& registro, std::string_view nombre, double porDefecto = 0);
std::string leerTexto(const Json& registro, std::string_view nombre, std::string porDefecto = {});
bool leerBool(const Json& registro, std::string_view nombre, bool porDefecto = false);

// JSON text of a value that never aborts: broken UTF-8 inside strings is replaced.
std::string escribir(const Json& v);

}  // namespace lector
}  // namespace quelmo
