// What the cloud client's Node tests stand on instead of a browser and quelmo-servidor: a server
// that speaks the socket protocol of docs/protocolo.md from memory, the page's WebSocket talking
// to it, a network that can go away, Web Locks shared by the "tabs" of one test, and a wait.
// Messages travel asynchronously (a turn of the event loop each way), as over a real socket.
import 'fake-indexeddb/auto';

const turno = () => new Promise(ok => setImmediate(ok));

// Waits until `fn()` is truthy; fails after `ms` with `que` in the message.
export async function hasta(fn, que = String(fn), ms = 8000) {
  const fin = Date.now() + ms;
  for (;;) {
    const v = await fn();
    if (v) return v;
    if (Date.now() > fin) throw new Error(`no se ha cumplido a tiempo: ${que}`);
    await new Promise(ok => setTimeout(ok, 5));
  }
}

// The park's server, with whole-record writes (`set`, `delete`) and `sumar`. `rechazar(ops)` gives a refusal code for a batch, or null to apply it;
// `sinRespuesta` keeps batches received but unanswered (a server that hangs); `demasiadas` refuses
// every new connection as the server does past its per-account limit.
export class ServidorFalso {
  constructor({ uid = 'parque1', token = 'tok' } = {}) {
    this.uid = uid;
    this.token = token;
    this.docs = new Map();        // col → Map(id → doc)
    this.etiquetas = new Map();   // tag → actualizado
    this.sockets = new Set();
    this.reloj = 1_700_000_000_000;
    this.rechazar = () => null;
    // A batch that arrives and is never answered: 'antes' not applied, 'despues' applied (the
    // answer lost with a connection cut right then).
    this.sinRespuesta = null;
    this.aplicados = [];          // tags of the batches applied, in order
    this.demasiadas = false;
    this.recibidos = [];          // every message from a client: [socket, message]
    this.abiertos = 0;            // connections ever opened
    this.red = { enLinea: true };
    const servidor = this;
    // The page's WebSocket, connected to this server.
    this.WebSocket = class {
      constructor(url) {
        this.url = url;
        this.cerrado = false;
        this.onopen = this.onmessage = this.onclose = this.onerror = null;
        turno().then(() => {
          if (!servidor.red.enLinea) this.alCerrar(1006);
          else {
            servidor.abiertos++;
            servidor.sockets.add(this);
            this.onopen?.();
          }
        });
      }

      send(texto) {
        if (this.cerrado) throw new Error('cerrado');
        const m = JSON.parse(texto);
        turno().then(() => !this.cerrado && servidor.recibir(this, m));
      }

      close(codigo = 1000) {
        this.alCerrar(codigo);
      }

      // From the server: a message.
      llega(m) {
        turno().then(() => !this.cerrado && this.onmessage?.({ data: JSON.stringify(m) }));
      }

      alCerrar(codigo) {
        if (this.cerrado) return;
        this.cerrado = true;
        servidor.sockets.delete(this);
        turno().then(() => this.onclose?.({ code: codigo }));
      }
    };
  }

  coleccion(col) {
    if (!this.docs.has(col)) this.docs.set(col, new Map());
    return this.docs.get(col);
  }

  // The records of a collection as the server holds them, parsed.
  registros(col) {
    return [...this.coleccion(col).values()].map(x => JSON.parse(x.d));
  }

  // Writes documents directly, as another device would have: { col, id, r (record), t }.
  poner(col, id, r, t = 0) {
    this.aplicar(null, { etiqueta: null, ops: [{ op: 'set', coleccion: col, id, d: JSON.stringify(r), t }] });
  }

  // Every socket closes with `codigo` (the network was cut, the server went away).
  cortar(codigo = 1006) {
    for (const s of [...this.sockets]) s.alCerrar(codigo);
  }

  sinRed() {
    this.red.enLinea = false;
    this.cortar();
  }

  conRed() {
    this.red.enLinea = true;
  }

  lotesRecibidos() {
    return this.recibidos.filter(([, m]) => m.tipo === 'lote').map(([, m]) => m.etiqueta);
  }

