/*
 * Turns the argument list and the environment's cloud address into one Opciones, or into nothing
 * plus an error text. A single pass reads the arguments from left to right; checks that depend on
 * the whole line wait until it ends. The cloud address goes last through leerNube, whichever
 * source gave it, so o.nube holds an origin and not the raw text.
 */
#include "opciones.h"

#include "configuracion.h"

namespace escritorio {

const char* const AYUDA =
    "Uso: quelmo-escritorio [--nube URL]\n"
    "  --nube URL   servidor de la nube del parque (también QUELMO_NUBE;\n"
    "               por defecto http://127.0.0.1:8080)\n"
    "  --version    muestra la versión\n"
    "  --ayuda      muestra esta ayuda\n";

std::optional<Opciones> leerOpciones(const std::vector<std::string>& argumentos,
                                     const char* nubeDelEntorno, std::string& error) {
  Opciones o;
  std::optional<std::string> nube;
  bool opcionDePrueba = false;
  for (std::size_t i = 0; i < argumentos.size(); ++i) {
    const std::string& a = argumentos[i];
    // Takes the next argument as the value and moves i past it, so the loop does not read it as an
    // option.
    auto valor = [&](std::string& destino) {
      if (i + 1 >= argumentos.size() || argumentos[i + 1].empty()) {
        error = "falta el valor de " + a;
        return false;
      }
      destino = argumentos[++i];
      return true;
    };
    if (a == "--nube") {
      std::string v;
      if (!valor(v)) return std::nullopt;
      // A repeated --nube overwrites the earlier one.
      nube = v;
    } else if (a == "--pruebas") {
      o.pruebas = true;
    } else if (a == "--registro-abridor") {
      if (!valor(o.registroAbridor)) return std::nullopt;
      opcionDePrueba = true;
    } else if (a == "--impresion-archivo") {
      if (!valor(o.impresionArchivo)) return std::nullopt;
      opcionDePrueba = true;
    } else if (a == "--ayuda" || a == "--help" || a == "-h") {
      o.ayuda = true;
    } else if (a == "--version") {
      o.version = true;
    } else {
      error = "opción desconocida: " + a;
      return std::nullopt;
    }
  }
  // Checked after the loop so that --pruebas may also follow the options that need it.
  if (opcionDePrueba && !o.pruebas) {
    error = "--registro-abridor e --impresion-archivo solo valen con --pruebas";
    return std::nullopt;
  }
  // The option wins over the environment, and an empty variable counts as unset.
  if (!nube && nubeDelEntorno && *nubeDelEntorno) nube = nubeDelEntorno;
  std::string motivo;
  std::optional<std::string> origen = leerNube(nube.value_or(std::string(NUBE_POR_DEFECTO)), motivo);
  if (!origen) {
    error = motivo;
    return std::nullopt;
  }
  o.nube = *origen;
  return o;
}

}  // namespace escritorio
