// The catalog cards of the settings screen: the park's data printed on tickets, the party rooms
// and packages with the café's number of tables, and the prizes for points. Every cell saves on
// change (leaving it or Enter) through `editarAjuste`; the same cell rule serves the suppliers
// table of the inventory. Deleting a room, a package or a supplier takes a second press on the
// same button: the first one only turns it into "¿Seguro?", and any repaint undoes that.
import { D, E, CAT, COLORES_FAMILIA, guardar } from '../estado.js';
import { esc, avisar, hoyISO } from '../util.js';
import { repintar } from '../vista.js';
import { pintarParque } from '../marco.js';
import { editarAjuste, nuevaEntrada, motivoNoBorrar } from './ajustes-reglas.js';

const eurosCampo = c => (Number(c) / 100).toFixed(2).replace('.', ',');

// A cell of field `campo` ("parque:nombre", "cat:mesas", "salas:0:nombre"…).
function celda(campo, valor, { etiqueta = '', tipo = 'text', marcador = '', modo = '' } = {}) {
  const id = `aj-${campo.replaceAll(':', '-')}`;
  return `<input id="${id}" type="${tipo}"${tipo === 'color' ? '' : ' class="control"'} data-elige="edit" data-campo="${esc(campo)}" value="${esc(valor ?? '')}"${etiqueta ? ` aria-label="${esc(etiqueta)}"` : ''}${marcador ? ` placeholder="${esc(marcador)}"` : ''}${modo ? ` inputmode="${modo}"` : ''}>`;
}

const campo = (etiqueta, control) => `<label class="campo"><span>${esc(etiqueta)}</span>${control}</label>`;

const borrar = (k, i, texto) => `<button type="button" class="boton linea peligro" data-accion="cat-borrar" data-k="${k}" data-i="${i}" aria-label="${esc(texto)}" title="${esc(texto)}">Borrar</button>`;
const nuevo = (k, texto) => `<button type="button" class="boton linea" data-accion="cat-nuevo" data-k="${k}">+ ${esc(texto)}</button>`;

// A package rule: unset or 0 shows empty with "—".
const regla = v => (Number(v) > 0 ? v : '');
const reglaEuros = v => (Number(v) > 0 ? eurosCampo(v) : '');

export function tarjetaParque() {
  const p = D.parque;
  const c = (etiqueta, k, opciones) => campo(etiqueta, celda(`parque:${k}`, p[k], opciones));
  return `<section class="tarjeta" data-tarjeta="parque">
  <h3 class="tarjeta-titulo">Tu parque · sale en los tickets</h3>
  <div class="ajustes-campos">
    ${c('Nombre', 'nombre')}${c('Ciudad', 'ciudad')}
    ${c('Razón social', 'razon', { marcador: 'Ej.: Isla Cosmos S.L.' })}${c('NIF / CIF', 'nif', { marcador: 'B12345678' })}
    ${c('Aforo (niños)', 'aforo', { modo: 'numeric' })}${c('Dirección (para las invitaciones)', 'direccion')}
  </div>
</section>`;
}

function filasSalas() {
  return CAT.salas.map((s, i) => `<tr>
  <td>${celda(`salas:${i}:nombre`, s.nombre, { etiqueta: 'Sala' })}</td>
  <td>${celda(`salas:${i}:capacidad`, s.capacidad, { etiqueta: 'Niños máx.', modo: 'numeric' })}</td>
  <td>${celda(`salas:${i}:color`, s.color, { etiqueta: 'Color', tipo: 'color' })}</td>
  <td>${borrar('salas', i, 'Borrar sala')}</td>
</tr>`).join('');
}

