// The exit: the side panel that prices the children leaving with the rate of the moment, applies
// the family's passes, adds what they took at the café on their wristbands, takes the payment and
// records one sale. It opens from a wristband card, the counter screen, the search palette or the
// barcode reader, all through `abrirSalida(pulsera)`.
//
// Nothing is kept priced: the exit is worked out again at every paint and at the moment of
// charging, from the children who are inside at that moment. A child who left meanwhile (another
// device) simply drops out of it, and is never charged here.
import { E, familia } from '../estado.js';
import { cobroConBonos, tieneBono, textoBonos } from '../bonos.js';
import { totalTicket, euros } from '../tarifas.js';
import { esc, duracion, abrirPanel, cabPanel, alCerrarPanel, hoyISO, avisar } from '../util.js';
import { tarifaHoy, minutosDe } from '../vivo.js';
import { repintar } from '../vista.js';
import { puedeCobrar } from '../turnos.js';
import {
  nuevoPago, htmlPago, estadoPago, datosPago, nuevaVenta, mostrarCobrado, abrirCobro,
} from '../pago.js';

// The exit showing: the wristband that opened it, its family, and the children leaving, each by
// wristband number and the entry it belonged to when chosen (a number freed and given again to
// another child must not bring that child into this charge).
let salida = null;

const claveDe = d => `${d.familia}\u0000${d.nino}\u0000${d.entrada}`;
const numero = p => Number(p);

function entradaDe(p) {
  const n = numero(p);
  return E.dentro.find(d => numero(d.pulsera) === n);
}

// Escape, the close button or a change of route close the exit without recording anything.
alCerrarPanel.push(() => {
  salida = null;
});

export function salidaAbierta() {
  return salida;
}

// Open the exit for a wristband number; nothing when no child inside holds it.
export function abrirSalida(pulsera) {
  const d = entradaDe(pulsera);
  if (!d) return false;
  const elegidos = new Map();
  for (const x of E.dentro) if (x.familia === d.familia) elegidos.set(numero(x.pulsera), claveDe(x));
  salida = {
    principal: numero(d.pulsera),
    nombre: d.nino,
    familia: d.familia,
    elegidos,
    usarBono: !!tieneBono(familia(d.familia), hoyISO),
  };
  nuevoPago();
  pintarSalida();
  return true;
}

// What a café line written to a wristband adds to the exit: the line as the café left it
// (name, unit price with VAT, VAT rate, quantity, and its base name and category when it has them).
export function lineasConsumo(entrada) {
  return (Array.isArray(entrada.consumo) ? entrada.consumo : []).map(c => ({ ...c }));
}

const SUFIJO_ESTANCIA = { dia: ' (bono de días)', entrada: ' (bono de entradas)' };

// The priced exit at a moment.
export function calcularSalida(ahora = Date.now()) {
  const t = tarifaHoy(ahora);
  const fam = familia(salida?.familia) ?? null;
  const ninos = salida
    ? E.dentro.filter(d => salida.elegidos.get(numero(d.pulsera)) === claveDe(d))
    : [];
  const r = cobroConBonos(ninos.map(d => ({ nombre: d.nino, minutos: minutosDe(d, ahora) })), fam, t, hoyISO, !!salida?.usarBono);
  const lineas = [];
  ninos.forEach((d, i) => {
    const det = r.detalle[i];
    lineas.push({ nombre: `Estancia ${d.nino}${SUFIJO_ESTANCIA[det.cubre] ?? ''}`, precio: det.precio, iva: 21, cantidad: 1 });
    lineas.push(...lineasConsumo(d));
  });
  const { total, desglose } = lineas.length ? totalTicket(lineas) : { total: 0, desglose: [] };
  return { t, fam, ninos, detalle: r.detalle, lineas, total, desglose, bonos: r.bonos };
}

function pastillaBono(det) {
  if (det.cubre === 'dia') return '<span class="pastilla bien">Bono de días</span>';
  if (det.cubre === 'entrada') return '<span class="pastilla bien">1 entrada de bono</span>';
  if (det.minBono > 0) return `<span class="pastilla bien">${det.minBono} min de bono</span>`;
  return '';
}

const fila = (izquierda, derecha, clase = '') => `<div class="salida-fila ${clase}"><span class="salida-concepto">${izquierda}</span><span class="salida-importe">${derecha}</span></div>`;

