// The pages under web/ over real loopback: content types, the content policy on HTML, HEAD,
// methods, folders, and every way a target could try to leave the web root.
#include <gtest/gtest.h>

#include <filesystem>

#include "cliente.h"
#include "estaticos.h"

namespace {

using namespace prueba;
namespace fs = std::filesystem;

// Each page test starts a real server over a temporary web root and compares status, headers and
// body with literal values. The fixture writes the tree first, with marker text just outside the
// root and symbolic links leading both in and out of it, and then starts the server. Ordinary
// requests go through pedir, while the escape attempts go through crudo, which takes the whole
// request text. The last test needs no server and calls the policy builder directly.
const char* SECRETO = "SECRETO-FUERA-DE-LA-RAIZ";
// The policy without its frame-ancestors part, which the page tests append. connect-src has to
// stay last and without a semicolon, because extra origins are added straight after it.
const char* POLITICA =
    "default-src 'self'; img-src 'self' data:; style-src 'self' 'unsafe-inline'; font-src 'self'; "
    "script-src 'self' 'wasm-unsafe-eval'; connect-src 'self'";

// gtest builds a new fixture for each TEST_F, so every test has its own folders and server and
// none sees what another did.
class Estaticos : public ::testing::Test {
 protected:
  // Declared before srv: members are destroyed in reverse order, so the server goes before its
  // folders. fuera is the parent of the web root, which gives the tests something to reach for
  // outside it.
  DirTemporal fuera, datos;
  fs::path webRuta = fuera.ruta() / "web";
  std::unique_ptr<ServidorPrueba> srv;

  void SetUp() override {
    fuera.escribir("secreto.txt", SECRETO);
    // This second copy sits in a sibling folder of the root, so that a link to a folder can be
    // tried as well as a link to a file.
    fuera.escribir("otra/secreto.txt", SECRETO);
    // js and vacia get files but no index.html, which the folder test relies on. The list type is
    // spelled out because auto cannot deduce nested braces.
    for (auto [nombre, contenido] : std::initializer_list<std::pair<const char*, const char*>>{
             {"index.html", "<!doctype html><title>inicio</title>"},
             {"js/app.js", "export const a = 1;"},
             {"js/m.mjs", "export default 2;"},
             {"css/app.css", "body{}"},
             {"datos.json", "{}"},
             {"assets/logo.svg", "<svg/>"},
             {"assets/logo.png", "PNG"},
             {"assets/fonts/inter.woff2", "wOF2"},
             {"favicon.ico", "ICO"},
             {"app.webmanifest", "{}"},
             {"reservar/index.html", "<!doctype html><title>reservar</title>"},
             {"vacia/nada.txt", "x"},
         })
      fuera.escribir(std::string("web/") + nombre, contenido);
    // The length is explicit because the content starts with a NUL byte; read as a C string it
    // would be empty.
    fuera.escribir("web/wasm/nucleo.wasm", std::string("\0asm", 4));
    // The links come after the files because the web folder must exist before anything can be
    // linked inside it.
    fs::create_directory_symlink(fuera.ruta() / "otra", webRuta / "enlace-dir");
    fs::create_symlink(fuera.ruta() / "secreto.txt", webRuta / "enlace-fuera.txt");
    // Leads to a file inside the root, so it is expected to be served, unlike the two links above:
    // what counts is where a link ends.
    fs::create_symlink(webRuta / "js/app.js", webRuta / "enlace-dentro.js");
    quelmo::Ajustes a;
    // Port 0 lets the system pick a free one; the tests ask srv->puerto() for the real number.
    a.puerto = 0;
    a.web = webRuta;
    a.datos = datos.ruta();
    a.hilos = 2;
    srv = std::make_unique<ServidorPrueba>(a);
  }
};

TEST_F(Estaticos, TiposDeContenidoYCabeceras) {
  struct Caso {
    const char* ruta;
    const char* tipo;
    bool html;
  };
  // Rows with a query check that it plays no part in finding the file or its type:
  // "/js/app.js?v=3" must answer like "/js/app.js".
  const Caso casos[] = {
      {"/", "text/html; charset=utf-8", true},
      {"/index.html", "text/html; charset=utf-8", true},
      {"/js/app.js", "text/javascript; charset=utf-8", false},
      {"/js/m.mjs", "text/javascript; charset=utf-8", false},
      {"/css/app.css", "text/css; charset=utf-8", false},
      {"/wasm/nucleo.wasm", "application/wasm", false},
      {"/datos.json", "application/json; charset=utf-8", false},
      {"/assets/logo.svg", "image/svg+xml", false},
      {"/assets/logo.png", "image/png", false},
      {"/assets/fonts/inter.woff2", "font/woff2", false},
      {"/favicon.ico", "image/x-icon", false},
      {"/app.webmanifest", "application/manifest+json", false},
      {"/reservar/", "text/html; charset=utf-8", true},
      {"/reservar/?p=isla-cosmos", "text/html; charset=utf-8", true},
      {"/js/app.js?v=3", "text/javascript; charset=utf-8", false},
      {"/enlace-dentro.js", "text/javascript; charset=utf-8", false},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.ruta);
    auto r = pedir(srv->puerto(), "GET", c.ruta);
    EXPECT_EQ(r.estado, 200);
    EXPECT_EQ(r.cabecera("content-type"), c.tipo);
    EXPECT_EQ(r.cabecera("x-content-type-options"), "nosniff");
    // Any site may frame the booking page, none the program's own pages.
    const std::string marcos = std::string(c.ruta).rfind("/reservar/", 0) == 0 ? "; frame-ancestors *" : "; frame-ancestors 'none'";
    // The prefix is only accepted at position 0, so "/reservar/?p=isla-cosmos" expects the open
    // frame-ancestors and "/" the closed one. Anything that is not HTML must show no policy.
    EXPECT_EQ(r.cabecera("content-security-policy"), c.html ? POLITICA + marcos : "");
    EXPECT_FALSE(r.cuerpo.empty());
  }
  EXPECT_EQ(pedir(srv->puerto(), "GET", "/").cuerpo, "<!doctype html><title>inicio</title>");
  // Checks that the body arrives whole past its leading NUL, hence the explicit length again.
  EXPECT_EQ(pedir(srv->puerto(), "GET", "/wasm/nucleo.wasm").cuerpo, std::string("\0asm", 4));
}

