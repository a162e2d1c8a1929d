// Cafetería (F4): the café till ("Vender"), the tables ("Mesas") and the inventory tab.
//
// A product is tapped (or its number key pressed) and goes on the ticket, through the chooser
// when it has extras or a menu to choose from. The ticket is charged at the bar through the
// payment block, or written down to a child's wristband (paid at the exit), to a table's open tab
// (charged from "Mesas") or to one of today's parties (added to its extras). Whatever way it
// goes, `despachar` takes the items out of stock and sends the kitchen items to "Cocina".
//
// The rules (lines, button order, stock, kitchen lines) are cafe.js's and negocio.js's; this
// module keeps the choice in progress and the open table, and paints.
//
// Exported for other modules: despachar(lineas, para); INVENTARIO, whose `pintar` the inventory
// tab's module replaces.
import { D, E, CAT, guardar, nombreTurno, producto, sala } from '../estado.js';
import { cabeza, esc, avisar, abrirPanel, cabPanel, cerrarPanel, alCerrarPanel, hhmm, nuevoId, hoyISO } from '../util.js';
import { repintar, parchear } from '../vista.js';
import { euros, totalTicket } from '../tarifas.js';
import { necesitaElegir, lineaDe, enOrden, moverBoton, categorias, colorBoton, siguienteColor } from '../cafe.js';
import { moverStock, lineasCocina } from '../negocio.js';
import {
  nuevoPago, htmlPago, estadoPago, datosPago, nuevaVenta, mostrarCobrado, abrirCobro, ponerCobroBase,
} from '../pago.js';
import { puedeCobrar } from '../turnos.js';
import { nombreFiesta } from '../fiestas.js';


// The inventory tab belongs to its own module, which sets `pintar` here.
export const INVENTARIO = {
  pintar: () => cabeza('Cafetería', 'Productos, precios y stock. Lo vendido se descuenta solo.'),
};

const MAX_MESAS = 60;
const AVISO_QUEDA_POCO = 2700;

const lista = v => (Array.isArray(v) ? v : []);

// The grid asks every product on every tap; the answer only changes with its extras or menu,
// and records arriving from the cloud are new objects, so a product's own record is the key.
const eleccion = new WeakMap();
function pideEleccion(p) {
  const previa = eleccion.get(p);
  if (previa && previa.extras === p.extras && previa.componentes === p.componentes) return previa.valor;
  const valor = necesitaElegir(p);
  eleccion.set(p, { extras: p.extras, componentes: p.componentes, valor });
  return valor;
}

// Prices as text, for the few hundred buttons of the grid.
const textos = new Map();
function textoPrecio(c) {
  let t = textos.get(c);
  if (t === undefined) {
    t = euros(c);
    if (textos.size > 5000) textos.clear();
    textos.set(c, t);
  }
  return t;
}

const cant = l => Math.max(1, Math.round(Number(l?.cantidad)) || 1);
const totalDe = lineas => (lineas.length ? totalTicket(lineas).total : 0);

// The choice in progress in the chooser: { nombre, extras, partes }.
let ELEGIR = null;
// The table whose panel is open.
let mesaAbierta = null;

alCerrarPanel.push(() => {
  ELEGIR = null;
  mesaAbierta = null;
});

// With the panel closed, the payment block charges the ticket.
ponerCobroBase(() => totalDe(lista(E.ticket)));

// ---------------------------------------------------------------------------------------------
// Lines

// Adds a copy of `linea` to `lineas`: onto the line with the same name and price, or at the end.
// A price that changed between two write-downs gives a line of its own, so each item keeps the
// price it was sold at.
function sumarLinea(lineas, linea, cantidad = cant(linea)) {
  const igual = lineas.find(l => l.nombre === linea.nombre && Number(l.precio) === Number(linea.precio));
  if (igual) igual.cantidad = cant(igual) + cantidad;
  else lineas.push({ ...linea, cantidad });
}

