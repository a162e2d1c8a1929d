// The families screen in Chromium against the real server: heading, coming birthdays and the table,
// the search, the file panel with points and prize redemption, the edit panel and its rules, the
// WhatsApp messages and giving entry to a whole family.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { entorno, abrirPagina, CLAVE_DATOS } from './entorno.js';

let env;

before(async () => {
  env = await entorno();
});
after(async () => {
  await env?.cerrar();
});

// Sunday 15 November 2026 in Madrid: Hugo's birthday is today and three more fall within 30 days.
const DOMINGO = new Date('2026-11-15T17:00:00+01:00').getTime();

async function abrir() {
  const { contexto, pagina } = await abrirPagina(env, '/?captura#/familias', { reloj: DOMINGO });
  await pagina.evaluate(() => {
    window.__abiertas = [];
    window.open = url => { window.__abiertas.push(url); return null; };
  });
  return { contexto, pagina };
}

const textos = (pagina, sel) => pagina.$$eval(sel, es => es.map(e => e.innerText.trim()));
const tutores = pagina => textos(pagina, '#vista .fam-fila-familia .fam-quien-textos b');
const tituloPanel = pagina => pagina.evaluate(() => (document.getElementById('panel').classList.contains('abierto')
  ? document.querySelector('#panel .panel-cab h2')?.textContent : null));
const familiaGuardada = (pagina, id) => pagina.evaluate(([k, i]) => JSON.parse(localStorage.getItem(k)).familias.find(f => f.id === i), [CLAVE_DATOS, id]);

test('pantalla: cabecera, cumpleaños por venir, tabla; búsqueda por móvil, nombre completo y niño', async () => {
  const { contexto, pagina } = await abrir();
  assert.equal(await pagina.locator('#vista .cabeza h1').innerText(), 'Familias');
  assert.equal(await pagina.locator('#vista .cabeza p').innerText(), '8 familias · 12 niños con ficha');

  assert.match(await pagina.locator('[data-tarjeta="cumples"] .tarjeta-titulo').innerText(),
    /^Cumpleaños de este mes · cada uno es una fiesta que puedes ofrecer$/);
  const cumples = await pagina.$$eval('[data-tarjeta="cumples"] .fam-cumple', cs => cs.map(c => [
    c.querySelector('.fam-cumple-fecha b').textContent, c.querySelector('.fam-cumple-fecha small').textContent,
    c.querySelector('.fam-cumple-textos b').textContent, c.querySelector('.fam-cumple-textos small').textContent,
    c.querySelector('[data-accion="ofrecer"]').textContent,
  ]));
  assert.deepEqual(cumples, [
    ['15', 'nov', 'Hugo cumple 8', 'Sergio Navarro Gil · ¡hoy!', 'Ofrecer fiesta'],
    ['22', 'nov', 'Lucía cumple 7', 'Laura Martínez Soler · en 7 días', 'Ofrecer fiesta'],
    ['29', 'nov', 'Leo cumple 5', 'Cristina Moreno Pastor · en 14 días', 'Ofrecer fiesta'],
    ['3', 'dic', 'Valeria cumple 8', 'Jorge Giménez Roig · en 18 días', 'Ofrecer fiesta'],
  ]);

  assert.deepEqual(await textos(pagina, '#vista .fam-tabla th'), ['Familia', 'Niños', 'Visitas', 'Última vez', 'Puntos', 'Bono']);
  const primera = await pagina.$$eval('#vista .fam-fila-familia:first-child td', tds => tds.map(td => td.innerText.trim().replace(/\s*\n\s*/g, ' | ')));
  assert.deepEqual(primera, ['LM | Laura Martínez Soler | 612 345 781', 'Lucía · 6 ⚠ | Mateo · 3', '18', 'hace 3 días', '340', '120 min']);
  assert.equal(await pagina.getAttribute('#vista .fam-fila-familia:first-child .fam-aviso', 'title'), 'Frutos secos');
  const bonos = await textos(pagina, '#vista .fam-fila-familia td:last-child');
  assert.deepEqual(bonos, ['120 min', '—', '8 entradas · 300 min', '—', '3 días · 60 min', '—', '—', '180 min']);

  // Typing repaints on every key and keeps the caret in the field.
  const casos = [
    ['612 345', ['Laura Martínez Soler'], 'las seis primeras cifras del móvil, con su espacio'],
    ['612345', ['Laura Martínez Soler'], 'sin espacios'],
    ['laura martinez', ['Laura Martínez Soler'], 'nombre completo con espacio, sin tilde'],
    ['  CARLA ', ['Raquel Ibáñez Ferrer'], 'un niño, en mayúsculas y con espacios alrededor'],
    ['álex', ['Jorge Giménez Roig'], 'un niño con tilde'],
  ];
  for (const [consulta, esperadas, caso] of casos) {
    await pagina.fill('#buscar-familias', '');
    await pagina.locator('#buscar-familias').pressSequentially(consulta);
    assert.deepEqual(await tutores(pagina), esperadas, caso);
    assert.equal(await pagina.evaluate(() => document.activeElement?.id), 'buscar-familias', caso);
    assert.equal(await pagina.inputValue('#buscar-familias'), consulta, caso);
  }
  await pagina.fill('#buscar-familias', 'nadie así');
  assert.equal(await pagina.locator('#vista .fam-vacio').innerText(), 'No hay ninguna familia así.');
  await pagina.fill('#buscar-familias', '');
  assert.equal((await tutores(pagina)).length, 8, 'sin consulta, todas en su orden');

  // A park with hundreds of families paints the first 300 rows; the rest are found by searching.
  await pagina.evaluate(async () => {
    const { D } = await import('/js/estado.js');
    for (let i = 0; i < 300; i++) D.familias.push({ id: `g${i}`, tutor: `Importada ${i}`, tel: `699 000 ${String(i).padStart(3, '0')}`, ninos: [] });
  });
  await pagina.fill('#buscar-familias', ' ');
  await pagina.fill('#buscar-familias', '');
  assert.equal((await tutores(pagina)).length, 300);
  assert.equal(await pagina.locator('#vista .fam-vacio').innerText(), 'Y 8 familias más: búscalas por nombre, teléfono o niño.');
  await pagina.fill('#buscar-familias', '699000299');
  assert.deepEqual(await tutores(pagina), ['Importada 299']);
  await contexto.close();
});

