// Live sync of one park with quelmo-servidor: what the cloud module (nube.js) stands on.
//
// Every tab and window of the program on a device shares one device copy (nube-copia.js). One of
// them, chosen with a Web Lock, leads: it holds the WebSocket, listens to the park's collections,
// keeps the device copy up to date and sends the queued writes in order. The others follow over a
// BroadcastChannel: they hear every arrival the leader gets and every write any tab makes, and
// they put their own writes in the shared queue for the leader to send. When the leading tab
// closes, the lock passes to another one, which reads the queue and carries on.
//
// Writes are applied to this tab's view at once and queued durably before they are sent; each
// batch carries a tag unique to this tab, so the server applies a batch sent twice (after a cut
// connection, or by a new leader) only once. Until the server confirms a batch, its operations
// are laid over the server's documents in every view of the device.
//
// Arrivals reach a collection's listener as { docs, servidor, pendiente, remoto }:
//   docs       the documents of the window, server's view with pending writes laid over, by t, id
//   servidor   the view has come from the server at least once (not only from the device copy)
//   pendiente  some write of this device to this collection is still unconfirmed
//   remoto     the arrival brings something this tab did not write itself (another device,
//              another tab, the server, or the device copy): the screen must be painted again
import { copiaDelEquipo } from './nube-copia.js';

const ESPERA_MINIMA = 500;
const ESPERA_MAXIMA = 30000;
// A batch sent on a socket that stays unanswered this long means the socket is dead even if the
// browser still says open: drop it and reconnect (the batch goes again, with the same tag).
const SIN_RESPUESTA = 30000;

const porOrden = (a, b) => (a.t - b.t) || (a.id < b.id ? -1 : a.id > b.id ? 1 : 0);

function azar(n = 8) {
  const bytes = new Uint8Array(n);
  crypto.getRandomValues(bytes);
  return [...bytes].map(b => (b % 36).toString(36)).join('');
}

export function direccionSocket(base) {
  const u = new URL('/ws', base);
  u.protocol = u.protocol === 'https:' ? 'wss:' : 'ws:';
  return u.href;
}

export class Sincro {
  // uid and token of the account; base: the server's origin. Callbacks:
  //   alPendientes()        the set of unconfirmed writes changed
  //   alError(motivo)       a listener was refused or a batch rejected
  //   alBien()              a batch went through or a snapshot came from the server
  //   alSesionInvalida()    the server no longer accepts the session (signed out elsewhere,
  //                         password reset): the account must sign in again
  constructor({ uid, token, base, alPendientes = () => {}, alError = () => {}, alBien = () => {}, alSesionInvalida = () => {} }) {
    this.uid = uid;
    this.token = token;
    this.base = base;
    this.avisos = { alPendientes, alError, alBien, alSesionInvalida };
    this.servidor = new Map();     // col → Map(id → { id, d, t, actualizado })
    this.deServidor = new Set();   // collections whose view has come from the server
    this.enVuelo = new Map();      // tag → { ops, cols } in queue order
    this.propias = new Set();      // tags written by this tab
    this.hechas = new Set();       // tags already confirmed or rejected
    this.oyentes = new Map();      // col → { desde, fn }
    this.prefijo = `${azar(6)}${Date.now().toString(36)}`;
    this.contador = 0;
    this.cargada = false;
    this.cerrado = false;
    this.lider = false;
    this.ws = null;
    this.saludado = false;
    this.enviadas = new Map();     // tag → moment sent on the current socket
    this.intentos = 0;
    this.reintento = 0;
    this.vigia = 0;
    this.pendientesCanal = [];
    this.abortar = typeof AbortController === 'function' ? new AbortController() : null;
    this.sucias = new Set();       // collections whose view the device copy doesn't hold yet
    this.volcado = 0;

    this.canal = typeof BroadcastChannel === 'function' ? new BroadcastChannel(`quelmo-play:nube:${uid}`) : null;
    if (this.canal) this.canal.onmessage = ev => this.alCanal(ev.data);
    this.alConectarse = () => {
      this.intentos = 0;
      clearTimeout(this.reintento);
      this.conectar();
    };
    this.alDesconectarse = () => this.soltarSocket(1000, true);
    this.alOcultarse = ev => {
      if (ev.type === 'pagehide' || document.visibilityState === 'hidden') this.volcar();
    };
    addEventListener('online', this.alConectarse);
    addEventListener('offline', this.alDesconectarse);
    addEventListener('pagehide', this.alOcultarse);
    document.addEventListener('visibilitychange', this.alOcultarse);
    this.listo = this.arrancar();
  }

