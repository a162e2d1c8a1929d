// Painting: the sections and their routes, the menu with its badges and keys, painting the current
// screen (`pintar`), reacting to a route change (`navegar`), repainting in place without losing
// the focused field (`repintar`), and the live clock (`tic`).
//
// Screens are modules registered by app.js (see pantallas/index.js); this module knows them only
// through `ponerPantallas`, so screens may import it without a cycle.
import { D, E, guardar } from './estado.js';
import { ganchos } from './ganchos.js';
import { icono } from './iconos.js';
import { esc, cerrarPanel } from './util.js';
import { refrescarVivos, cuantosTerminando } from './vivo.js';

// The menu: each screen's own row { id, nombre, icono, tecla }, in the order of the registry
// (pantallas/index.js). Filled by `ponerPantallas`; the same list for the program's whole life.
export const SECCIONES = [];

const POR_ID = new Map();
export const seccion = id => POR_ID.get(id);
export const seccionDeTecla = tecla => SECCIONES.find(s => s.tecla === tecla);

let pantallas = {};
let cargadores = {};

// Called by app.js with the screens in menu order, each entry its menu row { id, nombre, icono,
// tecla } (`menu`) with either its module (`modulo`, or the entry itself when it has `pintar()`)
// or the loader of its module (`cargar`, answering a promise of it). Called again (tests do) it
// replaces them all.
export function ponerPantallas(lista) {
  SECCIONES.splice(0, SECCIONES.length, ...lista.map(m => m.menu));
  POR_ID.clear();
  pantallas = {};
  cargadores = {};
  for (const m of lista) {
    POR_ID.set(m.menu.id, m.menu);
    const modulo = m.modulo ?? (typeof m.pintar === 'function' ? m : null);
    if (modulo) pantallas[m.menu.id] = modulo;
    else cargadores[m.menu.id] = m.cargar;
  }
}

// The screen's module, once loaded.
export const pantallaDe = id => pantallas[id];

// A promise of the screen's module, kept once loaded. The loader itself asks once for a module
// whose load is under way and again after one that failed (no connection and no kept copy):
// app.js's `cargarModulo`, or the module system's own import().
export function cargarPantalla(id) {
  if (pantallas[id]) return Promise.resolve(pantallas[id]);
  if (!cargadores[id]) return Promise.reject(new Error(`No hay pantalla «${id}»`));
  const mios = cargadores;
  return Promise.resolve().then(() => mios[id]()).then(m => {
    if (cargadores === mios) pantallas[id] = m;
    return m;
  });
}

// ---------------------------------------------------------------------------------------------
// Routes: "#/{id}", and anything after a further "/" belongs to the screen ("#/fiestas/x").

