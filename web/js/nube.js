// The cloud layer: the park's records kept in quelmo-servidor, and cloud mode.
//
//   Records      escuchar, subir, leerVentas, dejar, todoCargado, hayPendientes. Every arrival
//                replaces whole lists of the store; every save writes the records whose JSON text
//                changed since the last thing known to be in the cloud (whole, or, for rows that
//                merge, only what changed).
//   Cloud mode   iniciarNube (the new park's starting set, then listening) and sembrarParque
//                (a just-created park with its details and, when asked, the example data).
//
// Beside it, one module per job:
//   nube-cuenta.js      the account: where the cloud is, signing in and out
//   nube-registros.js   the collection table and the texts of the documents
//   nube-fusion.js      a changed record as what changed (cambiar, sumar, unir), not whole
//   nube-pulseras.js    two devices giving the same wristband number
//   nube-sincro.js      the live machinery: device copy shared by tabs (nube-copia.js), write
//                       queue and overlay (nube-cola.js), tab leadership (nube-lider.js), the
//                       socket (nube-socket.js)
//   nube-trabajador.js  the service worker that keeps the program's files for offline use
import {
  D, E, EJEMPLO, CATALOGO_NUEVO, sesion, CLAVES, leer, borrar, aplicar, ponerCatalogo, rellenar,
} from './estado.js';
import { ganchos } from './ganchos.js';
import { avisar, clon, sinAcentos } from './util.js';
import { repintar } from './vista.js';
import { trasPulsar } from './pulsar.js';
import { pintarParque, ponerEstadoNube, TEXTO_DEMASIADOS } from './marco.js';
import { Sincro } from './nube-sincro.js';
import {
  cuentaActual, direccionNube, pedir, ErrorNube, TEXTO_SIN_CONEXION, sesionInvalida,
  alCambiarUsuario, enEmulador,
} from './nube-cuenta.js';
import { COLS, esObjeto, textoDe, numeroOrden, idDocumento, enLotes } from './nube-registros.js';
import { instalarTrabajador } from './nube-trabajador.js';
import { opsDeCambio, sinOcultos } from './nube-fusion.js';

export {
  alCambiarUsuario, entrar, crearCuenta, recuperar, salir, textoError, enEmulador, direccionNube, ErrorNube,
} from './nube-cuenta.js';
export { COLS, textoCanonico, numeroOrden, idDocumento, enLotes, POR_LOTE } from './nube-registros.js';
export { resolverPulseras } from './nube-pulseras.js';

const enNavegador = typeof window !== 'undefined' && typeof location !== 'undefined';

// ---------------------------------------------------------------------------------------------
// Listening and uploading

// The open park: { uid, tabla, alCambiar, alEstado, sincro, ultimo, copias, cargadas, error,
// espera }. `copias`: per collection, the order key and server time of each document as it last
// arrived (the copy a device's change is made from).
let parque = null;

// Listens to every collection of the table for the account's park. After every arrival
// `alCambiar(remoto, { coleccion, pendiente, desdeCopia })`: `remoto` when the arrival brings
// something this window didn't write (another device or tab, the server, the device copy), so
// the screen must be painted again; `pendiente` when writes of this device to that collection
// are unconfirmed; `desdeCopia` when the server hasn't spoken for it yet. `alEstado(estado)`
// gets "al-dia", "guardando", "sin-red", "demasiados" or "error".
export function escuchar(usuarioId, colecciones, alCambiar, alEstado) {
  dejar();
  const cuenta = cuentaActual();
  if (!cuenta || cuenta.uid !== usuarioId) return;
  const p = {
    uid: usuarioId,
    tabla: colecciones,
    alCambiar,
    alEstado,
    ultimo: new Map(),
    copias: new Map(),
    conocidos: new Map(),
    huellas: new Map(),
    cargadas: new Set(),
    error: false,
    demasiados: false,
    espera: 0,
  };
  p.sincro = new Sincro({
    uid: usuarioId,
    token: cuenta.token,
    base: direccionNube(),
    alPendientes: () => estado(p),
    alBien: () => {
      p.error = false;
      estado(p);
    },
    alError: () => {
      p.error = true;
      estado(p);
    },
    alSesionInvalida: () => sesionInvalida(p.sincro.token),
    // The account has more devices connected than the server allows: said once in full, then
    // kept on the chip until the server takes this device again.
    alDemasiadas: si => {
      if (si && !p.demasiados && parque === p) avisar(TEXTO_DEMASIADOS);
      p.demasiados = si;
      estado(p);
    },
  });
  parque = p;
  for (const fila of colecciones) {
    p.ultimo.set(fila.nombre, new Map());
    p.conocidos.set(fila.nombre, new Set());
    p.sincro.oir(fila.nombre, fila.desde ? fila.desde() : null, llegada => alLlegar(p, fila, llegada));
  }
  estado(p);
}

