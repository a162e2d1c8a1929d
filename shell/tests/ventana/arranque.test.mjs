// Starting quelmo-escritorio: what it says when it cannot open, where the page's data live
// across restarts, the cloud address from the environment, and a print that fails.
import { test, after } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { existsSync } from 'node:fs';
import { join } from 'node:path';
import { ESCRITORIO, abrirEscritorio, casaTemporal, entornoDePrueba, servidorLocal } from './arnes.mjs';

const casas = [];
const nuevaCasa = () => { const c = casaTemporal(); casas.push(c); return c.casa; };
after(() => { for (const c of casas) c.borrar(); });

// Runs the program to its end with no test orders; answers its status and its error output.
function correr(argumentos, entorno) {
  return new Promise(ok => {
    const p = spawn(ESCRITORIO, argumentos, { env: entorno, stdio: ['ignore', 'pipe', 'pipe'] });
    let salida = '', errores = '';
    p.stdout.on('data', d => { salida += d; });
    p.stderr.on('data', d => { errores += d; });
    const t = setTimeout(() => p.kill('SIGKILL'), 15000);
    p.on('exit', codigo => { clearTimeout(t); ok({ codigo, salida, errores }); });
  });
}

test('sin pantalla no hay ventana: lo dice en la salida de errores y termina con error', async () => {
  const entorno = entornoDePrueba(nuevaCasa(), { DISPLAY: ':65000' });
  delete entorno.WAYLAND_DISPLAY;
  const r = await correr([], entorno);
  assert.notEqual(r.codigo, 0);
  assert.match(r.errores, /^no se pudo abrir Quelmo Saltimbo: no hay pantalla disponible/m);
  assert.equal(r.salida, '');
});

test('una dirección de nube que no es un origen se rechaza antes de abrir nada', async () => {
  const casa = nuevaCasa();
  for (const [argumentos, entorno] of [
    [['--nube', "http://127.0.0.1:8080; script-src *"], {}],
    [[], { QUELMO_NUBE: 'http://127.0.0.1:8080/api' }],
  ]) {
    const r = await correr(argumentos, { ...entornoDePrueba(casa), ...entorno });
    assert.equal(r.codigo, 2);
    assert.match(r.errores, /^quelmo-escritorio: .*nube/);
  }
  const r = await correr(['--version'], entornoDePrueba(casa));
  assert.deepEqual([r.codigo, r.salida], [0, 'Quelmo Saltimbo 1.1.1\n']);
});

test('el almacenamiento de la página sobrevive al cierre, y la nube sale de QUELMO_NUBE', async () => {
  const casa = nuevaCasa();
  const nube = await servidorLocal({ '/salud': ['application/json', '{"ok":true}'] });
  const otro = await servidorLocal({ '/salud': ['application/json', '{"ok":true}'] });
  try {
    const entorno = { QUELMO_NUBE: nube.origen };
    const v1 = await abrirEscritorio({ casa, entorno });
    try {
      const r = await v1.js(`
        localStorage.setItem('quelmo-play:prueba', 'guardado');
        const db = await new Promise((ok, mal) => {
          const p = indexedDB.open('quelmo-prueba', 1);
          p.onupgradeneeded = () => p.result.createObjectStore('cosas');
          p.onsuccess = () => ok(p.result); p.onerror = () => mal(p.error);
        });
        await new Promise((ok, mal) => {
          const t = db.transaction('cosas', 'readwrite');
          t.objectStore('cosas').put({ pulsera: 7 }, 'uno');
          t.oncomplete = ok; t.onerror = () => mal(t.error);
        });
        db.close();
        const pedir = u => fetch(u).then(r => r.text(), () => 'bloqueado');
        return [window.__QUELMO_PUENTE__.nube, await pedir(${JSON.stringify(nube.origen)} + '/salud'),
                await pedir(${JSON.stringify(otro.origen)} + '/salud')];`);
      assert.deepEqual(r, [nube.origen, '{"ok":true}', 'bloqueado']);
      assert.deepEqual(otro.peticiones, []);
    } finally {
      await v1.cerrar();
    }
    assert.ok(existsSync(join(casa, 'datos', 'es.quelmo.saltimbo')), 'sin carpeta de datos del programa');

    const v2 = await abrirEscritorio({ casa, entorno });
    try {
      const leido = await v2.js(`
        const db = await new Promise((ok, mal) => {
          const p = indexedDB.open('quelmo-prueba', 1);
          p.onsuccess = () => ok(p.result); p.onerror = () => mal(p.error);
        });
        const cosa = await new Promise((ok, mal) => {
          const g = db.transaction('cosas').objectStore('cosas').get('uno');
          g.onsuccess = () => ok(g.result); g.onerror = () => mal(g.error);
        });
        db.close();
        return [localStorage.getItem('quelmo-play:prueba'), cosa];`);
      assert.deepEqual(leido, ['guardado', { pulsera: 7 }]);
    } finally {
      await v2.cerrar();
    }
  } finally {
    await nube.cerrar();
    await otro.cerrar();
  }
});

test('una impresión que falla devuelve a la página el texto del fallo', async () => {
  const casa = nuevaCasa();
  const v = await abrirEscritorio({
    casa, argumentos: ['--impresion-archivo', join(casa, 'no-existe', 'carpeta', 'x.pdf')],
  });
  try {
    const r = await v.js(`return window.__QUELMO_PUENTE__.invocar('imprimir').then(() => 'impreso', e => e.message)`);
    // The print system's own words, naming the file it could not write.
    assert.match(r, /x\.pdf/);
  } finally {
    await v.cerrar();
  }
});
