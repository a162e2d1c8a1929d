// The front desk in Chromium against the real server, in example mode on a Saturday afternoon
// (the weekend rate): check-in with the family search and the wristband numbers, the live colours
// of the wristbands as the clock runs, the exit with passes, and the payment block's refusals.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { entorno, abrirPagina, SABADO, MINUTO, CLAVE_DATOS, texto, aviso, textoCuando } from './entorno.js';

let env;
before(async () => {
  env = await entorno();
});
after(async () => {
  await env?.cerrar();
});

const abrir = (ruta = '/?captura#/entradas') => abrirPagina(env, ruta);

// The children inside replaced by these (wristband, family, child, minutes inside).
function ponerDentro(pagina, filas) {
  return pagina.evaluate(([filas, ahora]) => {
    const q = window.__quelmo;
    q.E.dentro.splice(0, q.E.dentro.length, ...filas.map(([pulsera, familia, nino, minutos]) => ({
      pulsera, familia, nino, entrada: ahora - minutos * 60000, consumo: [], avisoWa: true,
    })));
    q.repintar();
  }, [filas, Date.now()]);
}

const dentro = pagina => pagina.evaluate(() => window.__quelmo.E.dentro.map(d => [d.pulsera, d.familia, d.nino]));

// A wristband's live text (clock or price) as the page wrote it. Not its rendered text: a card is
// laid out only from the first frame that finds it on screen (content-visibility: auto), and until
// then the browser reports no rendered text inside it, which on a busy machine can be a while.
const vivoTexto = (pagina, sel) => pagina.locator(sel).first().textContent();

test('entrada con tres teclas: teléfono, Enter, Enter; los dos niños llevan las pulseras libres más bajas', async () => {
  const { pagina, cerrar } = await abrir();
  // Wristbands 1, 2 and 4 taken: the family of two gets 3 and 5.
  await ponerDentro(pagina, [[1, 'f1', 'Lucía', 20], [2, 'f4', 'Daniel', 10], [4, 'f7', 'Bruno', 5]]);
  await pagina.click('#entrada-buscar');
  // Digits with spaces in other places than the stored "671 204 588".
  await pagina.keyboard.type('6712 04');
  assert.equal(await pagina.locator('.entrada-resultado').count(), 1);
  assert.match(await texto(pagina, '.entrada-resultado.primero'), /Alberto Sanz Llorens/);

  await pagina.keyboard.press('Enter');
  const ninos = await pagina.$$eval('.nino-toggle', bs => bs.map(b => [
    b.querySelector('b').textContent, b.querySelector('.nino-estado').textContent, b.getAttribute('aria-pressed')]));
  assert.deepEqual(ninos, [['Nora', 'Pulsera #3', 'true'], ['Pablo', 'Pulsera #5', 'true']]);
  const resumen = await pagina.$$eval('.tarifa-resumen > div', ds => ds.map(d => [d.querySelector('dt').textContent, d.querySelector('dd').textContent]));
  assert.deepEqual(resumen, [['Tarifa', 'Fin de semana'], ['Precios', '1.ª hora 6,50 € · hasta 2 h 10,50 €'], ['Cortesía', '5 min gratis']]);
  assert.equal(await pagina.evaluate(() => document.activeElement.id), 'entrada-buscar', 'el foco sigue en la búsqueda');

  await pagina.keyboard.press('Enter');
  assert.equal(await aviso(pagina), 'Nora y Pablo han entrado · pulsera #3, #5');
  assert.deepEqual(await dentro(pagina), [[1, 'f1', 'Lucía'], [2, 'f4', 'Daniel'], [4, 'f7', 'Bruno'], [3, 'f6', 'Nora'], [5, 'f6', 'Pablo']]);
  assert.equal(await texto(pagina, '#vista .cabeza p'), '5 niños dentro · tarifa de hoy: Fin de semana');
  assert.equal(await pagina.inputValue('#entrada-buscar'), '', 'el formulario queda limpio');
  assert.equal(await pagina.locator('.familia-elegida').count(), 0);
  assert.match(await texto(pagina, '[data-accion="imprimir-entrada"]'), /Ticket de Nora y Pablo/);
  // The new cards tick like the others and carry what the wristband shows.
  assert.equal(await vivoTexto(pagina, '[data-reloj="5"]'), '0:00:00');
  assert.equal(await vivoTexto(pagina, '[data-precio="5"]'), '6,50 € · sube en 60 min');
  const guardados = await pagina.evaluate(k => JSON.parse(localStorage.getItem(k)).dentro.map(d => d.pulsera), CLAVE_DATOS);
  assert.deepEqual(guardados, [1, 2, 4, 3, 5], 'la entrada queda en la foto del día');

  // A family with one child already inside: only the other comes selected, the first disabled.
  await pagina.fill('#entrada-buscar', 'laura');
  await pagina.keyboard.press('Enter');
  const laura = await pagina.$$eval('.nino-toggle', bs => bs.map(b => [b.querySelector('.nino-estado').textContent, b.disabled]));
  assert.deepEqual(laura, [['Ya está dentro', true], ['Pulsera #6', false]]);
  assert.equal(await texto(pagina, '.tarifa-resumen > div:last-child dd'), 'Le quedan 120 min');

  // The WhatsApp switch goes with each child that enters, and keeps its position for the next.
  await pagina.click('[data-accion="toggle-wa"]');
  await pagina.click('[data-accion="dar-entrada"]');
  assert.equal(await aviso(pagina), 'Mateo ha entrado · pulsera #6');
  const avisos = await pagina.evaluate(() => window.__quelmo.E.dentro.map(d => [d.pulsera, d.avisoWa]));
  assert.deepEqual(avisos.slice(-3), [[3, true], [5, true], [6, false]]);
  await pagina.fill('#entrada-buscar', 'nuria');
  await pagina.keyboard.press('Enter');
  assert.equal(await pagina.getAttribute('[data-accion="toggle-wa"]', 'aria-checked'), 'false');
  await cerrar();
});

