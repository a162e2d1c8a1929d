// The store the server tests run against. By default SQLite in each test's data folder; when
// QUELMO_PRUEBA_POSTGRESQL names the address file of a private cluster (scripts/postgresql.sh
// writes it), every data folder gets a PostgreSQL schema of its own in that cluster instead, so
// the same tests run against both stores.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "almacen.h"

namespace prueba {

bool conPostgresql();
// The cluster's address (postgresql://…); fails the calling test when there is none.
std::string direccionPostgresql();
// The --almacen value for a server on `datos`: "" for SQLite, else the address of the folder's
// own schema (created the first time).
std::string almacenDePrueba(const std::filesystem::path& datos);
// The store a server on `datos` uses, opened alongside it.
std::unique_ptr<quelmo::Almacen> abrirAlmacen(const std::filesystem::path& datos);
// Environment for a quelmo-servidor child process on `datos` (the address never goes in a flag).
std::vector<std::string> entornoAlmacen(const std::filesystem::path& datos);

}  // namespace prueba
