// Live sync of one park with quelmo-servidor: what the cloud module (nube.js) stands on.
//
// Every tab and window of the program on a device shares one device copy (nube-copia.js). One of
// them leads (nube-lider.js): it holds the socket (nube-socket.js), listens to the park's
// collections, keeps the device copy up to date and sends the queued writes in order. The others
// follow over a BroadcastChannel: they hear every arrival the leader gets and every write any tab
// makes, and they put their own writes in the shared queue for the leader to send. When the
// leading tab closes, the lock passes to another one, which reads the queue and carries on.
//
// Writes are applied to this tab's view at once and queued durably before they are sent; each
// batch carries a tag unique to this tab, so the server applies a batch sent twice (after a cut
// connection, or by a new leader) only once. Until the server confirms a batch, its operations
// are laid over the server's documents in every view of the device (nube-cola.js).
//
// Arrivals reach a collection's listener as { docs, servidor, pendiente, remoto }:
//   docs       the documents of the window, server's view with pending writes laid over, by t, id
//   servidor   the view has come from the server at least once (not only from the device copy)
//   pendiente  some write of this device to this collection is still unconfirmed
//   remoto     the arrival brings something this tab did not write itself (another device,
//              another tab, the server, or the device copy): the screen must be painted again
import { copiaDelEquipo } from './nube-copia.js';
import { Cola, colsDe } from './nube-cola.js';
import { Enchufe, direccionSocket } from './nube-socket.js';
import { pedirLiderazgo, Canal } from './nube-lider.js';

export { direccionSocket };

// What a page offers; Node tests hand in their own.
function entornoDeLaPagina() {
  const hayVentana = typeof addEventListener === 'function' && typeof document !== 'undefined';
  return {
    WebSocket: globalThis.WebSocket,
    BroadcastChannel: globalThis.BroadcastChannel,
    cerrojos: typeof navigator !== 'undefined' ? navigator.locks : null,
    enLinea: () => typeof navigator === 'undefined' || navigator.onLine !== false,
    copia: copiaDelEquipo,
    ventana: hayVentana ? globalThis : null,
    oculta: () => typeof document !== 'undefined' && document.visibilityState === 'hidden',
  };
}

export class Sincro {
  // uid and token of the account; base: the server's origin. Callbacks:
  //   alPendientes()        the set of unconfirmed writes changed
  //   alError(motivo)       a listener was refused or a batch rejected
  //   alBien()              a batch went through or a snapshot came from the server
  //   alSesionInvalida()    the server no longer accepts the session (signed out elsewhere,
  //                         password reset): the account must sign in again
  //   alDemasiadas(si)      the server refuses the connection because the account has too many
  //                         devices connected (true), or accepts it again (false)
  // entorno: what the page offers (WebSocket, BroadcastChannel, cerrojos, enLinea, copia,
  // ventana, oculta, esperas), each defaulting to the browser's.
  constructor({ uid, token, base, alPendientes = () => {}, alError = () => {}, alBien = () => {}, alSesionInvalida = () => {}, alDemasiadas = () => {}, entorno = {} }) {
    this.uid = uid;
    this.token = token;
    this.avisos = { alPendientes, alError, alBien, alSesionInvalida, alDemasiadas };
    this.entorno = { ...entornoDeLaPagina(), ...entorno };
    this.cola = new Cola();
    this.oyentes = new Map();      // col → { desde, fn }
    this.cargada = false;
    this.cerrado = false;
    this.lider = false;
    this.pendientesCanal = [];
    this.abortar = typeof AbortController === 'function' ? new AbortController() : null;
    this.cerrojo = null;
    this.sucias = new Set();       // collections whose view the device copy doesn't hold yet
    this.volcado = 0;
    this.demasiadas = false;
    this.sinFoto = new Set();      // collections asked for again on this socket, snapshot not come
    this.enchufe = new Enchufe({
      url: direccionSocket(base),
      token,
      alSaludo: () => this.alSaludo(),
      alMensaje: m => this.alMensaje(m),
      alSesionInvalida: () => this.avisos.alSesionInvalida(),
      alDemasiadas: si => this.ponerDemasiadas(si, true),
      entorno: { WebSocket: this.entorno.WebSocket, enLinea: this.entorno.enLinea, esperas: this.entorno.esperas },
    });
    this.canal = new Canal(uid, m => this.alCanal(m), this.entorno.BroadcastChannel);

    this.alConectarse = () => this.enchufe.deNuevo();
    this.alDesconectarse = () => this.enchufe.soltar(1000, true);
    this.alOcultarse = ev => {
      if (ev.type === 'pagehide' || this.entorno.oculta()) this.volcar();
    };
    const v = this.entorno.ventana;
    if (v) {
      v.addEventListener('online', this.alConectarse);
      v.addEventListener('offline', this.alDesconectarse);
      v.addEventListener('pagehide', this.alOcultarse);
      v.document?.addEventListener('visibilitychange', this.alOcultarse);
    }
    this.listo = this.arrancar();
  }

