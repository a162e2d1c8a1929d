// Import rules over the real WebAssembly core: the readers through both entries (JSON and raw
// bytes), title normalisation, mapping and detection, and the conversion of families, parties
// and products with their repeats, past parties and faults.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import {
  leerCSV, leerTextoBytes, leerXlsx, fecha, hora, importe, normalizar, mapear, detectar, convertir, convertirPorPartes, telClave,
} from '../../web/js/importar.js';

test('lectores del núcleo desde la página', () => {
  assert.deepEqual(leerCSV('a;b\n"x;y";2'), [['a', 'b'], ['x;y', '2']]);
  const cp1252 = Uint8Array.from([...'Ni', 0xf1, ...'o;Precio\r\nPeque', 0xf1, ...'a;3\r\n'].map(c => (typeof c === 'number' ? c : c.charCodeAt(0))));
  assert.deepEqual(leerTextoBytes(cp1252), [['Niño', 'Precio'], ['Pequeña', '3']]);
  assert.deepEqual(leerTextoBytes(new TextEncoder().encode('\uFEFFNiño;Precio\r\nPequeña;3\r\n')), [['Niño', 'Precio'], ['Pequeña', '3']]);
  assert.throws(() => leerXlsx(new TextEncoder().encode('Nombre;Tel')), /No es un archivo de Excel \(\.xlsx\)/);
  assert.equal(fecha('21/11/26'), '2026-11-21');
  assert.equal(hora(0.75), '18:00');
  assert.equal(importe('1.234,56 €'), 123456);
  assert.equal(importe(''), null);
});

test('títulos normalizados, mapa y tipo de lista', () => {
  assert.equal(normalizar('Nº Invitados'), 'n invitados');
  assert.equal(normalizar('E-mail'), 'e mail');
  assert.equal(normalizar('  % IVA '), '% iva');
  const casos = [
    [['Cliente', 'Teléfono', 'Niño', 'Fecha nacimiento'], 'familias', { tutor: 0, tel: 1, nino: 2, nacimiento: 3 }],
    [['Fecha', 'Hora', 'Invitados', 'Tarifa', 'A cuenta'], 'fiestas', { dia: 0, hora: 1, invitados: 2, tarifa: 3, cuenta: 4 }],
    [['Artículo', 'PVP', 'IVA'], 'productos', { nombre: 0, precio: 1, iva: 2 }],
    // Containment, leftmost first; a column is taken once.
    [['Nombre del tutor', 'Móvil', 'Nombre del niño'], 'familias', { tutor: 0, tel: 1, nino: 2 }],
    [[], 'familias', {}],
  ];
  for (const [cabecera, tipo, mapa] of casos) assert.deepEqual(detectar(cabecera), { tipo, mapa }, cabecera.join('|'));
  assert.deepEqual(mapear('productos', ['Nombre', 'Nombre']), { nombre: 0 });
});

const CTX = {
  hoy: '2026-11-20', lote: 'imp1', ahora: 1,
  salas: [{ id: 's1' }, { id: 's2' }],
  paquetes: [{ id: 'p1', nombre: 'Básico' }, { id: 'p2', nombre: 'Fiesta completa' }],
  existentes: {
    familias: [{ tel: '600 111 222' }],
    fiestas: [{ dia: '2026-12-01', inicio: '17:00', cumple: 'Lúa' }],
    productos: [{ nombre: 'Café solo' }],
  },
};

// One list of each kind with its column map: repeats across rows, faults, past parties.
const LISTAS = {
  familias: {
    filas: [
      ['Marta', '611 000 111', 'Leo', '2020-11-21', 'huevo'],
      ['Marta', '611000111', 'Vega', '21/11/18', ''],
      ['Marta', '611000111', 'leo', '', ''],
      ['Pedro', '+34 600 111 222', 'Nil', '', ''],
      ['', '', 'Sin nadie', '', ''],
      ['Rosa', '', 'Íker', '', ''],
    ],
    mapa: { tutor: 0, tel: 1, nino: 2, nacimiento: 3, alergia: 4 },
  },
  fiestas: {
    filas: [
      ['01/12/2026', '17:00', 'Lúa', '12', 'Básico', ''],
      ['2026-11-19', '17:00', 'Ayer', '', '', ''],
      ['2026-11-28', '18h', 'Hugo', '0', 'Completa especial', '50,00'],
      ['2026-11-28', '18:00', 'hugo', '', '', ''],
      ['mañana', '', 'Nadie', '', '', ''],
      ['2026-11-29', '22:30', '', '', 'fiesta completa', ''],
    ],
    mapa: { dia: 0, hora: 1, nino: 2, invitados: 3, tarifa: 4, cuenta: 5 },
  },
  productos: {
    filas: [
      ['Zumo', '1,80 €', '21%', 'Bebidas', ''],
      ['Bocadillo', '3', '7', '', '12 uds'],
      ['café SOLO', '1,2', '10', '', ''],
      ['Tarta', 'gratis', '', '', ''],
      ['', '2', '', '', ''],
    ],
    mapa: { nombre: 0, precio: 1, iva: 2, cat: 3, stock: 4 },
  },
};

