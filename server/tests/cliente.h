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

// A server running in this process, with its own data folder.
class ServidorPrueba {
 public:
  explicit ServidorPrueba(quelmo::Ajustes ajustes);
  ~ServidorPrueba();
  std::uint16_t puerto() const { return puerto_; }
  quelmo::Ajustes& ajustes() { return ajustes_; }
  void parar();

  // Web root with a few pages; data folder in a temporary folder.
  static quelmo::Ajustes ajustesBase(const DirTemporal& web, const DirTemporal& datos);

 private:
  quelmo::Ajustes ajustes_;
  std::unique_ptr<quelmo::Servidor> servidor_;
  std::uint16_t puerto_ = 0;
};

}  // namespace prueba
