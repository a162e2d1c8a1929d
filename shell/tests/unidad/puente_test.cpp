// The bridge's rules, with a window and an opener that only record what they are asked.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "puente.h"

using namespace escritorio;

namespace {

// Records the calls in order in hechas; the two failure fields, empty by default, let a test
// choose what dragging and printing report.
struct VentanaFalsa : Ventana {
  std::vector<std::string> hechas;
  bool estaMaximizada = false;
  std::optional<std::string> falloArrastre;
  std::optional<std::string> falloImpresion;

  void minimizar() override { hechas.push_back("minimizar"); }
  void alternarMaximizar() override {
    hechas.push_back("maximizar");
    estaMaximizada = !estaMaximizada;
  }
  // Leaves no record, so asking for the state keeps hechas empty.
  bool maximizada() const override { return estaMaximizada; }
  void cerrar() override { hechas.push_back("cerrar"); }
  std::optional<std::string> empezarArrastre() override {
    hechas.push_back("arrastrar");
    return falloArrastre;
  }
  void imprimir(AlTerminar fin) override {
    hechas.push_back("imprimir");
    // Calls back before returning, so the bridge's answer is already there when atender ends.
    fin(falloImpresion);
  }
};

// Keeps the addresses it receives and reports fallo at once, where empty means success.
struct AbridorFalso : Abridor {
  std::vector<std::string> abiertas;
  std::optional<std::string> fallo;
  void abrir(const std::string& d, AlTerminar fin) override {
    abiertas.push_back(d);
    fin(fallo);
  }
};

// Returns the text with its JSON quotes, ready to be placed in a message.
std::string nlohmann_escape(const char* s) { return nlohmann::json(s).dump(); }

// A sender that passes the gates: right label, own origin and top frame. The fragment shows that
// only the start of the address is compared.
const Remitente PROPIO{"main", "quelmo://app/index.html#/hoy", true};

// One bridge with its fakes. The puente keeps references to config and abridor, so they must be
// declared before it, and a Banco must not be copied: the copy's bridge would still point at the
// first one's members.
struct Banco {
  Configuracion config = construirConfiguracion("http://127.0.0.1:8080");
  AbridorFalso abridor;
  VentanaFalsa ventana;
  Puente puente{config, abridor};

  // Sends one message and returns its answer. The lambda writes to locals by reference, which
  // works because both fakes finish their jobs before atender returns; a fake that answered later
  // would need another way.
  Resultado pedir(const std::string& mensaje, const Remitente& r = PROPIO, bool conVentana = true) {
    std::optional<Resultado> dado;
    int veces = 0;
    puente.atender(r, mensaje, conVentana ? &ventana : nullptr, [&](Resultado x) {
      dado = std::move(x);
      ++veces;
    });
    EXPECT_EQ(veces, 1) << mensaje;  // every call is answered exactly once
    // With no answer, a failure is returned instead of reading an empty optional, so the caller's
    // checks can still report.
    return dado.value_or(Resultado::fallo("sin respuesta"));
  }
};

// An ASSERT leaves only this helper, not the test that called it; here it prevents reading a value
// that is absent.
void esperarValor(const Resultado& r, const std::string& json, const std::string& caso) {
  ASSERT_TRUE(r.valor.has_value()) << caso << ": " << r.error;
  EXPECT_EQ(*r.valor, json) << caso;
}

void esperarError(const Resultado& r, const std::string& error, const std::string& caso) {
  EXPECT_FALSE(r.valor.has_value()) << caso;
  EXPECT_EQ(r.error, error) << caso;
}

}  // namespace

