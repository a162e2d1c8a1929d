// Datos del parque de ejemplo «Isla Cosmos» y catálogo inicial de un parque nuevo.
//
// Todo se construye una sola vez, al cargar el módulo: las horas de entrada de los niños, los
// días de las fiestas y las fechas de los campamentos se cuentan desde ese momento. Las listas
// que exporta este módulo son las listas vivas del catálogo: la página vacía y rellena su
// contenido, nunca las sustituye, y `historialVentas` lee siempre la lista de productos actual.
//
// Es JavaScript sin DOM ni núcleo wasm, para que la página y las pruebas de Node lo importen
// tal cual. Todo el dinero va en céntimos enteros.
//
// `crearDatos(ahoraMs, reloj)` construye un juego de datos completo en un instante dado; el
// módulo lo usa con `Date.now()` y las pruebas con un reloj fijo.

const MINUTO = 60_000;
const HORA = 3_600_000;

// Nombre de pila de la dueña del parque de ejemplo («Turno de …»). La página lo añade al
// parque al copiar el ejemplo; aquí firma también los cobros de los campamentos.
export const PERSONA_EJEMPLO = 'Marta';

// ---------------------------------------------------------------------------------------------
// Fechas locales

function dos(n) {
  return String(n).padStart(2, '0');
}

// Día local AAAA-MM-DD de un objeto Date.
function diaLocal(fecha) {
  return `${fecha.getFullYear()}-${dos(fecha.getMonth() + 1)}-${dos(fecha.getDate())}`;
}

// Medianoche local del día de `ms` movida `dias` días de calendario (negativos hacia atrás).
// Se construye con año, mes y día para que los cambios de hora no desplacen el día.
function medianoche(ms, dias = 0) {
  const f = new Date(ms);
  return new Date(f.getFullYear(), f.getMonth(), f.getDate() + dias);
}

// ---------------------------------------------------------------------------------------------
// Dinero

// Base imponible de un importe con IVA incluido: importe ÷ (1 + tipo/100), redondeada al
// céntimo con las mitades hacia arriba. En enteros para no arrastrar errores de coma flotante.
function baseSinIva(total, tipo) {
  const divisor = 100 + tipo;
  return Math.floor((200 * total + divisor) / (2 * divisor));
}

// ---------------------------------------------------------------------------------------------
// Generador de Park y Miller («estándar mínimo»): estado × 16807 mod 2³¹−1. El producto cabe
// de sobra en los 53 bits exactos de un número de JavaScript (estado < 2³¹, 16807 < 2¹⁵).

const PM_MODULO = 2147483647;
const PM_MULTIPLICADOR = 16807;

export function crearGenerador(semilla = 7) {
  let estado = semilla;
  return function sorteo() {
    estado = (estado * PM_MULTIPLICADOR) % PM_MODULO;
    return estado / PM_MODULO;
  };
}

// ---------------------------------------------------------------------------------------------
// Tablas fijas del ejemplo

function tarifasEjemplo() {
  return {
    laborable: {
      nombre: 'Tarde de diario',
      cortesia: 5,
      minimo: 500,
      tramos: [
        { hasta: 60, precio: 550 },
        { hasta: 120, precio: 900 },
      ],
      extraCada: 30,
      extraPrecio: 250,
    },
    finde: {
      nombre: 'Fin de semana',
      cortesia: 5,
      minimo: 600,
      tramos: [
        { hasta: 60, precio: 650 },
        { hasta: 120, precio: 1050 },
      ],
      extraCada: 30,
      extraPrecio: 300,
    },
  };
}