// Whether a line's product, or one of its menu items, goes to the kitchen; `cocina` is the set of
// kitchen products' names.
function vaACocina(l, cocina) {
  if (cocina.has(l.base || l.nombre)) return true;
  return lista(l.partes).some(p => cocina.has(p));
}

// ---------------------------------------------------------------------------------------------
// Tables, children, parties

const numeroMesas = () => Math.max(0, Math.min(MAX_MESAS, Math.round(Number(CAT.mesas)) || 0));
const cuentaDe = n => lista(E.cuentas).find(c => Number(c.mesa) === n);

// Tables 1 … mesas, and any table beyond that which still has an open tab: lowering the number
// of tables must not hide money still to be charged.
function mesasVisibles() {
  const n = numeroMesas();
  const r = Array.from({ length: n }, (_, i) => i + 1);
  for (const c of lista(E.cuentas)) {
    const m = Math.round(Number(c.mesa));
    if (m > n && !r.includes(m)) r.push(m);
  }
  return r.sort((a, b) => a - b);
}

const fiestasHoy = () => lista(E.fiestas).filter(f => f.dia === hoyISO && !f.terminada);
const pulseraDe = n => lista(E.dentro).find(d => String(d.pulsera) === String(n));

// The destinations offered, in order: [value, text].
function destinos() {
  const r = [['barra', 'Barra · se cobra ahora']];
  for (const m of mesasVisibles()) {
    const c = cuentaDe(m);
    r.push([`m${m}`, `Mesa ${m}${c ? ` · lleva ${euros(totalDe(lista(c.lineas)))}` : ''}`]);
  }
  for (const d of lista(E.dentro)) r.push([`p${d.pulsera}`, `Pulsera #${d.pulsera} · ${d.nino} (paga a la salida)`]);
  for (const f of fiestasHoy()) r.push([`f${f.id}`, `Fiesta de ${nombreFiesta(f)} · ${sala(f.sala).nombre}`]);
  return r;
}

// The destination, back to the bar when it is no longer offered (the child left, the party ended).
function destinoActual(opciones = destinos()) {
  if (!opciones.some(([v]) => v === E.destino)) E.destino = 'barra';
  return E.destino;
}

// ---------------------------------------------------------------------------------------------
// Selling

// The one step shared by every way of selling: stock out, the kitchen order, the low warning.
export function despachar(lineas, para) {
  const bajos = moverStock(D.productos, lineas, -1, 'venta');
  const cocina = lineasCocina(lineas, D.productos);
  if (cocina.length) {
    E.comandas.push({ id: nuevoId(), hora: Date.now(), para, lineas: cocina, estado: 'nueva', quien: nombreTurno() });
  }
  if (bajos.length) {
    const texto = `Queda poco: ${bajos.map(p => `${p.nombre} (${p.stock})`).join(', ')}`;
    setTimeout(() => avisar(texto), AVISO_QUEDA_POCO);
  }
}

function anadirLinea(linea) {
  if (!Array.isArray(E.ticket)) E.ticket = [];
  sumarLinea(E.ticket, linea, 1);
  repintarTicket();
}

function anadir(nombre) {
  const p = producto(nombre);
  if (!p) return;
  if (p.stock != null && p.stock !== '' && Number(p.stock) <= 0) {
    avisar(`${p.nombre}: el inventario dice que no queda. Se apunta igual.`);
  }
  if (pideEleccion(p)) {
    const grupos = lista(p.componentes).map(lista);
    ELEGIR = { nombre: p.nombre, extras: [], partes: grupos.map(g => g[0]).filter(x => x !== undefined) };
    pintarElegir();
    return;
  }
  anadirLinea(lineaDe(p));
}

// The products on the grid: not hidden, of the category shown, in button order.
const seVe = p => !p.oculto && (E.catTpv === 'Todo' || p.cat === E.catTpv);
const productosVisibles = () => enOrden(D.productos).filter(seVe);

