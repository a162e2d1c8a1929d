// The desktop program's bridge, seen from the page. The shell injects `window.__QUELMO_PUENTE__`
// into its own pages only; in a browser it is absent and every call here degrades quietly.
// Every bridge call is asynchronous and answers with a result or rejects with the error's text.

const puente = (typeof window !== 'undefined' && window.__QUELMO_PUENTE__) || null;

export const enEscritorio = !!puente;

export function invocar(orden, datos = {}) {
  if (!puente) return Promise.reject(new Error('sin puente'));
  try {
    return Promise.resolve(puente.invocar(orden, datos));
  } catch (e) {
    return Promise.reject(e);
  }
}

// Orders the shell understands (anything else is refused by the shell):
//   "version"                      → "1.1.1"
//   "ventana.minimizar" | "ventana.maximizar" | "ventana.cerrar" | "ventana.arrastrar"
//   "abrir" { url }                → opens http, https, mailto and tel in the system's program
//   "imprimir"                     → the system print dialog for this page
export const version = () => invocar('version');
export const abrirEnSistema = url => invocar('abrir', { url });
export const imprimirPagina = () => invocar('imprimir');
export const ventana = accion => invocar(`ventana.${accion}`);
