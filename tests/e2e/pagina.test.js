// The main page in example mode, in Chromium against the real server: start-up, routes and
// function keys, the day snapshot, the theme, notices, repainting in place, the live clock, the
// sign-in screen's way into the example and the wiping of the example.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { entorno, abrirPagina, SABADO, CLAVE_DATOS, texto, textoCuando } from './entorno.js';

let env;
const erroresConsola = [];

before(async () => {
  env = await entorno();
});
after(async () => {
  await env?.cerrar();
});

// A page not yet loaded (`ir()` loads it); its errors go to this file's list, where a refused
// sign-in (401, which the browser logs as a failed load) is expected.
const abrir = (ruta = '/?captura', opciones = {}) => abrirPagina(env, ruta,
  { cargar: false, errores: erroresConsola, ignorar: /status of 401/, ...opciones });

// Stops the page's clock a moment ahead of where it is (a busy machine may take seconds to load).
async function pausar(pagina) {
  const ahora = await pagina.evaluate(() => Date.now());
  await pagina.clock.pauseAt(ahora + 1000);
}

const titulo = pagina => texto(pagina, '#vista .cabeza h1');

test('arranca en modo ejemplo con ?captura: marco, chip, menú con teclas y la foto del día', async () => {
  const { contexto, pagina, ir } = await abrir();
  await ir();
  const raiz = await pagina.evaluate(() => [...document.documentElement.classList]);
  assert.ok(raiz.includes('captura') && raiz.includes('en-web'), `clases de la raíz: ${raiz}`);
  assert.equal(await pagina.locator('#cortina').count(), 0, 'sin cortina');
  assert.equal(await texto(pagina, '#chip-etiqueta'), 'Modo ejemplo');
  assert.equal(await texto(pagina, '#chip-detalle'), 'sin cuenta · se guarda en este equipo');
  assert.equal(await texto(pagina, '#barra-parque'), '· Isla Cosmos');
  assert.equal(await texto(pagina, '#lat-ciudad'), 'Valencia · aforo 60');
  assert.equal(await texto(pagina, '#sello'), 'IC');
  assert.equal(await texto(pagina, '#turno-nombre'), 'Turno de Marta');
  assert.equal(await texto(pagina, '#turno-detalle'), 'Caja 1 · modo ejemplo');
  assert.equal(await titulo(pagina), 'Buenas tardes, Marta');
  assert.match(await texto(pagina, '#vista .cabeza p'), /^sábado, 14 de marzo · Isla Cosmos$/);

  const menu = await pagina.$$eval('#menu a', as => as.map(a => [a.getAttribute('href'), a.querySelector('.nombre').textContent, a.querySelector('kbd').textContent]));
  assert.deepEqual(menu, [
    ['#/hoy', 'Hoy', 'F1'], ['#/mostrador', 'Mostrador', 'F10'], ['#/entradas', 'Entradas', 'F2'],
    ['#/fiestas', 'Fiestas', 'F3'], ['#/cafeteria', 'Cafetería', 'F4'], ['#/cocina', 'Cocina', 'F9'],
    ['#/familias', 'Familias', 'F5'], ['#/caja', 'Caja', 'F6'], ['#/web', 'Tu web', 'F7'], ['#/ajustes', 'Ajustes', 'F8'],
  ]);
  // Weekend rate at start: only wristband 30 (126 min) is past 120 + 5; two products are low.
  assert.equal(await texto(pagina, '[data-insignia="entradas"]'), '1');
  assert.equal(await texto(pagina, '[data-insignia="cafeteria"]'), '2');
  // and each badge shows inside its own entry, whatever its colour
  for (const id of ['entradas', 'cafeteria']) {
    const sitio = await pagina.$eval(`[data-insignia="${id}"]`, b => {
      const r = b.getBoundingClientRect();
      const e = b.closest('.entrada-menu').getBoundingClientRect();
      const dentro = r.width > 0 && r.left >= e.left && r.right <= e.right && r.top >= e.top && r.bottom <= e.bottom;
      return { dentro, opacidad: getComputedStyle(b).opacity };
    });
    assert.deepEqual(sitio, { dentro: true, opacidad: '1' }, `la insignia de ${id} se ve en su entrada`);
  }

  // Browser: window buttons keep their place but can't be seen; the platform says so.
  assert.equal(await pagina.locator('[data-ventana="cerrar"]').evaluate(b => getComputedStyle(b).visibility), 'hidden');
  const [plataforma, version] = await pagina.evaluate(() => import('/js/plataforma.js').then(m => [m.PLATAFORMA, m.VERSION]));
  assert.equal(plataforma, 'Web · ordenador');
  assert.equal(version, 'web');

  // The mode is remembered and the day snapshot holds exactly its 19 fields.
  const [modo, foto] = await pagina.evaluate(k => [localStorage.getItem('quelmo-play:modo'), JSON.parse(localStorage.getItem(k))], CLAVE_DATOS);
  assert.equal(modo, 'ejemplo');
  assert.deepEqual(Object.keys(foto).sort(), ['ajustes', 'campamentos', 'canales', 'catalogo', 'cierres', 'comandas', 'cuentas',
    'dentro', 'dia', 'equipo', 'familias', 'fiestas', 'fondo', 'numTicket', 'pedidos', 'productos', 'tarifas', 'ticket', 'ventas', 'webColor']);
  assert.equal(foto.dia, '2026-03-14');
  assert.deepEqual(Object.keys(foto.catalogo).sort(), ['mesas', 'paquetes', 'premios', 'proveedores', 'salas']);
  await contexto.close();
});

