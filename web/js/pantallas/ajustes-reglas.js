// The rules of the settings cells: how a typed text becomes a park or catalog value, what a new
// room, package, prize or supplier starts with, and when an entry may go. Plain data in, plain
// data out (the lists are changed in place, as the identity rule of estado.js asks), so they run
// the same in the page and under node.

// The leading whole number of the text, 0 when there is none ("12 niños" -> 12, "-3" -> 0).
export function entero(texto) {
  const m = /^\d+/.exec(String(texto ?? '').trim());
  return m ? Number(m[0]) : 0;
}

// Euros typed with a comma or a point as cents, 0 when unreadable, never below 0.
export function centimosDe(texto) {
  const n = Number.parseFloat(String(texto ?? '').trim().replace(',', '.'));
  return Number.isFinite(n) && n > 0 ? Math.round(n * 100) : 0;
}

const PARQUE = ['nombre', 'ciudad', 'razon', 'nif', 'aforo', 'direccion'];
const MAX_MESAS = 60;

// Per list, each editable field and how its text is read.
const texto = t => t;
const CAMPOS = {
  salas: { nombre: texto, capacidad: entero, color: texto },
  paquetes: {
    nombre: texto, precio: centimosDe, incluye: texto, minimo: entero, desde: entero, hasta: entero,
    fijo: centimosDe, semi: centimosDe, grupo: texto,
  },
  premios: { nombre: texto, puntos: entero },
  proveedores: { nombre: texto, contacto: texto, tel: texto, email: texto },
};

// Applies the text typed in field `campo` ("parque:{field}", "cat:mesas" or "{list}:{i}:{field}")
// to `parque` or `cat`. Answers what changed: 'parque', 'cat', or null when the field is not one
// of these or its entry no longer exists.
export function editarAjuste(campo, textoEscrito, { parque, cat }) {
  const t = String(textoEscrito ?? '').trim();
  const partes = String(campo ?? '').split(':');
  if (partes[0] === 'parque' && partes.length === 2 && PARQUE.includes(partes[1])) {
    parque[partes[1]] = partes[1] === 'aforo' ? Math.max(1, entero(t)) : t;
    return 'parque';
  }
  if (campo === 'cat:mesas') {
    cat.mesas = Math.min(MAX_MESAS, entero(t));
    return 'cat';
  }
  const [lista, i, k] = partes;
  const leer = CAMPOS[lista]?.[k];
  const entrada = partes.length === 3 && /^\d+$/.test(i) && Array.isArray(cat[lista]) ? cat[lista][Number(i)] : null;
  if (!leer || !entrada) return null;
  entrada[k] = leer(t);
  return 'cat';
}

// The new entry appended to list `k` of `cat` (n = the list's length after adding), or null for
// a list that takes none here. `ahora` makes the ids; `colores` are the family colours.
export function nuevaEntrada(k, cat, ahora, colores) {
  const lista = cat[k];
  if (!Array.isArray(lista)) return null;
  const n = lista.length + 1;
  const nueva = {
    salas: () => ({ id: `s${ahora}`, nombre: `Sala ${n}`, color: colores[n % colores.length], capacidad: 15 }),
    paquetes: () => ({ id: `p${ahora}`, nombre: `Paquete ${n}`, precio: 1500, incluye: '2 h de juego · merienda' }),
    premios: () => ({ puntos: 200, nombre: 'Premio nuevo' }),
    proveedores: () => ({ id: `v${ahora}`, nombre: 'Proveedor nuevo', contacto: '', tel: '', email: '' }),
  }[k]?.();
  if (!nueva) return null;
  lista.push(nueva);
  return nueva;
}

// Why entry i of list `k` can't go, or '' when it may. The last room and the last package stay;
// a package that a party still to come (today or later, not cancelled) is booked on stays too:
// the party would lose its price and show as paid.
export function motivoNoBorrar(k, i, cat, fiestas = [], hoy = '') {
  const lista = cat[k];
  const entrada = Array.isArray(lista) ? lista[i] : undefined;
  if (!entrada) return 'Eso ya no está';
  if (k === 'salas' && lista.length <= 1) return 'Hace falta al menos una sala';
  if (k === 'paquetes') {
    if (lista.length <= 1) return 'Hace falta al menos un paquete';
    const usa = fiestas.find(f => f && f.paquete === entrada.id && !f.cancelada && String(f.dia ?? '') >= hoy);
    if (usa) return `Lo tiene una fiesta del ${usa.dia.split('-').reverse().join('/')}: cámbiale el paquete antes de borrarlo`;
  }
  return '';
}
