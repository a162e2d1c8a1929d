// The cloud client's live machinery without a browser: the write queue and its overlay, the
// device copy (fake-indexeddb), tab leadership and the socket, against a server that speaks the
// socket protocol from memory (nube-falso.js). The browser tests keep the end-to-end paths.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { ServidorFalso, CerrojosFalsos, hasta } from './nube-falso.js';
import { Sincro } from '../../web/js/nube-sincro.js';
import { Cola, aplicarOp } from '../../web/js/nube-cola.js';
import { abrirCopia } from '../../web/js/nube-copia.js';
import { chipPara, TEXTO_DEMASIADOS } from '../../web/js/marco.js';

const ESPERAS = { minima: 5, maxima: 40, sinRespuesta: 600, demasiadasMinima: 2000, demasiadasMaxima: 4000 };

let equipos = 0;

// A device: its own device copy, Web Locks and channel between its tabs, and its own window
// (online and offline events).
async function equipo(srv) {
  const n = ++equipos;
  const copia = await abrirCopia(`prueba-${process.pid}-${n}`);
  class CanalDelEquipo extends BroadcastChannel {
    constructor(nombre) {
      super(`equipo-${n}:${nombre}`);
    }
  }
  return { srv, copia, cerrojos: new CerrojosFalsos(), ventana: new EventTarget(), BroadcastChannel: CanalDelEquipo, pestanas: [] };
}

// A tab of a device listening to `cols`; what it hears is kept for the checks.
function pestana(eq, cols = ['familias'], token = eq.srv.token) {
  const { srv } = eq;
  const visto = { llegadas: new Map(), errores: [], sesionInvalida: 0, demasiadas: [] };
  const s = new Sincro({
    uid: srv.uid,
    token,
    base: 'http://servidor.prueba',
    alError: e => visto.errores.push(e),
    alSesionInvalida: () => visto.sesionInvalida++,
    alDemasiadas: si => visto.demasiadas.push(si),
    entorno: {
      WebSocket: srv.WebSocket,
      BroadcastChannel: eq.BroadcastChannel,
      cerrojos: eq.cerrojos,
      enLinea: () => srv.red.enLinea,
      copia: async () => eq.copia,
      ventana: eq.ventana,
      oculta: () => false,
      esperas: ESPERAS,
    },
  });
  for (const col of cols) s.oir(col, null, a => visto.llegadas.set(col, a));
  const p = {
    s,
    visto,
    ids: (col = 'familias') => (visto.llegadas.get(col)?.docs ?? []).map(x => x.id),
    registro: (id, col = 'familias') => {
      const x = visto.llegadas.get(col)?.docs.find(d => d.id === id);
      return x ? JSON.parse(x.d) : undefined;
    },
    cerrar: () => s.cerrar(),
  };
  eq.pestanas.push(p);
  return p;
}

const set = (id, r, col = 'familias') => ({ op: 'set', coleccion: col, id, d: JSON.stringify({ id, ...r }), t: 0 });

async function cerrarTodo(...equipos) {
  for (const eq of equipos) for (const p of eq.pestanas) p.cerrar();
}

// A tab that has said hello and received its first snapshot from the server.
const conectada = p => hasta(() => p.s.enchufe.saludado && p.visto.llegadas.get('familias')?.servidor, 'conectada', 8000);

