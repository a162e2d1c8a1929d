// Tu web (F7): the park's public booking page. A live preview, the address and the embedding line
// to copy, the switch that opens or closes web bookings, the bookable slots, the deposit, the
// notice and horizon days and the page's colour. The settings (`web`, `canales`, `webColor`)
// travel in the park's settings record.
//
// This module also announces the web bookings that arrive while the program runs: the cloud
// listener of parties calls `avisarReservas` with each arriving list before it replaces the
// store's, and each new booking gets one notice and the kitchen beep.
import { E, sesion, guardar } from '../estado.js';
import { cabeza, esc, avisar, abrirFuera, perezoso } from '../util.js';
import { repintar } from '../vista.js';
import { euros } from '../tarifas.js';
import { WEB_POR_DEFECTO } from '../reservas.js';
import { direccionNube } from '../nube-cuenta.js';
import { pitar } from './cocina.js';


export const COLORES = ['#ff5b3d', '#7a5cff', '#00a878', '#ff9f1c', '#e83e8c', '#1d1d1f'];
const HORA = /^\d{2}:\d{2}$/;

// ---------------------------------------------------------------------------------------------
// Addresses

// The park id of the page: the account's in cloud mode, the example otherwise.
export const idParque = () => (sesion.modo === 'nube' && sesion.cuenta?.uid ? sesion.cuenta.uid : 'ejemplo');

// The public host: the park's server (the page's own origin in a browser, the cloud's address
// in the desktop program).
const host = () => (/^https?:$/.test(location.protocol) ? location.origin : direccionNube());

export const direccionPagina = (id = idParque()) => `${host()}/reservar/?p=${encodeURIComponent(id)}`;
export const codigoIncrustar = (id = idParque()) => `<script src="${host()}/w" data-parque="${id.replace(/[^A-Za-z0-9]/g, '')}" async></script>`;

// ---------------------------------------------------------------------------------------------
// Settings

export const ajustesWeb = () => ({ ...WEB_POR_DEFECTO, ...(E.web ?? {}) });
const franjas = () => (Array.isArray(ajustesWeb().franjas) ? ajustesWeb().franjas.map(f => [...f]) : []);

// "50" for whole euros, "12,50" otherwise.
export const eurosCampo = c => (c % 100 === 0 ? String(c / 100) : (c / 100).toFixed(2).replace('.', ','));

function enteroEntre(texto, porDefecto, min, max) {
  const n = Number.parseInt(String(texto).trim(), 10);
  return Math.min(max, Math.max(min, Number.isFinite(n) ? n : porDefecto));
}

// What a typed value of a settings field makes of `web`; the old `web` when it is not taken.
export function editarAjuste(web, clave, texto) {
  const w = { ...WEB_POR_DEFECTO, ...web, franjas: (web?.franjas ?? WEB_POR_DEFECTO.franjas).map(f => [...f]) };
  if (clave === 'senal') {
    const t = String(texto).trim().replace(/\s|€/g, '').replace(',', '.');
    const c = /^\d+(\.\d{1,2})?$/.test(t) ? Math.round(Number(t) * 100) : NaN;
    if (Number.isFinite(c) && c >= 0 && c <= 100000) w.senal = c;
  } else if (clave === 'antelacion') {
    w.antelacion = enteroEntre(texto, 0, 0, 60);
  } else if (clave === 'hasta') {
    w.hasta = enteroEntre(texto, 7, 7, 365);
  } else {
    const m = /^franja:(\d+):([01])$/.exec(clave);
    const t = String(texto).trim();
    if (!m || !HORA.test(t) || !w.franjas[Number(m[1])]) return web;
    w.franjas[Number(m[1])][Number(m[2])] = t;
    w.franjas.sort((a, b) => (a[0] < b[0] ? -1 : a[0] > b[0] ? 1 : 0));
  }
  return w;
}

// The slot after the last one: from its end, two hours long (the hour capped at 23).
export function franjaSiguiente(lista) {
  const ultima = lista[lista.length - 1];
  if (!ultima) return ['17:00', '19:00'];
  const [h, m] = String(ultima[1]).split(':');
  return [ultima[1], `${String(Math.min(23, Number(h) + 2)).padStart(2, '0')}:${m}`];
}

// A slot whose end is not after its start could be booked without limit: the editor says so.
const franjaMala = ([a, b]) => !(HORA.test(a) && HORA.test(b) && a < b);

// ---------------------------------------------------------------------------------------------
// Announcements of new web bookings

