// Tickets on paper, in Chromium against the real server: Code 128 symbols drawn by the page and
// read back by a real barcode reader (zbarimg), the ticket layouts, the 80 mm print style sheet
// printed to PDF (each ticket on its own page, each barcode readable), the print function's
// timing in a browser and inside the desktop program (a stand-in bridge), and the sale ticket
// shown on screen after charging an exit.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdtempSync, rmSync, readdirSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { entorno, abrirPagina, SABADO, MINUTO, CLAVE_DATOS } from './entorno.js';

let env;
let carpeta;

before(async () => {
  env = await entorno();
  carpeta = mkdtempSync(join(tmpdir(), 'quelmo-tickets-'));
});
after(async () => {
  await env?.cerrar();
  if (carpeta) rmSync(carpeta, { recursive: true, force: true });
});

const TODO_ASCII = Array.from({ length: 95 }, (_, i) => String.fromCharCode(32 + i)).join('');

// Opens the example with the clock stopped a little after SABADO (started ten minutes early so the
// page has time to load); `puente` = [platform, answer] installs a stand-in for the desktop
// program's bridge before the page's scripts run.
async function abrir({ viewport, puente } = {}) {
  const abierta = await abrirPagina(env, '/?captura', { cargar: false, reloj: SABADO - 10 * MINUTO, ...(viewport ? { viewport } : {}) });
  if (puente) await abierta.contexto.addInitScript(puenteFalso, puente);
  await abierta.ir();
  await abierta.pagina.clock.pauseAt(SABADO + 5000);
  return abierta;
}

// What zbarimg reads in a picture: one text per symbol, in its order; none when it reads nothing.
function leer(png) {
  try {
    const salida = execFileSync('zbarimg', ['--raw', '-q', '-Sdisable', '-Scode128.enable', png], { encoding: 'utf8' });
    return salida.split('\n').slice(0, -1);
  } catch {
    return [];
  }
}

test('code128Svg se lee con un lector real: QS14, T-2382 y todo el ASCII imprimible', async () => {
  const { contexto, pagina } = await abrir({ viewport: { width: 4800, height: 600 } });
  for (const texto of ['QS14', 'T-2382', TODO_ASCII]) {
    const modulos = await pagina.evaluate(async txt => {
      const { code128, code128Svg } = await import('/js/codigos.js');
      const modulos = [...code128(txt)].reduce((s, c) => s + Number(c), 0) + 20;
      document.getElementById('prueba-codigo')?.remove();
      const caja = document.createElement('div');
      caja.id = 'prueba-codigo';
      caja.style.cssText = `position:fixed;left:0;top:0;z-index:999;background:#fff;padding:20px;width:${modulos * 4}px`;
      caja.innerHTML = code128Svg(txt, 40);
      caja.firstElementChild.style.cssText = 'display:block;width:100%;height:160px';
      document.body.appendChild(caja);
      return modulos;
    }, texto);
    assert.ok(modulos * 4 + 40 <= 4800, 'cabe en la ventana');
    const png = join(carpeta, `codigo-${modulos}.png`);
    await pagina.locator('#prueba-codigo').screenshot({ path: png });
    assert.deepEqual(leer(png), [texto], `lectura de ${JSON.stringify(texto)}`);
  }

  // The drawing itself: quiet zones, width in modules, crisp bars, the label without < > & ".
  const svg = await pagina.evaluate(async () => {
    const { code128Svg, C128_PATRONES } = await import('/js/codigos.js');
    const d = new DOMParser().parseFromString(code128Svg('A<&>"b', 46), 'image/svg+xml').documentElement;
    return {
      vista: d.getAttribute('viewBox'), etiqueta: d.getAttribute('aria-label'),
      bordes: d.getAttribute('shape-rendering'), proporcion: d.getAttribute('preserveAspectRatio'),
      primera: d.querySelector('path').getAttribute('d').split('z')[0], patrones: C128_PATRONES.slice(0, 20),
      cuenta: C128_PATRONES.split(' ').length, qs14: code128Svg('QS14').match(/viewBox="([^"]+)"/)[1],
    };
  });
  assert.equal(svg.qs14, '0 0 99 40', 'QS14: 10 + 11 × 6 + 13 + 10 módulos');
  assert.equal(svg.vista, `0 0 ${10 + 11 * 8 + 13 + 10} 46`);
  assert.equal(svg.etiqueta, 'Código Ab');
  assert.equal(svg.bordes, 'crispEdges');
  assert.equal(svg.proporcion, 'none');
  assert.equal(svg.primera, 'M10 0h2v46h-2', 'la primera barra del inicio B empieza tras 10 módulos');
  assert.equal(svg.patrones, '212222 222122 222221');
  assert.equal(svg.cuenta, 106);
  await contexto.close();
});