function filasPaquetes() {
  return CAT.paquetes.map((p, i) => {
    const r = (etiqueta, k, valor, extra = {}) => campo(etiqueta, celda(`paquetes:${i}:${k}`, valor, { marcador: '—', ...extra }));
    return `<tbody class="paquete">
<tr>
  <td>${celda(`paquetes:${i}:nombre`, p.nombre, { etiqueta: 'Paquete' })}</td>
  <td>${celda(`paquetes:${i}:precio`, eurosCampo(p.precio ?? 0), { etiqueta: '€/niño', modo: 'decimal' })}</td>
  <td>${celda(`paquetes:${i}:incluye`, p.incluye, { etiqueta: 'Incluye' })}</td>
  <td>${borrar('paquetes', i, 'Borrar paquete')}</td>
</tr>
<tr class="paquete-reglas"><td colspan="4"><div class="reglas">
  ${r('Mín. niños', 'minimo', regla(p.minimo), { modo: 'numeric' })}${r('Desde', 'desde', regla(p.desde), { modo: 'numeric' })}${r('Hasta', 'hasta', regla(p.hasta), { modo: 'numeric' })}
  ${r('Fijo €', 'fijo', reglaEuros(p.fijo), { modo: 'decimal' })}${r('Media €/niño', 'semi', reglaEuros(p.semi), { modo: 'decimal' })}${r('Grupo', 'grupo', p.grupo ?? '', { marcador: 'Ej.: cumple' })}
</div></td></tr>
</tbody>`;
  }).join('');
}

export function tarjetaSalas() {
  return `<section class="tarjeta" data-tarjeta="salas">
  <h3 class="tarjeta-titulo">Salas y paquetes de fiesta</h3>
  <table class="tabla-ajustes" data-lista="salas">
    <thead><tr><th>Sala</th><th>Niños máx.</th><th>Color</th><th></th></tr></thead>
    <tbody>${filasSalas()}</tbody>
  </table>
  ${nuevo('salas', 'Sala')}
  <table class="tabla-ajustes" data-lista="paquetes">
    <thead><tr><th>Paquete</th><th>€/niño</th><th>Incluye</th><th></th></tr></thead>
    ${filasPaquetes()}
  </table>
  <p class="nota">Las tarifas con el mismo <b>grupo</b> se eligen solas según los niños: p. ej. «Mínimo 10 niños» (fijo 110 €, hasta 10) y «Estándar» (10,90 €/niño, desde 11).</p>
  ${nuevo('paquetes', 'Paquete')}
  <div class="ajustes-campos">${campo('Mesas de la cafetería', celda('cat:mesas', CAT.mesas, { modo: 'numeric' }))}</div>
</section>`;
}

export function tarjetaPremios() {
  const filas = CAT.premios.map((p, i) => `<tr>
  <td>${celda(`premios:${i}:nombre`, p.nombre, { etiqueta: 'Premio' })}</td>
  <td>${celda(`premios:${i}:puntos`, p.puntos, { etiqueta: 'Puntos', modo: 'numeric' })}</td>
  <td>${borrar('premios', i, 'Borrar premio')}</td>
</tr>`).join('');
  return `<section class="tarjeta" data-tarjeta="premios">
  <h3 class="tarjeta-titulo">Premios por puntos · 1 punto por euro</h3>
  <table class="tabla-ajustes" data-lista="premios">
    <thead><tr><th>Premio</th><th>Puntos</th><th></th></tr></thead>
    <tbody>${filas}</tbody>
  </table>
  ${nuevo('premios', 'Premio')}
</section>`;
}

// The lists whose deletion asks for a second press.
const CON_CONFIRMACION = new Set(['salas', 'paquetes', 'proveedores']);

// The second-press mark lives on the button itself: a repaint builds a new one without it.
export function segundaPulsacion(el) {
  if (el.dataset.seguro === 'si') return true;
  el.dataset.seguro = 'si';
  el.textContent = '¿Seguro?';
  return false;
}

export const acciones = {
  'cat-nuevo': d => {
    if (!nuevaEntrada(d.k, CAT, Date.now(), COLORES_FAMILIA)) return;
    repintar();
  },
  'cat-borrar': (d, el) => {
    const i = Number(d.i);
    const motivo = motivoNoBorrar(d.k, i, CAT, E.fiestas, hoyISO);
    if (motivo) {
      avisar(motivo);
      return;
    }
    if (CON_CONFIRMACION.has(d.k) && !segundaPulsacion(el)) return;
    CAT[d.k].splice(i, 1);
    repintar();
  },
};

export const elecciones = {
  edit: el => {
    const cambio = editarAjuste(el.dataset.campo, el.value, { parque: D.parque, cat: CAT });
    if (cambio === 'parque') pintarParque();
    guardar();
    // The cell shows what was kept (a tidied number, a capped count, a new colour on the rooms).
    repintar();
  },
};
