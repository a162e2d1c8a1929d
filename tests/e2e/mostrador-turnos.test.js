// Staff and shifts in Chromium against the real server, in example mode: the staff card in
// Settings with its refusals, the shift overlay with its pad and the keyboard, and what a role
// changes (the menu, the function keys, the landing section, taking money).
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { entorno, abrirPagina, SABADO, texto, aviso } from './entorno.js';

let env;
before(async () => {
  env = await entorno();
});
after(async () => {
  await env?.cerrar();
});

const CLAVE_TURNO = 'quelmo-play:turno:ejemplo';

const abrir = (ruta = '/?captura#/ajustes') => abrirPagina(env, ruta);

const equipo = pagina => pagina.evaluate(() => window.__quelmo.E.equipo.map(m => [m.nombre, m.papel]));
const capaVisible = pagina => pagina.evaluate(() => !document.getElementById('capa-turno').hidden);
const menu = pagina => pagina.$$eval('#menu a .nombre', as => as.map(a => a.textContent));
// The menu once the shift's sections are on it: the change of screen that follows a shift
// repaints it after the event that carries the new route, so it is waited for, then read.
async function menuDelTurno(pagina, esperado) {
  await pagina.waitForFunction(e => JSON.stringify([...document.querySelectorAll('#menu a .nombre')].map(a => a.textContent)) === e,
    JSON.stringify(esperado), { timeout: 5000 }).catch(() => {});
  return menu(pagina);
}

// Fills the staff card and presses "Añadir al equipo".
async function apuntar(pagina, nombre, papel, pin) {
  await pagina.fill('#equipo-nombre', nombre);
  await pagina.selectOption('#equipo-papel', papel);
  await pagina.fill('#equipo-pin', pin);
  await pagina.click('[data-accion="equipo-nuevo"]');
}

// Opens the overlay from the side bar, chooses the person and types the PIN on the keyboard.
async function entrarComo(pagina, nombre, pin) {
  await pagina.click('#tarjeta-turno');
  assert.equal(await capaVisible(pagina), true);
  await pagina.click(`.turno-persona:has-text("${nombre}")`);
  await pagina.keyboard.type(pin);
}

test('la tarjeta de equipo: rechazos, la primera dueña abre turno sin PIN, y no se queda sin dueña', async () => {
  const { pagina, cerrar } = await abrir();
  assert.match(await texto(pagina, '[data-tarjeta="equipo"]'), /Ahora el programa lo usa todo el mundo con la cuenta del parque/);
  assert.deepEqual(await pagina.$$eval('#equipo-papel option', os => os.map(o => o.textContent)),
    ['Dueña o encargado', 'Caja', 'Monitor', 'Cocina']);

  const rechazos = [
    ['', 'duena', '1234', 'Falta el nombre'],
    ['Marta', 'duena', '123', 'El PIN tiene que ser de 4 cifras'],
    ['Marta', 'duena', '12a4', 'El PIN tiene que ser de 4 cifras'],
    ['Marta', 'duena', '12 4', 'El PIN tiene que ser de 4 cifras'],
    ['Pablo', 'monitor', '5678', 'El primero tiene que ser «Dueña o encargado» (para poder entrar en Ajustes)'],
  ];
  for (const [nombre, papel, pin, esperado] of rechazos) {
    await apuntar(pagina, nombre, papel, pin);
    assert.equal(await aviso(pagina), esperado, `${nombre} ${pin}`);
    assert.deepEqual(await equipo(pagina), [], esperado);
  }

  await apuntar(pagina, ' Marta ', 'duena', '1234');
  assert.equal(await aviso(pagina), 'Marta ya está en el equipo');
  assert.equal(await capaVisible(pagina), false, 'la primera persona entra sin PIN');
  assert.equal(await texto(pagina, '#turno-nombre'), 'Turno de Marta');
  assert.equal(await texto(pagina, '#turno-detalle'), 'Dueña o encargado · cambiar de turno');
  assert.match(await texto(pagina, '.equipo-fila'), /Marta\s*en turno/);
  const [marta, clave] = await pagina.evaluate(k => [window.__quelmo.E.equipo[0], localStorage.getItem(k)], CLAVE_TURNO);
  assert.match(marta.id, /^e[0-9a-z]+$/);
  assert.equal(clave, marta.id, 'el turno queda en la clave del equipo');
  assert.notEqual(marta.pin, '1234', 'el PIN no se guarda, solo su huella');
  assert.equal(await pagina.inputValue('#equipo-nombre'), '', 'el formulario vuelve vacío');

  await apuntar(pagina, 'Pablo', 'caja', '5678');
  assert.deepEqual(await equipo(pagina), [['Marta', 'duena'], ['Pablo', 'caja']]);
  await pagina.click('[data-accion="equipo-borrar"][data-id="' + marta.id + '"]');
  assert.equal(await aviso(pagina), 'Tiene que quedar alguien con papel «Dueña o encargado»');
  assert.deepEqual(await equipo(pagina), [['Marta', 'duena'], ['Pablo', 'caja']]);

  // The member on shift removed: the shift passes to the first remaining one.
  await apuntar(pagina, 'Lola', 'duena', '1111');
  await pagina.click('[data-accion="equipo-borrar"][data-id="' + marta.id + '"]');
  assert.deepEqual(await equipo(pagina), [['Pablo', 'caja'], ['Lola', 'duena']]);
  assert.equal(await texto(pagina, '#turno-nombre'), 'Turno de Pablo');
  await cerrar();
});

