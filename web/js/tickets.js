// Everything the park gives on paper: the sale ticket (a simplified invoice), the entry tickets
// with the wristband's barcode, the test print and the drawer ticket, and the one print function
// that sends any of them to the desk's 80 mm receipt printer (or whatever printer the system has).
// There is no printer driver here: the cash drawer opens because the printer's own driver opens it
// whenever it prints.
//
// For the screens that charge and give entry:
//   imprimir(contenido)           prints ticket HTML once and returns at once (see below).
//   ticketHTML(lineas, total, desglose, venta, entregado)
//                                 the sale ticket; takes the next ticket number ("T-2382").
//                                 `lineas` are ticket lines { nombre, precio (cents, VAT included),
//                                 iva, cantidad }, `desglose` the VAT breakdown of totalTicket in
//                                 its order, `venta` the sale just recorded; `entregado` is the
//                                 cash handed over exactly as typed in the payment block (the sale
//                                 does not keep it): with a cash sale and a number typed, the
//                                 ticket shows "Entregado" and "Cambio".
//   textoTicket(lineas, total, venta)  the sale ticket as plain text, for WhatsApp.
//   ticketEntrada(entradas)       one entry ticket per child inside (entries of `dentro`), joined
//                                 by cut marks so each comes out on its own piece of paper.
//   pieTicket()                   the footer shared by sale and entry tickets.
//   enPapel(html)                 tickets shown on screen, as the paper-coloured card.
//   imprimirSiAuto(html)          prints a sale ticket when "Imprimir el ticket al cobrar"
//                                 (`imprimirAuto`) is on.
//   imprimirEntradasSiToca(entradas)  prints the entry tickets when "Imprimir ticket de
//                                 entrada" (`imprimirEntrada`) is on.
//   informeZ(cierre)              the Z report of a till closing.
//   acciones                      `imprimir-prueba` (test print) and `abrir-cajon` (drawer).
// Barcodes come from codigos.js (Code 128 set B).
//
// Printing: the content goes into the print zone and the page root takes the class
// `imprimiendo`, under which the print style sheet (css/impresion.css) shows only the zone on
// 80 mm paper. 60 ms later:
//   - desktop program on a Mac: the shell's print command; the Mac dialog does not hold the page,
//     so the ticket stays prepared until the person comes back (focus or a press, listened for
//     from 800 ms after the call);
//   - desktop program on Linux: the shell's print command, which answers once the job is done or
//     the dialog cancelled; the zone is emptied then;
//   - Windows program and browsers: the page's print dialog, which holds the page until closed;
//     the zone is emptied 500 ms later.
import { D, E, sesion, familia, nombreTurno } from './estado.js';
import { esc, avisar } from './util.js';
import { euros } from './tarifas.js';
import { textoMetodo, centimos, cambio } from './negocio.js';
import { code128Svg } from './codigos.js';
import { enEscritorio, imprimirPagina } from './puente.js';

// ---------------------------------------------------------------------------------------------
// Dates as the tickets write them (local time, no leading zeros on day, month and hour).

const dos = n => String(n).padStart(2, '0');

// "5/1/27, 9:05"
export function fechaTicket(ms) {
  const d = new Date(ms);
  return `${d.getDate()}/${d.getMonth() + 1}/${dos(d.getFullYear() % 100)}, ${d.getHours()}:${dos(d.getMinutes())}`;
}

// "9:05:03"
export function horaSegundos(ms) {
  const d = new Date(ms);
  return `${d.getHours()}:${dos(d.getMinutes())}:${dos(d.getSeconds())}`;
}

// "13/12/2026, 17:05:09"
export function fechaHoraCompleta(ms) {
  const d = new Date(ms);
  return `${d.getDate()}/${d.getMonth() + 1}/${d.getFullYear()}, ${horaSegundos(ms)}`;
}

// ---------------------------------------------------------------------------------------------
// Pieces of a ticket. Every stored text goes through esc.

