// Help, support and error reports in Chromium against the real server: the help panel without an
// account (asks for an e-mail, no conversations), a message sent and refused, a conversation of a
// park account answered by Quelmo Studio through its backend and shown with its badge after the
// 5-minute reload, the reply; and page errors reported once each, noise left out.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { join } from 'node:path';
import { entorno, abrirPagina, aviso, texto, SERVIDOR, RAIZ } from './entorno.js';
import { cuentaNueva, entrarCon, hecho } from './nube-comun.js';

let env;
before(async () => {
  env = await entorno();
});
after(async () => {
  await env?.cerrar();
});

// The server's own store, read and written as Quelmo Studio's side would.
function sql(orden) {
  return execFileSync('sqlite3', ['-cmd', '.timeout 5000', '-json', join(env.servidor.datos, 'quelmo.db'), orden], { encoding: 'utf8' });
}
const filas = orden => JSON.parse(sql(orden) || '[]');
const comillas = s => `'${String(s).replace(/'/g, "''")}'`;

// Quelmo Studio answers through its own backend, as its creator portal does: an account made a
// maker by the server's command, its portal token, and the `responder` action.
async function contestar(id, textoRespuesta) {
  const quelmo = await cuentaNueva(env.url, 'Quelmo Studio');
  execFileSync(SERVIDOR, ['creador', 'alta', quelmo.correo, '--datos', env.servidor.datos, '--web', join(RAIZ, 'web')]);
  const creador = async (data, token) => {
    const r = await fetch(`${env.url}/fn/creador`, {
      method: 'POST',
      headers: { 'content-type': 'application/json', authorization: `Bearer ${token}` },
      body: JSON.stringify({ data }),
    });
    assert.equal(r.status, 200, 'el servidor de Quelmo Studio contesta');
    return (await r.json()).result;
  };
  const { token } = await creador({ accion: 'token' }, quelmo.token);
  await creador({ accion: 'responder', id, texto: textoRespuesta }, token);
}

const avisoCuando = (pagina, t) => hecho(pagina, esperado => document.querySelector('#aviso')?.innerText === esperado, t, 15000);
const insignias = pagina => pagina.$$eval('[data-accion="ayuda"] .insignia-ayuda', bs => bs.map(b => b.textContent));

