// The front desk's business rules as the pages call them: web/js/negocio.js over the core.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import {
  huellaPin, pinValido, PAPELES, puedeVer, METODOS, centimos, cambio, repartoMixto, estadoPago,
  datosPago, sumarPorMetodo, textoMetodo, registroVenta, telWa,
} from '../../web/js/negocio.js';

// The fingerprint's recipe written the way a page would, over JavaScript's own UTF-16 units:
// the core must agree with it for any text, or PINs made on one device fail on another.
function fnvPagina(pin, sal) {
  const texto = `${sal}:${pin}:quelmo-play`;
  let h = 0x811c9dc5;
  for (let i = 0; i < texto.length; i++) {
    h ^= texto.charCodeAt(i);
    h = Math.imul(h, 0x01000193) >>> 0;
  }
  return h.toString(36);
}

test('huellaPin coincide con la receta sobre UTF-16 y depende de la persona', () => {
  const sales = ['e1a2b3c', 'elq0x9z8k', '', 'eñandú', 'e😀', 'e' + Date.UTC(2026, 11, 13).toString(36)];
  for (const sal of sales) {
    for (const pin of ['0000', '1234', '9999', '']) {
      assert.equal(huellaPin(pin, sal), fnvPagina(pin, sal), `${pin} / ${sal}`);
    }
  }
  assert.equal(huellaPin('1234', 'e1a2b3c'), '1vg60y0');
  assert.notEqual(huellaPin('1234', 'e1'), huellaPin('1234', 'e2'));
  assert.equal(huellaPin(1234, 'e1'), huellaPin('1234', 'e1'));
  assert.throws(() => huellaPin('1234'), /Falta el id de la persona/);
});

test('pinValido: cuatro cifras exactas', () => {
  const casos = [['1234', true], [1234, true], ['0000', true], ['123', false], ['12345', false],
    ['12a4', false], ['12 4', false], [' 1234', false], ['', false], [null, false], [undefined, false]];
  for (const [pin, valido] of casos) assert.equal(pinValido(pin), valido, String(pin));
});

test('PAPELES en el orden de elección y puedeVer', () => {
  assert.deepEqual(Object.keys(PAPELES), ['duena', 'caja', 'monitor', 'cocina']);
  assert.deepEqual(PAPELES.duena, { nombre: 'Dueña o encargado', secciones: null });
  assert.deepEqual(PAPELES.monitor,
    { nombre: 'Monitor', secciones: ['hoy', 'mostrador', 'entradas', 'fiestas', 'familias'], sinCobrar: true });
  assert.equal(PAPELES.caja.sinCobrar, undefined);
  assert.equal(PAPELES.cocina.secciones[0], 'cocina');
  assert.ok(Object.isFrozen(PAPELES) && Object.isFrozen(PAPELES.caja) && Object.isFrozen(PAPELES.caja.secciones));
  const casos = [['duena', 'ajustes', true], ['caja', 'ajustes', false], ['caja', 'cocina', true],
    ['monitor', 'caja', false], ['cocina', 'hoy', false], [null, 'ajustes', true], ['otra', 'web', true]];
  for (const [papel, seccion, puede] of casos) assert.equal(puedeVer(papel, seccion), puede, `${papel} → ${seccion}`);
});

test('euros tecleados, cambio y reparto mixto', () => {
  assert.deepEqual(METODOS, ['efectivo', 'tarjeta', 'bizum']);
  const tecleos = [['17,50', 1750], ['17,5', 1750], ['1.200,00', 120], ['12,5 €', 1250], ['abc', null], ['', null]];
  for (const [texto, cent] of tecleos) assert.equal(centimos(texto), cent, texto);
  assert.equal(cambio(1750, 2000), 250);
  assert.equal(cambio(1750, 1749), null);
  const r = repartoMixto(600, { bizum: 300, tarjeta: 200, efectivo: 100 });
  assert.deepEqual(r, { ok: true, suma: 600, falta: 0, partes: { efectivo: 100, tarjeta: 200, bizum: 300 } });
  assert.deepEqual(Object.keys(r.partes), ['efectivo', 'tarjeta', 'bizum']);
  assert.equal(repartoMixto(0, {}).ok, false);
});