const cabecera = () => `<div class="t-cab">${esc(String(D.parque.nombre ?? '').toLocaleUpperCase('es-ES'))}</div>`;
const centrado = html => `<div class="t-centro">${html}</div>`;
const regla = () => '<div class="t-regla"></div>';
const fila = (izquierda, derecha, clase = '') =>
  `<div class="t-fila${clase ? ` ${clase}` : ''}"><span>${izquierda}</span><span>${derecha}</span></div>`;
const codigo = texto => `<div class="t-codigo">${code128Svg(texto, 40)}</div>`;
const ticket = (partes, clase = '') => `<div class="ticket${clase ? ` ${clase}` : ''}">${partes.join('')}</div>`;

// Between two tickets: no height on paper, and the page ends there.
export const CORTE = '<div class="t-corte" aria-hidden="true"></div>';

export function pieTicket() {
  return `<div class="t-pie">Gracias por venir · ${esc(D.parque.nombre ?? '')}</div>`;
}

const entero = (v, porDefecto = 0) => {
  const n = Math.round(Number(v));
  return Number.isFinite(n) ? n : porDefecto;
};

// "10", or "5,5" for a reduced rate written with decimals.
const tipoIva = iva => String(Number(iva) || 0).replace('.', ',');

// The wristband number as printed: no leading zeros ("014" is 14).
function numeroPulsera(p) {
  const n = Number(p);
  return Number.isInteger(n) && n >= 0 ? String(n) : String(p ?? '');
}

// ---------------------------------------------------------------------------------------------
// Sale ticket

export function ticketHTML(lineas, total, desglose, venta = {}, entregado = '') {
  sesion.numTicket = entero(sesion.numTicket, 2381) + 1;
  const n = `T-${sesion.numTicket}`;
  const p = D.parque;
  const datos = [p.razon, p.nif ? `NIF ${p.nif}` : '', p.ciudad].filter(x => x != null && String(x).trim() !== '');
  const cuando = fechaTicket(Number.isFinite(Number(venta?.hora)) ? Number(venta.hora) : Date.now());
  const partes = [
    cabecera(),
    centrado(esc(datos.length ? datos.join(' · ') : 'Parque infantil')),
    centrado(esc(`Ticket ${n} · ${cuando}${venta?.cajero ? ` · ${venta.cajero}` : ''}`)),
    regla(),
  ];
  for (const l of Array.isArray(lineas) ? lineas : []) {
    const cantidad = entero(l?.cantidad, 1);
    const nombre = `${cantidad > 1 ? `${cantidad}× ` : ''}${l?.nombre ?? ''}`;
    partes.push(fila(esc(nombre), esc(euros(entero(l?.precio) * cantidad))));
  }
  partes.push(regla());
  for (const d of Array.isArray(desglose) ? desglose : []) {
    partes.push(fila(`Base ${esc(tipoIva(d?.iva))}%`, esc(euros(entero(d?.base)))));
    partes.push(fila(`IVA ${esc(tipoIva(d?.iva))}%`, esc(euros(entero(d?.cuota)))));
  }
  partes.push(fila('TOTAL', esc(euros(entero(total))), 't-total'));
  partes.push(fila('Pagado con', esc(textoMetodo(venta ?? {}))));
  if (venta?.prueba === true) partes.push(centrado('<b>PAGO DE PRUEBA · SIN COBRO REAL</b>'));
  if (venta?.metodo === 'efectivo' && String(entregado ?? '').trim() !== '') {
    const dado = centimos(String(entregado));
    const vuelta = dado == null ? null : cambio(entero(total), dado);
    // Text that is not a number counts as nothing handed over; a charge never goes through with
    // cash below the total, so there is always change to print when there is an amount.
    if (dado != null && vuelta != null) {
      partes.push(fila('Entregado', esc(euros(dado))));
      partes.push(fila('Cambio', esc(euros(vuelta))));
    }
  }
  partes.push(codigo(n));
  partes.push(centrado(esc(`${n} · IVA incluido`)));
  partes.push(pieTicket());
  return ticket(partes, 't-venta');
}