test('turno de monitor: PIN incorrecto y luego correcto; ve «Tu turno no cobra» y no cobra de ninguna manera', async () => {
  const { pagina, cerrar } = await abrir();
  await apuntar(pagina, 'Marta', 'duena', '1234');
  await apuntar(pagina, 'Pablo', 'monitor', '5678');

  await pagina.click('#tarjeta-turno');
  assert.equal(await texto(pagina, '.turno-titulo'), '¿Quién está en la caja?');
  assert.equal(await texto(pagina, '.turno-pista'), 'Toca tu nombre y escribe tu PIN.');
  assert.equal(await texto(pagina, '#turno-nombre'), 'Sesión abierta');
  // Keys do nothing before a person is chosen, and section keys nothing at all.
  await pagina.keyboard.type('5678');
  await pagina.keyboard.press('F2');
  assert.equal(await pagina.evaluate(() => location.hash), '#/ajustes');
  await pagina.click('.turno-persona:has-text("Pablo")');
  assert.equal(await pagina.locator('.turno-persona[aria-pressed="true"]').innerText().then(t => t.split('\n')[1]), 'Pablo');
  await pagina.keyboard.press('Backspace');
  await pagina.keyboard.type('567');
  assert.equal(await pagina.locator('.turno-puntos i.lleno').count(), 3);
  await pagina.keyboard.type('9');
  assert.equal(await texto(pagina, '.turno-error'), 'PIN incorrecto');
  assert.equal(await pagina.locator('.turno-puntos i.lleno').count(), 0, 'los cuatro puntos se vacían');
  assert.equal(await capaVisible(pagina), true);

  // The pad works too: 5 6 7 8 with the pointer.
  for (const k of '5678') await pagina.click(`.turno-tecla[data-k="${k}"]`);
  assert.equal(await capaVisible(pagina), false);
  assert.equal(await aviso(pagina), 'Turno de Pablo');
  assert.equal(await texto(pagina, '#turno-detalle'), 'Monitor · cambiar de turno');
  assert.deepEqual(await menuDelTurno(pagina, ['Hoy', 'Mostrador', 'Entradas', 'Fiestas', 'Familias']), ['Hoy', 'Mostrador', 'Entradas', 'Fiestas', 'Familias']);
  assert.equal(await pagina.evaluate(() => location.hash), '#/hoy', 'Ajustes no es suyo: a su primera sección');

  await pagina.keyboard.press('F2');
  await pagina.waitForFunction(() => location.hash === '#/entradas');
  await pagina.click('.pulsera-tarjeta[data-p="41"]');
  assert.equal(await pagina.locator('#panel [data-accion="cobrar-salida"]').count(), 0);
  assert.equal((await texto(pagina, '#panel .pago-sin-cobrar')).replace(/\s+/g, ' '), 'Tu turno no cobra Avisa a caja para que cobre.');
  // Reached another way, the charge still records nothing.
  await pagina.evaluate(() => {
    document.querySelector('#panel .panel-cuerpo').insertAdjacentHTML('beforeend', '<button id="colado" data-accion="cobrar-salida">x</button>');
  });
  await pagina.click('#colado');
  assert.equal(await pagina.evaluate(() => window.__quelmo.E.ventas.length), 0);
  assert.ok(await pagina.evaluate(() => window.__quelmo.E.dentro.some(d => d.pulsera === 41)), 'Hugo sigue dentro');
  await cerrar();
});

test('turno de cocina: aterriza en Cocina, su menú es solo Cocina y las teclas F de otras secciones no hacen nada', async () => {
  const { pagina, contexto, cerrar } = await abrir();
  await apuntar(pagina, 'Marta', 'duena', '1234');
  await apuntar(pagina, 'Rosa', 'cocina', '2468');
  await pagina.keyboard.press('F1');
  await pagina.waitForFunction(() => location.hash === '#/hoy');
  await entrarComo(pagina, 'Rosa', '2468');
  await pagina.waitForFunction(() => location.hash === '#/cocina');
  // The address changes before the repaint lands: wait for the kitchen's heading itself.
  await pagina.waitForFunction(() => document.querySelector('#vista .cabeza h1')?.textContent === 'Cocina');
  assert.deepEqual(await menuDelTurno(pagina, ['Cocina']), ['Cocina']);
  for (const tecla of ['F1', 'F2', 'F4', 'F8', 'F10']) {
    await pagina.keyboard.press(tecla);
    assert.equal(await pagina.evaluate(() => location.hash), '#/cocina', tecla);
  }
  // An address of another section paints the kitchen.
  await pagina.evaluate(() => { location.hash = '#/caja'; });
  await pagina.waitForFunction(() => document.querySelector('#vista .cabeza h1')?.textContent === 'Cocina');

  // The shift is this device's: it comes back after a reload, with no PIN asked.
  const otra = await contexto.newPage();
  await otra.goto(env.url + '/?captura#/hoy');
  await otra.waitForFunction(() => !!window.__quelmo && document.querySelector('#vista .cabeza h1')?.textContent === 'Cocina');
  assert.equal(await capaVisible(otra), false);
  assert.equal(await texto(otra, '#turno-nombre'), 'Turno de Rosa');

  // A change of shift closes it here and the overlay comes back at the next start.
  await pagina.click('#tarjeta-turno');
  assert.equal(await pagina.evaluate(k => localStorage.getItem(k), CLAVE_TURNO), null);
  await otra.reload();
  await otra.waitForFunction(() => !!window.__quelmo && !document.getElementById('capa-turno').hidden);
  await otra.close();
  await cerrar();
});
