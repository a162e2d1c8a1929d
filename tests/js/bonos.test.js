// Family passes as the pages call them: web/js/bonos.js over the core.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { cobroConBonos, tieneBono, textoBonos } from '../../web/js/bonos.js';

const FINDE = {
  nombre: 'Fin de semana', cortesia: 5, minimo: 600,
  tramos: [{ hasta: 60, precio: 650 }, { hasta: 120, precio: 1050 }], extraCada: 30, extraPrecio: 300,
};
const HOY = '2026-12-13';
const sinBonos = { bonoDias: 0, bonoEntradas: 0, bonoMin: 0, diasUsados: [] };
const nino = (nombre, minutos, precio, cubre = null, minBono = 0) => ({ nombre, minutos, precio, cubre, minBono });

test('los ejemplos resueltos del fin de semana', () => {
  const casos = [
    [{ bonoMin: 60 }, [['Lucas', 66]], [nino('Lucas', 66, 650, 'minutos', 60)], sinBonos],
    [{ bonoMin: 60 }, [['Lucas', 64]], [nino('Lucas', 64, 650, 'minutos', 60)], sinBonos],
    [{ bonoMin: 120 }, [['Lucas', 66]], [nino('Lucas', 66, 0, 'minutos', 66)], { ...sinBonos, bonoMin: 54 }],
    [{ bonoDias: 1, bonoEntradas: 2 }, [['Lucas', 70], ['Vera', 70]],
      [nino('Lucas', 70, 0, 'dia'), nino('Vera', 70, 0, 'entrada')],
      { ...sinBonos, bonoEntradas: 1, diasUsados: [`${HOY}:Lucas`] }],
    [{ diasUsados: [`${HOY}:Lucas`] }, [['Lucas', 30]], [nino('Lucas', 30, 0, 'dia')],
      { ...sinBonos, diasUsados: [`${HOY}:Lucas`] }],
    [undefined, [['Lucas', 70]], [nino('Lucas', 70, 1050)], sinBonos],
  ];
  for (const [fam, ninos, detalle, bonos] of casos) {
    const r = cobroConBonos(ninos.map(([nombre, minutos]) => ({ nombre, minutos })), fam, FINDE, HOY);
    assert.deepEqual(r, { detalle, bonos }, JSON.stringify(fam));
  }
});

test('con el interruptor apagado todo se cobra y los saldos no cambian', () => {
  const fam = { bonoDias: 1, bonoEntradas: 2, bonoMin: 120, diasUsados: [`${HOY}:Lucas`] };
  const r = cobroConBonos([{ nombre: 'Lucas', minutos: 66 }], fam, FINDE, HOY, false);
  assert.deepEqual(r, { detalle: [nino('Lucas', 66, 1050)], bonos: fam });
  assert.deepEqual(fam.diasUsados, [`${HOY}:Lucas`]);  // the family itself is never touched
});

test('tieneBono y textoBonos', () => {
  assert.equal(tieneBono({ bonoEntradas: 8 }), true);
  assert.equal(tieneBono({}), false);
  assert.equal(tieneBono(null), false);
  assert.equal(tieneBono({ diasUsados: ['2026-12-12:Lucas'] }), true);
  assert.equal(tieneBono({ diasUsados: ['2026-12-12:Lucas'] }, HOY), false);
  assert.equal(tieneBono({ diasUsados: [`${HOY}:Lucas`] }, HOY), true);
  assert.equal(textoBonos({ bonoDias: 3, bonoEntradas: 8, bonoMin: 120 }), '3 días · 8 entradas · 120 min');
  assert.equal(textoBonos({ bonoDias: 1 }), '1 día');
  assert.equal(textoBonos(undefined), '');
});

test('datos que no sirven lanzan Error en español', () => {
  assert.throws(() => cobroConBonos([{ nombre: 'Lucas', minutos: 10 }], {}, FINDE, '13/12/2026'), /Fecha no válida/);
  assert.throws(() => cobroConBonos([{ nombre: 'Lucas', minutos: 10 }], {}, null, HOY), /La tarifa no es válida/);
  assert.throws(() => cobroConBonos('Lucas', {}, FINDE, HOY), /Faltan los niños que salen/);
  assert.equal(cobroConBonos([{ nombre: 'Lucas', minutos: 10 }], {}, FINDE, HOY).detalle[0].precio, 650);
});