test('code128 rechaza lo que no es ASCII imprimible con el texto de la regla', async () => {
  const { contexto, pagina } = await abrir();
  const errores = await pagina.evaluate(async () => {
    const { code128, code128Svg } = await import('/js/codigos.js');
    const r = [];
    for (const t of ['Niño', 'QS\t14', '5 €']) {
      try {
        code128(t);
        r.push('sin error');
      } catch (e) {
        r.push(e.message);
      }
    }
    try {
      code128Svg('Pulsera ñ');
    } catch (e) {
      r.push(e.message);
    }
    // The module keeps working after a refusal.
    r.push(code128('QS14').length);
    return r;
  });
  assert.deepEqual(errores, [...Array(4).fill('Code 128 B solo admite ASCII imprimible'), 43]);
  await contexto.close();
});

test('ticket de venta: números, líneas, desglose, pago, entregado y cambio; en texto para WhatsApp', async () => {
  const { contexto, pagina } = await abrir();
  const r = await pagina.evaluate(async () => {
    const t = await import('/js/tickets.js');
    const { D, sesion } = await import('/js/estado.js');
    const textos = html => {
      const caja = document.createElement('div');
      caja.innerHTML = html;
      return [...caja.querySelector('.ticket').children].map(e => {
        if (e.classList.contains('t-codigo')) return `[${e.querySelector('svg').getAttribute('aria-label')}]`;
        if (e.classList.contains('t-fila')) return [...e.children].map(c => c.textContent).join(' | ');
        return e.textContent || `(${e.className})`;
      });
    };
    const lineas = [
      { nombre: 'Estancia Lucía', precio: 1050, iva: 21, cantidad: 1 },
      { nombre: 'Zumo de naranja', precio: 250, iva: 10, cantidad: 3 },
    ];
    const desglose = [{ iva: 10, base: 682, cuota: 68 }, { iva: 21, base: 868, cuota: 182 }];
    const hora = new Date(2027, 0, 5, 9, 5).getTime();
    const antes = sesion.numTicket;
    const efectivo = t.ticketHTML(lineas, 1800, desglose, { hora, metodo: 'efectivo', cajero: 'Marta' }, '20');
    const sinEntregar = t.ticketHTML(lineas, 1800, desglose, { hora, metodo: 'efectivo' }, '');
    const letras = t.ticketHTML(lineas, 1800, desglose, { hora, metodo: 'efectivo' }, 'veinte');
    const mixto = t.ticketHTML(lineas, 1800, desglose,
      { hora, metodo: 'mixto', partes: { efectivo: 500, tarjeta: 1300 } }, '20');
    Object.assign(D.parque, { razon: 'Saltos SL', nif: 'B12345678' });
    const conDatos = t.ticketHTML([], 0, [], { hora, metodo: 'tarjeta' });
    return {
      antes, despues: sesion.numTicket,
      efectivo: textos(efectivo), sinEntregar: textos(sinEntregar), letras: textos(letras), mixto: textos(mixto),
      conDatos: textos(conDatos).slice(0, 3),
      texto: t.textoTicket(lineas, 1800, { metodo: 'bizum' }),
      pie: t.pieTicket(),
    };
  });
  assert.equal(r.antes, 2381);
  assert.equal(r.despues, 2386, 'cada ticket toma el número siguiente');
  assert.deepEqual(r.efectivo, [
    'ISLA COSMOS',
    'Valencia',
    'Ticket T-2382 · 5/1/27, 9:05 · Marta',
    '(t-regla)',
    'Estancia Lucía | 10,50 €',
    '3× Zumo de naranja | 7,50 €',
    '(t-regla)',
    'Base 10% | 6,82 €',
    'IVA 10% | 0,68 €',
    'Base 21% | 8,68 €',
    'IVA 21% | 1,82 €',
    'TOTAL | 18,00 €',
    'Pagado con | efectivo',
    'Entregado | 20,00 €',
    'Cambio | 2,00 €',
    '[Código T-2382]',
    'T-2382 · IVA incluido',
    'Gracias por venir · Isla Cosmos',
  ]);
  for (const [nombre, numero] of [['sinEntregar', 2383], ['letras', 2384]]) {
    assert.ok(!r[nombre].some(l => /^(Entregado|Cambio)/.test(l)), `${nombre}: sin entregado ni cambio`);
    assert.equal(r[nombre][2], `Ticket T-${numero} · 5/1/27, 9:05`, `${nombre}: sin cajero no hay « · »`);
  }
  assert.ok(r.mixto.includes('Pagado con | efectivo 5,00 € + tarjeta 13,00 €'));
  assert.ok(!r.mixto.some(l => l.startsWith('Entregado')), 'solo en efectivo');
  assert.deepEqual(r.conDatos, ['ISLA COSMOS', 'Saltos SL · NIF B12345678 · Valencia', 'Ticket T-2386 · 5/1/27, 9:05']);
  assert.equal(r.texto, 'Isla Cosmos\nEstancia Lucía: 10,50 €\n3× Zumo de naranja: 7,50 €\nTotal: 18,00 € (bizum)\nGracias por venir');
  assert.match(r.pie, /Gracias por venir · Isla Cosmos/);

  // A park without company name, tax number or city.
  const vacio = await pagina.evaluate(async () => {
    const t = await import('/js/tickets.js');
    const { D } = await import('/js/estado.js');
    for (const k of ['razon', 'nif', 'ciudad']) delete D.parque[k];
    D.parque.nombre = 'Saltarines <b>';
    const caja = document.createElement('div');
    caja.innerHTML = t.ticketHTML([], 0, [], { metodo: 'tarjeta' });
    return [...caja.querySelectorAll('.t-cab, .t-centro, .t-pie')].slice(0, 2).map(e => e.textContent).concat(caja.querySelector('.t-pie').textContent);
  });
  assert.deepEqual(vacio, ['SALTARINES <B>', 'Parque infantil', 'Gracias por venir · Saltarines <b>'], 'texto escapado, sin datos: «Parque infantil»');
  await contexto.close();
});

