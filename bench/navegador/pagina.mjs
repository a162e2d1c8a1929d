#!/usr/bin/env node
// Browser timings of the main page, in headless Chromium against the real server:
//   - one beat of the live clock (`tic`) with 200 children inside: on 200 loose marks (each
//     child's clock, price line, progress bar and state, without any screen's styles), and on
//     the check-in screen as it is painted, at the top of its list and halfway down;
//   - the check-in screen entered (painted whole) and repainted in place after an exit or an
//     entry (every card moves one place);
//   - a repaint in place (`repintar`) of every section with those 200 children inside and
//     nothing changed;
// each counting the style and layout work the browser does before it can draw the frame, and
// the save that closes every repaint.
// Targets: tic under 2 ms of JavaScript, any repaint under 16 ms (one frame at 60 Hz), and on the
// check-in screen, the busiest, a beat and a repaint after an exit under 8 ms each with style
// and layout (half a frame, leaving the other half to the browser's painting).
//
//   node bench/navegador/pagina.mjs [--ninos 200] [--vueltas 60] [--rondas 5]
//
// Two clocks. Wall time inside the page (performance.now), in several rounds, keeping the
// quietest round (lowest median), since other work on the machine only ever adds time. And, on
// Linux, the CPU time the page's renderer processes spent (utime + stime from /proc) over a batch
// of runs: time the machine's other work took is not in it, so it stays meaningful on a busy
// machine. Needs the official build (build/nativo/server/quelmo-servidor, web/wasm/nucleo.wasm:
// scripts/construir.sh).
import { parseArgs } from 'node:util';
import { chromium } from 'playwright-core';
import { arrancarServidor, OPCIONES_CHROMIUM } from '../../tests/e2e/entorno.js';
import { MARCA, cpuRenderizadores } from './cpu.mjs';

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
const navegador = await chromium.launch({ ...OPCIONES_CHROMIUM, args: [...OPCIONES_CHROMIUM.args, MARCA] });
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
    window.__t0 = ahora + 3600 * 1000;
    window.__banco = () => document.getElementById('vista').insertAdjacentHTML('beforeend', `<div id="banco">${q.E.dentro.map(d => `
      <div class="tarjeta estado-bien" data-estado="${d.pulsera}"><b>#${d.pulsera}</b>
      <span data-reloj="${d.pulsera}">0:00:00</span><span data-precio="${d.pulsera}">-</span>
      <div class="progreso"><i data-barra="${d.pulsera}"></i></div></div>`).join('')}</div>`);
    location.hash = '#/familias';
    vista.pintar(false);
    window.__banco();
    const t0 = performance.now();
    q.tic(ahora);
    const ticFrio = performance.now() - t0;
    const tic = await rondas(beat);
    const ticDisp = await rondas(beatConDisposicion);

    // --- tic on the check-in screen as painted (when it shows the children inside), at the top
    //     of the list and scrolled halfway down it
    location.hash = '#/entradas';
    vista.pintar(false);
    const marcas = document.querySelectorAll('#vista [data-reloj]').length;
    const ticEntradasJs = marcas ? await rondas(beat) : null;
    const ticEntradas = marcas ? await rondas(beatConDisposicion) : null;
    const caja = document.getElementById('vista');
    caja.scrollTop = caja.scrollHeight / 2;
    const ticEntradasAbajo = marcas ? await rondas(beatConDisposicion) : null;
    caja.scrollTop = 0;

    // --- the check-in screen: entered (painted whole), and repainted in place after an exit of
    //     the oldest child (every card moves one place) or its coming back
    const entrar = await rondas(async () => {
      const t = performance.now();
      vista.pintar(true);
      void document.body.offsetHeight;
      await null;
      return performance.now() - t;
    });
    const primera = q.E.dentro.reduce((a, b) => (Number(b.entrada) < Number(a.entrada) ? b : a));
    const conCambio = await rondas(async i => {
      if (i % 2) q.E.dentro.splice(q.E.dentro.indexOf(primera), 1);
      else q.E.dentro.push(primera);
      const t = performance.now();
      q.repintar();
      void document.body.offsetHeight;
      await null;
      return performance.now() - t;
    });
    if (!q.E.dentro.includes(primera)) q.E.dentro.push(primera);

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
    return { ticFrio, tic, ticDisp, marcas, ticEntradasJs, ticEntradas, ticEntradasAbajo, entrar, conCambio, repintado };
  }, { NINOS, VUELTAS, RONDAS });

  // CPU batches: the same work many times in one go, divided by the count. Changing the route
  // repaints once the browser delivers the change: wait for it before measuring.
  await pagina.evaluate(() => {
    window.__irA = async id => {
      if (location.hash !== `#/${id}`) {
        const cambio = new Promise(ok => addEventListener('hashchange', ok, { once: true }));
        location.hash = `#/${id}`;
        await cambio;
        await new Promise(ok => setTimeout(ok, 400)); // the paint, or its 350 ms fallback
      }
      const v = await import('/js/vista.js');
      v.pintar(false);
    };
  });
  const LOTE = 400;
  const porCpu = async (preparar, trabajo) => {
    await pagina.evaluate(preparar);
    const antes = cpuRenderizadores();
    if (antes === null) return null;
    await pagina.evaluate(trabajo, LOTE);
    return (cpuRenderizadores() - antes) / LOTE;
  };
  const cpu = {
    tic: await porCpu(async () => {
      await window.__irA('familias');
      window.__banco();
    }, n => {
      if (document.querySelectorAll('#banco [data-reloj]').length === 0) throw new Error('sin tarjetas marcadas');
      for (let i = 0; i < n; i++) {
        window.__quelmo.tic(window.__t0 + (window.__s = (window.__s || 0) + 1) * 1000);
        void document.body.offsetHeight;
      }
    }),
    // the same on the check-in screen as it is painted (its own cards and style sheet)
    ticEntradas: await porCpu(async () => {
      await window.__irA('entradas');
    }, n => {
      if (document.querySelectorAll('#vista [data-reloj]').length === 0) throw new Error('Entradas sin relojes');
      for (let i = 0; i < n; i++) {
        window.__quelmo.tic(window.__t0 + (window.__s = (window.__s || 0) + 1) * 1000);
        void document.body.offsetHeight;
      }
    }),
    // a repaint in place of the check-in screen after an exit or an entry
    entradasConCambio: await porCpu(async () => {
      await window.__irA('entradas');
      const q = window.__quelmo;
      window.__primera = q.E.dentro.reduce((a, b) => (Number(b.entrada) < Number(a.entrada) ? b : a));
    }, async n => {
      const q = window.__quelmo;
      for (let i = 0; i < n; i++) {
        if (i % 2 === 0) q.E.dentro.splice(q.E.dentro.indexOf(window.__primera), 1);
        else q.E.dentro.push(window.__primera);
        q.repintar();
        void document.body.offsetHeight;
        await null;
      }
    }),
    repintado: {},
    // a save whose snapshot changed (a repaint that changed nothing of the day writes nothing)
    guardar: await porCpu(() => {}, async n => {
      for (let i = 0; i < n; i++) {
        window.__quelmo.E.fondo = 15000 + i;
        window.__quelmo.guardar();
        await null;
      }
      window.__quelmo.E.fondo = 15000;
    }),
  };
  for (const id of Object.keys(r.repintado)) {
    cpu.repintado[id] = await porCpu(`window.__irA('${id}')`,
      async n => {
        for (let i = 0; i < n; i++) {
          window.__quelmo.repintar();
          void document.body.offsetHeight;
          await null;
        }
      });
  }

  const ms = x => `${x.toFixed(2).padStart(6)} ms`;
  const linea = e => `mediana ${ms(e.mediana)}  p95 ${ms(e.p95)}  máx ${ms(e.max)}`;
  console.log(`Chromium headless · ${NINOS} niños dentro · ${RONDAS} rondas de ${VUELTAS} (la más tranquila)`);
  console.log(`tic, primera vez (precios aún sin memoria)        ${ms(r.ticFrio)}`);
  console.log(`tic, ${NINOS} marcas sueltas, JavaScript            ${linea(r.tic)}`);
  console.log(`tic, ${NINOS} marcas sueltas, + estilo y disposición ${linea(r.ticDisp)}  (sin estilos de pantalla)`);
  if (r.ticEntradas) {
    console.log(`Entradas (${r.marcas} tarjetas):`);
    console.log(`  tic, JavaScript                                ${linea(r.ticEntradasJs)}`);
    console.log(`  tic, + estilo y disposición                    ${linea(r.ticEntradas)}`);
    console.log(`  tic, a media lista                             ${linea(r.ticEntradasAbajo)}`);
    console.log(`  entrar (pintada entera)                        ${linea(r.entrar)}`);
    console.log(`  repintar tras una salida o una entrada         ${linea(r.conCambio)}`);
  } else {
    console.log('Entradas: no muestra relojes todavía');
  }
  console.log('repintar sin cambios (con estilo, disposición y guardado):');
  for (const [id, e] of Object.entries(r.repintado)) console.log(`  ${id.padEnd(10)} ${linea(e)}`);
  if (cpu.tic !== null) {
    console.log(`CPU de la página (media de ${LOTE}, sin el tiempo de otros procesos):`);
    console.log(`  tic, ${NINOS} marcas sueltas, con estilo y disposición ${ms(cpu.tic)}`);
    console.log(`  tic, Entradas, con estilo y disposición        ${ms(cpu.ticEntradas)}`);
    console.log(`  repintar Entradas tras una salida o entrada    ${ms(cpu.entradasConCambio)}`);
    for (const [id, v] of Object.entries(cpu.repintado)) console.log(`  repintar ${id.padEnd(10)}                           ${ms(v)}`);
    console.log(`  guardar la foto del día cuando ha cambiado     ${ms(cpu.guardar)}`);
  }
  const peor = Object.entries(r.repintado).sort((a, b) => b[1].mediana - a[1].mediana)[0];
  console.log(`objetivos: tic < 2 ms → ${r.tic.mediana < 2 ? 'sí' : 'no'} (JavaScript, mediana ${ms(r.tic.mediana)}); ` +
    `repintar < 16 ms → ${peor[1].mediana < 16 ? 'sí' : 'no'} (peor: ${peor[0]}, mediana ${ms(peor[1].mediana)})`);
  if (r.ticEntradas) {
    const tic = cpu.ticEntradas ?? r.ticEntradas.mediana;
    const rep = cpu.entradasConCambio ?? r.conCambio.mediana;
    console.log(`Entradas con estilo y disposición (${cpu.ticEntradas != null ? 'CPU' : 'mediana'}): tic < 8 ms → ${tic < 8 ? 'sí' : 'no'} (${ms(tic)}); ` +
      `repintar < 8 ms → ${rep < 8 ? 'sí' : 'no'} (${ms(rep)})`);
  }
  if (errores.length) {
    console.error('errores de la página:', errores);
    process.exitCode = 1;
  }
} finally {
  await navegador.close();
  await servidor.parar();
}
