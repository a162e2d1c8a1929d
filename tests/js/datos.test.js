// Parque de ejemplo «Isla Cosmos», su mes de ventas inventado y el catálogo de un parque nuevo.
import { test } from 'node:test';
import assert from 'node:assert/strict';

const antesDeCargar = Date.now();
const modulo = await import('../../web/js/datos.js');
const despuesDeCargar = Date.now();
const { crearDatos, crearGenerador, CATALOGO_NUEVO } = modulo;

const MIN = 60_000;
const HORA = 3_600_000;
const M = 2147483647;

// Sábado 14 de noviembre de 2026, 17:00 hora local.
const AHORA = new Date(2026, 10, 14, 17, 0).getTime();
const medianoche = (ms, dias = 0) => {
  const f = new Date(ms);
  return new Date(f.getFullYear(), f.getMonth(), f.getDate() + dias).getTime();
};
const local = (a, m, d, h = 12) => new Date(a, m - 1, d, h).getTime();
const todoElMes = (D) => D.historialVentas(medianoche(AHORA, -40), AHORA);

test('el módulo se construye al cargarlo y expone el catálogo vivo', () => {
  const pulsera = (n) => modulo.dentro.find((e) => e.pulsera === n);
  // Las entradas se cuentan hacia atrás desde el momento de cargar el módulo.
  assert.ok(pulsera(30).entrada >= antesDeCargar - 126 * MIN && pulsera(30).entrada <= despuesDeCargar - 126 * MIN);
  assert.ok(pulsera(41).entrada >= antesDeCargar - 2 * MIN && pulsera(41).entrada <= despuesDeCargar - 2 * MIN);
  for (const nombre of ['parque', 'tarifas', 'familias', 'salas', 'paquetes', 'fiestas', 'campamentos',
    'productos', 'proveedores', 'premios', 'ventasHora', 'caja']) {
    assert.equal(typeof modulo[nombre], 'object', nombre);
  }
  assert.equal(modulo.mesas, 8);
  assert.equal(typeof modulo.historialVentas, 'function');
});

