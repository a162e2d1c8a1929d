// Caja (F6): the till. What the park has taken today by module and by payment method, the cash
// count against the float since the last closing, the closing itself with its Z report, the
// last tickets, the day's closings (each Z report printable again) and the day's export for
// spreadsheets. The second tab, "Informes", holds the reports.
//
// The rules (expected cash, the closing record, takings by module, export rows) are in caja.js;
// this module reads the store and the clock; today's cents by method come from cobrado.js (the
// Today screen shows them too). Exported: cerrarCaja(), exportarCaja().
import { D, E, sesion, conEjemplo, nombreTurno, ventasHoy, guardar } from '../estado.js';
import { cabeza, esc, hhmm, inicioHoy, nuevoId, avisar, iso } from '../util.js';
import { repintar, parchear } from '../vista.js';
import { euros } from '../tarifas.js';
import { centimos, textoMetodo } from '../negocio.js';
import { totalesCaja, sumas, muestra } from '../cobrado.js';
import { puedeCobrar } from '../turnos.js';
import { imprimir, informeZ } from '../tickets.js';
import { csv, descargar, importeCsv } from '../csv.js';
import { ganchos } from '../ganchos.js';
import {
  RANGOS, rango, msDia, msFinDia, resumen, cobrosACuenta, desgloseVenta, etiquetasDias, textoRango,
} from '../informes.js';
import {
  cierreCaja, desdeCierre, ventasDesde, nuevoCierre, porModulo, textoDescuadre, filasExportar, nombreExportar, pruebaDe, formaDePago, notaPrueba,
} from '../caja.js';


const TICKETS_EJEMPLO = 147;
// The example's three fixed modules start from these cents.
const MODULOS_EJEMPLO = { Entradas: 51800, Cafetería: 41650, Fiestas: 35000 };
const MAX_TICKETS = 8;

const ent = v => Math.round(Number(v)) || 0;

const cierresHoy = () => (Array.isArray(E.cierres) ? E.cierres : []).filter(c => Number(c?.hora) >= inicioHoy());

// The shift's sales: since the last closing of today (or midnight).
function turnoActual() {
  const desde = desdeCierre(E.cierres, inicioHoy());
  return { desde, lista: ventasDesde(E.ventas, desde) };
}

// The example's sample cash counts until the first closing is stored.
const efectivoEjemplo = () => (conEjemplo() && !(E.cierres?.length) ? ent(D.caja?.efectivo) : 0);

// The count on screen: the shift's cash, what should be in the drawer, the counted cents (null
// while the field does not read as a number).
function cuenta() {
  const turno = turnoActual();
  const efectivo = ent(sumas('turno', turno.desde, turno.lista).efectivo) + efectivoEjemplo();
  const contado = String(E.contado ?? '').trim() === '' ? null : centimos(String(E.contado));
  const r = cierreCaja({ fondoInicial: E.fondo, ventasEfectivo: efectivo, retiradas: 0 }, contado ?? 0);
  return { ...r, turno, efectivo, contado };
}

export function cerrarCaja() {
  const c = cuenta();
  if (c.contado == null || !puedeCobrar()) return;
  const cierre = nuevoCierre({
    id: nuevoId(), hora: Date.now(), quien: nombreTurno(), ventas: c.turno.lista, fondo: E.fondo,
    contado: c.contado, extraEfectivo: efectivoEjemplo(),
  });
  E.cierres = [...(Array.isArray(E.cierres) ? E.cierres : []), cierre];
  E.contado = '';
  imprimir(informeZ(cierre));
  const enVista = !!document.activeElement?.closest?.('#vista');
  repintar();
  // The button pressed is gone (disabled until the next count): the keyboard's focus waits in
  // the count instead of being lost on the page.
  if (enVista && document.activeElement === document.body) document.getElementById('caja-contado')?.focus({ preventScroll: true });
  avisar(`Caja cerrada · ${textoDescuadre(cierre.descuadre, euros)}`);
}

export function exportarCaja() {
  const ahora = Date.now();
  descargar(nombreExportar(ahora), csv(filasExportar(ventasHoy())));
}

// ---------------------------------------------------------------------------------------------
// Painting

const tarjeta = (titulo, cuerpo, extra = '', clase = '') => `<section class="tarjeta${clase ? ` ${clase}` : ''}">
<div class="tarjeta-titulo"><span>${titulo}</span>${extra}</div>${cuerpo}</section>`;

