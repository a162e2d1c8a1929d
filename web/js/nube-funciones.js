// The server's callable functions (/fn/{name}): signed in when there is an account, cut after
// a time-out, and every refusal turned into the Spanish text the desk reads in a notice.
//
//   llamarFuncion('crearEnlacePago', { fiesta: 'f1', importe: 5000, concepto: '…' })
//     → { url: 'https://…' }, or throws Error('Esa fiesta ya no existe.')
//   servidor('estadoStripe', null, r => r.listo ? 'Cobros online listos' : '…', '')
//     → the answer's text as a notice; outside cloud mode only the notice that it needs the account
import { cuentaActual, restaurar, direccionNube, TEXTO_SIN_CONEXION } from './nube-cuenta.js';
import { sesion } from './estado.js';
import { avisar } from './util.js';
import { ganchos } from './ganchos.js';

// The keys a function may refuse with, and the text each shows.
export const TEXTOS_FUNCION = {
  sin_stripe: 'Primero conecta tus cobros online en Ajustes → Cobros online.',
  importe: 'El importe tiene que estar entre 1 € y 10.000 €.',
  no_existe: 'Esa fiesta ya no existe.',
  correo: 'Pon tu correo para que podamos contestarte.',
  mensaje: 'Cuéntanos un poco más (al menos unas palabras).',
  demasiados: 'Has enviado varias consultas seguidas. Espera un minuto y vuelve a probar.',
};
export const TEXTO_NO_SE_HA_PODIDO = 'No se ha podido. Vuelve a intentarlo.';
export const TEXTO_SOLO_CUENTA = 'Esto funciona con la cuenta del parque (no en el modo ejemplo)';

// The function's answer (`result`), or an Error whose message is the text to show.
export async function llamarFuncion(nombre, datos, espera = 30000) {
  await restaurar();
  const cuenta = cuentaActual();
  const cabeceras = { 'Content-Type': 'application/json' };
  if (cuenta?.token) cabeceras.Authorization = `Bearer ${cuenta.token}`;
  const corte = new AbortController();
  const temporizador = setTimeout(() => corte.abort(), espera);
  let r;
  let cuerpo = null;
  try {
    r = await fetch(new URL(`/fn/${encodeURIComponent(nombre)}`, direccionNube()), {
      method: 'POST', headers: cabeceras, body: JSON.stringify({ data: datos ?? null }),
      cache: 'no-store', credentials: 'omit', signal: corte.signal,
    });
    cuerpo = await r.json().catch(() => null);
  } catch {
    throw new Error(TEXTO_SIN_CONEXION);
  } finally {
    clearTimeout(temporizador);
  }
  if (r.ok && cuerpo && Object.hasOwn(cuerpo, 'result')) return cuerpo.result;
  const e = cuerpo?.error;
  if (typeof e?.message === 'string' && Object.hasOwn(TEXTOS_FUNCION, e.message)) throw new Error(TEXTOS_FUNCION[e.message]);
  if (e?.status === 'INTERNAL' || e?.status === 'UNAVAILABLE' || r.status >= 500) throw new Error(TEXTO_SIN_CONEXION);
  throw new Error(TEXTO_NO_SE_HA_PODIDO);
}

// For Settings: outside cloud mode only the notice that it needs the park's account; else
// `mensaje` (when given), then the call, then the text `hecho` makes of the answer, or the
// error's text. Resolves to the answer, or null when there was none.
export async function servidor(nombre, datos, hecho, mensaje = '') {
  if (sesion.modo !== 'nube') {
    avisar(TEXTO_SOLO_CUENTA);
    return null;
  }
  if (mensaje) avisar(mensaje);
  let r;
  try {
    r = await llamarFuncion(nombre, datos);
  } catch (e) {
    const texto = e.message || TEXTO_NO_SE_HA_PODIDO;
    avisar(texto);
    // A refusal with its own reason (no Stripe yet, an amount out of range) is the park's; a call
    // that could not be made at all is worth the maker's look.
    if (texto.startsWith('No se ha podido')) ganchos.errores?.anotarError?.(texto, `servidor ${nombre}`);
    return null;
  }
  const texto = hecho?.(r);
  if (texto) avisar(texto);
  return r;
}

// Whether the server takes online payments through its own test checkout (no money moves): asked
// once per run, so the cards that say so need no call of their own. Null until known.
let modoCobros = null;
let preguntando = null;
export function cobrosDePrueba() {
  return modoCobros === null ? null : modoCobros.prueba;
}
// "prueba" (the server's own test checkout), "stripe", or null until known.
export function proveedorCobros() {
  return modoCobros?.proveedor ?? null;
}
export function preguntarModoCobros(alSaber) {
  if (modoCobros !== null || preguntando) return preguntando;
  preguntando = fetch(new URL('/cobros/modo', direccionNube()), { cache: 'no-store', credentials: 'omit' })
    .then(r => (r.ok ? r.json() : null))
    .then(m => {
      if (m && typeof m === 'object') modoCobros = { prueba: m.prueba === true, proveedor: m.proveedor === 'stripe' ? 'stripe' : 'prueba' };
      preguntando = null;
      if (modoCobros) alSaber?.();
    })
    .catch(() => {
      preguntando = null;
    });
  return preguntando;
}

// An error report for the maker's collector: cut after 8 seconds, and any failure (no server,
// the collector's own limit) is dropped: reporting must never become an error of its own.
export function reportar(datos) {
  return llamarFuncion('reportarError', datos, 8000).then(() => true, () => false);
}
