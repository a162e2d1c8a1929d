// The main page: start-up, the modes (example; cloud through its layer), and the one dispatcher
// that turns every click, typed character, changed choice and key into an action. Screens live in
// pantallas/, painting in vista.js, the store in estado.js.
import { D, E, CAT, EJEMPLO, sesion, CLAVES, leer, escribir, borrar, guardar, cargar, aplicar } from './estado.js';
import { ganchos } from './ganchos.js';
import { avisar, cerrarPanel, panelAbierto, clon } from './util.js';
import {
  ponerPantallas, pintar, navegar, repintar, tic, ir, puedeVer, pantallaDe, seccionActual, seccionDeTecla,
  seccionPintada, cargarPantalla,
} from './vista.js';
import { pintarParque, ponerEstadoNube, ponerTema, temaGuardado, cambiarTema } from './marco.js';
import { PANTALLAS, OTROS, ESTILOS } from './pantallas/index.js';
import { mostrarEntrada, ocultarEntrada, entradaVisible, enviarEntrada } from './pantallas/acceso.js';
import { enEscritorio, ventana } from './puente.js';
import { EN_MAC } from './plataforma.js';
// The error layer notes every page error from the very start (it sets itself up when imported).
import './errores.js';

const consulta = new URLSearchParams(location.search);
// `captura`: straight into the example, no curtain, no animations (screenshots and tests).
const CAPTURA = consulta.has('captura');

// The first screen in the DOM, the park's or the sign-in one, is marked once, and so is the frame
// that shows it: the start-up benchmark reads both (bench/arranque.mjs).
export const MARCA_PRIMERA_PANTALLA = 'quelmo:primera-pantalla';
export const MARCA_PRIMERA_PINTADA = 'quelmo:primera-pantalla-pintada';
// Once that frame is drawn, what waited for it starts (`trasArrancar`).
function marcarPrimeraPantalla() {
  if (performance.getEntriesByName(MARCA_PRIMERA_PANTALLA).length) return;
  performance.mark(MARCA_PRIMERA_PANTALLA);
  // A message posted from the next animation frame is delivered once that frame is drawn.
  requestAnimationFrame(() => {
    const canal = new MessageChannel();
    canal.port1.onmessage = () => {
      performance.mark(MARCA_PRIMERA_PINTADA);
      trasArrancar();
    };
    canal.port2.postMessage(null);
  });
  // A window that draws no frames (started minimised) goes on all the same.
  setTimeout(trasArrancar, 3000);
}

// What waits for the first screen: the modules that did not come with the page, and the cloud
// layer (when the example opened without it) with its offline keeping, and the steps queued for
// then (`conAyuda`).
let arrancado = false;
const alArrancar = [];
function trasArrancar() {
  if (arrancado) return;
  arrancado = true;
  for (const fn of alArrancar.splice(0)) fn();
  cargarTodo();
  cargarNube().then(() => ganchos.nube?.trasArrancar?.());
}

// The help layer (tour, help panel, support) loads after the first screen; `fn` runs with its
// hooks once it has (at once when that moment has passed). A load that failed is tried again the
// next time.
function conAyuda(fn) {
  const paso = () => cargarModulo('ayuda').then(() => fn(ganchos), () => {});
  if (arrancado) paso();
  else alArrancar.push(paso);
}

// The cloud layer (accounts, the park's records, the offline keeping; it fills `ganchos.nube`),
// loaded once. A load that fails (no connection and no kept copy, or the page closing meanwhile)
// leaves the program as one without an account, and is tried again the next time it is needed.
let nube = null;
function cargarNube() {
  nube ??= import('./nube.js').catch(() => {
    nube = null;
  });
  return nube;
}

// ---------------------------------------------------------------------------------------------
// Modes

let temporizadorGuia = 0;

export function iniciarEjemplo() {
  ganchos.nube?.pararNube?.();
  sesion.cuenta = null;
  sesion.modo = 'ejemplo';
  escribir(CLAVES.modo, 'ejemplo');
  aplicar(clon(EJEMPLO));
  cargar();
  entrarApp();
}

// Entering cloud mode (the new park's data set, listening to its records) is the cloud layer's;
// then the program opens on whatever the device copy already holds, also without internet.
function iniciarNube(cuenta) {
  ganchos.nube.iniciarNube(cuenta);
  entrarApp();
}