function familiasEjemplo() {
  return [
    {
      id: 'f1',
      tutor: 'Laura Martínez Soler',
      tel: '612 345 781',
      ninos: [
        { n: 'Lucía', edad: 6, alergia: 'Frutos secos', cumple: '2026-11-22' },
        { n: 'Mateo', edad: 3 },
      ],
      autorizados: ['Javier (padre)', 'Carmen (abuela)'],
      fotos: false,
      puntos: 340,
      visitas: 18,
      ultima: 'hace 3 días',
      bonoMin: 120,
    },
    {
      id: 'f2',
      tutor: 'Sergio Navarro Gil',
      tel: '634 218 905',
      ninos: [{ n: 'Hugo', edad: 7, cumple: '2026-11-15' }],
      autorizados: ['Elena (madre)'],
      fotos: true,
      puntos: 120,
      visitas: 6,
      ultima: 'hoy',
      bonoMin: 0,
    },
    {
      id: 'f3',
      tutor: 'Raquel Ibáñez Ferrer',
      tel: '655 901 342',
      ninos: [
        { n: 'Martina', edad: 5 },
        { n: 'Carla', edad: 5 },
      ],
      autorizados: ['Óscar (padre)'],
      fotos: true,
      puntos: 610,
      visitas: 31,
      ultima: 'hoy',
      bonoMin: 300,
      bonoEntradas: 8,
    },
    {
      id: 'f4',
      tutor: 'David Romero Vidal',
      tel: '622 457 130',
      ninos: [{ n: 'Daniel', edad: 8, alergia: 'Gluten' }],
      autorizados: [],
      fotos: false,
      puntos: 45,
      visitas: 2,
      ultima: 'hoy',
      bonoMin: 0,
    },
    {
      id: 'f5',
      tutor: 'Cristina Moreno Pastor',
      tel: '648 330 217',
      ninos: [{ n: 'Leo', edad: 4, cumple: '2026-11-29' }],
      autorizados: ['Andrés (padre)'],
      fotos: true,
      puntos: 210,
      visitas: 12,
      ultima: 'hoy',
      bonoMin: 60,
      bonoDias: 3,
    },
    {
      id: 'f6',
      tutor: 'Alberto Sanz Llorens',
      tel: '671 204 588',
      ninos: [
        { n: 'Nora', edad: 6 },
        { n: 'Pablo', edad: 9 },
      ],
      autorizados: ['Rubén (tío)'],
      fotos: true,
      puntos: 90,
      visitas: 4,
      ultima: 'hace 2 semanas',
      bonoMin: 0,
    },
    {
      id: 'f7',
      tutor: 'Nuria Castillo Peris',
      tel: '690 115 263',
      ninos: [{ n: 'Bruno', edad: 2, alergia: 'Lactosa' }],
      autorizados: [],
      fotos: false,
      puntos: 15,
      visitas: 1,
      ultima: 'hoy',
      bonoMin: 0,
    },
    {
      id: 'f8',
      tutor: 'Jorge Giménez Roig',
      tel: '617 882 049',
      ninos: [
        { n: 'Valeria', edad: 7, cumple: '2026-12-03' },
        { n: 'Álex', edad: 4 },
      ],
      autorizados: ['Silvia (madre)'],
      fotos: true,
      puntos: 480,
      visitas: 25,
      ultima: 'hoy',
      bonoMin: 180,
    },
  ];
}

function salasEjemplo() {
  return [
    { id: 's1', nombre: 'Sala Órbita', color: '#ff5b3d', capacidad: 25 },
    { id: 's2', nombre: 'Sala Nebulosa', color: '#9fb3ff', capacidad: 18 },
    { id: 's3', nombre: 'Zona Luna', color: '#7fd1a1', capacidad: 12 },
  ];
}

// p4 y p5 comparten el grupo «cumple»: una fiesta pasa de una a otra según sus niños.
function paquetesEjemplo() {
  return [
    { id: 'p1', nombre: 'Despegue', precio: 1200, incluye: '2 h de juego · merienda · invitaciones digitales' },
    { id: 'p2', nombre: 'Órbita', precio: 1500, incluye: '2 h · merienda · animador · piñata' },
    { id: 'p3', nombre: 'Galaxia', precio: 1900, incluye: '2,5 h · merienda premium · animador · tarta · fotos' },
    {
      id: 'p4',
      nombre: 'Mínimo 10 niños',
      precio: 0,
      fijo: 11000,
      hasta: 10,
      grupo: 'cumple',
      incluye: '2 h · merienda · hasta 10 niños',
    },
    {
      id: 'p5',
      nombre: 'Estándar',
      precio: 1090,
      desde: 11,
      grupo: 'cumple',
      semi: 500,
      incluye: '2 h · merienda · desde 11 niños',
    },
  ];
}

