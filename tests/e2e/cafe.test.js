// The café in Chromium: a bar sale with extras and a menu paid mixed and printed, stock taken
// for the menu and its items; a write-down to a wristband charged at that child's exit; a table's
// tab growing and charged; a party write-down reaching the party's total; the kitchen screen
// moving an order through its states with the beep; and, in cloud mode, an order placed at one
// device's till reaching another device's kitchen screen and moving there, then a few hundred
// more in bursts.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { entorno, abrirPagina, SABADO, MINUTO, aviso, texto } from './entorno.js';
import { cuentaNueva, dispositivo, hecho } from './nube-comun.js';

let env;

before(async () => {
  env = await entorno();
});
after(async () => {
  await env?.cerrar();
});

// A stand-in for Web Audio that notes every tone started, so the beep can be heard by the test.
function sonidoFalso() {
  window.__tonos = [];
  window.AudioContext = class {
    constructor() {
      this.currentTime = 0;
      this.destination = {};
      this.state = 'running';
    }
    createOscillator() {
      const o = {
        type: '', frequency: { value: 0 }, connect: x => x, stop() {},
        start: () => window.__tonos.push(`${o.type} ${o.frequency.value}`),
      };
      return o;
    }
    createGain() {
      return { gain: { setValueAtTime() {}, exponentialRampToValueAtTime() {} }, connect: x => x };
    }
  };
}

// `fn({ D, E, CAT }, arg)` run in the page over its store.
const almacen = (pagina, fn, arg) => pagina.evaluate(`(${fn.toString()})(window.__quelmo, ${JSON.stringify(arg ?? null)})`);

const producto = (pagina, nombre) => almacen(pagina, ({ D }, n) => {
  const p = D.productos.find(x => x.nombre === n);
  return { stock: p.stock, movs: p.movs ?? [] };
}, nombre);

async function elegirDestino(pagina, valor) {
  await pagina.selectOption('#tpv-destino', valor);
}

async function tocar(pagina, nombre) {
  await pagina.click(`.tpv-producto[data-n="${nombre}"]`);
}

