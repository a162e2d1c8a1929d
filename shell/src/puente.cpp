/*
 * Decides whether a page's message may act on the shell and answers it. A message passes through
 * fixed gates: its shape, the page and frame that sent it, then the window; only after these is
 * the order's name compared with the known ones. Window orders go to the Ventana and checked
 * addresses to the Abridor, and each path through the code ends in one answer.
 */
#include "puente.h"

#include <nlohmann/json.hpp>

#include <cctype>

namespace escritorio {

namespace {

// The order's name as it may appear in a refusal: short and printable.
std::string nombreVisible(std::string_view orden) {
  std::string r;
  for (char c : orden.substr(0, 60)) r += (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) ? '?' : c;
  if (orden.size() > 60) r += "…";
  return r;
}

// Adds the quotes and escapes, because Resultado::ok expects JSON text: 1.1.1 becomes "1.1.1" with
// its quotes.
std::string enJson(const std::string& texto) { return nlohmann::json(texto).dump(); }

}  // namespace

bool esDireccionAbrible(std::string_view d) {
  if (d.empty() || d.size() > 8192) return false;
  for (char c : d) {
    // The cast keeps bytes above 0x7f positive; with a signed char they would compare as control
    // characters and be refused.
    if (static_cast<unsigned char>(c) <= 0x20 || c == 0x7f) return false;
  }
  const std::size_t dos = d.find(':');
  if (dos == std::string_view::npos) return false;
  std::string esquema(d.substr(0, dos));
  for (char& c : esquema) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  const std::string_view resto = d.substr(dos + 1);
  if (esquema == "http" || esquema == "https") {
    // A host must follow "//": "https:evil" or "https:///x" are not web addresses.
    if (!resto.starts_with("//")) return false;
    // For "//quelmo.es/a" the slash is at 11, so 9 characters are taken from 2. With no delimiter
    // the count is huge and substr stops at the end.
    const std::string_view autoridad = resto.substr(2, resto.find_first_of("/?#", 2) - 2);
    const std::size_t arroba = autoridad.rfind('@');
    const std::string_view servidor =
        arroba == std::string_view::npos ? autoridad : autoridad.substr(arroba + 1);
    return !servidor.empty() && servidor.front() != ':';
  }
  if (esquema == "mailto" || esquema == "tel") return !resto.empty();
  return false;
}

bool Puente::esPaginaPropia(std::string_view direccion) const {
  const std::string prefijo = config_.origen() + "/";
  return direccion.starts_with(prefijo);
}

void Puente::atender(const Remitente& remitente, std::string_view mensaje, Ventana* ventana,
                     Responder responder) {
  // With exceptions turned off, bad JSON gives a discarded value, which the next test refuses.
  const nlohmann::json m = nlohmann::json::parse(mensaje, nullptr, false);
  if (m.is_discarded() || !m.is_object() || !m.contains("orden") || !m["orden"].is_string()) {
    responder(Resultado::fallo("mensaje no válido para el puente"));
    return;
  }
  const std::string orden = m["orden"].get<std::string>();
  const nlohmann::json datos = m.value("datos", nlohmann::json());

  // Only the program's own pages, in the top frame, ever reach the shell.
  if (!remitente.marcoPrincipal || !esPaginaPropia(remitente.direccion)) {
    responder(Resultado::fallo("el puente solo atiende a las páginas del programa"));
    return;
  }
  // Must come before the general window check, which would answer a print order with its own,
  // different text.
  if (orden == "imprimir" && ventana == nullptr) {
    responder(Resultado::fallo(std::string(ERROR_SIN_VENTANA)));
    return;
  }
  if (ventana == nullptr || remitente.ventana != config_.ventana.etiqueta) {
    responder(Resultado::fallo("esta ventana no puede usar el puente"));
    return;
  }

  if (orden == "version") {
    responder(Resultado::ok(enJson(config_.app.version)));
  } else if (orden == "ventana.minimizar") {
    ventana->minimizar();
    responder(Resultado::ok());
  } else if (orden == "ventana.maximizar") {
    ventana->alternarMaximizar();
    responder(Resultado::ok());
  } else if (orden == "ventana.maximizada") {
    responder(Resultado::ok(ventana->maximizada() ? "true" : "false"));
  } else if (orden == "ventana.cerrar") {
    // Answer first: closing ends the program, and the page should not wait on a dead promise.
    responder(Resultado::ok());
    ventana->cerrar();
  } else if (orden == "ventana.arrastrar") {
    if (std::optional<std::string> fallo = ventana->empezarArrastre()) {
      responder(Resultado::fallo(*fallo));
    } else {
      responder(Resultado::ok());
    }
  } else if (orden == "abrir") {
    // value() throws on anything but an object, so other kinds of "datos" are treated as a missing
    // address.
    const nlohmann::json url = datos.is_object() ? datos.value("url", nlohmann::json()) : nlohmann::json();
    if (!url.is_string()) {
      responder(Resultado::fallo("falta la dirección que abrir"));
      return;
    }
    const std::string direccion = url.get<std::string>();
    if (!esDireccionAbrible(direccion)) {
      responder(Resultado::fallo("solo se abren direcciones http, https, mailto y tel"));
      return;
    }
    // The responder is captured by copy because the answer may come after atender has returned.
    abridor_.abrir(direccion, [responder](std::optional<std::string> fallo) {
      responder(fallo ? Resultado::fallo(*fallo) : Resultado::ok());
    });
  } else if (orden == "imprimir") {
    ventana->imprimir([responder](std::optional<std::string> fallo) {
      responder(fallo ? Resultado::fallo(*fallo) : Resultado::ok());
    });
  } else {
    responder(Resultado::fallo("orden no permitida: " + nombreVisible(orden)));
  }
}

}  // namespace escritorio
