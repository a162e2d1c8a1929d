// Shared set-up for the browser tests: a real quelmo-servidor on a free loopback port with its
// own data folder, and Debian's Chromium driven by playwright-core.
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

// One server and one browser for a test file. `nuevaPagina` gives a fresh context each time,
// so storage never leaks between tests unless a test reuses its own context.
export async function entorno() {
  const servidor = await arrancarServidor();
  const navegador = await chromium.launch(OPCIONES_CHROMIUM);
  const errores = [];
  return {
    servidor, navegador, url: servidor.url, errores,
    async nuevaPagina(opciones = {}) {
      const contexto = await navegador.newContext({ viewport: { width: 1440, height: 900 }, ...opciones });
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