test('la cafetería en un día: barra, pulsera, mesa, fiesta y cocina', async () => {
  const abierta = await abrirPagina(env, '/?captura#/cafeteria', { reloj: SABADO - 2 * MINUTO, cargar: false });
  const { pagina } = abierta;
  await pagina.addInitScript(sonidoFalso);
  await abierta.ir();
  await pagina.clock.pauseAt(SABADO);
  await pagina.evaluate(() => {
    window.__impresiones = [];
    window.print = () => window.__impresiones.push(document.getElementById('zona-impresion')?.textContent ?? '');
  });

  // 1. A gofre with two extras chosen out of order, and a menu with another drink.
  await tocar(pagina, 'Gofre con chocolate');
  await pagina.click('[data-accion="elegir-extra"][data-n="Fresas"]');
  await pagina.click('[data-accion="elegir-extra"][data-n="Nata"]');
  assert.equal(await texto(pagina, '.tpv-elegir-linea'), 'Gofre con chocolate (Nata, Fresas)\n5,10 €');
  await pagina.click('[data-accion="elegir-anadir"]');
  await tocar(pagina, 'Menú infantil');
  assert.match(await texto(pagina, '#panel .panel-cab'), /5,90 € · elige de cada grupo/);
  await pagina.click('[data-accion="elegir-parte"][data-g="1"][data-n="Agua"]');
  await pagina.click('[data-accion="elegir-anadir"]');
  await tocar(pagina, 'Agua');
  await tocar(pagina, 'Agua');
  const lineas = await pagina.$$eval('.tpv-lineas li', ls => ls.map(l => l.innerText.replace(/\s+/g, ' ').trim()));
  assert.deepEqual(lineas, [
    'Gofre con chocolate (Nata, Fresas) 5,10 € · cocina − 1 + 5,10 €',
    'Menú infantil (Sándwich mixto, Agua, Fruta troceada) 5,90 € · cocina − 1 + 5,90 €',
    'Agua 1,50 € − 2 + 3,00 €',
  ]);

  // Paid half cash, half card: 14,00 €.
  await pagina.click('[data-accion="metodo-pago"][data-m="mixto"]');
  await pagina.fill('#pago-cobrar-tpv-efectivo', '10');
  await pagina.fill('#pago-cobrar-tpv-tarjeta', '4');
  await pagina.click('[data-pago-boton]');
  assert.match(await texto(pagina, '#panel .panel-cab'), /Cobrado\n+14,00 € · efectivo 10,00 € \+ tarjeta 4,00 €/);
  await pagina.click('[data-accion="imprimir-ticket"]');
  await pagina.clock.runFor(100);
  assert.equal((await pagina.evaluate(() => window.__impresiones)).length, 1);
  assert.match((await pagina.evaluate(() => window.__impresiones))[0], /Gofre con chocolate \(Nata, Fresas\)/);
  const venta = await almacen(pagina, ({ E }) => E.ventas.at(-1));
  assert.deepEqual([venta.total, venta.modulo, venta.quien, venta.metodo, venta.partes], [1400, 'Cafetería', 'Barra', 'mixto', { efectivo: 1000, tarjeta: 400 }]);
  // The menu's drink and the two waters leave stock; the menu and the gofre are not counted.
  const agua = await producto(pagina, 'Agua');
  assert.equal(agua.stock, 19);
  assert.deepEqual(agua.movs.map(m => [m.cant, m.motivo]), [[-1, 'venta'], [-2, 'venta']]);
  let comanda = await almacen(pagina, ({ E }) => E.comandas.at(-1));
  assert.equal(comanda.para, 'Barra · Marta');
  assert.deepEqual(comanda.lineas, [
    { nombre: 'Gofre con chocolate (Nata, Fresas)', cantidad: 1 },
    { nombre: 'Sándwich mixto', cantidad: 1, de: 'Menú infantil' },
    { nombre: 'Fruta troceada', cantidad: 1, de: 'Menú infantil' },
  ]);
  assert.match(await texto(pagina, '.tpv-ticket'), /El ticket está vacío\./);
  await pagina.click('[data-accion="cerrar-panel"]');

  // 2. Key 1 adds the grid's first product; written down to wristband 27, then charged at its exit.
  await pagina.keyboard.press('1');
  await elegirDestino(pagina, 'p27');
  await pagina.click('[data-accion="cobrar-tpv"]');
  assert.match(await aviso(pagina), /^1,50 € apuntados a la pulsera #27 · /);
  assert.deepEqual(await almacen(pagina, ({ E }) => E.dentro.find(d => d.pulsera === 27).consumo.map(l => [l.nombre, l.cantidad])), [['Agua', 1]]);
  assert.equal(await pagina.inputValue('#tpv-destino'), 'barra', 'vuelve a la barra');
  // A child who has left meanwhile: refused, the ticket kept, no stock moved.
  await tocar(pagina, 'Agua');
  await elegirDestino(pagina, 'p33');
  await almacen(pagina, ({ E }) => { E.dentro = E.dentro.filter(d => d.pulsera !== 33); });
  await pagina.click('[data-accion="cobrar-tpv"]');
  assert.equal(await aviso(pagina), 'Esa pulsera ya ha salido');
  assert.deepEqual([(await producto(pagina, 'Agua')).stock, await almacen(pagina, ({ E }) => E.ticket.length)], [18, 1]);
  await pagina.click('[data-accion="vaciar"]');
  await pagina.evaluate(() => { location.hash = '#/entradas'; });
  await pagina.click('.pulsera-tarjeta[data-p="27"]');
  assert.match(await texto(pagina, '#panel'), /Agua/);
  await pagina.click('[data-accion="metodo-pago"][data-m="tarjeta"]');
  await pagina.click('#panel [data-accion="cobrar-salida"]');
  const salida = await almacen(pagina, ({ E }) => E.ventas.at(-1));
  assert.equal(salida.modulo, 'Entradas');
  assert.ok(salida.lineas.some(l => l.n === 'Agua' && l.t === 150), JSON.stringify(salida.lineas));
  await pagina.click('[data-accion="cerrar-panel"]');

  // 3. Table 3: two coffees, then one more; a price changed in between keeps its own line.
  await pagina.evaluate(() => { location.hash = '#/cafeteria'; });
  await tocar(pagina, 'Café');
  await tocar(pagina, 'Café');
  await elegirDestino(pagina, 'm3');
  await pagina.click('[data-accion="cobrar-tpv"]');
  await tocar(pagina, 'Café');
  await elegirDestino(pagina, 'm3');
  await pagina.click('[data-accion="cobrar-tpv"]');
  assert.equal(await aviso(pagina), '1,40 € apuntados a la mesa 3 · lleva 4,20 €');
  await almacen(pagina, ({ D }) => { D.productos.find(p => p.nombre === 'Café').precio = 150; });
  await tocar(pagina, 'Café');
  await elegirDestino(pagina, 'm3');
  await pagina.click('[data-accion="cobrar-tpv"]');
  assert.deepEqual(await almacen(pagina, ({ E }) => E.cuentas.find(c => c.mesa === 3).lineas.map(l => [l.nombre, l.precio, l.cantidad])),
    [['Café', 140, 3], ['Café', 150, 1]]);
  // Fewer tables than the open tab's: it stays on the tiles and can be charged.
  await almacen(pagina, ({ CAT }) => { CAT.mesas = 2; });
  await pagina.click('[data-accion="cafe-tab"][data-t="mesas"]');
  assert.deepEqual(await pagina.$$eval('.tpv-mesa-tile', ts => ts.map(t => t.dataset.n)), ['1', '2', '3']);
  assert.match(await texto(pagina, '.tpv-mesa-tile[data-n="3"]'), /5,70 €\ndesde las 17:00 · 4 cosas/);
  await pagina.click('.tpv-mesa-tile[data-n="3"]');
  await pagina.click('#panel [data-accion="metodo-pago"][data-m="efectivo"]');
  await pagina.fill('#pago-cobrar-mesa-entregado', '10');
  assert.equal(await texto(pagina, '#panel [data-pago-linea]'), 'Cambio: 4,30 €');
  await pagina.click('#panel [data-pago-boton]');
  assert.match(await texto(pagina, '#panel .panel-cab'), /5,70 € · efectivo · mesa 3 libre/);
  const mesa = await almacen(pagina, ({ E }) => ({ cuentas: E.cuentas.length, venta: E.ventas.at(-1) }));
  assert.deepEqual([mesa.cuentas, mesa.venta.quien, mesa.venta.total], [0, 'Mesa 3', 570]);
  await pagina.click('[data-accion="cerrar-panel"]');
  assert.deepEqual(await pagina.$$eval('.tpv-mesa-tile', ts => ts.map(t => t.dataset.n)), ['1', '2']);

  // 4. A party of today: its extras grow by the ticket.
  await pagina.click('[data-accion="cafe-tab"][data-t="vender"]');
  const antes = await almacen(pagina, ({ E }) => Number(E.fiestas.find(f => f.id === 'c2').extras) || 0);
  await tocar(pagina, 'Refresco');
  await elegirDestino(pagina, 'fc2');
  await pagina.click('[data-accion="cobrar-tpv"]');
  assert.equal(await aviso(pagina), '2,30 € apuntados a la fiesta de Olivia');
  assert.equal(await almacen(pagina, ({ E }) => E.fiestas.find(f => f.id === 'c2').extras), antes + 230);
  // The soft drinks were already below their minimum: the warning follows the sale's own notice.
  await pagina.clock.runFor(2700);
  assert.equal(await aviso(pagina), 'Queda poco: Refresco (8)');

  // Ordering the buttons: the second one moved first and recoloured; key 1 now adds it.
  await pagina.click('[data-accion="ordenar-tpv"]');
  assert.equal(await pagina.$eval('.tpv-producto.ordenando [data-d="-1"]', b => b.disabled), true, 'el primero no va antes');
  await pagina.click('[data-accion="orden-mover"][data-id="pr2"][data-d="-1"]');
  await pagina.click('[data-accion="orden-color"][data-id="pr2"]');
  await pagina.click('[data-accion="ordenar-tpv"]');
  assert.deepEqual(await almacen(pagina, ({ D }) => D.productos.slice(0, 3).map(p => [p.nombre, p.orden, p.color ?? null])),
    [['Agua', 1, null], ['Zumo de naranja', 0, '#9fb3ff'], ['Batido', 2, null]]);
  await pagina.keyboard.press('1');
  assert.deepEqual(await almacen(pagina, ({ E }) => E.ticket.map(l => l.nombre)), ['Zumo de naranja']);
  // On a phone the ticket goes under the grid and a floating bar leads to it.
  const ancho = pagina.viewportSize();
  await pagina.setViewportSize({ width: 390, height: 800 });
  assert.equal(await pagina.locator('.tpv-flotante').innerText(), '1 en el ticket\n2,50 € · Ver y cobrar ↓');
  const cima = () => pagina.evaluate(() => document.getElementById('tpv-ticket').getBoundingClientRect().top);
  assert.ok(await cima() > 800, 'el ticket empieza debajo de los productos');
  await pagina.click('.tpv-flotante');
  await pagina.clock.runFor(1000);
  assert.ok(await cima() < 800, 'el ticket a la vista');
  await pagina.setViewportSize(ancho);
  assert.equal(await pagina.locator('.tpv-flotante').isVisible(), false);
  await pagina.click('[data-accion="vaciar"]');

  // 5. The kitchen: a beep for the new orders, three taps to delivered, a party's note as text.
  await almacen(pagina, ({ E }) => { E.fiestas.find(f => f.id === 'c2').bar = '<img src=x onerror="window.__mal=1">'; });
  await pagina.evaluate(() => { location.hash = '#/cocina'; });
  await pagina.waitForSelector('.co-columna');
  assert.deepEqual(await pagina.evaluate(() => window.__tonos), ['sine 880']);
  assert.match(await texto(pagina, '.co-fiestas'), /<img src=x onerror="window.__mal=1">/);
  const id = await almacen(pagina, ({ E }) => E.comandas.find(c => c.para === 'Barra · Marta').id);
  const tarjeta = `.co-comanda[data-id="${id}"]`;
  for (const [columna, paso] of [['preparando', 'Está lista →'], ['lista', 'Entregada →']]) {
    await pagina.click(tarjeta);
    assert.equal(await pagina.$eval(tarjeta, t => t.closest('[data-columna]').dataset.columna), columna);
    assert.match(await texto(pagina, tarjeta), new RegExp(paso));
  }
  await pagina.click(tarjeta);
  assert.equal(await pagina.$(tarjeta), null, 'entregada: sale de la pantalla');
  comanda = await almacen(pagina, ({ E }, i) => E.comandas.find(c => c.id === i), id);
  assert.equal(comanda.estado, 'entregada');
  assert.deepEqual([comanda.preparando, comanda.lista, comanda.entregada].map(Number.isFinite), [true, true, true]);
  await pagina.click('[data-accion="imprimir-cocina"]');
  assert.equal(await aviso(pagina), 'No hay pedidos pendientes');

  // Another order, to a wristband: heard on coming back, and printed for the kitchen.
  await pagina.evaluate(() => { location.hash = '#/cafeteria'; });
  await tocar(pagina, 'Sándwich mixto');
  await elegirDestino(pagina, 'p21');
  await pagina.click('[data-accion="cobrar-tpv"]');
  await pagina.evaluate(() => { location.hash = '#/cocina'; });
  await pagina.waitForSelector('[data-columna="nueva"] .co-comanda');
  assert.deepEqual(await pagina.evaluate(() => window.__tonos), ['sine 880', 'sine 880']);
  await pagina.click('[data-accion="imprimir-cocina"]');
  await pagina.clock.runFor(100);
  const impresiones = await pagina.evaluate(() => window.__impresiones);
  assert.match(impresiones.at(-1), /COCINA · Pulsera #21 · Martina\s+17:00 · Marta\s+1× Sándwich mixto/);
  assert.equal(await pagina.evaluate(() => window.__mal), undefined);
  await abierta.cerrar();
});

test('en la nube: un pedido de la barra llega a la cocina de otro equipo y avanza allí', async () => {
  const cuenta = await cuentaNueva(env.url);
  const caja = await dispositivo(env, cuenta, '/#/cafeteria');
  const cocina = await dispositivo(env, cuenta, '/#/cocina');
  await caja.pagina.click('.tpv-producto[data-n="Tostada"]');
  await caja.pagina.click('[data-pago-boton]');
  await hecho(cocina.pagina, () => document.querySelector('[data-columna="nueva"] .co-comanda')?.innerText.includes('1× Tostada'));
  await cocina.pagina.click('[data-columna="nueva"] .co-comanda');
  await hecho(caja.pagina, async () => (await import('/js/estado.js')).E.comandas.some(c => c.estado === 'preparando'));
  const venta = await caja.pagina.evaluate(async () => (await import('/js/estado.js')).E.ventas.at(-1));
  assert.deepEqual([venta.total, venta.modulo], [220, 'Cafetería']);

  // A busy day: a few hundred more orders, sent in bursts, all reach the open kitchen screen.
  for (let tanda = 0; tanda < 10; tanda++) {
    await caja.pagina.evaluate(async t => {
      const { E, guardar } = await import('/js/estado.js');
      for (let i = 0; i < 25; i++) {
        E.comandas.push({ id: `s${t}-${i}`, hora: Date.now(), para: `Mesa ${i + 1}`, lineas: [{ nombre: 'Tostada', cantidad: 1 }], estado: 'nueva', quien: '' });
      }
      guardar();
    }, tanda);
  }
  await hecho(cocina.pagina, () => document.querySelectorAll('[data-columna="nueva"] .co-comanda').length === 250, null, 60000);
  assert.equal(await cocina.pagina.locator('[data-columna="nueva"] h2').innerText(), 'Nuevos 250');
  await caja.contexto.close();
  await cocina.contexto.close();
});

// The ticket as a tree to compare: tags, attributes in name order, texts with runs of spaces as
// one, and the value each field shows.
function forma(el) {
  if (el.nodeType === Node.TEXT_NODE) return el.data.replace(/\s+/g, ' ');
  if (el.nodeType !== Node.ELEMENT_NODE) return '';
  const atributos = el.getAttributeNames().sort().map(n => ` ${n}="${el.getAttribute(n)}"`).join('');
  const valor = 'value' in el && el.tagName !== 'BUTTON' && el.tagName !== 'LI' ? ` ·${el.value}·` : '';
  return `<${el.localName}${atributos}${valor}>${[...el.childNodes].map(forma).join('')}</${el.localName}>`;
}

test('la caja repinta solo lo que cambió del ticket, y queda igual que pintado entero', async () => {
  const abierta = await abrirPagina(env, '/?captura#/cafeteria', { reloj: SABADO - 2 * MINUTO, pausa: SABADO });
  const { pagina } = abierta;
  await pagina.evaluate(`window.__forma = ${forma.toString()}`);
  // The ticket on screen against a whole paint of the screen built from the same store, and
  // whether the lines on screen before the step are still the same elements.
  const comparar = () => pagina.evaluate(async () => {
    const { pintar } = await import('/js/pantallas/cafeteria.js');
    const plantilla = document.createElement('template');
    plantilla.innerHTML = pintar();
    const entero = plantilla.content.querySelector('#tpv-ticket');
    const ticket = document.getElementById('tpv-ticket');
    const lineas = [...ticket.querySelectorAll('.tpv-lineas li')];
    return {
      igual: window.__forma(ticket) === window.__forma(entero),
      lineas: lineas.map(l => l.innerText.replace(/\s+/g, ' ').trim()),
      quedan: lineas.map(l => !!l.__antes),
      destino: document.getElementById('tpv-destino').value,
      pie: ticket.lastElementChild.innerText.split('\n').at(-1),
    };
  });
  const marcar = () => pagina.evaluate(() => document.querySelectorAll('#tpv-ticket .tpv-lineas li').forEach(l => { l.__antes = true; }));
  const accion = (nombre, i) => pagina.click(`#tpv-ticket [data-accion="${nombre}"][data-i="${i}"]`);
  // [step, what it does, lines after it, which of them were already on screen, destination, foot]
  const pasos = [
    ['un agua', () => tocar(pagina, 'Agua'), ['Agua 1,50 € − 1 + 1,50 €'], [false], 'barra', 'Cobrar 1,50 €'],
    ['un café', () => tocar(pagina, 'Café'), ['Agua 1,50 € − 1 + 1,50 €', 'Café 1,40 € − 1 + 1,40 €'], [true, false], 'barra', 'Cobrar 2,90 €'],
    ['otra agua', () => tocar(pagina, 'Agua'), ['Agua 1,50 € − 2 + 3,00 €', 'Café 1,40 € − 1 + 1,40 €'], [true, true], 'barra', 'Cobrar 4,40 €'],
    ['+ al café', () => accion('mas', 1), ['Agua 1,50 € − 2 + 3,00 €', 'Café 1,40 € − 2 + 2,80 €'], [true, true], 'barra', 'Cobrar 5,80 €'],
    ['un refresco', () => tocar(pagina, 'Refresco'), ['Agua 1,50 € − 2 + 3,00 €', 'Café 1,40 € − 2 + 2,80 €', 'Refresco 2,30 € − 1 + 2,30 €'], [true, true, false], 'barra', 'Cobrar 8,10 €'],
    ['− al agua', () => accion('menos', 0), ['Agua 1,50 € − 1 + 1,50 €', 'Café 1,40 € − 2 + 2,80 €', 'Refresco 2,30 € − 1 + 2,30 €'], [true, true, true], 'barra', 'Cobrar 6,60 €'],
    ['fuera el agua', () => accion('menos', 0), ['Café 1,40 € − 2 + 2,80 €', 'Refresco 2,30 € − 1 + 2,30 €'], [true, true], 'barra', 'Cobrar 5,10 €'],
    ['a la mesa 3', () => elegirDestino(pagina, 'm3'), ['Café 1,40 € − 2 + 2,80 €', 'Refresco 2,30 € − 1 + 2,30 €'], [true, true], 'm3', 'Apuntar a la mesa 3'],
    ['otro refresco', () => tocar(pagina, 'Refresco'), ['Café 1,40 € − 2 + 2,80 €', 'Refresco 2,30 € − 2 + 4,60 €'], [true, true], 'm3', 'Apuntar a la mesa 3'],
    ['de vuelta a la barra', () => elegirDestino(pagina, 'barra'), ['Café 1,40 € − 2 + 2,80 €', 'Refresco 2,30 € − 2 + 4,60 €'], [true, true], 'barra', 'Cobrar 7,40 €'],
    ['vaciar', () => pagina.click('[data-accion="vaciar"]'), [], [], 'barra', 'Cobrar'],
    ['y empezar otra vez', () => tocar(pagina, 'Café'), ['Café 1,40 € − 1 + 1,40 €'], [false], 'barra', 'Cobrar 1,40 €'],
  ];
  for (const [paso, hacer, lineas, quedan, destino, pie] of pasos) {
    await marcar();
    await hacer();
    const r = await comparar();
    assert.deepEqual(r, { igual: true, lineas, quedan, destino, pie }, paso);
  }
  // Cash typed in the block stays, and the change follows the ticket as it grows.
  await pagina.click('[data-accion="metodo-pago"][data-m="efectivo"]');
  await pagina.fill('#pago-cobrar-tpv-entregado', '5');
  await marcar();
  await tocar(pagina, 'Agua');
  const r = await comparar();
  assert.deepEqual([r.igual, r.lineas.length, r.quedan], [true, 2, [true, false]]);
  assert.equal(await pagina.inputValue('#pago-cobrar-tpv-entregado'), '5');
  assert.equal(await texto(pagina, '#tpv-ticket [data-pago-linea]'), 'Cambio: 2,10 €');
  await abierta.cerrar();
});

test('la cocina: los minutos de cada pedido avanzan solos mientras se ve, y se ponen al día al volver', async () => {
  const abierta = await abrirPagina(env, '/?captura#/cocina', { reloj: SABADO - 2 * MINUTO, cargar: false });
  const { pagina } = abierta;
  await pagina.addInitScript(sonidoFalso);
  await abierta.ir();
  await pagina.clock.pauseAt(SABADO);
  await almacen(pagina, ({ E, repintar }, ahora) => {
    E.comandas.push(
      { id: 'k1', hora: ahora - 150_000, para: 'Mesa 1', lineas: [{ nombre: 'Tostada', cantidad: 1 }], estado: 'nueva' },
      { id: 'k2', hora: ahora - 10_000, para: 'Mesa 2', lineas: [{ nombre: 'Gofre', cantidad: 1 }], estado: 'preparando' },
    );
    repintar();
    document.querySelectorAll('.co-comanda').forEach(t => { t.__antes = true; });
  }, SABADO);
  const edades = () => pagina.$$eval('.co-comanda', ts => ts.map(t => [t.dataset.id, t.querySelector('.co-min').textContent, !!t.__antes]));
  const visible = si => pagina.evaluate(v => {
    Object.defineProperty(document, 'visibilityState', { configurable: true, get: () => (v ? 'visible' : 'hidden') });
    Object.defineProperty(document, 'hidden', { configurable: true, get: () => !v });
    document.dispatchEvent(new Event('visibilitychange'));
  }, si);
  // [time passed, ages then]: each card turns its own minute, the cards are not painted again.
  const pasos = [
    [0, [['k1', '2 min', true], ['k2', '0 min', true]]],
    [29_000, [['k1', '2 min', true], ['k2', '0 min', true]]],
    [1_500, [['k1', '3 min', true], ['k2', '0 min', true]]],
    [20_000, [['k1', '3 min', true], ['k2', '1 min', true]]],
  ];
  for (const [ms, esperado] of pasos) {
    await pagina.clock.runFor(ms);
    assert.deepEqual(await edades(), esperado, `tras ${ms} ms`);
  }
  // Hidden, nothing moves; shown again, the ages catch up at once.
  await visible(false);
  await pagina.clock.runFor(2 * MINUTO);
  assert.deepEqual(await edades(), [['k1', '3 min', true], ['k2', '1 min', true]]);
  await visible(true);
  assert.deepEqual(await edades(), [['k1', '5 min', true], ['k2', '3 min', true]]);
  await pagina.clock.runFor(MINUTO);
  assert.deepEqual(await edades(), [['k1', '6 min', true], ['k2', '4 min', true]]);
  await abierta.cerrar();
});
