// bench_servidor: load figures of quelmo-servidor over loopback, against the real binary started
// as a child process with a fresh data folder (so the figures include SQLite with WAL and
// synchronous=FULL on this machine's disk, or PostgreSQL with synchronous_commit on).
//
//   bench_servidor [--oyentes 200] [--rondas 100] [--almacen sqlite|postgresql|postgresql2|todos]
//
// --almacen picks the store: SQLite (the default), PostgreSQL with one server, PostgreSQL with two
// servers on one database (writes and listeners split over both, so half the devices hear each
// write through LISTEN/NOTIFY), or the three one after another with a table side by side at the
// end. PostgreSQL needs QUELMO_PRUEBA_POSTGRESQL, the address file of a private cluster:
//   scripts/postgresql.sh arrancar /tmp/quelmo-pg
//   QUELMO_PRUEBA_POSTGRESQL=/tmp/quelmo-pg/conexion build/nativo/bench/servidor/bench_servidor --almacen todos
//   scripts/postgresql.sh parar /tmp/quelmo-pg
//
// Prints, for each store:
//   - writes per second: one-document batches over HTTP one after another; over one WebSocket
//     pipelined; over 8 sockets at once; and documents per second in batches of 450;
//   - a batch of 450 "sumar" on stored records against a batch of 450 "set" (p50 of 10 each);
//   - fan-out latency: one device writes, N devices of the park listen; time from sending the
//     write to each listener's arrival, p50/p99 over all arrivals (with two servers, also for the
//     devices on the other server alone);
//   - memory per connected device: growth of the server's resident memory with N signed-in
//     sockets each listening to three collections, divided by N. The growth includes glibc's
//     per-thread malloc arenas first touched by the burst of connections; run with
//     MALLOC_ARENA_MAX=1 to see the sockets' own share.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <utility>
#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>
#include <nlohmann/json.hpp>

#include "almacen_prueba.h"
#include "cliente.h"
#include "proceso.h"

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;
using nlohmann::json;
using Reloj = std::chrono::steady_clock;
using prueba::ClienteWs;
using prueba::conPostgresql;
using prueba::entornoAlmacen;
using prueba::crearCuenta;
using prueba::CuentaPrueba;
using prueba::DirTemporal;
using prueba::post;
using prueba::Proceso;
using prueba::puertoLibre;

namespace {

double segundos(Reloj::duration d) { return std::chrono::duration<double>(d).count(); }

long rssKiB(int pid) {
  std::ifstream f("/proc/" + std::to_string(pid) + "/status");
  std::string l;
  while (std::getline(f, l))
    if (l.rfind("VmRSS:", 0) == 0) return std::stol(l.substr(6));
  return -1;
}

json opVenta(const std::string& id, std::int64_t t) {
  return {{"op", "set"}, {"coleccion", "ventas"}, {"id", id},
          {"d", "{\"id\":\"" + id + "\",\"total\":1250,\"metodo\":\"efectivo\",\"lineas\":[{\"n\":\"Entrada 1h\",\"p\":1250}]}"},
          {"t", t}};
}

std::int64_t microsAhora() {
  return std::chrono::duration_cast<std::chrono::microseconds>(Reloj::now().time_since_epoch()).count();
}

// N listening sockets read by one thread with asynchronous reads.
struct Oyentes {
  struct Uno {
    websocket::stream<beast::tcp_stream> ws;
    beast::flat_buffer buf;
    bool ajeno = false;
    explicit Uno(asio::io_context& ioc) : ws(ioc) {}
  };
  asio::io_context ioc;
  std::vector<std::unique_ptr<Uno>> todos;
  std::vector<double> latenciasMs;
  std::vector<double> ajenasMs;  // arrivals at devices on another server than the writer's
  std::mutex m;

