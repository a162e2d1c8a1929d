// Stripe as the payment provider, over libcurl: Connect account links for the park's own account
// (the money goes straight to the park), Checkout Sessions on that account for each payment link,
// and the signed webhook that confirms a payment.
//
// Keys come only from the server's environment (QUELMO_STRIPE_CLAVE, QUELMO_STRIPE_FIRMA) and
// never reach the log. A notification counts only when its `Stripe-Signature` holds an HMAC-SHA256
// of "{t}.{body}" under the webhook secret that matches (compared in constant time) and its `t`
// lies within 5 minutes of the server's clock; anything else is refused before its body is read.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "cobros.h"

namespace quelmo::stripe {

constexpr std::int64_t TOLERANCIA_FIRMA_S = 300;
// The API version the requests and the answers read here are written against.
constexpr const char* VERSION_API = "2024-06-20";

enum class Firma { Valida, Ilegible, Mala, FueraDePlazo };

// Checks a `Stripe-Signature` header ("t=…,v1=…[,v1=…]") for `cuerpo` at `ahoraS` (seconds).
Firma verificarFirma(std::string_view cabecera, std::string_view cuerpo, std::string_view secreto,
                     std::int64_t ahoraS, std::int64_t tolerancia = TOLERANCIA_FIRMA_S);

// The `Stripe-Signature` header Stripe would send for `cuerpo` at `t` (the tests' fake uses it).
std::string firmar(std::string_view cuerpo, std::string_view secreto, std::int64_t t);

// Form fields, in order, as Stripe's API takes them ("line_items[0][quantity]=1").
using Campos = std::vector<std::pair<std::string, std::string>>;
std::string formulario(const Campos& campos);

struct RespuestaApi {
  long estado = 0;  // HTTP status; 0 when no answer came
  nlohmann::json cuerpo;
};

// A few calls of Stripe's REST API. Thread-safe (one libcurl handle per call).
class Cliente {
 public:
  Cliente(std::string base, std::string clave);
  // `cuenta`: the connected account the call acts on (Stripe-Account); `idempotencia`: the
  // Idempotency-Key of a POST. Throws std::runtime_error when no answer came.
  RespuestaApi pedir(const std::string& metodo, const std::string& ruta, const Campos& campos = {},
                     const std::string& cuenta = "", const std::string& idempotencia = "") const;

 private:
  std::string base_, clave_;
};

std::unique_ptr<ProveedorCobros> crearProveedorStripe(const Ajustes& ajustes);

}  // namespace quelmo::stripe