function pestanas() {
  const tab = E.cajaTab === 'informes' ? 'informes' : 'hoy';
  return `<nav class="caja-tabs">${[['hoy', 'Hoy'], ['informes', 'Informes']].map(([t, n]) => `<button type="button" class="chip" data-accion="caja-tab" data-t="${t}" aria-pressed="${tab === t}">${n}</button>`).join('')}</nav>`;
}

function cifras() {
  const t = totalesCaja();
  const total = t.efectivo + t.tarjeta + t.bizum + t.online + t.bono;
  const modulos = porModulo(ventasHoy(), conEjemplo() ? MODULOS_EJEMPLO : {});
  const dia = `<div class="caja-cifra" data-caja="total"><span class="caja-etiqueta">Total de hoy</span><b class="cifra">${esc(euros(total))}</b>
<small>desde las 00:00${conEjemplo() ? ' · <span class="caja-sube">▲ 18 %</span> que el sábado pasado' : ''}</small></div>`;
  const porSeccion = modulos.map(m => `<div class="caja-cifra" data-modulo="${esc(m.modulo)}"><span class="caja-etiqueta">${esc(m.modulo)}</span><b class="cifra">${esc(euros(m.total))}</b><small>${m.pct} % del día</small></div>`);
  return { t, html: `<div class="caja-cifras">${dia}${porSeccion.join('')}</div>` };
}

function formas(t) {
  const filas = [['Tarjeta', t.tarjeta], ['Efectivo', t.efectivo], ['Bizum', t.bizum]];
  if (t.online) filas.push(['Online (Stripe)', t.online]);
  filas.push(['Bonos', t.bono]);
  const mayor = Math.max(1, ...filas.map(([, c]) => c));
  const cuerpo = filas.map(([n, c]) => `<div class="caja-forma"><span>${n}</span><div class="caja-barra"><i style="width:${(Math.max(0, c) * 100 / mayor).toFixed(1)}%"></i></div><b>${esc(euros(c))}</b></div>`).join('')
    + '<p class="caja-nota">Los pagos mixtos se reparten en cada forma de pago. «Online» es lo que pagan las familias con el enlace de Stripe: llega solo a tu banco.</p>'
    + notaPrueba(t.prueba, euros, esc);
  return tarjeta('Cómo te han pagado', cuerpo, '', 'caja-formas');
}

function resultado(c) {
  if (c.contado == null) return '';
  if (c.descuadre === 0) return '<div class="caja-resultado bien" data-caja="resultado"><span>✓ Cuadra al céntimo</span></div>';
  const sobra = c.descuadre > 0;
  return `<div class="caja-resultado ${sobra ? 'espera' : 'mal'}" data-caja="resultado"><span>${sobra ? 'Sobra' : 'Falta'}</span><b>${esc(euros(Math.abs(c.descuadre)))}</b></div>`;
}

function cierre() {
  const c = cuenta();
  const hoy = cierresHoy();
  const ultimo = hoy.reduce((a, x) => (a == null || Number(x.hora) > Number(a.hora) ? x : a), null);
  const pill = ultimo ? `<span class="pastilla gris">desde las ${hhmm(Number(ultimo.hora))}</span>` : '';
  const puede = c.contado != null && puedeCobrar();
  const cuerpo = `<label class="campo"><span>Fondo al abrir (€)</span><input id="caja-fondo" data-escribe="fondo" inputmode="decimal" autocomplete="off" value="${esc(importeCsv(E.fondo))}"></label>
<div class="caja-linea"><span>Ventas en efectivo</span><b data-caja="efectivo">${esc(euros(c.efectivo))}</b></div>
<div class="caja-linea"><span>Debería haber en el cajón</span><b data-caja="esperado">${esc(euros(c.esperado))}</b></div>
<label class="campo"><span>Efectivo contado en el cajón (€)</span><input id="caja-contado" data-escribe="contado" inputmode="decimal" autocomplete="off" placeholder="Cuenta y escribe el total" value="${esc(E.contado ?? '')}"></label>
<div data-caja="cuenta">${resultado(c)}</div>
<button type="button" class="boton acento grande ancho" data-accion="cerrar-caja"${puede ? '' : ' disabled'}>Cerrar caja e imprimir</button>`;
  return tarjeta('Cierre de caja', cuerpo, pill, 'caja-cierre');
}

