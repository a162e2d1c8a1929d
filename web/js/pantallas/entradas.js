// Entradas (F2): check-in and the live wristbands. For now its heading: how many are inside and
// the rate of the day.
import { cabeza, esc } from '../util.js';
import { E } from '../estado.js';
import { tarifaHoy } from '../vivo.js';

export function pintar() {
  return cabeza('Entradas', `${E.dentro.length} niños dentro · tarifa de hoy: ${esc(tarifaHoy().nombre)}`);
}