test('aplicarOp hace lo que hará el servidor con cada operación', () => {
  const doc = { id: 'f1', d: JSON.stringify({ id: 'f1', tutor: 'Ana', tel: '600', puntos: 10, pagos: [{ id: 'p1', e: 5 }] }), t: 3, actualizado: 99 };
  const casos = [
    ['set sustituye el registro entero', { op: 'set', id: 'f1', d: '{"id":"f1","tutor":"Eva"}', t: 4 }, { id: 'f1', tutor: 'Eva' }, 4],
    ['delete lo quita', { op: 'delete', id: 'f1' }, null],
    ['cambiar mezcla campos y null quita', { op: 'cambiar', id: 'f1', campos: { tel: '611', tutor: null, nuevo: [1] }, base: 99 },
      { id: 'f1', tel: '611', puntos: 10, pagos: [{ id: 'p1', e: 5 }], nuevo: [1] }, 3],
    ['cambiar con t mueve el orden', { op: 'cambiar', id: 'f1', campos: { tel: '611' }, t: 8 },
      { id: 'f1', tutor: 'Ana', tel: '611', puntos: 10, pagos: [{ id: 'p1', e: 5 }] }, 8],
    ['sumar añade; lo que falta cuenta 0', { op: 'sumar', id: 'f1', campos: { puntos: 12, bonoEntradas: -1 } },
      { id: 'f1', tutor: 'Ana', tel: '600', puntos: 22, pagos: [{ id: 'p1', e: 5 }], bonoEntradas: -1 }, 3],
    ['unir añade solo las entradas nuevas', { op: 'unir', id: 'f1', campo: 'pagos', entradas: [{ id: 'p1', e: 7 }, { id: 'p2', e: 3 }] },
      { id: 'f1', tutor: 'Ana', tel: '600', puntos: 10, pagos: [{ id: 'p1', e: 5 }, { id: 'p2', e: 3 }] }, 3],
  ];
  for (const [nombre, op, registro, t] of casos) {
    const r = aplicarOp(doc, { coleccion: 'familias', ...op });
    if (registro === null) {
      assert.equal(r, null, nombre);
      continue;
    }
    assert.deepEqual(JSON.parse(r.d), registro, nombre);
    assert.equal(r.t, t, `${nombre}: t`);
  }
  assert.equal(JSON.parse(doc.d).puntos, 10, 'el documento de partida no se toca');
  // On a missing document the merges make it.
  for (const [op, registro] of [
    [{ op: 'cambiar', id: 'f2', campos: { tel: '1' } }, { id: 'f2', tel: '1' }],
    [{ op: 'sumar', id: 'f2', campos: { puntos: 9 } }, { id: 'f2', puntos: 9 }],
    [{ op: 'unir', id: 'f2', campo: 'pagos', entradas: [{ id: 'a' }] }, { id: 'f2', pagos: [{ id: 'a' }] }],
  ]) assert.deepEqual(JSON.parse(aplicarOp(undefined, { coleccion: 'familias', ...op }).d), registro, op.op);
});

test('la cola: la vista pone lo pendiente sobre el servidor, en orden, y cada etiqueta acaba una vez', () => {
  const c = new Cola();
  c.ponerFoto('ventas', [
    { id: 'v1', d: '{"id":"v1","total":5}', t: 10, actualizado: 1 },
    { id: 'v2', d: '{"id":"v2","total":7}', t: 20, actualizado: 1 },
    { id: 'x', t: 1 }, null, { d: 'sin id' },
  ], true);
  assert.deepEqual(c.docsDe('ventas').map(x => x.id), ['v1', 'v2', 'x'], 'solo documentos con id');
  const e1 = c.nuevaEtiqueta();
  const e2 = c.nuevaEtiqueta();
  assert.notEqual(e1, e2);
  assert.equal(c.anotar(e1, [set('v3', { total: 1 }, 'ventas'), { op: 'delete', coleccion: 'ventas', id: 'v1' }]), true);
  assert.equal(c.anotar(e2, [{ op: 'sumar', coleccion: 'ventas', id: 'v2', campos: { total: 3 } }, set('v0', {}, 'ventas')]), true);
  assert.equal(c.anotar(e1, []), false, 'una etiqueta en la cola no entra dos veces');

  const vista = c.vista('ventas');
  assert.equal(vista.pendiente, true);
  assert.deepEqual(vista.docs.map(x => [x.id, x.t]), [['v0', 0], ['v3', 0], ['x', 1], ['v2', 20]]);
  assert.equal(JSON.parse(vista.docs.find(x => x.id === 'v2').d).total, 10);
  assert.deepEqual(c.vista('ventas', 5).docs.map(x => x.id), ['v2'], 'la ventana deja fuera lo anterior');
  assert.deepEqual(c.vista('familias'), { docs: [], pendiente: false });

  // Finished once: the tag leaves the queue and hearing of it again changes nothing.
  assert.deepEqual(c.terminar(e1)?.ops.length, 2);
  assert.equal(c.terminar(e1), null);
  assert.equal(c.anotar(e1, [set('v9', {}, 'ventas')]), false, 'un lote acabado no vuelve a la cola');
  assert.deepEqual(c.vista('ventas').docs.map(x => x.id), ['v0', 'x', 'v1', 'v2']);
  c.terminar(e2);
  assert.equal(c.pendiente(), false);
  assert.equal(c.esPropia(e2), true);
  assert.equal(c.esPropia('otra-1'), false);
});

