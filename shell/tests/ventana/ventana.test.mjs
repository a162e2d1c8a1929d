// The real window of quelmo-escritorio on a virtual display: its configuration, the bridge as
// the page sees it, the click rule, the content policy, the minimum size, zoom, printing, a
// page from outside, and closing. One program for the whole file; the tests run in order.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync, existsSync, mkdirSync, copyFileSync } from 'node:fs';
import { join, dirname } from 'node:path';
import { fileURLToPath } from 'node:url';
import { abrirEscritorio, casaTemporal, servidorLocal, leerPng } from './arnes.mjs';

const SALIDA = join(dirname(fileURLToPath(import.meta.url)), '..', '..', '..', 'tests', 'salida');

let casa, ventana, fuera, nube, registro, pdf;

before(async () => {
  casa = casaTemporal();
  registro = join(casa.casa, 'abiertas.txt');
  pdf = join(casa.casa, 'impresion.pdf');
  fuera = await servidorLocal({
    '/fuera.html': ['text/html', '<!doctype html><title>Fuera</title>' +
      '<a id="enlace" target="_blank" href="https://quelmo.es/desde-fuera">fuera</a>'],
    '/guion.js': ['text/javascript', 'window.__cargado = true;'],
    '/estilo.css': ['text/css', 'body { color: red }'],
    '/datos': ['application/json', '{"x":1}'],
  });
  nube = await servidorLocal({ '/salud': ['application/json', '{"ok":true}'] });
  ventana = await abrirEscritorio({
    casa: casa.casa,
    argumentos: ['--nube', nube.origen, '--registro-abridor', registro, '--impresion-archivo', pdf],
  });
});

after(async () => {
  if (ventana?.errores()) console.log(ventana.errores());
  await ventana?.cerrar();
  await fuera?.cerrar();
  await nube?.cerrar();
  casa?.borrar();
});

const abiertas = () => (existsSync(registro) ? readFileSync(registro, 'utf8').split('\n').filter(Boolean) : []);

test('la primera pantalla se pinta: la captura de la ventana no está en blanco', async () => {
  // The loading curtain lifts after about two seconds; the screen under it is the first one.
  await ventana.hastaQue(() => ventana.js('return !document.getElementById("cortina")'));
  mkdirSync(SALIDA, { recursive: true });
  const archivo = join(casa.casa, 'primera.png');
  const tam = await ventana.orden('captura', { archivo });
  copyFileSync(archivo, join(SALIDA, 'escritorio-primera-pantalla.png'));
  const { ancho, alto, canales, pixeles } = leerPng(readFileSync(archivo));
  assert.deepEqual([ancho, alto], [tam.ancho, tam.alto]);
  const cuenta = new Map();
  for (let i = 0; i < pixeles.length; i += canales) {
    const c = (pixeles[i] << 16) | (pixeles[i + 1] << 8) | pixeles[i + 2];
    cuenta.set(c, (cuenta.get(c) || 0) + 1);
  }
  const mayoritario = Math.max(...cuenta.values());
  const total = ancho * alto;
  assert.ok(cuenta.size > 50, `solo ${cuenta.size} colores`);
  assert.ok(total - mayoritario > total * 0.01, 'casi toda la ventana es de un color');
});

