// Business rules (payments, stock, kitchen lines, barcodes, PINs and roles, phone numbers, CSV):
// thin wrappers over the rule core (core/include/quelmo/negocio.hpp holds the rules). Money is
// whole cents. Ids, instants and the cashier's name are the caller's: the rules read no clock.
import { llamar } from './motor.js';

// ---- PINs and roles ----

// The fingerprint stored in a staff member's `pin`; `sal` is always the member's id. A PIN is
// right when huellaPin(typed, member.id) === member.pin.
export const huellaPin = (pin, sal) => llamar('negocio.huellaPin', pin, sal);

// Exactly four decimal digits (a number is turned into text first). The caller trims.
export const pinValido = pin => llamar('negocio.pinValido', pin);

// The roles, in the order of the role choice: key -> { nombre, secciones (null: every section),
// sinCobrar (only when the role may not take money) }. The first section is where a role lands.
export const PAPELES = Object.freeze(Object.fromEntries(
  llamar('negocio.papeles').map(({ clave, nombre, secciones, sinCobrar }) => [clave, Object.freeze({
    nombre,
    secciones: secciones && Object.freeze(secciones),
    ...(sinCobrar ? { sinCobrar: true } : {}),
  })]),
));

// Whether a role may open a section; a role outside the table (or none) may open every one.
export const puedeVer = (papel, seccion) => llamar('negocio.puedeVer', papel, seccion);

// ---- payments ----

// 'efectivo', 'tarjeta', 'bizum', in this order.
export const METODOS = Object.freeze(llamar('negocio.metodos'));

// The core's records come back with their keys sorted; a split reads best in the methods' order.
function enOrdenDeMetodos(partes) {
  if (!partes || typeof partes !== 'object') return partes;
  const propias = METODOS.filter(m => Object.hasOwn(partes, m)).map(m => [m, partes[m]]);
  const otras = Object.entries(partes).filter(([m]) => !METODOS.includes(m));
  return Object.fromEntries([...propias, ...otras]);
}

const conPartesEnOrden = r => (r && r.partes ? { ...r, partes: enOrdenDeMetodos(r.partes) } : r);

// Typed euros as cents ("17,5" -> 1750; "1.200,00" -> 120: no thousands separators), or null
// when the text does not start with a number.
export const centimos = texto => llamar('negocio.centimos', texto);

// The change in cents, or null when the cash handed over (cents) doesn't reach the total.
export const cambio = (total, entregado) => llamar('negocio.cambio', total, entregado);

// { ok, suma, falta, partes } for amounts in cents per method; ok only when they add up to the
// total exactly and the total is above 0. `partes` keeps only the non-zero methods.
export const repartoMixto = (total, partes) => conPartesEnOrden(llamar('negocio.repartoMixto', total, partes));

// The payment being taken, pago = { metodo, partes: { efectivo: '10,00', ... }, entregado: '20' }
// as typed: { ok, texto } plus `partes` (mixed, in cents) or `entregado` and `cambio` (cash
// with something typed; `cambio` null when it doesn't reach).
export const estadoPago = (pago, total) => conPartesEnOrden(llamar('negocio.estadoPago', pago, total));

// The method fields of the sale: { metodo } or { metodo: 'mixto', partes }.
export const datosPago = (pago, total) => conPartesEnOrden(llamar('negocio.datosPago', pago, total));

// Cents per method over sales: always efectivo, tarjeta, bizum and online; mixed sales spread.
export const sumarPorMetodo = ventas => llamar('negocio.sumarPorMetodo', ventas);

// 'tarjeta', or 'efectivo 5,00 € + tarjeta 10,50 €' for a mixed sale.
export const textoMetodo = venta => llamar('negocio.textoMetodo', venta);

