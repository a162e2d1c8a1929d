// The till's rules in Node: expected cash and difference, the closing record with its keys in
// order, the shift window, takings by module and the rows of the day's export.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import {
  cierreCaja, desdeCierre, ventasDesde, nuevoCierre, porModulo, textoDescuadre, filasExportar, nombreExportar, pruebaDe,
} from '../../web/js/caja.js';
import { euros } from '../../web/js/tarifas.js';

const venta = (hora, total, metodo, extra = {}) => ({ id: `v${hora}`, hora, total, metodo, modulo: 'Entradas', quien: 'Lucía', ...extra });
const MIXTA = venta(3000, 2000, 'mixto', { partes: { efectivo: 1200, tarjeta: 800 }, modulo: 'Cafetería', cajero: 'Marta' });

test('cierreCaja: esperado y descuadre', () => {
  const casos = [
    [{ fondoInicial: 15000, ventasEfectivo: 4000 }, 19000, { esperado: 19000, contado: 19000, descuadre: 0 }],
    [{ fondoInicial: 15000, ventasEfectivo: 4000 }, 18550, { esperado: 19000, contado: 18550, descuadre: -450 }],
    [{ fondoInicial: 15000, ventasEfectivo: 4000, retiradas: 1000 }, 18500, { esperado: 18000, contado: 18500, descuadre: 500 }],
    [{ fondoInicial: 0, ventasEfectivo: 0 }, 0, { esperado: 0, contado: 0, descuadre: 0 }],
  ];
  for (const [datos, contado, esperado] of casos) assert.deepEqual(cierreCaja(datos, contado), esperado);
});

test('el turno empieza en el último cierre del día o a medianoche', () => {
  assert.equal(desdeCierre([], 1000), 1000);
  assert.equal(desdeCierre([{ hora: 500 }], 1000), 1000, 'un cierre de ayer no cuenta');
  assert.equal(desdeCierre([{ hora: 2500 }, { hora: 1500 }, { hora: 'x' }], 1000), 2500);
  assert.deepEqual(ventasDesde([venta(999, 1, 'tarjeta'), venta(1000, 2, 'tarjeta')], 1000).map(v => v.total), [2]);
});

test('el cierre: claves en orden, mixto repartido, ticket a cero contado, otros métodos fuera', () => {
  const ventas = [venta(1000, 4000, 'efectivo'), MIXTA, venta(4000, 0, 'bono'), venta(5000, 990, 'bizum'),
    venta(6000, 1500, 'online'), venta(7000, 700, 'vale')];
  const c = nuevoCierre({ id: 'c1', hora: 8000, quien: 'Lucía', ventas, fondo: 15000, contado: '18000' });
  assert.deepEqual(Object.keys(c), ['id', 'hora', 'quien', 'tickets', 'metodos', 'total', 'fondo', 'esperado', 'contado', 'descuadre']);
  assert.deepEqual(Object.entries(c.metodos), [['Efectivo', 5200], ['Tarjeta', 800], ['Bizum', 990], ['Online', 1500]]);
  assert.deepEqual({ ...c, metodos: undefined }, {
    id: 'c1', hora: 8000, quien: 'Lucía', tickets: 6, metodos: undefined, total: 8490, fondo: 15000, esperado: 20200, contado: 18000, descuadre: -2200,
  });
  const ejemplo = nuevoCierre({ id: 'c2', hora: 1, ventas: [], fondo: 15000, contado: 56250, extraEfectivo: 41250 });
  assert.deepEqual([ejemplo.quien, ejemplo.tickets, ejemplo.metodos.Efectivo, ejemplo.total, ejemplo.descuadre], ['', 0, 41250, 41250, 0]);
  // Online payments through a test checkout count as online and are named apart: no money moved.
  const conPrueba = [...ventas, venta(7500, 2500, 'online', { prueba: true })];
  assert.equal(pruebaDe(conPrueba), 2500);
  const z = nuevoCierre({ id: 'c3', hora: 8000, ventas: conPrueba, fondo: 15000, contado: 20200 });
  assert.deepEqual([z.metodos.Online, z.prueba, z.total, z.descuadre], [4000, 2500, 10990, 0]);
  assert.equal(Object.keys(z).at(-1), 'prueba');
});

test('por sección: las tres fijas primero, luego por orden de aparición, con su parte entera', () => {
  const casos = [
    [[], {}, [['Entradas', 0, 0], ['Cafetería', 0, 0], ['Fiestas', 0, 0]]],
    [[venta(1, 1000, 'tarjeta', { modulo: 'Tienda' }), venta(2, 1000, 'tarjeta'), venta(3, 1000, 'tarjeta', { modulo: 'Campamentos' })], {},
      [['Entradas', 1000, 33], ['Cafetería', 0, 0], ['Fiestas', 0, 0], ['Tienda', 1000, 33], ['Campamentos', 1000, 33]]],
    [[MIXTA], { Entradas: 51800, Cafetería: 41650, Fiestas: 35000 },
      [['Entradas', 51800, 40], ['Cafetería', 43650, 33], ['Fiestas', 35000, 27]]],
  ];
  for (const [ventas, base, esperado] of casos) {
    assert.deepEqual(porModulo(ventas, base).map(m => [m.modulo, m.total, m.pct]), esperado);
  }
});

test('texto del descuadre', () => {
  assert.equal(textoDescuadre(0, euros), 'cuadra al céntimo');
  assert.equal(textoDescuadre(450, euros), 'sobran 4,50 €');
  assert.equal(textoDescuadre(-450, euros), 'faltan 4,50 €');
  assert.equal(textoDescuadre(-1, euros, ['cuadró', 'sobraron', 'faltaron']), 'faltaron 0,01 €');
});

test('exportación del día: cabecera y filas por hora', () => {
  const hora = (h, m) => new Date(2026, 2, 14, h, m).getTime();
  const filas = filasExportar([
    venta(hora(17, 5), 2000, 'mixto', { partes: { efectivo: 1200, tarjeta: 800 }, modulo: 'Cafetería', quien: '=Barra', cajero: 'Marta' }),
    venta(hora(9, 30), 1250, 'efectivo'),
    venta(hora(18, 0), 9900, 'online', { modulo: 'Fiestas', prueba: true }),
  ]);
  assert.deepEqual(filas, [
    ['Fecha', 'Hora', 'Sección', 'Concepto', 'Forma de pago', 'Efectivo', 'Tarjeta', 'Bizum', 'Online', 'Total', 'Cobró'],
    ['14/3/2026', '09:30', 'Entradas', 'Lucía', 'efectivo', '12,50', '0,00', '0,00', '0,00', '12,50', ''],
    ['14/3/2026', '17:05', 'Cafetería', '=Barra', 'mixto', '12,00', '8,00', '0,00', '0,00', '20,00', 'Marta'],
    ['14/3/2026', '18:00', 'Fiestas', 'Lucía', 'online (prueba, sin cobro real)', '0,00', '0,00', '0,00', '99,00', '99,00', ''],
  ]);
  assert.equal(nombreExportar(new Date(2026, 2, 4, 10).getTime()), 'caja-2026-03-04.csv');
});
