// The maker's backend: `POST /fn/creador`, the one function behind the creator portal and the
// administration site that embeds it.
//
// Who is a maker is the server's business only: an account whose e-mail is in --creadores, or one
// marked with the server binary's command `quelmo-servidor creador alta CORREO`. No request can
// make an account a maker.
//
// Two kinds of token reach this function. The administration site signs the maker in through the
// ordinary sign-in and trades that park session, once, for a portal token (`accion` "token"): a
// random 256-bit token of one hour, stored like a session but under a hash of its own domain, so a
// portal token is no park session (every park function refuses it) and a park session is no
// portal token (the portal's actions refuse it with `sin_permiso`). Every other action takes only
// a portal token of an account that is still a maker.
//
// Calls use the callable functions' envelope: {"data": {"accion": …}} in, {"result": …} or
// {"error": {"message": key, "status": STATUS}} out.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "ajustes.h"
#include "almacen.h"
#include "cuentas.h"
#include "http.h"

namespace quelmo {

class Cobros;

class Creador {
 public:
  static constexpr std::int64_t VIDA_TOKEN_MS = 3600LL * 1000;

  Creador(Almacen& almacen, Cuentas& cuentas, const Ajustes& ajustes, Cobros* cobros = nullptr);

  // POST /fn/creador: goes in the routing table before the other functions' "/fn/:nombre".
  std::vector<Ruta> rutas();

  // The summary the portal shows (the action `resumen`).
  nlohmann::json resumen();

 private:
  Almacen& almacen_;
  Cuentas& cuentas_;
  const Ajustes& ajustes_;
  Cobros* cobros_;

  Respuesta llamar(const Peticion& p);
  nlohmann::json token(const Peticion& p);
  Cuenta maker(const Peticion& p);  // the maker a portal token belongs to; throws sin_sesion / sin_permiso
  bool esCreador(const Cuenta& c);
};

// The hash a portal token is stored under: another domain than a park session's.
std::string huellaTokenCreador(const std::string& token);

// Marks (alta) or unmarks (baja) an account as a maker in a store.
bool marcarCreador(Almacen& almacen, const std::string& uid, bool creador);
bool esCreadorMarcado(Almacen& almacen, const std::string& uid);

// `quelmo-servidor creador alta|baja CORREO [opciones]`: the exit status; messages go to
// stdout/stderr.
int ordenCreador(const std::vector<std::string>& args, const LectorEntorno& entorno,
                 const std::filesystem::path& ejecutable);

}  // namespace quelmo
