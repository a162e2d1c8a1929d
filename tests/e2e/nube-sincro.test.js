// Cloud mode with several devices on one park, in Chromium against the real quelmo-servidor:
// live arrivals, last write wins, offline work that survives a reload, a new device that waits
// for the cloud before writing, wristband clashes, tabs sharing one device copy, and the sync
// states of the title bar.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { entorno, arrancarServidor } from './entorno.js';
import {
  cuentaNueva, dispositivo, hecho, cargado, alDia, cambiar, entradaFamiliaNueva, pulserasEnPantalla, docsDelServidor,
  abrirPrograma, entrarCon,
} from './nube-comun.js';

const TEXTO_DEMASIADOS = 'Hay demasiados equipos conectados a esta cuenta. Cierra la aplicación en algún equipo que no uses.';

let env;

before(async () => {
  env = await entorno();
});
after(async () => {
  await env?.cerrar();
});

const chip = pagina => pagina.locator('#chip-etiqueta').innerText();
const dentroDe = pagina => pagina.evaluate(async () => (await import('/js/estado.js')).E.dentro.map(d => `${d.nino}#${d.pulsera}`).sort());
const familiaDe = (pagina, tutor) => pagina.evaluate(async t => {
  const { D } = await import('/js/estado.js');
  const f = D.familias.find(x => x.tutor === t);
  return f && { tel: f.tel, puntos: f.puntos };
}, tutor);

test('una entrada dada en un equipo aparece en el otro sin recargar', async () => {
  const cuenta = await cuentaNueva(env.url);
  const a = await dispositivo(env, cuenta, '/#/entradas');
  const b = await dispositivo(env, cuenta, '/#/entradas');
  assert.equal(await chip(a.pagina), 'Sincronizado');

  await entradaFamiliaNueva(a.pagina, 'Ana Ruiz', 'Leo');
  await hecho(b.pagina, () => [...document.querySelectorAll('.pulsera-tarjeta .pulsera-quien b')].some(b => b.textContent === 'Leo'));
  assert.deepEqual(await pulserasEnPantalla(b.pagina), [['Leo', '#1']]);
  assert.match(await b.pagina.locator('#vista .cabeza p').innerText(), /^1 niños dentro/);
  // The family created at the desk travelled too.
  assert.deepEqual(await familiaDe(b.pagina, 'Ana Ruiz'), { tel: '600 111 222', puntos: 0 });
  await alDia(a.pagina);

  // Its exit on B takes it off A.
  await cambiar(b.pagina, async () => {
    const { E } = await import('/js/estado.js');
    E.dentro = E.dentro.filter(d => d.nino !== 'Leo');
  });
  await hecho(a.pagina, () => document.querySelectorAll('.pulsera-tarjeta').length === 0);
  await alDia(b.pagina);
  assert.deepEqual(await docsDelServidor(env.url, cuenta, 'dentro'), []);
  await a.contexto.close();
  await b.contexto.close();
});

test('un pedido que llega mientras la cocina pulsa una tarjeta no se come la pulsación', async () => {
  const cuenta = await cuentaNueva(env.url);
  const a = await dispositivo(env, cuenta, '/#/cafeteria');
  const b = await dispositivo(env, cuenta, '/#/cocina');
  const pedido = id => cambiar(a.pagina, async i => {
    const { E } = await import('/js/estado.js');
    E.comandas.push({ id: i, hora: Date.now(), para: 'Mesa 1', lineas: [{ nombre: 'Tostada', cantidad: 1 }], estado: 'nueva', quien: '' });
  }, id);
  await pedido('c1');
  const tarjeta = b.pagina.locator('#vista [data-accion="comanda"][data-id="c1"]');
  await tarjeta.waitFor();
  // The cook's finger is down on the first order when the second one arrives and the screen is
  // due for a repaint; the tap still moves the first order on, and the second one shows.
  const caja = await tarjeta.boundingBox();
  await b.pagina.mouse.move(caja.x + caja.width / 2, caja.y + caja.height / 2);
  await b.pagina.mouse.down();
  await pedido('c2');
  await hecho(b.pagina, async () => (await import('/js/estado.js')).E.comandas.some(c => c.id === 'c2'));
  await b.pagina.mouse.up();
  await hecho(b.pagina, () => document.querySelector('#vista [data-id="c1"]')?.dataset.estado === 'preparando'
    && !!document.querySelector('#vista [data-id="c2"][data-estado="nueva"]'));
  await alDia(b.pagina);
  await a.contexto.close();
  await b.contexto.close();
});

