// Camps and workshops in Chromium against the real server: a camp made in the editor with its
// checks, two children enrolled (one picked from a family, paying part now), a payment on account
// with its refusal, the attendance list, a drop and a camp removal that each need a second
// press, and in the cloud a second device that sees the camp and its enrolment, and two desks
// offline enrolling a child each in the same camp.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { entorno, abrirPagina, texto, aviso, CLAVE_DATOS } from './entorno.js';
import { cuentaNueva, dispositivo, hecho, alDia } from './nube-comun.js';

let env;
before(async () => {
  env = await entorno();
});
after(async () => {
  await env?.cerrar();
});

const estado = (pagina, fn) => pagina.evaluate(`(${fn})(window.__quelmo.E)`);
const inscritos = pagina => pagina.$$eval('#panel .camp-inscrito', fs => fs.map(f => [
  f.querySelector('.fila-textos b').textContent,
  f.querySelector('.pastilla')?.textContent ?? '',
]));

// A panel that puts the focus in its first field a moment after opening: filling other fields
// before that moment would race with it.
async function abrirConFoco(pagina, sel, campo) {
  await pagina.click(sel);
  await pagina.waitForFunction(id => document.activeElement?.id === id, campo);
}

// A camp through the editor: the tab, "Nuevo", the fields, "Guardar". A new camp meets Monday to
// Friday; its first day's weekday is pressed too, so that a camp of one day starting today has a
// day of activity whatever day the test runs.
async function crearCamp(pagina, { nombre, inicio, fin, precio, plazas }) {
  await abrirConFoco(pagina, '#vista [data-accion="camp-nuevo"]', 'camp-nombre');
  await pagina.fill('#camp-nombre', nombre);
  await pagina.fill('#camp-inicio', inicio);
  await pagina.fill('#camp-fin', fin);
  await pagina.fill('#camp-precio', precio);
  await pagina.fill('#camp-plazas', plazas);
  const dia = new Date(`${inicio}T12:00:00Z`).getUTCDay() || 7;
  const boton = pagina.locator(`#panel [data-accion="camp-dia"][data-d="${dia}"]`);
  if (await boton.getAttribute('aria-pressed') !== 'true') await boton.click();
  await pagina.click('#panel [data-accion="camp-guardar"]');
  await pagina.waitForSelector('#panel [data-camp]');
}