test('la cola sabe qué campos de un documento tiene cambiados sin confirmar', () => {
  const c = new Cola();
  c.anotar('a-1', [{ op: 'cambiar', coleccion: 'familias', id: 'f1', campos: { tel: '1', tutor: 'x' }, base: 5 }]);
  c.anotar('a-2', [{ op: 'sumar', coleccion: 'familias', id: 'f1', campos: { puntos: 2 } }, { op: 'cambiar', coleccion: 'familias', id: 'f2', campos: { ultima: 'hoy' } }]);
  assert.deepEqual([...c.camposPendientes('familias', 'f1')].sort(), ['tel', 'tutor']);
  assert.deepEqual([...c.camposPendientes('familias', 'f2')], ['ultima']);
  c.terminar('a-1');
  assert.deepEqual([...c.camposPendientes('familias', 'f1')], []);
});

test('reenvío al reconectar: el lote sin respuesta vuelve a salir con su etiqueta y el servidor lo aplica una vez', async () => {
  for (const momento of ['antes', 'despues']) {
    const srv = new ServidorFalso({ uid: `reenvio-${momento}` });
    const eq = await equipo(srv);
    const a = pestana(eq);
    await conectada(a);
    srv.sinRespuesta = momento;
    const etiqueta = a.s.escribir([set('f1', { tutor: 'Ana' })]);
    await hasta(() => srv.lotesRecibidos().includes(etiqueta), `${momento}: el lote llega`);
    // The screen holds the write while it waits.
    assert.equal(a.s.pendiente(), true);
    assert.deepEqual(a.s.vista('familias').docs.map(x => x.id), ['f1']);

    srv.sinRespuesta = null;
    srv.cortar();
    await hasta(() => !a.s.pendiente(), `${momento}: confirmado tras reconectar`);
    assert.deepEqual(srv.lotesRecibidos(), [etiqueta, etiqueta], `${momento}: la misma etiqueta dos veces`);
    assert.deepEqual(srv.aplicados, [etiqueta], `${momento}: aplicado una sola vez`);
    assert.deepEqual(srv.registros('familias'), [{ id: 'f1', tutor: 'Ana' }]);
    await hasta(async () => (await eq.copia.leerCola(srv.uid)).length === 0, `${momento}: fuera de la cola del equipo`);
    assert.deepEqual([...(await eq.copia.leerDocs(srv.uid, ['familias'])).get('familias').keys()], ['f1'], 'la copia del equipo lo guarda');
    await cerrarTodo(eq);
  }
});

test('una suma se cuenta una vez: al llegar su propio cambio, al reenviarse tras un corte y en la copia del equipo', async () => {
  for (const momento of [null, 'despues']) {
    const srv = new ServidorFalso({ uid: `suma-${momento}` });
    srv.poner('familias', 'f1', { id: 'f1', puntos: 10 });
    const eq = await equipo(srv);
    const a = pestana(eq);
    await conectada(a);
    srv.sinRespuesta = momento;
    const puntos = [];
    const oir = a.s.oyentes.get('familias').fn;
    a.s.oyentes.get('familias').fn = llegada => {
      puntos.push(JSON.parse(llegada.docs[0].d).puntos);
      oir(llegada);
    };
    a.s.escribir([{ op: 'sumar', coleccion: 'familias', id: 'f1', campos: { puntos: 12 } }]);
    assert.equal(a.s.vista('familias').docs.map(x => JSON.parse(x.d).puntos)[0], 22, 'a la vista mientras espera');
    if (momento) {
      await hasta(() => srv.aplicados.length === 1, 'aplicado sin respuesta');
      srv.sinRespuesta = null;
      srv.cortar();
    }
    await hasta(() => !a.s.pendiente(), `${momento}: confirmado`);
    assert.equal(a.registro('f1').puntos, 22, `${momento}: lo último que llega`);
    assert.ok(puntos.every(p => p === 22), `${momento}: ninguna llegada la cuenta dos veces: ${puntos}`);
    assert.equal(srv.registros('familias')[0].puntos, 22);
    await new Promise(ok => setTimeout(ok, 350));
    const copia = (await eq.copia.leerDocs(srv.uid, ['familias'])).get('familias');
    assert.equal(JSON.parse(copia.get('f1').d).puntos, 22, `${momento}: la copia del equipo`);
    assert.deepEqual(await eq.copia.leerCola(srv.uid), []);
    await cerrarTodo(eq);
  }
});

