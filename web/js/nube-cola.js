// The write queue of one device and its overlay: what the screen shows while writes wait.
//
// The queue holds the batches this device has written and the server has not confirmed yet, in
// the order they were written, each under its tag. The overlay is the server's documents with
// those batches' operations laid over them, in queue order, done the way the server will do them:
// so the screen shows a write at once and nothing moves when the server's own result arrives.
// A refused batch leaves the queue and, with it, the overlay: every view goes back to the
// server's. A tag that was confirmed or refused is remembered, so hearing of it again (another
// tab, a batch sent twice) changes nothing.
//
// No DOM and no network: nube-sincro.js feeds it what the socket and the other tabs say.

const esObjeto = x => x !== null && typeof x === 'object' && !Array.isArray(x);

export const porOrden = (a, b) => (a.t - b.t) || (a.id < b.id ? -1 : a.id > b.id ? 1 : 0);

export const colsDe = ops => new Set(ops.map(o => o.coleccion));

function azar(n = 8) {
  const bytes = new Uint8Array(n);
  crypto.getRandomValues(bytes);
  return [...bytes].map(b => (b % 36).toString(36)).join('');
}

// What the server adds to: a number, a missing field counting 0.
const numeroDe = v => (typeof v === 'number' && Number.isFinite(v) ? v : 0);

function registroDe(doc) {
  if (!doc) return null;
  try {
    const r = JSON.parse(doc.d);
    return esObjeto(r) ? r : null;
  } catch {
    return null;
  }
}

// One operation applied to one document ({ id, d, t, actualizado } or undefined when there is
// none): the document after it, or null when it is gone.
//   set      the whole record
//   delete   gone
//   cambiar  top-level fields merged in, a null removing the field
//   sumar    whole-number deltas added, a missing field counting 0
//   unir     entries appended to a list unless one with the same `id` is there
// cambiar, sumar and unir on a missing document make it, as { id, …fields }. Clash notes are the
// server's to write: they show when its result arrives.
export function aplicarOp(doc, op) {
  if (op.op === 'delete') return null;
  if (op.op === 'set') return { id: op.id, d: op.d, t: Number(op.t) || 0 };
  const r = { ...(registroDe(doc) || { id: op.id }) };
  if (op.op === 'cambiar') {
    for (const [k, v] of Object.entries(esObjeto(op.campos) ? op.campos : {})) {
      if (v === null) delete r[k];
      else r[k] = v;
    }
  } else if (op.op === 'sumar') {
    for (const [k, v] of Object.entries(esObjeto(op.campos) ? op.campos : {})) r[k] = numeroDe(r[k]) + numeroDe(v);
  } else if (op.op === 'unir') {
    const lista = Array.isArray(r[op.campo]) ? r[op.campo].slice() : [];
    for (const e of Array.isArray(op.entradas) ? op.entradas : []) {
      if (!lista.some(x => esObjeto(x) && x.id === e?.id)) lista.push(e);
    }
    r[op.campo] = lista;
  } else {
    return doc ?? null;
  }
  const t = op.t !== undefined ? Number(op.t) || 0 : (doc ? doc.t : 0);
  const nuevo = { id: op.id, d: JSON.stringify(r), t };
  if (doc?.actualizado !== undefined) nuevo.actualizado = doc.actualizado;
  return nuevo;
}

const limpio = x => ({ id: x.id, d: x.d, t: Number(x.t) || 0, actualizado: x.actualizado });

export class Cola {
  constructor() {
    this.servidor = new Map();     // col → Map(id → { id, d, t, actualizado }): the server's view
    this.deServidor = new Set();   // collections whose view has come from the server
    this.enVuelo = new Map();      // tag → { ops, cols, aplicada } in queue order; `aplicada`: the
                                   // collections whose server view already holds the batch
    this.propias = new Set();      // tags written by this tab
    this.hechas = new Set();       // tags already confirmed or refused
    this.prefijo = `${azar(6)}${Date.now().toString(36)}`;
    this.contador = 0;
  }

