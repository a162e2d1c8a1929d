/*
 * Checks how a requested path becomes a response, using a small in-memory table of
 * Brotli-compressed pages instead of the embedded ones. Each test that serves pages builds its own
 * table and a configuration for a local address, passes both to servir with a path, and inspects
 * status, type, headers and body. The last test needs no table, since it asks for the content type
 * from the path alone.
 */
#include <gtest/gtest.h>

#include <brotli/encode.h>

#include <deque>
#include <string>
#include <vector>

#include "servir.h"

using namespace escritorio;

namespace {

// A small page set made here, compressed like the build tool does.
struct TablaDePrueba {
  // The table holds raw pointers into these strings, so they must not move as more are added. A
  // deque keeps its elements in place on push_back; a vector could relocate them and leave earlier
  // rows dangling. Copying the whole struct would leave the copy's rows pointing into the source.
  std::deque<std::string> comprimidos;
  std::vector<Recurso> tabla;

  void anadir(std::string_view ruta, const std::string& texto) {
    std::string c(BrotliEncoderMaxCompressedSize(texto.size()) + 16, '\0');
    // Goes in as the buffer's capacity and comes back as the number of bytes written, which the
    // resize below then trims to.
    std::size_t tam = c.size();
    BrotliEncoderCompress(5, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, texto.size(),
                          reinterpret_cast<const uint8_t*>(texto.data()), &tam,
                          reinterpret_cast<uint8_t*>(c.data()));
    c.resize(tam);
    comprimidos.push_back(std::move(c));
    // The pointer is taken from the stored string, since c has already been moved from.
    tabla.push_back({ruta, reinterpret_cast<const unsigned char*>(comprimidos.back().data()),
                     comprimidos.back().size(), texto.size()});
  }
};

TablaDePrueba tablaDePrueba() {
  TablaDePrueba t;  // sorted by path, as the build tool leaves it
  t.anadir("/a b.txt", "con espacio");
  t.anadir("/css/app.css", "body{}");
  t.anadir("/index.html", "<!doctype html><title>Quelmo</title>");
  t.anadir("/js/app.js", "export const a = 1;");
  t.anadir("/reservar/index.html", "<p>reservar</p>");
  t.anadir("/vacio.js", "");
  // The explicit length is needed because the data starts with a NUL; built from the bare literal,
  // the string would be empty.
  t.anadir("/wasm/nucleo.wasm", std::string("\0asm\1\0\0\0", 8));
  return t;
}

}  // namespace

TEST(Servir, RutasDeLaPaginaYSuTipo) {
  const TablaDePrueba t = tablaDePrueba();
  const Configuracion config = construirConfiguracion("http://127.0.0.1:8080");
  const struct {
    const char* pedida;
    const char* tipo;
    std::string cuerpo;
  } casos[] = {
      {"/", "text/html; charset=utf-8", "<!doctype html><title>Quelmo</title>"},
      {"", "text/html; charset=utf-8", "<!doctype html><title>Quelmo</title>"},
      {"/index.html", "text/html; charset=utf-8", "<!doctype html><title>Quelmo</title>"},
      {"/reservar/", "text/html; charset=utf-8", "<p>reservar</p>"},
      {"/js/app.js", "text/javascript; charset=utf-8", "export const a = 1;"},
      {"/js/%61pp.js", "text/javascript; charset=utf-8", "export const a = 1;"},
      {"/a%20b.txt", "text/plain; charset=utf-8", "con espacio"},
      {"/css/app.css", "text/css; charset=utf-8", "body{}"},
      {"/wasm/nucleo.wasm", "application/wasm", std::string("\0asm\1\0\0\0", 8)},
      {"/vacio.js", "text/javascript; charset=utf-8", ""},
  };
  for (const auto& c : casos) {
    const Respuesta r = servir(c.pedida, t.tabla, config);
    EXPECT_EQ(r.estado, 200) << c.pedida;
    EXPECT_EQ(r.tipo, c.tipo) << c.pedida;
    EXPECT_EQ(r.cuerpo, c.cuerpo) << c.pedida;
  }
}

// The content policy goes with every HTML page and only with them.
TEST(Servir, LaPoliticaVaEnLasPaginasHtml) {
  const TablaDePrueba t = tablaDePrueba();
  const Configuracion config = construirConfiguracion("http://127.0.0.1:8080");
  for (const char* ruta : {"/", "/reservar/index.html"}) {
    const Respuesta r = servir(ruta, t.tabla, config);
    // Stops the test here on a mismatch, so the indexing below never reads an empty list.
    ASSERT_EQ(r.cabeceras.size(), 1u) << ruta;
    EXPECT_EQ(r.cabeceras[0].first, "Content-Security-Policy");
    EXPECT_EQ(r.cabeceras[0].second, config.politica);
  }
  EXPECT_TRUE(servir("/js/app.js", t.tabla, config).cabeceras.empty());
}

TEST(Servir, LoQueNoEstaDentroNoExiste) {
  const TablaDePrueba t = tablaDePrueba();
  const Configuracion config = construirConfiguracion("http://127.0.0.1:8080");
  // "/%2e%2e/" decodes to "/../", "%zz" is not hexadecimal and "%4" is cut short. The "%00" case
  // would match a real page if the decoded path were cut at its NUL.
  for (const char* ruta : {"/no.html", "/js/", "/js", "/../index.html", "/%2e%2e/index.html", "/index.html%00",
                           "/%zz", "/%4", "/etc/passwd", "//index.html"}) {
    const Respuesta r = servir(ruta, t.tabla, config);
    EXPECT_EQ(r.estado, 404) << ruta;
    EXPECT_FALSE(r.cuerpo.empty());
    EXPECT_TRUE(r.cabeceras.empty());
  }
}

TEST(Servir, UnArchivoDanadoDaErrorNoBasura) {
  TablaDePrueba t = tablaDePrueba();
  // Row 3 follows from the insertion order above. Its 19 bytes are now recorded as 24, so
  // decompression cannot yield the expected size.
  t.tabla[3].tamanoOriginal += 5;  // /js/app.js no longer matches what was recorded
  const Respuesta r = servir("/js/app.js", t.tabla, construirConfiguracion("http://127.0.0.1:8080"));
  EXPECT_EQ(r.estado, 500);
  EXPECT_NE(r.cuerpo.find("dañado"), std::string::npos);
}

TEST(Servir, TipoPorExtension) {
  const struct {
    const char* ruta;
    const char* tipo;
  } casos[] = {
      {"/assets/fonts/inter-latin-wght-normal.woff2", "font/woff2"},
      {"/assets/carga-qe.png", "image/png"},
      {"/assets/LOGO.PNG", "image/png"},
      {"/iconos/x.svg", "image/svg+xml"},
      {"/w.js", "text/javascript; charset=utf-8"},
      {"/datos.json", "application/json; charset=utf-8"},
      {"/sin-extension", "application/octet-stream"},
      {"/carpeta.js/archivo", "application/octet-stream"},
      {"/raro.xyz", "application/octet-stream"},
  };
  // An uppercase extension counts like a lowercase one, and a dot in a folder name, as in
  // "/carpeta.js/archivo", is not an extension.
  for (const auto& c : casos) EXPECT_EQ(tipoDeContenido(c.ruta), c.tipo) << c.ruta;
}
