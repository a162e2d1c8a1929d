// Familias (F5): the park's customer files. The screen lists the coming birthdays (each a party
// to offer by WhatsApp) and every family with a search by name, phone or child; a row opens the
// family's file in the side panel (children, who may pick them up, points and prizes, passes),
// and from there the edit panel or the entry desk with the whole family chosen.
//
// The coming birthdays come from the store (cumplesProximos in estado.js; the Today screen lists
// them too). Exported for other screens: abrirFamilia(id), editarFamilia(id), guardarFamilia(id),
// familiasQueCoinciden(q).
// The action `ofrecer` (offer a party for a coming birthday) lives here and serves every screen
// that shows birthdays.
import { D, E, CAT, familia, colorFamilia, nombreTurno, COLORES_FAMILIA, cumplesProximos } from '../estado.js';
import {
  cabeza, esc, sinAcentos, iniciales, avisar, abrirPanel, cabPanel, whatsapp,
} from '../util.js';
import { repintar, ir } from '../vista.js';
import { icono } from '../iconos.js';
import { textoBonos } from '../bonos.js';


const lista = v => (Array.isArray(v) ? v : []);
const entero = v => Math.max(0, Math.trunc(Number(v)) || 0);
// A pass balance as stored, also below 0: two desks may both have used its last unit at once.
const saldo = v => Math.trunc(Number(v)) || 0;

// "dic": the short month without its final dot.
const mesCorto = fecha => fecha.toLocaleDateString('es-ES', { month: 'short' }).replace(/\.$/, '');

// "22 nov" for a known birthday, from its month and day only.
function cumpleCorto(cumple) {
  const m = /^\d{4}-(\d{1,2})-(\d{1,2})/.exec(String(cumple ?? ''));
  if (!m) return '';
  return `${Number(m[2])} ${mesCorto(new Date(2000, Number(m[1]) - 1, 1))}`;
}

// ---------------------------------------------------------------------------------------------
// Search: the query trimmed, lower-cased and without accents. A family matches when tutor, phone
// without spaces and children's names, run together, hold the query without its spaces (so
// "612 345" finds "612 345 781"), or when the tutor's name alone holds it with its spaces (so a
// full name typed with a space finds its family).

const telSinEspacios = tel => String(tel ?? '').replace(/\s+/g, '');

export function familiasQueCoinciden(consulta) {
  const q = sinAcentos(String(consulta ?? '').trim());
  if (!q) return D.familias.slice();
  const junta = q.replace(/\s+/g, '');
  return D.familias.filter(f => {
    const tutor = sinAcentos(f.tutor);
    const todo = sinAcentos(`${f.tutor ?? ''} ${telSinEspacios(f.tel)} ${lista(f.ninos).map(n => n?.n ?? '').join(' ')}`);
    return todo.includes(junta) || tutor.includes(q);
  });
}

// ---------------------------------------------------------------------------------------------
// The screen

// The table paints every row at once: the colours come from one pass over the list rather than
// one search of the list per row.
function coloresPorId() {
  const mapa = new Map();
  D.familias.forEach((f, i) => {
    if (!mapa.has(f.id)) mapa.set(f.id, COLORES_FAMILIA[i % COLORES_FAMILIA.length]);
  });
  return id => mapa.get(id) ?? colorFamilia(id);
}

function avatar(f, color = colorFamilia) {
  return `<span class="avatar" style="background:${esc(color(f.id))}">${esc(iniciales(f.tutor))}</span>`;
}

function chipNino(n) {
  const alergia = n?.alergia ? String(n.alergia) : '';
  const texto = `${n?.n ?? ''} · ${entero(n?.edad)}${alergia ? ' ⚠' : ''}`;
  return `<span class="chip fam-chip${alergia ? ' fam-aviso' : ''}"${alergia ? ` title="${esc(alergia)}"` : ''}>${esc(texto)}</span>`;
}

function bonosDe(f) {
  let texto = '';
  // Most families hold no pass: only those with a balance are worded by the rule, and only their
  // balances travel to it.
  const { bonoDias, bonoEntradas, bonoMin } = f;
  if (Number(bonoDias) || Number(bonoEntradas) || Number(bonoMin)) {
    try {
      texto = textoBonos({ bonoDias, bonoEntradas, bonoMin });
    } catch {
      texto = '';
    }
  }
  const negativo = [bonoDias, bonoEntradas, bonoMin].some(v => saldo(v) < 0);
  return texto ? `<span class="pastilla ${negativo ? 'mal' : 'marcha'}">${esc(texto)}</span>` : '<span class="apagado">—</span>';
}

