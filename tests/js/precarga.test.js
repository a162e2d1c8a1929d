// The main page asks for every module that comes with it (what its first screen needs) and for its
// rule core at once, from its head, instead of discovering them level by level as each module is
// read. A module missing from that list is fetched late again; one that is no longer imported,
// or imported only when first needed, is fetched for nothing. The other modules, and their style
// sheets, load when first needed (pantallas/index.js).
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync, existsSync, readdirSync } from 'node:fs';
import { join, dirname, relative, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';

const WEB = join(dirname(fileURLToPath(import.meta.url)), '..', '..', 'web');
const html = readFileSync(join(WEB, 'index.html'), 'utf8');

// Static imports and re-exports of one module's source: the lines the browser follows.
const IMPORTACION = /(?:^|[;\n])\s*(?:import|export)\s+(?:[^'"`;]*?\s+from\s+)?['"]([^'"]+)['"]/g;

function importados(fuente) {
  return [...fuente.matchAll(IMPORTACION)].map(m => m[1]);
}

// Every module reached from `entrada` by static imports, as paths under web/.
function grafo(entrada) {
  const vistos = new Set();
  const visitar = archivo => {
    if (vistos.has(archivo)) return;
    vistos.add(archivo);
    for (const ruta of importados(readFileSync(archivo, 'utf8'))) {
      if (ruta.startsWith('.')) visitar(resolve(dirname(archivo), ruta));
    }
  };
  visitar(join(WEB, entrada));
  return [...vistos].map(a => relative(WEB, a));
}

const enlaces = rel => [...html.matchAll(/<link\s+([^>]*)>/g)]
  .map(m => m[1])
  .filter(a => new RegExp(`rel="${rel}"`).test(a))
  .map(a => ({ href: /href="([^"]+)"/.exec(a)?.[1], atributos: a }));

test('el lector de importaciones sigue lo que sigue el navegador', () => {
  const casos = [
    [`import { a, b } from './a.js';`, ['./a.js']],
    [`import {\n  a,\n  b,\n} from "./pantallas/b.js";`, ['./pantallas/b.js']],
    [`import './efecto.js';\nexport { c } from '../c.js';`, ['./efecto.js', '../c.js']],
    [`import * as todo from './todo.js'; import x, { y } from './xy.js';`, ['./todo.js', './xy.js']],
    [`// import { no } from './comentado.js';\nconst t = 'import';`, []],
    [`const m = await import('node:fs/promises');`, []],
  ];
  for (const [fuente, esperado] of casos) assert.deepEqual(importados(fuente), esperado, fuente);
});

test('la página pide de entrada exactamente los módulos que importa el programa al arrancar', () => {
  const principal = /<script type="module" src="([^"]+)"><\/script>/.exec(html)?.[1];
  assert.equal(principal, 'js/app.js');
  const modulos = grafo(principal).filter(m => m !== principal).sort();
  // Asked for by a preload, or started on its own by a script of its own (the rule core).
  const propios = [...html.matchAll(/<script type="module" async src="([^"]+)"><\/script>/g)].map(m => m[1]);
  const pedidos = [...enlaces('modulepreload').map(e => e.href), ...propios];
  assert.equal(new Set(pedidos).size, pedidos.length, 'un módulo está pedido dos veces');
  const faltan = modulos.filter(m => !pedidos.includes(m));
  const sobran = pedidos.filter(m => !modulos.includes(m));
  assert.deepEqual({ faltan, sobran }, { faltan: [], sobran: [] },
    `añade a web/index.html ${faltan.map(m => `<link rel="modulepreload" href="${m}">`).join(' ') || 'nada'}`
    + ` y quita ${sobran.join(', ') || 'nada'}`);
  for (const m of pedidos) assert.ok(existsSync(join(WEB, m)), `no existe ${m}`);
});

test('el núcleo de reglas se pide de entrada tal como lo pedirá el motor', () => {
  const motor = readFileSync(join(WEB, 'js', 'motor.js'), 'utf8');
  const ruta = /new URL\('([^']+)', import\.meta\.url\)/.exec(motor)?.[1];
  assert.ok(ruta, 'motor.js ya no dice de dónde carga el núcleo');
  const nucleo = relative(WEB, resolve(join(WEB, 'js'), ruta));
  const [precarga, ...otras] = enlaces('preload').filter(e => /as="fetch"/.test(e.atributos));
  assert.deepEqual(otras, []);
  assert.equal(precarga?.href, nucleo);
  // fetch() asks in CORS mode with same-origin credentials: the preload must ask the same way,
  // or the browser fetches the file a second time.
  assert.match(precarga.atributos, /\scrossorigin(\s|$|=""|="anonymous")/);
});

// Modules loaded when first needed: what the registry's loaders name exists (a wrong path would
// only show when that screen is first opened).
test('los módulos que se cargan al necesitarlos existen', () => {
  const registro = readFileSync(join(WEB, 'js', 'pantallas', 'index.js'), 'utf8');
  const perezosos = [...registro.matchAll(/import\('([^']+)'\)/g)].map(m => relative(WEB, resolve(join(WEB, 'js', 'pantallas'), m[1])));
  assert.ok(perezosos.length > 0, 'el registro ya no carga nada al necesitarlo');
  for (const m of perezosos) assert.ok(existsSync(join(WEB, m)), `no existe ${m}`);
});

// Every style sheet is either linked by the page or brought in with the modules that load later
// (the registry's ESTILOS), once; the print sheet is the page's and comes last.
test('cada hoja de estilo entra una vez: con la página o con lo que se carga después', () => {
  const registro = readFileSync(join(WEB, 'js', 'pantallas', 'index.js'), 'utf8');
  const lista = /export const ESTILOS = \[([^\]]*)\]/.exec(registro)?.[1];
  assert.ok(lista, 'el registro ya no dice qué hojas llegan después');
  const despues = [...lista.matchAll(/'([^']+)'/g)].map(m => `css/${m[1]}.css`);
  const conLaPagina = enlaces('stylesheet').map(e => e.href);
  const todas = readdirSync(join(WEB, 'css')).filter(f => f.endsWith('.css')).map(f => `css/${f}`).sort();
  assert.deepEqual([...conLaPagina, ...despues].sort(), todas);
  assert.equal(conLaPagina.at(-1), 'css/impresion.css');
});