test('sin cuenta: la ayuda pide el correo, no enseña consultas y envía a Quelmo Studio con los errores recientes', async () => {
  // The server's refusal of a message with no e-mail is a 400 the browser logs.
  const { pagina, cerrar } = await abrirPagina(env, '/?captura#/hoy', { ignorar: /status of 400/ });
  await pagina.locator('#boton-ayuda').waitFor({ state: 'visible', timeout: 5000 });
  await pagina.click('#boton-ayuda');
  assert.equal(await texto(pagina, '#panel h2'), 'Ayuda y soporte');
  assert.equal(await texto(pagina, '#panel .panel-cab p'), 'Si algo no va bien o tienes una duda, escríbenos: te contestamos aquí.');
  assert.deepEqual(await pagina.$$eval('#panel .campo > span', ss => ss.map(s => s.textContent)),
    ['¿De qué se trata?', 'Cuéntanoslo', 'Tu correo (para contestarte)']);
  assert.equal(await pagina.locator('#panel [name="tecnico"]').isChecked(), true);
  assert.equal(await pagina.locator('#panel .ayuda-consultas').count(), 0, 'sin cuenta no hay consultas');
  assert.equal(await texto(pagina, '#panel .ayuda-pie'), 'Quelmo Saltimbo web · Web · ordenador');

  // An error of this run travels with the message as technical data.
  await pagina.evaluate(() => import('/js/errores.js').then(m => m.anotarError('La impresora no responde', 'prueba')));
  const casos = [
    // message, e-mail → notice
    ['ok', '', 'Cuéntanos un poco más'],
    ['La impresora no imprime', '', 'Pon tu correo para que podamos contestarte.'],
    ['La impresora no imprime', 'ana@parque.es', 'Enviado. Te contestaremos por correo.'],
  ];
  for (const [mensaje, correo, esperado] of casos) {
    await pagina.fill('#panel [name="asunto"]', 'Impresora');
    await pagina.fill('#panel [name="mensaje"]', mensaje);
    await pagina.fill('#panel [name="correo"]', correo);
    await pagina.click('#panel [data-accion="soporte-enviar"]');
    await avisoCuando(pagina, esperado);
  }
  const [c] = filas("SELECT correo, asunto, uid, tecnico, version, plataforma, ruta FROM consultas WHERE correo = 'ana@parque.es'");
  assert.equal(c.asunto, 'Impresora');
  assert.equal(c.uid, null, 'sin cuenta');
  assert.deepEqual([c.version, c.plataforma, c.ruta], ['web', 'Web · ordenador', '#/hoy']);
  assert.deepEqual(JSON.parse(c.tecnico).errores.map(e => [e.mensaje, e.donde]), [['La impresora no responde', 'prueba']]);
  assert.equal(await insignias(pagina).then(x => x.length), 0, 'sin cuenta nunca hay insignia');

  // Without the technical box ticked, nothing of the sort goes.
  await pagina.fill('#panel [name="mensaje"]', 'Otra cosa distinta');
  await pagina.fill('#panel [name="correo"]', 'leo@parque.es');
  await pagina.uncheck('#panel [name="tecnico"]');
  await pagina.click('#panel [data-accion="soporte-enviar"]');
  // The notice reads as before: the server's record tells when it has arrived.
  let leo = [];
  for (let i = 0; i < 100 && !leo.length; i++) {
    await pagina.waitForTimeout(100);
    leo = filas("SELECT tecnico FROM consultas WHERE correo = 'leo@parque.es'");
  }
  assert.deepEqual(leo, [{ tecnico: '' }]);
  await cerrar();
});

test('desde la pantalla de entrada: dos letras no bastan; enviado, vuelve a «entrar» con el aviso de éxito', async () => {
  const { pagina, cerrar } = await abrirPagina(env, '/');
  await pagina.click('#acceso [data-accion="entrada"][data-v="soporte"]');
  await pagina.fill('#acceso [name="correo"]', 'eva@parque.es');
  await pagina.fill('#acceso [name="asunto"]', 'No puedo entrar');
  await pagina.fill('#acceso [name="mensaje"]', 'ab');
  await pagina.click('#acceso button[type="submit"]');
  await hecho(pagina, () => document.querySelector('#acceso .acceso-mensaje')?.textContent === 'Cuéntanos un poco más');
  assert.equal(filas("SELECT count(*) AS n FROM consultas WHERE correo = 'eva@parque.es'")[0].n, 0);
  await pagina.fill('#acceso [name="mensaje"]', 'Olvidé la contraseña y no llega el correo.');
  await pagina.click('#acceso button[type="submit"]');
  await hecho(pagina, () => document.querySelector('#acceso .acceso-caja')?.dataset.vista === 'entrar');
  assert.equal(await texto(pagina, '#acceso .acceso-mensaje.exito'), 'Enviado. Te contestaremos por correo.');
  assert.deepEqual(filas("SELECT asunto, uid FROM consultas WHERE correo = 'eva@parque.es'"), [{ asunto: 'No puedo entrar', uid: null }]);
  await cerrar();
});

