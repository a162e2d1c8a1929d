// The device copy of the cloud: the signed-in account, the park's records as the server last
// gave them, and the queue of writes the server has not confirmed yet. It lives in IndexedDB, so
// every tab and window of the program on this device shares it and it outlives reloads, closing
// the program and being offline. Where IndexedDB cannot be opened (some private windows), the
// account falls back to local storage and the records and queue to memory: the program still
// works, it only forgets more when closed.
//
// Stores of the database "quelmo-play:nube":
//   sesion  key "actual"          { uid, correo, nombre, token } of the account in use
//   docs    key [uid, col, id]    { uid, col, id, d, t, actualizado } the server's view
//   cola    key n (ascending)     { n, uid, etiqueta, ops } write batches waiting for the server
// The session token is a secret: it is kept here and in memory only, and never written to a
// log, an error or a message.

const NOMBRE = 'quelmo-play:nube';
const VERSION = 1;
const CLAVE_SESION_RESERVA = 'quelmo-play:nube:sesion';

function promesa(peticion) {
  return new Promise((ok, mal) => {
    peticion.onsuccess = () => ok(peticion.result);
    peticion.onerror = () => mal(peticion.error);
  });
}

function terminada(tx) {
  return new Promise((ok, mal) => {
    tx.oncomplete = () => ok();
    tx.onerror = () => mal(tx.error);
    tx.onabort = () => mal(tx.error || new Error('transacción cancelada'));
  });
}

function abrirBase() {
  return new Promise((ok, mal) => {
    let p;
    try {
      p = indexedDB.open(NOMBRE, VERSION);
    } catch (e) {
      mal(e);
      return;
    }
    p.onupgradeneeded = () => {
      const db = p.result;
      if (!db.objectStoreNames.contains('sesion')) db.createObjectStore('sesion');
      if (!db.objectStoreNames.contains('docs')) {
        const docs = db.createObjectStore('docs', { keyPath: ['uid', 'col', 'id'] });
        docs.createIndex('porColeccion', ['uid', 'col']);
      }
      if (!db.objectStoreNames.contains('cola')) {
        const cola = db.createObjectStore('cola', { keyPath: 'n', autoIncrement: true });
        cola.createIndex('porParque', 'uid');
        cola.createIndex('porEtiqueta', 'etiqueta', { unique: true });
      }
    };
    p.onsuccess = () => {
      const db = p.result;
      // A newer version of the program opened in another tab asks this one to step aside.
      db.onversionchange = () => db.close();
      ok(db);
    };
    p.onerror = () => mal(p.error);
    p.onblocked = () => mal(new Error('la copia del equipo está bloqueada por otra ventana'));
  });
}

const rangoColeccion = (uid, col) => IDBKeyRange.only([uid, col]);

// ---------------------------------------------------------------------------------------------
// IndexedDB

class CopiaIndexada {
  constructor(db) {
    this.db = db;
  }

  async leerSesion() {
    const tx = this.db.transaction('sesion', 'readonly');
    return (await promesa(tx.objectStore('sesion').get('actual'))) || null;
  }

  async guardarSesion(s) {
    const tx = this.db.transaction('sesion', 'readwrite');
    tx.objectStore('sesion').put(s, 'actual');
    await terminada(tx);
  }

  async borrarSesion() {
    const tx = this.db.transaction('sesion', 'readwrite');
    tx.objectStore('sesion').delete('actual');
    await terminada(tx);
  }

  // Every record of the park: col → Map(id → doc).
  async leerDocs(uid, colecciones) {
    const tx = this.db.transaction('docs', 'readonly');
    const indice = tx.objectStore('docs').index('porColeccion');
    const pedidas = colecciones.map(col => promesa(indice.getAll(rangoColeccion(uid, col))).then(lista => [col, lista]));
    const res = new Map();
    for (const [col, lista] of await Promise.all(pedidas)) {
      res.set(col, new Map(lista.map(x => [x.id, { id: x.id, d: x.d, t: x.t, actualizado: x.actualizado }])));
    }
    return res;
  }