  // ---------------------------------------------------------------------------------------------
  // Start: the device copy first (the program opens on it, also offline), then leadership.

  async arrancar() {
    this.copia = await this.entorno.copia();
    const cols = [...this.oyentes.keys()];
    let docs = new Map();
    let cola = [];
    try {
      [docs, cola] = await Promise.all([this.copia.leerDocs(this.uid, cols), this.copia.leerCola(this.uid)]);
    } catch {
      // an unreadable copy: the program starts empty and fills from the server
    }
    if (this.cerrado) return;
    for (const [col, m] of docs) if (!this.cola.servidor.has(col)) this.cola.servidor.set(col, m);
    for (const { etiqueta, ops } of cola) this.cola.anotar(etiqueta, ops);
    this.cargada = true;
    for (const col of this.oyentes.keys()) this.emitir(col, true);
    // Messages heard while the copy was being read go after it, in order.
    const espera = this.pendientesCanal;
    this.pendientesCanal = [];
    for (const m of espera) this.alCanal(m);
    this.avisos.alPendientes();
    this.canal.difundir({ tipo: 'pido' });
    this.cerrojo = pedirLiderazgo(this.uid, () => this.serLider(), {
      cerrojos: this.entorno.cerrojos,
      signal: this.abortar?.signal,
    });
  }

  async serLider() {
    if (this.cerrado) {
      this.cerrojo?.soltar();
      return;
    }
    this.lider = true;
    // Batches queued by tabs that closed before they were sent.
    try {
      for (const { etiqueta, ops } of await this.copia.leerCola(this.uid)) {
        if (this.cola.anotar(etiqueta, ops)) for (const col of colsDe(ops)) this.emitir(col, true);
      }
    } catch {
      // the queue can't be read now; what this tab knows goes anyway
    }
    this.avisos.alPendientes();
    if (!this.cerrado) this.enchufe.conectar();
  }

  // ---------------------------------------------------------------------------------------------
  // Listening

  oir(col, desde, fn) {
    this.oyentes.set(col, { desde: Number.isFinite(desde) ? desde : null, fn });
    if (this.cargada) this.emitir(col, true);
    if (this.enchufe.saludado) this.escuchar(col);
  }

  // The view of a collection: the server's documents inside the window with this device's
  // unconfirmed operations laid over them, in queue order.
  vista(col) {
    return this.cola.vista(col, this.oyentes.get(col)?.desde ?? null);
  }

  emitir(col, remoto) {
    const o = this.oyentes.get(col);
    if (!o || this.cerrado) return;
    const { docs, pendiente } = this.vista(col);
    o.fn({ docs, servidor: this.cola.deServidor.has(col), pendiente, remoto });
  }

  pendiente() {
    return this.cola.pendiente();
  }

  // Fields of a document that this device's unconfirmed batches change with `cambiar`.
  camposPendientes(col, id) {
    return this.cola.camposPendientes(col, id);
  }

  // ---------------------------------------------------------------------------------------------
  // Writing

  // One batch (at most 450 operations; nube.js splits). Applied to this tab's view at once,
  // queued durably, then told to the other tabs and sent.
  escribir(ops) {
    const etiqueta = this.cola.nuevaEtiqueta();
    this.cola.anotar(etiqueta, ops);
    this.avisos.alPendientes();
    const seguir = () => {
      if (this.cerrado) return;
      this.canal.difundir({ tipo: 'lote', etiqueta, ops });
      this.enviar(etiqueta);
    };
    // A full or broken device copy must not keep the write from the server.
    this.copia.encolar(this.uid, etiqueta, ops).then(seguir, seguir);
    return etiqueta;
  }

  enviar(etiqueta) {
    const lote = this.cola.enVuelo.get(etiqueta);
    if (!lote || !this.lider) return;
    this.enchufe.mandarLote(etiqueta, { tipo: 'lote', parque: this.uid, etiqueta, ops: lote.ops });
  }

  terminar(etiqueta, rechazo) {
    this.enchufe.respondido(etiqueta);
    const lote = this.cola.terminar(etiqueta);
    if (!lote) return;
    if (this.lider) {
      let quitado;
      if (rechazo) {
        quitado = this.copia.quitarDeCola(etiqueta);
      } else {
        const cols = [...lote.cols].filter(col => this.cola.servidor.has(col) && !this.cola.yaEnElServidor(col));
        for (const col of cols) this.sucias.delete(col);
        const vistas = cols.map(col => [col, this.cola.docsDe(col)]);
        quitado = this.copia.confirmar(this.uid, etiqueta, vistas);
      }
      // Told once it is out of the queue: a tab opening now either reads the queue without it
      // or hears this.
      const hecho = { tipo: 'hecho', etiqueta, rechazo: rechazo || null };
      quitado.then(() => this.canal.difundir(hecho), () => this.canal.difundir(hecho));
    }
    // A refused batch leaves the server as it was: every view goes back to it. A confirmed one
    // whose changes never came (sent again after a cut: the server had it already) is no longer
    // laid over those views either; where a snapshot is on its way, that brings the view.
    if (rechazo) {
      for (const col of lote.cols) this.emitir(col, true);
      this.avisos.alError(rechazo);
    } else {
      for (const col of lote.cols) if (!lote.aplicada.has(col) && !this.sinFoto.has(col)) this.emitir(col, true);
      this.avisos.alBien();
    }
    this.avisos.alPendientes();
  }

