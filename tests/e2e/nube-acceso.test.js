// The sign-in screen against the real quelmo-servidor: its views and texts, the account failures,
// a new park seeded with its details and the example data, the account remembered on the
// device, leaving the example for an account, and signing out.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { entorno } from './entorno.js';
import { cuentaNueva, dispositivo, hecho, cargado, alDia, abrirPrograma, entrarCon, docsDelServidor } from './nube-comun.js';

let env;

before(async () => {
  env = await entorno();
});
after(async () => {
  await env?.cerrar();
});

const texto = (pagina, sel) => pagina.locator(sel).first().innerText();
const mensaje = pagina => texto(pagina, '#acceso .acceso-mensaje');
const enviar = pagina => pagina.click('#acceso button[type="submit"]');

test('las cuatro vistas con sus textos; la píldora de pruebas solo con ?emu', async () => {
  const { contexto, pagina } = await dispositivo(env, null);
  await abrirPrograma(pagina, env.url);
  assert.equal(await texto(pagina, '#chip-etiqueta'), 'Sin sesión');
  const vista = () => pagina.$$eval('#acceso .acceso-caja', ([c]) => ({
    titulo: c.querySelector('.acceso-titulo')?.textContent ?? null,
    pestanas: [...c.querySelectorAll('.pestana')].map(p => `${p.textContent}${p.getAttribute('aria-pressed') === 'true' ? '*' : ''}`),
    campos: [...c.querySelectorAll('.acceso-form .campo > span, .acceso-form .casilla > span')].map(s => s.textContent),
    boton: c.querySelector('button[type="submit"]').textContent,
    texto: c.querySelector('.acceso-texto')?.textContent ?? null,
    soporte: !!c.querySelector('[data-v="soporte"].centrado'),
    pildora: !!c.querySelector('.pastilla'),
  }));
  const casos = [
    ['entrar', { titulo: null, pestanas: ['Entrar*', 'Crear cuenta'], campos: ['Correo', 'Contraseña'], boton: 'Entrar', texto: null, soporte: true, pildora: false }],
    ['crear', { titulo: null, pestanas: ['Entrar', 'Crear cuenta*'], campos: ['Nombre del parque', 'Ciudad', 'Tu nombre', 'Aforo (niños)', 'Correo', 'Contraseña (mínimo 6)', 'Rellenar con datos de ejemplo para probar'], boton: 'Crear la cuenta del parque', texto: null, soporte: true, pildora: false }],
    ['recuperar', { titulo: 'Recuperar contraseña', pestanas: [], campos: ['Correo'], boton: 'Enviar el correo', texto: 'Te mandamos un correo para poner una contraseña nueva.', soporte: true, pildora: false }],
    ['soporte', { titulo: 'Contactar soporte', pestanas: [], campos: ['Tu correo', '¿De qué se trata?', 'Cuéntanoslo'], boton: 'Enviar a Quelmo Studio', texto: '¿No puedes entrar o tienes una duda? Escríbenos y te contestamos por correo.', soporte: false, pildora: false }],
  ];
  for (const [v, esperado] of casos) {
    await pagina.evaluate(v => document.querySelector('#acceso').insertAdjacentHTML('beforeend', `<button id="ir-${v}" data-accion="entrada" data-v="${v}"></button>`), v);
    await pagina.click(`#ir-${v}`);
    assert.deepEqual(await vista(), esperado, v);
  }
  await pagina.goto(`${env.url}/?emu`);
  await hecho(pagina, () => document.getElementById('acceso')?.hidden === false);
  assert.equal(await texto(pagina, '#acceso .pastilla'), 'Pruebas en el Mac (emulador)');
  assert.equal(await pagina.evaluate(() => sessionStorage.getItem('quelmo-play:emu')), '1');
  await contexto.close();
});

