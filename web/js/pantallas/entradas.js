// Entradas (F2): giving children entry and the live wristbands of the children inside.
//
// Left, the cards of the children inside (oldest entry first), filtered by state; each card is a
// button that opens the exit and carries the marks the live clock keeps ticking (vivo.js). Right,
// the new-entry card: the family search (phone or name), the choice of children with the
// wristband numbers they will get, the rate of the day, the WhatsApp switch, and the short form
// for a family that isn't on file yet.
//
// The form's state lives in the store (qFam, famSel, ninosSel, nuevaFam, avisoWa, filtro), so a
// repaint on every key loses nothing.
import { D, E, familia, colorFamilia, COLORES_FAMILIA } from '../estado.js';
import { textoBonos } from '../bonos.js';
import { euros } from '../tarifas.js';
import { cabeza, esc, sinAcentos, iniciales, hhmm, avisar, conRaton } from '../util.js';
import { icono } from '../iconos.js';
import { tarifaHoy, vivos } from '../vivo.js';
import { repintar, parchear } from '../vista.js';
import { imprimir, ticketEntrada, imprimirEntradasSiToca } from '../tickets.js';


// The children of the last entry, for printing their tickets again. Not kept across restarts.
let ultimaEntrada = [];

// ---------------------------------------------------------------------------------------------
// Family search

// What each family is searched by: "{tutor} {phone without blanks} {children's names}" without
// accents. The search runs on every key over every family of the park (thousands), so all those
// texts are kept in one long text, in list order, that the browser scans natively; it is made
// again only when a family was added, removed or changed its tutor, phone or children's names.
// Each family's own text is also kept, so remaking the long one redoes only what changed.
const textos = new WeakMap();
const SEPARADOR = '\u0001'; // nobody types it, so no match can run from one family into the next

function textoDe(f) {
  const k = textos.get(f);
  if (k && k.tutor === f.tutor && k.tel === f.tel && mismosNombres(k.nombres, f.ninos)) return k.texto;
  const nombres = (Array.isArray(f.ninos) ? f.ninos : []).map(n => n?.n);
  const texto = sinAcentos(`${f.tutor ?? ''} ${String(f.tel ?? '').replace(/\s+/g, '')} ${nombres.map(n => n ?? '').join(' ')}`)
    .replaceAll(SEPARADOR, ' ');
  textos.set(f, { tutor: f.tutor, tel: f.tel, nombres, texto });
  return texto;
}

function mismosNombres(nombres, ninos) {
  const lista = Array.isArray(ninos) ? ninos : [];
  if (nombres.length !== lista.length) return false;
  for (let i = 0; i < lista.length; i++) if (nombres[i] !== lista[i]?.n) return false;
  return true;
}

let indice = { familias: [], tutores: [], tels: [], nombres: [], inicios: [], texto: '' };

function indiceBusqueda() {
  const lista = D.familias;
  const x = indice;
  let vale = x.familias.length === lista.length;
  for (let i = 0; vale && i < lista.length; i++) {
    const f = lista[i];
    vale = x.familias[i] === f && x.tutores[i] === f.tutor && x.tels[i] === f.tel && mismosNombres(x.nombres[i], f.ninos);
  }
  if (vale) return x;
  const partes = [];
  const inicios = [];
  let largo = 0;
  for (const f of lista) {
    const t = textoDe(f);
    inicios.push(largo);
    partes.push(t);
    largo += t.length + 1;
  }
  indice = {
    familias: lista.slice(),
    tutores: lista.map(f => f.tutor),
    tels: lista.map(f => f.tel),
    nombres: lista.map(f => (Array.isArray(f.ninos) ? f.ninos : []).map(n => n?.n)),
    inicios,
    texto: partes.join(SEPARADOR),
  };
  return indice;
}

// The long text is made while the screen is idle after painting, so that the first key typed
// doesn't wait for it (thousands of families take a moment to be written without accents).
let preparando = false;

function prepararBusqueda() {
  if (preparando) return;
  preparando = true;
  const hacer = () => {
    preparando = false;
    indiceBusqueda();
  };
  if (typeof requestIdleCallback === 'function') requestIdleCallback(hacer, { timeout: 2000 });
  else setTimeout(hacer, 300);
}