test('la búsqueda de familias: sin acentos, por niño o teléfono, como mucho 5 y sin resultados', async () => {
  const { pagina, cerrar } = await abrir();
  const casos = [
    ['alex', ['Jorge Giménez Roig']],
    ['  IBAÑEZ ', ['Raquel Ibáñez Ferrer']],
    ['655 90 1', ['Raquel Ibáñez Ferrer']],
    ['lucia', ['Laura Martínez Soler']],
    ['a', 5],
    ['zzz', 0],
  ];
  for (const [q, esperado] of casos) {
    await pagina.fill('#entrada-buscar', q);
    const tutores = await pagina.$$eval('.entrada-resultado b', bs => bs.map(b => b.textContent));
    if (Array.isArray(esperado)) assert.deepEqual(tutores, esperado, q);
    else assert.equal(tutores.length, esperado, q);
  }
  assert.equal(await texto(pagina, '.entrada-sin-resultados'), 'No hay ninguna familia así.');
  // Passes left show as a pill.
  await pagina.fill('#entrada-buscar', 'cristina');
  assert.equal(await texto(pagina, '.entrada-resultado .pastilla'), 'Bono 3 días · 60 min');
  // The wrong family chosen: «Cambiar», and the next name typed is a search of its own.
  await pagina.keyboard.press('Enter');
  await pagina.click('[data-accion="quitar-familia"]');
  await pagina.keyboard.type('jorge');
  assert.equal(await pagina.inputValue('#entrada-buscar'), 'jorge');
  assert.deepEqual(await pagina.$$eval('.entrada-resultado b', bs => bs.map(b => b.textContent)), ['Jorge Giménez Roig']);
  // Families changed in place or added after a search are searched as they are now.
  await pagina.evaluate(() => {
    const q = window.__quelmo;
    q.D.familias.find(f => f.id === 'f2').ninos[0].n = 'Íñigo';
    q.D.familias.push({ id: 'f99', tutor: 'Begoña Ruiz', tel: '699 000 111', ninos: [{ n: 'Pepa', edad: 3 }] });
  });
  for (const [q, tutores] of [['inigo', ['Sergio Navarro Gil']], ['hugo', []], ['699000', ['Begoña Ruiz']]]) {
    await pagina.fill('#entrada-buscar', q);
    assert.deepEqual(await pagina.$$eval('.entrada-resultado b', bs => bs.map(b => b.textContent)), tutores, q);
  }
  await cerrar();
});

