// The error layer: every error the page meets (uncaught, a promise rejected with nobody
// listening, a failed action, a cloud save that failed) is noted in a short list for this run,
// which support messages carry, and reported once to the maker's error collector. Reports go
// whatever the mode; a report that fails is simply lost.
import { ganchos } from './ganchos.js';
import { VERSION, PLATAFORMA } from './plataforma.js';
import { registroErrores, lugarDeError } from './guia-reglas.js';

const registro = registroErrores();

// The last 20 errors of this run, oldest first: { mensaje, donde, en }.
export const ERRORES = registro.lista;

export function rutaActual() {
  return String(location.hash ?? '').slice(0, 40);
}

export function anotarError(mensaje, donde = '', pila = '') {
  const informe = registro.anotar(mensaje, donde, pila);
  if (!informe) return;
  const datos = { ...informe, version: VERSION, plataforma: PLATAFORMA, ruta: rutaActual() };
  // The sender comes with the cloud layer's calls, loaded when the first report goes out, so the
  // page does not wait for it at start.
  import('./nube-funciones.js').then(m => m.reportar(datos), () => {});
}

window.addEventListener('error', ev => {
  // A resource that failed to load (an image) also arrives here, with no message: not an error
  // of the program's own.
  if (!(ev instanceof ErrorEvent)) return;
  anotarError(ev.message || String(ev.error ?? ''), lugarDeError(ev.filename, ev.lineno, ev.colno), ev.error?.stack);
});

window.addEventListener('unhandledrejection', ev => {
  const r = ev.reason;
  const mensaje = r instanceof Error || typeof r?.message === 'string' ? r.message : String(r);
  anotarError(mensaje, 'promesa', r?.stack);
});

ganchos.errores = { anotarError };
