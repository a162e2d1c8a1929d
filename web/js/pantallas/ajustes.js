// Ajustes (F8): the settings. For now the heading and the card "Dónde se usa", which is where
// example mode is left for an account or started afresh.
import { cabeza, esc } from '../util.js';
import { icono } from '../iconos.js';
import { sesion } from '../estado.js';
import { enEscritorio, DIRECCION_WEB } from '../plataforma.js';
import { tarjetaEquipo } from './equipo.js';

const pastilla = (clase, texto) => `<span class="pastilla ${clase}">${esc(texto)}</span>`;

function fila(ico, titulo, texto, derecha) {
  return `<div class="fila-lista">
  <span class="fila-icono">${icono(ico, 20)}</span>
  <div class="fila-textos"><b>${esc(titulo)}</b><small>${esc(texto)}</small></div>
  <div class="fila-derecha">${derecha}</div>
</div>`;
}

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
  return `${cabeza('Ajustes', 'Tu parque, tus precios, tu equipo y tus aparatos')}
<div class="ajustes-rejilla">
  <div class="columna">${tarjetaEquipo()}${dondeSeUsa()}</div>
</div>`;
}