export function entrarApp() {
  ocultarEntrada();
  conAyuda(g => g.soporte?.cargarConsultas?.(false));
  if (consulta.has('soporte')) setTimeout(() => conAyuda(g => g.soporte?.abrirAyuda?.()), 600);
  ganchos.turno?.restaurar?.();
  pintarParque();
  ponerEstadoNube();
  pintar(true);
  ganchos.turno?.pedir?.();
  // The first screen is marked once it is on view: at once when its module came with the page,
  // else once it has loaded (an address that opens another section).
  cargarPantalla(seccionPintada()).then(marcarPrimeraPantalla, marcarPrimeraPantalla);
  clearTimeout(temporizadorGuia);
  temporizadorGuia = setTimeout(() => conAyuda(g => {
    if (g.turno?.mostrando?.()) return;
    g.guia?.empezar?.({ forzar: false, alNavegar: ruta => ir(ruta) });
  }), CAPTURA ? 300 : 2900);
}

// The account state, delivered at start and at every change (by the cloud layer; without it,
// once at start with no account).
export function alCambiarUsuario(usuario) {
  if (usuario) {
    if (ganchos.nube?.iniciarNube && sesion.cuenta?.uid !== usuario.uid) iniciarNube(usuario);
    return;
  }
  if (sesion.modo === 'nube') {
    ganchos.nube?.pararNube?.();
    sesion.modo = null;
    sesion.cuenta = null;
    mostrarEntrada('entrar');
    marcarPrimeraPantalla();
    return;
  }
  if (!sesion.modo) {
    if (leer(CLAVES.modo) === 'ejemplo') iniciarEjemplo();
    else mostrarEntrada(consulta.has('soporte') ? 'soporte' : 'entrar');
    marcarPrimeraPantalla();
  }
}

// ---------------------------------------------------------------------------------------------
// Actions of the frame and of the modes. Every other module brings its own, and its typed-input
// and choice handlers, through the registry (pantallas/index.js).

const PROPIAS = {
  'probar-ejemplo': () => iniciarEjemplo(),
  // Leave the example for an account: the sign-in screen on "crear"; a sign-in that follows
  // enters cloud mode through the account state.
  'ir-cuenta': () => {
    sesion.modo = null;
    borrar(CLAVES.modo);
    mostrarEntrada('crear');
  },
  // Wipe the example: the first press only arms the button; the second stops saving, removes
  // the day snapshot and starts the page again (the mode key still says "ejemplo").
  reiniciar: (d, el) => {
    if (el.dataset.armado !== '1') {
      el.dataset.armado = '1';
      el.textContent = 'Pulsa otra vez para borrarlo';
      el.classList.add('armado');
      return;
    }
    sesion.guardar = false;
    borrar(CLAVES.datos);
    location.reload();
  },
  paleta: () => ganchos.paleta?.abrir?.(),
  'cerrar-panel': () => cerrarPanel(),
  aviso: d => avisar(d.t ?? ''),
  tema: () => cambiarTema(),
};

// Every module the registry lists that is loaded, by name (a screen by its route id), in the
// registry's order; and the loaders of the others.
const MODULOS = [];
const CARGADORES = new Map([
  ...PANTALLAS.filter(p => !p.modulo).map(p => [p.menu.id, p.cargar]),
  ...Object.entries(OTROS).filter(([, m]) => typeof m === 'function'),
]);
const ORDEN_MODULOS = [...PANTALLAS.map(p => p.menu.id), ...Object.keys(OTROS)];

function juntar(destino, tabla, origen, duenos) {
  for (const clave of Object.keys(tabla || {})) {
    if (Object.hasOwn(destino, clave)) throw new Error(`«${clave}» está repetida (${duenos[clave]} y ${origen})`);
  }
  for (const [clave, fn] of Object.entries(tabla || {})) {
    destino[clave] = fn;
    duenos[clave] = origen;
  }
  return destino;
}

// The action table: this file's own and what each loaded module declares.
export const ACCIONES = {};
const duenosAcciones = {};
juntar(ACCIONES, PROPIAS, 'app', duenosAcciones);