test('la ventana main: título, maximizada y enfocada, sin marco del sistema, icono y fondo', async () => {
  const e = await ventana.estado();
  assert.equal(e.titulo, 'Quelmo Saltimbo');
  assert.equal(e.uri, 'quelmo://app/index.html');
  assert.equal(e.maximizada, true);
  assert.equal(e.activa, true);
  assert.equal(e.visible, true);
  assert.equal(e.redimensionable, true);
  // Frameless: GTK draws the frame (and its shadow) itself, asks the system for no decoration,
  // and shows no title bar: the web view starts at the window's top-left corner.
  assert.equal(e.marcoPropio, true);
  assert.equal(e.barraVisible, false);
  assert.equal(e.decoracionSistema, 0);
  assert.deepEqual({ x: e.vista.x, y: e.vista.y }, { x: 0, y: 0 });
  assert.deepEqual({ ancho: e.vista.ancho, alto: e.vista.alto }, e.contenido);
  assert.deepEqual({ ancho: e.ancho, alto: e.alto }, { ancho: e.pantalla.ancho, alto: e.pantalla.alto });
  assert.deepEqual([...e.iconos].sort((a, b) => a - b), [16, 24, 32, 48, 64, 256]);
  assert.deepEqual([e.fondo.r, e.fondo.g, e.fondo.b, e.fondo.a].map(Math.round), [5, 5, 6, 1]);
});

test('la página ve VERSION "1.1.1" y PLATAFORMA "Linux"', async () => {
  const r = await ventana.js(`
    const puente = await import('/js/puente.js');
    const plataforma = await import('/js/plataforma.js');
    const version = await puente.version();
    // VERSION is filled in when the bridge answers.
    for (let i = 0; i < 50 && plataforma.VERSION === 'web'; i++) await new Promise(r => setTimeout(r, 20));
    return {
      enEscritorio: puente.enEscritorio, version, nube: window.__QUELMO_PUENTE__.nube,
      VERSION: plataforma.VERSION, PLATAFORMA: plataforma.PLATAFORMA,
      enWeb: document.documentElement.classList.contains('en-web'),
    };`);
  assert.deepEqual(r, {
    enEscritorio: true, version: '1.1.1', nube: nube.origen,
    VERSION: '1.1.1', PLATAFORMA: 'Linux', enWeb: false,
  });
});

test('el puente rechaza cualquier otra orden, como poner título o tamaño a la ventana', async () => {
  const antes = await ventana.estado();
  const r = await ventana.js(`
    const p = window.__QUELMO_PUENTE__;
    const intentar = (o, d) => p.invocar(o, d).then(v => ['aceptada', v], e => ['rechazada', e.message]);
    return [
      await intentar('ventana.titulo', { titulo: 'Otro' }),
      await intentar('ventana.tamano', { ancho: 300, alto: 200 }),
      await intentar('leer.archivo', { ruta: '/etc/passwd' }),
      await intentar('abrir', { url: 'file:///etc/passwd' }),
      await intentar('version'),
    ];`);
  assert.deepEqual(r, [
    ['rechazada', 'orden no permitida: ventana.titulo'],
    ['rechazada', 'orden no permitida: ventana.tamano'],
    ['rechazada', 'orden no permitida: leer.archivo'],
    ['rechazada', 'solo se abren direcciones http, https, mailto y tel'],
    ['aceptada', '1.1.1'],
  ]);
  // The bridge object cannot be replaced by a page script either.
  assert.equal(await ventana.js(`
    try { window.__QUELMO_PUENTE__ = null; } catch {}
    return typeof window.__QUELMO_PUENTE__.invocar;`), 'function');
  const despues = await ventana.estado();
  assert.equal(despues.titulo, 'Quelmo Saltimbo');
  assert.deepEqual([despues.ancho, despues.alto], [antes.ancho, antes.alto]);
  assert.deepEqual(abiertas(), []);
});

