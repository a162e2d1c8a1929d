// The café's inventory in Chromium: cells edited and refused, the accent-free search, deletion at
// the second tap, the export parsed back, the product sheet with a stock movement in its history
// and a refused menu, and a low-stock product ordered by WhatsApp, noted, received once and back
// in stock.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { entorno, abrirPagina, arrancada, aviso, texto } from './entorno.js';

let env;

before(async () => {
  env = await entorno();
});
after(async () => {
  await env?.cerrar();
});

const almacen = (pagina, fn, arg) => pagina.evaluate(`(${fn.toString()})(window.__quelmo, ${JSON.stringify(arg ?? null)})`);
const producto = (pagina, nombre) => almacen(pagina, ({ D }, n) => D.productos.find(p => p.nombre === n) ?? null, nombre);
const filas = pagina => pagina.$$eval('.inv-tabla[data-tabla="productos"] tbody tr', trs => trs.map(tr => tr.querySelector('input').value));

async function abrirInventario() {
  const abierta = await abrirPagina(env, '/?captura#/cafeteria');
  await abierta.pagina.click('[data-accion="cafe-tab"][data-t="inventario"]');
  await abierta.pagina.waitForSelector('#inv-buscar');
  return abierta;
}

async function cambiar(pagina, sel, valor) {
  await pagina.fill(sel, valor);
  await pagina.locator(sel).press('Enter');
}

test('celdas, búsqueda sin acentos, borrar a la segunda y el archivo exportado', async () => {
  const { pagina, cerrar } = await abrirInventario();
  const agua = (await producto(pagina, 'Agua')).id;
  const cafe = (await producto(pagina, 'Café')).id;

  // Cells: each change saved at once, bad input refused.
  const casos = [
    [`#inv-${agua}-precio`, '1,75', 'precio', 175, '1,75'],
    [`#inv-${agua}-precio`, 'gratis', 'precio', 175, '1,75'],
    [`#inv-${agua}-nombre`, 'Café', 'nombre', 'Agua', 'Agua'],
    [`#inv-${agua}-nombre`, 'Agua mineral', 'nombre', 'Agua mineral', 'Agua mineral'],
    [`#inv-${agua}-minimo`, '-3', 'minimo', 0, '0'],
    [`#inv-${agua}-stock`, '', 'stock', null, ''],
  ];
  for (const [sel, valor, campo, guardado, mostrado] of casos) {
    await cambiar(pagina, sel, valor);
    assert.equal(await almacen(pagina, ({ D }, [id, k]) => D.productos.find(p => p.id === id)[k], [agua, campo]), guardado, `${campo} «${valor}»`);
    assert.equal(await pagina.inputValue(sel), mostrado, `${campo} «${valor}» muestra`);
  }
  assert.equal(await aviso(pagina), 'Ya hay un producto con ese nombre');
  assert.equal(await pagina.isDisabled(`#inv-${agua}-minimo`), true, 'sin stock contado el mínimo no se edita');
  await pagina.selectOption(`#inv-${agua}-iva`, '21');
  assert.equal((await producto(pagina, 'Agua mineral')).iva, 21);
  await pagina.click(`[data-accion="prod-cocina"][data-id="${agua}"]`);
  assert.equal((await producto(pagina, 'Agua mineral')).cocina, true);

  // The search keeps the focus while typing and ignores accents and capitals.
  await pagina.click('#inv-buscar');
  await pagina.keyboard.type('CAFE');
  assert.deepEqual(await filas(pagina), ['Café', 'Café con leche']);
  assert.equal(await pagina.evaluate(() => document.activeElement?.id), 'inv-buscar');
  await pagina.fill('#inv-buscar', 'tienda');
  assert.deepEqual(await filas(pagina), ['Calcetines antideslizantes', 'Globo de helio', 'Bono 10 h']);
  await pagina.fill('#inv-buscar', 'nada parecido');
  assert.equal(await texto(pagina, '[data-tarjeta="productos"] .vacio'), 'Ningún producto así.');
  await pagina.fill('#inv-buscar', 'cafe');

  // Delete: the first tap asks, a repaint forgets the question, the second tap on it deletes.
  const borrar = `[data-accion="prod-borrar"][data-id="${cafe}"]`;
  await pagina.click(borrar);
  assert.equal(await texto(pagina, borrar), '¿Seguro?');
  await pagina.fill('#inv-buscar', 'caf');
  assert.equal(await texto(pagina, borrar), 'Borrar');
  await pagina.click(borrar);
  assert.ok(await producto(pagina, 'Café'), 'tras repintar, una sola pulsación no borra');
  await pagina.click(borrar);
  assert.equal(await producto(pagina, 'Café'), null);

  // A new product clears the search and has its name ready for typing.
  await pagina.click('[data-accion="producto-nuevo"]');
  assert.equal(await pagina.inputValue('#inv-buscar'), '');
  const nuevo = await almacen(pagina, ({ D }) => D.productos.at(-1));
  assert.deepEqual([nuevo.nombre, nuevo.cat, nuevo.precio, nuevo.stock], [`Producto nuevo ${await almacen(pagina, ({ D }) => D.productos.length)}`, 'Bebidas', 100, null]);
  assert.equal(await pagina.evaluate(() => document.activeElement?.id), `inv-${nuevo.id}-nombre`);

  // The export, parsed back: header and one row per product in list order.
  const [descarga] = await Promise.all([pagina.waitForEvent('download'), pagina.click('[data-accion="exportar-inventario"]')]);
  assert.match(descarga.suggestedFilename(), /^inventario-\d{4}-\d\d-\d\d\.csv$/);
  const textoCsv = await new Promise((ok, mal) => {
    descarga.createReadStream().then(s => {
      let t = '';
      s.on('data', d => { t += d; });
      s.on('end', () => ok(t));
    }, mal);
  });
  const leidas = textoCsv.replace(/^\uFEFF/, '').split('\r\n').map(l => l.split(';'));
  assert.deepEqual(leidas[0], ['Producto', 'Categoría', 'Precio', 'IVA', 'Stock', 'Mínimo', 'Cocina']);
  assert.deepEqual(leidas[1], ['Agua mineral', 'Bebidas', '1,75', '21', '', '', 'sí']);
  assert.deepEqual(leidas.find(f => f[0] === 'Croissant'), ['Croissant', 'Comida', '1,80', '10', '8', '4', 'sí']);
  assert.equal(leidas.length, 1 + await almacen(pagina, ({ D }) => D.productos.length));
  await cerrar();
});

