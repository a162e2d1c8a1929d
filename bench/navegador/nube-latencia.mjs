#!/usr/bin/env node
// Time from a write on one device to its repaint on another, over loopback, in headless
// Chromium against the real quelmo-servidor: two browser contexts (two devices, each with its own
// device copy) signed in to one park, both on the check-in screen. Device A gives entry to a
// child (the store changes, the page saves and uploads, as the dispatcher does); device B's
// screen is watched until the child's card is on it, and then until the next frame.
//
//   node bench/navegador/nube-latencia.mjs [--escrituras 50]
//
// Needs build/nativo/server/quelmo-servidor (scripts/construir.sh).
import { parseArgs } from 'node:util';
import { chromium } from 'playwright-core';
import { arrancarServidor, OPCIONES_CHROMIUM, sinGuia } from '../../tests/e2e/entorno.js';

const { values: op } = parseArgs({ options: { escrituras: { type: 'string', default: '50' } } });
const ESCRITURAS = Number(op.escrituras);

const servidor = await arrancarServidor();
const navegador = await chromium.launch(OPCIONES_CHROMIUM);
try {
  const correo = `banco${Date.now()}@example.com`;
  const r = await fetch(`${servidor.url}/auth/crear`, {
    method: 'POST', headers: { 'content-type': 'application/json' }, body: JSON.stringify({ correo, clave: 'secreto1', nombre: 'Banco' }),
  });
  if (!r.ok) throw new Error(`no se crea la cuenta: ${r.status}`);

  const errores = [];
  async function dispositivo() {
    const contexto = await navegador.newContext({ viewport: { width: 1440, height: 900 } });
    await sinGuia(contexto);
    const pagina = await contexto.newPage();
    pagina.on('pageerror', e => errores.push(String(e)));
    await pagina.goto(`${servidor.url}/#/entradas`);
    await pagina.waitForSelector('#acceso:not([hidden]) input[name="correo"]');
    await pagina.fill('#acceso input[name="correo"]', correo);
    await pagina.fill('#acceso input[name="clave"]', 'secreto1');
    await pagina.click('#acceso button[type="submit"]');
    await pagina.waitForFunction(() => document.getElementById('acceso').hidden);
    await pagina.evaluate(async () => {
      window.__nube = await import('/js/nube.js');
      window.__estado = await import('/js/estado.js');
    });
    await pagina.waitForFunction(() => window.__nube.todoCargado() && !window.__nube.hayPendientes(), null, { timeout: 30000 });
    return { contexto, pagina };
  }
  const a = await dispositivo();
  const b = await dispositivo();
  await b.pagina.waitForTimeout(500);

  const ms = [];
  const msFotograma = [];
  for (let i = 1; i <= ESCRITURAS; i++) {
    const nino = `Niño ${i}`;
    // B watches for the card; the moments are wall-clock (performance.timeOrigin + now), shared
    // by both pages of this machine.
    const llegada = b.pagina.evaluate(n => new Promise(ok => {
      const vista = document.getElementById('vista');
      const hay = () => [...vista.querySelectorAll('.pulsera-quien b')].some(b => b.textContent === n);
      const obs = new MutationObserver(() => {
        if (!hay()) return;
        obs.disconnect();
        const dom = performance.timeOrigin + performance.now();
        requestAnimationFrame(() => ok({ dom, fotograma: performance.timeOrigin + performance.now() }));
      });
      obs.observe(vista, { childList: true, subtree: true, characterData: true });
    }), nino);
    await b.pagina.waitForTimeout(5);
    const inicio = await a.pagina.evaluate(n => {
      const t0 = performance.timeOrigin + performance.now();
      const { E, guardar } = window.__estado;
      const libre = (() => { const o = new Set(E.dentro.map(d => d.pulsera)); let k = 1; while (o.has(k)) k++; return k; })();
      E.dentro.push({ pulsera: libre, familia: 'f0', nino: n, entrada: Date.now(), consumo: [], avisoWa: false });
      guardar();
      return t0;
    }, nino);
    const fin = await llegada;
    ms.push(fin.dom - inicio);
    msFotograma.push(fin.fotograma - inicio);
    await a.pagina.waitForFunction(() => !window.__nube.hayPendientes());
  }

  const estadistica = xs => {
    const o = [...xs].sort((x, y) => x - y);
    const en = p => o[Math.min(o.length - 1, Math.floor(p * o.length))];
    return { mediana: en(0.5), p95: en(0.95), min: o[0], max: o[o.length - 1] };
  };
  const f = x => `${x.toFixed(1)} ms`;
  const e1 = estadistica(ms);
  const e2 = estadistica(msFotograma);
  console.log(`Chromium headless · dos equipos en un parque · ${ESCRITURAS} entradas dadas en A, vistas en B (loopback)`);
  console.log(`escritura en A → tarjeta en la pantalla de B   mediana ${f(e1.mediana)}  p95 ${f(e1.p95)}  mín ${f(e1.min)}  máx ${f(e1.max)}`);
  console.log(`escritura en A → siguiente fotograma de B      mediana ${f(e2.mediana)}  p95 ${f(e2.p95)}  mín ${f(e2.min)}  máx ${f(e2.max)}`);
  if (errores.length) {
    console.error('errores de la página:', errores);
    process.exitCode = 1;
  }
  await a.contexto.close();
  await b.contexto.close();
} finally {
  await navegador.close();
  await servidor.parar();
}
