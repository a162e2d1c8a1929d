// What the program knows: the catalog `D` (the park and what it sells and rents), the editable
// catalog `CAT`, the state store `E` (what happens, and the state of each screen), the values kept
// beside them (`sesion`), device storage, and the operations that save, restore and replace all
// of it. Screens read from here; actions change it, then the dispatcher saves and repaints.
//
// Identity rule: other modules hold references to the catalog's lists (families, products,
// rooms, packages, prizes, suppliers). Those lists are never replaced, only emptied and refilled
// in place (`rellenar`); `tarifas` is merged in place, `parque` emptied and refilled in place.
import * as datos from './datos.js';
import { clon, hoyISO, inicioHoy } from './util.js';
import { ganchos } from './ganchos.js';

// ---------------------------------------------------------------------------------------------
// Device storage: every read and write is guarded. Storage switched off or full gives nothing on
// reading and drops the write; the program carries on from memory and says nothing.

export const CLAVES = {
  datos: 'quelmo-play:datos:v1',
  modo: 'quelmo-play:modo',
  ticket: 'quelmo-play:ticket',
  turno: 'quelmo-play:turno',
  tema: 'quelmo-play:tema',
  guia: 'quelmo-play:guia',
};

export function leer(clave) {
  try {
    return localStorage.getItem(clave);
  } catch {
    return null;
  }
}

export function escribir(clave, valor) {
  try {
    localStorage.setItem(clave, valor);
    return true;
  } catch {
    return false;
  }
}

export function borrar(clave) {
  if (clave === CLAVES.datos) ultimaFoto = null;
  try {
    localStorage.removeItem(clave);
  } catch {
    // storage switched off: nothing to remove
  }
}

// ---------------------------------------------------------------------------------------------
// The catalog `D`, filled with the example park at start. `caja`, `ventasHora` and
// `historialVentas` are sample figures, shown only while `conEjemplo()`.

export const D = {
  parque: datos.parque,
  tarifas: datos.tarifas,
  familias: datos.familias,
  productos: datos.productos,
  salas: datos.salas,
  paquetes: datos.paquetes,
  premios: datos.premios,
  proveedores: datos.proveedores,
  mesas: datos.mesas,
  dentro: datos.dentro,
  fiestas: datos.fiestas,
  campamentos: datos.campamentos,
  caja: datos.caja,
  ventasHora: datos.ventasHora,
  historialVentas: datos.historialVentas,
};

export const CATALOGO_NUEVO = datos.CATALOGO_NUEVO;

// The example, copied once before anything can change the catalog. Every entry into example
// mode starts from a fresh copy of it.
export const EJEMPLO = clon({
  dentro: D.dentro,
  campamentos: D.campamentos,
  fiestas: D.fiestas.map(f => ({ ...f, extras: 0 })),
  familias: D.familias,
  tarifas: D.tarifas,
  parque: { ...D.parque, persona: datos.PERSONA_EJEMPLO, ejemplo: true },
  ventas: [],
  productos: D.productos,
  catalogo: { salas: D.salas, paquetes: D.paquetes, mesas: D.mesas, premios: D.premios, proveedores: D.proveedores },
});

// The editable catalog: the very same lists as `D`, and a number of café tables of its own.
export const CAT = {
  salas: D.salas,
  paquetes: D.paquetes,
  premios: D.premios,
  proveedores: D.proveedores,
  mesas: D.mesas,
};

// Booking page defaults: two afternoon and morning slots, a 50 € deposit, two days' notice and
// ninety days ahead.
export const WEB_POR_DEFECTO = Object.freeze({
  franjas: [['11:00', '13:00'], ['17:00', '19:00']],
  senal: 5000,
  antelacion: 2,
  hasta: 90,
});

// ---------------------------------------------------------------------------------------------
// The state store `E` with its start values.

export function ajustesIniciales() {
  // `inicioMostrador` is absent (off) until the person switches it on.
  return { wa5: true, recordatorio: true, imprimirAuto: false, imprimirEntrada: false };
}

export function estadoInicial() {
  return {
    // records (the first eight travel in the day snapshot)
    dentro: [],
    fiestas: [],
    ventas: [],
    cuentas: [],
    comandas: [],
    cierres: [],
    equipo: [],
    campamentos: [],
    pedidos: [],
    importaciones: [],
    turno: null,
    cobros: null,
    fondo: 15000,
    ticket: [],
    // settings that travel with the park
    ajustes: ajustesIniciales(),
    canales: { fiestas: true, entradas: true, bonos: false },
    webColor: '#ff5b3d',
    web: clon(WEB_POR_DEFECTO),
    // screen state
    filtro: 'todos',
    famSel: null,
    ninosSel: new Set(),
    qFam: '',
    nuevaFam: false,
    avisoWa: true,
    destino: 'barra',
    catTpv: 'Todo',
    cafeTab: 'vender',
    ordenarTpv: false,
    qInv: '',
    diaFiestas: hoyISO,
    fiestasTab: 'cumples',
    diaLista: null,
    qFamilias: '',
    contado: '',
    cajaTab: 'hoy',
    informe: null,
    tarifaEdit: 'finde',
    simMin: 75,
  };
}

