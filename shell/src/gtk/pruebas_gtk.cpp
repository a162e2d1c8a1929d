/*
 * Lets a test program drive the window through standard input and output: one JSON order per line
 * comes in, and JSON answers go out through avisar. iniciar stores the window and web view in
 * file-level pointers, connects the load signals and starts the first read; alLeer hands the line
 * to atender and then asks for the next one. Answers carry the "n" of their order, because script
 * and navigation results arrive later from callbacks and may overtake one another. It relies on
 * the GTK main loop to deliver reads and signals, and terminar stops the reading.
 */
#include "pruebas_gtk.h"

#include <gio/gunixinputstream.h>

#include <cstdio>
#include <string>

#include <nlohmann/json.hpp>

namespace escritorio::pruebas {
namespace {

using nlohmann::json;

GtkWindow* ventana = nullptr;
WebKitWebView* vista = nullptr;
GDataInputStream* entrada = nullptr;
GCancellable* cancelar = nullptr;
// Null means that no navigation is waiting, so a "navegar" order needs a non-null "n" to be
// answered. There is a single slot: a new order replaces the one before it.
json navegacionPendiente;  // "n" of the "navegar" order waiting for its load to end

void responder(const json& n, const json& valor) { avisar(json{{"n", n}, {"ok", valor}}.dump()); }
void fallar(const json& n, const std::string& error) { avisar(json{{"n", n}, {"error", error}}.dump()); }

json estado() {
  gint ancho = 0, alto = 0, x = 0, y = 0;
  gtk_window_get_size(ventana, &ancho, &alto);
  gtk_window_get_position(ventana, &x, &y);
  GtkStyleContext* estilo = gtk_widget_get_style_context(GTK_WIDGET(ventana));
  GtkWidget* barra = gtk_window_get_titlebar(ventana);
  GdkWindow* gw = gtk_widget_get_window(GTK_WIDGET(ventana));
  GdkWMDecoration decoraciones{};
  // True only when decorations were set explicitly on a realized window. It keeps a real value of
  // 0 (no decorations) apart from "not set", which is reported as -1.
  const bool fijadas = gw && gdk_window_get_decorations(gw, &decoraciones);

  GtkAllocation a{};
  gtk_widget_get_allocation(GTK_WIDGET(vista), &a);
  gint vx = 0, vy = 0;
  // Maps the view's own corner (0,0) to window coordinates, giving the offset that title bar and
  // borders leave above and beside the page.
  gtk_widget_translate_coordinates(GTK_WIDGET(vista), GTK_WIDGET(ventana), 0, 0, &vx, &vy);
  GtkWidget* hijo = gtk_bin_get_child(GTK_BIN(ventana));
  GtkAllocation ah{};
  if (hijo) gtk_widget_get_allocation(hijo, &ah);

  GdkRGBA fondo{};
  webkit_web_view_get_background_color(vista, &fondo);
  json iconos = json::array();
  GList* lista = gtk_window_get_icon_list(ventana);
  for (GList* l = lista; l; l = l->next) iconos.push_back(gdk_pixbuf_get_width(GDK_PIXBUF(l->data)));
  g_list_free(lista);  // a copy of the list; the images still belong to the window

  // Stays null until the window has a GdkWindow, since the monitor is looked up from it. The work
  // area leaves out space reserved by desktop panels.
  json pantalla = nullptr;
  if (gw) {
    GdkMonitor* m = gdk_display_get_monitor_at_window(gdk_window_get_display(gw), gw);
    GdkRectangle area{};
    gdk_monitor_get_workarea(m, &area);
    pantalla = {{"x", area.x}, {"y", area.y}, {"ancho", area.width}, {"alto", area.height}};
  }
  const char* uri = webkit_web_view_get_uri(vista);
  // Colour channels go from GDK's 0..1 range to 0..255 without rounding, so 0.5 becomes 127.5,
  // while alpha stays in 0..1. GTK and WebKit may return null for title and address, which become
  // empty strings.
  return {
      {"ancho", ancho},
      {"alto", alto},
      {"x", x},
      {"y", y},
      {"titulo", gtk_window_get_title(ventana) ? gtk_window_get_title(ventana) : ""},
      {"maximizada", static_cast<bool>(gtk_window_is_maximized(ventana))},
      {"minimizada", gw && (gdk_window_get_state(gw) & GDK_WINDOW_STATE_ICONIFIED) != 0},
      {"activa", static_cast<bool>(gtk_window_is_active(ventana))},
      {"visible", gw && gdk_window_is_viewable(gw)},
      {"redimensionable", static_cast<bool>(gtk_window_get_resizable(ventana))},
      {"marcoPropio", static_cast<bool>(gtk_style_context_has_class(estilo, "csd") ||
                                        gtk_style_context_has_class(estilo, "solid-csd"))},
      {"barraVisible", barra && gtk_widget_get_visible(barra)},
      {"decoracionSistema", fijadas ? static_cast<int>(decoraciones) : -1},
      {"vista", {{"x", vx}, {"y", vy}, {"ancho", a.width}, {"alto", a.height}}},
      {"contenido", {{"ancho", ah.width}, {"alto", ah.height}}},
      {"zoom", webkit_web_view_get_zoom_level(vista)},
      {"fondo", {{"r", fondo.red * 255}, {"g", fondo.green * 255}, {"b", fondo.blue * 255}, {"a", fondo.alpha}}},
      {"iconos", iconos},
      {"pantalla", pantalla},
      {"uri", uri ? uri : ""},
  };
}

// Saves the window's current contents as a PNG and returns its size, or null if the window is
// unrealized, the pixels can't be read or the file can't be written. The size is the GdkWindow's,
// in application pixels, not one read back from the image.
json captura(const std::string& archivo) {
  GdkWindow* gw = gtk_widget_get_window(GTK_WIDGET(ventana));
  if (!gw) return nullptr;
  const int ancho = gdk_window_get_width(gw), alto = gdk_window_get_height(gw);
  GdkPixbuf* imagen = gdk_pixbuf_get_from_window(gw, 0, 0, ancho, alto);
  if (!imagen) return nullptr;
  const bool guardada = gdk_pixbuf_save(imagen, archivo.c_str(), "png", nullptr, nullptr);
  g_object_unref(imagen);
  if (!guardada) return nullptr;
  return {{"ancho", ancho}, {"alto", alto}};
}

// What a person would do to zoom: Ctrl with the wheel (both kinds of scroll events) and
// Ctrl with "+", each delivered through GTK as if it came from the devices.
void intentarZoom() {
  GdkWindow* gw = gtk_widget_get_window(GTK_WIDGET(vista));
  GdkSeat* asiento = gdk_display_get_default_seat(gdk_window_get_display(gw));
  GdkDevice* puntero = gdk_seat_get_pointer(asiento);
  GdkDevice* teclado = gdk_seat_get_keyboard(asiento);
  for (int suave = 0; suave < 2; ++suave) {
    for (int vez = 0; vez < 3; ++vez) {
      GdkEvent* e = gdk_event_new(GDK_SCROLL);
      // gdk_event_free releases the event's window, so the event must hold a reference of its own.
      e->scroll.window = GDK_WINDOW(g_object_ref(gw));
      e->scroll.time = GDK_CURRENT_TIME;
      e->scroll.x = 200;
      e->scroll.y = 200;
      e->scroll.state = GDK_CONTROL_MASK;
      // The first pass sends three discrete upward steps; the second sends three smooth events,
      // where direction carries nothing and delta_y of -1 means upward.
      e->scroll.direction = suave ? GDK_SCROLL_SMOOTH : GDK_SCROLL_UP;
      e->scroll.delta_y = suave ? -1.0 : 0.0;
      gdk_event_set_device(e, puntero);
      gtk_main_do_event(e);
      gdk_event_free(e);
    }
  }
  GdkKeymapKey* claves = nullptr;
  gint cuantas = 0;
  gdk_keymap_get_entries_for_keyval(gdk_keymap_get_for_display(gdk_window_get_display(gw)), GDK_KEY_plus,
                                    &claves, &cuantas);
  for (GdkEventType tipo : {GDK_KEY_PRESS, GDK_KEY_RELEASE}) {
    GdkEvent* e = gdk_event_new(tipo);
    e->key.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(GTK_WIDGET(ventana))));
    e->key.time = GDK_CURRENT_TIME;
    e->key.state = GDK_CONTROL_MASK;
    e->key.keyval = GDK_KEY_plus;
    // Takes the first key that yields "+" in the current keymap, or code 0 when the layout has
    // none; keyval is set either way.
    e->key.hardware_keycode = cuantas > 0 ? claves[0].keycode : 0;
    e->key.group = cuantas > 0 ? claves[0].group : 0;
    gdk_event_set_device(e, teclado);
    gtk_main_do_event(e);
    gdk_event_free(e);
  }
  g_free(claves);
}

