// Accessibility in Chromium against the real server, in example mode: axe-core over every screen
// and every panel a person opens, in the night and the day theme; a whole front-desk day done with
// the keyboard alone, with the focus visible at every step; notices read out by screen readers.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { createRequire } from 'node:module';
import { AxeBuilder } from '@axe-core/playwright';
import { entorno, abrirPagina } from './entorno.js';

let env;
before(async () => {
  env = await entorno();
});
after(async () => {
  await env?.cerrar();
});

const TEMAS = ['noche', 'dia'];
const GRAVES = new Set(['serious', 'critical']);

// axe-core's own source, put into each loaded page once: the builder would send and evaluate its
// half a megabyte again at every check, which under a loaded machine costs seconds each time.
const FUENTE_AXE = createRequire(import.meta.url)('axe-core').source;

// The serious and critical violations on the page as it shows, each as "rule · target · help".
// Checked in the page itself (the builder's legacy mode): its default opens a blank page for
// every check to put the results together.
// `zona` limits the check to what changed (the panel just opened, an overlay).
async function violaciones(pagina, zona) {
  if (!await pagina.evaluate(() => typeof window.axe?.run === 'function')) await pagina.evaluate(FUENTE_AXE);
  const axe = new AxeBuilder({ page: pagina, axeSource: 'void 0' }).setLegacyMode(true)
    .withTags(['wcag2a', 'wcag2aa', 'wcag21a', 'wcag21aa', 'best-practice']);
  if (zona) axe.include(zona);
  const r = await axe.analyze();
  const filas = [];
  for (const v of r.violations) {
    if (!GRAVES.has(v.impact)) continue;
    for (const n of v.nodes) filas.push({ regla: v.id, donde: n.target.join(' '), ayuda: v.help, detalle: n.failureSummary ?? '' });
  }
  return filas;
}

// The findings grouped by rule, each element once (the side bar fails the same on every screen):
// the rule and its help, then each element with the screen and theme it was first seen on.
function informe(hallazgos) {
  const porRegla = new Map();
  for (const h of hallazgos) {
    if (!porRegla.has(h.regla)) porRegla.set(h.regla, { ayuda: h.ayuda, donde: new Map() });
    const r = porRegla.get(h.regla);
    const clave = `${h.donde} (${h.tema})`;
    if (!r.donde.has(clave)) r.donde.set(clave, `${clave} en ${h.que}: ${h.detalle.split('\n').slice(1, 2).join('').trim()}`);
  }
  return [...porRegla].map(([regla, r]) => `${regla} · ${r.ayuda}\n  ${[...r.donde.values()].join('\n  ')}`).join('\n');
}

// Checks the page (or only `zona` of it) in both themes, switched in place with no reload, and
// collects what fails under `que`; the page is left in the night theme.
async function revisar(pagina, que, hallazgos, zona) {
  for (const tema of TEMAS) {
    await pagina.evaluate(t => { document.documentElement.dataset.tema = t; }, tema);
    for (const f of await violaciones(pagina, zona)) hallazgos.push({ ...f, que, tema });
  }
  await pagina.evaluate(() => { document.documentElement.dataset.tema = 'noche'; });
}

const irA = async (pagina, id) => {
  await pagina.evaluate(i => { location.hash = `#/${i}`; }, id);
  await pagina.waitForFunction(i => document.getElementById('vista').dataset.seccion === i, id);
};