function tarjetaCumples() {
  const filas = cumplesProximos().map(c => `<div class="fam-cumple">
  <div class="fam-cumple-fecha"><b>${c.fecha.getDate()}</b><small>${esc(mesCorto(c.fecha))}</small></div>
  <div class="fam-cumple-textos"><b>${esc(`${c.nino.n} cumple ${entero(c.nino.edad) + 1}`)}</b><small>${esc(`${c.familia.tutor} · ${c.dias === 0 ? '¡hoy!' : `en ${c.dias} ${c.dias === 1 ? 'día' : 'días'}`}`)}</small></div>
  <button type="button" class="boton linea fam-pequeno" data-accion="ofrecer" data-f="${esc(c.familia.id)}" data-n="${esc(c.nino.n)}">Ofrecer fiesta</button>
</div>`);
  return `<section class="tarjeta" data-tarjeta="cumples">
  <h3 class="tarjeta-titulo"><span>Cumpleaños de este mes · <span class="fam-nota">cada uno es una fiesta que puedes ofrecer</span></span></h3>
  <div class="fam-cumples">${filas.join('')}</div>
</section>`;
}

// The whole row opens the sheet under the pointer; the name is its button for the keyboard.
function filaFamilia(f, color) {
  return `<tr class="fam-fila-familia" data-accion="familia" data-f="${esc(f.id)}">
  <td><div class="fam-quien">${avatar(f, color)}<div class="fam-quien-textos"><button type="button" class="fam-abrir" data-accion="familia" data-f="${esc(f.id)}"><b>${esc(f.tutor)}</b></button><small>${esc(f.tel)}</small></div></div></td>
  <td><div class="fam-chips">${lista(f.ninos).map(chipNino).join('')}</div></td>
  <td class="fam-num">${esc(entero(f.visitas))}</td>
  <td>${esc(f.ultima ?? '—')}</td>
  <td class="fam-num"><b>${esc(entero(f.puntos))}</b></td>
  <td>${bonosDe(f)}</td>
</tr>`;
}

// A table of thousands of rows takes seconds to lay out at every repaint and nobody scrolls it:
// past this many the rest is reached by searching.
export const MAX_FILAS_FAMILIAS = 300;

function tarjetaLista() {
  const encontradas = familiasQueCoinciden(E.qFamilias);
  const color = coloresPorId();
  const filas = encontradas.slice(0, MAX_FILAS_FAMILIAS).map(f => filaFamilia(f, color)).join('');
  const resto = encontradas.length - MAX_FILAS_FAMILIAS;
  const cuerpo = encontradas.length
    ? `<table class="fam-tabla">
  <thead><tr><th>Familia</th><th>Niños</th><th class="fam-num">Visitas</th><th>Última vez</th><th class="fam-num">Puntos</th><th>Bono</th></tr></thead>
  <tbody>${filas}</tbody>
</table>${resto > 0 ? `<p class="fam-vacio">${esc(`Y ${resto} familias más: búscalas por nombre, teléfono o niño.`)}</p>` : ''}`
    : '<p class="fam-vacio">No hay ninguna familia así.</p>';
  return `<section class="tarjeta" data-tarjeta="familias">
  <label class="campo fam-buscador">${icono('buscar', 16)}<input id="buscar-familias" type="search" data-escribe="buscar-familias" autocomplete="off" spellcheck="false" placeholder="Busca por nombre, teléfono o niño…" value="${esc(E.qFamilias ?? '')}"></label>
  <div class="fam-tabla-caja">${cuerpo}</div>
</section>`;
}

export function pintar() {
  const ninos = D.familias.reduce((n, f) => n + lista(f.ninos).length, 0);
  return `${cabeza('Familias', `${D.familias.length} familias · ${ninos} niños con ficha`)}
${tarjetaCumples()}
${tarjetaLista()}`;
}

export const vFamilias = pintar;

// ---------------------------------------------------------------------------------------------
// File panel

