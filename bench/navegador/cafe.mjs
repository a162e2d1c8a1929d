#!/usr/bin/env node
// Browser timings of the café, in headless Chromium against the real quelmo-servidor:
//   1. the till with 300 products: a tap on a product through the real dispatcher (click →
//      store → repaint of grid and ticket) up to the end of style and layout. Target: under
//      16 ms (one frame at 60 Hz). Also in the page's main-thread time, which a busy machine
//      doesn't inflate.
//   2. two devices of one park, the till on A and the kitchen screen on B: a sale at A's bar
//      (tap, charge) until the order's card is on B's kitchen screen, median and p95. Every
//      order stays on B's screen, so the last ones are painted among hundreds.
//
//   node bench/navegador/cafe.mjs [--productos 300] [--toques 60] [--pedidos 100]
//
// Needs build/nativo/server/quelmo-servidor and web/wasm/nucleo.wasm (scripts/construir.sh).
import { parseArgs } from 'node:util';
import { chromium } from 'playwright-core';
import { trazarMarcas } from './cpu.mjs';
import { arrancarServidor, OPCIONES_CHROMIUM, sinGuia } from '../../tests/e2e/entorno.js';

const { values: op } = parseArgs({
  options: {
    productos: { type: 'string', default: '300' },
    toques: { type: 'string', default: '60' },
    pedidos: { type: 'string', default: '100' },
  },
});
const PRODUCTOS = Number(op.productos);
const TOQUES = Number(op.toques);
const PEDIDOS = Number(op.pedidos);

const estadistica = xs => {
  const o = [...xs].sort((a, b) => a - b);
  const en = p => o[Math.min(o.length - 1, Math.floor(p * o.length))];
  return { n: o.length, mediana: en(0.5), p95: en(0.95), max: o[o.length - 1] };
};
const ms = x => `${x.toFixed(2)} ms`;