// The `n` latest sales, newest first (ties: the later in the list first), without sorting the day.
function masRecientes(ventas, n) {
  const top = [];
  for (let i = ventas.length - 1; i >= 0; i--) {
    const v = ventas[i];
    const h = Number(v.hora);
    if (top.length === n && h <= Number(top[n - 1].hora)) continue;
    let j = top.findIndex(x => Number(x.hora) < h);
    if (j < 0) j = top.length;
    top.splice(j, 0, v);
    if (top.length > n) top.pop();
  }
  return top;
}

function ultimos(ahora) {
  const propios = masRecientes(ventasHoy(), MAX_TICKETS);
  const ejemplo = conEjemplo() ? [
    { hora: ahora - 10 * 60000, total: 1050, metodo: 'tarjeta', modulo: 'Entradas', quien: 'Lucas y Vega' },
    { hora: ahora - 15 * 60000, total: 700, metodo: 'efectivo', modulo: 'Cafetería', quien: 'Barra' },
    { hora: ahora - 1400 * 1000, total: 12000, metodo: 'tarjeta', modulo: 'Fiestas', quien: 'Resto de la fiesta de Daniela' },
  ] : [];
  const lista = [...propios, ...ejemplo].slice(0, MAX_TICKETS);
  const cuerpo = lista.length ? lista.map(v => `<div class="fila-lista caja-ticket"><div class="fila-textos"><b>${esc(v.quien ?? '')}</b>
<small>${esc(`${hhmm(Number(v.hora))} · ${v.modulo ?? ''} · ${textoMetodo(v)}${v.cajero ? ` · ${v.cajero}` : ''}`)}</small></div><b class="caja-importe">${esc(euros(ent(v.total)))}</b></div>`).join('')
    : '<p class="caja-nota">Todavía no hay tickets hoy.</p>';
  return tarjeta('Últimos tickets', cuerpo, '', 'caja-ultimos');
}

function cierresDelDia() {
  const hoy = cierresHoy().sort((a, b) => Number(b.hora) - Number(a.hora));
  if (!hoy.length) return '';
  const cuerpo = hoy.map(c => `<div class="fila-lista caja-z" data-cierre="${esc(c.id)}"><div class="fila-textos"><b>${esc(`${hhmm(Number(c.hora))} · ${c.quien ?? ''}`)}</b>
<small>${esc(`${euros(ent(c.total))} · ${textoDescuadre(c.descuadre, euros, ['cuadró', 'sobraron', 'faltaron'])}`)}</small></div>
<button type="button" class="boton linea" data-accion="reimprimir-z" data-id="${esc(c.id)}">Imprimir Z</button></div>`).join('');
  return tarjeta('Cierres de hoy', cuerpo, '', 'caja-cierres');
}

// ---------------------------------------------------------------------------------------------
// Informes: the sales of a date range, fetched once per range, and what they add up to.

const MAX_FILAS_INFORME = 8;
const ERROR_INFORME = 'No se pudieron traer las ventas: ¿hay internet?';
const FORMAS_INFORME = [['tarjeta', 'Tarjeta'], ['efectivo', 'Efectivo'], ['bizum', 'Bizum'], ['online', 'Online (Stripe)']];
const MESES_CORTOS = ['ene', 'feb', 'mar', 'abr', 'may', 'jun', 'jul', 'ago', 'sep', 'oct', 'nov', 'dic'];

// The sales of a window: the cloud's in cloud mode; otherwise the example's invented month
// (while the example is on) followed by the device's own.
async function ventasDelRango(desde, hasta) {
  if (sesion.modo === 'nube' && ganchos.nube?.leerVentas) return ganchos.nube.leerVentas(desde, hasta);
  const ejemplo = conEjemplo() && typeof D.historialVentas === 'function' ? D.historialVentas(desde, hasta) : [];
  const propias = (Array.isArray(E.ventas) ? E.ventas : []).filter(v => Number(v?.hora) >= desde && Number(v?.hora) <= hasta);
  return [...ejemplo, ...propias];
}

