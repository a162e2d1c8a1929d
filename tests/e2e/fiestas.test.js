// The party calendar in Chromium against the real server: the day and week views, the party sheet
// (a new web booking seen, confirmed guests, tasks, the invitation, everything a family typed
// shown as text), the booking form with its checks (two birthday children and a deposit, a room
// clash, a deposit above the price), payments on account, the final mixed charge with café
// lines at their own VAT, the payment link in example mode, the palette's entries, and no dead
// control in any of its panels. One page serves the example-mode tests, the example started again
// before each; the cloud test has its own devices.
import { test, before, after, beforeEach } from 'node:test';
import assert from 'node:assert/strict';
import { entorno, abrirPagina, CLAVE_DATOS } from './entorno.js';
import { cuentaNueva, dispositivo, hecho, alDia } from './nube-comun.js';

let env;
let abierta;
let pagina;

before(async () => {
  env = await entorno();
  abierta = await abrirPagina(env, '/?captura#/fiestas');
  pagina = abierta.pagina;
});
after(async () => {
  await abierta?.cerrar();
  await env?.cerrar();
});

// The example afresh on the calendar's day view of today, nothing saved from the test before,
// WhatsApp and outside links caught instead of opened.
beforeEach(async () => {
  await pagina.evaluate(async k => {
    const { cerrarPanel, hoyISO } = await import('/js/util.js');
    const { E } = await import('/js/estado.js');
    const app = await import('/js/app.js');
    cerrarPanel();
    localStorage.removeItem(k);
    E.diaFiestas = hoyISO;
    delete E.vistaFiestas;
    app.iniciarEjemplo();
    window.__abiertas = [];
    window.open = url => { window.__abiertas.push(url); return null; };
    location.hash = '#/fiestas';
  }, CLAVE_DATOS);
  await pintada();
});

const pintada = () => pagina.waitForFunction(() => document.getElementById('vista').dataset.seccion === 'fiestas'
  && !!document.querySelector('#vista .fi-cuerpo'));
const textos = sel => pagina.$$eval(sel, es => es.map(e => e.innerText.trim().replace(/\s*\n\s*/g, ' | ')));
const uno = sel => pagina.locator(sel).first().innerText();
const tituloPanel = () => pagina.evaluate(() => (document.getElementById('panel').classList.contains('abierto')
  ? document.querySelector('#panel .panel-cab h2')?.textContent : null));
const aviso = () => pagina.locator('#aviso').innerText();
const fiesta = id => pagina.evaluate(async i => (await import('/js/estado.js')).E.fiestas.find(f => f.id === i) ?? null, id);
const fiestas = () => pagina.evaluate(async () => (await import('/js/estado.js')).E.fiestas);
const ventas = () => pagina.evaluate(async () => (await import('/js/estado.js')).E.ventas);
const guardadas = () => pagina.evaluate(k => new Promise(r => setTimeout(() => r(JSON.parse(localStorage.getItem(k))), 0)), CLAVE_DATOS);
// Changes the store as another device or the server would, then repaints.
const cambiar = fn => pagina.evaluate(`(async () => {
  const { E, D, CAT } = await import('/js/estado.js');
  (${fn.toString()})(E, D, CAT);
  (await import('/js/vista.js')).repintar();
})()`);
const abrirHoja = async id => {
  if (await tituloPanel() !== null) await pagina.keyboard.press('Escape');
  await pagina.click(`#vista [data-accion="fiesta"][data-id="${id}"]`);
  await pagina.waitForFunction(i => !!document.querySelector(`#panel.abierto [data-hoja-fiesta="${i}"]`), id);
};
const filasHoja = sel => textos(`#panel ${sel} .fi-fila`);

test('día: cabecera, tira de 14 días, tarjetas del día, próximas fiestas y un día sin fiestas', async () => {
  assert.equal(await uno('#vista .cabeza h1'), 'Fiestas');
  assert.equal(await uno('#vista .cabeza p'), '5 cumpleaños apuntados · 1216,00 € reservados');
  assert.deepEqual(await textos('#vista .fi-vistas .chip'), ['Día', 'Semana']);
  assert.equal(await pagina.getAttribute('[data-accion="vista-fiestas"][data-v="dia"]', 'aria-pressed'), 'true');

  const tira = await pagina.$$eval('#vista .fi-dia', bs => bs.map(b => [b.dataset.d, b.querySelector('small').textContent,
    b.querySelector('b').textContent, b.getAttribute('aria-pressed'), b.querySelector('.fi-punto').classList.contains('hay')]));
  assert.equal(tira.length, 14);
  assert.deepEqual(tira[0], ['2026-03-14', 'sáb', '14', 'true', true]);
  assert.deepEqual(tira[13], ['2026-03-27', 'vie', '27', 'false', true]);
  assert.deepEqual(tira.filter(d => d[4]).map(d => d[0]), ['2026-03-14', '2026-03-21', '2026-03-27'], 'un punto en los días con fiesta');

  // Today's parties by start time; a card of each kind.
  const tarjetas = await pagina.$$eval('#vista .fi-tarjeta', ts => ts.map(t => [
    t.querySelector('.fi-tarjeta-textos b').textContent, t.querySelector('.fi-tarjeta-textos small').textContent,
    t.querySelector('.fi-hora').innerText.replace(/\s+/g, ' '), [...t.querySelectorAll('.fi-caja b')].map(b => b.textContent),
    [...t.querySelectorAll('.fi-pastillas .pastilla')].map(p => p.textContent), t.style.getPropertyValue('--sala'),
  ]));
  assert.deepEqual(tarjetas, [
    ['Marcos, 4 años', 'Zona Luna · Despegue · Mañana', '11:00 hasta 13:00', ['9/10', '120,00 €', 'Nada'],
      ['Reservada en tu web', 'Alergias: 1', 'Terminada'], '#7fd1a1'],
    ['Hugo (8) y Alba (6)', 'Sala Órbita · Órbita · Tarde', '17:00 hasta 19:00', ['15/18', '50,00 €', '220,00 €'],
      ['Reservada en tu web', 'Alergias: 1'], '#ff5b3d'],
    ['Olivia, 5 años', 'Sala Nebulosa · Galaxia · Tarde', '17:30 hasta 20:00', ['14/14', '60,00 €', '206,00 €'], ['Por teléfono'], '#9fb3ff'],
  ]);
  assert.equal(await pagina.$eval('#vista .fi-tarjeta:nth-child(2) .progreso i', i => i.style.getPropertyValue('--p')), '0.833');

  assert.deepEqual(await textos('#vista .fi-proxima'), [
    '21 | Lucía, 7 años | sábado, 21 de marzo · 17:00 · Sala Órbita · 20 niños | Web | Faltan 320,00 €',
    '27 | Leo, 5 años | viernes, 27 de marzo · 12:00 · Sala Nebulosa · 12 niños | Web | Faltan 180,00 €',
  ]);

  // A day with none: the notice and a way to book one; the coming parties are still those after it.
  await pagina.click('#vista .fi-dia[data-d="2026-03-15"]');
  assert.equal(await pagina.getAttribute('#vista .fi-dia[data-d="2026-03-15"]', 'aria-pressed'), 'true');
  assert.equal(await pagina.textContent('#vista .fi-titulo-dia'), 'domingo, 15 de marzo');
  assert.deepEqual(await textos('#vista .fi-vacio'), ['Ese día no hay fiestas todavía. | Apuntar una']);
  assert.equal(await pagina.locator('#vista .fi-proxima').count(), 2);
  await pagina.click('#vista .fi-vacio [data-accion="nueva-fiesta"]');
  assert.equal(await tituloPanel(), 'Nueva fiesta');
  assert.equal(await pagina.inputValue('#ff-dia'), '2026-03-15', 'la fiesta nueva empieza en el día elegido');
});

