// The GTK 3 + WebKitGTK 4.1 backend: the window `main`, its web view, the application origin
// served from the embedded pages, the bridge's message handler and the system opener.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <fstream>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "plataforma.h"
#include "pruebas_gtk.h"
#include "puente.h"
#include "recursos.h"
#include "servir.h"

namespace escritorio {
namespace {

// Name of the script world that holds the shell's half of the bridge, and of its handler.
constexpr const char* MUNDO_PUENTE = "quelmo";
constexpr const char* MANEJADOR = "quelmo";

template <typename T>
struct Liberar {
  void operator()(T* p) const { g_object_unref(p); }
};
template <typename T>
using Ref = std::unique_ptr<T, Liberar<T>>;

std::string textoDe(const GError* e) { return e && e->message ? e->message : "error desconocido"; }

// --- Opening outside addresses ---------------------------------------------------------------

class AbridorGtk final : public Abridor {
 public:
  explicit AbridorGtk(std::string registro) : registro_(std::move(registro)) {}

  void abrir(const std::string& direccion, AlTerminar alTerminar) override {
    if (!registro_.empty()) {
      // Test setting: the address is recorded instead of reaching the system.
      std::ofstream f(registro_, std::ios::app);
      f << direccion << "\n";
      f.flush();
      alTerminar(f ? std::nullopt : std::optional<std::string>("no se pudo anotar la dirección"));
      return;
    }
    g_app_info_launch_default_for_uri_async(
        direccion.c_str(), nullptr, nullptr,
        [](GObject*, GAsyncResult* resultado, gpointer datos) {
          std::unique_ptr<AlTerminar> fin(static_cast<AlTerminar*>(datos));
          GError* error = nullptr;
          if (g_app_info_launch_default_for_uri_finish(resultado, &error)) {
            (*fin)(std::nullopt);
          } else {
            (*fin)(textoDe(error));
            g_error_free(error);
          }
        },
        new AlTerminar(std::move(alTerminar)));
  }

 private:
  std::string registro_;
};

// --- The window ------------------------------------------------------------------------------

class VentanaGtk final : public Ventana {
 public:
  VentanaGtk(GtkWindow* ventana, WebKitWebView* vista, std::string impresionArchivo)
      : ventana_(ventana), vista_(vista), impresionArchivo_(std::move(impresionArchivo)) {}

  void minimizar() override { gtk_window_iconify(ventana_); }

  void alternarMaximizar() override {
    if (gtk_window_is_maximized(ventana_)) {
      gtk_window_unmaximize(ventana_);
    } else {
      gtk_window_maximize(ventana_);
    }
  }

  bool maximizada() const override { return gtk_window_is_maximized(ventana_); }

  void cerrar() override {
    // After the answer has gone back to the page: destroying the window ends the loop.
    g_idle_add_full(
        G_PRIORITY_DEFAULT, [](gpointer v) -> gboolean {
          gtk_widget_destroy(GTK_WIDGET(v));
          return G_SOURCE_REMOVE;
        },
        g_object_ref(ventana_), g_object_unref);
  }

  std::optional<std::string> empezarArrastre() override {
    GdkWindow* gw = gtk_widget_get_window(GTK_WIDGET(ventana_));
    if (!gw) return "la ventana todavía no está en pantalla";
    GdkSeat* asiento = gdk_display_get_default_seat(gdk_window_get_display(gw));
    GdkDevice* puntero = asiento ? gdk_seat_get_pointer(asiento) : nullptr;
    if (!puntero) return "no hay ratón";
    // Without the button held, the window manager would stay in its move loop until the next
    // click, moving the window under a pointer that is not dragging anything.
    GdkModifierType estado{};
    gdk_window_get_device_position(gw, puntero, nullptr, nullptr, &estado);
    if (!(estado & GDK_BUTTON1_MASK)) return "el botón principal del ratón no está pulsado";
    gint x = 0, y = 0;
    gdk_device_get_position(puntero, nullptr, &x, &y);
    gtk_window_begin_move_drag(ventana_, 1, x, y, gtk_get_current_event_time());
    return std::nullopt;
  }

