// The maker's administration site and creator portal in Chromium against the real server: the
// site refuses a park account, signs the maker in and frames the portal, which takes its token by
// window message; an error group resolved, a support conversation answered and then shown with
// its badge in the park's own window (a second context). And the portal alone: without the site
// it shows the sign-in notice, a token in its address is ignored outside development, and a
// token message from another origin is ignored.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { arrancarServidor, OPCIONES_CHROMIUM, sinGuia } from './entorno.js';
import { cuentaNueva, entrarCon, hecho } from './nube-comun.js';
import { chromium } from 'playwright-core';

const MAKER = { correo: 'quelmo@studio.es', clave: 'creador1' };
let servidor, navegador;
const errores = [];

async function fn(nombre, data, token) {
  const r = await fetch(`${servidor.url}/fn/${nombre}`, {
    method: 'POST',
    headers: { 'content-type': 'application/json', ...(token ? { authorization: `Bearer ${token}` } : {}) },
    body: JSON.stringify({ data }),
  });
  return { estado: r.status, ...(await r.json()) };
}

async function contexto() {
  const c = await navegador.newContext({ viewport: { width: 1440, height: 900 }, locale: 'es-ES', timezoneId: 'Europe/Madrid' });
  await sinGuia(c);
  const pagina = await c.newPage();
  pagina.on('pageerror', e => errores.push(String(e)));
  return { c, pagina };
}

let park, anonima, conCuenta, huella, portalToken;
before(async () => {
  servidor = await arrancarServidor(['--creadores', MAKER.correo]);
  navegador = await chromium.launch(OPCIONES_CHROMIUM);
  const crear = await fetch(`${servidor.url}/auth/crear`, {
    method: 'POST', headers: { 'content-type': 'application/json' },
    body: JSON.stringify({ ...MAKER, nombre: 'Quelmo Studio' }),
  });
  assert.equal(crear.status, 200);
  portalToken = (await fn('creador', { accion: 'token' }, (await crear.json()).token)).result.token;

  park = await cuentaNueva(servidor.url, 'Marta');
  // What parks and strangers write reaches the portal as text, never as markup.
  conCuenta = (await fn('soporteEnviar', { asunto: 'El cajón <b>no</b> abre', mensaje: 'Al cobrar no se abre.\nNada.', parque: 'Isla <i>Cosmos</i>' }, park.token)).result.id;
  anonima = (await fn('soporteEnviar', { asunto: 'Quiero probarlo', mensaje: '¿Cuánto cuesta?', correo: 'ana+info@parque.es' })).result.id;
  assert.equal((await fn('reportarError', { mensaje: '<img src=x onerror="window.roto=1">', donde: 'caja.js:3:9', plataforma: 'Windows', version: '1.4.0', pila: 'at cobrar (caja.js:3:9)' }, park.token)).estado, 200);
  assert.equal((await fn('reportarError', { mensaje: 'otro fallo', donde: 'cafe.js:1:1' })).estado, 200);
  huella = (await fn('creador', { accion: 'resumen' }, portalToken)).result.incidencias.find(i => i.donde === 'caja.js:3:9').huella;
});
after(async () => {
  await navegador?.close();
  await servidor?.parar();
});

const resumen = async () => (await fn('creador', { accion: 'resumen' }, portalToken)).result;

