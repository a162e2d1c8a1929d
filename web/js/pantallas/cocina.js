// Cocina (F9): the kitchen screen. Orders sent by the café till arrive here (from another device
// of the park through the cloud listener, which repaints) and move one step per tap: new →
// preparing → ready → delivered, when they leave the screen. A beep tells the cook that a new
// order came in. Often a tablet on the kitchen wall: large type, whole cards as the tap target.
import { E, sala } from '../estado.js';
import { cabeza, esc, avisar, hhmm, hoyISO } from '../util.js';
import { repintar } from '../vista.js';
import { SIGUE } from '../negocio.js';
import { nombreFiesta } from '../fiestas.js';
import { imprimir, CORTE } from '../tickets.js';


const lista = v => (Array.isArray(v) ? v : []);
const COLUMNAS = [['nueva', 'Nuevos'], ['preparando', 'Preparando'], ['lista', 'Listos para servir']];
const PASO = { nueva: 'Empezar', preparando: 'Está lista', lista: 'Entregada' };

// New orders counted at the last paint: more now means one just came in.
let nuevasVistas = 0;

// ---------------------------------------------------------------------------------------------
// The beep: a short 880 Hz sine, skipped silently where the device has no sound.

let audio = null;
export function pitar() {
  try {
    const Contexto = globalThis.AudioContext || globalThis.webkitAudioContext;
    if (!Contexto) return;
    audio ??= new Contexto();
    if (audio.state === 'suspended') audio.resume?.().catch?.(() => {});
    const t = audio.currentTime;
    const tono = audio.createOscillator();
    const volumen = audio.createGain();
    tono.type = 'sine';
    tono.frequency.value = 880;
    volumen.gain.setValueAtTime(0.15, t);
    volumen.gain.exponentialRampToValueAtTime(0.001, t + 0.35);
    tono.connect(volumen).connect(audio.destination);
    tono.start(t);
    tono.stop(t + 0.35);
  } catch {
    // no sound on this device
  }
}

// ---------------------------------------------------------------------------------------------
// Painting

const minutos = (c, ahora) => Math.max(0, Math.floor((ahora - (Number(c.hora) || ahora)) / 60000));

function htmlLineas(c) {
  return lista(c.lineas).map(l => {
    const n = Math.max(1, Math.round(Number(l.cantidad)) || 1);
    return `<li><b>${n}×</b> ${esc(l.nombre)}${l.de ? ` <small>(${esc(l.de)})</small>` : ''}</li>`;
  }).join('');
}

function htmlComanda(c, ahora) {
  return `<button type="button" class="co-comanda" data-estado="${esc(c.estado)}" data-accion="comanda" data-id="${esc(c.id)}">
  <span class="co-cab"><b>${esc(c.para)}</b><span class="co-min">${minutos(c, ahora)} min</span></span>
  <ul class="co-lineas">${htmlLineas(c)}</ul>
  <span class="co-paso">${PASO[c.estado] ?? ''} →</span>
</button>`;
}

const porInicio = (a, b) => String(a.inicio ?? '').localeCompare(String(b.inicio ?? ''));

function htmlFiestas() {
  const fiestas = lista(E.fiestas)
    .filter(f => f.dia === hoyISO && !f.terminada && String(f.bar ?? '').trim())
    .sort(porInicio);
  if (!fiestas.length) return '';
  const notas = fiestas.map(f => {
    const alergias = lista(f.alergias).filter(a => String(a ?? '').trim());
    return `<article class="co-fiesta">
  <b>${esc(`${f.inicio ?? ''} · ${nombreFiesta(f)}`)}</b>
  <small>${esc(`${sala(f.sala).nombre} · ${Math.round(Number(f.ninos)) || 0} niños`)}</small>
  <p>${esc(f.bar)}</p>${alergias.length ? `<p class="co-alergias">${esc(`Alergias: ${alergias.join(', ')}`)}</p>` : ''}
</article>`;
  }).join('');
  return `<section class="co-fiestas"><h2>Fiestas de hoy · para el bar</h2><div class="co-fiestas-notas">${notas}</div></section>`;
}

// ---------------------------------------------------------------------------------------------
// The ages: a tablet left alone on the kitchen wall repaints only when an order moves, so a clock
// brings each card's "{n} min" up to date when one of them turns a minute, touching only those
// texts. It runs while cards are on screen and the page is visible: a paint arms it, it stops by
// itself once no card is left on screen, and while the page is hidden (shown again, it catches up
// at once).

