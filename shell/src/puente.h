// The bridge between the pages and the shell, free of any window system: it decides who may
// call, which orders exist and what each answers, and hands window work to a Ventana and
// outside addresses to an Abridor that the platform backend provides (GTK here; a WebView2
// backend for Windows implements the same two interfaces).
//
// Orders (every one asynchronous; the answer is a JSON value or an error text):
//   "version"                → "1.1.1"
//   "ventana.minimizar"      → null      "ventana.maximizar" → null (toggles)
//   "ventana.cerrar"         → null      "ventana.arrastrar" → null (start moving the window)
//   "ventana.maximizada"     → true | false
//   "abrir" {"url": texto}   → null, once the system's program has been asked to open it
//   "imprimir"               → null, or the print failure's text
// Anything else is refused.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "configuracion.h"

namespace escritorio {

// Who sent a message, as the backend sees it (never as the page claims it).
struct Remitente {
  std::string ventana;     // label of the window whose web view sent it ("" when none)
  std::string direccion;   // address of the sending web view's current page
  bool marcoPrincipal = false;  // sent from the top frame
};

struct Resultado {
  std::optional<std::string> valor;  // JSON text of the answer, when it succeeded
  std::string error;                 // why it failed, otherwise

  static Resultado ok(std::string json = "null") { return {std::move(json), {}}; }
  static Resultado fallo(std::string texto) { return {std::nullopt, std::move(texto)}; }
};

using Responder = std::function<void(Resultado)>;
// Called by the platform when an asynchronous job ends: nothing on success, else the failure.
using AlTerminar = std::function<void(std::optional<std::string> fallo)>;

class Ventana {
 public:
  virtual ~Ventana() = default;
  virtual void minimizar() = 0;
  virtual void alternarMaximizar() = 0;
  virtual bool maximizada() const = 0;
  virtual void cerrar() = 0;
  // Hands the window to the system's move loop; fails when no mouse button is held.
  virtual std::optional<std::string> empezarArrastre() = 0;
  // Prints the web view's current page through the system's print dialog.
  virtual void imprimir(AlTerminar alTerminar) = 0;
};

class Abridor {
 public:
  virtual ~Abridor() = default;
  virtual void abrir(const std::string& direccion, AlTerminar alTerminar) = 0;
};

// Texts the page may receive.
inline constexpr std::string_view ERROR_SIN_VENTANA = "current webview is not a WebviewWindow";

// True for the addresses the opener may hand to the system: http and https with a host,
// mailto: and tel:, with no spaces or control characters.
bool esDireccionAbrible(std::string_view direccion);

class Puente {
 public:
  Puente(const Configuracion& config, Abridor& abridor) : config_(config), abridor_(abridor) {}

  // Answers one message {"orden": texto, "datos": valor} sent by `remitente`. `ventana` is the
  // window whose own web view sent it, or nullptr. `responder` is called exactly once, possibly
  // later (printing, opening).
  void atender(const Remitente& remitente, std::string_view mensaje, Ventana* ventana,
               Responder responder);

 private:
  bool esPaginaPropia(std::string_view direccion) const;

  const Configuracion& config_;
  Abridor& abridor_;
};

}  // namespace escritorio