// The typed text as it is compared: without accents; a phone (starting with a digit) without
// its spaces, a name with every kind of blank as a plain space.
export function consultaFamilia(texto) {
  const q = sinAcentos(String(texto ?? '').replaceAll(SEPARADOR, '').trim());
  return /^\d/.test(q) ? q.replace(/\s+/g, '') : q.replace(/\s/g, ' ');
}

// The first `max` families that match, in the order of the family list.
export function buscarFamilias(texto, max = 5) {
  const q = consultaFamilia(texto);
  if (!q) return [];
  const x = indiceBusqueda();
  const encontradas = [];
  let desde = 0;
  while (encontradas.length < max) {
    const donde = x.texto.indexOf(q, desde);
    if (donde < 0) break;
    // The family whose text holds that position: the last one starting at or before it.
    let a = 0;
    let b = x.inicios.length - 1;
    while (a < b) {
      const m = (a + b + 1) >> 1;
      if (x.inicios[m] <= donde) a = m;
      else b = m - 1;
    }
    encontradas.push(x.familias[a]);
    desde = a + 1 < x.inicios.length ? x.inicios[a + 1] : x.texto.length;
  }
  return encontradas;
}

// ---------------------------------------------------------------------------------------------
// Wristband numbers

const estaDentro = (famId, nombre) => E.dentro.some(d => d.familia === famId && d.nino === nombre);

// The lowest wristband number from 1 up that no child inside holds.
export function siguientePulsera(ocupadas = new Set(E.dentro.map(d => Number(d.pulsera)))) {
  let n = 1;
  while (ocupadas.has(n)) n++;
  return n;
}

// The selected children of the family who are outside, in the family's order, each with the
// number they will get: the lowest free one that no earlier child of this entry received.
export function numerosDeEntrada(fam, seleccion = E.ninosSel) {
  const ocupadas = new Set(E.dentro.map(d => Number(d.pulsera)));
  const numeros = new Map();
  for (const nino of fam?.ninos ?? []) {
    const nombre = nino?.n;
    if (!seleccion.has(nombre) || numeros.has(nombre) || estaDentro(fam.id, nombre)) continue;
    const n = siguientePulsera(ocupadas);
    ocupadas.add(n);
    numeros.set(nombre, n);
  }
  return numeros;
}

// ---------------------------------------------------------------------------------------------
// Painting

const FILTROS = [
  ['todos', 'Todos'],
  ['terminando', 'Suben de precio pronto'],
  ['pasados', 'En tiempo extra'],
];
const ESTADO_DE_FILTRO = { terminando: 'espera', pasados: 'mal' };

const primerNombre = s => String(s ?? '').trim().split(' ')[0];
const edadConocida = nino => Number(nino?.edad) > 0;

// Each family by id with its colour, made once per paint: 200 cards looking a family up in a
// list of thousands, one by one, would cost more than the rest of the screen.
function indiceFamilias() {
  const indice = new Map();
  D.familias.forEach((f, i) => {
    if (!indice.has(f.id)) indice.set(f.id, { fam: f, color: COLORES_FAMILIA[i % COLORES_FAMILIA.length] });
  });
  return indice;
}

// What a card shows of its child apart from the live figures, and that in one text (`firma`),
// which the card carries so that a repaint in place knows whether it may keep it.
function fichaTarjeta(d, indice) {
  const { fam, color } = indice.get(d.familia) ?? { fam: null, color: '#ccc' };
  const nino = fam?.ninos?.find(n => n.n === d.nino) ?? { n: d.nino };
  const consumos = Array.isArray(d.consumo) ? d.consumo.length : 0;
  const firma = JSON.stringify([d.pulsera, d.nino, d.entrada, color, fam?.tutor, nino.edad, nino.alergia, consumos]);
  return { fam, color, nino, consumos, firma };
}