test('ficha: extras, menú rechazado, un movimiento a mano en el historial y el proveedor', async () => {
  const { pagina, cerrar } = await abrirInventario();
  const croissant = (await producto(pagina, 'Croissant')).id;
  await pagina.click(`[data-accion="prod-ficha"][data-id="${croissant}"]`);
  assert.match(await texto(pagina, '#panel .panel-cab'), /Croissant\n+Comida · 1,80 € · quedan 8/);
  assert.equal(await texto(pagina, '#panel .vacio'), 'Aún no hay movimientos.');

  // "Roto o caducado" with -3 or 3 takes 3 out.
  await pagina.fill('#pp-unidades', '-3');
  await pagina.selectOption('#pp-motivo', 'rotura');
  await pagina.click('[data-accion="pp-mover"]');
  assert.equal(await aviso(pagina), 'Croissant: -3 · quedan 5');
  await pagina.fill('#pp-unidades', '12');
  await pagina.click('[data-accion="pp-mover"]');
  assert.equal(await aviso(pagina), 'Croissant: +12 · quedan 17');
  await pagina.click('[data-accion="pp-mover"]');
  assert.equal(await aviso(pagina), 'Escribe cuántas unidades');
  const historial = await pagina.$$eval('#panel .inv-historial li', ls => ls.map(l => l.innerText.replace(/\s+/g, ' ').replace(/^.*· /, '')));
  assert.deepEqual(historial, ['Entrada de mercancía +12', 'Roto o caducado -3']);
  assert.equal(await pagina.getAttribute('#panel .inv-historial li:first-child b', 'class'), 'texto-bien');

  // An extra added and priced; a menu naming no product is refused and nothing is kept.
  await pagina.click('[data-accion="pp-extra"]');
  await pagina.fill('#panel .pp-extra-nombre', 'Mantequilla');
  await pagina.fill('#panel .pp-extra-precio', '0,30');
  await pagina.selectOption('#pp-proveedor', 'v1');
  await pagina.fill('#pp-pedir', '20');
  await pagina.fill('#pp-menu', 'Croissant\nZumo');
  await pagina.click('[data-accion="pp-guardar"]');
  assert.equal(await aviso(pagina), 'No hay ningún producto «Zumo»: escríbelo igual que en el inventario');
  assert.equal(await pagina.locator('#panel.abierto').count(), 1, 'la ficha sigue abierta');
  assert.deepEqual((await producto(pagina, 'Croissant')).extras, [{ nombre: 'Extra', precio: 50 }]);
  await pagina.fill('#pp-menu', '');
  await pagina.click('[data-accion="pp-guardar"]');
  assert.equal(await aviso(pagina), 'Croissant: guardado');
  const p = await producto(pagina, 'Croissant');
  assert.deepEqual([p.extras, p.proveedor, p.pedir, p.stock, 'componentes' in p], [[{ nombre: 'Mantequilla', precio: 30 }], 'v1', 20, 17, false]);
  assert.deepEqual(p.movs.map(m => [m.cant, m.motivo]), [[-3, 'rotura'], [12, 'entrada']]);
  await cerrar();
});