test('dos equipos cambian lo mismo: queda la última escritura; registros distintos se conservan los dos', async () => {
  const cuenta = await cuentaNueva(env.url);
  const a = await dispositivo(env, cuenta);
  const b = await dispositivo(env, cuenta);
  await cambiar(a.pagina, async () => {
    const { D } = await import('/js/estado.js');
    D.familias.push({ id: 'f1', creada: 1, tutor: 'Ana Ruiz', tel: '600 000 001', puntos: 0, ninos: [{ n: 'Leo', edad: 5 }] });
    D.familias.push({ id: 'f2', creada: 2, tutor: 'Berta Gil', tel: '600 000 002', puntos: 0, ninos: [{ n: 'Mia', edad: 4 }] });
  });
  await hecho(b.pagina, async () => (await import('/js/estado.js')).D.familias.length === 2);

  // B works offline on a stale view while A changes both families; then B's changes go up later.
  await b.contexto.setOffline(true);
  await cambiar(a.pagina, async () => {
    const { D } = await import('/js/estado.js');
    for (const f of D.familias) f.tel = `A-${f.id}`;
  });
  await alDia(a.pagina);
  await cambiar(b.pagina, async () => {
    const { D } = await import('/js/estado.js');
    const f = D.familias.find(x => x.id === 'f1');
    f.tel = 'B-f1';
    f.puntos = 30;
  });
  await b.contexto.setOffline(false);
  await alDia(b.pagina);
  await hecho(a.pagina, async () => (await import('/js/estado.js')).D.familias.find(x => x.id === 'f1')?.tel === 'B-f1');
  // B's batch is confirmed as soon as it is on the server; the families B listens to again come
  // after it, in their snapshot, so B may show "Sincronizado" a moment before A's phones arrive.
  await hecho(b.pagina, async () => (await import('/js/estado.js')).D.familias.find(x => x.id === 'f2')?.tel === 'A-f2');

  for (const p of [a.pagina, b.pagina]) {
    // f1: B changed the phone last, so B's stays (A's is overwritten, with a clash note) and B's
    // points add; f2: only A changed it.
    assert.deepEqual(await familiaDe(p, 'Ana Ruiz'), { tel: 'B-f1', puntos: 30 });
    assert.deepEqual(await familiaDe(p, 'Berta Gil'), { tel: 'A-f2', puntos: 0 });
  }
  await a.contexto.close();
  await b.contexto.close();
});

test('sin red: la entrada se guarda, sobrevive a recargar sin red y sube al volver', async () => {
  const cuenta = await cuentaNueva(env.url);
  const a = await dispositivo(env, cuenta, '/#/entradas');
  const b = await dispositivo(env, cuenta, '/#/entradas');
  await hecho(b.pagina, () => !!navigator.serviceWorker.controller);

  await b.contexto.setOffline(true);
  await hecho(b.pagina, () => document.getElementById('chip-etiqueta').textContent === 'Sin conexión');
  assert.equal(await b.pagina.locator('#chip-detalle').innerText(), 'sigue funcionando y se sube al volver');
  await entradaFamiliaNueva(b.pagina, 'Carla Sanz', 'Noa');
  assert.deepEqual(await pulserasEnPantalla(b.pagina), [['Noa', '#1']]);

  // Reloaded while still offline: the program opens on the device copy with the write pending.
  await b.pagina.reload();
  await hecho(b.pagina, () => document.querySelectorAll('.pulsera-tarjeta').length === 1);
  assert.deepEqual(await pulserasEnPantalla(b.pagina), [['Noa', '#1']]);
  assert.equal(await chip(b.pagina), 'Sin conexión');
  const cola = await b.pagina.evaluate(() => new Promise((ok, mal) => {
    const p = indexedDB.open('quelmo-play:nube');
    p.onsuccess = () => {
      const q = p.result.transaction('cola').objectStore('cola').getAll();
      q.onsuccess = () => ok(q.result.flatMap(l => l.ops.map(o => `${o.op} ${o.coleccion}`)).sort());
      q.onerror = () => mal(q.error);
    };
    p.onerror = () => mal(p.error);
  }));
  assert.ok(cola.includes('set dentro') && cola.includes('set familias'), `cola: ${cola}`);
  assert.deepEqual(await dentroDe(a.pagina), [], 'A no sabe nada todavía');

  await b.contexto.setOffline(false);
  await hecho(a.pagina, () => [...document.querySelectorAll('.pulsera-tarjeta .pulsera-quien b')].some(b => b.textContent === 'Noa'));
  await alDia(b.pagina);
  assert.deepEqual(await dentroDe(a.pagina), ['Noa#1']);
  assert.equal((await docsDelServidor(env.url, cuenta, 'familias')).length, 1);
  await a.contexto.close();
  await b.contexto.close();
});

