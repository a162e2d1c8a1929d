// Staff shifts on this device: who is at the desk, what their role lets the device show, whether
// it may take money, and whose name goes on records. The shift is opened on a full-screen overlay
// with a PIN pad; the PIN only tells who is there, it protects no data (the park account does).
//
// Fills the `turno` slot of ganchos.js, so the frame asks here for the role's sections, the
// landing section, the name on records and the shift card's second line. With no staff listed
// everything behaves as the owner's account: every section, charging allowed, the park's contact
// person on records.
//
// The shift lives in `E.turno` and, per account, under the device key "quelmo-play:turno:{uid}"
// ("ejemplo" in example mode); it never travels to the cloud.
import { D, E, sesion, CLAVES, leer, escribir, borrar, persona } from './estado.js';
import { ganchos } from './ganchos.js';
import { PAPELES, huellaPin, puedeVer as papelPuedeVer } from './negocio.js';
import { esc, avisar } from './util.js';
import { pintarParque } from './marco.js';
import { ir, repintar, rutaActual, pintarMenu, parchear } from './vista.js';

// ---------------------------------------------------------------------------------------------
// Queries used throughout the program

export function claveTurno() {
  const cuenta = sesion.modo === 'nube' ? sesion.cuenta?.uid : 'ejemplo';
  return `${CLAVES.turno}:${cuenta || 'ejemplo'}`;
}

// The member whose shift is open here; a stored id that matches nobody counts as no shift.
export function turno() {
  if (E.turno == null) return null;
  return E.equipo.find(m => m.id === E.turno) || null;
}

// The role in force: the owner's with no staff listed, else the role of the member on shift
// (none while no shift is open).
export function papel() {
  if (!E.equipo.length) return 'duena';
  return turno()?.papel ?? null;
}

export const nombrePapel = clave => PAPELES[clave]?.nombre ?? '';

export function puedeCobrar() {
  return !PAPELES[papel()]?.sinCobrar;
}

export function nombreTurno() {
  if (!E.equipo.length) return persona();
  return turno()?.nombre || '';
}

export function puedeVerSeccion(seccion) {
  return !!papelPuedeVer(papel(), seccion);
}

// Where a device of the current role lands: the first section of its list, else "hoy".
export function primeraSeccion() {
  return PAPELES[papel()]?.secciones?.[0] || 'hoy';
}

// ---------------------------------------------------------------------------------------------
// The overlay

let elegido = null; // id of the member chosen on the overlay
let digitos = ''; // the PIN typed so far
let error = '';
let firmaPintada = '';

const capa = () => document.getElementById('capa-turno');

export function mostrando() {
  const c = capa();
  return !!c && !c.hidden;
}

// What the overlay shows of the staff list: repainted only when that changes.
const firmaEquipo = () => JSON.stringify(E.equipo.map(m => [m.id, m.nombre, m.papel]));

const inicial = nombre => [...String(nombre ?? '').trim()][0] || '?';

const TECLAS = ['1', '2', '3', '4', '5', '6', '7', '8', '9', '', '0', '←'];

function htmlCapa() {
  const personas = E.equipo.map(m => {
    const pulsado = m.id === elegido;
    return `<button type="button" class="turno-persona" data-accion="turno-elegir" data-id="${esc(m.id)}" aria-pressed="${pulsado}">
  <span class="turno-avatar">${esc(inicial(m.nombre))}</span>
  <b>${esc(m.nombre)}</b><small>${esc(nombrePapel(m.papel))}</small>
</button>`;
  }).join('');
  let pin;
  if (!elegido) {
    pin = '<p class="turno-pista">Toca tu nombre y escribe tu PIN.</p>';
  } else {
    const puntos = [0, 1, 2, 3].map(i => `<i class="${i < digitos.length ? 'lleno' : ''}"></i>`).join('');
    const teclas = TECLAS.map(k => {
      if (!k) return '<span></span>';
      const etiqueta = k === '←' ? ' aria-label="Borrar"' : '';
      return `<button type="button" class="turno-tecla" data-accion="pin" data-k="${k}"${etiqueta}>${k}</button>`;
    }).join('');
    pin = `<div class="turno-puntos" role="img" aria-label="${digitos.length} de 4 cifras">${puntos}</div>
<div class="turno-teclado">${teclas}</div>`;
  }
  return `<div class="turno-columna">
  <div class="turno-marca"><img src="assets/quelmo-studio-logo-512.png" alt="" width="28" height="28"><b>${esc(D.parque.nombre || 'Quelmo Saltimbo')}</b></div>
  <h2 class="turno-titulo" id="turno-titulo">¿Quién está en la caja?</h2>
  <div class="turno-personas">${personas}</div>
  <div class="turno-pin">${pin}</div>
  <p class="turno-error" role="alert">${esc(error)}</p>
</div>`;
}