// Each order must give its JSON answer and exactly the window calls listed. The two orders that
// only read, "version" and "ventana.maximizada", list none.
TEST(Puente, OrdenesPermitidasHacenLoSuyo) {
  const struct {
    const char* mensaje;
    const char* valor;
    std::vector<std::string> hechas;
  } casos[] = {
      {R"({"orden":"version"})", R"("1.1.1")", {}},
      {R"({"orden":"version","datos":null})", R"("1.1.1")", {}},
      {R"({"orden":"ventana.minimizar"})", "null", {"minimizar"}},
      {R"({"orden":"ventana.maximizar"})", "null", {"maximizar"}},
      {R"({"orden":"ventana.cerrar"})", "null", {"cerrar"}},
      {R"({"orden":"ventana.arrastrar"})", "null", {"arrastrar"}},
      {R"({"orden":"ventana.maximizada"})", "false", {}},
      {R"({"orden":"imprimir"})", "null", {"imprimir"}},
  };
  for (const auto& c : casos) {
    // A new bench for each case, so hechas holds only that order's calls.
    Banco b;
    esperarValor(b.pedir(c.mensaje), c.valor, c.mensaje);
    EXPECT_EQ(b.ventana.hechas, c.hechas) << c.mensaje;
    EXPECT_TRUE(b.abridor.abiertas.empty());
  }
}

TEST(Puente, MaximizarAlternaYSeConsulta) {
  Banco b;
  b.pedir(R"({"orden":"ventana.maximizar"})");
  esperarValor(b.pedir(R"({"orden":"ventana.maximizada"})"), "true", "tras maximizar");
  b.pedir(R"({"orden":"ventana.maximizar"})");
  esperarValor(b.pedir(R"({"orden":"ventana.maximizada"})"), "false", "tras restaurar");
}