test('semana: flechas de semana en semana, colores por pago, leyenda, y la cabecera del día lleva al día', async () => {
  // A Sunday selected shows the week that began the Monday before.
  await pagina.click('#vista .fi-dia[data-d="2026-03-15"]');
  await pagina.click('[data-accion="vista-fiestas"][data-v="semana"]');
  assert.equal(await uno('#vista .fi-semana-barra b'), '9 mar – 15 mar');
  const columnas = () => pagina.$$eval('#vista .fi-columna', cs => cs.map(c => [
    c.querySelector('.fi-columna-cab').innerText.replace(/\s+/g, ' '), c.classList.contains('hoy'),
    // each line of a block from its written text: a block is laid out only from the first frame
    // that finds it on screen (content-visibility: auto), so its rendered text can still be empty
    [...c.querySelectorAll('.fi-bloque')].map(b => [b.className.replace('fi-bloque ', ''), [...b.children].map(e => e.textContent).join(' | ')]),
    c.querySelector('.fi-libre')?.textContent ?? null,
  ]));
  const semana = await columnas();
  assert.deepEqual(semana.map(c => c[0]), ['LUN 9', 'MAR 10', 'MIÉ 11', 'JUE 12', 'VIE 13', 'SÁB 14', 'DOM 15']);
  assert.deepEqual(semana.map(c => c[1]), [false, false, false, false, false, true, false], 'hoy lleva el borde');
  assert.deepEqual(semana[5][2], [
    ['pagada web', '11:00 | Marcos | Zona Luna · 10 niños | Pagada · web'],
    ['senal web', '17:00 | Hugo y Alba | Sala Órbita · 18 niños | Señal pagada · web'],
    ['senal', '17:30 | Olivia | Sala Nebulosa · 14 niños | Señal pagada'],
  ]);
  assert.equal(semana[0][3], 'Libre');
  assert.deepEqual(await textos('#vista .fi-ley'), ['Pagada', 'Señal pagada, falta el resto', 'Sin señal: llamar', 'Reservada en tu web']);

  await pagina.click('#vista [aria-label="Semana siguiente"]');
  assert.equal(await uno('#vista .fi-semana-barra b'), '16 mar – 22 mar');
  await pagina.click('#vista [aria-label="Semana siguiente"]');
  assert.equal(await uno('#vista .fi-semana-barra b'), '23 mar – 29 mar');
  assert.deepEqual((await columnas())[4][2], [['sin-senal web', '12:00 | Leo | Sala Nebulosa · 12 niños | Sin señal · web']]);
  await pagina.click('#vista [aria-label="Semana anterior"]');
  assert.equal(await uno('#vista .fi-semana-barra b'), '16 mar – 22 mar');
  assert.equal(await pagina.getAttribute('[data-accion="vista-fiestas"][data-v="semana"]', 'aria-pressed'), 'true', 'las flechas no cambian de vista');

  // The head of Saturday 21 selects it and goes to the day view.
  await pagina.click('#vista .fi-columna-cab[data-d="2026-03-21"]');
  assert.equal(await pagina.getAttribute('[data-accion="vista-fiestas"][data-v="dia"]', 'aria-pressed'), 'true');
  assert.equal(await pagina.textContent('#vista .fi-titulo-dia'), 'sábado, 21 de marzo');
  assert.deepEqual(await textos('#vista .fi-tarjeta .fi-tarjeta-textos b'), ['Lucía, 7 años']);

  // A block opens its sheet.
  await pagina.click('[data-accion="vista-fiestas"][data-v="semana"]');
  await pagina.click('#vista .fi-bloque[data-id="c4"]');
  assert.equal(await tituloPanel(), 'Lucía, 7 años');
});

test('hoja: una reserva web nueva se da por vista al abrirla, y todo lo que escribió la familia se ve como texto', async () => {
  const trampa = '<img src=x onerror="window.__xss=1">';
  await cambiar((E, D, CAT) => {
    E.fiestas.push({
      id: 'w77', cumpleaneros: [{ nombre: '<img src=x onerror="window.__xss=1">Ana', edad: 6 }], cumple: '<img src=x onerror="window.__xss=1">Ana',
      edad: 6, dia: '2026-03-14', inicio: '12:00', fin: '14:00', sala: 's9', paquete: 'p1', ninos: 10, confirmados: 0, familia: null,
      tutor: '<b>Pepa</b> "Ruiz"', tel: '600 111 222', email: 'pepa@<b>x</b>.es', alergias: ['<i>huevo</i>'], bar: '<script>x</script>',
      notas: 'a & b', tarta: '<u>Fresa</u>', tareas: [['<em>Globos</em>', false]], extras: 0, pagado: 0, pagos: [], origen: 'web', nueva: true,
      numero: 'R-<b>77</b>', estadoWeb: 'esperando-pago', creada: Date.now() - 10 * 60000,
    });
  });
  assert.equal(await uno('[data-insignia="fiestas"]'), '1', 'la insignia cuenta la reserva nueva');
  const tarjeta = pagina.locator('#vista .fi-tarjeta[data-id="w77"]');
  assert.equal(await tarjeta.locator('.fi-tarjeta-textos b').innerText(), `${trampa}Ana, 6 años`);
  assert.equal(await tarjeta.locator('.fi-tarjeta-textos small').innerText(), 'Sala borrada · Despegue · Mañana');
  assert.equal(await tarjeta.evaluate(t => t.style.getPropertyValue('--sala')), '#888', 'una sala borrada sale en gris');
  assert.deepEqual(await tarjeta.locator('.pastilla').allInnerTexts(), ['Reservada en tu web', 'Alergias: 1', 'Nueva']);

  await abrirHoja('w77');
  assert.equal(await tituloPanel(), `${trampa}Ana, 6 años`);
  assert.equal(await uno('#panel .panel-cab p'), 'sábado, 14 de marzo · Mañana · 12:00–14:00 · Sala borrada');
  assert.deepEqual(await textos('#panel .fi-web'), ['Reserva web | R-<b>77</b> | Pago de la señal sin terminar | pepa@<b>x</b>.es']);
  assert.equal(await uno('#panel .alerta'), 'Alergias\n<i>huevo</i>');
  assert.deepEqual(await filasHoja('.fi-filas'), ['Familia | <b>Pepa</b> "Ruiz" · 600 111 222', 'Tarifa | Despegue · 120,00 €',
    'Incluye | 2 h de juego · merienda · invitaciones digitales', 'Tarta | <u>Fresa</u>', 'Niños | 10']);
  assert.equal(await uno('#panel .fi-bar p'), '<script>x</script>');
  assert.deepEqual(await textos('#panel .fi-tarea'), ['<em>Globos</em>']);
  const inyectado = await pagina.evaluate(() => ({
    xss: window.__xss ?? null,
    elementos: document.querySelectorAll('#panel img, #panel script, #panel u, #panel em, #panel i:not(.punto), #vista img').length,
  }));
  assert.deepEqual(inyectado, { xss: null, elementos: 0 }, 'nada de lo escrito se vuelve HTML');

  // Seen: the pill and the badge go, and it stays seen after saving.
  assert.equal(await pagina.locator('[data-insignia="fiestas"]').count(), 0);
  assert.equal(await pagina.locator('#vista .fi-tarjeta[data-id="w77"] .pastilla', { hasText: 'Nueva' }).count(), 0);
  assert.equal('nueva' in (await fiesta('w77')), false);
  assert.equal('nueva' in (await guardadas()).fiestas.find(f => f.id === 'w77'), false);

  // Its hold of 45 minutes lapsed without the deposit: no longer owed, the desk calls the family.
  await pagina.keyboard.press('Escape');
  await cambiar(E => { E.fiestas.find(f => f.id === 'w77').creada = Date.now() - 46 * 60000; });
  await abrirHoja('w77');
  assert.deepEqual(await textos('#panel .fi-web'), ['Reserva web | R-<b>77</b> | Caducada sin pagar la señal: llamar | pepa@<b>x</b>.es']);
});

