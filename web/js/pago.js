// The payment block every charge uses (exit, party, café bar and tables), the sale record each
// charge leaves, and the "Cobrado" panel with the ticket that follows it.
//
// One payment is being taken at a time, `PAGO`: the method and the amounts as typed. Its rules
// (change, mixed split to the cent, what may be charged) are negocio.js's; this module only
// keeps what was typed and shows the answer.
//
// The open charge: whichever charge shows in the side panel says what it charges now and how its
// block is repainted (`abrirCobro`); with the panel closed the café till's total and a full
// repaint are in force (`ponerCobroBase`, set by the café). Typing an amount re-reads the open
// charge's amount, so the line under the block and the charge button always follow the price of
// the moment.
//
// The ticket itself (its number, layout, barcode and printing) is tickets.js's.
import { D, E, persona } from './estado.js';
import {
  estadoPago as reglaEstadoPago, datosPago as reglaDatosPago, registroVenta, textoMetodo,
} from './negocio.js';
import { euros } from './tarifas.js';
import { esc, avisar, abrirPanel, cabPanel, alCerrarPanel, nuevoId, whatsapp } from './util.js';
import { icono } from './iconos.js';
import { repintar } from './vista.js';
import { puedeCobrar, turno } from './turnos.js';
import { ticketHTML, textoTicket, imprimir, imprimirSiAuto, enPapel } from './tickets.js';

export { textoMetodo };

// ---------------------------------------------------------------------------------------------
// The payment being taken

export const PAGO = { metodo: 'tarjeta', partes: {}, entregado: '' };

const METODOS_PAGO = [
  ['efectivo', 'Efectivo'],
  ['tarjeta', 'Tarjeta'],
  ['bizum', 'Bizum'],
  ['mixto', 'Mixto'],
];

// A fresh payment: card unless told, nothing typed. Called when a charge opens.
export function nuevoPago(metodo = 'tarjeta') {
  PAGO.metodo = METODOS_PAGO.some(([m]) => m === metodo) ? metodo : 'tarjeta';
  PAGO.partes = {};
  PAGO.entregado = '';
}

// { ok, texto, partes (mixed) | cambio (cash typed) } for `total` cents.
export const estadoPago = total => reglaEstadoPago(PAGO, total);

// The method fields of the sale: { metodo } or { metodo: 'mixto', partes }.
export const datosPago = total => reglaDatosPago(PAGO, total);

// ---------------------------------------------------------------------------------------------
// The open charge

const base = { importe: () => 0, repintar: () => repintar() };
let abierto = null;

export function cobroAbierto() {
  return abierto || base;
}

// A charge showing in the side panel: its amount now, and how it repaints its block.
export function abrirCobro(importe, repintarCobro) {
  abierto = { importe, repintar: repintarCobro };
}

// The charge in force with the panel closed (the café till's ticket total).
export function ponerCobroBase(importe, repintarCobro = () => repintar()) {
  base.importe = importe;
  base.repintar = repintarCobro;
}

alCerrarPanel.push(() => {
  abierto = null;
});

// ---------------------------------------------------------------------------------------------
// The block

const AYUDA_EFECTIVO = 'Escribe lo que te da y te digo el cambio';

function textoLinea(est) {
  if (est.texto) return est.texto;
  return PAGO.metodo === 'efectivo' ? AYUDA_EFECTIVO : '';
}

function claseLinea(est) {
  if (!est.texto) return '';
  return est.ok ? 'bien' : 'mal';
}

const campoImporte = (id, etiqueta, valor, atributos) => `<label class="campo">
  <span>${etiqueta}</span><input id="${id}" inputmode="decimal" autocomplete="off" placeholder="0,00" value="${esc(valor)}" ${atributos}>
</label>`;

// The payment block for `total` cents; its charge button carries `accion`.
export function htmlPago(total, accion) {
  const est = estadoPago(total);
  const metodos = METODOS_PAGO.map(([m, nombre]) => `<button type="button" class="pago-metodo" data-accion="metodo-pago" data-m="${m}" aria-pressed="${PAGO.metodo === m}">${icono(m, 18)}<span>${nombre}</span></button>`).join('');
  let campos = '';
  if (PAGO.metodo === 'efectivo') {
    campos = campoImporte(`pago-${accion}-entregado`, 'Te da (€)', PAGO.entregado, 'data-escribe="entregado"');
  } else if (PAGO.metodo === 'mixto') {
    campos = `<div class="pago-mixto">${[['efectivo', 'Efectivo'], ['tarjeta', 'Tarjeta'], ['bizum', 'Bizum']]
      .map(([m, nombre]) => campoImporte(`pago-${accion}-${m}`, nombre, PAGO.partes[m] ?? '', `data-escribe="parte-mixto" data-m="${m}"`)).join('')}</div>`;
  }
  const linea = PAGO.metodo === 'efectivo' || PAGO.metodo === 'mixto'
    ? `<p class="pago-linea ${claseLinea(est)}" data-pago-linea aria-live="polite">${esc(textoLinea(est))}</p>`
    : '';
  const cobrar = puedeCobrar()
    ? `<button type="button" class="boton acento grande ancho" data-accion="${esc(accion)}" data-pago-boton${est.ok ? '' : ' disabled'}>${total === 0 ? 'Dar salida (pagado con bono)' : `Cobrar ${esc(euros(total))}`}</button>`
    : `<div class="alerta mal pago-sin-cobrar" role="note">${icono('candado', 20)}<div><b>Tu turno no cobra</b><br>Avisa a caja para que cobre.</div></div>`;
  return `<div class="pago" data-pago="${esc(accion)}">
  <div class="pago-metodos" role="group" aria-label="Forma de pago">${metodos}</div>
  ${campos}${linea}
  ${cobrar}
</div>`;
}

