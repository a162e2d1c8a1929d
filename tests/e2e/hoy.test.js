// The Today and Counter screens in Chromium against the real server, in example mode on a
// Saturday at 17:00 (the weekend rate), with the children inside, today's sales and the parties
// replaced by known ones: the price-step alert and its WhatsApp, the payment reminders, the four
// figures, the rooms' time line, takings by hour, the coming birthdays, the greeting around
// 14:00, and the counter's order of urgency, its party button and today's camps.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { entorno, abrirPagina, SABADO, MINUTO, texto, aviso } from './entorno.js';

let env;
before(async () => {
  env = await entorno();
});
after(async () => {
  await env?.cerrar();
});

const abrir = (ruta, opciones = {}) => abrirPagina(env, `/?captura${ruta}`, { reloj: SABADO - 10 * MINUTO, pausa: SABADO, ...opciones });
const textos = (pagina, sel) => pagina.$$eval(sel, es => es.map(e => e.innerText.replace(/\s+/g, ' ').trim()));

// The day: five children inside (wristband, family, child, minutes inside, WhatsApp switch),
// two sales today, two parties today (one finished), three in the coming days, and two coming
// birthdays (25 and 31 days away) plus one today of a child with no age.
async function ponerDia(pagina) {
  await pagina.evaluate(([ahora, minuto]) => {
    const { E, D, CAT, repintar } = window.__quelmo;
    const dentro = [[11, 'f5', 'Leo', 140, true], [8, 'f4', 'Daniel', 130, false], [10, 'f3', 'Martina', 119, true],
      [7, 'f2', 'Hugo', 59, true], [9, 'f1', 'Lucía', 10, true]];
    E.dentro = dentro.map(([pulsera, familia, nino, m, avisoWa]) => ({ id: `e${pulsera}`, pulsera, familia, nino, entrada: ahora - m * minuto, consumo: [], avisoWa }));
    const hoy = new Date(ahora);
    const a = h => new Date(hoy.getFullYear(), hoy.getMonth(), hoy.getDate(), h, 30).getTime();
    E.ventas = [{ id: 'v1', hora: a(9), total: 1000, metodo: 'efectivo', modulo: 'Entradas' },
      { id: 'v2', hora: a(16), total: 2500, metodo: 'tarjeta', modulo: 'Cafetería' }];
    E.cierres = [];
    CAT.paquetes.push({ id: 'pt', nombre: 'Prueba', precio: 1000 });
    const fiesta = (id, dia, cumple, extra) => ({ id, dia, cumple, paquete: 'pt', sala: 's1', ninos: 5, pagado: 0, ...extra });
    E.fiestas = [
      fiesta('h1', '2026-03-14', 'Vera', { inicio: '11:00', fin: '13:00', ninos: 8, edad: 5, terminada: true, sala: 's2' }),
      fiesta('h2', '2026-03-14', 'Bruno', { inicio: '17:30', fin: '19:30', ninos: 12, edad: 7 }),
      fiesta('h3', '2026-03-14', 'Anulada', { inicio: '12:00', fin: '14:00', cancelada: true }),
      fiesta('m1', '2026-03-15', 'Iris', { ninos: 10, pagado: 3000 }),
      fiesta('m2', '2026-03-16', 'Noa', {}),
      fiesta('m3', '2026-03-16', 'Pagada', { pagado: 5000 }),
      fiesta('m4', '2026-03-17', 'Lejos', {}),
    ];
    for (const f of D.familias) for (const n of f.ninos) delete n.cumple;
    D.familias.find(f => f.id === 'f2').ninos[0].cumple = '2019-04-08';
    D.familias.find(f => f.id === 'f5').ninos[0].cumple = '2021-04-14';
    D.familias.push({ id: 'f99', tutor: 'Begoña Ruiz', tel: '699 000 111', ninos: [{ n: 'Pepa', cumple: '2025-03-14' }] });
    window.__abierto = [];
    window.open = u => { window.__abierto.push(u); return null; };
    repintar();
  }, [SABADO, MINUTO]);
}

const abierto = pagina => pagina.evaluate(() => window.__abierto.map(u => decodeURIComponent(u.split('?text=')[1] ?? '')));

