// Café rules as the pages call them: web/js/cafe.js and the stock and kitchen rules of
// web/js/negocio.js, over the core. The wrappers send only some fields and write answers back
// into the records, so what is checked here is that the right records change.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import {
  lineaDe, necesitaElegir, enOrden, moverBoton, categorias, bajoMinimo, sugerirPedido, textoPedido,
  colorBoton, siguienteColor,
} from '../../web/js/cafe.js';
import { moverStock, recibirPedido, lineasCocina, anotarMov, SIGUE } from '../../web/js/negocio.js';

const carta = () => [
  { id: 'pr1', nombre: 'Agua', cat: 'Bebidas', precio: 150, iva: 10, stock: 22, minimo: 12, proveedor: 'v1', pedir: 48 },
  { id: 'pr2', nombre: 'Gofre con chocolate', cat: 'Comida', precio: 380, iva: 10, stock: null, cocina: true,
    extras: [{ nombre: 'Nata', precio: 50 }, { nombre: 'Fresas', precio: 80 }] },
  { id: 'pr3', nombre: 'Sándwich mixto', cat: 'Comida', precio: 350, iva: 10, stock: null, cocina: true },
  { id: 'pr4', nombre: 'Menú infantil', cat: 'Menús', precio: 590, iva: 10, stock: 5, minimo: 5,
    componentes: [['Sándwich mixto', 'Tostada'], ['Zumo de naranja', 'Agua']] },
];

test('líneas de ticket con extras y menús', () => {
  const [agua, gofre, , menu] = carta();
  assert.deepEqual(lineaDe(gofre, ['Fresas', 'Nata']), {
    nombre: 'Gofre con chocolate (Nata, Fresas)', base: 'Gofre con chocolate', precio: 510, iva: 10, cantidad: 1, cat: 'Comida',
  });
  assert.equal(lineaDe(menu, [], ['Tostada', 'Agua']).nombre, 'Menú infantil (Tostada, Agua)');
  assert.deepEqual(lineaDe(menu).partes, ['Sándwich mixto', 'Zumo de naranja']);
  assert.deepEqual([agua, gofre, menu].map(necesitaElegir), [false, true, true]);
  assert.throws(() => lineaDe(null), /El producto no es válido/);
});

test('un menú vendido saca su stock y el de lo elegido; la cocina recibe sus platos', () => {
  const productos = carta();
  const linea = { ...lineaDe(productos[3], [], ['Sándwich mixto', 'Agua']), cantidad: 2 };
  const bajos = moverStock(productos, [linea], -1, 'venta', 1000);
  assert.deepEqual(productos.map(p => p.stock), [20, null, null, 3]);
  assert.deepEqual(productos[0].movs, [{ en: 1000, cant: -2, motivo: 'venta' }]);
  assert.equal(productos[1].movs, undefined);
  assert.deepEqual(bajos, [productos[3]]);  // the same record, not a copy
  assert.deepEqual(lineasCocina([linea], productos), [{ nombre: 'Sándwich mixto', cantidad: 2, de: 'Menú infantil' }]);
  recibirPedido(productos, [{ nombre: 'Agua', cantidad: 10 }], 2000);
  assert.equal(productos[0].stock, 30);
  assert.deepEqual(productos[0].movs.at(-1), { en: 2000, cant: 10, motivo: 'pedido' });
});

test('movimientos: se guardan los 40 últimos', () => {
  const p = { nombre: 'Agua', stock: 1 };
  for (let i = 1; i <= 41; i++) anotarMov(p, i, 'entrada', i);
  assert.equal(p.movs.length, 40);
  assert.equal(p.movs[0].cant, 2);
});

test('botones: orden, mover entre los visibles y colores', () => {
  const productos = carta();
  const visibles = p => p.cat !== 'Comida';
  assert.equal(moverBoton(productos, 'pr1', 1, visibles), true);  // swaps with the menu, past the hidden food
  assert.deepEqual(productos.map(p => p.orden), [3, 1, 2, 0]);
  assert.deepEqual(enOrden(productos).map(p => p.id), ['pr4', 'pr2', 'pr3', 'pr1']);
  assert.equal(moverBoton(productos, 'pr4', -1), false);
  assert.deepEqual(categorias(productos), ['Bebidas', 'Comida', 'Menús']);
  assert.deepEqual(bajoMinimo(productos).map(p => p.id), ['pr4']);
  assert.deepEqual([colorBoton(productos[0]), colorBoton(productos[3]), colorBoton({ color: '#123456' })], ['#9fb3ff', '#7fd6e0', '#123456']);
  assert.deepEqual([siguienteColor({}), siguienteColor({ color: '#7fd1a1' }), siguienteColor({ color: '#f0b85a' })], ['#9fb3ff', '#9fb3ff', '#d9a8ff']);
});

test('pedido al proveedor', () => {
  const productos = carta();
  productos[0].stock = 9;
  const grupos = sugerirPedido(productos, [{ id: 'v1', nombre: 'Bebidas Sur', contacto: 'Rosa' }]);
  assert.deepEqual(grupos.map(g => [g.proveedor?.nombre ?? null, g.lineas.map(l => [l.nombre, l.cantidad])]),
    [['Bebidas Sur', [['Agua', 48]]], [null, [['Menú infantil', 5]]]]);
  assert.equal(textoPedido(grupos[0], 'Isla Cosmos'), 'Hola Rosa, para Isla Cosmos necesitaríamos:\n- 48 × Agua\nGracias.');
  assert.deepEqual(SIGUE, { nueva: 'preparando', preparando: 'lista', lista: 'entregada' });
});