  // ---------------------------------------------------------------------------------------------
  // Start: the device copy first (the program opens on it, also offline), then leadership.

  async arrancar() {
    this.copia = await copiaDelEquipo();
    const cols = [...this.oyentes.keys()];
    let docs = new Map();
    let cola = [];
    try {
      [docs, cola] = await Promise.all([this.copia.leerDocs(this.uid, cols), this.copia.leerCola(this.uid)]);
    } catch {
      // an unreadable copy: the program starts empty and fills from the server
    }
    if (this.cerrado) return;
    for (const [col, m] of docs) if (!this.servidor.has(col)) this.servidor.set(col, m);
    for (const { etiqueta, ops } of cola) this.anotarLote(etiqueta, ops);
    this.cargada = true;
    for (const col of this.oyentes.keys()) this.emitir(col, true);
    // Messages heard while the copy was being read go after it, in order.
    const espera = this.pendientesCanal;
    this.pendientesCanal = [];
    for (const m of espera) this.alCanal(m);
    this.avisos.alPendientes();
    this.difundir({ tipo: 'pido' });
    this.pedirLiderazgo();
  }

  pedirLiderazgo() {
    const cerrojos = typeof navigator !== 'undefined' ? navigator.locks : null;
    if (!cerrojos?.request) {
      this.serLider();
      return;
    }
    const opciones = this.abortar ? { signal: this.abortar.signal } : {};
    cerrojos.request(`quelmo-play:nube:${this.uid}`, opciones, () => new Promise(soltar => {
      this.soltarCerrojo = soltar;
      this.serLider();
    })).catch(() => {});
  }

  async serLider() {
    if (this.cerrado) {
      this.soltarCerrojo?.();
      return;
    }
    this.lider = true;
    // Batches queued by tabs that closed before they were sent.
    try {
      for (const { etiqueta, ops } of await this.copia.leerCola(this.uid)) {
        if (this.anotarLote(etiqueta, ops)) for (const col of this.colsDe(ops)) this.emitir(col, true);
      }
    } catch {
      // the queue can't be read now; what this tab knows goes anyway
    }
    this.avisos.alPendientes();
    this.conectar();
  }

  // ---------------------------------------------------------------------------------------------
  // Listening

  oir(col, desde, fn) {
    this.oyentes.set(col, { desde: Number.isFinite(desde) ? desde : null, fn });
    if (this.cargada) this.emitir(col, true);
    if (this.saludado) this.escuchar(col);
  }

  colsDe(ops) {
    return new Set(ops.map(o => o.coleccion));
  }

  // The view of a collection: the server's documents inside the window with this device's
  // unconfirmed operations laid over them, in queue order.
  vista(col) {
    const o = this.oyentes.get(col);
    const desde = o?.desde ?? null;
    const dentro = t => desde === null || (Number(t) || 0) >= desde;
    const m = new Map();
    for (const [id, x] of this.servidor.get(col) || []) if (dentro(x.t)) m.set(id, x);
    let pendiente = false;
    for (const lote of this.enVuelo.values()) {
      if (!lote.cols.has(col)) continue;
      pendiente = true;
      for (const op of lote.ops) {
        if (op.coleccion !== col) continue;
        if (op.op === 'delete' || !dentro(op.t)) m.delete(op.id);
        else m.set(op.id, { id: op.id, d: op.d, t: Number(op.t) || 0 });
      }
    }
    return { docs: [...m.values()].sort(porOrden), pendiente };
  }

