// The desktop program's bridge, seen from the page. The shell (quelmo-escritorio) places
// `window.__QUELMO_PUENTE__` at the start of its own pages only; in a browser, and in any page
// from an outside address, it is absent and every call here degrades quietly.
// Every bridge call is asynchronous and answers with a result or rejects with the error's text.

const puente = (typeof window !== 'undefined' && window.__QUELMO_PUENTE__) || null;

export const enEscritorio = !!puente;

// Origin of the park's cloud server the desktop program was started with (its setting
// QUELMO_NUBE / --nube, by default http://127.0.0.1:8080); null in a browser, where the cloud
// is the page's own origin. Inside the program, the content policy lets the page connect only
// to its own origin and to this one (plain requests and WebSocket).
export const nube = (puente && typeof puente.nube === 'string' && puente.nube) || null;

export function invocar(orden, datos = {}) {
  if (!puente) return Promise.reject(new Error('sin puente'));
  try {
    return Promise.resolve(puente.invocar(orden, datos));
  } catch (e) {
    return Promise.reject(e);
  }
}

// Orders the shell understands (anything else is refused with "orden no permitida: …"):
//   "version"                      → "1.1.1"
//   "ventana.minimizar" | "ventana.maximizar" (toggles) | "ventana.cerrar"   → null
//   "ventana.arrastrar"            → null; starts moving the window. Call it from a mousedown
//                                    of the primary button (it is refused when no button is held)
//   "ventana.maximizada"           → true | false
//   "abrir" { url }                → opens http, https, mailto and tel in the system's program
//   "imprimir"                     → the system print dialog for this page; null once done,
//                                    or rejects with the failure's text
// The shell also sends to the system, by itself, any click on a link with target="_blank"
// (or made with Ctrl or Shift) to an http, https, mailto or tel address, unless the page has
// already handled that click (preventDefault).
export const version = () => invocar('version');
export const abrirEnSistema = url => invocar('abrir', { url });
export const imprimirPagina = () => invocar('imprimir');
export const ventana = accion => invocar(`ventana.${accion}`);
