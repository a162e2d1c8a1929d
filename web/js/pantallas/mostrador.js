// Mostrador (F10): the touch screen of reception. The date with the rate of the day and how many
// children are inside against the capacity; four big buttons (entry, exit, a party arriving, the
// café); the barcode reader's line; today's camps to take attendance for; and the children
// inside, most urgent first, each a touch away from its exit.
//
// The colours are those of the moment the screen was painted: every repaint reorders and
// recolours the children, while the live clock only refreshes their clocks and prices.
import { cabeza, esc, fechaLarga, avisar, iniciales, iso } from '../util.js';
import { D, E, colorFamilia, ninoDe } from '../estado.js';
import { tarifaHoy, vivos } from '../vivo.js';
import { icono } from '../iconos.js';
import { ir, cuandoPintada } from '../vista.js';
import { nombreFiesta } from '../fiestas.js';
import { hayHoy, asistencia } from '../campamentos.js';
import { abrirFiesta } from './fiestas.js';
import { refrescarPanel } from './campamentos.js';


const mayuscula = s => s.charAt(0).toUpperCase() + s.slice(1);
const cumpleDe = f => (String(f.cumple ?? '').trim() ? String(f.cumple) : nombreFiesta(f));
const ORDEN_COLOR = { mal: 0, espera: 1, bien: 2 };

// Today's parties still to finish, cancelled ones aside, in the order of the party list.
const pendientesHoy = (ahora = Date.now()) => E.fiestas.filter(f => f?.dia === iso(ahora) && !f.cancelada && !f.terminada);
const fiestasHoy = (ahora = Date.now()) => E.fiestas.filter(f => f?.dia === iso(ahora) && !f.cancelada);

// The next party to arrive: the first not finished that starts now or later, else the first
// not finished.
function proximaFiesta(ahora = Date.now()) {
  const pendientes = pendientesHoy(ahora);
  const d = new Date(ahora);
  const ya = `${String(d.getHours()).padStart(2, '0')}:${String(d.getMinutes()).padStart(2, '0')}`;
  const hhmm = t => {
    const m = /^(\d{1,2}):(\d{2})$/.exec(String(t ?? '').trim());
    return m ? `${m[1].padStart(2, '0')}:${m[2]}` : '';
  };
  return pendientes.find(f => hhmm(f.inicio) >= ya) ?? pendientes[0] ?? null;
}

// The children inside with their figures now: red first, then amber, then green, each colour
// by earliest entry.
export function porUrgencia(ahora = Date.now()) {
  const figuras = vivos(E.dentro, ahora);
  return E.dentro.map((d, i) => ({ d, v: figuras[i] }))
    .sort((x, y) => (ORDEN_COLOR[x.v.estado] - ORDEN_COLOR[y.v.estado]) || (Number(x.d.entrada) - Number(y.d.entrada)));
}

function boton(accion, titulo, sub, ico, extra = '') {
  return `<button type="button" class="mo-boton mo-${accion}" data-accion="${accion}">
  <span class="mo-icono">${icono(ico, 28)}</span>
  <span class="mo-textos"><b>${esc(titulo)}</b><small>${sub}</small></span>${extra}
</button>`;
}

function campamentosHoy(hoy) {
  const deHoy = E.campamentos.filter(c => c && hayHoy(c, hoy));
  if (!deHoy.length) return '';
  return `<div class="mo-campamentos">${deHoy.map(c => {
    const a = asistencia(c, hoy);
    return `<button type="button" class="mo-camp" data-accion="camp-lista" data-id="${esc(c.id)}">
  <b>${esc(`${c.nombre ?? ''} ${a.vinieron}/${a.de}`)}</b><small>Pasar lista</small>
</button>`;
  }).join('')}</div>`;
}

