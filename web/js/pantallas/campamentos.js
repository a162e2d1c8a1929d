// Campamentos y talleres: the second tab of the parties section. The camp cards, and in the side
// panel the camp with its enrolled children, the editor, the enrolment form with the family
// picker, the payment on account and the daily attendance list.
//
// Dates, places, what each child owes, attendance and the checks are the camp rules'
// (campamentos.js); payments go through the party payment rule and are recorded as sales of the
// module "Campamentos". A camp or an enrolment is removed only with a second press of its button.
//
// Exported for other screens: pestanas() (the tabs, drawn in both tabs' heading), pintar() (the
// tab), pasarLista(id) and the action `camp-lista` (the counter opens today's list with it), and
// refrescarPanel() for the screens that show a camp in the side panel.
import { D, E, familia, colorFamilia, guardar } from '../estado.js';
import {
  cabeza, esc, avisar, abrirPanel, cabPanel, panelAbierto, alCerrarPanel, conRaton, fechaLarga, iniciales, perezoso,
} from '../util.js';
import { icono } from '../iconos.js';
import { repintar } from '../vista.js';
import { euros } from '../tarifas.js';
import { centimos } from '../negocio.js';
import { puedeCobrar } from '../turnos.js';
import { nuevaVenta } from '../pago.js';
import {
  DIAS_SEM, hoyLocal, diasDe, activos, plazasLibres, hayHoy, pendienteDe, asistencia, cuentas, revisarCampamento,
  comprobarInscripcion, comprobarCobro, diaLista, anotarPago,
} from '../campamentos.js';

const lista = v => (Array.isArray(v) ? v : []);
const dos = n => String(n).padStart(2, '0');

export const campPorId = id => E.campamentos.find(c => String(c?.id) === String(id));
const inscritoDe = (c, iid) => lista(c?.inscritos).find(i => String(i?.id) === String(iid));

// ---------------------------------------------------------------------------------------------
// Days: 'AAAA-MM-DD' read at noon, so a change of clock never moves the date.

const fechaDe = dia => {
  const m = /^(\d{4})-(\d{2})-(\d{2})$/.exec(String(dia ?? ''));
  return m ? new Date(Number(m[1]), Number(m[2]) - 1, Number(m[3]), 12) : null;
};
const MES = perezoso(() => new Intl.DateTimeFormat('es-ES', { month: 'short' }));
// "22 dic"
const diaMes = dia => {
  const f = fechaDe(dia);
  return f ? `${f.getDate()} ${MES().format(f).replace(/\.$/, '')}` : '';
};
// Monday 1 … Sunday 7
const diaSemana = f => ((f.getDay() + 6) % 7) + 1;

// Typed euros with a decimal comma and without ",00": "95", "95,50".
const eurosTecleados = c => {
  const n = Math.max(0, Math.round(Number(c) || 0));
  return n % 100 ? `${Math.floor(n / 100)},${dos(n % 100)}` : String(n / 100);
};
// Euros typed into cents; not a number or negative gives 0.
const centimosDe = texto => Math.max(0, centimos(String(texto ?? '')) ?? 0);
const enteroDe = texto => Math.max(0, Math.trunc(Number(String(texto ?? '').trim())) || 0);

const TIPO = { campamento: 'Campamento', taller: 'Taller' };
const tipoDe = c => (c?.tipo === 'taller' ? 'taller' : 'campamento');

// ---------------------------------------------------------------------------------------------
// The tabs of the parties section

export function pestanas() {
  const t = E.fiestasTab === 'campamentos' ? 'campamentos' : 'cumples';
  return `<div class="fi-pestanas" role="group" aria-label="Fiestas o campamentos">
  <button type="button" class="chip" data-accion="fiestas-tab" data-t="cumples" aria-pressed="${t === 'cumples'}">Cumpleaños</button>
  <button type="button" class="chip" data-accion="fiestas-tab" data-t="campamentos" aria-pressed="${t === 'campamentos'}">Campamentos y talleres</button>
</div>`;
}

