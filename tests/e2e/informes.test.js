// Reports in Chromium, in the example park on a known Saturday: the first week fetched by
// itself, presets, a typed range over the example's invented month with its export read back,
// a sale without VAT lines agreeing with the VAT table, and a slower answer never painting over
// a newer range; with an account, a range's sales fetched from the server.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { entorno, abrirPagina, SABADO, aviso, textoCuando, leerCsv } from './entorno.js';
import { cuentaNueva, dispositivo, cambiar, alDia } from './nube-comun.js';

let env;
before(async () => { env = await entorno(); });
after(async () => { await env?.cerrar(); });

const cent = t => Math.round(Number(String(t).replace(/[^\d,-]/g, '').replace(',', '.')) * 100);
const cifra = (pagina, k) => pagina.locator(`[data-informe="${k}"] .cifra`).innerText();

test('informes del ejemplo: semana, rangos, exportación leída de vuelta e IVA de una venta sin líneas', async () => {
  const abierta = await abrirPagina(env, '/?captura#/caja');
  const { pagina } = abierta;
  // A payment on account without VAT lines, taken today on this device: 12,10 €.
  await pagina.evaluate(hora => {
    window.__quelmo.E.ventas.push({ id: 'v-senal', hora, total: 1210, metodo: 'bizum', modulo: 'Fiestas', quien: 'Señal de Lúa' });
  }, SABADO - 3600_000);

  // 1. The first time, the week so far (Monday 9 to Saturday 14), fetched by itself.
  await pagina.click('[data-accion="caja-tab"][data-t="informes"]');
  await pagina.waitForSelector('[data-informe="total"]');
  assert.equal(await pagina.locator('.cabeza p').innerText(), 'Del 9 de marzo al 14 de marzo de 2026');
  assert.equal(await pagina.locator('[data-accion="informe-rango"][aria-pressed="true"]').innerText(), 'Esta semana');
  assert.deepEqual(await pagina.locator('.inf-dia small').allInnerTexts(), ['lun 9', 'mar 10', 'mié 11', 'jue 12', 'vie 13', 'sáb 14']);
  const esperado = await pagina.evaluate(([desde, hasta]) => {
    const { D, E } = window.__quelmo;
    const v = [...D.historialVentas(desde, hasta), ...E.ventas.filter(x => x.hora >= desde && x.hora <= hasta)];
    return { n: v.length, total: v.reduce((s, x) => s + x.total, 0) };
  }, [new Date(2026, 2, 9).getTime(), new Date(2026, 2, 15).getTime() - 1]);
  assert.equal(await cifra(pagina, 'tickets'), String(esperado.n));
  assert.equal(cent(await cifra(pagina, 'total')), esperado.total);

  // 2. Today alone: the payment on account is the only sale; the VAT table takes it at 21 %.
  await pagina.click('[data-accion="informe-rango"][data-k="hoy"]');
  await textoCuando(pagina, '[data-informe="tickets"] .cifra', '1');
  assert.equal(await cifra(pagina, 'total'), '12,10 €');
  assert.deepEqual(await pagina.locator('[data-informe="iva"] tbody tr').first().locator('td').allInnerTexts(), ['21 %', '10,00 €', '2,10 €', '12,10 €']);
  const descarga = pagina.waitForEvent('download');
  await pagina.click('[data-accion="informe-csv"]');
  const hoy = leerCsv(readFileSync(await (await descarga).path(), 'utf8'));
  assert.deepEqual(hoy[1], ['14/03/2026', '16:00', 'Fiestas', 'Señal de Lúa', 'bizum', '12,10', '10,00', '2,10']);

  // 3. "Hoy" and at once "Ayer": the answer for today arrives when yesterday is asked and is dropped.
  await pagina.evaluate(() => {
    document.querySelector('[data-accion="informe-rango"][data-k="hoy"]').click();
    document.querySelector('[data-accion="informe-rango"][data-k="ayer"]').click();
  });
  await pagina.waitForSelector('[data-informe="total"]');
  assert.equal(await pagina.locator('.cabeza p').innerText(), 'Del 13 de marzo al 13 de marzo de 2026');
  assert.deepEqual(await pagina.locator('.inf-dia small').allInnerTexts(), ['vie 13']);
  assert.notEqual(await cifra(pagina, 'total'), '12,10 €');

  // 4. A range typed by hand over the invented month, exported and read back.
  await pagina.fill('[data-f="hasta"]', '2026-03-14');
  await pagina.fill('[data-f="desde"]', '2026-02-12');
  await textoCuando(pagina, '.cabeza p', 'Del 12 de febrero al 14 de marzo de 2026');
  await pagina.waitForSelector('[data-informe="total"]');
  assert.equal(await pagina.locator('[data-accion="informe-rango"][aria-pressed="true"]').count(), 0);
  assert.deepEqual(await pagina.locator('.inf-dia small').evaluateAll(e => [e.length, e[0].textContent, e.at(-1).textContent]), [31, '12', '14']);
  const total = cent(await cifra(pagina, 'total'));
  const tickets = Number(await cifra(pagina, 'tickets'));
  assert.ok(tickets > 100, `${tickets} ventas en el mes`);
  const otra = pagina.waitForEvent('download');
  await pagina.click('[data-accion="informe-csv"]');
  const archivo = await otra;
  assert.equal(archivo.suggestedFilename(), 'ventas-2026-02-12-a-2026-03-14.csv');
  const filas = leerCsv(readFileSync(await archivo.path(), 'utf8'));
  assert.deepEqual(filas[0], ['Fecha', 'Hora', 'Agrupación', 'Concepto', 'Forma de pago', 'Total', 'Base', 'IVA']);
  const ventas = filas.slice(1, 1 + tickets);
  assert.equal(ventas.reduce((s, f) => s + cent(f[5]), 0), total);
  for (const f of ventas) assert.equal(cent(f[6]) + cent(f[7]), cent(f[5]), f.join(';'));
  const iso = f => f[0].split('/').reverse().join('-') + f[1];
  assert.ok(ventas.every((f, i) => i === 0 || iso(ventas[i - 1]) <= iso(f)), 'en orden de hora');
  assert.deepEqual(filas.slice(1 + tickets, 4 + tickets), [[''], ['Resumen de IVA'], ['Tipo', 'Base', 'Cuota', 'Total']]);
  const resumenIva = filas.slice(4 + tickets).filter(f => f[0]);
  assert.equal(resumenIva.reduce((s, f) => s + cent(f[3]), 0), total);
  // The per-sale columns add up to the VAT summary.
  assert.equal(ventas.reduce((s, f) => s + cent(f[6]), 0), resumenIva.reduce((s, f) => s + cent(f[1]), 0));

  // 5. A start after the end is refused and nothing is fetched.
  await pagina.fill('[data-f="desde"]', '2026-03-20');
  assert.equal(await aviso(pagina), 'La fecha de inicio tiene que ser antes');
  assert.equal(await pagina.locator('.cabeza p').innerText(), 'Del 12 de febrero al 14 de marzo de 2026');

  // 6. A payment through the test checkout counts as online and is named as a test, on screen
  //    and in the export.
  await pagina.evaluate(hora => {
    window.__quelmo.E.ventas.push({ id: 'v-prueba', hora, total: 5000, metodo: 'online', prueba: true, modulo: 'Fiestas', quien: 'Fiesta Lúa' });
  }, SABADO - 1800_000);
  await pagina.click('[data-accion="informe-rango"][data-k="hoy"]');
  await textoCuando(pagina, '[data-informe="tickets"] .cifra', '2');
  assert.equal((await pagina.locator('.inf-metodos [data-caja="prueba"]').innerText()).replace(/\s+/g, ' '),
    'prueba De lo online, 50,00 € son pagos de prueba: no se ha cobrado ese dinero.');
  const conPrueba = pagina.waitForEvent('download');
  await pagina.click('[data-accion="informe-csv"]');
  const filasPrueba = leerCsv(readFileSync(await (await conPrueba).path(), 'utf8'));
  assert.deepEqual(filasPrueba[2].slice(2, 6), ['Fiestas', 'Fiesta Lúa', 'online (prueba, sin cobro real)', '50,00']);
  await abierta.cerrar();
});