export function rutaActual(hash = location.hash) {
  const resto = hash.replace(/^#\/?/, '');
  const ruta = resto.split('/')[0];
  if (ruta) return ruta;
  return E.ajustes.inicioMostrador ? 'mostrador' : 'hoy';
}

export function puedeVer(id) {
  return ganchos.turno?.puedeVer ? !!ganchos.turno.puedeVer(id) : true;
}

// The section painted for the current route: an unknown route shows Hoy; a section the shift's
// role may not open shows the role's first one.
export function seccionPintada() {
  let r = rutaActual();
  if (!POR_ID.has(r)) r = 'hoy';
  if (!puedeVer(r)) {
    const primera = ganchos.turno?.primeraSeccion?.();
    r = POR_ID.has(primera) ? primera : 'hoy';
  }
  return r;
}

export function ir(id) {
  location.hash = `#/${id}`;
}

// A step to take on a screen `espera` ms after it is painted (the focus in one of its fields
// after a move): its module may still be arriving, the move waits for the route change and maybe
// for the view transition, so a step timed from the press could find the previous screen still
// there. One at a time; a move to another screen drops it.
let trasPintar = null;

export function cuandoPintada(id, fn, espera = 0) {
  trasPintar = { id, fn, espera };
}

// ---------------------------------------------------------------------------------------------
// Painting

let actual = null;

export function seccionActual() {
  return actual;
}

// A screen that fails to build shows a notice in its place instead of leaving the previous one
// on view; the error goes to the error layer like any other.
function pantallaSegura(r) {
  const modulo = pantallas[r];
  if (!modulo) return '';
  try {
    return modulo.pintar();
  } catch (e) {
    console.error(e);
    ganchos.errores?.anotarError?.(String(e?.message ?? e), `pantalla ${r}`, e?.stack);
    return `<div class="alerta mal" role="alert">${icono('aviso', 20)}<div><b>No se ha podido mostrar esta pantalla.</b><br>Prueba otra sección y vuelve; si sigue igual, escríbenos desde Ayuda.</div></div>`;
  }
}

// Brings `viejo`, an element on screen, to what `html` (one element) describes, touching only
// what differs: attributes, texts, and the nodes whose kind or tag changed, which are replaced
// (so are all the children of an element whose number of children changed). What stays keeps
// its place, its focus and its caret, and costs the browser no new style or layout. A field
// whose `value` attribute changed shows the new value. Returns the element now on screen
// (none when `html` holds none).
export function parchear(viejo, html) {
  const plantilla = document.createElement('template');
  plantilla.innerHTML = html.trim();
  const nuevo = plantilla.content.firstElementChild;
  if (!nuevo) {
    viejo.remove();
    return null;
  }
  if (nuevo.nodeName !== viejo.nodeName) {
    viejo.replaceWith(nuevo);
    return nuevo;
  }
  igualar(viejo, nuevo);
  return viejo;
}

function igualar(a, b) {
  for (const nombre of a.getAttributeNames()) if (!b.hasAttribute(nombre)) a.removeAttribute(nombre);
  for (const nombre of b.getAttributeNames()) {
    const valor = b.getAttribute(nombre);
    if (a.getAttribute(nombre) === valor) continue;
    a.setAttribute(nombre, valor);
    if (nombre === 'value' && 'value' in a && a.value !== valor) a.value = valor;
  }
  const deA = [...a.childNodes];
  const deB = [...b.childNodes];
  if (deA.length !== deB.length) {
    a.replaceChildren(...deB);
    return;
  }
  for (let i = 0; i < deB.length; i++) {
    const x = deA[i];
    const y = deB[i];
    if (x.nodeType !== y.nodeType || x.nodeName !== y.nodeName) x.replaceWith(y);
    else if (x.nodeType === Node.ELEMENT_NODE) igualar(x, y);
    else if (x.data !== y.data) x.data = y.data;
  }
}

// A repaint in place of the screen on view, by the screen itself when it knows how to patch
// what changed (`actualizar`); false has it painted whole. A patch that fails is painted whole.
function actualizarEnSitio(r, vista) {
  const modulo = pantallas[r];
  if (r !== actual || vista.dataset.seccion !== r || typeof modulo?.actualizar !== 'function') return false;
  try {
    return modulo.actualizar(vista) === true;
  } catch (e) {
    console.error(e);
    ganchos.errores?.anotarError?.(String(e?.message ?? e), `pantalla ${r} en sitio`, e?.stack);
    return false;
  }
}

// A screen whose module is not loaded yet is painted once it is; meanwhile the one on view stays.
// A screen that cannot be loaded shows a notice in its place, and is tried again next time.
let esperando = null;

function pintarAlCargar(r, animar) {
  if (esperando === r) return;
  esperando = r;
  cargarPantalla(r).then(() => {
    if (esperando !== r) return;
    esperando = null;
    if (seccionPintada() === r) pintar(animar);
  }, e => {
    if (esperando !== r) return;
    esperando = null;
    console.error(e);
    ganchos.errores?.anotarError?.(String(e?.message ?? e), `cargar pantalla ${r}`, e?.stack);
    if (seccionPintada() !== r) return;
    const vista = document.getElementById('vista');
    if (!vista) return;
    actual = r;
    vista.dataset.seccion = r;
    vista.innerHTML = `<div class="alerta mal" role="alert">${icono('aviso', 20)}<div><b>No se ha podido abrir esta pantalla.</b><br>Comprueba la conexión y vuelve a entrar en ella.</div></div>`;
    pintarMenu();
  });
}

export function pintar(animar = false) {
  const vista = document.getElementById('vista');
  if (!vista) return;
  const r = seccionPintada();
  if (!pantallas[r] && cargadores[r]) {
    pintarAlCargar(r, animar);
    return;
  }
  esperando = null;
  const enSitio = !animar && actualizarEnSitio(r, vista);
  actual = r;
  vista.classList.toggle('quieto', !animar);
  vista.dataset.seccion = r;
  if (!enSitio) vista.innerHTML = pantallaSegura(r);
  pintarMenu();
  tic();
  guardar();
  if (trasPintar && (trasPintar.id === r || animar)) {
    const { id, fn, espera } = trasPintar;
    trasPintar = null;
    if (id === r) setTimeout(fn, espera);
  }
}

// Badges, each shown only above 0.
function insignias(ahora) {
  const n = {};
  n.entradas = cuantosTerminando(ahora);
  n.fiestas = E.fiestas.filter(f => f.nueva).length;
  n.cocina = E.comandas.filter(c => c.estado === 'nueva').length;
  n.cafeteria = D.productos.filter(p => p.stock != null && p.stock !== '' && Number(p.stock) <= (Number(p.minimo) || 0)).length;
  return n;
}

// The Entradas badge's count as the menu shows it, so the clock knows when it went stale.
let terminandoPintados = null;
// The entries the menu shows and the current one, as last built.
let formaPintada = '';

const htmlInsignia = (id, cuenta) => `<span class="insignia${id === 'cafeteria' ? ' espera' : ''}" data-insignia="${id}">${cuenta}</span>`;

// A badge brought up to date inside its menu entry, before the key hint.
function ponerInsignia(entrada, id, cuenta) {
  const hay = entrada.querySelector('.insignia');
  if (cuenta > 0) {
    if (!hay) entrada.querySelector('kbd')?.insertAdjacentHTML('beforebegin', htmlInsignia(id, cuenta));
    else if (hay.textContent !== String(cuenta)) hay.textContent = String(cuenta);
  } else if (hay) {
    hay.remove();
  }
}

// The menu is asked for at every paint and whenever a badge may have changed: it is built again
// only when its entries or the current one changed; otherwise only the badges that differ are
// touched (a rebuilt side bar costs the browser a few milliseconds).
export function pintarMenu(ahora = Date.now()) {
  const menu = document.getElementById('menu');
  if (!menu) return;
  const n = insignias(ahora);
  terminandoPintados = n.entradas;
  const visibles = SECCIONES.filter(s => puedeVer(s.id));
  const forma = `${visibles.map(s => s.id).join(' ')} · ${actual}`;
  if (forma === formaPintada && menu.children.length === visibles.length) {
    for (const entrada of menu.children) ponerInsignia(entrada, entrada.dataset.seccion, n[entrada.dataset.seccion]);
    return;
  }
  menu.innerHTML = visibles.map(s => {
    const cuenta = n[s.id] > 0 ? htmlInsignia(s.id, n[s.id]) : '';
    const esActual = s.id === actual;
    return `<a href="#/${s.id}" class="entrada-menu${esActual ? ' actual' : ''}"${esActual ? ' aria-current="page"' : ''} data-seccion="${s.id}">${icono(s.icono, 18)}<span class="nombre">${esc(s.nombre)}</span>${cuenta}<kbd>${s.tecla}</kbd></a>`;
  }).join('');
  formaPintada = forma;
}

function sinMovimiento() {
  return document.documentElement.classList.contains('captura')
    || (typeof matchMedia === 'function' && matchMedia('(prefers-reduced-motion: reduce)').matches);
}

// A route change: close the side panel and paint with the entry animation, inside a view
// transition when the platform has them. A minimised window never runs the transition, so a
// fallback paints 350 ms later; the paint happens once either way.
export function navegar() {
  cerrarPanel();
  // A screen not loaded yet: the move happens once it is (or shows why it can't).
  const r = seccionPintada();
  if (!pantallas[r] && cargadores[r]) {
    cargarPantalla(r).then(() => {
      if (seccionPintada() === r) pasar();
    }, () => pintar(true));
    return;
  }
  pasar();
}

function pasar() {
  const vista = document.getElementById('vista');
  if (document.startViewTransition && !sinMovimiento() && document.visibilityState === 'visible') {
    let hecho = false;
    const una = () => {
      if (hecho) return;
      hecho = true;
      pintar(true);
      if (vista) vista.scrollTop = 0;
    };
    try {
      document.startViewTransition(una);
    } catch {
      una();
    }
    setTimeout(una, 350);
    return;
  }
  pintar(true);
  if (vista) vista.scrollTop = 0;
}

// A focused control without an id (a button that changes something) is found again by its
// action and its data marks, so the keyboard's focus survives a repaint too.
function marcaDe(el) {
  if (!el?.dataset?.accion) return '';
  return [...el.attributes].filter(a => a.name.startsWith('data-'))
    .map(a => `[${a.name}="${CSS.escape(a.value)}"]`).join('');
}

// Paint again keeping the focused field and its caret: typed text lives in the store, so the
// rebuilt field holds it, and the person keeps typing where they were.
export function repintar() {
  const activo = document.activeElement;
  const id = activo && activo !== document.body ? activo.id : '';
  const marca = !id && activo?.closest?.('#vista') ? marcaDe(activo) : '';
  let inicio = null;
  let fin = null;
  let sentido;
  if (id) {
    try {
      inicio = activo.selectionStart;
      fin = activo.selectionEnd;
      sentido = activo.selectionDirection;
    } catch {
      inicio = null;
    }
  }
  pintar(false);
  if (marca && !document.getElementById('vista')?.contains(document.activeElement)) {
    const igual = document.getElementById('vista')?.querySelector(marca);
    if (igual && !igual.disabled) igual.focus({ preventScroll: true });
  }
  if (!id) return;
  const nuevo = document.getElementById(id);
  if (!nuevo) return;
  nuevo.focus({ preventScroll: true });
  if (inicio != null && typeof nuevo.setSelectionRange === 'function') {
    try {
      nuevo.setSelectionRange(inicio, fin ?? inicio, sentido);
    } catch {
      // fields without a caret (numbers, dates) keep their own
    }
  }
}

// The live clock, every second and after every paint: clocks, prices, bars and colours of the
// children inside; the menu again when a wristband changed colour, on whatever screen shows
// (its badge counts the amber and red ones, most often with no card of them in view).
export function tic(ahora = Date.now()) {
  const recoloreada = refrescarVivos(ahora);
  if (recoloreada || cuantosTerminando(ahora) !== terminandoPintados) pintarMenu(ahora);
}
