/*
 * Checks the fixed configuration, the cloud address parser, the content policy built from that
 * address, and the helper that runs a task on a thread with a chosen stack size. The address tests
 * matter to the policy ones, since an accepted origin is written into the policy text as it is.
 */
#include <gtest/gtest.h>

#include <pthread.h>

#include "configuracion.h"

using namespace escritorio;

// The accepted forms show what is normalised: scheme and host become lower case and a lone final
// slash is dropped. An explicit port stays, even :443 on https.
TEST(Nube, DireccionesValidasDanSuOrigen) {
  const struct {
    const char* texto;
    const char* origen;
  } casos[] = {
      {"http://127.0.0.1:8080", "http://127.0.0.1:8080"},
      {"http://127.0.0.1:8080/", "http://127.0.0.1:8080"},
      {"HTTPS://Nube.Quelmo.es", "https://nube.quelmo.es"},
      {"https://nube.quelmo.es:443/", "https://nube.quelmo.es:443"},
      {"http://[::1]:9000", "http://[::1]:9000"},
      {"http://localhost", "http://localhost"},
  };
  for (const auto& c : casos) {
    std::string error;
    const auto origen = leerNube(c.texto, error);
    ASSERT_TRUE(origen.has_value()) << c.texto << ": " << error;
    EXPECT_EQ(*origen, c.origen);
  }
}

// Nothing but an origin gets through: the value ends up inside the content policy, so a
// setting must not be able to add sources or directives to it.
TEST(Nube, LoQueNoEsUnOrigenSeRechazaConMotivo) {
  // The ports mark the limits: none after the colon, 0, 70000 (above 65535) and trailing letters.
  // Others bring a path, query, fragment, user name, or the spaces and semicolons that would split
  // a policy.
  for (const char* texto : {"", "127.0.0.1:8080", "ftp://nube.es", "ws://nube.es", "http://",
                            "http://:8080", "http://nube.es:", "http://nube.es:0", "http://nube.es:70000",
                            "http://nube.es:80a", "http://nube.es/api", "http://nube.es?x=1",
                            "http://nube.es#a", "http://usuario@nube.es",
                            "http://nube.es; script-src *", "http://nube.es 'unsafe-eval'",
                            "http://[::1", "http://[::1]x", "http://-nube.es", "javascript:alert(1)"}) {
    std::string error;
    EXPECT_FALSE(leerNube(texto, error).has_value()) << texto;
    // leerOpciones passes this text on as its own error, so a refusal must not leave it empty.
    EXPECT_FALSE(error.empty()) << texto;
  }
}

// The http policy is compared whole, so the order of directives and sources counts too.
TEST(Politica, PermiteElOrigenPropioYLaNubeConSuSocket) {
  EXPECT_EQ(politicaDeContenido("http://127.0.0.1:8080"),
            "default-src 'self'; img-src 'self' data:; style-src 'self' 'unsafe-inline'; "
            "font-src 'self'; script-src 'self' 'wasm-unsafe-eval'; "
            "connect-src 'self' http://127.0.0.1:8080 ws://127.0.0.1:8080");
  const std::string segura = politicaDeContenido("https://nube.quelmo.es");
  EXPECT_NE(segura.find("connect-src 'self' https://nube.quelmo.es wss://nube.quelmo.es"), std::string::npos);
  EXPECT_EQ(segura.find("ws://"), std::string::npos);
}

TEST(Configuracion, ValoresFijosDelProgramaYSuVentana) {
  const Configuracion c = construirConfiguracion("http://127.0.0.1:8080");
  EXPECT_EQ(c.app.nombre, "Quelmo Saltimbo");
  EXPECT_EQ(c.app.version, "1.1.1");
  EXPECT_EQ(c.app.identificador, "es.quelmo.saltimbo");
  EXPECT_EQ(c.origen(), "quelmo://app");
  EXPECT_EQ(c.direccion(c.ventana.pagina), "quelmo://app/index.html");
  EXPECT_EQ(c.ventana.etiqueta, "main");
  EXPECT_EQ(c.ventana.titulo, "Quelmo Saltimbo");
  // Pairs compare width and height in one check.
  EXPECT_EQ(std::make_pair(c.ventana.ancho, c.ventana.alto), std::make_pair(1440, 900));
  EXPECT_EQ(std::make_pair(c.ventana.anchoMinimo, c.ventana.altoMinimo), std::make_pair(1024, 640));
  EXPECT_TRUE(c.ventana.maximizada && c.ventana.centrada && c.ventana.sinMarco && c.ventana.sombra);
  EXPECT_FALSE(c.ventana.zoom);
  EXPECT_EQ(c.politica, politicaDeContenido("http://127.0.0.1:8080"));
}

// The task runs on the new thread and reads that thread's own stack size. It writes to locals of
// this test without a lock, which is sound only if the call returns after the task has ended.
TEST(HiloDeConfiguracion, CorreConLaPilaPedidaYEspera) {
  std::size_t pila = 0;
  bool corrio = false;
  ASSERT_TRUE(ejecutarConPilaGrande(PILA_CONFIGURACION, [&] {
    pthread_attr_t a;
    pthread_getattr_np(pthread_self(), &a);
    pthread_attr_getstacksize(&a, &pila);
    pthread_attr_destroy(&a);
    corrio = true;
  }));
  EXPECT_TRUE(corrio);  // the caller waited for it
  // At least, not exactly: the system may give more than was asked.
  EXPECT_GE(pila, PILA_CONFIGURACION);
}

// A failed creation must return false and leave the task unrun; main relies on that result to
// print MENSAJE_HILO and exit with 1.
TEST(HiloDeConfiguracion, SiNoSePuedeCrearLoDiceSinCorrerLaTarea) {
  bool corrio = false;
  // No machine can give a thread a stack of 2^60 bytes.
  EXPECT_FALSE(ejecutarConPilaGrande(std::size_t{1} << 60, [&] { corrio = true; }));
  EXPECT_FALSE(corrio);
  EXPECT_EQ(MENSAJE_HILO, "unable to create thread with 8MiB stack");
}