function cobrarTpv() {
  const lineas = lista(E.ticket);
  if (!lineas.length) return;
  const { total, desglose } = totalTicket(lineas);
  // The destination as chosen, even if it is no longer offered: a child who left or a party
  // that ended since is refused below, never charged at the bar instead.
  const destino = String(E.destino ?? 'barra');
  const copia = lineas.map(l => ({ ...l }));
  if (destino === 'barra') {
    if (!puedeCobrar() || !estadoPago(total).ok) return;
    const venta = nuevaVenta({ total, ...datosPago(total), modulo: 'Cafetería', quien: 'Barra', lineas: copia });
    despachar(copia, `Barra · ${nombreTurno() || 'caja'}`);
    mostrarCobrado(copia, total, desglose, venta);
    nuevoPago();
  } else if (destino.startsWith('p')) {
    const d = pulseraDe(destino.slice(1));
    if (!d) {
      avisar('Esa pulsera ya ha salido');
      return;
    }
    if (!Array.isArray(d.consumo)) d.consumo = [];
    for (const l of copia) sumarLinea(d.consumo, l);
    despachar(copia, `Pulsera #${d.pulsera} · ${d.nino}`);
    avisar(`${euros(total)} apuntados a la pulsera #${d.pulsera} · ${d.nino}`);
  } else if (destino.startsWith('m')) {
    const n = Math.round(Number(destino.slice(1)));
    let c = cuentaDe(n);
    if (!c) {
      c = { id: `m${n}`, mesa: n, lineas: [], abierta: Date.now() };
      E.cuentas.push(c);
    }
    if (!Array.isArray(c.lineas)) c.lineas = [];
    for (const l of copia) sumarLinea(c.lineas, l);
    despachar(copia, `Mesa ${n}`);
    avisar(`${euros(total)} apuntados a la mesa ${n} · lleva ${euros(totalDe(c.lineas))}`);
  } else {
    const f = fiestasHoy().find(x => `f${x.id}` === destino);
    if (!f) {
      avisar('Esa fiesta ya no está');
      return;
    }
    f.extras = (Math.round(Number(f.extras)) || 0) + total;
    const cumple = nombreFiesta(f);
    despachar(copia, `Fiesta de ${cumple}`);
    avisar(`${euros(total)} apuntados a la fiesta de ${cumple}`);
  }
  E.ticket = [];
  E.destino = 'barra';
  repintar();
  guardar();
}

// ---------------------------------------------------------------------------------------------
// Chooser

function pintarElegir() {
  const p = ELEGIR && producto(ELEGIR.nombre);
  if (!p) {
    cerrarPanel();
    return;
  }
  const grupos = lista(p.componentes).map(lista);
  const linea = lineaDe(p, ELEGIR.extras, ELEGIR.partes);
  const esMenu = grupos.length > 0;
  const partes = grupos.map((g, i) => {
    if (g.length === 1) return `<p class="tpv-lleva">Lleva: ${esc(g[0])}</p>`;
    if (!g.length) return '';
    return `<section class="tpv-grupo"><h3>${i + 1}. Elige uno</h3><div class="tpv-opciones">${g.map(n => `<button type="button" class="chip" data-accion="elegir-parte" data-g="${i}" data-n="${esc(n)}" aria-pressed="${ELEGIR.partes[i] === n}">${esc(n)}</button>`).join('')}</div></section>`;
  }).join('');
  const extras = lista(p.extras).length
    ? `<section class="tpv-grupo"><h3>Extras</h3><div class="tpv-opciones">${lista(p.extras).map(x => {
      const precio = Math.round(Number(x.precio)) || 0;
      return `<button type="button" class="chip" data-accion="elegir-extra" data-n="${esc(x.nombre)}" aria-pressed="${ELEGIR.extras.includes(x.nombre)}">${esc(x.nombre)} <small>${precio ? `+${esc(euros(precio))}` : 'gratis'}</small></button>`;
    }).join('')}</div></section>`
    : '';
  abrirPanel(`${cabPanel(p.nombre, `${euros(Math.round(Number(p.precio)) || 0)} · ${esMenu ? 'elige de cada grupo' : 'añade lo que quiera'}`)}
<div class="panel-cuerpo tpv-elegir">${partes}${extras}</div>
<div class="panel-pie">
  <p class="tpv-elegir-linea"><span>${esc(linea.nombre)}</span><b>${esc(euros(linea.precio))}</b></p>
  <button type="button" class="boton acento grande ancho" data-accion="elegir-anadir">Añadir al ticket</button>
</div>`);
}