test('teclas F y rutas: secciones, ruta desconocida, ruta con más partes, sin recargar', async () => {
  const { contexto, pagina, ir } = await abrir();
  await ir();
  await pagina.evaluate(() => { window.__sinRecargar = true; });
  const casos = [
    ['F5', '#/familias', 'Familias', '8 familias · 12 niños con ficha'],
    ['F10', '#/mostrador', 'Recepción', null],
    ['F2', '#/entradas', 'Entradas', '10 niños dentro · tarifa de hoy: Fin de semana'],
    ['F6', '#/caja', 'Caja', 'Caja 1 · Marta · 147 tickets hoy'],
    ['F8', '#/ajustes', 'Ajustes', 'Tu parque, tus precios, tu equipo y tus aparatos'],
    ['F1', '#/hoy', 'Buenas tardes, Marta', null],
  ];
  for (const [tecla, hash, esperado, sub] of casos) {
    await pagina.keyboard.press(tecla);
    // The hash changes first; the repaint follows on its event.
    await pagina.waitForFunction(([h, e]) => location.hash === h
      && document.querySelector('#vista .cabeza h1')?.textContent === e, [hash, esperado]).catch(() => {});
    assert.equal(await pagina.evaluate(() => location.hash), hash, tecla);
    assert.equal(await titulo(pagina), esperado, tecla);
    if (sub) assert.equal(await texto(pagina, '#vista .cabeza p'), sub, tecla);
    assert.equal(await texto(pagina, '#menu a.actual .nombre'), esperado.startsWith('Buenas') ? 'Hoy' : esperado === 'Recepción' ? 'Mostrador' : esperado, tecla);
  }
  for (const [hash, esperado, actual] of [['#/nada', 'Buenas tardes, Marta', 'Hoy'], ['#/fiestas/c1', 'Fiestas', 'Fiestas'], ['#', 'Buenas tardes, Marta', 'Hoy']]) {
    await pagina.evaluate(h => { location.hash = h; }, hash);
    await pagina.waitForFunction(e => document.querySelector('#vista .cabeza h1')?.textContent === e, esperado);
    assert.equal(await texto(pagina, '#menu a.actual .nombre'), actual, hash);
  }
  assert.equal(await pagina.evaluate(() => window.__sinRecargar), true, 'ninguna tecla recarga la página');
  await contexto.close();
});

// Only Hoy's modules come with the page; every other section's load when first needed.
test('una sección que no viene con la página: abierta por su dirección, y un control suyo pulsado antes de que llegue', async () => {
  // Straight to the café by its address: its screen is the first one on view, inventory tab and all.
  const directa = await abrir('/?captura#/cafeteria');
  await directa.ir();
  assert.equal(await titulo(directa.pagina), 'Cafetería', 'en pantalla al marcarse la primera');
  assert.equal(await texto(directa.pagina, '#menu a.actual .nombre'), 'Cafetería');
  await directa.pagina.click('#vista [data-accion="cafe-tab"][data-t="inventario"]');
  await directa.pagina.waitForFunction(() => document.querySelector('#vista .inventario table'));
  await directa.contexto.close();

  // The party sheet's module held back by the network: "Ver" on Hoy waits for it, then opens the party.
  const { contexto, pagina, ir } = await abrir();
  let soltar;
  const retenido = new Promise(ok => { soltar = ok; });
  await pagina.route('**/js/pantallas/fiestas.js', async ruta => {
    await retenido;
    await ruta.continue();
  });
  await ir();
  const ver = pagina.locator('#vista [data-accion="fiesta"]').first();
  const id = await ver.getAttribute('data-id');
  await ver.click();
  assert.equal(await pagina.locator('#panel.abierto').count(), 0, 'aún no ha llegado');
  soltar();
  await pagina.waitForFunction(i => document.querySelector(`#panel.abierto > [data-hoja-fiesta="${CSS.escape(i)}"]`), id);
  await contexto.close();

  // A section whose module can't be had (no connection, nothing kept) says so in its place, and
  // opens once it can.
  const sinRed = await abrir();
  let cortada = true;
  await sinRed.pagina.route('**/js/pantallas/cocina.js', ruta => (cortada ? ruta.abort() : ruta.continue()));
  await sinRed.ir();
  const a = async id => {
    await sinRed.pagina.evaluate(i => { location.hash = `#/${i}`; }, id);
    await sinRed.pagina.waitForFunction(i => document.getElementById('vista').dataset.seccion === i, id);
  };
  await a('cocina');
  assert.match(await texto(sinRed.pagina, '#vista [role="alert"]'), /No se ha podido abrir esta pantalla/);
  assert.equal(await texto(sinRed.pagina, '#menu a.actual .nombre'), 'Cocina');
  cortada = false;
  await a('hoy');
  await a('cocina');
  assert.equal(await titulo(sinRed.pagina), 'Cocina');
  erroresConsola.splice(0, erroresConsola.length, ...erroresConsola.filter(m => !/cocina\.js|ERR_FAILED/.test(m)));
  await sinRed.contexto.close();
});