// ---------------------------------------------------------------------------------------------
// The side panel follows its camp: a camp or attendance list on show is drawn again when the camp
// changed since (on another device, or from the counter), and only then, so a button armed by a
// first press keeps its state through every other repaint.

let enPanel = null; // { vista: 'camp' | 'lista', id, firma }
const firmaDe = c => `${JSON.stringify(c)}|${E.diaLista ?? ''}`;
alCerrarPanel.push(() => { enPanel = null; });

export function refrescarPanel() {
  if (!enPanel || !panelAbierto()) return;
  const el = document.querySelector('#panel .camp-panel[data-camp], #panel .camp-lista[data-camp]');
  if (!el || el.dataset.camp !== String(enPanel.id)) {
    enPanel = null;
    return;
  }
  const c = campPorId(enPanel.id);
  if (!c || firmaDe(c) === enPanel.firma) return;
  if (enPanel.vista === 'lista') pasarLista(c.id);
  else abrirCamp(c.id);
}

// ---------------------------------------------------------------------------------------------
// The tab

function tarjetaCamp(c, hoy) {
  const libres = plazasLibres(c);
  const plazas = Math.max(0, Number(c.plazas) || 0);
  const n = plazas - libres;
  const cu = cuentas(c);
  const esHoy = hayHoy(c, hoy);
  const letras = lista(c.dias).length ? lista(c.dias) : [1, 2, 3, 4, 5];
  const fechas = `${diaMes(c.inicio)} – ${diaMes(c.fin)} · ${letras.map(d => DIAS_SEM[d - 1]).filter(Boolean).join(' ')}${String(c.horario ?? '').trim() ? ` · ${c.horario}` : ''}`;
  const a = esHoy ? asistencia(c, hoy) : null;
  const fraccion = plazas > 0 ? Math.min(1, n / plazas).toFixed(3) : 0;
  return `<button type="button" class="camp-tarjeta" data-accion="camp" data-id="${esc(c.id)}">
  <span class="fi-pastillas"><span class="pastilla ${tipoDe(c) === 'taller' ? 'marcha' : 'acento'}">${TIPO[tipoDe(c)]}</span>${esHoy ? '<span class="pastilla bien">Hoy</span>' : ''}</span>
  <b class="camp-nombre">${esc(c.nombre ?? '')}</b>
  <small class="camp-fechas">${esc(fechas)}</small>
  <span class="camp-plazas"><span class="progreso"><i style="--p:${fraccion}"></i></span><small>${esc(`${n} de ${plazas} plazas`)}</small></span>
  <span class="camp-cifras">
    <span><small>Precio</small><b>${esc(euros(Math.max(0, Number(c.precio) || 0)))}</b></span>
    <span><small>Cobrado</small><b>${esc(euros(cu.cobrado))}</b></span>
    <span><small>Falta</small>${cu.falta > 0 ? `<b class="fi-espera">${esc(euros(cu.falta))}</b>` : '<b class="fi-bien">Nada</b>'}</span>
  </span>
  ${a ? `<small class="camp-hoy">${esc(`Hoy: ${a.vinieron} de ${a.de} han venido`)}</small>` : ''}
</button>`;
}

export function pintar() {
  refrescarPanel();
  const hoy = hoyLocal();
  const vivos = E.campamentos.filter(c => String(c?.fin ?? '') >= hoy)
    .sort((x, y) => (String(x.inicio ?? '') < String(y.inicio ?? '') ? -1 : String(x.inicio ?? '') > String(y.inicio ?? '') ? 1 : 0));
  const terminados = E.campamentos.length - vivos.length;
  const sub = `${vivos.length} en marcha o por venir${terminados ? ` · ${terminados} terminados` : ''}`;
  const derecha = `${pestanas()}<button type="button" class="boton acento" data-accion="camp-nuevo">${icono('mas', 16)}Nuevo</button>`;
  const cuerpo = vivos.length
    ? `<div class="camp-tarjetas">${vivos.map(c => tarjetaCamp(c, hoy)).join('')}</div>`
    : `<div class="fi-vacio"><p>Todavía no hay campamentos ni talleres.</p><button type="button" class="boton linea" data-accion="camp-nuevo">${icono('mas', 16)}Crear el primero</button></div>`;
  return `${cabeza('Campamentos y talleres', esc(sub), derecha)}
<div class="camp-cuerpo">${cuerpo}</div>`;
}

