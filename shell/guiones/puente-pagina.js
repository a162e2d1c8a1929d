// Placed by the desktop program at the start of its own pages only (never in a page from an
// outside address): the page's handle on the bridge, window.__QUELMO_PUENTE__.
//
// The shell's side of the bridge lives in a separate script world (puente-aislado.js) that page
// scripts cannot reach; the two talk through DOM events carrying JSON text. Anything the page
// sends is checked again by the shell, so this object grants nothing by itself.
(() => {
  'use strict';
  const PIDE = 'quelmo-puente:pide';
  const RESPONDE = 'quelmo-puente:responde';
  const esperando = new Map();
  let siguiente = 0;

  document.addEventListener(RESPONDE, evento => {
    let r;
    try { r = JSON.parse(evento.detail); } catch { return; }
    const espera = r && esperando.get(r.n);
    if (!espera) return;
    esperando.delete(r.n);
    if ('error' in r) espera.mal(new Error(String(r.error)));
    else espera.ok(r.ok);
  });

  function invocar(orden, datos) {
    return new Promise((ok, mal) => {
      const n = ++siguiente;
      let texto;
      try {
        texto = JSON.stringify({ n, orden: String(orden), datos: datos === undefined ? null : datos });
      } catch {
        mal(new Error('los datos de la orden no se pueden enviar'));
        return;
      }
      esperando.set(n, { ok, mal });
      document.dispatchEvent(new CustomEvent(PIDE, { detail: texto }));
    });
  }

  const puente = Object.freeze({
    invocar,
    // Origin of the park's cloud server chosen when the program started.
    nube: '__QUELMO_NUBE__',
  });
  Object.defineProperty(window, '__QUELMO_PUENTE__', {
    value: puente, writable: false, enumerable: false, configurable: false,
  });
})();
