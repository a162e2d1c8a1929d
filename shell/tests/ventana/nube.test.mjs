// Signed in to a park on the real quelmo-servidor, the window goes through every section of its
// menu and back again: each change of screen paints the new one, and the program lives on.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import {
  ventanaEnLaNube, leerPng, enPagina as enPaginaDe, hasta as hastaEn, entrarEnCuenta,
} from './arnes.mjs';
import { cuentaNueva } from '../../../tests/e2e/nube-comun.js';

let ventana, servidor, entorno;

before(async () => {
  entorno = await ventanaEnLaNube();
  ({ ventana, servidor } = entorno);
});
after(() => entorno?.cerrar());

const enPagina = cuerpo => enPaginaDe(ventana, cuerpo);
const hasta = (condicion, que, ms) => hastaEn(ventana, condicion, que, ms);

// The screen of `id` is on view with something painted in it, and not the notice of a screen
// that failed to build.
const pintada = id => `location.hash === '#/${id}' && $('#vista')?.dataset.seccion === '${id}'
  && $('#vista').children.length > 0 && !$('#vista').querySelector('.alerta.mal[role=alert]')`;

test('con sesión en un parque, cada sección del menú se pinta, se vuelve atrás y el programa sigue vivo', async () => {
  await entrarEnCuenta(ventana, await cuentaNueva(servidor.url));

  const secciones = await enPagina(`return [...document.querySelectorAll('#menu [data-seccion]')].map(a => a.dataset.seccion);`);
  assert.ok(secciones.length > 5, `el menú tiene sus secciones: ${secciones}`);
  let anterior = await enPagina(`return $('#vista').dataset.seccion;`);
  for (const id of secciones) {
    if (id === anterior) continue;
    await enPagina(`$('#menu [data-seccion="${id}"]').click();`);
    await hasta(pintada(id), `la sección ${id} pintada`);
    await enPagina('history.back();');
    await hasta(`$('#vista')?.dataset.seccion === '${anterior}'`, `de ${id} atrás a ${anterior}`);
    await enPagina(`$('#menu [data-seccion="${id}"]').click();`);
    await hasta(pintada(id), `la sección ${id} otra vez`);
    anterior = id;
  }
  // A change of screen that comes from the page's own timer, not from an injected call.
  await enPagina(`setTimeout(() => { location.hash = '#/familias'; }, 200);`);
  await hasta(pintada('familias'), 'la sección familias desde un temporizador');

  assert.equal(ventana.proceso.exitCode, null, `el programa sigue en marcha: ${ventana.errores()}`);
  const estado = await ventana.estado();
  assert.ok(estado.visible, 'la ventana sigue en pantalla');
  const archivo = join(entorno.casa, 'familias.png');
  await ventana.orden('captura', { archivo });
  const { ancho, alto, canales, pixeles } = leerPng(readFileSync(archivo));
  const colores = new Set();
  for (let y = 0; y < alto; y += 8) {
    for (let x = 0; x < ancho; x += 8) {
      const i = (y * ancho + x) * canales;
      colores.add((pixeles[i] << 16) | (pixeles[i + 1] << 8) | pixeles[i + 2]);
    }
  }
  assert.ok(colores.size > 20, `la ventana muestra la pantalla pintada (${colores.size} colores)`);
});
