// The search palette and the barcode reader, in Chromium against the real server: what the palette
// lists and in which order, its keys, opening a child's exit, a family and a section from it; the
// reader opening an exit from any screen at reader speed and not at a person's, inside a search
// field, for a wristband that isn't inside, and on the counter screen.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { entorno, abrirPagina, SABADO, MINUTO } from './entorno.js';

let env;

before(async () => {
  env = await entorno();
});
after(async () => {
  await env?.cerrar();
});

// The example on `ruta`, with the clock stopped: a reader's keys then arrive at the same instant,
// and a person's are spaced by moving the clock on.
const abrir = (ruta = '#/hoy') => abrirPagina(env, `/?captura${ruta}`, { reloj: SABADO - 10 * MINUTO, pausa: SABADO });

const filas = pagina => pagina.$$eval('#paleta .paleta-fila', fs => fs.map(f => [
  f.querySelector('b').textContent, f.querySelector('small').textContent, f.querySelector('.paleta-tipo').textContent,
  f.getAttribute('aria-selected') === 'true',
]));
const abierta = pagina => pagina.evaluate(() => !document.getElementById('paleta').hidden);
const hash = pagina => pagina.evaluate(() => location.hash);
// The route's screen painted (a route change is painted when its event arrives, a moment later).
const pintada = (pagina, id) => pagina.waitForFunction(s => document.getElementById('vista').dataset.seccion === s, id);
const tituloPanel = pagina => pagina.evaluate(() => (document.getElementById('panel').classList.contains('abierto')
  ? document.querySelector('#panel .panel-cab h2')?.textContent : null));

test('sin consulta: las tres acciones y ocho secciones; abrir y cerrar de todas las formas', async () => {
  const { contexto, pagina } = await abrir('#/caja');
  await pagina.keyboard.press('Control+k');
  assert.equal(await abierta(pagina), true);
  assert.equal(await pagina.evaluate(() => document.activeElement?.id), 'paleta-q');
  assert.equal(await pagina.getAttribute('#paleta-q', 'placeholder'), 'Busca un niño, una familia, una pulsera o una acción…');
  assert.deepEqual(await filas(pagina), [
    ['Nueva entrada', 'Acción · N', 'Acción', true],
    ['Nueva fiesta', 'Acción', 'Acción', false],
    ['Cerrar caja', 'Acción', 'Acción', false],
    ['Hoy', 'Ir a la sección · F1', 'Sección', false],
    ['Mostrador', 'Ir a la sección · F10', 'Sección', false],
    ['Entradas', 'Ir a la sección · F2', 'Sección', false],
    ['Fiestas', 'Ir a la sección · F3', 'Sección', false],
    ['Cafetería', 'Ir a la sección · F4', 'Sección', false],
    ['Cocina', 'Ir a la sección · F9', 'Sección', false],
    ['Familias', 'Ir a la sección · F5', 'Sección', false],
    ['Caja', 'Ir a la sección · F6', 'Sección', false],
  ]);
  assert.match(await pagina.locator('#paleta .paleta-pie').innerText(), /↑\s*↓\s*moverse[\s\S]*Enter\s*abrir[\s\S]*Esc\s*cerrar/);

  // The selection moves and is remembered, limited to the list, the next time it opens.
  await pagina.keyboard.press('ArrowDown');
  await pagina.keyboard.press('ArrowDown');
  await pagina.keyboard.press('Control+k');
  assert.equal(await abierta(pagina), false, 'Ctrl+K cierra');
  await pagina.locator('#vista .cabeza .buscar').click();
  assert.equal(await abierta(pagina), true, 'el botón de buscar abre');
  assert.equal((await filas(pagina)).findIndex(f => f[3]), 2);
  await pagina.keyboard.press('Escape');
  assert.equal(await abierta(pagina), false, 'Esc cierra');
  await pagina.keyboard.press('Meta+K');
  assert.equal(await abierta(pagina), true, '⌘K abre');
  await pagina.mouse.click(20, 880);
  assert.equal(await abierta(pagina), false, 'un clic en el fondo cierra');

  await pagina.keyboard.press('Control+k');
  await pagina.keyboard.type('zzzz');
  assert.equal(await pagina.locator('#paleta .paleta-vacia').innerText(), 'Nada con ese nombre\nPrueba con el teléfono o el número de pulsera');
  assert.equal(await pagina.locator('#paleta .paleta-fila').count(), 0);
  assert.equal(await hash(pagina), '#/caja', 'abrir y cerrar no cambia de pantalla');
  await contexto.close();
});