// ---------------------------------------------------------------------------------------------
// Tables

function abrirMesa(n) {
  const c = cuentaDe(n);
  if (!c) {
    cerrarPanel();
    E.cafeTab = 'vender';
    E.destino = `m${n}`;
    nuevoPago();
    repintar();
    avisar(`Mesa ${n}: toca los productos y pulsa «Apuntar a la mesa ${n}»`);
    return;
  }
  nuevoPago();
  mesaAbierta = n;
  pintarMesa();
}

function pintarMesa() {
  const c = mesaAbierta != null && cuentaDe(mesaAbierta);
  if (!c) {
    cerrarPanel();
    return;
  }
  const lineas = lista(c.lineas);
  const total = totalDe(lineas);
  const filas = lineas.map(l => `<li><span>${cant(l) > 1 ? `${cant(l)}× ` : ''}${esc(l.nombre)}</span><b>${esc(euros((Math.round(Number(l.precio)) || 0) * cant(l)))}</b></li>`).join('');
  abrirPanel(`${cabPanel(`Mesa ${c.mesa}`, `Abierta a las ${hhmm(Number(c.abierta) || Date.now())}`)}
<div class="panel-cuerpo tpv-mesa">
  <ul class="tpv-mesa-lineas">${filas}</ul>
  <button type="button" class="boton linea" data-accion="mesa-anadir" data-n="${c.mesa}">Añadir más</button>
  <p class="tpv-total"><span>Total</span><b>${esc(euros(total))}</b></p>
  <div data-cobro-mesa>${htmlPago(total, 'cobrar-mesa')}</div>
</div>`);
  abrirCobro(() => totalDe(lista(cuentaDe(mesaAbierta)?.lineas)), () => {
    const hueco = document.querySelector('[data-cobro-mesa]');
    if (hueco) hueco.innerHTML = htmlPago(totalDe(lista(cuentaDe(mesaAbierta)?.lineas)), 'cobrar-mesa');
  });
}

function cobrarMesa() {
  const n = mesaAbierta;
  const c = n != null && cuentaDe(n);
  if (!c || !puedeCobrar()) return;
  const lineas = lista(c.lineas).map(l => ({ ...l }));
  if (!lineas.length) return;
  const { total, desglose } = totalTicket(lineas);
  if (!estadoPago(total).ok) return;
  const venta = nuevaVenta({ total, ...datosPago(total), modulo: 'Cafetería', quien: `Mesa ${n}`, lineas });
  E.cuentas = lista(E.cuentas).filter(x => x !== c);
  mesaAbierta = null;
  mostrarCobrado(lineas, total, desglose, venta, `mesa ${n} libre`);
  nuevoPago();
  repintar();
  guardar();
}

// ---------------------------------------------------------------------------------------------
// Painting

function pestanas() {
  const abiertas = lista(E.cuentas).length;
  const chip = (t, nombre, extra = '') => `<button type="button" class="chip" data-accion="cafe-tab" data-t="${t}" aria-pressed="${E.cafeTab === t}">${nombre}${extra}</button>`;
  return `<nav class="tpv-tabs" role="group" aria-label="Cafetería">${chip('vender', 'Vender')}${chip('mesas', 'Mesas', abiertas ? ` <span class="chip-cuenta">${abiertas}</span>` : '')}${chip('inventario', 'Inventario')}</nav>`;
}

