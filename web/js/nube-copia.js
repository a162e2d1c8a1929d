// The device copy of the cloud: the signed-in account, the park's records as the server last
// gave them, and the queue of writes the server has not confirmed yet. It lives in IndexedDB, so
// every tab and window of the program on this device shares it and it outlives reloads, closing
// the program and being offline. Where IndexedDB cannot be opened (some private windows), the
// account falls back to local storage and the records and queue to memory: the program still
// works, it only forgets more when closed.
//
// Stores of the database "quelmo-play:nube":
//   sesion        key "actual"       { uid, correo, nombre, token } of the account in use
//   colecciones   key [uid, col]     { uid, col, texto } the server's view of one collection: its
//                                    documents { id, d, t, actualizado } as one JSON text, so the
//                                    program opens on thousands of records with one read
//   cola          key n (ascending)  { n, uid, etiqueta, ops } write batches waiting for the server
// The session token is a secret: it is kept here and in memory only, and never written to a
// log, an error or a message.

const NOMBRE = 'quelmo-play:nube';
const VERSION = 2;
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

function abrirBase(nombre) {
  return new Promise((ok, mal) => {
    let p;
    try {
      p = indexedDB.open(nombre, VERSION);
    } catch (e) {
      mal(e);
      return;
    }
    // An older window still holding the copy open is asked to close it (onversionchange) and
    // the opening goes on when it has; one that never lets go doesn't keep the program waiting.
    const plazo = setTimeout(() => mal(new Error('la copia del equipo no se ha podido abrir a tiempo')), 5000);
    p.onupgradeneeded = () => {
      const db = p.result;
      if (!db.objectStoreNames.contains('sesion')) db.createObjectStore('sesion');
      // The first version kept one entry per document; its content is only a cache.
      if (db.objectStoreNames.contains('docs')) db.deleteObjectStore('docs');
      if (!db.objectStoreNames.contains('colecciones')) db.createObjectStore('colecciones', { keyPath: ['uid', 'col'] });
      if (!db.objectStoreNames.contains('cola')) {
        const cola = db.createObjectStore('cola', { keyPath: 'n', autoIncrement: true });
        cola.createIndex('porParque', 'uid');
        cola.createIndex('porEtiqueta', 'etiqueta', { unique: true });
      }
    };
    p.onsuccess = () => {
      clearTimeout(plazo);
      const db = p.result;
      // A newer version of the program opened in another tab asks this one to step aside.
      db.onversionchange = () => db.close();
      ok(db);
    };
    p.onerror = () => {
      clearTimeout(plazo);
      mal(p.error);
    };
  });
}

const aMapa = lista => new Map((Array.isArray(lista) ? lista : []).filter(x => x && typeof x.id === 'string').map(x => [x.id, x]));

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

  // The park's records as last kept: col → Map(id → doc).
  async leerDocs(uid, colecciones) {
    const tx = this.db.transaction('colecciones', 'readonly');
    const almacen = tx.objectStore('colecciones');
    const pedidas = colecciones.map(col => promesa(almacen.get([uid, col])).then(x => {
      let lista = [];
      try {
        lista = x ? JSON.parse(x.texto) : [];
      } catch {
        lista = [];
      }
      return [col, aMapa(lista)];
    }));
    return new Map(await Promise.all(pedidas));
  }

  // A collection's whole view replaces what the copy held for it.
  async guardarColeccion(uid, col, docs) {
    const tx = this.db.transaction('colecciones', 'readwrite');
    tx.objectStore('colecciones').put({ uid, col, texto: JSON.stringify(docs) });
    await terminada(tx);
  }

  // A batch the server confirmed leaves the queue in the same step as the collections it touched
  // are kept with it, so a program closed right then never opens without that write.
  async confirmar(uid, etiqueta, colecciones) {
    const tx = this.db.transaction(['colecciones', 'cola'], 'readwrite');
    const cols = tx.objectStore('colecciones');
    for (const [col, docs] of colecciones) cols.put({ uid, col, texto: JSON.stringify(docs) });
    const cola = tx.objectStore('cola');
    const n = await promesa(cola.index('porEtiqueta').getKey(etiqueta));
    if (n !== undefined) cola.delete(n);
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

  async leerDocs(uid, colecciones) {
    return new Map(colecciones.map(col => [col, aMapa(this.docs.get(`${uid}/${col}`))]));
  }

  async guardarColeccion(uid, col, docs) {
    this.docs.set(`${uid}/${col}`, docs.map(x => ({ ...x })));
  }

  async confirmar(uid, etiqueta, colecciones) {
    for (const [col, docs] of colecciones) await this.guardarColeccion(uid, col, docs);
    await this.quitarDeCola(etiqueta);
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

// A device copy kept in the database `nombre` (another name gives another, separate copy: two
// devices in one test), or in memory where IndexedDB can't be opened.
export function abrirCopia(nombre = NOMBRE) {
  return (typeof indexedDB === 'undefined' ? Promise.reject(new Error('sin IndexedDB')) : abrirBase(nombre))
    .then(db => new CopiaIndexada(db), () => new CopiaEnMemoria());
}

let abierta = null;

// The device copy, opened once per page.
export function copiaDelEquipo() {
  if (!abierta) abierta = abrirCopia();
  return abierta;
}
