// Files for spreadsheets, shared by every export of the program.
//   csv(filas)                       rows of cells as the text Spanish Excel opens right: cells
//                                    joined by ";", rows by CR LF, a byte-order mark first.
//   descargar(nombre, texto, tipo)   offers the text as a file download and says where it went.
//   importeCsv(cent)                 cents as the amount cell "12,50" (no euro sign, no thousands).
//
// A cell whose text starts with "=", "+", "-", "@", a tab or a carriage return would be taken by a
// spreadsheet as a formula (and run: a family's name or a concept typed at the desk ends up in
// these files), so it is written with a leading apostrophe, which shows it as text. A cell that
// reads as a plain number ("-4,50", "12") is left as it is: amounts stay amounts.
import { avisar } from './util.js';

const BOM = '\uFEFF';
const PELIGROSO = /^[=+\-@\t\r]/;
const NUMERO = /^-?\d+(,\d+)?$/;
// A carriage return is quoted as well as a line feed: unquoted, spreadsheets split the row there.
const A_COMILLAS = /[;"\n\r]/;

export function celdaCsv(valor) {
  let t = valor == null ? '' : String(valor);
  if (PELIGROSO.test(t) && !NUMERO.test(t)) t = `'${t}`;
  return A_COMILLAS.test(t) ? `"${t.replaceAll('"', '""')}"` : t;
}

export function csv(filas) {
  return BOM + (Array.isArray(filas) ? filas : [])
    .map(fila => (Array.isArray(fila) ? fila : []).map(celdaCsv).join(';'))
    .join('\r\n');
}

export function importeCsv(cent) {
  const n = Math.round(Number(cent)) || 0;
  const abs = Math.abs(n);
  return `${n < 0 ? '-' : ''}${Math.trunc(abs / 100)},${String(abs % 100).padStart(2, '0')}`;
}

// How long the temporary link lives: the download has started well before.
export const VIDA_ENLACE = 4000;

export function descargar(nombre, texto, tipo = 'text/csv;charset=utf-8') {
  const url = URL.createObjectURL(new Blob([texto], { type: tipo }));
  const a = document.createElement('a');
  a.href = url;
  a.download = nombre;
  a.hidden = true;
  document.body.appendChild(a);
  a.click();
  a.remove();
  setTimeout(() => URL.revokeObjectURL(url), VIDA_ENLACE);
  avisar(`Guardado en Descargas: ${nombre}`);
}
