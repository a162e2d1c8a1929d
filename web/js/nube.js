// The cloud layer: the park account and its records kept in quelmo-servidor.
//
//   Accounts     alCambiarUsuario, entrar, crearCuenta, recuperar, salir, textoError, enEmulador.
//                The account in use is remembered on the device (nube-copia.js), so the program
//                opens on its park also without internet.
//   Records      the collection table COLS and escuchar, subir, leerVentas, dejar, todoCargado.
//                Every arrival replaces whole lists of the store; every save writes the records
//                whose JSON text changed since the last thing known to be in the cloud.
//   Cloud mode   iniciarNube (the new park's starting set, then listening) and sembrarParque
//                (a just-created park with its details and, when asked, the example data).
//   Wristbands   two devices giving entry at the same moment may pick the same number; each
//                child inside is its own document, so both entries survive, and the device
//                whose child entered later moves it to a free number and says so.
//   Offline      the service worker (sw.js) that keeps the program's own files in a browser.
//
// The live machinery (socket, device copy shared by tabs, write queue) is nube-sincro.js.
import {
  D, E, CAT, EJEMPLO, CATALOGO_NUEVO, sesion, CLAVES, leer, escribir, borrar, aplicar, ponerCatalogo, rellenar,
} from './estado.js';
import { ganchos } from './ganchos.js';
import { avisar, clon, inicioHoy, sinAcentos } from './util.js';
import { repintar } from './vista.js';
import { pintarParque, ponerEstadoNube } from './marco.js';
import { copiaDelEquipo } from './nube-copia.js';
import { Sincro } from './nube-sincro.js';
import { enEscritorio, nube as nubeDelEscritorio } from './puente.js';

const enNavegador = typeof window !== 'undefined' && typeof location !== 'undefined';

// ---------------------------------------------------------------------------------------------
// Where the cloud is

// Test switch: `?emu` in the address turns it on for as long as the tab stays open. The program
// then talks to a local test server (the one ./run starts) instead of the park's real cloud.
const CLAVE_EMULADOR = 'quelmo-play:emu';
const SERVIDOR_DE_PRUEBAS = 'http://127.0.0.1:8080';

function emulador() {
  if (!enNavegador) return false;
  try {
    if (new URLSearchParams(location.search).has('emu')) sessionStorage.setItem(CLAVE_EMULADOR, '1');
    return sessionStorage.getItem(CLAVE_EMULADOR) === '1';
  } catch {
    return false;
  }
}

export const enEmulador = emulador();

// The park's cloud server: in a browser, the server the pages came from; in the desktop program,
// the one it was started with (its bridge says which).
export function direccionNube() {
  if (enEmulador) return SERVIDOR_DE_PRUEBAS;
  if (nubeDelEscritorio && /^https?:\/\/[^/]+$/.test(nubeDelEscritorio)) return nubeDelEscritorio;
  return location.origin;
}

// ---------------------------------------------------------------------------------------------
// Requests. A failure carries the server's stable code (`code`, as the account errors of the
// table below) and its Spanish text; never the request, so the session token stays out of every
// error and log.

const TEXTO_SIN_CONEXION = 'No se ha podido conectar con el servidor. Mira la conexión y vuelve a probar.';

export class ErrorNube extends Error {
  constructor(codigo, mensaje) {
    super(mensaje || codigo);
    this.name = 'ErrorNube';
    this.code = codigo;
  }
}

async function pedir(ruta, { metodo = 'POST', cuerpo, token } = {}) {
  const cabeceras = {};
  if (cuerpo !== undefined) cabeceras['Content-Type'] = 'application/json';
  if (token) cabeceras.Authorization = `Bearer ${token}`;
  let r;
  try {
    r = await fetch(new URL(ruta, direccionNube()), {
      method: metodo,
      headers: cabeceras,
      body: cuerpo === undefined ? undefined : JSON.stringify(cuerpo),
      cache: 'no-store',
      credentials: 'omit',
    });
  } catch {
    throw new ErrorNube('auth/network-request-failed', TEXTO_SIN_CONEXION);
  }
  let datos = null;
  try {
    datos = await r.json();
  } catch {
    datos = null;
  }
  if (!r.ok) {
    const e = datos?.error;
    throw new ErrorNube(typeof e?.codigo === 'string' ? e.codigo : `http/${r.status}`, typeof e?.mensaje === 'string' ? e.mensaje : '');
  }
  return datos;
}

// ---------------------------------------------------------------------------------------------
// Accounts