// ---------------------------------------------------------------------------------------------
// The editor

let CAMP = null; // the draft while the editor is open

function borradorNuevo() {
  const hoy = hoyLocal();
  return { tipo: 'campamento', nombre: '', inicio: hoy, fin: hoy, dias: [1, 2, 3, 4, 5], horario: '9:00 – 14:00', precio: 9000, plazas: 20, inscritos: [] };
}

export function abrirEditarCamp(id) {
  const c = id != null ? campPorId(id) : null;
  if (id != null && !c) return;
  CAMP = c ? JSON.parse(JSON.stringify(c)) : borradorNuevo();
  const dias = lista(CAMP.dias);
  abrirPanel(`${cabPanel(c ? 'Editar' : 'Nuevo campamento o taller')}
<div class="panel-cuerpo camp-editor">
  <div class="fi-pastillas" role="group" aria-label="Tipo">${Object.entries(TIPO)
    .map(([t, nombre]) => `<button type="button" class="chip" data-accion="camp-tipo" data-t="${t}" aria-pressed="${tipoDe(CAMP) === t}">${nombre}</button>`).join('')}</div>
  <label class="campo"><span>Nombre</span><input id="camp-nombre" autocomplete="off" placeholder="Ej.: Campamento de Navidad" value="${esc(CAMP.nombre ?? '')}"></label>
  <div class="camp-dos">
    <label class="campo"><span>Empieza</span><input id="camp-inicio" type="date" value="${esc(CAMP.inicio ?? '')}"></label>
    <label class="campo"><span>Termina</span><input id="camp-fin" type="date" value="${esc(CAMP.fin ?? '')}"></label>
  </div>
  <div class="campo"><span>Qué días de la semana</span><div class="camp-dias" role="group" aria-label="Qué días de la semana">${DIAS_SEM
    .map((l, i) => `<button type="button" class="camp-dia" data-accion="camp-dia" data-d="${i + 1}" aria-pressed="${dias.includes(i + 1)}">${l}</button>`).join('')}</div></div>
  <label class="campo"><span>Horario</span><input id="camp-horario" autocomplete="off" value="${esc(CAMP.horario ?? '')}"></label>
  <div class="camp-dos">
    <label class="campo"><span>Precio (€)</span><input id="camp-precio" inputmode="decimal" autocomplete="off" value="${esc(eurosTecleados(CAMP.precio))}"></label>
    <label class="campo"><span>Plazas</span><input id="camp-plazas" inputmode="numeric" autocomplete="off" value="${esc(String(Math.max(0, Number(CAMP.plazas) || 0)))}"></label>
  </div>
</div>
<div class="panel-pie fi-pie-botones">
  ${c ? `<button type="button" class="boton linea grande" data-accion="camp" data-id="${esc(c.id)}">Volver</button>` : ''}
  <button type="button" class="boton acento grande ancho" data-accion="camp-guardar">Guardar</button>
</div>`);
  if (!c && conRaton()) setTimeout(() => document.getElementById('camp-nombre')?.focus(), 300);
}

const valorDe = id => String(document.getElementById(id)?.value ?? '');

