// Booking rules: thin wrappers over the rule core (core/include/quelmo/reservas.hpp holds the
// rules), the very code the server runs when it saves a booking, so the booking page and the
// server never disagree about a free slot. Times are instants in ms; days are 'AAAA-MM-DD'.
import { llamar } from './motor.js';

const C = llamar('reservas.constantes');

// { franjas: [['11:00', '13:00'], ['17:00', '19:00']], senal: 5000, antelacion: 2, hasta: 90 }
export const WEB_POR_DEFECTO = Object.freeze(C.WEB_POR_DEFECTO);
// An unpaid web booking holds its room this long (ms) after it was made.
export const CADUCA_SIN_PAGAR = C.CADUCA_SIN_PAGAR;
// Error key → the text the family sees.
export const ERRORES_RESERVA = Object.freeze(C.ERRORES_RESERVA);

// Whether the party holds its room at `ahora`.
export const ocupa = (fiesta, ahora = Date.now()) => llamar('reservas.ocupa', fiesta, ahora);

// The room a booking of `ninos` children gets for that day and span, or null.
export const salaLibre = (fiestas, salas, dia, inicio, fin, ninos, ahora = Date.now()) =>
  llamar('reservas.salaLibre', fiestas, salas, dia, inicio, fin, ninos, ahora);

// { 'AAAA-MM-DD': ['11:00', …] } for every day from `desde` to `hasta`, both included.
export const huecos = (fiestas, salas, franjas, desde, hasta, ninos = 1, ahora = Date.now()) =>
  llamar('reservas.huecos', fiestas, salas, franjas, desde, hasta, ninos, ahora);

// 'W-261121-7K2Q' for id 'w7k2q…' on 2026-11-21.
export const numeroReserva = (id, dia) => llamar('reservas.numeroReserva', id, dia);

// White space folded and trimmed, at most n characters.
export const corta = (texto, n) => llamar('reservas.corta', texto ?? '', n);

// { error: key } or { fiesta } ready to save (without id and room); `conf` = { web, paquetes, salas }.
export const revisarReserva = (datos, conf, hoy = hoyLocal()) => llamar('reservas.revisarReserva', datos, conf, hoy);

// Today on this device's calendar.
export function hoyLocal(ahora = new Date()) {
  const dos = n => String(n).padStart(2, '0');
  return `${ahora.getFullYear()}-${dos(ahora.getMonth() + 1)}-${dos(ahora.getDate())}`;
}

// The day `n` days after `dia`: calendar arithmetic, no time zone or summer time involved.
export function diaMas(dia, n) {
  const [a, m, d] = String(dia).split('-').map(Number);
  return new Date(Date.UTC(a, m - 1, d + n)).toISOString().slice(0, 10);
}
