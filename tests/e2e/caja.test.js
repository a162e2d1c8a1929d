// A day at the till in Chromium against the real server: the example's sample takings closed
// first, then sales of every method (a mixed one, a zero-total one, one of another module), the
// cash counted against the float, the second closing with its Z report printed to PDF and read
// back with pdftotext, the day's closings with a reprint, and the day's export downloaded and
// read back as Spanish CSV.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdtempSync, rmSync, readFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { entorno, abrirPagina, SABADO, MINUTO, aviso, leerCsv } from './entorno.js';

let env;
let carpeta;

before(async () => {
  env = await entorno();
  carpeta = mkdtempSync(join(tmpdir(), 'quelmo-caja-'));
});
after(async () => {
  await env?.cerrar();
  if (carpeta) rmSync(carpeta, { recursive: true, force: true });
});

const texto = (pagina, sel) => pagina.locator(sel).first().innerText();

test('un día de caja: cobros, recuento, dos cierres, informe Z en papel y exportación', async () => {
  const abierta = await abrirPagina(env, '/?captura#/caja', { reloj: SABADO - 10 * MINUTO });
  const { pagina } = abierta;
  await pagina.clock.pauseAt(SABADO + 5000);
  await pagina.evaluate(() => {
    window.__impresiones = 0;
    window.print = () => { window.__impresiones += 1; };
  });
  const boton = pagina.locator('[data-accion="cerrar-caja"]');

  // The example: the float and the sample cash, button disabled until something is counted.
  assert.equal(await pagina.inputValue('#caja-fondo'), '150,00');
  assert.equal(await texto(pagina, '[data-caja="efectivo"]'), '412,50 €');
  assert.equal(await texto(pagina, '[data-caja="esperado"]'), '562,50 €');
  assert.equal(await boton.isDisabled(), true, 'campo vacío');
  await pagina.fill('#caja-contado', '562,5');
  assert.equal(await texto(pagina, '[data-caja="resultado"]'), '✓ Cuadra al céntimo');
  assert.equal(await pagina.evaluate(() => document.activeElement?.id), 'caja-contado', 'el foco sigue en el campo');
  await boton.click();
  assert.equal(await aviso(pagina), 'Caja cerrada · cuadra al céntimo');
  assert.equal(await pagina.inputValue('#caja-contado'), '', 'el campo se vacía');
  await pagina.clock.runFor(600);

  // Sales of the next shift.
  await pagina.clock.runFor(2 * MINUTO);
  await pagina.evaluate(minuto => {
    const { E } = window.__quelmo;
    const ahora = Date.now() - minuto;
    const v = (i, total, metodo, modulo, quien, extra = {}) => ({ id: `t${i}`, hora: ahora + i * 1000, cajero: 'Marta', total, metodo, modulo, quien, ...extra });
    E.ventas = [...E.ventas,
      v(0, 2000, 'efectivo', 'Entradas', 'Leo; y "Nora"'),
      v(1, 800, 'efectivo', 'Tienda', '=HYPERLINK("http://x")'),
      v(2, 2000, 'mixto', 'Cafetería', 'Mesa 3', { partes: { efectivo: 1200, tarjeta: 800 } }),
      v(3, 990, 'bizum', 'Fiestas', 'Señal de Daniela'),
      v(4, 1500, 'online', 'Fiestas', 'Reserva web', { cajero: '' }),
      v(5, 0, 'bono', 'Entradas', 'Hugo con bono'),
    ];
    window.__quelmo.repintar();
  }, MINUTO);

  // Today's figures: the samples and these sales, by module and by method.
  const cifras = await pagina.locator('.caja-cifra').evaluateAll(els => els.map(e => [...e.children].map(c => c.innerText)));
  assert.deepEqual(cifras, [
    ['Total de hoy', '1357,40 €', 'desde las 00:00 · ▲ 18 % que el sábado pasado'],
    ['Entradas', '538,00 €', '40 % del día'],
    ['Cafetería', '436,50 €', '32 % del día'],
    ['Fiestas', '374,90 €', '28 % del día'],
    ['Tienda', '8,00 €', '1 % del día'],
  ]);
  const formas = await pagina.locator('.caja-forma').evaluateAll(els => els.map(e => [e.children[0].innerText, e.children[2].innerText]));
  assert.deepEqual(formas, [['Tarjeta', '697,00 €'], ['Efectivo', '452,50 €'], ['Bizum', '105,90 €'], ['Online (Stripe)', '15,00 €'], ['Bonos', '87,00 €']]);
  assert.match(await texto(pagina, '.cabeza p'), /^Caja 1 · Marta · 153 tickets hoy$/);
  assert.equal(await texto(pagina, '.caja-ticket small'), '17:01 · Entradas · bono · Marta', 'el más reciente primero');
  assert.equal(await pagina.locator('.caja-ticket').count(), 8);

  // The shift: only the sales after the first closing, against the float.
  assert.equal(await texto(pagina, '[data-caja="efectivo"]'), '40,00 €');
  assert.equal(await texto(pagina, '[data-caja="esperado"]'), '190,00 €');
  assert.equal(await texto(pagina, '.caja-cierre .pastilla'), 'desde las 17:00');
  await pagina.fill('#caja-fondo', '-5');
  assert.equal(await pagina.evaluate(() => window.__quelmo.E.fondo), 15000, 'un fondo negativo no cambia nada');
  await pagina.fill('#caja-contado', 'mucho');
  assert.equal(await pagina.locator('[data-caja="resultado"]').count(), 0, 'sin número no hay resultado');
  assert.equal(await boton.isDisabled(), true);
  await pagina.fill('#caja-contado', '190,01');
  assert.deepEqual(await pagina.locator('[data-caja="resultado"] > *').allInnerTexts(), ['Sobra', '0,01 €']);
  await pagina.fill('#caja-contado', '185,50');
  assert.deepEqual(await pagina.locator('[data-caja="resultado"] > *').allInnerTexts(), ['Falta', '4,50 €']);

  // The closing: printed to PDF on 80 mm paper and read back.
  await boton.click();
  assert.equal(await aviso(pagina), 'Caja cerrada · faltan 4,50 €');
  await pagina.clock.runFor(60);
  assert.equal(await pagina.evaluate(() => window.__impresiones), 2, 'un informe Z por cierre');
  const pdf = join(carpeta, 'z.pdf');
  await pagina.pdf({ path: pdf, preferCSSPageSize: true, printBackground: true });
  const ancho = Number(/Page size:\s+([\d.]+)/.exec(execFileSync('pdfinfo', [pdf], { encoding: 'utf8' }))[1]);
  assert.ok(Math.abs(ancho - 80 * 72 / 25.4) < 1, `80 mm de ancho (${ancho} pt)`);
  const lineas = execFileSync('pdftotext', ['-layout', pdf, '-'], { encoding: 'utf8' })
    .split('\n').map(l => l.trim().replace(/\s{2,}/g, ' | ')).filter(Boolean);
  assert.deepEqual(lineas, [
    'ISLA COSMOS', 'CIERRE DE CAJA (Z)', '14/3/26 17:02 · Marta',
    'Tickets | 6', 'Efectivo | 40,00 €', 'Tarjeta | 8,00 €', 'Bizum | 9,90 €', 'Online | 15,00 €',
    'Fondo al abrir | 150,00 €', 'Debería haber | 190,00 €', 'Contado | 185,50 €', 'Descuadre | −4,50 €', 'TOTAL | 72,90 €',
  ]);
  await pagina.clock.runFor(600);
  const guardado = await pagina.evaluate(() => window.__quelmo.E.cierres.at(-1));
  assert.deepEqual(Object.keys(guardado), ['id', 'hora', 'quien', 'tickets', 'metodos', 'total', 'fondo', 'esperado', 'contado', 'descuadre']);
  assert.deepEqual([guardado.metodos, guardado.descuadre], [{ Efectivo: 4000, Tarjeta: 800, Bizum: 990, Online: 1500 }, -450]);

  // The day's closings, newest first, each Z report printable again.
  assert.deepEqual(await pagina.locator('.caja-z .fila-textos').allInnerTexts(),
    ['17:02 · Marta\n72,90 € · faltaron 4,50 €', '17:00 · Marta\n412,50 € · cuadró']);
  assert.equal(await texto(pagina, '.caja-cierre .pastilla'), 'desde las 17:02');
  await pagina.locator('.caja-z').nth(1).locator('[data-accion="reimprimir-z"]').click();
  const z = await pagina.locator('#zona-impresion .ticket').evaluate(t => [...t.children].map(e => e.textContent));
  assert.deepEqual(z.slice(1, 3), ['CIERRE DE CAJA (Z)', '14/3/26 17:00 · Marta']);
  assert.deepEqual(z.slice(5, 6).concat(z.at(-2), z.at(-1)), ['Efectivo412,50 €', 'Descuadre0,00 €', 'TOTAL412,50 €']);
  await pagina.clock.runFor(600);

  // The export, downloaded and read back as a spreadsheet would.
  const [descarga] = await Promise.all([pagina.waitForEvent('download'), pagina.locator('[data-accion="exportar"]').click()]);
  assert.equal(descarga.suggestedFilename(), 'caja-2026-03-14.csv');
  const ruta = join(carpeta, 'caja.csv');
  await descarga.saveAs(ruta);
  const bruto = readFileSync(ruta, 'utf8');
  assert.ok(bruto.startsWith('\uFEFF'), 'con BOM');
  assert.ok(!bruto.endsWith('\r\n'), 'sin salto tras la última fila');
  assert.deepEqual(leerCsv(bruto.slice(1)), [
    ['Fecha', 'Hora', 'Sección', 'Concepto', 'Forma de pago', 'Efectivo', 'Tarjeta', 'Bizum', 'Online', 'Total', 'Cobró'],
    ['14/3/2026', '17:01', 'Entradas', 'Leo; y "Nora"', 'efectivo', '20,00', '0,00', '0,00', '0,00', '20,00', 'Marta'],
    ['14/3/2026', '17:01', 'Tienda', `'=HYPERLINK("http://x")`, 'efectivo', '8,00', '0,00', '0,00', '0,00', '8,00', 'Marta'],
    ['14/3/2026', '17:01', 'Cafetería', 'Mesa 3', 'mixto', '12,00', '8,00', '0,00', '0,00', '20,00', 'Marta'],
    ['14/3/2026', '17:01', 'Fiestas', 'Señal de Daniela', 'bizum', '0,00', '0,00', '9,90', '0,00', '9,90', 'Marta'],
    ['14/3/2026', '17:01', 'Fiestas', 'Reserva web', 'online', '0,00', '0,00', '0,00', '15,00', '15,00', ''],
    ['14/3/2026', '17:01', 'Entradas', 'Hugo con bono', 'bono', '0,00', '0,00', '0,00', '0,00', '0,00', 'Marta'],
  ]);
  assert.equal(await aviso(pagina), 'Guardado en Descargas: caja-2026-03-14.csv');

  // The other tab, and back.
  await pagina.locator('[data-accion="caja-tab"][data-t="informes"]').click();
  assert.equal(await texto(pagina, '.cabeza h1'), 'Informes');
  await pagina.locator('[data-accion="caja-tab"][data-t="hoy"]').click();
  assert.equal(await texto(pagina, '.cabeza h1'), 'Caja');

  // A role that may not take money: the button is disabled and a closing asked for does nothing.
  const sinCobrar = await pagina.evaluate(async () => {
    const { E } = window.__quelmo;
    const caja = await import('/js/pantallas/caja.js');
    E.equipo = [{ id: 'm1', nombre: 'Pepe', papel: 'monitor' }];
    E.turno = 'm1';
    E.contado = '190';
    const antes = E.cierres.length;
    caja.cerrarCaja();
    const caja2 = document.createElement('div');
    caja2.innerHTML = caja.pintar();
    return [E.cierres.length - antes, caja2.querySelector('[data-accion="cerrar-caja"]').disabled];
  });
  assert.deepEqual(sinCobrar, [0, true]);
  await abierta.cerrar();
});