const TEXTOS_ERROR = {
  'auth/invalid-credential': 'El correo o la contraseña no son correctos.',
  'auth/wrong-password': 'El correo o la contraseña no son correctos.',
  'auth/user-not-found': 'No hay ninguna cuenta con ese correo.',
  'auth/email-already-in-use': 'Ya hay una cuenta con ese correo. Entra con ella.',
  'auth/weak-password': 'La contraseña tiene que tener al menos 6 caracteres.',
  'auth/invalid-email': 'Ese correo no parece válido.',
  'auth/missing-password': 'Falta la contraseña.',
  'auth/network-request-failed': 'No hay internet. Para entrar la primera vez hace falta conexión.',
  'auth/too-many-requests': 'Demasiados intentos. Espera unos minutos y vuelve a probar.',
};

export function textoError(e) {
  return TEXTOS_ERROR[e?.code] || 'No se ha podido. Vuelve a intentarlo.';
}

// The account in use on this device: { uid, correo, nombre, token }.
let cuenta = null;
const suscritos = new Set();

const usuarioDe = c => (c ? { uid: c.uid, email: c.correo || '', displayName: c.nombre || '' } : null);

function avisarUsuario() {
  const u = usuarioDe(cuenta);
  for (const fn of suscritos) fn(u);
}

// Every tab of the device follows the same account: a sign-in or sign-out in one is heard by
// the others, which read the remembered account again.
const canalCuenta = enNavegador && typeof BroadcastChannel === 'function' ? new BroadcastChannel('quelmo-play:cuenta') : null;

async function releerCuenta() {
  let guardada = null;
  try {
    guardada = await (await copiaDelEquipo()).leerSesion();
  } catch {
    guardada = null;
  }
  const antes = cuenta?.uid ?? null;
  cuenta = guardada && typeof guardada.uid === 'string' && typeof guardada.token === 'string' ? guardada : null;
  return antes !== (cuenta?.uid ?? null);
}

const restaurada = enNavegador ? releerCuenta() : Promise.resolve(false);

if (canalCuenta) {
  canalCuenta.onmessage = () => {
    restaurada.then(releerCuenta).then(cambio => {
      if (cambio) avisarUsuario();
    });
  };
}

async function recordar(c) {
  cuenta = c;
  try {
    await (await copiaDelEquipo()).guardarSesion(c);
  } catch {
    // a device that can't keep it: the account lasts while the page is open
  }
  canalCuenta?.postMessage('cuenta');
  avisarUsuario();
}

async function olvidar() {
  cuenta = null;
  try {
    await (await copiaDelEquipo()).borrarSesion();
  } catch {
    // nothing kept
  }
  canalCuenta?.postMessage('cuenta');
  avisarUsuario();
}

function cuentaDe(r) {
  if (!r || typeof r.uid !== 'string' || typeof r.token !== 'string') throw new ErrorNube('servidor/respuesta', '');
  return { uid: r.uid, correo: String(r.correo ?? ''), nombre: String(r.nombre ?? ''), token: r.token };
}

// `fn(usuario | null)` once at start, with the account remembered on the device (no connection
// needed), and after every sign-in and sign-out.
export function alCambiarUsuario(fn) {
  suscritos.add(fn);
  restaurada.then(() => {
    if (suscritos.has(fn)) fn(usuarioDe(cuenta));
    comprobarSesion();
  });
  return () => suscritos.delete(fn);
}

// The server may have ended the session meanwhile (signed out elsewhere, password reset). Without
// an answer the remembered account stands: the program works offline.
let comprobada = false;
async function comprobarSesion() {
  if (comprobada || !cuenta) return;
  if (typeof navigator !== 'undefined' && navigator.onLine === false) {
    addEventListener('online', comprobarSesion, { once: true });
    return;
  }
  comprobada = true;
  const token = cuenta.token;
  try {
    const r = await pedir('/auth/yo', { metodo: 'GET', token });
    if (cuenta?.token === token && (r?.nombre !== cuenta.nombre || r?.correo !== cuenta.correo)) {
      const al = { ...cuenta, nombre: String(r.nombre ?? ''), correo: String(r.correo ?? cuenta.correo) };
      cuenta = al;
      (await copiaDelEquipo()).guardarSesion(al).catch(() => {});
      if (sesion.cuenta?.uid === al.uid) {
        sesion.cuenta = usuarioDe(al);
        pintarParque();
      }
    }
  } catch (e) {
    if (sesionCaducada(e)) sesionInvalida(token);
  }
}

const sesionCaducada = e => e?.code === 'auth/invalid-user-token' || e?.code === 'auth/user-token-expired';

function sesionInvalida(token) {
  if (!cuenta || (token && cuenta.token !== token)) return;
  olvidar();
}

