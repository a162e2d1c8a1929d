// Test helpers: temporary folders, an in-process server on a free loopback port, and small
// blocking HTTP clients (one through Beast, one that sends raw bytes so that no client library
// tidies up the request target before the server sees it).
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "ajustes.h"
#include "servidor.h"

namespace prueba {

class DirTemporal {
 public:
  DirTemporal();
  ~DirTemporal();
  const std::filesystem::path& ruta() const { return ruta_; }
  // Writes a file (creating folders) below the folder.
  void escribir(const std::string& relativa, const std::string& contenido) const;

 private:
  std::filesystem::path ruta_;
};

struct RespuestaHttp {
  int estado = 0;
  std::map<std::string, std::string> cabeceras;  // names in lower case
  std::string cuerpo;
  std::string cabecera(const std::string& nombre) const {
    auto it = cabeceras.find(nombre);
    return it == cabeceras.end() ? "" : it->second;
  }
};

using Cabeceras = std::vector<std::pair<std::string, std::string>>;

RespuestaHttp pedir(std::uint16_t puerto, const std::string& metodo, const std::string& objetivo,
                    const std::string& cuerpo = "", const Cabeceras& cabeceras = {});

// Sends `bytes` as they are and reads the answer until the server closes or answers one response.
RespuestaHttp crudo(std::uint16_t puerto, const std::string& bytes);

// Sends `bytes` as they are and returns every byte the server sends back until it closes the
// connection (or `esperaMs` pass): shows whether one request was read as two, or a body came
// where none belongs.
std::string conversacion(std::uint16_t puerto, const std::string& bytes, int esperaMs = 5000);

// A server running in this process, with its own data folder.
class ServidorPrueba {
 public:
  explicit ServidorPrueba(quelmo::Ajustes ajustes);
  ~ServidorPrueba();
  std::uint16_t puerto() const { return puerto_; }
  quelmo::Ajustes& ajustes() { return ajustes_; }
  quelmo::Servidor& servidor() { return *servidor_; }
  void parar();

  // Web root with a few pages; data folder in a temporary folder.
  static quelmo::Ajustes ajustesBase(const DirTemporal& web, const DirTemporal& datos);

 private:
  quelmo::Ajustes ajustes_;
  std::unique_ptr<quelmo::Servidor> servidor_;
  std::uint16_t puerto_ = 0;
};

}  // namespace prueba

#include <chrono>
#include <optional>

#include <nlohmann/json.hpp>

namespace prueba {

// An account made through the server: its park id and a session token.
struct CuentaPrueba {
  std::string uid, token, correo, clave;
};
CuentaPrueba crearCuenta(std::uint16_t puerto, const std::string& correo, const std::string& clave = "secreta1");
std::string entrar(std::uint16_t puerto, const std::string& correo, const std::string& clave = "secreta1");

nlohmann::json json(const RespuestaHttp& r);  // the body parsed; null when it is not JSON
// A JSON POST; `token` adds the Bearer header when not empty.
RespuestaHttp post(std::uint16_t puerto, const std::string& ruta, const nlohmann::json& cuerpo,
                   const std::string& token = "");
RespuestaHttp get(std::uint16_t puerto, const std::string& ruta, const std::string& token = "");

// A WebSocket client with time-outs on every read.
class ClienteWs {
 public:
  // Throws when the upgrade is refused; `estadoRechazo` then holds the HTTP status.
  ClienteWs(std::uint16_t puerto, const std::string& origen = "");
  ~ClienteWs();
  void enviar(const nlohmann::json& j);
  void enviarTexto(const std::string& t);
  // The next message, or nullopt on time-out or when the socket closed (see `codigoCierre`).
  std::optional<nlohmann::json> recibir(std::chrono::milliseconds espera = std::chrono::milliseconds(5000));
  // Reads until a message with this `tipo` (and, when given, this `id` or `etiqueta`) arrives.
  std::optional<nlohmann::json> esperar(const std::string& tipo, const std::string& clave = "",
                                        std::chrono::milliseconds espera = std::chrono::milliseconds(5000));
  bool cerrado() const { return cerrado_; }
  int codigoCierre() const { return codigoCierre_; }
  // hola with the token; true when the server answered hola.
  bool saludar(const std::string& token);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
  bool cerrado_ = false;
  int codigoCierre_ = 0;
};

}  // namespace prueba
