// Mostrador (F10): the touch screen of reception. For now its header line: the date, the rate of
// the day, and how many children are inside against the capacity.
import { cabeza, esc, fechaLarga } from '../util.js';
import { D, E } from '../estado.js';
import { tarifaHoy } from '../vivo.js';

export const menu = { id: 'mostrador', nombre: 'Mostrador', icono: 'lector', tecla: 'F10' };

const mayuscula = s => s.charAt(0).toUpperCase() + s.slice(1);

export function pintar() {
  const sub = `${esc(mayuscula(fechaLarga()))} · tarifa ${esc(String(tarifaHoy().nombre || '').toLowerCase())}`;
  const aforo = Number(D.parque.aforo) > 0 ? esc(D.parque.aforo) : '—';
  const derecha = `<div class="cabeza-cifra"><span class="cifra">${E.dentro.length}</span><span class="unidad">dentro de ${aforo}</span></div>`;
  return cabeza('Recepción', sub, derecha);
}