  void imprimir(AlTerminar alTerminar) override {
    struct Trabajo {
      AlTerminar fin;
      std::optional<std::string> fallo;
      bool terminado = false;
      void acabar() {
        if (terminado) return;
        terminado = true;
        fin(fallo);
      }
    };
    WebKitPrintOperation* operacion = webkit_print_operation_new(vista_);
    auto* trabajo = new Trabajo{std::move(alTerminar), std::nullopt, false};
    g_signal_connect(operacion, "failed", G_CALLBACK(+[](WebKitPrintOperation*, GError* e, gpointer t) {
                       static_cast<Trabajo*>(t)->fallo = textoDe(e);
                     }),
                     trabajo);
    // "finished" comes after a print (failed or not); the job and the operation end there.
    g_signal_connect(operacion, "finished", G_CALLBACK(+[](WebKitPrintOperation* op, gpointer t) {
                       auto* trabajo = static_cast<Trabajo*>(t);
                       trabajo->acabar();
                       delete trabajo;
                       g_object_unref(op);
                     }),
                     trabajo);
    if (!impresionArchivo_.empty()) {
      // Test setting: straight to a PDF file, without the dialog.
      GtkPrintSettings* ajustes = gtk_print_settings_new();
      gtk_print_settings_set_printer(ajustes, "Print to File");
      gchar* uri = g_filename_to_uri(impresionArchivo_.c_str(), nullptr, nullptr);
      gtk_print_settings_set(ajustes, GTK_PRINT_SETTINGS_OUTPUT_URI, uri ? uri : "");
      gtk_print_settings_set(ajustes, GTK_PRINT_SETTINGS_OUTPUT_FILE_FORMAT, "pdf");
      g_free(uri);
      webkit_print_operation_set_print_settings(operacion, ajustes);
      g_object_unref(ajustes);
      webkit_print_operation_print(operacion);
      return;
    }
    const WebKitPrintOperationResponse r = webkit_print_operation_run_dialog(operacion, ventana_);
    if (r == WEBKIT_PRINT_OPERATION_RESPONSE_CANCEL) {
      // Nothing will be printed and no "finished" follows: the request is over.
      trabajo->acabar();
      g_signal_handlers_disconnect_by_data(operacion, trabajo);
      delete trabajo;
      g_object_unref(operacion);
    }
  }

 private:
  GtkWindow* ventana_;
  WebKitWebView* vista_;
  std::string impresionArchivo_;
};

// --- The application -------------------------------------------------------------------------

class PlataformaGtk final : public Plataforma {
 public:
  bool iniciar(std::string& causa) override {
    g_set_prgname("es.quelmo.saltimbo");
    g_set_application_name("Quelmo Saltimbo");
    if (!gtk_init_check(nullptr, nullptr)) {
      const char* pantalla = g_getenv("DISPLAY");
      const char* wayland = g_getenv("WAYLAND_DISPLAY");
      causa = "no hay pantalla disponible (DISPLAY=" + std::string(pantalla ? pantalla : "") +
              ", WAYLAND_DISPLAY=" + std::string(wayland ? wayland : "") + ")";
      return false;
    }
    return true;
  }

  int ejecutar(const Configuracion& config, const Opciones& opciones) override;

 private:
  void crearContexto();
  WebKitUserContentManager* crearContenido();
  void crearVista();
  void crearVentana();
  void seguirTemaDelSistema();
  void fallar(const std::string& causa);
  void alMensaje(JSCValue* valor, WebKitScriptMessageReply* respuesta);

  static void alPedirPagina(WebKitURISchemeRequest* peticion, gpointer yo);

