#!/usr/bin/env node
// Browser timing of the Caja screen, in headless Chromium against the real server, with 5,000
// sales since the last closing (every method, mixed ones, several modules):
//   - a key in the counting field: through the real dispatcher (input event → store → repaint
//     keeping focus), up to the end of the browser's style and layout work;
//   - a repaint after a new sale (the list changed, so the takings by method are summed again).
// Target: under 16 ms each (one frame at 60 Hz).
//
//   node bench/navegador/caja.mjs [--ventas 5000] [--vueltas 5]
//
// Needs build/nativo/server/quelmo-servidor and web/wasm/nucleo.wasm (scripts/construir.sh).
import { parseArgs } from 'node:util';
import { chromium } from 'playwright-core';
import { arrancarServidor, OPCIONES_CHROMIUM } from '../../tests/e2e/entorno.js';

const { values: op } = parseArgs({
  options: {
    ventas: { type: 'string', default: '5000' },
    vueltas: { type: 'string', default: '5' },
  },
});
const VENTAS = Number(op.ventas);
const VUELTAS = Number(op.vueltas);
const TEXTOS = ['562,50', '190', '1234,5'];

const servidor = await arrancarServidor();
const navegador = await chromium.launch(OPCIONES_CHROMIUM);
let fallo = false;
try {
  const pagina = await navegador.newPage({ viewport: { width: 1440, height: 900 } });
  const errores = [];
  pagina.on('pageerror', e => errores.push(String(e)));
  await pagina.goto(`${servidor.url}/?captura#/caja`);
  await pagina.waitForFunction(() => !!window.__quelmo && !!document.getElementById('caja-contado'));

  await pagina.evaluate(VENTAS => {
    const q = window.__quelmo;
    const METODOS = ['efectivo', 'tarjeta', 'bizum', 'online', 'mixto', 'bono'];
    const MODULOS = ['Entradas', 'Cafetería', 'Fiestas', 'Tienda'];
    const desde = Date.now() - VENTAS * 5000;
    q.E.cierres = [{ id: 'c0', hora: desde - 1000, quien: '', tickets: 0, metodos: { Efectivo: 0, Tarjeta: 0, Bizum: 0, Online: 0 }, total: 0, fondo: 15000, esperado: 15000, contado: 15000, descuadre: 0 }];
    q.E.ventas = Array.from({ length: VENTAS }, (_, i) => {
      const metodo = METODOS[i % METODOS.length];
      const total = metodo === 'bono' ? 0 : 300 + (i * 37) % 4000;
      return {
        id: `b${i}`, hora: desde + i * 5000, cajero: 'Marta', total, metodo, modulo: MODULOS[i % MODULOS.length], quien: `Ticket ${i}`,
        ...(metodo === 'mixto' ? { partes: { efectivo: total - 200, tarjeta: 200 } } : {}),
      };
    });
    q.repintar();
  }, VENTAS);
  await pagina.waitForTimeout(1000);

  const r = await pagina.evaluate(({ VUELTAS, TEXTOS, VENTAS }) => {
    const q = window.__quelmo;
    const escribir = texto => {
      const campo = document.getElementById('caja-contado');
      campo.focus();
      campo.value = texto;
      campo.setSelectionRange(texto.length, texto.length);
      campo.dispatchEvent(new InputEvent('input', { bubbles: true, inputType: 'insertText', data: texto.slice(-1) }));
    };
    const teclas = [];
    const ventas = [];
    for (let v = 0; v < VUELTAS; v++) {
      for (const t of TEXTOS) {
        escribir('');
        void document.body.offsetHeight;
        for (let i = 1; i <= t.length; i++) {
          const t0 = performance.now();
          escribir(t.slice(0, i));
          void document.body.offsetHeight;
          teclas.push(performance.now() - t0);
        }
        if (document.activeElement?.id !== 'caja-contado') throw new Error('el recuento perdió el foco');
      }
      for (let k = 0; k < 5; k++) {
        const t0 = performance.now();
        q.E.ventas = [...q.E.ventas, { id: `n${v}-${k}`, hora: Date.now(), cajero: 'Marta', total: 500, metodo: 'efectivo', modulo: 'Entradas', quien: 'Nueva' }];
        q.repintar();
        void document.body.offsetHeight;
        ventas.push(performance.now() - t0);
      }
    }
    const estadistica = xs => {
      const o = [...xs].sort((a, b) => a - b);
      const en = p => o[Math.min(o.length - 1, Math.floor(p * o.length))];
      return { n: o.length, mediana: en(0.5), p95: en(0.95), max: o[o.length - 1] };
    };
    const efectivo = document.querySelector('[data-caja="efectivo"]')?.innerText;
    return { teclas: estadistica(teclas), ventas: estadistica(ventas), total: q.E.ventas.length, efectivo, VENTAS };
  }, { VUELTAS, TEXTOS, VENTAS });

  const ms = x => `${x.toFixed(2)} ms`;
  console.log(`Caja con ${r.total} ventas desde el último cierre (efectivo del turno ${r.efectivo})`);
  console.log(`  tecla en el recuento (${r.teclas.n}): mediana ${ms(r.teclas.mediana)} · p95 ${ms(r.teclas.p95)} · máx ${ms(r.teclas.max)}  (objetivo < 16 ms)`);
  console.log(`  repintado tras una venta nueva (${r.ventas.n}): mediana ${ms(r.ventas.mediana)} · p95 ${ms(r.ventas.p95)} · máx ${ms(r.ventas.max)}  (objetivo < 16 ms)`);
  if (errores.length) {
    console.error(errores.join('\n'));
    fallo = true;
  }
} finally {
  await navegador.close();
  await servidor.parar();
}
if (fallo) process.exit(1);