test('cumpleaños: hoy sí, ayer no, a 30 días sí y a 31 no, el 29 de febrero cae en 1 de marzo', async () => {
  const { contexto, pagina } = await abrir();
  const r = await pagina.evaluate(async () => {
    const { D, cumplesProximos } = await import('/js/estado.js');
    const nombres = lista => lista.filter(c => c.familia.id === 'fx').map(c => `${c.nino.n} ${c.dias} ${c.fecha.getDate()}/${c.fecha.getMonth() + 1}/${c.fecha.getFullYear()}`);
    D.familias.push({
      id: 'fx', tutor: 'Prueba', tel: '—',
      ninos: [
        { n: 'Ayer', edad: 3, cumple: '2020-11-14' }, { n: 'Treinta', edad: 0, cumple: '2019-12-15' },
        { n: 'Treintayuno', cumple: '2019-12-16' }, { n: 'Bisiesto', cumple: '2024-02-29' }, { n: 'Sin', edad: 2 },
      ],
    });
    const noviembre = nombres(cumplesProximos(new Date(2026, 10, 15, 9)));
    const febrero = nombres(cumplesProximos(new Date(2027, 1, 20, 9)));
    const bisiesto = nombres(cumplesProximos(new Date(2028, 1, 20, 9)));
    D.familias.pop();
    return { noviembre, febrero, bisiesto };
  });
  assert.deepEqual(r.noviembre, ['Treinta 30 15/12/2026']);
  assert.deepEqual(r.febrero, ['Bisiesto 9 1/3/2027']);
  assert.deepEqual(r.bisiesto, ['Bisiesto 9 29/2/2028']);
  await contexto.close();
});