  const Configuracion* config_ = nullptr;
  const Opciones* opciones_ = nullptr;
  std::unique_ptr<AbridorGtk> abridor_;
  std::unique_ptr<Puente> puente_;
  std::unique_ptr<VentanaGtk> ventanaPuente_;
  WebKitWebContext* contexto_ = nullptr;
  GtkWindow* ventana_ = nullptr;
  WebKitWebView* vista_ = nullptr;
  bool cargada_ = false;
  int salida_ = 0;
};

void PlataformaGtk::fallar(const std::string& causa) {
  std::cerr << MENSAJE_SIN_VENTANA << ": " << causa << std::endl;
  salida_ = 1;
  if (ventana_) {
    GtkWidget* v = GTK_WIDGET(ventana_);
    ventana_ = nullptr;
    gtk_widget_destroy(v);
  }
  if (gtk_main_level() > 0) gtk_main_quit();
}

void PlataformaGtk::alPedirPagina(WebKitURISchemeRequest* peticion, gpointer yo) {
  auto* self = static_cast<PlataformaGtk*>(yo);
  const Configuracion& config = *self->config_;

  // Only the one fixed origin exists; any other host under the scheme finds nothing.
  GUri* uri = g_uri_parse(webkit_uri_scheme_request_get_uri(peticion),
                          static_cast<GUriFlags>(G_URI_FLAGS_ENCODED_PATH | G_URI_FLAGS_ENCODED_QUERY),
                          nullptr);
  Respuesta r;
  if (uri && g_strcmp0(g_uri_get_host(uri), config.servidor.c_str()) == 0) {
    r = servir(g_uri_get_path(uri), paginas(), config);
  } else {
    r = noEncontrada();
  }
  if (uri) g_uri_unref(uri);

  // The body is handed over, not copied: the rule core alone is most of a megabyte.
  const std::size_t largo = r.cuerpo.size();
  auto* cuerpo = new std::string(std::move(r.cuerpo));
  GBytes* bytes = g_bytes_new_with_free_func(cuerpo->data(), largo,
                                             [](gpointer c) { delete static_cast<std::string*>(c); }, cuerpo);
  GInputStream* flujo = g_memory_input_stream_new_from_bytes(bytes);
  g_bytes_unref(bytes);
  WebKitURISchemeResponse* respuesta = webkit_uri_scheme_response_new(flujo, static_cast<gint64>(largo));
  g_object_unref(flujo);
  webkit_uri_scheme_response_set_status(respuesta, r.estado, nullptr);
  const std::string mime = r.tipo.substr(0, r.tipo.find(';'));
  webkit_uri_scheme_response_set_content_type(respuesta, mime.c_str());
  SoupMessageHeaders* cabeceras = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(cabeceras, "Content-Type", r.tipo.c_str());
  for (const auto& [nombre, valor] : r.cabeceras) {
    soup_message_headers_append(cabeceras, nombre.c_str(), valor.c_str());
  }
  webkit_uri_scheme_response_set_http_headers(respuesta, cabeceras);
  webkit_uri_scheme_request_finish_with_response(peticion, respuesta);
  g_object_unref(respuesta);
}

// The page of a park's day needs some tens of megabytes; past a third of this limit a process
// drops what it can rebuild (caches), past half it also frees what is costly to rebuild. It is
// never killed for its size: losing the page in the middle of a sale is worse than the memory.
constexpr guint LIMITE_MEMORIA_MB = 384;
constexpr double UMBRAL_CONSERVADOR = 0.33;
constexpr double UMBRAL_ESTRICTO = 0.5;
constexpr double SEGUNDOS_ENTRE_MEDIDAS = 10;

WebKitMemoryPressureSettings* ajustesDeMemoria() {
  WebKitMemoryPressureSettings* a = webkit_memory_pressure_settings_new();
  webkit_memory_pressure_settings_set_memory_limit(a, LIMITE_MEMORIA_MB);
  webkit_memory_pressure_settings_set_conservative_threshold(a, UMBRAL_CONSERVADOR);
  webkit_memory_pressure_settings_set_strict_threshold(a, UMBRAL_ESTRICTO);
  webkit_memory_pressure_settings_set_kill_threshold(a, 0);
  webkit_memory_pressure_settings_set_poll_interval(a, SEGUNDOS_ENTRE_MEDIDAS);
  return a;
}

void PlataformaGtk::crearContexto() {
  // Local storage, IndexedDB and caches live in per-user folders named after the identifier,
  // so they survive restarts and upgrades.
  const std::string& id = config_->app.identificador;
  gchar* datos = g_build_filename(g_get_user_data_dir(), id.c_str(), nullptr);
  gchar* cache = g_build_filename(g_get_user_cache_dir(), id.c_str(), nullptr);
  WebKitWebsiteDataManager* gestor = webkit_website_data_manager_new(
      "base-data-directory", datos, "base-cache-directory", cache, nullptr);
  g_free(datos);
  g_free(cache);
  // Memory: one page that lives all day and whose files come from inside the program. The
  // document browser's cache model keeps a small memory cache: without one (the document
  // viewer's model) every file the page preloads is asked for a second time when it is used, a
  // third of the requests at start (147 instead of 96), each decompressed again here and sent
  // again to the web process before the first paint. Nothing is kept for going back (the
  // page cache is off in the view's settings), and the web and network processes give back what
  // they can spare as they grow (ajustesDeMemoria).
  WebKitMemoryPressureSettings* presion = ajustesDeMemoria();
  webkit_website_data_manager_set_memory_pressure_settings(presion);
  contexto_ = WEBKIT_WEB_CONTEXT(g_object_new(WEBKIT_TYPE_WEB_CONTEXT, "website-data-manager", gestor,
                                              "memory-pressure-settings", presion, nullptr));
  webkit_memory_pressure_settings_free(presion);
  g_object_unref(gestor);
  webkit_web_context_set_cache_model(contexto_, WEBKIT_CACHE_MODEL_DOCUMENT_BROWSER);

  webkit_web_context_register_uri_scheme(contexto_, config_->esquema.c_str(), alPedirPagina, this, nullptr);
  WebKitSecurityManager* seguridad = webkit_web_context_get_security_manager(contexto_);
  webkit_security_manager_register_uri_scheme_as_secure(seguridad, config_->esquema.c_str());
  webkit_security_manager_register_uri_scheme_as_cors_enabled(seguridad, config_->esquema.c_str());
}

WebKitUserContentManager* PlataformaGtk::crearContenido() {
  WebKitUserContentManager* contenido = webkit_user_content_manager_new();
  // Both halves of the bridge go only into the top frame of pages of the application's own
  // origin: a page from any other address gets neither the object nor the handler.
  const std::string patron = config_->origen() + "/*";
  const gchar* permitidas[] = {patron.c_str(), nullptr};

  auto guion = [](std::string_view ruta) {
    const Recurso* r = buscar(guiones(), ruta);
    std::optional<std::string> texto = r ? descomprimir(*r) : std::nullopt;
    return texto.value_or(std::string());
  };
  std::string pagina = guion("/puente-pagina.js");
  const std::string marca = "'__QUELMO_NUBE__'";
  if (std::size_t en = pagina.find(marca); en != std::string::npos) {
    pagina.replace(en, marca.size(), nlohmann::json(config_->nube).dump());
  }
  const std::string aislado = guion("/puente-aislado.js");

  WebKitUserScript* s1 = webkit_user_script_new(
      pagina.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME, WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START,
      permitidas, nullptr);
  WebKitUserScript* s2 = webkit_user_script_new_for_world(
      aislado.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME, WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START,
      MUNDO_PUENTE, permitidas, nullptr);
  webkit_user_content_manager_add_script(contenido, s1);
  webkit_user_content_manager_add_script(contenido, s2);
  webkit_user_script_unref(s1);
  webkit_user_script_unref(s2);

  webkit_user_content_manager_register_script_message_handler_with_reply(contenido, MANEJADOR, MUNDO_PUENTE);
  const std::string senal = std::string("script-message-with-reply-received::") + MANEJADOR;
  g_signal_connect(contenido, senal.c_str(),
                   G_CALLBACK(+[](WebKitUserContentManager*, JSCValue* valor,
                                  WebKitScriptMessageReply* respuesta, gpointer yo) -> gboolean {
                     static_cast<PlataformaGtk*>(yo)->alMensaje(valor, respuesta);
                     return TRUE;
                   }),
                   this);
  return contenido;
}

void PlataformaGtk::alMensaje(JSCValue* valor, WebKitScriptMessageReply* respuesta) {
  // The sender is the web view this content manager belongs to; its address is read from the
  // view itself, and must agree with what the bridge's own world saw in the frame.
  Remitente remitente;
  remitente.ventana = config_->ventana.etiqueta;
  const char* direccionVista = vista_ ? webkit_web_view_get_uri(vista_) : nullptr;
  std::string direccionMarco, mensaje;
  bool arriba = false;
  if (jsc_value_is_object(valor)) {
    JSCValue* d = jsc_value_object_get_property(valor, "direccion");
    JSCValue* a = jsc_value_object_get_property(valor, "arriba");
    if (jsc_value_is_string(d)) {
      gchar* t = jsc_value_to_string(d);
      direccionMarco = t;
      g_free(t);
    }
    arriba = jsc_value_is_boolean(a) && jsc_value_to_boolean(a);
    g_object_unref(d);
    g_object_unref(a);
    gchar* json = jsc_value_to_json(valor, 0);
    if (json) mensaje = json;
    g_free(json);
  }
  const std::string prefijo = config_->origen() + "/";
  const bool vistaPropia = direccionVista && g_str_has_prefix(direccionVista, prefijo.c_str());
  remitente.direccion = vistaPropia && direccionMarco.starts_with(prefijo) ? direccionMarco : std::string();
  remitente.marcoPrincipal = arriba;

  JSCContext* js = jsc_value_get_context(valor);
  g_object_ref(js);
  webkit_script_message_reply_ref(respuesta);
  puente_->atender(remitente, mensaje, ventanaPuente_.get(), [js, respuesta](Resultado r) {
    if (r.valor) {
      JSCValue* v = jsc_value_new_from_json(js, r.valor->c_str());
      webkit_script_message_reply_return_value(respuesta, v);
      g_object_unref(v);
    } else {
      webkit_script_message_reply_return_error_message(respuesta, r.error.c_str());
    }
    webkit_script_message_reply_unref(respuesta);
    g_object_unref(js);
  });
}

// WebKitGTK (2.50 at least) brings the whole program down, a segfault in its UI process, as soon
// as a page starts a view transition while the view draws without DMA-BUF buffers: with
// compositing off, with the DMA-BUF renderer off, or wherever WebKit falls back to shared memory
// by itself (no usable GPU, some drivers). Nothing tells the shell which way a view will draw, so
// the feature stays off in the desktop view; the page paints its screens without it, as in any
// browser that lacks it.
void apagarTransiciones(WebKitSettings* ajustes) {
#if WEBKIT_CHECK_VERSION(2, 42, 0)
  WebKitFeatureList* lista = webkit_settings_get_all_features();
  for (gsize i = 0; i < webkit_feature_list_get_length(lista); ++i) {
    WebKitFeature* f = webkit_feature_list_get(lista, i);
    const char* id = webkit_feature_get_identifier(f);
    if (g_strcmp0(id, "ViewTransitions") == 0 || g_strcmp0(id, "CrossDocumentViewTransitions") == 0) {
      webkit_settings_set_feature_enabled(ajustes, f, FALSE);
    }
  }
  webkit_feature_list_unref(lista);
#else
  (void)ajustes;  // older WebKit has no view transitions
#endif
}

GList* iconosDeVentana() {
  GList* lista = nullptr;
  for (const Recurso& r : iconos()) {
    std::optional<std::string> png = descomprimir(r);
    if (!png) continue;
    GdkPixbufLoader* cargador = gdk_pixbuf_loader_new_with_type("png", nullptr);
    if (!cargador) continue;
    if (gdk_pixbuf_loader_write(cargador, reinterpret_cast<const guchar*>(png->data()), png->size(), nullptr) &&
        gdk_pixbuf_loader_close(cargador, nullptr)) {
      if (GdkPixbuf* p = gdk_pixbuf_loader_get_pixbuf(cargador)) lista = g_list_append(lista, g_object_ref(p));
    } else {
      gdk_pixbuf_loader_close(cargador, nullptr);
    }
    g_object_unref(cargador);
  }
  return lista;
}

void PlataformaGtk::crearVista() {
  const ConfigVentana& c = config_->ventana;
  WebKitSettings* ajustes = webkit_settings_new();
  webkit_settings_set_javascript_can_open_windows_automatically(ajustes, FALSE);
  webkit_settings_set_enable_developer_extras(ajustes, FALSE);
  // One page for the whole day: a copy of it kept for going back would only take memory.
  webkit_settings_set_enable_page_cache(ajustes, FALSE);
  apagarTransiciones(ajustes);
  WebKitUserContentManager* contenido = crearContenido();
  vista_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", contexto_,
                                        "user-content-manager", contenido, "settings", ajustes, nullptr));
  g_object_unref(contenido);
  g_object_unref(ajustes);
  if (!WEBKIT_IS_WEB_VIEW(vista_)) {
    vista_ = nullptr;
    fallar("no se pudo crear la vista web");
    return;
  }
  // The minimum size belongs to what the person sees, the page: asked of the web view, GTK adds
  // its own frame around it when it tells the window manager.
  gtk_widget_set_size_request(GTK_WIDGET(vista_), c.anchoMinimo, c.altoMinimo);
  const GdkRGBA fondo{c.fondo.rojo / 255.0, c.fondo.verde / 255.0, c.fondo.azul / 255.0, 1.0};
  webkit_web_view_set_background_color(vista_, &fondo);