test('hoja: invitados entre 0 y los niños, preparativos y la invitación por WhatsApp', async () => {
  await abrirHoja('c1');
  assert.equal(await uno('#panel .panel-cab p'), 'sábado, 14 de marzo · Tarde · 17:00–19:00 · Sala Órbita');
  const tel = await pagina.evaluate(async () => (await import('/js/estado.js')).D.familias.find(f => f.id === 'f2'));
  assert.deepEqual(await filasHoja('.fi-filas'), [`Familia | ${tel.tutor} · ${tel.tel}`, 'Tarifa | Órbita · 270,00 €',
    'Incluye | 2 h · merienda · animador · piñata', 'Tarta | Chocolate · 8 velas', 'Niños | 18']);
  assert.deepEqual(await filasHoja('.fi-pagos'), ['12 mar, 17:00 · online · Reserva web | 50,00 €']);
  assert.deepEqual(await filasHoja('.fi-pie'), ['Total de la fiesta | 270,00 €', 'Pagado | 50,00 €']);
  assert.equal(await uno('#panel .fi-pie .cobro-total'), 'Pendiente\n220,00 €');
  assert.deepEqual(await textos('#panel .fi-pie-botones .boton'), ['Enlace de pago', 'Cobrar 220,00 €']);

  const confirmados = async () => [await uno('#panel .fi-contador .cifra'), await uno('#panel .fi-invitados .pastilla'), (await fiesta('c1')).confirmados];
  assert.deepEqual(await confirmados(), ['15', '15 de 18 confirman', 15]);
  for (let i = 0; i < 5; i++) await pagina.click('#panel [aria-label="Uno más"]');
  assert.deepEqual(await confirmados(), ['18', '18 de 18 confirman', 18], '+ se para en los niños');
  await cambiar(E => { E.fiestas.find(f => f.id === 'c1').confirmados = 1; });
  await pagina.click('#panel [aria-label="Uno menos"]');
  await pagina.click('#panel [aria-label="Uno menos"]');
  assert.deepEqual(await confirmados(), ['0', '0 de 18 confirman', 0], '− se para en 0');
  assert.equal(await pagina.$eval('#vista .fi-tarjeta[data-id="c1"] .fi-caja b', b => b.textContent), '0/18', 'la tarjeta sigue');

  const tareas = () => pagina.$$eval('#panel .fi-tarea', ts => ts.map(t => [t.innerText.trim(), t.getAttribute('aria-pressed')]));
  assert.deepEqual(await tareas(), [['Decoración espacial', 'true'], ['Tarta en cámara', 'true'], ['Piñata', 'false'], ['Animador confirmado', 'true']]);
  await pagina.click('#panel .fi-tarea[data-i="2"]');
  await pagina.click('#panel .fi-tarea[data-i="0"]');
  assert.deepEqual(await tareas(), [['Decoración espacial', 'false'], ['Tarta en cámara', 'true'], ['Piñata', 'true'], ['Animador confirmado', 'true']]);
  assert.deepEqual((await guardadas()).fiestas.find(f => f.id === 'c1').tareas.map(t => t[1]), [false, true, true, true]);

  await pagina.click('#panel [data-accion="invitacion-wa"]');
  const url = new URL((await pagina.evaluate(() => window.__abiertas))[0]);
  assert.equal(url.pathname, `/34${tel.tel.replace(/\D/g, '')}`);
  assert.equal(url.searchParams.get('text'), '🎉 ¡Hugo y Alba cumplen años y lo celebramos en Isla Cosmos!\n'
    + '📅 sábado, 14 de marzo, de 17:00 a 19:00\n📍 Valencia\nConfirma tu asistencia y dinos si tiene alguna alergia. ¡Te esperamos!');
  // One birthday child: "cumple {edad} años".
  await abrirHoja('c2');
  await pagina.click('#panel [data-accion="invitacion-wa"]');
  const texto = new URL((await pagina.evaluate(() => window.__abiertas))[1]).searchParams.get('text');
  assert.equal(texto.split('\n')[0], '🎉 ¡Olivia cumple 5 años y lo celebramos en Isla Cosmos!');
});

// Fills the booking form's fields by their form keys (typing, so every key reaches the form).
async function rellenar(campos) {
  for (const [clave, valor] of campos) {
    const campo = pagina.locator(`#panel [data-ficha="${clave}"]`);
    if (await campo.evaluate(e => e.tagName === 'SELECT')) await campo.selectOption(valor);
    else if (await campo.evaluate(e => ['date', 'time'].includes(e.type))) await campo.fill(valor);
    else {
      await campo.fill('');
      await campo.pressSequentially(valor);
    }
  }
}

