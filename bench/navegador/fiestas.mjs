#!/usr/bin/env node
// Browser timings of the party calendar's week view, in headless Chromium against the real
// server, with a busy month: 500 parties spread over the month of today, in three rooms, every
// payment state and a third of them booked on the web (about 110 of them in the week shown).
//   - a repaint in place (`repintar`) with nothing changed;
//   - a repaint after a payment on account of one party of the week (its block changes colour),
//     alone and with the save of the day snapshot that follows it in example mode;
//   - the arrows: the week before or after (every block of the week changes);
//   - the section entered (painted whole);
// each counting the style and layout work the browser does before it can draw the frame, and
// the save that closes every repaint.
// Target: every repaint under 16 ms (one frame at 60 Hz); the snapshot's save is the store's and
// is shown apart.
//
//   node bench/navegador/fiestas.mjs [--fiestas 500] [--vueltas 40] [--rondas 5]
//
// Two clocks, as in pagina.mjs: wall time inside the page (performance.now), in several rounds,
// keeping the quietest round (lowest median); and, on Linux, the CPU time the page's renderer
// processes spent over a batch of runs, which leaves out what the machine's other work took.
// Needs the official build (build/nativo/server/quelmo-servidor, web/wasm/nucleo.wasm:
// scripts/construir.sh).
import { parseArgs } from 'node:util';
import { chromium } from 'playwright-core';
import { arrancarServidor, OPCIONES_CHROMIUM } from '../../tests/e2e/entorno.js';
import { MARCA, cpuRenderizadores } from './cpu.mjs';

const { values: op } = parseArgs({
  options: {
    fiestas: { type: 'string', default: '500' },
    vueltas: { type: 'string', default: '40' },
    rondas: { type: 'string', default: '5' },
  },
});
const FIESTAS = Number(op.fiestas);
const VUELTAS = Number(op.vueltas);
const RONDAS = Number(op.rondas);