void atender(const std::string& linea) {
  // With exceptions turned off, bad JSON gives a discarded value. That error answer has no "n", as
  // none could be read.
  const json o = json::parse(linea, nullptr, false);
  if (o.is_discarded() || !o.is_object()) {
    avisar(json{{"error", "orden de prueba ilegible"}}.dump());
    return;
  }
  const json n = o.value("n", json());
  const std::string orden = o.value("orden", "");
  if (orden == "js") {
    const std::string codigo = o.value("codigo", "");
    // The code runs as a function body, so it must use return to give a value back. The callback
    // runs later from the main loop, hence the heap copy of "n", which its unique_ptr frees on
    // both paths.
    webkit_web_view_call_async_javascript_function(
        vista, codigo.c_str(), static_cast<gssize>(codigo.size()), nullptr, nullptr, nullptr, nullptr,
        [](GObject* v, GAsyncResult* r, gpointer datos) {
          std::unique_ptr<json> n(static_cast<json*>(datos));
          GError* error = nullptr;
          JSCValue* valor = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(v), r, &error);
          if (!valor) {
            fallar(*n, error ? error->message : "sin resultado");
            if (error) g_error_free(error);
            return;
          }
          json resultado = nullptr;
          // Undefined has no JSON form, so it is answered as null, as is a result that can't be
          // converted or parsed.
          if (!jsc_value_is_undefined(valor)) {
            gchar* texto = jsc_value_to_json(valor, 0);
            if (texto) resultado = json::parse(texto, nullptr, false);
            if (resultado.is_discarded()) resultado = nullptr;
            g_free(texto);
          }
          g_object_unref(valor);
          responder(*n, resultado);
        },
        new json(n));
  } else if (orden == "navegar") {
    // Stored before the load starts; the answer comes from the load signals connected in iniciar.
    navegacionPendiente = n;
    webkit_web_view_load_uri(vista, o.value("url", "").c_str());
  } else if (orden == "estado") {
    responder(n, estado());
  } else if (orden == "redimensionar") {
    // A maximized window would not take the new size. The answer only confirms the request: the
    // window manager applies it later, so "estado" may still show the old size just afterwards.
    if (gtk_window_is_maximized(ventana)) gtk_window_unmaximize(ventana);
    gtk_window_resize(ventana, o.value("ancho", 1), o.value("alto", 1));
    responder(n, nullptr);
  } else if (orden == "presentar") {
    gtk_window_present(ventana);
    responder(n, nullptr);
  } else if (orden == "captura") {
    const json r = captura(o.value("archivo", ""));
    if (r.is_null()) {
      fallar(n, "no se pudo capturar la ventana");
    } else {
      responder(n, r);
    }
  } else if (orden == "zoom") {
    intentarZoom();
    responder(n, nullptr);
  } else {
    fallar(n, "orden de prueba desconocida: " + orden);
  }
}

