// Cafetería (F4): the café till, its tables and the inventory. For now its heading.
import { cabeza } from '../util.js';

export function pintar() {
  return cabeza('Cafetería', 'Toca un producto o pulsa su número en el teclado');
}