// Prints `html` through the page with window.print replaced by a recorder, stops before the zone
// is emptied, saves the PDF Chromium makes of it and gives back what each page's barcode reads.
async function imprimirAPdf(pagina, nombre, preparar) {
  await pagina.evaluate(() => {
    window.__impresiones = 0;
    window.print = () => { window.__impresiones += 1; };
  });
  await preparar();
  const preparado = await pagina.evaluate(() => ({
    clase: document.documentElement.classList.contains('imprimiendo'),
    tickets: document.querySelectorAll('#zona-impresion > .ticket').length,
    impresiones: window.__impresiones,
  }));
  await pagina.clock.runFor(60);
  const llamadas = await pagina.evaluate(() => window.__impresiones);
  const pdf = join(carpeta, `${nombre}.pdf`);
  await pagina.pdf({ path: pdf, preferCSSPageSize: true, printBackground: true });
  const info = execFileSync('pdfinfo', ['-f', '1', '-l', '99', pdf], { encoding: 'utf8' });
  const tamanos = [...info.matchAll(/^Page\s+\d+ size:\s+([\d.]+) x ([\d.]+) pts/gm)].map(m => [Number(m[1]), Number(m[2])]);
  execFileSync('pdftoppm', ['-r', '300', '-png', pdf, join(carpeta, nombre)]);
  const pngs = readdirSync(carpeta).filter(f => f.startsWith(`${nombre}-`) && f.endsWith('.png')).sort();
  const lecturas = pngs.map(f => leer(join(carpeta, f)));
  await pagina.clock.runFor(500);
  const despues = await pagina.evaluate(() => ({
    clase: document.documentElement.classList.contains('imprimiendo'),
    zona: document.getElementById('zona-impresion').innerHTML,
  }));
  return { preparado, llamadas, tamanos, lecturas, despues };
}

const MM80 = 80 * 72 / 25.4;