const anunciadas = new Set();
let oida = false;
const DIA_CORTO = perezoso(() => new Intl.DateTimeFormat('es-ES', { day: 'numeric', month: 'short', timeZone: 'UTC' }));
const diaCorto = dia => {
  const [a, m, d] = String(dia).split('-').map(Number);
  const f = new Date(Date.UTC(a, m - 1, d));
  return Number.isNaN(f.getTime()) ? String(dia ?? '') : DIA_CORTO().format(f).replace('.', '');
};

export function avisarReservas(lista) {
  if (!Array.isArray(lista)) return;
  // The first list after opening brings what was already there: nothing is announced. Told by
  // a mark rather than by an empty list, so a park's very first booking is announced too.
  if (!oida) {
    oida = true;
    for (const f of lista) if (f?.id != null) anunciadas.add(f.id);
    return;
  }
  const actuales = new Set(E.fiestas.map(f => f?.id));
  for (const f of lista) {
    if (f?.origen !== 'web' || f.nueva !== true || actuales.has(f.id) || anunciadas.has(f.id)) continue;
    anunciadas.add(f.id);
    avisar(`Nueva reserva web: ${f.cumple ?? ''} · ${diaCorto(f.dia)} a las ${f.inicio ?? ''}`);
    pitar();
  }
}

// Parties not yet opened: the badge of the Fiestas menu entry.
export const nuevasWeb = () => E.fiestas.filter(f => f?.nueva).length;

// ---------------------------------------------------------------------------------------------
// The screen

const abiertas = () => E.canales?.fiestas !== false;

// The preview is for looking: the keyboard passes it by (its first stop would be the framed
// page itself, with no ring to show it), and the page is opened for real from its address.
function vistaPrevia(direccion) {
  return `<div class="web-previa" aria-label="Tu página de reservas">
  <div class="web-navegador"><span class="web-puntos"><i></i><i></i><i></i></span><span class="web-barra">${esc(direccion.replace(/^https?:\/\//, ''))}</span></div>
  <iframe class="web-marco" src="reservar/?p=${encodeURIComponent(idParque())}" title="Tu página de reservas" loading="lazy" tabindex="-1"></iframe>
</div>`;
}

function tarjetaCanal() {
  const on = abiertas();
  const sinCobros = sesion.modo === 'nube' && !E.cobros?.listo
    ? `<div class="web-alerta" role="note"><b>La señal aún no se cobra online</b><span>Las reservas entran igual, sin pagar. Para cobrarla, conecta tus cobros en Ajustes.</span></div>`
    : '';
  return `<section class="tarjeta" data-tarjeta="web-canal">
  <div class="interruptor-fila">
    <span class="interruptor-textos"><b>Reservas por internet</b><small>${on ? 'Abiertas: las familias pueden reservar desde tu web.' : 'Cerradas: tu página dice que ahora no se reserva por internet.'}</small></span>
    <button type="button" class="interruptor" role="switch" aria-label="Reservas por internet" aria-checked="${on}" data-accion="canal" data-c="fiestas"></button>
  </div>${sinCobros}
</section>`;
}

function tarjetaEnlace(direccion) {
  return `<section class="tarjeta" data-tarjeta="web-enlace">
  <h3 class="tarjeta-titulo">Ponla en tu web</h3>
  <label class="campo"><span>Enlace de tu página de reservas</span><input readonly value="${esc(direccion)}" aria-label="Enlace de tu página de reservas"></label>
  <div class="web-botones">
    <button type="button" class="boton acento" data-accion="copiar-enlace">Copiar enlace</button>
    <button type="button" class="boton linea" data-accion="abrir-reservas">Ver mi página de reservas</button>
  </div>
  <p class="web-texto">O pega este código donde quieras que salga (WordPress, Wix, cualquier web):</p>
  <div class="web-codigo"><code>${esc(codigoIncrustar())}</code><button type="button" class="boton linea" data-accion="copiar-codigo">Copiar</button></div>
</section>`;
}

