// The registry of the main page: the one place where screens and the other modules that handle
// clicks, typed input or keys are wired in. Each module declares what it brings, and app.js
// builds the menu, the action table and the ordered input and choice tables from these lists
// alone, so no row of those tables can exist without the module that handles it.
//
// What a module may declare (every one optional except a screen's `menu` and `pintar`):
//   menu        { id, nombre, icono, tecla }   a screen's row in the menu: route id, name, icon
//                                              (iconos.js) and function key
//   pintar()    → HTML text                    the screen, built from the store
//   actualizar(vista) → true                   a repaint in place it did itself, patching what
//                                              changed (false or absent: painted whole)
//   acciones    { 'clave-accion': (datos, el, ev) => … }   clicks on [data-accion="clave-accion"]
//   escritura   { clave: (el, ev) => … }                   typed input in [data-escribe="clave"]
//   elecciones  { clave: (el, ev) => … }                   changed choices in [data-elige="clave"]
//               A field found by something else than that mark declares
//               { clave: { coincide: el => true|false, manejar: (el, ev) => … } }.
//   teclaEnCampo(ev) → true   a key while the focus is in one of its fields (before rule 9)
//   tecla(ev) → true          a key outside text fields while it is the current screen
// An action key, typed-input key or choice key declared twice stops the start-up with the
// name of both modules; so does a typed-input or choice key without its place in the order.
//
// Adding a screen takes six steps:
//   1. write pantallas/<id>.js exporting `menu`, `pintar()` and the tables above it needs;
//   2. import it below and put it in PANTALLAS at its place in the menu (the menu follows it);
//   3. give each typed-input and choice key it declares its place in ORDEN_ESCRITURA or
//      ORDEN_ELECCION (app.js): the first matching rule in that order handles a field;
//   4. draw its icon in iconos.js when the menu row names a new one;
//   5. put its styles in web/css/<id>.css, linked in index.html after app.css and before
//      impresion.css (print rules come last);
//   6. name it in the sections of every role that should see it (the role table of the rule
//      core, core/src/negocio.cpp); a role without a list sees every section already.
// The browser test of dead controls then opens it with everything else, and fails on any
// control of it that no module handles.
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
import * as campamentos from './campamentos.js';
import * as cobros from './cobros.js';
import * as importar from './importar.js';
import * as ajustesTarifas from './ajustes-tarifas.js';
import * as ajustesCatalogo from './ajustes-catalogo.js';
import * as inventario from './inventario.js';
import * as ayuda from './ayuda.js';
import * as turnos from '../turnos.js';
import * as pago from '../pago.js';
import * as tickets from '../tickets.js';
import * as paleta from '../paleta.js';

// The sections' screens, in the order of the menu.
export const PANTALLAS = [hoy, mostrador, entradas, fiestas, cafeteria, cocina, familias, caja, web, ajustes];

// Modules with actions or fields that are not a section's screen (overlays, panels).
export const OTROS = { acceso, turnos, equipo, campamentos, cobros, importar, ajustesTarifas, ajustesCatalogo, inventario, salida, pago, tickets, paleta, ayuda };
