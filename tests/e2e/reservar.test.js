// The public booking page in a real browser against a real server: the example with no server,
// a whole booking whose deposit is paid on the built-in test checkout and that reaches the park's
// desk live, the last slot lost to another family, an abandoned payment, and the page embedded
// in a site of another origin keeping its height.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { createServer } from 'node:http';
import { entorno, abrirPagina } from './entorno.js';
import { cuentaNueva, hecho, dispositivo } from './nube-comun.js';

let env;
before(async () => { env = await entorno(); });
after(async () => { await env?.cerrar(); });

const DIA_MS = 24 * 3600 * 1000;
// Today in Madrid, as the server works it out.
const hoyMadrid = () => new Intl.DateTimeFormat('en-CA', { timeZone: 'Europe/Madrid' }).format(new Date());
const diaMas = (dia, n) => new Date(Date.parse(`${dia}T00:00:00Z`) + n * DIA_MS).toISOString().slice(0, 10);

async function lote(cuenta, ops) {
  const r = await fetch(`${env.url}/parques/${cuenta.uid}/lote`, {
    method: 'POST', headers: { 'content-type': 'application/json', authorization: `Bearer ${cuenta.token}` },
    body: JSON.stringify({ ops }),
  });
  assert.equal(r.status, 200, await r.text());
}
const poner = (coleccion, id, d) => ({ op: 'set', coleccion, id, d: JSON.stringify(d) });

async function fn(nombre, data, token) {
  const r = await fetch(`${env.url}/fn/${nombre}`, {
    method: 'POST',
    headers: { 'content-type': 'application/json', ...(token ? { authorization: `Bearer ${token}` } : {}) },
    body: JSON.stringify({ data }),
  });
  return r.json();
}

// A park with one room, one package and two slots on a single bookable day, its online payments
// on the test checkout.
async function parque() {
  const cuenta = await cuentaNueva(env.url);
  await lote(cuenta, [
    poner('config', 'parque', { nombre: 'Isla <Cosmos>', ciudad: 'Valencia' }),
    poner('config', 'catalogo', { salas: [{ id: 's1', nombre: 'Órbita', capacidad: 20 }],
      paquetes: [{ id: 'p1', nombre: 'Despegue', precio: 1200, incluye: 'merienda' }] }),
    poner('config', 'ajustes', { webColor: '#00a878', canales: { fiestas: true },
      web: { franjas: [['11:00', '13:00'], ['17:00', '19:00']], senal: 5000, antelacion: 3, hasta: 3 } }),
  ]);
  assert.ok((await fn('conectarStripe', {}, cuenta.token)).result);
  return cuenta;
}

async function familia(opciones = {}) {
  const { contexto, pagina } = await env.nuevaPagina({ viewport: { width: 400, height: 800 }, locale: 'es-ES',
    timezoneId: 'Europe/Madrid', ...opciones });
  const errores = [];
  pagina.on('pageerror', e => errores.push(String(e)));
  return { contexto, pagina, errores };
}

async function rellenar(pagina, nombre) {
  await pagina.click('.dia.libre');
  await pagina.fill('[data-campo="nombre"][data-i="0"]', nombre);
  await pagina.fill('[data-campo="edad"][data-i="0"]', '7');
  await pagina.fill('[data-campo="tutor"]', 'Ana <i>Ruiz</i>');
  await pagina.fill('[data-campo="tel"]', '612 345 678');
}