test('las tablas del ejemplo están copiadas tal cual', () => {
  const D = crearDatos(AHORA);
  assert.deepEqual(D.parque, { nombre: 'Isla Cosmos', ciudad: 'Valencia', aforo: 60, slug: 'isla-cosmos' });
  assert.deepEqual(
    [D.familias.length, D.dentro.length, D.salas.length, D.paquetes.length, D.fiestas.length,
      D.campamentos.length, D.productos.length, D.proveedores.length, D.premios.length, D.mesas],
    [8, 10, 3, 5, 5, 2, 16, 3, 3, 8],
  );

  assert.deepEqual(D.tarifas.finde.tramos, [{ hasta: 60, precio: 650 }, { hasta: 120, precio: 1050 }]);
  assert.equal(D.tarifas.laborable.extraPrecio, 250);
  assert.ok(!('maximo' in D.tarifas.laborable) && !('maximo' in D.tarifas.finde));

  const f = Object.fromEntries(D.familias.map((x) => [x.id, x]));
  assert.deepEqual(D.familias.map((x) => x.puntos), [340, 120, 610, 45, 210, 90, 15, 480]);
  assert.equal(f.f1.ninos[0].alergia, 'Frutos secos');
  assert.equal(f.f1.ninos[0].cumple, '2026-11-22');
  assert.equal(f.f3.bonoEntradas, 8);
  assert.equal(f.f5.bonoDias, 3);
  assert.equal(f.f6.ultima, 'hace 2 semanas');
  assert.deepEqual(D.familias.map((x) => x.autorizados.length), [2, 1, 1, 0, 1, 1, 0, 1]);
  for (const x of D.familias) {
    assert.match(x.tel, /^\d{3} \d{3} \d{3}$/);
    for (const a of x.autorizados) assert.match(a, /^\S.* \((padre|madre|abuela|tío)\)$/);
  }

  assert.deepEqual(D.paquetes[3], {
    id: 'p4', nombre: 'Mínimo 10 niños', precio: 0, fijo: 11000, hasta: 10, grupo: 'cumple',
    incluye: '2 h · merienda · hasta 10 niños',
  });
  assert.equal(D.paquetes[4].semi, 500);
  assert.deepEqual(D.salas[1], { id: 's2', nombre: 'Sala Nebulosa', color: '#9fb3ff', capacidad: 18 });

  // Productos: ids por posición y valores por defecto con las excepciones de la tabla.
  assert.deepEqual(D.productos.map((p) => p.id), Array.from({ length: 16 }, (_, i) => `pr${i + 1}`));
  assert.deepEqual(D.productos.filter((p) => p.cocina).map((p) => p.nombre),
    ['Gofre con chocolate', 'Sándwich mixto', 'Palomitas', 'Croissant', 'Fruta troceada', 'Tostada']);
  assert.deepEqual(D.productos.filter((p) => p.iva === 21).map((p) => p.id), ['pr14', 'pr15', 'pr16']);
  assert.deepEqual(D.productos.filter((p) => p.stock !== null).map((p) => p.id), ['pr1', 'pr2', 'pr6', 'pr10', 'pr14', 'pr15']);
  assert.deepEqual(D.productos.filter((p) => p.stock !== null && p.stock <= p.minimo).map((p) => p.nombre),
    ['Refresco', 'Globo de helio']);
  assert.deepEqual(D.productos[0], {
    id: 'pr1', cat: 'Bebidas', nombre: 'Agua', precio: 150, iva: 10, stock: 22, minimo: 12, cocina: false,
    proveedor: 'v1', pedir: 48,
  });
  assert.deepEqual(D.productos[6].extras, [{ nombre: 'Nata', precio: 50 }, { nombre: 'Fresas', precio: 80 }, { nombre: 'Sin gluten', precio: 0 }]);
  assert.deepEqual(D.productos[12].componentes[1], ['Zumo de naranja', 'Agua', 'Batido']);

  assert.deepEqual(D.proveedores.map((v) => [v.id, v.nombre, v.contacto === '', v.email === '']), [
    ['v1', 'Bebidas del Turia', false, false],
    ['v2', 'Horno San Vicente', false, true],
    ['v3', 'Fiesta Total (globos y tienda)', true, false],
  ]);
  assert.deepEqual(D.premios.map((p) => [p.puntos, p.nombre]),
    [[100, 'Batido gratis'], [300, '1 hora de juego gratis'], [600, '20 € de descuento en su fiesta']]);

  assert.deepEqual(D.caja, { fondoInicial: 15000, efectivo: 41250, tarjeta: 68900, bizum: 9600, bono: 8700, retiradas: 0 });
  assert.deepEqual(D.ventasHora[0], ['10', 4200]);
  assert.deepEqual(D.ventasHora.at(-1), ['18', 21000]);
  assert.equal(D.ventasHora.reduce((s, [, c]) => s + c, 0), 105200);
});

test('los nombres de los niños coinciden entre familias, pulseras, fiestas y campamentos', () => {
  const D = crearDatos(AHORA);
  const fam = (id) => D.familias.find((x) => x.id === id);

  const porPulsera = Object.fromEntries(D.dentro.map((e) => [e.pulsera, e]));
  for (const e of D.dentro) assert.ok(fam(e.familia).ninos.some((n) => n.n === e.nino), `pulsera ${e.pulsera}`);
  assert.equal(porPulsera[15].nino, fam('f1').ninos[1].n);
  assert.equal(porPulsera[37].nino, fam('f8').ninos[1].n);
  assert.deepEqual(porPulsera[30].consumo, [{ nombre: 'Gofre con chocolate', precio: 380, iva: 10, cantidad: 1 }]);
  assert.deepEqual(porPulsera[22].consumo, []);

  const [c1, c2, c3, c4, c5] = D.fiestas;
  assert.equal(c1.cumpleaneros[0].nombre, fam('f2').ninos[0].n);
  assert.deepEqual(c1.cumpleaneros.map((c) => c.edad), [8, 6]);
  assert.equal(c1.cumple, c1.cumpleaneros.map((c) => c.nombre).join(' y '));
  assert.deepEqual(c1.pagos, [{ en: AHORA - 48 * HORA, metodo: 'online', importe: 5000, quien: 'Reserva web', nota: 'Señal' }]);
  assert.equal(c4.cumple, fam('f1').ninos[0].n);
  assert.equal(c5.cumple, fam('f5').ninos[0].n);
  assert.ok(c2.tutor && c3.tutor && c3.terminada === true && c2.familia === null);
  assert.deepEqual(c1.tareas[2], ['Piñata', false]);
  assert.deepEqual(D.fiestas.map((x) => [x.senal, x.pagado, x.origen]),
    [[5000, 5000, 'web'], [6000, 6000, 'teléfono'], [3000, 12000, 'web'], [6000, 6000, 'web'], [0, 0, 'web']]);
  for (const x of D.fiestas.slice(1)) assert.ok(!('pagos' in x) && !('extras' in x));
  for (const x of D.fiestas) {
    assert.ok(D.salas.some((s) => s.id === x.sala) && D.paquetes.some((p) => p.id === x.paquete), x.id);
  }

  const inscritos = D.campamentos.flatMap((k) => k.inscritos);
  assert.deepEqual(inscritos.map((i) => [i.id, i.familia, i.pagado]),
    [['i1', 'f1', 4500], ['i2', 'f3', 2000], ['i3', 'f6', 0], ['i4', 'f8', 3000]]);
  assert.deepEqual(inscritos[0], {
    id: 'i1', nino: fam('f1').ninos[0].n, edad: 6, tutor: fam('f1').tutor, tel: fam('f1').tel,
    alergia: 'Frutos secos', familia: 'f1',
    pagos: [{ en: AHORA - 6 * 24 * HORA, metodo: 'tarjeta', importe: 4500, quien: modulo.PERSONA_EJEMPLO }],
    pagado: 4500, asistencia: {},
  });
  assert.equal(inscritos[2].nino, fam('f6').ninos[1].n);
  assert.deepEqual(inscritos[2].pagos, []);
});

