// Two ways of reaching a record without the mouse.
//
// The search palette (Ctrl+K, ⌘K, the header's search button): a few typed letters find a child
// inside, a family, a party, a section or one of three frequent actions, and Enter opens it.
// Candidates keep a fixed order (actions, sections, children inside, families, parties) and the
// order of their lists; there is no ranking, so the same letters always give the same list.
//
// The barcode reader: a USB reader types the code of an entry ticket ("QS14") very fast and then
// Enter. Every key that produces one character is fed to a buffer that forgets what came more
// than 80 ms before; on Enter the end of the buffer, or of the focused text field, is read as a
// wristband code and that child's exit opens, from any screen and even while typing a search.
// A person typing the same letters by hand into no field is too slow to fill the buffer.
//
// Both fill their slots in ganchos.js; the dispatcher in app.js calls them in its key order.
// Opening a record goes through the dispatcher's own actions (`salida`, `familia`, `fiesta`,
// `nueva-fiesta`), so whatever screen owns an action stays the only code that opens it.
import { D, E, sala } from './estado.js';
import { ganchos } from './ganchos.js';
import { esc, sinAcentos, hhmm, avisar } from './util.js';
import { SECCIONES, ir, rutaActual, navegar, cuandoPintada } from './vista.js';
import { icono } from './iconos.js';

// ---------------------------------------------------------------------------------------------
// Running an action of the dispatcher: a detached press of an element carrying its key and data,
// exactly as a click on the screen would, so the action is saved like any other.

function accionar(clave, datos = {}) {
  const boton = document.createElement('button');
  boton.type = 'button';
  boton.hidden = true;
  boton.dataset.accion = clave;
  for (const [k, v] of Object.entries(datos)) boton.dataset[k] = String(v);
  document.body.appendChild(boton);
  try {
    boton.click();
  } finally {
    boton.remove();
  }
}

// Going to a section; when it is already showing, it is painted again (a party's day may have
// changed) just as a route change would.
function irA(id) {
  if (location.hash === `#/${id}`) navegar();
  else ir(id);
}

function enfocar(selector) {
  const el = document.querySelector(selector);
  if (el) el.focus();
}

// A section and then one of its fields, a moment after the section is on view.
function irYEnfocar(id, selector) {
  cuandoPintada(id, () => enfocar(selector), DEMORA_ACCION);
  irA(id);
}

export function abrirSalida(pulsera) {
  accionar('salida', { p: pulsera });
}

// ---------------------------------------------------------------------------------------------
// Palette state: the query, the filtered list and the selected position in it.

// `candidatos` is taken when the palette opens: what it offers is what there was at that moment.
const estado = { abierta: false, q: '', candidatos: [], items: [], sel: 0 };
const MAX_FILAS = 30;
const DEMORA_ACCION = 400;
const DEMORA_FICHA = 380;

export function candidatosPaleta() {
  const c = [
    {
      n: 'Nueva entrada', t: 'Acción · N', tipo: 'Acción',
      abrir: () => irYEnfocar('entradas', '[data-escribe="buscar-familia"]'),
    },
    {
      n: 'Nueva fiesta', t: 'Acción', tipo: 'Acción',
      abrir: () => { irA('fiestas'); setTimeout(() => accionar('nueva-fiesta'), DEMORA_ACCION); },
    },
    {
      n: 'Cerrar caja', t: 'Acción', tipo: 'Acción',
      abrir: () => irYEnfocar('caja', '[data-escribe="contado"]'),
    },
  ];
  for (const s of SECCIONES) {
    c.push({ n: s.nombre, t: `Ir a la sección · ${s.tecla}`, tipo: 'Sección', abrir: () => irA(s.id) });
  }
  for (const d of E.dentro) {
    const p = d.pulsera;
    c.push({
      n: `${d.nino ?? ''} · pulsera #${p}`,
      t: `Dentro desde las ${hhmm(d.entrada)} · cobrar salida`,
      tipo: 'Niño dentro',
      clave: `${p} #${p} QS${p}`,
      abrir: () => { irA('entradas'); setTimeout(() => abrirSalida(p), DEMORA_FICHA); },
    });
  }
  for (const f of D.familias) {
    const ninos = (Array.isArray(f.ninos) ? f.ninos : []).map(n => n?.n ?? '').join(', ');
    c.push({
      n: String(f.tutor ?? ''),
      t: `${f.tel ?? ''} · ${ninos}`,
      tipo: 'Familia',
      clave: String(f.tel ?? '').replace(/\s+/g, ''),
      abrir: () => { irA('familias'); setTimeout(() => accionar('familia', { f: f.id }), DEMORA_FICHA); },
    });
  }
  for (const fi of E.fiestas) {
    c.push({
      n: `Fiesta de ${fi.cumple ?? ''}`,
      t: `${fi.dia ?? ''} · ${fi.inicio ?? ''} · ${sala(fi.sala).nombre}`,
      tipo: 'Fiesta',
      abrir: () => {
        E.diaFiestas = fi.dia;
        irA('fiestas');
        setTimeout(() => accionar('fiesta', { id: fi.id }), DEMORA_FICHA);
      },
    });
  }
  return c;
}