TEST_F(Estaticos, HeadDaLasCabecerasSinCuerpo) {
  auto g = pedir(srv->puerto(), "GET", "/js/app.js");
  auto h = pedir(srv->puerto(), "HEAD", "/js/app.js");
  EXPECT_EQ(h.estado, 200);
  EXPECT_EQ(h.cabecera("content-type"), g.cabecera("content-type"));
  // HEAD must announce the size that GET really sends, 19 bytes for this file, while its own body
  // stays empty.
  EXPECT_EQ(h.cabecera("content-length"), std::to_string(g.cuerpo.size()));
  EXPECT_TRUE(h.cuerpo.empty());
  auto hh = pedir(srv->puerto(), "HEAD", "/");
  EXPECT_EQ(hh.cabecera("content-security-policy"), std::string(POLITICA) + "; frame-ancestors 'none'");
  EXPECT_EQ(pedir(srv->puerto(), "HEAD", "/no-existe.js").estado, 404);
}

TEST_F(Estaticos, EtiquetaDaNoModificado) {
  auto g = pedir(srv->puerto(), "GET", "/css/app.css");
  // Stops here if there is no tag, since the conditional request below would then prove nothing.
  ASSERT_FALSE(g.cabecera("etag").empty());
  auto r = pedir(srv->puerto(), "GET", "/css/app.css", "", {{"If-None-Match", g.cabecera("etag")}});
  EXPECT_EQ(r.estado, 304);
  EXPECT_TRUE(r.cuerpo.empty());
}

TEST_F(Estaticos, OtrosMetodosDan405) {
  for (const char* m : {"POST", "PUT", "DELETE", "PATCH", "OPTIONS"}) {
    SCOPED_TRACE(m);
    // The std::string makes this a comparison of text; two char pointers would compare addresses.
    // Only POST carries a body.
    auto r = pedir(srv->puerto(), m, "/index.html", m == std::string("POST") ? "x" : "");
    // The page exists, so the refusal can only be about the method.
    EXPECT_EQ(r.estado, 405);
    EXPECT_EQ(r.cabecera("allow"), "GET, HEAD");
  }
}

