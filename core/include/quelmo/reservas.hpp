// Booking rules: the rules of a party a family books on the park's public booking page, shared by
// that page (through WebAssembly) and by the server that saves the booking (natively), so both
// always agree about a free slot.  Pure functions over the loose party and room records of the
// party rules (quelmo/fiestas.hpp); nothing here changes a record.
//
// Settings `web` {franjas: [[start, end], …] as "HH:MM", senal (cents), antelacion (days of
// notice), hasta (days ahead)}.  `WEB_POR_DEFECTO` holds the defaults
// {[["11:00","13:00"],["17:00","19:00"]], 5000, 2, 90}; every field the park has not set takes its
// default.
//
// Holding a room (`ocupa`): a party marked `cancelada` never holds it; a web booking (`origen`
//   "web") waiting for its deposit (`estadoWeb` "esperando-pago") holds it only while no more than
//   CADUCA_SIN_PAGAR (45 minutes) have passed since `creada` (ms; missing counts 0, so such a
//   booking never holds it); every other party holds it.
// Room for a booking (`salaLibre`): the candidate rooms are those without capacity (0 or missing)
//   or with capacity ≥ the children, smallest capacity first (no capacity sorts as 999; equal ones
//   keep catalog order); the answer is the id of the first on which no party of that day holding
//   its room overlaps the span (start before the span's end and the span's start before its end,
//   times compared as "HH:MM" text, so back-to-back parties do not overlap); null when none.  A
//   span whose end is not after its start has no room: such a slot could be booked without limit.
// Free slots (`huecos`): every day from `desde` to `hasta` (both included, at most 731 days) is a
//   key; its value lists, in the order of `franjas`, the starts of the slots that `salaLibre` finds
//   a room for.  Slots whose end is not after their start are never offered.
// Booking number (`numeroReserva`): "W-", the day as AAMMDD, "-", then the first four characters of
//   the id after dropping one leading "w", in capitals: w7k2q… on 2026-11-21 is W-261121-7K2Q.
// Trimming (`corta`): every run of white space becomes one space, both ends trimmed, at most n
//   characters (not bytes) kept.
// Checking a booking (`revisarReserva`): the first failing check gives its key — falta_nombre (no
//   birthday child with a name among the first four), dia (not AAAA-MM-DD of a real day), dia_fuera
//   (outside today + antelacion … today + hasta), hora (not the start of a slot, or a slot that
//   ends at or before its start), ninos (not 1 to 200), tarifa (no such package), telefono (fewer
//   than 9 digits), correo (not x@y.zz), falta_tutor; otherwise the party record ready to save,
//   without `id` and `sala`.
//
// ERRORES_RESERVA maps each key (those above and ocupado, cerrado, no_existe, which the server
// gives) to the Spanish text the family sees.
//
// Callable through llamar():
//   reservas.ocupa([fiesta, ahora])                                         -> yes/no
//   reservas.salaLibre([fiestas, salas, dia, inicio, fin, ninos, ahora])    -> room id | null
//   reservas.huecos([fiestas, salas, franjas, desde, hasta, ninos, ahora])  -> {dia: [inicio, …]}
//   reservas.numeroReserva([id, dia])                                       -> text
//   reservas.corta([texto, n])                                              -> text
//   reservas.revisarReserva([datos, {web, paquetes, salas}, hoy])           -> {error} | {fiesta}
//   reservas.constantes([])           -> {WEB_POR_DEFECTO, CADUCA_SIN_PAGAR, ERRORES_RESERVA}
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include "quelmo/lector.hpp"

namespace quelmo::reservas {

inline constexpr int64_t kCaducaSinPagarMinutos = 45;
inline constexpr int64_t CADUCA_SIN_PAGAR = kCaducaSinPagarMinutos * 60 * 1000;
// The widest range `huecos` walks, so a careless call can't make it walk for years.
inline constexpr int64_t kMaximoDias = 731;

inline constexpr std::array<std::pair<std::string_view, std::string_view>, 12> ERRORES_RESERVA = {{
    {"falta_nombre", "Escribe el nombre del cumpleañero."},
    {"dia", "Elige un día."},
    {"dia_fuera", "Ese día no se puede reservar por la web."},
    {"hora", "Elige una hora."},
    {"ninos", "¿Cuántos niños vienen?"},
    {"tarifa", "Elige una tarifa."},
    {"telefono", "Escribe un móvil para avisarte."},
    {"correo", "Ese correo no parece bien escrito."},
    {"falta_tutor", "Escribe tu nombre."},
    {"ocupado", "Esa hora se acaba de llenar. Elige otra, por favor."},
    {"cerrado", "Este parque no tiene las reservas por internet abiertas ahora mismo."},
    {"no_existe", "No encontramos este parque."},
}};

// {franjas, senal, antelacion, hasta} with the defaults.
Json webPorDefecto();
// The defaults overlaid with the fields the park has set.
Json ajustesWeb(const Json& web);

bool ocupa(const Json& fiesta, int64_t ahora);

// The id of the room (as the catalog holds it), or null.
Json salaLibre(const Json& fiestas, const Json& salas, std::string_view dia, std::string_view inicio,
               std::string_view fin, int64_t ninos, int64_t ahora);

// Nothing readable for days that are not AAAA-MM-DD: an empty map.
Json huecos(const Json& fiestas, const Json& salas, const Json& franjas, std::string_view desde,
            std::string_view hasta, int64_t ninos, int64_t ahora);

std::string numeroReserva(std::string_view id, std::string_view dia);

std::string corta(std::string_view texto, std::size_t n);

// `hoy` plus `dias`, or "" when `hoy` is not a day.
std::string sumarDias(std::string_view hoy, int64_t dias);

// {"error": key} or {"fiesta": record}.
Json revisarReserva(const Json& datos, const Json& conf, std::string_view hoy);

}  // namespace quelmo::reservas
