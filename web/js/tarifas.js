// Stay pricing, VAT and euros: thin wrappers over the rule core (core/include/quelmo/tarifas.hpp
// holds the rules). Money is whole cents; minutes may carry fractions.
import { llamar } from './motor.js';

const dos = n => String(n).padStart(2, '0');

// The rate record of the moment `fecha` (a Date or milliseconds since the epoch): weekends and
// the dates in `festivos` ('AAAA-MM-DD') take tarifas.finde, other days tarifas.laborable. The
// local date and weekday are this device's, worked out here because the rules never read a clock.
export function tarifaParaFecha(fecha, tarifas, festivos = []) {
  const d = fecha instanceof Date ? fecha : new Date(fecha);
  if (Number.isNaN(d.getTime())) throw new Error('Fecha no válida');
  const dia = `${d.getFullYear()}-${dos(d.getMonth() + 1)}-${dos(d.getDate())}`;
  return llamar('tarifas.tarifaParaFecha', dia, d.getDay(), tarifas, festivos ?? []);
}

// Price in cents of a stay of `minutos` on `tarifa`.
export const precioEstancia = (minutos, tarifa) => llamar('tarifas.precioEstancia', minutos, tarifa);

// Whole minutes until the stay reaches the end of its tier or extra block (never 0).
export const minutosHastaSiguienteTramo = (minutos, tarifa) =>
  llamar('tarifas.minutosHastaSiguienteTramo', minutos, tarifa);

// { minutosACobrar, bonoRestante } after a minutes pass covers what it can of the stay.
export const aplicarBono = (minutos, bonoMinutos) => llamar('tarifas.aplicarBono', minutos, bonoMinutos);

// { total, desglose: [{ iva, base, cuota }] } of ticket lines { precio, iva, cantidad }.
export const totalTicket = lineas => llamar('tarifas.totalTicket', lineas);

// Cents as Spanish euro text: 1234 -> "12,34 €", 1234567 -> "12.345,67 €", -500 -> "−5,00 €".
export const euros = cent => llamar('tarifas.euros', cent);

// The rate `tarifa` after typing `texto` into its field `campo` ('precio' and 'hasta' of tier
// number `tramo` from 0, or 'extraPrecio', 'minimo', 'maximo', 'cortesia', 'extraCada'). A new
// record; unreadable or negative text leaves the field as it was, an empty maximum clears the cap.
export const editarCampoTarifa = (tarifa, campo, texto, tramo) =>
  llamar('tarifas.editarCampoTarifa', tarifa, campo, texto, tramo);