const UN_MINUTO = 60000;
let reloj = null;

function pararReloj() {
  clearTimeout(reloj);
  reloj = null;
}

// The wait until the first card on screen turns a minute (a second at least, a minute at most).
function esperaHastaMinuto(comandas, ahora) {
  let espera = UN_MINUTO;
  for (const c of comandas) {
    const pasado = ahora - (Number(c.hora) || ahora);
    if (pasado >= 0) espera = Math.min(espera, UN_MINUTO - (pasado % UN_MINUTO));
  }
  return Math.max(1000, espera);
}

function armarReloj(comandas, ahora) {
  pararReloj();
  if (typeof document === 'undefined' || document.visibilityState === 'hidden') return;
  reloj = setTimeout(ponerMinutos, esperaHastaMinuto(comandas, ahora));
}

function ponerMinutos() {
  reloj = null;
  const tarjetas = document.querySelectorAll('.co-pantalla .co-comanda');
  if (!tarjetas.length) return;
  const ahora = Date.now();
  const porId = new Map(lista(E.comandas).map(c => [String(c.id), c]));
  const vistas = [];
  for (const t of tarjetas) {
    const c = porId.get(t.dataset.id);
    const min = t.querySelector('.co-min');
    if (!c || !min) continue;
    vistas.push(c);
    const texto = `${minutos(c, ahora)} min`;
    if (min.textContent !== texto) min.textContent = texto;
  }
  armarReloj(vistas, ahora);
}

if (typeof document !== 'undefined') {
  document.addEventListener('visibilitychange', () => {
    if (document.visibilityState === 'hidden') pararReloj();
    else ponerMinutos();
  });
}

export function pintar() {
  const ahora = Date.now();
  const comandas = lista(E.comandas);
  const columnas = COLUMNAS.map(([estado, titulo]) => {
    const suyas = comandas.filter(c => c.estado === estado).sort((a, b) => (Number(a.hora) || 0) - (Number(b.hora) || 0));
    return `<section class="co-columna" data-columna="${estado}">
  <h2>${titulo} <span class="chip-cuenta">${suyas.length}</span></h2>
  ${suyas.length ? suyas.map(c => htmlComanda(c, ahora)).join('') : '<p class="vacio">Nada.</p>'}
</section>`;
  }).join('');
  const nuevas = comandas.filter(c => c.estado === 'nueva').length;
  if (nuevas > nuevasVistas) pitar();
  nuevasVistas = nuevas;
  armarReloj(comandas.filter(c => PASO[c.estado]), ahora);
  const imprimirBoton = '<button type="button" class="boton linea" data-accion="imprimir-cocina">Imprimir pendientes</button>';
  return `<div class="co-pantalla">${cabeza('Cocina', 'Los pedidos de la cafetería llegan aquí al momento. Toca un pedido para pasarlo al siguiente paso.', imprimirBoton)}
${htmlFiestas()}<div class="co-columnas">${columnas}</div></div>`;
}

// The pending orders on paper, one kitchen ticket each.
function ticketCocina(c) {
  const lineas = lista(c.lineas).map(l => `<div class="t-cocina-linea">${esc(`${Math.max(1, Math.round(Number(l.cantidad)) || 1)}× ${l.nombre}`)}</div>`).join('');
  return `<div class="ticket t-cocina">
  <div class="t-cab">${esc(`COCINA · ${c.para ?? ''}`)}</div>
  <div class="t-centro">${esc(`${hhmm(Number(c.hora) || Date.now())}${c.quien ? ` · ${c.quien}` : ''}`)}</div>
  <div class="t-regla"></div>${lineas}
</div>`;
}

export const acciones = {
  comanda: d => {
    const c = lista(E.comandas).find(x => x.id === d.id);
    if (!c) return;
    const siguiente = SIGUE[c.estado] ?? 'entregada';
    c.estado = siguiente;
    c[siguiente] = Date.now();
    repintar();
  },
  'imprimir-cocina': () => {
    const pendientes = lista(E.comandas)
      .filter(c => c.estado === 'nueva' || c.estado === 'preparando')
      .sort((a, b) => (Number(a.hora) || 0) - (Number(b.hora) || 0));
    if (!pendientes.length) {
      avisar('No hay pedidos pendientes');
      return;
    }
    imprimir(pendientes.map(ticketCocina).join(CORTE));
  },
};
