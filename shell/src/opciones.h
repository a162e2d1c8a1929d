// The command line and environment of quelmo-escritorio.
//
//   quelmo-escritorio [--nube URL]
//     --nube URL    the park's cloud server (else $QUELMO_NUBE, else http://127.0.0.1:8080)
//
// Test settings, accepted only together with --pruebas (the window tests use them):
//     --pruebas                  reads test orders from standard input, one JSON per line,
//                                and answers on standard output (see gtk/pruebas_gtk.cpp)
//     --registro-abridor FILE    appends every address given to the opener to FILE instead of
//                                opening it
//     --impresion-archivo FILE   prints to FILE (PDF) without the print dialog
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace escritorio {

struct Opciones {
  std::string nube;              // checked origin
  bool pruebas = false;
  std::string registroAbridor;
  std::string impresionArchivo;
  bool ayuda = false;
  bool version = false;
};

// `argumentos` without the program's name; `nubeDelEntorno` is $QUELMO_NUBE when set.
// On failure returns nothing and sets `error` to a Spanish message.
std::optional<Opciones> leerOpciones(const std::vector<std::string>& argumentos,
                                     const char* nubeDelEntorno, std::string& error);

extern const char* const AYUDA;

}  // namespace escritorio
