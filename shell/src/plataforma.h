// The one seam between the shell and the system: a backend creates the window with its web
// view, serves the embedded pages from the application's origin, wires the page's messages to
// the Puente and runs the window loop. The GTK 3 + WebKitGTK 4.1 backend is gtk/; a WebView2
// backend for Windows would implement the same class.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "configuracion.h"
#include "opciones.h"

namespace escritorio {

// Printed, followed by ": " and the cause, when the window or its web view cannot be made.
inline constexpr std::string_view MENSAJE_SIN_VENTANA = "no se pudo abrir Quelmo Saltimbo";

class Plataforma {
 public:
  virtual ~Plataforma() = default;
  // Connects to the window system. False, with the cause, when there is none to use.
  virtual bool iniciar(std::string& causa) = 0;
  // Creates the window `main`, loads its page and runs until the window is closed. Returns the
  // process's exit status; a failure to create the window or web view is reported on the
  // error output with MENSAJE_SIN_VENTANA and answered with a non-zero status.
  virtual int ejecutar(const Configuracion& config, const Opciones& opciones) = 0;
};

std::unique_ptr<Plataforma> crearPlataforma();

}  // namespace escritorio