test('nueva fiesta: dos cumpleañeros, la tarifa sigue a los niños, alergias, una señal mayor que el total no se cobra y la de 50 € sí', async () => {
  await pagina.click('#vista .cabeza [data-accion="nueva-fiesta"]');
  assert.equal(await tituloPanel(), 'Nueva fiesta');
  assert.equal(await uno('#panel .panel-cab p'), 'En el orden en que lo preguntas por teléfono. La tarifa y el total salen solos.');
  assert.deepEqual(await textos('#panel .fi-paso h3 > span:nth-child(2)'), ['Quién celebra', 'Cuándo y dónde', 'Invitados', 'Tarifa',
    'La familia', 'Señal (pago a cuenta)', 'Para el bar', 'Alergias y observaciones']);
  const valores = await pagina.$$eval('#panel [data-ficha]', es => Object.fromEntries(es.map(e => [e.dataset.ficha, e.value])));
  assert.deepEqual(valores, {
    'c0:nombre': '', 'c0:edad': '6', dia: '2026-03-14', inicio: '17:00', fin: '19:00', sala: 's1', ninos: '12', semi: '0',
    confirmados: '0', tutor: '', tel: '', senal: '50', metodo: 'tarjeta', bar: '', alergias: '', notas: '',
  });
  assert.deepEqual(await textos('#panel .fi-paquete'), ['Despegue | 12,00 €/niño', 'Órbita | 15,00 €/niño', 'Galaxia | 19,00 €/niño',
    'Mínimo 10 niños | 110,00 € · hasta 10 niños', 'Estándar | 10,90 €/niño · desde 11 niños']);
  assert.deepEqual(await textos('#panel #ff-sala option'), ['Sala Órbita · hasta 25 niños', 'Sala Nebulosa · hasta 18 niños', 'Zona Luna · hasta 12 niños']);
  const total = () => uno('#panel [data-ficha-total]');
  const elegido = () => pagina.$eval('#panel .fi-paquete[aria-pressed="true"]', b => b.dataset.p);
  assert.equal(await total(), '144,00 €');

  // Nothing saved without a name; the first name field gets the focus.
  await pagina.click('#panel [data-accion="guardar-fiesta"]');
  assert.equal(await aviso(), 'Falta el nombre del cumpleañero');
  assert.equal(await pagina.evaluate(() => document.activeElement?.id), 'ff-c0-nombre');

  await rellenar([['c0:nombre', 'Carla'], ['c0:edad', '7']]);
  await pagina.click('#panel [data-accion="ficha-otro"]');
  await pagina.waitForFunction(() => document.activeElement?.id === 'ff-c1-nombre');
  assert.equal(await pagina.inputValue('#ff-c0-nombre'), 'Carla', 'lo escrito sigue al añadir otro');
  assert.equal(await pagina.inputValue('#ff-c1-edad'), '0');
  await pagina.keyboard.type('Hugo');
  await rellenar([['c1:edad', '5']]);
  assert.deepEqual(await pagina.$$eval('#panel .fi-quitar', bs => bs.map(b => b.getAttribute('aria-label'))), ['Quitar a Carla', 'Quitar a Hugo']);
  await pagina.click('#panel [data-accion="ficha-otro"]');
  await pagina.click('#panel .fi-quitar[data-i="2"]');
  assert.deepEqual(await pagina.$$eval('#panel .fi-quitar', bs => bs.map(b => b.getAttribute('aria-label'))), ['Quitar a Carla', 'Quitar a Hugo']);

  // The morning/afternoon pill follows the start time.
  await rellenar([['inicio', '11:00']]);
  assert.equal(await uno('#panel [data-ficha-turno]'), 'Mañana');
  await rellenar([['dia', '2026-03-15'], ['inicio', '17:00'], ['fin', '19:00']]);
  assert.equal(await uno('#panel [data-ficha-turno]'), 'Tarde');

  // A package of a group switches by itself with the children; the focus stays in the field.
  await pagina.click('#panel .fi-paquete[data-p="p4"]');
  assert.equal(await elegido(), 'p4');
  assert.equal(await total(), '110,00 €');
  for (const [ninos, paquete, importe] of [['25', 'p5', '272,50 €'], ['8', 'p4', '110,00 €'], ['12', 'p5', '130,80 €']]) {
    await rellenar([['ninos', ninos]]);
    assert.deepEqual([await elegido(), await total()], [paquete, importe], `${ninos} niños`);
    assert.equal(await pagina.evaluate(() => document.activeElement?.id), 'ff-ninos');
  }
  await rellenar([['semi', '2']]);
  assert.equal(await total(), '140,80 €', 'media tarifa de Estándar');
  await rellenar([['semi', '0'], ['tutor', '  Ana Pérez '], ['tel', '600 123 456'], ['bar', 'Tarta a las 18:00'],
    ['alergias', 'Frutos secos · huevo'], ['notas', 'Traen piñata']]);
  await pagina.locator('#ff-alergias').press('Enter');
  await pagina.locator('#ff-alergias').pressSequentially('lactosa');

  // The deposit can't be more than the party costs: nothing is recorded.
  await rellenar([['senal', '200']]);
  await pagina.click('#panel [data-accion="guardar-fiesta"]');
  assert.equal(await aviso(), 'La señal no puede pasar del total de la fiesta (130,80 €)');
  assert.equal(await tituloPanel(), 'Nueva fiesta');
  assert.equal((await fiestas()).length, 5);
  assert.deepEqual(await ventas(), []);

  await rellenar([['senal', '50'], ['metodo', 'bizum']]);
  await pagina.click('#panel [data-accion="guardar-fiesta"]');
  assert.equal(await aviso(), 'Fiesta de Carla y Hugo guardada');
  assert.equal(await tituloPanel(), null, 'el panel se cierra');
  assert.equal(await pagina.getAttribute('#vista .fi-dia[data-d="2026-03-15"]', 'aria-pressed'), 'true', 'queda elegido su día');
  assert.deepEqual(await textos('#vista .fi-tarjeta .fi-tarjeta-textos'), ['Carla (7) y Hugo (5) | Sala Órbita · Estándar · Tarde']);

  const [venta] = await ventas();
  const nueva = (await fiestas()).find(f => f.cumple === 'Carla y Hugo');
  assert.match(nueva.id, /^c\d+$/);
  const { id, pagos, ...resto } = nueva;
  assert.deepEqual(resto, {
    cumpleaneros: [{ nombre: 'Carla', edad: 7 }, { nombre: 'Hugo', edad: 5 }], cumple: 'Carla y Hugo', edad: 7, dia: '2026-03-15',
    inicio: '17:00', fin: '19:00', sala: 's1', paquete: 'p5', ninos: 12, semi: 0, confirmados: 0, tel: '600 123 456',
    bar: 'Tarta a las 18:00', notas: 'Traen piñata', alergias: ['Frutos secos', 'huevo', 'lactosa'], familia: null, tutor: 'Ana Pérez',
    tarta: 'Por decidir', tareas: [['Enviar invitaciones', false], ['Pedir tarta', false], ['Decoración', false]], extras: 0, pagado: 5000,
    origen: 'teléfono',
  });
  assert.deepEqual(pagos, [{ en: venta.hora, metodo: 'bizum', importe: 5000, quien: 'Marta', nota: 'Señal' }]);
  assert.deepEqual({ total: venta.total, metodo: venta.metodo, modulo: venta.modulo, quien: venta.quien, lineas: venta.lineas },
    { total: 5000, metodo: 'bizum', modulo: 'Fiestas', quien: 'Señal Carla y Hugo', lineas: undefined });
  const guardada = (await guardadas()).fiestas.find(f => f.id === id);
  assert.equal(guardada.pagado, 5000, 'se guarda');
});

test('la sala ocupada no se reserva dos veces; el fin va después del inicio; editar no choca consigo misma', async () => {
  await pagina.click('#vista .cabeza [data-accion="nueva-fiesta"]');
  await rellenar([['c0:nombre', 'Pepa'], ['senal', '0']]);
  const casos = [
    // [inicio, fin, niños, aviso]
    ['18:30', '20:00', '12', 'Esa sala ya tiene la fiesta de Hugo y Alba de 17:00 a 19:00'],
    ['16:00', '17:30', '12', 'Esa sala ya tiene la fiesta de Hugo y Alba de 17:00 a 19:00'],
    ['16:00', '21:00', '12', 'Esa sala ya tiene la fiesta de Hugo y Alba de 17:00 a 19:00'],
    ['19:00', '19:00', '12', 'La hora de fin tiene que ser después del inicio'],
    ['20:00', '19:30', '12', 'La hora de fin tiene que ser después del inicio'],
    ['19:00', '21:00', '0', '¿Cuántos niños vienen?'],
  ];
  for (const [inicio, fin, ninos, texto] of casos) {
    await rellenar([['inicio', inicio], ['fin', fin], ['ninos', ninos]]);
    await pagina.click('#panel [data-accion="guardar-fiesta"]');
    assert.equal(await aviso(), texto, `${inicio}–${fin}, ${ninos} niños`);
    assert.equal(await tituloPanel(), 'Nueva fiesta');
  }
  assert.equal((await fiestas()).length, 5, 'nada guardado');
  // Touching ends don't overlap; no deposit, no sale.
  await rellenar([['inicio', '19:00'], ['fin', '21:00'], ['ninos', '12']]);
  await pagina.click('#panel [data-accion="guardar-fiesta"]');
  assert.equal(await aviso(), 'Fiesta de Pepa guardada');
  assert.equal((await fiestas()).length, 6);
  assert.deepEqual(await ventas(), []);
  const pepa = (await fiestas()).find(f => f.cumple === 'Pepa');
  assert.deepEqual([pepa.pagado, pepa.pagos, pepa.tutor], [0, [], 'Sin datos']);

  // A cancelled party occupies no room.
  await cambiar(E => { E.fiestas.find(f => f.id === 'c2').cancelada = true; });
  await pagina.click('#vista .cabeza [data-accion="nueva-fiesta"]');
  await rellenar([['c0:nombre', 'Nora'], ['sala', 's2'], ['inicio', '18:00'], ['fin', '20:00'], ['senal', '']]);
  await pagina.click('#panel [data-accion="guardar-fiesta"]');
  assert.equal(await aviso(), 'Fiesta de Nora guardada');

  // Editing: no deposit step, the later steps are 6 and 7, it never clashes with itself; the
  // guardian of a party linked to a family stays the family's, confirmed guests stop at the children.
  await abrirHoja('c1');
  await pagina.click('#panel [data-accion="editar-fiesta"]');
  assert.equal(await tituloPanel(), 'Editar la fiesta');
  assert.deepEqual(await textos('#panel .fi-paso h3'), ['1 | Quién celebra', '2 | Cuándo y dónde | Tarde', '3 | Invitados',
    '4 | Tarifa | cambia sola con los niños', '5 | La familia', '6 | Para el bar', '7 | Alergias y observaciones']);
  assert.deepEqual(await pagina.$$eval('#panel [data-ficha^="c"][data-ficha*=":"]', es => es.map(e => e.value)), ['Hugo', '8', 'Alba', '6']);
  assert.equal(await pagina.inputValue('#ff-alergias'), 'Frutos secos (2 invitados)');
  assert.equal(await uno('#panel [data-accion="guardar-fiesta"]'), 'Guardar cambios');
  await rellenar([['confirmados', '30'], ['tutor', 'Otro']]);
  await pagina.click('#panel [data-accion="guardar-fiesta"]');
  assert.equal(await aviso(), 'Fiesta guardada');
  assert.equal(await tituloPanel(), 'Hugo (8) y Alba (6)', 'vuelve a la hoja');
  const c1 = await fiesta('c1');
  assert.deepEqual([c1.confirmados, c1.fin, c1.tutor, c1.familia], [18, '19:00', undefined, 'f2']);
  // Half an hour longer, it runs into Pepa's party from 19:00.
  await pagina.click('#panel [data-accion="editar-fiesta"]');
  await rellenar([['fin', '19:30']]);
  await pagina.click('#panel [data-accion="guardar-fiesta"]');
  assert.equal(await aviso(), 'Esa sala ya tiene la fiesta de Pepa de 19:00 a 21:00');
  assert.equal((await fiesta('c1')).fin, '19:00');
});

