// Stay pricing: the rate of the day, the price of a stay, the countdown to the next price step,
// minutes passes, the ticket total with its VAT breakdown, the euro text, and what a rate field
// typed in Settings stores.  Pure functions in whole cents; no clock, no state.
//
// A rate (`Tarifa`) prices a stay by time:
//   m = whole minutes of the stay (rounded down) − `cortesia`, never below 0;
//   the first tier (in list order) with m ≤ `hasta` gives its `precio`; past the last tier, its
//   `precio` plus one `extraPrecio` for every started block of `extraCada` minutes beyond it;
//   then raised to `minimo`, and lowered to `maximo` when a cap (> 0) is set: the cap goes last.
// The courtesy only moves every boundary later: a stay shorter than it still pays the first tier.
//
// The countdown (`minutosHastaSiguienteTramo`) compares strictly (m < `hasta`): at m equal to a
// tier's end the stay is still charged at that tier, but the countdown already runs towards the
// next boundary, so it never shows 0 (it shows 1 in the last whole minute before a step).
//
// Weekends and the given holidays take the `finde` rate; every other day `laborable`.  The caller
// works out the local date and weekday, since the rules never read a clock.
//
// Ticket totals: prices include VAT; amounts are summed per VAT rate and each rate's base is
// worked out once over its sum (never per line), rounded to the nearest cent, halves up; the
// breakdown lists the rates in ascending order.
//
// Euros: "1.234,56 €" style with a decimal comma, thousands points only from five whole-euro
// digits on (1234,56 €, 12.345,67 €), and "−" (U+2212) before a negative amount.
//
// Callable through llamar():
//   tarifas.tarifaParaFecha([fechaLocal "AAAA-MM-DD", diaSemana 0=domingo..6, tarifas, festivos])
//   tarifas.precioEstancia([minutos, tarifa])            -> cents
//   tarifas.minutosHastaSiguienteTramo([minutos, tarifa]) -> whole minutes
//   tarifas.aplicarBono([minutos, bonoMinutos])          -> {minutosACobrar, bonoRestante}
//   tarifas.totalTicket([lineas])                         -> {total, desglose: [{iva, base, cuota}]}
//   tarifas.euros([centimos])                             -> text
//   tarifas.editarCampoTarifa([tarifa, campo, texto, tramo]) -> the rate with the field changed
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "quelmo/lector.hpp"

namespace quelmo::tarifas {

struct Tramo {
  int64_t hasta = 0;   // whole minutes: the tier covers stays up to and including this length
  int64_t precio = 0;  // cents
};

struct Tarifa {
  std::string nombre;
  int64_t cortesia = 0;     // whole minutes taken off every stay, at least 0
  int64_t minimo = 0;       // cents; 0: no minimum
  int64_t maximo = 0;       // cents; 0: no cap for the day
  std::vector<Tramo> tramos;  // at least one, ascending `hasta`
  int64_t extraCada = 1;    // minutes per extra block, at least 1
  int64_t extraPrecio = 0;  // cents per started extra block
};

// Reads a rate record leniently (text numbers, missing fields).  Nothing when it is not a record
// or has no tier; `error` then tells why, in Spanish.
std::optional<Tarifa> leerTarifa(const Json& registro, std::string* error = nullptr);

enum class TipoDia { laborable, finde };

// `diaSemana` as JavaScript's getDay(): 0 Sunday … 6 Saturday.
TipoDia tipoDeDia(std::string_view fechaLocal, int diaSemana, const std::vector<std::string>& festivos);

int64_t precioEstancia(double minutos, const Tarifa& tarifa);

int64_t minutosHastaSiguienteTramo(double minutos, const Tarifa& tarifa);

struct UsoBono {
  int64_t minutosACobrar = 0;  // whole minutes still to charge
  int64_t bonoRestante = 0;    // minutes left on the pass
};

// The pass covers as many whole minutes as it holds.  A negative stay (a clock set wrong on
// another device) charges nothing and takes nothing from the pass.
UsoBono aplicarBono(double minutos, int64_t bonoMinutos);

struct LineaTicket {
  int64_t precio = 0;    // unit price in cents, VAT included
  int64_t ivaCentesimas = 0;  // VAT rate × 100 (21 % is 2100), so any rate stays exact
  int64_t cantidad = 1;
};

struct DesgloseIva {
  int64_t ivaCentesimas = 0;
  int64_t base = 0;   // cents without VAT
  int64_t cuota = 0;  // cents of VAT; base + cuota = the rate's VAT-included sum
};

struct TotalTicket {
  int64_t total = 0;
  std::vector<DesgloseIva> desglose;  // ascending VAT rate
};

TotalTicket totalTicket(const std::vector<LineaTicket>& lineas);

std::string euros(int64_t centimos);

// The rate fields Settings lets the owner type.
enum class CampoTarifa { precio, hasta, extraPrecio, minimo, maximo, cortesia, extraCada };

std::optional<CampoTarifa> campoTarifa(std::string_view nombre);

// What a field stores for the typed text, or nothing when the field keeps its previous value.
// The text is read from its start as a decimal number, its first comma standing for the point;
// unreadable or negative text is ignored, except that an empty maximum clears the cap (0).
// Euro fields store rounded cents; minute fields rounded whole minutes; `extraCada` at least 1.
std::optional<int64_t> valorTecleado(CampoTarifa campo, std::string_view texto);

}  // namespace quelmo::tarifas