function htmlProducto(p, i, ordenando, primero, ultimo) {
  const color = colorBoton(p);
  const stock = p.stock == null || p.stock === '' ? null : Math.round(Number(p.stock));
  const bajo = stock != null && stock <= Math.max(0, Math.round(Number(p.minimo)) || 0);
  const etiqueta = bajo ? `<span class="tpv-quedan">${stock <= 0 ? 'Agotado' : `Quedan ${stock}`}</span>` : '';
  const tipo = pideEleccion(p) ? ` · ${lista(p.componentes).length ? 'menú' : 'extras'}` : '';
  const cuerpo = `<span class="tpv-nombre">${esc(p.nombre)}</span><span class="tpv-precio">${esc(textoPrecio(Math.round(Number(p.precio)) || 0))}${tipo}</span>${etiqueta}`;
  const estilo = `style="--tpv-color:${esc(color)}"`;
  const apagado = stock != null && stock <= 0 ? ' apagado' : '';
  if (ordenando) {
    return `<div class="tpv-producto ordenando${apagado}" ${estilo}>${cuerpo}
  <div class="tpv-mover">
    <button type="button" class="boton-icono" data-accion="orden-mover" data-id="${esc(p.id)}" data-d="-1" aria-label="Antes" title="Antes"${primero ? ' disabled' : ''}>◀</button>
    <button type="button" class="tpv-punto" data-accion="orden-color" data-id="${esc(p.id)}" aria-label="Cambiar color" title="Cambiar color"></button>
    <button type="button" class="boton-icono" data-accion="orden-mover" data-id="${esc(p.id)}" data-d="1" aria-label="Después" title="Después"${ultimo ? ' disabled' : ''}>▶</button>
  </div>
</div>`;
  }
  const tecla = i < 9 ? `<kbd class="tpv-tecla">${i + 1}</kbd>` : '';
  return `<button type="button" class="tpv-producto${apagado}" ${estilo} data-accion="anadir" data-n="${esc(p.nombre)}">${tecla}${cuerpo}</button>`;
}

function htmlRejilla() {
  const cats = ['Todo', ...categorias(D.productos)];
  if (!cats.includes(E.catTpv)) E.catTpv = 'Todo';
  const chips = cats.map(c => `<button type="button" class="chip" data-accion="cat" data-c="${esc(c)}" aria-pressed="${E.catTpv === c}">${esc(c)}</button>`).join('');
  const ordenar = `<button type="button" class="chip tpv-ordenar" data-accion="ordenar-tpv" aria-pressed="${!!E.ordenarTpv}">${E.ordenarTpv ? 'Listo' : 'Ordenar botones'}</button>`;
  const visibles = productosVisibles();
  const aviso = E.ordenarTpv ? '<p class="tpv-pista">Mueve cada botón con las flechas y toca el punto para cambiarle el color. Pulsa «Listo» al acabar.</p>' : '';
  const rejilla = D.productos.length
    ? `<div class="tpv-rejilla">${visibles.map((p, i) => htmlProducto(p, i, E.ordenarTpv, i === 0, i === visibles.length - 1)).join('')}</div>`
    : '<p class="vacio">No hay productos. Añádelos en la pestaña Inventario.</p>';
  return `<section class="tpv-productos"><div class="tpv-cats">${chips}${ordenar}</div>${aviso}${rejilla}</section>`;
}