test('pedido por WhatsApp de lo que está en el mínimo: apuntado, llega una sola vez y vuelve al stock', async () => {
  const { pagina, cerrar } = await abrirInventario();
  await pagina.evaluate(() => {
    window.__abiertas = [];
    window.open = url => { window.__abiertas.push(url); return null; };
  });
  assert.equal((await texto(pagina, '.inv-alerta')).replace(/\s+/g, ' ').trim(), '2 productos están en el mínimo Refresco: 9 · Globo de helio: 4 Preparar pedido');
  await pagina.click('[data-accion="pedido"]');
  const grupos = await pagina.$$eval('#panel .pd-grupo', gs => gs.map(g => [g.querySelector('h3').innerText.replace(/\s+/g, ' '), [...g.querySelectorAll('[data-accion]')].map(b => b.textContent)]));
  assert.deepEqual(grupos, [
    ['Bebidas del Turia 646 512 873', ['WhatsApp', 'Apuntar como pedido']],
    ['Fiesta Total (globos y tienda) 687 159 402', ['WhatsApp', 'Apuntar como pedido']],
  ]);
  await pagina.fill('[aria-label="Cantidad de Refresco"]', '30');
  await pagina.click('#panel .pd-grupo[data-g="0"] [data-accion="pedido-wa"]');
  const enlace = await pagina.evaluate(() => window.__abiertas.at(-1));
  assert.match(enlace, /^https:\/\/wa\.me\/34646512873\?text=/);
  assert.match(decodeURIComponent(enlace.split('text=')[1]), /30.*Refresco/);
  assert.equal(await almacen(pagina, ({ E }) => E.pedidos.length), 0, 'mandar no apunta');

  await pagina.click('#panel .pd-grupo[data-g="0"] [data-accion="pedido-apuntar"]');
  assert.equal(await aviso(pagina), 'Pedido apuntado: cuando llegue, pulsa «Ha llegado»');
  assert.equal(await pagina.locator('#panel .pd-grupo').count(), 1, 'el grupo apuntado sale del panel');
  const pedido = await almacen(pagina, ({ E }) => E.pedidos[0]);
  assert.deepEqual([pedido.proveedor, pedido.lineas, pedido.estado], ['Bebidas del Turia', [{ nombre: 'Refresco', cantidad: 30 }], 'pedido']);
  // A group with every quantity at 0 notes nothing.
  await pagina.fill('[aria-label="Cantidad de Globo de helio"]', '0');
  await pagina.click('#panel .pd-grupo[data-g="0"] [data-accion="pedido-apuntar"]');
  assert.equal(await almacen(pagina, ({ E }) => E.pedidos.length), 1);
  await pagina.click('#panel [data-accion="cerrar-panel"]');

  // The order on its way is kept with the day: it is still there after reloading.
  await pagina.reload();
  await arrancada(pagina);
  await pagina.click('[data-accion="cafe-tab"][data-t="inventario"]');
  assert.match(await texto(pagina, '[data-tarjeta="en-camino"]'), /Bebidas del Turia\n+14 mar · 30 Refresco/);
  // Two presses on the same stale button (a second device, a slow tap): the stock grows once.
  const boton = await pagina.locator('[data-accion="pedido-llego"]').elementHandle();
  await pagina.evaluate(b => { window.__copia = b.cloneNode(true); }, boton);
  await boton.click();
  assert.equal(await aviso(pagina), 'Stock actualizado');
  assert.equal((await producto(pagina, 'Refresco')).stock, 39);
  await pagina.evaluate(() => { document.querySelector('#vista .inventario').append(window.__copia); window.__copia.click(); });
  assert.equal(await aviso(pagina), 'Ese pedido ya había llegado');
  const refresco = await producto(pagina, 'Refresco');
  assert.deepEqual([refresco.stock, refresco.movs.at(-1).motivo], [39, 'pedido']);
  assert.equal(await pagina.locator('[data-tarjeta="en-camino"]').count(), 0);
  assert.equal((await texto(pagina, '.inv-alerta')).replace(/\s+/g, ' ').trim(), 'Un producto está en el mínimo Globo de helio: 4 Preparar pedido');
  await cerrar();
});