test('fallos de la cuenta: contraseña mal, correo ya usado, contraseña corta, sin internet', async () => {
  const cuenta = await cuentaNueva(env.url);
  const { contexto, pagina } = await dispositivo(env, null);
  await abrirPrograma(pagina, env.url);

  // Wrong password: the Part's text, the button usable again, what was typed kept.
  await pagina.fill('#acceso input[name="correo"]', `  ${cuenta.correo}  `);
  await pagina.fill('#acceso input[name="clave"]', 'otra-clave');
  await enviar(pagina);
  await hecho(pagina, () => !document.querySelector('#acceso .acceso-mensaje').hidden);
  assert.equal(await mensaje(pagina), 'El correo o la contraseña no son correctos.');
  assert.equal(await pagina.locator('#acceso button[type="submit"]').isEnabled(), true);
  assert.equal(await pagina.inputValue('#acceso input[name="clave"]'), 'otra-clave');

  // An e-mail already used: its text, and no seed is left to be applied later.
  await pagina.click('#acceso [data-v="crear"]');
  await pagina.fill('#acceso input[name="parque"]', 'Otro Parque');
  await pagina.fill('#acceso input[name="correo"]', cuenta.correo.toUpperCase());
  await pagina.fill('#acceso input[name="clave"]', 'secreto2');
  await enviar(pagina);
  await hecho(pagina, () => !document.querySelector('#acceso .acceso-mensaje').hidden);
  assert.equal(await mensaje(pagina), 'Ya hay una cuenta con ese correo. Entra con ella.');
  assert.equal(await pagina.evaluate(async () => (await import('/js/estado.js')).sesion.sembrar), null);

  // A short password: the browser's own check stops it first; a server that refuses it (the
  // check skipped) gives the Part's text.
  await pagina.fill('#acceso input[name="correo"]', 'nuevo@example.com');
  await pagina.fill('#acceso input[name="clave"]', '12345');
  await pagina.evaluate(() => { document.querySelector('#acceso .acceso-mensaje').hidden = true; });
  await enviar(pagina);
  assert.equal(await pagina.$eval('#acceso input[name="clave"]', i => i.validity.tooShort), true);
  assert.equal(await pagina.locator('#acceso .acceso-mensaje').isHidden(), true, 'no se ha enviado');
  await pagina.$eval('#acceso form', f => { f.noValidate = true; });
  await enviar(pagina);
  await hecho(pagina, () => !document.querySelector('#acceso .acceso-mensaje').hidden);
  assert.equal(await mensaje(pagina), 'La contraseña tiene que tener al menos 6 caracteres.');

  // A name of spaces only.
  await pagina.fill('#acceso input[name="parque"]', '   ');
  await pagina.fill('#acceso input[name="clave"]', 'secreto2');
  await enviar(pagina);
  assert.equal(await mensaje(pagina), 'Falta el nombre del parque.');

  // The first sign-in on a device needs a connection.
  await pagina.click('#acceso [data-v="entrar"]');
  await contexto.setOffline(true);
  await pagina.fill('#acceso input[name="correo"]', cuenta.correo);
  await pagina.fill('#acceso input[name="clave"]', cuenta.clave);
  await enviar(pagina);
  await hecho(pagina, () => !document.querySelector('#acceso .acceso-mensaje').hidden);
  assert.equal(await mensaje(pagina), 'No hay internet. Para entrar la primera vez hace falta conexión.');
  await contexto.setOffline(false);

  // Reset: the mail goes, the success line shows.
  await pagina.click('#acceso [data-v="recuperar"]');
  await pagina.fill('#acceso input[name="correo"]', cuenta.correo);
  await enviar(pagina);
  await hecho(pagina, () => !document.querySelector('#acceso .acceso-mensaje').hidden);
  assert.equal(await mensaje(pagina), 'Listo: mira tu correo (y la carpeta de spam).');
  assert.equal(await pagina.locator('#acceso .acceso-mensaje').evaluate(m => m.classList.contains('exito')), true);
  await contexto.close();
});

