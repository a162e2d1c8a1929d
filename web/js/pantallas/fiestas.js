// Fiestas (F3): the party calendar and everything a party needs at the desk.
//
//   Calendar   a day view (a strip of the next two weeks, the day's party cards, the coming
//              parties) and a week view coloured by how the payment stands, with its legend.
//   Sheet      the party in the side panel: its web booking, allergies, package, payments on
//              account, confirmed guests, the WhatsApp invitation and the preparation tasks.
//   Form       the booking form, in the order of a phone call, for a new party (with its deposit)
//              or an existing one, with its checks.
//   Payments   payments on account, the final charge at the venue through the payment block, and
//              the online payment link sent by WhatsApp.
// Prices, totals, payments and the lines of the final charge are the party rules' (fiestas.js);
// this screen only shows them and records what the desk does.
//
// Other screens open a party through the dispatcher's actions `fiesta` (sheet), `nueva-fiesta`
// (form) and `pedir-pago` (payment link), so this module stays the only code that opens them.
import { D, E, CAT, sesion, familia, sala, paquete as paqueteLocal, guardar } from '../estado.js';
import {
  cabeza, esc, avisar, abrirPanel, cabPanel, cerrarPanel, alCerrarPanel, panelAbierto, whatsapp, conRaton,
  fechaLarga, iso, direccionAbrible, perezoso,
} from '../util.js';
import { icono } from '../iconos.js';
import { repintar, parchear, ir } from '../vista.js';
import { euros, totalTicket } from '../tarifas.js';
import { centimos } from '../negocio.js';
import { puedeCobrar } from '../turnos.js';
import { pestanas, pintar as pintarCampamentos } from './campamentos.js';
import {
  nuevoPago, htmlPago, estadoPago, datosPago, nuevaVenta, mostrarCobrado, abrirCobro,
} from '../pago.js';
import {
  precioFiesta, totalFiesta, pendienteFiesta, tarifaPara, cumpleaneros, nombreFiesta, quienCelebra, pagosDe,
  anotarPago, turnoDe, estadoFiesta, semanaDe, comprobarSenal, comprobarPagoACuenta, cobroFiesta, caducadaSinPagar,
} from '../fiestas.js';
import { llamarFuncion, TEXTOS_FUNCION, TEXTO_NO_SE_HA_PODIDO } from '../nube-funciones.js';


const lista = v => (Array.isArray(v) ? v : []);
const entero = v => Math.max(0, Math.trunc(Number(String(v ?? '').trim().replace(',', '.'))) || 0);
const dos = n => String(n).padStart(2, '0');

export const fiestaPorId = id => E.fiestas.find(f => String(f.id) === String(id));

// ---------------------------------------------------------------------------------------------
// Figures. A calendar of hundreds of parties is painted again at every repaint: what the rules
// answer is kept, per party while the fields they read stay the same (a payment, a café purchase,
// another package or a package's new price computes it again), and per text for names and dates,
// so a repaint asks the rule core only about what changed.

const MAX_RECORDADAS = 5000;
const recordadas = new Map();

function recordar(clave, calcular) {
  let v = recordadas.get(clave);
  if (v === undefined) {
    if (recordadas.size >= MAX_RECORDADAS) recordadas.clear();
    v = calcular();
    recordadas.set(clave, v);
  }
  return v;
}

const paqueteDeLista = id => CAT.paquetes.find(p => p.id === id) ?? null;

// What the party's price, total and state are worked out from: the party's own counts and its
// package's price fields (precio, semi, minimo, fijo: the price rule reads no others). Written
// out field by field: this runs for every party at every repaint.
const cifrasDe = new WeakMap();

const mismas = (g, f, p) => g.paquete === f.paquete && g.ninos === f.ninos && g.semi === f.semi
  && g.extras === f.extras && g.pagado === f.pagado && g.p === p
  && (p === null || (g.precio === p.precio && g.semiPaquete === p.semi && g.minimo === p.minimo && g.fijo === p.fijo));

// { precio, total, pendiente (never below 0), estado } of a party.
export function cifras(f) {
  const p = paqueteDeLista(f.paquete);
  const g = cifrasDe.get(f);
  if (g && mismas(g, f, p)) return g.v;
  const total = totalFiesta(f, CAT.paquetes);
  const v = {
    precio: precioFiesta(f, p),
    total,
    pendiente: Math.max(0, pendienteFiesta(f, CAT.paquetes)),
    estado: estadoFiesta(f, total),
  };
  cifrasDe.set(f, {
    paquete: f.paquete, ninos: f.ninos, semi: f.semi, extras: f.extras, pagado: f.pagado, p,
    precio: p?.precio, semiPaquete: p?.semi, minimo: p?.minimo, fijo: p?.fijo, v,
  });
  return v;
}

// The names, kept per party while its birthday children are the same list with the same texts.
const nombresDe = new WeakMap();

function nombres(f) {
  const g = nombresDe.get(f);
  if (g && g.lista === f.cumpleaneros && g.texto === JSON.stringify(f.cumpleaneros ?? null) && g.cumple === f.cumple && g.edad === f.edad) return g;
  const n = {
    lista: f.cumpleaneros, texto: JSON.stringify(f.cumpleaneros ?? null), cumple: f.cumple, edad: f.edad,
    nombre: nombreFiesta(f), quien: quienCelebra(f),
  };
  nombresDe.set(f, n);
  return n;
}
const nombreDe = f => nombres(f).nombre;
const quienDe = f => nombres(f).quien;
const cumpleDe = f => (String(f.cumple ?? '').trim() ? String(f.cumple) : nombreDe(f));
const importe = c => recordar(`e${c}`, () => euros(c));

// Who the party is for: the linked family's guardian and phone, else the party's own.
const tutorDe = f => familia(f.familia)?.tutor ?? f.tutor ?? '';
const telDe = f => {
  const fam = familia(f.familia);
  return fam ? fam.tel ?? '' : f.tel ?? '';
};