// With the park's account the report's sales come from the server, for any range: sales written
// on one device ten and nine days ago are summed on another device's report; with no connection
// the tab says so instead of showing figures.
test('con cuenta: las ventas de un rango llegan del servidor a otro equipo; sin conexión, el aviso', async () => {
  const cuenta = await cuentaNueva(env.url);
  const a = await dispositivo(env, cuenta, '/#/caja');
  // Two sales at noon, local time, ten and nine days before today; their days as the date fields take them.
  const dias = await a.pagina.evaluate(() => [10, 9].map(n => {
    const d = new Date();
    d.setDate(d.getDate() - n);
    d.setHours(12, 0, 0, 0);
    const iso = `${d.getFullYear()}-${String(d.getMonth() + 1).padStart(2, '0')}-${String(d.getDate()).padStart(2, '0')}`;
    return { hora: d.getTime(), iso };
  }));
  await cambiar(a.pagina, `async () => {
    const { E } = await import('/js/estado.js');
    E.ventas.push(
      { id: 'v-nube-1', hora: ${dias[0].hora}, total: 2450, metodo: 'tarjeta', modulo: 'Entradas', quien: 'Marta', iva: [{ iva: 10, base: 2227, cuota: 223 }] },
      { id: 'v-nube-2', hora: ${dias[1].hora}, total: 1210, metodo: 'bizum', modulo: 'Fiestas', quien: 'Señal de Lúa' },
    );
  }`);
  await alDia(a.pagina);

  const b = await dispositivo(env, cuenta, '/#/caja');
  await b.pagina.click('[data-accion="caja-tab"][data-t="informes"]');
  await b.pagina.waitForSelector('[data-informe="total"]');
  await b.pagina.fill('[data-f="hasta"]', dias[1].iso);
  await b.pagina.fill('[data-f="desde"]', dias[0].iso);
  await textoCuando(b.pagina, '[data-informe="tickets"] .cifra', '2');
  assert.equal(await cifra(b.pagina, 'total'), '36,60 €');
  // The VAT table, highest rate first; the payment on account without lines at 21 %.
  assert.deepEqual(await b.pagina.locator('[data-informe="iva"] tbody tr').evaluateAll(ts => ts.map(t => t.innerText.replace(/\s+/g, ' ').trim())),
    ['21 % 10,00 € 2,10 € 12,10 €', '10 % 22,27 € 2,23 € 24,50 €', 'Total 32,27 € 4,33 € 36,60 €']);

  // No connection: another range is asked for and the tab says why there are no figures.
  await b.contexto.setOffline(true);
  await b.pagina.click('[data-accion="informe-rango"][data-k="ayer"]');
  assert.equal(await textoCuando(b.pagina, '[data-informe="error"]', 'No se pudieron traer las ventas: ¿hay internet?'),
    'No se pudieron traer las ventas: ¿hay internet?');
  assert.equal(await b.pagina.locator('[data-informe="total"]').count(), 0);
  await b.contexto.setOffline(false);
  await a.contexto.close();
  await b.contexto.close();
});