  // A listener's whole snapshot replaces what the copy held for that collection.
  async ponerFoto(uid, col, docs) {
    const tx = this.db.transaction('docs', 'readwrite');
    const almacen = tx.objectStore('docs');
    almacen.delete(IDBKeyRange.bound([uid, col, ''], [uid, col, '\uffff']));
    for (const x of docs) almacen.put({ uid, col, id: x.id, d: x.d, t: x.t, actualizado: x.actualizado });
    await terminada(tx);
  }

  async aplicarCambio(uid, col, docs, borrados) {
    const tx = this.db.transaction('docs', 'readwrite');
    const almacen = tx.objectStore('docs');
    for (const id of borrados) almacen.delete([uid, col, id]);
    for (const x of docs) almacen.put({ uid, col, id: x.id, d: x.d, t: x.t, actualizado: x.actualizado });
    await terminada(tx);
  }

  async encolar(uid, etiqueta, ops) {
    const tx = this.db.transaction('cola', 'readwrite');
    tx.objectStore('cola').put({ uid, etiqueta, ops });
    await terminada(tx);
  }

  async quitarDeCola(etiqueta) {
    const tx = this.db.transaction('cola', 'readwrite');
    const almacen = tx.objectStore('cola');
    const n = await promesa(almacen.index('porEtiqueta').getKey(etiqueta));
    if (n !== undefined) almacen.delete(n);
    await terminada(tx);
  }

  // The park's waiting batches, oldest first.
  async leerCola(uid) {
    const tx = this.db.transaction('cola', 'readonly');
    const lista = await promesa(tx.objectStore('cola').index('porParque').getAll(IDBKeyRange.only(uid)));
    return lista.sort((a, b) => a.n - b.n).map(x => ({ etiqueta: x.etiqueta, ops: x.ops }));
  }
}

// ---------------------------------------------------------------------------------------------
// Fallback: the account in local storage, records and queue in memory.

class CopiaEnMemoria {
  constructor() {
    this.docs = new Map();
    this.cola = [];
  }

  async leerSesion() {
    try {
      const texto = localStorage.getItem(CLAVE_SESION_RESERVA);
      return texto ? JSON.parse(texto) : null;
    } catch {
      return null;
    }
  }

  async guardarSesion(s) {
    try {
      localStorage.setItem(CLAVE_SESION_RESERVA, JSON.stringify(s));
    } catch {
      // storage switched off: the account lasts while the page is open
    }
  }

  async borrarSesion() {
    try {
      localStorage.removeItem(CLAVE_SESION_RESERVA);
    } catch {
      // nothing stored
    }
  }

  mapa(uid, col) {
    const k = `${uid}/${col}`;
    if (!this.docs.has(k)) this.docs.set(k, new Map());
    return this.docs.get(k);
  }

  async leerDocs(uid, colecciones) {
    return new Map(colecciones.map(col => [col, new Map(this.mapa(uid, col))]));
  }

  async ponerFoto(uid, col, docs) {
    const m = this.mapa(uid, col);
    m.clear();
    for (const x of docs) m.set(x.id, { ...x });
  }

  async aplicarCambio(uid, col, docs, borrados) {
    const m = this.mapa(uid, col);
    for (const id of borrados) m.delete(id);
    for (const x of docs) m.set(x.id, { ...x });
  }

  async encolar(uid, etiqueta, ops) {
    this.cola.push({ uid, etiqueta, ops });
  }

  async quitarDeCola(etiqueta) {
    this.cola = this.cola.filter(x => x.etiqueta !== etiqueta);
  }

  async leerCola(uid) {
    return this.cola.filter(x => x.uid === uid).map(x => ({ etiqueta: x.etiqueta, ops: x.ops }));
  }
}

let abierta = null;

// The device copy, opened once per page.
export function copiaDelEquipo() {
  if (!abierta) {
    abierta = (typeof indexedDB === 'undefined' ? Promise.reject(new Error('sin IndexedDB')) : abrirBase())
      .then(db => new CopiaIndexada(db), () => new CopiaEnMemoria());
  }
  return abierta;
}