test('un equipo nuevo con conexión no sube nada antes de lo primero que llega del servidor', async () => {
  const cuenta = await cuentaNueva(env.url);
  const a = await dispositivo(env, cuenta);
  await cambiar(a.pagina, async () => {
    const { D, E } = await import('/js/estado.js');
    Object.assign(D.parque, { nombre: 'Parque Real', ciudad: 'Toledo', aforo: 40 });
    E.fondo = 9000;
  });
  await alDia(a.pagina);

  // B starts with a new park's defaults ("Tu parque", aforo 50, fondo 150 €), all different.
  const { contexto, pagina } = await dispositivo(env, null);
  const enviados = [];
  const recibidos = [];
  pagina.on('websocket', ws => {
    ws.on('framesent', f => enviados.push(JSON.parse(f.payload)));
    ws.on('framereceived', f => recibidos.push(JSON.parse(f.payload).tipo));
  });
  await abrirPrograma(pagina, env.url);
  await pagina.fill('#acceso input[name="correo"]', cuenta.correo);
  await pagina.fill('#acceso input[name="clave"]', cuenta.clave);
  await pagina.click('#acceso button[type="submit"]');
  await cargado(pagina);
  await pagina.waitForTimeout(500);
  assert.deepEqual(enviados.filter(m => m.tipo === 'lote'), [], 'ningún lote');
  assert.ok(recibidos.filter(t => t === 'foto').length >= 5, `llegan las fotos: ${recibidos}`);
  assert.equal(await pagina.locator('#barra-parque').innerText(), '· Parque Real');
  assert.equal(await pagina.locator('#lat-ciudad').innerText(), 'Toledo · aforo 40');
  assert.equal(await pagina.evaluate(async () => (await import('/js/estado.js')).E.fondo), 9000);
  const parque = (await docsDelServidor(env.url, cuenta, 'config')).find(d => d.id === 'parque');
  assert.equal(JSON.parse(parque.d).nombre, 'Parque Real');
  await contexto.close();
  await a.contexto.close();
});

test('lo que da un equipo nuevo antes de recibir nada de la nube no se pierde al llegar', async () => {
  const cuenta = await cuentaNueva(env.url);
  const a = await dispositivo(env, cuenta, '/#/entradas');
  await entradaFamiliaNueva(a.pagina, 'Ana Ruiz', 'Leo');
  await alDia(a.pagina);
  // B signs in, but its live connection is held back: nothing of the park has arrived.
  const b = await dispositivo(env, null);
  let retener = true;
  const enviados = [];
  await b.contexto.routeWebSocket(/\/ws$/, ws => {
    if (retener) {
      ws.close();
      return;
    }
    const servidor = ws.connectToServer();
    ws.onMessage(m => {
      enviados.push(JSON.parse(m).tipo);
      servidor.send(m);
    });
  });
  await abrirPrograma(b.pagina, env.url, '/#/entradas');
  await b.pagina.fill('#acceso input[name="correo"]', cuenta.correo);
  await b.pagina.fill('#acceso input[name="clave"]', cuenta.clave);
  await b.pagina.click('#acceso button[type="submit"]');
  await hecho(b.pagina, () => document.getElementById('acceso')?.hidden === true);
  assert.equal(await b.pagina.evaluate(async () => (await import('/js/nube.js')).todoCargado()), false);
  await entradaFamiliaNueva(b.pagina, 'Berta Gil', 'Mia');
  assert.deepEqual(await pulserasEnPantalla(b.pagina), [['Mia', '#1']]);

  retener = false;
  // Both children end on both devices; Mia, given on B without knowing Leo, moves to #2.
  for (const p of [a.pagina, b.pagina]) {
    await hecho(p, () => document.querySelectorAll('.pulsera-tarjeta').length === 2
      && new Set([...document.querySelectorAll('.pulsera-num')].map(n => n.textContent)).size === 2);
    assert.deepEqual(await pulserasEnPantalla(p), [['Leo', '#1'], ['Mia', '#2']]);
  }
  await alDia(b.pagina);
  assert.equal(enviados[0], 'hola');
  assert.equal((await docsDelServidor(env.url, cuenta, 'familias')).length, 2);
  await a.contexto.close();
  await b.contexto.close();
});