// Typed input: every character typed into a field is handled at once by the first rule, in this
// order, whose field matches. The order is the program's rule; the rows are what the modules
// declare (a key listed here that no module declares has no row yet).
const ORDEN_ESCRITURA = [
  'ficha',            // any field of the party form (its module finds them by data-ficha): the draft follows
  'buscar-familia',   // check-in family search: store, drop the chosen family, repaint
  'buscar-familias',  // families search: store, repaint
  'contado',          // counted cash: store, repaint
  'fondo',            // cash float: store as cents when it reads as ≥ 0, save
  'buscar-inventario', // inventory search: store, repaint
  'entregado',        // cash handed over: store in the payment, update its line
  'parte-mixto',      // a part of a mixed payment: store, update the payment line
  'paleta',           // palette query: back to the first item, paint the list
  'simulador',        // rate simulator slider: store the minutes, show duration and price
  'tarifa',           // a rate field: edit the rate
];

// Changed choices (a picked option, date or file, a finished cell edit), the same way.
const ORDEN_ELECCION = [
  'ficha',            // any field of the party form (data-ficha)
  'familia-campamento', // family picker of a camp enrolment: fill the child's fields
  'fechas-informe',   // report dates: load when both set and in order
  'archivo-importar', // import file picker: read the file
  'tipo-importar',    // import kind and column choices: re-map and repaint
  'web',              // booking page settings (data-web)
  'destino',          // café till's destination: store, new payment, paint
  'edit',             // settings cells (data-edit)
  'celda-producto',   // product table cells
];

// The ordered rules [clave, coincide(el), manejar(el, ev)] from the modules' declarations under
// `propiedad`; a field is matched by its `marca` (data-escribe, data-elige) unless the module
// says how.
function reglas(propiedad, orden, marca) {
  const filas = [];
  const duenos = {};
  for (const [nombre, m] of MODULOS) {
    for (const [clave, d] of Object.entries(m[propiedad] || {})) {
      if (Object.hasOwn(duenos, clave)) throw new Error(`«${clave}» está repetida (${duenos[clave]} y ${nombre})`);
      duenos[clave] = nombre;
      const puesto = orden.indexOf(clave);
      if (puesto < 0) throw new Error(`«${clave}» (${nombre}) no tiene sitio en el orden de ${propiedad}`);
      const manejar = typeof d === 'function' ? d : d?.manejar;
      if (typeof manejar !== 'function') throw new Error(`«${clave}» (${nombre}) no dice qué hacer`);
      const coincide = typeof d?.coincide === 'function' ? d.coincide : el => el.dataset?.[marca] === clave;
      filas.push({ puesto, regla: [clave, coincide, manejar] });
    }
  }
  return filas.sort((x, y) => x.puesto - y.puesto).map(f => f.regla);
}

export const ESCRITURA = [];
export const ELECCION = [];

// A loaded module's declarations go into the tables (the same arrays, refilled, for whoever holds
// them); a key already taken refuses the module whole.
function registrar(nombre, m) {
  if (MODULOS.some(([n]) => n === nombre)) return;
  const con = [...MODULOS, [nombre, m]].sort((a, b) => ORDEN_MODULOS.indexOf(a[0]) - ORDEN_MODULOS.indexOf(b[0]));
  const anteriores = MODULOS.splice(0, MODULOS.length, ...con);
  try {
    const escritura = reglas('escritura', ORDEN_ESCRITURA, 'escribe');
    const eleccion = reglas('elecciones', ORDEN_ELECCION, 'elige');
    juntar(ACCIONES, m.acciones, nombre, duenosAcciones);
    ESCRITURA.splice(0, ESCRITURA.length, ...escritura);
    ELECCION.splice(0, ELECCION.length, ...eleccion);
  } catch (e) {
    MODULOS.splice(0, MODULOS.length, ...anteriores);
    throw e;
  }
  botonAyuda();
}

// The side bar's help button shows once a module answers it (the help layer's `ayuda`, which
// loads right after the first screen).
function botonAyuda() {
  const boton = document.getElementById('boton-ayuda');
  if (boton) boton.hidden = !Object.hasOwn(ACCIONES, 'ayuda');
}

for (const p of PANTALLAS) if (p.modulo) registrar(p.menu.id, p.modulo);
for (const [nombre, m] of Object.entries(OTROS)) if (typeof m !== 'function') registrar(nombre, m);

