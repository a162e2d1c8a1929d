#!/usr/bin/env node
// First screen of the public booking page on a phone over a slow mobile network: headless
// Chromium with a phone-sized screen (390 × 844, touch, 3× pixels) and the network throttled
// through the DevTools protocol (Network.emulateNetworkConditions, browser cache off), against
// the real server with a park of three rooms, six packages and two slots a day.
//   - first screen: from the start of the navigation to the steps painted (counter, calendar
//     with its free days), which needs the page, its style sheet and script, and webDatos;
//   - prices: until the packages show their prices (the rule core, WebAssembly, has arrived).
// Each run opens the page in a fresh context (nothing cached); the median of the runs is shown.
// Target: first screen under 1 s.
//
//   node bench/navegador/reservar.mjs [--vueltas 5] [--latencia 150] [--bajada 1600] [--subida 750]
//
// --latencia is the round trip in ms added to every request, --bajada and --subida the
// throughput in kbit/s. The defaults are a 3G connection; DevTools' "Fast 3G" preset is
// --latencia 562.5 --bajada 1440 --subida 675.
// Needs the official build (build/nativo/server/quelmo-servidor, web/wasm/nucleo.wasm:
// scripts/construir.sh).
import { parseArgs } from 'node:util';
import { chromium } from 'playwright-core';
import { arrancarServidor, OPCIONES_CHROMIUM } from '../../tests/e2e/entorno.js';

const { values: op } = parseArgs({
  options: {
    vueltas: { type: 'string', default: '5' },
    latencia: { type: 'string', default: '150' },
    bajada: { type: 'string', default: '1600' },
    subida: { type: 'string', default: '750' },
  },
});
const VUELTAS = Number(op.vueltas);
const RED = {
  offline: false,
  latency: Number(op.latencia),
  downloadThroughput: (Number(op.bajada) * 1000) / 8,
  uploadThroughput: (Number(op.subida) * 1000) / 8,
};

const servidor = await arrancarServidor();
const navegador = await chromium.launch(OPCIONES_CHROMIUM);
try {
  // The park: an account and its settings, written as a device writes them.
  const r = await fetch(`${servidor.url}/auth/crear`, {
    method: 'POST', headers: { 'content-type': 'application/json' },
    body: JSON.stringify({ correo: 'banco@example.com', clave: 'secreto1', nombre: 'Banco' }),
  });
  const { uid, token } = await r.json();
  const poner = (coleccion, id, d) => ({ op: 'set', coleccion, id, d: JSON.stringify(d) });
  const paquetes = ['Despegue', 'Órbita', 'Galaxia', 'Mínimo 10 niños', 'Estándar', 'Pijamas'].map((nombre, i) => ({
    id: `p${i + 1}`, nombre, precio: 1200 + i * 300, incluye: '2 h de juego · merienda',
    ...(i === 3 ? { fijo: 11000, precio: 0, hasta: 10, grupo: 'cumple' } : i === 4 ? { desde: 11, grupo: 'cumple' } : {}),
  }));
  await fetch(`${servidor.url}/parques/${uid}/lote`, {
    method: 'POST', headers: { 'content-type': 'application/json', authorization: `Bearer ${token}` },
    body: JSON.stringify({ ops: [
      poner('config', 'parque', { nombre: 'Isla Cosmos', ciudad: 'Valencia' }),
      poner('config', 'catalogo', { salas: [{ id: 's1', capacidad: 25 }, { id: 's2', capacidad: 18 }, { id: 's3', capacidad: 12 }], paquetes }),
      poner('config', 'ajustes', { webColor: '#7a5cff' }),
    ] }),
  });

  const primera = [], precios = [];
  for (let v = 0; v < VUELTAS; v++) {
    const contexto = await navegador.newContext({
      viewport: { width: 390, height: 844 }, deviceScaleFactor: 3, isMobile: true, hasTouch: true, locale: 'es-ES',
    });
    const pagina = await contexto.newPage();
    const cdp = await contexto.newCDPSession(pagina);
    await cdp.send('Network.enable');
    await cdp.send('Network.setCacheDisabled', { cacheDisabled: true });
    await cdp.send('Network.emulateNetworkConditions', RED);
    await pagina.goto(`${servidor.url}/reservar/?p=${uid}`, { waitUntil: 'commit' });
    await pagina.waitForSelector('.paso .dia.libre', { timeout: 120000 });
    // The page marks the display frame that shows the steps.
    primera.push(await pagina.waitForFunction(() => performance.getEntriesByName('reservar-primera-pantalla')[0]?.startTime)
      .then(h => h.jsonValue()));
    await pagina.waitForSelector('.tarifa .precio', { timeout: 120000 });
    precios.push(await pagina.evaluate(() => performance.now()));
    await contexto.close();
  }
  const mediana = xs => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
  const s = ms => `${(ms / 1000).toFixed(2)} s`;
  console.log(`Chromium headless · teléfono 390×844 · red ${RED.latency} ms de ida y vuelta, ${op.bajada}/${op.subida} kbit/s · ${VUELTAS} vueltas sin caché`);
  console.log(`  primera pantalla (pasos y días libres)   mediana ${s(mediana(primera))}  (de ${s(Math.min(...primera))} a ${s(Math.max(...primera))})`);
  console.log(`  tarifas con su precio (núcleo cargado)   mediana ${s(mediana(precios))}  (de ${s(Math.min(...precios))} a ${s(Math.max(...precios))})`);
} finally {
  await navegador.close();
  await servidor.parar();
}
