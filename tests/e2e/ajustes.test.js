// Settings in Chromium: a weekend rate edited with the simulator following in place and an exit
// charged at the new price; rooms, packages and prizes added, edited and deleted by their rules;
// the park's data on a printed ticket; and a cash-desk shift that never reaches the screen.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { entorno, abrirPagina, aviso, texto, textoCuando } from './entorno.js';

let env;

before(async () => {
  env = await entorno();
});
after(async () => {
  await env?.cerrar();
});

const almacen = (pagina, fn, arg) => pagina.evaluate(`(${fn.toString()})(window.__quelmo, ${JSON.stringify(arg ?? null)})`);

// Types into a settings cell and leaves it (the change saves it).
async function cambiar(pagina, sel, valor) {
  await pagina.fill(sel, valor);
  await pagina.locator(sel).press('Enter');
}

// Opens the exit of wristband `p` and answers the panel's text.
async function salida(pagina, p) {
  await pagina.evaluate(() => { location.hash = '#/entradas'; });
  await pagina.locator(`#vista [data-accion="salida"][data-p="${p}"]`).click();
  return texto(pagina, '#panel.abierto');
}

test('tarifa de fin de semana: el simulador sigue cada tecla sin repintar y la salida cobra el precio nuevo', async () => {
  const { pagina, cerrar } = await abrirPagina(env, '/?captura#/ajustes');
  assert.deepEqual(await pagina.$$eval('#vista .cabeza-botones [data-accion]', bs => bs.map(b => [b.dataset.accion, b.textContent.trim()])),
    [['ayuda', 'Ayuda y soporte'], ['guia', 'Ver la guía'], ['paleta', 'Buscar niño, familia o pulseraCtrl K']]);
  assert.deepEqual(await pagina.$$eval('#vista .ajustes-rejilla > .columna', cs => cs.map(c => [...c.children].map(t => t.dataset.tarjeta))),
    [['tarifas', 'simulador', 'parque', 'salas', 'premios'], ['importar', 'cobros', 'equipo', 'aparatos', 'avisos', 'donde']]);
  assert.equal(await pagina.getAttribute('[data-accion="tarifa-edit"][data-k="finde"]', 'aria-pressed'), 'true');
  assert.equal(await texto(pagina, '#sim-duracion'), '1 h 15 min');
  assert.equal(await texto(pagina, '#sim-precio'), '10,50 €');
  assert.deepEqual(await Promise.all(['#tarifa-precio-0', '#tarifa-precio-1', '#tarifa-extraPrecio', '#tarifa-minimo', '#tarifa-maximo']
    .map(s => pagina.inputValue(s))), ['6,50', '10,50', '3,00', '6,00', '']);
  assert.equal(await pagina.getAttribute('#tarifa-maximo', 'placeholder'), 'Sin tope');

  // A mark on the price's element: gone if the screen were painted again.
  await pagina.evaluate(() => { document.getElementById('sim-precio').dataset.marca = 'x'; });
  const pasos = [
    // field, typed, simulator's price at 75 min
    ['#tarifa-precio-1', '12', '12,00 €'],
    ['#tarifa-precio-1', '12,4', '12,40 €'],
    ['#tarifa-precio-1', 'abc', '12,40 €'],  // unreadable: the rate keeps its price
    ['#tarifa-hasta-0', '80', '6,50 €'],      // 75 min now inside the first tier
    ['#tarifa-hasta-0', '60', '12,40 €'],
    ['#tarifa-maximo', '9', '9,00 €'],
    ['#tarifa-maximo', '', '12,40 €'],        // emptied: no cap
  ];
  for (const [sel, valor, precio] of pasos) {
    await pagina.fill(sel, valor);
    assert.equal(await texto(pagina, '#sim-precio'), precio, `${sel} «${valor}»`);
  }
  for (const [min, duracion, precio] of [[30, '30 min', '6,50 €'], [150, '2 h 30 min', '15,40 €'], [45, '45 min', '6,50 €']]) {
    await pagina.locator('#sim-min').evaluate((el, v) => {
      el.value = String(v);
      el.dispatchEvent(new Event('input', { bubbles: true }));
    }, min);
    assert.deepEqual([await texto(pagina, '#sim-duracion'), await texto(pagina, '#sim-precio')], [duracion, precio], `${min} min`);
  }
  assert.equal(await pagina.getAttribute('#sim-precio', 'data-marca'), 'x', 'ni las teclas ni el deslizador repintan');
  assert.deepEqual(await almacen(pagina, ({ D, E }) => [E.simMin, D.tarifas.finde.tramos[1].precio, D.tarifas.finde.maximo]), [45, 1240, 0]);

  // The weekday chip shows its own rate and leaves the weekend's as edited.
  await pagina.click('[data-accion="tarifa-edit"][data-k="laborable"]');
  assert.equal(await pagina.inputValue('#tarifa-precio-1'), '9,00');
  await pagina.click('[data-accion="tarifa-edit"][data-k="finde"]');
  assert.equal(await pagina.inputValue('#tarifa-precio-1'), '12,40');

  // A real stay of 75 minutes on this Saturday is charged at the new second tier.
  await almacen(pagina, ({ E }) => {
    const d = E.dentro.find(x => x.pulsera === 27);
    d.entrada = Date.now() - 75 * 60000;
    d.consumo = [];
  });
  assert.match(await salida(pagina, 27), /12,40 €/);
  await cerrar();
});

