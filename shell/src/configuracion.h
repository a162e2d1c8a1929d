// The shell's fixed configuration: what the program is, how its one window looks, where its
// pages come from and which origins they may talk to. Built once at start (on a thread with a
// large stack, see ejecutarConPilaGrande) and read-only afterwards.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace escritorio {

struct Metadatos {
  std::string nombre = "Quelmo Saltimbo";
  std::string version = QUELMO_VERSION;
  std::string paquete = "quelmo-play";
  std::string descripcion = "Quelmo Saltimbo · programa para parques infantiles y ludotecas";
  // Reverse-domain identifier. The web view keeps local storage and IndexedDB in a per-user
  // folder named after it, so it must never change from one version to the next.
  std::string identificador = "es.quelmo.saltimbo";
};

struct Color {
  std::uint8_t rojo, verde, azul;
};

struct ConfigVentana {
  std::string etiqueta = "main";
  std::string titulo = "Quelmo Saltimbo";
  std::string pagina = "/index.html";
  int ancho = 1440, alto = 900;
  int anchoMinimo = 1024, altoMinimo = 640;
  bool centrada = true;
  bool maximizada = true;
  bool sinMarco = true;   // the page draws its own title bar and buttons
  bool sombra = true;
  bool zoom = false;      // Ctrl+wheel and Ctrl +/- never change the page's scale
  Color fondo{5, 5, 6};   // the loading curtain's colour, painted before the page is
};

struct Configuracion {
  Metadatos app;
  ConfigVentana ventana;
  // The origin the pages are served from. Like the identifier, it never changes: the web view
  // keeps local storage per origin.
  std::string esquema = "quelmo";
  std::string servidor = "app";
  std::string nube;       // origin of the park's cloud server, e.g. "http://127.0.0.1:8080"
  std::string politica;   // Content-Security-Policy of every served page

  std::string origen() const { return esquema + "://" + servidor; }
  // Address of a page path ("/index.html") under the origin.
  std::string direccion(std::string_view ruta) const { return origen() + std::string(ruta); }
};

inline constexpr std::string_view NUBE_POR_DEFECTO = "http://127.0.0.1:8080";
inline constexpr std::size_t PILA_CONFIGURACION = 8u << 20;  // 8 MiB

// Reads the cloud server's address: "http" or "https", a host (name, IPv4 or bracketed IPv6)
// and an optional port, with nothing after the origin but an optional "/". The result is the
// origin in lower case without a trailing slash. Anything else gives nothing and sets `error`
// to a Spanish explanation, so that no setting can add sources or directives to the policy.
std::optional<std::string> leerNube(std::string_view texto, std::string& error);

// The content policy for pages served under `origen`, allowing connections to `nube` (and to
// its WebSocket twin: ws for http, wss for https).
std::string politicaDeContenido(std::string_view nube);

// Builds the whole configuration for the given cloud origin (already checked by leerNube).
Configuracion construirConfiguracion(std::string nube);

// Runs `tarea` on a new thread with a stack of `pila` bytes and waits for it. False when the
// thread cannot be created (the caller stops the program with MENSAJE_HILO).
bool ejecutarConPilaGrande(std::size_t pila, const std::function<void()>& tarea);
inline constexpr std::string_view MENSAJE_HILO = "unable to create thread with 8MiB stack";

}  // namespace escritorio
