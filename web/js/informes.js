// Reports by date range: thin wrappers over the rule core (core/include/quelmo/informes.hpp),
// with the local calendar facts the core leaves to the page (local midnights, today).
//
//   RANGOS                       [[clave, nombre], …]: hoy, ayer, semana, mes, mesPasado
//   msDia(fecha), msFinDia(fecha) local midnight starting that date; 1 ms before the next one
//   rango(clave, hoy)            -> { desde, hasta }
//   diasEntre(desde, hasta)      -> the dates, both included, at most 400
//   desgloseVenta(venta)         -> [{ iva, base, cuota }] (21 % from the total without VAT lines)
//   resumen(ventas, desde, hasta) -> { total, tickets, medio, porDia, porMetodo, porModulo,
//                                    porCategoria, productos, iva }
//   VENTAS_TROZO                 how many sales resumen hands the core at a time
//   cobrosACuenta({ fiestas, campamentos, paquetes, desde, hasta, hoy }) -> { cobrados,
//                                    totalCobrado, pendientes, totalPendiente } (dates AAAA-MM-DD)
//   etiquetasDias(desde, hasta)  -> [{ fecha, etiqueta }] for the day chart
//   textoRango(desde, hasta)     -> "Del 1 de marzo al 14 de marzo de 2026"
import { llamar, llamarBytes, memoriaParaBytes, soltarMemoriaParaBytes } from './motor.js';

export const RANGOS = llamar('informes.rangos');

export function msDia(fecha) {
  const [a, m, d] = String(fecha ?? '').split('-').map(Number);
  return new Date(a, m - 1, d).getTime();
}

export function msFinDia(fecha) {
  const [a, m, d] = String(fecha ?? '').split('-').map(Number);
  return new Date(a, m - 1, d + 1).getTime() - 1;
}

export const rango = (clave, hoy) => llamar('informes.rango', clave ?? '', hoy ?? '');
export const diasEntre = (desde, hasta) => llamar('informes.diasEntre', desde ?? '', hasta ?? '');
export const desgloseVenta = venta => llamar('informes.desgloseVenta', venta ?? null);
export const etiquetasDias = (desde, hasta) => llamar('informes.etiquetasDias', desde ?? '', hasta ?? '');
export const textoRango = (desde, hasta) => llamar('informes.textoRango', desde ?? '', hasta ?? '');

// A range's sales cross into the module in the compact form of informes.hpp: only what the
// summary reads, numbers in one Float64Array and every text once. A year of sales as JSON text
// costs far more to write, read back into records and walk than to add up. A sale holding
// anything but plain numbers and texts where the summary looks goes as its record, in its place
// in the order, and is read as any record is.
const esObjeto = x => typeof x === 'object' && x !== null && !Array.isArray(x);
const NINGUNA = [];
const codificador = new TextEncoder();

// The numbers are written straight into a block of the module's memory (memoriaParaBytes),
// where the core reads them: a slice of sales takes megabytes, and building them in JavaScript
// first and copying them in cost more than adding them up. The block is sized from the numbers
// a sale took last time and kept between slices and reports; a minute after the last report it
// is handed back to the module.
let porVenta = 20;
let largoTextos = 4096;  // UTF-16 units the texts and records took in the last header
let soltar = null;
export const VENTAS_TROZO = 16384;

