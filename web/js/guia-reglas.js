// The rules of the guided tour and of the error reports, with no page behind them: the steps,
// where the tour's frame and box go, which page errors are browser noise, and the list and the
// once-per-run reporting of errors. guia.js, soporte.js and errores.js paint and send; Node tests
// check these as they are.

// The tour's steps, in order. `ruta` is the screen shown during the step; `objetivo` the part
// lit up (the first element matching it); `estrecho` the text on screens up to 760 px wide.
export const PASOS = [
  {
    titulo: 'Bienvenida a Quelmo Saltimbo',
    texto: 'Te enseño cómo funciona en un minuto. Puedes salir cuando quieras y volver a verla con «? Guía» (abajo a la izquierda) o en Ajustes → Ver la guía.',
  },
  {
    ruta: 'hoy', objetivo: '#menu', titulo: 'El menú',
    texto: 'Cada sección tiene su tecla: F1 Hoy, F2 Entradas, F3 Fiestas, F4 Cafetería, F9 Cocina… Sin ratón se va más rápido.',
    estrecho: 'Abajo tienes todas las secciones: desliza la barra para ver Caja, Tu web y Ajustes.',
  },
  {
    ruta: 'hoy', objetivo: '.hoy-cifras', titulo: 'Hoy, de un vistazo',
    texto: 'Cuántos niños hay dentro, lo que llevas en caja, las fiestas del día y las reservas que llegan de tu web.',
  },
  {
    ruta: 'entradas', objetivo: '#form-entrada', titulo: 'Dar entrada en 3 teclas',
    texto: 'Escribe el teléfono o el nombre, Enter para elegir la familia y Enter para dar entrada. ¿Familia nueva? Su ficha en 20 segundos.',
  },
  {
    ruta: 'entradas', objetivo: '.pulseras, .pulseras-vacio', titulo: 'Pulseras vivas',
    texto: 'Cada niño lleva su reloj. Se pone ámbar cuando va a subir de precio y roja en tiempo extra. Tócala, o pasa su ticket por el lector, para cobrar la salida.',
  },
  {
    ruta: 'fiestas', objetivo: '.fi-cuerpo', titulo: 'Fiestas',
    texto: 'Por día o por semana, con colores: verde pagada, ámbar con señal, rojo sin señal. La ficha va en el orden en que lo preguntas, la tarifa sale sola con los niños y cada pago a cuenta queda apuntado.',
  },
  {
    ruta: 'cafeteria', objetivo: '.tpv-productos', titulo: 'Cafetería',
    texto: 'Toca productos o pulsa 1–9. Cóbralo en barra (efectivo con cambio, tarjeta, Bizum o mixto) o apúntalo a una pulsera, una mesa o una fiesta. El stock se descuenta solo.',
  },
  {
    ruta: 'cocina', objetivo: '.co-columnas', titulo: 'Cocina',
    texto: 'Lo de comer que se pide sale aquí al momento. Ábrelo en la tablet o el ordenador de la cocina con la misma cuenta.',
  },
  {
    ruta: 'caja', objetivo: '.caja-rejilla', titulo: 'Caja',
    texto: 'Cómo te han pagado, cierre de caja con descuadre al céntimo, informe impreso y todo el día en Excel.',
  },
  {
    ruta: 'ajustes', objetivo: '.ajustes-rejilla > :last-child', titulo: 'Ajustes',
    texto: 'Tus precios por tiempo, salas y paquetes, tu equipo con su PIN, la impresora y los cobros online con Stripe.',
  },
  {
    ruta: 'hoy', objetivo: '.cabeza .buscar', titulo: 'Busca lo que sea',
    texto: 'Ctrl K (o ⌘K en el Mac): un niño, una familia, una pulsera o una acción. ¡Listo, ya puedes abrir el parque!',
    estrecho: 'Toca aquí para buscar un niño, una familia, una pulsera o una acción. ¡Listo, ya puedes abrir el parque!',
  },
];

// Up to this width a screen is narrow: the steps that have one show their narrow text.
export const ANCHO_ESTRECHO = 760;
export const ANCHO_CAJA = 360;
const MARGEN = 8;

