#include "reservas_web.h"

#include <algorithm>
#include <cstdio>

#include <quelmo/fiestas.hpp>
#include <quelmo/lector.hpp>
#include <quelmo/reservas.hpp>

#include "cobros.h"
#include "cripto.h"
#include "cuentas.h"
#include "registro.h"
#include "registros.h"
#include "tiempo.h"

namespace quelmo {

namespace {

using nlohmann::json;

// What the server keeps of the bookings beside the park's records (answers by idempotency key),
// in a collection no device can name.
const std::string PRIVADO = "_reservas";

// Calls per client address: reading is cheap and a page reads on opening and on each change of
// the children; booking writes a party, so fewer.
constexpr int LECTURAS_POR_MINUTO = 120;
constexpr int RESERVAS_POR_HORA = 20;
constexpr std::int64_t MINUTO_MS = 60 * 1000;
constexpr std::int64_t HORA_MS = 60 * MINUTO_MS;

constexpr std::int64_t DIA_MS = 24 * HORA_MS;
constexpr std::int64_t IMPORTE_MINIMO = 100;  // a payment link asks at least 1 €

const FalloFuncion NO_EXISTE{"NOT_FOUND", "no_existe"};
const FalloFuncion CERRADO{"FAILED_PRECONDITION", "cerrado"};
const FalloFuncion OCUPADO{"FAILED_PRECONDITION", "ocupado"};
const FalloFuncion DATOS{"INVALID_ARGUMENT", "datos"};

const char* const COLOR_POR_DEFECTO = "#ff5b3d";

// Days since 1970-01-01 of a civil date and back (the usual era arithmetic).
std::int64_t diasDesdeEpoca(std::int64_t a, int m, int d) {
  a -= m <= 2;
  const std::int64_t era = (a >= 0 ? a : a - 399) / 400;
  const std::int64_t ae = a - era * 400;
  const std::int64_t dda = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  return era * 146097 + ae * 365 + ae / 4 - ae / 100 + dda - 719468;
}

struct Civil {
  std::int64_t a;
  int m, d;
};

Civil civilDe(std::int64_t dias) {
  dias += 719468;
  const std::int64_t era = (dias >= 0 ? dias : dias - 146096) / 146097;
  const std::int64_t de = dias - era * 146097;
  const std::int64_t ae = (de - de / 1460 + de / 36524 - de / 146096) / 365;
  const std::int64_t dda = de - (365 * ae + ae / 4 - ae / 100);
  const std::int64_t mp = (5 * dda + 2) / 153;
  const int d = static_cast<int>(dda - (153 * mp + 2) / 5 + 1);
  const int m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  return {ae + era * 400 + (m <= 2), m, d};
}

std::int64_t suelo(std::int64_t a, std::int64_t b) { return a / b - (a % b < 0); }

// 01:00 UTC of the last Sunday of a month: when Spain's clocks change.
std::int64_t cambioDeHora(std::int64_t anio, int mes) {
  const std::int64_t dias = diasDesdeEpoca(anio, mes, 31);  // March and October both end on the 31st
  const std::int64_t diaSemana = ((dias + 4) % 7 + 7) % 7;  // 0: Sunday (1970-01-01 was a Thursday)
  return (dias - diaSemana) * DIA_MS + HORA_MS;
}

std::int64_t desfase(std::int64_t utc) {
  const std::int64_t anio = civilDe(suelo(utc, DIA_MS)).a;
  return utc >= cambioDeHora(anio, 3) && utc < cambioDeHora(anio, 10) ? 2 * HORA_MS : HORA_MS;
}

std::string textoFecha(const Civil& c) {
  char t[16];
  std::snprintf(t, sizeof t, "%04d-%02d-%02d", static_cast<int>(c.a), c.m, c.d);
  return t;
}

std::string textoDe(const json& j, const char* campo) { return lector::texto(lector::campo(j, campo)).value_or(""); }

// A park id as accounts have them: letters and digits only.
bool idParque(const std::string& p) {
  return !p.empty() && p.size() <= 64 &&
         std::all_of(p.begin(), p.end(), [](unsigned char c) { return std::isalnum(c) != 0; });
}

// The idempotency key the page sends: 32 hex characters, or digits and the time.
bool claveValida(const std::string& c) {
  return !c.empty() && c.size() <= 64 &&
         std::all_of(c.begin(), c.end(), [](unsigned char x) { return std::isalnum(x) != 0 || x == '-'; });
}

// A booking id: "w" and 20 random lower-case letters and digits (about 103 bits), so that
// `webEstado` by id tells nothing to someone guessing.
std::string idReserva() {
  static const char* const ALFABETO = "abcdefghijklmnopqrstuvwxyz0123456789";
  std::string id = "w";
  for (unsigned char b : cripto::aleatorio(30)) {
    if (id.size() == 21) break;
    // base64url characters: take them modulo the alphabet (a small bias is of no matter here).
    id += ALFABETO[b % 36];
  }
  return id;
}

// Only what the booking page shows of a package.
json paquetePublico(const json& p) {
  json r = json::object();
  for (const char* campo : {"id", "nombre", "precio", "semi", "minimo", "fijo", "desde", "hasta", "grupo", "incluye"}) {
    const json& v = lector::campo(p, campo);
    if (v.is_string() || v.is_number()) r[campo] = v;
  }
  return r;
}

// The settings as the page reads them: whole numbers, and only the slots that can be booked (two
// "HH:MM" with the end after the start), whatever a device stored.
json webPublica(const json& web) {
  const auto hora = [](const std::string& h) {
    return h.size() == 5 && h[2] == ':' && std::isdigit(static_cast<unsigned char>(h[0])) &&
           std::isdigit(static_cast<unsigned char>(h[1])) && std::isdigit(static_cast<unsigned char>(h[3])) &&
           std::isdigit(static_cast<unsigned char>(h[4]));
  };
  json franjas = json::array();
  for (const json& f : lector::lista(web, "franjas")) {
    const std::string a = lector::texto(lector::elemento(f, 0)).value_or("");
    const std::string b = lector::texto(lector::elemento(f, 1)).value_or("");
    if (hora(a) && hora(b) && a < b) franjas.push_back(json::array({a, b}));
  }
  return {{"franjas", std::move(franjas)},
          {"senal", std::max<std::int64_t>(lector::leerCentimos(web, "senal"), 0)},
          {"antelacion", lector::leerEntero(web, "antelacion", 2)},
          {"hasta", lector::leerEntero(web, "hasta", 90)}};
}

std::string colorDe(const json& ajustes) {
  const std::string c = textoDe(ajustes, "webColor");
  const bool bien = c.size() == 7 && c[0] == '#' &&
                    std::all_of(c.begin() + 1, c.end(), [](unsigned char x) { return std::isxdigit(x) != 0; });
  return bien ? c : COLOR_POR_DEFECTO;
}

std::string codificar(const std::string& t) {
  static const char* const HEX = "0123456789ABCDEF";
  std::string r;
  for (unsigned char c : t) {
    if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~') {
      r += static_cast<char>(c);
    } else {
      r += '%';
      r += HEX[c >> 4];
      r += HEX[c & 15];
    }
  }
  return r;
}

}  // namespace

