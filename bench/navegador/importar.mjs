#!/usr/bin/env node
// Browser timing of the import panel, in headless Chromium against the real server: a list of
// 20,000 families as a Spanish CSV (Windows-1252, semicolons) and as a workbook written by a
// spreadsheet library, from the file chosen in the panel's picker (its `change` event) to the
// preview painted (the file's name and row count in the panel's head, the counters filled, and
// the frame after). The first round is timed apart: the page's import code is cold then. Also in
// the page's main-thread time, read from trace marks, which a busy machine doesn't inflate.
// Targets: the CSV under 1 s, the workbook under 2 s.
//
//   node bench/navegador/importar.mjs [--filas 20000] [--vueltas 5]
//
// Needs build/nativo/server/quelmo-servidor and web/wasm/nucleo.wasm (scripts/construir.sh).
import { parseArgs } from 'node:util';
import ExcelJS from 'exceljs';
import { chromium } from 'playwright-core';
import { trazarMarcas } from './cpu.mjs';
import { arrancarServidor, sinGuia, OPCIONES_CHROMIUM } from '../../tests/e2e/entorno.js';

const { values: op } = parseArgs({
  options: {
    filas: { type: 'string', default: '20000' },
    vueltas: { type: 'string', default: '5' },
  },
});
const FILAS = Number(op.filas);
const VUELTAS = Math.max(2, Number(op.vueltas));

const ms = x => `${x.toFixed(0)} ms`;
const mediana = xs => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];

// The same families in both files: a tutor, a phone, a child, a birth date and points.
const fila = i => [`Cliente ${i}`, `6${String(i).padStart(8, '0')}`, `Niño ${i}`, `0${1 + (i % 9)}/0${1 + (i % 9)}/2019`, i % 50];
const TITULOS = ['Nombre cliente', 'Teléfono', 'Niño', 'Fecha nacimiento', 'Puntos'];

function csv() {
  let t = TITULOS.join(';') + '\r\n';
  for (let i = 0; i < FILAS; i++) t += fila(i).join(';') + '\r\n';
  return Buffer.from(t, 'latin1');
}

async function libro() {
  const l = new ExcelJS.Workbook();
  const hoja = l.addWorksheet('Clientes');
  hoja.addRow(TITULOS);
  for (let i = 0; i < FILAS; i++) hoja.addRow(fila(i));
  return Buffer.from(await l.xlsx.writeBuffer());
}

const ARCHIVOS = [
  { nombre: 'familias.csv', tipo: 'text/csv', bytes: csv(), objetivo: 1000 },
  { nombre: 'familias.xlsx', tipo: 'application/vnd.openxmlformats-officedocument.spreadsheetml.sheet', bytes: await libro(), objetivo: 2000 },
];

const servidor = await arrancarServidor();
const navegador = await chromium.launch(OPCIONES_CHROMIUM);
const errores = [];
try {
  const contexto = await navegador.newContext({ viewport: { width: 1440, height: 900 } });
  await sinGuia(contexto);
  const pagina = await contexto.newPage();
  pagina.on('pageerror', e => errores.push(String(e)));
  await pagina.goto(`${servidor.url}/?captura#/ajustes`);
  await pagina.waitForSelector('[data-tarjeta="importar"] [data-accion="importar"]');
  // The moment the file is chosen: the picker's change, seen before the panel's own handler.
  await pagina.evaluate(() => {
    document.addEventListener('change', e => {
      if (!e.target.matches?.('[data-elige="archivo-importar"]')) return;
      window.__elegido = performance.now();
      performance.mark(`elegido-${window.__vuelta}`);
    }, true);
  });

  const traza = await trazarMarcas(pagina);
  const medidas = [];

  console.log(`Importar en la página · ${FILAS} familias, de elegir el archivo a la vista previa pintada`);
  for (const a of ARCHIVOS) {
    const t = [];
    for (let i = 0; i < VUELTAS; i++) {
      const vuelta = `${a.nombre}-${i}`;
      await pagina.evaluate(v => { window.__vuelta = v; }, vuelta);
      await pagina.click('[data-tarjeta="importar"] [data-accion="importar"]');
      await pagina.waitForSelector('.imp-zona');
      await pagina.setInputFiles('[data-elige="archivo-importar"]', { name: a.nombre, mimeType: a.tipo, buffer: a.bytes });
      const cabeza = `${a.nombre} · ${FILAS} filas`;
      t.push(await pagina.evaluate(cab => new Promise((ok, mal) => {
        const fin = Date.now() + 120_000;
        const mirar = () => {
          const listo = document.querySelector('#panel .panel-cab p')?.innerText === cab
            && document.querySelector('[data-imp="nuevos"] b')?.textContent !== '';
          if (listo) {
            requestAnimationFrame(() => setTimeout(() => {
              performance.mark(`pintado-${window.__vuelta}`);
              ok(performance.now() - window.__elegido);
            }, 0));
          }
          else if (Date.now() > fin) mal(new Error(`sin vista previa: ${document.querySelector('#panel')?.innerText.slice(0, 200)}`));
          else setTimeout(mirar, 0);
        };
        mirar();
      }), cabeza));
      const nuevos = await pagina.locator('[data-imp="nuevos"] b').innerText();
      if (nuevos !== String(FILAS)) throw new Error(`${a.nombre}: ${nuevos} familias nuevas, se esperaban ${FILAS}`);
      await pagina.click('#panel [data-accion="cerrar-panel"]');
    }
    medidas.push({ a, t });
  }
  const hilo = await traza.terminar();
  for (const { a, t } of medidas) {
    const kb = (a.bytes.length / 1024).toFixed(0);
    console.log(`  ${a.nombre.padEnd(14)} ${kb.padStart(5)} KB: primera vez ${ms(t[0])} · luego mediana ${ms(mediana(t.slice(1)))}  (objetivo < ${ms(a.objetivo)})`);
    const cpu = t.map((_, i) => hilo.get(`pintado-${a.nombre}-${i}`) - hilo.get(`elegido-${a.nombre}-${i}`));
    if (cpu.every(Number.isFinite)) {
      console.log(`  ${''.padEnd(23)} en tiempo del hilo de la página: primera vez ${ms(cpu[0])} · luego mediana ${ms(mediana(cpu.slice(1)))}`);
    }
  }
  if (errores.length) {
    console.error('errores de la página:', errores);
    process.exitCode = 1;
  }
} finally {
  await navegador.close();
  await servidor.parar();
}