test('un campamento: dos niños inscritos, uno pagado en parte y al día, la lista del primer día y las bajas con segunda pulsación', async () => {
  const { pagina, cerrar } = await abrirPagina(env, '/?captura#/fiestas');
  await pagina.click('#vista [data-accion="fiestas-tab"][data-t="campamentos"]');
  assert.equal(await texto(pagina, '#vista .cabeza h1'), 'Campamentos y talleres');
  // The example: a workshop meeting every day this week and the Christmas camp.
  assert.equal(await texto(pagina, '#vista .cabeza p'), '2 en marcha o por venir');
  assert.match(await texto(pagina, '#vista .camp-tarjeta'), /^Taller\s+Hoy\s+Taller de ciencia loca\s+9 mar – 22 mar · L M X J V S D · 17:30 – 19:00/);
  assert.match(await texto(pagina, '#vista .camp-tarjeta'), /Hoy: 0 de 3 han venido$/);

  // The editor's checks come as notices and store nothing.
  await abrirConFoco(pagina, '#vista [data-accion="camp-nuevo"]', 'camp-nombre');
  assert.equal(await texto(pagina, '#panel h2'), 'Nuevo campamento o taller');
  const checks = [
    [['', '2026-03-30', '2026-04-03', '95', '2'], 'Ponle un nombre'],
    [['Semana Santa', '2026-04-03', '2026-03-30', '95', '2'], 'La fecha de fin es antes que la de inicio'],
    [['Semana Santa', '2026-04-04', '2026-04-05', '95', '2'], 'Con esos días de la semana no hay ningún día de actividad'],
    [['Semana Santa', '2026-03-30', '2026-04-03', '95', 'nada'], '¿Cuántas plazas hay?'],
  ];
  for (const [[nombre, inicio, fin, precio, plazas], motivo] of checks) {
    await pagina.fill('#camp-nombre', nombre);
    await pagina.fill('#camp-inicio', inicio);
    await pagina.fill('#camp-fin', fin);
    await pagina.fill('#camp-precio', precio);
    await pagina.fill('#camp-plazas', plazas);
    await pagina.click('#panel [data-accion="camp-guardar"]');
    assert.equal(await aviso(pagina), motivo);
    assert.equal(await estado(pagina, E => E.campamentos.length), 2, motivo);
  }
  // Wednesday off: four activity dates from Monday 30 March to Friday 3 April.
  await pagina.click('#panel [data-accion="camp-dia"][data-d="3"]');
  await pagina.fill('#camp-plazas', '2');
  await pagina.click('#panel [data-accion="camp-guardar"]');
  assert.equal(await aviso(pagina), 'Guardado');
  assert.equal(await texto(pagina, '#panel h2'), 'Semana Santa');
  assert.equal(await texto(pagina, '#panel .panel-cab p'), 'Campamento · 30 mar – 3 abr · 4 días · 9:00 – 14:00');
  const camp = await estado(pagina, E => E.campamentos.at(-1));
  assert.deepEqual([camp.dias, camp.precio, camp.plazas, camp.tipo], [[1, 2, 4, 5], 9500, 2, 'campamento']);
  assert.match(camp.id, /^k\d+$/);

  // Lucía from her family's file pays 30 € now by Bizum.
  await abrirConFoco(pagina, '#panel [data-accion="camp-inscribir"]', 'ci-nino');
  assert.equal(await texto(pagina, '#panel .panel-cab p'), '95,00 € · quedan 2 plazas');
  assert.equal(await pagina.inputValue('#ci-paga'), '95');
  await pagina.selectOption('#ci-familia', { label: 'Lucía · Laura Martínez Soler' });
  const campos = await Promise.all(['#ci-nino', '#ci-edad', '#ci-tutor', '#ci-tel', '#ci-alergia'].map(s => pagina.inputValue(s)));
  assert.deepEqual(campos, ['Lucía', '6', 'Laura Martínez Soler', '612 345 781', 'Frutos secos']);
  await pagina.fill('#ci-paga', '96');
  await pagina.click('#panel [data-accion="camp-inscribir-ya"]');
  assert.equal(await aviso(pagina), 'El precio es 95,00 €');
  await pagina.fill('#ci-paga', '30');
  await pagina.click('#panel [data-accion="pc-metodo"][data-m="bizum"]');
  await pagina.click('#panel [data-accion="camp-inscribir-ya"]');
  assert.equal(await aviso(pagina), 'Lucía inscrito · 30,00 € cobrados');
  const venta = await estado(pagina, E => E.ventas.at(-1));
  assert.deepEqual([venta.total, venta.metodo, venta.modulo, venta.quien, venta.cajero], [3000, 'bizum', 'Campamentos', 'Semana Santa · Lucía', 'Marta']);

  // Leo with no family file, nothing paid now: the camp is full.
  await abrirConFoco(pagina, '#panel [data-accion="camp-inscribir"]', 'ci-nino');
  await pagina.click('#panel [data-accion="camp-inscribir-ya"]');
  assert.equal(await aviso(pagina), 'Falta el nombre del niño');
  await pagina.fill('#ci-nino', 'Leo');
  await pagina.fill('#ci-paga', '');
  await pagina.click('#panel [data-accion="camp-inscribir-ya"]');
  assert.equal(await aviso(pagina), 'Leo inscrito');
  assert.deepEqual(await inscritos(pagina), [['Lucía, 6 años', 'Cobrar 65,00 €'], ['Leo', 'Cobrar 95,00 €']]);
  assert.equal(await texto(pagina, '#panel .camp-panel .boton.acento'), 'Completo');
  assert.equal(await pagina.locator('#panel .camp-panel .boton.acento').isDisabled(), true);
  const [lucia, leo] = await estado(pagina, E => E.campamentos.at(-1).inscritos);
  assert.deepEqual([lucia.familia, lucia.pagado, lucia.pagos.map(p => [p.metodo, p.importe, p.quien, p.en === venta.hora])],
    ['f1', 3000, [['bizum', 3000, 'Marta', true]]]);
  assert.deepEqual([leo.familia, leo.pagado, leo.pagos, leo.edad], [null, 0, [], 0]);

  // Lucía's payment on account: 70 € refused, 65 € paid.
  await abrirConFoco(pagina, '#panel [data-accion="camp-cobrar"]', 'cc-importe');
  assert.equal(await texto(pagina, '#panel h2'), 'Cobrar · Lucía');
  assert.equal(await texto(pagina, '#panel .panel-cab p'), 'Semana Santa · faltan 65,00 €');
  await pagina.fill('#cc-importe', '70');
  await pagina.click('#panel [data-accion="camp-cobrar-ya"]');
  assert.equal(await aviso(pagina), 'Solo faltan 65,00 €');
  await pagina.fill('#cc-importe', '65');
  await pagina.click('#panel [data-accion="camp-cobrar-ya"]');
  assert.equal(await aviso(pagina), '65,00 € cobrados');
  assert.deepEqual(await inscritos(pagina), [['Lucía, 6 años', 'Pagado'], ['Leo', 'Cobrar 95,00 €']]);
  assert.deepEqual(await estado(pagina, E => E.ventas.map(v => [v.total, v.metodo, v.modulo])), [[3000, 'bizum', 'Campamentos'], [6500, 'efectivo', 'Campamentos']]);

  // The camp starts next week: the list opens on its first day.
  await pagina.click('#panel [data-accion="camp-lista"]');
  assert.equal(await texto(pagina, '#panel .panel-cab p'), 'lunes, 30 de marzo · 0 de 2');
  assert.deepEqual(await pagina.$$eval('#panel .camp-dia-lista', bs => bs.map(b => `${b.innerText.replace(/\s+/g, '')}${b.getAttribute('aria-pressed') === 'true' ? '*' : ''}`)),
    ['30L*', '31M', '2J', '3V']);
  assert.match(await texto(pagina, '#panel .camp-marca'), /Lucía\s+Frutos secos/);
  assert.match(await texto(pagina, '#panel .camp-marca:nth-child(2)'), /Leo\s+Debe 95,00 €/);
  await pagina.click('#panel .camp-marca[data-i="' + lucia.id + '"]');
  assert.equal(await texto(pagina, '#panel .panel-cab p'), 'lunes, 30 de marzo · 1 de 2');
  await pagina.click('#panel [data-accion="lista-dia"][data-d="2026-04-02"]');
  assert.equal(await texto(pagina, '#panel .panel-cab p'), 'jueves, 2 de abril · 0 de 2');
  await pagina.click('#panel .camp-marca[data-i="' + leo.id + '"]');
  await pagina.click('#panel .camp-marca[data-i="' + leo.id + '"]');
  await pagina.click('#panel .camp-marca[data-i="' + lucia.id + '"]');
  assert.deepEqual(await estado(pagina, E => E.campamentos.at(-1).inscritos.map(i => i.asistencia)),
    [{ '2026-03-30': true, '2026-04-02': true }, {}]);
  const guardado = await pagina.evaluate(k => JSON.parse(localStorage.getItem(k)).campamentos.at(-1).inscritos[0].asistencia, CLAVE_DATOS);
  assert.deepEqual(guardado, { '2026-03-30': true, '2026-04-02': true }, 'la lista queda en la foto del día');

  // Dropping Leo: the first press only arms the button.
  await pagina.click('#panel [data-accion="camp"]');
  const baja = pagina.locator(`#panel [data-accion="camp-baja"][data-i="${leo.id}"]`);
  await baja.click();
  assert.equal(await baja.innerText(), 'Pulsa otra vez para dar de baja a Leo');
  assert.equal(await estado(pagina, E => E.campamentos.at(-1).inscritos.filter(i => i.baja).length), 0);
  await baja.click();
  assert.equal(await aviso(pagina), 'Leo dado de baja. Si pagó, devuélvelo desde Caja.');
  assert.deepEqual(await inscritos(pagina), [['Lucía, 6 años', 'Pagado']]);
  assert.equal(await texto(pagina, '#panel .camp-panel .boton.acento'), 'Inscribir');
  // Places below the active enrolments are refused; the dropped one doesn't count.
  await pagina.click('#panel [data-accion="camp-editar"]');
  await pagina.fill('#camp-plazas', '0');
  await pagina.click('#panel [data-accion="camp-guardar"]');
  assert.equal(await aviso(pagina), '¿Cuántas plazas hay?');
  await pagina.fill('#camp-plazas', '1');
  await pagina.click('#panel [data-accion="camp-guardar"]');
  assert.equal(await aviso(pagina), 'Guardado');
  assert.equal(await texto(pagina, '#vista .cabeza p'), '3 en marcha o por venir');
  // Sorted by start: between the workshop of this week and the Christmas camp.
  assert.deepEqual(await pagina.$$eval('#vista .camp-tarjeta', ts => ts.map(t => t.dataset.id)), ['k1', camp.id, 'k2']);
  assert.match(await texto(pagina, `#vista .camp-tarjeta[data-id="${camp.id}"]`), /1 de 1 plazas[\s\S]*Precio\s+95,00 €\s+Cobrado\s+95,00 €\s+Falta\s+Nada/);

  // Removing the camp: armed first, gone on the second press; its sales stay.
  const borrar = pagina.locator('#panel [data-accion="camp-borrar"]');
  await borrar.click();
  assert.equal(await borrar.innerText(), 'Pulsa otra vez para borrarlo');
  assert.equal(await estado(pagina, E => E.campamentos.length), 3);
  await borrar.click();
  assert.equal(await aviso(pagina), 'Semana Santa borrado');
  assert.equal(await estado(pagina, E => E.campamentos.length), 2);
  assert.equal(await texto(pagina, '#vista .cabeza p'), '2 en marcha o por venir');
  assert.equal(await estado(pagina, E => E.ventas.length), 2);

  // Back to the birthday tab.
  await pagina.click('#vista [data-accion="fiestas-tab"][data-t="cumples"]');
  assert.equal(await texto(pagina, '#vista .cabeza h1'), 'Fiestas');
  await cerrar();
});