  emitir(col, remoto) {
    const o = this.oyentes.get(col);
    if (!o || this.cerrado) return;
    const { docs, pendiente } = this.vista(col);
    o.fn({ docs, servidor: this.deServidor.has(col), pendiente, remoto });
  }

  pendiente() {
    return this.enVuelo.size > 0;
  }

  // ---------------------------------------------------------------------------------------------
  // Writing

  anotarLote(etiqueta, ops) {
    if (this.hechas.has(etiqueta) || this.enVuelo.has(etiqueta)) return false;
    this.enVuelo.set(etiqueta, { ops, cols: this.colsDe(ops) });
    return true;
  }

  // One batch (at most 450 operations; nube.js splits). Applied to this tab's view at once,
  // queued durably, then told to the other tabs and sent.
  escribir(ops) {
    const etiqueta = `${this.prefijo}-${++this.contador}`;
    this.propias.add(etiqueta);
    this.anotarLote(etiqueta, ops);
    this.avisos.alPendientes();
    const seguir = () => {
      if (this.cerrado) return;
      this.difundir({ tipo: 'lote', etiqueta, ops });
      this.enviar(etiqueta);
    };
    // A full or broken device copy must not keep the write from the server.
    this.copia.encolar(this.uid, etiqueta, ops).then(seguir, seguir);
    return etiqueta;
  }

  enviar(etiqueta) {
    const lote = this.enVuelo.get(etiqueta);
    if (!lote || !this.lider || !this.saludado || this.enviadas.has(etiqueta)) return;
    this.enviadas.set(etiqueta, Date.now());
    this.mandar({ tipo: 'lote', parque: this.uid, etiqueta, ops: lote.ops });
    this.armarVigia();
  }

  armarVigia() {
    if (this.vigia) return;
    this.vigia = setTimeout(() => {
      this.vigia = 0;
      if (!this.enviadas.size) return;
      const masViejo = Math.min(...this.enviadas.values());
      if (Date.now() - masViejo >= SIN_RESPUESTA) this.soltarSocket(4000, true);
      else this.armarVigia();
    }, SIN_RESPUESTA / 3);
  }

  terminar(etiqueta, rechazo) {
    this.hechas.add(etiqueta);
    this.enviadas.delete(etiqueta);
    const lote = this.enVuelo.get(etiqueta);
    if (!lote) return;
    this.enVuelo.delete(etiqueta);
    if (this.lider) {
      let quitado;
      if (rechazo) {
        quitado = this.copia.quitarDeCola(etiqueta);
      } else {
        const cols = [...lote.cols].filter(col => this.servidor.has(col));
        for (const col of cols) this.sucias.delete(col);
        const vistas = cols.map(col => [col, [...this.servidor.get(col).values()]]);
        quitado = this.copia.confirmar(this.uid, etiqueta, vistas);
      }
      // Told once it is out of the queue: a tab opening now either reads the queue without it
      // or hears this.
      const hecho = { tipo: 'hecho', etiqueta, rechazo: rechazo || null };
      quitado.then(() => this.difundir(hecho), () => this.difundir(hecho));
    }
    // A refused batch leaves the server as it was: every view goes back to it.
    if (rechazo) {
      for (const col of lote.cols) this.emitir(col, true);
      this.avisos.alError(rechazo);
    } else {
      this.avisos.alBien();
    }
    this.avisos.alPendientes();
  }

  // ---------------------------------------------------------------------------------------------
  // The socket (leader only)