test('proveedores: celdas guardadas, uno nuevo, y borrar pide la segunda pulsación', async () => {
  const { pagina, cerrar } = await abrirInventario();
  const proveedores = () => almacen(pagina, ({ CAT }) => CAT.proveedores.map(v => [v.nombre, v.tel]));
  await cambiar(pagina, '#aj-proveedores-1-tel', ' 611 22 33 44 ');
  assert.deepEqual((await proveedores())[1], ['Horno San Vicente', '611 22 33 44']);
  await pagina.click('[data-accion="prov-nuevo"]');
  assert.deepEqual((await proveedores()).at(-1), ['Proveedor nuevo', '']);
  const borrar = '[data-accion="cat-borrar"][data-k="proveedores"][data-i="0"]';
  await pagina.click(borrar);
  assert.equal((await proveedores()).length, 4);
  assert.equal(await texto(pagina, borrar), '¿Seguro?');
  await pagina.click(borrar);
  assert.deepEqual((await proveedores()).map(v => v[0]), ['Horno San Vicente', 'Fiesta Total (globos y tienda)', 'Proveedor nuevo']);
  await cerrar();
});

test('sin móvil el pedido va por correo, sin móvil ni correo se copia', async () => {
  const { pagina, cerrar } = await abrirInventario();
  await pagina.evaluate(() => {
    window.__abiertas = [];
    window.open = url => { window.__abiertas.push(url); return null; };
    window.__copiado = [];
    Object.defineProperty(navigator, 'clipboard', { value: { writeText: async t => { window.__copiado.push(t); } } });
  });
  await cambiar(pagina, '#aj-proveedores-0-tel', '');
  await cambiar(pagina, '#aj-proveedores-2-tel', '');
  await cambiar(pagina, '#aj-proveedores-2-email', '');
  await pagina.click('[data-accion="pedido"]');
  const botones = await pagina.$$eval('#panel .pd-grupo', gs => gs.map(g => g.querySelector('[data-accion]').textContent));
  assert.deepEqual(botones, ['Correo', 'Copiar']);

  await pagina.click('#panel .pd-grupo[data-g="0"] [data-accion="pedido-correo"]');
  const correo = await pagina.evaluate(() => window.__abiertas.at(-1));
  assert.match(correo, /^mailto:pedidos@bebidasdelturia\.example\?subject=Pedido%20Isla%20Cosmos&body=/);
  assert.match(decodeURIComponent(correo.split('body=')[1]), /Refresco/);

  await pagina.click('#panel .pd-grupo[data-g="1"] [data-accion="pedido-copiar"]');
  await pagina.waitForFunction(() => window.__copiado.length === 1);
  assert.match(await pagina.evaluate(() => window.__copiado[0]), /Globo de helio/);
  assert.equal(await aviso(pagina), 'Pedido copiado');
  await cerrar();
});
