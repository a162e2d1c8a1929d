// quelmo-servidor: reads its settings, starts serving and stops cleanly (exit 0) on SIGINT or
// SIGTERM.
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>
#include <vector>

#include <utility>  // before Asio: Boost 1.74 uses std::exchange without including it
#include <boost/asio/io_context.hpp>
#include <boost/asio/signal_set.hpp>

#include "ajustes.h"
#include "creador.h"
#include "registro.h"
#include "servidor.h"

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  std::error_code ec;
  auto ejecutable = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) ejecutable = std::filesystem::absolute(argv[0], ec);
  // `quelmo-servidor creador alta CORREO`: makes an account a maker, from the machine only.
  if (!args.empty() && args[0] == "creador")
    return quelmo::ordenCreador(std::vector<std::string>(args.begin() + 1, args.end()),
                                [](const char* n) { return std::getenv(n); }, ejecutable);
  auto lectura = quelmo::leerAjustes(args, [](const char* n) { return std::getenv(n); }, ejecutable);
  if (lectura.ayuda) {
    std::fputs(quelmo::textoAyuda(), stdout);
    return 0;
  }
  if (!lectura.ajustes) {
    std::fprintf(stderr, "quelmo-servidor: %s\n", lectura.error.c_str());
    return 2;
  }
  const quelmo::Ajustes ajustes = *lectura.ajustes;

  // Signals are waited for on their own small loop on the main thread, so stopping (which joins
  // the network threads) never runs on one of them.
  boost::asio::io_context senales;
  boost::asio::signal_set conjunto(senales, SIGINT, SIGTERM);
  conjunto.async_wait([](const boost::system::error_code&, int) {});

  try {
    quelmo::Servidor servidor(ajustes);
    const auto puerto = servidor.arrancar();
    const std::string h = ajustes.host.find(':') != std::string::npos ? "[" + ajustes.host + "]" : ajustes.host;
    quelmo::registrar("Quelmo Saltimbo: escuchando en http://" + h + ":" + std::to_string(puerto) + "/ (páginas: " +
                      ajustes.web.string() + ", datos: " + ajustes.datos.string() +
                      (ajustes.almacen.empty() ? "" : ", base de datos: PostgreSQL") + ")");
    senales.run();
    quelmo::registrar("Parando el servidor…");
    servidor.parar();
    quelmo::registrar("Servidor parado.");
  } catch (const std::exception& e) {
    std::fprintf(stderr, "quelmo-servidor: %s\n", e.what());
    return 1;
  }
  return 0;
}