const servidor = await arrancarServidor();
const navegador = await chromium.launch({ ...OPCIONES_CHROMIUM, args: [...OPCIONES_CHROMIUM.args, MARCA] });
try {
  const pagina = await navegador.newPage({ viewport: { width: 1440, height: 900 } });
  const errores = [];
  pagina.on('pageerror', e => errores.push(String(e)));
  await pagina.goto(`${servidor.url}/?captura#/fiestas`);
  await pagina.waitForFunction(() => !!window.__quelmo && !!document.querySelector('#vista .fi-cuerpo'));

  // The month of parties, the week view of today.
  const enSemana = await pagina.evaluate(async FIESTAS => {
    const q = window.__quelmo;
    const { iso } = await import('/js/util.js');
    const hoy = new Date();
    const diasMes = new Date(hoy.getFullYear(), hoy.getMonth() + 1, 0).getDate();
    const salas = q.CAT.salas.map(s => s.id);
    const paquetes = q.CAT.paquetes.map(p => p.id);
    const nombres = ['Lucas', 'Vera', 'Hugo', 'Carla', 'Leo', 'Alba', 'Marta', 'Nico', 'Sara', 'Iker'];
    q.E.fiestas = Array.from({ length: FIESTAS }, (_, i) => {
      const dia = iso(new Date(hoy.getFullYear(), hoy.getMonth(), 1 + (i % diasMes), 12));
      const h = 10 + (Math.floor(i / diasMes) % 10);
      const ninos = 8 + (i * 7) % 17;
      const nombre = nombres[i % nombres.length];
      const pagado = [0, 5000, 6000, 40000][i % 4];
      return {
        id: `c${1_700_000_000_000 + i}`,
        cumpleaneros: i % 5 === 0 ? [{ nombre, edad: 6 }, { nombre: nombres[(i + 3) % 10], edad: 4 }] : [{ nombre, edad: 3 + (i % 8) }],
        cumple: nombre,
        edad: 6,
        dia,
        inicio: `${String(h).padStart(2, '0')}:00`,
        fin: `${String(h + 2).padStart(2, '0')}:00`,
        sala: salas[i % salas.length],
        paquete: paquetes[i % paquetes.length],
        ninos,
        confirmados: Math.floor(ninos / 2),
        familia: null,
        tutor: `Familia ${i}`,
        tel: '600 000 000',
        alergias: i % 6 === 0 ? ['Frutos secos'] : [],
        tareas: [['Enviar invitaciones', i % 2 === 0], ['Pedir tarta', false], ['Decoración', false]],
        extras: 0,
        pagado,
        pagos: pagado ? [{ en: Date.now(), metodo: 'tarjeta', importe: pagado, quien: 'Marta' }] : [],
        origen: i % 3 === 0 ? 'web' : 'teléfono',
      };
    });
    q.E.vistaFiestas = 'semana';
    q.E.diaFiestas = iso(hoy);
    q.pintar(false);
    return document.querySelectorAll('#vista .fi-bloque').length;
  }, FIESTAS);

  const r = await pagina.evaluate(async ({ VUELTAS, RONDAS }) => {
    const q = window.__quelmo;
    const vista = await import('/js/vista.js');
    const { iso } = await import('/js/util.js');
    const estadistica = xs => {
      const o = [...xs].sort((a, b) => a - b);
      const en = p => o[Math.min(o.length - 1, Math.floor(p * o.length))];
      return { mediana: en(0.5), p95: en(0.95), max: o[o.length - 1] };
    };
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
    const medirRepintado = async () => {
      const t = performance.now();
      q.repintar();
      void document.body.offsetHeight;
      await null; // the save that closes every repaint runs as a microtask: count it
      return performance.now() - t;
    };

    const sinCambios = await rondas(medirRepintado);

    // A payment on a party of the week shown: its block goes from one state to another and back.
    const hoy = iso(new Date());
    const semana = new Set([...document.querySelectorAll('#vista .fi-columna-cab')].map(b => b.dataset.d));
    const una = q.E.fiestas.find(f => semana.has(f.dia) && f.pagado === 0);
    const conPago = await rondas(async i => {
      una.pagado = i % 2 ? 5000 : 0;
      return medirRepintado();
    });
    // The same without the save of the day snapshot (example mode writes the whole day to the
    // device's storage; in cloud mode the cloud layer sends the one changed record instead).
    q.sesion.guardar = false;
    const conPagoSinGuardar = await rondas(async i => {
      una.pagado = i % 2 ? 5000 : 0;
      return medirRepintado();
    });
    q.sesion.guardar = true;
    una.pagado = 0;

    // The arrows: the week after, then back.
    const semanaMas = (dia, n) => {
      const d = new Date(`${dia}T12:00:00`);
      d.setDate(d.getDate() + n);
      return iso(d);
    };
    const flechas = await rondas(async i => {
      q.E.diaFiestas = semanaMas(hoy, i % 2 ? 7 : 0);
      return medirRepintado();
    });
    q.E.diaFiestas = hoy;

    const entrar = await rondas(async () => {
      const t = performance.now();
      vista.pintar(true);
      void document.body.offsetHeight;
      await null;
      return performance.now() - t;
    });
    return { sinCambios, conPago, conPagoSinGuardar, flechas, entrar };
  }, { VUELTAS, RONDAS });

  const LOTE = 200;
  const porCpu = async trabajo => {
    const antes = cpuRenderizadores();
    if (antes === null) return null;
    await pagina.evaluate(trabajo, LOTE);
    return (cpuRenderizadores() - antes) / LOTE;
  };
  const cpu = {
    sinCambios: await porCpu(async n => {
      for (let i = 0; i < n; i++) {
        window.__quelmo.repintar();
        void document.body.offsetHeight;
        await null;
      }
    }),
    flechas: await porCpu(async n => {
      const q = window.__quelmo;
      const { iso } = await import('/js/util.js');
      const hoy = new Date();
      const otra = new Date(hoy.getFullYear(), hoy.getMonth(), hoy.getDate() + 7, 12);
      for (let i = 0; i < n; i++) {
        q.E.diaFiestas = iso(i % 2 ? otra : hoy);
        q.repintar();
        void document.body.offsetHeight;
        await null;
      }
      q.E.diaFiestas = iso(hoy);
    }),
  };

  const ms = x => `${x.toFixed(2).padStart(6)} ms`;
  const linea = e => `mediana ${ms(e.mediana)}  p95 ${ms(e.p95)}  máx ${ms(e.max)}`;
  console.log(`Chromium headless · ${FIESTAS} fiestas en el mes · ${enSemana} en la semana · ${RONDAS} rondas de ${VUELTAS} (la más tranquila)`);
  console.log('vista de semana (con estilo, disposición y guardado):');
  console.log(`  repintar sin cambios                     ${linea(r.sinCambios)}`);
  console.log(`  repintar tras un pago                    ${linea(r.conPagoSinGuardar)}`);
  console.log(`  … y guardar la foto del día (ejemplo)    ${linea(r.conPago)}`);
  console.log(`  flecha: otra semana                      ${linea(r.flechas)}`);
  console.log(`  entrar (pintada entera)                  ${linea(r.entrar)}`);
  if (cpu.sinCambios !== null) {
    console.log(`CPU de la página (media de ${LOTE}, sin el tiempo de otros procesos):`);
    console.log(`  repintar sin cambios                     ${ms(cpu.sinCambios)}`);
    console.log(`  flecha: otra semana                      ${ms(cpu.flechas)}`);
  }
  const peor = Math.max(r.sinCambios.mediana, r.conPagoSinGuardar.mediana, r.flechas.mediana);
  console.log(`objetivo: repintar < 16 ms → ${peor < 16 ? 'sí' : 'no'} (peor mediana ${ms(peor)})`);
  if (errores.length) {
    console.error('errores de la página:', errores);
    process.exitCode = 1;
  }
} finally {
  await navegador.close();
  await servidor.parar();
}
