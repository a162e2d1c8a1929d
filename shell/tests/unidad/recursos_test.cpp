// The embedded tables against the files they were made from.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>

#include "recursos.h"

namespace fs = std::filesystem;
using namespace escritorio;

namespace {

std::string leer(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  std::ostringstream s;
  s << f.rdbuf();
  return s.str();
}

}  // namespace

// Every page file on disk is inside the program, byte for byte, under its absolute path, and
// nothing else is: the program can serve exactly the page set it was built from.
TEST(Recursos, LasPaginasSonLasDeLaCarpetaWeb) {
  std::set<std::string> enDisco;
  for (const auto& e : fs::recursive_directory_iterator(QUELMO_WEB)) {
    if (!e.is_regular_file()) continue;
    const std::string nombre = e.path().filename().string();
    if (nombre.starts_with(".") || nombre.ends_with("~")) continue;
    const std::string ruta = "/" + fs::relative(e.path(), QUELMO_WEB).generic_string();
    enDisco.insert(ruta);
    const Recurso* r = buscar(paginas(), ruta);
    ASSERT_NE(r, nullptr) << ruta << " no está dentro del programa";
    const std::optional<std::string> datos = descomprimir(*r);
    ASSERT_TRUE(datos.has_value()) << ruta;
    // Compared whole, reported by name only: a page may be tens of kilobytes.
    EXPECT_TRUE(*datos == leer(e.path())) << ruta << " no coincide con el archivo";
  }
  std::set<std::string> dentro;
  for (const Recurso& r : paginas()) dentro.insert(std::string(r.ruta));
  EXPECT_EQ(dentro, enDisco);
  EXPECT_TRUE(enDisco.contains("/js/puente.js"));
}

TEST(Recursos, BuscarSoloEncuentraRutasExactas) {
  const auto tabla = paginas();
  ASSERT_FALSE(tabla.empty());
  EXPECT_EQ(buscar(tabla, tabla.front().ruta), &tabla.front());
  EXPECT_EQ(buscar(tabla, tabla.back().ruta), &tabla.back());
  for (const char* ruta : {"", "/", "js/puente.js", "/js/puente.j", "/js/puente.jsx", "/JS/PUENTE.JS", "/zzz"}) {
    EXPECT_EQ(buscar(tabla, ruta), nullptr) << ruta;
  }
}

TEST(Recursos, UnFlujoDanadoOConOtroTamanoNoSeSirve) {
  const Recurso* r = buscar(paginas(), "/js/puente.js");
  ASSERT_NE(r, nullptr);
  std::string copia(reinterpret_cast<const char*>(r->datos), r->tamano);

  Recurso corto = *r;
  corto.tamanoOriginal = r->tamanoOriginal - 1;
  EXPECT_FALSE(descomprimir(corto).has_value());
  Recurso largo = *r;
  largo.tamanoOriginal = r->tamanoOriginal + 1;
  EXPECT_FALSE(descomprimir(largo).has_value());

  Recurso cortado = *r;
  cortado.tamano = r->tamano / 2;
  EXPECT_FALSE(descomprimir(cortado).has_value());

  copia[copia.size() / 2] ^= 0x5a;
  Recurso alterado = *r;
  alterado.datos = reinterpret_cast<const unsigned char*>(copia.data());
  EXPECT_FALSE(descomprimir(alterado).has_value());
}

TEST(Recursos, GuionesEIconosVanDentro) {
  for (const char* g : {"/puente-pagina.js", "/puente-aislado.js"}) {
    const Recurso* r = buscar(guiones(), g);
    ASSERT_NE(r, nullptr) << g;
    EXPECT_TRUE(descomprimir(*r).has_value()) << g;
  }
  // One image set from 16 to 256 pixels, every one a PNG.
  for (const char* i : {"/quelmo-16.png", "/quelmo-24.png", "/quelmo-32.png", "/quelmo-48.png",
                        "/quelmo-64.png", "/quelmo-256.png"}) {
    const Recurso* r = buscar(iconos(), i);
    ASSERT_NE(r, nullptr) << i;
    const std::optional<std::string> png = descomprimir(*r);
    ASSERT_TRUE(png.has_value()) << i;
    EXPECT_EQ(png->substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8)) << i;
  }
}
