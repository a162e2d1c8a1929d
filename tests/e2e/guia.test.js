// The guided tour in Chromium: shown by itself on a new device, walked end to end with its keys
// over the real screens, keys of the program swallowed while it runs, its memory, the narrow
// texts on a phone, and the help panel's way back into it.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { entorno, abrirPagina, arrancada, texto } from './entorno.js';

let env;
before(async () => {
  env = await entorno();
});
after(async () => {
  await env?.cerrar();
});

const MEMORIA = 'quelmo-play:guia';
const caja = '#guia .guia-caja';
const cuenta = pagina => texto(pagina, '#guia .guia-cuenta');
const memoria = pagina => pagina.evaluate(k => localStorage.getItem(k), MEMORIA);
const visible = pagina => pagina.locator('#guia').isVisible();
const botones = pagina => pagina.$$eval('#guia .guia-botones button', bs => bs.map(b => b.textContent));

// Waits for the step `n` (1-based) to be painted.
// The page started again (a new start of the program on the same device).
async function recargar(pagina) {
  await pagina.reload();
  await arrancada(pagina);
}

const enPaso = (pagina, n) => pagina.waitForFunction(t => document.querySelector('#guia .guia-cuenta')?.textContent === t, `${n} de 11`);

const PASOS = [
  [null, 'Bienvenida a Quelmo Saltimbo', null],
  ['hoy', 'El menú', '#menu'],
  ['hoy', 'Hoy, de un vistazo', '.hoy-cifras'],
  ['entradas', 'Dar entrada en 3 teclas', '#form-entrada'],
  ['entradas', 'Pulseras vivas', '.pulseras'],
  ['fiestas', 'Fiestas', '.fi-cuerpo'],
  ['cafeteria', 'Cafetería', '.tpv-productos'],
  ['cocina', 'Cocina', '.co-columnas'],
  ['caja', 'Caja', '.caja-rejilla'],
  ['ajustes', 'Ajustes', '.ajustes-rejilla > :last-child'],
  ['hoy', 'Busca lo que sea', '.cabeza .buscar'],
];

test('la guía sale sola la primera vez y se recorre entera con las flechas sobre las pantallas de verdad', async () => {
  const p = await abrirPagina(env, '/?captura#/familias', { guia: true });
  const { pagina } = p;
  await pagina.waitForSelector(caja);
  assert.equal(await cuenta(pagina), '1 de 11');
  assert.equal(await texto(pagina, '#guia h2'), 'Bienvenida a Quelmo Saltimbo');
  assert.deepEqual(await botones(pagina), ['Saltar guía', 'Empezar']);
  assert.equal(await pagina.evaluate(() => document.activeElement?.textContent), 'Empezar', 'el botón principal tiene el foco');
  assert.equal(await pagina.locator('#guia .guia-puntos i').count(), 11);
  assert.equal(await pagina.locator('#guia [data-guia-no]').isChecked(), false);
  // Nothing lit up: the box sits in the middle of the window.
  const centro = await pagina.locator(caja).boundingBox();
  assert.ok(Math.abs(centro.x + centro.width / 2 - 720) < 2, `centrada: ${JSON.stringify(centro)}`);

  for (let i = 1; i < PASOS.length; i++) {
    const [ruta, titulo, objetivo] = PASOS[i];
    await pagina.keyboard.press('ArrowRight');
    await enPaso(pagina, i + 1);
    assert.equal(await pagina.evaluate(() => location.hash), `#/${ruta}`, titulo);
    assert.equal(await texto(pagina, '#guia h2'), titulo);
    assert.deepEqual(await pagina.$$eval('#guia .guia-puntos i', is => is.map(x => x.className)),
      Array.from({ length: 11 }, (_, k) => (k < i ? 'hecho' : k === i ? 'actual' : '')), titulo);
    // The frame surrounds the lit-up part by 8 px (held inside the window), the box is beside it.
    const [marco, parte, sitio] = await pagina.evaluate(sel => {
      const r = el => { const b = el.getBoundingClientRect(); return { x: b.left, y: b.top, w: b.width, h: b.height }; };
      return [r(document.querySelector('#guia .guia-marco')), r(document.querySelector(sel)), r(document.querySelector('#guia .guia-caja'))];
    }, objetivo);
    assert.ok(parte.w > 0, `${titulo}: la parte iluminada se ve`);
    assert.equal(marco.x, Math.max(4, parte.x - 8), titulo);
    assert.equal(marco.y, Math.max(4, parte.y - 8), titulo);
    assert.ok(sitio.x >= 0 && sitio.y >= 0 && sitio.x + sitio.w <= 1440 && sitio.y + sitio.h <= 900, `${titulo}: la caja cabe`);
    // Beside, below or above the frame it never covers it; only a part too big for any of them
    // leaves the box at the bottom, over it.
    const lado = await pagina.locator(caja).getAttribute('data-lado');
    const solapa = sitio.x < marco.x + marco.w && marco.x < sitio.x + sitio.w && sitio.y < marco.y + marco.h && marco.y < sitio.y + sitio.h;
    assert.equal(solapa, lado === 'abajo', `${titulo}: caja ${lado}`);
  }
  assert.deepEqual(await botones(pagina), ['Cerrar', 'Atrás', 'Empezar a usarlo']);
  // Past the last step the arrow stays; the left arrow goes back.
  await pagina.keyboard.press('ArrowRight');
  assert.equal(await cuenta(pagina), '11 de 11');
  await pagina.keyboard.press('ArrowLeft');
  await enPaso(pagina, 10);
  await pagina.click('#guia [data-guia="siguiente"]');
  await enPaso(pagina, 11);
  await pagina.click('#guia [data-guia="siguiente"]');
  assert.equal(await visible(pagina), false);
  assert.equal(await pagina.locator('#guia *').count(), 0, 'vaciada');
  assert.equal(await memoria(pagina), 'no', 'terminada: no vuelve a salir sola');

  // Next start: it stays away by itself, but the help panel's button opens it, box ticked.
  await recargar(pagina);
  await pagina.waitForTimeout(800);
  assert.equal(await visible(pagina), false);
  await pagina.click('#boton-ayuda');
  await pagina.click('#panel [data-accion="guia"]');
  await pagina.waitForSelector(caja);
  assert.equal(await pagina.locator('#panel.abierto').count(), 0, 'el panel se cierra para no tapar la guía');
  assert.equal(await pagina.locator('#guia [data-guia-no]').isChecked(), true);
  await pagina.keyboard.press('Escape');
  assert.equal(await visible(pagina), false);
  assert.equal(await memoria(pagina), 'no');
  await p.cerrar();
});

