// Cafetería (F4): the café till, its tables and the inventory. For now its heading.
import { cabeza } from '../util.js';

export const menu = { id: 'cafeteria', nombre: 'Cafetería', icono: 'cafe', tecla: 'F4' };

export function pintar() {
  return cabeza('Cafetería', 'Toca un producto o pulsa su número en el teclado');
}