function tarjetaNinos(f) {
  const filas = lista(f.ninos).map(n => `<div class="fam-nino">
  <span class="avatar fam-pequeno">${esc(iniciales(n.n))}</span>
  <div class="fam-nino-textos"><b>${esc(`${n.n} · ${entero(n.edad)} años`)}</b>${n.alergia
    ? `<small class="fam-alergia">${icono('aviso', 14)}${esc(`Alergia: ${n.alergia}`)}</small>`
    : '<small>Sin alergias</small>'}</div>
  ${n.cumple && cumpleCorto(n.cumple) ? `<span class="pastilla acento">${esc(`Cumple ${cumpleCorto(n.cumple)}`)}</span>` : ''}
</div>`);
  return `<section class="tarjeta"><h3 class="tarjeta-titulo">Niños</h3><div class="fam-ninos">${filas.join('')}</div></section>`;
}

function tarjetaRecogida(f) {
  const autorizados = lista(f.autorizados).filter(a => String(a ?? '').trim());
  const chips = autorizados.length
    ? autorizados.map(a => `<span class="chip">${esc(a)}</span>`).join('')
    : '<span class="apagado">Solo el titular</span>';
  return `<section class="tarjeta"><h3 class="tarjeta-titulo">Pueden recogerlos</h3>
  <div class="fam-chips">${chips}</div>
  <div class="fam-fila"><div class="fila-textos"><b>Fotos en redes</b><small>Consentimiento firmado (RGPD)</small></div>${f.fotos
    ? '<span class="pastilla bien">Sí autoriza</span>' : '<span class="pastilla gris">No autoriza</span>'}</div>
</section>`;
}

function tarjetaPuntos(f) {
  const puntos = entero(f.puntos);
  const premios = lista(CAT.premios).map(p => {
    const coste = entero(p.puntos);
    return `<div class="fam-premio"><div class="fila-textos"><b>${esc(p.nombre)}</b><small>${esc(`${coste} puntos`)}</small></div>
  <button type="button" class="boton linea fam-pequeno" data-accion="canjear" data-f="${esc(f.id)}" data-p="${coste}" data-n="${esc(p.nombre)}"${puntos < coste ? ' disabled' : ''}>Canjear</button></div>`;
  });
  const canjes = lista(f.canjes).slice(-3).reverse().map(c => `${c.premio} (${c.fecha})`);
  return `<section class="tarjeta"><h3 class="tarjeta-titulo">Puntos</h3>
  <div class="fam-puntos"><span class="cifra">${puntos}</span><div class="fam-puntos-nota"><span>1 punto por cada euro.</span><span>Se suman solos al cobrar.</span></div></div>
  <div class="fam-premios">${premios.join('')}</div>
  ${canjes.length ? `<p class="fam-canjes">${esc(`Canjeado: ${canjes.join(' · ')}`)}</p>` : ''}
</section>`;
}

function tarjetaBonos(f) {
  const saldos = [[saldo(f.bonoDias), 'días'], [saldo(f.bonoEntradas), 'entradas'], [saldo(f.bonoMin), 'minutos']]
    .filter(([n]) => n !== 0);
  if (!saldos.length) return '';
  // Below 0 it shows as it is, in red, and no charge can use it.
  return `<section class="tarjeta"><h3 class="tarjeta-titulo">Bonos</h3><div class="fam-bonos">${saldos
    .map(([n, u]) => (n < 0
      ? `<div><span class="pastilla mal">${esc(`${n} ${u} · Se usó en dos equipos a la vez`)}</span></div>`
      : `<div><span class="cifra">${n}</span> <span class="unidad">${u}</span></div>`)).join('')}</div></section>`;
}

// What the fields are called on screen, for the note of a field changed on two devices at once.
const NOMBRE_CAMPO = {
  tutor: 'tutor', tel: 'móvil', ninos: 'niños', autorizados: 'quién puede recogerlos', fotos: 'fotos en redes',
  bonoDias: 'bono de días', bonoEntradas: 'bono de entradas', bonoMin: 'bono de minutos', diasUsados: 'bono de días', canjes: 'canjes',
};

// The cloud notes each field another device changed while this one was changing it too (the
// later value stays). The last visit is left out: every charge writes it and the later is right.
function notaChoques(f) {
  const campos = [...new Set(lista(f.choques).map(c => String(c?.campo ?? '')).filter(c => c && c !== 'ultima'))];
  if (!campos.length) return '';
  return `<div class="alerta" role="note">${icono('aviso', 20)}<div>${esc(`Cambiado también en otro equipo: ${campos.map(c => NOMBRE_CAMPO[c] ?? c).join(', ')}`)}</div></div>`;
}