test('horas y días se cuentan desde el momento de construir los datos', () => {
  const D = crearDatos(AHORA);
  const entrada = Object.fromEntries(D.dentro.map((e) => [e.pulsera, AHORA - e.entrada]));
  assert.equal(entrada[30], 126 * MIN);
  assert.equal(entrada[41], 2 * MIN);
  assert.equal(entrada[14], 112 * MIN);

  // Días de las fiestas sumados en el calendario local, también al cambiar de mes.
  const fin = crearDatos(local(2026, 1, 28, 23));
  assert.deepEqual(fin.fiestas.map((x) => x.dia), ['2026-01-28', '2026-01-28', '2026-01-28', '2026-02-04', '2026-02-10']);
});

test('el taller empieza el lunes de la semana y el campamento de Navidad no se mueve', () => {
  const casos = [
    // [ahora, lunes, lunes + 13, inicio k2, fin k2]
    [local(2026, 12, 13), '2026-12-07', '2026-12-20', '2026-12-22', '2027-01-02'], // domingo
    [local(2026, 12, 7, 0), '2026-12-07', '2026-12-20', '2026-12-22', '2027-01-02'], // lunes a medianoche
    [local(2026, 12, 30), '2026-12-28', '2027-01-10', '2026-12-22', '2027-01-02'], // miércoles
    [local(2027, 1, 1), '2026-12-28', '2027-01-10', '2027-12-22', '2028-01-02'], // año nuevo
    [local(2026, 6, 20), '2026-06-15', '2026-06-28', '2026-12-22', '2027-01-02'], // sábado de verano
  ];
  for (const [ahora, lunes, finK1, iniK2, finK2] of casos) {
    const [k1, k2] = crearDatos(ahora).campamentos;
    assert.deepEqual([k1.inicio, k1.fin, k2.inicio, k2.fin], [lunes, finK1, iniK2, finK2], new Date(ahora).toString());
  }
  const [k1, k2] = crearDatos(AHORA).campamentos;
  assert.deepEqual(k1.dias, [1, 2, 3, 4, 5, 6, 7]);
  assert.deepEqual(k2.dias, [1, 2, 3, 4, 5]);
});

test('el generador es el estándar mínimo de Park y Miller', () => {
  const sorteo = crearGenerador(7);
  assert.deepEqual([sorteo(), sorteo(), sorteo(), sorteo()],
    [117649 / M, 1977326743 / M, 621132276 / M, 452154665 / M]);
  // Comprobación clásica del estándar mínimo: desde 1, el estado 10 000 es 1043618065.
  const desdeUno = crearGenerador(1);
  let x = 0;
  for (let i = 0; i < 10000; i++) x = desdeUno();
  assert.equal(x, 1043618065 / M);
});