test('un lote rechazado: la vista vuelve a la del servidor, se avisa y sale de la cola', async () => {
  const srv = new ServidorFalso({ uid: 'rechazo' });
  srv.rechazar = ops => (ops.some(o => o.id === 'grande') ? 'datos/argumento' : null);
  const eq = await equipo(srv);
  const a = pestana(eq);
  await conectada(a);
  a.s.escribir([set('f1', { tutor: 'Ana' })]);
  await hasta(() => !a.s.pendiente());

  const malo = a.s.escribir([set('f1', { tutor: 'Cambiada' }), set('grande', { notas: 'x' })]);
  assert.deepEqual(a.s.vista('familias').docs.map(x => [x.id, JSON.parse(x.d).tutor ?? null]), [['f1', 'Cambiada'], ['grande', null]], 'mientras espera');
  await hasta(() => a.visto.errores.length === 1, 'el rechazo llega');
  assert.deepEqual(a.visto.errores, [{ codigo: 'datos/argumento', mensaje: 'Rechazado.' }]);
  assert.equal(a.s.pendiente(), false);
  assert.deepEqual(a.ids(), ['f1'], 'la lista vuelve a la de la nube');
  assert.equal(a.registro('f1').tutor, 'Ana');
  assert.equal(a.visto.llegadas.get('familias').remoto, true, 'y la pantalla se repinta');
  await hasta(async () => !(await eq.copia.leerCola(srv.uid)).some(l => l.etiqueta === malo), 'fuera de la cola del equipo');
  assert.deepEqual(srv.registros('familias'), [{ id: 'f1', tutor: 'Ana' }]);
  await cerrarTodo(eq);
});

test('dos pestañas: la que sigue escribe por la que conecta; al cerrar esta, la otra toma el relevo y nada se manda dos veces', async () => {
  const srv = new ServidorFalso({ uid: 'relevo' });
  const eq = await equipo(srv);
  const a = pestana(eq);
  await conectada(a);
  const b = pestana(eq);
  await hasta(() => b.visto.llegadas.get('familias')?.servidor, 'b oye lo que tiene la que conecta');
  assert.equal(b.s.lider, false);
  assert.equal(srv.abiertos, 1, 'una sola conexión por equipo');

  // Online: B's write goes through A.
  const e1 = b.s.escribir([set('f1', { tutor: 'Ana' })]);
  await hasta(() => !a.s.pendiente() && !b.s.pendiente(), 'confirmado en las dos');
  assert.deepEqual(srv.lotesRecibidos(), [e1]);
  assert.deepEqual(b.ids(), ['f1']);

  // The same batch heard again over the channel after it was done changes nothing.
  for (const p of [a, b]) p.s.alCanal({ tipo: 'lote', etiqueta: e1, ops: [set('f1', { tutor: 'Ana' })] });
  await new Promise(ok => setTimeout(ok, 30));
  assert.equal(a.s.pendiente() || b.s.pendiente(), false);
  assert.deepEqual(srv.lotesRecibidos(), [e1], 'no se vuelve a mandar');

  // Offline: B writes, A holds it in its view too, then A closes before it could send it.
  srv.sinRed();
  eq.ventana.dispatchEvent(new Event('offline'));
  const e2 = b.s.escribir([set('f9', { tutor: 'Dani' })]);
  await hasta(() => a.ids().includes('f9'), 'a lo ve por el equipo');
  assert.equal(a.visto.llegadas.get('familias').pendiente, true);
  a.cerrar();
  await hasta(() => b.s.lider, 'b toma el relevo');
  srv.conRed();
  eq.ventana.dispatchEvent(new Event('online'));
  await hasta(() => !b.s.pendiente(), 'b lo manda');
  assert.deepEqual(srv.lotesRecibidos(), [e1, e2]);
  assert.deepEqual(srv.registros('familias').map(r => r.id).sort(), ['f1', 'f9']);
  assert.deepEqual(await eq.copia.leerCola(srv.uid), []);

  // A tab opened now starts from the device copy and the leader, with nothing pending.
  const c = pestana(eq);
  await hasta(() => c.ids().length === 2, 'la nueva pestaña tiene las dos');
  assert.equal(c.s.pendiente(), false);
  await cerrarTodo(eq);
});

