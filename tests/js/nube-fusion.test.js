// Writes that merge: what a device sends for a record it changed (cambiar, sumar, unir), and
// that the overlay, doing the same operations, shows exactly the record the device holds.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { cambiosDe, opsDeCambio, anadidas, sinOcultos } from '../../web/js/nube-fusion.js';
import { aplicarOp } from '../../web/js/nube-cola.js';
import { COLS } from '../../web/js/nube-registros.js';

const FUSION = COLS.find(c => c.nombre === 'familias').fusion;

const familia = () => ({
  id: 'f1', creada: 5, tutor: 'Ana Ruiz', tel: '600 000 001', puntos: 40, visitas: 3, bonoEntradas: 8,
  ninos: [{ n: 'Leo', edad: 5 }], canjes: [{ premio: 'Globo', puntos: 10, fecha: '1/3/2026' }],
});

test('la fila de familias: saldos, puntos y visitas se suman; los canjes solo crecen', () => {
  assert.deepEqual(FUSION, { sumar: ['bonoDias', 'bonoEntradas', 'bonoMin', 'puntos', 'visitas'], unir: ['canjes'] });
});

test('cambiosDe: solo lo que cambió, cada campo con su operación', () => {
  const casos = [
    ['nada', f => f, { cambiar: {}, sumar: {}, unir: [] }],
    ['las claves en otro orden no son un cambio', f => Object.fromEntries(Object.entries(f).reverse()), { cambiar: {}, sumar: {}, unir: [] }],
    ['un campo normal', f => ({ ...f, tel: '611' }), { cambiar: { tel: '611' }, sumar: {}, unir: [] }],
    ['un campo que se va se manda como null', f => { const { tel, ...resto } = f; return resto; }, { cambiar: { tel: null }, sumar: {}, unir: [] }],
    ['una lista que no solo crece va entera', f => ({ ...f, ninos: [{ n: 'Leo', edad: 6 }] }), { cambiar: { ninos: [{ n: 'Leo', edad: 6 }] }, sumar: {}, unir: [] }],
    ['contadores: la diferencia, también hacia abajo y desde nada', f => ({ ...f, puntos: 52, bonoEntradas: 7, bonoMin: 30 }),
      { cambiar: {}, sumar: { puntos: 12, bonoEntradas: -1, bonoMin: 30 }, unir: [] }],
    ['un contador que no es un entero va como valor', f => ({ ...f, puntos: '52' }), { cambiar: { puntos: '52' }, sumar: {}, unir: [] }],
    ['un contador que pasa de nada a 0 no manda nada', f => ({ ...f, bonoDias: 0 }), { cambiar: {}, sumar: {}, unir: [] }],
    ['la contabilidad del servidor no viaja', f => ({ ...f, _sellos: { tel: 9 } }), { cambiar: {}, sumar: {}, unir: [] }],
    ['las notas de choque solo se vacían', f => ({ ...f, choques: [{ campo: 'tel', en: 1 }] }), { cambiar: {}, sumar: {}, unir: [] }],
  ];
  for (const [nombre, cambiar, esperado] of casos) {
    assert.deepEqual(cambiosDe(familia(), cambiar(familia()), FUSION), esperado, nombre);
  }
});

test('anadidas: las entradas nuevas al final, con su id; cualquier otro cambio va entero', () => {
  const canje = { premio: 'Globo', puntos: 10 };
  const casos = [
    ['crece', [canje], [canje, { premio: 'Peluche', puntos: 50 }], 1],
    ['desde nada', undefined, [{ premio: 'Peluche' }], 1],
    ['dos nuevas', [], [{ id: 'a' }, { premio: 'x' }], 2],
    ['una entrada cambiada', [canje], [{ ...canje, puntos: 11 }, { premio: 'x' }], null],
    ['una entrada quitada', [canje, { id: 'b' }], [{ id: 'b' }], null],
    ['una nueva con el id de otra', [{ id: 'a' }], [{ id: 'a' }, { id: 'a', otra: 1 }], null],
    ['una nueva que no es un objeto', [], ['texto'], null],
    ['no es una lista', [], 'texto', null],
  ];
  for (const [nombre, antes, despues, nuevas] of casos) {
    const r = anadidas(antes, despues);
    if (nuevas === null) {
      assert.equal(r, null, nombre);
      continue;
    }
    assert.equal(r.length, nuevas, nombre);
    assert.ok(r.every(e => (typeof e.id === 'string' && e.id) || e.id === 'a'), `${nombre}: con id`);
    assert.equal(despues.at(-1).id, r.at(-1).id, `${nombre}: el id queda en el registro`);
  }
});

test('opsDeCambio: base de la copia, los campos propios pendientes aparte y sin base, t cuando se mueve', () => {
  const conNotas = { ...familia(), choques: [{ campo: 'tel', en: 1 }] };
  assert.deepEqual(opsDeCambio('familias', 'f1', conNotas, familia(), { fusion: FUSION, actualizado: 1700 }),
    [{ op: 'cambiar', coleccion: 'familias', id: 'f1', campos: { choques: null }, base: 1700 }], 'vistas, las notas se vacían');
  const antes = familia();
  const despues = { ...familia(), tel: '611', tutor: 'Ana R.', puntos: 52, canjes: [...antes.canjes, { id: 'c2', premio: 'Peluche', puntos: 50 }] };
  assert.deepEqual(opsDeCambio('familias', 'f1', antes, despues, { fusion: FUSION, actualizado: 1700, pendientes: new Set(['tutor']), t: 9 }), [
    { op: 'cambiar', coleccion: 'familias', id: 'f1', campos: { tel: '611' }, base: 1700, t: 9 },
    { op: 'cambiar', coleccion: 'familias', id: 'f1', campos: { tutor: 'Ana R.' }, t: 9 },
    { op: 'sumar', coleccion: 'familias', id: 'f1', campos: { puntos: 12 } },
    { op: 'unir', coleccion: 'familias', id: 'f1', campo: 'canjes', entradas: [{ id: 'c2', premio: 'Peluche', puntos: 50 }] },
  ]);
  // A document known only as this device's unconfirmed write has nothing to clash with.
  assert.deepEqual(opsDeCambio('familias', 'f1', antes, { ...antes, tel: '1' }, { fusion: FUSION }),
    [{ op: 'cambiar', coleccion: 'familias', id: 'f1', campos: { tel: '1' } }]);
  assert.deepEqual(opsDeCambio('familias', 'f1', antes, familia(), { fusion: FUSION, actualizado: 1 }), []);
});