  if (!c.zoom) {
    // The page is laid out for its own sizes. WebKitGTK binds no zoom to Ctrl with the wheel
    // or with +/- (those reach the page as ordinary events); should anything else change the
    // scale, it is put back.
    g_signal_connect(vista_, "notify::zoom-level", G_CALLBACK(+[](WebKitWebView* v, GParamSpec*, gpointer) {
                       if (webkit_web_view_get_zoom_level(v) != 1.0) webkit_web_view_set_zoom_level(v, 1.0);
                     }),
                     nullptr);
  }
  // No second window: outside links go to the system through the click rule, the rest stays.
  g_signal_connect(vista_, "create", G_CALLBACK(+[](WebKitWebView*, WebKitNavigationAction*, gpointer) -> GtkWidget* {
                     return nullptr;
                   }),
                   nullptr);
  g_signal_connect(vista_, "web-process-terminated",
                   G_CALLBACK(+[](WebKitWebView*, WebKitWebProcessTerminationReason motivo, gpointer yo) {
                     auto* self = static_cast<PlataformaGtk*>(yo);
                     const char* texto = motivo == WEBKIT_WEB_PROCESS_CRASHED ? "el proceso de la vista web se ha cerrado"
                                         : motivo == WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT
                                             ? "el proceso de la vista web se ha quedado sin memoria"
                                             : "el proceso de la vista web ha terminado";
                     if (!self->cargada_) {
                       self->fallar(texto);
                     } else {
                       std::cerr << "quelmo-escritorio: " << texto << std::endl;
                     }
                   }),
                   this);
  g_signal_connect(vista_, "load-changed", G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent e, gpointer yo) {
                     auto* self = static_cast<PlataformaGtk*>(yo);
                     if (e == WEBKIT_LOAD_FINISHED && !self->cargada_) {
                       self->cargada_ = true;
                       if (self->opciones_->pruebas) pruebas::avisar(R"({"evento":"cargada"})");
                     }
                   }),
                   this);
  g_signal_connect(vista_, "load-failed",
                   G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent, gchar* uri, GError* error, gpointer yo) -> gboolean {
                     auto* self = static_cast<PlataformaGtk*>(yo);
                     if (!self->cargada_ && !g_error_matches(error, WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED)) {
                       self->fallar(std::string("no se pudo cargar ") + (uri ? uri : "") + ": " + textoDe(error));
                       return TRUE;
                     }
                     return FALSE;
                   }),
                   this);

  // Loading starts before the window is built: the web and network processes start meanwhile,
  // and the page is on its way by the time the window shows.
  webkit_web_view_load_uri(vista_, config_->direccion(c.pagina).c_str());
}