// The ticket in its five parts, each one element: the head, the destination, the lines (one
// string per line, none when empty), the totals and the foot (charge or write-down).
function partesTicket() {
  const lineas = lista(E.ticket);
  const opciones = destinos();
  const destino = destinoActual(opciones);
  const { total, desglose } = lineas.length ? totalTicket(lineas) : { total: 0, desglose: [] };
  const cab = `<div class="tpv-ticket-cab"><h2>Ticket</h2>${lineas.length ? '<button type="button" class="boton linea" data-accion="vaciar">Vaciar</button>' : ''}</div>`;
  const select = `<label class="campo tpv-destino"><span>¿A quién se lo apuntamos?</span><select id="tpv-destino" data-elige="destino">${opciones.map(([v, t]) => `<option value="${esc(v)}"${v === destino ? ' selected' : ''}>${esc(t)}</option>`).join('')}</select></label>`;
  const cocina = new Set();
  if (lineas.length) for (const p of D.productos) if (p.cocina) cocina.add(p.nombre);
  const filas = lineas.map((l, i) => {
    const precio = Math.round(Number(l.precio)) || 0;
    return `<li><div class="tpv-linea-nombre"><b>${esc(l.nombre)}</b><small>${esc(textoPrecio(precio))}${vaACocina(l, cocina) ? ' · cocina' : ''}</small></div>
  <div class="tpv-cantidad"><button type="button" class="boton-icono" data-accion="menos" data-i="${i}" aria-label="Quitar uno" title="Quitar uno">−</button><span>${cant(l)}</span><button type="button" class="boton-icono" data-accion="mas" data-i="${i}" aria-label="Añadir uno" title="Añadir uno">+</button></div>
  <b class="tpv-linea-total">${esc(textoPrecio(precio * cant(l)))}</b></li>`;
  });
  const ivas = desglose.map(d => `<p class="tpv-iva"><span>IVA ${esc(String(d.iva))}% incluido</span><span>${esc(euros(d.cuota))}</span></p>`).join('');
  const totales = `<div class="tpv-totales">${ivas}<p class="tpv-total"><span>Total</span><b>${esc(euros(total))}</b></p></div>`;
  let pie;
  if (!lineas.length) pie = '<button type="button" class="boton acento grande ancho" disabled>Cobrar</button>';
  else if (destino === 'barra') pie = htmlPago(total, 'cobrar-tpv');
  else {
    const texto = destino.startsWith('p') ? 'Apuntar a la pulsera' : destino.startsWith('m') ? `Apuntar a la mesa ${esc(destino.slice(1))}` : 'Apuntar a la fiesta';
    pie = `<button type="button" class="boton acento grande ancho" data-accion="cobrar-tpv">${texto}</button>`;
  }
  return { cab, select, filas, totales, pie };
}

const TICKET_VACIO = '<div class="vacio tpv-vacio"><p>El ticket está vacío.</p><p>Toca un producto para empezar.</p></div>';
const htmlLineas = filas => (filas.length ? `<ul class="tpv-lineas">${filas.join('')}</ul>` : TICKET_VACIO);

function htmlTicket(t = partesTicket()) {
  return `<section class="tarjeta tpv-ticket" id="tpv-ticket">
  ${t.cab}
  ${t.select}${htmlLineas(t.filas)}
  ${t.totales}
  ${t.pie}
</section>`;
}

function htmlFlotante() {
  const lineas = lista(E.ticket);
  if (!lineas.length) return '';
  const n = lineas.reduce((s, l) => s + cant(l), 0);
  return `<button type="button" class="tpv-flotante" data-accion="ir-ticket"><span>${n} en el ticket</span><b>${esc(euros(totalDe(lineas)))} · Ver y cobrar ↓</b></button>`;
}

function htmlMesas() {
  const tiles = mesasVisibles().map(m => {
    const c = cuentaDe(m);
    if (!c) return `<button type="button" class="tpv-mesa-tile" data-accion="mesa" data-n="${m}"><span>Mesa</span><b>${m}</b><small>Libre</small></button>`;
    const lineas = lista(c.lineas);
    const cosas = lineas.reduce((s, l) => s + cant(l), 0);
    return `<button type="button" class="tpv-mesa-tile abierta" data-accion="mesa" data-n="${m}"><span>Mesa</span><b>${m}</b><em>${esc(euros(totalDe(lineas)))}</em><small>desde las ${hhmm(Number(c.abierta) || Date.now())} · ${cosas} cosas</small></button>`;
  }).join('');
  return `${cabeza('Cafetería', 'Cada mesa lleva su cuenta abierta: se va apuntando y se cobra al final')}
<div class="tpv-mesas">${tiles}</div>
<p class="nota">Para apuntar a una mesa: pestaña Vender → elige la mesa en «¿A quién se lo apuntamos?». El número de mesas se cambia en Ajustes.</p>`;
}