test('el panel entra solo con la cuenta de creador, enmarca el portal y desde él se resuelve un error y se contesta a un parque', async () => {
  const { c, pagina } = await contexto();
  await pagina.goto(`${servidor.url}/admin/`);
  // A park's account signs in fine, but is no maker.
  await pagina.fill('[name="correo"]', park.correo);
  await pagina.fill('[name="clave"]', park.clave);
  await pagina.click('button[type="submit"]');
  await pagina.waitForFunction(() => document.querySelector('#mensaje').textContent !== '');
  assert.equal(await pagina.textContent('#mensaje'), 'Esta cuenta no es de creador. Entra con la cuenta de Quelmo Studio.');
  assert.equal(await pagina.isHidden('#panel'), true);

  await pagina.fill('[name="correo"]', MAKER.correo);
  await pagina.fill('[name="clave"]', MAKER.clave);
  await pagina.click('button[type="submit"]');
  const portal = pagina.frameLocator('#portal');
  await portal.locator('h1', { hasText: 'Estado de Quelmo Saltimbo' }).waitFor();
  // The portal tells the site its unread count, for the menu.
  await pagina.waitForFunction(() => document.querySelector('#avisos').textContent === '2');
  const marco = pagina.frame({ url: /\/creador\/$/ });
  assert.equal(await marco.evaluate(() => document.querySelector('meta[name="robots"]').content), 'noindex');
  assert.deepEqual(await portal.locator('.pestana').allInnerTexts(), ['Estado', 'Soporte2', 'Errores2', 'Parques2']);
  assert.deepEqual(await portal.locator('.tarjeta h3').allInnerTexts(),
    ['Servidor', 'Stripe', 'Último aviso de Stripe', 'Errores (24 h)', 'Soporte sin leer', 'Parques']);
  assert.deepEqual(await portal.locator('.tarjeta .cifra').allInnerTexts(), ['✓', '✓', '—', '2', '2', '2']);

  // Errors: the message shows as the text it is; "Resuelto" resolves it on the server.
  await portal.locator('.pestana[data-tab="errores"]').click();
  const fila = portal.locator(`tr[data-huella="${huella}"]`);
  assert.equal(await fila.locator('b.mensaje-error').innerText(), '<img src=x onerror="window.roto=1">');
  assert.equal(await fila.locator('td small').first().innerText(), 'Windows · v1.4.0');
  await fila.locator('button', { hasText: 'Resuelto' }).click();
  await fila.waitFor({ state: 'detached' });
  assert.equal((await resumen()).incidencias.find(i => i.huella === huella).estado, 'resuelta');
  await portal.locator('.filtro[data-filtro="resueltos"]').click();
  await fila.locator('button', { hasText: 'Reabrir' }).waitFor();
  assert.deepEqual(await portal.locator('.pestana[data-tab="errores"] .insignia').innerText(), '1');

  // Support: the anonymous one is answered only by e-mail, its address encoded in the link.
  await portal.locator('.pestana[data-tab="soporte"]').click();
  await portal.locator(`.fila[data-id="${anonima}"]`).click();
  await pagina.waitForFunction(() => document.querySelector('#avisos').textContent === '1');
  assert.equal(await portal.locator('.datos a').getAttribute('href'),
    `mailto:ana%2Binfo%40parque.es?subject=${encodeURIComponent('Quelmo Saltimbo · Quiero probarlo')}`);
  assert.equal(await portal.locator('.datos .pastilla').innerText(), 'sin cuenta: contesta por correo');
  assert.equal(await portal.locator('#respuesta').count(), 0);
  assert.deepEqual(await portal.locator('.conversacion .botones button').allInnerTexts(), ['Cerrar consulta']);

  // The park's one: opening it clears its dot at once; the answer goes to the park.
  const suya = portal.locator(`.fila[data-id="${conCuenta}"]`);
  assert.equal(await suya.locator('.punto[title="Sin leer"]').count(), 1);
  await suya.click();
  assert.equal(await suya.locator('.punto[title="Sin leer"]').count(), 0);
  assert.equal(await portal.locator('.conversacion h2').innerText(), 'El cajón <b>no</b> abre');
  assert.equal(await portal.locator('.mensaje p').first().innerText(), 'Al cobrar no se abre.\nNada.');
  assert.match(await portal.locator('.mensaje small').first().innerText(), /^Isla <i>Cosmos<\/i> · \d{1,2} \S+,? \d\d:\d\d$/);
  await portal.locator('button', { hasText: 'Responder' }).click();  // empty: nothing goes
  await portal.locator('#respuesta').fill('Mira que el cajón esté enchufado a la impresora.');
  await portal.locator('button', { hasText: 'Responder' }).click();
  await portal.locator('.filtro[data-filtro="contestadas"]').click();
  await portal.locator(`.fila[data-id="${conCuenta}"] .pastilla`, { hasText: 'Contestada' }).waitFor();
  // Nothing left unread: the site's badge goes.
  await pagina.waitForFunction(() => document.querySelector('#avisos').hidden);
  const suyaEnServidor = (await resumen()).soporte.find(x => x.id === conCuenta);
  assert.deepEqual(suyaEnServidor.mensajes.map(m => m.de), ['parque', 'quelmo'], 'one answer: the empty press sent nothing');
  assert.equal(suyaEnServidor.noLeidoQuelmo, false);

  // The park's window, a second context: the answer arrives with its badge.
  const parque = await contexto();
  await entrarCon(parque.pagina, servidor.url, park, '/#/hoy');
  await hecho(parque.pagina, () => document.querySelector('#boton-ayuda .insignia-ayuda')?.textContent === '1');
  await parque.pagina.click('#boton-ayuda');
  await parque.pagina.waitForSelector('#panel .ayuda-mensaje.de-quelmo');
  assert.equal(await parque.pagina.innerText('#panel .ayuda-mensaje.de-quelmo p'), 'Mira que el cajón esté enchufado a la impresora.');
  await parque.c.close();

  // Closed from the portal: no answer box, only "Reabrir".
  await portal.locator('button', { hasText: 'Cerrar consulta' }).click();
  await portal.locator('.conversacion button', { hasText: 'Reabrir' }).waitFor();
  assert.equal(await portal.locator('#respuesta').count(), 0);
  assert.equal(await marco.evaluate(() => window.roto ?? null), null, 'no markup of a park ever ran');
  await c.close();
  assert.deepEqual(errores, []);
});