namespace horaPeninsular {

std::string hoy(std::int64_t ms) {
  const std::int64_t local = ms + desfase(ms);
  return textoFecha(civilDe(suelo(local, DIA_MS)));
}

std::int64_t instante(const std::string& dia, const std::string& hora) {
  int a = 0, m = 0, d = 0, h = 0, mi = 0;
  if (std::sscanf(dia.c_str(), "%4d-%2d-%2d", &a, &m, &d) != 3 || std::sscanf(hora.c_str(), "%2d:%2d", &h, &mi) != 2)
    return 0;
  const std::int64_t local = diasDesdeEpoca(a, m, d) * DIA_MS + h * HORA_MS + mi * MINUTO_MS;
  // The offset at that moment, judged an hour before: right on either side of a change.
  return local - desfase(local - HORA_MS);
}

}  // namespace horaPeninsular

struct ReservasWeb::Parque {
  json datos, ajustes, catalogo;
  json web, paquetes, salas;
  bool abierto = false;
};

ReservasWeb::ReservasWeb(Almacen& almacen, Registros& registros, const Ajustes& ajustes, Cobros* cobros)
    : almacen_(almacen), registros_(registros), ajustes_(ajustes), cobros_(cobros) {
  if (cobros_)
    cobros_->alPagarFiesta = [this](const std::string& parque, const json& fiesta) { return alPagar(parque, fiesta); };
}