test('cuenta nueva con datos de ejemplo: el parque con sus datos, su slug y el ejemplo, en la nube', async () => {
  const { contexto, pagina } = await dispositivo(env, null);
  await abrirPrograma(pagina, env.url);
  await pagina.click('#acceso [data-v="crear"]');
  const correo = `nuevo${Date.now()}@example.com`;
  await pagina.fill('#acceso input[name="parque"]', '  Saltos & Brincos · Ñandú!  ');
  await pagina.fill('#acceso input[name="ciudad"]', 'Sevilla');
  await pagina.fill('#acceso input[name="nombre"]', 'Lucía');
  await pagina.fill('#acceso input[name="aforo"]', '-4');
  await pagina.fill('#acceso input[name="correo"]', correo);
  await pagina.fill('#acceso input[name="clave"]', 'secreto1');
  assert.equal(await pagina.isChecked('#acceso input[name="ejemplo"]'), true);
  await enviar(pagina);
  await hecho(pagina, () => document.getElementById('acceso')?.hidden === true);
  await cargado(pagina);
  await hecho(pagina, () => document.getElementById('barra-parque').textContent === '· Saltos & Brincos · Ñandú!');
  await alDia(pagina);
  assert.equal(await texto(pagina, '#lat-ciudad'), 'Sevilla · aforo 1');
  assert.equal(await texto(pagina, '#chip-detalle'), 'Windows y web con los mismos datos');
  assert.equal(await texto(pagina, '#turno-detalle'), correo);
  const local = await pagina.evaluate(async () => {
    const { D, E, sesion } = await import('/js/estado.js');
    return { parque: D.parque, familias: D.familias.length, dentro: E.dentro.length, sembrar: sesion.sembrar, conStock: D.productos.filter(p => p.stock != null).length };
  });
  assert.deepEqual(local.parque, { nombre: 'Saltos & Brincos · Ñandú!', ciudad: 'Sevilla', aforo: 1, slug: 'saltos-brincos-nandu', persona: 'Lucía', ejemplo: true });
  assert.equal(local.familias, 8);
  assert.equal(local.dentro, 10);
  assert.equal(local.sembrar, null);
  assert.ok(local.conStock > 0, 'con ejemplo, los productos traen su stock');

  // The same on the server.
  const r = await fetch(`${env.url}/auth/entrar`, { method: 'POST', headers: { 'content-type': 'application/json' }, body: JSON.stringify({ correo, clave: 'secreto1' }) });
  const cuenta = await r.json();
  const config = Object.fromEntries((await docsDelServidor(env.url, cuenta, 'config')).map(d => [d.id, JSON.parse(d.d)]));
  assert.deepEqual(Object.keys(config).sort(), ['ajustes', 'catalogo', 'equipo', 'parque', 'tarifas']);
  assert.equal(config.parque.slug, 'saltos-brincos-nandu');
  assert.equal(config.catalogo.salas.length, 3, 'el catálogo del ejemplo');
  assert.equal((await docsDelServidor(env.url, cuenta, 'familias')).length, 8);
  assert.equal((await docsDelServidor(env.url, cuenta, 'dentro')).length, 10);
  await contexto.close();
});

test('cuenta nueva sin ejemplo: parque vacío, aforo 50 cuando no hay número, cafetería sin stock', async () => {
  const { contexto, pagina } = await dispositivo(env, null);
  await abrirPrograma(pagina, env.url);
  await pagina.click('#acceso [data-v="crear"]');
  await pagina.fill('#acceso input[name="parque"]', 'La Ludoteca');
  await pagina.fill('#acceso input[name="aforo"]', 'muchos');
  await pagina.fill('#acceso input[name="correo"]', `vacio${Date.now()}@example.com`);
  await pagina.fill('#acceso input[name="clave"]', 'secreto1');
  await pagina.uncheck('#acceso input[name="ejemplo"]');
  await enviar(pagina);
  await cargado(pagina);
  await hecho(pagina, async () => (await import('/js/estado.js')).D.parque.nombre === 'La Ludoteca');
  const local = await pagina.evaluate(async () => {
    const { D, E, CAT } = await import('/js/estado.js');
    return { aforo: D.parque.aforo, ejemplo: D.parque.ejemplo, persona: D.parque.persona, familias: D.familias.length, dentro: E.dentro.length, conStock: D.productos.filter(p => p.stock != null).length, salas: CAT.salas.length };
  });
  assert.deepEqual(local, { aforo: 50, ejemplo: false, persona: '', familias: 0, dentro: 0, conStock: 0, salas: 1 });
  await contexto.close();
});

