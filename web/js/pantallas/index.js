// The registry of the main page: the one place where screens and the other modules that handle
// clicks, typed input or keys are wired in. Each module declares what it brings, and app.js
// builds the menu, the action table and the ordered input and choice tables from these lists
// alone, so no row of those tables can exist without the module that handles it.
//
// What a module may declare (every one optional except a screen's `pintar`):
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
//   1. write pantallas/<id>.js exporting `pintar()` and the tables above it needs;
//   2. put its row below in PANTALLAS at its place in the menu (the menu follows it), its menu
//      entry { id, nombre, icono, tecla } with the loader of its module;
//   3. give each typed-input and choice key it declares its place in ORDEN_ESCRITURA or
//      ORDEN_ELECCION (app.js): the first matching rule in that order handles a field;
//   4. draw its icon in iconos.js when the menu row names a new one;
//   5. put its styles in web/css/<id>.css, named in ESTILOS below (or, for a module that comes
//      with the page, linked in index.html after app.css and before impresion.css: print rules
//      come last);
//   6. name it in the sections of every role that should see it (the role table of the rule
//      core, core/src/negocio.cpp); a role without a list sees every section already.
// The browser test of dead controls then opens it with everything else, and fails on any
// control of it that no module handles.
//
// Loading: only what the first screen needs comes with the page (the modules imported below, and
// what they import); every other module is a loader, fetched and read when first needed (its
// screen shown, a control it answers used) and, in any case, right after the first screen is
// painted, so the tables are whole a moment after start. A module is registered (its tables
// merged) once it is loaded. The page's preload list (index.html) names exactly what comes with
// the page.
import * as hoy from './hoy.js';
import * as acceso from './acceso.js';
import * as turnos from '../turnos.js';
import * as paleta from '../paleta.js';

// The style sheets of the modules that load later, in the order of the cascade: all of them come
// in with the first of those modules, before impresion.css, and a module is ready once they are.
export const ESTILOS = [
  'entradas', 'salida', 'pago', 'fiestas', 'campamentos', 'mostrador', 'familias', 'caja', 'cafeteria',
  'inventario', 'cocina', 'ajustes', 'importar', 'web',
].map(nombre => new URL(`../../css/${nombre}.css`, import.meta.url).href);

// The sections' screens, in the order of the menu: Hoy, where the program opens, comes with the
// page (`modulo`); the others load when first shown (`cargar`).
export const PANTALLAS = [
  { menu: { id: 'hoy', nombre: 'Hoy', icono: 'hoy', tecla: 'F1' }, modulo: hoy },
  { menu: { id: 'mostrador', nombre: 'Mostrador', icono: 'lector', tecla: 'F10' }, cargar: () => import('./mostrador.js') },
  { menu: { id: 'entradas', nombre: 'Entradas', icono: 'entradas', tecla: 'F2' }, cargar: () => import('./entradas.js') },
  { menu: { id: 'fiestas', nombre: 'Fiestas', icono: 'fiestas', tecla: 'F3' }, cargar: () => import('./fiestas.js') },
  // Its inventory tab is painted by inventario.js, which sets itself into the screen when read.
  { menu: { id: 'cafeteria', nombre: 'Cafetería', icono: 'cafe', tecla: 'F4' }, cargar: () => import('./inventario.js').then(() => import('./cafeteria.js')) },
  { menu: { id: 'cocina', nombre: 'Cocina', icono: 'cocina', tecla: 'F9' }, cargar: () => import('./cocina.js') },
  { menu: { id: 'familias', nombre: 'Familias', icono: 'familias', tecla: 'F5' }, cargar: () => import('./familias.js') },
  { menu: { id: 'caja', nombre: 'Caja', icono: 'caja', tecla: 'F6' }, cargar: () => import('./caja.js') },
  { menu: { id: 'web', nombre: 'Tu web', icono: 'web', tecla: 'F7' }, cargar: () => import('./web.js') },
  { menu: { id: 'ajustes', nombre: 'Ajustes', icono: 'ajustes', tecla: 'F8' }, cargar: () => import('./ajustes.js') },
];

// Modules with actions or fields that are not a section's screen (overlays, panels): a module
// that comes with the page (the sign-in screen, shifts, the palette and barcode reader, which
// start-up and the keys need at once), or a loader (tickets, and the help layer with the tour and
// support among them; the error layer itself comes with the page, app.js).
export const OTROS = {
  acceso,
  turnos,
  tickets: () => import('../tickets.js'),
  paleta,
  equipo: () => import('./equipo.js'),
  campamentos: () => import('./campamentos.js'),
  cobros: () => import('./cobros.js'),
  importar: () => import('./importar.js'),
  ajustesTarifas: () => import('./ajustes-tarifas.js'),
  ajustesCatalogo: () => import('./ajustes-catalogo.js'),
  inventario: () => import('./inventario.js'),
  salida: () => import('./salida.js'),
  pago: () => import('../pago.js'),
  ayuda: () => import('./ayuda.js'),
};