// By order key; equal keys keep the order in which they came.
function ordenar(fila, lista) {
  const conClave = lista.map((x, i) => [numeroOrden(fila.orden(x)), i, x]);
  conClave.sort((a, b) => (a[0] - b[0]) || (a[1] - b[1]));
  lista.splice(0, lista.length, ...conClave.map(c => c[2]));
}

function alLlegar(p, fila, { docs, servidor, pendiente, remoto }) {
  if (parque !== p) return;
  // a. What the cloud holds now, and the records; unreadable documents are left out of both.
  const ultimo = new Map();
  const copias = new Map();
  const registros = [];
  for (const x of docs) {
    let r;
    try {
      r = JSON.parse(x.d);
    } catch {
      continue;
    }
    if (!esObjeto(r)) continue;
    sinOcultos(r);
    ultimo.set(x.id, textoDe(fila, r));
    copias.set(x.id, { t: x.t, actualizado: x.actualizado });
    registros.push(fila.envolver ? fila.envolver(x.id, r) : r);
  }
  p.ultimo.set(fila.nombre, ultimo);
  p.copias.set(fila.nombre, copias);
  p.huellas.delete(fila.nombre);
  const conocidos = p.conocidos.get(fila.nombre);
  for (const id of ultimo.keys()) conocidos.add(id);
  // Until the park's records have arrived, records made on this device meanwhile (an entry
  // given in a new device's first seconds, or offline before anything came) are kept beside
  // them, not wiped by the arrival; they go up with the next save. Records ever seen in the
  // cloud are not kept this way, so what another device deleted stays deleted.
  if (!p.cargadas.has(fila.nombre) && !fila.envolver) {
    let propios = false;
    for (const x of fila.leer()) {
      const id = idDocumento(fila.id(x));
      if (id === null || ultimo.has(id) || conocidos.has(id)) continue;
      registros.push(x);
      propios = true;
    }
    if (propios) ordenar(fila, registros);
  }
  // b. Loaded: from the server, or a device copy that has something, or no network at all (an
  //    empty device copy while online may hide records the cloud has).
  if (servidor || docs.length > 0 || (typeof navigator !== 'undefined' && navigator.onLine === false)) {
    p.cargadas.add(fila.nombre);
  }
  // c. The store takes the cloud's list (already in order).
  fila.poner(registros);
  // d–e.
  estado(p);
  p.alCambiar(remoto, { coleccion: fila.nombre, pendiente, desdeCopia: !servidor });
}

// Records of a collection whose row has `fusion` go up as what changed (nube-fusion.js): the
// operations that take a known document from its last cloud text to the record; null when that
// text can't be read (the record then goes whole).
function opsQueFusionan(p, fila, id, antes, x) {
  let base;
  try {
    base = JSON.parse(antes);
  } catch {
    return null;
  }
  if (!esObjeto(base)) return null;
  const copia = p.copias.get(fila.nombre)?.get(id);
  const t = numeroOrden(fila.orden(x));
  return opsDeCambio(fila.nombre, id, base, x, {
    fusion: fila.fusion,
    actualizado: copia?.actualizado,
    pendientes: p.sincro.camposPendientes(fila.nombre, id),
    t: copia && copia.t === t ? undefined : t,
  });
}