test('familia nueva: sin nombres no se crea; sin teléfono queda «—» y entra al momento', async () => {
  const { pagina, cerrar } = await abrir();
  const familias = () => pagina.evaluate(() => window.__quelmo.D.familias.length);
  await pagina.click('[data-accion="nueva-familia"]');
  assert.equal(await pagina.evaluate(() => document.activeElement.id), 'nf-tutor');
  // N inside a field is a letter; outside, it closes the form and goes to the family search.
  await pagina.keyboard.type('Nn');
  assert.equal(await pagina.inputValue('#nf-tutor'), 'Nn');
  await pagina.evaluate(() => document.activeElement.blur());
  await pagina.keyboard.press('n');
  assert.equal(await pagina.locator('.familia-nueva').count(), 0);
  assert.equal(await pagina.evaluate(() => document.activeElement.id), 'entrada-buscar');
  await pagina.click('[data-accion="nueva-familia"]');
  assert.equal(await pagina.inputValue('#nf-tutor'), '', 'vuelve vacío');
  await pagina.fill('#nf-tutor', 'Inés Roca');
  await pagina.click('[data-accion="crear-familia"]');
  assert.equal(await aviso(pagina), 'Faltan el nombre del tutor y el del niño');
  assert.equal(await familias(), 8);
  assert.equal(await pagina.inputValue('#nf-tutor'), 'Inés Roca', 'el formulario sigue como estaba');

  // A repaint in the middle (another device's change) doesn't lose what was typed.
  await pagina.fill('#nf-nino', 'Irene');
  await pagina.evaluate(() => window.__quelmo.repintar());
  await pagina.fill('#nf-edad', '4');
  await pagina.click('[data-accion="crear-familia"]');
  assert.equal(await aviso(pagina), 'Irene ha entrado · pulsera #1');
  const nueva = await pagina.evaluate(() => window.__quelmo.D.familias.at(-1));
  assert.equal(nueva.tutor, 'Inés Roca');
  assert.equal(nueva.tel, '—');
  assert.deepEqual(nueva.ninos, [{ n: 'Irene', edad: 4 }]);
  assert.match(nueva.id, /^f\d+$/);
  assert.equal(await pagina.locator('.familia-nueva').count(), 0, 'el formulario se cierra');
  assert.deepEqual((await dentro(pagina)).at(-1), [1, nueva.id, 'Irene']);
  await cerrar();
});