test('el portal suelto: aviso de entrar, el token en la dirección no vale fuera de desarrollo y otro origen no cuenta', async () => {
  const { c, pagina } = await contexto();
  await pagina.goto(`${servidor.url}/creador/?emu&token=${encodeURIComponent(portalToken)}`);
  await pagina.waitForSelector('.aviso-entrar', { timeout: 10000 });
  assert.equal(await pagina.innerText('.aviso-entrar'),
    `Ábrelo desde ${servidor.url}/admin/ → Portal de creador con la sesión del panel.`);
  assert.equal(await pagina.innerText('.aviso-entrar b'), '→ Portal de creador');

  const dar = origen => pagina.evaluate(([t, o]) => window.dispatchEvent(new MessageEvent('message',
    { data: { tipo: 'qe-creador-token', token: t, tema: 'dark' }, origin: o })), [portalToken, origen]);
  await dar('https://otro.example');
  await pagina.waitForTimeout(300);
  assert.equal(await pagina.locator('.aviso-entrar').count(), 1, 'a token from another origin is ignored');
  assert.equal(await pagina.evaluate(() => document.documentElement.dataset.tema ?? null), null);
  await dar(servidor.url);
  await pagina.waitForSelector('h1:text("Estado de Quelmo Saltimbo")');
  assert.equal(await pagina.evaluate(() => document.documentElement.dataset.tema), 'oscuro');

  // How long ago, by the portal's own rounding; the module is the one the page already runs.
  const casos = [
    [null, '—'], [29_000, 'ahora'], [31_000, 'hace 1 min'], [59 * 60_000, 'hace 59 min'], [60 * 60_000, 'hace 1 h'],
    [90 * 60_000, 'hace 2 h'], [1439 * 60_000, 'hace 24 h'], [1440 * 60_000, 'hace 1 d'], [3.6 * 86_400_000, 'hace 4 d'],
  ];
  const dichos = await pagina.evaluate(async lista => {
    const m = await import('/creador/creador.js');
    const ahora = 1_765_000_000_000;
    return lista.map(([hace]) => m.haceCuanto(hace === null ? null : ahora - hace, ahora));
  }, casos);
  assert.deepEqual(dichos, casos.map(([, dicho]) => dicho));
  await c.close();
  assert.deepEqual(errores, []);
});