test('axe sin fallos graves en cada pantalla y cada panel, en los dos temas', async () => {
  const { pagina, cerrar } = await abrirPagina(env, '/?captura#/hoy');
  const hallazgos = [];
  // The first screen is checked whole, frame and all; then only what each step brings: the view
  // on a screen, the side panel once open, each overlay.
  const mirar = (que, zona) => revisar(pagina, que, hallazgos, zona);
  const clic = sel => pagina.locator(sel).first().click();
  const cerrarPanel = () => clic('#panel [data-accion="cerrar-panel"]');

  await mirar('pantalla hoy');
  for (const id of ['mostrador', 'entradas', 'fiestas', 'cafeteria', 'cocina', 'familias', 'caja', 'web', 'ajustes']) {
    await irA(pagina, id);
    await mirar(`pantalla ${id}`, '#vista');
  }

  await irA(pagina, 'entradas');
  await pagina.fill('#entrada-buscar', 'a');
  await clic('.entrada-resultado');
  await mirar('entrada con familia elegida', '#vista');
  await clic('[data-accion="nueva-familia"]');
  await mirar('entrada con familia nueva', '#vista');
  await clic('[data-accion="cancelar-familia"]');
  await clic('#vista .pulsera-tarjeta');
  await mirar('salida', '#panel');
  await clic('#panel [data-accion="metodo-pago"][data-m="mixto"]');
  await mirar('salida con pago mixto', '#panel');
  await cerrarPanel();

  await irA(pagina, 'fiestas');
  await clic('#vista .fi-tarjeta');
  await mirar('ficha de fiesta', '#panel');
  await clic('#panel [data-accion="editar-fiesta"]');
  await mirar('editor de fiesta', '#panel');
  await cerrarPanel();
  await clic('#vista [data-accion="fiesta"][data-id="c2"]');
  await clic('#panel [data-accion="pago-cuenta"]');
  await mirar('pago a cuenta de una fiesta', '#panel');
  await cerrarPanel();
  await clic('#vista [data-accion="fiestas-tab"][data-t="campamentos"]');
  await mirar('campamentos', '#vista');
  await clic('#vista .camp-tarjeta');
  await mirar('ficha de campamento', '#panel');
  await clic('#panel [data-accion="camp-inscribir"]');
  await mirar('inscripción en un campamento', '#panel');
  await cerrarPanel();

  await irA(pagina, 'cafeteria');
  await pagina.evaluate(async () => {
    const q = window.__quelmo;
    const p = q.D.productos.find(x => (x.extras?.length || x.menu));
    document.querySelector(`.tpv-producto[data-n="${CSS.escape(p.nombre)}"]`).click();
  });
  await pagina.waitForSelector('#panel.abierto [data-accion="elegir-anadir"]');
  await mirar('elección de extras', '#panel');
  await cerrarPanel();
  await clic('[data-accion="cafe-tab"][data-t="mesas"]');
  await mirar('mesas', '#vista');
  // A water written down to table 1, and its tab opened.
  await clic('#vista [data-accion="mesa"][data-n="1"]');
  await clic('.tpv-producto[data-n="Agua"]');
  await clic('[data-accion="cobrar-tpv"]');
  await clic('[data-accion="cafe-tab"][data-t="mesas"]');
  await clic('#vista .tpv-mesa-tile.abierta');
  await mirar('cuenta de una mesa', '#panel');
  await cerrarPanel();
  await clic('[data-accion="cafe-tab"][data-t="inventario"]');
  await mirar('inventario', '#vista');
  await clic('#vista [data-accion="pedido"]');
  await mirar('pedido a proveedor', '#panel');
  await cerrarPanel();
  await clic('[data-accion="cafe-tab"][data-t="vender"]');

  await irA(pagina, 'caja');
  await clic('[data-accion="caja-tab"][data-t="informes"]');
  await mirar('informes', '#vista');

  await irA(pagina, 'familias');
  await clic('#vista [data-accion="familia"]');
  await mirar('ficha de familia', '#panel');
  await clic('#panel [data-accion="familia-editar"]');
  await mirar('editor de familia', '#panel');
  await cerrarPanel();

  await clic('#boton-ayuda');
  await mirar('ayuda', '#panel');
  await clic('#panel [data-accion="guia"]');
  await pagina.waitForSelector('#guia:not([hidden])');
  await mirar('guía', '#guia');
  await clic('#guia [data-guia="saltar"]');

  await pagina.keyboard.press('Control+k');
  await pagina.keyboard.type('a');
  await mirar('paleta', '#paleta');
  await pagina.keyboard.press('Escape');

  await irA(pagina, 'ajustes');
  await clic('[data-tarjeta="importar"] [data-accion="importar"]');
  await mirar('importar', '#panel');
  await cerrarPanel();
  await clic('[data-accion="ir-cuenta"]');
  await mirar('pantalla de entrada', '#acceso');
  await clic('#acceso [data-accion="probar-ejemplo"]');

  await irA(pagina, 'ajustes');
  for (const [nombre, papel, pin] of [['Marta', 'duena', '1234'], ['Lucía', 'caja', '5678']]) {
    await pagina.fill('#equipo-nombre', nombre);
    await pagina.selectOption('#equipo-papel', papel);
    await pagina.fill('#equipo-pin', pin);
    await clic('[data-accion="equipo-nuevo"]');
  }
  await clic('#tarjeta-turno');
  await clic('#capa-turno [data-accion="turno-elegir"]:has-text("Lucía")');
  await mirar('turno y PIN', '#capa-turno');
  await pagina.keyboard.type('5678');

  // The public booking page, as a family opens it, in a context of its own.
  const familia = await env.nuevaPagina({ viewport: { width: 400, height: 800 }, locale: 'es-ES', timezoneId: 'Europe/Madrid' });
  await familia.pagina.goto(`${env.url}/reservar/?p=ejemplo`);
  await familia.pagina.waitForSelector('text=Página de ejemplo: la reserva no se guarda.');
  await revisar(familia.pagina, 'página de reservas', hallazgos);
  await familia.pagina.locator('.dia.libre').first().click();
  await revisar(familia.pagina, 'página de reservas con un día elegido', hallazgos);
  await familia.contexto.close();

  assert.equal(hallazgos.length, 0, `fallos graves de accesibilidad:\n${informe(hallazgos)}`);
  await cerrar();
});