test('el tema se guarda y vuelve al recargar', async () => {
  const { contexto, pagina, ir } = await abrir();
  await ir();
  assert.equal(await pagina.evaluate(() => document.documentElement.dataset.tema), 'noche');
  assert.equal(await texto(pagina, '#tema-texto'), 'Modo día');
  const fondoNoche = await pagina.evaluate(() => getComputedStyle(document.body).backgroundColor);
  await pagina.click('#boton-tema');
  assert.equal(await pagina.evaluate(() => document.documentElement.dataset.tema), 'dia');
  assert.equal(await texto(pagina, '#tema-texto'), 'Modo noche');
  assert.notEqual(await pagina.evaluate(() => getComputedStyle(document.body).backgroundColor), fondoNoche);
  await ir();
  assert.equal(await pagina.evaluate(() => document.documentElement.dataset.tema), 'dia');
  assert.equal(await pagina.evaluate(() => localStorage.getItem('quelmo-play:tema')), 'dia');
  await contexto.close();
});

// Snapshots written into the device before the page starts.
async function conFoto(foto) {
  const p = await abrir();
  await p.contexto.addInitScript(([clave, valor]) => {
    if (!sessionStorage.getItem('sembrada')) {
      localStorage.setItem(clave, typeof valor === 'string' ? valor : JSON.stringify(valor));
      sessionStorage.setItem('sembrada', '1');
    }
  }, [CLAVE_DATOS, foto]);
  await p.ir();
  return p;
}

const estado = pagina => pagina.evaluate(() => {
  const q = window.__quelmo;
  return {
    fondo: q.E.fondo, dentro: q.E.dentro.map(d => d.pulsera), cuentas: q.E.cuentas, ajustes: q.E.ajustes,
    numTicket: q.sesion.numTicket, familias: q.D.familias.length, mesas: q.CAT.mesas, salas: q.CAT.salas.length,
    finde: q.D.tarifas.finde.minimo, laborable: q.D.tarifas.laborable.minimo,
  };
});

test('la foto de hoy se recupera: fondo 0, claves nuevas de ajustes y listas que faltan', async () => {
  const { contexto, pagina } = await conFoto({
    dia: '2026-03-14', numTicket: 2400, fondo: 0,
    dentro: [{ pulsera: 5, familia: 'f1', nino: 'Nadie', entrada: SABADO - 30 * 60000, consumo: [] }],
    fiestas: [], ventas: [], ajustes: { wa5: false }, canales: { fiestas: false, entradas: true, bonos: false }, webColor: '#123456',
    familias: [{ id: 'f9', tutor: 'Ana Prueba', tel: '600 000 000', ninos: [{ n: 'Nadie', edad: 3 }] }],
    tarifas: { finde: { nombre: 'Fin de semana', cortesia: 0, minimo: 700, tramos: [{ hasta: 60, precio: 700 }], extraCada: 30, extraPrecio: 300 } },
    catalogo: { mesas: 3 },
  });
  const e = await estado(pagina);
  assert.equal(e.fondo, 0, 'un fondo guardado de 0 se queda en 0');
  assert.deepEqual(e.dentro, [5]);
  assert.deepEqual(e.cuentas, [], 'lista que falta: vacía');
  assert.deepEqual(e.ajustes, { wa5: false, recordatorio: true, imprimirAuto: false, imprimirEntrada: false });
  assert.equal(e.numTicket, 2400);
  assert.equal(e.familias, 1);
  assert.equal(e.mesas, 3);
  assert.equal(e.salas, 3, 'el catálogo sin salas conserva las del ejemplo');
  assert.equal(e.finde, 700, 'la tarifa guardada se mezcla');
  assert.equal(e.laborable, 500, 'la otra tarifa queda como estaba');
  await pagina.keyboard.press('F2');
  // The section's module may still be arriving when the address changes: its head says when it is painted.
  assert.equal(await textoCuando(pagina, '#vista .cabeza p', '1 niños dentro · tarifa de hoy: Fin de semana'),
    '1 niños dentro · tarifa de hoy: Fin de semana');
  await contexto.close();
});

test('una foto de ayer o ilegible se descarta y el ejemplo empieza de nuevo', async () => {
  for (const foto of [
    { dia: '2026-03-13', numTicket: 2400, fondo: 0, dentro: [], familias: [] },
    '{"dia": "2026-03-14", roto',
  ]) {
    const { contexto, pagina } = await conFoto(foto);
    const e = await estado(pagina);
    assert.equal(e.fondo, 15000);
    assert.equal(e.dentro.length, 10);
    assert.equal(e.familias, 8);
    assert.equal(e.numTicket, 2381);
    const guardada = await pagina.evaluate(k => JSON.parse(localStorage.getItem(k)), CLAVE_DATOS);
    assert.equal(guardada.dia, '2026-03-14', 'la foto se reescribe con el día de hoy');
    await contexto.close();
  }
});

