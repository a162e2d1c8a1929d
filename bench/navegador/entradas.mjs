#!/usr/bin/env node
// Browser timing of the check-in screen's family search, in headless Chromium against the real
// server: with 200 children inside (200 wristband cards on screen) and 10,000 families in the
// catalog, each typed character goes through the real dispatcher (input event → store → repaint
// keeping focus), and the time is taken up to the end of the browser's style and layout work for
// the rebuilt screen. Target: under 16 ms per keystroke (one frame at 60 Hz).
//
//   node bench/navegador/entradas.mjs [--ninos 200] [--familias 10000] [--vueltas 5]
//
// Needs build/nativo/server/quelmo-servidor and web/wasm/nucleo.wasm (scripts/construir.sh).
import { parseArgs } from 'node:util';
import { chromium } from 'playwright-core';
import { arrancarServidor, OPCIONES_CHROMIUM } from '../../tests/e2e/entorno.js';

const { values: op } = parseArgs({
  options: {
    ninos: { type: 'string', default: '200' },
    familias: { type: 'string', default: '10000' },
    vueltas: { type: 'string', default: '5' },
  },
});
const NINOS = Number(op.ninos);
const FAMILIAS = Number(op.familias);
const VUELTAS = Number(op.vueltas);

// What the desk types: a phone as it is read out, surnames with and without accents, a child's
// name, and a text that matches nobody (the whole list is searched).
const TEXTOS = ['612 34', 'garcía lóp', 'Martinez', 'lucia', 'zzqx'];