test('Hoy: el aviso de tramo, los recordatorios, las cuatro cifras, las salas, las ventas por hora y los cumpleaños', async () => {
  const { pagina, cerrar } = await abrir('#/hoy');
  await ponerDia(pagina);

  // Leo entered first of those amber or red whose family may get a WhatsApp (Daniel's switch is
  // off); Martina and Hugo are about to step up.
  assert.equal(await texto(pagina, '.hoy-tramo .hoy-alerta-texto'),
    'Leo (#11) lleva 2 h 20 min: ya está en tiempo extra. Y 2 más terminando. Avísale a Cristina con un toque: se abre WhatsApp con el mensaje escrito.');
  assert.equal(await pagina.locator('.hoy-tramo.mal').count(), 1, 'en rojo');
  await pagina.click('[data-accion="avisar-wa"]');
  assert.match((await abierto(pagina))[0], /^Hola Cristina, Leo lleva 2 h 20 min en Isla Cosmos \(\d+,\d\d €\)\. Ya está en tiempo extra\. ¡Os esperamos!$/);
  const hugo = await pagina.evaluate(async () => {
    const { textoAviso } = await import('/js/pantallas/hoy.js');
    return textoAviso(window.__quelmo.E.dentro.find(d => d.pulsera === 7));
  });
  assert.equal(hugo, 'Hola Sergio, Hugo lleva 59 min en Isla Cosmos (6,50 €). En 6 min sube al siguiente tramo. ¡Os esperamos!');

  assert.deepEqual(await textos(pagina, '.hoy-pago .hoy-alerta-texto'), [
    'Fiesta de Iris mañana: faltan 70,00 € Mándale el enlace de pago o recuérdaselo por WhatsApp.',
    'Fiesta de Noa pasado mañana: faltan 50,00 € Mándale el enlace de pago o recuérdaselo por WhatsApp.',
  ]);

  // 5 of 60 inside; 1284,50 € of the example's sample plus 35,00 € sold today.
  assert.deepEqual(await textos(pagina, '.hoy-cifra'), [
    '8 % Dentro ahora 5 / 60 niños 55 plazas libres · aforo seguro',
    'Caja de hoy 1319,50 € ▲ 18 % que el sábado pasado',
    'Fiestas hoy Ver → 2 12 invitados por llegar Próxima: Bruno a las 17:30',
    'Reservas desde tu web 12 este mes ▲ 4 más que octubre · sin coger el teléfono',
  ]);
  assert.equal(await texto(pagina, '.hoy-caja .hoy-decimales'), ',50 €');

  // The rooms: Bruno's party from 17:30 to 19:30 in the first room, Vera's finished one faded,
  // the "now" line at 17:00.
  const bloques = await pagina.$$eval('.hoy-bloque', bs => bs.map(b => [b.dataset.id, b.innerText.replace(/\s+/g, ' ').trim(),
    b.style.getPropertyValue('--x').trim(), b.style.getPropertyValue('--w').trim(), b.classList.contains('terminada')]));
  assert.deepEqual(bloques, [
    ['h2', 'Bruno · 7 años 17:30–19:30 · 12 niños', '0.6818', '0.1818', false],
    ['h1', 'Vera · 5 años 11:00–13:00 · 8 niños', '0.0909', '0.1818', true],
  ]);
  assert.equal(await pagina.$eval('.hoy-ahora', e => e.style.getPropertyValue('--x').trim()), '0.6364');

  // Takings by hour: the sale at 09:30 opens the day at 9; 17:00 is the peak.
  const barras = await pagina.$$eval('.hoy-barra', bs => bs.map(b => [b.innerText.trim(), b.title, b.classList.contains('pico')]));
  assert.deepEqual(barras.map(([h]) => h), ['9h', '10h', '11h', '12h', '13h', '14h', '15h', '16h', '17h', '18h']);
  assert.deepEqual(barras[0], ['9h', '10,00 €', false]);
  assert.deepEqual(barras[7], ['16h', '183,00 €', false]);
  assert.deepEqual(barras.filter(([, , pico]) => pico), [['17h', '244,00 €', true]]);

  assert.deepEqual((await textos(pagina, '.hoy-nino b')).slice(0, 2), ['Leo #11', 'Daniel #8']);
  assert.equal(await pagina.locator('.hoy-nino').count(), 5);
  assert.deepEqual(await textos(pagina, '.hoy-cumple .fila-textos'), [
    'Pepa cumple 1 Begoña Ruiz · hoy',
    'Hugo cumple 8 Sergio Navarro Gil · en 25 días',
  ]);
  await pagina.click('.hoy-cumple [data-accion="ofrecer"]');
  assert.match((await abierto(pagina)).at(-1), /^Hola Begoña, se acerca el cumple de Pepa 🎈/);

  // Without the setting, no alert; a park with no capacity shows "—"; over capacity, negative.
  const cifraAforo = async (cambio) => {
    await pagina.evaluate(`(() => { const q = window.__quelmo; (${cambio})(q); q.repintar(); })()`);
    return (await textos(pagina, '.hoy-aforo'))[0];
  };
  assert.equal(await cifraAforo(q => { q.E.ajustes.wa5 = false; q.E.ajustes.recordatorio = false; }), '8 % Dentro ahora 5 / 60 niños 55 plazas libres · aforo seguro');
  assert.equal(await pagina.locator('.hoy-tramo, .hoy-pago').count(), 0);
  assert.equal(await cifraAforo(q => { q.D.parque.aforo = 0; }), '— Dentro ahora 5 / — niños —');
  assert.equal(await cifraAforo(q => { q.D.parque.aforo = 4; }), '125 % Dentro ahora 5 / 4 niños -1 plazas libres · aforo seguro');
  await cerrar();
});