// One wristband card, given the entry, its figures now and its position in the list.
export function tarjetaPulsera(d, v, i, indice = indiceFamilias(), ficha = fichaTarjeta(d, indice)) {
  const { fam, color, nino, consumos, firma } = ficha;
  const p = esc(d.pulsera);
  const quien = `${edadConocida(nino) ? `${esc(nino.edad)} años · ` : ''}${esc(primerNombre(fam?.tutor))}`;
  let pie = '';
  if (nino.alergia) pie = `<span class="pulsera-alergia">${icono('aviso', 14)}${esc(nino.alergia)}</span>`;
  else if (consumos) pie = `<span class="pulsera-consumo">${icono('cafe', 14)}${consumos} consumo${consumos > 1 ? 's' : ''}</span>`;
  return `<button type="button" class="pulsera-tarjeta entra estado-${v.estado}" data-accion="salida" data-p="${p}" data-estado="${p}" data-firma="${esc(firma)}" style="--retraso:${30 * i}ms">
  <span class="pulsera-cab">
    <span class="pulsera-avatar" style="background:${esc(color)}">${esc(iniciales(d.nino))}</span>
    <span class="pulsera-quien"><b>${esc(d.nino)}</b><small>${quien}</small></span>
    <span class="pulsera-num">#${p}</span>
  </span>
  <span class="pulsera-vivo"><span class="pulsera-reloj" data-reloj="${p}">${esc(v.reloj)}</span><span class="pulsera-precio" data-precio="${p}">${esc(v.lineaPrecio)}</span></span>
  <span class="progreso"><i data-barra="${p}" style="--p:${v.fraccion.toFixed(3)}"></i></span>
  <span class="pulsera-pie"><span>Entró ${esc(hhmm(Number(d.entrada)))}</span>${pie}</span>
</button>`;
}

const SIN_NADIE = '<p class="pulseras-vacio">Nadie en este grupo ahora mismo.</p>';

// The children inside with their figures now, oldest entry first; the chosen group of them; and
// the filter chips with their counts.
function pulserasAhora(ahora) {
  const figuras = vivos(E.dentro, ahora);
  const lista = E.dentro
    .map((d, i) => ({ d, v: figuras[i] }))
    .sort((a, b) => Number(a.d.entrada) - Number(b.d.entrada));
  const cuenta = {
    todos: lista.length,
    terminando: lista.filter(x => x.v.estado === 'espera').length,
    pasados: lista.filter(x => x.v.estado === 'mal').length,
  };
  const filtro = ESTADO_DE_FILTRO[E.filtro] ? E.filtro : 'todos';
  const grupo = filtro === 'todos' ? lista : lista.filter(x => x.v.estado === ESTADO_DE_FILTRO[filtro]);
  const chips = FILTROS.map(([k, nombre]) => `<button type="button" class="chip" data-accion="filtro" data-f="${k}" aria-pressed="${k === filtro}">${nombre}<span class="chip-cuenta">${cuenta[k]}</span></button>`).join('');
  const filtros = `<div class="entradas-filtros"><div class="chips">${chips}</div><p class="entradas-pista">Toca una pulsera o pasa su ticket por el lector para cobrar la salida</p></div>`;
  return { grupo, filtros };
}

function columnaPulseras({ grupo, filtros }) {
  const indice = indiceFamilias();
  const tarjetas = grupo.length
    ? `<div class="pulseras">${grupo.map((x, i) => tarjetaPulsera(x.d, x.v, i, indice)).join('')}</div>`
    : SIN_NADIE;
  return `<div class="entradas-pulseras">
  ${filtros}
  ${tarjetas}
</div>`;
}

function resultados(lista) {
  if (!E.qFam.trim()) return '';
  if (!lista.length) return '<p class="entrada-sin-resultados">No hay ninguna familia así.</p>';
  return `<div class="entrada-resultados">${lista.map((f, i) => {
    const bono = textoBonos(f);
    return `<button type="button" class="entrada-resultado${i === 0 ? ' primero' : ''}" data-accion="elegir-familia" data-f="${esc(f.id)}">
  <span class="avatar" style="background:${esc(colorFamilia(f.id))}">${esc(iniciales(f.tutor))}</span>
  <span class="entrada-resultado-textos"><b>${esc(f.tutor)}</b><small>${esc(f.tel)} · ${esc((f.ninos ?? []).map(n => n.n).join(', '))}</small></span>
  ${bono ? `<span class="pastilla bien">Bono ${esc(bono)}</span>` : ''}
</button>`;
  }).join('')}</div>`;
}

