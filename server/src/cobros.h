// Online payments of parties: payment links, the park's account with the payment provider, and
// payments recorded on the party once the provider confirms them.
//
// Behind one provider interface: the built-in test checkout (the default: a page of this server
// that pays or cancels, no money moves, every payment it makes carries `prueba`) and Stripe
// (stripe.h). Whatever the provider, a payment is written to the park only from a confirmation
// the server trusts — the test checkout's own "Pagar", or a notification whose signature checks —
// with the amount that confirmation gives, once per payment id, never from a return address.
//
// Writing a payment is one batch through the records service, so every device hears it live:
// `unir` of the entry {id, en, metodo "online", importe} to the party's `pagos` (the entry id is
// the payment id, so a second delivery adds nothing), `sumar` of the amount to `pagado`, and the
// sale of method "online" set under an id made from the payment id; the batch's tag is made from
// the payment id too. A desk editing the party at the same moment merges with it instead of
// writing over it.
//
// What the server keeps for itself (the park's provider account, the links, the payments already
// applied) lives in the store beside the park's records, in the collection `_cobros`, which no
// device can read or write (the records service knows no such collection); links are found by
// their key under the reserved park id `_cobros`, which no account can have. The park sees only
// `estado/cobros` {conectado, listo}.
#pragma once

#include <array>
#include <functional>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "ajustes.h"
#include "almacen.h"
#include "http.h"

namespace quelmo {

class Registros;

// The park's account with the provider, as the server keeps it.
struct CuentaCobros {
  std::string proveedor;  // the provider it belongs to ("prueba", "stripe")
  std::string cuenta;     // the provider's id of the park's account (Stripe: acct_…); empty for the test checkout
  bool conectado = false;
  bool listo = false;     // links can be made
};

// A payment link to make. Return addresses are the server's own (from --publica), never a caller's.
struct PedidoEnlace {
  std::string parque, fiesta, concepto;
  std::int64_t importe = 0;  // cents, euros
  std::string vueltaPagado, vueltaCancelado;
};

struct EnlaceCreado {
  std::string clave;  // the link as the provider names it (Stripe: the Checkout Session id)
  std::string url;    // what the family opens
};

// A provider's notification that a link was paid, already verified: amount and currency as the
// verified notification gives them.
struct AvisoPago {
  std::string clave;    // the link (Stripe: the Checkout Session id)
  std::string cuenta;   // the provider account it was paid into (Stripe Connect: acct_…), empty when not told
  std::int64_t importe = 0;
  std::string moneda;   // lower case, "eur"
  bool prueba = false;  // no money moved (Stripe's test mode)
};

class ProveedorCobros {
 public:
  virtual ~ProveedorCobros() = default;
  virtual const char* nombre() const = 0;
  // No money ever moves through it (the test checkout, or Stripe with a test key).
  virtual bool prueba() const = 0;
  // Starts or continues setting up the park's account (filling `cuenta`); answers where to send
  // the park to finish it.
  virtual std::string conectar(const std::string& parque, CuentaCobros& cuenta) = 0;
  // Brings `conectado` and `listo` up to date with the provider.
  virtual void revisar(CuentaCobros& cuenta) = 0;
  virtual EnlaceCreado crearEnlace(const CuentaCobros& cuenta, const PedidoEnlace& pedido) = 0;
  // Ends an earlier link so that it can no longer be paid; false when it may still be paid (the
  // provider could not be asked). A link already paid or already ended counts as ended.
  virtual bool caducar(const CuentaCobros& cuenta, const std::string& clave) = 0;
  // A notification posted by the provider, verified: throws Fallo 400 when it is not authentic;
  // nothing when it is authentic but tells of no payment (other events).
  virtual std::optional<AvisoPago> leerAviso(const std::string& firma, const std::string& cuerpo) = 0;
  // The provider answers with the server's key (the maker's health card). The test checkout
  // always does.
  virtual bool llaveResponde() { return true; }
};

// The built-in test checkout: links to /pago/ on this server.
std::unique_ptr<ProveedorCobros> crearProveedorPrueba(const Ajustes& ajustes);
// The provider the settings choose (--cobros).
std::unique_ptr<ProveedorCobros> crearProveedor(const Ajustes& ajustes);

// Where the family and the park land afterwards (the return page), from --publica.
std::string vueltaPagado(const Ajustes& ajustes);
std::string vueltaCancelado(const Ajustes& ajustes);
std::string vueltaStripe(const Ajustes& ajustes);

// A payment to write to the park: from the test checkout's "Pagar" or a verified notification.
struct PagoRecibido {
  std::string parque, fiesta;
  std::string id;            // the payment id: written once, however often it comes
  std::int64_t importe = 0;  // cents
  bool prueba = false;
  std::string cumple;        // who celebrates, when the link was made (the sale's text if the party is gone)
  std::string enlace;        // the link it paid (marked paid), empty when none
};

class Cobros {
 public:
  Cobros(Almacen& almacen, Registros& registros, const Ajustes& ajustes, std::unique_ptr<ProveedorCobros> proveedor);

