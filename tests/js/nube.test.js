// The cloud module's pure parts: account error texts, park slugs and capacities, document ids,
// write batches, canonical texts and the wristband clash rule.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import {
  textoError, slugDe, aforoDe, idDocumento, enLotes, textoCanonico, numeroOrden, resolverPulseras, COLS,
} from '../../web/js/nube.js';

test('textoError: el texto de cada código y el genérico para lo demás', () => {
  const casos = [
    ['auth/invalid-credential', 'El correo o la contraseña no son correctos.'],
    ['auth/wrong-password', 'El correo o la contraseña no son correctos.'],
    ['auth/user-not-found', 'No hay ninguna cuenta con ese correo.'],
    ['auth/email-already-in-use', 'Ya hay una cuenta con ese correo. Entra con ella.'],
    ['auth/weak-password', 'La contraseña tiene que tener al menos 6 caracteres.'],
    ['auth/invalid-email', 'Ese correo no parece válido.'],
    ['auth/missing-password', 'Falta la contraseña.'],
    ['auth/network-request-failed', 'No hay internet. Para entrar la primera vez hace falta conexión.'],
    ['auth/too-many-requests', 'Demasiados intentos. Espera unos minutos y vuelve a probar.'],
    ['auth/internal-error', 'No se ha podido. Vuelve a intentarlo.'],
    [undefined, 'No se ha podido. Vuelve a intentarlo.'],
  ];
  for (const [code, texto] of casos) assert.equal(textoError({ code }), texto, code);
  assert.equal(textoError(null), 'No se ha podido. Vuelve a intentarlo.');
  assert.equal(textoError(new Error('auth/invalid-credential')), 'No se ha podido. Vuelve a intentarlo.', 'cuenta el código, no el mensaje');
});

test('slugDe y aforoDe', () => {
  for (const [nombre, slug] of [
    ['Isla Cosmos', 'isla-cosmos'],
    ['  Saltos & Brincos · Ñandú!  ', 'saltos-brincos-nandu'],
    ['--Árbol---Mágico--', 'arbol-magico'],
    ['Parque 2000', 'parque-2000'],
    ['¿?', ''],
  ]) assert.equal(slugDe(nombre), slug, nombre);
  for (const [texto, aforo] of [['60', 60], [' 35 ', 35], ['0', 50], ['', 50], ['muchos', 50], ['-4', 1], ['12 niños', 12]]) {
    assert.equal(aforoDe(texto), aforo, JSON.stringify(texto));
  }
});

test('idDocumento: los ids que el servidor admite pasan; los demás se escapan o se quedan fuera', () => {
  for (const [id, doc] of [
    ['f123', 'f123'],
    [7, '7'],
    ['a b ñ', 'a b ñ'],
    ['a/b', '~a%2Fb'],
    ['.', '~.'],
    ['..', '~..'],
    ['', '~'],
    ['x\ny', '~x%0Ay'],
    ['x\u0085y', '~x%C2%85y'],
    ['x\u2028y', '~x%E2%80%A8y'],
    ['a\u00a0b', 'a\u00a0b'],
    ['é'.repeat(251), null],
  ]) assert.equal(idDocumento(id), doc, JSON.stringify(id));
});

test('enLotes: 450 operaciones por lote como mucho, y lotes que caben en un mensaje', () => {
  const op = (i, d) => ({ op: 'set', coleccion: 'familias', id: `f${i}`, d, t: 0 });
  const tallas = n => enLotes(Array.from({ length: n }, (_, i) => op(i, '{}'))).map(l => l.length);
  assert.deepEqual(tallas(0), []);
  assert.deepEqual(tallas(1), [1]);
  assert.deepEqual(tallas(450), [450]);
  assert.deepEqual(tallas(451), [450, 1]);
  assert.deepEqual(tallas(1000), [450, 450, 100]);
  const grandes = enLotes(Array.from({ length: 10 }, (_, i) => op(i, 'x'.repeat(400_000))));
  assert.ok(grandes.length > 1 && grandes.every(l => l.reduce((s, o) => s + o.d.length, 0) < 2_000_000), 'partidos por tamaño');
  assert.deepEqual(grandes.flat().map(o => o.id), Array.from({ length: 10 }, (_, i) => `f${i}`), 'en su orden');
});

test('textoCanonico no depende del orden de las claves; numeroOrden da 0 a lo que no es número', () => {
  assert.equal(textoCanonico({ b: 1, a: { d: [2, { y: 1, x: 0 }], c: null } }), '{"a":{"c":null,"d":[2,{"x":0,"y":1}]},"b":1}');
  assert.equal(textoCanonico({ a: 1, b: 2 }), textoCanonico({ b: 2, a: 1 }));
  for (const [x, n] of [[5, 5], ['17', 17], [undefined, 0], ['hoy', 0], [NaN, 0], [Infinity, 0]]) assert.equal(numeroOrden(x), n, String(x));
});

