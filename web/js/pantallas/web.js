// Tu web (F7): the public booking page's settings. For now its heading.
import { cabeza } from '../util.js';

export const menu = { id: 'web', nombre: 'Tu web', icono: 'web', tecla: 'F7' };

export function pintar() {
  return cabeza('Tu web', 'Las familias reservan y pagan la señal desde tu página. La fiesta entra sola en Fiestas, con su número de reserva.');
}
