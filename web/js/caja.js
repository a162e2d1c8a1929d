// The till's rules, with no screen and no clock: what should be in the drawer, the closing record,
// the takings by module and the rows of the day's export. The Caja screen (pantallas/caja.js)
// reads the store and the clock and passes them in.
import { sumarPorMetodo } from './negocio.js';
import { hhmm, iso } from './util.js';
import { importeCsv } from './csv.js';

const entero = v => Math.round(Number(v)) || 0;

// The keys of a closing's `metodos`, in the order the record and its Z report keep.
export const METODOS_CIERRE = Object.freeze([
  ['Efectivo', 'efectivo'], ['Tarjeta', 'tarjeta'], ['Bizum', 'bizum'], ['Online', 'online'],
]);

// The three modules shown even on a day without their sales, in this order.
export const MODULOS_FIJOS = Object.freeze(['Entradas', 'Cafetería', 'Fiestas']);

export function cierreCaja({ fondoInicial, ventasEfectivo, retiradas = 0 } = {}, contado) {
  const esperado = entero(fondoInicial) + entero(ventasEfectivo) - entero(retiradas);
  const c = entero(contado);
  return { esperado, contado: c, descuadre: c - esperado };
}

// The start of the current shift: the later of the day's start and every stored closing.
export function desdeCierre(cierres, inicioDia) {
  let desde = inicioDia;
  for (const c of Array.isArray(cierres) ? cierres : []) {
    const h = Number(c?.hora);
    if (Number.isFinite(h) && h > desde) desde = h;
  }
  return desde;
}

export const ventasDesde = (ventas, desde) => (Array.isArray(ventas) ? ventas : []).filter(v => Number(v?.hora) >= desde);

// Cents of the sales paid through a test checkout: no money moved, and the till says so.
export const pruebaDe = ventas => (Array.isArray(ventas) ? ventas : [])
  .reduce((a, v) => a + (v?.prueba === true ? entero(v.total) : 0), 0);

// The payment method as exports write it: a test payment says so.
export const formaDePago = v => (v?.prueba === true ? `${v.metodo ?? ''} (prueba, sin cobro real)` : v?.metodo ?? '');

// A till or report note on the online takings that were test payments; '' when there were none.
export const notaPrueba = (cents, euros, esc) => (cents
  ? `<p class="caja-nota caja-prueba" data-caja="prueba"><span class="pastilla espera">prueba</span> De lo online, ${esc(euros(cents))} son pagos de prueba: no se ha cobrado ese dinero.</p>`
  : '');

// The closing record of `ventas` (the shift's sales), its keys in the record's order; `prueba`
// (cents paid through a test checkout, within `metodos.Online`) only when there were any.
// `extraEfectivo`: the example's sample cash, added before the first stored closing.
export function nuevoCierre({ id, hora, quien = '', ventas, fondo, contado, extraEfectivo = 0 }) {
  const sumas = sumarPorMetodo(ventas);
  const metodos = {};
  for (const [clave, metodo] of METODOS_CIERRE) metodos[clave] = entero(sumas[metodo]);
  metodos.Efectivo += entero(extraEfectivo);
  const total = Object.values(metodos).reduce((a, b) => a + b, 0);
  const r = cierreCaja({ fondoInicial: fondo, ventasEfectivo: metodos.Efectivo, retiradas: 0 }, contado);
  const cierre = {
    id, hora, quien: quien || '', tickets: ventas.length, metodos, total,
    fondo: entero(fondo), esperado: r.esperado, contado: r.contado, descuadre: r.descuadre,
  };
  const prueba = pruebaDe(ventas);
  if (prueba) cierre.prueba = prueba;
  return cierre;
}

// Today's takings by module: the fixed three (from `base` cents each) and then any other module
// in order of first appearance, each with its whole-percent share of their sum.
export function porModulo(ventas, base = {}) {
  const sumas = new Map(MODULOS_FIJOS.map(m => [m, entero(base[m])]));
  for (const v of Array.isArray(ventas) ? ventas : []) {
    const m = String(v?.modulo ?? '');
    sumas.set(m, (sumas.get(m) ?? 0) + entero(v?.total));
  }
  const suma = [...sumas.values()].reduce((a, b) => a + b, 0);
  return [...sumas].map(([modulo, total]) => ({ modulo, total, pct: suma ? Math.round(total * 100 / suma) : 0 }));
}

// What a difference says after a closing: in the notice and the day's list of closings.
export function textoDescuadre(descuadre, euros, [cuadra, sobra, falta] = ['cuadra al céntimo', 'sobran', 'faltan']) {
  const d = entero(descuadre);
  if (d === 0) return cuadra;
  return `${d > 0 ? sobra : falta} ${euros(Math.abs(d))}`;
}

export const CABECERA_EXPORTAR = Object.freeze([
  'Fecha', 'Hora', 'Sección', 'Concepto', 'Forma de pago', 'Efectivo', 'Tarjeta', 'Bizum', 'Online', 'Total', 'Cobró',
]);

export const nombreExportar = ahora => `caja-${iso(ahora)}.csv`;

// The rows of the day's export: the header, then each sale in order of its time.
export function filasExportar(ventas) {
  const orden = [...(Array.isArray(ventas) ? ventas : [])].sort((a, b) => Number(a.hora) - Number(b.hora));
  return [CABECERA_EXPORTAR, ...orden.map(v => {
    const d = new Date(Number(v.hora));
    const sumas = sumarPorMetodo([v]);
    return [
      `${d.getDate()}/${d.getMonth() + 1}/${d.getFullYear()}`, hhmm(d.getTime()),
      v.modulo ?? '', v.quien ?? '', formaDePago(v),
      ...METODOS_CIERRE.map(([, m]) => importeCsv(sumas[m])),
      importeCsv(v.total), v.cajero ?? '',
    ];
  })];
}