void leer();

void alLeer(GObject* origen, GAsyncResult* resultado, gpointer) {
  gsize largo = 0;
  GError* error = nullptr;
  gchar* linea = g_data_input_stream_read_line_finish(G_DATA_INPUT_STREAM(origen), resultado, &largo, &error);
  if (error) {
    // Cancellation comes from terminar and must leave the window alone. Other read errors leave
    // the line null and so end like closed input.
    const bool cancelado = g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED);
    g_error_free(error);
    if (cancelado) return;
  }
  if (!linea) {
    // The test has gone: do not outlive it.
    if (ventana) gtk_widget_destroy(GTK_WIDGET(ventana));
    return;
  }
  atender(std::string(linea, largo));
  g_free(linea);
  // Asks for the next line only after this one is handled, because the stream allows one pending
  // read at a time.
  leer();
}

void leer() { g_data_input_stream_read_line_async(entrada, G_PRIORITY_DEFAULT, cancelar, alLeer, nullptr); }

}  // namespace

// Writes one message per line, so the text must contain no line break; dump() without indentation
// ensures that for JSON. The flush matters because stdout to a pipe is buffered and the reader
// would otherwise keep waiting.
void avisar(std::string_view texto) {
  std::fwrite(texto.data(), 1, texto.size(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

void iniciar(GtkWindow* v, WebKitWebView* w) {
  ventana = v;
  vista = w;
  // Clears the pointers once the window is destroyed, so the end-of-input path in alLeer does not
  // destroy it twice.
  g_signal_connect(ventana, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer) {
                     ventana = nullptr;
                     vista = nullptr;
                   }),
                   nullptr);
  g_signal_connect(vista, "load-changed", G_CALLBACK(+[](WebKitWebView* w, WebKitLoadEvent e, gpointer) {
                     if (e != WEBKIT_LOAD_FINISHED || navegacionPendiente.is_null()) return;
                     const char* uri = webkit_web_view_get_uri(w);
                     responder(navegacionPendiente, uri ? uri : "");
                     navegacionPendiente = nullptr;
                   }),
                   nullptr);
  g_signal_connect(vista, "load-failed",
                   G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent, gchar*, GError* error, gpointer) -> gboolean {
                     // WebKit also reports a failed load as finished afterwards. Clearing the
                     // pending "n" here keeps the handler above from answering the same order
                     // again as a success.
                     if (!navegacionPendiente.is_null()) {
                       fallar(navegacionPendiente, error ? error->message : "carga fallida");
                       navegacionPendiente = nullptr;
                     }
                     return FALSE;
                   }),
                   nullptr);
  cancelar = g_cancellable_new();
  // Descriptor 0 is standard input, and FALSE leaves it open when the stream goes away. The data
  // stream keeps its own reference, so the local one is dropped.
  GInputStream* stdin_ = g_unix_input_stream_new(0, FALSE);
  entrada = g_data_input_stream_new(stdin_);
  g_object_unref(stdin_);
  leer();
}

void terminar() {
  // Does nothing before iniciar or on a second call. Cancelling comes first so that the pending
  // read finishes with the cancelled error, on which alLeer stops without asking for another line.
  if (!cancelar) return;
  g_cancellable_cancel(cancelar);
  g_clear_object(&entrada);
  g_clear_object(&cancelar);
}

}  // namespace escritorio::pruebas
