// The rate cards of the settings screen: "Precios por tiempo" (one chip per rate, then the tiers,
// the extra block, courtesy, minimum and cap of the rate being edited) and "Prueba tu tarifa",
// the price of a simulated stay on that rate. Both follow every keystroke and the slider in place:
// a repaint would rewrite the field being typed in with its tidied value.
import { D, E, guardar } from '../estado.js';
import { esc, duracion } from '../util.js';
import { repintar } from '../vista.js';
import { precioEstancia, euros, editarCampoTarifa } from '../tarifas.js';

const CLAVES = ['laborable', 'finde'];

const tarifaEditada = () => D.tarifas[CLAVES.includes(E.tarifaEdit) ? E.tarifaEdit : 'finde'];

// Cents as the euro field shows them: two decimals, decimal comma.
const eurosCampo = c => (Number(c) / 100).toFixed(2).replace('.', ',');

function campo(etiqueta, nombre, valor, { tramo, dinero = false, marcador = '' } = {}) {
  const id = `tarifa-${nombre}${tramo == null ? '' : `-${tramo}`}`;
  const mostrado = valor == null ? '' : (dinero ? eurosCampo(valor) : String(valor));
  return `<label class="campo"><span>${etiqueta}</span><input id="${id}" type="text" inputmode="decimal" data-escribe="tarifa" data-campo="${nombre}"${tramo == null ? '' : ` data-tramo="${tramo}"`} value="${esc(mostrado)}"${marcador ? ` placeholder="${esc(marcador)}"` : ''}></label>`;
}

const pastilla = texto => `<span class="pastilla gris">${esc(texto)}</span>`;

function precioSimulado() {
  return euros(precioEstancia(Number(E.simMin) || 0, tarifaEditada()));
}

export function tarjetaTarifas() {
  const chips = CLAVES.map(k => `<button type="button" class="chip" data-accion="tarifa-edit" data-k="${k}" aria-pressed="${k === E.tarifaEdit}">${esc(D.tarifas[k]?.nombre ?? k)}</button>`).join('');
  const t = tarifaEditada();
  const tramos = (t.tramos ?? []).map((tr, i) => `<div class="tarifa-fila">
  ${campo(i === 0 ? 'Hasta (minutos)' : 'Y hasta (minutos)', 'hasta', tr.hasta, { tramo: i })}
  ${campo('Precio (€)', 'precio', tr.precio, { tramo: i, dinero: true })}
  ${pastilla(`Tramo ${i + 1}`)}
</div>`).join('');
  return `<section class="tarjeta" data-tarjeta="tarifas">
  <h3 class="tarjeta-titulo">Precios por tiempo</h3>
  <div class="chips" role="group" aria-label="Tarifa">${chips}</div>
  <div class="tarifa-campos">
  ${tramos}
  <div class="tarifa-fila">${campo('Después, cada (min)', 'extraCada', t.extraCada)}${campo('Suma (€)', 'extraPrecio', t.extraPrecio, { dinero: true })}${pastilla('Extra')}</div>
  <div class="tarifa-fila">${campo('Minutos de cortesía', 'cortesia', t.cortesia)}${campo('Precio mínimo (€)', 'minimo', t.minimo, { dinero: true })}${campo('Precio máximo del día (€)', 'maximo', Number(t.maximo) > 0 ? t.maximo : null, { dinero: true, marcador: 'Sin tope' })}</div>
  </div>
</section>`;
}

export function tarjetaSimulador() {
  const min = Number(E.simMin) || 0;
  return `<section class="tarjeta" data-tarjeta="simulador">
  <h3 class="tarjeta-titulo">Prueba tu tarifa</h3>
  <div class="simulador">
    <div><small>Si un niño se queda</small><b id="sim-duracion" class="sim-grande">${esc(duracion(min))}</b></div>
    <div><small>paga</small><b id="sim-precio" class="sim-grande sim-precio">${esc(precioSimulado())}</b></div>
  </div>
  <label class="campo"><span>Minutos</span><input id="sim-min" type="range" min="0" max="240" step="1" value="${min}" data-escribe="simulador"></label>
</section>`;
}

function ponerTexto(id, t) {
  const el = document.getElementById(id);
  if (el && el.textContent !== t) el.textContent = t;
}

function refrescarSimulador() {
  ponerTexto('sim-duracion', duracion(Number(E.simMin) || 0));
  ponerTexto('sim-precio', precioSimulado());
}

export const acciones = {
  'tarifa-edit': d => {
    if (!CLAVES.includes(d.k)) return;
    E.tarifaEdit = d.k;
    repintar();
  },
};

export const escritura = {
  simulador: el => {
    E.simMin = Math.min(240, Math.max(0, Math.round(Number(el.value)) || 0));
    refrescarSimulador();
  },
  // Unreadable text leaves the stored field as it was (the rule's), and the field as typed.
  tarifa: el => {
    const k = CLAVES.includes(E.tarifaEdit) ? E.tarifaEdit : 'finde';
    const tramo = el.dataset.tramo == null ? undefined : Number(el.dataset.tramo);
    D.tarifas[k] = editarCampoTarifa(D.tarifas[k], el.dataset.campo, el.value, tramo);
    refrescarSimulador();
    guardar();
  },
};
