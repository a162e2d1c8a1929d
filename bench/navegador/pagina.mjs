#!/usr/bin/env node
// Browser timings of the main page, in headless Chromium against the real server:
//   - one beat of the live clock (`tic`) with 200 children inside: on 200 cards carrying each
//     child's clock, price line, progress bar and state (the marks the screens use), and on the
//     check-in screen as it is painted;
//   - a repaint in place (`repintar`) of every section with those 200 children inside, counting
//     the style and layout work the browser does before it can draw the frame, and the save that
//     closes every repaint.
// Targets: tic under 2 ms, a repaint under 16 ms (one frame at 60 Hz).
//
//   node bench/navegador/pagina.mjs [--ninos 200] [--vueltas 60] [--rondas 5]
//
// Each measure runs in several rounds; the figures are those of the quietest round (lowest
// median), since other work on the machine only ever adds time. Needs the official build
// (build/nativo/server/quelmo-servidor, web/wasm/nucleo.wasm: scripts/construir.sh).
import { parseArgs } from 'node:util';
import { chromium } from 'playwright-core';
import { arrancarServidor, OPCIONES_CHROMIUM } from '../../tests/e2e/entorno.js';

const { values: op } = parseArgs({
  options: {
    ninos: { type: 'string', default: '200' },
    vueltas: { type: 'string', default: '60' },
    rondas: { type: 'string', default: '5' },
  },
});
const NINOS = Number(op.ninos);
const VUELTAS = Number(op.vueltas);
const RONDAS = Number(op.rondas);

const servidor = await arrancarServidor();
const navegador = await chromium.launch(OPCIONES_CHROMIUM);
try {
  const pagina = await navegador.newPage({ viewport: { width: 1440, height: 900 } });
  const errores = [];
  pagina.on('pageerror', e => errores.push(String(e)));
  await pagina.goto(`${servidor.url}/?captura`);
  await pagina.waitForFunction(() => !!window.__quelmo);

  const r = await pagina.evaluate(async ({ NINOS, VUELTAS, RONDAS }) => {
    const q = window.__quelmo;
    const vista = await import('/js/vista.js');
    const ahora = Date.now();
    // 200 children spread over four hours of stays, so every state and many price steps appear.
    const familias = q.D.familias;
    q.E.dentro = Array.from({ length: NINOS }, (_, i) => {
      const f = familias[i % familias.length];
      return { pulsera: i + 1, familia: f.id, nino: f.ninos[0].n, entrada: ahora - (i * 73 % 240) * 60000 - i * 1000, consumo: [] };
    });

    const estadistica = xs => {
      const o = [...xs].sort((a, b) => a - b);
      const en = p => o[Math.min(o.length - 1, Math.floor(p * o.length))];
      return { mediana: en(0.5), p95: en(0.95), max: o[o.length - 1] };
    };
    // The quietest of several rounds of `medir(i)`, each returning milliseconds.
    const rondas = async medir => {
      let mejor = null;
      let i = 0;
      for (let ronda = 0; ronda < RONDAS; ronda++) {
        const xs = [];
        for (let v = 0; v < VUELTAS; v++) xs.push(await medir(++i));
        const e = estadistica(xs);
        if (!mejor || e.mediana < mejor.mediana) mejor = e;
      }
      return mejor;
    };
    let segundo = 0;
    const beat = async () => {
      const t0 = performance.now();
      q.tic(ahora + ++segundo * 1000);
      return performance.now() - t0;
    };
    const beatConDisposicion = async () => {
      const t0 = performance.now();
      q.tic(ahora + ++segundo * 1000);
      void document.body.offsetHeight; // style and layout of what changed
      return performance.now() - t0;
    };

    // --- tic on 200 marked cards
    location.hash = '#/familias';
    vista.pintar(false);
    document.getElementById('vista').insertAdjacentHTML('beforeend', `<div id="banco">${q.E.dentro.map(d => `
      <div class="tarjeta estado-bien" data-estado="${d.pulsera}"><b>#${d.pulsera}</b>
      <span data-reloj="${d.pulsera}">0:00:00</span><span data-precio="${d.pulsera}">-</span>
      <div class="progreso"><i data-barra="${d.pulsera}"></i></div></div>`).join('')}</div>`);
    const t0 = performance.now();
    q.tic(ahora);
    const ticFrio = performance.now() - t0;
    const tic = await rondas(beat);
    const ticDisp = await rondas(beatConDisposicion);

    // --- tic on the check-in screen as painted (when it shows the children inside)
    location.hash = '#/entradas';
    vista.pintar(false);
    const marcas = document.querySelectorAll('#vista [data-reloj]').length;
    const ticEntradas = marcas ? await rondas(beatConDisposicion) : null;

    // --- repaint of every section
    const repintado = {};
    for (const s of vista.SECCIONES) {
      location.hash = `#/${s.id}`;
      vista.pintar(false);
      repintado[s.id] = await rondas(async () => {
        const t = performance.now();
        q.repintar();
        void document.body.offsetHeight;
        await null; // the save that closes every repaint runs as a microtask: count it
        return performance.now() - t;
      });
    }
    return { ticFrio, tic, ticDisp, marcas, ticEntradas, repintado };
  }, { NINOS, VUELTAS, RONDAS });

  const ms = x => `${x.toFixed(2).padStart(6)} ms`;
  const linea = e => `mediana ${ms(e.mediana)}  p95 ${ms(e.p95)}  máx ${ms(e.max)}`;
  console.log(`Chromium headless · ${NINOS} niños dentro · ${RONDAS} rondas de ${VUELTAS} (la más tranquila)`);
  console.log(`tic, primera vez (precios aún sin memoria)   ${ms(r.ticFrio)}`);
  console.log(`tic, 200 tarjetas, JavaScript               ${linea(r.tic)}`);
  console.log(`tic, 200 tarjetas, + estilo y disposición   ${linea(r.ticDisp)}`);
  if (r.ticEntradas) console.log(`tic, pantalla Entradas (${r.marcas} relojes)        ${linea(r.ticEntradas)}`);
  else console.log('tic, pantalla Entradas: no muestra relojes todavía');
  console.log('repintar (con estilo, disposición y guardado):');
  for (const [id, e] of Object.entries(r.repintado)) console.log(`  ${id.padEnd(10)} ${linea(e)}`);
  const peor = Object.entries(r.repintado).sort((a, b) => b[1].mediana - a[1].mediana)[0];
  console.log(`objetivos: tic < 2 ms → ${r.tic.mediana < 2 ? 'sí' : 'no'} (JavaScript, mediana ${ms(r.tic.mediana)}); ` +
    `repintar < 16 ms → ${peor[1].mediana < 16 ? 'sí' : 'no'} (peor: ${peor[0]}, mediana ${ms(peor[1].mediana)})`);
  if (errores.length) {
    console.error('errores de la página:', errores);
    process.exitCode = 1;
  }
} finally {
  await navegador.close();
  await servidor.parar();
}