export const E = estadoInicial();

// Values beside the store.
//   modo       null (sign-in screen), "ejemplo" or "nube"
//   cuenta     the signed-in account in cloud mode ({ uid, email, displayName })
//   sembrar    the pending seed of a just-created account
//   numTicket  the last sale ticket number; the next sale takes numTicket + 1
//   guardar    saving switch: off only while the example is being wiped
export const sesion = {
  modo: null,
  cuenta: null,
  sembrar: null,
  numTicket: 2381,
  guardar: true,
};

// ---------------------------------------------------------------------------------------------
// Lists refilled in place.

export function rellenar(lista, nuevos) {
  const copia = Array.isArray(nuevos) ? nuevos.slice() : [];
  lista.length = 0;
  for (const x of copia) lista.push(x);
  return lista;
}

const esObjeto = x => x !== null && typeof x === 'object' && !Array.isArray(x);

// A stored catalog: each of the four lists it carries replaces that list's contents; `mesas` is
// taken when it is a number. What it doesn't carry stays as it was.
export function ponerCatalogo(c) {
  if (!esObjeto(c)) return;
  for (const k of ['salas', 'paquetes', 'premios', 'proveedores']) {
    if (Array.isArray(c[k])) rellenar(CAT[k], c[k]);
  }
  if (typeof c.mesas === 'number' && Number.isFinite(c.mesas)) CAT.mesas = c.mesas;
}

// Replace the whole state by a data set (the example, or a new park). Settings, the booking page,
// supplier orders, the import log, the payment status and the screen state are left alone.
export function aplicar(x) {
  const lista = v => (Array.isArray(v) ? v : []);
  E.dentro = lista(x.dentro);
  E.fiestas = lista(x.fiestas);
  E.ventas = lista(x.ventas);
  E.campamentos = lista(x.campamentos);
  E.cuentas = lista(x.cuentas);
  E.comandas = lista(x.comandas);
  E.cierres = lista(x.cierres);
  E.equipo = lista(x.equipo);
  E.ticket = [];
  rellenar(D.productos, clon(Array.isArray(x.productos) ? x.productos : EJEMPLO.productos));
  ponerCatalogo(clon(x.catalogo || EJEMPLO.catalogo));
  rellenar(D.familias, lista(x.familias));
  if (esObjeto(x.tarifas)) Object.assign(D.tarifas, x.tarifas);
  for (const k of Object.keys(D.parque)) delete D.parque[k];
  Object.assign(D.parque, x.parque);
}

// ---------------------------------------------------------------------------------------------
// The day snapshot (example mode): exactly these 19 fields. The park, the booking page, the
// supplier orders and the import log stay out, so they return to their start values at every
// start of the program.

export function instantanea() {
  return {
    dia: hoyISO,
    numTicket: sesion.numTicket,
    dentro: E.dentro,
    fiestas: E.fiestas,
    ventas: E.ventas,
    ticket: E.ticket,
    ajustes: E.ajustes,
    canales: E.canales,
    webColor: E.webColor,
    familias: D.familias,
    tarifas: D.tarifas,
    productos: D.productos,
    catalogo: { salas: CAT.salas, paquetes: CAT.paquetes, premios: CAT.premios, mesas: CAT.mesas, proveedores: CAT.proveedores },
    cuentas: E.cuentas,
    comandas: E.comandas,
    cierres: E.cierres,
    equipo: E.equipo,
    fondo: E.fondo,
    campamentos: E.campamentos,
    pedidos: E.pedidos,
  };
}

// Save: the day snapshot in example mode; in cloud mode the cloud layer uploads and the device
// keeps only the café till's open ticket. Nothing while saving is off or no mode is set.
// An action that repaints asks to save twice (after the repaint and after the action); the
// write happens once, at the end of the current task, before anything else can run.
let guardadoPendiente = false;
// The snapshot text last written: a repaint that changed nothing of the day (typing in a search,
// changing screens) doesn't write the same tens of kilobytes again.
let ultimaFoto = null;

export function guardar() {
  if (guardadoPendiente) return;
  guardadoPendiente = true;
  queueMicrotask(() => {
    guardadoPendiente = false;
    guardarYa();
  });
}

export function guardarYa() {
  if (!sesion.guardar || !sesion.modo) return;
  if (sesion.modo === 'nube') {
    ganchos.nube?.subir?.();
    escribir(CLAVES.ticket, JSON.stringify(E.ticket));
    return;
  }
  let texto;
  try {
    texto = JSON.stringify(instantanea());
  } catch {
    return;
  }
  if (texto === ultimaFoto) return;
  if (escribir(CLAVES.datos, texto)) ultimaFoto = texto;
}

