// What the front desk's browser tests share: a page in example mode on a Saturday afternoon in
// Madrid (the weekend rate), with the clock under the test's control and every page error kept.
import assert from 'node:assert/strict';

export const ZONA = 'Europe/Madrid';
export const SABADO = new Date('2026-03-14T17:00:00+01:00').getTime();

export async function abrirEnSabado(env, ruta) {
  const { contexto, pagina } = await env.nuevaPagina({ timezoneId: ZONA, locale: 'es-ES' });
  const errores = [];
  pagina.on('pageerror', e => errores.push(String(e)));
  pagina.on('console', m => {
    if (m.type() === 'error') errores.push(m.text());
  });
  await pagina.clock.install({ time: SABADO });
  await pagina.goto(env.url + ruta);
  await pagina.waitForFunction(() => !!window.__quelmo && !!document.querySelector('#vista .cabeza h1'));
  return {
    contexto,
    pagina,
    async cerrar() {
      assert.deepEqual(errores, [], 'sin errores en la página');
      await contexto.close();
    },
  };
}

export const texto = (pagina, sel) => pagina.locator(sel).first().innerText();
export const aviso = pagina => texto(pagina, '#aviso');

// The text of an element once it reads as expected (or its last text after a few seconds): under
// load a repaint can land a moment after the key or click that caused it.
export async function textoCuando(pagina, sel, esperado) {
  await pagina.waitForFunction(([s, t]) => document.querySelector(s)?.innerText === t, [sel, esperado],
    { timeout: 15000 }).catch(() => {});
  return texto(pagina, sel);
}