test('lo escrito sin red sobrevive a cerrar el programa y sube al abrirlo con red', async () => {
  const srv = new ServidorFalso({ uid: 'reabrir' });
  const eq = await equipo(srv);
  const a = pestana(eq);
  await conectada(a);
  srv.sinRed();
  eq.ventana.dispatchEvent(new Event('offline'));
  const etiqueta = a.s.escribir([set('f1', { tutor: 'Ana' })]);
  await hasta(async () => (await eq.copia.leerCola(srv.uid)).length === 1, 'en la cola del equipo');
  a.cerrar();

  srv.conRed();
  const b = pestana(eq);
  await hasta(() => b.ids().includes('f1'), 'abre con lo pendiente a la vista');
  await hasta(() => !b.s.pendiente(), 'sube');
  assert.deepEqual(srv.lotesRecibidos(), [etiqueta]);
  assert.deepEqual(srv.registros('familias'), [{ id: 'f1', tutor: 'Ana' }]);
  await cerrarTodo(eq);
});

test('cierres del servidor: 4401 pide entrar otra vez, 4429 espera mucho y avisa, 1013 reconecta', async () => {
  // 4401: no retry.
  {
    const srv = new ServidorFalso({ uid: 'cierre-4401' });
    const eq = await equipo(srv);
    const a = pestana(eq, ['familias'], 'revocado');
    await hasta(() => a.visto.sesionInvalida === 1, '4401');
    await new Promise(ok => setTimeout(ok, 100));
    assert.equal(srv.abiertos, 1, 'no vuelve a intentarlo');
    await cerrarTodo(eq);
  }
  // 4429: the state is told, retries are far apart, and it clears once the server takes it.
  {
    const srv = new ServidorFalso({ uid: 'cierre-4429' });
    srv.demasiadas = true;
    const eq = await equipo(srv);
    const a = pestana(eq);
    await hasta(() => a.visto.demasiadas.length === 1, 'avisa');
    assert.deepEqual(a.visto.demasiadas, [true]);
    const abiertos = srv.abiertos;
    // Another tab of the device, which holds no socket, shows it too.
    const b = pestana(eq);
    await hasta(() => b.visto.demasiadas.length === 1, 'la otra pestaña también');
    // The first retry comes after half the minimum wait at the soonest.
    await new Promise(ok => setTimeout(ok, ESPERAS.demasiadasMinima / 4));
    assert.equal(srv.abiertos, abiertos, 'no reintenta enseguida');
    srv.demasiadas = false;
    await hasta(() => a.s.enchufe.saludado, 'entra al reintentar', 8000);
    assert.deepEqual(a.visto.demasiadas, [true, false]);
    await hasta(() => b.visto.demasiadas.length === 2, 'y deja de avisar en la otra');
    assert.deepEqual(b.visto.demasiadas, [true, false]);
    await cerrarTodo(eq);
  }
  // 1013 (a slow reader dropped): back with the usual short waits, listening again.
  {
    const srv = new ServidorFalso({ uid: 'cierre-1013' });
    const eq = await equipo(srv);
    const a = pestana(eq);
    await conectada(a);
    srv.poner('familias', 'f1', { id: 'f1' });
    srv.cortar(1013);
    await hasta(() => srv.abiertos === 2 && a.s.enchufe.saludado, 'reconecta');
    srv.poner('familias', 'f2', { id: 'f2' });
    await hasta(() => a.ids().length === 2, 'y sigue oyendo');
    assert.deepEqual(a.visto.demasiadas, []);
    await cerrarTodo(eq);
  }
});

test('el chip de la nube dice cuándo hay demasiados equipos conectados', () => {
  assert.deepEqual(chipPara('nube', 'demasiados'), ['mal', 'Demasiados equipos conectados', 'cierra la aplicación en algún equipo que no uses']);
  assert.equal(TEXTO_DEMASIADOS, 'Hay demasiados equipos conectados a esta cuenta. Cierra la aplicación en algún equipo que no uses.');
});
