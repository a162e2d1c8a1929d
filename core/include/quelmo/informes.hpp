// Reports by date range: what was sold, how, and what is collected and still owed on account.
//
// Sales are the sale records {hora (instant), total, metodo, partes, modulo, quien, iva [{iva,
// base, cuota}], lineas [{n, c, t, cat}]}; every amount is whole cents.  Local calendar facts are
// the caller's: the page passes the instants at which each day of the range starts locally.
//
//   RANGOS        presets in order: hoy "Hoy", ayer "Ayer", semana "Esta semana", mes "Este mes",
//                 mesPasado "El mes pasado".
//   rango(clave, hoy) -> {desde, hasta}: hoy and ayer that day; semana from Monday (Monday-first
//                 weeks) to today; mes from the 1st to today; mesPasado the whole previous month;
//                 anything else today.  An unreadable `hoy` gives itself for both.
//   diasEntre(desde, hasta) -> the dates from desde to hasta, both included, at most 400.
//   desgloseVenta(venta) -> the sale's own VAT lines when it has any; otherwise (deposits,
//                 payments on account, older sales) one line at 21 %: base = total / 1.21 to the
//                 nearest cent (halves away from zero), cuota = total − base.
//   resumen(ventas, desde, hasta, cortes) -> {total, tickets, medio (total / tickets to the cent,
//                 0 without sales), porDia (every date of diasEntre, the sales whose instant lies
//                 in [cortes[i], cortes[i+1]) added to day i), porMetodo (as negocio's
//                 sumarPorMetodo), porModulo ("Otros" without module), porCategoria (lines of
//                 "Cafetería" sales by `cat`, "Otros" without), productos [{nombre, cantidad,
//                 importe}] by amount, largest first, iva [{iva, base, cuota, total}] by rate,
//                 highest first}.  `cortes` holds one instant more than the days.
//   resumenCompacto(bytes) -> resumen of the sales in their compact form, the same summary as
//                 resumen over the records they came from (a page adds up a year of sales without
//                 handing the module every record as JSON text).  Little-endian: a u32 length L,
//                 4 zero bytes, float64 numbers, whole and within ±2^53 (NaN is an absent
//                 number), then the L bytes of a JSON header {desde, hasta, cortes, textos
//                 [text, ...], resto [sale record, ...]} (last, so a page writes the numbers
//                 first, as it finds the texts).  Texts are indices into `textos`, -1
//                 absent (read as "").  Sales in order, each either 1 (the next record of
//                 `resto`, read as resumen reads it) or 0 followed by: hora, total, modulo,
//                 number of lines, each line (n, c, t, cat), number of VAT lines (-1: not a
//                 non-empty list, the 21 % line from the total), each (iva, base, cuota), metodo,
//                 number of parts (-1: not an object), each part (method text, amount).  Absent
//                 numbers read as resumen's defaults (c 1, the others 0).  Many sales go in
//                 slices, each its own form: with `sigue: true` in the header the answer is
//                 the sums so far (an object, its shape the module's own), which the next
//                 slice's header carries back as `antes`; the last slice, without `sigue`,
//                 answers the summary of all of them, exactly as resumen of them in one go.
//                 Anything else, or bytes that don't add up, is refused: nullopt, "Las ventas
//                 del informe no se pueden leer" through llamar.
//   juntarResumenes([resumen, ...]) -> one summary of the sales of all of them (sums by key,
//                 items merged by name in order of first appearance, then by amount): a year of
//                 sales is summed in slices, each small enough to cross into the module at once.
//   cobrosACuenta({fiestas, campamentos, paquetes, desde, hasta, hoy}) -> {cobrados [{en,
//                 importe, metodo, que, dia}] newest first, totalCobrado, pendientes [{que, dia,
//                 falta, pagado}] earliest day first, totalPendiente}.  Collected: payments of
//                 parties and of camp enrolments whose instant lies in [desde, hasta] (ms; a
//                 payment without instant never counts).  Pending, whatever the range: parties
//                 from `hoy` on, not cancelled, owing their total − paid; enrolments not dropped
//                 of camps ending `hoy` or later, owing price − paid; only what owes above 0.
//   etiquetasDias(desde, hasta) -> [{fecha, etiqueta}] for the day chart: up to 7 days "sáb 14",
//                 longer ranges the day of the month alone.
//   textoRango(desde, hasta) -> "Del 1 de marzo al 14 de marzo de 2026".
//
// Callable through llamar(): informes.rango([clave, hoy]), informes.diasEntre([desde, hasta]),
// informes.desgloseVenta([venta]), informes.resumen([ventas, desde, hasta, cortes]),
// informes.resumenCompacto([bytes]) (through the bytes entry, which reads them in place),
// informes.juntarResumenes([[resumen, ...]]),
// informes.cobrosACuenta([{...}]), informes.etiquetasDias([desde, hasta]),
// informes.textoRango([desde, hasta]), informes.rangos([]) -> [[clave, nombre], ...].
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "quelmo/lector.hpp"

namespace quelmo::informes {

inline constexpr std::size_t kMaxDias = 400;

inline constexpr std::array<std::pair<std::string_view, std::string_view>, 5> RANGOS = {{
    {"hoy", "Hoy"}, {"ayer", "Ayer"}, {"semana", "Esta semana"}, {"mes", "Este mes"}, {"mesPasado", "El mes pasado"}}};

std::pair<std::string, std::string> rango(std::string_view clave, std::string_view hoy);
std::vector<std::string> diasEntre(std::string_view desde, std::string_view hasta);
Json desgloseVenta(const Json& venta);
Json resumen(const Json& ventas, std::string_view desde, std::string_view hasta, const Json& cortes);
std::optional<Json> resumenCompacto(std::string_view bytes);
Json juntarResumenes(const Json& partes);
Json cobrosACuenta(const Json& datos);
Json etiquetasDias(std::string_view desde, std::string_view hasta);
std::string textoRango(std::string_view desde, std::string_view hasta);

}  // namespace quelmo::informes