export function abrirFamilia(id) {
  const f = familia(id);
  if (!f) return;
  abrirPanel(`${cabPanel(f.tutor, `${f.tel ?? ''} · ${entero(f.visitas)} visitas · última ${f.ultima ?? '—'}`)}
<div class="panel-cuerpo" data-ficha-familia="${esc(f.id)}">
${notaChoques(f)}${tarjetaNinos(f)}
${tarjetaRecogida(f)}
${tarjetaPuntos(f)}
${tarjetaBonos(f)}
</div>
<div class="panel-pie fam-pie">
  <button type="button" class="boton linea" data-accion="familia-wa" data-f="${esc(f.id)}">WhatsApp</button>
  <button type="button" class="boton linea" data-accion="familia-editar" data-f="${esc(f.id)}">Editar ficha</button>
  <button type="button" class="boton acento grande ancho" data-accion="entrada-familia" data-f="${esc(f.id)}">Dar entrada a esta familia</button>
</div>`);
  // Seen: the note goes, here and on every device (the panel keeps showing it while open).
  if ('choques' in f) delete f.choques;
}

// ---------------------------------------------------------------------------------------------
// Edit panel. Field ids carry the row number so the saving step can read them back.

function filaNinoEdicion(n, i) {
  const edad = entero(n.edad);
  return `<div class="fam-nino-edicion" data-nino="${i}">
  <label class="campo"><span>Niño/a</span><input id="ef-n-${i}" value="${esc(n.n ?? '')}" autocomplete="off"></label>
  <label class="campo"><span>Edad</span><input id="ef-edad-${i}" type="number" inputmode="numeric" min="0" step="1" value="${edad ? edad : ''}"></label>
  <label class="campo"><span>Alergias</span><input id="ef-alergia-${i}" value="${esc(n.alergia ?? '')}" autocomplete="off"></label>
  <label class="campo"><span>Cumpleaños</span><input id="ef-cumple-${i}" type="date" value="${esc(n.cumple ?? '')}"></label>
</div>`;
}

export function editarFamilia(id) {
  const f = familia(id);
  if (!f) return;
  const bono = (campo, texto) => `<label class="campo"><span>${texto}</span><input id="ef-${campo}" type="number" inputmode="numeric" min="0" step="1" value="${saldo(f[campo])}"></label>`;
  abrirPanel(`${cabPanel('Editar ficha', f.tutor)}
<div class="panel-cuerpo" data-edita-familia="${esc(f.id)}">
  <label class="campo"><span>Madre, padre o tutor</span><input id="ef-tutor" value="${esc(f.tutor ?? '')}" autocomplete="off"></label>
  <label class="campo"><span>Móvil</span><input id="ef-tel" type="tel" inputmode="tel" value="${esc(f.tel === '—' ? '' : f.tel ?? '')}" autocomplete="off"></label>
  <div class="fam-ninos-edicion">${lista(f.ninos).map(filaNinoEdicion).join('')}</div>
  <button type="button" class="boton linea" data-accion="familia-nino" data-f="${esc(f.id)}">Añadir otro niño</button>
  <label class="campo"><span>Pueden recogerlos (separados por comas)</span><input id="ef-autorizados" value="${esc(lista(f.autorizados).join(', '))}" autocomplete="off"></label>
  <div class="fam-fila"><div class="fila-textos"><b>Autoriza fotos en redes</b><small>Consentimiento firmado (RGPD)</small></div>
    <button type="button" class="interruptor" role="switch" aria-checked="${f.fotos ? 'true' : 'false'}" aria-label="Autoriza fotos en redes" data-accion="familia-fotos" data-f="${esc(f.id)}"><i></i></button></div>
  <div class="fam-fila-3">${bono('bonoDias', 'Bono: días')}${bono('bonoEntradas', 'Bono: entradas')}${bono('bonoMin', 'Bono: minutos')}</div>
</div>
<div class="panel-pie"><button type="button" class="boton acento grande ancho" data-accion="familia-guardar" data-f="${esc(f.id)}">Guardar</button></div>`);
}

const valorDe = id => {
  const el = document.getElementById(id);
  return el ? String(el.value ?? '') : null;
};

// Whole numbers typed in a field: anything that is not a number, and anything below 0, is 0.
function enteroTecleado(texto) {
  const n = Number(String(texto ?? '').trim().replace(',', '.'));
  return Number.isFinite(n) ? Math.max(0, Math.trunc(n)) : 0;
}

