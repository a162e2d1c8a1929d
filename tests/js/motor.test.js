// The JavaScript side of the rule core: one module instance, values back, Spanish errors thrown,
// and the core still answering after every kind of bad call.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { llamar } from '../../web/js/motor.js';
import { telWa } from '../../web/js/negocio.js';

const FINDE = {
  nombre: 'Fin de semana', cortesia: 5, minimo: 600,
  tramos: [{ hasta: 60, precio: 650 }, { hasta: 120, precio: 1050 }], extraCada: 30, extraPrecio: 300,
};

test('llamar devuelve el valor de la regla', () => {
  assert.equal(llamar('tarifas.precioEstancia', 66, FINDE), 1050);
  assert.equal(llamar('negocio.telWa', '600 11 22 33'), '34600112233');
  assert.equal(llamar('negocio.telWa', '12'), null);
  assert.deepEqual(llamar('tarifas.aplicarBono', 90, 60), { minutosACobrar: 30, bonoRestante: 0 });
});

test('una llamada mal hecha lanza Error con texto en español y la siguiente funciona', () => {
  const malas = [
    [() => llamar('tarifas.noExiste', 1), /No existe la función «tarifas.noExiste»/],
    [() => llamar('tarifas.precioEstancia', 10, 'no es una tarifa'), /La tarifa no es válida/],
    [() => llamar('tarifas.precioEstancia', 10, { tramos: [] }), /La tarifa no tiene tramos de precio/],
    [() => llamar('tarifas.precioEstancia', 10n, FINDE), /Datos no válidos para tarifas.precioEstancia/],
    [() => { const c = {}; c.c = c; return llamar('tarifas.precioEstancia', 10, c); }, /Datos no válidos/],
  ];
  for (const [hacer, texto] of malas) {
    assert.throws(hacer, e => e instanceof Error && texto.test(e.message));
    assert.equal(llamar('tarifas.precioEstancia', 126, FINDE), 1350);
  }
});

test('textos con acentos y emojis, entradas grandes y muy anidadas', () => {
  // Multi-byte UTF-8 both ways: the rate comes back exactly as it went.
  const nombre = 'Niños · fin de semana ☀️ «ñandú»';
  const tarifas = { laborable: FINDE, finde: { ...FINDE, nombre } };
  assert.equal(llamar('tarifas.tarifaParaFecha', '2024-12-21', 6, tarifas).nombre, nombre);
  assert.equal(telWa('☎ 600-11-22-33 (María)'), '34600112233');

  // A ticket of 20 000 lines (about 1 MB of JSON) grows the input buffer and still adds up.
  const lineas = Array.from({ length: 20000 }, (_, i) =>
    ({ nombre: `Producto ${i} con un nombre bastante largo`, precio: 110, iva: 10, cantidad: 1 }));
  const { total, desglose } = llamar('tarifas.totalTicket', lineas);
  assert.equal(total, 2200000);
  assert.deepEqual(desglose, [{ iva: 10, base: 2000000, cuota: 200000 }]);

  // Nesting as deep as the core accepts is copied back whole; deeper is refused, and the core
  // goes on answering.
  const anidar = niveles => { let v = 7; for (let i = 0; i < niveles; i++) v = [v]; return v; };
  const hondas = { laborable: { x: anidar(250) }, finde: FINDE };
  assert.deepEqual(llamar('tarifas.tarifaParaFecha', '2024-12-20', 5, hondas), hondas.laborable);
  assert.throws(() => llamar('negocio.telWa', anidar(1000)), /demasiados niveles anidados/);
  assert.equal(llamar('tarifas.euros', 1234), '12,34 €');
});

test('el módulo pide al anfitrión solo llamadas WASI que la página contesta', async () => {
  const { readFile } = await import('node:fs/promises');
  const bytes = await readFile(new URL('../../web/wasm/nucleo.wasm', import.meta.url));
  const modulo = await WebAssembly.compile(bytes);
  const importadas = WebAssembly.Module.imports(modulo).map(i => `${i.module}.${i.name}`).sort();
  for (const i of importadas) assert.match(i, /^wasi_snapshot_preview1\./);
  const exportadas = WebAssembly.Module.exports(modulo).map(e => e.name);
  for (const e of ['memory', '_initialize', 'reservar', 'liberar', 'llamar', 'longitudResultado']) {
    assert.ok(exportadas.includes(e), `falta la exportación ${e}`);
  }
});