  void conectar(std::uint16_t puerto, const CuentaPrueba& c, int n, bool ajenos = false) {
    for (int i = 0; i < n; ++i) {
      auto u = std::make_unique<Uno>(ioc);
      u->ajeno = ajenos;
      beast::get_lowest_layer(u->ws).connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), puerto));
      u->ws.handshake("127.0.0.1", "/ws");
      auto escribir = [&](const json& j) { u->ws.write(asio::buffer(j.dump())); };
      auto leer = [&] {
        u->buf.consume(u->buf.size());
        u->ws.read(u->buf);
        return json::parse(beast::buffers_to_string(u->buf.data()));
      };
      escribir({{"tipo", "hola"}, {"token", c.token}});
      leer();
      for (const char* col : {"ventas", "dentro", "fiestas"}) {
        escribir({{"tipo", "escuchar"}, {"id", col}, {"parque", c.uid}, {"coleccion", col}, {"desde", 0}});
        leer();
      }
      u->buf.consume(u->buf.size());
      todos.push_back(std::move(u));
    }
  }
  void leerSiempre(Uno& u) {
    u.ws.async_read(u.buf, [this, &u](beast::error_code ec, std::size_t) {
      if (ec) return;
      auto llegada = microsAhora();
      auto j = json::parse(beast::buffers_to_string(u.buf.data()), nullptr, false);
      u.buf.consume(u.buf.size());
      if (j.is_object() && j["tipo"] == "cambio")
        for (const auto& d : j["docs"]) {
          auto enviado = json::parse(d["d"].get<std::string>())["enviado"].get<std::int64_t>();
          std::lock_guard<std::mutex> l(m);
          latenciasMs.push_back((llegada - enviado) / 1000.0);
          if (u.ajeno) ajenasMs.push_back((llegada - enviado) / 1000.0);
        }
      leerSiempre(u);
    });
  }
};

double percentil(std::vector<double> v, double p) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[std::min(v.size() - 1, static_cast<std::size_t>(p * (v.size() - 1) + 0.5))];
}

struct Cifras {
  std::string almacen;
  double http = 0, ws1 = 0, ws8 = 0, docs450 = 0, set450 = 0, sumar450 = 0;
  double p50 = 0, p99 = 0, ajenasP50 = 0, ajenasP99 = 0;
  std::size_t llegadas = 0, esperadas = 0;
};