test('pulsera repetida en dos equipos: no se pierde ningún niño y el equipo que cambia de número avisa', async () => {
  const cuenta = await cuentaNueva(env.url);
  const a = await dispositivo(env, cuenta, '/#/entradas');
  const b = await dispositivo(env, cuenta, '/#/entradas');
  // B can't hear A: both see nobody inside and both give wristband 1.
  await b.contexto.setOffline(true);
  await entradaFamiliaNueva(a.pagina, 'Ana Ruiz', 'Leo');
  await alDia(a.pagina);
  await entradaFamiliaNueva(b.pagina, 'Berta Gil', 'Mia');
  assert.deepEqual(await pulserasEnPantalla(b.pagina), [['Mia', '#1']]);

  await b.contexto.setOffline(false);
  // Leo entered first and keeps #1; Mia, given on B, moves to the lowest free number.
  await hecho(b.pagina, () => document.getElementById('aviso').textContent.includes('repetida'));
  assert.equal(await b.pagina.locator('#aviso').innerText(), 'Pulsera #1 repetida en otro equipo: Mia lleva ahora la #2');
  for (const p of [b.pagina, a.pagina]) {
    await hecho(p, () => document.querySelectorAll('.pulsera-tarjeta').length === 2
      && new Set([...document.querySelectorAll('.pulsera-num')].map(n => n.textContent)).size === 2);
    assert.deepEqual(await pulserasEnPantalla(p), [['Leo', '#1'], ['Mia', '#2']]);
  }
  assert.doesNotMatch(await a.pagina.locator('#aviso').innerText(), /repetida/, 'A no cambia nada y no avisa');
  await alDia(b.pagina);
  const docs = await docsDelServidor(env.url, cuenta, 'dentro');
  assert.deepEqual(docs.map(d => JSON.parse(d.d)).map(d => `${d.nino}#${d.pulsera}`).sort(), ['Leo#1', 'Mia#2']);
  await a.contexto.close();
  await b.contexto.close();
});

test('dos pestañas del mismo equipo comparten la copia; al cerrar la que conecta sigue la otra', async () => {
  const cuenta = await cuentaNueva(env.url);
  const a = await dispositivo(env, cuenta);
  const otro = await dispositivo(env, cuenta);
  // The account is remembered on the device: a second tab opens straight into the park.
  const segunda = await a.contexto.newPage();
  await abrirPrograma(segunda, env.url);
  await cargado(segunda);
  assert.equal(await segunda.locator('#acceso').isHidden(), true);

  // Offline, a write in one tab reaches the other through the device alone.
  await a.contexto.setOffline(true);
  await cambiar(segunda, async () => {
    const { D } = await import('/js/estado.js');
    D.familias.push({ id: 'f9', creada: 9, tutor: 'Dani Pons', tel: '600 000 009', puntos: 0, ninos: [] });
  });
  await hecho(a.pagina, async () => (await import('/js/estado.js')).D.familias.some(f => f.id === 'f9'));
  assert.equal(await chip(a.pagina), 'Sin conexión');

  // The first tab (which leads) closes; the second takes over and sends the queued write.
  await a.pagina.close();
  await a.contexto.setOffline(false);
  await hecho(otro.pagina, async () => (await import('/js/estado.js')).D.familias.some(f => f.id === 'f9'));
  await alDia(segunda);
  await a.contexto.close();
  await otro.contexto.close();
});

test('estado de la nube: «Guardando…» mientras el servidor no contesta y «Sin conexión» a los 10 s', async () => {
  const cuenta = await cuentaNueva(env.url);
  const { contexto, pagina } = await dispositivo(env, null);
  // The live connection goes through the test, which can hold what the device sends: a cloud
  // that takes the batch and never answers, the same for the device as a stalled server, and
  // independent of how the machine schedules processes.
  let callado = false;
  const retenidos = [];
  let alServidor = null;
  await contexto.routeWebSocket(/\/ws$/, ws => {
    const servidor = ws.connectToServer();
    alServidor = servidor;
    ws.onMessage(m => {
      if (callado) retenidos.push(m);
      else servidor.send(m);
    });
  });
  await pagina.clock.install();
  await entrarCon(pagina, env.url, cuenta);
  await alDia(pagina);
  callado = true;
  try {
    await cambiar(pagina, async () => {
      (await import('/js/estado.js')).E.fondo = 1234;
    });
    // The write is queued at once and the chip follows.
    await hecho(pagina, () => document.getElementById('chip-etiqueta').textContent === 'Guardando…');
    assert.equal(await pagina.locator('#chip-detalle').innerText(), 'subiendo a la nube');
    // The batch leaves once the device's own copy has queued it, which takes a moment of real
    // time: wait for it here, so that the clock runs on with the batch unanswered in the cloud.
    for (const fin = Date.now() + 10000; !retenidos.some(m => JSON.parse(m).tipo === 'lote');) {
      assert.ok(Date.now() < fin, 'el lote salió del equipo');
      await new Promise(r => setTimeout(r, 20));
    }
    await pagina.clock.fastForward(9000);
    assert.equal(await chip(pagina), 'Guardando…');
    await pagina.clock.fastForward(1500);
    assert.equal(await chip(pagina), 'Sin conexión');
  } finally {
    callado = false;
    for (const m of retenidos.splice(0)) alServidor?.send(m);
  }
  await hecho(pagina, () => document.getElementById('chip-etiqueta').textContent === 'Sincronizado');
  const ajustes = (await docsDelServidor(env.url, cuenta, 'config')).find(d => d.id === 'ajustes');
  assert.equal(JSON.parse(ajustes.d).fondo, 1234);
  await contexto.close();
});