export function guardarCamp() {
  if (!CAMP) return;
  const borrador = {
    ...CAMP,
    nombre: valorDe('camp-nombre').trim(),
    inicio: valorDe('camp-inicio').trim(),
    fin: valorDe('camp-fin').trim(),
    horario: valorDe('camp-horario').trim(),
    precio: centimosDe(valorDe('camp-precio')),
    plazas: enteroDe(valorDe('camp-plazas')),
  };
  // The stored camp may have gained enrolments on another device while the editor was open:
  // what is saved is the editor's fields over the camp as it is now.
  const actual = borrador.id != null ? campPorId(borrador.id) : null;
  if (actual) borrador.inscritos = actual.inscritos;
  const problema = revisarCampamento(borrador);
  if (problema) {
    avisar(problema);
    return;
  }
  if (actual) {
    E.campamentos = E.campamentos.map(c => (c === actual ? borrador : c));
  } else {
    borrador.id = `k${Date.now()}`;
    borrador.inscritos = [];
    E.campamentos.push(borrador);
  }
  CAMP = null;
  guardar();
  repintar();
  abrirCamp(borrador.id);
  avisar('Guardado');
}

// ---------------------------------------------------------------------------------------------
// The camp

const fila = (izquierda, derecha) => `<div class="fi-fila"><span>${izquierda}</span><span>${derecha}</span></div>`;

function lineaInscrito(c, i) {
  const pendiente = pendienteDe(c, i);
  const datos = [String(i.tutor ?? '').trim(), String(i.tel ?? '').trim() ? ` · ${i.tel}` : '', String(i.alergia ?? '').trim() ? ` · ⚠ ${i.alergia}` : ''].join('');
  const edad = Number(i.edad) > 0 ? `, ${Math.trunc(Number(i.edad))} años` : '';
  return `<div class="camp-inscrito">
  <span class="camp-iniciales" style="--fam:${colorFamilia(i.familia)}">${esc(iniciales(i.nino ?? ''))}</span>
  <span class="fila-textos"><b>${esc(`${i.nino ?? ''}${edad}`)}</b>${datos ? `<small>${esc(datos)}</small>` : ''}</span>
  ${pendiente > 0
    ? `<button type="button" class="pastilla espera camp-cobrar" data-accion="camp-cobrar" data-id="${esc(c.id)}" data-i="${esc(i.id)}">${esc(`Cobrar ${euros(pendiente)}`)}</button>`
    : '<span class="pastilla bien">Pagado</span>'}
  <button type="button" class="boton-icono camp-baja" data-accion="camp-baja" data-id="${esc(c.id)}" data-i="${esc(i.id)}" aria-label="${esc(`Dar de baja a ${i.nino ?? ''}`)}" title="${esc(`Dar de baja a ${i.nino ?? ''}`)}">${icono('cerrar', 16)}</button>
</div>`;
}

export function abrirCamp(id) {
  const c = campPorId(id);
  if (!c) return;
  CAMP = null;
  const libres = plazasLibres(c);
  const plazas = Math.max(0, Number(c.plazas) || 0);
  const cu = cuentas(c);
  const act = activos(c);
  const sub = `${TIPO[tipoDe(c)]} · ${diaMes(c.inicio)} – ${diaMes(c.fin)} · ${diasDe(c).length} días${String(c.horario ?? '').trim() ? ` · ${c.horario}` : ''}`;
  abrirPanel(`${cabPanel(String(c.nombre ?? ''), sub)}
<div class="panel-cuerpo camp-panel" data-camp="${esc(c.id)}">
  <section class="tarjeta fi-filas">
    ${fila('Plazas libres', esc(`${libres} de ${plazas}`))}
    ${fila('Cobrado', esc(euros(cu.cobrado)))}
    ${fila('Falta', cu.falta > 0 ? `<b class="fi-espera">${esc(euros(cu.falta))}</b>` : '<b class="fi-bien">Nada</b>')}
  </section>
  <div class="fi-pie-botones">
    ${libres > 0
      ? `<button type="button" class="boton acento" data-accion="camp-inscribir" data-id="${esc(c.id)}">${icono('mas', 16)}Inscribir</button>`
      : '<button type="button" class="boton acento" disabled>Completo</button>'}
    <button type="button" class="boton linea" data-accion="camp-lista" data-id="${esc(c.id)}">${icono('ok', 16)}Pasar lista</button>
  </div>
  <section class="tarjeta camp-inscritos"><h3 class="tarjeta-titulo"><span>Inscritos</span><span class="pastilla gris">${act.length}</span></h3>
    ${act.length ? act.map(i => lineaInscrito(c, i)).join('') : '<p class="fi-nota">Aún no hay nadie inscrito.</p>'}
  </section>
</div>
<div class="panel-pie fi-pie-botones">
  <button type="button" class="boton linea" data-accion="camp-borrar" data-id="${esc(c.id)}">Borrar</button>
  <button type="button" class="boton linea ancho" data-accion="camp-editar" data-id="${esc(c.id)}">Editar fechas, precio o plazas</button>
</div>`);
  enPanel = { vista: 'camp', id: c.id, firma: firmaDe(c) };
}