void PlataformaGtk::crearVentana() {
  const ConfigVentana& c = config_->ventana;
  ventana_ = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
  gtk_window_set_title(ventana_, c.titulo.c_str());
  gtk_window_set_default_size(ventana_, c.ancho, c.alto);
  if (c.centrada) gtk_window_set_position(ventana_, GTK_WIN_POS_CENTER);
  gtk_window_set_resizable(ventana_, TRUE);

  // Frameless with a shadow: an empty title bar that is never shown makes GTK draw the window's
  // own frame (its shadow, and the resize edges) with no system title bar.
  if (c.sinMarco) {
    GtkWidget* barra = gtk_event_box_new();
    gtk_widget_set_no_show_all(barra, TRUE);
    gtk_window_set_titlebar(ventana_, barra);
  }
  GtkStyleContext* estilo = gtk_widget_get_style_context(GTK_WIDGET(ventana_));
  gtk_style_context_add_class(estilo, "quelmo");
  GtkCssProvider* css = gtk_css_provider_new();
  const std::string reglas = "window.quelmo, window.quelmo.background { background-color: rgb(" +
                             std::to_string(c.fondo.rojo) + "," + std::to_string(c.fondo.verde) + "," +
                             std::to_string(c.fondo.azul) + "); }";
  gtk_css_provider_load_from_data(css, reglas.c_str(), -1, nullptr);
  gtk_style_context_add_provider_for_screen(gtk_widget_get_screen(GTK_WIDGET(ventana_)),
                                            GTK_STYLE_PROVIDER(css),
                                            GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  g_object_unref(css);

  if (GList* lista = iconosDeVentana()) {
    gtk_window_set_icon_list(ventana_, lista);
    gtk_window_set_default_icon_list(lista);
    g_list_free_full(lista, g_object_unref);
  }

  gtk_container_add(GTK_CONTAINER(ventana_), GTK_WIDGET(vista_));
  g_signal_connect(ventana_, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer yo) {
                     auto* self = static_cast<PlataformaGtk*>(yo);
                     self->ventana_ = nullptr;
                     self->vista_ = nullptr;
                     if (gtk_main_level() > 0) gtk_main_quit();
                   }),
                   this);

  ventanaPuente_ = std::make_unique<VentanaGtk>(ventana_, vista_, opciones_->impresionArchivo);
  if (c.maximizada) gtk_window_maximize(ventana_);
  gtk_widget_show(GTK_WIDGET(vista_));
  gtk_window_present(ventana_);
}