export function textoTicket(lineas, total, venta = {}) {
  const filas = [String(D.parque.nombre ?? '')];
  for (const l of Array.isArray(lineas) ? lineas : []) {
    const cantidad = entero(l?.cantidad, 1);
    filas.push(`${cantidad > 1 ? `${cantidad}× ` : ''}${l?.nombre ?? ''}: ${euros(entero(l?.precio) * cantidad)}`);
  }
  filas.push(`Total: ${euros(entero(total))} (${textoMetodo(venta ?? {})}${venta?.prueba === true ? ', pago de prueba sin cobro real' : ''})`);
  filas.push('Gracias por venir');
  return filas.join('\n');
}

// ---------------------------------------------------------------------------------------------
// Entry tickets, one per child

export function ticketEntrada(entradas) {
  const lista = Array.isArray(entradas) ? entradas : [entradas].filter(Boolean);
  return lista.map(en => {
    const p = numeroPulsera(en?.pulsera);
    const tutor = familia(en?.familia)?.tutor ?? '';
    return ticket([
      cabecera(),
      centrado(esc(`Entrada · ${fechaTicket(Number(en?.entrada) || Date.now())}`)),
      regla(),
      `<div class="t-pulsera">#${esc(p)}</div>`,
      centrado(`<b>${esc(en?.nino ?? '')}</b>${tutor ? ` · ${esc(tutor)}` : ''}`),
      codigo(`QS${p}`),
      centrado(esc(`Enséñalo al salir · QS${p}`)),
      pieTicket(),
    ], 't-entrada');
  }).join(CORTE);
}

// ---------------------------------------------------------------------------------------------
// Test print and drawer

export function ticketPrueba(ahora = Date.now()) {
  return ticket([
    cabecera(),
    centrado(esc(`Prueba de impresión · ${fechaHoraCompleta(ahora)}`)),
    regla(),
    centrado('Si lees esto, la impresora va bien.'),
    codigo('QS-PRUEBA'),
  ], 't-prueba');
}

export function ticketCajon(ahora = Date.now()) {
  const quien = nombreTurno();
  return ticket([
    centrado(esc(`${D.parque.nombre ?? ''} · cajón · ${horaSegundos(ahora)}${quien ? ` · ${quien}` : ''}`)),
  ], 't-cajon');
}

// The Z report of a closing: what the shift took by method and what the drawer held.
export function informeZ(cierre) {
  const c = cierre ?? {};
  const d = new Date(Number(c.hora));
  const cuando = Number.isFinite(d.getTime())
    ? `${d.getDate()}/${d.getMonth() + 1}/${dos(d.getFullYear() % 100)} ${dos(d.getHours())}:${dos(d.getMinutes())}` : '';
  const metodos = c.metodos && typeof c.metodos === 'object' ? Object.entries(c.metodos) : [];
  return ticket([
    cabecera(),
    centrado('CIERRE DE CAJA (Z)'),
    centrado(esc(`${cuando}${c.quien ? ` · ${c.quien}` : ''}`)),
    regla(),
    fila('Tickets', esc(String(entero(c.tickets)))),
    ...metodos.map(([metodo, cent]) => fila(esc(metodo), esc(euros(entero(cent))))),
    ...(entero(c.prueba) ? [fila('de ellos, online de prueba', esc(euros(entero(c.prueba))))] : []),
    regla(),
    fila('Fondo al abrir', esc(euros(entero(c.fondo)))),
    fila('Debería haber', esc(euros(entero(c.esperado)))),
    fila('Contado', esc(euros(entero(c.contado)))),
    fila('<b>Descuadre</b>', `<b>${esc(euros(entero(c.descuadre)))}</b>`),
    fila('TOTAL', esc(euros(entero(c.total))), 't-total'),
  ], 't-z');
}

// Tickets on screen: the paper card.
export function enPapel(html) {
  return `<div class="ticket-papel">${html}</div>`;
}

// ---------------------------------------------------------------------------------------------
// Printing

const MARCA = 'imprimiendo';

function zonaImpresion() {
  let zona = document.getElementById('zona-impresion');
  if (!zona) {
    zona = document.createElement('div');
    zona.id = 'zona-impresion';
    zona.className = 'zona-impresion';
    zona.setAttribute('aria-hidden', 'true');
    document.body.appendChild(zona);
  }
  return zona;
}