// "1.ª hora 6,50 € · hasta 2 h 10,50 €": every tier after the first by its limit in hours.
export function textoTramos(t) {
  const tramos = Array.isArray(t?.tramos) ? t.tramos : [];
  return tramos.map((x, i) => {
    if (i === 0) return `1.ª hora ${euros(x.precio)}`;
    const horas = Math.round((Number(x.hasta) / 60) * 100) / 100;
    return `hasta ${horas} h ${euros(x.precio)}`;
  }).join(' · ');
}

function familiaElegida(fam) {
  const numeros = numerosDeEntrada(fam);
  const t = tarifaHoy();
  const ninos = (fam.ninos ?? []).map(nino => {
    const dentro = estaDentro(fam.id, nino.n);
    const elegido = !dentro && E.ninosSel.has(nino.n);
    const detalle = [
      edadConocida(nino) ? `${esc(nino.edad)} años` : '',
      nino.alergia ? `<span class="nino-alergia">${icono('aviso', 13)}${esc(nino.alergia)}</span>` : '',
    ].filter(Boolean).join(' · ');
    const estado = dentro ? 'Ya está dentro' : numeros.has(nino.n) ? `Pulsera #${numeros.get(nino.n)}` : '';
    return `<button type="button" class="nino-toggle${dentro ? ' dentro' : ''}" data-accion="toggle-nino" data-n="${esc(nino.n)}" aria-pressed="${elegido}"${dentro ? ' disabled' : ''}>
  <span class="marca" aria-hidden="true"></span>
  <span class="nino-textos"><b>${esc(nino.n)}</b><small>${detalle}</small></span>
  <span class="nino-estado">${estado}</span>
</button>`;
  }).join('');
  const bono = textoBonos(fam);
  const filasTarifa = [
    ['Tarifa', esc(t.nombre)],
    ['Precios', esc(textoTramos(t))],
    ['Cortesía', `${Number(t.cortesia) || 0} min gratis`],
    ...(bono ? [['Bono', `<span class="texto-bien">Le quedan ${esc(bono)}</span>`]] : []),
  ].map(([k, v]) => `<div><dt>${k}</dt><dd>${v}</dd></div>`).join('');
  return `<div class="familia-elegida">
  <div class="familia-linea">
    <span class="avatar" style="background:${esc(colorFamilia(fam.id))}">${esc(iniciales(fam.tutor))}</span>
    <span class="familia-linea-textos"><b>${esc(fam.tutor)}</b><small>${esc(fam.tel)} · ${Number(fam.visitas) || 0} visitas · ${Number(fam.puntos) || 0} puntos</small></span>
    <button type="button" class="boton linea pequeno" data-accion="quitar-familia">Cambiar</button>
  </div>
  <div class="ninos-elegir">${ninos}</div>
  <dl class="tarifa-resumen">${filasTarifa}</dl>
  <div class="interruptor-fila">
    <span class="interruptor-textos"><b>Avisar por WhatsApp</b><small>5 min antes de que suba el precio</small></span>
    <button type="button" class="interruptor" role="switch" aria-label="Avisar por WhatsApp" aria-checked="${E.avisoWa}" data-accion="toggle-wa"></button>
  </div>
  <button type="button" class="boton acento grande ancho" data-accion="dar-entrada"${numeros.size ? '' : ' disabled'}>Dar entrada<kbd class="tecla">Enter</kbd></button>
</div>`;
}

// The new-family form. What was typed survives any repaint while the form shows (a cloud arrival
// repaints the screen too): the fields are read back before the screen is rebuilt.
const CAMPOS_NUEVA = ['nf-tutor', 'nf-tel', 'nf-nino', 'nf-edad', 'nf-alergia'];

function borradorNueva() {
  const b = {};
  for (const id of CAMPOS_NUEVA) b[id] = document.getElementById(id)?.value ?? '';
  return b;
}