// A destructive button: the first press only arms it, with a text saying what the second does.
function armado(el, texto) {
  if (el?.dataset?.armado === '1') return true;
  if (el) {
    el.dataset.armado = '1';
    el.textContent = texto;
    el.classList.add('armado');
  }
  return false;
}

function darDeBaja(id, iid, el) {
  const c = campPorId(id);
  const i = inscritoDe(c, iid);
  if (!i || i.baja) return;
  if (!armado(el, `Pulsa otra vez para dar de baja a ${i.nino ?? ''}`)) return;
  i.baja = true;
  guardar();
  repintar();
  abrirCamp(c.id);
  avisar(`${i.nino ?? ''} dado de baja. Si pagó, devuélvelo desde Caja.`);
}

function borrarCamp(id, el) {
  const c = campPorId(id);
  if (!c) return;
  if (!armado(el, 'Pulsa otra vez para borrarlo')) return;
  E.campamentos = E.campamentos.filter(x => x !== c);
  guardar();
  repintar();
  abrirPanel(`${cabPanel('Borrado')}
<div class="panel-cuerpo"><p class="fi-nota">${esc(`${c.nombre ?? ''} ya no está en la lista. Sus cobros siguen en Caja.`)}</p></div>
<div class="panel-pie"><button type="button" class="boton acento grande ancho" data-accion="cerrar-panel">Listo</button></div>`);
  avisar(`${c.nombre ?? ''} borrado`);
}

// ---------------------------------------------------------------------------------------------
// Enrolling

// The family picker's entries: one per child of every family, kept from the last painting so a
// choice names the child it showed even if the families changed since.
let opcionesFamilia = [];

const METODOS = [['efectivo', 'Efectivo'], ['tarjeta', 'Tarjeta'], ['bizum', 'Bizum']];
const botonesMetodo = () => `<div class="fi-metodos" role="group" aria-label="Forma de pago">${METODOS
  .map(([m, t], i) => `<button type="button" class="pago-metodo" data-accion="pc-metodo" data-m="${m}" aria-pressed="${i === 0}">${icono(m, 18)}<span>${t}</span></button>`).join('')}</div>`;
const metodoElegido = () => {
  const m = document.querySelector('#panel [data-accion="pc-metodo"][aria-pressed="true"]')?.dataset.m;
  return METODOS.some(([x]) => x === m) ? m : 'efectivo';
};
const sinCobrar = `<div class="alerta mal pago-sin-cobrar" role="note">${icono('candado', 20)}<div><b>Tu turno no cobra</b><br>Avisa a caja para que cobre.</div></div>`;