test('enlaces: target="_blank" a https va al abridor; file: y los demás clics se dejan a la vista', async () => {
  const r = await ventana.js(`
    const donde = location.href;
    const caja = document.createElement('div');
    caja.innerHTML =
      '<a id="e1" target="_blank" href="https://quelmo.es/ayuda?x=1">ayuda</a>' +
      '<a id="e2" target="_blank" href="file:///etc/hostname">archivo</a>' +
      '<a id="e3" href="mailto:proveedor@ejemplo.es?subject=Pedido">correo</a>' +
      '<a id="e4" target="_blank" href="https://quelmo.es/con-alt">alt</a>' +
      '<a id="e5" target="_blank" href="https://quelmo.es/manejado">manejado</a>' +
      '<a id="e6" target="_blank" href="javascript:void 0">guion</a>' +
      '<a id="e7" target="_blank" href="tel:+34600111222"><span id="dentro">llamar</span></a>';
    document.body.append(caja);
    document.getElementById('e5').addEventListener('click', e => e.preventDefault());
    // Registered after the shell's own listener, so it sees what the click rule decided.
    const decisiones = {};
    const mirar = e => { const a = e.target.closest('a'); if (a) decisiones[a.id] = e.defaultPrevented; };
    window.addEventListener('click', mirar);
    const pulsar = (id, teclas = {}) => document.getElementById(id).dispatchEvent(
      new MouseEvent('click', { bubbles: true, cancelable: true, button: 0, ...teclas }));
    pulsar('e1');
    pulsar('e2');
    pulsar('e3', { ctrlKey: true });
    pulsar('e4', { altKey: true });
    pulsar('e5');
    pulsar('e6');
    pulsar('dentro');
    window.removeEventListener('click', mirar);
    caja.remove();
    return { decisiones, sigue: location.href === donde };`);
  assert.deepEqual(r.decisiones, { e1: true, e2: false, e3: true, e4: false, e5: true, e6: false, e7: true });
  assert.equal(r.sigue, true);
  const esperadas = ['https://quelmo.es/ayuda?x=1', 'mailto:proveedor@ejemplo.es?subject=Pedido', 'tel:+34600111222'];
  const vistas = await ventana.hastaQue(() => abiertas().length >= 3 && abiertas());
  assert.deepEqual([...vistas].sort(), [...esperadas].sort());
  // abrirEnSistema goes the same way and answers the page.
  assert.equal(await ventana.js(`return (await import('/js/puente.js')).abrirEnSistema('https://wa.me/34600111222?text=Hola')`), null);
  assert.equal(abiertas().at(-1), 'https://wa.me/34600111222?text=Hola');
});

test('la política de contenido bloquea guiones y conexiones de fuera y deja pasar la nube', async () => {
  const r = await ventana.js(`
    const F = ${JSON.stringify(fuera.origen)}, N = ${JSON.stringify(nube.origen)};
    const violaciones = [];
    document.addEventListener('securitypolicyviolation', e => violaciones.push(e.violatedDirective));
    const cargar = (el) => new Promise(ok => { el.onload = () => ok('cargado'); el.onerror = () => ok('bloqueado'); document.head.append(el); });
    const guion = document.createElement('script'); guion.src = F + '/guion.js';
    const estilo = document.createElement('link'); estilo.rel = 'stylesheet'; estilo.href = F + '/estilo.css';
    const pedir = (url) => fetch(url).then(r => r.text(), () => 'bloqueado');
    const socket = (url) => new Promise(ok => {
      let ws; try { ws = new WebSocket(url); } catch { ok('bloqueado'); return; }
      ws.onopen = () => { ws.close(); ok('abierto'); };
      ws.onerror = () => ok('error');
    });
    const enLinea = document.createElement('script');
    enLinea.textContent = 'window.__enLinea = true;';
    document.head.append(enLinea);
    const res = {
      guion: await cargar(guion),
      estilo: await cargar(estilo),
      fetchFuera: await pedir(F + '/datos'),
      socketFuera: await socket(F.replace('http', 'ws') + '/socket'),
      enLinea: window.__enLinea === true,
      cargado: window.__cargado === true,
      fetchNube: await pedir(N + '/salud'),
      socketNube: await socket(N.replace('http', 'ws') + '/socket'),
      propio: (await pedir('/js/puente.js')).includes('enEscritorio'),
    };
    await new Promise(r => setTimeout(r, 100));
    res.violaciones = [...new Set(violaciones)].sort();
    return res;`);
  assert.equal(r.guion, 'bloqueado');
  assert.equal(r.estilo, 'bloqueado');
  assert.equal(r.fetchFuera, 'bloqueado');
  assert.equal(r.cargado, false);
  assert.equal(r.enLinea, false);
  assert.notEqual(r.socketFuera, 'abierto');
  // Blocked before leaving the program: the outside server never saw any of them.
  assert.deepEqual(fuera.peticiones, []);
  assert.deepEqual(r.violaciones, ['connect-src', 'script-src-elem', 'style-src-elem']);
  // The configured cloud server is reachable, by plain requests and by WebSocket.
  assert.equal(r.fetchNube, '{"ok":true}');
  assert.deepEqual(nube.peticiones, ['/salud', '/socket']);
  assert.equal(r.propio, true);
});

