// Shared helpers of the main page: text and time formatting used by every screen, and the small
// pieces of the frame that any screen may call (notices, the screen header, the side panel,
// outside links and WhatsApp). Nothing here reads the store; screens pass what they show.
import { icono } from './iconos.js';
import { enEscritorio, abrirEnSistema } from './puente.js';
import { telWa } from './negocio.js';

// ---------------------------------------------------------------------------------------------
// Text

export const $ = (sel, raiz = document) => raiz.querySelector(sel);
export const $$ = (sel, raiz = document) => [...raiz.querySelectorAll(sel)];

const ESCAPES = { '&': '&amp;', '<': '&lt;', '>': '&gt;', '"': '&quot;', "'": '&#39;' };

// Every typed or stored text placed on a screen goes through here.
export function esc(s) {
  return s == null ? '' : String(s).replace(/[&<>"']/g, c => ESCAPES[c]);
}

// Searches compare through this: lower case, accents dropped.
export function sinAcentos(s) {
  return String(s ?? '').toLowerCase().normalize('NFD').replace(/[\u0300-\u036f]/g, '');
}

// Deep copy through JSON: records are plain data (sets and functions are not copied).
export function clon(x) {
  return x === undefined ? undefined : JSON.parse(JSON.stringify(x));
}

// The first letters of the first two words.
export function iniciales(s) {
  return String(s ?? '').split(' ').filter(Boolean).slice(0, 2).map(p => [...p][0]).join('');
}

// ---------------------------------------------------------------------------------------------
// Days and times (local calendar)

const dos = n => String(n).padStart(2, '0');

// Local date AAAA-MM-DD of a moment (a Date or milliseconds).
export function iso(fecha) {
  const d = new Date(fecha);
  return `${d.getFullYear()}-${dos(d.getMonth() + 1)}-${dos(d.getDate())}`;
}

// The day the program started. It stays put while the program runs, so a snapshot written after
// midnight still carries the first day and the next start discards it.
export const hoyISO = iso(Date.now());

// Local time of day, 17:05.
export function hhmm(ms) {
  const d = new Date(ms);
  return `${dos(d.getHours())}:${dos(d.getMinutes())}`;
}

// Elapsed time 1:07:09 from fractional minutes. A moment slightly in the future (another
// device's clock running ahead) shows 0:00:00 rather than a negative time.
export function reloj(min) {
  const s = Math.max(0, Math.floor(Number(min) * 60) || 0);
  return `${Math.floor(s / 3600)}:${dos(Math.floor(s / 60) % 60)}:${dos(s % 60)}`;
}

// "1 h 15 min" from an hour up, else "45 min" (whole minutes).
export function duracion(min) {
  const m = Math.max(0, Math.floor(Number(min)) || 0);
  return m >= 60 ? `${Math.floor(m / 60)} h ${m % 60} min` : `${m} min`;
}

// Today's local midnight, worked out at every call (the program may run past midnight).
export function inicioHoy() {
  const d = new Date();
  d.setHours(0, 0, 0, 0);
  return d.getTime();
}

export function inicioDias(n) {
  return inicioHoy() - n * 86400000;
}

// "domingo, 13 de diciembre", as Intl's Spanish long date writes it. Written out here because
// the first date formatter a page builds loads the browser's calendar data, some 70 ms before
// the first screen (which shows this date) could be drawn.
const DIAS = ['domingo', 'lunes', 'martes', 'miércoles', 'jueves', 'viernes', 'sábado'];
const MESES = ['enero', 'febrero', 'marzo', 'abril', 'mayo', 'junio', 'julio', 'agosto', 'septiembre', 'octubre', 'noviembre', 'diciembre'];

export function fechaLarga(fecha = new Date()) {
  const d = new Date(fecha);
  if (Number.isNaN(d.getTime())) throw new RangeError('Fecha no válida');
  return `${DIAS[d.getDay()]}, ${d.getDate()} de ${MESES[d.getMonth()]}`;
}

// A value built the first time it is asked for: what a module uses only later costs nothing while
// the page starts (a date formatter above all: the first one a page builds loads the browser's
// calendar data).
export function perezoso(crear) {
  let hecho = false;
  let valor;
  return () => {
    if (!hecho) {
      valor = crear();
      hecho = true;
    }
    return valor;
  };
}

export function nuevoId() {
  if (globalThis.crypto?.randomUUID) return crypto.randomUUID();
  return `${Date.now().toString(36)}-${Math.random().toString(36).slice(2, 10)}`;
}

// A mouse: fields are focused by themselves only then, so phones don't pop their keyboard.
export function conRaton() {
  return typeof matchMedia === 'function' && matchMedia('(pointer: fine)').matches;
}

// ---------------------------------------------------------------------------------------------
// Notices: the program's one way of telling an outcome. A new one replaces the one showing and
// starts its 2.6 s again.

export const DURACION_AVISO = 2600;
let temporizadorAviso = 0;

export function avisar(texto) {
  const caja = document.getElementById('aviso');
  if (!caja) return;
  caja.innerHTML = `<i class="punto"></i><span>${esc(texto)}</span>`;
  caja.classList.add('visible');
  clearTimeout(temporizadorAviso);
  temporizadorAviso = setTimeout(() => caja.classList.remove('visible'), DURACION_AVISO);
}

// ---------------------------------------------------------------------------------------------
// The header of every section screen. `titulo` and `sub` are HTML: pass stored texts through
// `esc` (the title may carry an <em> word, drawn in the accent). `derecha` holds the screen's
// own buttons, placed before the search button.

export function cabeza(titulo, sub = '', derecha = '') {
  return `<header class="cabeza">
  <div class="cabeza-textos"><h1>${titulo}</h1>${sub ? `<p>${sub}</p>` : ''}</div>
  <div class="cabeza-botones">${derecha}<button type="button" class="buscar" data-accion="paleta">${icono('buscar', 16)}<span>Buscar niño, familia o pulsera</span><kbd class="tecla">Ctrl K</kbd></button></div>
</header>`;
}

// ---------------------------------------------------------------------------------------------
// Side panel: one record at a time, sliding in from the right. Opening a new one replaces the
// one showing. Layers that keep something tied to the open panel (the help panel, the charge
// shown in it) push a function into `alCerrarPanel` to hear when it closes.

export const alCerrarPanel = [];

// The control that had the focus when the panel opened, and how to find it again if the screen
// was rebuilt meanwhile: the focus goes back there when the panel closes.
let focoAntes = null;
let huellaAntes = null;

// What makes a control the same one after a rebuild: its id, or its tag with its data marks.
function huella(el) {
  if (!(el instanceof HTMLElement) || el === document.body) return null;
  if (el.id) return `#${CSS.escape(el.id)}`;
  const datos = [...el.attributes].filter(a => a.name.startsWith('data-'))
    .map(a => `[${a.name}="${CSS.escape(a.value)}"]`).join('');
  return datos ? `${el.tagName.toLowerCase()}${datos}` : null;
}

// Opening moves the focus into the panel, so the keyboard goes on from there; a panel rebuilt
// while the focus is inside keeps it on the same control (a payment method just chosen).
export function abrirPanel(contenido) {
  const panel = document.getElementById('panel');
  if (!panel) return;
  const activo = document.activeElement;
  const abierto = panel.classList.contains('abierto');
  const focoDentro = panel.contains(activo) || activo === document.body;
  const dentro = abierto && activo !== panel && panel.contains(activo) ? huella(activo) : null;
  if (!abierto) {
    focoAntes = activo instanceof HTMLElement && activo !== document.body ? activo : null;
    huellaAntes = huella(focoAntes);
  }
  panel.innerHTML = contenido;
  panel.classList.add('abierto');
  panel.setAttribute('aria-hidden', 'false');
  const titulo = panel.querySelector('h2');
  if (titulo) {
    titulo.id ||= 'panel-titulo';
    panel.setAttribute('aria-labelledby', titulo.id);
  } else {
    panel.removeAttribute('aria-labelledby');
  }
  // Already open with the focus somewhere else (a field of the screen), the focus stays there.
  if (!abierto || focoDentro) {
    const igual = dentro ? panel.querySelector(dentro) : null;
    (igual ?? panel).focus({ preventScroll: true });
  }
}

export function cerrarPanel() {
  const panel = document.getElementById('panel');
  if (panel) {
    const tenia = panel.contains(document.activeElement) || document.activeElement === document.body;
    panel.classList.remove('abierto');
    panel.setAttribute('aria-hidden', 'true');
    if (tenia) {
      const vuelta = focoAntes?.isConnected ? focoAntes : huellaAntes ? document.querySelector(huellaAntes) : null;
      if (vuelta instanceof HTMLElement && !panel.contains(vuelta)) vuelta.focus({ preventScroll: true });
      else if (panel.contains(document.activeElement)) document.activeElement.blur();
    }
    focoAntes = null;
    huellaAntes = null;
  }
  for (const fn of alCerrarPanel) fn();
}

export function panelAbierto() {
  return !!document.getElementById('panel')?.classList.contains('abierto');
}

// The panel's header: title, optional small subtitle (both plain text) and the close button.
export function cabPanel(titulo, sub = '') {
  return `<div class="panel-cab">
  <div><h2>${esc(titulo)}</h2>${sub ? `<p>${esc(sub)}</p>` : ''}</div>
  <button type="button" class="boton-icono" data-accion="cerrar-panel" aria-label="Cerrar" title="Cerrar">${icono('cerrar', 18)}</button>
</div>`;
}

// ---------------------------------------------------------------------------------------------
// Outside links. Only web, mail and phone addresses leave the program: the desktop shell opens
// no other kind either, and in a browser this keeps a stored or received address from running
// script through a "javascript:" link.

const ESQUEMAS_FUERA = ['http:', 'https:', 'mailto:', 'tel:'];

export function direccionAbrible(direccion) {
  try {
    return ESQUEMAS_FUERA.includes(new URL(String(direccion)).protocol);
  } catch {
    return false;
  }
}

export function abrirFuera(direccion) {
  if (!direccionAbrible(direccion)) {
    avisar('No se ha podido abrir el enlace');
    return;
  }
  if (enEscritorio) {
    abrirEnSistema(String(direccion)).catch(() => avisar('No se ha podido abrir el enlace'));
    return;
  }
  // A new tab with no way back into this page.
  window.open(String(direccion), '_blank', 'noopener,noreferrer');
}

// WhatsApp with the message written, never sent: the person presses send. Without a valid
// number WhatsApp opens anyway and asks for the contact.
export function whatsapp(tel, texto) {
  let n = '';
  try {
    n = telWa(tel) || '';
  } catch {
    n = '';
  }
  abrirFuera(`https://wa.me/${n}?text=${encodeURIComponent(texto ?? '')}`);
  if (!n) avisar('Esa ficha no tiene un móvil válido: elige el contacto en WhatsApp');
}
