// The public booking page's functions: webDatos (the park's public booking data and free slots),
// webReservar (saves a family's booking as a party of the park) and webEstado (how a booking
// stands, by its random id). No account: anyone may call them, so each is limited per client
// address (`demasiados`), reads only what the park publishes, and answers only public data —
// never a family, a phone number or a sale.
//
// The booking rules are the core's (quelmo/reservas.hpp), the same code the page runs as
// WebAssembly, so both agree about a free slot. A booking is checked and saved in the park's turn
// in the store (held across every server sharing it), which payments take too, so two families
// pressing "Reservar" on the last free slot at once get one booking and one `ocupado`, and a
// deposit paid late never puts its party in a room booked meanwhile, whichever servers they
// reached. The idempotency key is per park and key: a repeat gets the first answer and saves
// nothing. The party goes in through the records service, so every device of the park hears it
// live, marked `nueva` with `origen` "web".
//
// Days are the park's local days: the parks are in Spain, so today and a party's start instant
// are worked out on peninsular Spanish time (CET, CEST from the last Sunday of March to the last
// Sunday of October), as the devices there do.
#pragma once

#include <cstdint>
#include <string>

#include <nlohmann/json.hpp>

#include "ajustes.h"
#include "almacen.h"
#include "funciones.h"

namespace quelmo {

class Cobros;
class Registros;

namespace horaPeninsular {
// Today as AAAA-MM-DD on Spanish time at instant `ms`.
std::string hoy(std::int64_t ms);
// The instant of a local day and "HH:MM" on Spanish time; 0 when they cannot be read.
std::int64_t instante(const std::string& dia, const std::string& hora);
}  // namespace horaPeninsular

class ReservasWeb {
 public:
  // Without `cobros` no deposit is ever asked online.
  ReservasWeb(Almacen& almacen, Registros& registros, const Ajustes& ajustes, Cobros* cobros);

  // webDatos, webReservar, webEstado into the table of callable functions.
  void registrarEn(Funciones& funciones);

  nlohmann::json webDatos(const Llamada& l);
  nlohmann::json webReservar(const Llamada& l);
  nlohmann::json webEstado(const Llamada& l);

  // The fields a web booking being paid takes: `estadoWeb` "pagada" and, when its hold had lapsed
  // and its room was taken meanwhile, another free room or a note for the park.
  nlohmann::json alPagar(const std::string& parque, const nlohmann::json& fiesta);

 private:
  Almacen& almacen_;
  Registros& registros_;
  const Ajustes& ajustes_;
  Cobros* cobros_;

  struct Parque;
  Parque parque(const std::string& uid);
  nlohmann::json fiestasEntre(const std::string& uid, const std::string& desde, const std::string& hasta);
  void limitar(const std::string& que, const std::string& ip, int maximo, std::int64_t ventanaMs);
  nlohmann::json reservarBloqueado(const std::string& uid, const Llamada& l);
};

}  // namespace quelmo
