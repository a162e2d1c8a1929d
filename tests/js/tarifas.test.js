// Stay pricing as the pages call it: web/js/tarifas.js over the WebAssembly core.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import {
  tarifaParaFecha, precioEstancia, minutosHastaSiguienteTramo, aplicarBono, totalTicket, euros,
  editarCampoTarifa,
} from '../../web/js/tarifas.js';

const LABORABLE = {
  nombre: 'Tarde de diario', cortesia: 5, minimo: 500,
  tramos: [{ hasta: 60, precio: 550 }, { hasta: 120, precio: 900 }], extraCada: 30, extraPrecio: 250,
};
const FINDE = {
  nombre: 'Fin de semana', cortesia: 5, minimo: 600,
  tramos: [{ hasta: 60, precio: 650 }, { hasta: 120, precio: 1050 }], extraCada: 30, extraPrecio: 300,
};
const TARIFAS = { laborable: LABORABLE, finde: FINDE };

test('ejemplos del fin de semana: precio y cuenta atrás', () => {
  const casos = [
    [0, 650, 60], [30, 650, 35], [59, 650, 6], [64.9, 650, 1], [65, 650, 60], [66, 1050, 59],
    [124, 1050, 1], [125, 1050, 30], [126, 1350, 29], [155, 1350, 30], [156, 1650, 29], [240, 2250, 5],
  ];
  for (const [minutos, precio, cuenta] of casos) {
    assert.equal(precioEstancia(minutos, FINDE), precio, `${minutos} min`);
    assert.equal(minutosHastaSiguienteTramo(minutos, FINDE), cuenta, `${minutos} min`);
  }
});

test('diario, tope y mínimo', () => {
  const franjas = [[0, 65, 550], [66, 125, 900], [126, 155, 1150], [156, 185, 1400]];
  for (const [desde, hasta, precio] of franjas) {
    for (const m of [desde, hasta, hasta + 0.99]) assert.equal(precioEstancia(m, LABORABLE), precio, `${m} min`);
  }
  const conTope = { ...FINDE, maximo: 1500 };
  assert.equal(precioEstancia(155, conTope), 1350);
  assert.equal(precioEstancia(156, conTope), 1500);
  assert.equal(precioEstancia(600, conTope), 1500);
  assert.equal(precioEstancia(10, { ...FINDE, maximo: 400 }), 400);  // the cap goes last
  assert.equal(precioEstancia(10, { ...FINDE, tramos: [{ hasta: 60, precio: 300 }] }), 600);
  // Loose records as they may come from old data: numbers as text, decimal commas.
  const suelta = { cortesia: '5', minimo: '600', tramos: [{ hasta: '60', precio: '650' }], extraCada: '30', extraPrecio: 300 };
  assert.equal(precioEstancia('66,5', suelta), 950);
});

test('la tarifa se elige por la fecha local del momento de cobrar', () => {
  const casos = [
    [new Date(2024, 11, 20, 23, 59), [], 'Tarde de diario'],  // Friday night
    [new Date(2024, 11, 21, 0, 1), [], 'Fin de semana'],      // after midnight: Saturday
    [new Date(2024, 11, 22, 12, 0).getTime(), [], 'Fin de semana'],  // Sunday, as milliseconds
    [new Date(2024, 11, 25, 10, 0), ['2024-12-25'], 'Fin de semana'],  // holiday on a Wednesday
    [new Date(2024, 11, 25, 10, 0), undefined, 'Tarde de diario'],
    [new Date(2024, 11, 25, 10, 0), null, 'Tarde de diario'],
  ];
  for (const [fecha, festivos, nombre] of casos) {
    assert.equal(tarifaParaFecha(fecha, TARIFAS, festivos).nombre, nombre, String(fecha));
  }
  assert.deepEqual(tarifaParaFecha(new Date(2024, 11, 21), TARIFAS), FINDE);
  assert.throws(() => tarifaParaFecha('no es una fecha', TARIFAS), /Fecha no válida/);
  assert.throws(() => tarifaParaFecha(new Date(2024, 11, 21), { laborable: LABORABLE }), /Falta la tarifa de fin de semana/);
});

test('bono de minutos', () => {
  assert.deepEqual(aplicarBono(90.7, 120), { minutosACobrar: 0, bonoRestante: 30 });
  assert.deepEqual(aplicarBono(90, 60), { minutosACobrar: 30, bonoRestante: 0 });
  assert.deepEqual(aplicarBono(90, 0), { minutosACobrar: 90, bonoRestante: 0 });
});

test('total del ticket con IVA: el 10 % primero, la base sobre la suma', () => {
  assert.deepEqual(totalTicket([
    { nombre: 'Estancia', precio: 1050, iva: 21, cantidad: 1 },
    { nombre: 'Zumo', precio: 250, iva: 10, cantidad: 1 },
  ]), { total: 1300, desglose: [{ iva: 10, base: 227, cuota: 23 }, { iva: 21, base: 868, cuota: 182 }] });
  assert.deepEqual(totalTicket([1, 2, 3].map(() => ({ precio: 1, iva: 21, cantidad: 1 }))),
    { total: 3, desglose: [{ iva: 21, base: 2, cuota: 1 }] });
  assert.deepEqual(totalTicket([]), { total: 0, desglose: [] });
});

test('euros', () => {
  const casos = [[1234, '12,34 €'], [0, '0,00 €'], [-500, '−5,00 €'], [123456, '1234,56 €'],
    [1234567, '12.345,67 €'], [5, '0,05 €']];
  for (const [c, texto] of casos) assert.equal(euros(c), texto);
  assert.equal(euros(-500).codePointAt(0), 0x2212);
});

test('editar un campo de la tarifa', () => {
  const conTope = { ...FINDE, maximo: 1500 };
  const casos = [
    ['precio', '7,25', 1, t => t.tramos[1].precio, 725],
    ['hasta', '90', 0, t => t.tramos[0].hasta, 90],
    ['minimo', '', undefined, t => t.minimo, 600],       // cleared: keeps the previous value
    ['minimo', 'abc', undefined, t => t.minimo, 600],
    ['minimo', '-2', undefined, t => t.minimo, 600],
    ['maximo', '', undefined, t => t.maximo, 0],         // cleared maximum: no cap
    ['maximo', '20', undefined, t => t.maximo, 2000],
    ['extraCada', '0', undefined, t => t.extraCada, 1],
    ['cortesia', '7,6', undefined, t => t.cortesia, 8],
  ];
  for (const [campo, texto, tramo, leer, valor] of casos) {
    const nueva = editarCampoTarifa(conTope, campo, texto, tramo);
    assert.equal(leer(nueva), valor, `${campo} «${texto}»`);
  }
  assert.equal(conTope.maximo, 1500);  // the record passed in is not touched
  assert.throws(() => editarCampoTarifa(FINDE, 'precio', '5', 7), /Ese tramo no existe/);
  assert.throws(() => editarCampoTarifa(FINDE, 'color', '5'), /Campo de tarifa desconocido/);
});
