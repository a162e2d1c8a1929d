#!/usr/bin/env node
// Time to open the program offline from the device copy, in headless Chromium: a park with 5,000
// families and a day of 500 sales is put on the real quelmo-servidor, a device signs in once
// online (its device copy and the service worker's files fill up), then the device goes offline
// and the page is opened again several times. Measured from the start of navigation to the
// families screen showing every family, with today's sales in the store (the loading curtain
// runs on top for its own 1.9 s, independently of the data).
//
//   node bench/navegador/nube-abrir.mjs [--familias 5000] [--ventas 500] [--vueltas 7]
//
// Needs build/nativo/server/quelmo-servidor (scripts/construir.sh).
import { parseArgs } from 'node:util';
import { chromium } from 'playwright-core';
import { arrancarServidor, OPCIONES_CHROMIUM, sinGuia } from '../../tests/e2e/entorno.js';

const { values: op } = parseArgs({
  options: { familias: { type: 'string', default: '5000' }, ventas: { type: 'string', default: '500' }, vueltas: { type: 'string', default: '7' } },
});
const FAMILIAS = Number(op.familias);
const VENTAS = Number(op.ventas);
const VUELTAS = Number(op.vueltas);

const NOMBRES = ['Leo', 'Mia', 'Hugo', 'Lucía', 'Martín', 'Sofía', 'Pablo', 'Vega', 'Álex', 'Noa'];
const APELLIDOS = ['García', 'López', 'Martínez', 'Sánchez', 'Pérez', 'Gómez', 'Ruiz', 'Díaz'];

function familia(i) {
  const ninos = Array.from({ length: 1 + (i % 3) }, (_, k) => ({ n: NOMBRES[(i + k) % NOMBRES.length], edad: 2 + ((i + k) % 10) }));
  return {
    id: `f${i}`, creada: 1_700_000_000_000 + i, tutor: `${NOMBRES[i % NOMBRES.length]} ${APELLIDOS[i % APELLIDOS.length]} ${APELLIDOS[(i >> 3) % APELLIDOS.length]}`,
    tel: `6${String(10_000_000 + i * 37).padStart(8, '0')}`, puntos: i % 120, visitas: i % 30, bonoMin: 0, ninos, autorizados: [], fotos: false, ultima: '2026-03-01',
  };
}

function venta(i, medianoche) {
  const hora = medianoche + 9 * 3_600_000 + i * 60_000;
  return {
    id: `v${i}`, numero: `T-${2382 + i}`, hora, cajero: 'Marta', metodo: i % 3 ? 'tarjeta' : 'efectivo', total: 650 + (i % 7) * 100,
    lineas: [{ nombre: 'Entrada 1 h', precio: 650, iva: 21, cantidad: 1 }, { nombre: 'Agua', precio: 150, iva: 10, cantidad: i % 2 }],
    familia: `f${i % FAMILIAS}`,
  };
}

async function subirLotes(url, cuenta, ops) {
  for (let i = 0; i < ops.length; i += 450) {
    const r = await fetch(`${url}/parques/${cuenta.uid}/lote`, {
      method: 'POST',
      headers: { 'content-type': 'application/json', authorization: `Bearer ${cuenta.token}` },
      body: JSON.stringify({ ops: ops.slice(i, i + 450) }),
    });
    if (!r.ok) throw new Error(`lote rechazado: ${r.status} ${await r.text()}`);
  }
}

const servidor = await arrancarServidor();
const navegador = await chromium.launch(OPCIONES_CHROMIUM);
try {
  const correo = `abrir${Date.now()}@example.com`;
  const r = await fetch(`${servidor.url}/auth/crear`, {
    method: 'POST', headers: { 'content-type': 'application/json' }, body: JSON.stringify({ correo, clave: 'secreto1', nombre: 'Banco' }),
  });
  const cuenta = await r.json();
  const medianoche = new Date().setHours(0, 0, 0, 0);
  const ops = [];
  for (let i = 0; i < FAMILIAS; i++) { const f = familia(i); ops.push({ op: 'set', coleccion: 'familias', id: f.id, d: JSON.stringify(f), t: f.creada }); }
  for (let i = 0; i < VENTAS; i++) { const v = venta(i, medianoche); ops.push({ op: 'set', coleccion: 'ventas', id: v.id, d: JSON.stringify(v), t: v.hora }); }
  await subirLotes(servidor.url, cuenta, ops);

  const errores = [];
  const contexto = await navegador.newContext({ viewport: { width: 1440, height: 900 } });
  await sinGuia(contexto);
  // Marks the moment the families screen first shows them all (ms since navigation start).
  await contexto.addInitScript(n => {
    const mirar = () => {
      const p = document.querySelector('#vista .cabeza p');
      if (p && p.textContent.startsWith(`${n} familias`)) {
        window.__abierto = performance.now();
        return;
      }
      requestAnimationFrame(mirar);
    };
    requestAnimationFrame(mirar);
  }, FAMILIAS);
  const pagina = await contexto.newPage();
  pagina.on('pageerror', e => errores.push(String(e)));
  await pagina.goto(`${servidor.url}/#/familias`);
  await pagina.waitForSelector('#acceso:not([hidden]) input[name="correo"]');
  await pagina.fill('#acceso input[name="correo"]', correo);
  await pagina.fill('#acceso input[name="clave"]', 'secreto1');
  const t0 = Date.now();
  await pagina.click('#acceso button[type="submit"]');
  await pagina.waitForFunction(() => window.__abierto !== undefined, null, { timeout: 120000 });
  const primeraEnLinea = Date.now() - t0;
  // Let the leader finish writing the device copy and the worker keep the files.
  await pagina.waitForFunction(() => !!navigator.serviceWorker.controller, null, { timeout: 30000 });
  await pagina.waitForTimeout(3000);

  await contexto.setOffline(true);
  const tiempos = [];
  let ventas = 0;
  for (let i = 0; i < VUELTAS; i++) {
    await pagina.reload();
    await pagina.waitForFunction(() => window.__abierto !== undefined, null, { timeout: 120000 });
    tiempos.push(await pagina.evaluate(() => window.__abierto));
    ventas = await pagina.evaluate(async () => (await import('/js/estado.js')).E.ventas.length);
  }
  const o = [...tiempos].sort((a, b) => a - b);
  const f = x => `${x.toFixed(0)} ms`;
  console.log(`Chromium headless · ${FAMILIAS} familias y ${VENTAS} ventas de hoy · sin conexión · ${VUELTAS} aperturas`);
  console.log(`primera entrada, en línea (iniciar sesión → familias en pantalla): ${f(primeraEnLinea)}`);
  console.log(`abrir sin conexión → ${FAMILIAS} familias en pantalla   mediana ${f(o[Math.floor(o.length / 2)])}  mín ${f(o[0])}  máx ${f(o[o.length - 1])}`);
  console.log(`ventas de hoy en el almacén al abrir sin conexión: ${ventas}`);
  if (ventas !== VENTAS) process.exitCode = 1;
  if (errores.length) {
    console.error('errores de la página:', errores);
    process.exitCode = 1;
  }
  await contexto.close();
} finally {
  await navegador.close();
  await servidor.parar();
}
