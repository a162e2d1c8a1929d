// Hoy (F1): the day at a glance. For now its heading: the greeting of the hour with the name on
// shift, and today's date with the park.
import { cabeza, esc, fechaLarga } from '../util.js';
import { D, nombreTurno } from '../estado.js';

export const menu = { id: 'hoy', nombre: 'Hoy', icono: 'hoy', tecla: 'F1' };

export function saludo(hora = new Date().getHours()) {
  if (hora < 14) return 'Buenos días';
  if (hora < 21) return 'Buenas tardes';
  return 'Buenas noches';
}

export function pintar() {
  const quien = nombreTurno();
  const titulo = `${saludo()}${quien ? `, <em>${esc(quien)}</em>` : ''}`;
  const sub = [fechaLarga(), D.parque.nombre].filter(Boolean).map(esc).join(' · ');
  return cabeza(titulo, sub);
}
