// The shell's half of the bridge, run in a script world of its own at the start of the
// program's pages (top frame only). Page scripts cannot see this world, so the message handler
// window.webkit.messageHandlers.quelmo exists for nobody else; it forwards the page's orders
// and installs the two behaviours the shell adds to every page: the click rule for outside
// links and the window's drag region.
(() => {
  'use strict';
  const PIDE = 'quelmo-puente:pide';
  const RESPONDE = 'quelmo-puente:responde';
  const manejador = window.webkit.messageHandlers.quelmo;

  // The shell checks the sender's address and frame on every message; these two fields are
  // read here, where the page cannot forge them.
  const enviar = (orden, datos) => manejador.postMessage({
    orden, datos: datos === undefined ? null : datos,
    direccion: String(location.href), arriba: window === window.top,
  });

  const responder = (n, r) => {
    document.dispatchEvent(new CustomEvent(RESPONDE, { detail: JSON.stringify({ n, ...r }) }));
  };

  document.addEventListener(PIDE, evento => {
    let p;
    try { p = JSON.parse(evento.detail); } catch { return; }
    if (!p || typeof p.n !== 'number' || typeof p.orden !== 'string') return;
    enviar(p.orden, p.datos).then(
      valor => responder(p.n, { ok: valor === undefined ? null : valor }),
      fallo => responder(p.n, { error: String((fallo && fallo.message) || fallo) }));
  });

  // Outside links: a primary click that nothing has handled, without Meta or Alt, on a link
  // (or inside one) whose target is _blank (its own, else the page's base element's) or made
  // with Ctrl or Shift, goes to the system's program when the address is http, https, mailto
  // or tel. Every other click is left to the web view.
  const ESQUEMAS = ['http:', 'https:', 'mailto:', 'tel:'];
  window.addEventListener('click', evento => {
    if (evento.defaultPrevented || evento.button !== 0 || evento.metaKey || evento.altKey) return;
    const enlace = evento.composedPath().find(
      el => el instanceof Element && el.localName === 'a' && el.hasAttribute('href'));
    if (!enlace) return;
    let direccion;
    try { direccion = new URL(enlace.getAttribute('href'), document.baseURI); } catch { return; }
    const base = document.querySelector('base[target]');
    const destino = enlace.getAttribute('target') || (base && base.getAttribute('target')) || '';
    if (!ESQUEMAS.includes(direccion.protocol)) return;
    if (destino !== '_blank' && !evento.ctrlKey && !evento.shiftKey) return;
    evento.preventDefault();
    enviar('abrir', { url: direccion.href }).catch(() => {});
  });

  // Drag region: pressing the primary button on an element marked data-arrastre (or inside
  // one, unless on something that takes clicks itself) moves the window; a double press there
  // toggles maximise. data-arrastre="false" unmarks part of a region.
  const PROPIOS = 'button, a, input, textarea, select, label, [data-accion], [data-ventana], [contenteditable]';
  document.addEventListener('mousedown', evento => {
    if (evento.button !== 0 || evento.defaultPrevented) return;
    for (let el = evento.target; el instanceof Element; el = el.parentElement) {
      if (el.hasAttribute('data-arrastre')) {
        if (el.getAttribute('data-arrastre') === 'false') return;
        evento.preventDefault();
        enviar(evento.detail === 2 ? 'ventana.maximizar' : 'ventana.arrastrar').catch(() => {});
        return;
      }
      if (el.matches(PROPIOS)) return;
    }
  });
})();