// An answer is kept only while its range is still the one asked for: a slower answer to an
// older range never paints over the newer one.
export function cargarInforme(desde, hasta, clave, pintarYa = true) {
  // `primera`: the fetch the tab starts by itself the first time it shows.
  const inf = { desde, hasta, clave, ventas: null, error: '', primera: !pintarYa };
  E.informe = inf;
  if (pintarYa) repintar();
  const vigente = () => E.informe?.desde === desde && E.informe?.hasta === hasta;
  Promise.resolve().then(() => ventasDelRango(msDia(desde), msFinDia(hasta))).then(ventas => {
    if (!vigente()) return;
    E.informe = { ...E.informe, ventas: Array.isArray(ventas) ? ventas : [], error: '' };
    repintar();
  }, () => {
    if (!vigente()) return;
    E.informe = { ...E.informe, ventas: null, error: ERROR_INFORME };
    repintar();
  });
}

// Results of the last summary, kept while the same sales and range are shown (a repaint of the
// tab for anything else doesn't add a year of sales up again).
let cacheInforme = null;
function cifrasInforme(inf) {
  if (cacheInforme?.ventas === inf.ventas && cacheInforme.desde === inf.desde && cacheInforme.hasta === inf.hasta) {
    return cacheInforme.r;
  }
  const hoy = iso(Date.now());
  const r = {
    res: resumen(inf.ventas, inf.desde, inf.hasta),
    cobros: cobrosACuenta({ fiestas: E.fiestas, campamentos: E.campamentos, paquetes: D.paquetes, desde: inf.desde, hasta: inf.hasta, hoy }),
    dias: etiquetasDias(inf.desde, inf.hasta),
    prueba: pruebaDe(inf.ventas),
  };
  cacheInforme = { ventas: inf.ventas, desde: inf.desde, hasta: inf.hasta, r };
  return r;
}

function barras(entradas) {
  const filas = Object.entries(entradas ?? {}).filter(([, c]) => ent(c) !== 0).sort((a, b) => ent(b[1]) - ent(a[1]));
  if (!filas.length) return '<p class="caja-nota">Nada en estas fechas.</p>';
  const mayor = Math.max(1, ...filas.map(([, c]) => ent(c)));
  return filas.map(([n, c]) => `<div class="caja-forma"><span>${esc(n)}</span><div class="caja-barra"><i style="width:${(Math.max(0, ent(c)) * 100 / mayor).toFixed(1)}%"></i></div><b>${esc(euros(ent(c)))}</b></div>`).join('');
}

function diaCorto(fecha) {
  const [, m, d] = String(fecha ?? '').split('-').map(Number);
  return m ? `${d} ${MESES_CORTOS[m - 1]}` : '';
}

