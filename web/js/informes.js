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
//   cobrosACuenta({ fiestas, campamentos, paquetes, desde, hasta, hoy }) -> { cobrados,
//                                    totalCobrado, pendientes, totalPendiente } (dates AAAA-MM-DD)
//   etiquetasDias(desde, hasta)  -> [{ fecha, etiqueta }] for the day chart
//   textoRango(desde, hasta)     -> "Del 1 de marzo al 14 de marzo de 2026"
import { llamar } from './motor.js';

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

// Sales cross into the module in slices of this many: one JSON text of a year of sales takes
// hundreds of megabytes inside the module and its memory then grows in fits and starts.
const TROZO = 5000;

export function resumen(ventas, desde, hasta) {
  const dias = diasEntre(desde, hasta);
  // Where each day of the chart starts locally, and where the last one ends: the core puts each
  // sale in its day by these instants (a day of 23 or 25 hours included).
  const cortes = dias.length ? [...dias.map(msDia), msFinDia(dias.at(-1)) + 1] : [];
  const lista = Array.isArray(ventas) ? ventas : [];
  if (lista.length <= TROZO) return llamar('informes.resumen', lista, desde ?? '', hasta ?? '', cortes);
  const partes = [];
  for (let i = 0; i < lista.length; i += TROZO) {
    partes.push(llamar('informes.resumen', lista.slice(i, i + TROZO), desde ?? '', hasta ?? '', cortes));
  }
  return llamar('informes.juntarResumenes', partes);
}

export function cobrosACuenta({ fiestas = [], campamentos = [], paquetes = [], desde, hasta, hoy } = {}) {
  return llamar('informes.cobrosACuenta', {
    fiestas, campamentos, paquetes, desde: msDia(desde), hasta: msFinDia(hasta), hoy,
  });
}
