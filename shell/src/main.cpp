// quelmo-escritorio: the desktop program of Quelmo Saltimbo.
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>
#include <vector>

#include "configuracion.h"
#include "opciones.h"
#include "plataforma.h"

using namespace escritorio;

int main(int argc, char** argv) {
  std::string error;
  const std::vector<std::string> argumentos(argv + 1, argv + argc);
  const std::optional<Opciones> opciones = leerOpciones(argumentos, std::getenv("QUELMO_NUBE"), error);
  if (!opciones) {
    std::cerr << "quelmo-escritorio: " << error << "\n" << AYUDA;
    return 2;
  }
  if (opciones->ayuda) {
    std::cout << AYUDA;
    return 0;
  }

  // The configuration is built on a thread of its own with a generous stack, as every backend
  // does, so that deep work at start never depends on the main thread's stack size.
  Configuracion config;
  const bool hecho = ejecutarConPilaGrande(PILA_CONFIGURACION, [&] {
    config = construirConfiguracion(opciones->nube);
  });
  if (!hecho) {
    std::cerr << MENSAJE_HILO << "\n";
    return 1;
  }
  if (opciones->version) {
    std::cout << config.app.nombre << " " << config.app.version << "\n";
    return 0;
  }

  std::unique_ptr<Plataforma> plataforma = crearPlataforma();
  std::string causa;
  if (!plataforma->iniciar(causa)) {
    std::cerr << MENSAJE_SIN_VENTANA << ": " << causa << "\n";
    return 1;
  }
  return plataforma->ejecutar(config, *opciones);
}