// Paper rolls are cut where the content ends, so each page is as long as its ticket: the zone is
// laid out off screen at the paper's printable width, each ticket measured, and each gets a page
// of its own length (named pages); printers that ignore named pages use the longest one.
const MM_POR_PX = 25.4 / 96;
const MARGEN_MM = 3;

function paginas(zona) {
  let hoja = document.getElementById('paginas-impresion');
  if (!hoja) {
    hoja = document.createElement('style');
    hoja.id = 'paginas-impresion';
    document.head.appendChild(hoja);
  }
  // A cut mark belongs to the page of the ticket before it: a page of no name between two named
  // ones would come out as an empty piece of paper.
  const altos = [];
  for (const el of zona.children) {
    if (el.classList.contains('ticket')) {
      altos.push(Math.ceil(el.getBoundingClientRect().height * MM_POR_PX) + 2 * MARGEN_MM + 1);
    }
    el.dataset.pagina = String(Math.max(0, altos.length - 1));
  }
  const mayor = Math.max(40, ...altos);
  hoja.textContent = [
    `@page { size: 80mm ${mayor}mm; margin: ${MARGEN_MM}mm; }`,
    ...altos.map((alto, i) => `@page ticket-${i} { size: 80mm ${Math.max(alto, 20)}mm; margin: ${MARGEN_MM}mm; }`
      + ` #zona-impresion > [data-pagina="${i}"] { page: ticket-${i}; }`),
  ].join('\n');
}

// Each print has its own number, so that the finishing step of an earlier print, arriving after a
// newer one has filled the zone, does not empty the newer ticket before it reaches the printer.
let impresion = 0;

function preparar(contenido) {
  const zona = zonaImpresion();
  zona.innerHTML = contenido;
  paginas(zona);
  document.documentElement.classList.add(MARCA);
  const mia = ++impresion;
  let hecho = false;
  return () => {
    if (hecho) return;
    hecho = true;
    if (mia !== impresion) return;
    document.documentElement.classList.remove(MARCA);
    zona.innerHTML = '';
  };
}

// The Mac dialog leaves the page running: the ticket stays prepared until the person is back in
// the program, which the window regaining focus or any press tells (heard before any handler).
function terminarAlVolver(terminar) {
  const volver = () => {
    window.removeEventListener('focus', volver, true);
    window.removeEventListener('pointerdown', volver, true);
    terminar();
  };
  window.addEventListener('focus', volver, true);
  window.addEventListener('pointerdown', volver, true);
  return volver;
}

function lanzar(terminar) {
  if (enEscritorio) {
    const enMac = document.documentElement.classList.contains('en-mac');
    let escucha = null;
    let fallida = false;
    const temporizador = enMac ? setTimeout(() => {
      if (!fallida) escucha = terminarAlVolver(terminar);
    }, 800) : 0;
    imprimirPagina().then(() => {
      if (!enMac) terminar();
    }, () => {
      fallida = true;
      clearTimeout(temporizador);
      if (escucha) escucha();
      avisar('No se ha podido abrir la impresión');
      terminar();
    });
    return;
  }
  try {
    if (typeof window.print !== 'function') throw new Error('sin impresión');
    window.print();
  } catch {
    avisar('Este equipo no deja imprimir');
  }
  setTimeout(terminar, 500);
}

export function imprimir(contenido) {
  const terminar = preparar(String(contenido ?? ''));
  setTimeout(() => lanzar(terminar), 60);
}

export function imprimirSiAuto(html) {
  if (E.ajustes?.imprimirAuto) imprimir(html);
}

export function imprimirEntradasSiToca(entradas) {
  if (E.ajustes?.imprimirEntrada && Array.isArray(entradas) && entradas.length) imprimir(ticketEntrada(entradas));
}

export const acciones = {
  'imprimir-prueba': () => imprimir(ticketPrueba()),
  'abrir-cajon': () => imprimir(ticketCajon()),
};
