// Writes that merge. A record this device changed goes up as what changed since the copy it was
// edited from, not whole, so two desks working on one family at once both keep their work:
//   cambiar  the plain top-level fields that changed (a field gone is sent as null), with `base`,
//            the server's `actualizado` of that copy: the server keeps the later value and notes a
//            clash when another device changed the same field to something else since then
//   sumar    counters (pass balances, points, visits) move by this device's delta
//   unir     lists that only grow (payments, redemptions) get this device's new entries
// The collection's row in the table (nube-registros.js) says which fields are counters and which
// lists only grow: `fusion: { sumar: [...], unir: [...] }`. That is what the save path uses to say
// "this field moves by a delta" and "this list is appended to".
//
// `_sellos` is the server's own bookkeeping inside the record (when each field last changed): it
// never travels from a device and the store never holds it.

export const OCULTOS = new Set(['_sellos']);

// The clash notes are the server's to write; a device only clears them (null), when they are
// looked at.
const NOTAS = 'choques';

const esObjeto = x => x !== null && typeof x === 'object' && !Array.isArray(x);

// JSON with the keys of every object in sorted order: a record rebuilt with its keys in another
// order has not changed.
function canonico(x) {
  return JSON.stringify(x, (k, v) => (esObjeto(v) ? Object.fromEntries(Object.keys(v).sort().map(c => [c, v[c]])) : v));
}

const igual = (a, b) => canonico(a) === canonico(b);

// A counter the server can add to: absent, or a whole number.
const contable = v => v === undefined || Number.isInteger(v);

const idDe = e => ((typeof e.id === 'string' && e.id !== '') || (typeof e.id === 'number' && Number.isFinite(e.id)) ? e.id : null);

function idNuevo() {
  const bytes = new Uint8Array(8);
  crypto.getRandomValues(bytes);
  return [...bytes].map(b => (b % 36).toString(36)).join('');
}

// The entries appended to a list that only grew: the list before is the start of the list now,
// entry for entry, and what follows is objects whose ids are new. null when the list changed any
// other way (an entry edited, removed or reordered): then it goes whole. New entries without an
// id are given one here, in the record itself, so the same entry keeps it from now on.
export function anadidas(antes, despues) {
  if (!Array.isArray(despues)) return null;
  const base = antes === undefined ? [] : antes;
  if (!Array.isArray(base) || despues.length < base.length) return null;
  for (let i = 0; i < base.length; i++) if (!igual(base[i], despues[i])) return null;
  const nuevas = despues.slice(base.length);
  if (!nuevas.every(esObjeto)) return null;
  const vistos = new Set(base.filter(esObjeto).map(idDe).filter(id => id !== null));
  for (const e of nuevas) {
    const id = idDe(e);
    if (id !== null && vistos.has(id)) return null;
    if (id !== null) vistos.add(id);
  }
  for (const e of nuevas) if (idDe(e) === null) e.id = idNuevo();
  return nuevas;
}

// What changed from `antes` to `despues` (two records): { cambiar: {campo: valor | null},
// sumar: {campo: delta}, unir: [{ campo, entradas }] }.
export function cambiosDe(antes, despues, { sumar = [], unir = [] } = {}) {
  const cambiar = {};
  const sumas = {};
  const uniones = [];
  const claves = new Set([...Object.keys(antes), ...Object.keys(despues)]);
  for (const k of claves) {
    if (OCULTOS.has(k)) continue;
    const a = antes[k];
    const d = despues[k];
    if (igual(a, d) || (k === NOTAS && d !== undefined)) continue;
    if (sumar.includes(k) && contable(a) && contable(d)) {
      const delta = (d ?? 0) - (a ?? 0);
      if (delta) sumas[k] = delta;
      continue;
    }
    if (unir.includes(k)) {
      const nuevas = anadidas(a, d);
      if (nuevas) {
        if (nuevas.length) uniones.push({ campo: k, entradas: nuevas });
        continue;
      }
    }
    cambiar[k] = d === undefined ? null : d;
  }
  return { cambiar, sumar: sumas, unir: uniones };
}

// The operations that take document `id` of `coleccion` from `antes` (the copy this device
// edited from) to `despues`:
//   fusion       the row's { sumar, unir }
//   actualizado  the server's `actualizado` of that copy; unknown for a document that so far
//                exists only as this device's own unconfirmed write (nothing to clash with)
//   pendientes   fields of this document that this device's unconfirmed writes change: they go
//                without a base, since their clash with other devices was checked by that write
//                and checking them again against the older copy would only find this device's
//                own change
//   t            the order key, when it moved
export function opsDeCambio(coleccion, id, antes, despues, { fusion = {}, actualizado, pendientes = new Set(), t } = {}) {
  const c = cambiosDe(antes, despues, fusion);
  const ops = [];
  const ajenos = {};
  const propios = {};
  for (const [k, v] of Object.entries(c.cambiar)) (pendientes.has(k) ? propios : ajenos)[k] = v;
  for (const [campos, base] of [[ajenos, Number.isInteger(actualizado) ? actualizado : undefined], [propios, undefined]]) {
    if (!Object.keys(campos).length) continue;
    const op = { op: 'cambiar', coleccion, id, campos };
    if (base !== undefined) op.base = base;
    if (t !== undefined) op.t = t;
    ops.push(op);
  }
  if (Object.keys(c.sumar).length) ops.push({ op: 'sumar', coleccion, id, campos: c.sumar });
  for (const { campo, entradas } of c.unir) ops.push({ op: 'unir', coleccion, id, campo, entradas });
  return ops;
}

// The record as the store takes it from the cloud: without the server's bookkeeping.
export function sinOcultos(r) {
  for (const k of OCULTOS) delete r[k];
  return r;
}
