#include "quelmo/negocio.hpp"

#include "quelmo/registro.hpp"

namespace quelmo::negocio {

std::optional<std::string> telWa(std::string_view tel) {
  std::string digitos;
  for (const char c : tel) {
    if (c >= '0' && c <= '9') digitos.push_back(c);
  }
  if (digitos.size() >= 2 && digitos[0] == '0' && digitos[1] == '0') digitos.erase(0, 2);
  if (digitos.size() == 9) digitos.insert(0, "34");
  if (digitos.size() < 11 || digitos.size() > 15) return std::nullopt;
  return digitos;
}

namespace {

// [tel] -> text or null.  A phone stored as a number is read as its digits.
Respuesta telWaJson(const Json& args) {
  const auto tel = lector::texto(lector::elemento(args, 0));
  if (!tel) return Respuesta::bien(nullptr);
  const auto n = telWa(*tel);
  return Respuesta::bien(n ? Json(*n) : Json(nullptr));
}

}  // namespace

void registrar(Registro& r) { r.agregar("negocio.telWa", &telWaJson); }

}  // namespace quelmo::negocio
