#!/usr/bin/env node
// Browser timings of the main page, in headless Chromium against the real server:
//   - one beat of the live clock (`tic`) with 200 children inside, each with a card carrying its
//     clock, price line, progress bar and state (the marks the wristband screens use);
//   - a repaint in place (`repintar`) of every section with those 200 children inside, including
//     the style and layout work the browser does before it can draw the frame.
// Targets: tic under 2 ms, a repaint under 16 ms (one frame at 60 Hz).
//
//   node bench/navegador/pagina.mjs [--ninos 200] [--vueltas 300]
//
// Needs build/nativo/server/quelmo-servidor and web/wasm/nucleo.wasm (scripts/construir.sh).
import { parseArgs } from 'node:util';
import { chromium } from 'playwright-core';
import { arrancarServidor, OPCIONES_CHROMIUM } from '../../tests/e2e/entorno.js';

const { values: op } = parseArgs({
  options: { ninos: { type: 'string', default: '200' }, vueltas: { type: 'string', default: '300' } },
});
const NINOS = Number(op.ninos);
const VUELTAS = Number(op.vueltas);

const servidor = await arrancarServidor();
const navegador = await chromium.launch(OPCIONES_CHROMIUM);
try {
  const pagina = await navegador.newPage({ viewport: { width: 1440, height: 900 } });
  const errores = [];
  pagina.on('pageerror', e => errores.push(String(e)));
  await pagina.goto(`${servidor.url}/?captura`);
  await pagina.waitForFunction(() => !!window.__quelmo);

  const r = await pagina.evaluate(async ({ NINOS, VUELTAS }) => {
    const q = window.__quelmo;
    const vista = await import('/js/vista.js');
    const ahora = Date.now();
    // 200 children spread over four hours of stays, so every state and many price steps appear.
    const familias = q.D.familias;
    q.E.dentro = Array.from({ length: NINOS }, (_, i) => {
      const f = familias[i % familias.length];
      return { pulsera: i + 1, familia: f.id, nino: f.ninos[0].n, entrada: ahora - (i * 73 % 240) * 60000 - i * 1000, consumo: [] };
    });
    const tarjetas = () => q.E.dentro.map(d => `<div class="tarjeta estado-bien" data-estado="${d.pulsera}">
      <b>#${d.pulsera}</b><span data-reloj="${d.pulsera}"></span><span data-precio="${d.pulsera}"></span>
      <div class="progreso"><i data-barra="${d.pulsera}"></i></div></div>`).join('');

    const estadistica = xs => {
      const o = [...xs].sort((a, b) => a - b);
      const en = p => o[Math.min(o.length - 1, Math.floor(p * o.length))];
      return { mediana: en(0.5), p95: en(0.95), max: o[o.length - 1] };
    };

    // --- tic
    q.pintar(false);
    document.getElementById('vista').insertAdjacentHTML('beforeend', `<div id="banco">${tarjetas()}</div>`);
    const primero = performance.now();
    q.tic(ahora);
    const ticFrio = performance.now() - primero;
    const tic = [];
    const ticConDisposicion = [];
    for (let i = 1; i <= VUELTAS; i++) {
      const t0 = performance.now();
      q.tic(ahora + i * 1000);
      const t1 = performance.now();
      void document.body.offsetHeight; // style and layout of what changed
      const t2 = performance.now();
      tic.push(t1 - t0);
      ticConDisposicion.push(t2 - t0);
    }

    // --- repaint of every section with the 200 children inside
    const repintado = {};
    for (const s of vista.SECCIONES) {
      location.hash = `#/${s.id}`;
      vista.pintar(false);
      const tiempos = [];
      for (let i = 0; i < Math.max(20, VUELTAS / 5); i++) {
        const t0 = performance.now();
        q.repintar();
        void document.body.offsetHeight;
        await null; // the save that closes every repaint runs as a microtask: count it
        tiempos.push(performance.now() - t0);
      }
      repintado[s.id] = estadistica(tiempos);
    }
    return { ticFrio, tic: estadistica(tic), ticConDisposicion: estadistica(ticConDisposicion), repintado };
  }, { NINOS, VUELTAS });

  const ms = x => `${x.toFixed(3)} ms`;
  console.log(`Chromium headless · ${NINOS} niños dentro · ${VUELTAS} vueltas`);
  console.log(`tic, primera vez (precios sin memoria):       ${ms(r.ticFrio)}`);
  console.log(`tic, JavaScript           mediana ${ms(r.tic.mediana)}  p95 ${ms(r.tic.p95)}  máx ${ms(r.tic.max)}`);
  console.log(`tic + estilo y disposición mediana ${ms(r.ticConDisposicion.mediana)}  p95 ${ms(r.ticConDisposicion.p95)}  máx ${ms(r.ticConDisposicion.max)}`);
  console.log('repintar (con estilo y disposición):');
  for (const [id, e] of Object.entries(r.repintado)) {
    console.log(`  ${id.padEnd(10)} mediana ${ms(e.mediana)}  p95 ${ms(e.p95)}  máx ${ms(e.max)}`);
  }
  const peorRepintado = Math.max(...Object.values(r.repintado).map(e => e.p95));
  const bien = r.ticConDisposicion.p95 < 2 && peorRepintado < 16;
  console.log(`objetivos: tic < 2 ms (p95 ${ms(r.ticConDisposicion.p95)}), repintar < 16 ms (peor p95 ${ms(peorRepintado)}): ${bien ? 'cumplidos' : 'NO cumplidos'}`);
  if (errores.length) {
    console.error('errores de la página:', errores);
    process.exitCode = 1;
  }
} finally {
  await navegador.close();
  await servidor.parar();
}