test('familias: una por teléfono, niños sin repetir, teléfonos ya en el parque', () => {
  assert.equal(telClave('+34 600 111 222'), '600111222');
  assert.equal(telClave('0034600111222'), '600111222');
  const { filas, mapa } = LISTAS.familias;
  const r = convertir('familias', filas, mapa, CTX);
  assert.equal(r.repetidos, 1);
  assert.deepEqual(r.fallos, [{ fila: 6, motivo: 'Sin nombre ni teléfono' }]);
  assert.deepEqual(r.nuevos.map(f => [f.id, f.tutor, f.tel, f.ninos]), [
    ['fimp1-0', 'Marta', '611 000 111', [{ n: 'Leo', edad: 5, cumple: '2020-11-21', alergia: 'huevo' }, { n: 'Vega', edad: 7, cumple: '2018-11-21' }]],
    ['fimp1-5', 'Rosa', '', [{ n: 'Íker', edad: 0 }]],
  ]);
  assert.equal(r.nuevos[0].importacion, 'imp1');
});

test('fiestas: pasadas, repetidas, paquete por nombre y notas de tarifa', () => {
  const { filas, mapa } = LISTAS.fiestas;
  const r = convertir('fiestas', filas, mapa, CTX);
  assert.equal(r.pasadas, 1);
  assert.equal(r.repetidos, 2);
  assert.deepEqual(r.fallos, [{ fila: 6, motivo: 'Día que no se entiende: «mañana»' }]);
  assert.deepEqual(r.nuevos.map(f => [f.cumple, f.inicio, f.fin, f.ninos, f.paquete, f.pagado, f.pagos.length, f.notas, f.sala]), [
    ['Hugo', '18:00', '20:00', 10, 'p1', 5000, 1, 'Tarifa: Completa especial', 's1'],
    ['Sin nombre', '22:30', '23:30', 10, 'p2', 0, 0, '', 's1'],
  ]);
});

test('productos: IVA, existencias, nombres repetidos y precios ilegibles', () => {
  const { filas, mapa } = LISTAS.productos;
  const r = convertir('productos', filas, mapa, CTX);
  assert.equal(r.repetidos, 1);
  assert.deepEqual(r.fallos, [{ fila: 5, motivo: 'Precio que no se entiende: «gratis»' }, { fila: 6, motivo: 'Sin nombre' }]);
  assert.deepEqual(r.nuevos.map(p => [p.nombre, p.precio, p.iva, p.cat, p.stock]), [
    ['Zumo', 180, 21, 'Bebidas', null],
    ['Bocadillo', 300, 10, 'Otros', 12],
  ]);
});

// A long import converts a slice at a time: every slice size gives the same result as the whole,
// with the rows done after each slice, even when a family, a repeated party or a repeated
// product spans two slices.
test('conversión por partes: el mismo resultado y lo hecho tras cada parte', () => {
  const casos = [
    ['familias', 1, [1, 2, 3, 4, 5, 6]],
    ['familias', 4, [4, 6]],
    ['fiestas', 2, [2, 4, 6]],
    ['fiestas', 3, [3, 6]],
    ['fiestas', 5, [5, 6]],
    ['productos', 3, [3, 5]],
    ['productos', 99, [5]],
  ];
  for (const [tipo, tam, hechas] of casos) {
    const { filas, mapa } = LISTAS[tipo];
    const pasos = convertirPorPartes(tipo, filas, mapa, CTX, tam);
    const vistas = [];
    let paso = pasos.next();
    for (; !paso.done; paso = pasos.next()) vistas.push(paso.value);
    assert.deepEqual(vistas, hechas, `${tipo} de ${tam} en ${tam}`);
    assert.deepEqual(paso.value, convertir(tipo, filas, mapa, CTX), `${tipo} de ${tam} en ${tam}`);
  }
  // No rows, or a kind that is not one: nothing done, an empty result.
  for (const tipo of ['familias', 'otra']) {
    const pasos = convertirPorPartes(tipo, [], {}, CTX, 10);
    assert.deepEqual(pasos.next(), { done: true, value: { nuevos: [], repetidos: 0, pasadas: 0, fallos: [] } });
  }
});