test('la cuenta se recuerda en el equipo; cerrar sesión muestra la entrada y conserva la copia', async () => {
  const cuenta = await cuentaNueva(env.url, 'Pepa');
  const { contexto, pagina } = await dispositivo(env, cuenta);
  await pagina.evaluate(async () => {
    const { D } = await import('/js/estado.js');
    D.familias.push({ id: 'f1', creada: 1, tutor: 'Ana Ruiz', tel: '600 000 001', ninos: [] });
    (await import('/js/estado.js')).guardar();
  });
  await alDia(pagina);
  assert.equal(await texto(pagina, '#turno-nombre'), 'Turno de Pepa', 'el nombre de la cuenta mientras no hay parque');

  // Opened again: straight into the park, no sign-in screen.
  await pagina.reload();
  await cargado(pagina);
  assert.equal(await pagina.locator('#acceso').isHidden(), true);
  assert.equal(await texto(pagina, '#chip-etiqueta'), 'Sincronizado');

  // Sign out from Settings.
  await pagina.evaluate(() => { location.hash = '#/ajustes'; });
  const peticionSalir = pagina.waitForRequest(r => r.url().endsWith('/auth/salir'));
  await pagina.click('[data-accion="salir"]');
  await hecho(pagina, () => document.getElementById('acceso')?.hidden === false);
  assert.equal(await pagina.locator('#acceso [data-v="entrar"]').getAttribute('aria-pressed'), 'true');
  assert.equal(await texto(pagina, '#chip-etiqueta'), 'Sin sesión');
  const copia = await pagina.evaluate(() => new Promise((ok, mal) => {
    const p = indexedDB.open('quelmo-play:nube');
    p.onsuccess = () => {
      const tx = p.result.transaction(['colecciones', 'sesion']);
      const cols = tx.objectStore('colecciones').getAll();
      const sesion = tx.objectStore('sesion').get('actual');
      tx.oncomplete = () => ok({
        familias: JSON.parse(cols.result.find(c => c.col === 'familias')?.texto ?? '[]').length,
        sesion: sesion.result ?? null,
      });
      tx.onerror = () => mal(tx.error);
    };
    p.onerror = () => mal(p.error);
  }));
  assert.deepEqual(copia, { familias: 1, sesion: null });
  // The server session of this device is over too.
  const { authorization } = (await peticionSalir).headers();
  assert.match(authorization, /^Bearer .{43}$/);
  await (await peticionSalir).response();
  assert.equal((await fetch(`${env.url}/auth/yo`, { headers: { authorization } })).status, 401);
  await pagina.reload();
  await abrirPrograma(pagina, env.url);
  assert.equal(await pagina.locator('#acceso').isVisible(), true, 'la siguiente vez pide entrar');
  await contexto.close();
});

test('del ejemplo a la cuenta: «Crear o entrar», y sin entrar la próxima vez sale la entrada', async () => {
  const cuenta = await cuentaNueva(env.url);
  const { contexto, pagina } = await dispositivo(env, null);
  await abrirPrograma(pagina, env.url);
  await pagina.click('[data-accion="probar-ejemplo"]');
  await hecho(pagina, () => document.getElementById('chip-etiqueta').textContent === 'Modo ejemplo');
  await pagina.evaluate(() => { location.hash = '#/ajustes'; });
  await pagina.click('[data-accion="ir-cuenta"]');
  assert.equal(await pagina.locator('#acceso [data-v="crear"]').getAttribute('aria-pressed'), 'true');
  await pagina.reload();
  await abrirPrograma(pagina, env.url);
  assert.equal(await pagina.locator('#acceso').isVisible(), true);

  // Signing in from there opens the park, not the example.
  await entrarCon(pagina, env.url, cuenta);
  await alDia(pagina);
  assert.equal(await texto(pagina, '#barra-parque'), '· Tu parque');
  assert.equal(await pagina.evaluate(() => localStorage.getItem('quelmo-play:modo')), null);
  await contexto.close();
});

test('ninguna página ha dado errores', () => {
  assert.deepEqual(env.errores, []);
});
