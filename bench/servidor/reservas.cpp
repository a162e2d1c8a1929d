// bench_reservas: the public booking functions of quelmo-servidor over loopback, next to the
// server's own serving of a static file, against the real binary with a fresh data folder.
//
//   bench_reservas [--hilos 8] [--peticiones 400]
//
// Prints requests per second, each on a new connection (as a family's phone would open one),
// from `--hilos` clients at once:
//   - the booking page's HTML file (static serving: the reference);
//   - webDatos: the park's public data and 90 days of free slots for 12 children, over a park of
//     20 rooms with 300 parties in those days;
//   - webReservar: bookings that are saved (each a new party written and heard by the park);
// and each function's figure as a share of the static one. The rate limits per client address
// are met by giving every request its own address through X-Forwarded-For (the benchmark is the
// server's listed proxy), so the figures are the work itself.
#include <atomic>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "cliente.h"
#include "proceso.h"

using nlohmann::json;
using Reloj = std::chrono::steady_clock;

namespace {

double segundos(Reloj::duration d) { return std::chrono::duration<double>(d).count(); }

// `hilos` clients sending `total` requests between them; requests per second.
template <typename F>
double porSegundo(int hilos, int total, F&& pedir) {
  std::atomic<int> siguiente{0}, fallos{0};
  std::vector<std::thread> h;
  const auto t0 = Reloj::now();
  for (int k = 0; k < hilos; ++k)
    h.emplace_back([&] {
      for (int i; (i = siguiente++) < total;)
        if (!pedir(i)) ++fallos;
    });
  for (auto& x : h) x.join();
  const double r = total / segundos(Reloj::now() - t0);
  if (fallos > 0) std::fprintf(stderr, "  (%d peticiones fallidas)\n", fallos.load());
  return r;
}

std::string direccion(int i) { return "10." + std::to_string(i / 65536 % 256) + "." + std::to_string(i / 256 % 256) + "." + std::to_string(i % 256); }

}  // namespace

int main(int argc, char** argv) {
  int hilos = 8, peticiones = 400;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string b = argv[i];
    if (b == "--hilos") hilos = std::stoi(argv[i + 1]);
    if (b == "--peticiones") peticiones = std::stoi(argv[i + 1]);
  }
  prueba::DirTemporal web, datos;
  web.escribir("reservar/index.html", std::string(900, ' ') + "<!doctype html><title>Reserva tu fiesta</title>");
  const auto puerto = prueba::puertoLibre();
  prueba::Proceso servidor({"--puerto", std::to_string(puerto), "--web", web.ruta().string(), "--datos",
                            datos.ruta().string(), "--proxies", "127.0.0.1"});
  if (!servidor.esperarPuerto(puerto)) {
    std::fprintf(stderr, "el servidor no arranca:\n%s\n", servidor.salida().c_str());
    return 1;
  }
  const auto c = prueba::crearCuenta(puerto, "banco@parque.es");
  json salas = json::array();
  for (int s = 0; s < 20; ++s) salas.push_back({{"id", "s" + std::to_string(s)}, {"capacidad", 10 + s}});
  const auto poner = [](const std::string& col, const std::string& id, const json& d, std::int64_t t = 0) {
    return json{{"op", "set"}, {"coleccion", col}, {"id", id}, {"d", d.dump()}, {"t", t}};
  };
  json ops = json::array({poner("config", "parque", {{"nombre", "Isla Cosmos"}}),
                          poner("config", "catalogo", {{"salas", salas}, {"paquetes", {{{"id", "p1"}, {"nombre", "Despegue"}, {"precio", 1200}}}}}),
                          poner("config", "ajustes", {{"web", {{"antelacion", 0}, {"hasta", 365},
                                                                {"franjas", json::array({json::array({"10:00", "12:00"}), json::array({"12:00", "14:00"}),
                                                                                          json::array({"17:00", "19:00"}), json::array({"19:00", "21:00"})})}}}})});
  // 300 parties over the next 90 days, in the rooms and slots the bookings use.
  const auto hoy = std::chrono::floor<std::chrono::days>(std::chrono::system_clock::now());
  const auto diaDe = [&](int n) {
    const std::chrono::year_month_day f{hoy + std::chrono::days(n)};
    char t[16];
    std::snprintf(t, sizeof t, "%04d-%02u-%02u", static_cast<int>(f.year()), static_cast<unsigned>(f.month()), static_cast<unsigned>(f.day()));
    return std::string(t);
  };
  for (int i = 0; i < 300; ++i) {
    const std::string id = "f" + std::to_string(i);
    const std::int64_t t = std::chrono::duration_cast<std::chrono::milliseconds>((hoy + std::chrono::days(2 + i % 88)).time_since_epoch()).count() + 17 * 3600000LL;
    ops.push_back(poner("fiestas", id, {{"id", id}, {"dia", diaDe(2 + i % 88)}, {"inicio", "17:00"}, {"fin", "19:00"}, {"sala", "s" + std::to_string(i % 20)},
                                        {"ninos", 12}, {"tutor", "Familia"}, {"tel", "600000000"}}, t));
  }
  if (prueba::post(puerto, "/parques/" + c.uid + "/lote", {{"ops", ops}}, c.token).estado != 200) return 1;

  const auto llamar = [&](const std::string& nombre, const json& data, int i) {
    return prueba::pedir(puerto, "POST", "/fn/" + nombre, json{{"data", data}}.dump(), {{"X-Forwarded-For", direccion(i)}}).estado == 200;
  };
  const double estatico = porSegundo(hilos, peticiones, [&](int) {
    return prueba::pedir(puerto, "GET", "/reservar/").estado == 200;
  });
  const double datosPs = porSegundo(hilos, peticiones, [&](int i) { return llamar("webDatos", {{"p", c.uid}, {"ninos", 12}}, i); });
  const double reservarPs = porSegundo(hilos, peticiones, [&](int i) {
    // Every booking its own day, slot and room: 365 days × 4 slots × 20 rooms.
    static const char* const INICIOS[] = {"10:00", "12:00", "17:00", "19:00"};
    return llamar("webReservar",
                  {{"p", c.uid}, {"clave", "banco" + std::to_string(i)}, {"cumpleaneros", {{{"nombre", "Lucas"}, {"edad", 6}}}},
                   {"dia", diaDe(1 + i % 360)}, {"inicio", INICIOS[i / 360 % 4]}, {"ninos", 12}, {"paquete", "p1"},
                   {"tutor", "Ana"}, {"tel", "612345678"}},
                  i);
  });
  std::printf("quelmo-servidor, loopback, %d clientes a la vez, %d peticiones cada medida, una conexión por petición\n\n", hilos, peticiones);
  std::printf("GET /reservar/ (archivo estático)   %8.0f peticiones/s\n", estatico);
  std::printf("webDatos (90 días, 20 salas)        %8.0f peticiones/s   %5.1f %% del estático\n", datosPs, 100 * datosPs / estatico);
  std::printf("webReservar (reserva guardada)      %8.0f peticiones/s   %5.1f %% del estático\n", reservarPs, 100 * reservarPs / estatico);
  return 0;
}