  // A tag unique to this tab and batch.
  nuevaEtiqueta() {
    const etiqueta = `${this.prefijo}-${++this.contador}`;
    this.propias.add(etiqueta);
    return etiqueta;
  }

  esPropia(etiqueta) {
    return !!etiqueta && this.propias.has(etiqueta);
  }

  // A batch joins the queue unless it is there already or was finished: true when it joined.
  anotar(etiqueta, ops) {
    if (this.hechas.has(etiqueta) || this.enVuelo.has(etiqueta)) return false;
    this.enVuelo.set(etiqueta, { ops, cols: colsDe(ops), aplicada: new Set() });
    return true;
  }

  // A batch still unconfirmed whose effect the server's view of `col` already holds (a change with
  // its tag arrived): it is no longer laid over that view, or a sum would count twice.
  yaEnElServidor(col) {
    for (const lote of this.enVuelo.values()) if (lote.aplicada.has(col)) return true;
    return false;
  }

  // A batch confirmed or refused leaves the queue: its entry, or null when it wasn't there.
  terminar(etiqueta) {
    this.hechas.add(etiqueta);
    const lote = this.enVuelo.get(etiqueta);
    if (!lote) return null;
    this.enVuelo.delete(etiqueta);
    return lote;
  }

  pendiente() {
    return this.enVuelo.size > 0;
  }

  // The server's view of a collection as a list (for the device copy and the other tabs).
  docsDe(col) {
    return [...(this.servidor.get(col) || new Map()).values()];
  }

  // A snapshot replaces the collection's view; the documents kept, cleaned.
  ponerFoto(col, docs, desdeServidor) {
    const limpios = docs.filter(x => x && typeof x.id === 'string').map(limpio);
    this.servidor.set(col, new Map(limpios.map(x => [x.id, x])));
    if (desdeServidor) this.deServidor.add(col);
    return limpios;
  }

  // A change: documents written and ids gone; both, cleaned, for passing on. A change that carries
  // one of this device's tags means that batch is applied on the server.
  ponerCambio(col, docs, borrados, etiqueta = null) {
    if (etiqueta) this.enVuelo.get(etiqueta)?.aplicada.add(col);
    const m = this.servidor.get(col) || new Map();
    this.servidor.set(col, m);
    const limpios = docs.filter(x => x && typeof x.id === 'string').map(limpio);
    const quitados = borrados.filter(id => typeof id === 'string');
    for (const id of quitados) m.delete(id);
    for (const x of limpios) m.set(x.id, x);
    return { limpios, quitados };
  }

  // The view of a collection: the server's documents inside the window (t ≥ desde) with this
  // device's unconfirmed operations laid over them, in queue order, sorted by t then id.
  vista(col, desde = null) {
    const dentro = t => desde === null || (Number(t) || 0) >= desde;
    const m = new Map();
    const servidor = this.servidor.get(col) || new Map();
    for (const [id, x] of servidor) if (dentro(x.t)) m.set(id, x);
    let pendiente = false;
    for (const lote of this.enVuelo.values()) {
      if (!lote.cols.has(col)) continue;
      pendiente = true;
      if (lote.aplicada.has(col)) continue;
      for (const op of lote.ops) {
        if (op.coleccion !== col) continue;
        // A merge works on the document as the server will hold it, even one outside the window.
        const antes = m.get(op.id) ?? (op.op === 'set' || op.op === 'delete' ? undefined : servidor.get(op.id));
        const despues = aplicarOp(antes, op);
        if (!despues || !dentro(despues.t)) m.delete(op.id);
        else m.set(op.id, despues);
      }
    }
    return { docs: [...m.values()].sort(porOrden), pendiente };
  }

  // Fields of a document that this device's batches not yet applied change with `cambiar`.
  camposPendientes(col, id) {
    const campos = new Set();
    for (const lote of this.enVuelo.values()) {
      if (!lote.cols.has(col) || lote.aplicada.has(col)) continue;
      for (const op of lote.ops) {
        if (op.coleccion === col && op.id === id && op.op === 'cambiar' && esObjeto(op.campos)) {
          for (const k of Object.keys(op.campos)) campos.add(k);
        }
      }
    }
    return campos;
  }
}