test('entradas de tres niños: un ticket por niño, cada uno en su papel de 80 mm y con su código legible', async () => {
  const { contexto, pagina } = await abrir();
  const html = await pagina.evaluate(async () => {
    const t = await import('/js/tickets.js');
    const { E } = await import('/js/estado.js');
    return t.ticketEntrada(E.dentro.filter(d => [14, 15, 21].includes(d.pulsera)));
  });
  const r = await imprimirAPdf(pagina, 'entradas', () => pagina.evaluate(async h => {
    (await import('/js/tickets.js')).imprimir(h);
  }, html));
  assert.deepEqual(r.preparado, { clase: true, tickets: 3, impresiones: 0 }, 'preparado, el diálogo aún no');
  assert.equal(r.llamadas, 1, 'el diálogo se abre a los 60 ms, una vez');
  assert.equal(r.tamanos.length, 3, 'tres páginas');
  for (const [ancho, alto] of r.tamanos) {
    assert.ok(Math.abs(ancho - MM80) < 1, `80 mm de ancho (${ancho} pt)`);
    assert.ok(alto > 60 * 72 / 25.4 && alto < 140 * 72 / 25.4, `tan largo como el ticket (${alto} pt)`);
  }
  assert.deepEqual(r.lecturas, [['QS14'], ['QS15'], ['QS21']]);
  assert.deepEqual(r.despues, { clase: false, zona: '' }, 'la zona se vacía 500 ms después');

  // The layout of one entry ticket.
  const lineas = await pagina.evaluate(async () => {
    const t = await import('/js/tickets.js');
    const { E } = await import('/js/estado.js');
    const caja = document.createElement('div');
    caja.innerHTML = t.ticketEntrada([E.dentro.find(d => d.pulsera === 21), { pulsera: '007', nino: 'Sin ficha', familia: 'nadie', entrada: new Date(2026, 11, 13, 17, 5).getTime() }]);
    return [...caja.querySelectorAll('.ticket')].map(tk => [...tk.children].map(e => (e.classList.contains('t-codigo')
      ? `[${e.querySelector('svg').getAttribute('aria-label')}]` : e.textContent || `(${e.className})`)))
      .concat([[caja.querySelectorAll('.t-corte').length]]);
  });
  assert.deepEqual(lineas[0].slice(0, 1).concat(lineas[0].slice(2)), [
    'ISLA COSMOS', '(t-regla)', '#21', 'Martina · Raquel Ibáñez Ferrer', '[Código QS21]', 'Enséñalo al salir · QS21', 'Gracias por venir · Isla Cosmos',
  ]);
  assert.match(lineas[0][1], /^Entrada · 14\/3\/26, 1[56]:\d\d$/);
  assert.deepEqual(lineas[1].slice(1, 6), ['Entrada · 13/12/26, 17:05', '(t-regla)', '#7', 'Sin ficha', '[Código QS7]'], 'sin ceros delante, familia no encontrada');
  assert.deepEqual(lineas[2], [1], 'una marca de corte entre dos tickets');
  await contexto.close();
});

test('prueba de impresión y cajón con los botones de Ajustes; venta impresa con su código', async () => {
  const { contexto, pagina } = await abrir();
  // The "Probar" buttons of Settings' "Aparatos" card.
  await pagina.evaluate(() => { location.hash = '#/ajustes'; });
  const accion = clave => pagina.locator(`#vista [data-tarjeta="aparatos"] [data-accion="${clave}"]`).click();
  let contenido = '';
  const prueba = await imprimirAPdf(pagina, 'prueba', async () => {
    await accion('imprimir-prueba');
    contenido = await pagina.locator('#zona-impresion').evaluate(z => [...z.querySelector('.ticket').children].map(e => e.textContent || e.className));
  });
  assert.deepEqual(contenido, ['ISLA COSMOS', 'Prueba de impresión · 14/3/2026, 17:00:05', 't-regla', 'Si lees esto, la impresora va bien.', 't-codigo']);
  assert.deepEqual(prueba.lecturas, [['QS-PRUEBA']]);

  await accion('abrir-cajon');
  assert.equal(await pagina.locator('#zona-impresion .ticket').textContent(), 'Isla Cosmos · cajón · 17:00:05 · Marta');
  await pagina.clock.runFor(600);

  const venta = await imprimirAPdf(pagina, 'venta', () => pagina.evaluate(async () => {
    const t = await import('/js/tickets.js');
    t.imprimir(t.ticketHTML([{ nombre: 'Agua', precio: 150, iva: 10, cantidad: 2 }], 300, [{ iva: 10, base: 273, cuota: 27 }], { metodo: 'tarjeta' }));
  }));
  assert.equal(venta.tamanos.length, 1);
  assert.deepEqual(venta.lecturas, [['T-2382']]);
  await contexto.close();
});