test('una pulsera pasa a ámbar antes de subir de precio, vuelve a verde y acaba en rojo', async () => {
  const { pagina, cerrar } = await abrir();
  await ponerDentro(pagina, []);
  await pagina.fill('#entrada-buscar', 'sergio');
  await pagina.keyboard.press('Enter');
  await pagina.keyboard.press('Enter');
  const tarjeta = pagina.locator('.pulsera-tarjeta[data-p="1"]');
  const estado = () => tarjeta.evaluate(t => ['bien', 'espera', 'mal'].filter(e => t.classList.contains(`estado-${e}`)));
  const insignia = () => pagina.locator('[data-insignia="entradas"]').count().then(n => (n ? texto(pagina, '[data-insignia="entradas"]') : ''));
  assert.deepEqual(await estado(), ['bien']);
  // Weekend rate: 5 courtesy minutes, tiers at 60 and 120, so the steps come at 65 and 125.
  const pasos = [
    [59, 'espera', '1', '6,50 € · sube en 6 min'],
    [65, 'bien', '', '6,50 € · sube en 60 min'],
    [119, 'espera', '1', '10,50 € · sube en 6 min'],
    [126, 'mal', '1', '13,50 € · tiempo extra'],
  ];
  let hasta = 0;
  for (const [minutos, esperado, cuenta, precio] of pasos) {
    await pagina.clock.fastForward((minutos - hasta) * MINUTO);
    hasta = minutos;
    await pagina.clock.runFor(1000);
    assert.deepEqual(await estado(), [esperado], `${minutos} min`);
    assert.equal(await insignia(), cuenta, `insignia a los ${minutos} min`);
    assert.equal(await vivoTexto(pagina, '[data-precio="1"]'), precio, `${minutos} min`);
  }
  await pagina.click('[data-accion="filtro"][data-f="pasados"]');
  assert.deepEqual(await pagina.$$eval('.pulsera-tarjeta', ts => ts.map(t => t.dataset.p)), ['1']);
  await pagina.click('[data-accion="filtro"][data-f="terminando"]');
  assert.equal(await texto(pagina, '.pulseras-vacio'), 'Nadie en este grupo ahora mismo.');
  await cerrar();
});

test('repintar en sitio deja la pantalla igual que pintada entera, y conserva las tarjetas que no cambian', async () => {
  const { pagina, cerrar } = await abrirPagina(env, '/?captura#/entradas', { reloj: SABADO - 10 * MINUTO, pausa: SABADO });
  // What the screen shows: every text, each card's number and classes, and what is pressed,
  // checked or disabled; of the view on screen, and of a whole paint of the same moment.
  await pagina.evaluate(async () => {
    const { pintar } = await import('/js/pantallas/entradas.js');
    const { refrescarVivos } = await import('/js/vivo.js');
    const foto = raiz => JSON.stringify({
      texto: raiz.textContent.replace(/\s+/g, ' ').trim(),
      tarjetas: [...raiz.querySelectorAll('.pulsera-tarjeta')].map(t => [t.dataset.p, [...t.classList].sort().join(' '),
        t.querySelector('[data-barra]').style.getPropertyValue('--p').trim()]),
      marcas: [...raiz.querySelectorAll('[aria-pressed], [aria-checked], [disabled], input')]
        .map(e => [e.getAttribute('aria-pressed'), e.getAttribute('aria-checked'), e.disabled, e.value ?? null]),
    });
    window.__comparar = () => {
      const entera = document.createElement('div');
      entera.innerHTML = pintar();
      refrescarVivos(Date.now(), entera);
      return [foto(document.getElementById('vista')), foto(entera)];
    };
  });
  const cambios = [
    ['sale el que más lleva dentro', q => q.E.dentro.splice(q.E.dentro.indexOf(q.E.dentro.reduce((a, b) => (a.entrada < b.entrada ? a : b))), 1)],
    ['entra uno', q => q.E.dentro.push({ pulsera: 40, familia: 'f2', nino: 'Hugo', entrada: Date.now(), consumo: [] })],
    ['cambia el tutor de una familia con niños dentro', q => { q.D.familias.find(f => f.id === 'f2').tutor = 'Ramón Navarro'; }],
    ['un consumo en la cafetería', q => q.E.dentro.find(d => d.pulsera === 40).consumo.push({ nombre: 'Zumo', precio: 150, iva: 10, cantidad: 1 })],
    ['solo los que están en tiempo extra', q => { q.E.filtro = 'pasados'; }],
    ['solo los que suben pronto', q => { q.E.filtro = 'terminando'; }],
    ['todos otra vez', q => { q.E.filtro = 'todos'; }],
    ['una búsqueda', q => { q.E.qFam = 'ana'; }],
    ['una familia elegida', q => { q.E.qFam = ''; q.E.famSel = 'f5'; q.E.ninosSel = new Set(['Mateo']); }],
    ['nadie dentro', q => { window.__antes = q.E.dentro.splice(0); }],
    ['vuelven todos', q => { q.E.dentro.push(...window.__antes); }],
  ];
  for (const [que, cambio] of cambios) {
    const [enPantalla, entera] = await pagina.evaluate(`(() => {
      const q = window.__quelmo;
      (${cambio})(q);
      q.repintar();
      return window.__comparar();
    })()`);
    assert.equal(enPantalla, entera, que);
  }
  // A change to one card leaves every other card the element it was (focus, hover and the
  // browser's work on it stay).
  const r = await pagina.evaluate(() => {
    const q = window.__quelmo;
    const antes = new Map([...document.querySelectorAll('.pulsera-tarjeta')].map(t => [t.dataset.p, t]));
    q.E.dentro.find(d => d.pulsera === 40).consumo.push({ nombre: 'Agua', precio: 100, iva: 10, cantidad: 1 });
    q.repintar();
    const despues = [...document.querySelectorAll('.pulsera-tarjeta')];
    return {
      iguales: despues.filter(t => antes.get(t.dataset.p) === t).length,
      total: despues.length,
      cambiada: antes.get('40') !== document.querySelector('.pulsera-tarjeta[data-p="40"]'),
      consumos: document.querySelector('.pulsera-tarjeta[data-p="40"] .pulsera-consumo').textContent,
    };
  });
  assert.deepEqual(r, { iguales: r.total - 1, total: 10, cambiada: true, consumos: '2 consumos' });
  await cerrar();
});