function formularioNueva() {
  const b = borradorNueva();
  const campo = (id, etiqueta, extra = '') => `<label class="campo"><span>${etiqueta}</span><input id="${id}" autocomplete="off" value="${esc(b[id])}" ${extra}></label>`;
  return `<div class="familia-nueva">
  <h4>Familia nueva</h4>
  <p class="familia-nueva-texto">Se crea la ficha en 20 segundos y queda guardada para la próxima vez.</p>
  ${campo('nf-tutor', 'Nombre de la madre, padre o tutor', 'placeholder="Ej.: Ana García López"')}
  ${campo('nf-tel', 'Teléfono (para avisos por WhatsApp)', 'inputmode="tel" placeholder="6XX XXX XXX"')}
  <div class="fila-nino">
    ${campo('nf-nino', 'Nombre del niño o niña')}
    ${campo('nf-edad', 'Edad', 'inputmode="numeric" maxlength="2"')}
  </div>
  ${campo('nf-alergia', 'Alergias (si tiene)', 'placeholder="Ninguna"')}
  <div class="familia-nueva-botones">
    <button type="button" class="boton acento" data-accion="crear-familia">Crear ficha y dar entrada</button>
    <button type="button" class="boton linea" data-accion="cancelar-familia">Cancelar</button>
  </div>
</div>`;
}

// The new-entry card.
export function formEntrada() {
  let cuerpo;
  if (E.nuevaFam) {
    cuerpo = formularioNueva();
  } else {
    const fam = familia(E.famSel);
    cuerpo = `<label class="entrada-buscador">${icono('buscar', 16)}<input id="entrada-buscar" data-escribe="buscar-familia" autocomplete="off" spellcheck="false" enterkeyhint="go" aria-label="Buscar familia" placeholder="Busca por teléfono, madre, padre o niño" value="${esc(E.qFam)}"></label>
${fam ? familiaElegida(fam) : resultados(buscarFamilias(E.qFam))}
<button type="button" class="boton linea ancho" data-accion="nueva-familia">${icono('persona', 16)}Familia nueva</button>`;
  }
  return `<section class="tarjeta entrada-form" id="form-entrada">
  <h3 class="tarjeta-titulo">Nueva entrada</h3>
  ${cuerpo}
</section>`;
}

function cabezaEntradas(ahora) {
  const t = tarifaHoy(ahora);
  const botones = [];
  if (ultimaEntrada.length) {
    botones.push(`<button type="button" class="boton linea" data-accion="imprimir-entrada">${icono('impresora', 16)}Ticket de ${esc(ultimaEntrada.map(d => d.nino).join(' y '))}</button>`);
  }
  botones.push(`<button type="button" class="boton acento" data-accion="enfocar-entrada">${icono('mas', 16)}Nueva entrada<kbd class="tecla">N</kbd></button>`);
  return cabeza('Entradas', `${E.dentro.length} niños dentro · tarifa de hoy: ${esc(t.nombre)}`, botones.join(''));
}

export function pintar() {
  prepararBusqueda();
  const ahora = Date.now();
  return `${cabezaEntradas(ahora)}
<div class="entradas-rejilla">
  ${columnaPulseras(pulserasAhora(ahora))}
  ${formEntrada()}
</div>`;
}

// ---------------------------------------------------------------------------------------------
// Repainting in place
//
// Every action of the desk repaints, and with two hundred children inside a whole screen of
// cards costs several frames. So a repaint in place keeps what is on screen and changes only
// what differs: the heading, the filters and the form when their text changed, and in the grid
// only cards that came, left, moved or show other things than before; the live figures of the
// cards kept are the clock's, which runs right after.

// The text each part was last built from, to leave it alone when it is the same; a part whose
// text changed is patched (`parchear`), so the search keeps its focus and caret.
const construidoCon = new WeakMap();

function ponerParte(el, html) {
  if (construidoCon.get(el) === html) return;
  const puesto = parchear(el, html);
  if (puesto) construidoCon.set(puesto, html);
}