test('pago a cuenta: propone lo que falta, no deja pasar de ahí y apunta el pago en la fiesta y una venta', async () => {
  await abrirHoja('c2');
  assert.deepEqual(await filasHoja('.fi-pagos'), ['Pagado antes | 60,00 €']);
  await pagina.click('#panel [data-accion="pago-cuenta"]');
  assert.equal(await tituloPanel(), 'Pago a cuenta · Olivia');
  assert.equal(await uno('#panel .panel-cab p'), 'Total 266,00 € · pagado 60,00 € · faltan 206,00 €');
  assert.equal(await pagina.inputValue('#pc-importe'), '206,00');
  const metodos = () => pagina.$$eval('#panel [data-accion="pc-metodo"]', bs => bs.map(b => `${b.innerText.trim()} ${b.getAttribute('aria-pressed')}`));
  assert.deepEqual(await metodos(), ['Efectivo true', 'Tarjeta false', 'Bizum false']);

  for (const [importe, texto] of [['300', 'Solo faltan 206,00 €'], ['206,01', 'Solo faltan 206,00 €'], ['0', 'Escribe cuánto paga'], ['nada', 'Escribe cuánto paga'], ['-5', 'Escribe cuánto paga']]) {
    await pagina.fill('#pc-importe', importe);
    await pagina.click('#panel [data-accion="pc-guardar"]');
    assert.equal(await aviso(), texto, importe);
  }
  assert.deepEqual(await ventas(), []);
  assert.equal((await fiesta('c2')).pagado, 6000);

  await pagina.click('#panel [data-accion="pc-metodo"][data-m="tarjeta"]');
  assert.deepEqual(await metodos(), ['Efectivo false', 'Tarjeta true', 'Bizum false']);
  await pagina.fill('#pc-importe', '100,5');
  await pagina.click('#panel [data-accion="pc-guardar"]');
  assert.equal(await aviso(), '100,50 € apuntados a la fiesta de Olivia');
  assert.equal(await tituloPanel(), 'Olivia, 5 años');
  const lineas = await filasHoja('.fi-pagos');
  assert.equal(lineas[0], 'Pagado antes | 60,00 €');
  assert.match(lineas[1], /^14 mar, 17:\d\d · tarjeta · Marta \| 100,50 €$/);
  assert.equal(await uno('#panel .fi-pie .cobro-total'), 'Pendiente\n105,50 €');

  const c2 = await fiesta('c2');
  const [venta] = await ventas();
  assert.equal(c2.pagado, 16050);
  assert.deepEqual(c2.pagos, [{ en: null, metodo: '', importe: 6000, nota: 'Pagado antes' },
    { en: venta.hora, metodo: 'tarjeta', importe: 10050, quien: 'Marta' }]);
  assert.deepEqual([venta.total, venta.metodo, venta.modulo, venta.quien], [10050, 'tarjeta', 'Fiestas', 'A cuenta Olivia']);
  // The rest, with the default way (cash) and the amount proposed.
  await pagina.click('#panel [data-accion="pago-cuenta"]');
  assert.equal(await pagina.inputValue('#pc-importe'), '105,50');
  await pagina.click('#panel [data-accion="pc-guardar"]');
  assert.equal((await fiesta('c2')).pagos[2].metodo, 'efectivo');
  assert.deepEqual(await textos('#panel .fi-pie .boton'), ['Todo pagado']);
  assert.equal(await pagina.locator('#panel [data-accion="pago-cuenta"]').count(), 0);
  assert.equal((await guardadas()).fiestas.find(f => f.id === 'c2').pagado, 26600);
});