test('en la nube: el campamento y su inscripción llegan al otro equipo, y dos inscripciones sin red en dos equipos cuentan las dos', async () => {
  const cuenta = await cuentaNueva(env.url);
  const a = await dispositivo(env, cuenta, '/#/fiestas');
  const b = await dispositivo(env, cuenta, '/#/fiestas');
  try {
    for (const d of [a, b]) await d.pagina.click('#vista [data-accion="fiestas-tab"][data-t="campamentos"]');
    assert.equal(await b.pagina.locator('#vista .camp-tarjeta').count(), 0);
    const hoy = await a.pagina.evaluate(() => import('/js/campamentos.js').then(m => m.hoyLocal()));
    await crearCamp(a.pagina, { nombre: 'Taller de cerámica', inicio: hoy, fin: hoy, precio: '40', plazas: '8' });
    await abrirConFoco(a.pagina, '#panel [data-accion="camp-inscribir"]', 'ci-nino');
    await a.pagina.fill('#ci-nino', 'Vera');
    await a.pagina.fill('#ci-paga', '10');
    await a.pagina.click('#panel [data-accion="camp-inscribir-ya"]');
    await alDia(a.pagina);
    await hecho(b.pagina, () => document.querySelectorAll('#vista .camp-tarjeta').length === 1);
    assert.match(await texto(b.pagina, '#vista .camp-tarjeta'), /Taller de cerámica[\s\S]*1 de 8 plazas[\s\S]*Cobrado\s+10,00 €\s+Falta\s+30,00 €/);
    // B takes the rest; A hears it, on the card and in the camp open in its panel.
    await a.pagina.click('#vista .camp-tarjeta');
    await b.pagina.click('#vista .camp-tarjeta');
    await b.pagina.click('#panel [data-accion="camp-cobrar"]');
    await b.pagina.click('#panel [data-accion="camp-cobrar-ya"]');
    assert.equal(await aviso(b.pagina), '30,00 € cobrados');
    await alDia(b.pagina);
    await hecho(a.pagina, () => /Falta\s+Nada/.test(document.querySelector('#vista .camp-tarjeta')?.innerText ?? ''));
    await hecho(a.pagina, () => document.querySelector('#panel .camp-inscrito .pastilla')?.textContent === 'Pagado');
    const pagos = await a.pagina.evaluate(async () => (await import('/js/estado.js')).E.campamentos[0].inscritos[0].pagos.map(p => p.importe));
    assert.deepEqual(pagos, [1000, 3000]);

    // Both desks offline enrol a child each in the same camp: back online, both are enrolled.
    for (const [d, nino] of [[a, 'Hugo'], [b, 'Noa']]) {
      await d.contexto.setOffline(true);
      await abrirConFoco(d.pagina, '#panel [data-accion="camp-inscribir"]', 'ci-nino');
      await d.pagina.fill('#ci-nino', nino);
      await d.pagina.fill('#ci-paga', '');
      await d.pagina.click('#panel [data-accion="camp-inscribir-ya"]');
      assert.equal(await aviso(d.pagina), `${nino} inscrito`);
    }
    for (const d of [a, b]) await d.contexto.setOffline(false);
    for (const d of [a, b]) {
      await alDia(d.pagina);
      await hecho(d.pagina, () => document.querySelectorAll('#panel .camp-inscrito').length === 3);
      const ninos = await d.pagina.evaluate(async () => (await import('/js/estado.js')).E.campamentos[0].inscritos.map(i => i.nino));
      assert.deepEqual(ninos.slice(0, 1).concat(ninos.slice(1).sort()), ['Vera', 'Hugo', 'Noa']);
    }
  } finally {
    await a.contexto.close();
    await b.contexto.close();
  }
});