// ---------------------------------------------------------------------------------------------
// The keyboard alone

// The focused element and whether its focus shows: an outline, a ring (box shadow) or a border
// that appear on it, or on the box around it, only while it has the focus (compared with the
// same element a moment without it). A focus on nothing (the page itself) counts as lost.
function foco(pagina) {
  return pagina.evaluate(() => {
    let el = document.activeElement;
    if (!el || el === document.body || el === document.documentElement) return { perdido: true };
    // Inside a frame of the page (the booking page's preview), the control focused in there.
    while (el.tagName === 'IFRAME') {
      const dentro = el.contentDocument?.activeElement;
      if (!dentro || dentro === el.contentDocument.body) break;
      el = dentro;
    }
    const cadena = [el, el.parentElement, el.parentElement?.parentElement].filter(Boolean);
    const aspecto = () => cadena.map(e => {
      const s = e.ownerDocument.defaultView.getComputedStyle(e);
      return [s.outlineStyle === 'none' ? '' : `${s.outlineStyle} ${s.outlineWidth} ${s.outlineColor}`, s.boxShadow, s.borderColor].join('|');
    }).join(' / ');
    const con = aspecto();
    const [inicio, fin] = [el.selectionStart, el.selectionEnd];
    el.blur();
    const sin = aspecto();
    el.focus({ preventScroll: true });
    if (inicio != null) try { el.setSelectionRange(inicio, fin); } catch { /* fields without a caret */ }
    const marcas = ['id', 'data-accion', 'data-seccion', 'data-p', 'data-m', 'data-k', 'data-n'].filter(a => el.hasAttribute(a))
      .map(a => `[${a}="${el.getAttribute(a)}"]`).join('');
    return { perdido: false, visible: con !== sin, que: `${el.tagName.toLowerCase()}${marcas}`, texto: el.textContent.trim().slice(0, 30) };
  });
}

// Presses `tecla` and checks the focus then sits somewhere and shows it.
async function pulsar(pagina, tecla, paso) {
  await pagina.keyboard.press(tecla);
  const f = await foco(pagina);
  assert.equal(f.perdido, false, `${paso}: tras ${tecla} el foco no está en ningún control`);
  assert.equal(f.visible, true, `${paso}: ${f.que} «${f.texto}» tiene el foco sin mostrarlo`);
  return f;
}

