// bench_creador: the maker's summary (`creador` action `resumen`) against the real binary over
// loopback, on a store filled beforehand with 1,000 parks (each with its park record and payment
// status), 500 error groups and 2,000 support conversations of three messages each.
//
//   bench_creador [--parques 1000] [--incidencias 500] [--consultas 2000] [--veces 20]
//
// The store is filled straight through the storage interface before the server starts (making a
// thousand accounts through the sign-up would measure password hashing instead). Prints the time
// of one summary (median, fastest and slowest of `--veces`, one after another, as the portal asks
// once a minute) and the size of the answer.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "almacen.h"
#include "cliente.h"
#include "cripto.h"
#include "proceso.h"

using nlohmann::json;
using Reloj = std::chrono::steady_clock;

namespace {
double ms(Reloj::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }
}  // namespace

int main(int argc, char** argv) {
  // Options are read as name and value pairs, so a last option without a value is ignored and an
  // unknown name is skipped together with its value. Each value goes through stoi before its name
  // is compared, so text that is not a number throws even for an unknown option.
  int parques = 1000, incidencias = 500, consultas = 2000, veces = 20;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string b = argv[i];
    const int v = std::stoi(argv[i + 1]);
    if (b == "--parques") parques = v;
    if (b == "--incidencias") incidencias = v;
    if (b == "--consultas") consultas = v;
    // At least one run, because the report reads the first, middle and last elements of tiempos.
    if (b == "--veces") veces = std::max(1, v);
  }
  quelmo::cripto::iniciar();
  prueba::DirTemporal web, datos;
  web.escribir("index.html", "<!doctype html>");

  // The inner block ends the life of this process's store handle before the server opens the same
  // folder. The fill time is taken after the block, so it includes closing the store.
  const auto t0 = Reloj::now();
  {
    auto almacen = quelmo::abrirAlmacenSqlite(datos.ruta());
    const std::int64_t ahora = std::chrono::duration_cast<std::chrono::milliseconds>(
                                   std::chrono::system_clock::now().time_since_epoch()).count();
    std::vector<std::string> uids;
    std::vector<std::vector<quelmo::Operacion>> ops;
    for (int p = 0; p < parques; ++p) {
      quelmo::Cuenta c;
      c.uid = quelmo::cripto::nuevoUid();
      c.correo = c.correoClave = "parque" + std::to_string(p) + "@parque.es";
      c.nombre = "Parque " + std::to_string(p);
      c.hash = "sin-clave";
      // Parks are created an hour apart and last active a minute apart. The LL suffix keeps the
      // product in 64 bits: with a 32-bit int, p = 597 would already overflow at 2,149,200,000.
      c.creado = ahora - p * 3600000LL;
      c.activo = ahora - p * 60000LL;
      almacen->crearCuenta(c);
      uids.push_back(c.uid);
      quelmo::Operacion parque, cobros;
      parque.coleccion = "config", parque.id = "parque";
      parque.d = json({{"nombre", c.nombre}, {"ciudad", "Valencia"}, {"ejemplo", p % 10 == 0}, {"aforo", 50}}).dump();
      cobros.coleccion = "estado", cobros.id = "cobros";
      // Multiples of 6 are also multiples of 3, so a park that is listo is also conectado. With
      // 1,000 parks that gives 334 conectado, 167 of them listo.
      cobros.d = json({{"conectado", p % 3 == 0}, {"listo", p % 6 == 0}}).dump();
      ops.push_back({parque, cobros});
    }
    // The parks' records in one transaction: one disk sync, not two thousand.
    const std::string sin;
    // Each entry holds pointers into uids and ops, so both vectors must be complete before this
    // loop; a later push_back could move their elements. Every entry shares sin, which has to live
    // until aplicarLotes returns.
    std::vector<quelmo::LoteDe> lotes;
    for (int p = 0; p < parques; ++p) lotes.push_back({&uids[p], &sin, &ops[p]});
    almacen->aplicarLotes(lotes, ahora);
    for (int i = 0; i < incidencias; ++i) {
      quelmo::Incidencia inc;
      inc.mensaje = "TypeError: no se puede leer «x» de undefined (" + std::to_string(i) + ")";
      inc.origen = i % 7 == 0 ? "servidor" : "programa";
      inc.donde = "caja.js:" + std::to_string(i) + ":9";
      inc.plataforma = "Windows";
      inc.version = "1.4.0";
      inc.ruta = "#/caja";
      inc.pila = std::string(600, 'p');
      // The message carries the index i, so each entry gets a different fingerprint and counts as
      // a group of its own.
      inc.huella = quelmo::cripto::huella(inc.mensaje).substr(0, 32);
      almacen->anotarIncidencia(inc, uids[i % uids.size()], ahora - i * 600000LL, 1000);
    }
    for (int k = 0; k < consultas; ++k) {
      quelmo::Consulta c;
      c.id = quelmo::cripto::aleatorio(12);
      // Every fifth conversation is tied to no account, though it still carries a park's email and
      // name. With the default 1,000 parks, k = 5 and k = 1005 both fall in that fifth, so park 5
      // owns none and 800 parks own two each.
      c.uid = k % 5 == 0 ? "" : uids[k % uids.size()];
      c.correo = "parque" + std::to_string(k % parques) + "@parque.es";
      c.parque = "Parque " + std::to_string(k % parques);
      c.asunto = "La impresora no saca el ticket " + std::to_string(k);
      c.estado = k % 3 == 0 ? "respondido" : "abierto";
      c.creado = c.actualizado = ahora - k * 60000LL;
      c.noLeidoQuelmo = k % 4 == 0;
      c.plataforma = "Windows";
      c.version = "1.4.0";
      c.tecnico = R"({"errores":[{"en":1,"mensaje":"fallo","donde":"a.js"}]})";
      for (int m = 0; m < 3; ++m)
        c.mensajes.push_back({m == 1 ? "quelmo" : "parque", c.creado + m, std::string(300, 'm')});
      almacen->crearConsulta(c);
    }
  }
  const double relleno = ms(Reloj::now() - t0);

  const auto puerto = prueba::puertoLibre();
  prueba::Proceso servidor({"--puerto", std::to_string(puerto), "--web", web.ruta().string(), "--datos",
                            datos.ruta().string(), "--creadores", "quelmo@studio.es"});
  if (!servidor.esperarPuerto(puerto)) {
    std::fprintf(stderr, "el servidor no arranca:\n%s\n", servidor.salida().c_str());
    return 1;
  }
  // The address must match the one given to --creadores above. This sign-up adds one account to
  // the filled store, hence parques + 1 in the report.
  const auto maker = prueba::crearCuenta(puerto, "quelmo@studio.es");
  // The account's own token is used only to ask for the portal token, which the timed requests
  // then send.
  const auto t = prueba::post(puerto, "/fn/creador", {{"data", {{"accion", "token"}}}}, maker.token);
  const std::string token = prueba::json(t)["result"].value("token", "");
  if (token.empty()) {
    std::fprintf(stderr, "sin token del portal: %s\n", t.cuerpo.c_str());
    return 1;
  }
  std::vector<double> tiempos;
  std::size_t bytes = 0;
  for (int i = 0; i < veces; ++i) {
    // There is no warm-up request, so first-time costs in the server count and can show up as the
    // maximum.
    const auto a = Reloj::now();
    const auto r = prueba::post(puerto, "/fn/creador", {{"data", {{"accion", "resumen"}}}}, token);
    tiempos.push_back(ms(Reloj::now() - a));
    // One failed answer ends the run, so a quick error reply never enters the figures.
    if (r.estado != 200) {
      std::fprintf(stderr, "resumen falló (%d): %s\n", r.estado, r.cuerpo.substr(0, 200).c_str());
      return 1;
    }
    bytes = r.cuerpo.size();
  }
  // The median, minimum and maximum are read by position. With 20 runs the median is element 10,
  // the upper of the two middle values, not their average.
  std::sort(tiempos.begin(), tiempos.end());
  std::printf("quelmo-servidor (SQLite), loopback: resumen del portal de creador con %d parques, %d grupos de "
              "errores y %d consultas (almacén rellenado en %.0f ms)\n\n",
              parques + 1, incidencias, consultas, relleno);
  std::printf("resumen   mediana %7.1f ms   mínimo %7.1f ms   máximo %7.1f ms   (%d veces)   respuesta %.1f MiB\n",
              tiempos[tiempos.size() / 2], tiempos.front(), tiempos.back(), veces, bytes / 1048576.0);
  return 0;
}
