#!/usr/bin/env node
// Start-up time and memory of the main page and of the desktop program, side by side in one run:
//   1. the page in headless Chromium against the real server, with `?captura` (straight into the
//      example): from navigation start to the first contentful paint, to the first screen in the
//      DOM (the page's mark `quelmo:primera-pantalla`) and to the frame that shows it (the mark
//      `quelmo:primera-pantalla-pintada`); median of --vueltas cold loads, each in a new browser
//      context (empty cache and storage); each round loads it driven by Playwright, then again
//      with no DevTools session watching the load (paginaEnChromium says why);
//   2. quelmo-escritorio on a virtual display of its own (Xvfb with openbox, as the window tests):
//      from the process's start to the page's first paint (WebKit's paint timing: the loading
//      curtain) and to its first screen painted (the same marks); median of --vueltas starts, each
//      in a new home (no web cache, no storage), and of the second start in each of those homes;
//   with, for both, the CPU time spent until the first screen was painted (the page's renderer
//   processes; all the program's processes), which other work on the machine does not inflate;
//   3. memory: the proportional set size (PSS, /proc/<pid>/smaps_rollup) of all the desktop
//      program's processes (the window's process and WebKit's web and network processes) against
//      that of all the processes of Chromium, headed, on the same display, maximised, showing the
//      same page from the server: the main page as it opens (the sign-in screen), then the example
//      (`?captura`); each measured after --reposo seconds of quiet, and their ratio. Chromium is
//      measured twice: as a person starts it (its GPU process drawing with software GL, as WebKit
//      does on a display without a GPU) and with the tests' --disable-gpu. PSS divides shared
//      pages among all the processes that map them, so other WebKit or Chromium programs running
//      at the same time lower both figures: measure on a quiet machine.
// Targets: page under 300 ms to the first screen painted; the desktop program under 800 ms to its
// first paint; its memory under 0.6 × Chromium's.
//
//   node bench/arranque.mjs [--vueltas 7] [--reposo 8] [--solo pagina]
//
// --solo pagina measures the page alone (part 1), without the desktop program or Xvfb.
//
// QUELMO_ESCRITORIO=<program> measures another build of the desktop program (to compare two).
// Needs the official build: build/nativo/server/quelmo-servidor, build/nativo/shell/quelmo-escritorio
// (it embeds web/ when built) and web/wasm/nucleo.wasm (scripts/construir.sh); Xvfb and openbox.
// Runs on Linux only (/proc). Times are wall-clock and grow with other work on the machine.
import { parseArgs } from 'node:util';
import { execFileSync, spawn } from 'node:child_process';
import { existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { chromium } from 'playwright-core';
import { RAIZ, arrancarServidor, sinGuia, OPCIONES_CHROMIUM } from '../tests/e2e/entorno.js';
import { MARCA, cpuRenderizadores, procesos, arbol } from './navegador/cpu.mjs';
import { entornoDePrueba } from '../shell/tests/ventana/arnes.mjs';

const { values: op } = parseArgs({
  options: {
    vueltas: { type: 'string', default: '7' },
    reposo: { type: 'string', default: '8' },
    solo: { type: 'string' },
  },
});
if (op.solo != null && op.solo !== 'pagina') throw new Error(`--solo ${op.solo}: solo se puede pedir «pagina»`);
const SOLO_PAGINA = op.solo === 'pagina';
const VUELTAS = Number(op.vueltas);
const REPOSO = Number(op.reposo) * 1000;
const ESCRITORIO = process.env.QUELMO_ESCRITORIO || join(RAIZ, 'build', 'nativo', 'shell', 'quelmo-escritorio');
if (!SOLO_PAGINA && !existsSync(ESCRITORIO)) throw new Error(`falta ${ESCRITORIO}: construye con scripts/construir.sh`);

const esperar = ms => new Promise(r => setTimeout(r, ms));
const mediana = xs => {
  const o = xs.filter(x => x != null).sort((a, b) => a - b);
  return o.length ? o[Math.floor((o.length - 1) / 2)] : null;
};
const ms = x => (x == null ? '   —  ' : `${x.toFixed(0).padStart(5)} ms`);
const mb = kb => `${(kb / 1024).toFixed(0).padStart(4)} MB`;

// What the page knows of its own start, in milliseconds from its navigation start (its time
// origin), and that origin as wall-clock time. Run in the page.
const LEER_MARCAS = `(() => {
  const en = n => performance.getEntriesByName(n)[0]?.startTime ?? null;
  return {
    origen: performance.timeOrigin,
    primeraPintura: en('first-contentful-paint') ?? en('first-paint'),
    pantalla: en('quelmo:primera-pantalla'),
    pintada: en('quelmo:primera-pantalla-pintada'),
  };
})()`;

// --- /proc: a process's tree and its proportional set size ---------------------------------------

function pss(pid) {
  try {
    const m = /^Pss:\s+(\d+) kB/m.exec(readFileSync(`/proc/${pid}/smaps_rollup`, 'utf8'));
    return m ? Number(m[1]) : 0;
  } catch {
    return 0;
  }
}

// Milliseconds of CPU (user + system) used so far by a process and all its descendants.
const cpuDe = raiz => arbol(raiz).reduce((ms, p) => ms + p.cpu, 0);

// PSS in kB of a process and all its descendants, with each process's share.
function memoria(raiz) {
  const partes = arbol(raiz).map(p => ({ pid: p.pid, nombre: nombreDe(p.linea), kb: pss(p.pid) }));
  return { total: partes.reduce((s, p) => s + p.kb, 0), partes };
}

function nombreDe(linea) {
  const tipo = /--type=(\S+)/.exec(linea)?.[1];
  const programa = linea.split(' ')[0].split('/').pop();
  return tipo ? `${programa} ${tipo}` : programa;
}

// --- A virtual display with a window manager -------------------------------------------------------

async function pantalla() {
  const leer = [];
  const xvfb = spawn('Xvfb', ['-displayfd', '3', '-screen', '0', '1920x1080x24', '-nolisten', 'tcp'],
    { stdio: ['ignore', 'ignore', 'ignore', 'pipe'] });
  const numero = await new Promise((ok, mal) => {
    xvfb.stdio[3].on('data', d => {
      leer.push(d);
      const t = Buffer.concat(leer).toString().trim();
      if (/^\d+$/.test(t)) ok(t);
    });
    xvfb.once('exit', () => mal(new Error('Xvfb no arrancó')));
  });
  const display = `:${numero}`;
  const wm = spawn('openbox', ['--sm-disable'], { env: { ...process.env, DISPLAY: display }, stdio: 'ignore' });
  await esperar(500);
  return {
    display,
    cerrar() { wm.kill(); xvfb.kill(); },
  };
}

// --- 1. The page in headless Chromium -------------------------------------------------------------

// Playwright watches every page it drives (an event for each request, its own scripts in the
// page), and that watching takes part of the page's start on a machine with two cores. So each
// round loads the page twice, one after the other: driven by Playwright as the tests do, and in a
// second Chromium with the same switches where nobody watches the load (driven through the
// browser's DevTools pipe by a session that only sends the navigation and reads the marks after
// it, enabling none of the domains that report a load's events).
async function paginaEnChromium(servidor) {
  const navegador = await chromium.launch({ ...OPCIONES_CHROMIUM, args: [...OPCIONES_CHROMIUM.args, MARCA] });
  const libre = await chromiumSinVigilar();
  const filas = [], sinVigilar = [];
  try {
    for (let i = 0; i < VUELTAS + 1; i++) {
      const contexto = await navegador.newContext({ viewport: { width: 1440, height: 900 } });
      await sinGuia(contexto);
      const pagina = await contexto.newPage();
      const antes = cpuRenderizadores();
      await pagina.goto(`${servidor.url}/?captura`);
      await pagina.waitForFunction(() => performance.getEntriesByName('quelmo:primera-pantalla-pintada').length > 0);
      const cpu = antes == null ? null : cpuRenderizadores() - antes;
      const m = await pagina.evaluate(LEER_MARCAS);
      await contexto.close();
      const s = await libre.cargar(`${servidor.url}/?captura`, 'quelmo:primera-pantalla-pintada');
      // the first round also warms the server's files and the disk
      if (i > 0) { filas.push({ ...m, cpu }); sinVigilar.push(s); }
    }
  } finally {
    await navegador.close();
    await libre.cerrar();
  }
  return { filas, sinVigilar };
}

// What Playwright also tells the browser and that bears on a page's start: a tab it did not open
// in front would otherwise run as one in the background (timers and the renderer slowed down).
const COMO_PLAYWRIGHT = ['--disable-background-timer-throttling', '--disable-backgrounding-occluded-windows',
  '--disable-renderer-backgrounding', '--disable-features=PaintHolding'];

// A headless Chromium with the tests' switches, driven through --remote-debugging-pipe (messages
// of JSON ended by a NUL byte, on descriptors 3 and 4) with nothing attached to its pages.
async function chromiumSinVigilar() {
  const perfil = mkdtempSync(join(tmpdir(), 'quelmo-banco-'));
  const proceso = spawn(OPCIONES_CHROMIUM.executablePath,
    ['--headless', ...OPCIONES_CHROMIUM.args, ...COMO_PLAYWRIGHT, '--remote-debugging-pipe', '--no-startup-window', `--user-data-dir=${perfil}`],
    { stdio: ['ignore', 'ignore', 'ignore', 'pipe', 'pipe'] });
  const esperando = new Map();
  let siguiente = 0, resto = '';
  proceso.stdio[4].on('data', d => {
    resto += d;
    for (let fin; (fin = resto.indexOf('\0')) >= 0;) {
      const m = JSON.parse(resto.slice(0, fin));
      resto = resto.slice(fin + 1);
      const espera = esperando.get(m.id);
      if (!espera) continue;
      esperando.delete(m.id);
      if (m.error) espera.mal(new Error(`${espera.metodo}: ${m.error.message}`)); else espera.ok(m.result);
    }
  });
  const pedir = (metodo, params = {}, sessionId) => new Promise((ok, mal) => {
    const id = ++siguiente;
    esperando.set(id, { ok, mal, metodo });
    proceso.stdio[3].write(JSON.stringify({ id, method: metodo, params, ...(sessionId ? { sessionId } : {}) }) + '\0');
  });
  return {
    // Opens `url` in a new context (empty cache and storage) and answers its marks once `marca` is
    // there. The tab is opened blank first, as Playwright's are, so that starting its renderer
    // process is not part of the load; the session sends the navigation and then, two seconds
    // later, asks for the marks: it enables nothing, so no event of the load is watched.
    async cargar(url, marca) {
      const { browserContextId } = await pedir('Target.createBrowserContext');
      try {
        const { targetId } = await pedir('Target.createTarget', { url: 'about:blank', browserContextId, width: 1440, height: 900 });
        const { sessionId } = await pedir('Target.attachToTarget', { targetId, flatten: true });
        await esperar(300);
        await pedir('Page.navigate', { url }, sessionId);
        await esperar(2000);
        for (let t = 0; t < 300; t++) {
          const { result } = await pedir('Runtime.evaluate', {
            expression: `performance.getEntriesByName(${JSON.stringify(marca)}).length > 0 && ${LEER_MARCAS}`, returnByValue: true,
          }, sessionId);
          if (result.value) return result.value;
          await esperar(100);
        }
        throw new Error(`${url}: sin la marca ${marca} en 32 s`);
      } finally {
        await pedir('Target.disposeBrowserContext', { browserContextId });
      }
    },
    // The profile goes once the browser has ended: until then it still writes into it.
    async cerrar() {
      if (proceso.exitCode === null) {
        const fin = new Promise(ok => proceso.once('exit', ok));
        proceso.kill();
        await fin;
      }
      rmSync(perfil, { recursive: true, force: true });
    },
  };
}

// --- 2. The desktop program's start --------------------------------------------------------------

const casas = [];
function casaNueva() {
  const casa = mkdtempSync(join(tmpdir(), 'quelmo-arranque-'));
  casas.push(casa);
  return casa;
}

// As in the window tests, on this benchmark's own display.
const entornoEscritorio = (display, casa) => entornoDePrueba(casa, { DISPLAY: display });

// Starts the program with its test orders (to read the page) and answers it with its start time.
function abrirEscritorio(display, casa) {
  for (const d of ['datos', 'cache', 'config', 'run']) mkdirSync(join(casa, d), { recursive: true, mode: 0o700 });
  const inicio = Date.now();
  const proceso = spawn(ESCRITORIO, ['--pruebas'], {
    env: entornoEscritorio(display, casa), stdio: ['pipe', 'pipe', 'pipe'],
  });
  let resto = '', siguiente = 0, errores = '';
  const esperando = new Map();
  let alCargar;
  const cargada = new Promise(ok => { alCargar = ok; });
  proceso.stderr.on('data', d => { errores += d; });
  proceso.stdout.on('data', d => {
    resto += d;
    let fin;
    while ((fin = resto.indexOf('\n')) >= 0) {
      const linea = resto.slice(0, fin);
      resto = resto.slice(fin + 1);
      try {
        const m = JSON.parse(linea);
        if (m.evento === 'cargada') alCargar();
        if (esperando.has(m.n)) { esperando.get(m.n)(m); esperando.delete(m.n); }
      } catch {
        // not an answer
      }
    }
  });
  const orden = (o, datos = {}, ms = 30000) => new Promise((ok, mal) => {
    const n = ++siguiente;
    const t = setTimeout(() => { esperando.delete(n); mal(new Error(`sin respuesta a ${o}: ${errores}`)); }, ms);
    esperando.set(n, m => { clearTimeout(t); if ('error' in m) mal(new Error(m.error)); else ok(m.ok); });
    proceso.stdin.write(JSON.stringify({ n, orden: o, ...datos }) + '\n');
  });
  return {
    inicio,
    proceso,
    js: codigo => orden('js', { codigo }),
    navegar: url => orden('navegar', { url }),
    // Once the page has loaded, polls it until its first screen is painted; answers its marks.
    async marcas(ms = 60000) {
      const fin = Date.now() + ms;
      await Promise.race([cargada, esperar(ms)]);
      while (Date.now() < fin) {
        const m = await orden('js', { codigo: `return ${LEER_MARCAS};` }, 5000).catch(() => null);
        if (m?.pintada != null) return m;
        await esperar(50);
      }
      throw new Error(`la página del programa no pintó su primera pantalla: ${errores}`);
    },
    async cerrar() {
      proceso.stdin.end();
      const t = setTimeout(() => proceso.kill('SIGKILL'), 5000);
      await new Promise(ok => (proceso.exitCode === null ? proceso.once('exit', ok) : ok()));
      clearTimeout(t);
    },
  };
}

// One start in `casa`: its times from the process's start, and the CPU of all its processes.
async function unArranque(display, casa) {
  const v = abrirEscritorio(display, casa);
  try {
    const m = await v.marcas();
    const cpu = cpuDe(v.proceso.pid);
    const desde = t => (t == null ? null : m.origen + t - v.inicio);
    return {
      navegacion: m.origen - v.inicio,
      primeraPintura: desde(m.primeraPintura),
      pantalla: desde(m.pantalla),
      pintada: desde(m.pintada),
      cpu,
    };
  } finally {
    await v.cerrar();
  }
}

// Each round starts the program twice in one new home: the first start pays what only a
// brand-new home pays (WebKit's folders and databases, the salts), the second is a person's
// every-day start, with the page's storage already there.
async function arranqueEscritorio(display) {
  const frio = [], segundo = [];
  for (let i = 0; i < VUELTAS + 1; i++) {
    const casa = casaNueva();
    const primero = await unArranque(display, casa);
    const otro = await unArranque(display, casa);
    if (i > 0) {
      frio.push(primero);
      segundo.push(otro);
    }
  }
  return { frio, segundo };
}

// --- 3. Memory, side by side ------------------------------------------------------------------------

async function memoriaEscritorio(display, servidor) {
  const v = abrirEscritorio(display, casaNueva());
  try {
    await v.marcas();
    await esperar(REPOSO);
    const entrada = memoria(v.proceso.pid);
    const origen = await v.js('return location.origin');
    await v.navegar(`${origen}/index.html?captura`);
    await v.marcas();
    await esperar(REPOSO);
    return { entrada, ejemplo: memoria(v.proceso.pid) };
  } finally {
    await v.cerrar();
  }
}

// `gpu`: Chromium as a person starts it, drawing through its GPU process (software GL on a
// virtual display, as WebKit does); otherwise with the tests' --disable-gpu.
async function memoriaChromium(display, servidor, gpu) {
  const args = OPCIONES_CHROMIUM.args.filter(a => !gpu || a !== '--disable-gpu');
  const navegador = await chromium.launch({
    ...OPCIONES_CHROMIUM,
    headless: false,
    args: [...args, MARCA, '--start-maximized'],
    env: { ...process.env, DISPLAY: display },
  });
  try {
    const raiz = procesos().find(p => p.linea.includes(MARCA) && !p.linea.includes('--type='));
    if (!raiz) throw new Error('no encuentro el proceso de Chromium');
    const contexto = await navegador.newContext({ viewport: null });
    await sinGuia(contexto);
    const pagina = await contexto.newPage();
    const pintada = () => pagina.waitForFunction(() => performance.getEntriesByName('quelmo:primera-pantalla-pintada').length > 0);
    await pagina.goto(`${servidor.url}/`);
    await pintada();
    await esperar(REPOSO);
    const entrada = memoria(raiz.pid);
    await pagina.goto(`${servidor.url}/?captura`);
    await pintada();
    await esperar(REPOSO);
    return { entrada, ejemplo: memoria(raiz.pid) };
  } finally {
    await navegador.close();
  }
}

// The system time one page fault costs on this machine, from a child process that writes 256 MB
// of fresh memory. On a virtual machine a fault can cost several times what it costs on bare
// metal (~1 µs), and a cold start is tens of thousands of faults (a load of the page: about
// 19,000–27,000 in its renderer and 3,000–5,000 in the browser's other processes), so the figures
// above move with it from one hour to the next on the same machine.
function costeDeFallo() {
  const salida = execFileSync(process.execPath, ['-e', `
    const a = process.resourceUsage();
    Buffer.allocUnsafe(256 << 20).fill(1);
    const b = process.resourceUsage();
    const fallos = b.minorPageFault - a.minorPageFault;
    console.log(JSON.stringify({ fallos, us: (b.systemCPUTime - a.systemCPUTime) / fallos }));`], { encoding: 'utf8' });
  return JSON.parse(salida);
}

// --- The run ----------------------------------------------------------------------------------------

const servidor = await arrancarServidor();
const x = SOLO_PAGINA ? null : await pantalla();
try {
  const { filas: pagina, sinVigilar } = await paginaEnChromium(servidor);
  const escritorio = SOLO_PAGINA ? null : await arranqueEscritorio(x.display);
  const memEscritorio = SOLO_PAGINA ? null : await memoriaEscritorio(x.display, servidor);
  const memChromium = SOLO_PAGINA ? null : await memoriaChromium(x.display, servidor, true);
  const memChromiumSinGpu = SOLO_PAGINA ? null : await memoriaChromium(x.display, servidor, false);

  console.log(`Arranque (mediana de ${VUELTAS} arranques en frío)`);
  console.log('                                         primera pintura   pantalla en el DOM   pantalla pintada   CPU hasta pintarla');
  const fila = (nombre, filas) => console.log(`  ${nombre.padEnd(39)}${ms(mediana(filas.map(f => f.primeraPintura))).padStart(14)}`
    + `${ms(mediana(filas.map(f => f.pantalla))).padStart(21)}${ms(mediana(filas.map(f => f.pintada))).padStart(19)}`
    + `${ms(mediana(filas.map(f => f.cpu))).padStart(21)}`);
  fila('página, Chromium sin ventana, ?captura', pagina);
  fila('  la misma, sin DevTools en la carga', sinVigilar);
  if (escritorio) {
    fila('programa de escritorio, desde el proceso', escritorio.frio);
    fila('  el mismo, segundo arranque en su casa', escritorio.segundo);
    console.log(`  (el programa de escritorio empieza a navegar ${ms(mediana(escritorio.frio.map(f => f.navegacion))).trim()}`
      + ` después de arrancar en una casa nueva, ${ms(mediana(escritorio.segundo.map(f => f.navegacion))).trim()} en el segundo arranque)`);
  }
  console.log('  CPU: la página, sus procesos de Chromium que pintan; el programa, todos sus procesos (más lo que gasta');
  console.log('  en responder a las consultas del banco). No crece con el resto del trabajo de la máquina.');
  console.log('  objetivos: página < 300 ms a la pantalla pintada; programa < 800 ms a la primera pintura');
  const fallo = costeDeFallo();
  console.log(`  máquina: ${fallo.us.toFixed(1)} µs de sistema por fallo de página (${fallo.fallos} al escribir 256 MB nuevos; sin`
    + '\n  virtualizar, ~1 µs): un arranque en frío da decenas de miles, y los tiempos y la CPU de arriba crecen con su coste.');

  if (memEscritorio) {
    console.log(`\nMemoria (PSS de todos los procesos, tras ${REPOSO / 1000} s de reposo; Chromium con ventana en el mismo Xvfb)`);
    for (const [escena, nombre] of [['entrada', 'página principal al abrir'], ['ejemplo', 'ejemplo (?captura)']]) {
      const e = memEscritorio[escena], c = memChromium[escena], s = memChromiumSinGpu[escena];
      console.log(`  ${nombre.padEnd(26)} escritorio ${mb(e.total)}   Chromium ${mb(c.total)} (proporción ${(e.total / c.total).toFixed(2)})`
        + `   Chromium --disable-gpu ${mb(s.total)} (proporción ${(e.total / s.total).toFixed(2)})`);
    }
    console.log('  objetivo: proporción < 0.60');
    const detalle = (nombre, m) => console.log(`  ${nombre}: ${m.partes.map(p => `${p.nombre} ${(p.kb / 1024).toFixed(0)}`).join(', ')} (MB)`);
    detalle('escritorio', memEscritorio.ejemplo);
    detalle('Chromium', memChromium.ejemplo);
    detalle('Chromium --disable-gpu', memChromiumSinGpu.ejemplo);
  }
} finally {
  x?.cerrar();
  await servidor.parar();
  for (const c of casas) rmSync(c, { recursive: true, force: true });
}
