// The park's records as cloud documents: the collection table and the texts that go into `d`.
//
// The collection table COLS. Each row: `nombre` (the collection), `leer()` (the local list to
// upload), `poner(lista)` (take the cloud's list), `id(x)` (document id), `orden(x)` (order key)
// and, for time windows, `desde()`; rows whose records merge say how in `fusion` (nube-fusion.js).
// Config documents carry their content apart from their id:
// `cuerpo(x)` is what goes into `d`, `envolver(id, d)` what `poner` receives; their texts are
// compared with sorted keys, because they are merged into the store and key order may move.
// A later feature adds its collection as one more row, in its place.
import { D, E, CAT, ponerCatalogo, rellenar } from './estado.js';
import { inicioHoy, inicioDias } from './util.js';
import { conNombre, revisarPulseras, creadasAqui } from './nube-pulseras.js';
import { inicioFiesta } from './fiestas.js';
import { avisarReservas } from './pantallas/web.js';

export const esObjeto = x => x !== null && typeof x === 'object' && !Array.isArray(x);

const CONFIG = [
  ['parque', () => D.parque, d => Object.assign(D.parque, d)],
  ['tarifas', () => D.tarifas, d => {
    for (const [k, v] of Object.entries(d)) if (esObjeto(v)) D.tarifas[k] = v;
  }],
  ['ajustes', () => ({
    ajustes: E.ajustes, canales: E.canales, webColor: E.webColor, web: E.web, fondo: E.fondo,
    importaciones: E.importaciones, pedidos: E.pedidos,
  }), d => {
    if (esObjeto(d.ajustes)) E.ajustes = { ...E.ajustes, ...d.ajustes };
    if (esObjeto(d.canales)) E.canales = d.canales;
    if (typeof d.webColor === 'string') E.webColor = d.webColor;
    if (esObjeto(d.web)) E.web = d.web;
    if (typeof d.fondo === 'number' && Number.isFinite(d.fondo)) E.fondo = d.fondo;
    if (Array.isArray(d.importaciones)) E.importaciones = d.importaciones;
    if (Array.isArray(d.pedidos)) E.pedidos = d.pedidos;
  }],
  ['catalogo', () => ({ salas: CAT.salas, paquetes: CAT.paquetes, premios: CAT.premios, proveedores: CAT.proveedores, mesas: CAT.mesas }),
    d => ponerCatalogo(d)],
  ['equipo', () => ({ personas: E.equipo }), d => {
    E.equipo = Array.isArray(d.personas) ? d.personas : [];
  }],
];

// A park whose products never reached the cloud (made before they were shared) hears an empty
// list at first: its own products stay and go up, instead of the till being left without any.
let productosOidos = false;
function ponerProductos(lista) {
  if (!lista.length && !productosOidos) return;
  productosOidos = true;
  rellenar(D.productos, lista);
}