function vInformes() {
  if (!E.informe) cargarInforme(...Object.values(rango('semana', iso(Date.now()))), 'semana', false);
  const inf = E.informe;
  const listo = Array.isArray(inf.ventas);
  const boton = listo ? '<button type="button" class="boton linea" data-accion="informe-csv">Exportar a Excel</button>' : '';
  const chips = RANGOS.map(([k, n]) => `<button type="button" class="chip" data-accion="informe-rango" data-k="${k}" aria-pressed="${inf.clave === k}">${esc(n)}</button>`).join('');
  const fechas = `<label class="campo"><span>Desde</span><input type="date" data-elige="fechas-informe" data-f="desde" value="${esc(inf.desde)}"></label>
<span class="inf-a">a</span><label class="campo"><span>Hasta</span><input type="date" data-elige="fechas-informe" data-f="hasta" value="${esc(inf.hasta)}"></label>`;
  let cuerpo;
  if (inf.error) {
    cuerpo = `<div class="alerta mal" role="alert" data-informe="error">${esc(inf.error)}</div>`;
  } else if (!listo) {
    cuerpo = `<p class="caja-nota" data-informe="cargando">${inf.primera ? 'Cargando…' : 'Trayendo las ventas…'}</p>`;
  } else {
    const { res, cobros, dias, prueba } = cifrasInforme(inf);
    const cifra = (k, titulo, valor, nota = '') => `<div class="caja-cifra" data-informe="${k}"><span class="caja-etiqueta">${titulo}</span><b class="cifra">${esc(valor)}</b>${nota ? `<small>${nota}</small>` : ''}</div>`;
    const mayorDia = Math.max(1, ...dias.map(d => ent(res.porDia[d.fecha])));
    const porDia = `<div class="inf-dias">${dias.map(d => {
      const c = ent(res.porDia[d.fecha]);
      return `<div class="inf-dia" title="${esc(`${d.fecha}: ${euros(c)}`)}"><i style="height:${(Math.max(0, c) * 100 / mayorDia).toFixed(1)}%"></i><small>${esc(d.etiqueta)}</small></div>`;
    }).join('')}</div>`;
    const metodos = Object.fromEntries(FORMAS_INFORME.map(([k, n]) => [n, ent(res.porMetodo?.[k])]));
    const productos = res.productos.length ? `<table class="inf-tabla"><thead><tr><th>Producto</th><th>Uds.</th><th>Importe</th></tr></thead><tbody>${
      res.productos.slice(0, MAX_FILAS_INFORME).map(p => `<tr><td>${esc(p.nombre)}</td><td>${esc(p.cantidad)}</td><td>${esc(euros(p.importe))}</td></tr>`).join('')}</tbody></table>`
      : '<p class="caja-nota">Nada en estas fechas.</p>';
    const sumaBase = res.iva.reduce((s, l) => s + ent(l.base), 0);
    const sumaCuota = res.iva.reduce((s, l) => s + ent(l.cuota), 0);
    const iva = `<table class="inf-tabla" data-informe="iva"><thead><tr><th>Tipo</th><th>Base</th><th>Cuota</th><th>Total</th></tr></thead><tbody>${
      res.iva.map(l => `<tr><td>${esc(`${l.iva} %`)}</td><td>${esc(euros(l.base))}</td><td>${esc(euros(l.cuota))}</td><td>${esc(euros(l.total))}</td></tr>`).join('')}
<tr class="inf-total"><td><b>Total</b></td><td><b>${esc(euros(sumaBase))}</b></td><td><b>${esc(euros(sumaCuota))}</b></td><td><b>${esc(euros(res.total))}</b></td></tr></tbody></table>
<p class="caja-nota">Precios con IVA incluido. Las señales y pagos a cuenta van al 21 %.</p>`;
    const pendientes = cobros.pendientes.length ? cobros.pendientes.slice(0, MAX_FILAS_INFORME).map(p => `<div class="fila-lista"><div class="fila-textos"><b>${esc(p.que)}</b>
<small>${esc(`${diaCorto(p.dia)} · pagado ${euros(p.pagado)}`)}</small></div><b class="caja-importe">${esc(euros(p.falta))}</b></div>`).join('')
      : '<p class="caja-nota">Nada pendiente.</p>';
    cuerpo = `<div class="caja-cifras">${cifra('total', 'Vendido', euros(res.total))}${cifra('tickets', 'Tickets', String(res.tickets))}${cifra('medio', 'Ticket medio', euros(res.medio))}${
      cifra('cobrado', 'Cobrado a cuenta', euros(cobros.totalCobrado), 'señales y pagos de fiestas y campamentos')}</div>
${tarjeta('Por día', porDia, '', 'inf-por-dia')}
<div class="caja-rejilla"><div class="caja-col">${tarjeta('Por agrupación', barras(res.porModulo), '', 'inf-modulos')}${tarjeta('Cómo te han pagado', barras(metodos) + notaPrueba(prueba, euros, esc), '', 'inf-metodos')}${
      tarjeta('Cafetería por categoría', barras(res.porCategoria), '', 'inf-categorias')}</div>
<div class="caja-col">${tarjeta('Lo que más se vende', productos, '', 'inf-productos')}${tarjeta('IVA', iva, '', 'inf-iva')}${
      tarjeta('Por cobrar', pendientes, `<span class="pastilla">${esc(euros(cobros.totalPendiente))}</span>`, 'inf-pendiente')}</div></div>`;
  }
  return `<div class="caja-pantalla" data-tab="informes">${pestanas()}${cabeza('Informes', esc(textoRango(inf.desde, inf.hasta)), boton)}
<div class="inf-rango"><div class="inf-chips">${chips}</div><div class="inf-fechas">${fechas}</div></div>
${cuerpo}</div>`;
}

const dd = n => String(n).padStart(2, '0');

