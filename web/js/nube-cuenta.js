// The park account: where its cloud is, the requests to it, and signing in and out.
//
//   alCambiarUsuario, entrar, crearCuenta, recuperar, salir, textoError, enEmulador.
//   The account in use is remembered on the device (nube-copia.js), so the program opens on its
//   park also without internet; every tab of the device follows the same account.
import { sesion } from './estado.js';
import { pintarParque } from './marco.js';
import { copiaDelEquipo } from './nube-copia.js';
import { nube as nubeDelEscritorio } from './puente.js';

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

// Read when first asked (the first server call, the sign-in screen), not while the page starts:
// the first touch of the tab's storage costs the first screen up to tens of milliseconds.
let emu = null;
export function enEmulador() {
  emu ??= emulador();
  return emu;
}

// The park's cloud server: in a browser, the server the pages came from; in the desktop program,
// the one it was started with (its bridge says which).
export function direccionNube() {
  if (enEmulador()) return SERVIDOR_DE_PRUEBAS;
  if (nubeDelEscritorio && /^https?:\/\/[^/]+$/.test(nubeDelEscritorio)) return nubeDelEscritorio;
  return location.origin;
}

// ---------------------------------------------------------------------------------------------
// Requests. A failure carries the server's stable code (`code`, as the account errors of the
// table below) and its Spanish text; never the request, so the session token stays out of every
// error and log.

export const TEXTO_SIN_CONEXION = 'No se ha podido conectar con el servidor. Mira la conexión y vuelve a probar.';

export class ErrorNube extends Error {
  constructor(codigo, mensaje) {
    super(mensaje || codigo);
    this.name = 'ErrorNube';
    this.code = codigo;
  }
}

export async function pedir(ruta, { metodo = 'POST', cuerpo, token } = {}) {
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

// The remembered account is read from the device copy when first needed (the account state asked
// for, a call to the server's functions), not while the page starts: the first opening of that
// copy on a device costs tens of milliseconds, which the example's first screen doesn't wait for.
let restaurada = null;
export function restaurar() {
  if (!restaurada) restaurada = enNavegador ? releerCuenta() : Promise.resolve(false);
  return restaurada;
}

if (canalCuenta) {
  canalCuenta.onmessage = () => {
    restaurar().then(releerCuenta).then(cambio => {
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
  restaurar().then(() => {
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

// The session of `token` is over (signed out elsewhere, password reset): the account goes.
export function sesionInvalida(token) {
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

// The account in use, with its token: { uid, correo, nombre, token } or null.
export const cuentaActual = () => cuenta;