test('las horas de las ventas: antes de las 10 sin ventas, la hora 10; una venta a las 9:30 abre a las 9; las de ayer no cuentan', async () => {
  const { pagina, cerrar } = await abrir('#/hoy');
  const casos = await pagina.evaluate(async () => {
    const { ventasPorHora } = await import('/js/pantallas/hoy.js');
    const { E, D, sesion } = window.__quelmo;
    sesion.modo = 'prueba';
    D.parque.ejemplo = false;
    const a = (h, m = 0) => new Date(2026, 2, 14, h, m).getTime();
    const filas = [];
    for (const [ventas, ahora] of [[[], a(9)], [[[a(9, 30), 500]], a(9, 45)], [[[a(12, 10), 700]], a(14, 5)],
      [[[a(8, 5), 300], [a(11, 59), 0], [a(-2), 900]], a(11, 0)]]) {
      E.ventas = ventas.map(([hora, total], i) => ({ id: `v${i}`, hora, total, metodo: 'efectivo' }));
      filas.push(ventasPorHora(ahora));
    }
    sesion.modo = 'ejemplo';
    return filas;
  });
  assert.deepEqual(casos, [
    [[10, 0]],
    [[9, 500]],
    [[10, 0], [11, 0], [12, 700], [13, 0], [14, 0]],
    [[8, 300], [9, 0], [10, 0], [11, 0]],
  ]);
  await cerrar();
});

test('el saludo a las 13:59 y a las 14:00', async () => {
  const antes = new Date('2026-03-14T13:59:00+01:00').getTime();
  const { pagina, cerrar } = await abrir('#/hoy', { reloj: antes - MINUTO, pausa: antes });
  assert.equal(await texto(pagina, '#vista .cabeza h1'), 'Buenos días, Marta');
  await pagina.clock.fastForward(MINUTO);
  await pagina.evaluate(() => window.__quelmo.repintar());
  assert.equal(await texto(pagina, '#vista .cabeza h1'), 'Buenas tardes, Marta');
  await cerrar();
});

