// Fiestas (F3): the party calendar and the camps. For now its heading.
import { cabeza } from '../util.js';

export function pintar() {
  return cabeza('Fiestas');
}