TEST_F(Estaticos, CarpetasSinListado) {
  EXPECT_EQ(pedir(srv->puerto(), "GET", "/vacia/").estado, 404);
  EXPECT_EQ(pedir(srv->puerto(), "GET", "/js/").estado, 404);
  auto r = pedir(srv->puerto(), "GET", "/reservar?p=x");
  EXPECT_EQ(r.estado, 301);
  // The redirect adds the slash, so that relative links in the page resolve inside the folder, and
  // it must keep the query.
  EXPECT_EQ(r.cabecera("location"), "/reservar/?p=x");
  EXPECT_EQ(pedir(srv->puerto(), "GET", "/no-existe.html").estado, 404);
  // A trailing slash asks for a folder, so the file of that name must not be served in its place.
  EXPECT_EQ(pedir(srv->puerto(), "GET", "/js/app.js/").estado, 404);
}

TEST_F(Estaticos, NadaSaleDeLaRaiz) {
  // %2e, %2f and %5c are a dot, a slash and a backslash: "/js/%2e%2e%2f%2e%2e%2fsecreto.txt"
  // decodes to "/js/../../secreto.txt", which a check made only before decoding would miss. The
  // rest try empty segments, NUL bytes, broken escapes, the outward links and a target with no
  // leading slash.
  const char* objetivos[] = {
      "/../secreto.txt",
      "/js/../../secreto.txt",
      "/%2e%2e/secreto.txt",
      "/%2E%2E/secreto.txt",
      "/.%2e/secreto.txt",
      "/js/%2e%2e%2f%2e%2e%2fsecreto.txt",
      "/js%2f..%2f..%2fsecreto.txt",
      "/..%2fsecreto.txt",
      "/..%5csecreto.txt",
      "/..\\secreto.txt",
      "/js\\..\\..\\secreto.txt",
      "//secreto.txt",
      "/%2fsecreto.txt",
      "//" ,
      "/index.html%00.png",
      "/%00",
      "/%zz",
      "/%2",
      "/enlace-fuera.txt",
      "/enlace-dir/secreto.txt",
      "/enlace-dir/",
      "secreto.txt",
  };
  // The file's full path on disk. Joining an absolute path to a std::filesystem base drops the
  // base, so this target would escape a plain join.
  const std::string absoluta = fs::absolute(fuera.ruta() / "secreto.txt").string();
  std::vector<std::string> todos(std::begin(objetivos), std::end(objetivos));
  todos.push_back(absoluta);
  todos.push_back("http://127.0.0.1" + absoluta);
  for (const auto& o : todos) {
    SCOPED_TRACE(o);
    auto r = crudo(srv->puerto(), "GET " + o + " HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
    // The refusal code is left open. The body is checked as well, so the marker may not appear in
    // an error answer either.
    EXPECT_NE(r.estado, 200);
    EXPECT_EQ(r.cuerpo.find(SECRETO), std::string::npos);
  }
  // A NUL byte in the raw request line never reaches a file either.
  auto r = crudo(srv->puerto(), std::string("GET /index.html") + '\0' + ".txt HTTP/1.1\r\nHost: x\r\n\r\n");
  EXPECT_NE(r.estado, 200);
  // And the server is still serving.
  EXPECT_EQ(pedir(srv->puerto(), "GET", "/").estado, 200);
}

// Accepted origins follow the base policy in the order given, separated by spaces. A value with a
// semicolon is dropped whole, not cut at the semicolon, so the result is the base text alone.
TEST(Politica, OrigenesDeNubeAnadidosAConnectSrc) {
  EXPECT_EQ(quelmo::estaticos::politicaContenido({"https://nube.ejemplo.es", "wss://nube.ejemplo.es"}),
            std::string(POLITICA) + " https://nube.ejemplo.es wss://nube.ejemplo.es");
  // A value that would smuggle in another directive is left out.
  EXPECT_EQ(quelmo::estaticos::politicaContenido({"https://a.es; script-src *"}), POLITICA);
}

}  // namespace