test('salida de dos hermanos con un bono de día y uno de entrada: una venta y la familia al día', async () => {
  const { pagina, cerrar } = await abrir();
  await pagina.evaluate(() => {
    const q = window.__quelmo;
    Object.assign(q.D.familias.find(f => f.id === 'f3'), { bonoDias: 1, bonoEntradas: 2, bonoMin: 0 });
    q.repintar();
  });
  const familia = () => pagina.evaluate(() => {
    const f = window.__quelmo.D.familias.find(x => x.id === 'f3');
    return { bonoDias: f.bonoDias, bonoEntradas: f.bonoEntradas, bonoMin: f.bonoMin, diasUsados: f.diasUsados ?? [], puntos: f.puntos, visitas: f.visitas, ultima: f.ultima };
  });
  const antes = await familia();

  // Martina #21 and Carla #22 (58 min each, Martina with a water on her wristband).
  await pagina.click('.pulsera-tarjeta[data-p="21"]');
  assert.equal(await texto(pagina, '#panel h2'), 'Salida de Martina');
  assert.equal(await texto(pagina, '#panel .panel-cab p'), 'Raquel Ibáñez Ferrer · 655 901 342 · 610 puntos');
  const juntos = await pagina.$$eval('.salida-toggle', bs => bs.map(b => [b.querySelector('b').textContent, b.getAttribute('aria-pressed')]));
  assert.deepEqual(juntos, [['Martina', 'true'], ['Carla', 'true']]);
  const filas = await pagina.$$eval('.salida-fila', fs => fs.map(f => f.innerText.replace(/\s+/g, ' ').trim()));
  assert.deepEqual(filas, [
    'Martina · 58 min Bono de días 0,00 €',
    'Agua · pulsera #21 1,50 €',
    'Carla · 58 min 1 entrada de bono 0,00 €',
    'Tarifa Fin de semana · 5 min de cortesía',
  ]);
  assert.equal(await texto(pagina, '.salida-bono-textos small'), 'Tiene 1 día · 2 entradas · le quedará 1 entrada');
  assert.equal(await texto(pagina, '.cobro-total .cifra'), '1,50 €');
  assert.equal(await texto(pagina, '.salida-puntos'), 'Gana 1 puntos con esta visita.');

  // Closing without charging changes nothing.
  await pagina.keyboard.press('Escape');
  assert.deepEqual(await familia(), antes);
  assert.equal((await dentro(pagina)).length, 10);

  // Without the switch every stay is charged in full; with it again, the passes apply.
  await pagina.click('.pulsera-tarjeta[data-p="21"]');
  await pagina.click('[data-accion="toggle-bono"]');
  assert.equal(await texto(pagina, '.cobro-total .cifra'), '14,50 €');
  assert.equal(await texto(pagina, '.salida-bono-textos small'), 'Tiene 1 día · 2 entradas');
  await pagina.click('[data-accion="toggle-bono"]');
  assert.equal(await texto(pagina, '[data-accion="cobrar-salida"]'), 'Cobrar 1,50 €');

  await pagina.click('[data-accion="cobrar-salida"]');
  assert.equal(await texto(pagina, '#panel h2'), 'Cobrado');
  assert.equal(await texto(pagina, '#panel .panel-cab p'), '1,50 € · tarjeta · Martina y Carla ya han salido');
  assert.equal(await aviso(pagina), 'Cobrado 1,50 € · tarjeta');
  assert.match(await texto(pagina, '#panel .ticket-papel'), /T-2382/);

  const venta = await pagina.evaluate(() => window.__quelmo.E.ventas.at(-1));
  assert.equal(await pagina.evaluate(() => window.__quelmo.E.ventas.length), 1);
  assert.equal(venta.total, 150);
  assert.equal(venta.metodo, 'tarjeta');
  assert.equal(venta.modulo, 'Entradas');
  assert.equal(venta.quien, 'Martina y Carla');
  assert.equal(venta.familia, 'f3');
  assert.equal(venta.cajero, 'Marta');
  assert.ok(Math.abs(venta.hora - SABADO) < MINUTO, 'la hora de la venta es la de ahora');
  assert.equal(typeof venta.id, 'string');
  assert.deepEqual(venta.lineas, [
    { n: 'Estancia Martina (bono de días)', c: 1, t: 0, iva: 21 },
    { n: 'Agua', c: 1, t: 150, iva: 10, cat: 'Bebidas' },
    { n: 'Estancia Carla (bono de entradas)', c: 1, t: 0, iva: 21 },
  ]);
  assert.deepEqual(venta.iva, [{ iva: 10, base: 136, cuota: 14 }, { iva: 21, base: 0, cuota: 0 }]);

  assert.deepEqual(await familia(), {
    bonoDias: 0, bonoEntradas: 1, bonoMin: 0, diasUsados: ['2026-03-14:Martina'],
    puntos: antes.puntos + 1, visitas: antes.visitas + 1, ultima: '14 mar',
  });
  const quedan = (await dentro(pagina)).map(([p]) => p);
  assert.ok(!quedan.includes(21) && !quedan.includes(22), 'salen de la lista de dentro');
  assert.equal(await pagina.locator('.pulsera-tarjeta[data-p="21"]').count(), 0);
  await pagina.click('#panel [data-accion="cerrar-panel"]');
  assert.equal(await pagina.evaluate(() => document.getElementById('panel').classList.contains('abierto')), false);
  await cerrar();
});

