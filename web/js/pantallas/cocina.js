// Cocina (F9): the kitchen screen. For now its heading.
import { cabeza } from '../util.js';

export const menu = { id: 'cocina', nombre: 'Cocina', icono: 'cocina', tecla: 'F9' };

export function pintar() {
  return cabeza('Cocina', 'Los pedidos de la cafetería llegan aquí al momento. Toca un pedido para pasarlo al siguiente paso.');
}
