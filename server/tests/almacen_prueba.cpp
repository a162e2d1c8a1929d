/*
 * Picks the store for a test from one environment variable and, for PostgreSQL, prepares its
 * schema. almacenDePrueba does the work, with the address read by direccionPostgresql;
 * abrirAlmacen and entornoAlmacen hand its result to a store in this process or to a child, so
 * both reach the same schema for the same folder.
 */
#include "almacen_prueba.h"

#include <libpq-fe.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <stdexcept>

namespace prueba {

bool conPostgresql() {
  const char* v = std::getenv("QUELMO_PRUEBA_POSTGRESQL");
  return v && *v;
}

std::string direccionPostgresql() {
  const char* archivo = std::getenv("QUELMO_PRUEBA_POSTGRESQL");
  if (!archivo || !*archivo)
    throw std::runtime_error("QUELMO_PRUEBA_POSTGRESQL no dice dónde está el archivo con la dirección del clúster");
  std::ifstream f(archivo);
  std::string direccion;
  std::getline(f, direccion);
  if (direccion.empty())
    throw std::runtime_error(std::string("No hay dirección de PostgreSQL en ") + archivo +
                             " (¿arrancó scripts/postgresql.sh?)");
  return direccion;
}

std::string almacenDePrueba(const std::filesystem::path& datos) {
  if (!conPostgresql()) return "";
  const std::string base = direccionPostgresql();
  char nombre[32];
  // The name comes from the normalised path, so "a/./b" and "a/b" share a schema. It takes 7 + 16
  // characters and a NUL, within the 32 available.
  std::snprintf(nombre, sizeof nombre, "prueba_%016zx", std::hash<std::string>{}(datos.lexically_normal().string()));
  PGconn* c = PQconnectdb(base.c_str());
  if (PQstatus(c) != CONNECTION_OK) {
    // The message belongs to the connection, so it is copied before PQfinish frees it.
    std::string e = PQerrorMessage(c);
    PQfinish(c);
    throw std::runtime_error("No se puede conectar con el PostgreSQL de las pruebas: " + e);
  }
  PQsetNoticeProcessor(c, [](void*, const char*) {}, nullptr);
  char* id = PQescapeIdentifier(c, nombre, std::char_traits<char>::length(nombre));
  const std::string sql = std::string("CREATE SCHEMA IF NOT EXISTS ") + id;
  PQfreemem(id);
  PGresult* r = PQexec(c, sql.c_str());
  const bool bien = PQresultStatus(r) == PGRES_COMMAND_OK;
  std::string e = bien ? "" : PQerrorMessage(c);
  PQclear(r);
  PQfinish(c);
  // Two servers on one folder at once may both create it: the loser's "already exists" is fine.
  if (!bien && e.find("already exists") == std::string::npos && e.find("ya existe") == std::string::npos)
    throw std::runtime_error("No se puede crear el esquema de la prueba: " + e);
  // "%3D" is "=" encoded for the address; the server then receives -csearch_path=nombre, and
  // unqualified table names resolve in that schema.
  return base + "?options=-csearch_path%3D" + nombre;
}

std::unique_ptr<quelmo::Almacen> abrirAlmacen(const std::filesystem::path& datos) {
  return quelmo::abrirAlmacen(almacenDePrueba(datos), datos);
}

std::vector<std::string> entornoAlmacen(const std::filesystem::path& datos) {
  const std::string a = almacenDePrueba(datos);
  if (a.empty()) return {};
  return {"QUELMO_ALMACEN=" + a};
}

}  // namespace prueba
