// The live connection of the leading tab with quelmo-servidor: one WebSocket, said hello to with
// the session token, brought back after every close with growing, jittered waits, and dropped
// when a batch sent on it stays unanswered too long (a dead connection the browser still calls
// open). What arrives on it goes to the sync layer (nube-sincro.js) as parsed messages.
//
// Close codes the server uses:
//   4401  the session is no longer valid: nothing is retried, the account must sign in again
//   4429  the account already has too many connections: retried, but only now and then
//   1013  this connection read too slowly and was dropped: retried as after any cut

export const ESPERAS = {
  minima: 500,
  maxima: 30000,
  // A batch sent on a socket that stays unanswered this long means the socket is dead even if
  // the browser still says open: drop it and reconnect (the batch goes again, with the same tag).
  sinRespuesta: 30000,
  // Too many devices on the account: a device that nobody closes keeps being refused, so trying
  // again often only adds load. Minutes between tries, still growing.
  demasiadasMinima: 30000,
  demasiadasMaxima: 300000,
};

export const CIERRE_SESION = 4401;
export const CIERRE_DEMASIADAS = 4429;

export function direccionSocket(base) {
  const u = new URL('/ws', base);
  u.protocol = u.protocol === 'https:' ? 'wss:' : 'ws:';
  return u.href;
}

export class Enchufe {
  // url: the socket's address; token: the session's. Callbacks:
  //   alSaludo()             the server accepted the session: listeners and batches may go
  //   alMensaje(m)           any other message, parsed
  //   alSesionInvalida()     closed with 4401
  //   alDemasiadas(si)       the account has too many connections (true), or no longer (false)
  // entorno: WebSocket (the constructor), enLinea() (false when the device knows it is offline),
  // esperas (ESPERAS by default).
  constructor({ url, token, alSaludo = () => {}, alMensaje = () => {}, alSesionInvalida = () => {}, alDemasiadas = () => {}, entorno = {} }) {
    this.url = url;
    this.token = token;
    this.avisos = { alSaludo, alMensaje, alSesionInvalida, alDemasiadas };
    this.WebSocket = entorno.WebSocket ?? globalThis.WebSocket;
    this.enLinea = entorno.enLinea ?? (() => typeof navigator === 'undefined' || navigator.onLine !== false);
    this.esperas = { ...ESPERAS, ...entorno.esperas };
    this.ws = null;
    this.saludado = false;
    this.enviadas = new Map();     // tag → moment sent on the current socket
    this.intentos = 0;
    this.reintento = 0;
    this.vigia = 0;
    this.activo = false;
    this.demasiadas = false;
  }

  // Starts (or restarts at once) connecting; also after the device comes back online.
  conectar() {
    this.activo = true;
    if (this.ws) return;
    clearTimeout(this.reintento);
    // Without network there is nothing to try: the "online" event comes back here.
    if (!this.enLinea()) {
      this.reintentar();
      return;
    }
    let ws;
    try {
      ws = new this.WebSocket(this.url);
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
      if (m?.tipo === 'hola') {
        this.saludado = true;
        this.intentos = 0;
        this.ponerDemasiadas(false);
        this.avisos.alSaludo();
      } else if (m && typeof m === 'object') {
        // The refusal for too many connections comes just before its close.
        if (m.tipo === 'error' && m.codigo === 'ws/demasiadas-conexiones') this.ponerDemasiadas(true);
        this.avisos.alMensaje(m);
      }
    };
    ws.onclose = ev => {
      if (this.ws !== ws) return;
      this.ws = null;
      this.saludado = false;
      this.enviadas.clear();
      if (!this.activo) return;
      if (ev.code === CIERRE_SESION) {
        this.avisos.alSesionInvalida();
        return;
      }
      if (ev.code === CIERRE_DEMASIADAS) this.ponerDemasiadas(true);
      this.reintentar();
    };
    ws.onerror = () => {}; // a close follows
  }

  ponerDemasiadas(si) {
    if (this.demasiadas === si) return;
    this.demasiadas = si;
    this.avisos.alDemasiadas(si);
  }

  // The device says it lost the network: the socket goes, and comes back when it can.
  soltar(codigo, volver = false) {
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
  // (and tries now and then anyway, in case that event never comes). Refused for too many
  // connections, it waits minutes.
  reintentar() {
    if (!this.activo) return;
    clearTimeout(this.reintento);
    const e = this.esperas;
    let tope;
    if (this.demasiadas) tope = Math.min(e.demasiadasMaxima, e.demasiadasMinima * 2 ** this.intentos);
    else if (!this.enLinea()) tope = e.maxima;
    else tope = Math.min(e.maxima, e.minima * 2 ** this.intentos);
    this.intentos++;
    this.reintento = setTimeout(() => this.conectar(), tope * (0.5 + Math.random() / 2));
  }

  // The device is back online: try at once, with the waits from the start.
  deNuevo() {
    this.intentos = 0;
    clearTimeout(this.reintento);
    if (this.activo) this.conectar();
  }

  mandar(m) {
    try {
      this.ws?.send(JSON.stringify(m));
    } catch {
      // the close handler reconnects and sends again
    }
  }

  // A batch goes once per socket; false when it went on this one already or can't go now.
  mandarLote(etiqueta, m) {
    if (!this.saludado || this.enviadas.has(etiqueta)) return false;
    this.enviadas.set(etiqueta, Date.now());
    this.mandar(m);
    this.armarVigia();
    return true;
  }

  respondido(etiqueta) {
    this.enviadas.delete(etiqueta);
  }

  armarVigia() {
    if (this.vigia) return;
    const plazo = this.esperas.sinRespuesta;
    this.vigia = setTimeout(() => {
      this.vigia = 0;
      if (!this.enviadas.size) return;
      const masViejo = Math.min(...this.enviadas.values());
      if (Date.now() - masViejo >= plazo) this.soltar(4000, true);
      else this.armarVigia();
    }, plazo / 3);
  }

  cerrar() {
    this.activo = false;
    clearTimeout(this.reintento);
    clearTimeout(this.vigia);
    this.vigia = 0;
    this.soltar(1000);
  }
}