// Anything outside the list is refused without touching the window: setting the title or the
// size, reading files, evaluating, or an order that merely looks like an allowed one.
TEST(Puente, CualquierOtraOrdenSeRechaza) {
  // Names are compared exactly: capitals, a trailing space or an added suffix make another order.
  // The empty name is still a valid string, so it gets this refusal and not the one for malformed
  // messages.
  for (const char* orden : {"ventana.titulo", "ventana.tamano", "ventana.setTitle", "ventana.setSize",
                            "ventana.posicion", "ventana.pantallaCompleta", "fs.leer", "shell.ejecutar",
                            "VERSION", "version ", "imprimir.todo", "abrir.carpeta", ""}) {
    Banco b;
    const std::string m = std::string(R"({"orden":")") + orden + R"(","datos":{"titulo":"x","ancho":10}})";
    esperarError(b.pedir(m), std::string("orden no permitida: ") + orden, m);
    EXPECT_TRUE(b.ventana.hechas.empty()) << orden;
  }
}

TEST(Puente, SoloAtiendeALaVentanaMainYALasPaginasPropias) {
  const struct {
    Remitente remitente;
    const char* error;
  } casos[] = {
      {{"main", "http://127.0.0.1:9000/fuera.html", true}, "el puente solo atiende a las páginas del programa"},
      {{"main", "https://quelmo.es/", true}, "el puente solo atiende a las páginas del programa"},
      {{"main", "quelmo://otra/index.html", true}, "el puente solo atiende a las páginas del programa"},
      {{"main", "quelmo://app.fuera/index.html", true}, "el puente solo atiende a las páginas del programa"},
      {{"main", "quelmo://app", true}, "el puente solo atiende a las páginas del programa"},
      {{"main", "", true}, "el puente solo atiende a las páginas del programa"},
      {{"main", "quelmo://app/index.html", false}, "el puente solo atiende a las páginas del programa"},
      {{"otra", "quelmo://app/index.html", true}, "esta ventana no puede usar el puente"},
      {{"", "quelmo://app/index.html", true}, "esta ventana no puede usar el puente"},
  };
  for (const auto& c : casos) {
    // One order that reads, one that acts on the window and one that opens, so the empty records
    // below cover both fakes.
    for (const char* m : {R"({"orden":"version"})", R"({"orden":"ventana.cerrar"})",
                          R"({"orden":"abrir","datos":{"url":"https://quelmo.es"}})"}) {
      Banco b;
      esperarError(b.pedir(m, c.remitente), c.error, c.remitente.direccion + " " + m);
      EXPECT_TRUE(b.ventana.hechas.empty());
      EXPECT_TRUE(b.abridor.abiertas.empty());
    }
  }
}

TEST(Puente, MensajesMalFormados) {
  // Some do not parse at all; "[]" and a bare string parse but are not objects; the other two have
  // an "orden" that is a number or is missing.
  for (const char* m : {"", "no es json", "[]", "\"version\"", R"({"orden":1})", R"({"datos":{}})", "{"}) {
    Banco b;
    esperarError(b.pedir(m), "mensaje no válido para el puente", m);
  }
}

TEST(Puente, ImprimirFueraDeUnaVentanaYSusFallos) {
  Banco b;
  // Sender and label are good here, so only the null window causes the refusal. Printing has its
  // own text for it, and "version" gets the general one.
  esperarError(b.pedir(R"({"orden":"imprimir"})", PROPIO, false), "current webview is not a WebviewWindow",
               "sin ventana");
  esperarError(b.pedir(R"({"orden":"version"})", PROPIO, false), "esta ventana no puede usar el puente",
               "version sin ventana");
  // The printing failure arrives through the callback and the dragging one as a return value; both
  // must reach the page unchanged.
  b.ventana.falloImpresion = "No hay impresoras";
  esperarError(b.pedir(R"({"orden":"imprimir"})"), "No hay impresoras", "impresora");
  b.ventana.falloArrastre = "el botón principal del ratón no está pulsado";
  esperarError(b.pedir(R"({"orden":"ventana.arrastrar"})"), "el botón principal del ratón no está pulsado",
               "arrastrar");
}

TEST(Puente, AbrirSoloDireccionesWebCorreoYTelefono) {
  // The refused web addresses lack a host in different ways: no "//", a third slash, nothing after
  // it, or only a port. A user name is allowed because the host is looked for after the '@'.
  const struct {
    const char* url;
    bool abre;
  } casos[] = {
      {"https://wa.me/34600111222?text=Hola", true},
      {"http://quelmo.es/ayuda", true},
      {"HTTPS://QUELMO.ES", true},
      {"mailto:proveedor@ejemplo.es?subject=Pedido", true},
      {"tel:+34600111222", true},
      {"https://usuario@quelmo.es/", true},
      {"file:///etc/passwd", false},
      {"javascript:alert(1)", false},
      {"quelmo://app/index.html", false},
      {"data:text/html,hola", false},
      {"smb://servidor/carpeta", false},
      {"https:quelmo.es", false},
      {"https:///quelmo.es", false},
      {"https://", false},
      {"https://:443/", false},
      {"mailto:", false},
      {"https://quelmo.es/a b", false},
      {"https://quelmo.es/\n--otra", false},
      {"quelmo.es", false},
      {"", false},
  };
  for (const auto& c : casos) {
    EXPECT_EQ(esDireccionAbrible(c.url), c.abre) << c.url;
    Banco b;
    // Escaping keeps the message valid JSON when the address holds a line break, so the refusal
    // comes from the address check and not from the parser.
    const std::string m = R"({"orden":"abrir","datos":{"url":)" + nlohmann_escape(c.url) + "}}";
    const Resultado r = b.pedir(m);
    if (c.abre) {
      esperarValor(r, "null", c.url);
      // The opener gets the address as written; lower case is used only to compare the scheme.
      EXPECT_EQ(b.abridor.abiertas, std::vector<std::string>{c.url});
    } else {
      esperarError(r, "solo se abren direcciones http, https, mailto y tel", c.url);
      EXPECT_TRUE(b.abridor.abiertas.empty()) << c.url;
    }
  }
}

TEST(Puente, AbrirSinDireccionOConFalloDelSistema) {
  Banco b;
  // No "datos", no "url", a "url" that is a number, and "datos" that is a string: all count as a
  // missing address.
  for (const char* m : {R"({"orden":"abrir"})", R"({"orden":"abrir","datos":{}})",
                        R"({"orden":"abrir","datos":{"url":5}})", R"({"orden":"abrir","datos":"https://x.es"})"}) {
    esperarError(b.pedir(m), "falta la dirección que abrir", m);
  }
  // This address passes the bridge's check, so the error can only come from the opener.
  b.abridor.fallo = "No hay ninguna aplicación para tel:";
  esperarError(b.pedir(R"({"orden":"abrir","datos":{"url":"tel:600111222"}})"),
               "No hay ninguna aplicación para tel:", "fallo del sistema");
}
