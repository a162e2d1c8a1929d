/*
 * Runs named functions called by POST with JSON. llamar reads the body, verifies a token if there
 * is one, finds the name in tabla_ and wraps the result, or the refusal thrown, in the reply. The
 * functions here check their data first; the two that write then count recent attempts in the
 * store, so an invalid call uses up none of its caller's allowance. tabla_ is read without a lock,
 * so agregar has to be called before requests are served on several threads.
 */
#include "funciones.h"

#include "cobros.h"
#include "cripto.h"
#include "registro.h"
#include "tiempo.h"

namespace quelmo {

namespace {

// A status without a row here answers 500, so a function added through agregar that refuses with a
// new status needs its own row.
unsigned estadoHttp(const std::string& status) {
  static const std::map<std::string, unsigned> TABLA = {
      {"INVALID_ARGUMENT", 400}, {"FAILED_PRECONDITION", 400}, {"UNAUTHENTICATED", 401}, {"PERMISSION_DENIED", 403},
      {"NOT_FOUND", 404},        {"RESOURCE_EXHAUSTED", 429}, {"INTERNAL", 500},
  };
  auto it = TABLA.find(status);
  return it == TABLA.end() ? 500 : it->second;
}

Respuesta respuestaError(const FalloFuncion& f) {
  return respuestaJson({{"error", {{"message", f.message}, {"status", f.status}}}}, estadoHttp(f.status));
}

// Loose text field of the program's data: text as it is, numbers and booleans written out,
// anything else empty. Cut to `maximo` characters.
std::string texto(const nlohmann::json& j, const char* nombre, std::size_t maximo) {
  // On a value that is not an object find gives end(), so that reads as empty too. A number 42
  // becomes "42" and true becomes "true".
  auto it = j.find(nombre);
  if (it == j.end() || it->is_null() || it->is_object() || it->is_array()) return "";
  std::string s = it->is_string() ? it->get<std::string>() : it->dump();
  return cortarUtf8(s, maximo);
}

// Thrown by functions that need an account and also sent by llamar for a refused token, so the
// program sees one answer for both.
const FalloFuncion SIN_SESION{"UNAUTHENTICATED", "sin_sesion"};

// Support messages allowed per account (or client address without account) in a minute.
constexpr int SOPORTE_POR_MINUTO = 3;
constexpr std::int64_t SOPORTE_VENTANA_MS = 60 * 1000;
// Counted in characters, not bytes, as cortarUtf8 does.
constexpr std::size_t MENSAJE_MAXIMO = 4000;

// Error reports allowed per client address, and per account, in a minute. Anyone may report
// without an account, and each report is a write to disk.
constexpr int ERRORES_POR_MINUTO = 20;
constexpr std::int64_t ERRORES_VENTANA_MS = 60 * 1000;

}  // namespace

Funciones::Funciones(Almacen& almacen, Cuentas& cuentas, const Ajustes& ajustes, Cobros* cobros)
    : almacen_(almacen), cuentas_(cuentas), ajustes_(ajustes), cobros_(cobros) {
  // The lambdas hold `this`, so the object must stay at its address for as long as its table or
  // routes are in use.
  tabla_ = {
      {"reportarError", [this](const Llamada& l) { return reportarError(l); }},
      {"soporteEnviar", [this](const Llamada& l) { return soporteEnviar(l); }},
      {"soporteMios", [this](const Llamada& l) { return soporteMios(l); }},
  };
  if (cobros_) {
    // The park's own payments: the account's park only, never one named in the data.
    tabla_["crearEnlacePago"] = [this](const Llamada& l) {
      if (!l.quien) throw SIN_SESION;
      return cobros_->crearEnlacePago(l.quien->uid, l.data);
    };
    tabla_["conectarStripe"] = [this](const Llamada& l) {
      if (!l.quien) throw SIN_SESION;
      return cobros_->conectarStripe(l.quien->uid);
    };
    tabla_["estadoStripe"] = [this](const Llamada& l) {
      if (!l.quien) throw SIN_SESION;
      return cobros_->estadoStripe(l.quien->uid);
    };
  }
}

// The name after the colon must match the key llamar reads with at(), which throws when it is
// absent.
std::vector<Ruta> Funciones::rutas() {
  return {{"POST", "/fn/:nombre", [this](const Peticion& p) { return llamar(p); }}};
}

Respuesta Funciones::llamar(const Peticion& p) {
  nlohmann::json cuerpo;
  if (leerJson(p.cuerpo, cuerpo) != LecturaJson::Bien || !cuerpo.is_object())
    return respuestaError({"INVALID_ARGUMENT", "datos"});
  Llamada l;
  l.ip = p.ip;
  // Without "data" l.data stays null, so each function has to test its type before relying on it.
  if (auto d = cuerpo.find("data"); d != cuerpo.end()) l.data = std::move(*d);
  // A token that is there but not good is refused, never taken as an anonymous call.
  if (!p.token.empty()) {
    try {
      l.quien = cuentas_.verificar(p.token);
    } catch (const Fallo&) {
      return respuestaError(SIN_SESION);
    }
  }
  // Looked up after the token check: a bad token with an unknown name answers UNAUTHENTICATED, not
  // NOT_FOUND.
  auto f = tabla_.find(p.params.at("nombre"));
  if (f == tabla_.end()) return respuestaError({"NOT_FOUND", "funcion"});
  // FalloFuncion does not derive from std::exception, so it needs its own catch. Its key reaches
  // the caller as thrown, while the text of an unexpected failure goes to the log and the incident
  // and the caller sees just "interno".
  try {
    return respuestaJson({{"result", f->second(l)}});
  } catch (const FalloFuncion& e) {
    return respuestaError(e);
  } catch (const std::exception& e) {
    registrar("Error en la función " + f->first + ": " + e.what());
    anotarDelServidor(almacen_, "fn/" + f->first, e.what(), ajustes_.maximoIncidencias);
    return respuestaError({"INTERNAL", "interno"});
  }
}

// llamar calls this while already handling a failure, so an exception escaping from here would
// take the place of the reply.
void anotarDelServidor(Almacen& almacen, const std::string& donde, const std::string& mensaje, std::size_t maximo) {
  // The maker's portal shows the server's own failures beside the program's, grouped the same way.
  try {
    Incidencia i;
    i.origen = "servidor";
    // Turning line breaks into spaces keeps the message from blurring the "\n" separators of the
    // fingerprint below.
    i.mensaje = cortarUtf8(sinControl(mensaje), 300);
    i.donde = donde;
    i.huella = cripto::huella(i.origen + "\n" + i.mensaje + "\n" + i.donde).substr(0, 32);
    almacen.anotarIncidencia(i, "", ahoraMs(), maximo);
  } catch (const std::exception&) {
    // The store itself failing: the log line above is all there is.
  }
}

nlohmann::json Funciones::reportarError(const Llamada& l) {
  if (!l.data.is_object()) throw FalloFuncion{"INVALID_ARGUMENT", "datos"};
  Incidencia i;
  i.mensaje = texto(l.data, "mensaje", 300);
  if (recortar(i.mensaje).empty()) throw FalloFuncion{"INVALID_ARGUMENT", "mensaje"};
  i.origen = "programa";
  i.donde = texto(l.data, "donde", 200);
  // This and the next three fields stay out of the fingerprint, so the same failure from two
  // program versions falls into one group.
  i.pila = texto(l.data, "pila", 1500);
  i.version = texto(l.data, "version", 40);
  i.plataforma = texto(l.data, "plataforma", 80);
  i.ruta = texto(l.data, "ruta", 40);
  // Identical reports (same message, same place) are one group, counted.
  i.huella = cripto::huella(i.origen + "\n" + i.mensaje + "\n" + i.donde).substr(0, 32);
  const auto ahora = ahoraMs();
  std::vector<std::string> claves = {"errores:ip:" + l.ip};
  if (l.quien) claves.push_back("errores:uid:" + l.quien->uid);
  // Every key is checked before any is written, so a refused report counts under neither. With 20
  // attempts in the last 60 seconds, the next one is refused.
  for (const auto& clave : claves)
    if (almacen_.contarIntentos(clave, ahora - ERRORES_VENTANA_MS) >= ERRORES_POR_MINUTO)
      throw FalloFuncion{"RESOURCE_EXHAUSTED", "demasiados"};
  for (const auto& clave : claves) almacen_.anotarIntento(clave, ahora);
  almacen_.anotarIncidencia(i, l.quien ? l.quien->uid : "", ahora, ajustes_.maximoIncidencias);
  return nlohmann::json::object();
}

nlohmann::json Funciones::soporteEnviar(const Llamada& l) {
  if (!l.data.is_object()) throw FalloFuncion{"INVALID_ARGUMENT", "datos"};
  // Reads 100 characters over the limit so that outer blanks do not cost text: 50 spaces and 4000
  // letters keep all 4000 letters.
  const std::string mensaje = cortarUtf8(recortar(texto(l.data, "mensaje", MENSAJE_MAXIMO + 100)), MENSAJE_MAXIMO);
  // A non-empty id makes this a reply to an existing query, which needs an account; a new query
  // may come without one.
  const std::string id = texto(l.data, "id", 100);
  const bool respuesta = !id.empty();
  if (respuesta && !l.quien) throw SIN_SESION;
  // Counted in characters after trimming: "sí" is refused, "año" passes.
  if (largoUtf8(mensaje) < 3) throw FalloFuncion{"INVALID_ARGUMENT", "mensaje"};

  std::string correo;
  if (!respuesta) {
    correo = recortar(texto(l.data, "correo", 254));
    // An address typed in the form wins over the account's own.
    if (correo.empty() && l.quien) correo = l.quien->correo;
    if (!correoValido(correo)) throw FalloFuncion{"INVALID_ARGUMENT", "correo"};
  }

  // New queries and replies share this counter.
  const std::string clave = l.quien ? "soporte:uid:" + l.quien->uid : "soporte:ip:" + l.ip;
  const auto ahora = ahoraMs();
  if (almacen_.contarIntentos(clave, ahora - SOPORTE_VENTANA_MS) >= SOPORTE_POR_MINUTO)
    throw FalloFuncion{"RESOURCE_EXHAUSTED", "demasiados"};

  if (respuesta) {
    // The account goes along with the id, and false is answered as not found. The attempt is noted
    // after the message is stored, so a failed reply does not count.
    if (!almacen_.anadirMensajeParque(id, l.quien->uid, MensajeSoporte{"parque", ahora, mensaje}))
      throw FalloFuncion{"NOT_FOUND", "consulta"};
    almacen_.anotarIntento(clave, ahora);
    return {{"id", id}};
  }

  Consulta c;
  c.id = cripto::aleatorio(12);
  c.uid = l.quien ? l.quien->uid : "";
  c.correo = correo;
  c.nombre = texto(l.data, "nombre", 100);
  c.parque = texto(l.data, "parque", 140);
  c.asunto = recortar(texto(l.data, "asunto", 140));
  c.creado = c.actualizado = ahora;
  c.plataforma = texto(l.data, "plataforma", 80);
  c.version = texto(l.data, "version", 40);
  c.ruta = texto(l.data, "ruta", 40);
  if (auto t = l.data.find("tecnico"); t != l.data.end() && t->is_object()) {
    // What the program held when the message was written: its recent errors, at most 20.
    nlohmann::json errores = nlohmann::json::array();
    if (auto e = t->find("errores"); e != t->end() && e->is_array()) {
      // Keeps the end of the list: 25 entries start at 5. The comparison comes first because 3 -
      // 20 would wrap round in an unsigned type. Entries that are not objects are skipped, not
      // replaced by earlier ones.
      std::size_t desde = e->size() > 20 ? e->size() - 20 : 0;
      for (std::size_t k = desde; k < e->size(); ++k) {
        const auto& x = (*e)[k];
        if (!x.is_object()) continue;
        // contains comes first because [] on a const object requires the key to exist. Each entry
        // is rebuilt from three known fields, so anything else sent in it is dropped.
        nlohmann::json en = x.contains("en") && x["en"].is_number() ? x["en"] : nlohmann::json();
        errores.push_back({{"en", en}, {"mensaje", texto(x, "mensaje", 300)}, {"donde", texto(x, "donde", 200)}});
      }
    }
    c.tecnico = nlohmann::json({{"errores", errores}}).dump();
  }
  c.mensajes.push_back(MensajeSoporte{"parque", ahora, mensaje});
  almacen_.crearConsulta(c);
  almacen_.anotarIntento(clave, ahora);
  // Logs the id alone, leaving the sender's address and text out.
  registrar("Consulta de soporte nueva " + c.id);
  return {{"id", c.id}};
}

nlohmann::json Funciones::soporteMios(const Llamada& l) {
  if (!l.quien) throw SIN_SESION;
  bool leer = false;
  if (l.data.is_object())
    if (auto it = l.data.find("leer"); it != l.data.end() && it->is_boolean()) leer = it->get<bool>();
  // Runs before the list is read, so the reply is built from the state after marking. Only a
  // boolean true triggers it; 1 or "true" does not.
  if (leer) almacen_.marcarLeidas(l.quien->uid);
  nlohmann::json lista = nlohmann::json::array();
  for (const auto& c : almacen_.consultasDe(l.quien->uid)) {
    nlohmann::json mensajes = nlohmann::json::array();
    for (const auto& m : c.mensajes) mensajes.push_back({{"de", m.de}, {"en", m.en}, {"texto", m.texto}});
    // Fields are picked one by one, so the stored address and technical data are not sent back.
    lista.push_back({{"id", c.id},
                     {"asunto", c.asunto},
                     {"estado", c.estado},
                     {"noLeido", c.noLeido},
                     {"mensajes", std::move(mensajes)}});
  }
  return {{"consultas", std::move(lista)}};
}

}  // namespace quelmo