function ponerTarjetas(columna, grupo) {
  let lista = columna.querySelector(':scope > .pulseras');
  if (!grupo.length) {
    if (lista) lista.outerHTML = SIN_NADIE;
    return;
  }
  if (!lista) {
    columna.querySelector(':scope > .pulseras-vacio')?.remove();
    lista = document.createElement('div');
    lista.className = 'pulseras';
    columna.append(lista);
  }
  const hay = new Map();
  for (const el of lista.children) hay.set(el.dataset.p, el);
  // The cards to keep, in place of the ones to build, which are built in one go.
  const indice = indiceFamilias();
  const nuevas = [];
  const orden = grupo.map((x, i) => {
    const ficha = fichaTarjeta(x.d, indice);
    const el = hay.get(String(x.d.pulsera));
    if (el && el.dataset.firma === ficha.firma) return el;
    nuevas.push(tarjetaPulsera(x.d, x.v, i, indice, ficha));
    return null;
  });
  const quedan = new Set(orden);
  for (const el of [...lista.children]) if (!quedan.has(el)) el.remove();
  let hechas = [];
  if (nuevas.length) {
    const plantilla = document.createElement('template');
    plantilla.innerHTML = nuevas.join('');
    hechas = [...plantilla.content.children];
  }
  let siguiente = lista.firstElementChild;
  let k = 0;
  for (const guardada of orden) {
    const el = guardada ?? hechas[k++];
    if (el === siguiente) siguiente = siguiente.nextElementSibling;
    else lista.insertBefore(el, siguiente);
  }
}

export function actualizar(vista) {
  const cab = vista.querySelector(':scope > .cabeza');
  const columna = vista.querySelector(':scope > .entradas-rejilla > .entradas-pulseras');
  const filtros = columna?.querySelector(':scope > .entradas-filtros');
  const form = vista.querySelector(':scope > .entradas-rejilla > #form-entrada');
  if (!cab || !filtros || !form) return false;
  const ahora = Date.now();
  const pulseras = pulserasAhora(ahora);
  // Two children under one number (a clash between devices) can't be told apart by it.
  if (new Set(pulseras.grupo.map(x => String(x.d.pulsera))).size !== pulseras.grupo.length) return false;
  prepararBusqueda();
  ponerParte(cab, cabezaEntradas(ahora));
  ponerParte(filtros, pulseras.filtros);
  ponerTarjetas(columna, pulseras.grupo);
  ponerParte(form, formEntrada());
  return true;
}

// ---------------------------------------------------------------------------------------------
// Giving entry

// Typing in the family search, choosing a family or its children change only the new-entry card,
// so only that card is built again (the wristband grid beside it can hold hundreds of cards); the
// focused field keeps its focus and caret, as with a whole repaint.
function repintarFormulario() {
  const viejo = document.getElementById('form-entrada');
  if (!viejo) {
    repintar();
    return;
  }
  const activo = document.activeElement;
  const id = activo && viejo.contains(activo) ? activo.id : '';
  let inicio = null;
  let fin = null;
  if (id) {
    try {
      inicio = activo.selectionStart;
      fin = activo.selectionEnd;
    } catch {
      inicio = null;
    }
  }
  const plantilla = document.createElement('template');
  plantilla.innerHTML = formEntrada().trim();
  viejo.replaceWith(plantilla.content);
  const nuevo = id && document.getElementById(id);
  if (!nuevo) return;
  nuevo.focus({ preventScroll: true });
  if (inicio != null) nuevo.setSelectionRange(inicio, fin ?? inicio);
}


const enfocar = id => document.getElementById(id)?.focus();

function limpiarFormulario() {
  E.famSel = null;
  E.ninosSel = new Set();
  E.qFam = '';
}

// Choose a family: every child of it who isn't inside comes selected, in the family's order.
export function elegirFamilia(id) {
  const fam = familia(id);
  if (!fam) return;
  E.famSel = fam.id;
  E.ninosSel = new Set((fam.ninos ?? []).map(n => n.n).filter(n => !estaDentro(fam.id, n)));
  repintarFormulario();
}