// The style sheets of the modules loaded later, linked before the print sheet (its rules come
// last) and loaded, once; sheets that failed are taken out, to be asked for again next time.
let estilos = null;
function cargarEstilos() {
  if (!estilos) {
    const impresion = document.querySelector('link[rel="stylesheet"][href$="impresion.css"]');
    const enlaces = ESTILOS.map(href => Object.assign(document.createElement('link'), { rel: 'stylesheet', href }));
    const cargados = enlaces.map(l => new Promise((ok, mal) => {
      l.onload = ok;
      l.onerror = () => mal(new Error(`No se ha podido cargar ${l.href}`));
    }));
    for (const l of enlaces) document.head.insertBefore(l, impresion);
    estilos = Promise.all(cargados).catch(e => {
      for (const l of enlaces) l.remove();
      estilos = null;
      throw e;
    });
  }
  return estilos;
}

// A module of the registry loaded, with the style sheets, and registered, once; a load that
// failed is tried again.
const cargas = new Map();
export function cargarModulo(nombre) {
  const hay = MODULOS.find(([n]) => n === nombre);
  if (hay) return Promise.resolve(hay[1]);
  if (!CARGADORES.has(nombre)) return Promise.reject(new Error(`No hay módulo «${nombre}»`));
  if (!cargas.has(nombre)) {
    cargas.set(nombre, Promise.all([CARGADORES.get(nombre)(), cargarEstilos()]).then(([m]) => {
      registrar(nombre, m);
      return m;
    }).finally(() => cargas.delete(nombre)));
  }
  return cargas.get(nombre);
}

// Every module still to load, all at once; resolves when each has loaded or failed.
export const faltanModulos = () => MODULOS.length < ORDEN_MODULOS.length;
export function cargarTodo() {
  return Promise.allSettled([...CARGADORES.keys()].map(cargarModulo)).then(() => undefined);
}

// The rule that would handle typed input (`ESCRITURA`) or a choice (`ELECCION`) in `el`: the
// dispatcher's own answer, also asked by the browser test that looks for dead controls.
export function reglaDe(tabla, el) {
  if (!(el instanceof Element)) return null;
  return tabla.find(([, coincide]) => coincide(el)) ?? null;
}

// Whether a click on `el` (an element with data-accion) would do something.
export const accionDe = el => (Object.hasOwn(ACCIONES, el?.dataset?.accion ?? '') ? ACCIONES[el.dataset.accion] : null);

// ---------------------------------------------------------------------------------------------
// Dispatcher

// Failures never stop the program: the person gets a notice, the error goes to the error layer.
function ejecutar(fn, donde) {
  const fallo = e => {
    console.error(e);
    ganchos.errores?.anotarError?.(String(e?.message ?? e), donde, e?.stack);
    avisar('No se ha podido hacer. Vuelve a intentarlo.');
  };
  try {
    const r = fn();
    if (r && typeof r.then === 'function') r.then(null, fallo);
  } catch (e) {
    fallo(e);
  }
}

// A control on screen that nothing handles is a fault of the program, never of the person: it
// goes to the error layer (once per control kind and key) and the click does nothing else.
const sinManejar = new Set();

function controlMuerto(tipo, clave) {
  const que = `${tipo} «${clave}»`;
  if (sinManejar.has(que)) return;
  sinManejar.add(que);
  const mensaje = `Nadie atiende ${que}`;
  console.error(mensaje);
  ganchos.errores?.anotarError?.(mensaje, `${tipo} ${clave}`);
}

function alClicar(ev) {
  const el = ev.target.closest?.('[data-accion]');
  if (!el || el.disabled || el.getAttribute('aria-disabled') === 'true') return;
  const clave = el.dataset.accion;
  const accion = accionDe(el);
  if (accion) {
    ev.preventDefault();
    ejecutar(() => accion({ ...el.dataset }, el, ev), `accion ${clave}`);
    guardar();
    return;
  }
  if (!faltanModulos()) {
    controlMuerto('data-accion', clave);
    return;
  }
  // Its module may not have loaded yet: the click is answered once everything has.
  ev.preventDefault();
  const datos = { ...el.dataset };
  cargarTodo().then(() => {
    const luego = accionDe(el);
    if (!luego) {
      controlMuerto('data-accion', clave);
      return;
    }
    ejecutar(() => luego(datos, el, ev), `accion ${clave}`);
    guardar();
  });
}

function despachar(tabla, marca, ev) {
  const el = ev.target;
  if (!(el instanceof Element)) return;
  const regla = reglaDe(tabla, el);
  if (regla) {
    const [clave, , manejar] = regla;
    ejecutar(() => manejar(el, ev), `campo ${clave}`);
  } else if (faltanModulos()) {
    // Its module may not have loaded yet: handled once everything has.
    cargarTodo().then(() => {
      if (reglaDe(tabla, el)) despachar(tabla, marca, ev);
      else if (el.hasAttribute(marca)) controlMuerto(marca, el.getAttribute(marca));
    });
  } else if (el.hasAttribute(marca)) {
    controlMuerto(marca, el.getAttribute(marca));
  }
}