test('ficha y puntos: canjear 300 de 300 deja 0 y apaga los premios más caros; se guarda', async () => {
  const { contexto, pagina } = await abrir();
  await pagina.locator('#vista .fam-fila-familia', { hasText: 'Laura Martínez Soler' }).click();
  assert.equal(await tituloPanel(pagina), 'Laura Martínez Soler');
  assert.equal(await pagina.locator('#panel .panel-cab p').innerText(), '612 345 781 · 18 visitas · última hace 3 días');
  const ninos = await textos(pagina, '#panel .fam-nino');
  assert.deepEqual(ninos.map(t => t.replace(/\s*\n\s*/g, ' | ')), [
    'L | Lucía · 6 años | Alergia: Frutos secos | Cumple 22 nov', 'M | Mateo · 3 años | Sin alergias',
  ]);
  assert.deepEqual(await textos(pagina, '#panel .fam-chips .chip'), ['Javier (padre)', 'Carmen (abuela)']);
  assert.match(await pagina.locator('#panel .fam-fila').first().innerText(), /Fotos en redes\s+Consentimiento firmado \(RGPD\)\s+No autoriza/);
  assert.deepEqual((await textos(pagina, '#panel .fam-bonos > div')).map(t => t.replace(/\s+/g, ' ')), ['120 minutos']);

  // 340 points: the two cheaper prizes can be redeemed, the 600 one can't.
  const botones = () => pagina.$$eval('#panel [data-accion="canjear"]', bs => bs.map(b => [b.dataset.n, b.disabled]));
  assert.deepEqual(await botones(), [['Batido gratis', false], ['1 hora de juego gratis', false], ['20 € de descuento en su fiesta', true]]);
  await pagina.locator('#panel [data-accion="canjear"][data-n="20 € de descuento en su fiesta"]').click({ force: true });
  assert.equal(await pagina.locator('#panel .fam-puntos .cifra').innerText(), '340', 'un botón apagado no canjea');

  await pagina.locator('#panel [data-accion="canjear"][data-n="Batido gratis"]').click();
  assert.equal(await pagina.locator('#aviso').innerText(), 'Canjeado: Batido gratis');
  await pagina.evaluate(async () => { (await import('/js/estado.js')).D.familias[0].puntos = 300; });
  await pagina.locator('#vista .fam-fila-familia', { hasText: 'Laura' }).click();
  await pagina.locator('#panel [data-accion="canjear"][data-n="1 hora de juego gratis"]').click();
  assert.equal(await pagina.locator('#panel .fam-puntos .cifra').innerText(), '0');
  assert.deepEqual(await botones(), [['Batido gratis', true], ['1 hora de juego gratis', true], ['20 € de descuento en su fiesta', true]]);
  assert.equal(await pagina.locator('#panel .fam-canjes').innerText(), 'Canjeado: 1 hora de juego gratis (15/11/2026) · Batido gratis (15/11/2026)');
  assert.equal(await pagina.locator('#vista .fam-fila-familia:first-child td:nth-child(5)').innerText(), '0', 'la tabla se repinta');

  await pagina.evaluate(() => new Promise(r => setTimeout(r, 0)));
  const guardada = await familiaGuardada(pagina, 'f1');
  assert.equal(guardada.puntos, 0);
  assert.deepEqual(guardada.canjes, [
    { premio: 'Batido gratis', puntos: 100, fecha: '15/11/2026', quien: 'Marta' },
    { premio: '1 hora de juego gratis', puntos: 300, fecha: '15/11/2026', quien: 'Marta' },
  ]);
  await contexto.close();
});