// One run against one store. `instancias`: 1, or 2 servers on one PostgreSQL database.
Cifras medir(const std::string& nombre, bool postgresql, int instancias, int nOyentes, int rondas) {
  Cifras cifras;
  cifras.almacen = nombre;
  DirTemporal web, datos;
  web.escribir("index.html", "<!doctype html>");
  // A schema of its own in the cluster, named after the data folder.
  const std::vector<std::string> entorno = postgresql ? entornoAlmacen(datos.ruta()) : std::vector<std::string>{};
  std::vector<std::unique_ptr<DirTemporal>> carpetas;
  std::vector<std::unique_ptr<Proceso>> servidores;
  std::vector<std::uint16_t> puertos;
  for (int s = 0; s < instancias; ++s) {
    carpetas.push_back(std::make_unique<DirTemporal>());
    puertos.push_back(puertoLibre());
    // All the listening devices are one park here, far past the few sockets a real park holds.
    servidores.push_back(std::make_unique<Proceso>(
        std::vector<std::string>{"--puerto", std::to_string(puertos.back()), "--web", web.ruta().string(), "--datos",
                                 (s == 0 ? datos.ruta() : carpetas.back()->ruta()).string(), "--limite-cuerpo",
                                 "8388608", "--conexiones-por-cuenta", std::to_string(nOyentes + 16)},
        entorno));
    if (!servidores.back()->esperarPuerto(puertos.back())) {
      std::fprintf(stderr, "el servidor no arranca:\n%s\n", servidores.back()->salida().c_str());
      std::exit(1);
    }
  }
  Proceso& servidor = *servidores.front();
  const auto puerto = puertos.front();
  // With two servers, the n-th socket goes to the other server every second time.
  auto puertoDe = [&](int n) { return puertos[static_cast<std::size_t>(n) % puertos.size()]; };
  auto c = crearCuenta(puerto, "bench@parque.es");
  const std::string ruta = "/parques/" + c.uid + "/lote";

  std::printf("quelmo-servidor, loopback, %s\n\n", nombre.c_str());

  // 1. One-document batches over HTTP, one after another.
  {
    const int n = 200;
    auto t0 = Reloj::now();
    for (int i = 0; i < n; ++i)
      post(puertoDe(i), ruta, {{"ops", json::array({opVenta("h" + std::to_string(i), i)})}}, c.token);
    cifras.http = n / segundos(Reloj::now() - t0);
    std::printf("HTTP, lotes de 1 documento seguidos:      %8.0f escrituras/s\n", cifras.http);
  }
  // 2. One socket, pipelined; then 8 sockets (split over the servers).
  auto pipelined = [&](int sockets, int porSocket, const std::string& prefijo) {
    std::vector<std::thread> hilos;
    auto t0 = Reloj::now();
    for (int s = 0; s < sockets; ++s)
      hilos.emplace_back([&, s] {
        ClienteWs ws(puertoDe(s));
        ws.saludar(c.token);
        for (int i = 0; i < porSocket; ++i)
          ws.enviar({{"tipo", "lote"}, {"parque", c.uid}, {"etiqueta", prefijo + std::to_string(s) + "-" + std::to_string(i)},
                     {"ops", json::array({opVenta(prefijo + std::to_string(s) + "-" + std::to_string(i), i)})}});
        for (int i = 0; i < porSocket; ++i) ws.esperar("confirmado", "", std::chrono::milliseconds(60000));
      });
    for (auto& h : hilos) h.join();
    return sockets * porSocket / segundos(Reloj::now() - t0);
  };
  cifras.ws1 = pipelined(1, 300, "w");
  std::printf("WebSocket, 1 conexión, lotes de 1 seguidos: %8.0f escrituras/s\n", cifras.ws1);
  cifras.ws8 = pipelined(8, 60, "x");
  std::printf("WebSocket, 8 conexiones a la vez:         %8.0f escrituras/s\n", cifras.ws8);
  // 3. Big batches (an import).
  {
    const int lotes = 10;
    auto t0 = Reloj::now();
    for (int b = 0; b < lotes; ++b) {
      json ops = json::array();
      for (int i = 0; i < 450; ++i) ops.push_back(opVenta("g" + std::to_string(b) + "-" + std::to_string(i), i));
      post(puertoDe(b), ruta, {{"ops", ops}}, c.token);
    }
    cifras.docs450 = lotes * 450 / segundos(Reloj::now() - t0);
    std::printf("HTTP, lotes de 450 documentos:            %8.0f documentos/s\n", cifras.docs450);
  }
  // 3b. A batch of 450 "sumar" on stored records against a batch of 450 "set" of the same
  // records: what reading, merging and writing back each record costs.
  {
    const int lotes = 10;
    auto medirLotes = [&](auto operacion) {
      std::vector<double> ms;
      for (int b = 0; b < lotes; ++b) {
        json ops = json::array();
        for (int i = 0; i < 450; ++i) ops.push_back(operacion("s" + std::to_string(i), b));
        auto t0 = Reloj::now();
        auto r = post(puertoDe(b), ruta, {{"ops", ops}}, c.token);
        ms.push_back(segundos(Reloj::now() - t0) * 1000);
        if (r.estado != 200) std::fprintf(stderr, "lote rechazado: %s\n", r.cuerpo.c_str());
      }
      return ms;
    };
    auto puestos = medirLotes([](const std::string& id, int b) {
      return json{{"op", "set"}, {"coleccion", "familias"}, {"id", id},
                  {"d", json({{"id", id}, {"nombre", "Familia " + id}, {"puntos", b}, {"bonoEntradas", 10}}).dump()},
                  {"t", b}};
    });
    auto sumas = medirLotes([](const std::string& id, int) {
      return json{{"op", "sumar"}, {"coleccion", "familias"}, {"id", id},
                  {"campos", {{"puntos", 12}, {"bonoEntradas", -1}}}};
    });
    cifras.set450 = percentil(puestos, 0.5);
    cifras.sumar450 = percentil(sumas, 0.5);
    std::printf("HTTP, lote de 450 «set»:   p50 %6.1f ms  (%8.0f documentos/s)\n", cifras.set450,
                450 / cifras.set450 * 1000);
    std::printf("HTTP, lote de 450 «sumar»: p50 %6.1f ms  (%8.0f documentos/s)\n\n", cifras.sumar450,
                450 / cifras.sumar450 * 1000);
  }

  // 4. Memory per connected device (on the first server; with two, half the devices are there).
  const long antes = rssKiB(servidor.pid());
  Oyentes oyentes;
  for (int i = 0; i < nOyentes; ++i) oyentes.conectar(puertoDe(i), c, 1, puertoDe(i) != puerto);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  const long despues = rssKiB(servidor.pid());
  const int locales = (nOyentes + instancias - 1) / instancias;
  std::printf("Memoria del servidor: %ld KiB antes, %ld KiB con %d dispositivos escuchando 3 colecciones\n", antes,
              despues, locales);
  std::printf("Memoria por dispositivo conectado:        %8.1f KiB\n\n", double(despues - antes) / locales);

  // 5. Fan-out latency; the writer is on the first server.
  for (auto& u : oyentes.todos) oyentes.leerSiempre(*u);
  std::thread lector([&] { oyentes.ioc.run(); });
  {
    ClienteWs escritor(puerto);
    escritor.saludar(c.token);
    for (int r = 0; r < rondas; ++r) {
      const std::string id = "f" + std::to_string(r);
      json op = {{"op", "set"}, {"coleccion", "ventas"}, {"id", id},
                 {"d", json({{"id", id}, {"total", 1250}, {"enviado", microsAhora()}}).dump()}, {"t", 1000 + r}};
      escritor.enviar({{"tipo", "lote"}, {"parque", c.uid}, {"etiqueta", id}, {"ops", json::array({op})}});
      escritor.esperar("confirmado", id, std::chrono::milliseconds(30000));
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }
  // Let the last arrivals come in.
  auto fin = Reloj::now() + std::chrono::seconds(10);
  while (Reloj::now() < fin) {
    {
      std::lock_guard<std::mutex> l(oyentes.m);
      if (oyentes.latenciasMs.size() >= static_cast<std::size_t>(nOyentes * rondas)) break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  oyentes.ioc.stop();
  lector.join();
  cifras.llegadas = oyentes.latenciasMs.size();
  cifras.esperadas = static_cast<std::size_t>(nOyentes) * rondas;
  cifras.p50 = percentil(oyentes.latenciasMs, 0.5);
  cifras.p99 = percentil(oyentes.latenciasMs, 0.99);
  std::printf("Difusión a %d dispositivos, %d escrituras: %zu llegadas de %d\n", nOyentes, rondas,
              oyentes.latenciasMs.size(), nOyentes * rondas);
  std::printf("Latencia escritura → llegada:  p50 %.1f ms   p99 %.1f ms   máx %.1f ms\n", cifras.p50, cifras.p99,
              percentil(oyentes.latenciasMs, 1.0));
  if (instancias > 1) {
    cifras.ajenasP50 = percentil(oyentes.ajenasMs, 0.5);
    cifras.ajenasP99 = percentil(oyentes.ajenasMs, 0.99);
    std::printf("  en el otro servidor (%zu llegadas):  p50 %.1f ms   p99 %.1f ms\n", oyentes.ajenasMs.size(),
                cifras.ajenasP50, cifras.ajenasP99);
  }
  std::printf("\n");
  for (auto& s : servidores) {
    s->senal(15);
    s->esperar();
  }
  return cifras;
}

}  // namespace

int main(int argc, char** argv) {
  int nOyentes = 200, rondas = 100;
  std::string almacen = "sqlite";
  for (int i = 1; i + 1 < argc; i += 2) {
    std::string b = argv[i];
    if (b == "--oyentes") nOyentes = std::stoi(argv[i + 1]);
    if (b == "--rondas") rondas = std::stoi(argv[i + 1]);
    if (b == "--almacen") almacen = argv[i + 1];
  }
  const bool todos = almacen == "todos";
  if (!todos && almacen != "sqlite" && almacen != "postgresql" && almacen != "postgresql2") {
    std::fprintf(stderr, "--almacen tiene que ser sqlite, postgresql, postgresql2 o todos\n");
    return 2;
  }
  if ((todos || almacen != "sqlite") && !conPostgresql()) {
    std::fprintf(stderr, "Para PostgreSQL hace falta QUELMO_PRUEBA_POSTGRESQL (el archivo conexion de "
                         "scripts/postgresql.sh arrancar CARPETA)\n");
    return 2;
  }
  std::vector<Cifras> todas;
  if (todos || almacen == "sqlite")
    todas.push_back(medir("SQLite WAL synchronous=FULL", false, 1, nOyentes, rondas));
  if (todos || almacen == "postgresql")
    todas.push_back(medir("PostgreSQL, 1 servidor", true, 1, nOyentes, rondas));
  if (todos || almacen == "postgresql2")
    todas.push_back(medir("PostgreSQL, 2 servidores sobre la misma base", true, 2, nOyentes, rondas));
  if (todas.size() > 1) {
    std::printf("%-46s %8s %8s %8s %9s %9s %9s %9s %9s\n", "almacén", "HTTP/s", "WS1/s", "WS8/s", "docs/s",
                "450set", "450sumar", "difus50", "difus99");
    for (const auto& c : todas)
      std::printf("%-46s %8.0f %8.0f %8.0f %9.0f %7.1fms %7.1fms %7.1fms %7.1fms\n", c.almacen.c_str(), c.http,
                  c.ws1, c.ws8, c.docs450, c.set450, c.sumar450, c.p50, c.p99);
    const Cifras& base = todas.front();
    for (std::size_t i = 1; i < todas.size(); ++i)
      std::printf("%s frente a %s: escrituras WS8 ×%.2f, difusión p50 ×%.2f\n", todas[i].almacen.c_str(),
                  base.almacen.c_str(), todas[i].ws8 / base.ws8, todas[i].p50 / base.p50);
  }
  return 0;
}