// Tab (or Shift+Tab) until the focus reaches `sel`, checking the focus shows at every stop.
async function tabHasta(pagina, sel, paso, { atras = false, max = 80 } = {}) {
  for (let i = 0; i < max; i++) {
    await pulsar(pagina, atras ? 'Shift+Tab' : 'Tab', paso);
    if (await pagina.evaluate(s => document.activeElement?.matches(s), sel)) return;
  }
  assert.fail(`${paso}: el tabulador no llega a ${sel}`);
}

const avisoCuando = (pagina, patron) => pagina.waitForFunction(p => new RegExp(p).test(document.getElementById('aviso')?.textContent ?? ''),
  patron.source, { timeout: 10000 }).then(() => pagina.locator('#aviso').innerText(), () => pagina.locator('#aviso').innerText());

test('un día de mostrador solo con el teclado: turno con PIN, entrada, salida cobrada, venta en la cafetería y cierre de caja', async () => {
  const { pagina, cerrar } = await abrirPagina(env, '/?captura#/hoy');
  // The staff, as Settings would have listed them: the owner and a cashier, nobody on shift.
  await pagina.evaluate(async () => {
    const { E } = await import('/js/estado.js');
    const { huellaPin } = await import('/js/negocio.js');
    const { pedirTurno } = await import('/js/turnos.js');
    E.equipo.push({ id: 'e1', nombre: 'Marta', papel: 'duena', pin: huellaPin('1234', 'e1') },
      { id: 'e2', nombre: 'Lucía', papel: 'caja', pin: huellaPin('5678', 'e2') });
    pedirTurno();
  });

  // The shift: the overlay starts on the first person; Tab to Lucía, Enter, her PIN.
  assert.equal(await pagina.evaluate(() => document.getElementById('capa-turno').hidden), false);
  await tabHasta(pagina, '.turno-persona[data-id="e2"]', 'turno');
  await pulsar(pagina, 'Enter', 'turno');
  assert.equal(await pagina.getAttribute('.turno-persona[data-id="e2"]', 'aria-pressed'), 'true');
  for (const k of '567') await pulsar(pagina, k, 'PIN');
  await pagina.keyboard.press('8');
  assert.equal(await avisoCuando(pagina, /Turno de Lucía/), 'Turno de Lucía');
  assert.equal(await pagina.evaluate(() => document.getElementById('capa-turno').hidden), true);

  // An entry: F2, N to the search, the family's phone, Enter to choose it, Enter to let them in.
  await pagina.keyboard.press('F2');
  await pagina.waitForFunction(() => document.getElementById('vista').dataset.seccion === 'entradas');
  await pulsar(pagina, 'n', 'entrada');
  await pagina.keyboard.type('671 204 588');
  await pulsar(pagina, 'Enter', 'entrada');
  await pulsar(pagina, 'Enter', 'entrada');
  assert.match(await avisoCuando(pagina, /han entrado/), /^Nora y Pablo han entrado · pulsera #\d+, #\d+$/);

  // An exit with payment: Tab to Nora's wristband, Enter opens her exit, Tab to the charge.
  const nora = await pagina.evaluate(() => window.__quelmo.E.dentro.find(d => d.nino === 'Nora').pulsera);
  await tabHasta(pagina, `.pulsera-tarjeta[data-p="${nora}"]`, 'salida', { atras: true });
  await pulsar(pagina, 'Enter', 'salida');
  await pagina.waitForSelector('#panel.abierto [data-accion="cobrar-salida"]');
  await tabHasta(pagina, '#panel [data-accion="metodo-pago"][data-m="tarjeta"]', 'salida');
  await pulsar(pagina, 'Enter', 'salida');
  await tabHasta(pagina, '#panel [data-accion="cobrar-salida"]', 'salida');
  await pulsar(pagina, 'Enter', 'salida');
  await pagina.waitForFunction(() => !window.__quelmo.E.dentro.some(d => d.nino === 'Nora'), null, { timeout: 10000 });
  const venta = await pagina.evaluate(() => window.__quelmo.E.ventas.at(-1));
  assert.deepEqual([venta.metodo, venta.quien, venta.cajero], ['tarjeta', 'Nora y Pablo', 'Lucía'], 'los dos hermanos salen juntos, con tarjeta');
  await pagina.keyboard.press('Escape');

  // A café sale: F4, 1 puts the first product on the ticket, Tab to the charge, Enter.
  await pagina.keyboard.press('F4');
  await pagina.waitForFunction(() => document.getElementById('vista').dataset.seccion === 'cafeteria');
  const ventasAntes = await pagina.evaluate(() => window.__quelmo.E.ventas.length);
  await pagina.keyboard.press('1');
  await pagina.waitForSelector('#vista [data-accion="cobrar-tpv"]');
  await tabHasta(pagina, '#vista [data-accion="cobrar-tpv"]', 'cafetería');
  await pulsar(pagina, 'Enter', 'cafetería');
  await pagina.waitForFunction(n => window.__quelmo.E.ventas.length === n + 1, ventasAntes, { timeout: 10000 });
  assert.deepEqual(await pagina.evaluate(() => { const v = window.__quelmo.E.ventas.at(-1); return [v.modulo, v.cajero]; }), ['Cafetería', 'Lucía']);
  await pagina.keyboard.press('Escape');

  // The closing: F6, Tab to the counted cash, type it, Tab to the button, Enter.
  await pagina.keyboard.press('F6');
  await pagina.waitForFunction(() => document.getElementById('vista').dataset.seccion === 'caja');
  await tabHasta(pagina, '#caja-contado', 'cierre');
  await pagina.keyboard.type('150,00');
  await tabHasta(pagina, '#vista [data-accion="cerrar-caja"]', 'cierre');
  await pulsar(pagina, 'Enter', 'cierre');
  assert.match(await avisoCuando(pagina, /Caja cerrada/), /^Caja cerrada · /);
  assert.equal(await pagina.evaluate(() => window.__quelmo.E.cierres.length), 1);
  await cerrar();
});

test('el foco se ve en cada parada del tabulador, pantalla por pantalla y en los paneles', async () => {
  const { pagina, cerrar } = await abrirPagina(env, '/?captura#/hoy');
  const ocultos = [];
  // Up to `paradas` stops of Tab from where the focus is, each one checked.
  const recorrer = async (donde, paradas) => {
    for (let i = 0; i < paradas; i++) {
      await pagina.keyboard.press('Tab');
      const f = await foco(pagina);
      if (!f.perdido && !f.visible) ocultos.push(`${donde}: ${f.que} «${f.texto}»`);
    }
  };
  const casos = [
    ['hoy', 40], ['mostrador', 30], ['entradas', 60], ['fiestas', 60], ['cafeteria', 60], ['cocina', 30],
    ['familias', 40], ['caja', 40], ['web', 60], ['ajustes', 80],
  ];
  for (const [id, paradas] of casos) {
    await irA(pagina, id);
    await pagina.evaluate(() => document.activeElement?.blur());
    await recorrer(id, paradas);
  }
  // The panels: an exit and a family's sheet, entered from their opener with the keyboard.
  await irA(pagina, 'entradas');
  await pagina.focus('#vista .pulsera-tarjeta');
  await pagina.keyboard.press('Enter');
  await recorrer('salida', 30);
  await pagina.keyboard.press('Escape');
  await irA(pagina, 'familias');
  await tabHasta(pagina, '#vista .fam-abrir', 'familias');
  await pagina.keyboard.press('Enter');
  // The sheet takes the focus; Escape gives it back to the family that opened it.
  assert.equal(await pagina.evaluate(() => document.activeElement.id), 'panel');
  const fila = await pagina.evaluate(() => document.querySelector('#vista .fam-abrir').outerHTML);
  await pagina.keyboard.press('Escape');
  assert.equal(await pagina.evaluate(() => document.activeElement.outerHTML), fila, 'el foco vuelve a la familia');
  await pagina.keyboard.press('Enter');
  await recorrer('ficha de familia', 30);
  assert.deepEqual(ocultos, [], 'controles con el foco sin mostrarlo');

  // The sign-in screen covers the program: the keyboard never reaches what lies behind it.
  await irA(pagina, 'ajustes');
  await pagina.locator('[data-accion="ir-cuenta"]').click();
  await pagina.evaluate(() => document.activeElement?.blur());
  const fuera = [];
  for (let i = 0; i < 25; i++) {
    await pagina.keyboard.press('Tab');
    const donde = await pagina.evaluate(() => {
      const el = document.activeElement;
      return el === document.body || el.closest('#acceso, .barra-titulo') ? '' : el.outerHTML.slice(0, 80);
    });
    if (donde) fuera.push(donde);
  }
  assert.deepEqual(fuera, [], 'paradas detrás de la pantalla de entrada');
  await cerrar();
});

// ---------------------------------------------------------------------------------------------
// Notices read out

// Texts that land inside live regions from now on, as a screen reader hears them: the region has
// to be on the page before its text changes, so only regions already there are watched.
function escucharRegiones(pagina) {
  return pagina.evaluate(() => {
    window.__oido = [];
    for (const region of document.querySelectorAll('[aria-live], [role="status"], [role="alert"]')) {
      new MutationObserver(() => {
        const texto = region.textContent.trim();
        if (texto) window.__oido.push([region.getAttribute('role'), region.getAttribute('aria-live'), texto]);
      }).observe(region, { childList: true, subtree: true, characterData: true });
    }
  });
}

test('los avisos llegan a una región viva que se lee sin mover el foco; el PIN incorrecto es una alerta', async () => {
  const { pagina, cerrar } = await abrirPagina(env, '/?captura#/ajustes');
  await escucharRegiones(pagina);
  const casos = [
    ['', '1234', 'Falta el nombre'],
    ['Marta', '12', 'El PIN tiene que ser de 4 cifras'],
    ['Marta', '1234', 'Marta ya está en el equipo'],
  ];
  for (const [nombre, pin, esperado] of casos) {
    await pagina.fill('#equipo-nombre', nombre);
    await pagina.fill('#equipo-pin', pin);
    await pagina.focus('[data-accion="equipo-nuevo"]');
    await pagina.keyboard.press('Enter');
    // The notice is in the accessibility tree as a status, and the focus stayed on the button.
    await pagina.getByRole('status').filter({ hasText: esperado }).waitFor({ timeout: 5000 });
    assert.equal(await pagina.evaluate(() => document.activeElement.dataset.accion), 'equipo-nuevo', esperado);
  }
  assert.deepEqual(await pagina.evaluate(() => window.__oido.filter(([, , t]) => !t.startsWith('Turno'))),
    casos.map(([, , t]) => ['status', 'polite', t]), 'cada aviso, en su orden, en la región educada');

  // A wrong PIN on the shift screen is said at once, as an alert.
  await pagina.fill('#equipo-nombre', 'Pablo');
  await pagina.fill('#equipo-pin', '5678');
  await pagina.selectOption('#equipo-papel', 'caja');
  await pagina.focus('[data-accion="equipo-nuevo"]');
  await pagina.keyboard.press('Enter');
  await pagina.focus('#tarjeta-turno');
  await pagina.keyboard.press('Enter');
  await escucharRegiones(pagina);
  await tabHasta(pagina, '.turno-persona:nth-child(2)', 'turno');
  await pagina.keyboard.press('Enter');
  await pagina.keyboard.type('0000');
  await pagina.getByRole('alert').filter({ hasText: 'PIN incorrecto' }).waitFor({ timeout: 5000 });
  assert.deepEqual(await pagina.evaluate(() => window.__oido.filter(([r]) => r === 'alert')), [['alert', null, 'PIN incorrecto']]);
  await cerrar();
});