export function darEntrada() {
  const fam = familia(E.famSel);
  if (!fam) return;
  const numeros = numerosDeEntrada(fam);
  if (!numeros.size) return;
  const ahora = Date.now();
  const nuevas = [...numeros].map(([nino, pulsera]) => ({
    pulsera, familia: fam.id, nino, entrada: ahora, consumo: [], avisoWa: !!E.avisoWa,
  }));
  E.dentro.push(...nuevas);
  ultimaEntrada = nuevas;
  const nombres = nuevas.map(d => d.nino).join(' y ');
  avisar(`${nombres} ${nuevas.length === 1 ? 'ha entrado' : 'han entrado'} · pulsera ${nuevas.map(d => `#${d.pulsera}`).join(', ')}`);
  imprimirEntradasSiToca(nuevas);
  limpiarFormulario();
  repintar();
  // Ready for the next family at once (a later focus could take it from where the person went).
  if (conRaton()) enfocar('entrada-buscar');
}

function crearFamilia() {
  const b = borradorNueva();
  const tutor = b['nf-tutor'].trim();
  const nino = b['nf-nino'].trim();
  if (!tutor || !nino) {
    avisar('Faltan el nombre del tutor y el del niño');
    return;
  }
  const ahora = Date.now();
  let id = `f${ahora}`;
  for (let n = ahora; familia(id); ) id = `f${++n}`;
  const alergia = b['nf-alergia'].trim();
  const fam = {
    id,
    creada: ahora,
    tutor,
    tel: b['nf-tel'].trim() || '—',
    puntos: 0,
    bonoMin: 0,
    ninos: [{ n: nino, edad: Math.max(0, parseInt(b['nf-edad'], 10) || 0), ...(alergia ? { alergia } : {}) }],
    autorizados: [],
    fotos: false,
    // The exit of this same visit counts it: the record starts at none and today.
    visitas: 0,
    ultima: 'hoy',
  };
  D.familias.push(fam);
  E.nuevaFam = false;
  E.famSel = fam.id;
  E.ninosSel = new Set([nino]);
  darEntrada();
}

// ---------------------------------------------------------------------------------------------
// Dispatcher tables

export const acciones = {
  filtro: d => {
    E.filtro = ESTADO_DE_FILTRO[d.f] ? d.f : 'todos';
    repintar();
  },
  'enfocar-entrada': () => {
    E.nuevaFam = false;
    repintarFormulario();
    enfocar('entrada-buscar');
  },
  'elegir-familia': d => elegirFamilia(d.f),
  'quitar-familia': () => {
    E.famSel = null;
    E.ninosSel = new Set();
    repintarFormulario();
    // The search still holds what found the wrong family, and a bare focus puts the caret in
    // front of it: selected, the next name typed replaces it, and its results stay to pick from.
    document.getElementById('entrada-buscar')?.select();
  },
  'toggle-nino': d => {
    const fam = familia(E.famSel);
    if (!fam || !(fam.ninos ?? []).some(n => n.n === d.n) || estaDentro(fam.id, d.n)) return;
    if (E.ninosSel.has(d.n)) E.ninosSel.delete(d.n);
    else E.ninosSel.add(d.n);
    repintarFormulario();
  },
  'toggle-wa': () => {
    E.avisoWa = !E.avisoWa;
    repintarFormulario();
  },
  'dar-entrada': () => darEntrada(),
  'nueva-familia': () => {
    E.nuevaFam = true;
    repintarFormulario();
    enfocar('nf-tutor');
  },
  'cancelar-familia': () => {
    E.nuevaFam = false;
    repintarFormulario();
  },
  'crear-familia': () => crearFamilia(),
  'imprimir-entrada': () => {
    if (ultimaEntrada.length) imprimir(ticketEntrada(ultimaEntrada));
  },
};

export const escritura = {
  'buscar-familia': el => {
    E.qFam = el.value;
    E.famSel = null;
    E.ninosSel = new Set();
    repintarFormulario();
  },
};

// Enter in the family search: give entry when a family is chosen, else choose the first result.
export function teclaEnCampo(ev) {
  if (ev.key !== 'Enter' || ev.isComposing || ev.target?.id !== 'entrada-buscar') return false;
  ev.preventDefault();
  if (familia(E.famSel)) {
    darEntrada();
  } else {
    const [primera] = buscarFamilias(E.qFam, 1);
    if (primera) elegirFamilia(primera.id);
  }
  return true;
}

// Outside fields: N opens the search for a new entry; Enter gives entry to the chosen family.
export function tecla(ev) {
  if (ev.ctrlKey || ev.metaKey || ev.altKey) return false;
  // Keys pressed in the side panel (an exit being charged) belong to the panel.
  if (document.activeElement?.closest?.('#panel')) return false;
  if (ev.key === 'n' || ev.key === 'N') {
    ev.preventDefault();
    acciones['enfocar-entrada']();
    return true;
  }
  if (ev.key === 'Enter' && familia(E.famSel)) {
    ev.preventDefault();
    darEntrada();
    return true;
  }
  return false;
}
