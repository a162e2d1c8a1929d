// Wristband clashes.
//
// Each child inside is one document named by an id of its own (not by its wristband number),
// so two devices giving the same number at the same moment both keep their child. When a list
// arrives holding one number twice, the child who entered first keeps it (equal times: the
// smaller id); every other child with that number that this device let in moves to the lowest
// free number, and the desk is told, because the band on the child's wrist must change too.
import { E, leer, escribir } from './estado.js';
import { ganchos } from './ganchos.js';
import { avisar } from './util.js';

const esObjeto = x => x !== null && typeof x === 'object' && !Array.isArray(x);

const CLAVE_EQUIPO = 'quelmo-play:equipo';
let equipo = null;

function idEquipo() {
  if (equipo) return equipo;
  equipo = leer(CLAVE_EQUIPO);
  if (!equipo || !/^[a-z0-9]{6,40}$/.test(equipo)) {
    equipo = `${Date.now().toString(36)}${Math.random().toString(36).slice(2, 8)}`;
    escribir(CLAVE_EQUIPO, equipo);
  }
  return equipo;
}

// Children inside whose document this device created (their ids may come from elsewhere).
export const creadasAqui = new Set();

// Every child inside gets an id of its own, made on this device, before it goes up.
export function conNombre(lista) {
  for (const d of lista) {
    if (esObjeto(d) && (typeof d.id !== 'string' || !d.id)) {
      d.id = `${idEquipo()}.${Date.now().toString(36)}${Math.random().toString(36).slice(2, 7)}`;
    }
  }
  return lista;
}

const deEsteEquipo = d => typeof d.id === 'string' && (d.id.startsWith(`${idEquipo()}.`) || creadasAqui.has(d.id));

const antes = (a, b) => (Number(a.entrada) - Number(b.entrada)) || (String(a.id) < String(b.id) ? -1 : String(a.id) > String(b.id) ? 1 : 0);

// Returns the moves made: [entry, old number, new number].
export function resolverPulseras(dentro, esPropia) {
  const porNumero = new Map();
  for (const d of dentro) {
    const n = Number(d.pulsera);
    if (!porNumero.has(n)) porNumero.set(n, []);
    porNumero.get(n).push(d);
  }
  const ocupados = new Set(porNumero.keys());
  const movidos = [];
  for (const [n, grupo] of [...porNumero].sort((a, b) => a[0] - b[0])) {
    if (grupo.length < 2) continue;
    grupo.sort(antes);
    for (const d of grupo.slice(1)) {
      if (!esPropia(d)) continue;
      let libre = 1;
      while (ocupados.has(libre)) libre++;
      ocupados.add(libre);
      d.pulsera = libre;
      movidos.push([d, n, libre]);
    }
  }
  return movidos;
}

// After every arrival of the children inside. A move is written at once (the upload is the cloud
// layer's, reached through its plug point: it stands above this module).
export function revisarPulseras() {
  const movidos = resolverPulseras(E.dentro, deEsteEquipo);
  if (!movidos.length) return;
  ganchos.nube?.subir?.();
  avisar(movidos.map(([d, de, a]) => `Pulsera #${de} repetida en otro equipo: ${d.nino || 'el niño'} lleva ahora la #${a}`).join(' · '));
}
