// Party rules: thin wrappers over the rule core (core/include/quelmo/fiestas.hpp holds the
// rules). Money is whole cents. The rules take the package list they look ids up in (the
// catalog's `paquetes`), since they read nothing but their arguments.
import { llamar } from './motor.js';

// Price of the party (or a draft with `ninos` and `semi`) under `paquete`, without café extras;
// no package prices 0.
export const precioFiesta = (fiesta, paquete) => llamar('fiestas.precioFiesta', fiesta, paquete ?? null);

// The party's total: its own package's price (0 when the package was deleted) plus `extras`.
export const totalFiesta = (fiesta, paquetes) => llamar('fiestas.totalFiesta', fiesta, paquetes);

// totalFiesta − pagado: what is still to be paid, below 0 when overpaid (show it as at least 0).
export const pendienteFiesta = (fiesta, paquetes) => llamar('fiestas.pendienteFiesta', fiesta, paquetes);

// The package with that id, or { nombre: 'Paquete borrado', precio: 0, incluye: '' }.
export const paqueteDe = (paquetes, id) => llamar('fiestas.paqueteDe', paquetes, id ?? null);

// Whether that many children lie in the package's range `desde`–`hasta`.
export const cabe = (paquete, ninos) => llamar('fiestas.cabe', paquete, ninos);

// The id of the package that applies for `ninos` children starting from `actual`: another of
// the same group when `actual` does not fit, else `actual`.
export const tarifaPara = (paquetes, actual, ninos) => llamar('fiestas.tarifaPara', paquetes, actual ?? null, ninos);

// [{ nombre, edad }] of the birthday children, with the single `cumple`/`edad` of older records.
export const cumpleaneros = fiesta => llamar('fiestas.cumpleaneros', fiesta);

// "Lucas", "Lucas y Vera", "Lucas, Vera y Hugo"; "Sin nombre".
export const nombreFiesta = fiesta => llamar('fiestas.nombreFiesta', fiesta);

// "Lucas, 8 años" or "Lucas (8) y Vera (6)", for headings.
export const quienCelebra = fiesta => llamar('fiestas.quienCelebra', fiesta);

// The payments on account; an older record's `pagado` as one undated "Pagado antes" entry.
export const pagosDe = fiesta => llamar('fiestas.pagosDe', fiesta);

// Records `pago` ({ en, metodo, importe, quien, nota }) on the party itself: `pagos` gets the
// entry (amount rounded to whole cents) and `pagado` their sum. Returns the same record. An
// amount that is not above 0 throws "El pago tiene que ser de más de 0 €" and changes nothing.
export function anotarPago(fiesta, pago) {
  const nueva = llamar('fiestas.anotarPago', fiesta, pago);
  fiesta.pagos = nueva.pagos;
  fiesta.pagado = nueva.pagado;
  return fiesta;
}

// "Mañana" before 15:00 (an empty time too), else "Tarde".
export const turnoDe = hora => llamar('fiestas.turnoDe', hora ?? '');

// 'pagada', 'senal' or 'sin-senal' for the party with that total.
export const estadoFiesta = (fiesta, total) => llamar('fiestas.estadoFiesta', fiesta, total);

// The seven local days 'AAAA-MM-DD' of the week of `dia`, Monday first.
export const semanaDe = dia => llamar('fiestas.semanaDe', dia);

// null when a new party's deposit may be taken, else the reason (it can't exceed the price).
export const comprobarSenal = (fiesta, paquete, senal) =>
  llamar('fiestas.comprobarSenal', fiesta, paquete ?? null, senal);

// null when a payment on account of `importe` cents may be taken, else the reason ("Escribe
// cuánto paga", "Solo faltan 78,00 €").
export const comprobarPagoACuenta = (fiesta, paquetes, importe) =>
  llamar('fiestas.comprobarPagoACuenta', fiesta, paquetes, importe);

// { total, lineas } of the final charge: the party's part as one line at 21 %, each café line
// charged to the party at its own VAT rate. `total` is what is still to be paid, at least 0.
export const cobroFiesta = (fiesta, paquetes) => llamar('fiestas.cobroFiesta', fiesta, paquetes);

// The party's start as milliseconds since the epoch, on this device's local time (the rules
// never read a clock or a time zone); 0 when its day or start time can't be read.
export function inicioFiesta(fiesta) {
  const dia = /^(\d{4})-(\d{2})-(\d{2})$/.exec(String(fiesta?.dia ?? ''));
  if (!dia) return 0;
  const hora = /^(\d{1,2}):(\d{2})$/.exec(String(fiesta?.inicio ?? '').trim());
  const [h, m] = hora ? [Number(hora[1]), Number(hora[2])] : [0, 0];
  const t = new Date(Number(dia[1]), Number(dia[2]) - 1, Number(dia[3]), h, m).getTime();
  return Number.isFinite(t) ? t : 0;
}

// A web booking whose deposit never came and whose hold on the room has lapsed (the booking rules'
// `ocupa`, the same the server uses): it no longer blocks the room, and it is no longer money the
// park is owed — the family has to be called before it counts again.
export const caducadaSinPagar = (fiesta, ahora = Date.now()) => fiesta?.origen === 'web'
  && fiesta?.estadoWeb === 'esperando-pago' && !fiesta?.cancelada && !llamar('reservas.ocupa', fiesta, ahora);
