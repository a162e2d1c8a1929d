// The guided tour: eleven steps over the program's own screens, each lighting up one part with a
// frame and explaining it in a box beside it. It shows by itself until it is finished or told
// not to show again (the device key "quelmo-play:guia" then holds "no"), and the action `guia`
// opens it at any time. While it runs it hears the keys before the program does, so a function
// key or a digit pressed to move through the tour never changes what lies underneath.
import { CLAVES, leer, escribir, borrar } from './estado.js';
import { ganchos } from './ganchos.js';
import { esc } from './util.js';
import { PASOS, colocar, textoPaso, ANCHO_CAJA } from './guia-reglas.js';

export { PASOS };

// The screen's entry transition: a step on another screen is painted once it has come in.
const ESPERA_PANTALLA = 520;

let corriendo = false;
let paso = 0;
let noMostrar = false;
let navegar = null;
let temporizador = 0;
let foco = null;

const capa = () => document.getElementById('guia');

export function mostrandoGuia() {
  return corriendo;
}

// Starts the tour at its first step: by itself (`forzar` false) only while the device hasn't
// been told "no"; `alNavegar(ruta)` changes the screen.
export function empezarGuia({ forzar = false, alNavegar = null } = {}) {
  if (corriendo || !capa()) return;
  const memoria = leer(CLAVES.guia);
  if (!forzar && memoria === 'no') return;
  corriendo = true;
  noMostrar = memoria === 'no';
  navegar = alNavegar;
  foco = document.activeElement;
  const c = capa();
  c.hidden = false;
  c.addEventListener('click', alClicar);
  c.addEventListener('change', alCambiar);
  window.addEventListener('keydown', alPulsar, true);
  window.addEventListener('resize', colocarPaso);
  irA(0);
}

// `terminada`: closed with the last step's main button. Either that or the ticked box keeps it
// from showing by itself again; otherwise it will show next time.
export function cerrarGuia(terminada = false) {
  if (!corriendo) return;
  corriendo = false;
  clearTimeout(temporizador);
  if (noMostrar || terminada) escribir(CLAVES.guia, 'no');
  else borrar(CLAVES.guia);
  const c = capa();
  c.removeEventListener('click', alClicar);
  c.removeEventListener('change', alCambiar);
  window.removeEventListener('keydown', alPulsar, true);
  window.removeEventListener('resize', colocarPaso);
  c.hidden = true;
  c.innerHTML = '';
  if (foco instanceof HTMLElement && foco.isConnected) foco.focus({ preventScroll: true });
  foco = null;
}

function enRuta(ruta) {
  const h = location.hash;
  return h === `#/${ruta}` || h.startsWith(`#/${ruta}/`);
}

export function irA(n) {
  if (!corriendo) return;
  paso = Math.max(0, Math.min(PASOS.length - 1, n));
  clearTimeout(temporizador);
  const { ruta } = PASOS[paso];
  if (ruta && !enRuta(ruta) && navegar) {
    navegar(ruta);
    temporizador = setTimeout(pintarPaso, ESPERA_PANTALLA);
  } else {
    pintarPaso();
  }
}

function pintarPaso() {
  const c = capa();
  if (!corriendo || !c) return;
  const p = PASOS[paso];
  const total = PASOS.length;
  const ultimo = paso === total - 1;
  const puntos = PASOS.map((_, i) => {
    const clase = i === paso ? 'actual' : i < paso ? 'hecho' : '';
    return `<i${clase ? ` class="${clase}"` : ''}${i === paso ? ' aria-current="step"' : ''}></i>`;
  }).join('');
  const principal = paso === 0 ? 'Empezar' : ultimo ? 'Empezar a usarlo' : 'Siguiente';
  c.innerHTML = `<div class="guia-marco" aria-hidden="true"></div>
<div class="guia-caja" role="dialog" aria-modal="true" aria-labelledby="guia-titulo" aria-describedby="guia-texto">
  <div class="guia-cuenta">${paso + 1} de ${total}</div>
  <h2 id="guia-titulo">${esc(p.titulo)}</h2>
  <p id="guia-texto">${esc(textoPaso(p, window.innerWidth))}</p>
  <div class="guia-puntos" aria-hidden="true">${puntos}</div>
  <label class="guia-no"><input type="checkbox" data-guia-no${noMostrar ? ' checked' : ''}><span>No volver a mostrar</span></label>
  <div class="guia-botones">
    <button type="button" class="boton linea" data-guia="saltar">${ultimo ? 'Cerrar' : 'Saltar guía'}</button>
    <span class="guia-hueco"></span>
    ${paso > 0 ? '<button type="button" class="boton linea" data-guia="atras">Atrás</button>' : ''}
    <button type="button" class="boton acento" data-guia="siguiente">${principal}</button>
  </div>
</div>`;
  colocarPaso();
  c.querySelector('[data-guia="siguiente"]')?.focus({ preventScroll: true });
}

