// The inventory's rules over plain records: the search, a product cell typed, a new product, the
// export's rows, the product sheet read back, manual stock movements and the supplier orders.
// Products and orders are changed in place (the lists are the catalog's own); the screen
// (inventario.js) paints, saves and tells.

// Lower case without accents: "Café" is found by "cafe".
const plano = s => String(s ?? '').toLowerCase().normalize('NFD').replace(/[\u0300-\u036f]/g, '');

export const contado = p => p.stock != null && p.stock !== '';

// The products whose name and category contain the search, in list order.
export function buscar(productos, q) {
  const t = plano(String(q ?? '').trim());
  return t ? productos.filter(p => plano(`${p.nombre} ${p.cat}`).includes(t)) : productos;
}

// The leading whole number, sign allowed ("-2 uds" -> -2), or null when there is none.
export function enteroConSigno(texto) {
  const m = /^[-+−]?\d+/.exec(String(texto ?? '').trim());
  return m ? Number(m[0].replace('−', '-')) : null;
}

// Typed euros as cents, or null unless it reads as a number ≥ 0.
export function eurosACentimos(texto) {
  const t = String(texto ?? '').trim().replace(',', '.');
  if (!/^\d+(\.\d*)?$|^\.\d+$/.test(t)) return null;
  return Math.round(Number(t) * 100);
}

export const IVAS = [10, 21, 4, 0];

// A product cell typed: answers the notice to show ('' for none). Bad input leaves the record.
export function editarCelda(productos, p, campo, texto) {
  const t = String(texto ?? '').trim();
  switch (campo) {
    case 'nombre':
      if (!t) return '';
      if (productos.some(o => o !== p && o.nombre === t)) return 'Ya hay un producto con ese nombre';
      p.nombre = t;
      return '';
    case 'cat':
      p.cat = t || 'Otros';
      return '';
    case 'precio': {
      const c = eurosACentimos(t);
      if (c != null) p.precio = c;
      return '';
    }
    case 'iva': {
      const n = Number(t);
      if (IVAS.includes(n)) p.iva = n;
      return '';
    }
    case 'stock':
      p.stock = t === '' ? null : (enteroConSigno(t) ?? 0);
      return '';
    case 'minimo':
      p.minimo = Math.max(0, enteroConSigno(t) ?? 0);
      return '';
    default:
      return '';
  }
}

export function nuevoProducto(productos, catTpv, ahora) {
  const p = {
    id: `pr${ahora}`,
    cat: catTpv && catTpv !== 'Todo' ? catTpv : 'Bebidas',
    nombre: `Producto nuevo ${productos.length + 1}`,
    precio: 100,
    iva: 10,
    stock: null,
    minimo: 0,
    cocina: false,
  };
  productos.push(p);
  return p;
}

const eurosCsv = c => (Number(c || 0) / 100).toFixed(2).replace('.', ',');

// The rows of the inventory file, header first.
export function filasInventario(productos) {
  return [
    ['Producto', 'Categoría', 'Precio', 'IVA', 'Stock', 'Mínimo', 'Cocina'],
    ...productos.map(p => [
      p.nombre, p.cat, eurosCsv(p.precio), String(p.iva ?? ''),
      contado(p) ? String(p.stock) : '', contado(p) ? String(p.minimo ?? 0) : '', p.cocina ? 'sí' : '',
    ]),
  ];
}

// The sheet's fields { proveedor, pedir, extras: [{ nombre, precio }] (as typed), menu } read
// into product `p`. Answers the notice when the menu names no product, and then changes nothing.
export function leerFicha(productos, p, ficha) {
  const grupos = String(ficha.menu ?? '').split('\n')
    .map(l => l.split('/').map(x => x.trim()).filter(Boolean))
    .filter(g => g.length);
  const nombres = new Set(productos.map(x => x.nombre));
  const falta = grupos.flat().find(x => !nombres.has(x));
  if (falta !== undefined) return `No hay ningún producto «${falta}»: escríbelo igual que en el inventario`;

  if (ficha.proveedor) p.proveedor = ficha.proveedor;
  else delete p.proveedor;
  const pedir = enteroConSigno(ficha.pedir);
  if (pedir > 0) p.pedir = pedir;
  else delete p.pedir;
  const extras = (ficha.extras ?? [])
    .map(x => ({ nombre: String(x.nombre ?? '').trim(), precio: Math.max(0, eurosACentimos(x.precio) ?? 0) }))
    .filter(x => x.nombre);
  if (extras.length) p.extras = extras;
  else delete p.extras;
  if (grupos.length) p.componentes = grupos;
  else delete p.componentes;
  return '';
}

export const MOTIVOS = { venta: 'Vendido', pedido: 'Llegó el pedido', entrada: 'Entrada de mercancía', ajuste: 'Ajuste', rotura: 'Roto o caducado' };

// The signed amount of a manual movement, or null without units.
export function cantidadMovimiento(motivo, texto) {
  const n = enteroConSigno(texto);
  if (!n) return null;
  return motivo === 'rotura' ? -Math.abs(n) : n;
}

export const MAX_PEDIDOS = 30;

// A group's quantities as typed (a whole number ≥ 0 replaces the suggestion; anything else keeps
// it), without the lines left at 0. A new group.
export function leerCantidades(grupo, textos) {
  const lineas = grupo.lineas.map((l, i) => {
    const t = String(textos[i] ?? '').trim();
    return /^\d+$/.test(t) ? { ...l, cantidad: Number(t) } : l;
  }).filter(l => Number(l.cantidad) > 0);
  return { ...grupo, lineas };
}

// The order noted for a group (none when it has no lines), keeping the 30 most recent.
export function apuntarPedido(pedidos, grupo, ahora) {
  if (!grupo.lineas.length) return null;
  const pedido = {
    id: `pd${ahora}`,
    proveedor: grupo.proveedor?.nombre ?? '',
    lineas: grupo.lineas.map(l => ({ nombre: l.nombre, cantidad: l.cantidad })),
    en: ahora,
    estado: 'pedido',
  };
  pedidos.push(pedido);
  if (pedidos.length > MAX_PEDIDOS) pedidos.splice(0, pedidos.length - MAX_PEDIDOS);
  return pedido;
}

// The order `id` still on its way, marked arrived; null when it isn't on its way any more (a
// second device, or a button left on screen, must not add its stock twice).
export function marcarLlegado(pedidos, id, ahora) {
  const p = pedidos.find(x => x.id === id);
  if (!p || p.estado !== 'pedido') return null;
  p.estado = 'recibido';
  p.llego = ahora;
  return p;
}