test('ejemplo sin servidor y enlace sin parque', async () => {
  const { contexto, pagina, errores } = await familia();
  await pagina.goto(`${env.url}/reservar/`);
  await pagina.waitForSelector('text=Falta el parque en el enlace.');
  assert.equal(await pagina.locator('h1').innerText(), 'Vaya');

  await pagina.goto(`${env.url}/reservar/?p=ejemplo`);
  await pagina.waitForSelector('text=Página de ejemplo: la reserva no se guarda.');
  assert.equal(await pagina.title(), 'Reserva tu fiesta · Isla Cosmos');
  assert.equal(await pagina.locator('#reservar').isDisabled(), true);
  // The counter stops at 60.
  for (let i = 0; i < 50; i++) await pagina.click('[aria-label="Uno más"]');
  assert.equal(await pagina.locator('output').innerText(), '60');
  for (let i = 0; i < 50; i++) await pagina.click('[aria-label="Uno menos"]');
  assert.equal(await pagina.locator('output').innerText(), '10');
  // A press held past the refresh of the free days (it repaints the page 450 ms after a change)
  // still counts: the refresh waits for the release.
  await pagina.click('[aria-label="Uno más"]');
  const menos = await pagina.locator('[aria-label="Uno menos"]').boundingBox();
  await pagina.mouse.move(menos.x + menos.width / 2, menos.y + menos.height / 2);
  await pagina.mouse.down();
  await pagina.waitForTimeout(700);
  await pagina.mouse.up();
  assert.equal(await pagina.locator('output').innerText(), '10');
  await pagina.waitForSelector('.tarifa.elegida');
  await rellenar(pagina, 'Lucas');
  assert.match(await pagina.locator('#linea-total').innerText(), /^Total .+ · señal hoy$/);
  assert.equal(await pagina.locator('#reservar').innerText(), 'Reservar y pagar');
  // Keyboard: the button is reached and pressed with Enter.
  await pagina.focus('#reservar');
  await pagina.keyboard.press('Enter');
  await pagina.waitForSelector('text=¡Fiesta reservada!');
  assert.match(await pagina.locator('.numero').innerText(), /^W-\d{6}-[0-9A-Z]{4}$/);
  assert.match(await pagina.locator('.vista').innerText(), /La fiesta de Lucas, .+ a las (11|17):00\.\n+Señal pagada\. Guarda este número/);
  assert.deepEqual(errores, []);
  await contexto.close();
});

