// The shell's half of the bridge, run in a script world of its own at the start of the
// program's pages (top frame only). Page scripts cannot see this world, so the message handler
// window.webkit.messageHandlers.quelmo exists for nobody else. It forwards the page's orders
// and installs the click rule for outside links. (The page itself turns presses on its
// drag region, marked data-arrastre, into "ventana.arrastrar" and "ventana.maximizar".)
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
})();