function htmlSalida(c) {
  const fam = c.fam;
  const sub = `${fam?.tutor ?? ''} · ${fam?.tel ?? ''} · ${Number(fam?.puntos) || 0} puntos`;
  const partes = [];

  const hermanos = E.dentro.filter(d => d.familia === salida.familia);
  if (hermanos.length > 1) {
    const ahora = Date.now();
    partes.push(`<div class="salida-juntos">
  <span class="salida-etiqueta">Salen juntos</span>
  <div class="salida-toggles">${hermanos.map(d => {
    const dentro = salida.elegidos.get(numero(d.pulsera)) === claveDe(d);
    return `<button type="button" class="salida-toggle" data-accion="toggle-salida" data-p="${esc(d.pulsera)}" aria-pressed="${dentro}">
    <span class="marca" aria-hidden="true"></span><b>${esc(d.nino)}</b><small>#${esc(d.pulsera)} · ${esc(duracion(minutosDe(d, ahora)))}</small>
  </button>`;
  }).join('')}</div>
</div>`);
  }

  const filas = [];
  c.ninos.forEach((d, i) => {
    const det = c.detalle[i];
    filas.push(fila(`${esc(d.nino)} · ${esc(duracion(det.minutos))} ${pastillaBono(det)}`, esc(euros(det.precio))));
    for (const l of lineasConsumo(d)) {
      const cantidad = Number(l.cantidad) || 1;
      filas.push(fila(`${cantidad > 1 ? `${cantidad}× ` : ''}${esc(l.nombre)} · pulsera #${esc(d.pulsera)}`,
        esc(euros((Number(l.precio) || 0) * cantidad)), 'consumo'));
    }
  });
  filas.push(fila('Tarifa', `${esc(c.t.nombre)} · ${Number(c.t.cortesia) || 0} min de cortesía`, 'tarifa'));
  partes.push(`<div class="tarjeta salida-filas">${filas.join('')}</div>`);

  if (tieneBono(fam, hoyISO)) {
    const ahora = textoBonos(fam);
    const despues = textoBonos(c.bonos);
    const quedara = salida.usarBono && despues !== ahora ? ` · le quedará ${despues || 'nada'}` : '';
    partes.push(`<div class="salida-bono">
  <div class="salida-bono-textos"><b>Usar su bono</b><small>Tiene ${esc(ahora || 'el día de hoy ya pagado')}${esc(quedara)}</small></div>
  <button type="button" class="interruptor" role="switch" aria-label="Usar su bono" aria-checked="${salida.usarBono}" data-accion="toggle-bono"></button>
</div>`);
  }

  partes.push(`<p class="salida-puntos">Gana <b>${Math.floor(c.total / 100)} puntos</b> con esta visita.</p>`);

  const cobro = c.ninos.length
    ? htmlPago(c.total, 'cobrar-salida')
    : '<p class="salida-nadie">Elige quién sale.</p>';
  return `${cabPanel(`Salida de ${salida.nombre}`, sub)}
<div class="panel-cuerpo salida">${partes.join('\n')}</div>
<div class="panel-pie cobro-pie">
  <div class="cobro-total"><span>Total</span><b class="cifra">${esc(euros(c.total))}</b></div>
  ${cobro}
</div>`;
}

// Paint the panel with the figures of this moment; it becomes the open charge.
export function pintarSalida() {
  if (!salida) return;
  const cuerpo = document.querySelector('#panel .panel-cuerpo.salida');
  const desplazado = cuerpo ? cuerpo.scrollTop : 0;
  abrirPanel(htmlSalida(calcularSalida()));
  const nuevo = document.querySelector('#panel .panel-cuerpo.salida');
  if (nuevo && desplazado) nuevo.scrollTop = desplazado;
  abrirCobro(() => (salida ? calcularSalida().total : 0), pintarSalida);
}

const diaCorto = fecha => fecha.toLocaleDateString('es-ES', { day: 'numeric', month: 'short' });

// Record the exit: one sale, the family's passes, points and visits, and the children out.
export function cobrarSalida() {
  if (!salida) return;
  const c = calcularSalida();
  if (!c.ninos.length || !puedeCobrar()) return;
  const est = estadoPago(c.total);
  if (!est.ok) {
    // The price may have gone up since the panel was painted: show the amounts of now, with what
    // was typed, so the cash handed over can be corrected.
    pintarSalida();
    if (est.texto) avisar(est.texto);
    return;
  }
  const nombres = c.ninos.map(d => d.nino).join(' y ');
  const venta = nuevaVenta({
    total: c.total,
    ...datosPago(c.total),
    modulo: 'Entradas',
    quien: nombres,
    familia: salida.familia,
    lineas: c.lineas,
  });
  const fam = c.fam;
  if (fam) {
    if (salida.usarBono) {
      const { bonoDias, bonoEntradas, bonoMin, diasUsados } = c.bonos;
      Object.assign(fam, { bonoDias, bonoEntradas, bonoMin, diasUsados });
    }
    fam.puntos = (Number(fam.puntos) || 0) + Math.floor(c.total / 100);
    fam.visitas = (Number(fam.visitas) || 0) + 1;
    fam.ultima = diaCorto(new Date());
  }
  const fuera = new Set(c.ninos);
  for (let i = E.dentro.length - 1; i >= 0; i--) if (fuera.has(E.dentro[i])) E.dentro.splice(i, 1);
  salida = null;
  mostrarCobrado(c.lineas, c.total, c.desglose, venta,
    `${nombres} ya ${c.ninos.length === 1 ? 'ha salido' : 'han salido'}`, fam?.tel ?? '');
  repintar();
}

export const acciones = {
  salida: d => {
    abrirSalida(d.p);
  },
  'toggle-salida': d => {
    if (!salida) return;
    const n = numero(d.p);
    if (salida.elegidos.has(n)) {
      salida.elegidos.delete(n);
    } else {
      const x = entradaDe(n);
      if (!x || x.familia !== salida.familia) return;
      salida.elegidos.set(n, claveDe(x));
    }
    pintarSalida();
  },
  'toggle-bono': () => {
    if (!salida) return;
    salida.usarBono = !salida.usarBono;
    pintarSalida();
  },
  'cobrar-salida': () => cobrarSalida(),
};