// The form of ventas[inicio..fin), with `cabecera`'s fields in its header.
function compacto(ventas, inicio, fin, cabecera) {
  const textos = [];
  const indices = new Map();
  // A text's index; -1 for none; -2 for anything else (the sale goes as its record).
  const texto = t => {
    if (t == null) return -1;
    if (typeof t !== 'string') return -2;
    let i = indices.get(t);
    if (i === undefined) {
      i = textos.length;
      textos.push(t);
      indices.set(t, i);
    }
    return i;
  };
  // A number the form carries as it is, a whole one a double holds exactly; NaN for none;
  // undefined for anything else.
  const numero = x => (x == null ? NaN : Number.isSafeInteger(x) ? x : undefined);
  // The form: a u32 header length and 4 bytes of padding, the numbers, then the header.
  // The header goes after the numbers; room for it is asked for from the start (its known part,
  // and the texts as many as last time), so the block doesn't move to fit it, into fresh memory.
  const fijo = JSON.stringify(cabecera);
  let bytes = memoriaParaBytes(8 + 8 * (Math.ceil(porVenta * (fin - inicio)) + 64) + 3 * (fijo.length + largoTextos));
  let nums = new Float64Array(bytes.buffer, bytes.byteOffset + 8, Math.floor((bytes.length - 8) / 8));
  let n = 0;
  const resto = [];
  // Room for `hace` more numbers after nums[n]; the block moves when it has none.
  const sitio = hace => {
    if (n + hace <= nums.length) return;
    const largo = Math.max(2 * nums.length, n + hace);
    bytes = memoriaParaBytes(8 + 8 * largo, 8 + 8 * n);
    nums = new Float64Array(bytes.buffer, bytes.byteOffset + 8, largo);
  };

  // Writes sale `v` from nums[n]; returns the new end, or -1 when it must go as its record.
  function escribir(v) {
    if (!esObjeto(v)) return -1;
    const lineas = Array.isArray(v.lineas) ? v.lineas : NINGUNA;
    const iva = Array.isArray(v.iva) && v.iva.length ? v.iva : null;
    const partes = esObjeto(v.partes) ? Object.entries(v.partes).filter(([, x]) => x != null) : null;
    sitio(9 + 4 * lineas.length + 3 * (iva ? iva.length : 0) + 2 * (partes ? partes.length : 0));
    const x = nums;
    let i = n;
    let a = numero(v.hora);
    let b = numero(v.total);
    let c = texto(v.modulo);
    if (a === undefined || b === undefined || c === -2) return -1;
    x[i] = 0;
    x[i + 1] = a;
    x[i + 2] = b;
    x[i + 3] = c;
    x[i + 4] = lineas.length;
    i += 5;
    for (let k = 0; k < lineas.length; k++) {
      const l = lineas[k];
      if (!esObjeto(l)) return -1;
      a = texto(l.n);
      b = numero(l.c);
      c = numero(l.t);
      const d = texto(l.cat);
      if (a === -2 || b === undefined || c === undefined || d === -2) return -1;
      x[i] = a;
      x[i + 1] = b;
      x[i + 2] = c;
      x[i + 3] = d;
      i += 4;
    }
    x[i++] = iva ? iva.length : -1;
    if (iva) {
      for (let k = 0; k < iva.length; k++) {
        const l = iva[k];
        if (!esObjeto(l)) return -1;
        a = numero(l.iva);
        b = numero(l.base);
        c = numero(l.cuota);
        if (a === undefined || b === undefined || c === undefined) return -1;
        x[i] = a;
        x[i + 1] = b;
        x[i + 2] = c;
        i += 3;
      }
    }
    a = texto(v.metodo);
    if (a === -2) return -1;
    x[i++] = a;
    x[i++] = partes ? partes.length : -1;
    if (partes) {
      for (const [k, importe] of partes) {
        b = numero(importe);
        if (b === undefined) return -1;
        x[i] = texto(k);
        x[i + 1] = b;
        i += 2;
      }
    }
    return i;
  }

  for (let k = inicio; k < fin; k++) {
    const v = ventas[k];
    const final = escribir(v);
    if (final >= 0) {
      n = final;
      continue;
    }
    sitio(1);
    nums[n++] = 1;
    resto.push(v);
  }
  if (fin > inicio) porVenta = n / (fin - inicio);

  const variable = `"textos":${JSON.stringify(textos)},"resto":${JSON.stringify(resto)}`;
  largoTextos = variable.length;
  const cab = `${fijo.slice(0, -1)}${fijo.length > 2 ? ',' : ''}${variable}}`;
  // UTF-8 never takes more than three bytes per UTF-16 unit.
  bytes = memoriaParaBytes(8 + 8 * n + 3 * cab.length, 8 + 8 * n);
  const largo = codificador.encodeInto(cab, bytes.subarray(8 + 8 * n)).written;
  const cuenta = new DataView(bytes.buffer, bytes.byteOffset, 8);
  cuenta.setUint32(0, largo, true);
  cuenta.setUint32(4, 0, true);
  clearTimeout(soltar);
  soltar = setTimeout(soltarMemoriaParaBytes, 60_000);
  soltar.unref?.();  // in Node, a pending release does not keep the process alive
  return bytes.subarray(0, 8 + 8 * n + largo);
}

export function resumen(ventas, desde, hasta) {
  const dias = diasEntre(desde, hasta);
  // Where each day of the chart starts locally, and where the last one ends: the core puts each
  // sale in its day by these instants (a day of 23 or 25 hours included).
  const cortes = dias.length ? [...dias.map(msDia), msFinDia(dias.at(-1)) + 1] : [];
  const lista = Array.isArray(ventas) ? ventas : [];
  // In slices, the sums of each handed to the next: the block they are written into stays a few
  // megabytes, memory the module already holds after the first report, whatever the range. A
  // year written whole would take fresh memory, and touching tens of megabytes of it for the
  // first time costs more than adding the sales up.
  let antes = null;
  for (let inicio = 0; ; inicio += VENTAS_TROZO) {
    const fin = Math.min(lista.length, inicio + VENTAS_TROZO);
    const sigue = fin < lista.length;
    const r = llamarBytes('informes.resumenCompacto',
      compacto(lista, inicio, fin, { desde: desde ?? '', hasta: hasta ?? '', cortes, antes, sigue }));
    if (!sigue) return r;
    antes = r;
  }
}

export function cobrosACuenta({ fiestas = [], campamentos = [], paquetes = [], desde, hasta, hoy } = {}) {
  return llamar('informes.cobrosACuenta', {
    fiestas, campamentos, paquetes, desde: msDia(desde), hasta: msFinDia(hasta), hoy,
  });
}
