// Helpers of the cloud browser tests: accounts made straight on the server, devices (browser
// contexts) signed in through the sign-in screen, and reads of a page's store and sync state.
import assert from 'node:assert/strict';

let cuentas = 0;

// A fresh account on the server (one park). Returns { correo, clave, uid, token }.
export async function cuentaNueva(url, nombre = 'Lucía') {
  const correo = `parque${Date.now().toString(36)}${++cuentas}@example.com`;
  const clave = 'secreto1';
  const r = await fetch(`${url}/auth/crear`, {
    method: 'POST',
    headers: { 'content-type': 'application/json' },
    body: JSON.stringify({ correo, clave, nombre }),
  });
  assert.equal(r.status, 200, 'el servidor crea la cuenta');
  const { uid, token } = await r.json();
  return { correo, clave, uid, token };
}

// The park's documents of one collection, as the server holds them.
export async function docsDelServidor(url, cuenta, coleccion) {
  const r = await fetch(`${url}/parques/${cuenta.uid}/${coleccion}`, { headers: { authorization: `Bearer ${cuenta.token}` } });
  assert.equal(r.status, 200);
  return (await r.json()).docs;
}

// Waits until `fn`, run in the page, gives something truthy (awaiting it when it is a promise:
// the checks import the page's modules). A navigation in between only means trying again.
export async function hecho(pagina, fn, arg, ms = 20000) {
  const fin = Date.now() + ms;
  for (;;) {
    let v = false;
    let fallo = null;
    try {
      v = await pagina.evaluate(fn, arg);
    } catch (e) {
      fallo = e;
    }
    if (v) return v;
    if (Date.now() > fin) throw fallo || new Error(`no se ha cumplido a tiempo: ${String(fn).slice(0, 160)}`);
    await new Promise(r => setTimeout(r, 50));
  }
}

// Started: the sign-in screen or a mode shows.
export async function abrirPrograma(pagina, url, ruta = '/') {
  await pagina.goto(url + ruta);
  await hecho(pagina, () => document.getElementById('acceso')?.hidden === false
    || ['Sincronizado', 'Guardando…', 'Sin conexión', 'No se ha guardado en la nube'].includes(document.getElementById('chip-etiqueta')?.textContent));
}

// Every collection of the park has arrived at least once.
export const cargado = pagina => hecho(pagina, () => import('/js/nube.js').then(m => m.todoCargado()));

// Nothing of this device is waiting for the server.
export const alDia = pagina => hecho(pagina, async () => !(await import('/js/nube.js')).hayPendientes()
  && document.getElementById('chip-etiqueta')?.textContent === 'Sincronizado');

export async function entrarCon(pagina, url, cuenta, ruta = '/') {
  await abrirPrograma(pagina, url, ruta);
  await pagina.fill('#acceso input[name="correo"]', cuenta.correo);
  await pagina.fill('#acceso input[name="clave"]', cuenta.clave);
  await pagina.click('#acceso button[type="submit"]');
  await hecho(pagina, () => document.getElementById('acceso')?.hidden === true);
  await cargado(pagina);
}

// A device: its own browser context (own storage, own device copy), signed in to the account.
export async function dispositivo(env, cuenta, ruta = '/') {
  const { contexto, pagina } = await env.nuevaPagina({ locale: 'es-ES', timezoneId: 'Europe/Madrid' });
  // Refusals the tests provoke on purpose (a wrong password, no network) are not page errors.
  pagina.on('console', m => {
    if (m.type() !== 'error') return;
    if (/ERR_INTERNET_DISCONNECTED|WebSocket connection/.test(m.text())) return;
    if (/status of 4\d\d/.test(m.text()) && /\/auth\//.test(m.location()?.url || '')) return;
    env.errores.push(m.text());
  });
  if (cuenta) await entrarCon(pagina, env.url, cuenta, ruta);
  return { contexto, pagina };
}

// An action as the dispatcher runs it: `fn(arg)` (run in the page, importing what it needs) changes
// the store, then the page saves (which uploads in cloud mode) and repaints, all in one go, so no
// arrival from the cloud can come in between (the modules are loaded: their imports resolve
// without leaving the task).
export async function cambiar(pagina, fn, arg) {
  await pagina.evaluate(`(async () => {
    const estado = await import('/js/estado.js');
    const vista = await import('/js/vista.js');
    await (${fn.toString()})(${JSON.stringify(arg) ?? ''});
    estado.guardar();
    vista.repintar();
  })()`);
}

// Entry through the check-in screen for a new family with one child.
export async function entradaFamiliaNueva(pagina, tutor, nino) {
  await pagina.evaluate(() => { location.hash = '#/entradas'; });
  await pagina.click('[data-accion="nueva-familia"]');
  await pagina.fill('#nf-tutor', tutor);
  await pagina.fill('#nf-tel', '600 111 222');
  await pagina.fill('#nf-nino', nino);
  await pagina.click('[data-accion="crear-familia"]');
}

// The wristband numbers on the check-in screen, by child.
export const pulserasEnPantalla = pagina => pagina.$$eval('.pulsera-tarjeta', ts => ts
  .map(t => [t.querySelector('.pulsera-quien b')?.textContent, t.querySelector('.pulsera-num')?.textContent])
  .sort((a, b) => String(a[0]).localeCompare(String(b[0]))));
