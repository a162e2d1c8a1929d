// The guided tour's placement and texts, and the error list's rules, in Node.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import {
  PASOS, colocar, textoPaso, esRuido, lugarDeError, registroErrores, MAX_INFORMES, MAX_LISTA,
} from '../../web/js/guia-reglas.js';

test('los once pasos: el primero centrado y sin pantalla, el resto con lo que iluminan', () => {
  assert.equal(PASOS.length, 11);
  assert.equal(PASOS[0].objetivo, undefined);
  assert.equal(PASOS[0].ruta, undefined);
  assert.deepEqual(PASOS.map(p => p.ruta ?? null),
    [null, 'hoy', 'hoy', 'entradas', 'entradas', 'fiestas', 'cafeteria', 'cocina', 'caja', 'ajustes', 'hoy']);
  for (const p of PASOS.slice(1)) assert.ok(p.objetivo && p.titulo && p.texto, p.titulo);
  // Only the menu and the search step change their words on a narrow screen.
  const casos = [
    [1, 760, PASOS[1].estrecho], [1, 761, PASOS[1].texto], [10, 390, PASOS[10].estrecho], [3, 390, PASOS[3].texto],
  ];
  for (const [i, ancho, esperado] of casos) assert.equal(textoPaso(PASOS[i], ancho), esperado, `${i} a ${ancho}`);
  assert.match(PASOS[1].estrecho, /^Abajo tienes todas las secciones/);
});

test('marco con 8 px de margen y la caja a la derecha, debajo, encima o centrada abajo', () => {
  const W = 1440;
  const H = 900;
  const casos = [
    // lit-up part (left, top, width, height), box height → side, frame {x,y,ancho,alto}, box {x,y}
    ['a la derecha', { left: 100, top: 100, width: 200, height: 50 }, 200, 'derecha',
      { x: 92, y: 92, ancho: 216, alto: 66 }, { x: 324, y: 92 }],
    ['a la derecha, bajada para caber', { left: 100, top: 800, width: 200, height: 50 }, 200, 'derecha',
      { x: 92, y: 792, ancho: 216, alto: 66 }, { x: 324, y: 684 }],
    ['pegada al borde derecho: debajo', { left: 1200, top: 100, width: 200, height: 50 }, 200, 'debajo',
      { x: 1192, y: 92, ancho: 216, alto: 66 }, { x: 1064, y: 174 }],
    ['ancha y abajo: encima', { left: 20, top: 600, width: 1400, height: 200 }, 260, 'encima',
      { x: 12, y: 592, ancho: 1416, alto: 216 }, { x: 16, y: 316 }],
    ['toda la pantalla: centrada abajo', { left: 0, top: 0, width: 1440, height: 900 }, 300, 'abajo',
      { x: 4, y: 4, ancho: 1432, alto: 892 }, { x: 540, y: 576 }],
  ];
  for (const [nombre, caja, alto, lado, marco, sitio] of casos) {
    const r = colocar(caja, W, H, alto);
    assert.equal(r.lado, lado, nombre);
    assert.deepEqual(r.marco, marco, nombre);
    assert.deepEqual({ x: r.caja.x, y: r.caja.y }, sitio, nombre);
  }
  // Nothing to light up, or a part of no width: no frame, the box in the middle (260 high until known).
  for (const caja of [null, { left: 10, top: 10, width: 0, height: 40 }]) {
    const r = colocar(caja, W, H, 0);
    assert.equal(r.lado, 'centro');
    assert.deepEqual(r.marco, { x: 720, y: 450, ancho: 0, alto: 0 });
    assert.deepEqual({ x: r.caja.x, y: r.caja.y }, { x: 540, y: 320 });
  }
});

test('ruido del navegador: vacío, ResizeObserver, extensiones y «Script error»', () => {
  const casos = [
    ['', '', true],
    ['   ', 'app.js:1:1', true],
    ['ResizeObserver loop completed with undelivered notifications.', '', true],
    ['resizeobserver LOOP limit exceeded', '', true],
    ['Cannot read properties of undefined', 'chrome-extension://abc/x.js:1:2', true],
    ['Fallo de EXTENSION', '', true],
    ['Script error.', ':0:0', true],
    ['script error', '', true],
    ['Script error en la caja', '', false],
    ['x is not a function', 'app.js:10:4', false],
    ['No se ha guardado en la nube', 'nube', false],
  ];
  for (const [m, d, ruido] of casos) assert.equal(esRuido(m, d), ruido, `${m} | ${d}`);
});

test('sitio de un error sin capturar: el último trozo del archivo, línea y columna', () => {
  const casos = [
    ['http://127.0.0.1:8080/js/pantallas/caja.js?v=2', 12, 7, 'caja.js:12:7'],
    ['app://quelmo/js/app.js', undefined, null, 'app.js:0:0'],
    ['', 0, 0, ':0:0'],
  ];
  for (const [archivo, l, c, esperado] of casos) assert.equal(lugarDeError(archivo, l, c), esperado);
});

test('lista de errores: los 20 últimos, cada error informado una vez y como mucho 15 informes', () => {
  let t = 0;
  const r = registroErrores(() => ++t);
  const largo = 'x'.repeat(400);
  const primero = r.anotar(largo, 'app.js:1:1', 'p'.repeat(2000));
  assert.equal(primero.mensaje.length, 300);
  assert.equal(primero.pila.length, 1500);
  assert.equal(r.anotar(largo, 'app.js:1:1', ''), null, 'el mismo error, ya informado');
  assert.ok(r.anotar(largo, 'app.js:2:1'), 'el mismo mensaje en otro sitio es otro error');
  assert.equal(r.anotar('ResizeObserver loop', ''), null);
  assert.equal(r.lista.length, 3, 'el ruido no se apunta; los repetidos sí');
  const informes = [];
  for (let i = 0; i < 30; i++) informes.push(r.anotar(`fallo ${i}`, 'promesa', ''));
  assert.equal(informes.filter(Boolean).length, MAX_INFORMES - 2);
  assert.equal(r.lista.length, MAX_LISTA);
  assert.equal(r.lista[0].mensaje, 'fallo 10');
  assert.deepEqual(r.lista.at(-1), { mensaje: 'fallo 29', donde: 'promesa', en: 33 });
});