export function exportarInforme() {
  const inf = E.informe;
  if (!inf || !Array.isArray(inf.ventas)) return;
  const ventas = inf.ventas.slice().sort((a, b) => Number(a?.hora) - Number(b?.hora));
  const filas = [['Fecha', 'Hora', 'Agrupación', 'Concepto', 'Forma de pago', 'Total', 'Base', 'IVA']];
  for (const v of ventas) {
    const d = new Date(Number(v.hora));
    const lineas = desgloseVenta(v);
    filas.push([`${dd(d.getDate())}/${dd(d.getMonth() + 1)}/${d.getFullYear()}`, hhmm(Number(v.hora)), v.modulo ?? '', v.quien ?? '', formaDePago(v),
      importeCsv(ent(v.total)), importeCsv(lineas.reduce((s, l) => s + ent(l.base), 0)), importeCsv(lineas.reduce((s, l) => s + ent(l.cuota), 0))]);
  }
  const { res } = cifrasInforme(inf);
  filas.push([], ['Resumen de IVA'], ['Tipo', 'Base', 'Cuota', 'Total']);
  for (const l of res.iva) filas.push([`${l.iva} %`, importeCsv(l.base), importeCsv(l.cuota), importeCsv(l.total)]);
  descargar(`ventas-${inf.desde}-a-${inf.hasta}.csv`, csv(filas));
}

export function pintar() {
  if (E.cajaTab === 'informes') return vInformes();
  const quien = nombreTurno();
  const n = ventasHoy().length + (conEjemplo() ? TICKETS_EJEMPLO : 0);
  const botones = '<button type="button" class="boton linea" data-accion="abrir-cajon">Abrir cajón</button>'
    + '<button type="button" class="boton linea" data-accion="exportar">Exportar a Excel</button>';
  const { t, html } = cifras();
  return `<div class="caja-pantalla" data-tab="hoy">${pestanas()}${cabeza('Caja', `Caja 1${quien ? ` · ${esc(quien)}` : ''} · ${n} tickets hoy`, botones)}
${html}
<div class="caja-rejilla caja-dia"><div class="caja-col">${formas(t)}</div><div class="caja-col">${cierre()}${cierresDelDia()}</div><div class="caja-col">${ultimos(Date.now())}</div></div>
<p class="caja-verifactu"><span class="pastilla acento">VeriFactu</span> El envío de tickets a Hacienda llegará con una actualización antes de que sea obligatorio (2027).</p></div>`;
}

// A repaint patches the screen on view: what didn't change keeps its nodes, so the browser
// redoes style and layout only for the figures that moved.
export function actualizar(vista) {
  const raiz = vista.firstElementChild;
  if (!raiz?.classList.contains('caja-pantalla') || vista.childElementCount !== 1) return false;
  parchear(raiz, pintar());
  return true;
}

// ---------------------------------------------------------------------------------------------
// Controls

export const acciones = {
  'caja-tab': ({ t }) => {
    E.cajaTab = t === 'informes' ? 'informes' : 'hoy';
    repintar();
  },
  'cerrar-caja': () => cerrarCaja(),
  'reimprimir-z': ({ id }) => {
    const c = (Array.isArray(E.cierres) ? E.cierres : []).find(x => x.id === id);
    if (c) imprimir(informeZ(c));
    else avisar('Ese cierre ya no está');
  },
  exportar: () => exportarCaja(),
  'informe-rango': ({ k }) => {
    const r = rango(k, iso(Date.now()));
    cargarInforme(r.desde, r.hasta, k);
  },
  'informe-csv': () => exportarInforme(),
};

export const elecciones = {
  // Either date field: the range is fetched once both are filled and in order.
  'fechas-informe': () => {
    const desde = document.querySelector('#vista [data-elige="fechas-informe"][data-f="desde"]')?.value ?? '';
    const hasta = document.querySelector('#vista [data-elige="fechas-informe"][data-f="hasta"]')?.value ?? '';
    if (!desde || !hasta || desde > hasta) {
      avisar('La fecha de inicio tiene que ser antes');
      return;
    }
    cargarInforme(desde, hasta, '');
  },
};

export const escritura = {
  // Only the result and the button follow the count: they are updated in place (the rest of
  // the screen doesn't depend on it); without them on screen, the screen is painted again.
  contado: el => {
    E.contado = el.value;
    const caja = document.querySelector('#vista [data-caja="cuenta"]');
    const boton = document.querySelector('#vista [data-accion="cerrar-caja"]');
    if (!caja || !boton) {
      repintar();
      return;
    }
    const c = cuenta();
    caja.innerHTML = resultado(c);
    boton.disabled = !(c.contado != null && puedeCobrar());
  },
  fondo: el => {
    const c = String(el.value).trim() === '' ? null : centimos(el.value);
    if (c == null || c < 0) return;
    E.fondo = c;
    guardar();
  },
};
