// Report rules from the page, in Madrid: local midnights around the change to summer time, sales
// put in their local day, the 21 % fallback and the average ticket, payments on account by window.
process.env.TZ = 'Europe/Madrid';
const { test } = await import('node:test');
const { default: assert } = await import('node:assert/strict');
const { msDia, msFinDia, resumen, desgloseVenta, cobrosACuenta, rango, diasEntre, VENTAS_TROZO } = await import('../../web/js/informes.js');
const { llamar } = await import('../../web/js/motor.js');

const en = t => new Date(t).getTime();

test('días locales: medianoche y último milisegundo, también el día de 23 horas', () => {
  assert.equal(msDia('2026-03-14'), en('2026-03-14T00:00:00+01:00'));
  assert.equal(msFinDia('2026-03-14'), en('2026-03-15T00:00:00+01:00') - 1);
  assert.equal(msFinDia('2026-03-29') - msDia('2026-03-29') + 1, 23 * 3600_000);
  assert.equal(msDia('2026-03-30'), en('2026-03-30T00:00:00+02:00'));
});

test('resumen: cada venta en su día local, IVA sin líneas y ticket medio', () => {
  const ventas = [
    { hora: en('2026-03-28T23:30:00+01:00'), total: 1000, metodo: 'tarjeta' },
    { hora: en('2026-03-29T23:30:00+02:00'), total: 1000, metodo: 'efectivo' },
    { hora: en('2026-03-30T00:10:00+02:00'), total: 501, metodo: 'bizum' },
  ];
  const r = resumen(ventas, '2026-03-28', '2026-03-30');
  assert.deepEqual(r.porDia, { '2026-03-28': 1000, '2026-03-29': 1000, '2026-03-30': 501 });
  assert.equal(r.medio, 834);
  assert.deepEqual(desgloseVenta({ total: 1210 }), [{ iva: 21, base: 1000, cuota: 210 }]);
  // Past the 400 days the chart stops, every other figure still counts.
  const largo = resumen([{ hora: en('2027-12-01T12:00:00+01:00'), total: 700, metodo: 'tarjeta' }], '2026-01-01', '2027-12-31');
  assert.equal(Object.keys(largo.porDia).length, 400);
  assert.equal(largo.total, 700);
  assert.deepEqual(diasEntre('2026-01-01', '2027-12-31').at(-1), '2027-02-04');
  assert.deepEqual(rango('mesPasado', '2026-01-05'), { desde: '2025-12-01', hasta: '2025-12-31' });
  // Many sales come out whole.
  const muchas = Array.from({ length: 12001 }, (_, i) => ({
    hora: en('2026-03-28T12:00:00+01:00') + (i % 3) * 86400_000, total: 100 + (i % 2), metodo: 'tarjeta', modulo: 'Cafetería',
    lineas: [{ n: i % 2 ? 'Zumo' : 'Café', c: 1, t: 100 + (i % 2), cat: 'Bebidas' }],
  }));
  const todo = resumen(muchas, '2026-03-28', '2026-03-30');
  assert.equal(todo.tickets, 12001);
  assert.equal(todo.total, 12001 * 100 + 6000);
  assert.deepEqual(todo.porDia, { '2026-03-28': 4001 * 100 + 2000, '2026-03-29': 4000 * 100 + 2000, '2026-03-30': 4000 * 100 + 2000 });
  assert.deepEqual(todo.productos.map(p => [p.nombre, p.cantidad]), [['Zumo', 6000], ['Café', 6001]]);
});

// The summary over the sales as JSON records, as the core reads them, and the day starts the
// page passes: what the compact form must agree with.
function porRegistros(ventas, desde, hasta) {
  const dias = diasEntre(desde, hasta);
  return llamar('informes.resumen', ventas, desde, hasta, [...dias.map(msDia), msFinDia(dias.at(-1)) + 1]);
}