test('Mostrador: los niños de rojo a verde, la fiesta que llega, los campamentos de hoy y los botones grandes', async () => {
  const { pagina, cerrar } = await abrir('#/mostrador');
  await ponerDia(pagina);
  assert.equal(await texto(pagina, '#vista .cabeza p'), 'Sábado, 14 de marzo · tarifa fin de semana');
  assert.equal(await texto(pagina, '#vista .cabeza .unidad'), 'dentro de 60');

  // Red, then amber, then green; within a colour the earliest entry first.
  const ninos = await pagina.$$eval('.mo-nino', bs => bs.map(b => [b.dataset.p, ['mal', 'espera', 'bien'].find(e => b.classList.contains(`estado-${e}`))]));
  assert.deepEqual(ninos, [['11', 'mal'], ['8', 'mal'], ['10', 'espera'], ['7', 'espera'], ['9', 'bien']]);
  assert.match(await texto(pagina, '.mo-nino[data-p="8"]'), /Daniel[\s\S]*Gluten[\s\S]*#8/);
  assert.match(await texto(pagina, '.mo-nino[data-p="9"]'), /Lucía\s+0:10:00\s+6,50 € · sube en 55 min\s+Frutos secos\s+#9/);
  // The live clock moves the clocks, not the order or the colours.
  await pagina.clock.runFor(2000);
  assert.match(await texto(pagina, '.mo-nino[data-p="9"] .mo-reloj'), /^0:10:0[12]$/);

  // Bruno's is the one party of today still to come: the button opens it.
  assert.equal(await texto(pagina, '.mo-mo-fiesta small'), '2 hoy · Bruno a las 17:30');
  await pagina.click('[data-accion="mo-fiesta"]');
  assert.equal(await pagina.locator('#panel.abierto [data-hoja-fiesta="h2"]').count(), 1);
  await pagina.click('#panel [data-accion="cerrar-panel"]');
  // With two to come, the calendar at today's day view instead.
  await pagina.evaluate(() => {
    const q = window.__quelmo;
    q.E.fiestas.find(f => f.id === 'h1').terminada = false;
    q.E.diaFiestas = '2026-03-20';
    q.E.vistaFiestas = 'semana';
    q.E.fiestasTab = 'campamentos';
    q.repintar();
  });
  assert.equal(await texto(pagina, '.mo-mo-fiesta small'), '2 hoy · Bruno a las 17:30');
  await pagina.click('[data-accion="mo-fiesta"]');
  await pagina.waitForFunction(() => document.getElementById('vista').dataset.seccion === 'fiestas');
  assert.deepEqual(await pagina.evaluate(() => [window.__quelmo.E.diaFiestas, window.__quelmo.E.vistaFiestas, window.__quelmo.E.fiestasTab]),
    ['2026-03-14', 'dia', 'cumples']);

  // Today's workshop: its list for today, from the counter.
  await pagina.evaluate(() => { location.hash = '#/mostrador'; });
  await pagina.waitForFunction(() => document.getElementById('vista').dataset.seccion === 'mostrador');
  assert.deepEqual(await textos(pagina, '.mo-camp'), ['Taller de ciencia loca 0/3 Pasar lista']);
  await pagina.click('.mo-camp');
  assert.equal(await texto(pagina, '#panel h2'), 'Lista · Taller de ciencia loca');
  assert.equal(await texto(pagina, '#panel .panel-cab p'), 'sábado, 14 de marzo · 0 de 3');
  await pagina.click('#panel .camp-marca');
  assert.deepEqual(await textos(pagina, '.mo-camp'), ['Taller de ciencia loca 1/3 Pasar lista']);
  await pagina.click('#panel [data-accion="cerrar-panel"]');

  // The big buttons.
  await pagina.click('[data-accion="mo-salida"]');
  assert.equal(await aviso(pagina), 'Pasa la pulsera por el lector o toca al niño');
  await pagina.click('[data-accion="mo-cafe"]');
  await pagina.waitForFunction(() => location.hash === '#/cafeteria');
  await pagina.evaluate(() => { location.hash = '#/mostrador'; });
  await pagina.waitForFunction(() => document.getElementById('vista').dataset.seccion === 'mostrador');
  await pagina.click('[data-accion="mo-entrada"]');
  // the wait before the focus starts once the check-in screen is painted
  await pagina.waitForFunction(() => document.getElementById('vista').dataset.seccion === 'entradas');
  await pagina.clock.runFor(200);
  assert.equal(await pagina.evaluate(() => document.activeElement?.id), 'entrada-buscar');

  // Nobody inside, and a park with no capacity.
  await pagina.evaluate(() => {
    const q = window.__quelmo;
    q.E.dentro = [];
    q.D.parque.aforo = 0;
    location.hash = '#/mostrador';
  });
  await pagina.waitForFunction(() => document.getElementById('vista').dataset.seccion === 'mostrador');
  assert.equal(await texto(pagina, '#vista .cabeza .unidad'), 'dentro de —');
  assert.equal(await texto(pagina, '.mo-nadie'), 'No hay nadie dentro.');
  await pagina.click('[data-accion="mo-salida"]');
  assert.equal(await aviso(pagina), 'No hay nadie dentro');
  await cerrar();
});

// «Entrada» on the counter right after the program opens, while the check-in screen's module is
// still on its way: the focus still lands in the family search once that screen is painted.
test('Mostrador: «Entrada» deja el foco en la búsqueda aunque la pantalla de entradas aún no haya llegado', async () => {
  const abierta = await abrir('#/mostrador', { cargar: false, pausa: null });
  const { pagina } = abierta;
  let soltar;
  const llegada = new Promise(ok => { soltar = ok; });
  await pagina.route('**/js/pantallas/entradas.js', async r => {
    await llegada;
    await r.continue();
  });
  await abierta.ir();
  await pagina.clock.pauseAt(SABADO);
  await pagina.click('[data-accion="mo-entrada"]');
  // the screen's entry wait, run out while its module is held
  await pagina.clock.runFor(200);
  soltar();
  await pagina.waitForFunction(() => document.getElementById('vista').dataset.seccion === 'entradas');
  await pagina.clock.runFor(200);
  assert.equal(await pagina.evaluate(() => document.activeElement?.id), 'entrada-buscar');
  await abierta.cerrar();
});

