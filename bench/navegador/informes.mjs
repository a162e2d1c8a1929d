#!/usr/bin/env node
// Browser timing of the Informes tab, in headless Chromium against the real server: a year of
// 150,000 sales (as the example's sales history hands them to the tab, so no network counts)
// from the range asked to the tab painted with its figures. The first round is the headline: it
// is what an owner sees on opening the tab, with the page's code and the core's memory cold
// (the later rounds' median is printed next to it). Also in the page's main-thread time, read
// from trace marks, which a busy machine doesn't inflate, and the machine's load while it ran.
// Target: both under 300 ms.
//
//   node bench/navegador/informes.mjs [--ventas 150000] [--vueltas 5]
//
// Needs build/nativo/server/quelmo-servidor and web/wasm/nucleo.wasm (scripts/construir.sh).
import { loadavg } from 'node:os';
import { parseArgs } from 'node:util';
import { chromium } from 'playwright-core';
import { trazarMarcas } from './cpu.mjs';
import { arrancarServidor, OPCIONES_CHROMIUM } from '../../tests/e2e/entorno.js';

const { values: op } = parseArgs({
  options: {
    ventas: { type: 'string', default: '150000' },
    vueltas: { type: 'string', default: '5' },
  },
});
const VENTAS = Number(op.ventas);
const VUELTAS = Math.max(2, Number(op.vueltas));

const ms = x => `${x.toFixed(0)} ms`;
const mediana = xs => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];

const servidor = await arrancarServidor();
const navegador = await chromium.launch(OPCIONES_CHROMIUM);
const errores = [];
try {
  const pagina = await navegador.newPage({ viewport: { width: 1440, height: 900 } });
  pagina.on('pageerror', e => errores.push(String(e)));
  await pagina.goto(`${servidor.url}/?captura#/caja`);
  await pagina.waitForFunction(() => !!window.__quelmo);
  await pagina.evaluate(async n => {
    const { D, E, repintar } = window.__quelmo;
    const inicio = new Date(2025, 0, 1).getTime();
    const paso = Math.floor((365 * 86400_000) / n);
    const ventas = Array.from({ length: n }, (_, i) => ({
      id: `v${i}`, hora: inicio + i * paso, total: 1000 + (i % 700), metodo: ['tarjeta', 'efectivo', 'bizum'][i % 3],
      modulo: ['Entradas', 'Cafetería', 'Fiestas'][i % 3], quien: 'Barra', iva: [{ iva: 21, base: 826, cuota: 174 }],
      lineas: [{ n: `Producto ${i % 40}`, c: 1, t: 150, cat: 'Bebidas' }, { n: 'Estancia 1 h', c: 1, t: 850 }],
    }));
    D.historialVentas = (desde, hasta) => ventas.filter(v => v.hora >= desde && v.hora <= hasta);
    E.cajaTab = 'informes';
    repintar();
    window.__caja = await import('/js/pantallas/caja.js');
  }, VENTAS);

  const traza = await trazarMarcas(pagina);
  const r = await pagina.evaluate(async vueltas => {
    const pintado = () => new Promise(ok => {
      const mirar = () => (document.querySelector('.cabeza p')?.textContent === 'Del 1 de enero al 31 de diciembre de 2025'
        && document.querySelector('[data-informe="total"]') ? ok() : setTimeout(mirar, 0));
      mirar();
    });
    const t = [];
    for (let i = 0; i < vueltas; i++) {
      // Another range first, so the year is asked afresh (its figures are kept per range).
      window.__caja.cargarInforme('2025-03-01', '2025-03-02', '');
      await new Promise(ok => setTimeout(ok, 100));
      performance.mark(`pedido-${i}`);
      const t0 = performance.now();
      window.__caja.cargarInforme('2025-01-01', '2025-12-31', '');
      await pintado();
      t.push(performance.now() - t0);
      performance.mark(`pintado-${i}`);
    }
    const cifra = k => document.querySelector(`[data-informe="${k}"] .cifra`).textContent;
    return { t, tickets: cifra('tickets'), total: cifra('total') };
  }, VUELTAS);
  const hilo = await traza.terminar();
  const cpu = r.t.map((_, i) => hilo.get(`pintado-${i}`) - hilo.get(`pedido-${i}`));
  console.log(`Informes en la página · un año, ${r.tickets} tickets (${r.total}) · carga del equipo ${loadavg()[0].toFixed(1)}`);
  console.log(`  primer informe: ${ms(r.t[0])} · luego mediana ${ms(mediana(r.t.slice(1)))}  (rango pedido → pestaña pintada; objetivo < 300 ms)`);
  if (cpu.every(Number.isFinite)) {
    console.log(`  en tiempo del hilo de la página: primer informe ${ms(cpu[0])} · luego mediana ${ms(mediana(cpu.slice(1)))}`);
  }
  if (errores.length) {
    console.error('errores de la página:', errores);
    process.exitCode = 1;
  }
} finally {
  await navegador.close();
  await servidor.parar();
}
