// The inventory's rules: search, product cells, new products, the export's rows, the product
// sheet read back, manual movements and the supplier orders.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import {
  buscar, editarCelda, nuevoProducto, filasInventario, leerFicha, cantidadMovimiento, leerCantidades,
  apuntarPedido, marcarLlegado,
} from '../../web/js/pantallas/inventario-reglas.js';

const productos = () => [
  { id: 'a', nombre: 'Café', cat: 'Bebidas', precio: 120, iva: 10, stock: null, minimo: 0, cocina: false },
  { id: 'b', nombre: 'Café con leche', cat: 'Bebidas', precio: 150, iva: 10, stock: 5, minimo: 2, cocina: false },
  { id: 'c', nombre: 'Sándwich mixto', cat: 'Comida', precio: 350, iva: 10, stock: 4, minimo: 1, cocina: true },
  { id: 'd', nombre: 'Globo', cat: 'Tienda', precio: 300, iva: 21, stock: 3, minimo: 5, cocina: false },
];

test('búsqueda por nombre y categoría, sin acentos ni mayúsculas', () => {
  const casos = [['cafe', ['Café', 'Café con leche']], ['  CAFÉ ', ['Café', 'Café con leche']], ['comida', ['Sándwich mixto']],
    ['sandwich', ['Sándwich mixto']], ['', ['Café', 'Café con leche', 'Sándwich mixto', 'Globo']], ['zzz', []], ['bebidas café', []]];
  for (const [q, nombres] of casos) assert.deepEqual(buscar(productos(), q).map(p => p.nombre), nombres, q);
});

test('celdas de un producto', () => {
  const casos = [
    // id, campo, texto, aviso, campo leído, valor
    ['a', 'nombre', '  Café solo ', '', 'nombre', 'Café solo'],
    ['a', 'nombre', '', '', 'nombre', 'Café'],
    ['a', 'nombre', 'Café con leche', 'Ya hay un producto con ese nombre', 'nombre', 'Café'],
    ['a', 'nombre', 'café con leche', '', 'nombre', 'café con leche'],
    ['a', 'cat', '  ', '', 'cat', 'Otros'],
    ['a', 'precio', '1,35', '', 'precio', 135],
    ['a', 'precio', '-1', '', 'precio', 120],
    ['a', 'precio', 'gratis', '', 'precio', 120],
    ['a', 'iva', '21', '', 'iva', 21],
    ['a', 'iva', '7', '', 'iva', 10],
    ['b', 'stock', '', '', 'stock', null],
    ['a', 'stock', '12', '', 'stock', 12],
    ['a', 'stock', 'muchos', '', 'stock', 0],
    ['b', 'minimo', '-4', '', 'minimo', 0],
    ['b', 'minimo', '7 uds', '', 'minimo', 7],
  ];
  for (const [id, campo, texto, aviso, leer, valor] of casos) {
    const lista = productos();
    const p = lista.find(x => x.id === id);
    assert.equal(editarCelda(lista, p, campo, texto), aviso, `${campo} «${texto}»`);
    assert.deepEqual(p[leer], valor, `${campo} «${texto}»`);
  }
});

test('producto nuevo y filas del archivo', () => {
  const lista = productos();
  assert.deepEqual(nuevoProducto(lista, 'Todo', 7), { id: 'pr7', cat: 'Bebidas', nombre: 'Producto nuevo 5', precio: 100, iva: 10, stock: null, minimo: 0, cocina: false });
  assert.equal(nuevoProducto(lista, 'Comida', 8).cat, 'Comida');
  assert.deepEqual(filasInventario(productos()), [
    ['Producto', 'Categoría', 'Precio', 'IVA', 'Stock', 'Mínimo', 'Cocina'],
    ['Café', 'Bebidas', '1,20', '10', '', '', ''],
    ['Café con leche', 'Bebidas', '1,50', '10', '5', '2', ''],
    ['Sándwich mixto', 'Comida', '3,50', '10', '4', '1', 'sí'],
    ['Globo', 'Tienda', '3,00', '21', '3', '5', ''],
  ]);
});