test('restaurada mide 1440 × 900 y queda centrada; no se deja achicar por debajo de 1024 × 640', async () => {
  await ventana.js(`return window.__QUELMO_PUENTE__.invocar('ventana.maximizar')`);
  let e = await ventana.hastaQue(async () => { const x = await ventana.estado(); return !x.maximizada && x.ancho === 1440 && x; });
  assert.ok(e, 'la ventana no se ha restaurado');
  assert.deepEqual([e.ancho, e.alto], [1440, 900]);
  const centro = [e.pantalla.x + (e.pantalla.ancho - 1440) / 2, e.pantalla.y + (e.pantalla.alto - 900) / 2];
  assert.ok(Math.abs(e.x - centro[0]) <= 8 && Math.abs(e.y - centro[1]) <= 8, `en ${e.x},${e.y} y no en ${centro}`);
  await ventana.orden('redimensionar', { ancho: 800, alto: 500 });
  await ventana.hastaQue(async () => (await ventana.estado()).ancho < 1440);
  await new Promise(r => setTimeout(r, 300));
  e = await ventana.estado();
  assert.deepEqual([e.ancho, e.alto], [1024, 640]);
  // The page learns its new size a moment later.
  assert.equal(await ventana.hastaQue(async () => {
    const t = await ventana.js('return [innerWidth, innerHeight].join("x")');
    return t === '1024x640' && t;
  }), '1024x640');
  await ventana.orden('redimensionar', { ancho: 1440, alto: 900 });
  e = await ventana.hastaQue(async () => { const x = await ventana.estado(); return x.ancho === 1440 && x; });
  assert.deepEqual([e.ancho, e.alto], [1440, 900]);
});

test('maximizar alterna y se consulta; la doble pulsación en la barra de título también alterna', async () => {
  const maximizada = async () => (await ventana.estado()).maximizada;
  assert.equal(await maximizada(), false);
  const invocar = (orden) => ventana.js(`return window.__QUELMO_PUENTE__.invocar(${JSON.stringify(orden)})`);
  await invocar('ventana.maximizar');
  assert.equal(await ventana.hastaQue(maximizada), true);
  assert.equal(await invocar('ventana.maximizada'), true);
  // The page's title bar is its drag region: a double press there restores the window.
  await ventana.js(`document.querySelector('[data-arrastre]').dispatchEvent(
    new MouseEvent('mousedown', { bubbles: true, cancelable: true, button: 0, detail: 2 }));`);
  assert.equal(await ventana.hastaQue(async () => !(await maximizada())), true);
  assert.equal(await invocar('ventana.maximizada'), false);
  // Starting a drag needs the button held; without it the window manager is left alone.
  assert.equal(await ventana.js(`return window.__QUELMO_PUENTE__.invocar('ventana.arrastrar').then(() => 'sí', e => e.message)`),
    'el botón principal del ratón no está pulsado');
  await invocar('ventana.maximizar');
  assert.equal(await ventana.hastaQue(maximizada), true);
});