// GTK 3 does not read the desktop's light/dark choice; the web view's prefers-color-scheme
// comes from gtk-application-prefer-dark-theme. The desktop portal's colour scheme is mirrored
// into it, now and on every change. Without a portal GTK's own settings stand.
void PlataformaGtk::seguirTemaDelSistema() {
  g_bus_get(G_BUS_TYPE_SESSION, nullptr, [](GObject*, GAsyncResult* res, gpointer) {
    GDBusConnection* bus = g_bus_get_finish(res, nullptr);
    if (!bus) return;
    static auto aplicar = [](GVariant* valor) {
      // The value may arrive wrapped in one or two variants depending on the portal's version.
      GVariant* v = g_variant_ref(valor);
      while (g_variant_is_of_type(v, G_VARIANT_TYPE_VARIANT)) {
        GVariant* dentro = g_variant_get_variant(v);
        g_variant_unref(v);
        v = dentro;
      }
      if (g_variant_is_of_type(v, G_VARIANT_TYPE_UINT32)) {
        const guint32 esquema = g_variant_get_uint32(v);  // 0 no preference, 1 dark, 2 light
        if (esquema == 1 || esquema == 2) {
          g_object_set(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", esquema == 1, nullptr);
        }
      }
      g_variant_unref(v);
    };
    g_dbus_connection_call(
        bus, "org.freedesktop.portal.Desktop", "/org/freedesktop/portal/desktop", "org.freedesktop.portal.Settings",
        "Read", g_variant_new("(ss)", "org.freedesktop.appearance", "color-scheme"), G_VARIANT_TYPE("(v)"),
        G_DBUS_CALL_FLAGS_NONE, 2000, nullptr,
        [](GObject* origen, GAsyncResult* r, gpointer) {
          GVariant* respuesta = g_dbus_connection_call_finish(G_DBUS_CONNECTION(origen), r, nullptr);
          if (!respuesta) return;
          GVariant* v = nullptr;
          g_variant_get(respuesta, "(v)", &v);
          aplicar(v);
          g_variant_unref(v);
          g_variant_unref(respuesta);
        },
        nullptr);
    g_dbus_connection_signal_subscribe(
        bus, "org.freedesktop.portal.Desktop", "org.freedesktop.portal.Settings", "SettingChanged",
        "/org/freedesktop/portal/desktop", "org.freedesktop.appearance", G_DBUS_SIGNAL_FLAGS_NONE,
        [](GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant* parametros,
           gpointer) {
          const gchar* espacio = nullptr;
          const gchar* clave = nullptr;
          GVariant* v = nullptr;
          g_variant_get(parametros, "(&s&sv)", &espacio, &clave, &v);
          if (g_strcmp0(clave, "color-scheme") == 0) aplicar(v);
          g_variant_unref(v);
        },
        nullptr, nullptr);
    // The connection is kept for the life of the program: the subscription lives on it.
  }, nullptr);
}

int PlataformaGtk::ejecutar(const Configuracion& config, const Opciones& opciones) {
  config_ = &config;
  opciones_ = &opciones;
  abridor_ = std::make_unique<AbridorGtk>(opciones.registroAbridor);
  puente_ = std::make_unique<Puente>(config, *abridor_);

  seguirTemaDelSistema();
  crearContexto();
  crearVista();
  if (salida_ != 0) return salida_;
  crearVentana();
  if (opciones.pruebas && ventana_ && vista_) pruebas::iniciar(ventana_, vista_);
  gtk_main();
  pruebas::terminar();
  if (vista_) gtk_widget_destroy(GTK_WIDGET(ventana_));
  if (contexto_) g_object_unref(contexto_);
  return salida_;
}

}  // namespace

std::unique_ptr<Plataforma> crearPlataforma() { return std::make_unique<PlataformaGtk>(); }

}  // namespace escritorio