void ReservasWeb::registrarEn(Funciones& f) {
  f.agregar("webDatos", [this](const Llamada& l) { return webDatos(l); });
  f.agregar("webReservar", [this](const Llamada& l) { return webReservar(l); });
  f.agregar("webEstado", [this](const Llamada& l) { return webEstado(l); });
}

void ReservasWeb::limitar(const std::string& que, const std::string& ip, int maximo, std::int64_t ventanaMs) {
  const std::string clave = "web:" + que + ":ip:" + ip;
  const auto ahora = ahoraMs();
  if (almacen_.contarIntentos(clave, ahora - ventanaMs) >= maximo) throw FalloFuncion{"RESOURCE_EXHAUSTED", "demasiados"};
  almacen_.anotarIntento(clave, ahora);
}

ReservasWeb::Parque ReservasWeb::parque(const std::string& uid) {
  if (!idParque(uid) || !almacen_.cuentaPorUid(uid)) throw NO_EXISTE;
  const auto leer = [&](const char* id) {
    json j;
    auto d = almacen_.documento(uid, "config", id);
    if (!d || leerJson(d->d, j) != LecturaJson::Bien || !j.is_object()) return json::object();
    return j;
  };
  Parque p;
  p.datos = leer("parque");
  p.ajustes = leer("ajustes");
  p.catalogo = leer("catalogo");
  p.web = reservas::ajustesWeb(lector::campo(p.ajustes, "web"));
  p.paquetes = lector::lista(p.catalogo, "paquetes");
  p.salas = lector::lista(p.catalogo, "salas");
  // Web bookings are open unless the park switched them off.
  const json& canal = lector::campo(lector::campo(p.ajustes, "canales"), "fiestas");
  p.abierto = !(canal.is_boolean() && !canal.get<bool>());
  return p;
}

json ReservasWeb::fiestasEntre(const std::string& uid, const std::string& desde, const std::string& hasta) {
  // Parties are ordered by their start instant: a day either side covers any device's clock.
  const double a = static_cast<double>(horaPeninsular::instante(desde, "00:00") - DIA_MS);
  const double b = static_cast<double>(horaPeninsular::instante(hasta, "23:59") + DIA_MS);
  json lista = json::array();
  for (const auto& d : almacen_.consultar(uid, "fiestas", a, b)) {
    json j;
    if (leerJson(d.d, j) == LecturaJson::Bien && j.is_object()) lista.push_back(std::move(j));
  }
  return lista;
}

json ReservasWeb::webDatos(const Llamada& l) {
  if (!l.data.is_object()) throw DATOS;
  limitar("leer", l.ip, LECTURAS_POR_MINUTO, MINUTO_MS);
  const std::string uid = textoDe(l.data, "p");
  const Parque p = parque(uid);
  json r = {{"nombre", textoDe(p.datos, "nombre")},
            {"ciudad", textoDe(p.datos, "ciudad")},
            {"color", colorDe(p.ajustes)},
            {"abierto", p.abierto}};
  if (!p.abierto) return r;

  const std::int64_t ninos = std::clamp<std::int64_t>(lector::enteroAbajo(lector::campo(l.data, "ninos")).value_or(1), 1, 200);
  const std::int64_t ahora = ahoraMs();
  const std::string hoy = horaPeninsular::hoy(ahora);
  const std::string desde = reservas::sumarDias(hoy, lector::leerEntero(p.web, "antelacion", 2));
  const std::string hasta = reservas::sumarDias(hoy, lector::leerEntero(p.web, "hasta", 90));
  json paquetes = json::array();
  for (const json& q : p.paquetes)
    if (q.is_object()) paquetes.push_back(paquetePublico(q));
  r["web"] = webPublica(p.web);
  r["paquetes"] = std::move(paquetes);
  r["desde"] = desde;
  r["hasta"] = hasta;
  r["libres"] = reservas::huecos(fiestasEntre(uid, desde, hasta), p.salas, lector::campo(p.web, "franjas"), desde, hasta,
                                 ninos, ahora);
  r["pagoOnline"] = cobros_ != nullptr && cobros_->listo(uid);
  return r;
}

