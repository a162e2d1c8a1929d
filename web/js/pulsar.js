// Repaints that come from outside the person's hands (another device's change, an answer from the
// server, a timer) while a finger or the mouse button is down. Such a repaint replaces the button
// being pressed, and a press whose button is gone by its release gives no click: the tap is lost
// (a cook tapping an order as the next one comes in). They go through `trasPulsar`, which runs
// them at once, or, while a press is under way, once that press has given its click.
//
// Used by the main page and the public booking page; it imports nothing.

let pulsado = false;
const pendientes = new Set();
// A release never seen (the button let go outside the window) holds a repaint this long at most.
const ESPERA_MAXIMA = 2000;
let tope = 0;

function correr() {
  clearTimeout(tope);
  tope = 0;
  const fns = [...pendientes];
  pendientes.clear();
  for (const fn of fns) fn();
}

// The click comes after the release: with a mouse in the same task, on a touch screen as an
// input of its own a moment later. What waited runs just after that click, or, when none comes
// (the press became a scroll or a drag), shortly after the release.
function soltar(ev) {
  pulsado = false;
  if (!pendientes.size) return;
  if (ev?.type === 'pointercancel') {
    setTimeout(correr);
    return;
  }
  let hecho = false;
  const una = () => {
    if (hecho) return;
    hecho = true;
    removeEventListener('click', una, true);
    setTimeout(correr);
  };
  addEventListener('click', una, true);
  setTimeout(una, 300);
}

if (typeof addEventListener === 'function') {
  addEventListener('pointerdown', () => { pulsado = true; }, true);
  addEventListener('pointerup', soltar, true);
  addEventListener('pointercancel', soltar, true);
}

// Runs `fn` now, or once the press under way has given its click; the same function asked for
// twice during one press runs once.
//   trasPulsar(repintar)   // nothing pressed: repaints now
export function trasPulsar(fn) {
  if (!pulsado) {
    fn();
    return;
  }
  pendientes.add(fn);
  if (!tope) tope = setTimeout(() => { pulsado = false; correr(); }, ESPERA_MAXIMA);
}
