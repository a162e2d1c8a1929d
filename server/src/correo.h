// Outgoing mail: through SMTP with libcurl when configured, otherwise written as .eml files to
// the outbox folder under the data folder (for a server without mail, and for tests).
#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include "ajustes.h"

namespace quelmo {

struct Carta {
  std::string para;
  std::string asunto;
  std::string texto;  // plain text, UTF-8
};

class Cartero {
 public:
  virtual ~Cartero() = default;
  // Throws std::runtime_error when the mail could not be handed over.
  virtual void enviar(const Carta& c) = 0;
};

std::unique_ptr<Cartero> crearCartero(const Ajustes& a);

// The whole message (headers and body, CRLF line ends) as it goes on the wire.
std::string componerCarta(const Carta& c, const std::string& remitente);

}  // namespace quelmo