test('el mes de ventas sale de los primeros sorteos en su orden', () => {
  const D = crearDatos(AHORA);
  const mes = todoElMes(D);
  // Día 30 atrás: jueves 15 de octubre. n = round(12 × (0,75 + 0,00005…)) = 9.
  const dia30 = medianoche(AHORA, -30);
  const primerDia = mes.filter((v) => v.hora < medianoche(AHORA, -29));
  assert.equal(primerDia.length, 9);
  assert.deepEqual(mes[0], {
    hora: dia30 + Math.round((16 + (1977326743 / M) * 5) * HORA),
    total: 900, // 0,2105… < 0,5: entrada de día laborable
    metodo: 'tarjeta', // 0,289… < 0,55
    modulo: 'Entradas',
    quien: 'Entrada',
    iva: [{ iva: 21, base: 744, cuota: 156 }],
    lineas: [{ n: 'Estancia', c: 1, t: 900, iva: 21 }],
  });

  // Forma de todo el mes: horas de 16 a 21, solo los 30 días anteriores, una fiesta por día de
  // fin de semana a las 19:00, entradas de 900 o 1050 según el día, sin productos de tienda.
  assert.ok(mes.every((v) => v.hora >= medianoche(AHORA, -30) && v.hora < medianoche(AHORA)));
  const findes = new Set();
  for (let d = 30; d >= 1; d--) {
    const dia = new Date(medianoche(AHORA, -d));
    if (dia.getDay() === 0 || dia.getDay() === 6) findes.add(dia.getTime());
  }
  const fiestas = mes.filter((v) => v.modulo === 'Fiestas');
  assert.deepEqual(fiestas.map((v) => v.hora), [...findes].map((m) => m + 19 * HORA));
  assert.ok(fiestas.every((v) => v.total === 22000 && v.metodo === 'tarjeta' && v.iva.length === 0 && v.lineas.length === 0));

  const tienda = new Set(D.productos.filter((p) => p.cat === 'Tienda').map((p) => p.nombre));
  for (const v of mes) {
    const dia = medianoche(v.hora);
    assert.ok(['tarjeta', 'efectivo', 'bizum'].includes(v.metodo));
    if (v.modulo === 'Fiestas') continue;
    assert.ok(v.hora >= dia + 16 * HORA && v.hora <= dia + 21 * HORA);
    assert.equal(v.iva[0].base + v.iva[0].cuota, v.total);
    if (v.modulo === 'Entradas') assert.equal(v.total, findes.has(dia) ? 1050 : 900);
    else {
      const [l] = v.lineas;
      const p = D.productos.find((x) => x.nombre === l.n);
      assert.ok(!tienda.has(l.n) && [1, 2].includes(l.c));
      assert.deepEqual([l.t, l.iva, l.cat], [p.precio * l.c, p.iva, p.cat]);
    }
  }
  const modulos = new Set(mes.map((v) => v.modulo));
  assert.deepEqual([...modulos].sort(), ['Cafetería', 'Entradas', 'Fiestas']);
});

test('historialVentas filtra por el intervalo y repite las mismas cifras el mismo día', () => {
  let ahora = AHORA;
  const D = crearDatos(AHORA, () => ahora);
  const mes = todoElMes(D);

  assert.deepEqual(todoElMes(D), mes);
  assert.notEqual(todoElMes(D)[0], mes[0], 'cada llamada da registros nuevos');

  const casos = [
    ['acaba antes de hace 30 días', medianoche(AHORA, -60), medianoche(AHORA, -30) - 1, []],
    ['en el futuro', AHORA, AHORA + 30 * 24 * HORA, []],
    ['al revés', AHORA, medianoche(AHORA, -30), []],
    ['una semana del medio', medianoche(AHORA, -20), medianoche(AHORA, -13) - 1,
      mes.filter((v) => v.hora >= medianoche(AHORA, -20) && v.hora < medianoche(AHORA, -13))],
    ['justo la hora de una venta', mes[5].hora, mes[5].hora, mes.filter((v) => v.hora === mes[5].hora)],
  ];
  for (const [nombre, desde, hasta, esperado] of casos) {
    assert.deepEqual(D.historialVentas(desde, hasta), esperado, nombre);
  }
  assert.ok(casos[3][3].length > 0 && casos[4][3].includes(mes[5]));

  // Más tarde el mismo día, lo mismo; al día siguiente el mes se corre un día.
  ahora = AHORA + 5 * HORA;
  assert.deepEqual(todoElMes(D), mes);
  ahora = AHORA + 24 * HORA;
  const manana = D.historialVentas(medianoche(AHORA, -40), AHORA + 24 * HORA);
  assert.equal(manana[0].hora - medianoche(manana[0].hora), mes[0].hora - medianoche(mes[0].hora));
  assert.equal(medianoche(manana[0].hora), medianoche(AHORA, -29));
});