// Cada producto toma IVA 10, sin control de stock, mínimo 0 y cocina solo si es «Comida»;
// sus propios campos mandan sobre esos valores.
function productosEjemplo() {
  const tabla = [
    ['Bebidas', 'Agua', 150, { stock: 22, minimo: 12, proveedor: 'v1', pedir: 48 }],
    ['Bebidas', 'Zumo de naranja', 250, { stock: 14, minimo: 6, proveedor: 'v1', pedir: 24 }],
    ['Bebidas', 'Batido', 320],
    ['Bebidas', 'Café', 140],
    ['Bebidas', 'Café con leche', 170],
    ['Bebidas', 'Refresco', 230, { stock: 9, minimo: 10, proveedor: 'v1', pedir: 24 }],
    [
      'Comida',
      'Gofre con chocolate',
      380,
      {
        extras: [
          { nombre: 'Nata', precio: 50 },
          { nombre: 'Fresas', precio: 80 },
          { nombre: 'Sin gluten', precio: 0 },
        ],
      },
    ],
    ['Comida', 'Sándwich mixto', 350],
    ['Comida', 'Palomitas', 200],
    ['Comida', 'Croissant', 180, { stock: 8, minimo: 4, proveedor: 'v2', pedir: 12 }],
    ['Comida', 'Fruta troceada', 260],
    ['Comida', 'Tostada', 220],
    [
      'Menús',
      'Menú infantil',
      590,
      {
        componentes: [
          ['Sándwich mixto', 'Tostada'],
          ['Zumo de naranja', 'Agua', 'Batido'],
          ['Fruta troceada', 'Palomitas'],
        ],
      },
    ],
    ['Tienda', 'Calcetines antideslizantes', 300, { iva: 21, stock: 31, minimo: 10, proveedor: 'v3', pedir: 50 }],
    ['Tienda', 'Globo de helio', 450, { iva: 21, stock: 4, minimo: 5, proveedor: 'v3', pedir: 20 }],
    ['Tienda', 'Bono 10 h', 6000, { iva: 21 }],
  ];
  return tabla.map(([cat, nombre, precio, propios = {}], i) => ({
    id: `pr${i + 1}`,
    cat,
    nombre,
    precio,
    iva: 10,
    stock: null,
    minimo: 0,
    cocina: cat === 'Comida',
    ...propios,
  }));
}

function proveedoresEjemplo() {
  return [
    { id: 'v1', nombre: 'Bebidas del Turia', contacto: 'Vicente', tel: '646 512 873', email: 'pedidos@bebidasdelturia.example' },
    { id: 'v2', nombre: 'Horno San Vicente', contacto: 'Amparo', tel: '633 708 214', email: '' },
    { id: 'v3', nombre: 'Fiesta Total (globos y tienda)', contacto: '', tel: '687 159 402', email: 'tienda@fiestatotal.example' },
  ];
}

function premiosEjemplo() {
  return [
    { nombre: 'Batido gratis', puntos: 100 },
    { nombre: '1 hora de juego gratis', puntos: 300 },
    { nombre: '20 € de descuento en su fiesta', puntos: 600 },
  ];
}

// ---------------------------------------------------------------------------------------------
// Lo que depende del momento de arranque

// Niño de una familia por su posición (0 el primero).
function ninoDe(familias, id, posicion) {
  return familias.find((f) => f.id === id).ninos[posicion];
}