test('encuentra y abre un niño dentro, una familia por su móvil, una sección y una pulsera por su código', async () => {
  const { contexto, pagina } = await abrir('#/familias');
  const buscar = async texto => {
    if (!(await abierta(pagina))) await pagina.keyboard.press('Control+k');
    await pagina.fill('#paleta-q', '');
    await pagina.keyboard.type(texto);
    return filas(pagina);
  };

  // A child inside, by name without its accent: children come before families.
  let r = await buscar('mateo');
  assert.deepEqual(r.map(f => f[0]), ['Mateo · pulsera #15', 'Laura Martínez Soler']);
  assert.match(r[0][1], /^Dentro desde las \d\d:\d\d · cobrar salida$/);
  assert.equal(r[0][2], 'Niño dentro');
  await pagina.keyboard.press('Enter');
  assert.equal(await abierta(pagina), false);
  assert.equal(await hash(pagina), '#/entradas');
  await pintada(pagina, 'entradas');
  assert.equal(await tituloPanel(pagina), null, 'la salida se abre un poco después');
  await pagina.clock.runFor(380);
  assert.equal(await tituloPanel(pagina), 'Salida de Mateo');

  // A family by its phone typed without spaces (stored as "655 901 342").
  r = await buscar('655901342');
  assert.deepEqual(r, [['Raquel Ibáñez Ferrer', '655 901 342 · Martina, Carla', 'Familia', true]]);
  await pagina.locator('#paleta .paleta-fila').click();
  assert.equal(await hash(pagina), '#/familias');
  await pintada(pagina, 'familias');
  await pagina.clock.runFor(380);
  assert.equal(await tituloPanel(pagina), 'Raquel Ibáñez Ferrer');

  // A section: actions come first; arrow down to the section and open it.
  r = await buscar('caja');
  assert.deepEqual(r.map(f => f[0]), ['Cerrar caja', 'Caja']);
  await pagina.keyboard.press('ArrowDown');
  await pagina.keyboard.press('Enter');
  assert.equal(await hash(pagina), '#/caja');
  await pintada(pagina, 'caja');

  // qs14: the wristband's code; Enter goes straight to the reader and opens that exit.
  r = await buscar('qs14');
  assert.deepEqual(r.map(f => f[0]), ['Lucía · pulsera #14']);
  await pagina.keyboard.press('Enter');
  assert.equal(await abierta(pagina), false);
  assert.equal(await hash(pagina), '#/entradas');
  await pintada(pagina, 'entradas');
  await pagina.clock.runFor(60);
  assert.equal(await tituloPanel(pagina), 'Salida de Lucía');

  // An action: the entries screen, and its family search focused a little later.
  await pagina.keyboard.press('Escape');
  r = await buscar('nueva entrada');
  assert.deepEqual(r.map(f => f[0]), ['Nueva entrada']);
  await pagina.keyboard.press('Enter');
  await pintada(pagina, 'entradas');
  await pagina.clock.runFor(400);
  assert.equal(await pagina.evaluate(() => document.activeElement?.dataset.escribe), 'buscar-familia');

  // Moving up from the first item selects the last match, even past the 30 rows shown.
  const todas = await pagina.evaluate(async () => (await import('/js/paleta.js')).filtrarPaleta('a').map(i => i.n));
  assert.ok(todas.length > 30, `más de 30 coincidencias (${todas.length})`);
  r = await buscar('a');
  assert.equal(r.length, 30);
  await pagina.keyboard.press('ArrowUp');
  r = await filas(pagina);
  assert.deepEqual(r.filter(f => f[3]).map(f => f[0]), [todas.at(-1)]);
  await pagina.keyboard.press('ArrowDown');
  assert.deepEqual((await filas(pagina)).filter(f => f[3]).map(f => f[0]), [todas[0]], 'y bajando vuelve al primero');
  await contexto.close();
});

test('lector: rápido abre la salida desde otra pantalla, despacio no; en un campo, fuera de la lista y en el mostrador', async () => {
  const { contexto, pagina } = await abrir('#/familias');
  const escanear = async codigo => {
    await pagina.keyboard.type(codigo);
    await pagina.keyboard.press('Enter');
  };

  await escanear('QS21');
  assert.equal(await hash(pagina), '#/entradas');
  await pintada(pagina, 'entradas');
  await pagina.clock.runFor(60);
  assert.equal(await tituloPanel(pagina), 'Salida de Martina');

  // The same letters typed by a person, more than 80 ms apart, open nothing.
  await pagina.keyboard.press('Escape');
  await pagina.evaluate(() => { location.hash = '#/familias'; });
  await pintada(pagina, 'familias');
  for (const letra of 'QS21') {
    await pagina.keyboard.press(letra);
    await pagina.clock.runFor(120);
  }
  await pagina.keyboard.press('Enter');
  await pagina.clock.runFor(400);
  assert.equal(await hash(pagina), '#/familias');
  assert.equal(await tituloPanel(pagina), null);

  // A scan while typing in the families search: the field empties with its search, the exit opens.
  await pagina.locator('#buscar-familias').click();
  await escanear('QS030');
  assert.equal(await hash(pagina), '#/entradas');
  await pintada(pagina, 'entradas');
  await pagina.clock.runFor(60);
  assert.equal(await tituloPanel(pagina), 'Salida de Leo', 'ceros delante admitidos');
  assert.equal(await pagina.evaluate(async () => (await import('/js/estado.js')).E.qFamilias), '');

  // A wristband that isn't inside: the notice, nothing else.
  await pagina.keyboard.press('Escape');
  await escanear('qs99');
  await pagina.clock.runFor(100);
  assert.equal(await pagina.locator('#aviso').innerText(), 'La pulsera #99 no está dentro');
  assert.equal(await tituloPanel(pagina), null);

  // On the counter screen the exit opens without leaving it.
  await pagina.evaluate(() => { location.hash = '#/mostrador'; });
  await pintada(pagina, 'mostrador');
  await escanear('QS36');
  await pagina.clock.runFor(60);
  assert.equal(await hash(pagina), '#/mostrador');
  assert.equal(await tituloPanel(pagina), 'Salida de Valeria');
  await contexto.close();
});
