// The screens of the main page, one module per section. A module exports `pintar()` (the screen
// as HTML text, built from the store) and, when it has them, the tables the dispatcher merges:
//   acciones    { 'clave-accion': (datos, el, ev) => … }   clicks on [data-accion]
//   escritura   { clave: (el, ev) => … }                   typed input (see ESCRITURA in app.js)
//   elecciones  { clave: (el, ev) => … }                   changed choices (see ELECCION)
//   teclaEnCampo(ev) → true   a key while the focus is in one of its fields (before rule 9)
//   tecla(ev) → true          a key outside text fields while it is the current screen
// A new screen is a new file and one line below.
import * as hoy from './hoy.js';
import * as mostrador from './mostrador.js';
import * as entradas from './entradas.js';
import * as fiestas from './fiestas.js';
import * as cafeteria from './cafeteria.js';
import * as cocina from './cocina.js';
import * as familias from './familias.js';
import * as caja from './caja.js';
import * as web from './web.js';
import * as ajustes from './ajustes.js';
import * as acceso from './acceso.js';
import * as salida from './salida.js';
import * as equipo from './equipo.js';
import * as turnos from '../turnos.js';
import * as pago from '../pago.js';
import * as tickets from '../tickets.js';
import * as paleta from '../paleta.js';

// Section id → screen module (the ids of SECCIONES in vista.js).
export const PANTALLAS = { hoy, mostrador, entradas, fiestas, cafeteria, cocina, familias, caja, web, ajustes };

// Modules with actions or fields that are not a section's screen (overlays, panels).
export const OTROS = [acceso, turnos, equipo, salida, pago, tickets, paleta];