export async function entrar(correo, clave) {
  const r = await pedir('/auth/entrar', { cuerpo: { correo: String(correo ?? '').trim(), clave: String(clave ?? '') } });
  await recordar(cuentaDe(r));
  return usuarioDe(cuenta);
}

export async function crearCuenta(correo, clave, nombre) {
  const r = await pedir('/auth/crear', {
    cuerpo: { correo: String(correo ?? '').trim(), clave: String(clave ?? ''), nombre: String(nombre ?? '').trim() },
  });
  await recordar(cuentaDe(r));
  return usuarioDe(cuenta);
}

export async function recuperar(correo) {
  await pedir('/auth/recuperar', { cuerpo: { correo: String(correo ?? '').trim() } });
}

// Signing out forgets the account on the device at once, also offline; the server is told when
// it can be reached. The device copy of the records stays.
export async function salir() {
  const token = cuenta?.token;
  await olvidar();
  if (token) pedir('/auth/salir', { token }).catch(() => {});
}

// ---------------------------------------------------------------------------------------------
// The collection table. Each row: `nombre` (the collection), `leer()` (the local list to
// upload), `poner(lista)` (take the cloud's list), `id(x)` (document id), `orden(x)` (order key)
// and, for time windows, `desde()`. Config documents carry their content apart from their id:
// `cuerpo(x)` is what goes into `d`, `envolver(id, d)` what `poner` receives; their texts are
// compared with sorted keys, because they are merged into the store and key order may move.
// A later feature adds its collection as one more row, in its place.

const esObjeto = x => x !== null && typeof x === 'object' && !Array.isArray(x);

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
  {
    nombre: 'familias',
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
];

// ---------------------------------------------------------------------------------------------
// Texts and batches

// JSON with the keys of every object in sorted order.
export function textoCanonico(x) {
  return JSON.stringify(x, (k, v) => (esObjeto(v) ? Object.fromEntries(Object.keys(v).sort().map(c => [c, v[c]])) : v));
}

const textoDe = (fila, x) => (fila.canonico ? textoCanonico(x) : JSON.stringify(x));

export function numeroOrden(x) {
  const n = typeof x === 'number' ? x : Number(x);
  return Number.isFinite(n) ? n : 0;
}

// Document ids the server takes: 1 to 500 bytes, no "/", no control characters, not "." or "..".
// Any other record id is written in an escaped form (the record inside keeps its own id).
const bytes = s => new TextEncoder().encode(s).length;
const idValido = s => s.length > 0 && bytes(s) <= 500 && !/[/\u0000-\u001f\u007f]/.test(s) && s !== '.' && s !== '..';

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

// ---------------------------------------------------------------------------------------------
// Listening and uploading

// The open park: { uid, tabla, alCambiar, alEstado, sincro, ultimo, cargadas, error, espera }.
let parque = null;

