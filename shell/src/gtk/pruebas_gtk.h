// Test orders for the window tests (only with --pruebas): one JSON object per line on standard
// input, one answer per line on standard output, so that a test can drive the real window,
// run script in the page and look at the result.
//
//   {"n":1,"orden":"js","codigo":"return document.title"}    → {"n":1,"ok":<JSON value>}
//       the code is an async function body run in the page's own script world
//   {"n":2,"orden":"navegar","url":"http://…"}               → answered when the load ends
//   {"n":3,"orden":"estado"}                                  → size, position, state, view…
//   {"n":4,"orden":"redimensionar","ancho":800,"alto":500}   → null (look with "estado")
//   {"n":5,"orden":"captura","archivo":"/tmp/x.png"}         → {"ancho":…,"alto":…}
//   {"n":6,"orden":"presentar"}                               → null, the window raised and shown
//   {"n":7,"orden":"zoom"}                                    → null, after Ctrl+wheel and Ctrl+plus
// Failures answer {"n":…,"error":"…"}. Unprompted events: {"evento":"cargada"} after the first
// page has loaded. End of input closes the window.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <string_view>

namespace escritorio::pruebas {

void iniciar(GtkWindow* ventana, WebKitWebView* vista);
void avisar(std::string_view json);
void terminar();

}  // namespace escritorio::pruebas