json ReservasWeb::webReservar(const Llamada& l) {
  if (!l.data.is_object()) throw DATOS;
  const std::string uid = textoDe(l.data, "p");
  const std::string clave = textoDe(l.data, "clave");
  if (!claveValida(clave)) throw DATOS;
  limitar("reservar", l.ip, RESERVAS_POR_HORA, HORA_MS);
  if (!idParque(uid) || !almacen_.cuentaPorUid(uid)) throw NO_EXISTE;
  // The park's turn in the store, not a lock of this process: with several servers on one
  // database, two families may reach two of them for the last free slot, and a deposit paid late
  // on another may move its party into it. Payments take the same turn.
  json respuesta;
  const auto reservar = [&] { respuesta = reservarBloqueado(uid, l); };
  if (cobros_)
    cobros_->enTurno(uid, reservar);
  else
    almacen_.porTurno(Cobros::turno(uid), reservar);
  return respuesta;
}

json ReservasWeb::reservarBloqueado(const std::string& uid, const Llamada& l) {
  const std::string marca = "clave:" + cripto::huella(textoDe(l.data, "clave")).substr(0, 40);
  if (auto hecha = almacen_.documento(uid, PRIVADO, marca)) {
    json j;
    if (leerJson(hecha->d, j) == LecturaJson::Bien && j.is_object()) return j;
  }

  const Parque p = parque(uid);
  if (!p.abierto) throw CERRADO;
  const std::int64_t ahora = ahoraMs();
  const json revisada = reservas::revisarReserva(l.data, {{"web", p.web}, {"paquetes", p.paquetes}}, horaPeninsular::hoy(ahora));
  if (revisada.contains("error")) throw FalloFuncion{"INVALID_ARGUMENT", revisada["error"].get<std::string>()};
  json fiesta = revisada["fiesta"];
  const std::string dia = fiesta["dia"], inicio = fiesta["inicio"], fin = fiesta["fin"];
  const json sala = reservas::salaLibre(fiestasEntre(uid, dia, dia), p.salas, dia, inicio, fin, fiesta["ninos"].get<std::int64_t>(), ahora);
  if (sala.is_null()) throw OCUPADO;

  const std::string id = idReserva();
  const std::string numero = reservas::numeroReserva(id, dia);
  fiesta["id"] = id;
  fiesta["sala"] = sala;
  fiesta["numero"] = numero;
  fiesta["creada"] = ahora;

  // The deposit: the park's, never more than the party's price (all of it when the price is 0).
  const std::int64_t total = fiestas::precioFiesta(fiesta, fiestas::paqueteDe(p.paquetes, fiesta["paquete"]));
  const std::int64_t senalWeb = std::max<std::int64_t>(lector::leerCentimos(p.web, "senal"), 0);
  const std::int64_t senal = total > 0 ? std::min(senalWeb, total) : senalWeb;
  const bool cobrar = cobros_ != nullptr && senal >= IMPORTE_MINIMO && cobros_->listo(uid);
  if (cobrar) fiesta["estadoWeb"] = "esperando-pago";

  const auto guardar = [&](const json& f) {
    const json lote = {{"etiqueta", "reserva-" + id},
                       {"ops", json::array({{{"op", "set"},
                                             {"coleccion", "fiestas"},
                                             {"id", id},
                                             {"d", f.dump(-1, ' ', false, json::error_handler_t::replace)},
                                             {"t", horaPeninsular::instante(dia, inicio)}}})}};
    registros_.aplicarServidor(uid, Registros::leerLote(lote, true));
  };
  guardar(fiesta);

  json respuesta = {{"numero", numero}, {"id", id}};
  if (cobrar) {
    const std::string vuelta = ajustes_.direccionPublica() + "/reservar/?p=" + codificar(uid);
    try {
      respuesta["pago"] = cobros_->enlaceSenalBloqueado(uid, id, senal, "Señal de la fiesta de " + fiesta["cumple"].get<std::string>(),
                                                       vuelta + "&hecha=" + id, vuelta + "&sinpagar=" + id);
      respuesta["senal"] = senal;
    } catch (...) {
      // The booking stands without an online deposit: the park collects it at the desk.
      registrar("No se ha podido hacer el enlace de la señal de una reserva web: queda sin pago online.");
      fiesta.erase("estadoWeb");
      guardar(fiesta);
    }
  }
  Operacion op;
  op.coleccion = PRIVADO;
  op.id = marca;
  op.d = respuesta.dump();
  almacen_.aplicarLote(uid, "", {op}, ahoraMs());
  registrar("Reserva web nueva " + numero + ".");
  return respuesta;
}