test('ningún control muerto en la pestaña de campamentos ni en sus paneles', async () => {
  const { pagina, cerrar } = await abrirPagina(env, '/?captura#/fiestas');
  const muertos = new Set();
  const vistos = new Set();
  const mirar = async () => {
    const r = await pagina.evaluate(async () => {
      const app = await import('/js/app.js');
      // Whatever the page loads after its first screen: the dispatcher waits for it as well.
      await app.cargarTodo();
      const todos = [];
      const sinDueno = [];
      for (const el of document.querySelectorAll('#vista [data-accion], #vista [data-elige], #panel [data-accion], #panel [data-elige]')) {
        if (!el.checkVisibility()) continue;
        const que = el.dataset.accion ? `data-accion="${el.dataset.accion}"` : `data-elige="${el.dataset.elige}"`;
        todos.push(que);
        const vivo = el.dataset.accion ? app.accionDe(el) : app.reglaDe(app.ELECCION, el);
        if (!vivo) sinDueno.push(que);
      }
      return { todos, sinDueno };
    });
    r.todos.forEach(t => vistos.add(t));
    r.sinDueno.forEach(t => muertos.add(t));
  };
  await pagina.click('#vista [data-accion="fiestas-tab"][data-t="campamentos"]');
  await mirar();
  for (const [abrir, volver] of [
    ['#vista .camp-tarjeta', null],
    ['#panel [data-accion="camp-inscribir"]', '#panel [data-accion="camp"]'],
    ['#panel [data-accion="camp-cobrar"]', '#panel [data-accion="camp"]'],
    ['#panel [data-accion="camp-lista"]', '#panel [data-accion="camp"]'],
    ['#panel [data-accion="camp-editar"]', '#panel [data-accion="cerrar-panel"]'],
    ['#vista [data-accion="camp-nuevo"]', null],
  ]) {
    await pagina.click(abrir);
    await mirar();
    if (volver) await pagina.click(volver);
  }
  assert.deepEqual([...muertos], [], 'controles que nadie atiende');
  for (const clave of ['fiestas-tab', 'camp-nuevo', 'camp', 'camp-inscribir', 'camp-inscribir-ya', 'pc-metodo', 'camp-cobrar', 'camp-cobrar-ya',
    'camp-baja', 'camp-borrar', 'camp-editar', 'camp-lista', 'lista-dia', 'lista-marca', 'camp-tipo', 'camp-dia', 'camp-guardar']) {
    assert.ok(vistos.has(`data-accion="${clave}"`), `el recorrido llega a ${clave}`);
  }
  assert.ok(vistos.has('data-elige="familia-campamento"'));
  await cerrar();
});

