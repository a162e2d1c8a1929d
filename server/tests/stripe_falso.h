// A fake of the few Stripe endpoints quelmo-servidor calls, on loopback: Connect accounts and
// account links, Checkout Sessions (create, read, expire). It checks the secret key, keeps every
// request it gets for the tests to look at, and makes the events Stripe would post to the webhook.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

namespace prueba {

struct PedidoStripe {
  std::string metodo, ruta;                       // path without the query
  std::map<std::string, std::string> cabeceras;   // names in lower case
  std::map<std::string, std::string> campos;      // form fields (POST) or query (GET), decoded
};

class StripeFalso {
 public:
  explicit StripeFalso(std::string clave);
  ~StripeFalso();
  StripeFalso(const StripeFalso&) = delete;
  StripeFalso& operator=(const StripeFalso&) = delete;

  std::string base() const;  // http://127.0.0.1:{puerto}
  std::vector<PedidoStripe> pedidos();
  std::vector<PedidoStripe> pedidos(const std::string& metodo, const std::string& ruta);

  // The account may take payments (Stripe's review finished).
  void habilitar(const std::string& cuenta);
  // Every request answers 500 (Stripe down).
  void caer(bool caido);
  nlohmann::json sesion(const std::string& id);  // null when unknown
  // Marks the session paid and answers the event Stripe posts for it (Connect: with `account`).
  nlohmann::json completar(const std::string& id, bool livemode = false);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace prueba