test('imprimir: dispositivo que no deja, y una segunda impresión antes de acabar la primera', async () => {
  const { contexto, pagina } = await abrir();
  await pagina.evaluate(() => {
    window.print = () => { throw new Error('bloqueado'); };
  });
  await pagina.evaluate(async () => (await import('/js/tickets.js')).imprimir('<div class="ticket">uno</div>'));
  await pagina.clock.runFor(60);
  assert.equal(await pagina.locator('#aviso').innerText(), 'Este equipo no deja imprimir');
  assert.equal(await pagina.locator('#zona-impresion').textContent(), 'uno', 'sigue preparado hasta el final');
  await pagina.clock.runFor(500);
  assert.equal(await pagina.locator('#zona-impresion').innerHTML(), '');

  // The second print replaces the zone; the first one's finishing step must not empty it.
  await pagina.evaluate(() => {
    window.__vistos = [];
    window.print = () => window.__vistos.push(document.getElementById('zona-impresion').textContent);
  });
  await pagina.evaluate(async () => {
    const { imprimir } = await import('/js/tickets.js');
    imprimir('<div class="ticket">primero</div>');
    setTimeout(() => imprimir('<div class="ticket">segundo</div>'), 300);
  });
  await pagina.clock.runFor(60);
  await pagina.clock.runFor(300);
  await pagina.clock.runFor(200); // the first one finishes here, 560 ms after it started
  assert.equal(await pagina.locator('#zona-impresion').textContent(), 'segundo');
  await pagina.clock.runFor(100);
  assert.deepEqual(await pagina.evaluate(() => window.__vistos), ['primero', 'segundo']);
  await pagina.clock.runFor(500);
  assert.equal(await pagina.locator('#zona-impresion').innerHTML(), '');
  assert.equal(await pagina.evaluate(() => document.documentElement.classList.contains('imprimiendo')), false);
  await contexto.close();
});

// A stand-in for the desktop program's bridge, set before the page loads: it records the orders
// and answers `imprimir` as the test says.
function puenteFalso([plataforma, imprimir]) {
  Object.defineProperty(Navigator.prototype, 'platform', { get: () => plataforma });
  Object.defineProperty(Navigator.prototype, 'userAgentData', { get: () => undefined });
  window.__ordenes = [];
  window.__QUELMO_PUENTE__ = {
    invocar(orden) {
      window.__ordenes.push(orden);
      if (orden === 'version') return Promise.resolve('1.1.1');
      if (orden !== 'imprimir') return Promise.reject(new Error('no'));
      if (imprimir === 'falla') return Promise.reject(new Error('sin impresora'));
      if (imprimir === 'espera') return new Promise(ok => { window.__terminarImpresion = ok; });
      return Promise.resolve(null);
    },
  };
}

test('en el escritorio: Mac espera a que vuelva la persona; Linux al final del trabajo; un fallo avisa y vacía', async () => {
  const estado = p => p.evaluate(() => ({
    zona: document.getElementById('zona-impresion')?.textContent ?? '',
    ordenes: window.__ordenes.filter(o => o === 'imprimir').length,
  }));
  const imprime = p => p.evaluate(async () => (await import('/js/tickets.js')).imprimir('<div class="ticket">caja</div>'));

  // Mac: the dialog does not hold the page; the ticket waits for focus or a press.
  const { contexto, pagina } = await abrir({ puente: ['MacIntel', 'bien'] });
  assert.equal(await pagina.evaluate(() => document.documentElement.classList.contains('en-mac')), true);
  await imprime(pagina);
  await pagina.clock.runFor(60);
  assert.deepEqual(await estado(pagina), { zona: 'caja', ordenes: 1 });
  await pagina.clock.runFor(2000);
  assert.equal((await estado(pagina)).zona, 'caja', 'sigue preparado mientras el diálogo del Mac está abierto');
  await pagina.mouse.click(5, 300);
  assert.equal((await estado(pagina)).zona, '', 'la primera pulsación termina');
  await contexto.close();

  // Mac with a failing command: the notice, and the zone emptied at once.
  const falla = await abrir({ puente: ['MacIntel', 'falla'] });
  await imprime(falla.pagina);
  await falla.pagina.clock.runFor(60);
  assert.equal(await falla.pagina.locator('#aviso').innerText(), 'No se ha podido abrir la impresión');
  assert.equal((await estado(falla.pagina)).zona, '');
  await falla.contexto.close();

  // Linux: the command answers when the job is over; the zone is kept until then.
  const linux = await abrir({ puente: ['Linux x86_64', 'espera'] });
  assert.equal(await linux.pagina.evaluate(() => document.documentElement.classList.contains('en-mac')), false);
  await imprime(linux.pagina);
  await linux.pagina.clock.runFor(5000);
  assert.deepEqual(await estado(linux.pagina), { zona: 'caja', ordenes: 1 });
  await linux.pagina.evaluate(() => window.__terminarImpresion());
  await linux.pagina.waitForFunction(() => document.getElementById('zona-impresion').textContent === '');
  await linux.contexto.close();
});