test('la ficha leída en el producto; un menú con un producto que no existe no cambia nada', () => {
  const lista = productos();
  const p = lista[3];
  assert.equal(leerFicha(lista, p, {
    proveedor: 'v1', pedir: '24', menu: ' Café / Café con leche \n\n Sándwich mixto /  ',
    extras: [{ nombre: ' Nata ', precio: '0,5' }, { nombre: '', precio: '1' }, { nombre: 'Doble', precio: 'x' }],
  }), '');
  assert.deepEqual([p.proveedor, p.pedir, p.extras, p.componentes], ['v1', 24,
    [{ nombre: 'Nata', precio: 50 }, { nombre: 'Doble', precio: 0 }], [['Café', 'Café con leche'], ['Sándwich mixto']]]);

  const antes = structuredClone(p);
  assert.equal(leerFicha(lista, p, { proveedor: '', pedir: '', extras: [], menu: 'Café\nSándwich' }),
    'No hay ningún producto «Sándwich»: escríbelo igual que en el inventario');
  assert.deepEqual(p, antes);

  assert.equal(leerFicha(lista, p, { proveedor: '', pedir: '0', extras: [], menu: '' }), '');
  for (const k of ['proveedor', 'pedir', 'extras', 'componentes']) assert.equal(Object.hasOwn(p, k), false, k);
});

test('movimientos a mano: roto siempre resta, el recuento va con su signo', () => {
  const casos = [['rotura', '3', -3], ['rotura', '-3', -3], ['ajuste', '-2', -2], ['ajuste', '2', 2], ['entrada', '12', 12],
    ['entrada', '0', null], ['entrada', 'x', null], ['entrada', '', null]];
  for (const [motivo, texto, cant] of casos) assert.equal(cantidadMovimiento(motivo, texto), cant, `${motivo} «${texto}»`);
});

test('pedidos: cantidades leídas, apuntados hasta 30 y recibidos una sola vez', () => {
  const grupo = { proveedor: { id: 'v1', nombre: 'Bebidas del Turia' }, lineas: [
    { id: 'a', nombre: 'Agua', stock: 3, cantidad: 48 }, { id: 'b', nombre: 'Refresco', stock: 9, cantidad: 24 }, { id: 'c', nombre: 'Zumo', stock: 1, cantidad: 6 }] };
  const leido = leerCantidades(grupo, ['0', 'doce', '10']);
  assert.deepEqual(leido.lineas.map(l => [l.nombre, l.cantidad]), [['Refresco', 24], ['Zumo', 10]]);
  assert.equal(grupo.lineas[0].cantidad, 48, 'el grupo sugerido no se toca');
  assert.equal(apuntarPedido([], leerCantidades(grupo, ['0', '0', '0']), 1), null);

  const pedidos = Array.from({ length: 30 }, (_, i) => ({ id: `pd${i}`, estado: 'recibido' }));
  const nuevo = apuntarPedido(pedidos, leido, 99);
  assert.deepEqual(nuevo, { id: 'pd99', proveedor: 'Bebidas del Turia', lineas: [{ nombre: 'Refresco', cantidad: 24 }, { nombre: 'Zumo', cantidad: 10 }], en: 99, estado: 'pedido' });
  assert.equal(pedidos.length, 30);
  assert.deepEqual([pedidos[0].id, pedidos.at(-1).id], ['pd1', 'pd99']);
  assert.equal(apuntarPedido([], { proveedor: null, lineas: [{ nombre: 'Globo', cantidad: 2 }] }, 5).proveedor, '');

  assert.equal(marcarLlegado(pedidos, 'pd99', 120), nuevo);
  assert.deepEqual([nuevo.estado, nuevo.llego], ['recibido', 120]);
  assert.equal(marcarLlegado(pedidos, 'pd99', 130), null, 'una segunda llegada no suma otra vez');
  assert.equal(nuevo.llego, 120);
  assert.equal(marcarLlegado(pedidos, 'nada', 130), null);
});
