// Shared set-up for the browser tests: a real quelmo-servidor on a free loopback port with its
// own data folder, Debian's Chromium driven by playwright-core, and the program's page opened the
// way every page test opens it (Madrid, Spanish, the clock on a known Saturday).
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { mkdtempSync, rmSync, existsSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, dirname } from 'node:path';
import { fileURLToPath } from 'node:url';
import net from 'node:net';
import { chromium } from 'playwright-core';

export const RAIZ = join(dirname(fileURLToPath(import.meta.url)), '..', '..');
export const SERVIDOR = join(RAIZ, 'build', 'nativo', 'server', 'quelmo-servidor');

export const OPCIONES_CHROMIUM = {
  executablePath: process.env.CHROMIUM || '/usr/bin/chromium',
  headless: true,
  args: ['--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
    '--disable-background-networking', '--disable-component-update', '--disable-sync'],
};

export function puertoLibre() {
  return new Promise((ok, mal) => {
    const s = net.createServer();
    s.on('error', mal);
    s.listen(0, '127.0.0.1', () => { const { port } = s.address(); s.close(() => ok(port)); });
  });
}

async function esperarPuerto(puerto, ms = 10000) {
  const fin = Date.now() + ms;
  while (Date.now() < fin) {
    const abierto = await new Promise(ok => {
      const c = net.connect(puerto, '127.0.0.1', () => { c.end(); ok(true); });
      c.on('error', () => ok(false));
    });
    if (abierto) return;
    await new Promise(r => setTimeout(r, 50));
  }
  throw new Error(`el servidor no abre el puerto ${puerto}`);
}

// Starts the server; extra flags go after the defaults (later flags win).
export async function arrancarServidor(extra = []) {
  if (!existsSync(SERVIDOR)) throw new Error(`falta ${SERVIDOR}: construye con ./test o ./run`);
  const puerto = await puertoLibre();
  const datos = mkdtempSync(join(tmpdir(), 'quelmo-datos-'));
  const proceso = spawn(SERVIDOR,
    ['--puerto', String(puerto), '--datos', datos, '--web', join(RAIZ, 'web'), ...extra],
    { stdio: ['ignore', 'pipe', 'pipe'] });
  let salida = '';
  proceso.stdout.on('data', d => { salida += d; });
  proceso.stderr.on('data', d => { salida += d; });
  await esperarPuerto(puerto);
  return {
    puerto, datos, proceso,
    url: `http://127.0.0.1:${puerto}`,
    salida: () => salida,
    async parar() {
      if (proceso.exitCode === null) {
        proceso.kill('SIGTERM');
        await new Promise(ok => proceso.once('exit', ok));
      }
      rmSync(datos, { recursive: true, force: true });
    },
  };
}

// A context whose devices have already been told not to show the guided tour, so it never
// covers the screen a test or a benchmark is driving.
export async function sinGuia(contexto) {
  await contexto.addInitScript(() => {
    try {
      if (localStorage.getItem('quelmo-play:guia') === null) localStorage.setItem('quelmo-play:guia', 'no');
    } catch {
      // a page without storage (about:blank) has no tour either
    }
  });
}

// One server and one browser for a test file. `nuevaPagina` gives a fresh context each time,
// so storage never leaks between tests unless a test reuses its own context.
export async function entorno() {
  const servidor = await arrancarServidor();
  const navegador = await chromium.launch(OPCIONES_CHROMIUM);
  const errores = [];
  return {
    servidor, navegador, url: servidor.url, errores,
    // `guia`: let the guided tour show by itself as on a new device; otherwise the device has
    // already been told not to show it, so it never covers the screen a test is driving.
    async nuevaPagina({ guia = false, ...opciones } = {}) {
      const contexto = await navegador.newContext({ viewport: { width: 1440, height: 900 }, ...opciones });
      if (!guia) await sinGuia(contexto);
      const pagina = await contexto.newPage();
      pagina.on('pageerror', e => errores.push(String(e)));
      return { contexto, pagina };
    },
    async cerrar() {
      await navegador.close();
      await servidor.parar();
    },
  };
}