test('con cuenta: la consulta vive en el servidor, la respuesta pone la insignia al recargar y se lee en la ayuda', async () => {
  const cuenta = await cuentaNueva(env.url, 'Marta');
  const errores = [];
  const { contexto, pagina } = await env.nuevaPagina({ locale: 'es-ES', timezoneId: 'Europe/Madrid' });
  pagina.on('pageerror', e => errores.push(String(e)));
  pagina.on('console', m => {
    if (m.type() === 'error' && !/WebSocket connection/.test(m.text())) errores.push(m.text());
  });
  await pagina.clock.install();
  await entrarCon(pagina, env.url, cuenta, '/#/hoy');

  await pagina.click('#boton-ayuda');
  assert.deepEqual(await pagina.$$eval('#panel .campo > span', ss => ss.map(s => s.textContent)), ['¿De qué se trata?', 'Cuéntanoslo'],
    'con cuenta no pide el correo');
  assert.equal(await texto(pagina, '#panel .ayuda-consultas .ayuda-vacio'), 'Todavía no nos has escrito.');
  await pagina.fill('#panel [name="asunto"]', 'El cajón no se abre');
  await pagina.fill('#panel [name="mensaje"]', 'Al cobrar en efectivo el cajón no se abre.');
  await pagina.click('#panel [data-accion="soporte-enviar"]');
  await avisoCuando(pagina, 'Enviado. Te contestaremos aquí, en Ayuda.');
  await pagina.waitForSelector('#panel .ayuda-consulta');
  assert.equal(await texto(pagina, '#panel .ayuda-consulta header b'), 'El cajón no se abre');
  assert.equal(await texto(pagina, '#panel .ayuda-consulta .pastilla'), 'Enviada');
  assert.match(await texto(pagina, '#panel .ayuda-mensaje small'), /^Tú · \d{1,2} \S+ \d\d:\d\d$/);
  const [{ id, uid, correo }] = filas(`SELECT id, uid, correo FROM consultas WHERE asunto = 'El cajón no se abre'`);
  assert.deepEqual([uid, correo], [cuenta.uid, cuenta.correo], 'la consulta es de la cuenta, con su correo');

  // Quelmo Studio answers on the server; with the panel closed, the next 5-minute load shows it.
  await pagina.click('#panel [data-accion="cerrar-panel"]');
  await contestar(id, 'Mira que el cajón esté enchufado a la impresora.');
  await pagina.clock.fastForward('05:01');
  await hecho(pagina, () => document.querySelector('#boton-ayuda .insignia-ayuda')?.textContent === '1');
  await avisoCuando(pagina, 'Quelmo Studio ha contestado tu consulta · mira en Ayuda');

  // Settings' help button carries it too, also once Settings is painted; opening the help from
  // there reads it: the badges go, here and on the server.
  await pagina.evaluate(() => { location.hash = '#/ajustes'; });
  await hecho(pagina, () => document.querySelector('#vista [data-accion="ayuda"] .insignia-ayuda')?.textContent === '1');
  await pagina.click('#vista [data-accion="ayuda"]');
  await hecho(pagina, () => document.querySelectorAll('#panel .ayuda-mensaje').length === 2
    && !document.querySelector('[data-accion="ayuda"] .insignia-ayuda'));
  assert.equal(await texto(pagina, '#panel .ayuda-consulta .pastilla'), 'Contestada');
  assert.match(await texto(pagina, '#panel .ayuda-mensaje.de-quelmo small'), /^Quelmo Studio · /);
  assert.equal(await texto(pagina, '#panel .ayuda-mensaje.de-quelmo p'), 'Mira que el cajón esté enchufado a la impresora.');
  assert.equal(filas(`SELECT no_leido FROM consultas WHERE id = ${comillas(id)}`)[0].no_leido, 0);

  // A reply: empty does nothing; written, it goes to the same conversation, open again.
  await pagina.click('#panel [data-accion="soporte-responder"]');
  assert.equal(filas(`SELECT count(*) AS n FROM mensajes WHERE consulta = ${comillas(id)}`)[0].n, 2);
  await pagina.fill('#panel textarea[data-respuesta]', 'Era eso, gracias.');
  await pagina.click('#panel [data-accion="soporte-responder"]');
  await avisoCuando(pagina, 'Enviado');
  await hecho(pagina, () => document.querySelector('#panel .ayuda-consulta .pastilla')?.textContent === 'Enviada');
  assert.deepEqual(filas(`SELECT de, texto FROM mensajes WHERE consulta = ${comillas(id)} ORDER BY n`).map(m => m.de),
    ['parque', 'quelmo', 'parque']);
  assert.equal(await insignias(pagina).then(x => x.length), 0);

  // A Settings call that could not be made goes to the error list under its function's name; one
  // refused for a reason of the park's does not.
  await pagina.route('**/fn/estadoStripe', r => r.fulfill({ status: 503, contentType: 'application/json', body: '{}' }));
  await pagina.route('**/fn/conectarStripe', r => r.fulfill({ status: 400, contentType: 'application/json',
    body: JSON.stringify({ error: { message: 'sin_stripe', status: 'FAILED_PRECONDITION' } }) }));
  const lista = await pagina.evaluate(async () => {
    const f = await import('/js/nube-funciones.js');
    await f.servidor('estadoStripe', null, () => 'listo');
    await f.servidor('conectarStripe', null, () => 'listo');
    return (await import('/js/errores.js')).ERRORES.map(e => [e.mensaje, e.donde]);
  });
  assert.deepEqual(lista, [['No se ha podido conectar con el servidor. Mira la conexión y vuelve a probar.', 'servidor estadoStripe']]);
  await contexto.close();
  assert.deepEqual(errores.filter(e => !/status of (503|400)/.test(e)), []);
});

