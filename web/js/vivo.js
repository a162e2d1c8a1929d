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
import { reloj, iso } from './util.js';

// The rate of the day, worked out for every use: a program open past Friday midnight prices with
// the weekend rate. The answer depends only on the local day and the rates, so it is asked of the
// rule core again only when one of them changed. Callers read it; they never change it.
let deHoy = { clave: null, tarifa: null };

export function tarifaHoy(ahora = Date.now()) {
  const clave = `${iso(ahora)} ${JSON.stringify(D.tarifas)}`;
  if (clave !== deHoy.clave) deHoy = { clave, tarifa: tarifaParaFecha(ahora, D.tarifas) };
  return deHoy.tarifa;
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

function valoresDe(ctx, minutos) {
  if (memoria.clave !== ctx.clave) memoria = { clave: ctx.clave, porMinuto: new Map() };
  const m = Math.max(0, Math.floor(minutos));
  let v = memoria.porMinuto.get(m);
  if (!v) {
    const precio = precioEstancia(m, ctx.t);
    v = { precio, sube: minutosHastaSiguienteTramo(m, ctx.t), importe: euros(precio) };
    memoria.porMinuto.set(m, v);
  }
  return v;
}

// What every child's figures are measured against at one moment.
function contexto(ahora) {
  const t = tarifaHoy(ahora);
  return { t, clave: JSON.stringify(t), limite: limiteDe(t), ahora };
}

// The wristband's state: "mal" past the last tier plus courtesy; "espera" with 6 minutes or
// fewer to the next price step; else "bien".
function base(ctx, entrada) {
  const m = minutosDe(entrada, ctx.ahora);
  const v = valoresDe(ctx, m);
  return { m, v, estado: m > ctx.limite ? 'mal' : v.sube <= 6 ? 'espera' : 'bien' };
}

function completo(ctx, entrada) {
  const { m, v, estado } = base(ctx, entrada);
  return {
    minutos: m,
    precio: v.precio,
    sube: v.sube,
    estado,
    reloj: reloj(m),
    lineaPrecio: `${v.importe} · ${estado === 'mal' ? 'tiempo extra' : `sube en ${v.sube} min`}`,
    // the bar's fill, to a thousandth: finer steps would restyle every bar at every beat
    fraccion: ctx.limite > 0 ? Math.min(1, Math.max(0, m / ctx.limite)) : 1,
  };
}

// Everything the screens show of one child inside at a moment.
export function vivo(entrada, ahora = Date.now()) {
  return completo(contexto(ahora), entrada);
}

// The same for many children at one moment, measured against one rate.
export function vivos(entradas, ahora = Date.now()) {
  const ctx = contexto(ahora);
  return entradas.map(d => completo(ctx, d));
}

export function estadoPulsera(entrada, ahora = Date.now()) {
  return base(contexto(ahora), entrada).estado;
}

// Children inside whose wristband is amber or red (the menu badge of Entradas).
export function cuantosTerminando(ahora = Date.now()) {
  if (!E.dentro.length) return 0;
  const ctx = contexto(ahora);
  let n = 0;
  for (const d of E.dentro) if (base(ctx, d).estado !== 'bien') n++;
  return n;
}

const CLASES_ESTADO = ['estado-bien', 'estado-espera', 'estado-mal'];

// Changing the data of the element's own text node is cheaper than replacing it, and nothing is
// written when the text is already right.
function ponerTexto(el, t) {
  const n = el.firstChild;
  if (n && n.nodeType === 3 && !n.nextSibling) {
    if (n.data !== t) n.data = t;
  } else if (el.textContent !== t) {
    el.textContent = t;
  }
}

// The bar's last written fill, so an unchanged bar is neither read back nor restyled.
const ultimaBarra = new WeakMap();
const MARCAS = '[data-reloj],[data-precio],[data-barra],[data-estado]';

// One beat of the live clock over the marked elements. Returns true when a card changed colour,
// so the caller paints the menu again (its badge counts them).
export function refrescarVivos(ahora = Date.now(), raiz = document) {
  const marcados = raiz.querySelectorAll(MARCAS);
  if (!marcados.length) return false;
  const ctx = contexto(ahora);
  const porPulsera = new Map();
  for (const d of E.dentro) porPulsera.set(String(d.pulsera), d);
  const hechos = new Map();
  const de = p => {
    let x = hechos.get(p);
    if (x === undefined) {
      const d = porPulsera.get(p);
      x = d ? completo(ctx, d) : null;
      hechos.set(p, x);
    }
    return x;
  };
  let cambio = false;
  for (const el of marcados) {
    const ds = el.dataset;
    if (ds.reloj !== undefined) {
      const v = de(ds.reloj);
      if (v) ponerTexto(el, v.reloj);
    }
    if (ds.precio !== undefined) {
      const v = de(ds.precio);
      if (v) ponerTexto(el, v.lineaPrecio);
    }
    if (ds.barra !== undefined) {
      const v = de(ds.barra);
      const p = v && v.fraccion.toFixed(3);
      if (v && ultimaBarra.get(el) !== p) {
        el.style.setProperty('--p', p);
        ultimaBarra.set(el, p);
      }
    }
    if (ds.estado !== undefined) {
      const v = de(ds.estado);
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