// After typing: the line and the button of the block follow the open charge's amount, without
// repainting (the caret stays where it is).
export function actualizarPago(bloque = document.querySelector('.panel.abierto [data-pago]') || document.querySelector('[data-pago]')) {
  if (!bloque) return;
  const est = estadoPago(cobroAbierto().importe());
  const linea = bloque.querySelector('[data-pago-linea]');
  if (linea) {
    linea.textContent = textoLinea(est);
    linea.classList.toggle('bien', !!est.texto && est.ok);
    linea.classList.toggle('mal', !!est.texto && !est.ok);
  }
  const boton = bloque.querySelector('[data-pago-boton]');
  if (boton) boton.disabled = !est.ok;
}

// ---------------------------------------------------------------------------------------------
// Sale records

// Who charges: the member on shift, else the park's contact person (possibly empty).
export const cajero = () => turno()?.nombre ?? persona();

// Records one sale: id, moment and cashier stamped here, the rest as given; with lines, their
// VAT breakdown and short form. Appended to the sales and returned; the dispatcher saves.
export function nuevaVenta(datos) {
  const { lineas, ...resto } = datos;
  const venta = registroVenta({
    id: nuevoId(),
    hora: Date.now(),
    cajero: cajero(),
    ...resto,
    ...(Array.isArray(lineas) && lineas.length ? { lineas } : {}),
  }, D.productos);
  E.ventas.push(venta);
  return venta;
}

// ---------------------------------------------------------------------------------------------
// "Cobrado"

let ultimo = null; // the last sale ticket, for printing again and WhatsApp, until the next charge

export function mostrarCobrado(lineas, total, desglose, venta, sub = '', tel = '') {
  const html = ticketHTML(lineas, total, desglose, venta, PAGO.entregado);
  const texto = textoTicket(lineas, total, venta);
  ultimo = { html, texto, tel: tel || '' };
  const metodo = textoMetodo(venta);
  abrirPanel(`${cabPanel('Cobrado', `${euros(total)} · ${metodo}${sub ? ` · ${sub}` : ''}`)}
<div class="panel-cuerpo cobrado">
  ${enPapel(html)}
  <div class="cobrado-botones">
    <button type="button" class="boton linea" data-accion="imprimir-ticket">${icono('impresora', 16)}Imprimir</button>
    <button type="button" class="boton linea" data-accion="ticket-wa">${icono('whatsapp', 16)}Por WhatsApp</button>
  </div>
</div>
<div class="panel-pie"><button type="button" class="boton acento grande ancho" data-accion="cerrar-panel">${icono('ok', 18)}Listo</button></div>`);
  abierto = null;
  avisar(`Cobrado ${euros(total)} · ${metodo}`);
  imprimirSiAuto(html);
}

// ---------------------------------------------------------------------------------------------
// Dispatcher tables

export const acciones = {
  'metodo-pago': (d, el) => {
    if (!METODOS_PAGO.some(([m]) => m === d.m)) return;
    const accion = el.closest('[data-pago]')?.dataset.pago;
    PAGO.metodo = d.m;
    cobroAbierto().repintar();
    // At once, in the same click: a focus that came later could take it back from wherever the
    // person has moved on to meanwhile (the charge button, for one).
    const campo = accion != null
      && document.getElementById(`pago-${accion}-${d.m === 'mixto' ? 'efectivo' : 'entregado'}`);
    if (campo) campo.focus();
  },
  'imprimir-ticket': () => {
    if (ultimo) imprimir(ultimo.html);
  },
  'ticket-wa': () => {
    if (ultimo) whatsapp(ultimo.tel, ultimo.texto);
  },
};

export const escritura = {
  entregado: el => {
    PAGO.entregado = el.value;
    actualizarPago(el.closest('[data-pago]'));
  },
  'parte-mixto': el => {
    const m = el.dataset.m;
    if (!['efectivo', 'tarjeta', 'bizum'].includes(m)) return;
    PAGO.partes[m] = el.value;
    actualizarPago(el.closest('[data-pago]'));
  },
};