test('pago mixto: un céntimo de menos o de más no cobra; cuadrado, una venta con sus partes', async () => {
  const { pagina, cerrar } = await abrir();
  // Hugo #41: 2 minutes, no passes, nothing on the wristband: 6,50 €.
  await pagina.click('.pulsera-tarjeta[data-p="41"]');
  await pagina.click('[data-accion="metodo-pago"][data-m="mixto"]');
  await pagina.waitForFunction(() => document.activeElement?.id === 'pago-cobrar-salida-efectivo');
  const boton = pagina.locator('[data-accion="cobrar-salida"]');
  const casos = [
    [['3', '3,49', ''], 'Faltan 0,01 €', true],
    [['3', '3,51', ''], 'Sobran 0,01 €', true],
    [['3', '3,5', 'abc'], 'Cuadra con el total', false],
  ];
  for (const [[efectivo, tarjeta, bizum], esperado, desactivado] of casos) {
    await pagina.fill('#pago-cobrar-salida-efectivo', efectivo);
    await pagina.fill('#pago-cobrar-salida-tarjeta', tarjeta);
    await pagina.fill('#pago-cobrar-salida-bizum', bizum);
    assert.equal(await textoCuando(pagina, '[data-pago-linea]', esperado), esperado, `${efectivo} + ${tarjeta} + ${bizum}`);
    assert.equal(await boton.isDisabled(), desactivado, esperado);
    if (desactivado) {
      await boton.click({ force: true });
      assert.equal(await pagina.evaluate(() => window.__quelmo.E.ventas.length), 0, 'nada se cobra');
    }
  }
  // What was typed survives a change of method and back.
  await pagina.click('[data-accion="metodo-pago"][data-m="tarjeta"]');
  await pagina.click('[data-accion="metodo-pago"][data-m="mixto"]');
  assert.equal(await pagina.inputValue('#pago-cobrar-salida-tarjeta'), '3,5');
  // With a family chosen behind the panel, Enter on the charge button charges; it gives no entry.
  await pagina.evaluate(() => {
    const { E } = window.__quelmo;
    E.famSel = 'f6';
    E.ninosSel = new Set(['Nora', 'Pablo']);
  });
  await boton.focus();
  await pagina.keyboard.press('Enter');
  assert.equal(await textoCuando(pagina, '#panel h2', 'Cobrado'), 'Cobrado');
  assert.ok(!(await dentro(pagina)).some(([, f]) => f === 'f6'), 'nadie de la otra familia ha entrado');
  const venta = await pagina.evaluate(() => window.__quelmo.E.ventas.at(-1));
  assert.equal(venta.metodo, 'mixto');
  assert.deepEqual(venta.partes, { efectivo: 300, tarjeta: 350 });
  assert.equal(await texto(pagina, '#panel .panel-cab p'), '6,50 € · efectivo 3,00 € + tarjeta 3,50 € · Hugo ya ha salido');
  await cerrar();
});

