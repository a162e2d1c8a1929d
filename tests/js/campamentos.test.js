// Camp rules as the pages call them: web/js/campamentos.js over the WebAssembly core.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import {
  diasDe, activos, plazasLibres, hayHoy, pendienteDe, estadoPago, asistencia, cuentas, revisarCampamento,
  comprobarInscripcion, comprobarCobro, diaLista, anotarPago, hoyLocal,
} from '../../web/js/campamentos.js';

// From Friday 18 to Tuesday 22 December 2026, 95 € and 3 places.
const camp = extra => ({
  nombre: 'Campamento de Navidad', inicio: '2026-12-18', fin: '2026-12-22', dias: [], precio: 9500, plazas: 3,
  inscritos: [], ...extra,
});

test('días de actividad, hoy y el día de la lista', () => {
  const casos = [
    [[1, 2, 3, 4, 5], ['2026-12-18', '2026-12-21', '2026-12-22']],
    [[1, 2, 3, 4], ['2026-12-21', '2026-12-22']],
    [[], ['2026-12-18', '2026-12-21', '2026-12-22']],
    [[6, 7], ['2026-12-19', '2026-12-20']],
  ];
  for (const [dias, esperado] of casos) assert.deepEqual(diasDe(camp({ dias })), esperado, JSON.stringify(dias));
  assert.equal(hayHoy(camp(), '2026-12-19'), false);
  assert.equal(hayHoy(camp(), '2026-12-21'), true);
  assert.equal(diaLista(camp(), null, '2026-12-11'), '2026-12-18');
  assert.equal(diaLista(camp(), '2026-12-21', '2027-01-08'), '2026-12-21');
  assert.equal(diaLista(camp(), undefined, '2027-01-08'), '2026-12-22');
  assert.match(hoyLocal(), /^\d{4}-\d{2}-\d{2}$/);
});

test('un pago a cuenta con la regla de las fiestas: 30 € de 95 € dejan 65 €, y 70 € más no caben', () => {
  const c = camp();
  const leo = { id: 'i1', nino: 'Leo', asistencia: {} };
  c.inscritos.push(leo);
  assert.equal(comprobarInscripcion(c, 'Leo', 3000), null);
  assert.equal(comprobarInscripcion(c, 'Leo', 9600), 'El precio es 95,00 €');
  assert.equal(anotarPago(leo, { en: 1, metodo: 'efectivo', importe: 3000, quien: 'Marta' }), leo, 'el mismo registro');
  assert.deepEqual([leo.pagado, leo.pagos.length], [3000, 1]);
  assert.equal(pendienteDe(c, leo), 6500);
  assert.equal(estadoPago(c, leo), 'senal');
  assert.equal(comprobarCobro(c, leo, 7000), 'Solo faltan 65,00 €');
  assert.equal(comprobarCobro(c, leo, 0), 'Escribe cuánto paga');
  assert.throws(() => anotarPago(leo, { importe: 0 }), /El pago tiene que ser de más de 0 €/);
  assert.equal(leo.pagado, 3000, 'un pago rechazado no cambia nada');
});

test('las bajas no cuentan en plazas, lista ni cuentas, y las plazas no bajan de los inscritos', () => {
  const c = camp({
    inscritos: [
      { id: 'i1', nino: 'Leo', pagado: 9500, asistencia: { '2026-12-21': true } },
      { id: 'i2', nino: 'Vera', pagado: 2000, baja: true, asistencia: { '2026-12-21': true } },
      { id: 'i3', nino: 'Hugo', asistencia: {} },
    ],
  });
  assert.deepEqual(activos(c).map(i => i.nino), ['Leo', 'Hugo']);
  assert.equal(plazasLibres(c), 1);
  assert.deepEqual(asistencia(c, '2026-12-21'), { vinieron: 1, de: 2 });
  assert.deepEqual(cuentas(c), { cobrado: 9500, falta: 9500, total: 19000 });
  assert.equal(revisarCampamento({ ...c, plazas: 1 }), 'Ya hay 2 inscritos: las plazas no pueden ser menos');
  assert.equal(revisarCampamento({ ...c, plazas: 2 }), '');
  assert.throws(() => cuentas('k1'), /El campamento no es válido/);
});