  // The callable functions (an account is required; the caller checks it). Throw FalloFuncion.
  nlohmann::json crearEnlacePago(const std::string& parque, const nlohmann::json& data);
  nlohmann::json conectarStripe(const std::string& parque);
  nlohmann::json estadoStripe(const std::string& parque);

  // The provider's notifications and the test checkout's calls.
  std::vector<Ruta> rutas();

  // Writes a payment to the park once per payment id; false when that id was already written.
  bool confirmar(const PagoRecibido& pago);

  // Runs `f` in the park's turn: this server's lock of the park first, then the park's turn in the
  // store, held across every server sharing it. Web bookings (reservas_web.h) check and save their
  // parties in it and payments are written in it, so a deposit paid late that keeps or moves its
  // party's room and a booking of that room never interleave, whichever servers they reached.
  // Always in this order, and `f` takes neither again: a turn held while waiting on this
  // server's lock could wait forever on a payment waiting for the turn.
  void enTurno(const std::string& parque, const std::function<void()>& f);
  // The park's turn's name in the store, for a booking made without payments.
  static std::string turno(const std::string& parque) { return "reservas:" + parque; }
  bool listo(const std::string& parque) { return cuentaDe(parque).listo; }
  // A web booking's deposit, in the park's turn: a link like crearEnlacePago's that returns the
  // family to the booking page (addresses made from --publica by the caller). Throws when the
  // provider cannot make it.
  std::string enlaceSenalBloqueado(const std::string& parque, const std::string& fiesta, std::int64_t importe,
                                   const std::string& concepto, const std::string& vueltaPagado,
                                   const std::string& vueltaCancelado);
  // Asked, in the park's turn, for further fields of a party being paid (a web booking marks
  // itself paid); an empty object changes nothing else.
  std::function<nlohmann::json(const std::string& parque, const nlohmann::json& fiesta)> alPagarFiesta;

  ProveedorCobros& proveedor() { return *proveedor_; }
  // The provider's last authentic notification: {"en": instant, "tipo": event type}, or null.
  nlohmann::json ultimoAviso();

 private:
  Almacen& almacen_;
  Registros& registros_;
  const Ajustes& ajustes_;
  std::unique_ptr<ProveedorCobros> proveedor_;
  std::array<std::mutex, 16> cerrojos_;  // by park: links of one party and payments of one park in turn

  std::mutex& cerrojo(const std::string& parque);
  bool confirmarBloqueado(const PagoRecibido& pago);  // in the park's turn
  // What is still owed on the party, by the server's copy of it and of the park's packages.
  std::int64_t pendiente(const std::string& parque, const nlohmann::json& fiesta);
  CuentaCobros cuentaDe(const std::string& parque);
  void guardarCuenta(const std::string& parque, const CuentaCobros& cuenta);
  void publicarEstado(const std::string& parque, const CuentaCobros& cuenta);
  std::optional<nlohmann::json> privado(const std::string& uid, const std::string& coleccion, const std::string& id);
  void guardarPrivado(const std::string& uid, const std::string& coleccion, const std::string& id,
                      const nlohmann::json& d);

  Respuesta aviso(const Peticion& p);
  Respuesta verPrueba(const Peticion& p);
  Respuesta pagarPrueba(const Peticion& p);
};

}  // namespace quelmo