test('efectivo: lo que no es número o no llega no cobra; si el precio sube con el panel abierto, se cobra el de ahora', async () => {
  const { pagina, cerrar } = await abrir();
  await pagina.click('.pulsera-tarjeta[data-p="41"]');
  await pagina.click('[data-accion="metodo-pago"][data-m="efectivo"]');
  const campo = '#pago-cobrar-salida-entregado';
  const boton = pagina.locator('[data-accion="cobrar-salida"]');
  assert.equal(await texto(pagina, '[data-pago-linea]'), 'Escribe lo que te da y te digo el cambio');
  const casos = [
    ['abc', 'No llega al total', true],
    ['6', 'No llega al total', true],
    ['6,5', 'Cambio: 0,00 €', false],
    ['20', 'Cambio: 13,50 €', false],
    ['6,5', 'Cambio: 0,00 €', false],
  ];
  for (const [dado, esperado, desactivado] of casos) {
    await pagina.fill(campo, dado);
    assert.equal(await texto(pagina, '[data-pago-linea]'), esperado, dado);
    assert.equal(await boton.isDisabled(), desactivado, dado);
  }
  // Hugo crosses the step at 65 minutes while the panel stays open: 6,50 € no longer covers it.
  await pagina.clock.fastForward(64 * MINUTO);
  await boton.click();
  assert.equal(await aviso(pagina), 'No llega al total');
  assert.equal(await pagina.evaluate(() => window.__quelmo.E.ventas.length), 0);
  assert.equal(await texto(pagina, '.cobro-total .cifra'), '10,50 €', 'el panel muestra el precio de ahora');
  assert.equal(await pagina.inputValue(campo), '6,5', 'lo escrito sigue ahí');
  await pagina.fill(campo, '11');
  assert.equal(await texto(pagina, '[data-pago-linea]'), 'Cambio: 0,50 €');
  await boton.click();
  const venta = await pagina.evaluate(() => window.__quelmo.E.ventas.at(-1));
  assert.deepEqual([venta.total, venta.metodo, venta.partes], [1050, 'efectivo', undefined]);
  assert.match(await texto(pagina, '#panel .ticket-papel'), /Entregado\s+11,00 €[\s\S]*Cambio\s+0,50 €/);
  await cerrar();
});
