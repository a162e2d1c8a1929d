/*
 * Turns the cloud address a person configures into a normalised origin, and that origin into the
 * pages' content policy. leerNube does all the checking; construirConfiguracion and
 * politicaDeContenido take its result as it comes, so it has to run first. Separately,
 * ejecutarConPilaGrande lends a task a thread with a chosen stack size and blocks until the task
 * ends.
 */
#include "configuracion.h"

#include <pthread.h>

#include <cctype>

namespace escritorio {

namespace {

std::string minusculas(std::string_view s) {
  std::string r(s);
  // tolower is undefined for negative values other than EOF, which a plain char can hold for bytes
  // above 127.
  for (char& c : r) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return r;
}

// Looks only at the characters, so an IPv4 address passes as a name too. A space, a semicolon or
// an "@" is refused.
bool esNombreDeServidor(std::string_view h) {
  if (h.empty() || h.front() == '.' || h.front() == '-') return false;
  for (char c : h) {
    if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '-')) return false;
  }
  return true;
}

bool esIPv6EntreCorchetes(std::string_view h) {
  // Four is the shortest possible form, "[::]".
  if (h.size() < 4 || h.front() != '[' || h.back() != ']') return false;
  for (char c : h.substr(1, h.size() - 2)) {
    if (!(std::isxdigit(static_cast<unsigned char>(c)) || c == ':' || c == '.')) return false;
  }
  return true;
}

bool esPuerto(std::string_view p) {
  // At most five digits, so the sum below stays under 100000 and cannot overflow; the range check
  // then refuses 0 and 65536.
  if (p.empty() || p.size() > 5) return false;
  long valor = 0;
  for (char c : p) {
    if (!std::isdigit(static_cast<unsigned char>(c))) return false;
    valor = valor * 10 + (c - '0');
  }
  return valor >= 1 && valor <= 65535;
}

}  // namespace

std::optional<std::string> leerNube(std::string_view texto, std::string& error) {
  const std::string t = minusculas(texto);
  std::string_view resto(t);
  std::string esquema;
  if (resto.starts_with("http://")) {
    esquema = "http";
  } else if (resto.starts_with("https://")) {
    esquema = "https";
  } else {
    error = "la dirección de la nube debe empezar por http:// o https://";
    return std::nullopt;
  }
  // The 3 is the length of "://".
  resto.remove_prefix(esquema.size() + 3);
  const std::size_t fin = resto.find_first_of("/?#");
  std::string_view autoridad = resto.substr(0, fin);
  const std::string_view cola = fin == std::string_view::npos ? std::string_view{} : resto.substr(fin);
  if (!cola.empty() && cola != "/") {
    error = "la dirección de la nube no puede llevar ruta, consulta ni fragmento";
    return std::nullopt;
  }
  std::string_view servidor = autoridad, puerto;
  // Brackets are handled first because an IPv6 address has colons of its own: "[::1]:8080" gives
  // the server "[::1]" and the port "8080".
  if (autoridad.starts_with("[")) {
    const std::size_t cierre = autoridad.find(']');
    if (cierre == std::string_view::npos) {
      error = "la dirección de la nube tiene un servidor no válido";
      return std::nullopt;
    }
    servidor = autoridad.substr(0, cierre + 1);
    std::string_view tras = autoridad.substr(cierre + 1);
    if (!tras.empty()) {
      if (tras.front() != ':') {
        error = "la dirección de la nube tiene un servidor no válido";
        return std::nullopt;
      }
      puerto = tras.substr(1);
      if (puerto.empty()) puerto = "-";  // "host:" with no number is not a port
    }
  } else if (const std::size_t dos = autoridad.rfind(':'); dos != std::string_view::npos) {
    // Without brackets the last colon splits: a bare "::1" leaves ":" as the server, which the
    // name check refuses.
    servidor = autoridad.substr(0, dos);
    puerto = autoridad.substr(dos + 1);
    if (puerto.empty()) puerto = "-";
  }
  const bool servidorBueno =
      servidor.starts_with("[") ? esIPv6EntreCorchetes(servidor) : esNombreDeServidor(servidor);
  if (!servidorBueno) {
    error = "la dirección de la nube tiene un servidor no válido";
    return std::nullopt;
  }
  // An empty `puerto` means none was given; the "-" set above stands for a colon with nothing
  // after it and fails here.
  if (!puerto.empty() && !esPuerto(puerto)) {
    error = "el puerto de la dirección de la nube no es válido";
    return std::nullopt;
  }
  std::string origen = esquema + "://" + std::string(servidor);
  if (!puerto.empty()) origen += ":" + std::string(puerto);
  return origen;
}

std::string politicaDeContenido(std::string_view nube) {
  // The cloud client uses both plain requests and a WebSocket for live changes.
  std::string socket;
  if (nube.starts_with("https://")) {
    socket = "wss://" + std::string(nube.substr(8));
  } else if (nube.starts_with("http://")) {
    socket = "ws://" + std::string(nube.substr(7));
  }
  std::string connect = "connect-src 'self'";
  if (!nube.empty()) connect += " " + std::string(nube);
  if (!socket.empty()) connect += " " + socket;
  return "default-src 'self'; "
         "img-src 'self' data:; "
         "style-src 'self' 'unsafe-inline'; "
         "font-src 'self'; "
         "script-src 'self' 'wasm-unsafe-eval'; " +
         connect;
}

Configuracion construirConfiguracion(std::string nube) {
  Configuracion c;
  c.nube = std::move(nube);
  // Reads `c.nube`, since the parameter has already been moved from.
  c.politica = politicaDeContenido(c.nube);
  return c;
}

namespace {
void* correrTarea(void* tarea) {
  (*static_cast<const std::function<void()>*>(tarea))();
  return nullptr;
}
}  // namespace

bool ejecutarConPilaGrande(std::size_t pila, const std::function<void()>& tarea) {
  pthread_attr_t atributos;
  if (pthread_attr_init(&atributos) != 0) return false;
  pthread_t hilo;
  // If the system refuses the stack size, no thread is created and the task never runs.
  const bool creado =
      pthread_attr_setstacksize(&atributos, pila) == 0 &&
      pthread_create(&hilo, &atributos, correrTarea,
                     const_cast<void*>(static_cast<const void*>(&tarea))) == 0;
  // Needed on both paths; a thread already created is not affected by it.
  pthread_attr_destroy(&atributos);
  if (!creado) return false;
  // The thread holds only a pointer to the caller's `tarea`, so returning before it ends could
  // leave that pointer dangling.
  pthread_join(hilo, nullptr);
  return true;
}

}  // namespace escritorio
