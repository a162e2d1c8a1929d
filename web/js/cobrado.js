// What the park has taken today by payment method, from the store and the clock: the figure the
// Today screen opens with and the one the Caja screen counts from. It comes with the page, so the
// first screen does not wait for the till's screen, its reports and its exports.
//
//   totalesCaja() → { efectivo, tarjeta, bizum, online, bono, prueba }   cents
//   sumas('turno', desde, ventas) → { efectivo: 1250, tarjeta: 800, … }  cents by method, kept
import { D, conEjemplo, ventasHoy } from './estado.js';
import { inicioHoy } from './util.js';
import { sumarPorMetodo } from './negocio.js';
import { pruebaDe } from './caja.js';

const ent = v => Math.round(Number(v)) || 0;

// The example's sample figures (its cash, cards and passes of the day); nothing for a real park.
export const muestra = () => (conEjemplo() ? D.caja ?? {} : {});

// Sums by method of a list of sales, kept per `clave` between repaints: typing in the counting
// field repaints on every key with the same sales, and a new sale only adds itself to the sums
// (the earlier sales are checked to be the very same records, in the same places; anything else
// is summed again whole).
const memo = new Map();
export function sumas(clave, desde, lista) {
  const previo = memo.get(clave);
  let r;
  if (previo && previo.desde === desde && lista.length >= previo.lista.length
    && previo.lista.every((v, i) => lista[i] === v)) {
    if (lista.length === previo.lista.length) return previo.r;
    const mas = sumarPorMetodo(lista.slice(previo.lista.length));
    r = { ...previo.r };
    for (const [k, c] of Object.entries(mas)) r[k] = ent(r[k]) + ent(c);
  } else {
    r = sumarPorMetodo(lista);
  }
  memo.set(clave, { desde, lista, r });
  return r;
}

export function totalesCaja() {
  const hoy = ventasHoy();
  const s = sumas('hoy', inicioHoy(), hoy);
  const m = muestra();
  return {
    efectivo: ent(s.efectivo) + ent(m.efectivo),
    tarjeta: ent(s.tarjeta) + ent(m.tarjeta),
    bizum: ent(s.bizum) + ent(m.bizum),
    online: ent(s.online),
    bono: ent(m.bono),
    prueba: pruebaDe(hoy),
  };
}