export function abrirInscribir(id) {
  const c = campPorId(id);
  if (!c) return;
  const precio = Math.max(0, Number(c.precio) || 0);
  opcionesFamilia = [];
  for (const f of D.familias) {
    for (const n of lista(f?.ninos)) opcionesFamilia.push({ familia: f.id, nino: n, tutor: f.tutor ?? '', tel: f.tel ?? '' });
  }
  const opciones = ['<option value="">— Familia nueva o sin ficha —</option>',
    ...opcionesFamilia.map((o, k) => `<option value="${k}">${esc(`${o.nino?.n ?? ''} · ${o.tutor}`)}</option>`)].join('');
  const cobra = puedeCobrar();
  abrirPanel(`${cabPanel(`Inscribir · ${c.nombre ?? ''}`, `${euros(precio)} · quedan ${plazasLibres(c)} plazas`)}
<div class="panel-cuerpo camp-inscribir" data-camp="${esc(c.id)}">
  <label class="campo"><span>Busca la familia (opcional)</span><select id="ci-familia" data-elige="familia-campamento">${opciones}</select></label>
  <div class="camp-dos">
    <label class="campo"><span>Niño o niña</span><input id="ci-nino" autocomplete="off"></label>
    <label class="campo"><span>Edad</span><input id="ci-edad" inputmode="numeric" autocomplete="off"></label>
  </div>
  <label class="campo"><span>Madre, padre o tutor</span><input id="ci-tutor" autocomplete="off"></label>
  <label class="campo"><span>Móvil</span><input id="ci-tel" inputmode="tel" autocomplete="off"></label>
  <label class="campo"><span>Alergias</span><input id="ci-alergia" autocomplete="off" placeholder="Ninguna"></label>
  ${cobra
    ? `<label class="campo"><span>Paga ahora (€)</span><input id="ci-paga" inputmode="decimal" autocomplete="off" value="${esc(eurosTecleados(precio))}"></label>
  <div class="campo"><span>Con</span>${botonesMetodo()}</div>`
    : sinCobrar}
</div>
<div class="panel-pie fi-pie-botones">
  <button type="button" class="boton linea grande" data-accion="camp" data-id="${esc(c.id)}">Volver</button>
  <button type="button" class="boton acento grande ancho" data-accion="camp-inscribir-ya" data-id="${esc(c.id)}">Inscribir</button>
</div>`);
  if (conRaton()) setTimeout(() => document.getElementById('ci-nino')?.focus(), 300);
}

function elegirFamilia(el) {
  const o = el.value === '' ? null : opcionesFamilia[Number(el.value)];
  if (!o) return;
  const poner = (id, v) => {
    const campo = document.getElementById(id);
    if (campo) campo.value = v;
  };
  const edad = Math.trunc(Number(o.nino?.edad) || 0);
  poner('ci-nino', String(o.nino?.n ?? ''));
  poner('ci-edad', edad > 0 ? String(edad) : '');
  poner('ci-tutor', String(o.tutor));
  poner('ci-tel', String(o.tel));
  poner('ci-alergia', String(o.nino?.alergia ?? ''));
}

// Records the sale and the payment on the enrolment: the same way at enrolment and later.
function cobrar(c, i, importe, metodo) {
  const venta = nuevaVenta({ total: importe, metodo, modulo: 'Campamentos', quien: `${c.nombre ?? ''} · ${i.nino ?? ''}` });
  anotarPago(i, { en: venta.hora, metodo: venta.metodo, importe, quien: venta.cajero });
}

