// Hoy (F1): the day at a glance. The greeting of the hour; the child inside about to move up a
// price step, with a one-touch WhatsApp to the family; the parties of the next two days with
// money to collect; how full the park is, today's takings, today's parties and the web bookings;
// the rooms' time line with its "now" line, takings by hour, the first children inside with
// their live clocks, and the families' coming birthdays with a party to offer.
//
// Everything is read from the store; prices, totals and takings come from the rules and from
// shared readers (cobrado.js: totalesCaja; estado.js: cumplesProximos; fiestas.js: totals), so
// the first screen needs no other screen's module.
import { cabeza, esc, fechaLarga, whatsapp, duracion, iniciales, iso } from '../util.js';
import { D, E, CAT, conEjemplo, nombreTurno, ventasHoy, familia, colorFamilia, cumplesProximos } from '../estado.js';
import { euros } from '../tarifas.js';
import { pendienteFiesta, nombreFiesta, caducadaSinPagar } from '../fiestas.js';
import { icono } from '../iconos.js';
import { vivo, vivos } from '../vivo.js';
import { totalesCaja } from '../cobrado.js';


const lista = v => (Array.isArray(v) ? v : []);
const primerNombre = s => String(s ?? '').trim().split(/\s+/)[0] || '';
const entero = v => Math.max(0, Math.trunc(Number(v)) || 0);

export function saludo(hora = new Date().getHours()) {
  if (hora < 14) return 'Buenos días';
  if (hora < 21) return 'Buenas tardes';
  return 'Buenas noches';
}

// ---------------------------------------------------------------------------------------------
// Figures of the day

// [[hour, cents]]: the example's per-hour base while it shows, plus each of today's sales at the
// local hour of its `hora`. From the smaller of 10 and the first hour with takings to the larger
// of the current hour and the last hour with takings, every hour in between listed.
export function ventasPorHora(ahora = Date.now()) {
  const por = new Map();
  const sumar = (h, c) => por.set(h, (por.get(h) ?? 0) + c);
  if (conEjemplo()) for (const [h, c] of lista(D.ventasHora)) sumar(Math.trunc(Number(h)), Math.round(Number(c)) || 0);
  const dia = new Date(ahora);
  const desde = new Date(dia.getFullYear(), dia.getMonth(), dia.getDate()).getTime();
  const hasta = new Date(dia.getFullYear(), dia.getMonth(), dia.getDate() + 1).getTime();
  for (const v of E.ventas) {
    const t = Number(v?.hora);
    if (!(t >= desde && t < hasta)) continue;
    sumar(new Date(t).getHours(), Math.round(Number(v.total)) || 0);
  }
  const conVentas = [...por].filter(([h, c]) => c !== 0 && h >= 0 && h <= 23).map(([h]) => h);
  const primera = Math.min(10, ...conVentas);
  // Before 10:00 with nothing sold, the list is the hour 10 alone: at least one hour shows.
  const ultima = Math.max(primera, new Date(ahora).getHours(), ...conVentas);
  const horas = [];
  for (let h = primera; h <= ultima; h++) horas.push([h, por.get(h) ?? 0]);
  return horas;
}

const hoyDia = (ahora = Date.now()) => iso(ahora);
const diaMas = (n, ahora = Date.now()) => {
  const f = new Date(ahora);
  return iso(new Date(f.getFullYear(), f.getMonth(), f.getDate() + n, 12));
};

// Today's parties, cancelled ones aside, in the order of the party list.
export const fiestasDeHoy = (ahora = Date.now()) => E.fiestas.filter(f => f?.dia === hoyDia(ahora) && !f.cancelada);

const cumpleDe = f => (String(f.cumple ?? '').trim() ? String(f.cumple) : nombreFiesta(f));

// The children inside who are amber or red, and whose family may get a WhatsApp (the switch
// given at check-in), earliest entry first.
function terminando(ahora) {
  const figuras = vivos(E.dentro, ahora);
  return E.dentro.map((d, i) => ({ d, v: figuras[i] }))
    .filter(x => x.v.estado !== 'bien' && x.d.avisoWa !== false)
    .sort((x, y) => Number(x.d.entrada) - Number(y.d.entrada));
}

// ---------------------------------------------------------------------------------------------
// Parts of the screen