// A room's colour goes into a style attribute: only a plain #rgb/#rrggbb colour is taken.
const colorDe = s => (/^#[0-9a-f]{3}([0-9a-f]{3})?$/i.test(String(s?.color ?? '')) ? s.color : '#888888');

// ---------------------------------------------------------------------------------------------
// Days (local calendar, 'AAAA-MM-DD')

const fechaDe = dia => {
  const m = /^(\d{4})-(\d{2})-(\d{2})$/.exec(String(dia ?? ''));
  return m ? new Date(Number(m[1]), Number(m[2]) - 1, Number(m[3]), 12) : null;
};
const sumarDias = (dia, n) => {
  const f = fechaDe(dia) ?? new Date();
  f.setDate(f.getDate() + n);
  return iso(f);
};
const hoy = () => iso(Date.now());

const DIA_SEMANA = perezoso(() => new Intl.DateTimeFormat('es-ES', { weekday: 'short' }));
const MES = perezoso(() => new Intl.DateTimeFormat('es-ES', { month: 'short' }));
const sinPunto = s => s.replace(/\.$/, '');
// "sáb"
const diaCorto = dia => recordar(`d${dia}`, () => sinPunto(DIA_SEMANA().format(fechaDe(dia))));
// "mar"
const mesCorto = fecha => sinPunto(MES().format(fecha));
// "sábado, 14 de marzo"
export const diaLargo = dia => recordar(`l${dia}`, () => (fechaDe(dia) ? fechaLarga(fechaDe(dia)) : String(dia ?? '')));
// "9 mar"
const diaMes = dia => recordar(`m${dia}`, () => {
  const f = fechaDe(dia);
  return f ? `${f.getDate()} ${mesCorto(f)}` : '';
});
// "12 mar, 17:05"
function momento(ms) {
  const f = new Date(ms);
  return `${f.getDate()} ${mesCorto(f)}, ${dos(f.getHours())}:${dos(f.getMinutes())}`;
}

// Days and times are compared as the texts they are ('AAAA-MM-DD', 'HH:MM').
const comparar = (x, y) => (x < y ? -1 : x > y ? 1 : 0);
const porHora = (a, b) => comparar(String(a.inicio ?? ''), String(b.inicio ?? ''));
const porDiaYHora = (a, b) => comparar(String(a.dia ?? ''), String(b.dia ?? '')) || porHora(a, b);

// ---------------------------------------------------------------------------------------------
// The screen

const vistaActual = () => (E.vistaFiestas === 'semana' ? 'semana' : 'dia');
const diaElegido = () => (fechaDe(E.diaFiestas) ? E.diaFiestas : hoy());
const semanaDeDia = dia => recordar(`s${dia}`, () => semanaDe(dia));
// What the calendar's body shows: the view and its day (the day view) or its Monday (the week).
const claveCuerpo = () => (vistaActual() === 'semana' ? `semana ${semanaDeDia(diaElegido())[0]}` : `dia ${diaElegido()}`);

function cabezaFiestas() {
  let total = 0;
  for (const f of E.fiestas) total += cifras(f).total;
  const n = E.fiestas.length;
  const v = vistaActual();
  const derecha = `${pestanas()}<div class="fi-vistas" role="group" aria-label="Vista">
  <button type="button" class="chip" data-accion="vista-fiestas" data-v="dia" aria-pressed="${v === 'dia'}">Día</button>
  <button type="button" class="chip" data-accion="vista-fiestas" data-v="semana" aria-pressed="${v === 'semana'}">Semana</button>
</div>
<button type="button" class="boton acento" data-accion="nueva-fiesta">${icono('mas', 16)}Nueva fiesta</button>`;
  return cabeza('Fiestas', esc(`${n} cumpleaños apuntados · ${importe(total)} reservados`), derecha);
}

// The parties of each day, in start order.
function porDia() {
  const mapa = new Map();
  for (const f of E.fiestas) {
    const d = String(f.dia ?? '');
    if (!mapa.has(d)) mapa.set(d, []);
    mapa.get(d).push(f);
  }
  for (const l of mapa.values()) l.sort(porHora);
  return mapa;
}

// ---- day view

function tiraDias(dias, elegido) {
  const desde = hoy();
  const botones = [];
  for (let i = 0; i < 14; i++) {
    const d = sumarDias(desde, i);
    const hay = (dias.get(d)?.length ?? 0) > 0;
    botones.push(`<button type="button" class="fi-dia${d === desde ? ' hoy' : ''}" data-accion="dia" data-d="${d}" aria-pressed="${d === elegido}">
  <small>${esc(diaCorto(d))}</small><b>${fechaDe(d).getDate()}</b><i class="fi-punto${hay ? ' hay' : ''}" aria-hidden="true"></i>
</button>`);
  }
  return `<div class="fi-tira" role="group" aria-label="Próximos 14 días">${botones.join('')}</div>`;
}

function pastillasTarjeta(f) {
  const p = [f.origen === 'web' ? '<span class="pastilla marcha">Reservada en tu web</span>' : '<span class="pastilla gris">Por teléfono</span>'];
  const alergias = lista(f.alergias).filter(a => String(a ?? '').trim());
  if (alergias.length) p.push(`<span class="pastilla espera">Alergias: ${alergias.length}</span>`);
  if (f.terminada) p.push('<span class="pastilla gris">Terminada</span>');
  if (f.cancelada) p.push('<span class="pastilla mal">Cancelada</span>');
  if (f.nueva) p.push('<span class="pastilla acento">Nueva</span>');
  return p.join('');
}

function tarjetaFiesta(f, i) {
  const s = sala(f.sala);
  const c = cifras(f);
  const ninos = entero(f.ninos);
  const confirmados = Math.min(entero(f.confirmados), ninos);
  const fraccion = ninos > 0 ? (confirmados / ninos).toFixed(3) : 0;
  return `<button type="button" class="fi-tarjeta entra" style="--sala:${colorDe(s)};--retraso:${i * 50}ms" data-accion="fiesta" data-id="${esc(f.id)}">
  <span class="fi-tarjeta-arriba">
    <span class="fi-tarjeta-textos"><b>${esc(quienDe(f))}</b><small>${esc(`${s.nombre} · ${paqueteLocal(f.paquete).nombre} · ${turnoDe(f.inicio)}`)}</small></span>
    <span class="fi-hora"><b class="cifra">${esc(f.inicio ?? '')}</b><small>${esc(`hasta ${f.fin ?? ''}`)}</small></span>
  </span>
  <span class="fi-cajas">
    <span class="fi-caja"><small>Confirmados</small><b>${confirmados}/${ninos}</b><span class="progreso"><i style="--p:${fraccion}"></i></span></span>
    <span class="fi-caja"><small>Pagado</small><b>${esc(importe(Number(f.pagado) || 0))}</b></span>
    <span class="fi-caja"><small>Pendiente</small>${c.pendiente > 0 ? `<b class="fi-espera">${esc(importe(c.pendiente))}</b>` : '<b class="fi-bien">Nada</b>'}</span>
  </span>
  <span class="fi-pastillas">${pastillasTarjeta(f)}</span>
</button>`;
}

// A month of a busy park holds hundreds of parties; the day view lists the first ones to come and
// the week view shows the rest.
export const MAX_PROXIMAS = 40;

function filaProxima(f) {
  const s = sala(f.sala);
  const c = cifras(f);
  const dia = fechaDe(f.dia);
  let estado;
  if (f.cancelada) estado = '<span class="pastilla gris">Cancelada</span>';
  else if (c.pendiente > 0) estado = `<span class="pastilla espera">${esc(`Faltan ${importe(c.pendiente)}`)}</span>`;
  else estado = '<span class="pastilla bien">Pagada</span>';
  return `<button type="button" class="fi-proxima" data-accion="fiesta" data-id="${esc(f.id)}">
  <span class="fi-insignia" style="--sala:${colorDe(s)}">${dia ? dia.getDate() : '?'}</span>
  <span class="fila-textos"><b>${esc(quienDe(f))}</b><small>${esc(`${diaLargo(f.dia)} · ${f.inicio ?? ''} · ${s.nombre} · ${entero(f.ninos)} niños`)}</small></span>
  <span class="fi-pastillas">${f.origen === 'web' ? '<span class="pastilla marcha">Web</span>' : ''}${estado}</span>
</button>`;
}

function vistaDia() {
  const dias = porDia();
  const elegido = diaElegido();
  const delDia = dias.get(elegido) ?? [];
  const cuerpo = delDia.length
    ? `<div class="fi-tarjetas">${delDia.map(tarjetaFiesta).join('')}</div>`
    : `<div class="fi-vacio"><p>Ese día no hay fiestas todavía.</p><button type="button" class="boton linea" data-accion="nueva-fiesta">${icono('mas', 16)}Apuntar una</button></div>`;
  const proximas = E.fiestas.filter(f => String(f.dia ?? '') > elegido).sort(porDiaYHora);
  const resto = proximas.length - MAX_PROXIMAS;
  const tarjetaProximas = proximas.length
    ? `<section class="tarjeta fi-proximas"><h3 class="tarjeta-titulo">Próximas fiestas</h3>
  <div class="fi-proximas-lista">${proximas.slice(0, MAX_PROXIMAS).map(filaProxima).join('')}</div>
  ${resto > 0 ? `<p class="fi-mas">${esc(`Y ${resto} fiestas más: míralas en la vista de semana.`)}</p>` : ''}
</section>`
    : '';
  return `<div class="fi-cuerpo" data-vista="dia" data-clave="${esc(claveCuerpo())}">
${tiraDias(dias, elegido)}
<h2 class="fi-titulo-dia">${esc(diaLargo(elegido))}</h2>
${cuerpo}
${tarjetaProximas}
</div>`;
}

// ---- week view

const PALABRA_ESTADO = { pagada: 'Pagada', senal: 'Señal pagada', 'sin-senal': 'Sin señal' };

function bloqueSemana(f) {
  const s = sala(f.sala);
  const c = cifras(f);
  const web = f.origen === 'web';
  return `<button type="button" class="fi-bloque ${c.estado}${web ? ' web' : ''}" data-accion="fiesta" data-id="${esc(f.id)}">
  <b class="fi-bloque-hora">${esc(f.inicio ?? '')}</b><span class="fi-bloque-nombre">${esc(nombreDe(f))}</span>
  <small>${esc(`${s.nombre} · ${entero(f.ninos)} niños`)}</small><small class="fi-bloque-estado">${PALABRA_ESTADO[c.estado] ?? ''}${web ? ' · web' : ''}</small>
</button>`;
}

function vistaSemana() {
  const dias = porDia();
  const semana = semanaDeDia(diaElegido());
  const hoyDia = hoy();
  const columnas = semana.map(d => {
    const delDia = dias.get(d) ?? [];
    return `<div class="fi-columna${d === hoyDia ? ' hoy' : ''}">
  <button type="button" class="fi-columna-cab" data-accion="dia-semana" data-d="${d}"><small>${esc(diaCorto(d))}</small><b>${fechaDe(d).getDate()}</b></button>
  <div class="fi-columna-fiestas">${delDia.length ? delDia.map(bloqueSemana).join('') : '<span class="fi-libre">Libre</span>'}</div>
</div>`;
  });
  return `<div class="fi-cuerpo" data-vista="semana" data-clave="${esc(claveCuerpo())}">
<div class="fi-semana-barra">
  <button type="button" class="boton-icono" data-accion="dia" data-d="${sumarDias(semana[0], -7)}" aria-label="Semana anterior" title="Semana anterior">←</button>
  <b>${esc(`${diaMes(semana[0])} – ${diaMes(semana[6])}`)}</b>
  <button type="button" class="boton-icono" data-accion="dia" data-d="${sumarDias(semana[0], 7)}" aria-label="Semana siguiente" title="Semana siguiente">→</button>
</div>
<div class="fi-semana-caja"><div class="fi-semana">${columnas.join('')}</div></div>
<div class="fi-leyenda">
  <span class="fi-ley pagada">Pagada</span><span class="fi-ley senal">Señal pagada, falta el resto</span><span class="fi-ley sin-senal">Sin señal: llamar</span><span class="fi-ley web">Reservada en tu web</span>
</div>
</div>`;
}

export function pintar() {
  // The second tab, camps and workshops, is a screen of its own.
  if (E.fiestasTab === 'campamentos') return pintarCampamentos();
  refrescarHoja();
  return `${cabezaFiestas()}
${vistaActual() === 'semana' ? vistaSemana() : vistaDia()}`;
}

// A repaint in place: the heading and the calendar are built again and patched only where they
// differ, so a week of hundreds of parties costs the browser only what changed.
const construidoCon = new WeakMap();

function ponerParte(el, html) {
  if (construidoCon.get(el) === html) return;
  const puesto = parchear(el, html);
  if (puesto) construidoCon.set(puesto, html);
}

export function actualizar(vista) {
  if (E.fiestasTab === 'campamentos') return false;
  const cab = vista.querySelector(':scope > .cabeza');
  const cuerpo = vista.querySelector(':scope > .fi-cuerpo');
  if (!cab || !cuerpo || vista.children.length !== 2) return false;
  // Another week or day: nearly every node differs, and painting it whole costs less than
  // comparing it node by node.
  if (cuerpo.dataset.clave !== claveCuerpo()) return false;
  refrescarHoja();
  ponerParte(cab, cabezaFiestas());
  ponerParte(cuerpo, vistaActual() === 'semana' ? vistaSemana() : vistaDia());
  return true;
}

// ---------------------------------------------------------------------------------------------
// The party sheet

const filaHoja = (izquierda, derecha) => `<div class="fi-fila"><span>${izquierda}</span><span>${derecha}</span></div>`;

const ESTADO_WEB = {
  'esperando-pago': '<span class="pastilla espera">Pago de la señal sin terminar</span>',
  pagada: '<span class="pastilla bien">Señal pagada online</span>',
};

function cajaWeb(f) {
  if (f.origen !== 'web' || !f.numero) return '';
  const correo = String(f.email ?? '').trim();
  return `<section class="tarjeta fi-web"><h3 class="tarjeta-titulo">Reserva web</h3>
  <div class="fi-web-fila"><code>${esc(f.numero)}</code>${caducadaSinPagar(f) ? '<span class="pastilla gris">Caducada sin pagar la señal: llamar</span>' : ESTADO_WEB[f.estadoWeb] ?? '<span class="pastilla gris">Sin señal: llamar</span>'}</div>
  ${correo ? `<p class="fi-nota">${esc(correo)}</p>` : ''}
</section>`;
}

// When a payment was taken, or null for one paid before the list was kept.
const momentoDePago = p => (p?.en != null && Number.isFinite(Number(p.en)) ? Number(p.en) : null);

function lineaPago(p) {
  const en = momentoDePago(p);
  const partes = [en != null ? momento(en) : String(p?.nota || 'Antes')];
  if (p?.metodo) partes.push(String(p.metodo));
  if (p?.quien) partes.push(String(p.quien));
  const prueba = p?.prueba ? ' <span class="pastilla espera">prueba</span>' : '';
  return filaHoja(`${esc(partes.join(' · '))}${prueba}`, `<b>${esc(importe(Math.round(Number(p?.importe) || 0)))}</b>`);
}

function htmlHoja(f) {
  const s = sala(f.sala);
  const paq = paqueteLocal(f.paquete);
  const c = cifras(f);
  const ninos = entero(f.ninos);
  const semi = entero(f.semi);
  const confirmados = Math.min(entero(f.confirmados), ninos);
  const alergias = lista(f.alergias).map(a => String(a ?? '').trim()).filter(Boolean);
  const tel = String(telDe(f) ?? '').trim();
  // In the order they were taken, those without a time first: two devices' payments reach the
  // record in the order each one synced, so a cash payment still queued offline can land after a
  // later online one.
  const pagos = [...pagosDe(f)].sort((a, b) => (momentoDePago(a) ?? 0) - (momentoDePago(b) ?? 0));
  const extras = Number(f.extras) || 0;

  const filas = [
    filaHoja('Familia', esc(`${tutorDe(f) || '—'}${tel ? ` · ${tel}` : ''}`)),
    filaHoja('Tarifa', esc(`${paq.nombre} · ${importe(c.precio)}`)),
    paq.incluye ? filaHoja('Incluye', esc(paq.incluye)) : '',
    filaHoja('Tarta', esc(f.tarta || '—')),
    filaHoja('Niños', esc(`${ninos}${semi ? ` + ${semi} media tarifa` : ''}`)),
    extras ? filaHoja('Extras de cafetería', esc(importe(extras))) : '',
  ].join('');

  const tareas = lista(f.tareas).filter(Array.isArray).map((t, i) => {
    const hecha = !!t[1];
    const texto = t[0];
    return `<button type="button" class="fi-tarea${hecha ? ' hecha' : ''}" data-accion="tarea" data-id="${esc(f.id)}" data-i="${i}" aria-pressed="${hecha}">
  <span class="marca" aria-hidden="true"></span><span>${esc(texto ?? '')}</span>
</button>`;
  });

  const enlace = f.enlacePago && c.pendiente > 0
    ? `<p class="fi-nota">${esc(`Enlace de pago enviado · ${importe(Number(f.enlacePago.importe) || 0)} · se marca pagado solo cuando paguen.`)}</p>`
    : '';
  const botones = c.pendiente > 0
    ? `<div class="fi-pie-botones">
  <button type="button" class="boton linea" data-accion="pedir-pago" data-id="${esc(f.id)}">${icono('whatsapp', 16)}Enlace de pago</button>
  <button type="button" class="boton acento" data-accion="cobrar-fiesta" data-id="${esc(f.id)}">${esc(`Cobrar ${importe(c.pendiente)}`)}</button>
</div>`
    : `<button type="button" class="boton linea grande ancho" data-accion="cerrar-panel">${icono('ok', 18)}Todo pagado</button>`;

  return `${cabPanel(quienDe(f), `${diaLargo(f.dia)} · ${turnoDe(f.inicio)} · ${f.inicio ?? ''}–${f.fin ?? ''} · ${s.nombre}`)}
<div class="panel-cuerpo fi-hoja" data-hoja-fiesta="${esc(f.id)}">
${cajaWeb(f)}
<button type="button" class="boton linea" data-accion="editar-fiesta" data-id="${esc(f.id)}">Editar la ficha</button>
${alergias.length ? `<div class="alerta mal" role="note">${icono('aviso', 20)}<div><b>Alergias</b><br>${esc(alergias.join(' · '))}</div></div>` : ''}
<section class="tarjeta fi-filas">${filas}</section>
${String(f.bar ?? '').trim() ? `<section class="tarjeta fi-bar"><h3 class="tarjeta-titulo">Para el bar</h3><p>${esc(f.bar)}</p></section>` : ''}
${String(f.notas ?? '').trim() ? `<section class="tarjeta"><h3 class="tarjeta-titulo">Observaciones</h3><p class="fi-texto">${esc(f.notas)}</p></section>` : ''}
<section class="tarjeta fi-pagos"><h3 class="tarjeta-titulo">Pagos a cuenta</h3>
  ${pagos.length ? pagos.map(lineaPago).join('') : '<p class="fi-nota">Todavía no hay ningún pago.</p>'}
  ${c.pendiente > 0 ? `<button type="button" class="boton linea ancho" data-accion="pago-cuenta" data-id="${esc(f.id)}">Apuntar un pago a cuenta</button>` : ''}
</section>
<section class="tarjeta fi-invitados"><h3 class="tarjeta-titulo"><span>Invitados</span><span class="pastilla gris">${esc(`${confirmados} de ${ninos} confirman`)}</span></h3>
  <div class="fi-contador"><span>Confirmados</span>
    <button type="button" class="boton-icono" data-accion="confirmados" data-id="${esc(f.id)}" data-d="-1" aria-label="Uno menos" title="Uno menos">−</button>
    <b class="cifra">${confirmados}</b>
    <button type="button" class="boton-icono" data-accion="confirmados" data-id="${esc(f.id)}" data-d="1" aria-label="Uno más" title="Uno más">+</button>
  </div>
  <p class="fi-nota">Manda la invitación a la familia: le llega por WhatsApp con el día, la hora y la dirección, lista para reenviar a los invitados.</p>
  <button type="button" class="boton linea ancho" data-accion="invitacion-wa" data-id="${esc(f.id)}">${icono('whatsapp', 16)}Mandar la invitación</button>
</section>
<section class="tarjeta fi-tareas"><h3 class="tarjeta-titulo">Preparativos</h3>${tareas.join('') || '<p class="fi-nota">Sin preparativos apuntados.</p>'}</section>
</div>
<div class="panel-pie fi-pie">
  ${filaHoja('Total de la fiesta', esc(importe(c.total)))}
  ${filaHoja('Pagado', esc(importe(Number(f.pagado) || 0)))}
  <div class="cobro-total"><span>Pendiente</span><b class="cifra ${c.pendiente > 0 ? 'fi-espera' : 'fi-bien'}">${esc(importe(c.pendiente))}</b></div>
  ${enlace}
  ${botones}
</div>`;
}

// The panel's parts brought up to `html`, touching only what differs (focus and scroll stay).
function parchearPanel(html) {
  const panel = document.getElementById('panel');
  const plantilla = document.createElement('template');
  plantilla.innerHTML = html.trim();
  const nuevos = [...plantilla.content.children];
  const viejos = [...panel.children];
  if (nuevos.length !== viejos.length) {
    panel.replaceChildren(...nuevos);
    return;
  }
  nuevos.forEach((n, i) => parchear(viejos[i], n.outerHTML));
}

export function abrirFiesta(id) {
  const f = fiestaPorId(id);
  if (!f) return false;
  FICHA = null;
  salidaFiesta = null;
  // A web booking nobody had opened: seen now, here and on every device.
  if (f.nueva) {
    delete f.nueva;
    guardar();
    repintar();
  }
  const html = htmlHoja(f);
  if (panelAbierto() && document.querySelector(`#panel > [data-hoja-fiesta="${CSS.escape(String(f.id))}"]`)) parchearPanel(html);
  else abrirPanel(html);
  return true;
}

// A party changed while its sheet is open (another device, the server recording an online
// payment): the sheet follows it at the next repaint.
function refrescarHoja() {
  if (!panelAbierto()) return;
  const cuerpo = document.querySelector('#panel > [data-hoja-fiesta]');
  const f = cuerpo && fiestaPorId(cuerpo.dataset.hojaFiesta);
  if (f) parchearPanel(htmlHoja(f));
}

// The invitation for the guests, four lines.
export function textoInvitacion(f) {
  const nombres = cumpleaneros(f).filter(c => String(c.nombre ?? '').trim());
  const cumple = cumpleDe(f);
  const quien = nombres.length > 1 ? `${cumple} cumplen años` : `${cumple} cumple ${entero(f.edad ?? nombres[0]?.edad)} años`;
  const p = D.parque;
  const donde = [p.direccion, p.ciudad, p.nombre].map(x => String(x ?? '').trim()).find(Boolean) ?? '';
  return [
    `🎉 ¡${quien} y lo celebramos en ${p.nombre ?? ''}!`,
    `📅 ${diaLargo(f.dia)}, de ${f.inicio ?? ''} a ${f.fin ?? ''}`,
    `📍 ${donde}`,
    'Confirma tu asistencia y dinos si tiene alguna alergia. ¡Te esperamos!',
  ].join('\n');
}

// ---------------------------------------------------------------------------------------------
// The booking form. `FICHA` is the draft as typed (null with no form open).

let FICHA = null;

const TAREAS_NUEVAS = ['Enviar invitaciones', 'Pedir tarta', 'Decoración'];

function fichaNueva() {
  const primero = CAT.paquetes[0]?.id ?? null;
  return {
    id: null,
    cumpleaneros: [{ nombre: '', edad: 6 }],
    dia: diaElegido(),
    inicio: '17:00',
    fin: '19:00',
    sala: CAT.salas[0]?.id ?? '',
    ninos: 12,
    semi: 0,
    confirmados: 0,
    paquete: primero === null ? null : tarifaPara(CAT.paquetes, primero, 12),
    tutor: '',
    tel: '',
    bar: '',
    notas: '',
    alergias: '',
    senal: '50',
    metodo: 'tarjeta',
  };
}

function fichaDe(f) {
  return {
    id: f.id,
    cumpleaneros: cumpleaneros(f).map(c => ({ nombre: String(c.nombre ?? ''), edad: entero(c.edad) })),
    dia: String(f.dia ?? ''),
    inicio: String(f.inicio ?? ''),
    fin: String(f.fin ?? ''),
    sala: f.sala ?? '',
    ninos: entero(f.ninos),
    semi: entero(f.semi),
    confirmados: entero(f.confirmados),
    paquete: f.paquete ?? null,
    tutor: String(tutorDe(f) ?? ''),
    tel: String(f.tel ?? ''),
    bar: String(f.bar ?? ''),
    notas: String(f.notas ?? ''),
    alergias: lista(f.alergias).join(' · '),
  };
}

const nombreQuitar = c => `Quitar a ${String(c.nombre ?? '').trim() || 'este niño'}`;

function filaCumpleanero(c, i, varios) {
  return `<div class="fi-cumpleanero" data-i="${i}">
  <label class="campo"><span>Nombre</span><input id="ff-c${i}-nombre" data-ficha="c${i}:nombre" value="${esc(c.nombre)}" placeholder="Ej.: Carla" autocomplete="off"></label>
  <label class="campo fi-edad"><span>Cumple</span><input id="ff-c${i}-edad" data-ficha="c${i}:edad" type="number" inputmode="numeric" min="0" step="1" value="${entero(c.edad)}"></label>
  ${varios ? `<button type="button" class="boton-icono fi-quitar" data-accion="ficha-quitar" data-i="${i}" aria-label="${esc(nombreQuitar(c))}" title="${esc(nombreQuitar(c))}">${icono('cerrar', 16)}</button>` : ''}
</div>`;
}

// "110,00 € + 10,90 €/niño · mín. 10 · desde 11 hasta 20 niños"
function resumenPaquete(p) {
  const fijo = Number(p.fijo) || 0;
  const precio = Number(p.precio) || 0;
  let t = fijo ? importe(fijo) : '';
  if (precio || !fijo) t += `${t ? ' + ' : ''}${importe(precio)}/niño`;
  if (Number(p.minimo) > 0) t += ` · mín. ${entero(p.minimo)}`;
  const desde = entero(p.desde);
  const hasta = entero(p.hasta);
  if (desde && hasta) t += ` · desde ${desde} hasta ${hasta} niños`;
  else if (desde) t += ` · desde ${desde} niños`;
  else if (hasta) t += ` · hasta ${hasta} niños`;
  return t;
}

function botonesTarifa() {
  return CAT.paquetes.map(p => `<button type="button" class="fi-paquete" data-accion="ficha-tarifa" data-p="${esc(p.id)}" aria-pressed="${p.id === FICHA.paquete}">
  <b>${esc(p.nombre)}</b><small>${esc(resumenPaquete(p))}</small>
</button>`).join('');
}

const precioFicha = () => precioFiesta({ ninos: FICHA.ninos, semi: FICHA.semi }, paqueteDeLista(FICHA.paquete));

function opcionesSala() {
  const opciones = CAT.salas.map(s => {
    const cap = entero(s.capacidad);
    return `<option value="${esc(s.id)}"${s.id === FICHA.sala ? ' selected' : ''}>${esc(cap ? `${s.nombre} · hasta ${cap} niños` : s.nombre)}</option>`;
  });
  // A party whose room was deleted keeps it until another one is chosen.
  if (FICHA.sala && !CAT.salas.some(s => s.id === FICHA.sala)) opciones.unshift(`<option value="${esc(FICHA.sala)}" selected>Sala borrada</option>`);
  return opciones.join('');
}

function paso(n, titulo, contenido, extra = '') {
  return `<section class="fi-paso"><h3><span class="fi-num">${n}</span><span>${titulo}</span>${extra}</h3>${contenido}</section>`;
}

function htmlFormulario() {
  const nueva = FICHA.id == null;
  const varios = FICHA.cumpleaneros.length > 1;
  const campo = (clave, etiqueta, atributos = '', valor = FICHA[clave]) => `<label class="campo"><span>${etiqueta}</span><input id="ff-${clave}" data-ficha="${clave}" value="${esc(valor ?? '')}" autocomplete="off" ${atributos}></label>`;
  const pasos = [
    paso(1, 'Quién celebra', `<div class="fi-cumpleaneros">${FICHA.cumpleaneros.map((c, i) => filaCumpleanero(c, i, varios)).join('')}</div>
  <button type="button" class="boton linea pequeno" data-accion="ficha-otro">${icono('mas', 16)}Otro cumpleañero</button>`),
    paso(2, 'Cuándo y dónde', `<div class="fi-rejilla">
  ${campo('dia', 'Día', 'type="date"')}
  ${campo('inicio', 'Empieza', 'type="time"')}
  ${campo('fin', 'Termina', 'type="time"')}
  <label class="campo"><span>Sala</span><select id="ff-sala" data-ficha="sala">${opcionesSala()}</select></label>
</div>`, `<span class="pastilla gris" data-ficha-turno>${esc(turnoDe(FICHA.inicio))}</span>`),
    paso(3, 'Invitados', `<div class="fi-rejilla fi-tres">
  ${campo('ninos', 'Niños', 'type="number" inputmode="numeric" min="1" step="1"')}
  ${campo('semi', 'Media tarifa', 'type="number" inputmode="numeric" min="0" step="1"')}
  ${campo('confirmados', 'Confirmados', 'type="number" inputmode="numeric" min="0" step="1"')}
</div>`),
    paso(4, 'Tarifa', `<div class="fi-paquetes" data-ficha-paquetes>${botonesTarifa()}</div>`, '<small class="fi-pista">cambia sola con los niños</small>'),
    paso(5, 'La familia', `<div class="fi-rejilla">
  ${campo('tutor', 'Madre, padre o tutor', 'placeholder="Nombre"')}
  ${campo('tel', 'Móvil', 'type="tel" inputmode="tel" placeholder="Para el WhatsApp"')}
</div>`),
  ];
  if (nueva) {
    pasos.push(paso(6, 'Señal (pago a cuenta)', `<div class="fi-rejilla">
  ${campo('senal', 'Importe (€)', 'inputmode="decimal" placeholder="0,00"')}
  <label class="campo"><span>Pagada con</span><select id="ff-metodo" data-ficha="metodo">${[['tarjeta', 'Tarjeta'], ['efectivo', 'Efectivo'], ['bizum', 'Bizum']]
    .map(([m, t]) => `<option value="${m}"${FICHA.metodo === m ? ' selected' : ''}>${t}</option>`).join('')}</select></label>
</div>`));
  }
  const n = nueva ? 7 : 6;
  pasos.push(paso(n, 'Para el bar', `<label class="campo"><textarea id="ff-bar" data-ficha="bar" rows="2" placeholder="Ej.: 18 zumos, tarta a las 18:15, 2 menús sin gluten">${esc(FICHA.bar)}</textarea></label>`));
  pasos.push(paso(n + 1, 'Alergias y observaciones', `<label class="campo"><span>Alergias</span><textarea id="ff-alergias" data-ficha="alergias" rows="1" placeholder="Ninguna por ahora">${esc(FICHA.alergias)}</textarea></label>
  <label class="campo"><textarea id="ff-notas" data-ficha="notas" rows="2" placeholder="Lo que haga falta recordar">${esc(FICHA.notas)}</textarea></label>`));
  return `${cabPanel(nueva ? 'Nueva fiesta' : 'Editar la fiesta', 'En el orden en que lo preguntas por teléfono. La tarifa y el total salen solos.')}
<div class="panel-cuerpo fi-formulario" data-formulario-fiesta>
${pasos.join('\n')}
</div>
<div class="panel-pie cobro-pie">
  <div class="cobro-total"><span>Total de la fiesta</span><b class="cifra" data-ficha-total>${esc(importe(precioFicha()))}</b></div>
  <button type="button" class="boton acento grande ancho" data-accion="guardar-fiesta">${nueva ? 'Guardar fiesta' : 'Guardar cambios'}</button>
</div>`;
}

function pintarFormulario() {
  if (!FICHA) return;
  const cuerpo = document.querySelector('#panel .fi-formulario');
  const desplazado = cuerpo ? cuerpo.scrollTop : 0;
  abrirPanel(htmlFormulario());
  const nuevo = document.querySelector('#panel .fi-formulario');
  if (nuevo && desplazado) nuevo.scrollTop = desplazado;
}

export function abrirFormulario(id = null) {
  const f = id == null ? null : fiestaPorId(id);
  if (id != null && !f) return;
  salidaFiesta = null;
  FICHA = f ? fichaDe(f) : fichaNueva();
  pintarFormulario();
}

// The form's parts that follow the typing, without touching the fields.
function ponerTotalFicha() {
  const t = document.querySelector('#panel [data-ficha-total]');
  if (t) t.textContent = importe(precioFicha());
}

function ponerPaquetes() {
  const caja = document.querySelector('#panel [data-ficha-paquetes]');
  if (caja) caja.innerHTML = botonesTarifa();
}

const TEXTOS_FICHA = new Set(['dia', 'inicio', 'fin', 'sala', 'tutor', 'tel', 'bar', 'notas', 'alergias', 'senal', 'metodo']);

function alEscribirFicha(el) {
  if (!FICHA || !el.closest('[data-formulario-fiesta]')) return;
  const clave = el.dataset.ficha;
  const nino = /^c(\d+):(nombre|edad)$/.exec(clave);
  if (nino) {
    const c = FICHA.cumpleaneros[Number(nino[1])];
    if (!c) return;
    if (nino[2] === 'nombre') {
      c.nombre = el.value;
      const quitar = el.closest('.fi-cumpleanero')?.querySelector('.fi-quitar');
      if (quitar) {
        quitar.setAttribute('aria-label', nombreQuitar(c));
        quitar.title = nombreQuitar(c);
      }
    } else {
      c.edad = entero(el.value);
    }
  } else if (clave === 'ninos' || clave === 'semi' || clave === 'confirmados') {
    FICHA[clave] = entero(el.value);
    if (clave === 'ninos' && FICHA.paquete != null) {
      const aplica = tarifaPara(CAT.paquetes, FICHA.paquete, FICHA.ninos);
      if (aplica !== FICHA.paquete) {
        FICHA.paquete = aplica;
        ponerPaquetes();
      }
    }
  } else if (TEXTOS_FICHA.has(clave)) {
    FICHA[clave] = el.value;
    if (clave === 'inicio') {
      const pastilla = document.querySelector('#panel [data-ficha-turno]');
      if (pastilla) pastilla.textContent = turnoDe(FICHA.inicio);
    }
  }
  ponerTotalFicha();
}

// "Lucas · frutos secos\nhuevo" → ["Lucas", "frutos secos", "huevo"]
export const partirAlergias = texto => String(texto ?? '').split(/[·\r\n]+/).map(s => s.trim()).filter(Boolean);

// The party a draft would clash with: another one (any other id, not cancelled, which occupies no
// room) in the same room on the same day whose time overlaps; touching ends don't overlap.
export function choqueDeSala(borrador) {
  return E.fiestas.find(o => String(o.id) !== String(borrador.id ?? '') && !o.cancelada
    && o.dia === borrador.dia && o.sala === borrador.sala
    && String(o.inicio ?? '') < borrador.fin && borrador.inicio < String(o.fin ?? '')) ?? null;
}

function guardarFiesta() {
  if (!FICHA) return;
  const nombres = FICHA.cumpleaneros
    .filter(c => String(c.nombre ?? '').trim())
    .map(c => ({ nombre: String(c.nombre).trim(), edad: entero(c.edad) }));
  const dia = String(FICHA.dia ?? '').trim();
  const inicio = String(FICHA.inicio ?? '').trim();
  const fin = String(FICHA.fin ?? '').trim();
  const ninos = entero(FICHA.ninos);
  let fallo = null;
  if (!nombres.length) {
    document.getElementById('ff-c0-nombre')?.focus();
    fallo = 'Falta el nombre del cumpleañero';
  } else if (!fechaDe(dia)) fallo = 'Falta el día';
  else if (!inicio) fallo = 'Falta la hora de inicio';
  else if (!(fin > inicio)) fallo = 'La hora de fin tiene que ser después del inicio';
  else if (!CAT.salas.length) fallo = 'Primero apunta una sala en Ajustes → Salas y paquetes';
  else if (ninos < 1) fallo = '¿Cuántos niños vienen?';
  if (!fallo) {
    const otra = choqueDeSala({ id: FICHA.id, dia, sala: FICHA.sala, inicio, fin });
    if (otra) fallo = `Esa sala ya tiene la fiesta de ${cumpleDe(otra)} de ${otra.inicio ?? ''} a ${otra.fin ?? ''}`;
  }
  if (fallo) {
    avisar(fallo);
    return;
  }
  const cumple = nombreFiesta({ cumpleaneros: nombres });
  const campos = {
    cumpleaneros: nombres,
    cumple,
    edad: nombres[0].edad,
    dia,
    inicio,
    fin,
    sala: FICHA.sala,
    paquete: FICHA.paquete,
    ninos,
    semi: entero(FICHA.semi),
    confirmados: Math.min(ninos, entero(FICHA.confirmados)),
    tel: String(FICHA.tel ?? '').trim(),
    bar: String(FICHA.bar ?? '').trim(),
    notas: String(FICHA.notas ?? '').trim(),
    alergias: partirAlergias(FICHA.alergias),
  };
  const tutor = String(FICHA.tutor ?? '').trim();

  if (FICHA.id != null) {
    const f = fiestaPorId(FICHA.id);
    if (!f) {
      avisar('Esa fiesta ya no existe.');
      return;
    }
    Object.assign(f, campos);
    if (!f.familia && tutor) f.tutor = tutor;
    FICHA = null;
    E.diaFiestas = dia;
    repintar();
    abrirFiesta(f.id);
    avisar('Fiesta guardada');
    return;
  }

  // A new party, with the deposit taken now. The deposit can't be more than the party costs.
  const senal = Math.max(0, centimos(String(FICHA.senal ?? '')) ?? 0);
  const motivo = comprobarSenal(campos, paqueteDeLista(campos.paquete), senal);
  if (motivo) {
    avisar(motivo);
    document.getElementById('ff-senal')?.focus();
    return;
  }
  if (senal > 0 && !puedeCobrar()) {
    avisar('Tu turno no cobra. Avisa a caja para que cobre.');
    return;
  }
  const f = {
    id: `c${Date.now()}`,
    ...campos,
    familia: null,
    tutor: tutor || 'Sin datos',
    tarta: 'Por decidir',
    tareas: TAREAS_NUEVAS.map(t => [t, false]),
    extras: 0,
    pagado: 0,
    pagos: [],
    origen: 'teléfono',
  };
  if (senal > 0) {
    const metodo = ['tarjeta', 'efectivo', 'bizum'].includes(FICHA.metodo) ? FICHA.metodo : 'tarjeta';
    const venta = nuevaVenta({ total: senal, metodo, modulo: 'Fiestas', quien: `Señal ${cumple}` });
    anotarPago(f, { en: venta.hora, metodo: venta.metodo, importe: senal, quien: venta.cajero, nota: 'Señal' });
  }
  E.fiestas.push(f);
  E.diaFiestas = dia;
  FICHA = null;
  cerrarPanel();
  repintar();
  avisar(`Fiesta de ${cumple} guardada`);
}

// ---------------------------------------------------------------------------------------------
// Payments on account

// "78,00": cents as typed euros, with no thousands point (which a typed amount never carries).
const eurosTecleados = c => `${Math.floor(c / 100)},${dos(c % 100)}`;

function abrirPagoACuenta(id) {
  const f = fiestaPorId(id);
  if (!f) return;
  FICHA = null;
  salidaFiesta = null;
  const c = cifras(f);
  abrirPanel(`${cabPanel(`Pago a cuenta · ${cumpleDe(f)}`, `Total ${importe(c.total)} · pagado ${importe(Number(f.pagado) || 0)} · faltan ${importe(c.pendiente)}`)}
<div class="panel-cuerpo fi-a-cuenta" data-pago-cuenta="${esc(f.id)}">
  <label class="campo"><span>Importe (€)</span><input id="pc-importe" inputmode="decimal" autocomplete="off" placeholder="0,00" value="${esc(eurosTecleados(c.pendiente))}"></label>
  <div class="fi-metodos" role="group" aria-label="Forma de pago">${[['efectivo', 'Efectivo'], ['tarjeta', 'Tarjeta'], ['bizum', 'Bizum']]
    .map(([m, t], i) => `<button type="button" class="pago-metodo" data-accion="pc-metodo" data-m="${m}" aria-pressed="${i === 0}">${icono(m, 18)}<span>${t}</span></button>`).join('')}</div>
</div>
<div class="panel-pie">
  <button type="button" class="boton linea grande" data-accion="fiesta" data-id="${esc(f.id)}">Volver</button>
  ${puedeCobrar()
    ? `<button type="button" class="boton acento grande ancho" data-accion="pc-guardar" data-id="${esc(f.id)}">Apuntar pago</button>`
    : `<div class="alerta mal pago-sin-cobrar" role="note">${icono('candado', 20)}<div><b>Tu turno no cobra</b><br>Avisa a caja para que cobre.</div></div>`}
</div>`);
  if (conRaton()) setTimeout(() => document.getElementById('pc-importe')?.select(), 300);
}

function guardarPagoACuenta(id) {
  const f = fiestaPorId(id);
  if (!f || !puedeCobrar()) return;
  const campo = document.getElementById('pc-importe');
  const cantidad = Math.max(0, centimos(String(campo?.value ?? '')) ?? 0);
  const motivo = comprobarPagoACuenta(f, CAT.paquetes, cantidad);
  if (motivo) {
    avisar(motivo);
    return;
  }
  const elegido = document.querySelector('#panel [data-accion="pc-metodo"][aria-pressed="true"]')?.dataset.m;
  const metodo = ['efectivo', 'tarjeta', 'bizum'].includes(elegido) ? elegido : 'efectivo';
  const cumple = cumpleDe(f);
  const venta = nuevaVenta({ total: cantidad, metodo, modulo: 'Fiestas', quien: `A cuenta ${cumple}` });
  anotarPago(f, { en: venta.hora, metodo: venta.metodo, importe: cantidad, quien: venta.cajero });
  repintar();
  abrirFiesta(f.id);
  avisar(`${importe(cantidad)} apuntados a la fiesta de ${cumple}`);
}

// ---------------------------------------------------------------------------------------------
// The final charge at the venue: the party's part at 21 % and each café line charged to the
// party at its own rate, as the rules give the lines.

let salidaFiesta = null;

function htmlCobro(f) {
  const c = cifras(f);
  const cobro = cobroFiesta(f, CAT.paquetes);
  const lineas = cobro.lineas.map(l => {
    const cantidad = entero(l.cantidad) || 1;
    return filaHoja(esc(`${cantidad > 1 ? `${cantidad}× ` : ''}${l.nombre ?? ''}`), esc(importe((Number(l.precio) || 0) * cantidad)));
  }).join('');
  return `${cabPanel(`Cobrar la fiesta de ${cumpleDe(f)}`, `Total ${importe(c.total)} · pagado ${importe(Number(f.pagado) || 0)}`)}
<div class="panel-cuerpo fi-cobro" data-cobro-fiesta="${esc(f.id)}">
  ${lineas ? `<section class="tarjeta fi-filas">${lineas}</section>` : ''}
</div>
<div class="panel-pie cobro-pie">
  <div class="cobro-total"><span>Falta</span><b class="cifra">${esc(importe(cobro.total))}</b></div>
  ${cobro.total > 0 ? htmlPago(cobro.total, 'cobrar-fiesta-ya') : '<p class="fi-nota">No falta nada por cobrar.</p>'}
</div>`;
}

function pintarCobro() {
  const f = salidaFiesta && fiestaPorId(salidaFiesta);
  if (!f) return;
  abrirPanel(htmlCobro(f));
  abrirCobro(() => {
    const g = salidaFiesta && fiestaPorId(salidaFiesta);
    return g ? cobroFiesta(g, CAT.paquetes).total : 0;
  }, pintarCobro);
}

function abrirCobroFiesta(id) {
  const f = fiestaPorId(id);
  if (!f) return;
  FICHA = null;
  salidaFiesta = f.id;
  nuevoPago();
  pintarCobro();
}

function cobrarFiesta() {
  const f = salidaFiesta && fiestaPorId(salidaFiesta);
  if (!f || !puedeCobrar()) return;
  const { total, lineas } = cobroFiesta(f, CAT.paquetes);
  if (!(total > 0)) return;
  const est = estadoPago(total);
  if (!est.ok) {
    // The amount may have changed since the panel was painted (a café purchase charged to the
    // party meanwhile): show the amounts of now, with what was typed.
    pintarCobro();
    if (est.texto) avisar(est.texto);
    return;
  }
  const cumple = cumpleDe(f);
  const venta = nuevaVenta({ total, ...datosPago(total), modulo: 'Fiestas', quien: `Fiesta ${cumple}`, lineas });
  anotarPago(f, { en: venta.hora, metodo: venta.metodo, importe: total, quien: venta.cajero });
  salidaFiesta = null;
  mostrarCobrado(lineas, total, totalTicket(lineas).desglose, venta, `fiesta de ${cumple} pagada`, telDe(f));
  repintar();
}

// ---------------------------------------------------------------------------------------------
// Online payment link

// The payment provider's form in example mode: a sample, nobody pays through it.
export const ENLACE_DE_MUESTRA = 'https://checkout.stripe.com/c/pay/cs_test_ejemplo_quelmo';

const primerNombre = t => String(t ?? '').trim().split(/\s+/)[0] || '';

// Reopens the sheet when it was showing (or another panel of this party): a link asked for from
// another screen leaves that screen as it was.
function reabrirHoja(id) {
  if (document.querySelector(`#panel > [data-hoja-fiesta="${CSS.escape(String(id))}"]`)) abrirFiesta(id);
}

export async function pedirPago(id) {
  const f = fiestaPorId(id);
  if (!f) return;
  const pendiente = cifras(f).pendiente;
  if (pendiente <= 0) {
    avisar('Esta fiesta ya está pagada');
    return;
  }
  if (sesion.modo !== 'nube') {
    f.enlacePago = { importe: pendiente, url: ENLACE_DE_MUESTRA };
    reabrirHoja(f.id);
    avisar('En el modo ejemplo el enlace es de muestra. Con la cuenta y Stripe conectado, es real.');
    return;
  }
  if (!E.cobros?.listo) {
    ir('ajustes');
    avisar('Primero conecta tus cobros online (Ajustes → Cobros online)');
    return;
  }
  const cumple = cumpleDe(f);
  const parque = D.parque.nombre ?? '';
  avisar('Creando el enlace de pago…');
  let url;
  try {
    const r = await llamarFuncion('crearEnlacePago', { fiesta: f.id, importe: pendiente, concepto: `Fiesta de ${cumple} · ${parque}` });
    url = typeof r?.url === 'string' && /^https?:/i.test(r.url) && direccionAbrible(r.url) ? r.url : null;
    if (!url) throw new Error(TEXTO_NO_SE_HA_PODIDO);
  } catch (e) {
    avisar(e?.message || TEXTO_NO_SE_HA_PODIDO);
    return;
  }
  // The record as it is now: the list may have been replaced by the cloud meanwhile.
  const ahora = fiestaPorId(id);
  if (!ahora) {
    avisar(TEXTOS_FUNCION.no_existe);
    return;
  }
  ahora.enlacePago = { importe: pendiente, url };
  guardar();
  repintar();
  reabrirHoja(ahora.id);
  whatsapp(telDe(ahora), `Hola ${primerNombre(tutorDe(ahora))}, os dejo el enlace para pagar lo que falta de la fiesta de ${cumple} (${importe(pendiente)}) en ${parque}: ${url}\nGracias`);
}

// ---------------------------------------------------------------------------------------------
// Dispatcher tables

// Closing the panel ends the form and the charge; opening another panel of this screen ends them
// too (each opener clears what it replaces).
alCerrarPanel.push(() => {
  FICHA = null;
  salidaFiesta = null;
});

export const acciones = {
  'vista-fiestas': ({ v }) => {
    E.vistaFiestas = v === 'semana' ? 'semana' : 'dia';
    repintar();
  },
  dia: ({ d }) => {
    if (!fechaDe(d)) return;
    E.diaFiestas = d;
    repintar();
  },
  'dia-semana': ({ d }) => {
    if (!fechaDe(d)) return;
    E.diaFiestas = d;
    E.vistaFiestas = 'dia';
    repintar();
  },
  fiesta: ({ id }) => {
    abrirFiesta(id);
  },
  confirmados: ({ id, d }) => {
    const f = fiestaPorId(id);
    if (!f) return;
    const ninos = entero(f.ninos);
    f.confirmados = Math.min(ninos, Math.max(0, Math.min(entero(f.confirmados), ninos) + (Number(d) < 0 ? -1 : 1)));
    abrirFiesta(f.id);
    repintar();
  },
  tarea: ({ id, i }) => {
    const f = fiestaPorId(id);
    const n = Number(i);
    const t = f && lista(f.tareas)[n];
    if (!Array.isArray(t)) return;
    f.tareas = f.tareas.map((x, k) => (k === n ? [x[0], !x[1]] : x));
    abrirFiesta(f.id);
  },
  'invitacion-wa': ({ id }) => {
    const f = fiestaPorId(id);
    if (f) whatsapp(telDe(f), textoInvitacion(f));
  },
  'nueva-fiesta': () => abrirFormulario(null),
  'editar-fiesta': ({ id }) => abrirFormulario(id),
  'ficha-otro': () => {
    if (!FICHA) return;
    FICHA.cumpleaneros.push({ nombre: '', edad: 0 });
    pintarFormulario();
    const i = FICHA.cumpleaneros.length - 1;
    setTimeout(() => document.getElementById(`ff-c${i}-nombre`)?.focus(), 50);
  },
  'ficha-quitar': ({ i }) => {
    const n = Number(i);
    if (!FICHA || FICHA.cumpleaneros.length < 2 || !FICHA.cumpleaneros[n]) return;
    FICHA.cumpleaneros.splice(n, 1);
    pintarFormulario();
  },
  'ficha-tarifa': ({ p }) => {
    if (!FICHA || !paqueteDeLista(p)) return;
    FICHA.paquete = p;
    ponerPaquetes();
    ponerTotalFicha();
  },
  'guardar-fiesta': () => guardarFiesta(),
  'pago-cuenta': ({ id }) => abrirPagoACuenta(id),
  // Marks the pressed way of paying among its siblings (camp payments use it too).
  'pc-metodo': (d, el) => {
    for (const b of el.parentElement?.querySelectorAll(':scope > [data-accion="pc-metodo"]') ?? []) {
      b.setAttribute('aria-pressed', String(b === el));
    }
  },
  'pc-guardar': ({ id }) => guardarPagoACuenta(id),
  'cobrar-fiesta': ({ id }) => abrirCobroFiesta(id),
  'cobrar-fiesta-ya': () => cobrarFiesta(),
  'pedir-pago': ({ id }) => pedirPago(id),
};

// Every field of the booking form, found by its data-ficha mark.
const campoDeFicha = { coincide: el => el.dataset?.ficha !== undefined, manejar: el => alEscribirFicha(el) };
export const escritura = { ficha: campoDeFicha };
export const elecciones = { ficha: campoDeFicha };