// Niños dentro: la hora de entrada se cuenta hacia atrás desde el arranque.
function dentroEjemplo(familias, ahora) {
  const tabla = [
    [14, 'f1', 0, 112, ['Zumo de naranja', 250]],
    [15, 'f1', 1, 112],
    [21, 'f3', 0, 58, ['Agua', 150]],
    [22, 'f3', 1, 58],
    [27, 'f4', 0, 31],
    [30, 'f5', 0, 126, ['Gofre con chocolate', 380]],
    [33, 'f7', 0, 9],
    [36, 'f8', 0, 74],
    [37, 'f8', 1, 74, ['Batido', 320]],
    [41, 'f2', 0, 2],
  ];
  return tabla.map(([pulsera, familia, posicion, minutos, linea]) => ({
    pulsera,
    familia,
    nino: ninoDe(familias, familia, posicion).n,
    entrada: ahora - minutos * MINUTO,
    consumo: linea ? [{ nombre: linea[0], precio: linea[1], iva: 10, cantidad: 1 }] : [],
  }));
}

function fiestasEjemplo(familias, ahora) {
  const dia = (dias) => diaLocal(medianoche(ahora, dias));

  const hugo = ninoDe(familias, 'f2', 0).n;
  const cumpleaneros = [
    { nombre: hugo, edad: 8 },
    { nombre: 'Alba', edad: 6 },
  ];

  return [
    {
      id: 'c1',
      cumpleaneros,
      cumple: cumpleaneros.map((c) => c.nombre).join(' y '),
      edad: 8,
      dia: dia(0),
      inicio: '17:00',
      fin: '19:00',
      sala: 's1',
      paquete: 'p2',
      ninos: 18,
      confirmados: 15,
      familia: 'f2',
      alergias: ['Frutos secos (2 invitados)'],
      bar: '18 zumos · tarta a las 18:15 · 2 menús sin gluten',
      tarta: 'Chocolate · 8 velas',
      tareas: [
        ['Decoración espacial', true],
        ['Tarta en cámara', true],
        ['Piñata', false],
        ['Animador confirmado', true],
      ],
      senal: 5000,
      pagado: 5000,
      pagos: [{ en: ahora - 2 * 24 * HORA, metodo: 'online', importe: 5000, quien: 'Reserva web', nota: 'Señal' }],
      origen: 'web',
    },
    {
      id: 'c2',
      cumple: 'Olivia',
      edad: 5,
      dia: dia(0),
      inicio: '17:30',
      fin: '20:00',
      sala: 's2',
      paquete: 'p3',
      ninos: 14,
      confirmados: 14,
      familia: null,
      tutor: 'Beatriz Lozano Martí',
      tel: '663 472 918',
      alergias: [],
      bar: 'Batidos para 14 · tarta de fresa a las 19:00',
      tarta: 'Fresa · unicornio',
      tareas: [['Decoración', true], ['Tarta', false], ['Fotógrafo', true]],
      senal: 6000,
      pagado: 6000,
      origen: 'teléfono',
    },
    {
      id: 'c3',
      cumple: 'Marcos',
      edad: 4,
      dia: dia(0),
      inicio: '11:00',
      fin: '13:00',
      sala: 's3',
      paquete: 'p1',
      ninos: 10,
      confirmados: 9,
      familia: null,
      tutor: 'Miguel Ángel Serrano',
      tel: '629 840 357',
      alergias: ['Gluten (1 invitado)'],
      tarta: 'Galletas',
      tareas: [['Todo listo', true]],
      senal: 3000,
      pagado: 12000,
      origen: 'web',
      terminada: true,
    },
    {
      id: 'c4',
      cumple: ninoDe(familias, 'f1', 0).n,
      edad: 7,
      dia: dia(7),
      inicio: '17:00',
      fin: '19:00',
      sala: 's1',
      paquete: 'p3',
      ninos: 20,
      confirmados: 11,
      familia: 'f1',
      alergias: ['Frutos secos (la cumpleañera)'],
      tarta: 'Sin frutos secos · galaxia',
      tareas: [['Invitaciones enviadas', true], ['Tarta pedida', false]],
      senal: 6000,
      pagado: 6000,
      origen: 'web',
    },
    {
      id: 'c5',
      cumple: ninoDe(familias, 'f5', 0).n,
      edad: 5,
      dia: dia(13),
      inicio: '12:00',
      fin: '14:00',
      sala: 's2',
      paquete: 'p2',
      ninos: 12,
      confirmados: 4,
      familia: 'f5',
      alergias: [],
      tarta: 'Por decidir',
      tareas: [['Pedir señal', false]],
      senal: 0,
      pagado: 0,
      origen: 'web',
    },
  ];
}

