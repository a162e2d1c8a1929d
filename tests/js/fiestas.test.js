// Party rules as the pages call them: web/js/fiestas.js over the WebAssembly core.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import {
  precioFiesta, totalFiesta, pendienteFiesta, paqueteDe, cabe, tarifaPara, cumpleaneros, nombreFiesta,
  quienCelebra, pagosDe, anotarPago, turnoDe, estadoFiesta, semanaDe, comprobarSenal, comprobarPagoACuenta,
  cobroFiesta, inicioFiesta, caducadaSinPagar,
} from '../../web/js/fiestas.js';

// The example park's group "cumple" and a package outside any group.
const PAQUETES = [
  { id: 'p1', nombre: 'Despegue', precio: 1200 },
  { id: 'p4', nombre: 'Mínimo 10 niños', precio: 0, fijo: 11000, hasta: 10, grupo: 'cumple' },
  { id: 'p5', nombre: 'Estándar', precio: 1090, desde: 11, grupo: 'cumple', semi: 500 },
];

test('precio de la fiesta: mínimo, fijo y media tarifa', () => {
  const casos = [
    [{ ninos: 8 }, { precio: 1200, minimo: 10 }, 12000],
    [{ ninos: 8, semi: 2 }, { precio: 1200, minimo: 10, semi: 600 }, 13200],
    [{ ninos: 7 }, { fijo: 11000, precio: 0, hasta: 10 }, 11000],
    [{ ninos: 14, semi: 3 }, { precio: 1090, semi: 500 }, 16760],
    [{ ninos: 8 }, undefined, 0],
  ];
  for (const [fiesta, paquete, precio] of casos) assert.equal(precioFiesta(fiesta, paquete), precio, JSON.stringify([fiesta, paquete]));
});

test('total, lo que falta y el paquete borrado', () => {
  const fiesta = { paquete: 'p5', ninos: 14, semi: 3, extras: 1250, pagado: 5000 };
  assert.equal(totalFiesta(fiesta, PAQUETES), 18010);
  assert.equal(pendienteFiesta(fiesta, PAQUETES), 13010);
  assert.equal(totalFiesta({ paquete: 'borrado', ninos: 14, extras: 1250 }, PAQUETES), 1250);
  assert.deepEqual(paqueteDe(PAQUETES, 'borrado'), { nombre: 'Paquete borrado', precio: 0, incluye: '' });
  assert.throws(() => totalFiesta(fiesta), /Falta la lista de paquetes/);
});

test('la tarifa cambia sola dentro del grupo', () => {
  const casos = [['p4', 10, 'p4'], ['p4', 11, 'p5'], ['p4', 25, 'p5'], ['p5', 9, 'p4'], ['p1', 40, 'p1'], ['nada', 11, 'nada']];
  for (const [actual, ninos, esperado] of casos) assert.equal(tarifaPara(PAQUETES, actual, ninos), esperado, `${actual} ${ninos}`);
  assert.equal(cabe({ hasta: 10 }, 10), true);
  assert.equal(cabe({ hasta: 10 }, 11), false);
  assert.equal(cabe({}, 300), true);
});

test('cumpleañeros, nombre y cabecera', () => {
  const casos = [
    [{ cumpleaneros: [{ nombre: 'Lucas', edad: 8 }] }, 'Lucas', 'Lucas, 8 años'],
    [{ cumpleaneros: [{ nombre: 'Lucas', edad: 8 }, { nombre: 'Vera', edad: 0 }] }, 'Lucas y Vera', 'Lucas (8) y Vera'],
    [{ cumpleaneros: [{ nombre: 'Lucas' }, { nombre: 'Vera' }, { nombre: 'Hugo' }] }, 'Lucas, Vera y Hugo', 'Lucas, Vera y Hugo'],
    [{ cumpleaneros: [{ nombre: '  ' }], cumple: 'Olivia', edad: 5 }, 'Olivia', 'Olivia, 5 años'],
    [{}, 'Sin nombre', 'Sin nombre'],
  ];
  for (const [fiesta, nombre, cabecera] of casos) {
    assert.equal(nombreFiesta(fiesta), nombre);
    assert.equal(quienCelebra(fiesta), cabecera);
  }
  assert.deepEqual(cumpleaneros({ cumple: 'Marcos', edad: 4 }), [{ nombre: 'Marcos', edad: 4 }]);
});