export function inscribir(id) {
  const c = campPorId(id);
  if (!c) return;
  const nino = valorDe('ci-nino').trim();
  const campoPaga = document.getElementById('ci-paga');
  const importe = campoPaga ? centimosDe(campoPaga.value) : 0;
  const motivo = comprobarInscripcion(c, nino, importe);
  if (motivo) {
    avisar(motivo);
    return;
  }
  if (importe > 0 && !puedeCobrar()) return;
  const elegida = valorDe('ci-familia');
  const o = elegida === '' ? null : opcionesFamilia[Number(elegida)];
  const i = {
    id: `i${Date.now()}`,
    nino,
    edad: enteroDe(valorDe('ci-edad')),
    tutor: valorDe('ci-tutor').trim(),
    tel: valorDe('ci-tel').trim(),
    alergia: valorDe('ci-alergia').trim(),
    familia: o && familia(o.familia) ? o.familia : null,
    pagos: [],
    pagado: 0,
    asistencia: {},
  };
  if (importe > 0) cobrar(c, i, importe, metodoElegido());
  c.inscritos = [...lista(c.inscritos), i];
  guardar();
  repintar();
  abrirCamp(c.id);
  avisar(`${nino} inscrito${importe > 0 ? ` · ${euros(importe)} cobrados` : ''}`);
}

// ---------------------------------------------------------------------------------------------
// Payments on account

export function cobrarInscrito(id, iid) {
  const c = campPorId(id);
  const i = inscritoDe(c, iid);
  if (!i) return;
  const pendiente = pendienteDe(c, i);
  abrirPanel(`${cabPanel(`Cobrar · ${i.nino ?? ''}`, `${c.nombre ?? ''} · faltan ${euros(pendiente)}`)}
<div class="panel-cuerpo camp-cobro">
  ${puedeCobrar()
    ? `<label class="campo"><span>Importe (€)</span><input id="cc-importe" inputmode="decimal" autocomplete="off" value="${esc(eurosTecleados(pendiente))}"></label>
  ${botonesMetodo()}`
    : sinCobrar}
</div>
<div class="panel-pie fi-pie-botones">
  <button type="button" class="boton linea grande" data-accion="camp" data-id="${esc(c.id)}">Volver</button>
  ${puedeCobrar() ? `<button type="button" class="boton acento grande ancho" data-accion="camp-cobrar-ya" data-id="${esc(c.id)}" data-i="${esc(i.id)}">Cobrar</button>` : ''}
</div>`);
  if (conRaton()) setTimeout(() => document.getElementById('cc-importe')?.select(), 300);
}

export function cobrarInscritoYa(id, iid) {
  const c = campPorId(id);
  const i = inscritoDe(c, iid);
  if (!i || !puedeCobrar()) return;
  const importe = centimosDe(valorDe('cc-importe'));
  const motivo = comprobarCobro(c, i, importe);
  if (motivo) {
    avisar(motivo);
    return;
  }
  cobrar(c, i, importe, metodoElegido());
  guardar();
  repintar();
  abrirCamp(c.id);
  avisar(`${euros(importe)} cobrados`);
}

// ---------------------------------------------------------------------------------------------
// Attendance

export function pasarLista(id) {
  const c = campPorId(id);
  if (!c) return;
  const dias = diasDe(c);
  const dia = diaLista(c, E.diaLista, hoyLocal());
  const act = activos(c);
  const a = dia ? asistencia(c, dia) : { vinieron: 0, de: act.length };
  const fecha = fechaDe(dia);
  const botonesDia = dias.map(d => {
    const f = fechaDe(d);
    return `<button type="button" class="camp-dia-lista" data-accion="lista-dia" data-id="${esc(c.id)}" data-d="${d}" aria-pressed="${d === dia}"><b>${f.getDate()}</b><small>${DIAS_SEM[diaSemana(f) - 1]}</small></button>`;
  });
  const filas = act.map(i => {
    const vino = !!(dia && i.asistencia && i.asistencia[dia] === true);
    const pendiente = pendienteDe(c, i);
    const alergia = String(i.alergia ?? '').trim();
    return `<button type="button" class="camp-marca" data-accion="lista-marca" data-id="${esc(c.id)}" data-i="${esc(i.id)}" data-d="${esc(dia ?? '')}" aria-pressed="${vino}">
  <span class="marca" aria-hidden="true"></span>
  <span class="fila-textos"><b>${esc(i.nino ?? '')}</b>${alergia ? `<small class="camp-alergia">${icono('aviso', 14)}${esc(alergia)}</small>` : ''}</span>
  ${pendiente > 0 ? `<span class="pastilla espera">${esc(`Debe ${euros(pendiente)}`)}</span>` : ''}
</button>`;
  });
  abrirPanel(`${cabPanel(`Lista · ${c.nombre ?? ''}`, `${fecha ? fechaLarga(fecha) : ''} · ${a.vinieron} de ${a.de}`)}
<div class="panel-cuerpo camp-lista" data-camp="${esc(c.id)}">
  <div class="camp-dias-lista" role="group" aria-label="Día">${botonesDia.join('')}</div>
  <div class="camp-marcas">${filas.length ? filas.join('') : '<p class="fi-nota">Aún no hay nadie inscrito.</p>'}</div>
</div>
<div class="panel-pie"><button type="button" class="boton linea grande ancho" data-accion="camp" data-id="${esc(c.id)}">Volver</button></div>`);
  enPanel = { vista: 'lista', id: c.id, firma: firmaDe(c) };
  // A camp of many days: the shown day in view within the row.
  document.querySelector('#panel .camp-dia-lista[aria-pressed="true"]')?.scrollIntoView({ block: 'nearest', inline: 'center' });
}

