// Callable functions at POST /fn/{nombre}: {"data": …} in, {"result": …} or
// {"error": {"message": key, "status": STATUS}} out. One table maps names to functions, so new
// ones (public booking data) plug in beside these; the online payments' three come from Cobros.
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "ajustes.h"
#include "almacen.h"
#include "cuentas.h"
#include "http.h"

namespace quelmo {

struct Llamada {
  std::optional<Identidad> quien;  // the signed-in account, when the call carried a token
  nlohmann::json data;
  std::string ip;
};

// A refusal of a function: STATUS (INVALID_ARGUMENT, FAILED_PRECONDITION, UNAUTHENTICATED,
// NOT_FOUND, RESOURCE_EXHAUSTED, INTERNAL) and the message key the program turns into a text.
struct FalloFuncion {
  std::string status;
  std::string message;
};

using Funcion = std::function<nlohmann::json(const Llamada&)>;

class Cobros;

class Funciones {
 public:
  // Without `cobros` the payment functions answer NOT_FOUND funcion.
  Funciones(Almacen& almacen, Cuentas& cuentas, const Ajustes& ajustes, Cobros* cobros = nullptr);
  std::vector<Ruta> rutas();
  // Another service's function under `nombre` (the public booking page's, for one).
  void agregar(const std::string& nombre, Funcion f) { tabla_[nombre] = std::move(f); }

 private:
  Almacen& almacen_;
  Cuentas& cuentas_;
  const Ajustes& ajustes_;
  Cobros* cobros_;
  std::map<std::string, Funcion> tabla_;

  Respuesta llamar(const Peticion& p);
  nlohmann::json reportarError(const Llamada& l);
  nlohmann::json soporteEnviar(const Llamada& l);
  nlohmann::json soporteMios(const Llamada& l);
};

// Notes a failure of the server's own as an error group of origin "servidor" (never throws).
void anotarDelServidor(Almacen& almacen, const std::string& donde, const std::string& mensaje, std::size_t maximo);

}  // namespace quelmo