// A repaint patches what changed: the error line stays the same live region (a screen reader
// says "PIN incorrecto" as it appears), and the focus stays on the same person or key, so the
// keyboard goes on where it was.
function pintarCapa() {
  const c = capa();
  if (!c) return;
  const foco = document.activeElement;
  const marca = c.contains(foco) && foco.dataset?.accion
    ? `[data-accion="${foco.dataset.accion}"]${foco.dataset.id ? `[data-id="${CSS.escape(foco.dataset.id)}"]` : ''}${foco.dataset.k ? `[data-k="${CSS.escape(foco.dataset.k)}"]` : ''}`
    : null;
  firmaPintada = firmaEquipo();
  const columna = c.querySelector('.turno-columna');
  if (columna) parchear(columna, htmlCapa());
  else c.innerHTML = htmlCapa();
  if (marca && !c.contains(document.activeElement)) c.querySelector(marca)?.focus({ preventScroll: true });
}

// While the overlay shows, the program behind it can't be reached, by pointer or by focus.
function ponerDetras(inerte) {
  for (const el of [document.querySelector('.cuerpo'), document.getElementById('panel')]) {
    if (el) el.inert = inerte;
  }
}

function mostrar() {
  const c = capa();
  if (!c) return;
  pintarCapa();
  // A modal dialog: the program behind it is inert until a shift opens.
  c.setAttribute('role', 'dialog');
  c.setAttribute('aria-modal', 'true');
  c.setAttribute('aria-labelledby', 'turno-titulo');
  c.hidden = false;
  ponerDetras(true);
  // The focus leaves the program behind for the first person, so the keyboard starts there.
  const primera = c.querySelector('.turno-persona');
  if (primera) primera.focus({ preventScroll: true });
  else if (document.activeElement instanceof HTMLElement) document.activeElement.blur();
}

function ocultar() {
  const c = capa();
  if (!c) return;
  c.hidden = true;
  c.innerHTML = '';
  ponerDetras(false);
}

function limpiar() {
  elegido = null;
  digitos = '';
  error = '';
}

// Show or hide the overlay as the staff list requires: it shows whenever staff are listed and
// none of them holds this device's shift (at entry, after a change of shift, and when the list
// changes later: arriving from the cloud, or the member on shift removed elsewhere). Called at
// entry, after every staff change here, and by the one-second clock for changes from elsewhere.
export function pedirTurno() {
  const hace = E.equipo.length > 0 && !turno();
  if (hace && !mostrando()) {
    limpiar();
    mostrar();
    pintarParque();
    pintarMenu();
  } else if (!hace && mostrando()) {
    limpiar();
    ocultar();
    pintarParque();
    pintarMenu();
  } else if (hace && firmaPintada !== firmaEquipo()) {
    if (elegido && !E.equipo.some(m => m.id === elegido)) limpiar();
    pintarCapa();
  }
}

// Read this device's open shift from its device key.
export function restaurar() {
  E.turno = leer(claveTurno()) || null;
}

function abrirTurno(m) {
  E.turno = m.id;
  escribir(claveTurno(), m.id);
  limpiar();
  ocultar();
  pintarParque();
  const destino = primeraSeccion();
  if (!puedeVerSeccion(rutaActual()) && location.hash !== `#/${destino}`) ir(destino);
  else repintar();
  avisar(`Turno de ${m.nombre}`);
}

// One key of the pad: a digit or "←".
export function teclaPin(k) {
  const m = E.equipo.find(x => x.id === elegido);
  if (!m) return;
  error = '';
  if (k === '←') {
    digitos = digitos.slice(0, -1);
  } else if (/^[0-9]$/.test(k) && digitos.length < 4) {
    digitos += k;
  }
  if (digitos.length === 4) {
    if (huellaPin(digitos, m.id) === m.pin) {
      abrirTurno(m);
      return;
    }
    digitos = '';
    error = 'PIN incorrecto';
  }
  pintarCapa();
}

// A physical key while the overlay shows: with a person chosen, digits and Backspace work the
// pad; nothing else does anything (no sections, no palette, no reader).
export function teclaCapa(ev) {
  if (/^F([1-9]|10)$/.test(ev.key)) {
    ev.preventDefault();
    return;
  }
  if (!elegido || ev.ctrlKey || ev.metaKey || ev.altKey) return;
  if (/^[0-9]$/.test(ev.key)) {
    ev.preventDefault();
    teclaPin(ev.key);
  } else if (ev.key === 'Backspace') {
    ev.preventDefault();
    teclaPin('←');
  }
}

// Close this device's shift and ask for a new one.
export function cambiarTurno() {
  if (!E.equipo.length) {
    ir('ajustes');
    avisar('Apunta a tu equipo en Ajustes → Equipo');
    return;
  }
  E.turno = null;
  borrar(claveTurno());
  limpiar();
  mostrar();
  pintarParque();
  pintarMenu();
}

// ---------------------------------------------------------------------------------------------
// Dispatcher tables (merged by app.js through pantallas/index.js)

export const acciones = {
  'turno-elegir': d => {
    if (!E.equipo.some(m => m.id === d.id)) return;
    elegido = d.id;
    digitos = '';
    error = '';
    pintarCapa();
  },
  pin: d => teclaPin(d.k),
  'cambiar-turno': () => cambiarTurno(),
};

ganchos.turno = {
  restaurar,
  pedir: pedirTurno,
  mostrando,
  tecla: teclaCapa,
  puedeVer: puedeVerSeccion,
  primeraSeccion,
  nombre: nombreTurno,
  detalle: () => [nombrePapel(papel()), 'cambiar de turno'].filter(Boolean).join(' · '),
};