test('pagos a cuenta: el registro antiguo, el pago anotado en el mismo registro y el importe no válido', () => {
  const fiesta = { id: 'c9', pagado: 3000 };
  assert.deepEqual(pagosDe(fiesta), [{ en: null, metodo: '', importe: 3000, nota: 'Pagado antes' }]);
  const devuelta = anotarPago(fiesta, { en: 1760000000000, metodo: 'tarjeta', importe: 2000, quien: 'Marta' });
  assert.equal(devuelta, fiesta);
  assert.equal(fiesta.pagado, 5000);
  assert.equal(fiesta.pagos.length, 2);
  assert.equal(fiesta.pagos[0].nota, 'Pagado antes');
  for (const importe of [0, -500, 'treinta']) {
    assert.throws(() => anotarPago(fiesta, { importe }), /El pago tiene que ser de más de 0 €/);
  }
  assert.equal(fiesta.pagado, 5000);
  assert.equal(fiesta.pagos.length, 2);
});

test('turno, estado y semana', () => {
  assert.equal(turnoDe('14:59'), 'Mañana');
  assert.equal(turnoDe('15:00'), 'Tarde');
  assert.equal(turnoDe(''), 'Mañana');
  assert.equal(turnoDe(undefined), 'Mañana');
  assert.equal(estadoFiesta({ pagado: 15000 }, 12000), 'pagada');
  assert.equal(estadoFiesta({}, 0), 'pagada');
  assert.equal(estadoFiesta({ pagado: 5000 }, 12000), 'senal');
  assert.equal(estadoFiesta({ pagado: 0 }, 12000), 'sin-senal');
  const semana = ['2026-11-16', '2026-11-17', '2026-11-18', '2026-11-19', '2026-11-20', '2026-11-21', '2026-11-22'];
  assert.deepEqual(semanaDe('2026-11-22'), semana);
  assert.deepEqual(semanaDe('2026-11-16'), semana);
  assert.throws(() => semanaDe('2026-02-30'), /Fecha no válida/);
});

test('señal y pago a cuenta: nunca más de lo que cuesta o de lo que falta', () => {
  assert.equal(comprobarSenal({ ninos: 8 }, { precio: 1200, minimo: 10 }, 12000), null);
  assert.equal(comprobarSenal({ ninos: 8 }, { precio: 1200, minimo: 10 }, 0), null);
  assert.equal(comprobarSenal({ ninos: 8 }, { precio: 1200, minimo: 10 }, 12001),
    'La señal no puede pasar del total de la fiesta (120,00 €)');
  const fiesta = { paquete: 'p1', ninos: 10, extras: 800, pagado: 5000 };
  assert.equal(comprobarPagoACuenta(fiesta, PAQUETES, 7800), null);
  assert.equal(comprobarPagoACuenta(fiesta, PAQUETES, 7801), 'Solo faltan 78,00 €');
  assert.equal(comprobarPagoACuenta(fiesta, PAQUETES, 0), 'Escribe cuánto paga');
});

test('cobro final: la fiesta al 21 %, el café de la fiesta a su propio IVA', () => {
  const zumos = { nombre: 'Zumo de naranja', base: 'Zumo de naranja', precio: 250, iva: 10, cantidad: 4 };
  const fiesta = { cumple: 'Lucas', paquete: 'p1', ninos: 10, pagado: 5000, extras: 1000, consumo: [zumos] };
  assert.deepEqual(cobroFiesta(fiesta, PAQUETES), {
    total: 8000,
    lineas: [{ nombre: 'Fiesta de Lucas · Despegue', precio: 7000, iva: 21, cantidad: 1 }, zumos],
  });
  assert.deepEqual(cobroFiesta({ ...fiesta, pagado: 13000 }, PAQUETES), { total: 0, lineas: [] });
});

test('inicio de la fiesta en hora local, para ordenar', () => {
  assert.equal(inicioFiesta({ dia: '2026-11-22', inicio: '17:30' }), new Date(2026, 10, 22, 17, 30).getTime());
  assert.equal(inicioFiesta({ dia: '2026-11-22' }), new Date(2026, 10, 22).getTime());
  assert.equal(inicioFiesta({ dia: 'mañana', inicio: '17:30' }), 0);
  assert.equal(inicioFiesta(null), 0);
});

test('una reserva web sin señal deja de deberse cuando caduca su plazo de 45 minutos', () => {
  const ahora = Date.UTC(2026, 11, 14, 10, 0);
  const web = (extra = {}) => ({ origen: 'web', estadoWeb: 'esperando-pago', creada: ahora - 46 * 60000, ...extra });
  const casos = [
    [web(), true],
    [web({ creada: ahora - 44 * 60000 }), false],
    [web({ estadoWeb: 'pagada' }), false],
    [web({ cancelada: true }), false],
    [{ creada: ahora - 46 * 60000 }, false],
  ];
  for (const [f, esperado] of casos) assert.equal(caducadaSinPagar(f, ahora), esperado, JSON.stringify(f));
});