test('«Volver al ejemplo» borra solo a la segunda pulsación', async () => {
  const { contexto, pagina, ir } = await abrir('/?captura#/ajustes');
  await ir();
  await pagina.evaluate(() => {
    window.__quelmo.E.fondo = 4200;
    window.__quelmo.guardar();
  });
  const boton = pagina.locator('[data-accion="reiniciar"]');
  assert.equal(await boton.innerText(), 'Volver al ejemplo');
  await boton.click();
  assert.equal(await boton.innerText(), 'Pulsa otra vez para borrarlo');
  const tras1 = await pagina.evaluate(k => JSON.parse(localStorage.getItem(k)).fondo, CLAVE_DATOS);
  assert.equal(tras1, 4200, 'la primera pulsación no borra nada');
  await Promise.all([pagina.waitForEvent('load'), boton.click()]);
  await pagina.waitForFunction(() => !!window.__quelmo);
  assert.equal(await pagina.evaluate(() => window.__quelmo.E.fondo), 15000);
  assert.equal(await pagina.evaluate(() => localStorage.getItem('quelmo-play:modo')), 'ejemplo');
  await contexto.close();
});

test('un aviso nuevo sustituye al anterior y dura sus 2,6 s completos', async () => {
  const { contexto, pagina, ir } = await abrir();
  await ir();
  await pausar(pagina);
  await pagina.evaluate(() => {
    document.getElementById('vista').insertAdjacentHTML('beforeend',
      '<button id="a1" data-accion="aviso" data-t="Primero <b>">1</button><button id="a2" data-accion="aviso" data-t="Segundo">2</button>');
  });
  const aviso = pagina.locator('#aviso');
  await pagina.click('#a1');
  assert.equal(await aviso.innerText(), 'Primero <b>', 'el texto va escapado');
  await pagina.clock.runFor(2000);
  await pagina.click('#a2');
  assert.equal(await aviso.innerText(), 'Segundo');
  await pagina.clock.runFor(2000);
  assert.equal(await aviso.evaluate(a => a.classList.contains('visible')), true, 'sigue a los 4 s del primero');
  await pagina.clock.runFor(700);
  assert.equal(await aviso.evaluate(a => a.classList.contains('visible')), false, 'se va a los 2,6 s del segundo');
  await contexto.close();
});

test('repintar conserva el campo con el foco y el cursor', async () => {
  const { contexto, pagina, ir } = await abrir();
  await ir();
  await pagina.evaluate(async () => {
    const vista = await import('/js/vista.js');
    const { PANTALLAS } = await import('/js/pantallas/index.js');
    const { E } = await import('/js/estado.js');
    E.qFamilias = 'Garcia Lopez';
    vista.ponerPantallas(PANTALLAS.map(m => (m.menu.id === 'hoy' ? { menu: m.menu, pintar: () => `<input id="q" value="${E.qFamilias}"><input id="otro">` } : m)));
    vista.pintar(false);
    const q = document.getElementById('q');
    q.focus();
    q.setSelectionRange(3, 6);
    window.__antes = q;
    vista.repintar();
  });
  const r = await pagina.evaluate(() => {
    const q = document.getElementById('q');
    return { nuevo: q !== window.__antes, foco: document.activeElement === q, ini: q.selectionStart, fin: q.selectionEnd };
  });
  assert.deepEqual(r, { nuevo: true, foco: true, ini: 3, fin: 6 });

  // A screen that fails to build leaves a notice in its place, and the program goes on.
  const antes = erroresConsola.length;
  await pagina.evaluate(async () => {
    const vista = await import('/js/vista.js');
    const { PANTALLAS } = await import('/js/pantallas/index.js');
    vista.ponerPantallas(PANTALLAS.map(m => (m.menu.id === 'hoy' ? { menu: m.menu, pintar: () => { throw new Error('pantalla rota'); } } : m)));
    vista.pintar(false);
  });
  assert.match(await texto(pagina, '#vista [role="alert"]'), /No se ha podido mostrar esta pantalla/);
  assert.equal(await texto(pagina, '#menu a.actual .nombre'), 'Hoy');
  await pagina.keyboard.press('F5');
  await pagina.waitForFunction(() => location.hash === '#/familias'
    && document.querySelector('#vista .cabeza h1')?.textContent === 'Familias').catch(() => {});
  assert.equal(await titulo(pagina), 'Familias');
  assert.ok(erroresConsola.slice(antes).every(m => m.includes('pantalla rota')));
  erroresConsola.splice(antes);
  await contexto.close();
});