const TIPOS_SIN_TEXTO = new Set(['checkbox', 'radio', 'button', 'submit', 'reset', 'range', 'color', 'file', 'image', 'hidden']);

function enCampoDeTexto(el) {
  if (!el || el === document.body) return false;
  if (el.isContentEditable) return true;
  const tag = el.tagName;
  if (tag === 'TEXTAREA' || tag === 'SELECT') return true;
  return tag === 'INPUT' && !TIPOS_SIN_TEXTO.has((el.type || 'text').toLowerCase());
}

// Keys, in this order, stopping at the first rule that applies.
function alPulsar(ev) {
  // The reader hears every key that produces one character before anything else.
  if (ev.key && ev.key.length === 1) ganchos.lector?.alimentar?.(ev);
  // 1. The sign-in screen takes no shortcuts.
  if (entradaVisible()) return;
  // 2. The shift screen: PIN digits only.
  if (ganchos.turno?.mostrando?.()) {
    ganchos.turno.tecla?.(ev);
    return;
  }
  // 3. Ctrl+K / ⌘K opens or closes the palette.
  if ((ev.ctrlKey || ev.metaKey) && ev.key?.toLowerCase() === 'k') {
    ev.preventDefault();
    if (ganchos.paleta?.abierta?.()) ganchos.paleta.cerrar?.();
    else ganchos.paleta?.abrir?.();
    return;
  }
  // 4. The open palette has its own keys.
  if (ganchos.paleta?.abierta?.()) {
    ganchos.paleta.tecla?.(ev);
    return;
  }
  // 5. F1–F10: never the browser's reload or help; the section when the role may open it.
  const s = seccionDeTecla(ev.key);
  if (s) {
    ev.preventDefault();
    if (puedeVer(s.id)) ir(s.id);
    return;
  }
  // 6. Escape closes the side panel.
  if (ev.key === 'Escape') {
    if (panelAbierto()) cerrarPanel();
    return;
  }
  // 7. Enter goes to the barcode reader first.
  if (ev.key === 'Enter' && ganchos.lector?.enter?.(ev)) {
    ev.preventDefault();
    return;
  }
  // 8. A screen's own keys inside its fields (Enter in the check-in family search).
  const modulo = pantallaDe(seccionActual());
  if (modulo?.teclaEnCampo?.(ev)) return;
  // 9. Typing in a field is typing.
  if (enCampoDeTexto(document.activeElement)) return;
  // 10–11. The screen's keys outside fields (N on check-in, 1–9 on the café).
  modulo?.tecla?.(ev);
}

// A file dropped on an import zone ([data-zona-importar]) goes to the import layer.
function zonaDe(ev) {
  return ev.target instanceof Element ? ev.target.closest('[data-zona-importar]') : null;
}

function armarSoltar() {
  document.addEventListener('dragover', ev => {
    const zona = zonaDe(ev);
    if (!zona) return;
    ev.preventDefault();
    zona.classList.add('encima');
  });
  document.addEventListener('dragleave', ev => {
    const zona = zonaDe(ev);
    if (zona && !zona.contains(ev.relatedTarget)) zona.classList.remove('encima');
  });
  document.addEventListener('drop', ev => {
    const zona = zonaDe(ev);
    if (!zona) return;
    ev.preventDefault();
    zona.classList.remove('encima');
    const archivo = ev.dataTransfer?.files?.[0];
    if (archivo && ganchos.importar?.leerArchivo) ejecutar(() => ganchos.importar.leerArchivo(archivo), 'importar');
  });
}

// ---------------------------------------------------------------------------------------------
// Window buttons and dragging (desktop program only).

const ORDEN_VENTANA = { min: 'minimizar', max: 'maximizar', cerrar: 'cerrar' };

