// CPU time of one benchmark's Chromium renderers, from Linux /proc (utime + stime): the time the
// machine's other work took is not in it, so a figure stays meaningful on a busy machine.
//   const navegador = await chromium.launch({ ...OPCIONES_CHROMIUM, args: [...OPCIONES_CHROMIUM.args, MARCA] });
//   const antes = cpuRenderizadores(); … ; const ms = cpuRenderizadores() - antes;
import { readFileSync, readdirSync } from 'node:fs';
import { execFileSync } from 'node:child_process';
import { randomUUID } from 'node:crypto';

// An unknown switch Chromium ignores: it tells this benchmark's browser from any other running.
export const MARCA = `--quelmo-banco=${randomUUID()}`;

const TICS_POR_SEGUNDO = (() => {
  try {
    return Number(execFileSync('getconf', ['CLK_TCK'], { encoding: 'utf8' })) || 100;
  } catch {
    return 100;
  }
})();

// Every process now running: pid, parent, CPU milliseconds used so far (user + system) and its
// command line with spaces between the arguments.
export function procesos() {
  const lista = [];
  for (const d of readdirSync('/proc')) {
    if (!/^\d+$/.test(d)) continue;
    try {
      const stat = readFileSync(`/proc/${d}/stat`, 'utf8');
      const campos = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
      const linea = readFileSync(`/proc/${d}/cmdline`, 'utf8').replaceAll('\0', ' ');
      const cpu = (Number(campos[11]) + Number(campos[12])) * 1000 / TICS_POR_SEGUNDO;
      lista.push({ pid: Number(d), padre: Number(campos[1]), cpu, linea });
    } catch {
      // the process ended meanwhile
    }
  }
  return lista;
}

// A process and all its descendants, from one reading of `procesos()`.
export function arbol(raiz, todos = procesos()) {
  const nuestros = new Set([raiz]);
  for (let cambio = true; cambio;) {
    cambio = false;
    for (const p of todos) if (!nuestros.has(p.pid) && nuestros.has(p.padre)) { nuestros.add(p.pid); cambio = true; }
  }
  return todos.filter(p => nuestros.has(p.pid));
}

// Milliseconds of CPU used so far by the renderers under the browser started with MARCA; null off Linux.
export function cpuRenderizadores() {
  try {
    const todos = procesos();
    const raiz = todos.find(p => p.linea.includes(MARCA) && !p.linea.includes('--type='));
    if (!raiz) return null;
    return arbol(raiz.pid, todos).filter(p => p.linea.includes('--type=renderer')).reduce((ms, p) => ms + p.cpu, 0);
  } catch {
    return null;
  }
}

// Main-thread time between the page's own `performance.mark`s, from a Chromium trace of user
// timing (each mark's thread time), which other work on the machine does not inflate.
//   const traza = await trazarMarcas(pagina);  … marks `pedido-0`, `pintado-0` in the page …
//   const hilo = await traza.terminar();        // Map name → thread milliseconds
//   const ms = hilo.get('pintado-0') - hilo.get('pedido-0');
export async function trazarMarcas(pagina) {
  const cdp = await pagina.context().newCDPSession(pagina);
  const eventos = [];
  cdp.on('Tracing.dataCollected', d => eventos.push(...d.value));
  const trazado = new Promise(ok => cdp.once('Tracing.tracingComplete', ok));
  await cdp.send('Tracing.start', { categories: 'blink.user_timing', transferMode: 'ReportEvents' });
  return {
    async terminar() {
      await cdp.send('Tracing.end');
      await trazado;
      return new Map(eventos.filter(ev => ev.tts != null).map(ev => [ev.name, ev.tts / 1000]));
    },
  };
}
