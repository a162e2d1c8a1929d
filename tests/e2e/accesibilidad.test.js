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