function nino({ d, v }) {
  const p = esc(d.pulsera);
  const ficha = ninoDe(d);
  const alergia = String(ficha.alergia ?? '').trim();
  return `<button type="button" class="mo-nino estado-${v.estado}" data-accion="salida" data-p="${p}">
  <span class="mo-insignia" style="background:${esc(colorFamilia(d.familia))}">${esc(iniciales(d.nino ?? ''))}</span>
  <span class="mo-nino-textos"><b>${esc(d.nino ?? '')}</b><span class="mo-reloj" data-reloj="${p}">${esc(v.reloj)}</span><small data-precio="${p}">${esc(v.lineaPrecio)}</small>${alergia ? `<small class="mo-alergia">${icono('aviso', 14)}${esc(alergia)}</small>` : ''}</span>
  <span class="mo-num">#${p}</span>
</button>`;
}

export function pintar() {
  // Today's attendance list, opened from here, follows its camp.
  refrescarPanel();
  const ahora = Date.now();
  const hoy = iso(ahora);
  const sub = `${esc(mayuscula(fechaLarga(ahora)))} · tarifa ${esc(String(tarifaHoy(ahora).nombre || '').toLowerCase())}`;
  const aforo = Number(D.parque.aforo) > 0 ? esc(D.parque.aforo) : '—';
  const derecha = `<div class="cabeza-cifra"><span class="cifra">${E.dentro.length}</span><span class="unidad">dentro de ${aforo}</span></div>`;

  const deHoy = fiestasHoy(ahora);
  const proxima = proximaFiesta(ahora);
  const subFiesta = deHoy.length
    ? esc(`${deHoy.length} hoy${proxima ? ` · ${cumpleDe(proxima)} a las ${proxima.inicio ?? ''}` : ''}`)
    : 'Ninguna hoy';
  const ninos = porUrgencia(ahora);
  return `${cabeza('Recepción', sub, derecha)}
<div class="mo-cuerpo">
  <div class="mo-botones">
    ${boton('mo-entrada', 'Entrada', 'Busca la familia o pasa la tarjeta', 'entradas')}
    ${boton('mo-salida', 'Salida y cobro', 'Pasa la pulsera por el lector o toca al niño', 'lector')}
    ${boton('mo-fiesta', 'Llega una fiesta', subFiesta, 'fiestas')}
    ${boton('mo-cafe', 'Cafetería', 'Barra, mesas o apuntar a una pulsera', 'cafe')}
  </div>
  <p class="mo-lector">${icono('lector', 16)}Lector listo: al pasar la pulsera se abre su salida con el importe.</p>
  ${campamentosHoy(hoy)}
  <section class="mo-dentro" id="mo-dentro">
    <h3 class="tarjeta-titulo"><span>Dentro ahora</span><small>toca para cobrar la salida</small></h3>
    ${ninos.length ? `<div class="mo-ninos">${ninos.map(nino).join('')}</div>` : '<p class="mo-nadie">No hay nadie dentro.</p>'}
  </section>
</div>`;
}

export const acciones = {
  'mo-entrada': () => {
    cuandoPintada('entradas', () => {
      document.getElementById('entrada-buscar')?.focus();
      document.getElementById('form-entrada')?.scrollIntoView({ behavior: 'smooth', block: 'start' });
    }, 120);
    ir('entradas');
  },
  'mo-salida': () => {
    if (!E.dentro.length) {
      avisar('No hay nadie dentro');
      return;
    }
    document.getElementById('mo-dentro')?.scrollIntoView({ behavior: 'smooth', block: 'start' });
    avisar('Pasa la pulsera por el lector o toca al niño');
  },
  'mo-fiesta': () => {
    const pendientes = pendientesHoy();
    if (pendientes.length === 1) {
      abrirFiesta(pendientes[0].id);
      return;
    }
    E.diaFiestas = iso(Date.now());
    E.fiestasTab = 'cumples';
    E.vistaFiestas = 'dia';
    ir('fiestas');
  },
  'mo-cafe': () => ir('cafeteria'),
};

