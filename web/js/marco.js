// The lines of the frame that follow the park and the mode: the park name in the title bar and
// the side bar, the shift card, the cloud status chip, and the theme.
import { D, E, sesion, nombreTurno, CLAVES, leer, escribir } from './estado.js';
import { ganchos } from './ganchos.js';
import { iniciales } from './util.js';

const porId = id => document.getElementById(id);

function texto(id, t) {
  const el = porId(id);
  if (el && el.textContent !== t) el.textContent = t;
}

// Title bar, the park block of the side bar and the shift card.
export function pintarParque() {
  const p = D.parque;
  const nombre = p.nombre || '';
  texto('barra-parque', nombre ? `· ${nombre}` : '');
  texto('lat-nombre', nombre);
  const aforo = Number(p.aforo) > 0 ? `aforo ${p.aforo}` : '';
  texto('lat-ciudad', [p.ciudad, aforo].filter(Boolean).join(' · '));
  texto('sello', iniciales(nombre).toUpperCase() || 'QS');

  const quien = nombreTurno();
  texto('turno-nombre', quien ? `Turno de ${quien}` : 'Sesión abierta');
  let detalle = '';
  if (E.equipo.length) detalle = ganchos.turno?.detalle?.() || 'cambiar de turno';
  else if (sesion.modo === 'nube') detalle = sesion.cuenta?.email || '';
  else if (sesion.modo === 'ejemplo') detalle = 'Caja 1 · modo ejemplo';
  texto('turno-detalle', detalle);
}

// The status chip: colour state, label and detail, by mode and cloud state.
const CHIP_NUBE = {
  'al-dia': ['bien', 'Sincronizado', 'Windows y web con los mismos datos'],
  guardando: ['espera', 'Guardando…', 'subiendo a la nube'],
  'sin-red': ['espera', 'Sin conexión', 'sigue funcionando y se sube al volver'],
  error: ['mal', 'No se ha guardado en la nube', 'revisa la conexión'],
  demasiados: ['mal', 'Demasiados equipos conectados', 'cierra la aplicación en algún equipo que no uses'],
};

// The chip's hover text: the whole sentence where the chip has room only for its start.
const TITULO_CHIP = 'Funciona sin internet y se sincroniza solo cuando vuelve';
export const TEXTO_DEMASIADOS = 'Hay demasiados equipos conectados a esta cuenta. Cierra la aplicación en algún equipo que no uses.';

export function chipPara(modo, estado = 'al-dia') {
  if (modo === 'ejemplo') return ['gris', 'Modo ejemplo', 'sin cuenta · se guarda en este equipo'];
  if (modo === 'nube') return CHIP_NUBE[estado] || CHIP_NUBE['al-dia'];
  return ['gris', 'Sin sesión', 'entra o prueba el ejemplo'];
}

export function ponerEstadoNube(estado = 'al-dia') {
  const [color, etiqueta, detalle] = chipPara(sesion.modo, estado);
  const chip = porId('chip-nube');
  if (chip) {
    chip.dataset.nube = color;
    chip.title = sesion.modo === 'nube' && estado === 'demasiados' ? TEXTO_DEMASIADOS : TITULO_CHIP;
    texto('chip-etiqueta', etiqueta);
    texto('chip-detalle', detalle);
  }
  if (sesion.modo === 'nube' && estado === 'error') {
    ganchos.errores?.anotarError?.('No se ha guardado en la nube', 'nube');
  }
}

// ---------------------------------------------------------------------------------------------
// Theme: "noche" (dark, the start) or "dia". The look of each is the style sheet's.

export const TEMAS = ['noche', 'dia'];

export function temaGuardado() {
  const t = leer(CLAVES.tema);
  return TEMAS.includes(t) ? t : 'noche';
}

export function ponerTema(t) {
  const tema = TEMAS.includes(t) ? t : 'noche';
  document.documentElement.dataset.tema = tema;
  texto('tema-texto', tema === 'noche' ? 'Modo día' : 'Modo noche');
  escribir(CLAVES.tema, tema);
}

export function cambiarTema() {
  ponerTema(document.documentElement.dataset.tema === 'noche' ? 'dia' : 'noche');
}