export const COLS = [
  {
    nombre: 'config',
    canonico: true,
    leer: () => CONFIG.map(([id, leerDoc]) => ({ id, d: leerDoc() })),
    id: x => x.id,
    orden: () => 0,
    cuerpo: x => x.d,
    envolver: (id, d) => ({ id, d }),
    poner: lista => {
      for (const { id, d } of lista) {
        const fila = CONFIG.find(([nombre]) => nombre === id);
        if (fila && esObjeto(d)) fila[2](d);
      }
    },
  },
  {
    nombre: 'dentro',
    leer: () => conNombre(E.dentro),
    id: x => x.id,
    orden: x => x.entrada,
    poner: lista => {
      E.dentro = lista;
      revisarPulseras();
    },
    alCrear: id => creadasAqui.add(id),
  },
  // Café extras and what was paid move by what each device adds; payments and café lines only grow.
  { nombre: 'fiestas', fusion: { sumar: ['extras', 'pagado'], unir: ['pagos', 'consumo'] },
    // New web bookings are announced before the list they arrive in replaces the store's.
    leer: () => E.fiestas, id: x => x.id, orden: inicioFiesta, poner: lista => { avisarReservas(lista); E.fiestas = lista; } },
  {
    nombre: 'familias',
    // Pass balances, points and visits move by what each charge adds or takes; redemptions only
    // grow. Two desks charging one family at once both count.
    fusion: { sumar: ['bonoDias', 'bonoEntradas', 'bonoMin', 'puntos', 'visitas'], unir: ['canjes'] },
    leer: () => D.familias,
    id: x => x.id,
    orden: x => x.creada ?? 0,
    poner: lista => rellenar(D.familias, lista),
  },
  {
    nombre: 'ventas',
    leer: () => E.ventas,
    id: x => x.id,
    orden: x => x.hora,
    desde: () => inicioHoy(),
    poner: lista => {
      E.ventas = lista;
    },
  },
  // Closings never change once written; devices hear the last 30 days.
  { nombre: 'cierres', leer: () => E.cierres, id: x => x.id, orden: x => x.hora, desde: () => inicioDias(30),
    poner: lista => { E.cierres = lista; } },
  // Children enrolled on two desks at once are both kept; a change inside an enrolment (a
  // payment, the attendance, a drop) sends the list whole. A camp's id is "k" and the moment it
  // was made, which orders it.
  { nombre: 'campamentos', fusion: { unir: ['inscritos'] }, leer: () => E.campamentos, id: x => x.id,
    orden: x => Number(String(x?.id ?? '').slice(1)) || 0, poner: lista => { E.campamentos = lista; } },
  // Café. Stock moves by what each till sells, so two tills selling at once both count; a
  // product is kept in the order it was made ("pr" and a number or the moment of making).
  { nombre: 'productos', fusion: { sumar: ['stock'] }, leer: () => D.productos, id: x => x.id,
    orden: x => Number(String(x?.id ?? '').slice(2)) || 0, poner: lista => ponerProductos(lista) },
  // A table's tab and a kitchen order travel whole: the later write wins. Only today's orders.
  { nombre: 'cuentas', leer: () => E.cuentas, id: x => x.id, orden: x => x.abierta, poner: lista => { E.cuentas = lista; } },
  { nombre: 'comandas', leer: () => E.comandas, id: x => x.id, orden: x => x.hora, desde: () => inicioHoy(),
    poner: lista => { E.comandas = lista; } },
];

// ---------------------------------------------------------------------------------------------
// Texts and batches

// JSON with the keys of every object in sorted order.
export function textoCanonico(x) {
  return JSON.stringify(x, (k, v) => (esObjeto(v) ? Object.fromEntries(Object.keys(v).sort().map(c => [c, v[c]])) : v));
}

export const textoDe = (fila, x) => (fila.canonico ? textoCanonico(x) : JSON.stringify(x));

export function numeroOrden(x) {
  const n = typeof x === 'number' ? x : Number(x);
  return Number.isFinite(n) ? n : 0;
}

// Document ids the server takes: 1 to 500 bytes, no "/", no control characters (C0, DEL, C1 and
// the line and paragraph separators), not "." or "..". Any other record id is written in an
// escaped form (the record inside keeps its own id).
const bytes = s => new TextEncoder().encode(s).length;
const idValido = s => s.length > 0 && bytes(s) <= 500 && !/[/\u0000-\u001f\u007f-\u009f\u2028\u2029]/.test(s) && s !== '.' && s !== '..';

export function idDocumento(id) {
  const s = String(id ?? '');
  if (idValido(s)) return s;
  const escapado = `~${encodeURIComponent(s)}`;
  return idValido(escapado) ? escapado : null;
}

// Batches of at most 450 operations (a new one before the 451st, the 901st…), and small enough
// that one batch fits in one socket message with room to spare.
export const POR_LOTE = 450;
const BYTES_POR_LOTE = 3 * 1024 * 1024;

export function enLotes(ops) {
  const lotes = [];
  let actual = [];
  let tam = 0;
  for (const op of ops) {
    const t = (op.d ? op.d.length * 3 : 0) + 200;
    if (actual.length && (actual.length >= POR_LOTE || tam + t > BYTES_POR_LOTE)) {
      lotes.push(actual);
      actual = [];
      tam = 0;
    }
    actual.push(op);
    tam += t;
  }
  if (actual.length) lotes.push(actual);
  return lotes;
}
