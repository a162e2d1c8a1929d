// Business rules shared by many screens: payments, stock, kitchen lines, barcodes, PINs and roles,
// phone numbers, CSV.  Pure functions over plain values; nothing here reads a clock or keeps state.
//
//   telWa(tel)  -> the phone as WhatsApp's international digits, or nothing.
//     Only the digits of the text count; a leading "00" is dropped; exactly nine digits are a
//     Spanish number and get "34" in front; the result is valid with 11 to 15 digits.
//     "600 11 22 33" -> "34600112233";  "0044 7700 900123" -> "447700900123";  "612" -> nothing.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace quelmo::negocio {

std::optional<std::string> telWa(std::string_view tel);

}  // namespace quelmo::negocio
