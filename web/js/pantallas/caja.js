// Caja (F6): the cash register and the reports. For now its heading: the till, the name on shift
// and today's tickets (the example adds its sample day).
import { cabeza, esc } from '../util.js';
import { conEjemplo, nombreTurno, ventasHoy } from '../estado.js';

export const menu = { id: 'caja', nombre: 'Caja', icono: 'caja', tecla: 'F6' };

const TICKETS_EJEMPLO = 147;

export function pintar() {
  const quien = nombreTurno();
  const tickets = ventasHoy().length + (conEjemplo() ? TICKETS_EJEMPLO : 0);
  return cabeza('Caja', `Caja 1${quien ? ` · ${esc(quien)}` : ''} · ${tickets} tickets hoy`);
}
