// Familias (F5): the families' records. For now its heading with how many there are.
import { cabeza } from '../util.js';
import { D } from '../estado.js';

export function pintar() {
  const ninos = D.familias.reduce((n, f) => n + (Array.isArray(f.ninos) ? f.ninos.length : 0), 0);
  return cabeza('Familias', `${D.familias.length} familias · ${ninos} niños con ficha`);
}