test('estado del pago y campos de método de la venta', () => {
  const mixto = { metodo: 'mixto', partes: { efectivo: '10,00', tarjeta: '5,50', bizum: '' }, entregado: '' };
  assert.deepEqual(estadoPago(mixto, 1550), { ok: true, texto: 'Cuadra con el total', partes: { efectivo: 1000, tarjeta: 550 } });
  assert.deepEqual(estadoPago({ ...mixto, partes: { efectivo: '10,00', tarjeta: '5,49' } }, 1550),
    { ok: false, texto: 'Faltan 0,01 €', partes: { efectivo: 1000, tarjeta: 549 } });
  assert.deepEqual(estadoPago({ metodo: 'efectivo', partes: {}, entregado: '20' }, 1750),
    { ok: true, texto: 'Cambio: 2,50 €', entregado: 2000, cambio: 250 });
  assert.deepEqual(estadoPago({ metodo: 'efectivo', partes: {}, entregado: '17' }, 1750),
    { ok: false, texto: 'No llega al total', entregado: 1700, cambio: null });
  assert.deepEqual(estadoPago({ metodo: 'tarjeta', partes: {}, entregado: '' }, 0), { ok: true, texto: '' });
  assert.deepEqual(datosPago({ metodo: 'mixto', partes: { bizum: '2', efectivo: '3' } }, 500),
    { metodo: 'mixto', partes: { efectivo: 300, bizum: 200 } });
  assert.deepEqual(Object.keys(datosPago({ metodo: 'mixto', partes: { bizum: '2', efectivo: '3' } }, 500).partes),
    ['efectivo', 'bizum']);
  assert.deepEqual(datosPago({ metodo: 'bizum' }, 500), { metodo: 'bizum' });
  assert.throws(() => estadoPago({ metodo: 'cheque' }, 100), /Forma de pago desconocida: «cheque»/);
  assert.equal(estadoPago({ metodo: 'bizum' }, 100).ok, true);  // the core keeps answering
});

test('sumas por método y texto del método', () => {
  assert.deepEqual(sumarPorMetodo([]), { efectivo: 0, tarjeta: 0, bizum: 0, online: 0 });
  const ventas = [
    { total: 1000, metodo: 'efectivo' }, { total: 500, metodo: 'mixto', partes: { efectivo: 300, bizum: 200 } },
    { total: 2000, metodo: 'online' }, { total: 100, metodo: 'vale' },
  ];
  assert.deepEqual(sumarPorMetodo(ventas), { efectivo: 1300, tarjeta: 0, bizum: 200, online: 2000, vale: 100 });
  assert.equal(textoMetodo(ventas[1]), 'efectivo 3,00 € + bizum 2,00 €');
  assert.equal(textoMetodo(ventas[0]), 'efectivo');
});

test('registro de venta: campos en orden, IVA de las líneas y líneas cortas', () => {
  const productos = [{ nombre: 'Gofre con chocolate', cat: 'Comida', precio: 380, iva: 10 }];
  const venta = registroVenta({
    id: 'v1', hora: 1765645200000, cajero: 'Marta', total: 1560, metodo: 'mixto',
    partes: { tarjeta: 560, efectivo: 1000 }, modulo: 'Entradas', quien: 'Lucas', familia: 'f1',
    lineas: [
      { nombre: 'Estancia Lucas', precio: 1050, iva: 21, cantidad: 1 },
      { nombre: 'Gofre con chocolate (Nata, Fresas)', base: 'Gofre con chocolate', precio: 510, iva: 10, cantidad: 1 },
    ],
  }, productos);
  assert.deepEqual(Object.keys(venta),
    ['id', 'hora', 'cajero', 'total', 'metodo', 'partes', 'modulo', 'quien', 'familia', 'iva', 'lineas']);
  assert.deepEqual(Object.keys(venta.partes), ['efectivo', 'tarjeta']);
  assert.deepEqual(venta.iva, [{ iva: 10, base: 464, cuota: 46 }, { iva: 21, base: 868, cuota: 182 }]);
  assert.deepEqual(venta.lineas, [
    { n: 'Estancia Lucas', c: 1, t: 1050, iva: 21 },
    { n: 'Gofre con chocolate', c: 1, t: 510, iva: 10, cat: 'Comida' },
  ]);
  const senal = registroVenta({ id: 'v2', hora: 1, cajero: '', total: 5000, metodo: 'tarjeta', modulo: 'Fiestas', quien: 'Señal Lucas' });
  assert.deepEqual(senal, { id: 'v2', hora: 1, cajero: '', total: 5000, metodo: 'tarjeta', modulo: 'Fiestas', quien: 'Señal Lucas' });
  assert.throws(() => registroVenta({ id: 'v3', hora: 1, total: 100, metodo: 'mixto', partes: { efectivo: 99 } }),
    /El reparto del pago mixto no cuadra con el total/);
  assert.throws(() => registroVenta({ hora: 1, total: 100, metodo: 'tarjeta' }), /Falta el id de la venta/);
});

test('telWa', () => {
  assert.equal(telWa('600 11 22 33'), '34600112233');
  assert.equal(telWa('—'), null);
});