// What the till's last paint drew: above the ticket, and the ticket's destination and lines.
// While what is above stays the same, a repaint only patches the ticket (the grid of a few
// hundred buttons is left alone), and in the ticket only the parts and lines that changed: a
// ticket of many lines rebuilt whole on every tap costs the browser more than a frame in style
// and layout.
let pintado = null;

// Set while a change that can only touch the ticket repaints (a tap, a quantity, the
// destination): the grid is not even built to be compared then.
let soloTicket = false;
function repintarTicket() {
  soloTicket = true;
  try {
    repintar();
  } finally {
    soloTicket = false;
  }
}

export function pintar() {
  if (!['vender', 'mesas', 'inventario'].includes(E.cafeTab)) E.cafeTab = 'vender';
  pintado = null;
  let cuerpo;
  if (E.cafeTab === 'mesas') cuerpo = htmlMesas();
  else if (E.cafeTab === 'inventario') cuerpo = INVENTARIO.pintar();
  else {
    const arriba = pestanas();
    const rejilla = htmlRejilla();
    const ticket = partesTicket();
    pintado = { arriba, rejilla, select: ticket.select, filas: ticket.filas };
    cuerpo = `${cabeza('Cafetería', 'Toca un producto o pulsa su número en el teclado')}
<div class="tpv">${rejilla}${htmlTicket(ticket)}</div>${htmlFlotante()}`;
    return `<div class="tpv-pantalla" data-tab="vender">${arriba}${cuerpo}</div>`;
  }
  return `<div class="tpv-pantalla" data-tab="${E.cafeTab}">${pestanas()}${cuerpo}</div>`;
}

// The ticket's lines brought to `filas`: a line that changed is patched, new ones are added at
// the end and the ones past the end removed; the others are not touched.
function ponerLineas(hueco, antes, filas) {
  if (!filas.length || !antes.length || hueco.tagName !== 'UL' || hueco.children.length !== antes.length) {
    hueco.outerHTML = htmlLineas(filas);
    return;
  }
  const comunes = Math.min(antes.length, filas.length);
  for (let i = 0; i < comunes; i++) if (filas[i] !== antes[i]) parchear(hueco.children[i], filas[i]);
  while (hueco.children.length > filas.length) hueco.lastElementChild.remove();
  if (filas.length > comunes) hueco.insertAdjacentHTML('beforeend', filas.slice(comunes).join(''));
}

export function actualizar(vista) {
  if (!pintado || E.cafeTab !== 'vender') return false;
  const raiz = vista.querySelector('.tpv-pantalla[data-tab="vender"]');
  const ticket = raiz?.querySelector('#tpv-ticket');
  if (!ticket || pestanas() !== pintado.arriba || (!soloTicket && htmlRejilla() !== pintado.rejilla)) return false;
  const t = partesTicket();
  const [cab, destino, lineas, totales, pie] = ticket.children;
  if (ticket.children.length !== 5) ticket.outerHTML = htmlTicket(t);
  else {
    parchear(cab, t.cab);
    // A select is put back whole: the option the person picked would not follow a changed
    // `selected` attribute.
    if (t.select !== pintado.select) destino.outerHTML = t.select;
    ponerLineas(lineas, pintado.filas, t.filas);
    parchear(totales, t.totales);
    parchear(pie, t.pie);
  }
  pintado.select = t.select;
  pintado.filas = t.filas;
  const flotante = raiz.querySelector('.tpv-flotante');
  const html = htmlFlotante();
  if (flotante) parchear(flotante, html);
  else if (html) raiz.insertAdjacentHTML('beforeend', html);
  return true;
}

