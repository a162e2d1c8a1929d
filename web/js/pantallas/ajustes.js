// Ajustes (F8): the settings, the layout of two columns of cards. Left, what the park sells and
// how: the rates with their simulator (ajustes-tarifas.js), the park's data, the party rooms and
// packages, the prizes (ajustes-catalogo.js). Right, how it runs: the import from another
// program, online payments (cobros.js), the staff card, the devices at the desk with their test
// buttons, the notice switches and the card "Dónde se usa", which is where example mode is left
// for an account or started afresh.
import { cabeza, esc } from '../util.js';
import { icono } from '../iconos.js';
import { sesion, E } from '../estado.js';
import { repintar } from '../vista.js';
import { enEscritorio, DIRECCION_WEB } from '../plataforma.js';
import { tarjetaEquipo } from './equipo.js';
import { tarjetaCobros } from './cobros.js';
import { tarjetaImportar } from './importar.js';
import { tarjetaTarifas, tarjetaSimulador } from './ajustes-tarifas.js';
import { tarjetaParque, tarjetaSalas, tarjetaPremios } from './ajustes-catalogo.js';


const pastilla = (clase, texto) => `<span class="pastilla ${clase}">${esc(texto)}</span>`;

function fila(ico, titulo, texto, derecha) {
  return `<div class="fila-lista">
  <span class="fila-icono">${icono(ico, 20)}</span>
  <div class="fila-textos"><b>${esc(titulo)}</b><small>${esc(texto)}</small></div>
  <div class="fila-derecha">${derecha}</div>
</div>`;
}

const probar = accion => `<button type="button" class="boton linea" data-accion="${accion}">Probar</button>`;

export function aparatos() {
  const filas = [
    fila('impresora', 'Impresora de tickets', 'La del ordenador: térmica de 80 mm (Epson, Star, Xprinter…) o cualquier otra', probar('imprimir-prueba')),
    fila('cajon', 'Cajón portamonedas', 'Conectado a la impresora: en su controlador activa «abrir cajón al imprimir»', probar('abrir-cajon')),
    fila('lector', 'Lector de códigos', 'Lee el ticket de entrada y abre la salida de ese niño. Se enchufa por USB y ya está', pastilla('bien', 'Listo')),
    fila('tarjeta', 'Datáfono', 'El de tu banco: cobras en él y aquí eliges «Tarjeta» (o «Mixto»)', ''),
  ];
  return `<section class="tarjeta" data-tarjeta="aparatos">
  <h3 class="tarjeta-titulo">Aparatos</h3>
  <div class="lista-filas">${filas.join('')}</div>
</section>`;
}

// The switches of `E.ajustes`: key, label, explanation. An absent key reads as off.
export const AVISOS = [
  ['wa5', 'Avisar antes de subir el precio', 'Sale en Hoy con el botón de WhatsApp para la familia'],
  ['recordatorio', 'Fiestas con pago pendiente', 'En Hoy, las de los próximos 2 días con lo que falta'],
  ['imprimirAuto', 'Imprimir el ticket al cobrar', 'Si no, se imprime con el botón Imprimir'],
  ['imprimirEntrada', 'Imprimir ticket de entrada', 'Con el número y el código de barras de la pulsera'],
  ['inicioMostrador', 'Empezar en el mostrador', 'La pantalla táctil de recepción al abrir el programa'],
];

export function avisos() {
  const filas = AVISOS.map(([k, titulo, texto]) => {
    const on = E.ajustes?.[k] === true;
    return `<div class="interruptor-fila" data-ajuste="${k}">
    <span class="interruptor-textos"><b>${esc(titulo)}</b><small>${esc(texto)}</small></span>
    <button type="button" class="interruptor" role="switch" aria-label="${esc(titulo)}" aria-checked="${on}" data-accion="ajuste" data-k="${k}"></button>
  </div>`;
  });
  return `<section class="tarjeta" data-tarjeta="avisos">
  <h3 class="tarjeta-titulo">Avisos</h3>
  <div class="lista-interruptores">${filas.join('')}</div>
</section>`;
}

export const acciones = {
  // Flips one switch; the dispatcher saves (in cloud mode the switches travel merged).
  ajuste: d => {
    if (!AVISOS.some(([k]) => k === d.k)) return;
    E.ajustes = { ...E.ajustes, [d.k]: E.ajustes?.[d.k] !== true };
    repintar();
  },
};

export function dondeSeUsa() {
  const filas = [
    fila('ordenador', 'Programa de Windows y Mac', 'En el ordenador de la caja · funciona sin internet',
      enEscritorio ? pastilla('bien', 'Estás aquí') : pastilla('gris', 'Descargable')),
    fila('web', 'Desde la web', 'Desde casa, el móvil o la tablet de la cocina',
      enEscritorio ? pastilla('gris', DIRECCION_WEB) : pastilla('bien', 'Estás aquí')),
  ];
  if (sesion.modo === 'nube') {
    filas.push(fila('nube', `En la nube · ${sesion.cuenta?.email || ''}`,
      'Todos los equipos ven lo mismo al momento · sin internet sigue y se sube al volver',
      '<button type="button" class="boton linea" data-accion="salir">Cerrar sesión</button>'));
  } else {
    filas.push(fila('reiniciar', 'Modo ejemplo en este equipo',
      'Se conserva al cerrar · para compartir datos entre equipos, crea la cuenta',
      '<button type="button" class="boton linea" data-accion="reiniciar">Volver al ejemplo</button>'));
    filas.push(fila('nube', 'Cuenta del parque', 'Tus datos en la nube, en todos tus equipos',
      '<button type="button" class="boton acento" data-accion="ir-cuenta">Crear o entrar</button>'));
  }
  return `<section class="tarjeta" data-tarjeta="donde">
  <h3 class="tarjeta-titulo">Dónde se usa</h3>
  <div class="lista-filas">${filas.join('')}</div>
</section>`;
}

export function pintar() {
  const botones = '<button type="button" class="boton linea" data-accion="ayuda">Ayuda y soporte</button><button type="button" class="boton linea" data-accion="guia">Ver la guía</button>';
  return `${cabeza('Ajustes', 'Tu parque, tus precios, tu equipo y tus aparatos', botones)}
<div class="ajustes-rejilla">
  <div class="columna">${tarjetaTarifas()}${tarjetaSimulador()}${tarjetaParque()}${tarjetaSalas()}${tarjetaPremios()}</div>
  <div class="columna">${tarjetaImportar()}${tarjetaCobros()}${tarjetaEquipo()}${aparatos()}${avisos()}${dondeSeUsa()}</div>
</div>`;
}
