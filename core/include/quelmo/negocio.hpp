// Business rules shared by many screens: payments, stock, kitchen lines, barcodes, PINs and roles,
// phone numbers, CSV.  Pure functions over plain values; nothing here reads a clock or keeps state:
// a sale's id, its moment and its cashier are stamped by the caller.
//
// PINs and roles
//   huellaPin(pin, sal) -> the fingerprint stored in a staff member's `pin`: 32-bit FNV-1a over the
//     UTF-16 units of "{sal}:{pin}:quelmo-play", written in base 36 (lower case, no leading
//     zeros).  The salt is the member's id.  Every device of a park compares fingerprints made by
//     every other one, so this recipe (suffix included) must never change.  It only tells who is
//     at the desk: a 4-digit PIN under a 32-bit hash with a public salt is found by trying all
//     10,000, and it is not meant to protect anything.
//   pinValido(pin)      -> exactly four ASCII digits, nothing around them (the caller trims).
//   PAPELES             -> the roles, in the order of the role choice: key, shown name, the
//     sections the role may open (none: every section) and whether it may not take money.
//   puedeVer(papel, seccion) -> true for a role outside the table or one without a list.
//
// Payments (amounts in whole cents)
//   centimos(texto)     -> typed euros as cents: the first comma is the decimal point, the number
//     is read from the start of the text ("12,5 €" is 1250; "1.200,00" is 120: no thousands
//     separators) and rounded to the nearest cent, exactly (halves away from zero); nothing
//     when the text does not start with a number.
//   cambio(total, entregado) -> the change, or nothing when the cash does not reach the total.
//   repartoMixto(total, importes) -> a split over METODOS: parts below 0 count 0, only non-zero
//     parts are kept; ok only when they add up to the total exactly and the total is above 0.
//   estadoPago(pago, total) -> whether the payment being taken can be charged, and the line
//     shown under it ("Cuadra con el total", "Faltan 1,00 €", "Cambio: 2,50 €", ...).
//   datosPago(pago, total) -> the method fields of the sale: `metodo`, and `partes` when mixed.
//   sumarPorMetodo(ventas) -> cents per method: always efectivo, tarjeta, bizum, online; a mixed
//     sale is spread over its parts.
//   textoMetodo(venta)  -> "tarjeta", or "efectivo 5,00 € + tarjeta 10,50 €" for a mixed sale.
//   registroVenta(datos, productos) -> the sale record: id, hora, cajero (given by the caller),
//     every other given field, and for sales with lines the VAT breakdown of the lines
//     (tarifas::totalTicket) and the lines in their short form {n, c, t, iva, cat}.
//
// Phones
//   telWa(tel)  -> the phone as WhatsApp's international digits, or nothing.
//     Only the digits of the text count; a leading "00" is dropped; exactly nine digits are a
//     Spanish number and get "34" in front; the result is valid with 11 to 15 digits.
//     "600 11 22 33" -> "34600112233";  "0044 7700 900123" -> "447700900123";  "612" -> nothing.
//
// Stock and kitchen (café products and ticket lines, see quelmo/cafe.hpp)
//   anotarMov(producto, cant, motivo, en) -> the product with {en, cant, motivo} appended to its
//     `movs`, keeping the last 40.
//   moverStock(productos, lineas, signo, motivo, en) -> every line takes out (signo −1) or puts
//     back (+1) its quantity of the product named by its `base` (else `nombre`) and of each of its
//     menu items `partes`; extras are never counted.  Products without stock counted or not found
//     are skipped.  Each change is logged.  Answers the changed products and, once each in the
//     order first met, the positions of those now at or below their minimum (again on every sale).
//   lineasCocina(lineas, productos) -> kitchen lines: a menu sends each item whose product goes
//     to the kitchen, {nombre: item, cantidad, de: menu}; any other line whose product goes to the
//     kitchen is sent whole, {nombre: line's full name, cantidad}.
//   SIGUE -> the next state of a kitchen order: nueva, preparando, lista, entregada (last).
//   recibirPedido(productos, lineas, en) -> moverStock of the lines' names and quantities, +1,
//     motivo `pedido`.
//
// Callable through llamar() as "negocio.<name>" with the same arguments (PAPELES as
// negocio.papeles, a list in table order; METODOS as negocio.metodos).
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "quelmo/lector.hpp"

namespace quelmo::negocio {

// ---- PINs and roles ------------------------------------------------------------------------

std::string huellaPin(std::string_view pin, std::string_view sal);

bool pinValido(std::string_view pin);

struct Papel {
  std::string_view clave;
  std::string_view nombre;
  bool todas = false;                       // every section, settings and web page included
  std::vector<std::string_view> secciones;  // when not `todas`; the first is where it lands
  bool sinCobrar = false;
};

// The role table, in the order of the role choice.
const std::vector<Papel>& papeles();

const Papel* papel(std::string_view clave);

bool puedeVer(std::string_view papel, std::string_view seccion);

// ---- payments ------------------------------------------------------------------------------

inline constexpr std::array<std::string_view, 3> METODOS = {"efectivo", "tarjeta", "bizum"};

std::optional<int64_t> centimos(std::string_view texto);

std::optional<int64_t> cambio(int64_t total, int64_t entregado);

struct Reparto {
  bool ok = false;
  int64_t suma = 0;
  int64_t falta = 0;  // total − suma: below 0 when the parts go over
  std::vector<std::pair<std::string_view, int64_t>> partes;  // METODOS order, non-zero only
};

// `importes` in METODOS order; a missing amount is 0.
Reparto repartoMixto(int64_t total, const std::array<int64_t, 3>& importes);

// The payment being taken, as the desk typed it.
struct Pago {
  std::string metodo = "tarjeta";
  std::map<std::string, std::string, std::less<>> partes;  // method -> euros as typed
  std::string entregado;                                    // cash handed over, as typed
};

struct EstadoPago {
  bool ok = false;
  std::string texto;                 // empty when there is nothing to say
  std::optional<Reparto> reparto;    // mixed payments
  bool conEntregado = false;         // cash with something typed in "Te da"
  int64_t entregado = 0;             // what that text reads as (0 when it is not a number)
  std::optional<int64_t> cambio;     // the change, when the cash reaches the total
};

EstadoPago estadoPago(const Pago& pago, int64_t total);

// cents per method; the four usual keys are always present.
std::map<std::string, int64_t> sumarPorMetodo(const Json& ventas);

std::string textoMetodo(const Json& venta);

// The sale record, or nothing with `error` telling why (in Spanish).  `datos` must carry `id`,
// `hora` (ms), `total` (cents) and `metodo`; `productos` (may be null) gives a line's category
// when the line has none of its own.
std::optional<Json> registroVenta(const Json& datos, const Json& productos, std::string* error = nullptr);

// ---- stock and kitchen ---------------------------------------------------------------------

inline constexpr std::size_t kMovimientos = 40;

Json anotarMov(Json producto, int64_t cant, std::string_view motivo, int64_t en);

struct Stock {
  std::vector<std::pair<std::size_t, Json>> cambiados;  // position, the product as it is now
  std::vector<std::size_t> bajos;
};

Stock moverStock(const Json& productos, const Json& lineas, int signo, std::string_view motivo, int64_t en);

Json lineasCocina(const Json& lineas, const Json& productos);

// The state after `estado`, or nothing after the last one (or for an unknown state).
std::optional<std::string_view> sigue(std::string_view estado);

// ---- phones --------------------------------------------------------------------------------

std::optional<std::string> telWa(std::string_view tel);

}  // namespace quelmo::negocio
