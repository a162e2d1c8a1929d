/*
 * Works out which party slots can be booked from the web and turns a submitted form into a party
 * record. For availability, the rooms that fit are sorted by size, the parties still holding a
 * room are gathered by day, and elegirSala takes the first room without an overlap; salaLibre does
 * this for one slot and huecos for a range of days. revisarReserva validates a form against the
 * settings merged by ajustesWeb, and gives back an error key or the party, without choosing a
 * room. Nothing is stored between calls: the current time and day come in as arguments.
 */
#include "quelmo/reservas.hpp"

#include <algorithm>
#include <cstdio>
#include <map>
#include <vector>

#include "interno.hpp"
#include "quelmo/fiestas.hpp"
#include "quelmo/registro.hpp"

namespace quelmo::reservas {

namespace {

using interno::arg;

// Ids and times are compared as text: a loose record may hold 7 where another holds "7".
std::string textoDe(const Json& registro, std::string_view nombre) {
  return lector::texto(lector::campo(registro, nombre)).value_or("");
}

// Checks the shape, not the range. The fixed width is what lets times be compared as text: "09:00"
// sorts before "11:00", while "9:00" would sort after it.
bool esHora(std::string_view h) {
  return h.size() == 5 && h[2] == ':' && h[0] >= '0' && h[0] <= '9' && h[1] >= '0' && h[1] <= '9' &&
         h[3] >= '0' && h[3] <= '9' && h[4] >= '0' && h[4] <= '9';
}

struct Franja {
  std::string inicio, fin;
};

// The slots that can be booked: a pair of "HH:MM" whose end is after its start.
std::vector<Franja> franjasValidas(const Json& franjas) {
  std::vector<Franja> lista;
  for (const Json& f : lector::comoLista(franjas)) {
    std::string inicio = lector::texto(lector::elemento(f, 0)).value_or("");
    std::string fin = lector::texto(lector::elemento(f, 1)).value_or("");
    // Bad pairs are dropped without an error. A slot that crosses midnight, such as 22:00 to
    // 01:00, goes too, because its end sorts before its start.
    if (!esHora(inicio) || !esHora(fin) || !(inicio < fin)) continue;
    lista.push_back({std::move(inicio), std::move(fin)});
  }
  return lista;
}

// `id` points into the catalog given to candidatas, so that Json must outlive the list.
struct Sala {
  const Json* id;
  int64_t capacidad;
};

// Candidate rooms for that many children, smallest first, catalog order kept among equals.
std::vector<Sala> candidatas(const Json& salas, int64_t ninos) {
  std::vector<Sala> lista;
  for (const Json& s : lector::comoLista(salas)) {
    if (!s.is_object()) continue;
    // A missing, zero or negative capacity means no known limit: the room stays a candidate and
    // sorts as 999. For 30 children, rooms of 20, 0 and 40 give 40 first, then the one with 0.
    const int64_t cap = std::max<int64_t>(lector::enteroAbajo(lector::campo(s, "capacidad")).value_or(0), 0);
    if (cap != 0 && cap < ninos) continue;
    lista.push_back({&lector::campo(s, "id"), cap == 0 ? 999 : cap});
  }
  std::stable_sort(lista.begin(), lista.end(), [](const Sala& a, const Sala& b) { return a.capacidad < b.capacidad; });
  return lista;
}

// A party holding a room on some day, as the overlap test needs it.
struct Ocupacion {
  std::string sala, inicio, fin;
};

// Applies the same filter as the grouping in huecos, for a single day; a change to one is needed
// in the other, or they would disagree on what is free.
std::vector<Ocupacion> ocupacionesDe(const Json& fiestas, std::string_view dia, int64_t ahora) {
  std::vector<Ocupacion> lista;
  for (const Json& f : lector::comoLista(fiestas)) {
    if (!f.is_object() || textoDe(f, "dia") != dia || !ocupa(f, ahora)) continue;
    lista.push_back({textoDe(f, "sala"), textoDe(f, "inicio"), textoDe(f, "fin")});
  }
  return lista;
}

// Takes the first room that fits, so `salas` must come sorted from candidatas. Gives null when
// every room is taken or the slot does not end after it starts.
Json elegirSala(const std::vector<Sala>& salas, const std::vector<Ocupacion>& dia, std::string_view inicio,
                std::string_view fin) {
  if (!(inicio < fin)) return nullptr;
  for (const Sala& s : salas) {
    const std::string id = lector::texto(*s.id).value_or("");
    const bool pisa = std::any_of(dia.begin(), dia.end(), [&](const Ocupacion& o) {
      // Two parties overlap when each starts before the other ends. With 11:00 to 13:00 taken,
      // 12:00 to 14:00 collides but 13:00 to 15:00 does not.
      return o.sala == id && std::string_view(o.inicio) < fin && inicio < std::string_view(o.fin);
    });
    // The id goes back as the catalog holds it, so a numeric id stays a number although the
    // comparison was made on text.
    if (!pisa) return *s.id;
  }
  return nullptr;
}

std::string escribirFecha(const interno::Fecha& f) {
  // Four digits for the year keep the order of the text equal to the order of the dates. Callers
  // take the empty string as "no such date".
  if (f.anio < 0 || f.anio > 9999) return "";
  char texto[16];
  std::snprintf(texto, sizeof texto, "%04d-%02d-%02d", static_cast<int>(f.anio), f.mes, f.dia);
  return texto;
}

bool esBlanco(unsigned char c) { return interno::esEspacio(static_cast<char>(c)); }

// A correo as the page asks for it: x@y.zz with one at sign and no spaces.
bool correoValido(std::string_view c) {
  const auto arroba = c.find('@');
  if (arroba == std::string_view::npos || arroba == 0) return false;
  if (c.find('@', arroba + 1) != std::string_view::npos) return false;
  if (std::any_of(c.begin(), c.end(), [](char x) { return esBlanco(static_cast<unsigned char>(x)); })) return false;
  const std::string_view dominio = c.substr(arroba + 1);
  // Some dot after at least one character, followed by at least two.
  for (std::size_t i = 1; i < dominio.size(); ++i) {
    if (dominio[i] == '.' && dominio.size() - i - 1 >= 2) return true;
  }
  return false;
}

int64_t cifras(std::string_view t) {
  return std::count_if(t.begin(), t.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Only ASCII letters change; the bytes of accented UTF-8 letters pass through untouched.
std::string minusculas(std::string t) {
  for (char& c : t)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return t;
}

Json fallo(std::string_view clave) { return {{"error", std::string(clave)}}; }

int64_t diasDe(const Json& web, std::string_view campo, int64_t porDefecto) {
  // ajustesWeb has already filled in absent settings, so the default here serves for a value that
  // is present but can't be read as an integer.
  return lector::entero(lector::campo(web, campo)).value_or(porDefecto);
}

}  // namespace

Json webPorDefecto() {
  return {{"franjas", Json::array({Json::array({"11:00", "13:00"}), Json::array({"17:00", "19:00"})})},
          {"senal", 5000},
          {"antelacion", 2},
          {"hasta", 90}};
}

// Only the keys of webPorDefecto are looked up, so any other setting is left out of the result. A
// null counts as absent, and a given `franjas` replaces the whole default list. Types are not
// checked here but where each value is read.
Json ajustesWeb(const Json& web) {
  Json r = webPorDefecto();
  if (!web.is_object()) return r;
  for (auto& [clave, valor] : r.items()) {
    const Json& propio = lector::campo(web, clave);
    if (!propio.is_null()) valor = propio;
  }
  return r;
}

// A cancelled party never holds its room. A web party awaiting payment holds it up to and
// including CADUCA_SIN_PAGAR after `creada`, which counts as 0 when missing. Any other party holds
// it with no time limit.
bool ocupa(const Json& f, int64_t ahora) {
  if (lector::leerBool(f, "cancelada")) return false;
  if (textoDe(f, "origen") == "web" && textoDe(f, "estadoWeb") == "esperando-pago") {
    const int64_t creada = lector::entero(lector::campo(f, "creada")).value_or(0);
    return ahora - creada <= CADUCA_SIN_PAGAR;
  }
  return true;
}

Json salaLibre(const Json& fiestas, const Json& salas, std::string_view dia, std::string_view inicio,
               std::string_view fin, int64_t ninos, int64_t ahora) {
  return elegirSala(candidatas(salas, ninos), ocupacionesDe(fiestas, dia, ahora), inicio, fin);
}

// Each day of the range gets an entry with the start times that still have a room; a full day has
// an empty list. An unreadable date, or `hasta` before `desde`, gives an empty object.
Json huecos(const Json& fiestas, const Json& salas, const Json& franjas, std::string_view desde,
            std::string_view hasta, int64_t ninos, int64_t ahora) {
  Json mapa = Json::object();
  const auto a = interno::leerFecha(desde);
  const auto b = interno::leerFecha(hasta);
  if (!a || !b) return mapa;
  const int64_t primero = interno::diasDesdeEpoca(*a);
  // Both ends are included, hence the - 1: starting at day 100 with a limit of 10, the last day
  // would be 109. This bounds the work however far away `hasta` is.
  const int64_t ultimo = std::min(interno::diasDesdeEpoca(*b), primero + kMaximoDias - 1);
  const std::vector<Franja> lista = franjasValidas(franjas);
  const std::vector<Sala> cand = candidatas(salas, ninos);

  // The parties holding their rooms, by day: one pass over the list, not one per day.
  std::map<std::string, std::vector<Ocupacion>, std::less<>> porDia;
  for (const Json& f : lector::comoLista(fiestas)) {
    if (!f.is_object() || !ocupa(f, ahora)) continue;
    porDia[textoDe(f, "dia")].push_back({textoDe(f, "sala"), textoDe(f, "inicio"), textoDe(f, "fin")});
  }
  // Lives outside the loop so that `ocupadas` can refer to it on days without parties, with no
  // copy made.
  const std::vector<Ocupacion> nada;
  for (int64_t d = primero; d <= ultimo; ++d) {
    const std::string dia = escribirFecha(interno::fechaDeDias(d));
    if (dia.empty()) break;
    const auto it = porDia.find(dia);
    const std::vector<Ocupacion>& ocupadas = it == porDia.end() ? nada : it->second;
    Json libres = Json::array();
    for (const Franja& fr : lista) {
      // The start alone is enough, since revisarReserva finds the slot again by its `inicio`.
      if (!elegirSala(cand, ocupadas, fr.inicio, fr.fin).is_null()) libres.push_back(fr.inicio);
    }
    mapa[dia] = std::move(libres);
  }
  return mapa;
}

// The day loses its century and dashes, and the id gives up to four characters in capitals:
// "wab12cd" on "2031-04-09" becomes "W-310409-AB12".
std::string numeroReserva(std::string_view id, std::string_view dia) {
  std::string fecha;
  for (std::size_t i = 2; i < dia.size(); ++i)
    if (dia[i] != '-') fecha += dia[i];
  // Done before the cut to four characters, or the prefix would use up one of them.
  if (!id.empty() && id.front() == 'w') id.remove_prefix(1);
  std::string cola(id.substr(0, 4));
  for (char& c : cola)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return "W-" + fecha + "-" + cola;
}

// Trims the text, turns each run of blanks into one space and only then cuts: "  Ana   Luz " with
// n = 5 gives "Ana L".
std::string corta(std::string_view texto, std::size_t n) {
  std::string r;
  bool blanco = false;
  for (const char c : texto) {
    if (esBlanco(static_cast<unsigned char>(c))) {
      blanco = true;
      continue;
    }
    // The space is written only once another character follows, so trailing blanks never get in;
    // the check on `r` drops the leading ones.
    if (blanco && !r.empty()) r += ' ';
    blanco = false;
    r += c;
  }
  // At most n characters: a UTF-8 character starts at every byte that is not 10xxxxxx.
  std::size_t vistos = 0;
  for (std::size_t i = 0; i < r.size(); ++i) {
    // Cuts where character n + 1 starts, never inside one. For "añb" and n = 2 the third start is
    // at byte 3, which leaves "añ" whole in its three bytes.
    if ((static_cast<unsigned char>(r[i]) & 0xC0) != 0x80 && vistos++ == n) {
      r.resize(i);
      break;
    }
  }
  return r;
}

// Goes through a day count, so month ends and leap years need no handling here. Returns "" when
// `hoy` can't be read or the result can't be written.
std::string sumarDias(std::string_view hoy, int64_t dias) {
  const auto f = interno::leerFecha(hoy);
  if (!f) return "";
  return escribirFecha(interno::fechaDeDias(interno::diasDesdeEpoca(*f) + dias));
}

// The first check that fails decides the error, so their order matters when several fields are
// wrong. Whether a room is free is not looked at: the party comes back without a `sala`.
Json revisarReserva(const Json& datos, const Json& conf, std::string_view hoy) {
  const Json web = ajustesWeb(lector::campo(conf, "web"));
  const Json& paquetes = lector::lista(conf, "paquetes");
  const auto leerCorto = [&datos](std::string_view campo, std::size_t n) {
    return corta(lector::texto(lector::campo(datos, campo)).value_or(""), n);
  };

  Json ninosCumple = Json::array();
  const Json& enviados = lector::lista(datos, "cumpleaneros");
  // The limit applies to the entries sent, not to those kept: a fifth name is ignored even if the
  // first four were blank.
  for (std::size_t i = 0; i < std::min<std::size_t>(enviados.size(), 4); ++i) {
    const Json& c = enviados[i];
    std::string nombre = corta(lector::texto(lector::campo(c, "nombre")).value_or(""), 40);
    if (nombre.empty()) continue;
    const int64_t edad = std::clamp<int64_t>(lector::enteroAbajo(lector::campo(c, "edad")).value_or(0), 0, 18);
    ninosCumple.push_back({{"nombre", std::move(nombre)}, {"edad", edad}});
  }
  // Also guarantees that ninosCumple[0] exists when the party is built below.
  if (ninosCumple.empty()) return fallo("falta_nombre");

  const std::string dia = lector::texto(lector::campo(datos, "dia")).value_or("");
  if (!interno::fechaLocalValida(dia)) return fallo("dia");
  const std::string primero = sumarDias(hoy, diasDe(web, "antelacion", 2));
  const std::string ultimo = sumarDias(hoy, diasDe(web, "hasta", 90));
  // Both limits are bookable days: with `antelacion` 2, a form sent on the 10th may ask for the
  // 12th but not the 11th. Comparing as text works because the dates are zero-padded, year first.
  if (primero.empty() || ultimo.empty() || dia < primero || ultimo < dia) return fallo("dia_fuera");

  const std::string inicio = lector::texto(lector::campo(datos, "inicio")).value_or("");
  const std::vector<Franja> franjas = franjasValidas(lector::campo(web, "franjas"));
  // The form names only the start; the end is taken from the settings. If two slots start at the
  // same time, the first one counts.
  const auto franja = std::find_if(franjas.begin(), franjas.end(), [&](const Franja& f) { return f.inicio == inicio; });
  if (franja == franjas.end()) return fallo("hora");

  const auto ninos = lector::entero(lector::campo(datos, "ninos"));
  if (!ninos || *ninos < 1 || *ninos > 200) return fallo("ninos");

  const Json& paquete = lector::campo(datos, "paquete");
  if (fiestas::buscarPaquete(paquetes, paquete) == nullptr) return fallo("tarifa");

  const std::string tel = leerCorto("tel", 20);
  if (cifras(tel) < 9) return fallo("telefono");
  const std::string email = minusculas(leerCorto("email", 120));
  // The email is optional, so an empty one passes; one that is given must be valid.
  if (!email.empty() && !correoValido(email)) return fallo("correo");

  const std::string tutor = leerCorto("tutor", 60);
  if (tutor.empty()) return fallo("falta_tutor");

  const std::string alergias = leerCorto("alergias", 200);
  // Payment fields, `origen` and the task list are fixed here, so values sent for them are
  // ignored. `estadoWeb` and `creada` are not set: until they are added, ocupa treats the party as
  // a firm one that doesn't expire.
  Json fiesta = {
      {"cumpleaneros", ninosCumple},
      {"cumple", fiestas::nombreFiesta({{"cumpleaneros", ninosCumple}})},
      {"edad", ninosCumple[0]["edad"]},
      {"dia", dia},
      {"inicio", franja->inicio},
      {"fin", franja->fin},
      {"paquete", fiestas::tarifaPara(paquetes, paquete, *ninos)},
      {"ninos", *ninos},
      {"semi", 0},
      {"confirmados", 0},
      {"familia", nullptr},
      {"tutor", tutor},
      {"tel", tel},
      {"email", email},
      {"alergias", alergias.empty() ? Json::array() : Json::array({alergias})},
      {"notas", leerCorto("notas", 400)},
      {"bar", ""},
      {"origen", "web"},
      {"nueva", true},
      {"pagado", 0},
      {"pagos", Json::array()},
      {"extras", 0},
      {"tarta", "Por decidir"},
      {"tareas", Json::array({Json::array({"Enviar invitaciones", false}), Json::array({"Pedir tarta", false}),
                              Json::array({"Decoración", false})})},
  };
  return {{"fiesta", std::move(fiesta)}};
}

// ---- llamar() ------------------------------------------------------------------------------

namespace {

std::string textoArg(const Json& a, std::size_t i) { return lector::texto(arg(a, i)).value_or(""); }

// `ahora` is required: the rules read no clock, and a forgotten one would free every unpaid hold.
Resultado ahoraDe(const Json& v, int64_t& ahora) {
  const auto n = lector::entero(v);
  if (!n) return Resultado::mal("Falta la hora actual");
  ahora = *n;
  return Resultado::bien(nullptr);
}

// A missing, unreadable or smaller number becomes 1, so no room is ruled out for its size.
int64_t ninosDe(const Json& v) { return std::max<int64_t>(lector::enteroAbajo(v).value_or(1), 1); }

Resultado ocupaJson(const Json& a) {
  int64_t ahora = 0;
  if (auto r = ahoraDe(arg(a, 1), ahora); !r.ok()) return r;
  return Resultado::bien(ocupa(arg(a, 0), ahora));
}

// [fiestas, salas, dia, inicio, fin, ninos, ahora] -> the room's id, or null
Resultado salaLibreJson(const Json& a) {
  int64_t ahora = 0;
  if (auto r = ahoraDe(arg(a, 6), ahora); !r.ok()) return r;
  return Resultado::bien(
      salaLibre(arg(a, 0), arg(a, 1), textoArg(a, 2), textoArg(a, 3), textoArg(a, 4), ninosDe(arg(a, 5)), ahora));
}

// [fiestas, salas, franjas, desde, hasta, ninos, ahora] -> {day: [inicio]}
Resultado huecosJson(const Json& a) {
  int64_t ahora = 0;
  if (auto r = ahoraDe(arg(a, 6), ahora); !r.ok()) return r;
  return Resultado::bien(
      huecos(arg(a, 0), arg(a, 1), arg(a, 2), textoArg(a, 3), textoArg(a, 4), ninosDe(arg(a, 5)), ahora));
}

Resultado numeroReservaJson(const Json& a) { return Resultado::bien(numeroReserva(textoArg(a, 0), textoArg(a, 1))); }

Resultado cortaJson(const Json& a) {
  // Negative lengths become 0 before the cast; as an unsigned size they would turn huge and
  // nothing would be cut.
  const int64_t n = std::max<int64_t>(lector::enteroAbajo(arg(a, 1)).value_or(0), 0);
  return Resultado::bien(corta(textoArg(a, 0), static_cast<std::size_t>(n)));
}

Resultado revisarReservaJson(const Json& a) {
  // A bad `hoy` is the caller's mistake and is reported as a failed call; revisarReserva alone
  // would answer "dia_fuera", as if the customer had picked a wrong day.
  if (!interno::fechaLocalValida(textoArg(a, 2))) return Resultado::mal("Falta el día de hoy");
  return Resultado::bien(revisarReserva(arg(a, 0), arg(a, 1), textoArg(a, 2)));
}

Resultado constantesJson(const Json&) {
  Json errores = Json::object();
  for (const auto& [clave, texto] : ERRORES_RESERVA) errores[std::string(clave)] = std::string(texto);
  return Resultado::bien(
      {{"WEB_POR_DEFECTO", webPorDefecto()}, {"CADUCA_SIN_PAGAR", CADUCA_SIN_PAGAR}, {"ERRORES_RESERVA", errores}});
}

}  // namespace

// llamarJson finds the handlers by these names and has already checked that the arguments are a
// list when one runs.
void registrar(Registro& r) {
  r.agregar("reservas.ocupa", &ocupaJson);
  r.agregar("reservas.salaLibre", &salaLibreJson);
  r.agregar("reservas.huecos", &huecosJson);
  r.agregar("reservas.numeroReserva", &numeroReservaJson);
  r.agregar("reservas.corta", &cortaJson);
  r.agregar("reservas.revisarReserva", &revisarReservaJson);
  r.agregar("reservas.constantes", &constantesJson);
}

}  // namespace quelmo::reservas