  recibir(ws, m) {
    this.recibidos.push([ws, m]);
    if (m.tipo === 'hola') {
      if (this.demasiadas) {
        ws.llega({ tipo: 'error', codigo: 'ws/demasiadas-conexiones', mensaje: 'Demasiadas conexiones.' });
        turno().then(() => ws.alCerrar(4429));
      } else if (m.token !== this.token) {
        ws.llega({ tipo: 'error', codigo: 'auth/invalid-user-token', mensaje: 'La sesión no es válida.' });
        turno().then(() => ws.alCerrar(4401));
      } else {
        ws.saludado = true;
        ws.oyentes = new Map();
        ws.llega({ tipo: 'hola', uid: this.uid });
      }
    } else if (m.tipo === 'escuchar') {
      ws.oyentes.set(m.id, m);
      ws.llega({ tipo: 'foto', id: m.id, docs: this.ventana(m).sort((a, b) => (a.t - b.t) || (a.id < b.id ? -1 : 1)) });
    } else if (m.tipo === 'lote') {
      if (this.sinRespuesta === 'antes') return;
      if (this.etiquetas.has(m.etiqueta)) {
        ws.llega({ tipo: 'confirmado', etiqueta: m.etiqueta, actualizado: this.etiquetas.get(m.etiqueta), repetido: true });
        return;
      }
      const codigo = m.ops.some(o => !['set', 'delete', 'sumar'].includes(o.op)) ? 'datos/argumento' : this.rechazar(m.ops);
      if (codigo) {
        ws.llega({ tipo: 'rechazado', etiqueta: m.etiqueta, codigo, mensaje: 'Rechazado.' });
        return;
      }
      const actualizado = this.aplicar(ws, m);
      if (this.sinRespuesta === 'despues') return;
      ws.llega({ tipo: 'confirmado', etiqueta: m.etiqueta, actualizado, repetido: false });
    }
  }

  ventana(o) {
    const dentro = t => (o.desde === undefined || t >= o.desde) && (o.hasta === undefined || t <= o.hasta);
    return [...this.coleccion(o.coleccion).values()].filter(x => dentro(x.t));
  }

  // Applies a batch and tells every listener of every socket (the sender's first).
  aplicar(ws, { etiqueta, ops }) {
    const actualizado = ++this.reloj;
    const tocados = new Map();   // col → Map(id → doc | null)
    for (const op of ops) {
      const m = this.coleccion(op.coleccion);
      let despues = null;
      if (op.op === 'set') despues = { id: op.id, d: op.d, t: Number(op.t) || 0 };
      else if (op.op === 'sumar') {
        const antes = m.get(op.id);
        const r = antes ? JSON.parse(antes.d) : { id: op.id };
        for (const [k, v] of Object.entries(op.campos)) r[k] = (r[k] ?? 0) + v;
        despues = { id: op.id, d: JSON.stringify(r), t: antes?.t ?? 0 };
      }
      if (despues) m.set(op.id, { ...despues, actualizado });
      else m.delete(op.id);
      if (!tocados.has(op.coleccion)) tocados.set(op.coleccion, new Map());
      tocados.get(op.coleccion).set(op.id, despues ? m.get(op.id) : null);
    }
    if (etiqueta) {
      this.etiquetas.set(etiqueta, actualizado);
      this.aplicados.push(etiqueta);
    }
    const sockets = [...this.sockets].sort((a, b) => (a === ws ? -1 : b === ws ? 1 : 0));
    for (const s of sockets) {
      if (!s.saludado || (s === ws && this.sinRespuesta === 'despues')) continue;
      for (const o of s.oyentes.values()) {
        const cambios = tocados.get(o.coleccion);
        if (!cambios) continue;
        const dentro = x => (o.desde === undefined || x.t >= o.desde);
        const docs = [...cambios.values()].filter(x => x && dentro(x));
        const borrados = [...cambios].filter(([, x]) => !x || !dentro(x)).map(([id]) => id);
        s.llega({ tipo: 'cambio', id: o.id, etiqueta: etiqueta ?? null, docs, borrados });
      }
    }
    return actualizado;
  }
}

// Web Locks shared by the tabs of one device: the first to ask holds the lock, the next waits
// until it is let go; an aborted wait leaves the line.
export class CerrojosFalsos {
  constructor() {
    this.colas = new Map();
  }

  request(nombre, opciones, fn) {
    return new Promise((ok, mal) => {
      const cola = this.colas.get(nombre) ?? [];
      this.colas.set(nombre, cola);
      const turnoDe = { fn, ok, mal };
      cola.push(turnoDe);
      opciones?.signal?.addEventListener('abort', () => {
        const i = cola.indexOf(turnoDe);
        if (i > 0) {
          cola.splice(i, 1);
          mal(new Error('AbortError'));
        }
      });
      if (cola.length === 1) this.dar(nombre);
    });
  }

  dar(nombre) {
    const cola = this.colas.get(nombre);
    const t = cola?.[0];
    if (!t) return;
    Promise.resolve(t.fn()).then(t.ok, t.mal).finally(() => {
      cola.shift();
      this.dar(nombre);
    });
  }
}