// The sale record for `datos` = { id, hora, cajero, total, metodo, partes?, modulo, quien,
// familia?, lineas? }: the given fields (id, hora and cajero first), and when there are lines the
// VAT breakdown `iva` and the short lines { n, c, t, iva, cat? }; `productos` gives a line's
// category when it has none. Throws Error (Spanish text) for a record that can't be a sale.
export function registroVenta(datos, productos = []) {
  const v = llamar('negocio.registroVenta', datos, productos);
  const dadas = Object.keys(datos ?? {}).filter(k => k !== 'iva' && k !== 'lineas');
  const claves = ['id', 'hora', 'cajero', ...dadas, 'iva', 'lineas', ...Object.keys(v)];
  const venta = {};
  for (const k of claves) {
    if (Object.hasOwn(v, k) && !Object.hasOwn(venta, k)) venta[k] = v[k];
  }
  if (venta.partes) venta.partes = enOrdenDeMetodos(venta.partes);
  if (venta.iva && venta.lineas) venta.iva = venta.iva.map(({ iva, base, cuota }) => ({ iva, base, cuota }));
  if (venta.lineas) {
    venta.lineas = venta.lineas.map(({ n, c, t, iva, cat }) => (cat === undefined ? { n, c, t, iva } : { n, c, t, iva, cat }));
  }
  return venta;
}

// ---- phones ----

// The phone as WhatsApp's international digits ("600 11 22 33" -> "34600112233"), or null.
export const telWa = tel => llamar('negocio.telWa', tel);

// ---- stock and kitchen ----

// Appends a stock movement { en, cant, motivo } to the product itself (the last 40 are kept).
export function anotarMov(producto, cant, motivo, en = Date.now()) {
  producto.movs = llamar('negocio.anotarMov', { movs: producto.movs ?? [] }, cant, motivo, en).movs;
  return producto;
}

// Only the products a set of names concerns crosses into the core, with the positions to put
// the answer back at.
function afectados(productos, nombres) {
  const pos = [];
  productos.forEach((p, i) => { if (nombres.has(p.nombre)) pos.push(i); });
  return pos;
}

function aplicarStock(productos, pos, r) {
  for (const { i, producto } of r.cambiados) {
    const p = productos[pos[i]];
    p.stock = producto.stock;
    p.movs = producto.movs;
  }
  return r.bajos.map(i => productos[pos[i]]);
}

// Takes the lines out of stock (signo −1) or puts them back (+1): each line's product and every
// item of a menu, logged with `motivo`. Changes the products in place; answers those left at or
// below their minimum.
export function moverStock(productos, lineas, signo = -1, motivo = 'venta', en = Date.now()) {
  const nombres = new Set();
  for (const l of lineas) {
    nombres.add(l.base || l.nombre);
    for (const p of l.partes ?? []) nombres.add(p);
  }
  const pos = afectados(productos, nombres);
  const r = llamar('negocio.moverStock', pos.map(i => productos[i]), lineas, signo, motivo, en);
  return aplicarStock(productos, pos, r);
}

// A delivered order's { nombre, cantidad } lines added to stock (motive `pedido`).
export function recibirPedido(productos, lineas, en = Date.now()) {
  const pos = afectados(productos, new Set(lineas.map(l => l.nombre)));
  return aplicarStock(productos, pos, llamar('negocio.recibirPedido', pos.map(i => productos[i]), lineas, en));
}

// The kitchen lines { nombre, cantidad, de? } of ticket lines.
export function lineasCocina(lineas, productos) {
  const nombres = new Set();
  for (const l of lineas) {
    nombres.add(l.base || l.nombre);
    for (const p of l.partes ?? []) nombres.add(p);
  }
  const cocina = productos.filter(p => nombres.has(p.nombre)).map(({ nombre, cocina }) => ({ nombre, cocina }));
  return llamar('negocio.lineasCocina', lineas, cocina);
}

// The next state of a kitchen order: nueva → preparando → lista → entregada (none after).
export const SIGUE = Object.freeze(llamar('negocio.sigue'));