test('el reloj vivo cambia solo lo marcado: reloj, precio, barra, color y la insignia', async () => {
  const { contexto, pagina, ir } = await abrir();
  await ir();
  await pausar(pagina);
  await pagina.evaluate(() => {
    // Entry times to the second: 30 entered 126 min ago, 21 and 22 58 min ago.
    const ahora = Date.now();
    for (const d of window.__quelmo.E.dentro) {
      if (d.pulsera === 30) d.entrada = ahora - 126 * 60000;
      if (d.pulsera === 21 || d.pulsera === 22) d.entrada = ahora - 58 * 60000;
    }
    document.getElementById('vista').insertAdjacentHTML('beforeend', `<div id="vivos">
      <div id="t30" data-estado="30" class="estado-bien"><b data-reloj="30"></b><i data-precio="30"></i><div class="progreso"><i data-barra="30"></i></div></div>
      <div id="t21" data-estado="21" class="estado-bien"><b data-reloj="21"></b><i data-precio="21"></i></div>
      <p id="quieto">sin marca</p></div>`);
  });
  // One beat at a known moment, one second after the entry times were set.
  await pagina.evaluate(() => window.__quelmo.tic(Date.now() + 1000));
  const leer = () => pagina.evaluate(() => ({
    reloj30: document.querySelector('[data-reloj="30"]').textContent,
    precio30: document.querySelector('[data-precio="30"]').textContent,
    barra30: document.querySelector('[data-barra="30"]').style.getPropertyValue('--p'),
    clase30: document.getElementById('t30').className,
    reloj21: document.querySelector('[data-reloj="21"]').textContent,
    precio21: document.querySelector('[data-precio="21"]').textContent,
    clase21: document.getElementById('t21').className,
    quieto: document.getElementById('quieto').textContent,
    insignia: document.querySelector('[data-insignia="entradas"]')?.textContent,
  }));
  let v = await leer();
  // 126 min 1 s on the weekend rate: 5 courtesy + 120 in tiers passed, one extra block.
  assert.equal(v.reloj30, '2:06:01');
  assert.equal(v.precio30, '13,50 € · tiempo extra');
  assert.equal(v.barra30, '1.000');
  assert.equal(v.clase30, 'estado-mal');
  assert.equal(v.reloj21, '0:58:01');
  assert.equal(v.precio21, '6,50 € · sube en 7 min');
  assert.equal(v.clase21, 'estado-bien');
  assert.equal(v.quieto, 'sin marca');
  assert.equal(v.insignia, '1');
  // The one-second timer keeps it going: a minute later wristbands 21 and 22 are 6 minutes from
  // the step, amber, and the badge counts 3. The timer's beat falls anywhere within a second
  // (where depends on when the page started it), so the clock runs one second past the minute.
  await pagina.clock.runFor(61_000);
  v = await leer();
  assert.match(v.reloj21, /^0:59:0[01]$/);
  assert.equal(v.precio21, '6,50 € · sube en 6 min');
  assert.equal(v.clase21, 'estado-espera');
  assert.equal(v.insignia, '3');
  await contexto.close();
});

test('la insignia de Entradas sigue al reloj desde cualquier pantalla: en Hoy cuenta lo mismo que Entradas', async () => {
  const { contexto, pagina, ir } = await abrir('/?captura#/hoy');
  await ir();
  await pausar(pagina);
  await pagina.evaluate(() => {
    // 30 entered 126 min ago (red); 21 and 22 58 min ago (green, amber in a minute).
    const ahora = Date.now();
    for (const d of window.__quelmo.E.dentro) {
      if (d.pulsera === 30) d.entrada = ahora - 126 * 60000;
      if (d.pulsera === 21 || d.pulsera === 22) d.entrada = ahora - 58 * 60000;
    }
    window.__quelmo.tic();
  });
  const insignia = () => pagina.evaluate(() => document.querySelector('[data-insignia="entradas"]')?.textContent ?? '0');
  // What the check-in screen counts: its amber and red cards.
  const enEntradas = async () => {
    await pagina.evaluate(() => { location.hash = '#/entradas'; });
    await pagina.waitForFunction(() => document.getElementById('vista').dataset.seccion === 'entradas');
    const n = await pagina.locator('#vista .pulsera-tarjeta.estado-espera, #vista .pulsera-tarjeta.estado-mal').count();
    await pagina.evaluate(() => { location.hash = '#/hoy'; });
    await pagina.waitForFunction(() => document.getElementById('vista').dataset.seccion === 'hoy');
    return String(n);
  };
  assert.equal(await pagina.locator('#vista [data-estado]').count(), 0, 'Hoy no muestra tarjetas de pulsera');
  assert.equal(await insignia(), '1');
  // A minute on Hoy: 21 and 22 turn amber with no card of theirs in view (one second more, as the
  // one-second timer's beat may fall anywhere within the last second).
  await pagina.clock.runFor(61_000);
  const alMinuto = await insignia();
  assert.equal(alMinuto, '3');
  assert.equal(await enEntradas(), alMinuto);
  // Half an hour more: colours come and go (21 and 22 green again past the step at 65 min).
  await pagina.clock.runFor(30 * 60_000);
  const alRato = await insignia();
  assert.equal(alRato, await enEntradas());
  assert.notEqual(alRato, alMinuto, 'la cuenta ha cambiado en esa media hora');
  await contexto.close();
});

// Every control on screen: [data-accion], [data-escribe] and [data-elige] elements that show,
// with the ones no module answers. `vistos` gathers what was seen, for the walk to prove its reach.
function controles(pagina, vistos) {
  return pagina.evaluate(async () => {
    const app = await import('/js/app.js');
    // Whatever the page loads after its first screen: the dispatcher waits for it as well.
    await app.cargarTodo();
    const todos = [];
    const muertos = [];
    for (const el of document.querySelectorAll('[data-accion], [data-escribe], [data-elige]')) {
      if (!el.checkVisibility()) continue;
      const donde = el.closest('#panel') ? 'panel' : el.closest('#vista') ? `vista ${document.getElementById('vista').dataset.seccion}` : el.closest('[id]')?.id;
      for (const [marca, vivo] of [
        ['data-accion', () => app.accionDe(el)],
        ['data-escribe', () => app.reglaDe(app.ESCRITURA, el)],
        ['data-elige', () => app.reglaDe(app.ELECCION, el)],
      ]) {
        if (!el.hasAttribute(marca)) continue;
        const que = `${marca}="${el.getAttribute(marca)}"`;
        todos.push(que);
        if (!vivo()) muertos.push(`${que} (${donde})`);
      }
    }
    return { todos, muertos };
  }).then(({ todos, muertos }) => {
    for (const t of todos) vistos.add(t);
    return muertos;
  });
}

