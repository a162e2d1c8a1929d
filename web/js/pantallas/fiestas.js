// Fiestas (F3): the party calendar and the camps. For now its heading.
import { cabeza } from '../util.js';

export const menu = { id: 'fiestas', nombre: 'Fiestas', icono: 'fiestas', tecla: 'F3' };

export function pintar() {
  return cabeza('Fiestas');
}