// Writes what changed since the last thing known to be in the cloud: each record whose JSON text
// differs, each document whose record is gone. Collections that haven't loaded yet are left
// alone, so a new device's defaults never overwrite the park's records.
export function subir() {
  const p = parque;
  if (!p) return 0;
  const ops = [];
  for (const fila of p.tabla) {
    if (!p.cargadas.has(fila.nombre)) continue;
    // Most saves change nothing in a large list: one text of the whole list, the same as after
    // the last comparison, says so without comparing thousands of records one by one.
    const lista = fila.leer();
    let entera = null;
    try {
      entera = JSON.stringify(lista);
    } catch {
      entera = null;
    }
    if (entera !== null && p.huellas.get(fila.nombre) === entera) continue;
    p.huellas.set(fila.nombre, entera);
    const ultimo = p.ultimo.get(fila.nombre);
    const locales = new Map();
    for (const x of lista) {
      const id = idDocumento(fila.id(x));
      if (id !== null) locales.set(id, x);
    }
    for (const [id, x] of locales) {
      let texto;
      try {
        texto = textoDe(fila, fila.cuerpo ? fila.cuerpo(x) : x);
      } catch {
        continue; // not plain data: it can't travel, and nothing else is held back by it
      }
      const antes = ultimo.get(id);
      if (antes === texto) continue;
      if (antes === undefined) fila.alCrear?.(id);
      const cambios = antes !== undefined && fila.fusion ? opsQueFusionan(p, fila, id, antes, x) : null;
      if (cambios) {
        ops.push(...cambios);
        // New entries of growing lists were given their ids on the way.
        ultimo.set(id, textoDe(fila, x));
        continue;
      }
      ops.push({ op: 'set', coleccion: fila.nombre, id, d: texto, t: numeroOrden(fila.orden(x)) });
      ultimo.set(id, texto);
    }
    for (const id of [...ultimo.keys()]) {
      if (locales.has(id)) continue;
      ops.push({ op: 'delete', coleccion: fila.nombre, id });
      ultimo.delete(id);
    }
  }
  for (const lote of enLotes(ops)) p.sincro.escribir(lote);
  return ops.length;
}

// Sync state: "sin-red" without network; "demasiados" while the server refuses the connection
// because the account has too many devices connected; "error" after a refused listener or batch,
// until something goes through again; "al-dia" with nothing pending; else "guardando", which turns
// into "sin-red" when writes are still pending 10 s later (the cloud does not answer; nothing is
// lost, it goes up later).
export const ESPERA_SIN_RED = 10000;

function estado(p) {
  if (parque !== p) return;
  clearTimeout(p.espera);
  p.espera = 0;
  let e;
  if (typeof navigator !== 'undefined' && navigator.onLine === false) e = 'sin-red';
  else if (p.demasiados) e = 'demasiados';
  else if (p.error) e = 'error';
  else if (!p.sincro.pendiente()) e = 'al-dia';
  else {
    e = 'guardando';
    p.espera = setTimeout(() => {
      if (parque === p && p.sincro.pendiente() && !p.error && !p.demasiados) p.alEstado('sin-red');
    }, ESPERA_SIN_RED);
  }
  p.alEstado(e);
}

if (enNavegador) {
  addEventListener('online', () => parque && estado(parque));
  addEventListener('offline', () => parque && estado(parque));
}

// One-off read of the sales between two instants (both included), for reports. Failures reach
// the caller with a Spanish text.
export async function leerVentas(desde, hasta) {
  const p = parque;
  const cuenta = cuentaActual();
  if (!p || !cuenta) return [];
  const q = new URLSearchParams({ desde: String(Math.floor(Number(desde) || 0)), hasta: String(Math.floor(Number(hasta) || 0)) });
  let r;
  try {
    r = await pedir(`/parques/${encodeURIComponent(p.uid)}/ventas?${q}`, { metodo: 'GET', token: cuenta.token });
  } catch (e) {
    if (e.code === 'auth/network-request-failed') throw new ErrorNube(e.code, TEXTO_SIN_CONEXION);
    throw new ErrorNube(e.code, e.message && e.message !== e.code ? e.message : 'No se han podido leer las ventas.');
  }
  const ventas = [];
  for (const x of Array.isArray(r?.docs) ? r.docs : []) {
    try {
      const v = JSON.parse(x.d);
      if (esObjeto(v)) ventas.push(v);
    } catch {
      // unreadable: skipped
    }
  }
  return ventas;
}

export function dejar() {
  const p = parque;
  parque = null;
  if (!p) return;
  clearTimeout(p.espera);
  p.sincro.cerrar();
}