test('ningún control está muerto: todas las secciones, paneles y capas, como dueña y como caja', async () => {
  const { contexto, pagina, ir } = await abrir('/?captura#/hoy');
  await ir();
  const vistos = new Set();
  const muertos = new Set();
  const mirar = async () => {
    for (const m of await controles(pagina, vistos)) muertos.add(m);
  };
  const clic = async sel => {
    await pagina.locator(sel).first().click();
    await mirar();
  };
  const irA = async id => {
    await pagina.evaluate(i => { location.hash = `#/${i}`; }, id);
    await pagina.waitForFunction(i => document.getElementById('vista').dataset.seccion === i, id);
  };
  const panelAbierto = () => pagina.locator('#panel.abierto').count();

  // Every section the role sees, and what opens from each.
  const recorrer = async () => {
    const secciones = await pagina.$$eval('#menu a', as => as.map(a => a.dataset.seccion));
    for (const id of secciones) {
      await irA(id);
      await mirar();
      if (id === 'entradas') {
        await clic('[data-accion="filtro"][data-f="terminando"]');
        await clic('[data-accion="filtro"][data-f="todos"]');
        await pagina.fill('#entrada-buscar', 'a');
        await mirar();
        await clic('.entrada-resultado');
        await clic('[data-accion="quitar-familia"]');
        await clic('[data-accion="nueva-familia"]');
        await clic('[data-accion="cancelar-familia"]');
        // The exit of a child with a brother inside, every payment method, and the charge.
        await clic('#vista .pulsera-tarjeta');
        assert.equal(await panelAbierto(), 1, 'se abre la salida');
        for (const m of ['efectivo', 'bizum', 'mixto', 'tarjeta']) await clic(`#panel [data-accion="metodo-pago"][data-m="${m}"]`);
        await clic('#panel [data-accion="cobrar-salida"]');
        await clic('#panel [data-accion="cerrar-panel"]');
      }
      if (id === 'cafeteria') {
        // The inventory tab, the order panel and a product sheet with its stock cards.
        await clic('[data-accion="cafe-tab"][data-t="inventario"]');
        await clic('#vista [data-accion="pedido"]');
        await clic('#panel [data-accion="cerrar-panel"]');
        await clic('#vista tr.bajo [data-accion="prod-ficha"]');
        await clic('#panel [data-accion="cerrar-panel"]');
        await clic('[data-accion="cafe-tab"][data-t="vender"]');
      }
      if (id === 'familias') {
        await clic('#vista [data-accion="familia"]');
        await clic('#panel [data-accion="familia-editar"]');
        await clic('#panel [data-accion="cerrar-panel"]');
      }
    }
    await pagina.keyboard.press('Control+k');
    await mirar();
    await pagina.keyboard.type('a');
    await mirar();
    await pagina.keyboard.press('Escape');
  };

  // The owner, with nobody on the staff list: every section, and the help panel.
  await recorrer();
  await clic('#boton-ayuda');
  assert.equal(await panelAbierto(), 1, 'se abre la ayuda');
  await clic('#panel [data-accion="cerrar-panel"]');
  // The sign-in screen, reached from Settings (on "crear"), in each of its views, and back into
  // the example.
  await irA('ajustes');
  await clic('[data-accion="ir-cuenta"]');
  for (const v of ['entrar', 'recuperar', 'entrar', 'soporte', 'entrar']) await clic(`#acceso [data-accion="entrada"][data-v="${v}"]`);
  await clic('#acceso [data-accion="probar-ejemplo"]');

  // Staff: the owner first (her shift opens by itself), then a cashier, whose shift is opened on
  // the shift screen with her PIN.
  await irA('ajustes');
  for (const [nombre, papel, pin] of [['Marta', 'duena', '1234'], ['Lucía', 'caja', '5678']]) {
    await pagina.fill('#equipo-nombre', nombre);
    await pagina.selectOption('#equipo-papel', papel);
    await pagina.fill('#equipo-pin', pin);
    await clic('[data-accion="equipo-nuevo"]');
  }
  await clic('#vista [data-accion="cambiar-turno"]');
  await clic('#capa-turno [data-accion="turno-elegir"]:has-text("Lucía")');
  for (const k of '5678') await clic(`#capa-turno [data-accion="pin"][data-k="${k}"]`);
  assert.equal(await texto(pagina, '#turno-nombre'), 'Turno de Lucía');
  assert.equal(await pagina.locator('#menu a[data-seccion="ajustes"]').count(), 0, 'caja no ve Ajustes');
  await recorrer();

  assert.deepEqual([...muertos], [], 'controles que nadie atiende');
  // The walk reached every kind of place: sections, panels, overlays, fields.
  for (const que of ['data-accion="salida"', 'data-accion="cobrar-salida"', 'data-escribe="entregado"', 'data-escribe="parte-mixto"',
    'data-accion="familia-guardar"', 'data-escribe="buscar-familias"', 'data-escribe="buscar-familia"', 'data-accion="crear-familia"',
    'data-escribe="paleta"', 'data-accion="probar-ejemplo"', 'data-accion="pin"', 'data-accion="ajuste"', 'data-accion="ticket-wa"',
    'data-elige="celda-producto"', 'data-accion="pedido-apuntar"', 'data-accion="pp-mover"', 'data-escribe="tarifa"', 'data-elige="edit"']) {
    assert.ok(vistos.has(que), `el recorrido ha visto ${que}`);
  }
  await contexto.close();
});

