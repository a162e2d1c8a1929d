// Barcodes for the tickets: Code 128 set B from the rule core (core/include/quelmo/codigos.hpp
// holds the symbology), and its drawing as a scalable vector picture.
//
//   code128(texto)          -> the widths in modules of the bars and spaces, bar first, start,
//                              check character and stop included ("2112142113…"). Throws
//                              Error("Code 128 B solo admite ASCII imprimible") for any character
//                              outside codes 32 to 126.
//   code128Svg(texto, alto) -> the barcode as SVG text: a quiet zone of 10 modules on each side,
//                              `alto` modules high (40 by default), stretched to whatever box the
//                              ticket gives it, crisp edges, labelled "Código {texto}".
//   C128_PATRONES           -> the standard's 106 patterns, space-separated in value order.
import { llamar } from './motor.js';

export const code128 = texto => llamar('codigos.code128', String(texto ?? ''));

export const C128_PATRONES = llamar('codigos.patrones');

const ZONA_TRANQUILA = 10;

// The label read by screen readers; these four characters would need escaping inside the
// attribute, and they mean nothing when spoken anyway.
const etiqueta = texto => `Código ${String(texto ?? '').replace(/[<>&"]/g, '')}`;

export function code128Svg(texto, alto = 40) {
  const anchos = code128(texto);
  const h = Number.isFinite(Number(alto)) && Number(alto) > 0 ? Number(alto) : 40;
  let x = ZONA_TRANQUILA;
  let trazo = '';
  for (let i = 0; i < anchos.length; i++) {
    const w = anchos.charCodeAt(i) - 48;
    // Even positions are bars, odd ones the spaces between them.
    if (i % 2 === 0) trazo += `M${x} 0h${w}v${h}h-${w}z`;
    x += w;
  }
  const ancho = x + ZONA_TRANQUILA;
  return `<svg class="codigo-barras" xmlns="http://www.w3.org/2000/svg" viewBox="0 0 ${ancho} ${h}" `
    + `preserveAspectRatio="none" shape-rendering="crispEdges" role="img" aria-label="${etiqueta(texto)}">`
    + `<path d="${trazo}" fill="#000"/></svg>`;
}