const servidor = await arrancarServidor();
const navegador = await chromium.launch(OPCIONES_CHROMIUM);
const errores = [];
try {
  // 1. The till.
  {
    const pagina = await navegador.newPage({ viewport: { width: 1440, height: 900 } });
    pagina.on('pageerror', e => errores.push(String(e)));
    await pagina.goto(`${servidor.url}/?captura#/cafeteria`);
    await pagina.waitForFunction(() => !!window.__quelmo && !!document.querySelector('.tpv-producto'));
    await pagina.evaluate(n => {
      const q = window.__quelmo;
      const CATS = ['Bebidas', 'Comida', 'Tienda', 'Menús', 'Helados'];
      const productos = Array.from({ length: n }, (_, i) => ({
        id: `pr${i + 1}`, nombre: `Producto ${i + 1}`, cat: CATS[i % CATS.length], precio: 100 + (i * 37) % 900, iva: 10,
        stock: i % 3 ? null : 50, minimo: 5, cocina: i % 2 === 0,
      }));
      q.D.productos.splice(0, q.D.productos.length, ...productos);
      q.repintar();
    }, PRODUCTOS);
    // Each tap between two marks, whose thread timestamps in the trace give the main thread's own
    // time: on a busy machine the wall time also counts the turns other processes took.
    const traza = await trazarMarcas(pagina);
    const r = await pagina.evaluate(toques => {
      const t = [];
      for (let i = 0; i < toques; i++) {
        const botones = document.querySelectorAll('.tpv-producto[data-accion="anadir"]');
        const boton = botones[(i * 7) % botones.length];
        performance.mark(`toque-${i}`);
        const t0 = performance.now();
        boton.click();
        void document.body.offsetHeight;
        t.push(performance.now() - t0);
        performance.mark(`pintado-${i}`);
      }
      return { t, lineas: window.__quelmo.E.ticket.length };
    }, TOQUES);
    const hilo = await traza.terminar();
    const cpu = r.t.map((_, i) => hilo.get(`pintado-${i}`) - hilo.get(`toque-${i}`)).filter(Number.isFinite);
    const e = estadistica(r.t);
    console.log(`Caja de la cafetería con ${PRODUCTOS} productos (${r.lineas} líneas en el ticket al final)`);
    console.log(`  toque → ticket repintado (${e.n}): mediana ${ms(e.mediana)} · p95 ${ms(e.p95)} · máx ${ms(e.max)}  (objetivo < 16 ms)`);
    if (cpu.length) {
      const c = estadistica(cpu);
      console.log(`  lo mismo en tiempo del hilo de la página: mediana ${ms(c.mediana)} · p95 ${ms(c.p95)} · máx ${ms(c.max)}`);
    }
    await pagina.close();
  }

  // 2. Till on one device, kitchen on another.
  {
    const correo = `cafe${Date.now()}@example.com`;
    const r = await fetch(`${servidor.url}/auth/crear`, {
      method: 'POST', headers: { 'content-type': 'application/json' }, body: JSON.stringify({ correo, clave: 'secreto1', nombre: 'Banco' }),
    });
    if (!r.ok) throw new Error(`no se crea la cuenta: ${r.status}`);
    async function dispositivo(ruta) {
      const contexto = await navegador.newContext({ viewport: { width: 1440, height: 900 } });
      await sinGuia(contexto);
      const pagina = await contexto.newPage();
      pagina.on('pageerror', e => errores.push(String(e)));
      await pagina.goto(`${servidor.url}/#/${ruta}`);
      await pagina.waitForSelector('#acceso:not([hidden]) input[name="correo"]');
      await pagina.fill('#acceso input[name="correo"]', correo);
      await pagina.fill('#acceso input[name="clave"]', 'secreto1');
      await pagina.click('#acceso button[type="submit"]');
      await pagina.waitForFunction(() => document.getElementById('acceso').hidden);
      await pagina.evaluate(async () => { window.__nube = await import('/js/nube.js'); });
      await pagina.waitForFunction(() => window.__nube.todoCargado() && !window.__nube.hayPendientes(), null, { timeout: 30000 });
      return { contexto, pagina };
    }
    const a = await dispositivo('cafeteria');
    const b = await dispositivo('cocina');
    await b.pagina.waitForTimeout(500);
    const t = [];
    for (let i = 1; i <= PEDIDOS; i++) {
      const llegada = b.pagina.evaluate(n => new Promise(ok => {
        const vista = document.getElementById('vista');
        const hay = () => vista.querySelectorAll('[data-columna="nueva"] .co-comanda').length >= n;
        if (hay()) { ok(performance.timeOrigin + performance.now()); return; }
        const obs = new MutationObserver(() => {
          if (!hay()) return;
          obs.disconnect();
          ok(performance.timeOrigin + performance.now());
        });
        obs.observe(vista, { childList: true, subtree: true });
      }), i);
      await b.pagina.waitForTimeout(5);
      const inicio = await a.pagina.evaluate(() => {
        const t0 = performance.timeOrigin + performance.now();
        document.querySelector('.tpv-producto[data-n="Tostada"]').click();
        document.querySelector('[data-pago-boton]').click();
        document.querySelector('[data-accion="cerrar-panel"]')?.click();
        return t0;
      });
      t.push((await llegada) - inicio);
      await a.pagina.waitForFunction(() => !window.__nube.hayPendientes());
    }
    const e = estadistica(t);
    console.log(`Dos equipos en un parque · ${PEDIDOS} ventas en la barra de A, vistas en la cocina de B (loopback)`);
    console.log(`  venta en A → pedido en la pantalla de B: mediana ${ms(e.mediana)} · p95 ${ms(e.p95)} · máx ${ms(e.max)}`);
    await a.contexto.close();
    await b.contexto.close();
  }
  if (errores.length) {
    console.error('errores de la página:', errores);
    process.exitCode = 1;
  }
} finally {
  await navegador.close();
  await servidor.parar();
}