// ---------------------------------------------------------------------------------------------
// Pages of the program, as every page test opens them.

// A Saturday afternoon in Madrid: the example's weekend rate applies and every date is known.
export const ZONA = 'Europe/Madrid';
export const SABADO = new Date('2026-03-14T17:00:00+01:00').getTime();
export const MINUTO = 60_000;
// The device key of the day snapshot in example mode.
export const CLAVE_DATOS = 'quelmo-play:datos:v1';

// Started: the sign-in screen shows, or the example is painted.
// A section whose module loads when first shown (an address that opens it) is painted a moment
// after the rest of the frame.
export const arrancada = pagina => pagina.waitForFunction(() => document.getElementById('acceso')?.hidden === false
  || (document.getElementById('chip-etiqueta')?.textContent === 'Modo ejemplo' && !!document.getElementById('vista')?.dataset.seccion));

// A page of the program in its own browser context, in Madrid and in Spanish, with the page's
// clock under the test's control, loaded at `ruta` ('/?captura#/entradas') and started.
//   reloj     the page's time at start (SABADO); null leaves the real clock
//   pausa     where the clock stops once the page has started (a busy machine may take seconds
//             to load, so a test that needs an exact moment starts earlier and stops there)
//   cargar    false: don't load it yet (to add an init script first); `ir()` loads it
//   guia      true: the guided tour shows by itself as on a new device (see nuevaPagina)
//   errores   the list the page's errors go to (uncaught, and console errors not matching
//             `ignorar`); by default its own, which `cerrar()` requires to be empty
//   the rest  options of the browser context (viewport…)
export async function abrirPagina(env, ruta = '/?captura', opciones = {}) {
  const { reloj = SABADO, pausa = null, cargar = true, errores = [], ignorar = null, ...deContexto } = opciones;
  const { contexto, pagina } = await env.nuevaPagina({ timezoneId: ZONA, locale: 'es-ES', ...deContexto });
  pagina.on('pageerror', e => errores.push(String(e)));
  pagina.on('console', m => {
    if (m.type() === 'error' && !ignorar?.test(m.text())) errores.push(m.text());
  });
  if (reloj !== null) await pagina.clock.install({ time: reloj });
  const abierta = {
    contexto,
    pagina,
    errores,
    async ir(r = ruta) {
      await pagina.goto(env.url + r);
      await arrancada(pagina);
    },
    async cerrar() {
      assert.deepEqual(errores, [], 'sin errores en la página');
      await contexto.close();
    },
  };
  if (cargar) {
    await abierta.ir();
    if (pausa !== null) await pagina.clock.pauseAt(pausa);
  }
  return abierta;
}

export const texto = (pagina, sel) => pagina.locator(sel).first().innerText();
export const aviso = pagina => texto(pagina, '#aviso');

// The text of an element once it reads as expected (or its last text after a few seconds): under
// load a repaint can land a moment after the key or click that caused it.
export async function textoCuando(pagina, sel, esperado) {
  await pagina.waitForFunction(([s, t]) => document.querySelector(s)?.innerText === t, [sel, esperado],
    { timeout: 15000 }).catch(() => {});
  return texto(pagina, sel);
}

// Spanish CSV as a spreadsheet reads it: a byte-order mark first is skipped, ";" between cells,
// CR LF between rows, "" inside quotes.
export function leerCsv(texto) {
  const filas = [[]];
  let celda = '';
  let entre = false;
  const t = texto.replace(/^\uFEFF/, '');
  for (let i = 0; i < t.length; i++) {
    const ch = t[i];
    if (entre) {
      if (ch === '"' && t[i + 1] === '"') { celda += '"'; i++; } else if (ch === '"') entre = false; else celda += ch;
    } else if (ch === '"') entre = true;
    else if (ch === ';') { filas.at(-1).push(celda); celda = ''; } else if (ch === '\r' && t[i + 1] === '\n') {
      filas.at(-1).push(celda); celda = ''; filas.push([]); i++;
    } else celda += ch;
  }
  filas.at(-1).push(celda);
  return filas;
}