test('cada error de la página se informa una vez, sin el ruido del navegador, y queda en la lista', async () => {
  const errores = [];
  // The page's own timers (the test's clock would catch what they throw).
  const { pagina, contexto } = await abrirPagina(env, '/?captura#/caja', { errores, reloj: null });
  const informes = [];
  pagina.on('request', r => {
    if (r.url().endsWith('/fn/reportarError')) informes.push(JSON.parse(r.postData()).data);
  });
  const respondidos = () => pagina.waitForResponse(r => r.url().endsWith('/fn/reportarError'));
  let llegada = respondidos();
  await pagina.evaluate(() => {
    for (let i = 0; i < 2; i++) setTimeout(() => { throw new Error('fallo de prueba'); }, 0);
    setTimeout(() => { throw new Error('ResizeObserver loop completed with undelivered notifications.'); }, 0);
  });
  await llegada;
  llegada = respondidos();
  await pagina.evaluate(() => { Promise.reject(new Error('promesa rota')); });
  await llegada;
  await pagina.waitForTimeout(300);

  assert.equal(informes.length, 2, JSON.stringify(informes));
  const [uno, dos] = informes;
  assert.equal(uno.mensaje, 'Uncaught Error: fallo de prueba');
  assert.match(uno.donde, /^.*:\d+:\d+$/);
  assert.match(uno.pila, /fallo de prueba/);
  assert.deepEqual([uno.version, uno.plataforma, uno.ruta], ['web', 'Web · ordenador', '#/caja']);
  assert.deepEqual([dos.mensaje, dos.donde], ['promesa rota', 'promesa']);
  const lista = await pagina.evaluate(() => import('/js/errores.js').then(m => m.ERRORES.map(e => [e.mensaje, e.donde])));
  assert.deepEqual(lista.map(([m]) => m), ['Uncaught Error: fallo de prueba', 'Uncaught Error: fallo de prueba', 'promesa rota'],
    'la lista guarda también el repetido, no el ruido');
  // Kept by the server's collector, once per message and place.
  assert.deepEqual(filas("SELECT mensaje, veces FROM incidencias WHERE mensaje LIKE '%fallo de prueba' OR mensaje = 'promesa rota' ORDER BY mensaje"),
    [{ mensaje: 'Uncaught Error: fallo de prueba', veces: 1 }, { mensaje: 'promesa rota', veces: 1 }]);
  assert.equal(errores.filter(e => /fallo de prueba/.test(e)).length, 2, 'los errores siguen llegando al navegador');
  await contexto.close();
});
