// Import and reports over the WebAssembly core, timed in Node: a 20,000-row CSV and a
// 20,000-row workbook from bytes to the preview's conversion; the core's workbook reader against
// SheetJS on one 20,000-row workbook written by a spreadsheet library (the same cells checked,
// the core at most half SheetJS's time); and the summary of a year of 150,000 sales, the first
// one apart.  Prints milliseconds, the best of a few rounds.
//   node bench/importar.mjs [rondas]
import { deflateRawSync } from 'node:zlib';
import ExcelJS from 'exceljs';
import * as XLSX from 'xlsx';
import { leerTextoBytes, leerXlsx, detectar, convertir } from '../web/js/importar.js';
import { resumen } from '../web/js/informes.js';

const rondas = Number(process.argv[2]) || 5;
const FILAS = 20000;
const CTX = { hoy: '2026-03-14', lote: 'imp1', ahora: 0, salas: [], paquetes: [], existentes: { familias: [], fiestas: [], productos: [] } };

let csv = 'Nombre cliente;Teléfono;Niño;Fecha nacimiento;Correo\r\n';
for (let i = 0; i < FILAS; i++) csv += `Cliente ${i};6${String(i).padStart(8, '0')};Niño ${i};0${1 + (i % 9)}/0${1 + (i % 9)}/2019;c${i}@correo.es\r\n`;
const bytesCsv = new TextEncoder().encode(csv);

// A workbook as spreadsheet programs write it: shared strings and numbers, parts deflated.
function zip(partes) {
  const locales = [];
  const dir = [];
  let desplazamiento = 0;
  for (const [nombre, texto] of partes) {
    const n = Buffer.from(nombre);
    const datos = deflateRawSync(Buffer.from(texto));
    const l = Buffer.alloc(30);
    l.writeUInt32LE(0x04034b50, 0); l.writeUInt16LE(8, 8); l.writeUInt32LE(datos.length, 18); l.writeUInt16LE(n.length, 26);
    const c = Buffer.alloc(46);
    c.writeUInt32LE(0x02014b50, 0); c.writeUInt16LE(8, 10); c.writeUInt32LE(datos.length, 20); c.writeUInt16LE(n.length, 28);
    c.writeUInt32LE(desplazamiento, 42);
    locales.push(l, n, datos);
    dir.push(c, n);
    desplazamiento += 30 + n.length + datos.length;
  }
  const d = Buffer.concat(dir);
  const fin = Buffer.alloc(22);
  fin.writeUInt32LE(0x06054b50, 0); fin.writeUInt16LE(partes.length, 10); fin.writeUInt32LE(d.length, 12); fin.writeUInt32LE(desplazamiento, 16);
  return Buffer.concat([...locales, d, fin]);
}
let hoja = '<worksheet><sheetData><row r="1"><c r="A1" t="s"><v>0</v></c><c r="B1" t="s"><v>1</v></c><c r="C1" t="s"><v>2</v></c></row>';
const cadenas = ['Artículo', 'PVP', 'IVA'];
for (let i = 0; i < FILAS; i++) {
  cadenas.push(`Producto ${i}`);
  hoja += `<row r="${i + 2}"><c r="A${i + 2}" t="s"><v>${cadenas.length - 1}</v></c><c r="B${i + 2}"><v>${(1 + (i % 50) / 10).toFixed(2)}</v></c><c r="C${i + 2}"><v>10</v></c></row>`;
}
hoja += '</sheetData></worksheet>';
const sst = `<sst>${cadenas.map(t => `<si><t>${t}</t></si>`).join('')}</sst>`;
const bytesXlsx = zip([['xl/sharedStrings.xml', sst], ['xl/worksheets/sheet1.xml', hoja]]);

const inicio = new Date(2025, 0, 1).getTime();
const ventas = Array.from({ length: 150000 }, (_, i) => ({
  hora: inicio + i * 210000, total: 1000 + (i % 700), metodo: ['tarjeta', 'efectivo', 'bizum'][i % 3],
  modulo: ['Entradas', 'Cafetería', 'Fiestas'][i % 3], quien: 'Barra', iva: [{ iva: 21, base: 826, cuota: 174 }],
  lineas: [{ n: 'Café', c: 1, t: 150, cat: 'Bebidas' }, { n: 'Estancia 1 h', c: 1, t: 850 }],
}));

function medir(nombre, fn, vueltas = rondas) {
  let mejor = Infinity;
  let n = 0;
  for (let r = 0; r < vueltas; r++) {
    const t = performance.now();
    n = fn();
    mejor = Math.min(mejor, performance.now() - t);
  }
  console.log(`${nombre.padEnd(44)} ${mejor.toFixed(0).padStart(6)} ms (${n})`);
}