// Listens to every collection of the table for the account's park. After every arrival
// `alCambiar(remoto, { coleccion, pendiente, desdeCopia })`: `remoto` when the arrival brings
// something this window didn't write (another device or tab, the server, the device copy), so
// the screen must be painted again; `pendiente` when writes of this device to that collection
// are unconfirmed; `desdeCopia` when the server hasn't spoken for it yet. `alEstado(estado)`
// gets "al-dia", "guardando", "sin-red" or "error".
export function escuchar(usuarioId, colecciones, alCambiar, alEstado) {
  dejar();
  if (!cuenta || cuenta.uid !== usuarioId) return;
  const p = {
    uid: usuarioId,
    tabla: colecciones,
    alCambiar,
    alEstado,
    ultimo: new Map(),
    conocidos: new Map(),
    huellas: new Map(),
    cargadas: new Set(),
    error: false,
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
  const registros = [];
  for (const x of docs) {
    let r;
    try {
      r = JSON.parse(x.d);
    } catch {
      continue;
    }
    if (!esObjeto(r)) continue;
    ultimo.set(x.id, textoDe(fila, r));
    registros.push(fila.envolver ? fila.envolver(x.id, r) : r);
  }
  p.ultimo.set(fila.nombre, ultimo);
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

// Sync state: "sin-red" without network; "error" after a refused listener or batch, until
// something goes through again; "al-dia" with nothing pending; else "guardando", which turns
// into "sin-red" when writes are still pending 10 s later (the cloud does not answer; nothing is
// lost, it goes up later).
export const ESPERA_SIN_RED = 10000;

function estado(p) {
  if (parque !== p) return;
  clearTimeout(p.espera);
  p.espera = 0;
  let e;
  if (typeof navigator !== 'undefined' && navigator.onLine === false) e = 'sin-red';
  else if (p.error) e = 'error';
  else if (!p.sincro.pendiente()) e = 'al-dia';
  else {
    e = 'guardando';
    p.espera = setTimeout(() => {
      if (parque === p && p.sincro.pendiente() && !p.error) p.alEstado('sin-red');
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
// Wristband clashes
//
// Each child inside is one document named by an id of its own (not by its wristband number),
// so two devices giving the same number at the same moment both keep their child. When a list
// arrives holding one number twice, the child who entered first keeps it (equal times: the
// smaller id); every other child with that number that this device let in moves to the lowest
// free number, and the desk is told, because the band on the child's wrist must change too.

const CLAVE_EQUIPO = 'quelmo-play:equipo';
let equipo = null;

function idEquipo() {
  if (equipo) return equipo;
  equipo = leer(CLAVE_EQUIPO);
  if (!equipo || !/^[a-z0-9]{6,40}$/.test(equipo)) {
    equipo = `${Date.now().toString(36)}${Math.random().toString(36).slice(2, 8)}`;
    escribir(CLAVE_EQUIPO, equipo);
  }
  return equipo;
}

const creadasAqui = new Set();

function conNombre(lista) {
  for (const d of lista) {
    if (esObjeto(d) && (typeof d.id !== 'string' || !d.id)) {
      d.id = `${idEquipo()}.${Date.now().toString(36)}${Math.random().toString(36).slice(2, 7)}`;
    }
  }
  return lista;
}

const deEsteEquipo = d => typeof d.id === 'string' && (d.id.startsWith(`${idEquipo()}.`) || creadasAqui.has(d.id));

const antes = (a, b) => (Number(a.entrada) - Number(b.entrada)) || (String(a.id) < String(b.id) ? -1 : String(a.id) > String(b.id) ? 1 : 0);

// Returns the moves made: [entry, old number, new number].
export function resolverPulseras(dentro, esPropia) {
  const porNumero = new Map();
  for (const d of dentro) {
    const n = Number(d.pulsera);
    if (!porNumero.has(n)) porNumero.set(n, []);
    porNumero.get(n).push(d);
  }
  const ocupados = new Set(porNumero.keys());
  const movidos = [];
  for (const [n, grupo] of [...porNumero].sort((a, b) => a[0] - b[0])) {
    if (grupo.length < 2) continue;
    grupo.sort(antes);
    for (const d of grupo.slice(1)) {
      if (!esPropia(d)) continue;
      let libre = 1;
      while (ocupados.has(libre)) libre++;
      ocupados.add(libre);
      d.pulsera = libre;
      movidos.push([d, n, libre]);
    }
  }
  return movidos;
}

function revisarPulseras() {
  const movidos = resolverPulseras(E.dentro, deEsteEquipo);
  if (!movidos.length) return;
  subir();
  avisar(movidos.map(([d, de, a]) => `Pulsera #${de} repetida en otro equipo: ${d.nino || 'el niño'} lleva ahora la #${a}`).join(' · '));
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
    if (sesion.modo === 'nube') repintar();
  });
}

function alCambiarNube(remoto) {
  if (sesion.sembrar && todoCargado()) sembrarParque();
  pintarParque();
  if (remoto && sesion.modo === 'nube') repintar();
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

// ---------------------------------------------------------------------------------------------
// The browser version keeps its own files for opening without a connection (not inside the
// desktop program, which carries its pages itself).

function instalarTrabajador() {
  if (!enNavegador || enEscritorio || !('serviceWorker' in navigator)) return;
  if (!/^https?:$/.test(location.protocol)) return;
  try {
    performance.setResourceTimingBufferSize?.(1000);
  } catch {
    // the default buffer is enough for most pages
  }
  const trabajador = new URL('../sw.js', import.meta.url);
  const alcance = new URL('../', import.meta.url);
  const registrar = () => {
    navigator.serviceWorker.register(trabajador, { scope: alcance.pathname }).then(() => navigator.serviceWorker.ready).then(reg => {
      // What this page has loaded so far goes into the keeping; later loads are kept as they
      // pass through the worker.
      const propios = performance.getEntriesByType('resource').map(e => e.name).filter(u => u.startsWith(location.origin));
      reg.active?.postMessage({ tipo: 'guardar', urls: [alcance.href, ...propios] });
    }).catch(() => {});
  };
  // After the page's own loading, so the worker doesn't compete with it. The modules above wait
  // for the rule core, so the page may have finished loading already.
  if (document.readyState === 'complete') setTimeout(registrar, 0);
  else addEventListener('load', registrar, { once: true });
}

instalarTrabajador();

ganchos.nube = {
  alCambiarUsuario,
  iniciarNube,
  pararNube: dejar,
  subir,
  sembrarParque,
  leerVentas,
  todoCargado,
  enEmulador,
};