test('el zoom con Ctrl y la rueda o Ctrl y + está apagado', async () => {
  await ventana.js(`window.__teclas = [];
    addEventListener('wheel', e => __teclas.push(['rueda', e.ctrlKey]), { passive: true });
    addEventListener('keydown', e => __teclas.push([e.key, e.ctrlKey]));`);
  await ventana.orden('zoom');
  // The events did reach the page (as ordinary events it may use)...
  const recibidas = await ventana.hastaQue(() => ventana.js('return __teclas.length >= 7 && __teclas'));
  // (the web process may deliver the key before the wheel: only what arrived counts)
  assert.deepEqual([...recibidas].sort(), [['+', true], ...Array(6).fill(['rueda', true])]);
  // ...and nothing changed the page's scale.
  const e = await ventana.estado();
  assert.equal(e.zoom, 1);
  assert.deepEqual(await ventana.js('return [visualViewport.scale, devicePixelRatio]'), [1, 1]);
});

test('imprimir manda la página a la impresión y contesta al terminar', async () => {
  const r = await ventana.js(`return (await import('/js/puente.js')).imprimirPagina().then(v => ['bien', v], e => ['mal', e.message])`);
  assert.deepEqual(r, ['bien', null]);
  const datos = readFileSync(pdf);
  assert.equal(datos.subarray(0, 5).toString('latin1'), '%PDF-');
  assert.ok(datos.length > 1000);
});

test('una página de una dirección de fuera no tiene puente', async () => {
  const antes = abiertas().length;
  await ventana.orden('navegar', { url: `${fuera.origen}/fuera.html` });
  const r = await ventana.js(`
    const respuestas = [];
    document.addEventListener('quelmo-puente:responde', e => respuestas.push(e.detail));
    document.dispatchEvent(new CustomEvent('quelmo-puente:pide', { detail: JSON.stringify({ n: 1, orden: 'version', datos: null }) }));
    document.getElementById('enlace').click();
    await new Promise(r => setTimeout(r, 300));
    return { titulo: document.title, puente: typeof window.__QUELMO_PUENTE__, webkit: typeof window.webkit, respuestas };`);
  assert.deepEqual(r, { titulo: 'Fuera', puente: 'undefined', webkit: 'undefined', respuestas: [] });
  assert.equal(abiertas().length, antes);
  // Back on the program's own page the bridge is there again.
  await ventana.orden('navegar', { url: 'quelmo://app/index.html' });
  assert.equal(await ventana.js('return window.__QUELMO_PUENTE__.invocar("version")'), '1.1.1');
});

test('la página cargada otra vez en la misma ventana arranca: recargada y con ?captura', async () => {
  // Every load after the first one takes the page's files from WebKit's caches: its modules must
  // still run (a module script marked async once left every later load on the curtain at 0 %).
  for (const direccion of ['quelmo://app/index.html', 'quelmo://app/index.html?captura']) {
    await ventana.orden('navegar', { url: direccion });
    const captura = direccion.endsWith('?captura');
    assert.equal(await ventana.hastaQue(() => ventana.js(`return !document.getElementById('cortina')
      && (${captura} ? document.documentElement.classList.contains('captura') && typeof window.__quelmo === 'object' : true)`)), true, direccion);
  }
  assert.ok(await ventana.hastaQue(() => ventana.js(`return document.querySelector('.cabeza h1')?.textContent ?? ''`)));
});

test('minimizar y cerrar: cerrar la ventana termina el programa', async () => {
  await ventana.js(`return window.__QUELMO_PUENTE__.invocar('ventana.minimizar')`);
  assert.equal(await ventana.hastaQue(async () => (await ventana.estado()).minimizada), true);
  await ventana.orden('presentar');
  assert.equal(await ventana.hastaQue(async () => !(await ventana.estado()).minimizada), true);
  // The answer may or may not arrive before the page goes away; the process must end.
  ventana.js(`return window.__QUELMO_PUENTE__.invocar('ventana.cerrar')`).catch(() => {});
  const fin = await Promise.race([ventana.salida, new Promise(r => setTimeout(() => r('sigue'), 5000))]);
  assert.deepEqual(fin, { codigo: 0, senal: null });
});
