// Tab leadership: of all the tabs and windows of the program on a device signed in to one park,
// one leads (it holds the socket and keeps the device copy) and the others follow. The leader is
// whoever holds a Web Lock named after the park; the browser hands the lock to a waiting tab as
// soon as the leader closes, also when it closes without a word. Where there are no Web Locks
// (an old browser) every tab leads on its own.
//
// The tabs talk over a BroadcastChannel named after the park; a browser without it leaves each
// tab alone, which still works (each reads the shared device copy when it opens).

// Waits for the park's lock and calls `alSerLider()` when this tab has it. The lock is held until
// `soltar()` of the returned handle, or until `signal` aborts the waiting.
export function pedirLiderazgo(uid, alSerLider, { cerrojos, signal } = {}) {
  const manejo = { soltar: () => {} };
  if (!cerrojos?.request) {
    alSerLider();
    return manejo;
  }
  const opciones = signal ? { signal } : {};
  cerrojos.request(`quelmo-play:nube:${uid}`, opciones, () => new Promise(soltar => {
    manejo.soltar = soltar;
    alSerLider();
  })).catch(() => {});
  return manejo;
}

export class Canal {
  constructor(uid, alMensaje, BroadcastChannelDe = globalThis.BroadcastChannel) {
    this.canal = typeof BroadcastChannelDe === 'function' ? new BroadcastChannelDe(`quelmo-play:nube:${uid}`) : null;
    if (this.canal) this.canal.onmessage = ev => alMensaje(ev.data);
  }

  difundir(m) {
    try {
      this.canal?.postMessage(m);
    } catch {
      // a closed channel: this tab is leaving
    }
  }

  cerrar() {
    try {
      this.canal?.close();
    } catch {
      // already closed
    }
  }
}
