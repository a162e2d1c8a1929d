// The browser version installs and opens without a connection: web app manifest, service worker
// keeping the program's own files, and the park opening from the device copy with the server
// gone. Its own server, because the test stops it.
import { test, after } from 'node:test';
import assert from 'node:assert/strict';
import { chromium } from 'playwright-core';
import { arrancarServidor, OPCIONES_CHROMIUM, sinGuia } from './entorno.js';
import { cuentaNueva, entrarCon, hecho, alDia, cambiar } from './nube-comun.js';

let navegador;
let servidor;
after(async () => {
  await navegador?.close();
  await servidor?.parar();
});

test('abre sin conexión desde lo guardado: el programa, la cuenta y los datos del parque', async () => {
  servidor = await arrancarServidor();
  navegador = await chromium.launch(OPCIONES_CHROMIUM);
  const errores = [];
  const contexto = await navegador.newContext({ viewport: { width: 1024, height: 768 } });
  await sinGuia(contexto);
  // Every content-policy refusal is recorded: the pages run no inline script.
  await contexto.addInitScript(() => {
    document.addEventListener('securitypolicyviolation', e => {
      (window.__violaciones ||= []).push(`${e.violatedDirective} ${e.blockedURI}`);
    });
  });
  const pagina = await contexto.newPage();
  pagina.on('pageerror', e => errores.push(String(e)));
  const cuenta = await cuentaNueva(servidor.url);
  const env = { url: servidor.url };
  await entrarCon(pagina, env.url, cuenta, '/#/familias');
  await cambiar(pagina, async () => {
    const { D } = await import('/js/estado.js');
    D.familias.push({ id: 'f1', creada: 1, tutor: 'Ana Ruiz', tel: '600 000 001', ninos: [{ n: 'Leo', edad: 5 }] });
  });
  await alDia(pagina);

  // Installable: the manifest is linked and names the program, its start and an icon.
  const manifiesto = await pagina.evaluate(async () => {
    const enlace = document.querySelector('link[rel="manifest"]');
    const r = await fetch(enlace.href);
    return { tipo: r.headers.get('content-type'), ...(await r.json()) };
  });
  assert.equal(manifiesto.tipo, 'application/manifest+json');
  assert.equal(manifiesto.short_name, 'Saltimbo');
  assert.equal(manifiesto.display, 'standalone');
  assert.equal(manifiesto.start_url, './');
  assert.deepEqual(manifiesto.icons.map(i => i.sizes), ['512x512']);
  assert.deepEqual(await pagina.$$eval('script', ss => ss.filter(s => !s.src).length), 0, 'ningún script en línea');

  // The worker keeps the page, its modules (also those loaded after the first screen, for
  // sections not opened yet), the rule core, style sheet and type faces.
  await hecho(pagina, () => !!navigator.serviceWorker.controller);
  const guardado = await hecho(pagina, async () => {
    const a = await caches.open('quelmo-programa-v1');
    const urls = (await a.keys()).map(r => new URL(r.url).pathname);
    const hay = ['/', '/js/app.js', '/js/nube.js', '/js/motor.js', '/js/pantallas/cafeteria.js', '/js/pantallas/inventario.js',
      '/wasm/nucleo.wasm', '/css/app.css', '/assets/fonts/inter-latin-wght-normal.woff2'];
    return hay.every(u => urls.includes(u)) && urls;
  });
  assert.ok(!guardado.some(u => /^\/(auth|parques|fn|ws)\b/.test(u)), `nada de la nube en lo guardado: ${guardado}`);

  // The server goes away altogether.
  await servidor.parar();
  servidor = null;
  await pagina.goto(`${env.url}/?otra=1#/familias`);
  await hecho(pagina, async () => (await import('/js/estado.js')).D.familias.length === 1);
  assert.equal(await pagina.locator('#acceso').isHidden(), true, 'entra en el parque sin pedir la cuenta');
  assert.equal(await pagina.evaluate(async () => (await import('/js/estado.js')).D.familias.map(f => f.tutor).join()), 'Ana Ruiz');
  assert.match(await pagina.locator('#vista .cabeza p').innerText(), /^1 familias/);
  // A section never opened before, its inventory tab included.
  await pagina.evaluate(() => { location.hash = '#/cafeteria'; });
  await pagina.click('#vista [data-accion="cafe-tab"][data-t="inventario"]');
  await pagina.waitForFunction(() => document.querySelector('#vista .inventario table'));
  // A change with nobody answering waits, and says so.
  await cambiar(pagina, async () => {
    (await import('/js/estado.js')).D.familias[0].tel = '611 000 000';
  });
  assert.equal(await pagina.locator('#chip-etiqueta').innerText(), 'Guardando…');
  assert.deepEqual(await pagina.evaluate(() => window.__violaciones || []), []);
  // The booking page is not kept: it needs the server.
  await assert.rejects(pagina.goto(`${env.url}/reservar/?p=x`));
  assert.deepEqual(errores, []);
  await contexto.close();
});
