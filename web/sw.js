// Service worker of the browser version: keeps the program's own files (the main page, its
// scripts, style sheet, rule module, type faces and pictures) so that a tablet or phone that
// opened the program once opens it again without a connection. The records are not here: the
// cloud layer keeps its own device copy (IndexedDB).
//
// Online, every file comes from the server first, so the program is always the current one;
// the copy is refreshed on the way. Without an answer (no network, or none within a few
// seconds) the kept copy serves. The cloud's endpoints, the public booking page, the creator
// portal and the maker's administration site, the booking page's embedding script and the payment
// pages never pass through the keeping.
const ALMACEN = 'quelmo-programa-v1';
const PLAZO_RED = 4000;

const ALCANCE = new URL(self.registration.scope);

// Paths (below the scope) that stay online-only.
const SOLO_EN_LINEA = [/^auth(\/|$)/, /^parques(\/|$)/, /^fn(\/|$)/, /^ws$/, /^reservar(\/|$)/, /^creador(\/|$)/, /^admin(\/|$)/, /^w\.js$/, /^vuelta\.html$/, /^pago(\/|$)/, /^cobros(\/|$)/];

function relativa(url) {
  return url.pathname.startsWith(ALCANCE.pathname) ? url.pathname.slice(ALCANCE.pathname.length) : null;
}

// The page itself, whatever its query or fragment, is kept once under the scope's address.
function claveDe(url) {
  const r = relativa(url);
  if (r === '' || r === 'index.html') return ALCANCE.href;
  url.search = '';
  url.hash = '';
  return url.href;
}

function seGuarda(url) {
  if (url.origin !== ALCANCE.origin) return false;
  const r = relativa(url);
  return r !== null && !SOLO_EN_LINEA.some(re => re.test(r)) && r !== 'sw.js';
}

function conPlazo(promesa, ms) {
  return new Promise((ok, mal) => {
    const t = setTimeout(() => mal(new Error('sin respuesta')), ms);
    promesa.then(v => {
      clearTimeout(t);
      ok(v);
    }, e => {
      clearTimeout(t);
      mal(e);
    });
  });
}

async function guardar(clave, respuesta) {
  if (!respuesta || !respuesta.ok || respuesta.type !== 'basic' || respuesta.status !== 200) return;
  try {
    const almacen = await caches.open(ALMACEN);
    await almacen.put(clave, respuesta);
  } catch {
    // a full disk: the program still runs online
  }
}

async function deLaRedPrimero(peticion, clave) {
  const red = fetch(peticion);
  try {
    const r = await conPlazo(red, PLAZO_RED);
    await guardar(clave, r.clone());
    return r;
  } catch {
    const guardada = await caches.match(clave);
    if (guardada) return guardada;
    // No copy: wait for the network after all (a slow connection), or fail as the network does.
    return red;
  }
}

self.addEventListener('install', ev => {
  // The page itself, at once; the rest as the page reports what it has loaded.
  ev.waitUntil(caches.open(ALMACEN).then(a => a.add(ALCANCE.href)).catch(() => {}).then(() => self.skipWaiting()));
});

self.addEventListener('activate', ev => {
  ev.waitUntil((async () => {
    for (const nombre of await caches.keys()) if (nombre !== ALMACEN && nombre.startsWith('quelmo-programa-')) await caches.delete(nombre);
    await self.clients.claim();
  })());
});

// The page tells which of its files it loaded before this worker controlled it.
self.addEventListener('message', ev => {
  const m = ev.data;
  if (!m || m.tipo !== 'guardar' || !Array.isArray(m.urls)) return;
  ev.waitUntil((async () => {
    const almacen = await caches.open(ALMACEN);
    await Promise.all(m.urls.slice(0, 1000).map(async texto => {
      let url;
      try {
        url = new URL(texto);
      } catch {
        return;
      }
      if (!seGuarda(url)) return;
      const clave = claveDe(url);
      if (await almacen.match(clave)) return;
      try {
        await guardar(clave, await fetch(clave, { cache: 'no-cache' }));
      } catch {
        // offline already: kept on a later visit
      }
    }));
  })());
});

self.addEventListener('fetch', ev => {
  const peticion = ev.request;
  if (peticion.method !== 'GET') return;
  const url = new URL(peticion.url);
  if (!seGuarda(url)) return;
  if (peticion.headers.has('range')) return;
  ev.respondWith(deLaRedPrimero(peticion, claveDe(url)));
});