test('un control que nadie atiende va a la capa de errores y no hace nada más', async () => {
  const { contexto, pagina, ir } = await abrir();
  await ir();
  const antes = erroresConsola.length;
  const anotados = await pagina.evaluate(async () => {
    const { ganchos } = await import('/js/ganchos.js');
    // Every module loaded: a control of one still loading is answered once it has.
    await (await import('/js/app.js')).cargarTodo();
    const anotados = [];
    const previa = ganchos.errores;
    ganchos.errores = { anotarError: (mensaje, donde) => anotados.push([mensaje, donde]) };
    document.getElementById('vista').insertAdjacentHTML('beforeend',
      '<button id="b1" data-accion="no-existe">x</button><input id="c1" data-escribe="no-existe"><select id="s1" data-elige="no-existe"><option>1</option><option>2</option></select>');
    const hash = location.hash;
    document.getElementById('b1').click();
    document.getElementById('b1').click();
    const c = document.getElementById('c1');
    c.value = 'a';
    c.dispatchEvent(new Event('input', { bubbles: true }));
    const s = document.getElementById('s1');
    s.value = '2';
    s.dispatchEvent(new Event('change', { bubbles: true }));
    ganchos.errores = previa;
    return { anotados, mismaRuta: location.hash === hash, aviso: document.getElementById('aviso').classList.contains('visible') };
  });
  assert.deepEqual(anotados.anotados, [
    ['Nadie atiende data-accion «no-existe»', 'data-accion no-existe'],
    ['Nadie atiende data-escribe «no-existe»', 'data-escribe no-existe'],
    ['Nadie atiende data-elige «no-existe»', 'data-elige no-existe'],
  ], 'una vez por control');
  assert.equal(anotados.mismaRuta, true);
  assert.equal(anotados.aviso, false, 'la persona no recibe un aviso de algo que no ha hecho mal');
  // Also in the console, so these very tests see it.
  assert.deepEqual(erroresConsola.slice(antes), ['Nadie atiende data-accion «no-existe»', 'Nadie atiende data-escribe «no-existe»', 'Nadie atiende data-elige «no-existe»']);
  erroresConsola.splice(antes);
  await contexto.close();
});

test('pantalla de entrada: sin modo se muestra, un correo desconocido no entra y «Probar con el ejemplo» sí', async () => {
  const { contexto, pagina, ir } = await abrir('/');
  await ir();
  await pagina.clock.runFor(3500);
  assert.equal(await pagina.locator('#cortina').count(), 0, 'la cortina se ha ido');
  assert.equal(await texto(pagina, '#chip-etiqueta'), 'Sin sesión');
  assert.equal(await texto(pagina, '.acceso-lema'), 'Tu parque,\nen orden.');
  await pagina.fill('#acceso input[name="correo"]', 'ana@example.com');
  await pagina.fill('#acceso input[name="clave"]', 'secreta1');
  await pagina.click('#acceso button[type="submit"]');
  // Whatever answers (no account layer, or an account service that doesn't know this e-mail),
  // the person reads why under the form, keeps what was typed and stays out of any park.
  await pagina.locator('.acceso-mensaje').waitFor({ state: 'visible' });
  assert.notEqual((await texto(pagina, '.acceso-mensaje')).trim(), '');
  assert.equal(await pagina.inputValue('#acceso input[name="correo"]'), 'ana@example.com', 'el formulario conserva lo escrito');
  assert.equal(await pagina.locator('#acceso').isVisible(), true);
  assert.equal(await texto(pagina, '#chip-etiqueta'), 'Sin sesión');
  await pagina.click('#acceso [data-v="crear"]');
  assert.equal(await pagina.locator('#acceso [data-v="crear"]').getAttribute('aria-pressed'), 'true');
  assert.equal(await pagina.inputValue('#acceso input[name="aforo"]'), '50');
  await pagina.keyboard.press('F5');
  assert.equal(await pagina.evaluate(() => location.hash), '', 'las teclas no hacen nada con la pantalla de entrada');

  await pagina.click('[data-accion="probar-ejemplo"]');
  assert.equal(await pagina.locator('#acceso').isHidden(), true);
  assert.equal(await texto(pagina, '#chip-etiqueta'), 'Modo ejemplo');
  assert.equal(await pagina.evaluate(() => localStorage.getItem('quelmo-play:modo')), 'ejemplo');

  // Remembered: the next start goes straight into the example.
  await ir();
  await pagina.clock.runFor(3500);
  assert.equal(await pagina.locator('#acceso').isHidden(), true);
  assert.equal(await texto(pagina, '#chip-etiqueta'), 'Modo ejemplo');

  // Leaving for an account: sign-in screen on "Crear cuenta", the mode forgotten.
  await pagina.evaluate(() => { location.hash = '#/ajustes'; });
  await pagina.click('[data-accion="ir-cuenta"]');
  assert.equal(await pagina.locator('#acceso').isVisible(), true);
  assert.equal(await pagina.locator('#acceso [data-v="crear"]').getAttribute('aria-pressed'), 'true');
  assert.equal(await texto(pagina, '#chip-etiqueta'), 'Sin sesión');
  assert.equal(await pagina.evaluate(() => localStorage.getItem('quelmo-play:modo')), null);
  await contexto.close();
});