test('lo que se ve mientras espera es el registro del equipo: las operaciones sobre la copia dan el registro', () => {
  const cambios = [
    f => ({ ...f, tel: '611', puntos: 52, visitas: 4, bonoEntradas: 7, ultima: '14 mar' }),
    f => { const { tel, ...resto } = f; return { ...resto, canjes: [...f.canjes, { premio: 'Peluche', puntos: 50, fecha: 'hoy' }], puntos: 0 }; },
    f => ({ ...f, ninos: [...f.ninos, { n: 'Mia', edad: 2 }], bonoDias: 10, creada: 7 }),
  ];
  for (const [i, cambiar] of cambios.entries()) {
    const antes = familia();
    const despues = cambiar(familia());
    const doc = { id: 'f1', d: JSON.stringify(antes), t: 5, actualizado: 1700 };
    const ops = opsDeCambio('familias', 'f1', antes, despues, { fusion: FUSION, actualizado: 1700, t: despues.creada === 5 ? undefined : despues.creada });
    const final = ops.reduce(aplicarOp, doc);
    assert.deepEqual(JSON.parse(final.d), despues, `cambio ${i}`);
    assert.equal(final.t, despues.creada, `cambio ${i}: t`);
  }
});

test('dos mostradores cobran a la vez con el mismo bono: se cuentan los dos, en cualquier orden', () => {
  const antes = familia();
  // Desk A: Leo's exit with an entry of the pass, 12 € → 12 points.
  const a = { ...familia(), bonoEntradas: 7, puntos: 52, visitas: 4, ultima: '14 mar' };
  // Desk B: his sibling's exit with the same pass, 9 points, and a new phone.
  const b = { ...familia(), bonoEntradas: 7, puntos: 49, visitas: 4, ultima: '14 mar', tel: '699 999 999' };
  const opsA = opsDeCambio('familias', 'f1', antes, a, { fusion: FUSION, actualizado: 1700 });
  const opsB = opsDeCambio('familias', 'f1', antes, b, { fusion: FUSION, actualizado: 1700 });
  const doc = { id: 'f1', d: JSON.stringify(antes), t: 5, actualizado: 1700 };
  for (const orden of [[...opsA, ...opsB], [...opsB, ...opsA]]) {
    const r = JSON.parse(orden.reduce(aplicarOp, doc).d);
    assert.deepEqual({ bono: r.bonoEntradas, puntos: r.puntos, visitas: r.visitas, tel: r.tel }, { bono: 6, puntos: 61, visitas: 5, tel: '699 999 999' });
  }
});

test('sinOcultos quita la contabilidad del servidor del registro', () => {
  assert.deepEqual(sinOcultos({ id: 'f1', tel: '1', _sellos: { tel: 5 }, choques: [{ campo: 'tel', en: 6 }] }),
    { id: 'f1', tel: '1', choques: [{ campo: 'tel', en: 6 }] });
});

test('un pago online que escribe el servidor sobrevive a un mostrador que reescribe la fiesta desde una copia anterior', () => {
  const fusionFiestas = COLS.find(c => c.nombre === 'fiestas').fusion;
  const antes = { id: 'p1', nombre: 'Cumple de Noa', sala: 'Galaxia', pagado: 5000, pagos: [{ id: 'a', en: 1, metodo: 'efectivo', importe: 5000 }] };
  const doc = { id: 'p1', d: JSON.stringify(antes), t: 5, actualizado: 1700 };
  // What the server writes when the payment link is paid: the entry under the payment's id, and the sum.
  const online = { id: 'cs_1', en: 2, metodo: 'online', importe: 3000 };
  const delServidor = [
    { op: 'unir', coleccion: 'fiestas', id: 'p1', campo: 'pagos', entradas: [online] },
    { op: 'sumar', coleccion: 'fiestas', id: 'p1', campos: { pagado: 3000 } },
  ];
  // Meanwhile the desk, still holding the copy from before, changes the room and takes 20 € on account.
  const despues = { ...antes, sala: 'Jungla', pagado: 7000, pagos: [...antes.pagos, { en: 3, metodo: 'tarjeta', importe: 2000 }] };
  const delMostrador = opsDeCambio('fiestas', 'p1', antes, despues, { fusion: fusionFiestas, actualizado: 1700 });
  assert.ok(delMostrador.every(o => o.op !== 'set' && !(o.op === 'cambiar' && 'pagos' in o.campos)), 'el mostrador no manda la lista entera');
  for (const orden of [[...delServidor, ...delMostrador], [...delMostrador, ...delServidor]]) {
    const r = JSON.parse(orden.reduce(aplicarOp, doc).d);
    assert.equal(r.sala, 'Jungla');
    assert.equal(r.pagado, 10000, 'los dos cobros cuentan');
    assert.deepEqual(r.pagos.map(p => p.metodo).sort(), ['efectivo', 'online', 'tarjeta']);
  }
});