// The text a candidate is searched by, worked out once per candidate (a park may hold thousands of
// families, and the list is filtered again at every key).
const textoDe = it => (it.busca ??= sinAcentos([it.n, it.t, it.clave ?? ''].join(' ')));

// With no query, the three actions and the first eight sections.
export function filtrarPaleta(consulta, candidatos = candidatosPaleta()) {
  const q = sinAcentos(String(consulta ?? '').trim());
  if (!q) return candidatos.slice(0, 11);
  return candidatos.filter(it => textoDe(it).includes(q));
}

const caja = () => document.getElementById('paleta');
const limitar = i => (estado.items.length ? Math.min(Math.max(i, 0), estado.items.length - 1) : 0);

function filaHTML(it, i) {
  const elegida = i === estado.sel;
  return `<button type="button" class="paleta-fila${elegida ? ' elegida' : ''}" role="option" aria-selected="${elegida}" data-i="${i}" id="paleta-fila-${i}">
  <span class="paleta-textos"><b>${esc(it.n)}</b><small>${esc(it.t)}</small></span><span class="paleta-tipo">${esc(it.tipo)}</span>
</button>`;
}

function pintarLista() {
  const l = document.getElementById('paleta-lista');
  if (!l) return;
  estado.items = filtrarPaleta(estado.q, estado.candidatos);
  estado.sel = limitar(estado.sel);
  // The selection may lie beyond the rows shown (moving up from the first goes to the last match);
  // it is then shown as the last row, so the person sees what Enter will open.
  const visibles = estado.items.slice(0, MAX_FILAS).map((it, i) => [it, i]);
  if (estado.sel >= MAX_FILAS) visibles.push([estado.items[estado.sel], estado.sel]);
  l.innerHTML = estado.items.length
    ? visibles.map(([it, i]) => filaHTML(it, i)).join('')
    : '<div class="paleta-vacia"><b>Nada con ese nombre</b><small>Prueba con el teléfono o el número de pulsera</small></div>';
  const q = document.getElementById('paleta-q');
  if (q) q.setAttribute('aria-activedescendant', estado.items.length ? `paleta-fila-${estado.sel}` : '');
  // Only the list scrolls: scrolling the selected row into view through the page could move the
  // whole box and hide the query field.
  const fila = document.getElementById(`paleta-fila-${estado.sel}`);
  if (fila) {
    if (fila.offsetTop < l.scrollTop) l.scrollTop = fila.offsetTop;
    else if (fila.offsetTop + fila.offsetHeight > l.scrollTop + l.clientHeight) l.scrollTop = fila.offsetTop + fila.offsetHeight - l.clientHeight;
  }
}

export function pintarPaleta() {
  const p = caja();
  if (!p) return;
  p.innerHTML = `<div class="paleta-caja" role="dialog" aria-modal="true" aria-label="Buscar">
  <label class="paleta-campo">${icono('buscar', 18)}<input id="paleta-q" data-escribe="paleta" type="text" autocomplete="off" spellcheck="false"
    role="combobox" aria-controls="paleta-lista" aria-expanded="true" placeholder="Busca un niño, una familia, una pulsera o una acción…" value="${esc(estado.q)}"></label>
  <div class="paleta-lista" id="paleta-lista" role="listbox"></div>
  <div class="paleta-pie"><span><kbd class="tecla">↑</kbd><kbd class="tecla">↓</kbd> moverse</span><span><kbd class="tecla">Enter</kbd> abrir</span><span><kbd class="tecla">Esc</kbd> cerrar</span></div>
</div>`;
  pintarLista();
}