test('editar ficha: tutor obligatorio, nombres y alergias, bonos a 0, otro niño, fotos al momento', async () => {
  const { contexto, pagina } = await abrir();
  await pagina.locator('#vista .fam-fila-familia', { hasText: 'Laura Martínez Soler' }).click();
  await pagina.locator('#panel [data-accion="familia-editar"]').click();
  assert.equal(await tituloPanel(pagina), 'Editar ficha');
  assert.equal(await pagina.locator('#panel .panel-cab p').innerText(), 'Laura Martínez Soler');
  assert.equal(await pagina.inputValue('#ef-edad-0'), '6');
  assert.equal(await pagina.inputValue('#ef-autorizados'), 'Javier (padre), Carmen (abuela)');
  assert.equal(await pagina.inputValue('#ef-bonoMin'), '120');

  // No tutor: refused, nothing changes.
  await pagina.fill('#ef-tutor', '   ');
  await pagina.fill('#ef-n-0', 'Otra');
  await pagina.locator('#panel [data-accion="familia-guardar"]').click();
  assert.equal(await pagina.locator('#aviso').innerText(), 'Falta el nombre del tutor');
  assert.equal(await tituloPanel(pagina), 'Editar ficha');
  const sinCambios = await pagina.evaluate(async () => (await import('/js/estado.js')).D.familias[0]);
  assert.equal(sinCambios.tutor, 'Laura Martínez Soler');
  assert.equal(sinCambios.ninos[0].n, 'Lucía');

  // The photo switch changes the record at once, without saving the rest.
  await pagina.locator('#panel [data-accion="familia-fotos"]').click();
  assert.equal(await pagina.getAttribute('#panel [data-accion="familia-fotos"]', 'aria-checked'), 'true');
  assert.equal(await pagina.evaluate(async () => (await import('/js/estado.js')).D.familias[0].fotos), true);

  // Another child: appended to the record at once, the panel shows it.
  await pagina.locator('#panel [data-accion="familia-nino"]').click();
  assert.equal(await pagina.inputValue('#ef-n-2'), 'Nuevo');
  assert.equal(await pagina.inputValue('#ef-edad-2'), '', 'una edad de 0 se ve vacía');

  await pagina.fill('#ef-tutor', '  Laura Martínez  ');
  await pagina.fill('#ef-tel', '');
  await pagina.fill('#ef-n-0', '');          // keeps "Lucía"
  await pagina.fill('#ef-alergia-0', '');    // removes the allergy
  await pagina.fill('#ef-edad-0', '7');
  await pagina.fill('#ef-cumple-1', '2023-05-04');
  await pagina.fill('#ef-n-2', 'Sofía');
  await pagina.fill('#ef-autorizados', ' Javier (padre), , Ana (tía) ,');
  await pagina.fill('#ef-bonoMin', '-30');
  await pagina.fill('#ef-bonoEntradas', '4');
  await pagina.evaluate(() => {
    const d = document.getElementById('ef-bonoDias');
    d.type = 'text';
    d.value = 'tres';
  });
  await pagina.locator('#panel [data-accion="familia-guardar"]').click();
  assert.equal(await pagina.locator('#aviso').innerText(), 'Ficha guardada');
  assert.equal(await tituloPanel(pagina), 'Laura Martínez', 'vuelve a la ficha');
  await pagina.evaluate(() => new Promise(r => setTimeout(r, 0)));
  const f = await familiaGuardada(pagina, 'f1');
  assert.equal(f.tutor, 'Laura Martínez');
  assert.equal(f.tel, '—');
  assert.deepEqual(f.ninos, [
    { n: 'Lucía', edad: 7, cumple: '2026-11-22' },
    { n: 'Mateo', edad: 3, cumple: '2023-05-04' },
    { n: 'Sofía', edad: 0 },
  ]);
  assert.deepEqual(f.autorizados, ['Javier (padre)', 'Ana (tía)']);
  assert.deepEqual([f.bonoMin, f.bonoEntradas, f.bonoDias], [0, 4, 0]);
  assert.equal(f.fotos, true);
  assert.deepEqual(await tutores(pagina).then(t => t[0]), 'Laura Martínez', 'la tabla se repinta');
  await contexto.close();
});

test('WhatsApp, ofrecer fiesta y dar entrada a la familia', async () => {
  const { contexto, pagina } = await abrir();
  await pagina.locator('[data-tarjeta="cumples"] [data-accion="ofrecer"]').first().click();
  await pagina.locator('#vista .fam-fila-familia', { hasText: 'Raquel' }).click();
  await pagina.locator('#panel [data-accion="familia-wa"]').click();
  const abiertas = await pagina.evaluate(() => window.__abiertas.map(u => {
    const url = new URL(u);
    return [url.origin + url.pathname, url.searchParams.get('text')];
  }));
  assert.deepEqual(abiertas, [
    ['https://wa.me/34634218905', 'Hola Sergio, se acerca el cumple de Hugo 🎈 ¿Lo celebramos en Isla Cosmos? Tenemos salas y paquetes con merienda y animador. Dime y te guardo el día.'],
    ['https://wa.me/34655901342', 'Hola Raquel, '],
  ]);

  await pagina.evaluate(async () => {
    const { E } = await import('/js/estado.js');
    E.qFam = 'algo';
    E.nuevaFam = true;
  });
  await pagina.locator('#panel [data-accion="entrada-familia"]').click();
  await pagina.waitForFunction(() => document.getElementById('vista').dataset.seccion === 'entradas');
  const mesa = await pagina.evaluate(async () => {
    const { E } = await import('/js/estado.js');
    return { famSel: E.famSel, ninos: [...E.ninosSel], qFam: E.qFam, nuevaFam: E.nuevaFam, panel: document.getElementById('panel').classList.contains('abierto') };
  });
  assert.deepEqual(mesa, { famSel: 'f3', ninos: ['Martina', 'Carla'], qFam: '', nuevaFam: false, panel: false });
  await contexto.close();
});
