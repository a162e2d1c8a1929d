/*
 * Runs leerOpciones on whole command lines and compares the fields or the exact error text. The
 * environment's value is passed as a plain argument, so the tests neither read nor change the real
 * QUELMO_NUBE.
 */
#include <gtest/gtest.h>

#include "opciones.h"

using namespace escritorio;

TEST(Opciones, LaNubeSaleDeLaOpcionDelEntornoOPorDefecto) {
  // An empty variable falls back to the default like an absent one. The third case loses its final
  // slash, which shows that the environment's value is normalised too; in the last, the option
  // beats the variable.
  const struct {
    std::vector<std::string> argumentos;
    const char* entorno;
    const char* nube;
  } casos[] = {
      {{}, nullptr, "http://127.0.0.1:8080"},
      {{}, "", "http://127.0.0.1:8080"},
      {{}, "https://nube.quelmo.es/", "https://nube.quelmo.es"},
      {{"--nube", "http://10.0.0.5:9000"}, "https://nube.quelmo.es", "http://10.0.0.5:9000"},
  };
  for (const auto& c : casos) {
    std::string error;
    const auto o = leerOpciones(c.argumentos, c.entorno, error);
    ASSERT_TRUE(o.has_value()) << error;
    EXPECT_EQ(o->nube, c.nube);
    EXPECT_FALSE(o->pruebas);
  }
}

TEST(Opciones, AjustesDePrueba) {
  std::string error;
  const auto o = leerOpciones({"--pruebas", "--registro-abridor", "/tmp/a.txt", "--impresion-archivo", "/tmp/p.pdf"},
                              nullptr, error);
  ASSERT_TRUE(o.has_value()) << error;
  EXPECT_TRUE(o->pruebas);
  EXPECT_EQ(o->registroAbridor, "/tmp/a.txt");
  EXPECT_EQ(o->impresionArchivo, "/tmp/p.pdf");
}

// The address from the environment fails like one from --nube. "--registro-abridor /tmp/a" has its
// value and fails only after the loop, for lack of --pruebas, while the last case stops inside the
// loop.
TEST(Opciones, ErroresConMensaje) {
  const struct {
    std::vector<std::string> argumentos;
    const char* entorno;
    const char* mensaje;
  } casos[] = {
      {{"--otra"}, nullptr, "opción desconocida: --otra"},
      {{"--nube"}, nullptr, "falta el valor de --nube"},
      {{"--nube", "ftp://x"}, nullptr, "la dirección de la nube debe empezar por http:// o https://"},
      {{}, "http://x/ruta", "la dirección de la nube no puede llevar ruta, consulta ni fragmento"},
      {{"--registro-abridor", "/tmp/a"}, nullptr, "--registro-abridor e --impresion-archivo solo valen con --pruebas"},
      {{"--pruebas", "--impresion-archivo"}, nullptr, "falta el valor de --impresion-archivo"},
  };
  for (const auto& c : casos) {
    std::string error;
    EXPECT_FALSE(leerOpciones(c.argumentos, c.entorno, error).has_value());
    EXPECT_EQ(error, c.mensaje);
  }
}