export function textoPaso(paso, ancho) {
  return ancho <= ANCHO_ESTRECHO && paso.estrecho ? paso.estrecho : paso.texto;
}

const entre = (v, min, max) => Math.max(min, Math.min(max, v));

// Where the frame around the lit-up part (`caja`: its left, top, width and height, or null) and
// the tour's box go in a window `ancho` × `alto`, the box being `altoCaja` high (260 until it is
// known). The box prefers the frame's right, then below it, then above it, and else sits centred
// at the bottom. `caja` null or of no width: no frame and the box centred.
export function colocar(caja, ancho, alto, altoCaja = 260) {
  const h = altoCaja > 0 ? altoCaja : 260;
  if (!caja || !(caja.width > 0)) {
    return {
      marco: { x: ancho / 2, y: alto / 2, ancho: 0, alto: 0 },
      caja: { x: Math.max(0, (ancho - ANCHO_CAJA) / 2), y: Math.max(0, (alto - h) / 2), centrada: true },
      lado: 'centro',
    };
  }
  const x = Math.max(4, caja.left - MARGEN);
  const y = Math.max(4, caja.top - MARGEN);
  const marco = {
    x, y,
    ancho: Math.min(ancho - x - 4, caja.width + 2 * MARGEN),
    alto: Math.min(alto - y - 4, caja.height + 2 * MARGEN),
  };
  const izquierdaAlineada = entre(x, 16, ancho - ANCHO_CAJA - 16);
  if (x + marco.ancho + ANCHO_CAJA + 24 < ancho) {
    return { marco, caja: { x: x + marco.ancho + 16, y: entre(y, 16, alto - h - 16) }, lado: 'derecha' };
  }
  if (y + marco.alto + h + 24 < alto) {
    return { marco, caja: { x: izquierdaAlineada, y: y + marco.alto + 16 }, lado: 'debajo' };
  }
  if (y - h - 24 > 0) {
    return { marco, caja: { x: izquierdaAlineada, y: y - h - 16 }, lado: 'encima' };
  }
  return { marco, caja: { x: Math.max(0, (ancho - ANCHO_CAJA) / 2), y: alto - h - 24 }, lado: 'abajo' };
}

// ---------------------------------------------------------------------------------------------
// Errors

export const MAX_MENSAJE = 300;
export const MAX_PILA = 1500;
export const MAX_LISTA = 20;
export const MAX_INFORMES = 15;

// What the browser itself throws at pages (resizing loops, extensions, scripts of other origins
// it won't describe): nothing the program can mend, so never noted.
export function esRuido(mensaje, donde = '') {
  const m = String(mensaje ?? '');
  if (!m.trim()) return true;
  const con = `${m} ${donde ?? ''}`.toLowerCase();
  if (con.includes('resizeobserver loop') || con.includes('extension')) return true;
  return /script error\.?$/i.test(m.trim());
}

// The place of an uncaught error: the file's last path segment, its line and column.
export function lugarDeError(archivo, linea, columna) {
  const nombre = String(archivo ?? '').split(/[?#]/)[0].split('/').filter(Boolean).pop() ?? '';
  return `${nombre}:${Number(linea) || 0}:${Number(columna) || 0}`;
}

// The run's error list and its reports. `anotar` keeps the last 20 errors and answers the report
// to send, or null: noise, an error already reported in this run, or past 15 reports.
export function registroErrores(ahora = () => Date.now()) {
  const lista = [];
  const informados = new Set();
  return {
    lista,
    anotar(mensaje, donde, pila) {
      const m = String(mensaje ?? '').slice(0, MAX_MENSAJE);
      const lugar = String(donde ?? '');
      if (esRuido(m, lugar)) return null;
      lista.push({ mensaje: m, donde: lugar, en: ahora() });
      if (lista.length > MAX_LISTA) lista.splice(0, lista.length - MAX_LISTA);
      const clave = `${m}|${lugar}`;
      if (informados.has(clave) || informados.size >= MAX_INFORMES) return null;
      informados.add(clave);
      return { mensaje: m, donde: lugar, pila: String(pila ?? '').slice(0, MAX_PILA) };
    },
  };
}