test('panel lateral: se abre, lo cierran Escape, su botón y un cambio de sección', async () => {
  const { contexto, pagina, ir } = await abrir();
  await ir();
  await pagina.evaluate(async () => {
    const u = await import('/js/util.js');
    window.__cierres = 0;
    u.alCerrarPanel.push(() => { window.__cierres++; });
    window.__abrir = () => u.abrirPanel(`${u.cabPanel('Salida de <Leo>', 'Ana · 600 11 22 33')}<div class="panel-cuerpo">cuerpo</div>`);
    window.__abrir();
  });
  const panel = pagina.locator('#panel');
  const abierto = () => panel.evaluate(p => p.classList.contains('abierto'));
  assert.equal(await abierto(), true);
  assert.equal(await texto(pagina, '#panel h2'), 'Salida de <Leo>');
  await pagina.keyboard.press('Escape');
  assert.equal(await abierto(), false, 'Escape');
  await pagina.evaluate(() => window.__abrir());
  await pagina.click('#panel [data-accion="cerrar-panel"]');
  assert.equal(await abierto(), false, 'botón Cerrar');
  await pagina.evaluate(() => window.__abrir());
  await pagina.keyboard.press('F3');
  // The section changes with the address's hashchange event, a task after the address itself.
  await pagina.waitForFunction(() => location.hash === '#/fiestas' && !document.getElementById('panel').classList.contains('abierto'));
  assert.equal(await pagina.evaluate(() => window.__cierres), 3);
  await contexto.close();
});

test('sin almacenamiento en el equipo el programa sigue desde la memoria, sin errores', async () => {
  const { contexto, pagina, ir } = await abrir();
  await contexto.addInitScript(() => {
    Object.defineProperty(window, 'localStorage', { get() { throw new DOMException('Sin permiso', 'SecurityError'); } });
  });
  await ir();
  assert.equal(await texto(pagina, '#chip-etiqueta'), 'Modo ejemplo');
  // With nothing remembered the guided tour shows by itself; Escape closes it.
  await pagina.waitForSelector('#guia .guia-caja');
  await pagina.keyboard.press('Escape');
  assert.equal(await pagina.locator('#guia').isHidden(), true);
  await pagina.click('#boton-tema');
  assert.equal(await pagina.evaluate(() => document.documentElement.dataset.tema), 'dia');
  await pagina.keyboard.press('F8');
  // The hash changes first; the repaint follows on its event (and after a view transition).
  await pagina.waitForFunction(() => location.hash === '#/ajustes'
    && document.querySelector('#vista .cabeza h1')?.textContent === 'Ajustes').catch(() => {});
  assert.equal(await titulo(pagina), 'Ajustes');
  await contexto.close();
});

test('WhatsApp y enlaces de fuera: pestaña nueva sin acceso a la página, número o aviso', async () => {
  const { contexto, pagina, ir } = await abrir();
  await ir();
  const r = await pagina.evaluate(async () => {
    const abiertas = [];
    window.open = (...args) => { abiertas.push(args); return null; };
    const { whatsapp, abrirFuera } = await import('/js/util.js');
    const aviso = () => document.getElementById('aviso').textContent;
    const salida = {};
    whatsapp('600 11 22 33', 'Hola Ana, ¿venís?');
    salida.conNumero = [abiertas.at(-1), aviso()];
    whatsapp('—', 'Hola & adiós');
    salida.sinNumero = [abiertas.at(-1), aviso()];
    const antes = abiertas.length;
    abrirFuera('javascript:alert(1)');
    salida.rechazada = [abiertas.length - antes, aviso()];
    return salida;
  });
  assert.deepEqual(r.conNumero[0], ['https://wa.me/34600112233?text=Hola%20Ana%2C%20%C2%BFven%C3%ADs%3F', '_blank', 'noopener,noreferrer']);
  assert.equal(r.conNumero[1], '', 'con número no hay aviso');
  assert.deepEqual(r.sinNumero[0], ['https://wa.me/?text=Hola%20%26%20adi%C3%B3s', '_blank', 'noopener,noreferrer']);
  assert.equal(r.sinNumero[1], 'Esa ficha no tiene un móvil válido: elige el contacto en WhatsApp');
  assert.deepEqual(r.rechazada, [0, 'No se ha podido abrir el enlace']);
  await contexto.close();
});

test('en una pantalla estrecha la plataforma es «Web · móvil» y el menú baja al pie', async () => {
  const { contexto, pagina, ir } = await abrir('/?captura', { viewport: { width: 390, height: 844 } });
  await ir();
  assert.equal(await pagina.evaluate(() => import('/js/plataforma.js').then(m => m.PLATAFORMA)), 'Web · móvil');
  const lateral = await pagina.locator('#lateral').boundingBox();
  assert.ok(lateral.y > 700, `la barra de secciones está abajo (y = ${lateral.y})`);
  await contexto.close();
});

test('ninguna página ha dado errores', () => {
  assert.deepEqual(env.errores, []);
  assert.deepEqual(erroresConsola, []);
});
