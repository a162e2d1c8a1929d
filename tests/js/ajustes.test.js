// The settings cells' rules: typed text into park and catalog values, new entries, and when an
// entry may be deleted.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { entero, centimosDe, editarAjuste, nuevaEntrada, motivoNoBorrar } from '../../web/js/pantallas/ajustes-reglas.js';

const COLORES = ['#ff9a7a', '#9fb3ff', '#7fd1a1', '#f0b85a', '#d9a8ff', '#7fd6e0', '#ffb3c7', '#c9e07f'];

const catalogo = () => ({
  salas: [{ id: 's1', nombre: 'Órbita', capacidad: 25, color: '#ff5b3d' }, { id: 's2', nombre: 'Luna', capacidad: 12, color: '#9fb3ff' }],
  paquetes: [{ id: 'p1', nombre: 'Despegue', precio: 1200 }, { id: 'p2', nombre: 'Galaxia', precio: 1500 }],
  premios: [{ nombre: 'Batido gratis', puntos: 100 }],
  proveedores: [{ id: 'v1', nombre: 'Bebidas', contacto: '', tel: '', email: '' }],
  mesas: 8,
});

test('números escritos: entero inicial y euros en céntimos', () => {
  for (const [t, n] of [['12', 12], [' 7 niños', 7], ['abc', 0], ['', 0], ['-3', 0], ['4,9', 4]]) assert.equal(entero(t), n, t);
  for (const [t, c] of [['12,5', 1250], ['12.5', 1250], ['0,29', 29], ['letras', 0], ['-4', 0], ['3', 300]]) assert.equal(centimosDe(t), c, t);
});

test('editar un campo del parque o del catálogo', () => {
  const casos = [
    // campo, texto, lo que cambia, cómo leerlo, valor guardado
    ['paquetes:0:precio', '12,5', 'cat', (p, c) => c.paquetes[0].precio, 1250],
    ['paquetes:0:precio', 'letras', 'cat', (p, c) => c.paquetes[0].precio, 0],
    ['paquetes:1:fijo', '110', 'cat', (p, c) => c.paquetes[1].fijo, 11000],
    ['paquetes:1:hasta', '10 niños', 'cat', (p, c) => c.paquetes[1].hasta, 10],
    ['paquetes:1:grupo', '  cumple ', 'cat', (p, c) => c.paquetes[1].grupo, 'cumple'],
    ['parque:aforo', '', 'parque', p => p.aforo, 1],
    ['parque:aforo', '80', 'parque', p => p.aforo, 80],
    ['parque:nombre', '', 'parque', p => p.nombre, ''],
    ['parque:nif', ' B12345678 ', 'parque', p => p.nif, 'B12345678'],
    ['cat:mesas', '100', 'cat', (p, c) => c.mesas, 60],
    ['cat:mesas', '12', 'cat', (p, c) => c.mesas, 12],
    ['salas:1:capacidad', 'x', 'cat', (p, c) => c.salas[1].capacidad, 0],
    ['salas:0:color', '#123456', 'cat', (p, c) => c.salas[0].color, '#123456'],
    ['premios:0:puntos', '250', 'cat', (p, c) => c.premios[0].puntos, 250],
    ['proveedores:0:tel', ' 600 11 22 33 ', 'cat', (p, c) => c.proveedores[0].tel, '600 11 22 33'],
  ];
  for (const [campo, texto, cambio, leer, valor] of casos) {
    const parque = { nombre: 'Isla', aforo: 60 };
    const cat = catalogo();
    assert.equal(editarAjuste(campo, texto, { parque, cat }), cambio, campo);
    assert.deepEqual(leer(parque, cat), valor, `${campo} «${texto}»`);
  }
  // Fields that are not the catalog's, and entries gone since, change nothing.
  for (const campo of ['salas:5:nombre', 'salas:0:id', 'parque:ejemplo', 'otra:0:nombre', 'premios:x:nombre']) {
    const cat = catalogo();
    const parque = { nombre: 'Isla' };
    assert.equal(editarAjuste(campo, 'Nuevo', { parque, cat }), null, campo);
    assert.deepEqual([cat, parque], [catalogo(), { nombre: 'Isla' }], campo);
  }
});

test('entradas nuevas al final de cada lista', () => {
  const cat = catalogo();
  assert.deepEqual(nuevaEntrada('salas', cat, 42, COLORES), { id: 's42', nombre: 'Sala 3', color: '#f0b85a', capacidad: 15 });
  assert.deepEqual(nuevaEntrada('paquetes', cat, 43, COLORES), { id: 'p43', nombre: 'Paquete 3', precio: 1500, incluye: '2 h de juego · merienda' });
  assert.deepEqual(nuevaEntrada('premios', cat, 44, COLORES), { puntos: 200, nombre: 'Premio nuevo' });
  assert.deepEqual(nuevaEntrada('proveedores', cat, 45, COLORES), { id: 'v45', nombre: 'Proveedor nuevo', contacto: '', tel: '', email: '' });
  assert.deepEqual([cat.salas.length, cat.paquetes.length, cat.premios.length, cat.proveedores.length], [3, 3, 2, 2]);
  assert.equal(cat.salas.at(-1).nombre, 'Sala 3');
  for (let i = 0; i < 6; i++) nuevaEntrada('salas', cat, i, COLORES);
  assert.equal(cat.salas.at(-1).color, COLORES[9 % 8]);
  assert.equal(nuevaEntrada('mesas', cat, 1, COLORES), null);
});

test('cuándo no se puede borrar una entrada', () => {
  const hoy = '2026-03-14';
  const uno = { ...catalogo(), salas: [{ id: 's1' }], paquetes: [{ id: 'p1' }], premios: [{ nombre: 'x' }] };
  const fiestas = [
    { dia: '2026-03-20', paquete: 'p2' },
    { dia: '2026-03-10', paquete: 'p1' },
    { dia: '2026-03-21', paquete: 'p1', cancelada: true },
  ];
  const casos = [
    ['salas', 0, uno, [], 'Hace falta al menos una sala'],
    ['paquetes', 0, uno, [], 'Hace falta al menos un paquete'],
    ['premios', 0, uno, [], ''],
    ['salas', 1, catalogo(), fiestas, ''],
    ['paquetes', 0, catalogo(), fiestas, ''],  // only a past party and a cancelled one use it
    ['paquetes', 1, catalogo(), fiestas, 'Lo tiene una fiesta del 20/03/2026: cámbiale el paquete antes de borrarlo'],
    ['paquetes', 1, catalogo(), [{ dia: hoy, paquete: 'p2' }], 'Lo tiene una fiesta del 14/03/2026: cámbiale el paquete antes de borrarlo'],
    ['proveedores', 3, catalogo(), [], 'Eso ya no está'],
  ];
  for (const [k, i, cat, fs, motivo] of casos) assert.equal(motivoNoBorrar(k, i, cat, fs, hoy), motivo, `${k} ${i}`);
});