test('un turno que no cobra inscribe sin cobrar nada y no cobra a cuenta', async () => {
  const { pagina, cerrar } = await abrirPagina(env, '/?captura#/fiestas');
  await pagina.evaluate(() => {
    const q = window.__quelmo;
    q.E.equipo = [{ id: 'm1', nombre: 'Pau', papel: 'monitor', pin: 'x' }];
    q.E.turno = 'm1';
    q.E.fiestasTab = 'campamentos';
    q.repintar();
  });
  const ventas = () => pagina.evaluate(() => window.__quelmo.E.ventas.length);
  await pagina.click('#vista .camp-tarjeta[data-id="k1"]');
  await abrirConFoco(pagina, '#panel [data-accion="camp-inscribir"]', 'ci-nino');
  assert.equal(await texto(pagina, '#panel .pago-sin-cobrar'), 'Tu turno no cobra\nAvisa a caja para que cobre.');
  assert.equal(await pagina.locator('#ci-paga').count(), 0);
  await pagina.fill('#ci-nino', 'Gael');
  await pagina.click('#panel [data-accion="camp-inscribir-ya"]');
  assert.equal(await aviso(pagina), 'Gael inscrito');
  assert.equal(await ventas(), 0);
  await pagina.click('#panel .camp-inscrito:last-child [data-accion="camp-cobrar"]');
  assert.equal(await texto(pagina, '#panel .pago-sin-cobrar'), 'Tu turno no cobra\nAvisa a caja para que cobre.');
  assert.equal(await pagina.locator('#panel [data-accion="camp-cobrar-ya"]').count(), 0);
  // Nor through the action called by hand with an amount written in.
  await pagina.evaluate(async () => {
    const { ACCIONES } = await import('/js/app.js');
    const { E } = window.__quelmo;
    const campo = Object.assign(document.createElement('input'), { id: 'cc-importe', value: '10' });
    document.getElementById('panel').append(campo);
    const c = E.campamentos.find(x => x.id === 'k1');
    ACCIONES['camp-cobrar-ya']({ id: 'k1', i: c.inscritos.at(-1).id });
  });
  assert.equal(await ventas(), 0);
  await cerrar();
});