test('reserva con señal pagada en la pasarela de prueba, la hora se acaba para otra familia', async () => {
  const cuenta = await parque();
  const dia = diaMas(hoyMadrid(), 3);
  const a = await familia();
  const b = await familia();
  await a.pagina.goto(`${env.url}/reservar/?p=${cuenta.uid}`);
  await b.pagina.goto(`${env.url}/reservar/?p=${cuenta.uid}`);
  await a.pagina.waitForSelector('text=Reserva tu fiesta en Isla <Cosmos>');
  await b.pagina.waitForSelector('.dia.libre');
  assert.equal(await a.pagina.locator('.dia.libre').count(), 1, 'one bookable day');
  assert.equal(await a.pagina.locator('.dia.libre').getAttribute('data-dia'), dia);

  // Family A books 11:00 and pays the deposit: 12 children at 12 € make 144 €, the deposit is 50 €.
  await rellenar(a.pagina, 'Lucas <b>');
  assert.equal(await a.pagina.locator('.opcion.elegida[data-inicio]').innerText(), '11:00\nhasta 13:00');
  assert.equal(await a.pagina.locator('.barra strong').innerText(), '50 €');
  assert.equal(await a.pagina.locator('#linea-total').innerText(), 'Total 144 € · señal hoy');
  await a.pagina.click('#reservar');
  await a.pagina.waitForURL(/\/pago\/#/);
  await a.pagina.waitForSelector('#pagar:visible');
  assert.equal((await a.pagina.locator('#importe').innerText()).replace(/\s/g, ' '), '50,00 €');
  await a.pagina.click('#pagar');
  await a.pagina.waitForURL(/\/reservar\/\?p=.+&hecha=w/);
  await a.pagina.waitForSelector('text=¡Fiesta reservada!');
  assert.match(await a.pagina.locator('.vista').innerText(), /La fiesta de Lucas <b>, .+ a las 11:00\.\n+Señal pagada\./);
  const numero = await a.pagina.locator('.numero').innerText();

  const fiesta = (await (await fetch(`${env.url}/parques/${cuenta.uid}/fiestas`, {
    headers: { authorization: `Bearer ${cuenta.token}` } })).json()).docs.map(d => JSON.parse(d.d))[0];
  assert.equal(fiesta.numero, numero);
  assert.equal(fiesta.estadoWeb, 'pagada');
  assert.equal(fiesta.pagado, 5000);
  assert.equal(fiesta.origen, 'web');
  assert.equal(fiesta.nueva, true);

  // Family B loaded the page before: its 11:00 is gone when it books, and it says so.
  await rellenar(b.pagina, 'Vera');
  assert.equal(await b.pagina.locator('.opcion.elegida[data-inicio]').innerText(), '11:00\nhasta 13:00');
  await b.pagina.click('#reservar');
  await b.pagina.waitForSelector('.error');
  assert.equal(await b.pagina.locator('.error').innerText(), 'Esa hora se acaba de llenar. Elige otra, por favor.');
  assert.equal(await b.pagina.locator('[data-campo="tutor"]').inputValue(), 'Ana <i>Ruiz</i>', 'what was typed stays');
  // Opened again, only 17:00 is offered that day.
  await b.pagina.reload();
  await b.pagina.click('.dia.libre');
  assert.deepEqual(await b.pagina.locator('[data-inicio]').evaluateAll(bs => bs.map(x => x.dataset.inicio)), ['17:00']);
  assert.deepEqual([...a.errores, ...b.errores], []);
  await a.contexto.close();
  await b.contexto.close();
});

test('pago abandonado: vuelve con su hora guardada y el aviso', async () => {
  const cuenta = await parque();
  const f = await familia();
  await f.pagina.goto(`${env.url}/reservar/?p=${cuenta.uid}`);
  await f.pagina.waitForSelector('.dia.libre');
  await rellenar(f.pagina, 'Hugo');
  await f.pagina.click('#reservar');
  await f.pagina.waitForURL(/\/pago\/#/);
  await f.pagina.click('#cancelar');
  await f.pagina.waitForURL(/sinpagar=w/);
  await f.pagina.waitForSelector('.error');
  assert.equal(await f.pagina.locator('.error').innerText(),
    'No se terminó el pago de la señal. Puedes volver a intentarlo: tu hora sigue guardada unos minutos.');
  const clave = await f.pagina.evaluate(p => sessionStorage.getItem(`qs-clave-${p}`), cuenta.uid);
  assert.match(clave, /^[0-9a-f]{32}$/, 'the key stays for another try');
  assert.deepEqual(f.errores, []);
  await f.contexto.close();
});

test('incrustada en la web de otro sitio: la altura sigue a la página y el pago se abre fuera', async () => {
  const cuenta = await parque();
  const f = await familia({ viewport: { width: 1000, height: 800 } });
  const sitio = `<!doctype html><html><body><h1>Parque en su web</h1>
<script src="${env.url}/w" data-parque="${cuenta.uid}" async></script><p>pie</p></body></html>`;
  // The park's own site: another origin (localhost, not the server's 127.0.0.1).
  const web = createServer((_, res) => { res.writeHead(200, { 'content-type': 'text/html' }); res.end(sitio); });
  await new Promise(ok => web.listen(0, 'localhost', ok));
  after(() => web.close());
  await f.pagina.goto(`http://localhost:${web.address().port}/`);
  const marco = f.pagina.locator('iframe[title="Reserva tu fiesta"]');
  await marco.waitFor();
  assert.equal(await marco.evaluate(m => m.nextElementSibling?.tagName), 'SCRIPT');
  const dentro = f.pagina.frameLocator('iframe[title="Reserva tu fiesta"]');
  await dentro.locator('.dia.libre').waitFor();
  // The frame takes the page's full height (well over the 720 px minimum with every step shown);
  // the page may still be growing while its last pieces load, so wait until the two agree.
  let alto = 0, paginaAlto = -1;
  for (const fin = Date.now() + 20000; Date.now() < fin; await f.pagina.waitForTimeout(100)) {
    alto = await marco.evaluate(m => parseInt(m.style.height, 10) || 0);
    paginaAlto = await f.pagina.frames()[1].evaluate(() => document.documentElement.scrollHeight);
    if (alto > 720 && alto === paginaAlto) break;
  }
  assert.ok(alto > 720, `alto del marco ${alto}`);
  assert.equal(alto, paginaAlto);
  // A height from another origin, or from our origin but not the frame, changes nothing. The
  // messages are dispatched and the height read in one go: the frame's page posts its height
  // again whenever the frame is resized, so a wrong height would not last to be seen later.
  const ignorados = await f.pagina.evaluate(origen => {
    const m = document.querySelector('iframe[title="Reserva tu fiesta"]');
    const antes = m.style.height;
    return [{ origin: 'http://otro.example', source: m.contentWindow }, { origin: origen, source: window }].map(i => {
      dispatchEvent(new MessageEvent('message', { data: { tipo: 'quelmo-reservas-altura', alto: 300 }, ...i }));
      return m.style.height === antes;
    });
  }, new URL(env.url).origin);
  assert.deepEqual(ignorados, [true, true]);

  await dentro.locator('.dia.libre').click();
  await dentro.locator('[data-campo="nombre"]').fill('Lola');
  await dentro.locator('[data-campo="tutor"]').fill('Pilar');
  await dentro.locator('[data-campo="tel"]').fill('699 000 111');
  await dentro.locator('#reservar').click();
  await dentro.locator('text=Hora guardada').waitFor();
  assert.match(await dentro.locator('.vista').innerText(), /Último paso: paga la señal de 50 € y la fiesta queda confirmada\./);
  assert.equal(await dentro.locator('#pagar').getAttribute('target'), '_top');
  assert.match(await dentro.locator('#pagar').getAttribute('href'), new RegExp(`^${env.url}/pago/#`));
  assert.deepEqual(f.errores, []);
  await f.contexto.close();
});

test('Tu web: enlace y código, horas, señal y días dentro de sus límites, vista previa solo en pantalla ancha', async () => {
  const p = await abrirPagina(env, '/?captura#/web', { reloj: null, permissions: ['clipboard-read', 'clipboard-write'] });
  const { pagina } = p;
  await pagina.waitForSelector('text=Reservas por internet');
  const direccion = `${env.url}/reservar/?p=ejemplo`;
  assert.equal(await pagina.locator('[aria-label="Enlace de tu página de reservas"]').inputValue(), direccion);
  await pagina.click('[data-accion="copiar-enlace"]');
  await hecho(pagina, () => document.getElementById('aviso').innerText === 'Enlace copiado');
  assert.equal(await pagina.evaluate(() => navigator.clipboard.readText()), direccion);
  await pagina.click('[data-accion="copiar-codigo"]');
  await hecho(pagina, () => document.getElementById('aviso').innerText === 'Código copiado: pégalo en tu web');
  assert.equal(await pagina.evaluate(() => navigator.clipboard.readText()),
    `<script src="${env.url}/w" data-parque="ejemplo" async></script>`);
  assert.equal(await pagina.locator('.web-barra').innerText(), direccion.replace('http://', ''));

  const franjas = () => pagina.evaluate(async () => (await import('/js/estado.js')).E.web.franjas);
  await pagina.click('[data-accion="web-franja"]');
  assert.deepEqual(await franjas(), [['11:00', '13:00'], ['17:00', '19:00'], ['19:00', '21:00']]);
  // A slot ending at 22:30 gets 22:30–23:30 after it.
  await pagina.fill('[data-web="franja:2:1"]', '22:30');
  await pagina.locator('[data-web="franja:2:1"]').dispatchEvent('change');
  await pagina.click('[data-accion="web-franja"]');
  assert.deepEqual((await franjas())[3], ['22:30', '23:30']);
  // An end before its start is shown as not offered.
  await pagina.fill('[data-web="franja:3:1"]', '20:00');
  await pagina.locator('[data-web="franja:3:1"]').dispatchEvent('change');
  await pagina.waitForSelector('.web-franja.mala');
  for (let i = 0; i < 3; i++) await pagina.click('[data-accion="web-quitar-franja"] >> nth=0');
  assert.equal(await pagina.locator('[data-accion="web-quitar-franja"]').isDisabled(), true, 'the only slot left stays');

  const campo = async (clave, texto) => {
    await pagina.fill(`[data-web="${clave}"]`, texto);
    await pagina.locator(`[data-web="${clave}"]`).dispatchEvent('change');
    return pagina.evaluate(async k => (await import('/js/estado.js')).E.web[k], clave);
  };
  assert.equal(await campo('senal', '2000'), 5000, 'a 2000 € deposit leaves the old one');
  assert.equal(await campo('senal', '35,50'), 3550);
  assert.equal(await campo('antelacion', '90'), 60);
  assert.equal(await campo('hasta', '3'), 7);
  assert.equal(await pagina.locator('[data-web="senal"]').inputValue(), '35,50');

  await pagina.click('[data-accion="web-color"][data-c="#00a878"]');
  assert.equal(await pagina.evaluate(async () => (await import('/js/estado.js')).E.webColor), '#00a878');
  await pagina.click('[data-accion="canal"]');
  await pagina.waitForSelector('text=Cerradas: tu página dice que ahora no se reserva por internet.');

  assert.equal(await pagina.locator('.web-previa').isVisible(), true);
  await pagina.setViewportSize({ width: 760, height: 900 });
  assert.equal(await pagina.locator('.web-previa').isVisible(), false);
  await p.cerrar();
});

test('una reserva web llega al mostrador del parque con su aviso, una sola vez', async () => {
  const cuenta = await parque();
  // A park with no party yet: its first booking is announced all the same.
  const mostrador = await dispositivo(env, cuenta, '/#/fiestas');
  const avisos = [];
  await mostrador.pagina.exposeFunction('anotarAviso', t => avisos.push(t));
  await mostrador.pagina.evaluate(() => new MutationObserver(() => {
    const t = document.getElementById('aviso').innerText;
    if (t.startsWith('Nueva reserva web')) window.anotarAviso(t);
  }).observe(document.getElementById('aviso'), { childList: true, subtree: true, characterData: true }));
  const dia = diaMas(hoyMadrid(), 3);
  const r = await fn('webReservar', { p: cuenta.uid, clave: 'mostrador1', cumpleaneros: [{ nombre: '<img src=x>Lucas', edad: 6 }],
    dia, inicio: '17:00', ninos: 8, paquete: 'p1', tutor: 'Ana', tel: '612345678' });
  assert.ok(r.result?.numero, JSON.stringify(r));
  const [, mes, d] = dia.split('-').map(Number);
  const corto = `${d} ${['ene', 'feb', 'mar', 'abr', 'may', 'jun', 'jul', 'ago', 'sept', 'oct', 'nov', 'dic'][mes - 1]}`;
  await hecho(mostrador.pagina, n => document.getElementById('aviso').innerText === `Nueva reserva web: <img src=x>Lucas · ${n} a las 17:00`, corto);
  assert.equal(await mostrador.pagina.locator('#aviso img').count(), 0, 'the name is shown as text');
  const fiesta = await hecho(mostrador.pagina, async num => (await import('/js/estado.js')).E.fiestas.find(f => f.numero === num), r.result.numero);
  assert.equal(fiesta.nueva, true);
  // The list arriving again (a change to another party) announces nothing more.
  await fn('webReservar', { p: cuenta.uid, clave: 'mostrador2', cumpleaneros: [{ nombre: 'Vera' }],
    dia, inicio: '11:00', ninos: 8, paquete: 'p1', tutor: 'Ana', tel: '612345678' });
  await hecho(mostrador.pagina, async () => (await import('/js/estado.js')).E.fiestas.length === 2);
  await mostrador.pagina.waitForTimeout(300);
  assert.deepEqual(avisos.filter(t => t.includes('Lucas')).length, 1);
  assert.equal(avisos.filter(t => t.includes('Vera')).length, 1);
  await mostrador.contexto.close();
});