// Restore today's snapshot. Missing, unreadable or dated another day: nothing is restored and
// the example starts afresh. Returns whether something was restored.
export function cargar() {
  const texto = leer(CLAVES.datos);
  if (!texto) return false;
  let s;
  try {
    s = JSON.parse(texto);
  } catch {
    return false;
  }
  if (!esObjeto(s) || s.dia !== hoyISO) return false;

  // 1. Records. A list or record the snapshot lacks altogether keeps the example's, so a
  //    truncated snapshot can't leave a screen without its list.
  for (const k of ['dentro', 'fiestas', 'ventas', 'campamentos']) if (Array.isArray(s[k])) E[k] = s[k];
  if (esObjeto(s.canales)) E.canales = s.canales;
  if (typeof s.webColor === 'string') E.webColor = s.webColor;
  for (const k of ['ticket', 'cuentas', 'comandas', 'cierres', 'equipo', 'pedidos']) E[k] = Array.isArray(s[k]) ? s[k] : [];
  if (typeof s.fondo === 'number' && Number.isFinite(s.fondo)) E.fondo = s.fondo;
  // 2. Settings: a stored key wins; a key the snapshot lacks keeps its start value.
  E.ajustes = { ...ajustesIniciales(), ...(esObjeto(s.ajustes) ? s.ajustes : {}) };
  // 3. Families always; products when present.
  if (Array.isArray(s.familias)) rellenar(D.familias, s.familias);
  if (Array.isArray(s.productos)) rellenar(D.productos, s.productos);
  // 4. Catalog and rates.
  ponerCatalogo(s.catalogo);
  if (esObjeto(s.tarifas)) Object.assign(D.tarifas, s.tarifas);
  // 5. Ticket numbers go on from the stored one.
  if (typeof s.numTicket === 'number' && Number.isFinite(s.numTicket) && s.numTicket !== 0) sesion.numTicket = s.numTicket;
  return true;
}

// ---------------------------------------------------------------------------------------------
// Queries and lookups every screen uses.

export function conEjemplo() {
  return sesion.modo === 'ejemplo' || D.parque.ejemplo === true;
}

export function persona() {
  return D.parque.persona || '';
}

// The name stamped on records and greeted on screen: with no staff listed, the park's contact
// person; with staff, the member whose shift is open on this device (the shift layer may say).
export function nombreTurno() {
  if (ganchos.turno?.nombre) return ganchos.turno.nombre() || '';
  if (!E.equipo.length) return persona();
  return E.equipo.find(m => m.id === E.turno)?.nombre || '';
}

export function ventasHoy() {
  const desde = inicioHoy();
  return E.ventas.filter(v => v.hora >= desde);
}

export function familia(id) {
  return D.familias.find(f => f.id === id);
}

// Coming birthdays: within 30 days from today (0 is today), soonest first; ties keep the order
// of the families and of their children. Only the month and day of `cumple` count, so a birth
// date and the date of this year's birthday work alike; 29 February falls on 1 March in a year
// without it (Date rolls over by itself). The Today and Familias screens both list them.
//   cumplesProximos(new Date(2026, 10, 15)) → [{ familia, nino, fecha, dias: 0 }, …]
export function cumplesProximos(ahora = new Date()) {
  const a = new Date(ahora);
  const hoy = new Date(a.getFullYear(), a.getMonth(), a.getDate());
  const proximos = [];
  for (const f of D.familias) {
    for (const n of Array.isArray(f.ninos) ? f.ninos : []) {
      const m = /^\d{4}-(\d{1,2})-(\d{1,2})/.exec(String(n?.cumple ?? ''));
      if (!m) continue;
      const mes = Number(m[1]) - 1;
      const dia = Number(m[2]);
      let fecha = new Date(hoy.getFullYear(), mes, dia);
      if (fecha < hoy) fecha = new Date(hoy.getFullYear() + 1, mes, dia);
      // Rounded: a change to or from summer time makes a day 23 or 25 hours long.
      const dias = Math.round((fecha - hoy) / 86400000);
      if (dias <= 30) proximos.push({ familia: f, nino: n, fecha, dias });
    }
  }
  return proximos.sort((x, y) => x.dias - y.dias);
}

// The child named by an entry of `dentro`, found by name within its family.
export function ninoDe(entrada) {
  const f = familia(entrada.familia);
  return f?.ninos?.find(n => n.n === entrada.nino) || { n: entrada.nino };
}

export function sala(id) {
  return CAT.salas.find(s => s.id === id) || { id, nombre: 'Sala borrada', color: '#888', capacidad: 0 };
}

export function paquete(id) {
  return CAT.paquetes.find(p => p.id === id) || { id, nombre: 'Paquete borrado', precio: 0, incluye: '' };
}

export function producto(nombre) {
  return D.productos.find(p => p.nombre === nombre);
}

export const COLORES_FAMILIA = ['#ff9a7a', '#9fb3ff', '#7fd1a1', '#f0b85a', '#d9a8ff', '#7fd6e0', '#ffb3c7', '#c9e07f'];

export function colorFamilia(id) {
  const i = D.familias.findIndex(f => f.id === id);
  return i < 0 ? '#ccc' : COLORES_FAMILIA[i % COLORES_FAMILIA.length];
}