  conectar() {
    if (this.cerrado || !this.lider || this.ws) return;
    clearTimeout(this.reintento);
    // Without network there is nothing to try: the "online" event comes back here.
    if (typeof navigator !== 'undefined' && navigator.onLine === false) {
      this.reintentar();
      return;
    }
    let ws;
    try {
      ws = new WebSocket(direccionSocket(this.base));
    } catch {
      this.reintentar();
      return;
    }
    this.ws = ws;
    this.saludado = false;
    this.enviadas.clear();
    ws.onopen = () => ws.send(JSON.stringify({ tipo: 'hola', token: this.token }));
    ws.onmessage = ev => {
      if (this.ws !== ws) return;
      let m;
      try {
        m = JSON.parse(ev.data);
      } catch {
        return;
      }
      this.alMensaje(m);
    };
    ws.onclose = ev => {
      if (this.ws !== ws) return;
      this.ws = null;
      this.saludado = false;
      this.enviadas.clear();
      if (this.cerrado) return;
      if (ev.code === 4401) {
        this.avisos.alSesionInvalida();
        return;
      }
      this.reintentar();
    };
    ws.onerror = () => {}; // a close follows
  }

  soltarSocket(codigo, volver = false) {
    const ws = this.ws;
    if (!ws) return;
    this.ws = null;
    this.saludado = false;
    this.enviadas.clear();
    try {
      ws.close(codigo);
    } catch {
      // already closing
    }
    if (volver) this.reintentar();
  }

  // Reconnection with growing, jittered waits; without network it waits for the "online" event
  // (and tries now and then anyway, in case that event never comes).
  reintentar() {
    if (this.cerrado || !this.lider) return;
    clearTimeout(this.reintento);
    const sinRed = typeof navigator !== 'undefined' && navigator.onLine === false;
    const tope = sinRed ? ESPERA_MAXIMA : Math.min(ESPERA_MAXIMA, ESPERA_MINIMA * 2 ** this.intentos);
    this.intentos++;
    this.reintento = setTimeout(() => this.conectar(), tope * (0.5 + Math.random() / 2));
  }

  mandar(m) {
    try {
      this.ws?.send(JSON.stringify(m));
    } catch {
      // the close handler reconnects and sends again
    }
  }

  escuchar(col) {
    const o = this.oyentes.get(col);
    const m = { tipo: 'escuchar', id: col, parque: this.uid, coleccion: col };
    if (o?.desde !== null && o?.desde !== undefined) m.desde = o.desde;
    this.mandar(m);
  }

  alMensaje(m) {
    switch (m.tipo) {
      case 'hola':
        this.saludado = true;
        this.intentos = 0;
        for (const col of this.oyentes.keys()) this.escuchar(col);
        for (const etiqueta of this.enVuelo.keys()) this.enviar(etiqueta);
        break;
      case 'foto':
        this.alFoto(String(m.id), Array.isArray(m.docs) ? m.docs : [], true);
        break;
      case 'cambio':
        this.alCambio(String(m.id), m.etiqueta ?? null, Array.isArray(m.docs) ? m.docs : [], Array.isArray(m.borrados) ? m.borrados : []);
        break;
      case 'confirmado':
        if (typeof m.etiqueta === 'string') this.terminar(m.etiqueta, null);
        break;
      case 'rechazado':
        if (typeof m.etiqueta === 'string') this.terminar(m.etiqueta, { codigo: m.codigo, mensaje: m.mensaje });
        break;
      case 'error':
        // A listener refused; an error about the session comes with a 4401 close.
        if (m.id !== undefined && m.id !== null) this.avisos.alError({ codigo: m.codigo, mensaje: m.mensaje, coleccion: m.id });
        break;
      default:
    }
  }

  alFoto(col, docs, desdeServidor) {
    if (!this.oyentes.has(col)) return;
    const limpios = docs.filter(x => x && typeof x.id === 'string').map(x => ({ id: x.id, d: x.d, t: Number(x.t) || 0, actualizado: x.actualizado }));
    this.servidor.set(col, new Map(limpios.map(x => [x.id, x])));
    if (desdeServidor) {
      this.deServidor.add(col);
      this.avisos.alBien();
    }
    if (this.lider) {
      this.apuntar(col, true);
      this.difundir({ tipo: 'foto', col, docs: limpios, servidor: desdeServidor });
    }
    this.emitir(col, true);
  }