const servidor = await arrancarServidor();
const navegador = await chromium.launch(OPCIONES_CHROMIUM);
try {
  const pagina = await navegador.newPage({ viewport: { width: 1440, height: 900 } });
  const errores = [];
  pagina.on('pageerror', e => errores.push(String(e)));
  await pagina.goto(`${servidor.url}/?captura#/entradas`);
  await pagina.waitForFunction(() => !!window.__quelmo && !!document.getElementById('entrada-buscar'));

  await pagina.evaluate(({ NINOS, FAMILIAS }) => {
    const q = window.__quelmo;
    // A park of FAMILIAS families made from common Spanish names (deterministic).
    let semilla = 7;
    const azar = n => {
      semilla = (semilla * 16807) % 2147483647;
      return semilla % n;
    };
    const NOMBRES = ['María', 'Lucía', 'Laura', 'Carmen', 'Ana', 'Sofía', 'Marta', 'Paula', 'Elena', 'Raquel',
      'José', 'Javier', 'David', 'Sergio', 'Álvaro', 'Pablo', 'Jorge', 'Andrés', 'Rubén', 'Iván'];
    const APELLIDOS = ['García', 'López', 'Martínez', 'Sánchez', 'Pérez', 'Gómez', 'Ruiz', 'Díaz', 'Moreno', 'Muñoz',
      'Álvarez', 'Romero', 'Navarro', 'Torres', 'Domínguez', 'Vázquez', 'Ramos', 'Gil', 'Ibáñez', 'Castillo'];
    const NINOS_N = ['Hugo', 'Martina', 'Leo', 'Valeria', 'Mateo', 'Nora', 'Bruno', 'Carla', 'Daniel', 'Álex',
      'Vega', 'Izan', 'Lola', 'Marco', 'Noa', 'Pau', 'Irene', 'Gael', 'Abril', 'Enzo'];
    const familias = Array.from({ length: FAMILIAS }, (_, i) => {
      const tel = `6${String(10000000 + azar(89999999)).padStart(8, '0')}`;
      return {
        id: `b${i}`,
        tutor: `${NOMBRES[azar(20)]} ${APELLIDOS[azar(20)]} ${APELLIDOS[azar(20)]}`,
        tel: `${tel.slice(0, 3)} ${tel.slice(3, 6)} ${tel.slice(6)}`,
        ninos: Array.from({ length: 1 + azar(3) }, () => ({ n: NINOS_N[azar(20)], edad: 2 + azar(9) })),
        puntos: azar(500),
        visitas: azar(30),
        ...(azar(4) === 0 ? { bonoMin: 60 * azar(5) } : {}),
      };
    });
    q.D.familias.splice(0, q.D.familias.length, ...familias);
    const ahora = Date.now();
    q.E.dentro.splice(0, q.E.dentro.length, ...Array.from({ length: NINOS }, (_, i) => {
      const f = familias[(i * 37) % familias.length];
      return {
        pulsera: i + 1, familia: f.id, nino: f.ninos[0].n, entrada: ahora - ((i * 73) % 240) * 60000 - i * 1000,
        consumo: i % 5 ? [] : [{ nombre: 'Agua', precio: 150, iva: 10, cantidad: 1 }], avisoWa: true,
      };
    }));
    q.E.qFam = '';
    q.repintar();
  }, { NINOS, FAMILIAS });
  // The screen stays idle for a moment, as it does before anybody types.
  await pagina.waitForTimeout(1500);

  const r = await pagina.evaluate(({ NINOS, VUELTAS, TEXTOS }) => {
    const q = window.__quelmo;

    const escribir = texto => {
      const campo = document.getElementById('entrada-buscar');
      campo.focus();
      campo.value = texto;
      campo.setSelectionRange(texto.length, texto.length);
      campo.dispatchEvent(new InputEvent('input', { bubbles: true, inputType: 'insertText', data: texto.slice(-1) }));
    };
    // The first key after the screen was painted.
    escribir('');
    void document.body.offsetHeight;
    const f0 = performance.now();
    escribir('m');
    void document.body.offsetHeight;
    const primera = performance.now() - f0;

    const tiempos = [];
    const porTexto = {};
    for (let v = 0; v < VUELTAS; v++) {
      for (const t of TEXTOS) {
        escribir('');
        void document.body.offsetHeight;
        for (let i = 1; i <= t.length; i++) {
          const t0 = performance.now();
          escribir(t.slice(0, i));
          void document.body.offsetHeight; // style and layout of the rebuilt screen
          const ms = performance.now() - t0;
          tiempos.push(ms);
          (porTexto[t] ??= []).push(ms);
        }
        if (document.activeElement?.id !== 'entrada-buscar') throw new Error('la búsqueda perdió el foco');
        if (document.querySelectorAll('.pulsera-tarjeta').length !== NINOS) throw new Error('faltan pulseras');
      }
    }
    const estadistica = xs => {
      const o = [...xs].sort((a, b) => a - b);
      const en = p => o[Math.min(o.length - 1, Math.floor(p * o.length))];
      return { n: o.length, mediana: en(0.5), p95: en(0.95), max: o[o.length - 1] };
    };
    const resultados = document.querySelectorAll('.entrada-resultado').length;
    return {
      primera,
      todo: estadistica(tiempos),
      porTexto: Object.fromEntries(Object.entries(porTexto).map(([k, xs]) => [k, estadistica(xs)])),
      tarjetas: document.querySelectorAll('.pulsera-tarjeta').length,
      familias: q.D.familias.length,
      resultadosUltimo: resultados,
    };
  }, { NINOS, VUELTAS, TEXTOS });

  const ms = x => `${x.toFixed(2)} ms`;
  console.log(`Búsqueda de familias en Entradas: ${r.tarjetas} pulseras en pantalla, ${r.familias} familias`);
  console.log(`  por tecla (${r.todo.n} teclas): mediana ${ms(r.todo.mediana)} · p95 ${ms(r.todo.p95)} · máx ${ms(r.todo.max)}  (objetivo < 16 ms)`);
  console.log(`  primera tecla tras pintar la pantalla: ${ms(r.primera)}`);
  for (const [t, e] of Object.entries(r.porTexto)) {
    console.log(`  «${t}»: mediana ${ms(e.mediana)} · p95 ${ms(e.p95)}`);
  }
  if (errores.length) {
    console.error(errores.join('\n'));
    process.exitCode = 1;
  }
} finally {
  await navegador.close();
  await servidor.parar();
}
