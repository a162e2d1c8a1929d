// Booking rules as the pages call them: web/js/reservas.js over the WebAssembly core.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import {
  WEB_POR_DEFECTO, CADUCA_SIN_PAGAR, ERRORES_RESERVA, ocupa, salaLibre, huecos, numeroReserva, corta,
  revisarReserva, hoyLocal, diaMas,
} from '../../web/js/reservas.js';

const SALAS = [{ id: 'g', capacidad: 25 }, { id: 'm', capacidad: 18 }, { id: 'p', capacidad: 12 }];

test('constantes del núcleo', () => {
  assert.deepEqual(WEB_POR_DEFECTO.franjas, [['11:00', '13:00'], ['17:00', '19:00']]);
  assert.equal(CADUCA_SIN_PAGAR, 45 * 60 * 1000);
  assert.equal(ERRORES_RESERVA.cerrado, 'Este parque no tiene las reservas por internet abiertas ahora mismo.');
});

test('sala, huecos y la reserva sin pagar que caduca', () => {
  const ahora = 1_800_000_000_000;
  const sinPagar = { dia: '2026-11-21', sala: 'p', inicio: '17:00', fin: '19:00', origen: 'web',
    estadoWeb: 'esperando-pago', creada: ahora - 44 * 60000 };
  assert.equal(ocupa(sinPagar, ahora), true);
  assert.equal(salaLibre([sinPagar], SALAS, '2026-11-21', '17:00', '19:00', 10, ahora), 'm');
  assert.equal(salaLibre([sinPagar], SALAS, '2026-11-21', '17:00', '19:00', 10, ahora + 2 * 60000), 'p');
  assert.deepEqual(huecos([{ ...sinPagar, sala: 'g' }], SALAS, WEB_POR_DEFECTO.franjas, '2026-11-21', '2026-11-22', 20, ahora),
    { '2026-11-21': ['11:00'], '2026-11-22': ['11:00', '17:00'] });
});

test('número, recorte y revisión', () => {
  assert.equal(numeroReserva('w7k2q9', '2026-11-21'), 'W-261121-7K2Q');
  assert.equal(corta('  a \n b ', 10), 'a b');
  const conf = { paquetes: [{ id: 'p1', nombre: 'Despegue', precio: 1200 }] };
  const datos = { cumpleaneros: [{ nombre: 'Lucas', edad: 8 }], dia: '2026-11-22', inicio: '11:00', ninos: 10,
    paquete: 'p1', tutor: 'Ana', tel: '612345678' };
  assert.equal(revisarReserva(datos, conf, '2026-11-20').fiesta.cumple, 'Lucas');
  assert.deepEqual(revisarReserva({ ...datos, tel: '612' }, conf, '2026-11-20'), { error: 'telefono' });
  assert.throws(() => revisarReserva(datos, conf, 'hoy'), /Falta el día de hoy/);
});

test('días del calendario', () => {
  assert.equal(hoyLocal(new Date(2026, 10, 5, 23, 59)), '2026-11-05');
  for (const [dia, n, otro] of [['2026-11-20', 2, '2026-11-22'], ['2026-11-20', 90, '2027-02-18'],
    ['2028-02-28', 1, '2028-02-29'], ['2026-03-28', 2, '2026-03-30']]) assert.equal(diaMas(dia, n), otro);
});
