/*
 * Answers the portal's single endpoint and runs the command that marks or unmarks maker accounts.
 * Requests enter through llamar, which unpacks the envelope, serves `origenes` and `token` first
 * and sends everything else through maker before an action touches the store. token and maker meet
 * only in the store: one saves a session under huellaTokenCreador, the other looks it up under the
 * same hash. Refusals travel as thrown FalloFuncion values and become replies in llamar. The
 * command writes its mark straight to the store, where esCreador reads it at a later check.
 */
#include "creador.h"

#include <cstdio>
#include <exception>
#include <map>

#include "cobros.h"
#include "cripto.h"
#include "funciones.h"
#include "registro.h"
#include "tiempo.h"

namespace quelmo {

using json = nlohmann::json;

namespace {

// Makers marked by the command live beside the records under a park id no account can have
// (account ids are 28 letters and digits), out of every device's reach.
const std::string MARCAS_UID = "_creador";
// One record per marked account, with the account's uid as the record id.
const std::string MARCAS = "creadores";

// Counted in characters by cortarUtf8, not in bytes. A longer answer is cut, not refused.
constexpr std::size_t RESPUESTA_MAXIMA = 4000;
constexpr std::int64_t DIA_MS = 24LL * 3600 * 1000;

// No token came or, when trading, the park session was not accepted: the caller has to sign in.
const FalloFuncion SIN_SESION{"UNAUTHENTICATED", "sin_sesion"};
// A token came but does not open the portal. Unknown, expired and no longer a maker share this
// answer, so the reply does not tell them apart.
const FalloFuncion SIN_PERMISO{"PERMISSION_DENIED", "sin_permiso"};

// A status name absent from the table still gets a well-formed reply, with 500; a new one needs a
// row here to have its own code.
Respuesta respuestaError(const FalloFuncion& f) {
  static const std::map<std::string, unsigned> TABLA = {
      {"INVALID_ARGUMENT", 400}, {"FAILED_PRECONDITION", 400}, {"UNAUTHENTICATED", 401},
      {"PERMISSION_DENIED", 403}, {"NOT_FOUND", 404},           {"INTERNAL", 500},
  };
  auto it = TABLA.find(f.status);
  return respuestaJson({{"error", {{"message", f.message}, {"status", f.status}}}},
                       it == TABLA.end() ? 500 : it->second);
}

// Lenient, unlike campoTexto: a missing field, a value of another type or a j that is no object
// all read as "". So {"id": 7} gives "" and the caller cannot tell it from no id.
std::string textoDe(const json& j, const char* campo) {
  if (!j.is_object()) return "";
  auto it = j.find(campo);
  return it != j.end() && it->is_string() ? it->get<std::string>() : "";
}

// Only a JSON true counts; 1 and "true" read as false.
bool verdadDe(const json& j, const char* campo) {
  if (!j.is_object()) return false;
  auto it = j.find(campo);
  return it != j.end() && it->is_boolean() && it->get<bool>();
}

// A stored record's `d` as an object; anything unreadable counts as empty.
json registro(const std::optional<Documento>& d) {
  json j;
  if (!d || leerJson(d->d, j) != LecturaJson::Bien || !j.is_object()) return json::object();
  return j;
}

json incidenciaJson(const Incidencia& i) {
  return {{"huella", i.huella},   {"mensaje", i.mensaje},       {"origen", i.origen},   {"donde", i.donde},
          {"plataforma", i.plataforma}, {"version", i.version}, {"ruta", i.ruta},       {"pila", i.pila},
          {"veces", i.veces},     {"primera", i.primera},       {"ultima", i.ultima},   {"uids", i.uids},
          {"estado", i.estado},   {"reabierta", i.reabierta}};
}

// `uid` and `tecnico` are added only when there is something to send, so a reader must cope with
// either key missing.
json consultaJson(const Consulta& c) {
  json mensajes = json::array();
  for (const auto& m : c.mensajes) mensajes.push_back({{"de", m.de}, {"en", m.en}, {"texto", m.texto}});
  json j = {{"id", c.id},           {"asunto", c.asunto},       {"parque", c.parque},
            {"correo", c.correo},   {"nombre", c.nombre},       {"plataforma", c.plataforma},
            {"version", c.version}, {"ruta", c.ruta},           {"creado", c.creado},
            {"actualizado", c.actualizado}, {"estado", c.estado}, {"noLeidoQuelmo", c.noLeidoQuelmo},
            {"mensajes", std::move(mensajes)}};
  // Written from the sign-in screen: no account, answered only by e-mail.
  if (!c.uid.empty()) j["uid"] = c.uid;
  // Only the `errores` array of the stored technical data is passed on, under the name `tecnico`.
  // Text that does not parse just leaves the key out, so one bad record does not spoil the whole
  // summary.
  json tecnico;
  if (!c.tecnico.empty() && leerJson(c.tecnico, tecnico) == LecturaJson::Bien && tecnico.is_object()) {
    if (auto e = tecnico.find("errores"); e != tecnico.end() && e->is_array()) j["tecnico"] = *e;
  }
  return j;
}

}  // namespace

// For the token "abc" the hashed text is "creador\nabc", while Cuentas::verificar hashes "abc"
// alone, so the two never look under the same key. Changing the prefix would make portal tokens
// already stored impossible to find.
std::string huellaTokenCreador(const std::string& token) { return cripto::huella("creador\n" + token); }

// Does not check that the account exists; ordenCreador looks it up first. Marking twice addresses
// the same record, as the uid is its id.
bool marcarCreador(Almacen& almacen, const std::string& uid, bool creador) {
  Operacion op;
  op.tipo = creador ? Operacion::Tipo::Poner : Operacion::Tipo::Borrar;
  op.coleccion = MARCAS;
  op.id = uid;
  op.d = json({{"desde", ahoraMs()}}).dump();
  almacen.aplicarLote(MARCAS_UID, "", {op}, ahoraMs());
  return true;
}

// The record's presence is the mark; its contents are not read.
bool esCreadorMarcado(Almacen& almacen, const std::string& uid) {
  return almacen.documento(MARCAS_UID, MARCAS, uid).has_value();
}

Creador::Creador(Almacen& almacen, Cuentas& cuentas, const Ajustes& ajustes, Cobros* cobros)
    : almacen_(almacen), cuentas_(cuentas), ajustes_(ajustes), cobros_(cobros) {}

// The handler captures this object, which must therefore outlive the routing table.
std::vector<Ruta> Creador::rutas() {
  return {{"POST", "/fn/creador", [this](const Peticion& p) { return llamar(p); }}};
}

// Either source is enough. An account in the configured list stays a maker after `baja`, which
// removes only the stored mark.
bool Creador::esCreador(const Cuenta& c) {
  for (const auto& correo : ajustes_.creadores)
    if (correo == c.correoClave) return true;
  return esCreadorMarcado(almacen_, c.uid);
}

Cuenta Creador::maker(const Peticion& p) {
  if (p.token.empty()) throw SIN_SESION;
  // Tokens made by token() have 43 characters; the bound keeps oversized input from being hashed
  // and looked up.
  if (p.token.size() > 200) throw SIN_PERMISO;
  const std::string h = huellaTokenCreador(p.token);
  auto s = almacen_.sesion(h);
  if (!s) throw SIN_PERMISO;  // a park's session among them: it is stored under another hash
  // Age counts from creation and use does not extend it, unlike a park session. At exactly
  // 3,600,000 ms the token still passes; one millisecond later it is deleted and refused.
  if (ahoraMs() - s->creado > VIDA_TOKEN_MS) {
    almacen_.borrarSesion(h);
    throw SIN_PERMISO;
  }
  auto c = almacen_.cuentaPorUid(s->uid);
  // A maker taken off the list loses the portal at once, not when the token runs out.
  if (!c || !esCreador(*c)) throw SIN_PERMISO;
  return *c;
}

// Failures of verificar come as Fallo, so they are translated into the type that llamar turns into
// this function's envelope. The clear token exists only in the reply; the store gets its hash.
json Creador::token(const Peticion& p) {
  if (p.token.empty()) throw SIN_SESION;
  Identidad id;
  try {
    id = cuentas_.verificar(p.token);
  } catch (const Fallo&) {
    throw SIN_SESION;
  }
  auto c = almacen_.cuentaPorUid(id.uid);
  if (!c) throw SIN_SESION;
  if (!esCreador(*c)) throw FalloFuncion{"PERMISSION_DENIED", "no_creador"};
  const std::string token = cripto::aleatorio(32);
  // One clock reading serves both the stored creation time and `caduca`, so the expiry announced
  // is the one maker computes.
  const auto ahora = ahoraMs();
  almacen_.crearSesion(huellaTokenCreador(token), c->uid, ahora);
  return {{"token", token}, {"caduca", ahora + VIDA_TOKEN_MS}};
}

// The order of the checks is the access rule: `origenes` needs no token, `token` takes a park
// session, and maker must return before anything below it runs, so a new action belongs after that
// call. A body of {} without a token therefore gets `sin_sesion`, not the unknown-action error.
Respuesta Creador::llamar(const Peticion& p) {
  json cuerpo;
  if (leerJson(p.cuerpo, cuerpo) != LecturaJson::Bien || !cuerpo.is_object())
    return respuestaError({"INVALID_ARGUMENT", "datos"});
  const json data = cuerpo.contains("data") && cuerpo["data"].is_object() ? cuerpo["data"] : json::object();
  const std::string accion = textoDe(data, "accion");
  try {
    // What the portal needs before it has any token: where tokens may come from.
    if (accion == "origenes") return respuestaJson({{"result", {{"admin", ajustes_.admin}, {"desarrollo", ajustes_.desarrollo}}}});
    if (accion == "token") return respuestaJson({{"result", token(p)}});
    maker(p);
    // A token read from the portal's own address is for development only.
    if (verdadDe(data, "emu") && !ajustes_.desarrollo) throw SIN_PERMISO;

    // Actions that only change something leave this empty and answer {"result": {}}.
    json r = json::object();
    const std::string id = textoDe(data, "id"), huella = textoDe(data, "huella");
    const FalloFuncion NO_CONSULTA{"NOT_FOUND", "consulta"};
    if (accion == "resumen") {
      r = resumen();
    } else if (accion == "leido") {
      // The store's false is reported as a query that was not found, here and in the other support
      // actions.
      if (!almacen_.leidaPorQuelmo(id)) throw NO_CONSULTA;
    } else if (accion == "responder") {
      // Trimmed before cutting, so surrounding blanks do not use up the limit and a blank-only
      // answer is caught as empty.
      const std::string texto = cortarUtf8(recortar(textoDe(data, "texto")), RESPUESTA_MAXIMA);
      if (texto.empty()) throw FalloFuncion{"INVALID_ARGUMENT", "texto"};
      // c points into this list, so the list has to stay alive until c is last used.
      const auto lista = almacen_.todasLasConsultas();
      const Consulta* c = nullptr;
      for (const auto& x : lista)
        if (x.id == id) c = &x;
      if (!c) throw NO_CONSULTA;
      // Without an account nobody could read it in the program: answered by e-mail only.
      if (c->uid.empty()) throw FalloFuncion{"FAILED_PRECONDITION", "sin_cuenta"};
      // The query may have gone since the list was read, so the write's own result is checked too.
      if (!almacen_.anadirRespuestaQuelmo(id, MensajeSoporte{"quelmo", ahoraMs(), texto})) throw NO_CONSULTA;
    } else if (accion == "cerrar" || accion == "reabrir") {
      if (!almacen_.estadoConsulta(id, accion == "cerrar" ? "cerrado" : "abierto")) throw NO_CONSULTA;
    } else if (accion == "resolver" || accion == "abrir") {
      // Existence is checked first because the result of resolverIncidencia is not used; an
      // unknown `huella` gets its 404 from here.
      bool hay = false;
      for (const auto& i : almacen_.incidencias()) hay = hay || i.huella == huella;
      if (!hay) throw FalloFuncion{"NOT_FOUND", "incidencia"};
      almacen_.resolverIncidencia(huella, accion == "resolver");
    } else {
      throw FalloFuncion{"INVALID_ARGUMENT", "accion"};
    }
    return respuestaJson({{"result", r}});
  } catch (const FalloFuncion& e) {
    return respuestaError(e);
  } catch (const std::exception& e) {
    // The detail goes to the log and the incident record; the caller sees only `interno`.
    registrar(std::string("Error en la función creador: ") + e.what());
    anotarDelServidor(almacen_, "fn/creador", e.what(), ajustes_.maximoIncidencias);
    return respuestaError({"INTERNAL", "interno"});
  }
}

// Rebuilt on each call from all incidents, queries and accounts, with a record lookup per account,
// so its cost grows with the number of parks.
json Creador::resumen() {
  const auto ahora = ahoraMs();

  json incidencias = json::array();
  std::int64_t errores24h = 0, servidor24h = 0;
  for (const auto& i : almacen_.incidencias()) {
    // Groups seen in the last day: a group counts once however often it came back.
    if (ahora - i.ultima <= DIA_MS) {
      // A server group adds to both counters: erroresServidor24h is a part of errores24h, not a
      // separate sum.
      ++errores24h;
      if (i.origen == "servidor") ++servidor24h;
    }
    incidencias.push_back(incidenciaJson(i));
  }

  json soporte = json::array();
  std::int64_t sinLeer = 0;
  for (const auto& c : almacen_.todasLasConsultas()) {
    if (c.noLeidoQuelmo) ++sinLeer;
    soporte.push_back(consultaJson(c));
  }

  json parques = json::array();
  for (const auto& c : almacen_.todasLasCuentas()) {
    const auto docs = almacen_.documentos(c.uid, {{"config", "parque"}, {"estado", "cobros"}});
    json parque = json::object(), cobros = json::object();
    // Whatever is not `config` lands in cobros, so asking for a third record needs a branch of its
    // own. An unreadable record becomes {}, and its fields then read as "" or false.
    for (const auto& [col, d] : docs) (col == "config" ? parque : cobros) = registro(d);
    parques.push_back({{"uid", c.uid},
                       {"nombre", textoDe(parque, "nombre")},
                       {"ciudad", textoDe(parque, "ciudad")},
                       {"ejemplo", verdadDe(parque, "ejemplo")},
                       {"correo", c.correo},
                       {"creado", c.creado},
                       {"activo", c.activo},
                       {"cobros", {{"conectado", verdadDe(cobros, "conectado")}, {"listo", verdadDe(cobros, "listo")}}}});
  }

  // The webhook keys start as null and stay in the reply even without payments or a notice, so its
  // shape does not change.
  json salud = {{"servidor", true},
                {"stripe", cobros_ ? cobros_->proveedor().llaveResponde() : false},
                {"ultimoWebhook", nullptr},
                {"ultimoWebhookTipo", nullptr},
                {"errores24h", errores24h},
                {"erroresServidor24h", servidor24h},
                {"soporteSinLeer", sinLeer}};
  if (cobros_) {
    const json aviso = cobros_->ultimoAviso();
    if (aviso.is_object()) {
      salud["ultimoWebhook"] = aviso.value("en", json());
      salud["ultimoWebhookTipo"] = aviso.value("tipo", json());
    }
  }
  return {{"generado", ahora},
          {"salud", std::move(salud)},
          {"parques", std::move(parques)},
          {"incidencias", std::move(incidencias)},
          {"soporte", std::move(soporte)}};
}

// Returns 2 for wrong usage or settings, 1 when the work itself fails and 0 when done.
int ordenCreador(const std::vector<std::string>& args, const LectorEntorno& entorno,
                 const std::filesystem::path& ejecutable) {
  if (args.size() < 2 || (args[0] != "alta" && args[0] != "baja")) {
    std::fputs("Uso: quelmo-servidor creador alta|baja CORREO [opciones de --ayuda, como --datos o --almacen]\n",
               stderr);
    return 2;
  }
  auto lectura = leerAjustes(std::vector<std::string>(args.begin() + 2, args.end()), entorno, ejecutable);
  if (!lectura.ajustes) {
    std::fprintf(stderr, "quelmo-servidor: %s\n", lectura.error.c_str());
    return 2;
  }
  const Ajustes& aj = *lectura.ajustes;
  try {
    cripto::iniciar();
    std::error_code ec;
    // A mistyped folder is reported here, before abrirAlmacen sees it. With ec, is_directory
    // reports an error as false instead of throwing. The check is skipped when --almacen names the
    // store.
    if (aj.almacen.empty() && !std::filesystem::is_directory(aj.datos, ec)) {
      std::fprintf(stderr, "quelmo-servidor: no hay datos en %s (¿falta --datos?).\n", aj.datos.c_str());
      return 1;
    }
    auto almacen = abrirAlmacen(aj.almacen, aj.datos);
    const std::string correo = recortar(args[1]);
    // Accounts are looked up by the lowercase address, as crear stores it, so the case typed in
    // the command does not matter.
    auto c = almacen->cuentaPorCorreo(minusculas(correo));
    if (!c) {
      std::fprintf(stderr, "quelmo-servidor: no hay ninguna cuenta con el correo «%s».\n", correo.c_str());
      return 1;
    }
    const bool alta = args[0] == "alta";
    marcarCreador(*almacen, c->uid, alta);
    // Both formats must keep exactly one %s, since they share the argument.
    std::printf(alta ? "La cuenta %s ya es de creador: puede entrar en /admin/.\n"
                     : "La cuenta %s ya no es de creador.\n",
                c->correo.c_str());
    return 0;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "quelmo-servidor: %s\n", e.what());
    return 1;
  }
}

}  // namespace quelmo
