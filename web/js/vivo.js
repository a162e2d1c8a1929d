// The live side of the children inside: elapsed minutes, the wristband's state and its running
// price, and the once-a-second refresh of the elements that show them.
//
// Screens mark what the clock keeps alive with the wristband number:
//   data-reloj="14"    text: elapsed time, 1:07:09
//   data-precio="14"   text: "6,50 € · sube en 12 min" or "13,50 € · tiempo extra"
//   data-barra="14"    the custom property --p: elapsed ÷ (last tier + courtesy), at most 1
//                      (class `progreso` draws it)
//   data-estado="14"   the card: one of the classes estado-bien, estado-espera, estado-mal
// The refresh touches nothing else and never rebuilds a screen.
import { D, E } from './estado.js';
import { tarifaParaFecha, precioEstancia, minutosHastaSiguienteTramo, euros } from './tarifas.js';
import { reloj } from './util.js';

// The rate of the day, worked out at every use: a program open past Friday midnight prices with
// the weekend rate.
export function tarifaHoy(ahora = Date.now()) {
  return tarifaParaFecha(ahora, D.tarifas);
}

export function minutosDe(entrada, ahora = Date.now()) {
  return (ahora - Number(entrada.entrada)) / 60000;
}

// Minutes after which a stay is in extra time: the last tier's limit plus the courtesy.
export function limiteDe(t) {
  const tramos = Array.isArray(t?.tramos) ? t.tramos : [];
  const ultimo = tramos[tramos.length - 1];
  return (Number(ultimo?.hasta) || 0) + (Number(t?.cortesia) || 0);
}

// Price and countdown depend on whole minutes only, so a rate's values are kept per minute
// while the rate stays the same: the clock asks the rule core once per child and minute, not
// three times per child and second.
let memoria = { clave: null, porMinuto: new Map() };

function valoresDe(t, clave, minutos) {
  if (memoria.clave !== clave) memoria = { clave, porMinuto: new Map() };
  const m = Math.max(0, Math.floor(minutos));
  let v = memoria.porMinuto.get(m);
  if (!v) {
    const precio = precioEstancia(m, t);
    v = { precio, sube: minutosHastaSiguienteTramo(m, t), importe: euros(precio) };
    memoria.porMinuto.set(m, v);
  }
  return v;
}

// Everything the screens show of one child inside at a moment.
//   estado: "mal" past the last tier plus courtesy; "espera" with 6 minutes or fewer to the
//   next price step; else "bien".
function vivoCon(t, clave, limite, entrada, ahora) {
  const m = minutosDe(entrada, ahora);
  const v = valoresDe(t, clave, m);
  const estado = m > limite ? 'mal' : v.sube <= 6 ? 'espera' : 'bien';
  return {
    minutos: m,
    precio: v.precio,
    sube: v.sube,
    estado,
    reloj: reloj(m),
    lineaPrecio: `${v.importe} · ${estado === 'mal' ? 'tiempo extra' : `sube en ${v.sube} min`}`,
    fraccion: limite > 0 ? Math.min(1, Math.max(0, m / limite)) : 1,
  };
}

export function vivo(entrada, ahora = Date.now(), t = tarifaHoy(ahora)) {
  return vivoCon(t, JSON.stringify(t), limiteDe(t), entrada, ahora);
}

export function estadoPulsera(entrada, ahora = Date.now(), t = tarifaHoy(ahora)) {
  return vivo(entrada, ahora, t).estado;
}

// Every child inside at one moment, by wristband number (as text, as the marks carry it).
export function vivosAhora(ahora = Date.now()) {
  const t = tarifaHoy(ahora);
  const clave = JSON.stringify(t);
  const limite = limiteDe(t);
  const mapa = new Map();
  for (const d of E.dentro) mapa.set(String(d.pulsera), vivoCon(t, clave, limite, d, ahora));
  return mapa;
}

// Children inside whose wristband is amber or red (the menu badge of Entradas).
export function cuantosTerminando(vivos = vivosAhora()) {
  let n = 0;
  for (const v of vivos.values()) if (v.estado !== 'bien') n++;
  return n;
}

const CLASES_ESTADO = ['estado-bien', 'estado-espera', 'estado-mal'];
const MARCAS = '[data-reloj],[data-precio],[data-barra],[data-estado]';

// One beat of the live clock over the marked elements. Returns true when a card changed colour,
// so the caller paints the menu again (its badge counts them).
export function refrescarVivos(ahora = Date.now(), raiz = document) {
  const marcados = raiz.querySelectorAll(MARCAS);
  if (!marcados.length) return false;
  const vivos = vivosAhora(ahora);
  let cambio = false;
  for (const el of marcados) {
    const ds = el.dataset;
    if (ds.reloj !== undefined) {
      const v = vivos.get(ds.reloj);
      if (v && el.textContent !== v.reloj) el.textContent = v.reloj;
    }
    if (ds.precio !== undefined) {
      const v = vivos.get(ds.precio);
      if (v && el.textContent !== v.lineaPrecio) el.textContent = v.lineaPrecio;
    }
    if (ds.barra !== undefined) {
      const v = vivos.get(ds.barra);
      if (v) el.style.setProperty('--p', v.fraccion.toFixed(4));
    }
    if (ds.estado !== undefined) {
      const v = vivos.get(ds.estado);
      const clase = v && `estado-${v.estado}`;
      if (v && !el.classList.contains(clase)) {
        el.classList.remove(...CLASES_ESTADO);
        el.classList.add(clase);
        cambio = true;
      }
    }
  }
  return cambio;
}