export function todoCargado() {
  return !!parque && parque.tabla.every(f => parque.cargadas.has(f.nombre));
}

// Whether this device still has writes the server hasn't confirmed (for tests and the tour).
export function hayPendientes() {
  return !!parque && parque.sincro.pendiente();
}

// ---------------------------------------------------------------------------------------------
// Cloud mode

export function slugDe(nombre) {
  return sinAcentos(nombre).replace(/[^a-z0-9]+/g, '-').replace(/^-+|-+$/g, '');
}

// Capacity as typed: the whole number, 50 when there's none or it is 0, at least 1.
export function aforoDe(texto) {
  const n = parseInt(String(texto ?? '').trim(), 10);
  if (!n) return 50;
  return Math.max(1, n);
}

const sinStock = p => ({ ...clon(p), stock: null, minimo: 0 });

function ticketGuardado() {
  try {
    const t = JSON.parse(leer(CLAVES.ticket) || '[]');
    return Array.isArray(t) ? t : [];
  } catch {
    return [];
  }
}

// Enter cloud mode for an account: the new park's starting set, then listening to its records
// and to the server-written payment status. The page enters the program afterwards.
export function iniciarNube(usuario) {
  sesion.cuenta = usuario;
  sesion.modo = 'nube';
  borrar(CLAVES.modo);
  aplicar({
    dentro: [],
    fiestas: [],
    familias: [],
    ventas: [],
    tarifas: clon(EJEMPLO.tarifas),
    catalogo: clon(CATALOGO_NUEVO),
    productos: EJEMPLO.productos.map(sinStock),
    parque: { nombre: 'Tu parque', ciudad: '', aforo: 50, slug: '', persona: usuario.displayName || '', ejemplo: false },
  });
  E.cobros = null;
  E.ticket = ticketGuardado();
  // The device copy holds writes the cloud hasn't confirmed: ask the browser not to clear it
  // when the disk runs short.
  if (enNavegador) navigator.storage?.persist?.().catch(() => {});
  escuchar(usuario.uid, COLS, alCambiarNube, ponerEstadoNube);
  // After the collections: starting them stops every earlier listener.
  parque?.sincro.oir('estado', null, ({ docs }) => {
    const doc = docs.find(x => x.id === 'cobros');
    let cobros = null;
    try {
      cobros = doc ? JSON.parse(doc.d) : null;
    } catch {
      cobros = null;
    }
    E.cobros = esObjeto(cobros) ? cobros : null;
    if (sesion.modo === 'nube') trasPulsar(repintar);
  });
}

function alCambiarNube(remoto) {
  if (sesion.sembrar && todoCargado()) sembrarParque();
  pintarParque();
  // What another device changed repaints the screen, but never under a finger: a press under way
  // keeps its button until it has given its click.
  if (remoto && sesion.modo === 'nube') trasPulsar(repintar);
}

// A just-created park: its details and, when asked, the example's records. Runs once, at the
// first arrival after every collection has loaded.
export function sembrarParque() {
  const s = sesion.sembrar;
  if (!s) return;
  sesion.sembrar = null;
  Object.assign(D.parque, {
    nombre: s.parque,
    ciudad: s.ciudad,
    aforo: s.aforo,
    persona: s.persona,
    ejemplo: !!s.ejemplo,
    slug: slugDe(s.parque),
  });
  rellenar(D.productos, s.ejemplo ? clon(EJEMPLO.productos) : EJEMPLO.productos.map(sinStock));
  if (s.ejemplo) {
    E.dentro = clon(EJEMPLO.dentro);
    E.fiestas = clon(EJEMPLO.fiestas);
    rellenar(D.familias, clon(EJEMPLO.familias));
    ponerCatalogo(clon(EJEMPLO.catalogo));
  }
  subir();
  pintarParque();
  repintar();
}

ganchos.nube = {
  alCambiarUsuario,
  // The offline keeping starts once the first screen is on view: its worker fetches again every
  // file the page loaded, which would otherwise compete with the page's own start.
  trasArrancar: instalarTrabajador,
  iniciarNube,
  pararNube: dejar,
  subir,
  sembrarParque,
  leerVentas,
  todoCargado,
  enEmulador,
};