function armarVentana() {
  for (const b of document.querySelectorAll('[data-ventana]')) {
    const orden = ORDEN_VENTANA[b.dataset.ventana];
    if (orden) b.addEventListener('click', () => ventana(orden).catch(() => {}));
  }
  // Pressing the title bar (or the brand) moves the window; a double press maximises or restores.
  document.addEventListener('mousedown', ev => {
    if (ev.button !== 0 || !(ev.target instanceof Element)) return;
    if (!ev.target.closest('[data-arrastre]') || ev.target.closest('button, a, input, [data-accion], [data-ventana]')) return;
    ventana(ev.detail === 2 ? 'maximizar' : 'arrastrar').catch(() => {});
  });
}

// ---------------------------------------------------------------------------------------------
// Loading curtain: about two seconds, independently of the data; gone at once with `captura`.

function cortina() {
  const c = document.getElementById('cortina');
  if (!c) return;
  if (CAPTURA) {
    c.remove();
    return;
  }
  const num = document.getElementById('cortina-num');
  const inicio = performance.now();
  let levantada = false;
  const levantar = () => {
    if (levantada) return;
    levantada = true;
    c.style.setProperty('--p', '1');
    if (num) num.textContent = '100';
    c.classList.add('fuera');
    setTimeout(() => c.remove(), 950);
  };
  const paso = ahora => {
    if (levantada) return;
    const p = Math.min(1, Math.max(0, (ahora - inicio) / 1900));
    const e = 1 - (1 - p) ** 3;
    c.style.setProperty('--p', e.toFixed(4));
    if (num) num.textContent = String(Math.round(e * 100));
    if (p >= 1) setTimeout(levantar, 180);
    else requestAnimationFrame(paso);
  };
  requestAnimationFrame(paso);
  // A window started minimised draws no frames: lift it anyway.
  setTimeout(levantar, 2500);
}

// ---------------------------------------------------------------------------------------------
// Start-up

function arrancar() {
  const raiz = document.documentElement;
  if (CAPTURA) raiz.classList.add('captura');

  // 1–2. The error layer sets itself up when imported (the cloud layer when loaded, step 8); the
  //      store and the example copy exist once estado.js has run.
  ponerPantallas(PANTALLAS.map(p => (p.modulo ? p : { menu: p.menu, cargar: () => cargarModulo(p.menu.id) })));
  botonAyuda();

  // 3. Support conversations every 5 minutes while the window is visible.
  setInterval(() => {
    if (document.visibilityState === 'visible') ganchos.soporte?.cargarConsultas?.(false);
  }, 5 * 60 * 1000);

  // 4. Listeners.
  document.addEventListener('click', alClicar);
  document.addEventListener('input', ev => despachar(ESCRITURA, 'data-escribe', ev));
  document.addEventListener('change', ev => despachar(ELECCION, 'data-elige', ev));
  document.addEventListener('keydown', alPulsar);
  document.addEventListener('submit', ev => {
    // No form ever reloads the page; the sign-in screen's go to its sender.
    ev.preventDefault();
    const form = ev.target;
    if (form instanceof HTMLFormElement && form.closest('#acceso')) ejecutar(() => enviarEntrada(form), 'entrada');
  });

  // 5. Theme.
  ponerTema(temaGuardado());

  // 6. Desktop program or browser.
  if (enEscritorio) {
    armarVentana();
    if (EN_MAC) raiz.classList.add('en-mac');
  } else {
    raiz.classList.add('en-web');
  }

  // 7. Routes and the live clock.
  window.addEventListener('hashchange', () => {
    if (sesion.modo) navegar();
  });
  setInterval(() => {
    if (!sesion.modo) return;
    ejecutar(() => tic(), 'reloj');
    // A staff list changed elsewhere (the cloud, another device) may open or close the shift screen.
    ejecutar(() => ganchos.turno?.pedir?.(), 'turno');
  }, 1000);

  // 8. Mode. With `captura` the example opens at once, and the cloud layer comes once it is on
  //    view; otherwise the cloud layer tells whether an account is open, so it comes first.
  if (CAPTURA) {
    iniciarEjemplo();
  } else {
    cargarNube().then(() => {
      if (ganchos.nube?.alCambiarUsuario) ganchos.nube.alCambiarUsuario(alCambiarUsuario);
      else alCambiarUsuario(null);
    });
  }

  // 9. Curtain; 10. dropping files on the import zone.
  cortina();
  armarSoltar();

  if (CAPTURA) {
    // A handle for screenshots, tests and the browser benchmark; absent in normal use.
    window.__quelmo = { D, E, CAT, sesion, pintar, repintar, navegar, tic, guardar, cargar, avisar };
  }
}

arrancar();