test('resumen en forma compacta: lo mismo que con los registros, también con lo que solo tiene la página', () => {
  const hora = en('2026-03-14T12:00:00+01:00');
  const casos = [
    ['números que JSON no lleva', [{ hora: NaN, total: Infinity, metodo: 'tarjeta' }, { hora, total: undefined, metodo: 'bizum' }]],
    ['importes con decimales y en texto', [{ hora: hora + 0.5, total: 10.5, metodo: 'efectivo' }, { hora, total: '12,10', metodo: 'bizum', lineas: [{ n: 'Café', c: '2', t: 150.4 }] }]],
    ['fechas y textos que no son texto', [{ hora: new Date(hora), total: 100, metodo: true, modulo: 7 }, { hora, total: 100, modulo: ['Cafetería'], lineas: [{ n: 5, t: 100, cat: {} }] }]],
    ['huecos y listas raras', [, null, [1, 2], { hora, total: 200, lineas: [, { n: 'Agua', t: 100 }], iva: [null] }, { hora, total: 300, lineas: 'Agua', iva: {} }]],
    ['pago mixto', [{ hora, total: 500, metodo: 'mixto', partes: { efectivo: 200, tarjeta: undefined, bizum: null, online: 300 } }, { hora, total: 500, metodo: 'mixto', partes: [200, 300] }, { hora, total: 500, metodo: 'mixto', partes: { efectivo: '2,00' } }]],
    ['empates en el orden en que aparecen', [{ hora, total: 100, lineas: [{ n: 'Zumo', t: 100 }] }, { hora, total: 'x', lineas: [{ n: 'Agua', t: 100 }] }, { hora, total: 100, modulo: 'Cafetería', lineas: [{ n: 'Café', t: 100, cat: 'Bebidas' }, { n: 'Agua', c: 0, t: 0 }] }]],
    ['IVA propio y sin él', [{ hora, total: 1210, iva: [{ iva: 21, base: 1000, cuota: 210 }, { iva: 10 }] }, { hora, total: 1210, iva: [] }, { hora, total: -1210 }]],
    ['ninguna venta', []],
    // Far more numbers a sale than the ranges before: the block they are written into moves,
    // taking what was written; the same few texts over and over, and a loose one among them.
    ['muchas líneas con los mismos textos', Array.from({ length: 300 }, (_, i) => ({ hora: hora + i, total: 20 * 150, metodo: i === 150 ? 'mixto' : 'tarjeta',
      partes: i === 150 ? { efectivo: 1000, tarjeta: 2000 } : undefined, modulo: i === 7 ? 7 : 'Cafetería',
      lineas: Array.from({ length: 20 }, (_, k) => ({ n: `Producto ${k % 4}`, c: 1 + (k % 2), t: 150, cat: k % 2 ? 'Bebidas' : 'Bocadillos' })) }))],
    // Three slices: the sums of each taken up by the next; items of equal amount first seen in
    // different slices; the last slice one loose sale.
    ['más ventas que un trozo', Array.from({ length: 2 * VENTAS_TROZO + 1 }, (_, i) => ({
      hora: hora + ((i % 3) - 1) * 86400_000, total: i === 2 * VENTAS_TROZO ? '1,00' : 100 + (i % 7), metodo: ['tarjeta', 'efectivo'][i % 2],
      modulo: 'Cafetería', lineas: [{ n: i < VENTAS_TROZO ? 'Zumo' : 'Agua', t: 100, cat: i % 2 ? 'Bebidas' : undefined }] }))],
  ];
  // The page keeps its buffers between reports: a big range first leaves them full of its numbers.
  const grande = Array.from({ length: 5000 }, (_, i) => ({ hora: hora + i, total: 999, metodo: 'tarjeta', modulo: 'Fiestas',
    lineas: [{ n: `Producto ${i}`, c: 3, t: 333, cat: 'Otros' }], iva: [{ iva: 21, base: 826, cuota: 173 }] }));
  assert.equal(resumen(grande, '2026-03-13', '2026-03-15').total, 5000 * 999);
  for (const [que, ventas] of casos) {
    assert.deepEqual(resumen(ventas, '2026-03-13', '2026-03-15'), porRegistros(ventas, '2026-03-13', '2026-03-15'), que);
  }
  // Every sale counts, whichever way it crossed: 10.5 rounds to 11 and the text "12,10" reads 12.
  assert.deepEqual([resumen(casos[1][1], '2026-03-13', '2026-03-15').tickets, resumen(casos[1][1], '2026-03-13', '2026-03-15').total], [2, 11 + 12]);
});

test('cobros a cuenta: la ventana es de días locales enteros; un pago sin instante no cuenta', () => {
  const fiestas = [{
    cumple: 'Lúa', dia: '2026-04-02', paquete: 'p', ninos: 10, pagado: 3000,
    pagos: [
      { en: en('2026-03-14T00:00:00+01:00'), importe: 1000, metodo: 'bizum' },
      { en: en('2026-03-14T23:59:59.999+01:00'), importe: 500, metodo: 'tarjeta' },
      { en: en('2026-03-15T00:00:00+01:00'), importe: 700, metodo: 'tarjeta' },
      { en: null, importe: 800, nota: 'Importado' },
    ],
  }];
  const r = cobrosACuenta({ fiestas, paquetes: [{ id: 'p', precio: 1500 }], desde: '2026-03-14', hasta: '2026-03-14', hoy: '2026-03-14' });
  assert.deepEqual(r.cobrados.map(c => c.importe), [500, 1000]);
  assert.equal(r.totalCobrado, 1500);
  assert.equal(r.pendientes[0].pagado, 3000);
});