test('un lote que el servidor rechaza: «No se ha guardado en la nube» y la lista vuelve a la de la nube', async () => {
  const cuenta = await cuentaNueva(env.url);
  const { contexto, pagina } = await dispositivo(env, cuenta);
  await alDia(pagina);
  // A record over the server's 1 MiB per document: the whole batch is refused.
  await cambiar(pagina, async () => {
    const { D } = await import('/js/estado.js');
    D.familias.push({ id: 'f1', creada: 1, tutor: 'Ana Ruiz', notas: 'x'.repeat(1_100_000), ninos: [] });
  });
  await hecho(pagina, () => document.getElementById('chip-etiqueta').textContent === 'No se ha guardado en la nube');
  assert.equal(await pagina.locator('#chip-detalle').innerText(), 'revisa la conexión');
  assert.equal(await pagina.evaluate(async () => (await import('/js/estado.js')).D.familias.length), 0);
  assert.deepEqual(await docsDelServidor(env.url, cuenta, 'familias'), []);
  // The next write that goes through clears the error.
  await cambiar(pagina, async () => {
    const { D } = await import('/js/estado.js');
    D.familias.push({ id: 'f2', creada: 2, tutor: 'Berta Gil', ninos: [] });
  });
  await alDia(pagina);
  assert.equal((await docsDelServidor(env.url, cuenta, 'familias')).length, 1);
  await contexto.close();
});

test('demasiados equipos en la cuenta: el chip lo dice y se reintenta al cabo de un rato, no enseguida', async () => {
  // A server that takes one connection per account: the second device is one too many.
  const servidor = await arrancarServidor(['--conexiones-por-cuenta', '1']);
  const otro = { ...env, url: servidor.url };
  try {
    const cuenta = await cuentaNueva(servidor.url);
    const a = await dispositivo(otro, cuenta);
    await alDia(a.pagina);
    const b = await dispositivo(otro, null);
    await b.pagina.clock.install();
    let intentos = 0;
    b.pagina.on('websocket', () => intentos++);
    await abrirPrograma(b.pagina, servidor.url);
    await b.pagina.fill('#acceso input[name="correo"]', cuenta.correo);
    await b.pagina.fill('#acceso input[name="clave"]', cuenta.clave);
    await b.pagina.click('#acceso button[type="submit"]');
    await hecho(b.pagina, () => document.getElementById('chip-etiqueta').textContent === 'Demasiados equipos conectados');
    assert.equal(await b.pagina.locator('#chip-detalle').innerText(), 'cierra la aplicación en algún equipo que no uses');
    assert.equal(await b.pagina.locator('#chip-nube').getAttribute('title'), TEXTO_DEMASIADOS);
    assert.equal(await b.pagina.locator('#aviso').innerText(), TEXTO_DEMASIADOS);
    const tras = intentos;
    await b.pagina.clock.fastForward(10000);
    assert.equal(intentos, tras, 'ningún intento en los 10 s siguientes');

    // The first device closes: the second gets in at its next try.
    await a.contexto.close();
    await b.pagina.clock.fastForward(60000);
    await hecho(b.pagina, () => document.getElementById('chip-etiqueta').textContent === 'Sincronizado');
    assert.equal(await b.pagina.locator('#chip-nube').getAttribute('title'), 'Funciona sin internet y se sincroniza solo cuando vuelve');
    // "Sincronizado" says nothing is waiting to go up; the collections may still be arriving.
    await hecho(b.pagina, async () => (await import('/js/nube.js')).todoCargado());
    await b.contexto.close();
  } finally {
    await servidor.parar();
  }
});

test('ninguna página ha dado errores', () => {
  assert.deepEqual(env.errores, []);
});