function marcar(id, iid, d) {
  const c = campPorId(id);
  const i = inscritoDe(c, iid);
  if (!i || !diasDe(c).includes(d)) return;
  const asist = i.asistencia && typeof i.asistencia === 'object' && !Array.isArray(i.asistencia) ? { ...i.asistencia } : {};
  if (asist[d] === true) delete asist[d];
  else asist[d] = true;
  i.asistencia = asist;
  E.diaLista = d;
  guardar();
  repintar();
  pasarLista(c.id);
}

// ---------------------------------------------------------------------------------------------
// Dispatcher tables

export const acciones = {
  'fiestas-tab': ({ t }) => {
    E.fiestasTab = t === 'campamentos' ? 'campamentos' : 'cumples';
    repintar();
  },
  'camp-nuevo': () => abrirEditarCamp(null),
  'camp-editar': ({ id }) => abrirEditarCamp(id),
  camp: ({ id }) => abrirCamp(id),
  'camp-inscribir': ({ id }) => abrirInscribir(id),
  'camp-inscribir-ya': ({ id }) => inscribir(id),
  'camp-lista': ({ id }) => {
    E.diaLista = null;
    pasarLista(id);
  },
  'camp-tipo': ({ t }, el) => {
    if (!CAMP || !TIPO[t]) return;
    CAMP.tipo = t;
    for (const b of el.parentElement?.querySelectorAll('[data-accion="camp-tipo"]') ?? []) b.setAttribute('aria-pressed', String(b === el));
  },
  'camp-dia': ({ d }, el) => {
    const n = Number(d);
    if (!CAMP || !(n >= 1 && n <= 7)) return;
    const dias = new Set(lista(CAMP.dias));
    if (dias.has(n)) dias.delete(n);
    else dias.add(n);
    CAMP.dias = [...dias].sort((x, y) => x - y);
    el.setAttribute('aria-pressed', String(dias.has(n)));
  },
  'camp-guardar': () => guardarCamp(),
  'camp-cobrar': ({ id, i }) => cobrarInscrito(id, i),
  'camp-cobrar-ya': ({ id, i }) => cobrarInscritoYa(id, i),
  'camp-baja': ({ id, i }, el) => darDeBaja(id, i, el),
  'camp-borrar': ({ id }, el) => borrarCamp(id, el),
  'lista-dia': ({ id, d }) => {
    const c = campPorId(id);
    if (!c || !fechaDe(d)) return;
    E.diaLista = d;
    pasarLista(c.id);
  },
  'lista-marca': ({ id, i, d }) => marcar(id, i, d),
};

export const elecciones = { 'familia-campamento': el => elegirFamilia(el) };