test('mientras corre, las teclas del programa no cambian nada debajo; la casilla decide si vuelve a salir', async () => {
  const p = await abrirPagina(env, '/?captura#/cafeteria', { guia: true });
  const { pagina } = p;
  await pagina.waitForSelector(caja);
  const lineas = () => pagina.evaluate(() => window.__quelmo.E.ticket?.length ?? 0);
  const antes = await lineas();
  for (const k of ['F2', 'F8', '1', '5', 'n', 'N']) await pagina.keyboard.press(k);
  assert.equal(await pagina.evaluate(() => location.hash), '#/cafeteria', 'ni F2 ni F8 cambian de pantalla');
  assert.equal(await lineas(), antes, 'ni 1 ni 5 añaden productos');
  assert.equal(await cuenta(pagina), '1 de 11');

  // Skipped with the box unticked: it shows again at the next start.
  await pagina.click('#guia [data-guia="saltar"]');
  assert.equal(await visible(pagina), false);
  assert.equal(await memoria(pagina), null);
  await recargar(pagina);
  await pagina.waitForSelector(caja);
  // Ticked and closed with Escape on a later step: never by itself again.
  await pagina.keyboard.press('ArrowRight');
  await enPaso(pagina, 2);
  await pagina.check('#guia [data-guia-no]');
  await pagina.keyboard.press('ArrowRight');
  await enPaso(pagina, 3);
  assert.equal(await pagina.locator('#guia [data-guia-no]').isChecked(), true, 'la casilla sigue marcada al cambiar de paso');
  await pagina.keyboard.press('Escape');
  assert.equal(await memoria(pagina), 'no');
  await recargar(pagina);
  await pagina.waitForTimeout(800);
  assert.equal(await visible(pagina), false);
  await p.cerrar();
});

test('en el móvil el menú y la búsqueda usan sus textos cortos y la caja cabe en la pantalla', async () => {
  const p = await abrirPagina(env, '/?captura#/hoy', { guia: true, viewport: { width: 390, height: 844 }, isMobile: true, hasTouch: true });
  const { pagina } = p;
  await pagina.waitForSelector(caja);
  await pagina.keyboard.press('ArrowRight');
  await enPaso(pagina, 2);
  assert.equal(await texto(pagina, '#guia p'), 'Abajo tienes todas las secciones: desliza la barra para ver Caja, Tu web y Ajustes.');
  const sitio = await pagina.locator(caja).boundingBox();
  assert.ok(sitio.x >= 0 && sitio.x + sitio.width <= 390 && sitio.y >= 0 && sitio.y + sitio.height <= 844, JSON.stringify(sitio));
  await pagina.keyboard.press('ArrowRight');
  await enPaso(pagina, 3);
  assert.match(await texto(pagina, '#guia p'), /^Cuántos niños hay dentro/, 'sin texto corto, el de siempre');
  for (let n = 4; n <= 11; n++) {
    await pagina.keyboard.press('ArrowRight');
    await enPaso(pagina, n);
  }
  assert.equal(await texto(pagina, '#guia p'), 'Toca aquí para buscar un niño, una familia, una pulsera o una acción. ¡Listo, ya puedes abrir el parque!');
  await p.cerrar();
});