test('salas, paquetes, mesas y premios: altas, campos y bajas con sus reglas', async () => {
  const { pagina, cerrar } = await abrirPagina(env, '/?captura#/ajustes');
  const cat = () => almacen(pagina, ({ CAT }) => ({
    salas: CAT.salas.map(s => [s.nombre, s.color, s.capacidad]),
    paquetes: CAT.paquetes.map(p => [p.id, p.nombre, p.precio]),
    premios: CAT.premios.map(p => [p.nombre, p.puntos]),
    mesas: CAT.mesas,
  }));
  const antes = await cat();

  // A new room at the end with the family colour of its position.
  await pagina.click('[data-accion="cat-nuevo"][data-k="salas"]');
  const n = antes.salas.length + 1;
  const COLORES = ['#ff9a7a', '#9fb3ff', '#7fd1a1', '#f0b85a', '#d9a8ff', '#7fd6e0', '#ffb3c7', '#c9e07f'];
  assert.deepEqual((await cat()).salas.at(-1), [`Sala ${n}`, COLORES[n % 8], 15]);
  assert.equal(await pagina.inputValue(`#aj-salas-${n - 1}-nombre`), `Sala ${n}`);

  // Cells: prices typed with a comma, letters, capped tables, a package rule.
  const celdas = [
    ['#aj-paquetes-0-precio', '12,5', '12,50', ({ CAT }) => CAT.paquetes[0].precio, 1250],
    ['#aj-paquetes-0-precio', 'letras', '0,00', ({ CAT }) => CAT.paquetes[0].precio, 0],
    ['#aj-paquetes-0-fijo', '110', '110,00', ({ CAT }) => CAT.paquetes[0].fijo, 11000],
    ['#aj-paquetes-0-hasta', '0', '', ({ CAT }) => CAT.paquetes[0].hasta, 0],
    ['#aj-cat-mesas', '100', '60', ({ CAT }) => CAT.mesas, 60],
    ['#aj-premios-0-puntos', '150 puntos', '150', ({ CAT }) => CAT.premios[0].puntos, 150],
    [`#aj-salas-${n - 1}-nombre`, '  Sala Cometa ', 'Sala Cometa', ({ CAT }) => CAT.salas.at(-1).nombre, 'Sala Cometa'],
  ];
  for (const [sel, valor, mostrado, leer, guardado] of celdas) {
    await cambiar(pagina, sel, valor);
    assert.equal(await almacen(pagina, leer), guardado, `${sel} «${valor}»`);
    assert.equal(await pagina.inputValue(sel), mostrado, `${sel} muestra`);
  }
  assert.equal(await pagina.getAttribute('#aj-paquetes-0-hasta', 'placeholder'), '—');

  // A package booked by a party still to come stays; another one goes at the second press, and
  // a repaint between the presses cancels the first.
  const usado = await almacen(pagina, ({ E, CAT }) => CAT.paquetes.findIndex(p => E.fiestas.some(f => f.paquete === p.id && !f.cancelada && f.dia >= new Date().toISOString().slice(0, 10))));
  assert.ok(usado >= 0, 'el ejemplo tiene una fiesta que viene');
  const borrarPaquete = i => pagina.click(`[data-accion="cat-borrar"][data-k="paquetes"][data-i="${i}"]`);
  await borrarPaquete(usado);
  assert.match(await aviso(pagina), /^Lo tiene una fiesta del \d\d\/\d\d\/\d{4}: cámbiale el paquete antes de borrarlo$/);
  assert.equal((await cat()).paquetes.length, antes.paquetes.length);
  const libre = await almacen(pagina, ({ E, CAT }) => CAT.paquetes.findIndex(p => !E.fiestas.some(f => f.paquete === p.id)));
  assert.ok(libre >= 0, 'el ejemplo tiene un paquete sin fiestas');
  await borrarPaquete(libre);
  assert.equal(await texto(pagina, `[data-accion="cat-borrar"][data-k="paquetes"][data-i="${libre}"]`), '¿Seguro?');
  await pagina.click('[data-accion="tarifa-edit"][data-k="finde"]');
  assert.equal(await texto(pagina, `[data-accion="cat-borrar"][data-k="paquetes"][data-i="${libre}"]`), 'Borrar');
  await borrarPaquete(libre);
  assert.equal((await cat()).paquetes.length, antes.paquetes.length, 'tras repintar, la primera pulsación no cuenta');
  await borrarPaquete(libre);
  const quitado = antes.paquetes[libre][0];
  assert.deepEqual((await cat()).paquetes.map(p => p[0]).includes(quitado), false);

  // Down to one room and one package: their buttons only say why not.
  await almacen(pagina, ({ CAT, E }) => {
    CAT.salas.splice(1);
    CAT.paquetes.splice(1);
    E.fiestas = [];
  });
  await pagina.click('[data-accion="tarifa-edit"][data-k="finde"]');
  for (const [k, motivo] of [['salas', 'Hace falta al menos una sala'], ['paquetes', 'Hace falta al menos un paquete']]) {
    await pagina.click(`[data-accion="cat-borrar"][data-k="${k}"][data-i="0"]`);
    assert.equal(await aviso(pagina), motivo);
    await pagina.click(`[data-accion="cat-borrar"][data-k="${k}"][data-i="0"]`);
    assert.equal(await almacen(pagina, ({ CAT }, lista) => CAT[lista].length, k), 1, k);
  }
  // Prizes go at once, all of them; a new one comes with 200 points.
  const premios = (await cat()).premios.length;
  for (let i = 0; i < premios; i++) await pagina.click('[data-accion="cat-borrar"][data-k="premios"][data-i="0"]');
  assert.deepEqual((await cat()).premios, []);
  await pagina.click('[data-accion="cat-nuevo"][data-k="premios"]');
  assert.deepEqual((await cat()).premios, [['Premio nuevo', 200]]);
  await cerrar();
});