export function guardarFamilia(id) {
  const f = familia(id);
  if (!f) return;
  // Only the edit panel of this very family is read.
  if (document.querySelector('[data-edita-familia]')?.dataset.editaFamilia !== f.id) return;
  const tutor = (valorDe('ef-tutor') ?? '').trim();
  if (!tutor) {
    avisar('Falta el nombre del tutor');
    return;
  }
  const tel = (valorDe('ef-tel') ?? '').trim();
  // Every value is worked out first and the record changed at the end, all at once.
  const ninos = [];
  lista(f.ninos).forEach((anterior, i) => {
    const escrito = valorDe(`ef-n-${i}`);
    if (escrito === null) {
      // A row the panel doesn't show (a child added from another device meanwhile) stays.
      ninos.push(anterior);
      return;
    }
    const n = escrito.trim() || String(anterior?.n ?? '').trim();
    if (!n) return;
    const nino = { n, edad: enteroTecleado(valorDe(`ef-edad-${i}`)) };
    const alergia = (valorDe(`ef-alergia-${i}`) ?? '').trim();
    const cumple = (valorDe(`ef-cumple-${i}`) ?? '').trim();
    if (alergia) nino.alergia = alergia;
    if (cumple) nino.cumple = cumple;
    ninos.push(nino);
  });
  const autorizados = (valorDe('ef-autorizados') ?? '').split(',').map(s => s.trim()).filter(Boolean);
  const bonos = {};
  for (const campo of ['bonoMin', 'bonoEntradas', 'bonoDias']) {
    const texto = valorDe(`ef-${campo}`);
    // Untouched, a balance stays as it is (below 0 too, which can't be typed).
    if (texto !== null && texto.trim() !== String(saldo(f[campo]))) bonos[campo] = enteroTecleado(texto);
  }
  Object.assign(f, { tutor, tel: tel || '—', ninos, autorizados, ...bonos });
  abrirFamilia(f.id);
  repintar();
  avisar('Ficha guardada');
}

// ---------------------------------------------------------------------------------------------
// Actions

const primerNombre = tutor => String(tutor ?? '').trim().split(/\s+/)[0] || '';

// 13/12/2026
function fechaCorta(ahora = new Date()) {
  return `${ahora.getDate()}/${ahora.getMonth() + 1}/${ahora.getFullYear()}`;
}

function canjear({ f: id, p, n }) {
  const f = familia(id);
  if (!f) return;
  const coste = Number(p);
  if (!Number.isInteger(coste) || coste < 0) return;
  if (entero(f.puntos) < coste) return;
  f.puntos = entero(f.puntos) - coste;
  f.canjes = [...lista(f.canjes), { premio: String(n ?? ''), puntos: coste, fecha: fechaCorta(), quien: nombreTurno() }];
  abrirFamilia(f.id);
  repintar();
  avisar(`Canjeado: ${n ?? ''}`);
}

function entradaFamilia({ f: id }) {
  const f = familia(id);
  if (!f) return;
  E.famSel = f.id;
  E.ninosSel = new Set(lista(f.ninos).map(n => n.n));
  E.qFam = '';
  E.nuevaFam = false;
  ir('entradas');
}

export const acciones = {
  familia: ({ f }) => abrirFamilia(f),
  'familia-editar': ({ f }) => editarFamilia(f),
  'familia-guardar': ({ f }) => guardarFamilia(f),
  'familia-nino': ({ f: id }) => {
    const f = familia(id);
    if (!f) return;
    f.ninos = [...lista(f.ninos), { n: 'Nuevo', edad: 0 }];
    editarFamilia(f.id);
  },
  'familia-fotos': ({ f: id }, el) => {
    const f = familia(id);
    if (!f) return;
    f.fotos = !f.fotos;
    el?.setAttribute?.('aria-checked', f.fotos ? 'true' : 'false');
  },
  'familia-wa': ({ f: id }) => {
    const f = familia(id);
    if (!f) return;
    whatsapp(f.tel, `Hola ${primerNombre(f.tutor)}, `);
  },
  ofrecer: ({ f: id, n }) => {
    const f = familia(id);
    if (!f) return;
    whatsapp(f.tel, `Hola ${primerNombre(f.tutor)}, se acerca el cumple de ${n ?? ''} 🎈 ¿Lo celebramos en ${D.parque.nombre ?? ''}? `
      + 'Tenemos salas y paquetes con merienda y animador. Dime y te guardo el día.');
  },
  canjear,
  'entrada-familia': entradaFamilia,
};

export const escritura = {
  'buscar-familias': el => {
    E.qFamilias = el.value;
    repintar();
  },
};
