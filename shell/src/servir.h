// Answers the web view's requests to the application's origin from the embedded page set.
// There is no other source of files: nothing is read from disk.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "configuracion.h"
#include "recursos.h"

namespace escritorio {

struct Respuesta {
  int estado = 200;
  std::string tipo;   // Content-Type
  std::string cuerpo;
  std::vector<std::pair<std::string, std::string>> cabeceras;
};

// The answer for a path that is not in the page set.
Respuesta noEncontrada();

// Content type for a path, by its extension (text types carry charset=utf-8).
std::string tipoDeContenido(std::string_view ruta);

// The response for the request path `ruta` (without query or fragment, possibly
// percent-encoded) looked up in `tabla`. "/" and any path ending in "/" mean its index.html.
// HTML responses carry the configuration's content policy.
Respuesta servir(std::string_view ruta, std::span<const Recurso> tabla, const Configuracion& config);

}  // namespace escritorio