test('los datos del parque salen en el ticket impreso; aforo vacío guarda 1', async () => {
  const { pagina, cerrar } = await abrirPagina(env, '/?captura#/ajustes');
  await cambiar(pagina, '#aj-parque-nombre', 'Saltimbanquis');
  assert.equal(await textoCuando(pagina, '#lat-nombre', 'Saltimbanquis'), 'Saltimbanquis');
  await cambiar(pagina, '#aj-parque-razon', 'Saltos del Turia S.L.');
  await cambiar(pagina, '#aj-parque-nif', ' B98765432 ');
  await cambiar(pagina, '#aj-parque-aforo', '');
  assert.deepEqual(await almacen(pagina, ({ D }) => [D.parque.nombre, D.parque.razon, D.parque.nif, D.parque.aforo]),
    ['Saltimbanquis', 'Saltos del Turia S.L.', 'B98765432', 1]);
  assert.equal(await pagina.inputValue('#aj-parque-aforo'), '1');

  await salida(pagina, 27);
  await pagina.locator('#panel.abierto [data-accion="cobrar-salida"]').click();
  await pagina.waitForFunction(() => document.querySelector('#panel h2')?.textContent === 'Cobrado');
  const ticket = await texto(pagina, '#panel .ticket-papel');
  assert.match(ticket, /SALTIMBANQUIS/);
  assert.match(ticket, /Saltos del Turia S\.L\./);
  assert.match(ticket, /NIF B98765432/);
  await cerrar();
});

test('un turno de caja no llega a Ajustes ni por menú, ni por tecla, ni por dirección', async () => {
  const { pagina, cerrar } = await abrirPagina(env, '/?captura#/ajustes');
  const apuntar = async (nombre, papel, pin) => {
    await pagina.fill('#equipo-nombre', nombre);
    await pagina.selectOption('#equipo-papel', papel);
    await pagina.fill('#equipo-pin', pin);
    await pagina.click('[data-accion="equipo-nuevo"]');
  };
  await apuntar('Marta', 'duena', '1234');
  await apuntar('Pablo', 'caja', '5678');
  await pagina.click('#tarjeta-turno');
  await pagina.click('.turno-persona:has-text("Pablo")');
  await pagina.keyboard.type('5678');
  assert.equal(await textoCuando(pagina, '#turno-nombre', 'Turno de Pablo'), 'Turno de Pablo');
  await pagina.waitForFunction(() => !document.querySelector('#menu a[data-seccion="ajustes"]'), null, { timeout: 5000 }).catch(() => {});
  const menu = await pagina.$$eval('#menu a .nombre', as => as.map(a => a.textContent));
  assert.equal(menu.includes('Ajustes'), false);
  await pagina.keyboard.press('F8');
  await pagina.evaluate(() => { location.hash = '#/ajustes'; });
  await pagina.waitForTimeout(100);
  assert.notEqual(await texto(pagina, '#vista .cabeza h1'), 'Ajustes');
  assert.equal(await pagina.locator('#vista [data-tarjeta="tarifas"]').count(), 0);
  await cerrar();
});