function colocarPaso() {
  const c = capa();
  const caja = c?.querySelector('.guia-caja');
  if (!caja) return;
  const p = PASOS[paso];
  const el = p.objetivo ? document.querySelector(p.objetivo) : null;
  const r = el?.getBoundingClientRect();
  const sitio = colocar(r ? { left: r.left, top: r.top, width: r.width, height: r.height } : null,
    window.innerWidth, window.innerHeight, caja.offsetHeight || 260);
  const marco = c.querySelector('.guia-marco');
  Object.assign(marco.style, {
    left: `${sitio.marco.x}px`, top: `${sitio.marco.y}px`, width: `${sitio.marco.ancho}px`, height: `${sitio.marco.alto}px`,
  });
  Object.assign(caja.style, {
    left: `${sitio.caja.x}px`, top: `${sitio.caja.y}px`, width: `${Math.min(ANCHO_CAJA, window.innerWidth - 32)}px`,
  });
  caja.dataset.lado = sitio.lado;
}

function alClicar(ev) {
  const b = ev.target.closest?.('[data-guia]');
  if (!b) return;
  ev.stopPropagation();
  const que = b.dataset.guia;
  if (que === 'saltar') cerrarGuia(false);
  else if (que === 'atras') irA(paso - 1);
  else if (que === 'siguiente') {
    if (paso === PASOS.length - 1) cerrarGuia(true);
    else irA(paso + 1);
  }
}

function alCambiar(ev) {
  if (ev.target.matches?.('[data-guia-no]')) noMostrar = ev.target.checked;
  ev.stopPropagation();
}

const TIPOS_SIN_TEXTO = new Set(['checkbox', 'radio', 'button', 'submit', 'reset', 'range', 'color', 'file', 'image', 'hidden']);

function enTexto(el) {
  if (!el || el === document.body) return false;
  if (el.isContentEditable || el.tagName === 'TEXTAREA' || el.tagName === 'SELECT') return true;
  return el.tagName === 'INPUT' && !TIPOS_SIN_TEXTO.has((el.type || 'text').toLowerCase());
}

// Keys that would move the program underneath (sections, café products, a new entry).
const TRAGADAS = /^(F[1-9]|[1-9]|n|N)$/;

function alPulsar(ev) {
  const parar = () => {
    ev.preventDefault();
    ev.stopImmediatePropagation();
  };
  if (ev.key === 'Escape') {
    parar();
    cerrarGuia(false);
  } else if (ev.key === 'ArrowRight') {
    parar();
    if (paso < PASOS.length - 1) irA(paso + 1);
  } else if (ev.key === 'ArrowLeft') {
    parar();
    irA(paso - 1);
  } else if (ev.key === 'Tab') {
    // The box is modal: the focus goes round its own controls.
    const dentro = [...(capa()?.querySelectorAll('button, input') ?? [])];
    if (!dentro.length) return;
    const i = dentro.indexOf(document.activeElement);
    const siguiente = ev.shiftKey ? (i <= 0 ? dentro.length - 1 : i - 1) : (i < 0 || i === dentro.length - 1 ? 0 : i + 1);
    parar();
    dentro[siguiente].focus();
  } else if (TRAGADAS.test(ev.key ?? '') && !enTexto(document.activeElement)) {
    parar();
  } else if (!capa()?.contains(document.activeElement)) {
    // Nothing underneath is reached while the tour covers it (Enter on a focused button there).
    if (ev.key === 'Enter' || ev.key === ' ') parar();
  }
}

ganchos.guia = { empezar: empezarGuia, mostrando: mostrandoGuia };