test('la parte de cafetería sigue a la lista de productos del momento', () => {
  const D = crearDatos(AHORA);
  const antes = todoElMes(D);
  const entradasYFiestas = (lista) => lista.filter((v) => v.modulo !== 'Cafetería');
  const cafe = (lista) => lista.filter((v) => v.modulo === 'Cafetería');

  // Renombrar cambia solo las líneas de ese producto.
  D.productos.find((p) => p.nombre === 'Zumo de naranja').nombre = 'Zumo natural';
  const renombrado = todoElMes(D);
  assert.equal(renombrado.length, antes.length);
  let cambiadas = 0;
  renombrado.forEach((v, i) => {
    if (antes[i].lineas[0]?.n === 'Zumo de naranja') {
      cambiadas++;
      assert.deepEqual({ ...v, lineas: [{ ...v.lineas[0], n: 'Zumo de naranja' }] }, antes[i]);
    } else assert.deepEqual(v, antes[i]);
  });
  assert.ok(cambiadas > 0);

  // Borrar uno cambia la cafetería y deja igual entradas y fiestas.
  D.productos.splice(D.productos.findIndex((p) => p.nombre === 'Agua'), 1);
  const borrado = todoElMes(D);
  assert.deepEqual(entradasYFiestas(borrado), entradasYFiestas(antes));
  assert.notDeepEqual(cafe(borrado), cafe(renombrado));
  assert.ok(cafe(borrado).every((v) => v.lineas[0].n !== 'Agua'));

  // La lista se rellena en su sitio: un solo producto al 4 % de 13 céntimos.
  // 13 ÷ 1,04 = 12,5 se redondea hacia arriba; 26 ÷ 1,04 = 25 exacto.
  D.productos.splice(0, D.productos.length, { nombre: 'Piruleta', precio: 13, iva: 4 }, { nombre: 'Llavero', cat: 'Tienda', precio: 500, iva: 21 });
  const piruletas = cafe(todoElMes(D));
  assert.equal(piruletas.length, cafe(antes).length);
  for (const v of piruletas) {
    const c = v.lineas[0].c;
    assert.deepEqual(v.lineas, [{ n: 'Piruleta', c, t: 13 * c, iva: 4 }]); // sin categoría, sin `cat`
    assert.deepEqual(v.iva, [c === 1 ? { iva: 4, base: 13, cuota: 0 } : { iva: 4, base: 25, cuota: 1 }]);
  }

  // Sin IVA en el producto cuenta el 10 %; sin productos de cafetería no hay ventas de barra.
  D.productos.splice(0, D.productos.length, { nombre: 'Bizcocho', cat: 'Comida', precio: 110 });
  assert.ok(cafe(todoElMes(D)).every((v) => v.iva[0].iva === 10 && v.iva[0].base === v.total * 10 / 11));
  D.productos.splice(0, D.productos.length);
  const sinCafe = todoElMes(D);
  assert.deepEqual(sinCafe, entradasYFiestas(antes));
});

test('el catálogo de un parque nuevo', () => {
  assert.deepEqual(CATALOGO_NUEVO, {
    salas: [{ id: 's1', nombre: 'Sala de fiestas', color: '#ff5b3d', capacidad: 20 }],
    paquetes: [
      { id: 'p1', nombre: 'Básico', precio: 1200, incluye: '2 h de juego · merienda' },
      { id: 'p2', nombre: 'Completo', precio: 1600, incluye: '2 h · merienda · animador · tarta' },
    ],
    mesas: 6,
    premios: crearDatos(AHORA).premios,
  });
  assert.ok(!('proveedores' in CATALOGO_NUEVO));
  // Sus premios no son la lista viva del ejemplo: vaciar esta no toca el catálogo nuevo.
  assert.notEqual(CATALOGO_NUEVO.premios, modulo.premios);
});