const preparar = filas => {
  const { tipo, mapa } = detectar(filas[0]);
  return convertir(tipo, filas.slice(1), mapa, CTX).nuevos.length;
};
medir(`CSV ${FILAS} filas: leer y convertir`, () => preparar(leerTextoBytes(bytesCsv)));
medir(`Excel ${FILAS} filas: leer y convertir`, () => preparar(leerXlsx(bytesXlsx)));
medir(`Excel ${FILAS} filas: solo leer`, () => leerXlsx(bytesXlsx).length);
await compararConSheetJS();
// The first report is timed apart: it is the one an owner waits for, with the code still cold.
medir('Resumen de un año, 150.000 ventas: el primero', () => resumen(ventas, '2025-01-01', '2025-12-31').tickets, 1);
medir('Resumen de un año, 150.000 ventas', () => resumen(ventas, '2025-01-01', '2025-12-31').tickets);

// The core's reader and SheetJS on the same file, as a spreadsheet program writes it: shared
// strings, numbers with decimals, dates as serials, a formula's result, a gap in every tenth row.
// Both are asked for the rows of the first sheet; the cells must agree (SheetJS gives numbers as
// numbers, the core the text written in the file).
async function compararConSheetJS() {
  const libro = new ExcelJS.Workbook();
  const hoja = libro.addWorksheet('Clientes');
  hoja.addRow(['Nombre cliente', 'Teléfono', 'Niño', 'Fecha nacimiento', 'Puntos', 'Observaciones']);
  for (let i = 0; i < FILAS; i++) {
    hoja.addRow([`Cliente ${i}`, 600000000 + i, `Niño ${i % 700}`, new Date(Date.UTC(2015 + (i % 8), i % 12, 1 + (i % 28))),
      { formula: `${i % 90}*2`, result: (i % 90) * 2 }, i % 10 ? `Nota ${i % 37} & más` : null]);
  }
  const bytes = new Uint8Array(await libro.xlsx.writeBuffer());
  const nucleo = () => leerXlsx(bytes);
  const sheetjs = () => {
    const l = XLSX.read(bytes, { type: 'array' });
    return XLSX.utils.sheet_to_json(l.Sheets[l.SheetNames[0]], { header: 1, raw: true, defval: '' });
  };
  const a = nucleo();
  const b = sheetjs();
  let distintas = 0;
  let celdas = 0;
  for (let f = 0; f < Math.max(a.length, b.length); f++) {
    const fa = a[f] ?? [];
    const fb = b[f] ?? [];
    for (let c = 0; c < Math.max(fa.length, fb.length); c++) {
      const va = fa[c] ?? '';
      const vb = fb[c] ?? '';
      celdas++;
      const iguales = typeof vb === 'number' ? va !== '' && Number(va) === vb : String(vb).trim() === va;
      if (!iguales && distintas++ < 3) console.log(`  celda distinta en fila ${f + 1}, columna ${c + 1}: «${va}» y «${vb}»`);
    }
  }
  if (a.length !== FILAS + 1 || distintas) {
    console.log(`Excel ${FILAS} filas contra SheetJS: ${a.length} y ${b.length} filas, ${distintas} celdas distintas`);
    process.exitCode = 1;
    return;
  }
  const tiempo = fn => {
    let mejor = Infinity;
    for (let r = 0; r < rondas; r++) {
      const t = performance.now();
      fn();
      mejor = Math.min(mejor, performance.now() - t);
    }
    return mejor;
  };
  // Alternated, so a busy moment of the machine weighs on both.
  let tNucleo = Infinity;
  let tSheetjs = Infinity;
  for (let v = 0; v < 2; v++) {
    tNucleo = Math.min(tNucleo, tiempo(nucleo));
    tSheetjs = Math.min(tSheetjs, tiempo(sheetjs));
  }
  const kb = (bytes.length / 1024).toFixed(0);
  console.log(`${`Excel ${FILAS} filas (${kb} KiB): leerXlsx`.padEnd(44)} ${tNucleo.toFixed(0).padStart(6)} ms`);
  console.log(`${`Excel ${FILAS} filas (${kb} KiB): SheetJS`.padEnd(44)} ${tSheetjs.toFixed(0).padStart(6)} ms`);
  const ok = tNucleo <= tSheetjs / 2;
  console.log(`  ${celdas} celdas iguales; leerXlsx tarda ${(100 * tNucleo / tSheetjs).toFixed(0)} % de SheetJS ${ok ? '(≤ 50 %)' : '(más de la mitad)'}`);
  if (!ok) process.exitCode = 1;
}
