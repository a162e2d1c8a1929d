// Harness for the window tests: starts the real quelmo-escritorio with --pruebas on the display
// that con-pantalla.sh prepared, talks to it through its test orders (one JSON per line) and
// offers the small pieces the tests share: a local HTTP server, a PNG reader.
import { spawn } from 'node:child_process';
import { mkdtempSync, rmSync, mkdirSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import http from 'node:http';
import zlib from 'node:zlib';
import assert from 'node:assert/strict';
import { arrancarServidor } from '../../../tests/e2e/entorno.js';

export const ESCRITORIO = process.env.QUELMO_ESCRITORIO;

// A home of its own for each run: the web view keeps its data under XDG_DATA_HOME, and the
// tests must neither read nor leave anything in the real one.
export function casaTemporal() {
  const casa = mkdtempSync(join(tmpdir(), 'quelmo-escritorio-'));
  for (const d of ['datos', 'cache', 'config', 'run']) mkdirSync(join(casa, d), { recursive: true, mode: 0o700 });
  return {
    casa,
    borrar: () => rmSync(casa, { recursive: true, force: true }),
  };
}

export function entornoDePrueba(casa, extra = {}) {
  const { QUELMO_NUBE, ...heredado } = process.env;  // each test says which cloud it wants
  return {
    ...heredado,
    XDG_DATA_HOME: join(casa, 'datos'),
    XDG_CACHE_HOME: join(casa, 'cache'),
    XDG_CONFIG_HOME: join(casa, 'config'),
    XDG_RUNTIME_DIR: join(casa, 'run'),
    // Root inside a container cannot use WebKit's bubblewrap sandbox; tests only.
    WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS: '1',
    WEBKIT_DISABLE_DMABUF_RENDERER: '1',
    NO_AT_BRIDGE: '1',
    // No session bus in the tests: fail at once instead of trying to start one.
    DBUS_SESSION_BUS_ADDRESS: 'unix:path=/nonexistent',
    LC_ALL: 'C.UTF-8',
    ...extra,
  };
}

// Programs still running when the test file ends (a failed assertion skipped their closing)
// are ended with it, so that no window outlives its test.
const vivos = new Set();
process.on('exit', () => { for (const p of vivos) p.kill('SIGKILL'); });

// Starts the program and waits for its first page. `argumentos` go after --pruebas.
export async function abrirEscritorio({ casa, argumentos = [], entorno = {}, esperar = true } = {}) {
  const proceso = spawn(ESCRITORIO, ['--pruebas', ...argumentos], {
    env: entornoDePrueba(casa, entorno),
    stdio: ['pipe', 'pipe', 'pipe'],
  });
  vivos.add(proceso);
  proceso.once('exit', () => vivos.delete(proceso));
  let errores = '';
  proceso.stderr.on('data', d => { errores += d; });
  const esperando = new Map();
  const eventos = [];
  const alEvento = [];
  let resto = '';
  let siguiente = 0;
  proceso.stdout.on('data', d => {
    resto += d;
    let fin;
    while ((fin = resto.indexOf('\n')) >= 0) {
      const linea = resto.slice(0, fin);
      resto = resto.slice(fin + 1);
      let m;
      try { m = JSON.parse(linea); } catch { continue; }
      if (m.evento) {
        eventos.push(m.evento);
        for (const f of alEvento.splice(0)) f();
      } else if (esperando.has(m.n)) {
        const { ok, mal } = esperando.get(m.n);
        esperando.delete(m.n);
        if ('error' in m) mal(new Error(m.error)); else ok(m.ok);
      }
    }
  });
  const salida = new Promise(ok => proceso.once('exit', (codigo, senal) => {
    for (const { mal } of esperando.values()) mal(new Error('el programa ha terminado'));
    esperando.clear();
    ok({ codigo, senal });
  }));

  const ventana = {
    proceso,
    salida,
    errores: () => errores,
    orden(orden, datos = {}, ms = 30000) {
      const n = ++siguiente;
      return new Promise((ok, mal) => {
        const t = setTimeout(() => { esperando.delete(n); mal(new Error(`sin respuesta a ${orden}`)); }, ms);
        esperando.set(n, {
          ok: v => { clearTimeout(t); ok(v); },
          mal: e => { clearTimeout(t); mal(e); },
        });
        proceso.stdin.write(JSON.stringify({ n, orden, ...datos }) + '\n');
      });
    },
    // Runs `codigo` as the body of an async function in the page's own script world.
    js(codigo) { return this.orden('js', { codigo }); },
    estado() { return this.orden('estado'); },
    esperarEvento(nombre, ms = 40000) {
      return new Promise((ok, mal) => {
        const t = setTimeout(() => mal(new Error(`no llegó ${nombre}: ${errores}`)), ms);
        const mirar = () => {
          if (eventos.includes(nombre)) { clearTimeout(t); ok(); } else alEvento.push(mirar);
        };
        mirar();
      });
    },
    // Polls `condicion` (an async function) until it holds; answers its last value.
    async hastaQue(condicion, ms = 15000) {
      const fin = Date.now() + ms;
      let ultimo;
      while (Date.now() < fin) {
        ultimo = await condicion();
        if (ultimo) return ultimo;
        await new Promise(r => setTimeout(r, 50));
      }
      return ultimo;
    },
    async cerrar() {
      if (proceso.exitCode === null && proceso.signalCode === null) {
        proceso.stdin.end();
        const t = setTimeout(() => proceso.kill('SIGKILL'), 5000);
        await salida;
        clearTimeout(t);
      }
    },
  };
  if (esperar) {
    await Promise.race([
      ventana.esperarEvento('cargada'),
      salida.then(s => { throw new Error(`el programa terminó al abrir (${s.codigo}): ${errores}`); }),
    ]);
  }
  return ventana;
}

// A small HTTP server on a free loopback port that records every request. `rutas` maps a
// path to [content type, body]; anything else answers 404. Every answer allows any origin, so
// that only the content policy can stand between a page and this server.
export async function servidorLocal(rutas = {}) {
  const peticiones = [];
  const servidor = http.createServer((req, res) => {
    peticiones.push(req.url);
    const ruta = rutas[req.url.split('?')[0]];
    res.setHeader('Access-Control-Allow-Origin', '*');
    if (!ruta) { res.writeHead(404); res.end('no'); return; }
    res.writeHead(200, { 'Content-Type': ruta[0] });
    res.end(ruta[1]);
  });
  // Upgrades (WebSocket) are recorded too, then dropped.
  servidor.on('upgrade', (req, socket) => { peticiones.push(req.url); socket.destroy(); });
  await new Promise(ok => servidor.listen(0, '127.0.0.1', ok));
  const { port } = servidor.address();
  return {
    puerto: port,
    origen: `http://127.0.0.1:${port}`,
    peticiones,
    cerrar: () => new Promise(ok => { servidor.closeAllConnections?.(); servidor.close(ok); }),
  };
}

// Reads an 8-bit RGB or RGBA PNG (what the program's captures are) into its pixels.
export function leerPng(buffer) {
  if (buffer.readUInt32BE(0) !== 0x89504e47) throw new Error('no es un PNG');
  let pos = 8;
  let ancho = 0, alto = 0, tipo = 0, profundidad = 0;
  const datos = [];
  while (pos < buffer.length) {
    const largo = buffer.readUInt32BE(pos);
    const nombre = buffer.toString('latin1', pos + 4, pos + 8);
    const cuerpo = buffer.subarray(pos + 8, pos + 8 + largo);
    if (nombre === 'IHDR') {
      ancho = cuerpo.readUInt32BE(0);
      alto = cuerpo.readUInt32BE(4);
      profundidad = cuerpo[8];
      tipo = cuerpo[9];
      if (cuerpo[12] !== 0) throw new Error('PNG entrelazado');
    } else if (nombre === 'IDAT') {
      datos.push(cuerpo);
    }
    pos += 12 + largo;
  }
  if (profundidad !== 8 || (tipo !== 2 && tipo !== 6)) throw new Error(`PNG no admitido (${profundidad}, ${tipo})`);
  const canales = tipo === 6 ? 4 : 3;
  const crudo = zlib.inflateSync(Buffer.concat(datos));
  const fila = ancho * canales;
  const pixeles = Buffer.alloc(alto * fila);
  const paeth = (a, b, c) => {
    const p = a + b - c, pa = Math.abs(p - a), pb = Math.abs(p - b), pc = Math.abs(p - c);
    return pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
  };
  for (let y = 0; y < alto; y++) {
    const filtro = crudo[y * (fila + 1)];
    for (let x = 0; x < fila; x++) {
      const v = crudo[y * (fila + 1) + 1 + x];
      const a = x >= canales ? pixeles[y * fila + x - canales] : 0;
      const b = y > 0 ? pixeles[(y - 1) * fila + x] : 0;
      const c = x >= canales && y > 0 ? pixeles[(y - 1) * fila + x - canales] : 0;
      const p = [v, v + a, v + b, v + ((a + b) >> 1), v + paeth(a, b, c)][filtro];
      pixeles[y * fila + x] = p & 0xff;
    }
  }
  return { ancho, alto, canales, pixeles };
}

// Runs `cuerpo` in the page of `ventana` with small helpers at hand: `$` finds one element,
// `pulsar` clicks it, `escribir` types into a field and `elegir` picks in a list as a person
// would (the dispatcher hears the input or the change), `texto` reads what an element shows with
// its spaces folded. The tests read the page as a person sees it, not the program's modules.
export function enPagina(ventana, cuerpo) {
  return ventana.js(`
  const $ = s => document.querySelector(s);
  const falta = s => { throw new Error('falta ' + s); };
  const pulsar = s => { const el = $(s) ?? falta(s); el.click(); };
  const escribir = (s, v) => {
    const el = $(s) ?? falta(s);
    el.focus();
    el.value = v;
    el.dispatchEvent(new Event('input', { bubbles: true }));
    el.dispatchEvent(new Event('change', { bubbles: true }));
  };
  const elegir = (s, v) => {
    const el = $(s) ?? falta(s);
    el.value = v;
    el.dispatchEvent(new Event('change', { bubbles: true }));
  };
  const texto = s => ($(s)?.innerText ?? '').replace(/\\s+/g, ' ').trim();
  ${cuerpo}`);
}

// Polls until `condicion` (an expression over the helpers above) holds in the page; fails
// naming `que` and the last error the page gave.
export async function hasta(ventana, condicion, que, ms = 15000) {
  let fallo = '';
  const v = await ventana.hastaQue(() => enPagina(ventana, `return ${condicion};`)
    .catch(e => { fallo = e.message; return false; }), ms);
  assert.ok(v, `no se ha cumplido: ${que}${fallo ? ` (${fallo})` : ''}`);
  return v;
}

// Signs in to `cuenta` from the sign-in screen and waits until everything is in from the cloud.
export async function entrarEnCuenta(ventana, cuenta) {
  await hasta(ventana, `!!$('#acceso input[name="correo"]')`, 'la pantalla de entrada');
  await enPagina(ventana, `
    escribir('#acceso input[name="correo"]', ${JSON.stringify(cuenta.correo)});
    escribir('#acceso input[name="clave"]', ${JSON.stringify(cuenta.clave)});
    pulsar('#acceso button[type="submit"]');`);
  await hasta(ventana, `$('#acceso')?.hidden === true`, 'dentro de la cuenta', 30000);
  await alDiaEn(ventana);
}

export const alDiaEn = ventana => hasta(ventana, `$('#chip-etiqueta')?.textContent === 'Sincronizado'`, 'todo en la nube', 30000);

// The program in a home of its own, pointed at a real quelmo-servidor of its own (`argumentos`
// go after --nube). `cerrar()` ends both and removes the home, printing what the program said on
// its error output.
export async function ventanaEnLaNube(argumentos = []) {
  const casa = casaTemporal();
  const servidor = await arrancarServidor();
  const ventana = await abrirEscritorio({ casa: casa.casa, argumentos: ['--nube', servidor.url, ...argumentos] });
  return {
    casa: casa.casa, servidor, ventana,
    async cerrar() {
      if (ventana.errores()) console.log(ventana.errores());
      await ventana.cerrar();
      await servidor.parar();
      casa.borrar();
    },
  };
}