test('cobro final mixto con extras de cafetería: cada línea a su IVA, ticket, y la fiesta queda pagada', async () => {
  await cambiar(E => {
    const c1 = E.fiestas.find(f => f.id === 'c1');
    c1.consumo = [
      { nombre: 'Zumo de naranja', precio: 250, iva: 10, cantidad: 4 },
      { nombre: 'Globo de helio', precio: 450, iva: 21, cantidad: 2, cat: 'Tienda' },
    ];
    c1.extras = 1900;
  });
  await abrirHoja('c1');
  assert.ok((await filasHoja('.fi-filas')).includes('Extras de cafetería | 19,00 €'));
  await pagina.click('#panel [data-accion="cobrar-fiesta"]');
  assert.equal(await tituloPanel(), 'Cobrar la fiesta de Hugo y Alba');
  assert.equal(await uno('#panel .panel-cab p'), 'Total 289,00 € · pagado 50,00 €');
  assert.deepEqual(await filasHoja('.fi-cobro'), ['Fiesta de Hugo y Alba · Órbita | 220,00 €', '4× Zumo de naranja | 10,00 €', '2× Globo de helio | 9,00 €']);
  assert.equal(await uno('#panel .cobro-total'), 'Falta\n239,00 €');
  assert.equal(await pagina.getAttribute('#panel [data-accion="metodo-pago"][aria-pressed="true"]', 'data-m'), 'tarjeta');

  await pagina.click('#panel [data-accion="metodo-pago"][data-m="mixto"]');
  const boton = pagina.locator('#panel [data-accion="cobrar-fiesta-ya"]');
  await pagina.locator('#pago-cobrar-fiesta-ya-efectivo').pressSequentially('100');
  await pagina.locator('#pago-cobrar-fiesta-ya-tarjeta').pressSequentially('100');
  assert.equal(await uno('#panel [data-pago-linea]'), 'Faltan 39,00 €');
  assert.equal(await boton.isDisabled(), true);
  await pagina.locator('#pago-cobrar-fiesta-ya-bizum').pressSequentially('39');
  assert.equal(await uno('#panel [data-pago-linea]'), 'Cuadra con el total');
  assert.equal(await boton.innerText(), 'Cobrar 239,00 €');
  await boton.click();

  assert.equal(await tituloPanel(), 'Cobrado');
  assert.equal(await uno('#panel .panel-cab p'), '239,00 € · efectivo 100,00 € + tarjeta 100,00 € + bizum 39,00 € · fiesta de Hugo y Alba pagada');
  const ticket = await uno('#panel .ticket');
  for (const t of [/Fiesta de Hugo y Alba · Órbita\s+220,00 €/, /4× Zumo de naranja\s+10,00 €/, /2× Globo de helio\s+9,00 €/,
    /Base 10%\s+9,09 €/, /IVA 10%\s+0,91 €/, /Base 21%\s+189,26 €/, /IVA 21%\s+39,74 €/, /TOTAL\s+239,00 €/]) assert.match(ticket, t);

  const [venta] = await ventas();
  assert.deepEqual({ total: venta.total, metodo: venta.metodo, partes: venta.partes, modulo: venta.modulo, quien: venta.quien, lineas: venta.lineas, iva: venta.iva }, {
    total: 23900, metodo: 'mixto', partes: { efectivo: 10000, tarjeta: 10000, bizum: 3900 }, modulo: 'Fiestas', quien: 'Fiesta Hugo y Alba',
    lineas: [{ n: 'Fiesta de Hugo y Alba · Órbita', c: 1, t: 22000, iva: 21 }, { n: 'Zumo de naranja', c: 4, t: 1000, iva: 10, cat: 'Bebidas' },
      { n: 'Globo de helio', c: 2, t: 900, iva: 21, cat: 'Tienda' }],
    iva: [{ iva: 10, base: 909, cuota: 91 }, { iva: 21, base: 18926, cuota: 3974 }],
  });
  const c1 = await fiesta('c1');
  assert.equal(c1.pagado, 28900);
  assert.deepEqual(c1.pagos.at(-1), { en: venta.hora, metodo: 'mixto', importe: 23900, quien: 'Marta' });

  // Paid: the sheet has nothing to charge; the week shows it paid.
  await pagina.click('#panel [data-accion="cerrar-panel"]');
  await abrirHoja('c1');
  assert.equal(await uno('#panel .fi-pie .cobro-total'), 'Pendiente\n0,00 €');
  assert.deepEqual(await textos('#panel .fi-pie .boton'), ['Todo pagado']);
  await pagina.click('#panel .fi-pie [data-accion="cerrar-panel"]');
  assert.equal(await tituloPanel(), null);
  await pagina.click('[data-accion="vista-fiestas"][data-v="semana"]');
  assert.equal(await pagina.getAttribute('#vista .fi-bloque[data-id="c1"]', 'class'), 'fi-bloque pagada web');

  // Something more from the café afterwards: only that line is left to charge, at its rate.
  await cambiar(E => {
    const f = E.fiestas.find(x => x.id === 'c1');
    f.consumo.push({ nombre: 'Batido', precio: 320, iva: 10, cantidad: 1 });
    f.extras += 320;
  });
  assert.equal(await pagina.getAttribute('#vista .fi-bloque[data-id="c1"]', 'class'), 'fi-bloque senal web');
  await abrirHoja('c1');
  await pagina.click('#panel [data-accion="cobrar-fiesta"]');
  assert.deepEqual(await filasHoja('.fi-cobro'), ['Batido | 3,20 €']);
  await pagina.click('#panel [data-accion="metodo-pago"][data-m="efectivo"]');
  await pagina.locator('#pago-cobrar-fiesta-ya-entregado').pressSequentially('5');
  assert.equal(await uno('#panel [data-pago-linea]'), 'Cambio: 1,80 €');
  await pagina.click('#panel [data-accion="cobrar-fiesta-ya"]');
  assert.equal(await tituloPanel(), 'Cobrado');
  assert.deepEqual((await ventas())[1].lineas, [{ n: 'Batido', c: 1, t: 320, iva: 10, cat: 'Bebidas' }]);
  assert.equal((await guardadas()).fiestas.find(f => f.id === 'c1').pagado, 29220);
});

test('un turno que no cobra: ni cobro final ni pago a cuenta ni señal, y la fiesta sin señal sí se apunta', async () => {
  await cambiar(E => {
    E.equipo = [{ id: 'm1', nombre: 'Pau', papel: 'monitor', pin: 'x' }];
    E.turno = 'm1';
  });
  await abrirHoja('c2');
  await pagina.click('#panel [data-accion="cobrar-fiesta"]');
  assert.equal(await uno('#panel .pago-sin-cobrar'), 'Tu turno no cobra\nAvisa a caja para que cobre.');
  assert.equal(await pagina.locator('#panel [data-accion="cobrar-fiesta-ya"]').count(), 0);
  await abrirHoja('c2');
  await pagina.click('#panel [data-accion="pago-cuenta"]');
  assert.equal(await uno('#panel .pago-sin-cobrar'), 'Tu turno no cobra\nAvisa a caja para que cobre.');
  assert.equal(await pagina.locator('#panel [data-accion="pc-guardar"]').count(), 0);

  await pagina.keyboard.press('Escape');
  await pagina.click('#vista .cabeza [data-accion="nueva-fiesta"]');
  await rellenar([['c0:nombre', 'Gael'], ['inicio', '10:00'], ['fin', '12:00']]);
  await pagina.click('#panel [data-accion="guardar-fiesta"]');
  assert.equal(await aviso(), 'Tu turno no cobra. Avisa a caja para que cobre.');
  assert.equal(await tituloPanel(), 'Nueva fiesta', 'el formulario sigue abierto');
  assert.equal((await fiestas()).length, 5);
  await rellenar([['senal', '0']]);
  await pagina.click('#panel [data-accion="guardar-fiesta"]');
  assert.equal(await aviso(), 'Fiesta de Gael guardada');
  assert.deepEqual(await ventas(), []);
});