test('la tabla de colecciones: las de hoy, en su orden, con su id y su clave de orden', () => {
  assert.deepEqual(COLS.map(c => c.nombre), ['config', 'dentro', 'fiestas', 'familias', 'ventas', 'cierres', 'campamentos', 'productos', 'cuentas', 'comandas']);
  const [config, dentro, fiestas, familias, ventas, cierres, campamentos] = COLS;
  assert.deepEqual(config.leer().map(x => config.id(x)), ['parque', 'tarifas', 'ajustes', 'catalogo', 'equipo']);
  assert.equal(dentro.id({ id: 'e1', pulsera: 4 }), 'e1', 'cada niño dentro es su propio documento');
  assert.equal(dentro.orden({ entrada: 1700 }), 1700);
  assert.equal(fiestas.orden({ dia: '2026-03-14', inicio: '17:30' }), new Date(2026, 2, 14, 17, 30).getTime(), 'una fiesta se ordena por su comienzo');
  assert.equal(fiestas.orden({ dia: 'luego' }), 0);
  assert.deepEqual(fiestas.fusion, { sumar: ['extras', 'pagado'], unir: ['pagos', 'consumo'] });
  assert.equal(familias.orden({}), 0);
  assert.equal(typeof ventas.desde(), 'number');
  assert.equal(ventas.desde() - cierres.desde(), 30 * 86400000, 'los cierres de los últimos 30 días');
  assert.equal(cierres.orden({ hora: 1700 }), 1700);
  assert.deepEqual([campamentos.id({ id: 'k1700' }), campamentos.orden({ id: 'k1700' }), campamentos.orden({})], ['k1700', 1700, 0]);
  assert.deepEqual(campamentos.fusion, { unir: ['inscritos'] });
  const fila = nombre => COLS.find(c => c.nombre === nombre);
  assert.deepEqual(fila('productos').fusion, { sumar: ['stock'] }, 'el stock se mueve por lo que vende cada caja');
  assert.deepEqual([fila('productos').orden({ id: 'pr3' }), fila('productos').orden({ id: 'pr1700' }), fila('productos').orden({})], [3, 1700, 0]);
  assert.deepEqual([fila('cuentas').id({ id: 'm3', mesa: 3 }), fila('cuentas').orden({ abierta: 1700 })], ['m3', 1700]);
  assert.equal(fila('comandas').orden({ hora: 1700 }), 1700);
  assert.equal(fila('comandas').desde(), ventas.desde(), 'solo los pedidos de hoy');
  assert.equal(config.desde, undefined);
});

test('resolverPulseras: entra antes quien conserva el número; solo se mueven los niños de este equipo', () => {
  const propio = d => d.id.startsWith('yo.');
  const casos = [
    {
      nombre: 'el de este equipo entró después: pasa al primer número libre',
      dentro: [{ id: 'otro.1', pulsera: 1, entrada: 100 }, { id: 'yo.1', pulsera: 1, entrada: 200 }, { id: 'otro.2', pulsera: 2, entrada: 50 }],
      movidos: [['yo.1', 1, 3]],
    },
    {
      nombre: 'el de este equipo entró antes: no se toca (el otro equipo moverá el suyo)',
      dentro: [{ id: 'yo.1', pulsera: 1, entrada: 100 }, { id: 'otro.1', pulsera: 1, entrada: 200 }],
      movidos: [],
    },
    {
      nombre: 'misma hora: decide el id',
      dentro: [{ id: 'yo.b', pulsera: 3, entrada: 100 }, { id: 'otro.a', pulsera: 3, entrada: 100 }],
      movidos: [['yo.b', 3, 1]],
    },
    {
      nombre: 'dos niños propios repetidos a la vez toman números distintos',
      dentro: [{ id: 'otro.1', pulsera: 1, entrada: 1 }, { id: 'yo.1', pulsera: 1, entrada: 2 }, { id: 'otro.2', pulsera: 2, entrada: 1 }, { id: 'yo.2', pulsera: 2, entrada: 2 }],
      movidos: [['yo.1', 1, 3], ['yo.2', 2, 4]],
    },
    { nombre: 'sin repetidos no pasa nada', dentro: [{ id: 'yo.1', pulsera: 1, entrada: 1 }, { id: 'otro.1', pulsera: 2, entrada: 1 }], movidos: [] },
  ];
  for (const c of casos) {
    const movidos = resolverPulseras(c.dentro, propio).map(([d, de, a]) => [d.id, de, a]);
    assert.deepEqual(movidos, c.movidos, c.nombre);
    if (c.movidos.length) assert.equal(new Set(c.dentro.map(d => d.pulsera)).size, c.dentro.length, `${c.nombre}: números distintos`);
  }
});