  alCambio(col, etiqueta, docs, borrados) {
    if (!this.oyentes.has(col)) return;
    const m = this.servidor.get(col) || new Map();
    this.servidor.set(col, m);
    const limpios = docs.filter(x => x && typeof x.id === 'string').map(x => ({ id: x.id, d: x.d, t: Number(x.t) || 0, actualizado: x.actualizado }));
    const quitados = borrados.filter(id => typeof id === 'string');
    for (const id of quitados) m.delete(id);
    for (const x of limpios) m.set(x.id, x);
    if (this.lider) {
      this.apuntar(col);
      this.difundir({ tipo: 'cambio', col, etiqueta, docs: limpios, borrados: quitados });
    }
    this.emitir(col, !(etiqueta && this.propias.has(etiqueta)));
  }

  // ---------------------------------------------------------------------------------------------
  // Keeping the server's view in the device copy (leader only). A snapshot goes in at once;
  // changes are gathered for a moment, so a busy park doesn't rewrite a large collection for
  // every single change, and whatever is gathered goes in when the page is hidden or closed.

  apuntar(col, ya = false) {
    if (!this.lider) return;
    this.sucias.add(col);
    if (ya) {
      clearTimeout(this.volcado);
      this.volcado = 0;
      this.volcar();
    } else if (!this.volcado) {
      this.volcado = setTimeout(() => {
        this.volcado = 0;
        this.volcar();
      }, 300);
    }
  }

  volcar() {
    if (!this.copia) return;
    for (const col of this.sucias) {
      this.copia.guardarColeccion(this.uid, col, [...(this.servidor.get(col) || new Map()).values()]).catch(() => {});
    }
    this.sucias.clear();
  }

  // ---------------------------------------------------------------------------------------------
  // The other tabs of the device

  difundir(m) {
    try {
      this.canal?.postMessage(m);
    } catch {
      // a closed channel: this tab is leaving
    }
  }

  alCanal(m) {
    if (this.cerrado || !m || typeof m !== 'object') return;
    if (!this.cargada) {
      this.pendientesCanal.push(m);
      return;
    }
    switch (m.tipo) {
      case 'pido':
        // A tab that has just opened wants what the leader holds.
        if (this.lider) {
          for (const [col, docs] of this.servidor) {
            this.difundir({ tipo: 'foto', col, docs: [...docs.values()], servidor: this.deServidor.has(col) });
          }
        }
        break;
      case 'foto':
        if (!this.lider) this.alFoto(m.col, m.docs || [], !!m.servidor);
        break;
      case 'cambio':
        if (!this.lider) this.alCambio(m.col, m.etiqueta, m.docs || [], m.borrados || []);
        break;
      case 'lote':
        if (this.anotarLote(m.etiqueta, m.ops || [])) {
          for (const col of this.colsDe(m.ops || [])) this.emitir(col, true);
          this.avisos.alPendientes();
        }
        this.enviar(m.etiqueta);
        break;
      case 'hecho':
        if (!this.lider) this.terminar(m.etiqueta, m.rechazo);
        break;
      default:
    }
  }

  // ---------------------------------------------------------------------------------------------

  cerrar() {
    if (this.cerrado) return;
    this.cerrado = true;
    clearTimeout(this.reintento);
    clearTimeout(this.vigia);
    clearTimeout(this.volcado);
    this.volcar();
    removeEventListener('online', this.alConectarse);
    removeEventListener('offline', this.alDesconectarse);
    removeEventListener('pagehide', this.alOcultarse);
    document.removeEventListener('visibilitychange', this.alOcultarse);
    this.soltarSocket(1000);
    this.abortar?.abort();
    this.soltarCerrojo?.();
    try {
      this.canal?.close();
    } catch {
      // already closed
    }
    this.oyentes.clear();
  }
}