function alertaTramo(ahora) {
  if (!E.ajustes?.wa5) return '';
  const candidatos = terminando(ahora);
  if (!candidatos.length) return '';
  const { d, v } = candidatos[0];
  const fam = familia(d.familia);
  const nombre = primerNombre(fam?.tutor);
  const rojo = v.estado === 'mal';
  const que = rojo ? `lleva ${duracion(Math.floor(v.minutos))}: ya está en tiempo extra` : `sube de precio en ${v.sube} min`;
  const mas = candidatos.length - 1;
  return `<div class="alerta hoy-tramo${rojo ? ' mal' : ''}" role="note">${icono('aviso', 20)}
  <div class="hoy-alerta-texto"><b>${esc(`${d.nino} (#${d.pulsera}) `)}</b>${esc(que)}. ${mas > 0 ? esc(`Y ${mas} más terminando. `) : ''}${esc(`Avísale a ${nombre} con un toque: se abre WhatsApp con el mensaje escrito.`)}</div>
  <div class="hoy-alerta-botones">
    <button type="button" class="boton acento" data-accion="avisar-wa" data-p="${esc(d.pulsera)}">${icono('whatsapp', 16)}${esc(`Avisar a ${nombre}`)}</button>
    <a class="hoy-enlace" href="#/entradas">Ver todos</a>
  </div>
</div>`;
}

function recordatorios(ahora) {
  if (!E.ajustes?.recordatorio) return '';
  const manana = diaMas(1, ahora);
  const pasado = diaMas(2, ahora);
  return E.fiestas.filter(f => !f?.cancelada && (f?.dia === manana || f?.dia === pasado) && !caducadaSinPagar(f, ahora))
    .map(f => [f, pendienteFiesta(f, CAT.paquetes)])
    .filter(([, falta]) => falta > 0)
    .map(([f, falta]) => `<div class="alerta hoy-pago" role="note">${icono('aviso', 20)}
  <div class="hoy-alerta-texto"><b>${esc(`Fiesta de ${cumpleDe(f)} ${f.dia === manana ? 'mañana' : 'pasado mañana'}: faltan ${euros(falta)}`)}</b><br>Mándale el enlace de pago o recuérdaselo por WhatsApp.</div>
  <div class="hoy-alerta-botones">
    <button type="button" class="boton linea" data-accion="pedir-pago" data-id="${esc(f.id)}">${icono('whatsapp', 16)}Enlace de pago</button>
    <button type="button" class="boton linea" data-accion="fiesta" data-id="${esc(f.id)}">Ver</button>
  </div>
</div>`).join('');
}

// "1.234" and ",56 €" of an amount, for the large figure.
function partesEuros(c) {
  const t = euros(c);
  const coma = t.indexOf(',');
  return coma < 0 ? [t, ''] : [t.slice(0, coma), t.slice(coma)];
}

function cifras(ahora) {
  const aforo = entero(D.parque.aforo);
  const n = E.dentro.length;
  // A park without a capacity has no ring to fill.
  const lleno = aforo > 0 ? n / aforo : 0;
  const aforoCard = `<section class="tarjeta hoy-cifra hoy-aforo">
  <span class="hoy-anillo" style="--p:${Math.min(1, lleno).toFixed(3)}" data-lleno="${lleno > 1 ? 'mas' : ''}"><i aria-hidden="true"></i><b>${aforo > 0 ? `${Math.round(lleno * 100)} %` : '—'}</b></span>
  <span class="hoy-cifra-textos"><small>Dentro ahora</small><span><b class="cifra">${n}</b> <span class="hoy-de">${esc(`/ ${aforo > 0 ? aforo : '—'} niños`)}</span></span>
  <small>${aforo > 0 ? esc(`${aforo - n} plazas libres · aforo seguro`) : '—'}</small></span>
</section>`;

  const t = totalesCaja();
  const total = ['efectivo', 'tarjeta', 'bizum', 'online', 'bono'].reduce((s, k) => s + (Math.round(Number(t[k])) || 0), 0);
  const [entera, decimales] = partesEuros(total);
  const cajaCard = `<section class="tarjeta hoy-cifra hoy-caja">
  <small>Caja de hoy</small>
  <span class="cifra">${esc(entera)}<small class="hoy-decimales">${esc(decimales)}</small></span>
  <small>${conEjemplo() ? '<span class="hoy-sube">▲ 18 %</span> que el sábado pasado' : esc(`${ventasHoy().length} tickets hoy`)}</small>
</section>`;

  const deHoy = fiestasDeHoy(ahora);
  const pendientes = deHoy.filter(f => !f.terminada);
  const invitados = pendientes.reduce((s, f) => s + entero(f.ninos), 0);
  const proxima = pendientes[0];
  const fiestasCard = `<section class="tarjeta hoy-cifra hoy-fiestas">
  <small class="hoy-cifra-cab"><span>Fiestas hoy</span><a href="#/fiestas">Ver →</a></small>
  <span class="cifra">${deHoy.length}</span>
  <small>${proxima ? esc(`${invitados} invitados por llegar`) : '—'}</small>
  <small>${proxima ? esc(`Próxima: ${cumpleDe(proxima)} a las ${proxima.inicio ?? ''}`) : '—'}</small>
</section>`;

  const nuevas = E.fiestas.filter(f => f?.nueva).length + (conEjemplo() ? 12 : 0);
  const webCard = `<section class="tarjeta hoy-cifra hoy-web">
  <small>Reservas desde tu web</small>
  <span><b class="cifra">${nuevas}</b> <span class="hoy-de">este mes</span></span>
  <small>${conEjemplo() ? '<span class="hoy-sube">▲ 4</span> más que octubre · ' : ''}sin coger el teléfono</small>
</section>`;
  return `<div class="hoy-cifras">${aforoCard}${cajaCard}${fiestasCard}${webCard}</div>`;
}

// The day line runs from 10:00 to 21:00.
const INICIO_LINEA = 10;
const HORAS_LINEA = 11;
const enLinea = hhmm => {
  const m = /^(\d{1,2}):(\d{2})$/.exec(String(hhmm ?? '').trim());
  return m ? (Number(m[1]) + Number(m[2]) / 60 - INICIO_LINEA) / HORAS_LINEA : null;
};
const acotar = x => Math.min(1, Math.max(0, x));
const colorValido = c => (/^#[0-9a-f]{3}([0-9a-f]{3})?$/i.test(String(c ?? '')) ? c : '#888888');

function salas(ahora) {
  const deHoy = fiestasDeHoy(ahora);
  const horas = [];
  for (let h = INICIO_LINEA; h < INICIO_LINEA + HORAS_LINEA; h++) horas.push(`<span style="--x:${((h - INICIO_LINEA) / HORAS_LINEA).toFixed(4)}">${h}:00</span>`);
  const filas = CAT.salas.map(s => {
    const bloques = deHoy.filter(f => f.sala === s.id).map(f => {
      const x = enLinea(f.inicio);
      const fin = enLinea(f.fin);
      if (x === null) return '';
      const ancho = fin === null ? 1 / HORAS_LINEA : Math.max(0, acotar(fin) - acotar(x));
      const edad = entero(f.edad ?? f.cumpleaneros?.[0]?.edad);
      return `<button type="button" class="hoy-bloque${f.terminada ? ' terminada' : ''}" data-accion="fiesta" data-id="${esc(f.id)}" style="--x:${acotar(x).toFixed(4)};--w:${ancho.toFixed(4)}">
  <b>${esc(`${cumpleDe(f)} · ${edad} años`)}</b><small>${esc(`${f.inicio ?? ''}–${f.fin ?? ''} · ${entero(f.ninos)} niños`)}</small>
</button>`;
    }).join('');
    return `<div class="hoy-sala" style="--sala:${colorValido(s.color)}"><span class="hoy-sala-nombre"><i></i>${esc(s.nombre ?? '')}</span><div class="hoy-pista">${bloques}</div></div>`;
  }).join('');
  const d = new Date(ahora);
  const ahoraX = acotar((d.getHours() + d.getMinutes() / 60 - INICIO_LINEA) / HORAS_LINEA);
  return `<section class="tarjeta hoy-salas">
  <h3 class="tarjeta-titulo"><span>Salas de hoy</span><a href="#/fiestas">Calendario →</a></h3>
  <div class="hoy-linea-caja"><div class="hoy-linea">
    <div class="hoy-horas">${horas.join('')}</div>
    ${filas}
    <i class="hoy-ahora" style="--x:${ahoraX.toFixed(4)}" aria-hidden="true"></i>
  </div></div>
</section>`;
}

function porHora(ahora) {
  const horas = ventasPorHora(ahora);
  const max = Math.max(0, ...horas.map(([, c]) => c));
  const barras = horas.map(([h, c], n) => {
    const pico = max > 0 && c === max;
    return `<span class="hoy-barra${pico ? ' pico' : ''}" title="${esc(euros(c))}" data-hora="${h}"><i style="--h:${(max > 0 ? Math.max(0, c) / max : 0).toFixed(4)};--n:${n}"></i><small>${h}h</small></span>`;
  }).join('');
  return `<section class="tarjeta hoy-ventas">
  <h3 class="tarjeta-titulo"><span>Ventas por hora</span><a href="#/caja">Caja →</a></h3>
  <div class="hoy-barras">${barras}</div>
</section>`;
}

function enSala(ahora) {
  const primeros = [...E.dentro].sort((x, y) => Number(x.entrada) - Number(y.entrada)).slice(0, 6);
  const filas = primeros.map(d => {
    const v = vivo(d, ahora);
    const p = esc(d.pulsera);
    return `<div class="hoy-nino">
  <span class="hoy-insignia" style="background:${esc(colorFamilia(d.familia))}">${esc(iniciales(d.nino ?? ''))}</span>
  <span class="fila-textos"><b>${esc(`${d.nino ?? ''} #${d.pulsera}`)}</b><small data-precio="${p}">${esc(v.lineaPrecio)}</small></span>
  <span class="hoy-reloj" data-reloj="${p}">${esc(v.reloj)}</span>
</div>`;
  }).join('');
  return `<section class="tarjeta hoy-dentro">
  <h3 class="tarjeta-titulo"><span>En sala ahora</span><a href="#/entradas">Entradas →</a></h3>
  ${filas || '<p class="hoy-nota">No hay nadie dentro.</p>'}
</section>`;
}

function cumples(ahora) {
  const proximos = cumplesProximos(new Date(ahora)).slice(0, 3);
  const filas = proximos.map(c => `<div class="hoy-cumple">
  <span class="hoy-cumple-dia">${c.fecha.getDate()}</span>
  <span class="fila-textos"><b>${esc(`${c.nino.n ?? ''} cumple ${entero(c.nino.edad) + 1}`)}</b><small>${esc(`${c.familia.tutor ?? ''} · ${c.dias === 0 ? 'hoy' : `en ${c.dias} días`}`)}</small></span>
  <button type="button" class="boton linea" data-accion="ofrecer" data-f="${esc(c.familia.id)}" data-n="${esc(c.nino.n ?? '')}">Ofrecer fiesta</button>
</div>`).join('');
  return `<section class="tarjeta hoy-cumples">
  <h3 class="tarjeta-titulo"><span>Cumpleaños de tus familias</span><a href="#/familias">Familias →</a></h3>
  ${filas || '<p class="hoy-nota">Cuando apuntes familias, aquí verás sus cumpleaños para ofrecerles la fiesta.</p>'}
</section>`;
}

export function pintar() {
  const ahora = Date.now();
  const quien = nombreTurno();
  const titulo = `${saludo(new Date(ahora).getHours())}${quien ? `, <em>${esc(quien)}</em>` : ''}`;
  const sub = [fechaLarga(ahora), D.parque.nombre].filter(Boolean).map(esc).join(' · ');
  return `${cabeza(titulo, sub)}
<div class="hoy-cuerpo">
${alertaTramo(ahora)}
${recordatorios(ahora)}
${cifras(ahora)}
<div class="hoy-columnas">
  <div class="hoy-columna">${salas(ahora)}${porHora(ahora)}</div>
  <div class="hoy-columna">${enSala(ahora)}${cumples(ahora)}</div>
</div>
</div>`;
}

// ---------------------------------------------------------------------------------------------
// WhatsApp to the family of a child inside

export function textoAviso(d, ahora = Date.now()) {
  const v = vivo(d, ahora);
  const fam = familia(d.familia);
  const final = v.estado === 'mal' ? 'Ya está en tiempo extra.' : `En ${v.sube} min sube al siguiente tramo.`;
  return `Hola ${primerNombre(fam?.tutor)}, ${d.nino ?? ''} lleva ${duracion(Math.floor(v.minutos))} en ${D.parque.nombre ?? ''} (${euros(v.precio)}). ${final} ¡Os esperamos!`;
}

export const acciones = {
  'avisar-wa': ({ p }) => {
    const d = E.dentro.find(x => String(x.pulsera) === String(p));
    if (!d) return;
    whatsapp(familia(d.familia)?.tel ?? '', textoAviso(d));
  },
};