function campamentosEjemplo(familias, ahora) {
  const hoy = new Date(ahora);
  const lunes = medianoche(ahora, -((hoy.getDay() + 6) % 7));
  const lunesMs = lunes.getTime();
  const anio = hoy.getFullYear();

  // Una inscripción copia del niño y de su familia lo que la ficha necesita sin buscarla.
  const inscrito = (id, familia, posicion, pagos) => {
    const fam = familias.find((f) => f.id === familia);
    const nino = fam.ninos[posicion];
    return {
      id,
      nino: nino.n,
      edad: nino.edad,
      tutor: fam.tutor,
      tel: fam.tel,
      alergia: nino.alergia ?? '',
      familia,
      pagos: pagos.map(([dias, metodo, importe]) => ({
        en: ahora - dias * 24 * HORA,
        metodo,
        importe,
        quien: PERSONA_EJEMPLO,
      })),
      pagado: pagos.reduce((suma, [, , importe]) => suma + importe, 0),
      asistencia: {},
    };
  };

  return [
    {
      id: 'k1',
      nombre: 'Taller de ciencia loca',
      tipo: 'taller',
      inicio: diaLocal(lunes),
      fin: diaLocal(medianoche(lunesMs, 13)),
      dias: [1, 2, 3, 4, 5, 6, 7],
      horario: '17:30 – 19:00',
      precio: 4500,
      plazas: 12,
      inscritos: [
        inscrito('i1', 'f1', 0, [[6, 'tarjeta', 4500]]),
        inscrito('i2', 'f3', 0, [[5, 'bizum', 2000]]),
        inscrito('i3', 'f6', 1, []),
      ],
    },
    {
      id: 'k2',
      nombre: 'Campamento de Navidad',
      tipo: 'campamento',
      inicio: `${anio}-12-22`,
      fin: `${anio + 1}-01-02`,
      dias: [1, 2, 3, 4, 5],
      horario: '9:00 – 14:00',
      precio: 9500,
      plazas: 25,
      inscritos: [inscrito('i4', 'f8', 0, [[2, 'efectivo', 3000]])],
    },
  ];
}

// ---------------------------------------------------------------------------------------------
// Mes de ventas inventado para los informes del ejemplo

// Genera los 30 días anteriores a `hoy` (medianoche local). Siempre con la misma semilla, así
// que el mismo día da siempre las mismas cifras. Los sorteos se toman en un orden fijo; cambiar
// ese orden cambia todo el mes.
function generarMes(hoyMs, productos) {
  const sorteo = crearGenerador(7);
  const cafe = productos.filter((p) => p.cat !== 'Tienda');
  const ventas = [];

  for (let d = 30; d >= 1; d--) {
    const dia = medianoche(hoyMs, -d);
    const inicio = dia.getTime();
    const finde = dia.getDay() === 0 || dia.getDay() === 6;

    const n = Math.round((finde ? 26 : 12) * (0.75 + sorteo() * 0.5));
    for (let i = 0; i < n; i++) {
      const hora = inicio + Math.round((16 + sorteo() * 5) * HORA);
      const metodo = sorteo() < 0.55 ? 'tarjeta' : sorteo() < 0.75 ? 'efectivo' : 'bizum';

      if (sorteo() < 0.5) {
        const t = finde ? 1050 : 900;
        const base = baseSinIva(t, 21);
        ventas.push({
          hora,
          total: t,
          metodo,
          modulo: 'Entradas',
          quien: 'Entrada',
          iva: [{ iva: 21, base, cuota: t - base }],
          lineas: [{ n: 'Estancia', c: 1, t, iva: 21 }],
        });
        continue;
      }

      // Los dos sorteos se toman aunque no quede ningún producto de cafetería, para que vaciar
      // la carta cambie solo las ventas de cafetería y no el resto del mes.
      const producto = cafe[Math.floor(sorteo() * cafe.length)];
      const c = 1 + Math.floor(sorteo() * 2);
      if (!producto) continue;

      const t = (Math.round(Number(producto.precio)) || 0) * c;
      const tipo = producto.iva == null ? 10 : Number(producto.iva);
      const base = baseSinIva(t, tipo);
      const linea = { n: producto.nombre, c, t, iva: tipo };
      if (producto.cat != null && producto.cat !== '') linea.cat = producto.cat;
      ventas.push({
        hora,
        total: t,
        metodo,
        modulo: 'Cafetería',
        quien: 'Barra',
        iva: [{ iva: tipo, base, cuota: t - base }],
        lineas: [linea],
      });
    }

    if (finde) {
      ventas.push({
        hora: inicio + 19 * HORA,
        total: 22000,
        metodo: 'tarjeta',
        modulo: 'Fiestas',
        quien: 'Fiesta',
        iva: [],
        lineas: [],
      });
    }
  }
  return ventas;
}

