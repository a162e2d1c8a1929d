// quelmo-servidor: the network side. Asynchronous sessions on Asio with a routing table, after
// the shape of Beast's advanced server: one listener, one HTTP session per connection, upgraded
// to a WebSocket session for live listening. Handlers run on the network threads and may block
// briefly (SQLite, password hashing), so several threads run the one io_context.
#pragma once

#include <cstdint>
#include <memory>

#include "ajustes.h"

namespace quelmo {

class Servidor {
 public:
  explicit Servidor(Ajustes ajustes);
  ~Servidor();
  Servidor(const Servidor&) = delete;
  Servidor& operator=(const Servidor&) = delete;

  // Opens the store, binds and starts the threads; returns the bound port (useful with port 0).
  // Throws std::runtime_error with a Spanish text when it cannot start.
  std::uint16_t arrancar();

  // Stops accepting, closes live connections and joins the threads; the store closes with the
  // object.
  void parar();

  // The records service of the running server, for the server's own writes (status documents).
  class Registros* registros();

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace quelmo
