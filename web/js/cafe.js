// Café rules: thin wrappers over the rule core (core/include/quelmo/cafe.hpp holds the rules).
// Money is whole cents. Only the fields a rule reads cross into the core: the till repaints its
// grid on every tap, and products carry up to 40 stock movements each.
import { llamar } from './motor.js';

// Whether the product needs its extras or menu items chosen before it goes on the ticket.
export const necesitaElegir = producto => llamar('cafe.necesitaElegir', soloEleccion(producto));

// The first item of every menu group.
export const partesPorDefecto = producto => llamar('cafe.partesPorDefecto', soloEleccion(producto));

// The ticket line { nombre, base, precio, iva, cantidad, partes?, cat? } for the chosen extra
// names and menu items (default: the first of each group).
export const lineaDe = (producto, extras = [], partes) =>
  llamar('cafe.lineaDe', soloEleccion(producto), extras, partes ?? null);

const soloEleccion = p => (p && typeof p === 'object'
  ? { nombre: p.nombre, precio: p.precio, iva: p.iva, cat: p.cat, extras: p.extras, componentes: p.componentes }
  : p);

// The products in button order: a new list of the same records.
export function enOrden(productos) {
  return llamar('cafe.enOrden', productos.map(p => ({ orden: p.orden }))).map(i => productos[i]);
}

// Moves the button of product `id` one place (dir −1 or +1) among those `seVe(p)` shows.
// Every product gets its `orden`, even when the move is refused; answers whether it moved.
export function moverBoton(productos, id, dir, seVe = () => true) {
  const r = llamar('cafe.moverBoton', productos.map(p => ({ id: p.id, orden: p.orden })), id, dir, productos.map(p => !!seVe(p)));
  r.orden.forEach((o, i) => { productos[i].orden = o; });
  return r.ok;
}

// The distinct categories in order of first appearance.
export const categorias = productos => llamar('cafe.categorias', productos.map(p => ({ cat: p.cat })));

// The products whose counted stock is at or below their minimum, in list order.
export function bajoMinimo(productos) {
  return llamar('cafe.bajoMinimo', productos.map(p => ({ stock: p.stock, minimo: p.minimo }))).map(i => productos[i]);
}

// Order groups { proveedor (record or null), lineas [{ id, nombre, stock, cantidad }] }.
export const sugerirPedido = (productos, proveedores) => llamar('cafe.sugerirPedido',
  productos.map(({ id, nombre, stock, minimo, proveedor, pedir }) => ({ id, nombre, stock, minimo, proveedor, pedir })), proveedores);

// The message to the supplier of `grupo` for the park named `parque`.
export const textoPedido = (grupo, parque) => llamar('cafe.textoPedido', grupo, parque ?? '');

// The button's colour: its own, else its category's.
const POR_CATEGORIA = { Bebidas: '#9fb3ff', Comida: '#f0b85a', Tienda: '#d9a8ff' };
export const colorBoton = p => p.color || POR_CATEGORIA[p.cat] || '#7fd6e0';

// The colours a button goes through when recoloured, in order.
export const COLORES = Object.freeze(['#9fb3ff', '#f0b85a', '#d9a8ff', '#7fd6e0', '#ff8a8a', '#7fd1a1']);

// The colour after the product's own in COLORES (the first when it has none of its own).
export function siguienteColor(p) {
  const i = p.color ? COLORES.indexOf(p.color) : -1;
  return COLORES[(i + 1) % COLORES.length];
}