  // ---------------------------------------------------------------------------------------------
  // The socket (leader only)

  escuchar(col) {
    const o = this.oyentes.get(col);
    const m = { tipo: 'escuchar', id: col, parque: this.uid, coleccion: col };
    if (o?.desde !== null && o?.desde !== undefined) m.desde = o.desde;
    this.enchufe.mandar(m);
  }

  // The queued batches go before the listeners: a batch the server already had (its answer was
  // lost with the last connection) is confirmed before any snapshot, so no snapshot that holds
  // it arrives while it is still laid over the view.
  alSaludo() {
    this.sinFoto = new Set(this.oyentes.keys());
    for (const etiqueta of this.cola.enVuelo.keys()) this.enviar(etiqueta);
    for (const col of this.oyentes.keys()) this.escuchar(col);
  }

  alMensaje(m) {
    switch (m.tipo) {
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
        // A listener refused; an error about the session comes with a 4401 close, one about too
        // many connections with a 4429 close (the socket layer follows both).
        if (m.id !== undefined && m.id !== null) this.avisos.alError({ codigo: m.codigo, mensaje: m.mensaje, coleccion: m.id });
        break;
      default:
    }
  }

  alFoto(col, docs, desdeServidor) {
    if (!this.oyentes.has(col)) return;
    const limpios = this.cola.ponerFoto(col, docs, desdeServidor);
    this.sinFoto.delete(col);
    if (desdeServidor) this.avisos.alBien();
    if (this.lider) {
      this.apuntar(col, true);
      this.canal.difundir({ tipo: 'foto', col, docs: limpios, servidor: desdeServidor });
    }
    this.emitir(col, true);
  }

  alCambio(col, etiqueta, docs, borrados) {
    if (!this.oyentes.has(col)) return;
    const { limpios, quitados } = this.cola.ponerCambio(col, docs, borrados, etiqueta);
    if (this.lider) {
      this.apuntar(col);
      this.canal.difundir({ tipo: 'cambio', col, etiqueta, docs: limpios, borrados: quitados });
    }
    this.emitir(col, !this.cola.esPropia(etiqueta));
  }

  // Too many devices on the account: the leader hears it from the socket and tells the others.
  ponerDemasiadas(si, propio) {
    if (propio) this.canal.difundir({ tipo: 'demasiadas', si });
    if (this.demasiadas === si) return;
    this.demasiadas = si;
    this.avisos.alDemasiadas(si);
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

  // A view that holds a batch still in the queue waits for its confirmation, which keeps both in
  // one step: a copy holding the batch's effect and the batch would count a sum twice.
  volcar() {
    if (!this.copia) return;
    for (const col of [...this.sucias]) {
      if (this.cola.yaEnElServidor(col)) continue;
      this.copia.guardarColeccion(this.uid, col, this.cola.docsDe(col)).catch(() => {});
      this.sucias.delete(col);
    }
  }

  // ---------------------------------------------------------------------------------------------
  // The other tabs of the device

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
          for (const col of this.cola.servidor.keys()) {
            this.canal.difundir({ tipo: 'foto', col, docs: this.cola.docsDe(col), servidor: this.cola.deServidor.has(col) });
          }
          if (this.demasiadas) this.canal.difundir({ tipo: 'demasiadas', si: true });
        }
        break;
      case 'demasiadas':
        if (!this.lider) this.ponerDemasiadas(!!m.si, false);
        break;
      case 'foto':
        if (!this.lider) this.alFoto(m.col, m.docs || [], !!m.servidor);
        break;
      case 'cambio':
        if (!this.lider) this.alCambio(m.col, m.etiqueta, m.docs || [], m.borrados || []);
        break;
      case 'lote':
        if (this.cola.anotar(m.etiqueta, m.ops || [])) {
          for (const col of colsDe(m.ops || [])) this.emitir(col, true);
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
    clearTimeout(this.volcado);
    this.volcar();
    const v = this.entorno.ventana;
    if (v) {
      v.removeEventListener('online', this.alConectarse);
      v.removeEventListener('offline', this.alDesconectarse);
      v.removeEventListener('pagehide', this.alOcultarse);
      v.document?.removeEventListener('visibilitychange', this.alOcultarse);
    }
    this.enchufe.cerrar();
    this.abortar?.abort();
    this.cerrojo?.soltar();
    this.canal.cerrar();
    this.oyentes.clear();
  }
}