test('un paquete editado en Ajustes es el que ofrece y cobra una fiesta nueva', async () => {
  const { pagina, cerrar } = await abrirPagina(env, '/?captura#/ajustes');
  // A package no party has yet.
  const i = await almacen(pagina, ({ E, CAT }) => CAT.paquetes.findIndex(p => !E.fiestas.some(f => f.paquete === p.id)));
  assert.ok(i >= 0, 'el ejemplo tiene un paquete sin fiestas');
  await cambiar(pagina, `#aj-paquetes-${i}-nombre`, 'Despegue plus');
  await cambiar(pagina, `#aj-paquetes-${i}-precio`, '14');
  for (const k of ['fijo', 'hasta', 'desde', 'minimo', 'grupo']) await cambiar(pagina, `#aj-paquetes-${i}-${k}`, '');
  const id = await almacen(pagina, ({ CAT }, n) => CAT.paquetes[n].id, i);

  await pagina.evaluate(() => { location.hash = '#/fiestas'; });
  await pagina.click('#vista .cabeza [data-accion="nueva-fiesta"]');
  const boton = `#panel .fi-paquete[data-p="${id}"]`;
  assert.match((await texto(pagina, boton)).replace(/\s+/g, ' '), /^Despegue plus 14,00 €\/niño$/);
  await pagina.click(boton);
  const nombre = pagina.locator('#panel [data-ficha="c0:nombre"]');
  await nombre.pressSequentially('Carla');
  await pagina.locator('#panel [data-ficha="dia"]').fill('2026-03-21');
  await pagina.locator('#panel [data-ficha="inicio"]').fill('09:00');
  await pagina.locator('#panel [data-ficha="fin"]').fill('10:30');
  const ninos = pagina.locator('#panel [data-ficha="ninos"]');
  await ninos.fill('');
  await ninos.pressSequentially('12');
  assert.equal(await texto(pagina, '#panel [data-ficha-total]'), '168,00 €');
  await pagina.click('#panel [data-accion="guardar-fiesta"]');
  await pagina.waitForFunction(() => window.__quelmo.E.fiestas.some(f => f.cumple === 'Carla'), null, { timeout: 5000 }).catch(() => {});
  const fiesta = await almacen(pagina, ({ E }) => E.fiestas.find(f => f.cumple === 'Carla' || f.cumpleaneros?.[0]?.nombre === 'Carla'));
  assert.deepEqual([fiesta?.paquete, fiesta?.ninos], [id, 12]);

  // Now booked by a party to come, the package can't be deleted.
  await pagina.evaluate(() => { location.hash = '#/ajustes'; });
  await pagina.click(`[data-accion="cat-borrar"][data-k="paquetes"][data-i="${i}"]`);
  assert.match(await aviso(pagina), /^Lo tiene una fiesta del 21\/03\/2026/);
  assert.equal(await almacen(pagina, ({ CAT }, n) => CAT.paquetes[n].nombre, i), 'Despegue plus');
  await cerrar();
});

test('el papel elegido en «Equipo» se lee entero en cualquier ancho de la pantalla', async () => {
  const { pagina, cerrar } = await abrirPagina(env, '/?captura#/ajustes', { viewport: { width: 1440, height: 900 } });
  // Widths where Settings shows two columns (the staff card is narrow) and one.
  for (const ancho of [1440, 1600, 1280]) {
    await pagina.setViewportSize({ width: ancho, height: 900 });
    await pagina.waitForSelector('#equipo-papel');
    const [texto, cabe] = await pagina.evaluate(async () => {
      await document.fonts.ready;
      const s = document.getElementById('equipo-papel');
      const cs = getComputedStyle(s);
      const lienzo = document.createElement('canvas').getContext('2d');
      lienzo.font = `${cs.fontWeight} ${cs.fontSize} ${cs.fontFamily}`;
      const ancho = Math.max(...[...s.options].map(o => lienzo.measureText(o.text).width));
      // the text, its padding and the choice's arrow
      return [s.selectedOptions[0].text, s.clientWidth >= ancho + parseFloat(cs.paddingLeft) + parseFloat(cs.paddingRight) + 16];
    });
    assert.equal(texto, 'Dueña o encargado');
    assert.equal(cabe, true, `a ${ancho} px el papel no sale cortado`);
  }
  await cerrar();
});