// ---------------------------------------------------------------------------------------------
// Juego de datos completo

// `ahoraMs` es el arranque, del que salen las horas y los días del ejemplo. `reloj` da el
// momento de cada llamada a `historialVentas`, que toma «hoy» al llamarla (por defecto, el
// mismo instante del arranque).
export function crearDatos(ahoraMs = Date.now(), reloj = () => ahoraMs) {
  const familias = familiasEjemplo();
  const productos = productosEjemplo();

  return {
    parque: { nombre: 'Isla Cosmos', ciudad: 'Valencia', aforo: 60, slug: 'isla-cosmos' },
    tarifas: tarifasEjemplo(),
    familias,
    dentro: dentroEjemplo(familias, ahoraMs),
    salas: salasEjemplo(),
    paquetes: paquetesEjemplo(),
    fiestas: fiestasEjemplo(familias, ahoraMs),
    campamentos: campamentosEjemplo(familias, ahoraMs),
    productos,
    proveedores: proveedoresEjemplo(),
    mesas: 8,
    premios: premiosEjemplo(),
    caja: { fondoInicial: 15000, efectivo: 41250, tarjeta: 68900, bizum: 9600, bono: 8700, retiradas: 0 },
    ventasHora: [
      ['10', 4200],
      ['11', 9800],
      ['12', 12600],
      ['13', 7400],
      ['14', 3100],
      ['15', 6900],
      ['16', 15800],
      ['17', 24400],
      ['18', 21000],
    ],
    // Ventas inventadas con `hora` entre `desde` y `hasta` (ms, ambos incluidos). Lee la lista
    // de productos del momento: renombrar o borrar un producto cambia la parte de cafetería.
    historialVentas(desde, hasta) {
      const ini = Number(desde);
      const fin = Number(hasta);
      const hoy = medianoche(reloj()).getTime();
      return generarMes(hoy, productos).filter((v) => v.hora >= ini && v.hora <= fin);
    },
  };
}

// Catálogo con el que empieza un parque real. No lleva proveedores: al aplicarlo, la lista de
// proveedores que ya hay se queda como está.
export const CATALOGO_NUEVO = {
  salas: [{ id: 's1', nombre: 'Sala de fiestas', color: '#ff5b3d', capacidad: 20 }],
  paquetes: [
    { id: 'p1', nombre: 'Básico', precio: 1200, incluye: '2 h de juego · merienda' },
    { id: 'p2', nombre: 'Completo', precio: 1600, incluye: '2 h · merienda · animador · tarta' },
  ],
  mesas: 6,
  premios: premiosEjemplo(),
};

// El catálogo del programa, construido al cargar el módulo.
const D = crearDatos(Date.now(), Date.now);

export const {
  parque,
  tarifas,
  familias,
  dentro,
  salas,
  paquetes,
  fiestas,
  campamentos,
  productos,
  proveedores,
  mesas,
  premios,
  ventasHora,
  caja,
} = D;

export function historialVentas(desde, hasta) {
  return D.historialVentas(desde, hasta);
}