function tarjetaHoras() {
  const w = ajustesWeb();
  const lista = franjas();
  const filas = lista.map(([a, b], i) => `<div class="web-franja${franjaMala([a, b]) ? ' mala' : ''}">
    <label class="campo"><span>Empieza</span><input type="time" value="${esc(a)}" data-web="franja:${i}:0"></label>
    <span class="web-a">a</span>
    <label class="campo"><span>Termina</span><input type="time" value="${esc(b)}" data-web="franja:${i}:1"></label>
    <button type="button" class="boton linea" data-accion="web-quitar-franja" data-i="${i}" aria-label="Quitar esta hora" title="Quitar esta hora"${lista.length <= 1 ? ' disabled' : ''}>×</button>
    ${franjaMala([a, b]) ? '<small class="web-error">La hora de terminar tiene que ir después de la de empezar: esta hora no se ofrece.</small>' : ''}
  </div>`).join('');
  return `<section class="tarjeta" data-tarjeta="web-horas">
  <h3 class="tarjeta-titulo">Cuándo se puede reservar</h3>
  ${filas}
  <button type="button" class="boton linea" data-accion="web-franja">Otra hora</button>
  <div class="web-campos">
    <label class="campo"><span>Señal (€)</span><input inputmode="decimal" value="${esc(eurosCampo(Number(w.senal) || 0))}" data-web="senal"></label>
    <label class="campo"><span>Con días de antelación</span><input inputmode="numeric" value="${esc(w.antelacion)}" data-web="antelacion"></label>
    <label class="campo"><span>Hasta días vista</span><input inputmode="numeric" value="${esc(w.hasta)}" data-web="hasta"></label>
  </div>
  <p class="web-texto">La sala la elige sola: la más pequeña donde caben los niños y libre a esa hora. Las tarifas son las de Ajustes.</p>
</section>`;
}

function tarjetaColor() {
  const actual = E.webColor || COLORES[0];
  const botones = COLORES.map(c => `<button type="button" class="web-color${c === actual ? ' elegido' : ''}" style="background:${c}" data-accion="web-color" data-c="${c}" aria-label="Color ${c}" aria-pressed="${c === actual}"></button>`).join('');
  const mes = new Date();
  const desde = `${mes.getFullYear()}-${String(mes.getMonth() + 1).padStart(2, '0')}-01`;
  const web = E.fiestas.filter(f => f?.origen === 'web' && String(f.dia ?? '') >= desde).length;
  let online = 0;
  for (const f of E.fiestas) for (const p of Array.isArray(f?.pagos) ? f.pagos : []) if (p?.metodo === 'online') online += Number(p.importe) || 0;
  return `<section class="tarjeta" data-tarjeta="web-color">
  <h3 class="tarjeta-titulo">Con tu color</h3>
  <div class="web-colores">${botones}</div>
  <div class="web-cifras"><div><span>Reservas web desde este mes</span><b>${web}</b></div><div><span>Cobrado online</span><b>${esc(euros(online))}</b></div></div>
</section>`;
}

export function pintar() {
  const direccion = direccionPagina();
  return `${cabeza('Tu web', 'Las familias reservan y pagan la señal desde tu página. La fiesta entra sola en Fiestas, con su número de reserva.')}
<div class="web-rejilla">
  ${vistaPrevia(direccion)}
  <div class="columna">${tarjetaCanal()}${tarjetaEnlace(direccion)}${tarjetaHoras()}${tarjetaColor()}</div>
</div>`;
}

async function copiar(texto) {
  try {
    await navigator.clipboard.writeText(texto);
    return true;
  } catch {
    return false;
  }
}

function ponerWeb(w) {
  E.web = w;
  guardar();
}

export const acciones = {
  canal: d => {
    if (!['fiestas', 'entradas', 'bonos'].includes(d.c)) return;
    const canales = { fiestas: true, entradas: true, bonos: false, ...(E.canales ?? {}) };
    E.canales = { ...canales, [d.c]: !(canales[d.c] !== false) };
    repintar();
  },
  'copiar-enlace': async () => {
    const direccion = direccionPagina();
    avisar(await copiar(direccion) ? 'Enlace copiado' : direccion);
  },
  'abrir-reservas': () => abrirFuera(direccionPagina()),
  'copiar-codigo': async () => {
    avisar(await copiar(codigoIncrustar()) ? 'Código copiado: pégalo en tu web' : 'No se pudo copiar');
  },
  'web-franja': () => {
    const lista = franjas();
    E.web = { ...ajustesWeb(), franjas: [...lista, franjaSiguiente(lista)] };
    repintar();
  },
  'web-quitar-franja': d => {
    const lista = franjas();
    const i = Number(d.i);
    if (lista.length <= 1 || !Number.isInteger(i) || !lista[i]) return;
    lista.splice(i, 1);
    E.web = { ...ajustesWeb(), franjas: lista };
    repintar();
  },
  'web-color': d => {
    if (!COLORES.includes(d.c)) return;
    E.webColor = d.c;
    repintar();
  },
};

export const elecciones = {
  web: {
    coincide: el => el.dataset?.web != null,
    manejar: el => {
      const clave = el.dataset.web;
      ponerWeb(editarAjuste(E.web, clave, el.value));
      if (clave.startsWith('franja:')) repintar();
      else el.value = clave === 'senal' ? eurosCampo(ajustesWeb().senal) : String(ajustesWeb()[clave]);
    },
  },
};