// 1–9 add the grid's first nine products, in the order shown.
export function tecla(ev) {
  if (E.cafeTab !== 'vender' || E.ordenarTpv || ev.ctrlKey || ev.metaKey || ev.altKey) return false;
  if (!/^[1-9]$/.test(ev.key ?? '')) return false;
  const p = productosVisibles()[Number(ev.key) - 1];
  if (!p) return false;
  ev.preventDefault();
  anadir(p.nombre);
  return true;
}

// ---------------------------------------------------------------------------------------------
// Dispatcher tables

const indice = i => {
  const n = Number(i);
  return Number.isInteger(n) && n >= 0 && n < lista(E.ticket).length ? n : -1;
};

export const acciones = {
  'cafe-tab': d => {
    if (!['vender', 'mesas', 'inventario'].includes(d.t)) return;
    E.cafeTab = d.t;
    repintar();
  },
  cat: d => {
    E.catTpv = d.c ?? 'Todo';
    repintar();
  },
  anadir: d => anadir(d.n),
  'elegir-parte': d => {
    const g = Number(d.g);
    if (!ELEGIR || !Number.isInteger(g) || g < 0) return;
    ELEGIR.partes[g] = d.n;
    pintarElegir();
  },
  'elegir-extra': d => {
    if (!ELEGIR) return;
    const i = ELEGIR.extras.indexOf(d.n);
    if (i >= 0) ELEGIR.extras.splice(i, 1);
    else ELEGIR.extras.push(d.n);
    pintarElegir();
  },
  'elegir-anadir': () => {
    const p = ELEGIR && producto(ELEGIR.nombre);
    if (!p) return;
    const linea = lineaDe(p, ELEGIR.extras, ELEGIR.partes);
    cerrarPanel();
    anadirLinea(linea);
  },
  mas: d => {
    const i = indice(d.i);
    if (i < 0) return;
    E.ticket[i].cantidad = cant(E.ticket[i]) + 1;
    repintarTicket();
  },
  menos: d => {
    const i = indice(d.i);
    if (i < 0) return;
    if (cant(E.ticket[i]) <= 1) E.ticket.splice(i, 1);
    else E.ticket[i].cantidad = cant(E.ticket[i]) - 1;
    repintarTicket();
  },
  vaciar: () => {
    E.ticket = [];
    repintarTicket();
  },
  'cobrar-tpv': () => cobrarTpv(),
  'ir-ticket': () => {
    const quieto = document.documentElement.classList.contains('captura')
      || (typeof matchMedia === 'function' && matchMedia('(prefers-reduced-motion: reduce)').matches);
    document.getElementById('tpv-ticket')?.scrollIntoView({ behavior: quieto ? 'auto' : 'smooth', block: 'start' });
  },
  'ordenar-tpv': () => {
    E.ordenarTpv = !E.ordenarTpv;
    repintar();
  },
  'orden-mover': d => {
    const dir = Number(d.d);
    if (dir !== 1 && dir !== -1) return;
    moverBoton(D.productos, d.id, dir, seVe);
    repintar();
    guardar();
  },
  'orden-color': d => {
    const p = D.productos.find(x => x.id === d.id);
    if (!p) return;
    p.color = siguienteColor(p);
    repintar();
    guardar();
  },
  mesa: d => {
    const n = Math.round(Number(d.n));
    if (n >= 1) abrirMesa(n);
  },
  'mesa-anadir': d => {
    const n = Math.round(Number(d.n));
    if (n < 1) return;
    cerrarPanel();
    E.cafeTab = 'vender';
    E.destino = `m${n}`;
    nuevoPago();
    repintar();
  },
  'cobrar-mesa': () => cobrarMesa(),
};

export const elecciones = {
  destino: el => {
    E.destino = el.value;
    nuevoPago();
    repintarTicket();
  },
};