export function abrirPaleta() {
  const p = caja();
  if (!p) return;
  armarPaleta();
  estado.abierta = true;
  estado.q = '';
  estado.candidatos = candidatosPaleta();
  pintarPaleta();
  p.hidden = false;
  document.getElementById('paleta-q')?.focus();
}

export function cerrarPaleta() {
  const p = caja();
  estado.abierta = false;
  if (!p) return;
  p.hidden = true;
  p.innerHTML = '';
  estado.candidatos = [];
}

export const paletaAbierta = () => estado.abierta;

function ejecutar(item) {
  cerrarPaleta();
  item?.abrir?.();
}

function mover(paso) {
  const n = estado.items.length;
  if (!n) return;
  estado.sel = (estado.sel + paso + n) % n;
  pintarLista();
}

// Keys while the palette is open (the dispatcher gives it every key then).
function tecla(ev) {
  switch (ev.key) {
    case 'Escape':
      ev.preventDefault();
      cerrarPaleta();
      return true;
    case 'ArrowDown':
      ev.preventDefault();
      mover(1);
      return true;
    case 'ArrowUp':
      ev.preventDefault();
      mover(-1);
      return true;
    case 'Enter':
      ev.preventDefault();
      // A wristband code in the query opens that exit directly.
      if (lectorCodigo()) return true;
      if (estado.items.length) ejecutar(estado.items[estado.sel]);
      return true;
    default:
      // Function keys do nothing while the palette is open, and never reload or open help.
      if (/^F([1-9]|10)$/.test(ev.key)) {
        ev.preventDefault();
        return true;
      }
      return false;
  }
}

function armarPaleta() {
  const p = caja();
  if (!p || p.dataset.armada) return;
  p.dataset.armada = '1';
  p.addEventListener('click', ev => {
    if (ev.target === p) {
      cerrarPaleta();
      return;
    }
    const fila = ev.target.closest?.('.paleta-fila');
    if (fila) ejecutar(estado.items[Number(fila.dataset.i)]);
  });
}

// Typed query: back to the first item, paint the list (the field itself is left alone, so the
// caret stays where it is).
export const escritura = {
  paleta: el => {
    estado.q = el.value;
    estado.sel = 0;
    pintarLista();
  },
};

// ---------------------------------------------------------------------------------------------
// Barcode reader

const ENTRE_TECLAS = 80;
const CODIGO = /QS(\d+)$/i;
const lector = { buffer: '', ultima: -Infinity };

const SIN_TEXTO = new Set(['checkbox', 'radio', 'button', 'submit', 'reset', 'range', 'color', 'file', 'image', 'hidden']);
const campoDeTexto = el => !!el && (el.tagName === 'TEXTAREA'
  || (el.tagName === 'INPUT' && !SIN_TEXTO.has(String(el.type || 'text').toLowerCase())));

function alimentar(ev) {
  if (!ev || typeof ev.key !== 'string' || ev.key.length !== 1 || ev.ctrlKey || ev.metaKey || ev.altKey) return;
  const ahora = performance.now();
  if (ahora - lector.ultima > ENTRE_TECLAS) lector.buffer = '';
  // Only the tail can hold a code; a long burst (a paste-like stream) need not grow forever.
  lector.buffer = (lector.buffer + ev.key).slice(-64);
  lector.ultima = ahora;
}

// Tries to read a wristband code at Enter; true when the Enter was used for it.
export function lectorCodigo() {
  const activo = document.activeElement;
  const enCampo = campoDeTexto(activo);
  const buffer = lector.buffer;
  lector.buffer = '';
  const m = (enCampo && CODIGO.exec(String(activo.value ?? '').trim())) || CODIGO.exec(buffer);
  if (!m) return false;
  const n = Number.parseInt(m[1], 10);
  if (enCampo) {
    activo.value = '';
    // Announced like typing, so the field's search state empties too.
    activo.dispatchEvent(new Event('input', { bubbles: true }));
  }
  cerrarPaleta();
  if (!E.dentro.some(d => Number(d.pulsera) === n)) {
    avisar(`La pulsera #${n} no está dentro`);
    return true;
  }
  if (location.hash !== '#/entradas' && rutaActual() !== 'mostrador') ir('entradas');
  setTimeout(() => abrirSalida(n), 60);
  return true;
}

// ---------------------------------------------------------------------------------------------

ganchos.paleta = {
  abrir: abrirPaleta,
  cerrar: cerrarPaleta,
  abierta: paletaAbierta,
  tecla,
};

ganchos.lector = {
  alimentar,
  enter: () => lectorCodigo(),
};