test('tras cobrar una salida, el ticket en papel en pantalla; dos ventas seguidas T-2382 y T-2383; reimprimir conserva el número', async () => {
  const { contexto, pagina } = await abrir();
  await pagina.evaluate(() => {
    window.__impreso = [];
    window.print = () => window.__impreso.push(document.querySelector('#zona-impresion .t-codigo svg')?.getAttribute('aria-label'));
  });
  const cobrar = async p => {
    await pagina.evaluate(() => { location.hash = '#/entradas'; });
    await pagina.locator(`#vista [data-accion="salida"][data-p="${p}"]`).click();
    await pagina.locator('#panel.abierto [data-accion="cobrar-salida"]').click();
    await pagina.waitForFunction(() => document.querySelector('#panel h2')?.textContent === 'Cobrado');
    return pagina.locator('#panel .ticket-papel .t-venta').evaluate(t => ({
      numero: t.querySelector('.t-codigo svg').getAttribute('aria-label'),
      lineas: t.innerText,
    }));
  };
  const primera = await cobrar(27);
  assert.equal(primera.numero, 'Código T-2382');
  assert.match(primera.lineas, /Daniel/);
  const segunda = await cobrar(33);
  assert.equal(segunda.numero, 'Código T-2383');
  await pagina.locator('#panel [data-accion="imprimir-ticket"]').click();
  await pagina.clock.runFor(60);
  assert.equal(await pagina.evaluate(() => window.__impreso.length), 1);
  assert.equal(await pagina.evaluate(() => window.__impreso[0]), 'Código T-2383');
  assert.equal(await pagina.evaluate(async () => (await import('/js/estado.js')).sesion.numTicket), 2383, 'reimprimir no toma número');

  // The switches of Settings' "Avisos" card: off at start, on with a press, kept in the snapshot.
  const encender = async k => {
    await pagina.evaluate(() => { location.hash = '#/ajustes'; });
    const sel = `#vista [data-accion="ajuste"][data-k="${k}"]`;
    assert.equal(await pagina.locator(sel).getAttribute('aria-checked'), 'false', k);
    await pagina.locator(sel).click();
    await pagina.waitForFunction(s => document.querySelector(s)?.getAttribute('aria-checked') === 'true', sel);
    assert.equal(await pagina.evaluate(([c, clave]) => JSON.parse(localStorage.getItem(clave)).ajustes[c], [k, CLAVE_DATOS]), true, k);
  };
  // "Imprimir el ticket al cobrar": the next charge prints by itself.
  await encender('imprimirAuto');
  const tercera = await cobrar(41);
  assert.equal(tercera.numero, 'Código T-2384');
  await pagina.clock.runFor(60);
  assert.deepEqual(await pagina.evaluate(() => window.__impreso), ['Código T-2383', 'Código T-2384']);
  await pagina.clock.runFor(500);

  // "Imprimir ticket de entrada": only when it is on, one ticket per child.
  const imprimirEntradas = () => pagina.evaluate(async () => {
    const { E } = await import('/js/estado.js');
    const t = await import('/js/tickets.js');
    t.imprimirEntradasSiToca(E.dentro.filter(d => d.familia === 'f1'));
    return document.querySelectorAll('#zona-impresion > .ticket').length;
  });
  assert.equal(await imprimirEntradas(), 0);
  await encender('imprimirEntrada');
  assert.equal(await imprimirEntradas(), 2);
  await contexto.close();
});