json ReservasWeb::webEstado(const Llamada& l) {
  if (!l.data.is_object()) throw DATOS;
  limitar("leer", l.ip, LECTURAS_POR_MINUTO, MINUTO_MS);
  const std::string uid = textoDe(l.data, "p");
  const std::string id = textoDe(l.data, "id");
  if (!idParque(uid) || id.empty() || id.size() > 64 || !claveValida(id)) throw NO_EXISTE;
  auto d = almacen_.documento(uid, "fiestas", id);
  json f;
  if (!d || leerJson(d->d, f) != LecturaJson::Bien || !f.is_object() || textoDe(f, "origen") != "web") throw NO_EXISTE;
  return {{"numero", reservas::numeroReserva(id, textoDe(f, "dia"))},
          {"dia", textoDe(f, "dia")},
          {"inicio", textoDe(f, "inicio")},
          {"cumple", fiestas::nombreFiesta(f)},
          {"pagada", textoDe(f, "estadoWeb") == "pagada" || lector::leerCentimos(f, "pagado") > 0}};
}

json ReservasWeb::alPagar(const std::string& uid, const json& fiesta) {
  if (textoDe(fiesta, "origen") != "web" || textoDe(fiesta, "estadoWeb") != "esperando-pago") return json::object();
  json campos = {{"estadoWeb", "pagada"}};
  const std::int64_t ahora = ahoraMs();
  if (reservas::ocupa(fiesta, ahora)) return campos;
  // Paid after its hold lapsed: another booking may have taken the room meanwhile.
  const std::string dia = textoDe(fiesta, "dia");
  const std::string id = textoDe(fiesta, "id");
  json otras = json::array();
  for (json& f : fiestasEntre(uid, dia, dia))
    if (textoDe(f, "id") != id) otras.push_back(std::move(f));
  Parque p;
  try {
    p = parque(uid);
  } catch (const FalloFuncion&) {
    return campos;
  }
  const std::int64_t ninos = std::max<std::int64_t>(lector::leerEntero(fiesta, "ninos", 1), 1);
  // Its own room first, when still free; else the rule's choice.
  const std::string propia = textoDe(fiesta, "sala");
  json suya = json::array();
  for (const json& s : p.salas)
    if (textoDe(s, "id") == propia) suya.push_back(s);
  json sala = reservas::salaLibre(otras, suya, dia, textoDe(fiesta, "inicio"), textoDe(fiesta, "fin"), ninos, ahora);
  if (sala.is_null()) sala = reservas::salaLibre(otras, p.salas, dia, textoDe(fiesta, "inicio"), textoDe(fiesta, "fin"), ninos, ahora);
  if (!sala.is_null()) {
    campos["sala"] = sala;
  } else {
    const std::string notas = recortar(textoDe(fiesta, "notas"));
    campos["notas"] = (notas.empty() ? "" : notas + " · ") +
                      "Señal pagada cuando la reserva ya había caducado: a esa hora no queda sala libre. Llamad a la familia.";
  }
  return campos;
}

}  // namespace quelmo