test('enlace de pago en el modo ejemplo: de muestra, apuntado en la hoja, sin mandar nada', async () => {
  await pagina.click('#vista .fi-proxima[data-id="c4"]');
  await pagina.click('#panel [data-accion="pedir-pago"]');
  assert.equal(await aviso(), 'En el modo ejemplo el enlace es de muestra. Con la cuenta y Stripe conectado, es real.');
  const c4 = await fiesta('c4');
  assert.equal(c4.enlacePago.importe, 32000);
  assert.match(c4.enlacePago.url, /^https:\/\/checkout\.stripe\.com\//);
  assert.equal(await uno('#panel .fi-pie .fi-nota'), 'Enlace de pago enviado · 320,00 € · se marca pagado solo cuando paguen.');
  assert.deepEqual(await pagina.evaluate(() => window.__abiertas), [], 'no se abre WhatsApp');

  // Settings' online payments card: without the park's account, only what it needs.
  await pagina.keyboard.press('Escape');
  await pagina.evaluate(() => { location.hash = '#/ajustes'; });
  await pagina.waitForSelector('#vista [data-tarjeta="cobros"]');
  assert.equal(await uno('#vista [data-tarjeta="cobros"] .pastilla'), 'Con la cuenta del parque');
  assert.equal(await pagina.locator('#vista [data-tarjeta="cobros"] button, #vista .cobros-prueba').count(), 0);
  await pagina.evaluate(() => { location.hash = '#/fiestas'; });
});

test('la paleta abre la fiesta nueva y la hoja de una fiesta en su día', async () => {
  await pagina.evaluate(() => { location.hash = '#/hoy'; });
  await pagina.waitForFunction(() => document.getElementById('vista').dataset.seccion === 'hoy');
  await pagina.keyboard.press('Control+k');
  await pagina.keyboard.type('nueva fiesta');
  await pagina.keyboard.press('Enter');
  await pagina.waitForFunction(() => document.querySelector('#panel.abierto h2')?.textContent === 'Nueva fiesta');
  assert.equal(await pagina.evaluate(() => location.hash), '#/fiestas');

  await pagina.keyboard.press('Escape');
  await pagina.keyboard.press('Control+k');
  await pagina.keyboard.type('leo');
  const fila = pagina.locator('#paleta .paleta-fila', { hasText: 'Fiesta de Leo' });
  assert.equal(await fila.locator('small').innerText(), '2026-03-27 · 12:00 · Sala Nebulosa');
  await fila.click();
  await pagina.waitForFunction(() => document.querySelector('#panel.abierto h2')?.textContent === 'Leo, 5 años');
  assert.equal(await pagina.getAttribute('#vista .fi-dia[data-d="2026-03-27"]', 'aria-pressed'), 'true');
});

// Every control on screen: [data-accion], [data-escribe] and [data-elige] elements that show,
// with the ones no module answers.
function muertos(vistos) {
  return pagina.evaluate(async () => {
    const app = await import('/js/app.js');
    // Whatever the page loads after its first screen: the dispatcher waits for it as well.
    await app.cargarTodo();
    const todos = [];
    const sin = [];
    for (const el of document.querySelectorAll('[data-accion], [data-escribe], [data-elige], [data-ficha]')) {
      if (!el.checkVisibility()) continue;
      for (const [marca, vivo] of [
        ['data-accion', () => app.accionDe(el)],
        ['data-escribe', () => app.reglaDe(app.ESCRITURA, el)],
        ['data-elige', () => app.reglaDe(app.ELECCION, el)],
        ['data-ficha', () => app.reglaDe(app.ESCRITURA, el) && app.reglaDe(app.ELECCION, el)],
      ]) {
        if (!el.hasAttribute(marca)) continue;
        todos.push(`${marca}="${el.getAttribute(marca).replace(/^c\d+:/, 'c:')}"`);
        if (!vivo()) sin.push(`${marca}="${el.getAttribute(marca)}"`);
      }
    }
    return { todos, sin };
  }).then(({ todos, sin }) => {
    for (const t of todos) vistos.add(t);
    return sin;
  });
}

test('ningún control muerto en el calendario, la hoja, el formulario, el pago a cuenta y el cobro', async () => {
  const vistos = new Set();
  const hallados = new Set();
  const mirar = async () => { for (const m of await muertos(vistos)) hallados.add(m); };
  const clic = async sel => {
    await pagina.locator(sel).first().click();
    await mirar();
  };
  await mirar();
  await clic('[data-accion="vista-fiestas"][data-v="semana"]');
  await clic('#vista [aria-label="Semana siguiente"]');
  await clic('#vista .fi-columna-cab[data-d="2026-03-21"]');
  await clic('#vista .fi-proxima');
  await clic('#panel [data-accion="editar-fiesta"]');
  await clic('#panel [data-accion="ficha-otro"]');
  await clic('#panel .fi-paquete');
  await clic('#panel [data-accion="cerrar-panel"]');
  await clic('#vista .cabeza [data-accion="nueva-fiesta"]');
  await clic('#panel [data-accion="cerrar-panel"]');
  await clic('#vista .fi-tarjeta');
  await clic('#panel [data-accion="pago-cuenta"]');
  await clic('#panel [data-accion="pc-metodo"][data-m="bizum"]');
  await clic('#panel [data-accion="fiesta"]');
  await clic('#panel [data-accion="cobrar-fiesta"]');
  for (const m of ['efectivo', 'mixto', 'bizum']) await clic(`#panel [data-accion="metodo-pago"][data-m="${m}"]`);
  await clic('#panel [data-accion="cobrar-fiesta-ya"]');
  assert.deepEqual([...hallados], [], 'controles que nadie atiende');
  for (const que of ['data-accion="dia"', 'data-accion="dia-semana"', 'data-accion="fiesta"', 'data-accion="confirmados"', 'data-accion="tarea"',
    'data-accion="invitacion-wa"', 'data-accion="pedir-pago"', 'data-accion="ficha-quitar"', 'data-accion="ficha-tarifa"', 'data-ficha="c:nombre"',
    'data-ficha="sala"', 'data-ficha="metodo"', 'data-accion="pc-guardar"', 'data-escribe="entregado"', 'data-escribe="parte-mixto"',
    'data-accion="ticket-wa"']) {
    assert.ok(vistos.has(que), `el recorrido ha visto ${que}`);
  }
});

// Pays `importe` on account from the open sheet of a device.
async function pagoACuenta(p, importe, metodo) {
  await p.click('#panel [data-accion="pago-cuenta"]');
  await p.fill('#pc-importe', importe);
  await p.click(`#panel [data-accion="pc-metodo"][data-m="${metodo}"]`);
  await p.click('#panel [data-accion="pc-guardar"]');
  await p.waitForSelector('#panel [data-hoja-fiesta]');
}

test('en la nube: la fiesta llega al otro equipo, dos pagos a cuenta sin red cuentan los dos, y el enlace de pago pagado en la pasarela de prueba sale en la hoja del otro equipo en un segundo', async () => {
  const cuenta = await cuentaNueva(env.url);
  const a = await dispositivo(env, cuenta, '/#/fiestas');
  const b = await dispositivo(env, cuenta, '/#/fiestas');
  const familia = await env.nuevaPagina({ locale: 'es-ES' });
  const pagosEn = p => p.$$eval('#panel .fi-pagos .fi-fila', fs => fs.map(f => f.innerText.replace(/\s+/g, ' ').trim()));
  try {
    // A party of 144,00 € with 20,00 € paid as deposit, made on A, on B's calendar.
    await a.pagina.click('#vista .cabeza [data-accion="nueva-fiesta"]');
    await a.pagina.fill('#ff-c0-nombre', 'Iris');
    await a.pagina.fill('#ff-tutor', 'Ana Ruiz');
    await a.pagina.fill('#ff-tel', '600 111 222');
    await a.pagina.fill('#ff-senal', '20');
    await a.pagina.click('#panel [data-accion="guardar-fiesta"]');
    await alDia(a.pagina);
    const id = await a.pagina.evaluate(async () => (await import('/js/estado.js')).E.fiestas[0].id);
    await hecho(b.pagina, i => !!document.querySelector(`#vista .fi-tarjeta[data-id="${i}"]`), id);
    await b.pagina.click(`#vista .fi-tarjeta[data-id="${id}"]`);
    assert.match((await pagosEn(b.pagina))[0], / · tarjeta · Lucía 20,00 €$/);

    // Online payments not connected yet: the link sends the desk to Settings.
    await b.pagina.click('#panel [data-accion="pedir-pago"]');
    await hecho(b.pagina, () => location.hash === '#/ajustes');
    assert.equal(await b.pagina.locator('#aviso').innerText(), 'Primero conecta tus cobros online (Ajustes → Cobros online)');
    // There the card offers to connect, and says the server's payments are a test.
    const tarjeta = '#vista [data-tarjeta="cobros"]';
    await hecho(b.pagina, () => !!document.querySelector('#vista .cobros-prueba'));
    assert.deepEqual(await b.pagina.$$eval(`${tarjeta} button`, bs => bs.map(x => x.innerText.trim())), ['Conectar mi cuenta de Stripe']);
    assert.match(await b.pagina.locator(`${tarjeta} .cobros-prueba`).innerText(), /^Modo de prueba Los pagos online de este servidor son de prueba: no se cobra nada/);
    await b.pagina.evaluate(() => { location.hash = '#/fiestas'; });
    await b.pagina.click(`#vista .fi-tarjeta[data-id="${id}"]`);
    await a.pagina.click(`#vista .fi-tarjeta[data-id="${id}"]`);

    // Both desks offline take a payment on account of the same party: back online, both count.
    await a.contexto.setOffline(true);
    await b.contexto.setOffline(true);
    await pagoACuenta(a.pagina, '10', 'efectivo');
    await pagoACuenta(b.pagina, '15', 'bizum');
    await a.contexto.setOffline(false);
    await b.contexto.setOffline(false);
    await alDia(a.pagina);
    await alDia(b.pagina);
    for (const p of [a.pagina, b.pagina]) {
      await hecho(p, () => document.querySelectorAll('#panel .fi-pagos .fi-fila').length === 3);
      const f = await p.evaluate(async i => (await import('/js/estado.js')).E.fiestas.find(x => x.id === i), id);
      assert.equal(f.pagado, 4500);
      assert.deepEqual(f.pagos.map(x => [x.metodo, x.importe]).sort(), [['bizum', 1500], ['efectivo', 1000], ['tarjeta', 2000]]);
      // Listed in the order they were taken on both desks, whichever desk synced first.
      assert.deepEqual((await pagosEn(p)).map(x => x.replace(/^.* · (\S+) · \S+ /, '$1 ')),
        ['tarjeta 20,00 €', 'efectivo 10,00 €', 'bizum 15,00 €']);
      assert.equal(await p.locator('#panel .fi-pie .cobro-total').innerText(), 'Pendiente\n99,00 €');
    }

    // Connecting from A's settings card: the test checkout needs no sign-up, so the park is ready
    // at once; the page opened is the server's own test page, and B's card follows.
    await a.pagina.evaluate(() => {
      window.__abiertas = [];
      window.open = url => { window.__abiertas.push(url); return null; };
      location.hash = '#/ajustes';
    });
    await a.pagina.click(`${tarjeta} [data-accion="stripe-conectar"]`);
    await hecho(a.pagina, () => window.__abiertas.length === 1);
    assert.equal(await a.pagina.evaluate(() => window.__abiertas[0]), `${env.url}/pago/conectado.html`);
    await hecho(a.pagina, async () => (await import('/js/estado.js')).E.cobros?.listo === true);
    await b.pagina.evaluate(() => { location.hash = '#/ajustes'; });
    for (const p of [a.pagina, b.pagina]) {
      await hecho(p, () => document.querySelector('#vista [data-tarjeta="cobros"]')?.dataset.estado === 'listo');
      assert.equal((await p.locator(`${tarjeta} .cobros-estado`).innerText()).replace(/\s+/g, ' '),
        'Conectado Ya puedes mandar enlaces de pago desde cada fiesta Listo Abrir mi panel de Stripe');
    }
    await a.pagina.click(`${tarjeta} [data-accion="stripe-panel"]`);
    assert.equal(await a.pagina.evaluate(() => window.__abiertas[1]), `${env.url}/pago/conectado.html`);
    // Half-way through a sign-up (as Stripe leaves it), "Ya lo he hecho" asks the server again.
    await a.pagina.evaluate(async () => {
      (await import('/js/estado.js')).E.cobros = { conectado: true, listo: false };
      (await import('/js/vista.js')).repintar();
    });
    assert.deepEqual(await a.pagina.$$eval(`${tarjeta} .cobros-botones > *`, bs => bs.map(x => x.innerText.trim())),
      ['A medias', 'Seguir el alta', 'Ya lo he hecho']);
    await a.pagina.click(`${tarjeta} [data-accion="stripe-estado"]`);
    await hecho(a.pagina, () => document.getElementById('aviso').textContent === 'Cobros online listos');
    await b.pagina.evaluate(() => { location.hash = '#/fiestas'; });
    await b.pagina.click(`#vista .fi-tarjeta[data-id="${id}"]`);
    await a.pagina.evaluate(() => {
      window.__abiertas = [];
      location.hash = '#/fiestas';
    });

    // Device A sends the link for what is still owed: WhatsApp opens with it, the sheet notes it.
    await a.pagina.click(`#vista .fi-tarjeta[data-id="${id}"]`);
    await a.pagina.click('#panel [data-accion="pedir-pago"]');
    await hecho(a.pagina, () => window.__abiertas.length === 1);
    const wa = new URL(await a.pagina.evaluate(() => window.__abiertas[0]));
    assert.equal(wa.pathname, '/34600111222');
    const parque = await a.pagina.evaluate(async () => (await import('/js/estado.js')).D.parque.nombre);
    const m = /^Hola Ana, os dejo el enlace para pagar lo que falta de la fiesta de Iris \(99,00 €\) en (.*): (\S+)\nGracias$/.exec(wa.searchParams.get('text'));
    assert.ok(m, wa.searchParams.get('text'));
    assert.equal(m[1], parque);
    const enlace = m[2];
    assert.deepEqual(await a.pagina.evaluate(async i => (await import('/js/estado.js')).E.fiestas.find(f => f.id === i).enlacePago, id),
      { importe: 9900, url: enlace });
    assert.equal(await a.pagina.locator('#panel .fi-pie .fi-nota').innerText(), 'Enlace de pago enviado · 99,00 € · se marca pagado solo cuando paguen.');

    // The family pays on the test checkout; device B's open sheet shows it within a second.
    await familia.pagina.goto(enlace);
    await familia.pagina.waitForSelector('#pagar', { state: 'visible' });
    assert.equal((await familia.pagina.locator('#importe').innerText()).replace(/\s/g, ' '), '99,00 €');
    const pagado = familia.pagina.waitForResponse(res => res.url().endsWith('/cobros/prueba/pagar'));
    await familia.pagina.click('#pagar');
    assert.equal((await pagado).status(), 200);
    const desde = Date.now();
    await hecho(b.pagina, () => document.querySelectorAll('#panel .fi-pagos .fi-fila').length === 4, undefined, 1000);
    assert.ok(Date.now() - desde <= 1000, `${Date.now() - desde} ms`);
    assert.match((await pagosEn(b.pagina))[3], /^\d+ \S+, \d\d:\d\d · online prueba 99,00 €$/);
    assert.equal(await b.pagina.locator('#panel .fi-pagos .fi-fila .pastilla').innerText(), 'prueba');
    assert.equal(await b.pagina.locator('#panel .fi-pie .cobro-total').innerText(), 'Pendiente\n0,00 €');
    assert.deepEqual(await b.pagina.$$eval('#panel .fi-pie .boton', bs => bs.map(x => x.innerText.trim())), ['Todo pagado']);
    // The till counts it as online, and says it was a test payment.
    await b.pagina.keyboard.press('Escape');
    await b.pagina.evaluate(() => { location.hash = '#/caja'; });
    await hecho(b.pagina, () => !!document.querySelector('#vista [data-caja="prueba"]'));
    assert.equal((await b.pagina.locator('#vista [data-caja="prueba"]').innerText()).replace(/\s+/g, ' '),
      'prueba De lo online, 99,00 € son pagos de prueba: no se ha cobrado ese dinero.');
    await b.pagina.evaluate(() => { location.hash = '#/fiestas'; });

    // The server's own refusal arrives as its text, and nothing is stored: 0,50 € left is less
    // than a link may ask for. Without a connection, the connection's text.
    await a.pagina.keyboard.press('Escape');
    await a.pagina.click('#vista .cabeza [data-accion="nueva-fiesta"]');
    await a.pagina.fill('#ff-c0-nombre', 'Bruno');
    await a.pagina.fill('#ff-inicio', '10:00');
    await a.pagina.fill('#ff-fin', '12:00');
    await a.pagina.fill('#ff-senal', '143,50');
    await a.pagina.click('#panel [data-accion="guardar-fiesta"]');
    await alDia(a.pagina);
    const bruno = await a.pagina.evaluate(async () => (await import('/js/estado.js')).E.fiestas.find(f => f.cumple === 'Bruno').id);
    await a.pagina.click(`#vista .fi-tarjeta[data-id="${bruno}"]`);
    const sinEnlace = () => a.pagina.evaluate(async i => (await import('/js/estado.js')).E.fiestas.find(f => f.id === i).enlacePago ?? null, bruno);
    for (const [sinRed, texto] of [[false, 'El importe tiene que estar entre 1 € y 10.000 €.'],
      [true, 'No se ha podido conectar con el servidor. Mira la conexión y vuelve a probar.']]) {
      await a.contexto.setOffline(sinRed);
      await a.pagina.click('#panel [data-accion="pedir-pago"]');
      await hecho(a.pagina, t => document.getElementById('aviso').textContent === t, texto);
      assert.equal(await sinEnlace(), null, texto);
    }
    await a.contexto.setOffline(false);
    assert.equal(await a.pagina.evaluate(() => window.__abiertas.length), 1, 'ningún WhatsApp más');
  } finally {
    await familia.contexto.close();
    await a.contexto.close();
    await b.contexto.close();
  }
});
