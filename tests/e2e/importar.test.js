// Bringing a park's lists in, in Chromium: a Windows-1252 CSV chosen in the file picker, a
// workbook (deflated by zlib, built here) dropped on the zone, a pasted block; the detected kind
// and columns, the counters and preview, the records in the park, and undoing one batch.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { deflateRawSync } from 'node:zlib';
import { entorno, abrirPagina, aviso, textoCuando } from './entorno.js';

let env;
before(async () => { env = await entorno(); });
after(async () => { await env?.cerrar(); });

// A .xlsx container: the parts a spreadsheet program writes that the reader looks at, deflated.
function xlsx(filas) {
  const cadenas = [];
  const indice = t => {
    let i = cadenas.indexOf(t);
    if (i < 0) i = cadenas.push(t) - 1;
    return i;
  };
  const letra = n => String.fromCharCode(65 + n);
  const esc = t => t.replace(/&/g, '&amp;').replace(/</g, '&lt;');
  const hoja = `<?xml version="1.0" encoding="UTF-8"?><worksheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"><sheetData>${
    filas.map((f, r) => `<row r="${r + 1}">${f.map((v, c) => (typeof v === 'number'
      ? `<c r="${letra(c)}${r + 1}"><v>${v}</v></c>`
      : `<c r="${letra(c)}${r + 1}" t="s"><v>${indice(v)}</v></c>`)).join('')}</row>`).join('')}</sheetData></worksheet>`;
  const sst = `<?xml version="1.0" encoding="UTF-8"?><sst xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main">${cadenas.map(t => `<si><t>${esc(t)}</t></si>`).join('')}</sst>`;
  const partes = [
    ['[Content_Types].xml', '<?xml version="1.0"?><Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types"/>'],
    ['xl/workbook.xml', '<?xml version="1.0"?><workbook><sheets><sheet name="Productos" sheetId="1"/></sheets></workbook>'],
    ['xl/sharedStrings.xml', sst],
    ['xl/worksheets/sheet1.xml', hoja],
  ];
  const locales = [];
  const directorio = [];
  let desplazamiento = 0;
  for (const [nombre, texto] of partes) {
    const n = Buffer.from(nombre);
    const datos = deflateRawSync(Buffer.from(texto));
    const local = Buffer.alloc(30);
    local.writeUInt32LE(0x04034b50, 0); local.writeUInt16LE(20, 4); local.writeUInt16LE(8, 8);
    local.writeUInt32LE(datos.length, 18); local.writeUInt32LE(Buffer.byteLength(texto), 22); local.writeUInt16LE(n.length, 26);
    const central = Buffer.alloc(46);
    central.writeUInt32LE(0x02014b50, 0); central.writeUInt16LE(20, 4); central.writeUInt16LE(20, 6); central.writeUInt16LE(8, 10);
    central.writeUInt32LE(datos.length, 20); central.writeUInt32LE(Buffer.byteLength(texto), 24); central.writeUInt16LE(n.length, 28);
    central.writeUInt32LE(desplazamiento, 42);
    locales.push(local, n, datos);
    directorio.push(central, n);
    desplazamiento += 30 + n.length + datos.length;
  }
  const dir = Buffer.concat(directorio);
  const fin = Buffer.alloc(22);
  fin.writeUInt32LE(0x06054b50, 0); fin.writeUInt16LE(partes.length, 8); fin.writeUInt16LE(partes.length, 10);
  fin.writeUInt32LE(dir.length, 12); fin.writeUInt32LE(desplazamiento, 16);
  return Buffer.concat([...locales, dir, fin]);
}

const cuenta = (pagina, k) => pagina.locator(`[data-imp="${k}"] b`).innerText();

test('familias de un CSV en Windows-1252, productos de un Excel soltado y fiestas pegadas; deshacer una importación', async () => {
  const abierta = await abrirPagina(env, '/?captura#/ajustes');
  const { pagina } = abierta;
  const familiasAntes = await pagina.evaluate(() => window.__quelmo.D.familias.length);

  // 1. A CSV saved by Excel in Spain: Windows-1252, semicolons, the titles of another program.
  await pagina.click('[data-tarjeta="importar"] [data-accion="importar"]');
  await pagina.waitForSelector('.imp-zona');
  const csv = Buffer.from('Nombre cliente;Teléfono;Niño;Fecha nacimiento\r\nMarta Gil;611 222 333;Iñaki;03/05/2019\r\nMarta Gil;611222333;Nuria;\r\n;;Nadie;\r\n', 'latin1');
  await pagina.setInputFiles('[data-elige="archivo-importar"]', { name: 'clientes.csv', mimeType: 'text/csv', buffer: csv });
  assert.equal(await textoCuando(pagina, '#panel .panel-cab p', 'clientes.csv · 3 filas'), 'clientes.csv · 3 filas');
  assert.equal(await pagina.locator('[data-elige="tipo-importar"][data-tipo]').inputValue(), 'familias');
  assert.equal(await pagina.locator('select[data-campo="nino"] option:checked').innerText(), 'Niño');
  assert.equal(await cuenta(pagina, 'nuevos'), '1');
  assert.equal(await cuenta(pagina, 'fallos'), '1');
  assert.match(await pagina.locator('.imp-fallos').innerText(), /Fila 4: Sin nombre ni teléfono/);
  assert.match(await pagina.locator('.imp-muestra').innerText(), /Marta Gil · 611 222 333 · Iñaki \(6\), Nuria/);
  await pagina.click('[data-accion="imp-guardar"]');
  assert.equal(await aviso(pagina), '1 familias importados. Si algo no cuadra, en Ajustes puedes deshacerlo hoy.');
  const marta = await pagina.evaluate(() => window.__quelmo.D.familias.find(f => f.tutor === 'Marta Gil'));
  assert.deepEqual(marta.ninos.map(n => n.n), ['Iñaki', 'Nuria']);
  assert.equal(await pagina.evaluate(() => window.__quelmo.D.familias.length), familiasAntes + 1);

  // 2. A workbook dropped on the zone: products, one priced in Spanish, one unreadable.
  await pagina.click('[data-tarjeta="importar"] [data-accion="importar"]');
  const libro = xlsx([['Artículo', 'PVP', 'IVA', 'Sección'], ['Gofre con nata', '3,50 €', '10%', 'Dulces'], ['Batido XL', 4.2, 21, 'Bebidas'], ['Regalo', 'gratis', '', '']]);
  await pagina.evaluate(async bytes => {
    const dt = new DataTransfer();
    dt.items.add(new File([new Uint8Array(bytes)], 'articulos.xlsx'));
    const zona = document.querySelector('[data-zona-importar]');
    zona.dispatchEvent(new DragEvent('dragover', { bubbles: true, cancelable: true, dataTransfer: dt }));
    zona.dispatchEvent(new DragEvent('drop', { bubbles: true, cancelable: true, dataTransfer: dt }));
  }, [...libro]);
  assert.equal(await textoCuando(pagina, '#panel .panel-cab p', 'articulos.xlsx · 3 filas'), 'articulos.xlsx · 3 filas');
  assert.equal(await pagina.locator('[data-tipo]').inputValue(), 'productos');
  assert.equal(await cuenta(pagina, 'nuevos'), '2');
  assert.match(await pagina.locator('.imp-fallos').innerText(), /Fila 4: Precio que no se entiende: «gratis»/);
  assert.match(await pagina.locator('.imp-muestra').innerText(), /Batido XL · Bebidas · 4,20 € · IVA 21 %/);
  await pagina.click('[data-accion="imp-guardar"]');
  assert.equal(await aviso(pagina), '2 productos importados. Si algo no cuadra, en Ajustes puedes deshacerlo hoy.');
  const gofre = await pagina.evaluate(() => window.__quelmo.D.productos.find(p => p.nombre === 'Gofre con nata'));
  assert.deepEqual([gofre.precio, gofre.iva, gofre.cat], [350, 10, 'Dulces']);

  // 3. A pasted block of parties; changing a column by hand repaints the preview.
  await pagina.click('[data-tarjeta="importar"] [data-accion="importar"]');
  await pagina.fill('#imp-pegado', 'Fecha\tHora\tCumpleañero\tInvitados\tA cuenta\n21/03/26\t17.30\tOlga\t14\t50\n01/01/26\t17:00\tPasada\t\t\n');
  await pagina.click('[data-accion="imp-pegado"]');
  assert.equal(await textoCuando(pagina, '#panel .panel-cab p', 'pegado · 2 filas'), 'pegado · 2 filas');
  assert.equal(await pagina.locator('[data-tipo]').inputValue(), 'fiestas');
  assert.equal(await cuenta(pagina, 'pasadas'), '1');
  await pagina.selectOption('select[data-campo="cuenta"]', '');
  await pagina.waitForFunction(() => !/a cuenta/.test(document.querySelector('.imp-muestra')?.innerText ?? 'a cuenta'));
  await pagina.selectOption('select[data-campo="cuenta"]', '4');
  await pagina.waitForFunction(() => /50,00 € a cuenta/.test(document.querySelector('.imp-muestra')?.innerText ?? ''));
  await pagina.click('[data-accion="imp-guardar"]');
  const olga = await pagina.evaluate(() => window.__quelmo.E.fiestas.find(f => f.cumple === 'Olga'));
  assert.deepEqual([olga.dia, olga.inicio, olga.fin, olga.ninos, olga.pagado], ['2026-03-21', '17:30', '19:30', 14, 5000]);

  // 4. The settings card lists the three imports, newest first. A party that took a payment since
  //    keeps its import; undoing the families removes them.
  const hechas = pagina.locator('[data-tarjeta="importar"] .imp-hecha');
  assert.equal(await hechas.count(), 3);
  assert.match(await hechas.first().innerText(), /^Fiestas · 1 · /);
  await pagina.evaluate(() => {
    window.__quelmo.E.fiestas.find(f => f.cumple === 'Olga').pagos.push({ en: Date.now(), metodo: 'tarjeta', importe: 2000 });
  });
  await pagina.click('[data-tarjeta="importar"] .imp-hecha:has-text("Fiestas") [data-accion="imp-deshacer"]');
  assert.equal(await aviso(pagina), 'No se puede deshacer: la fiesta de Olga ya tiene cobros hechos aquí');
  assert.equal(await pagina.evaluate(() => window.__quelmo.E.fiestas.some(f => f.cumple === 'Olga')), true);
  assert.equal(await hechas.count(), 3);
  await pagina.click('[data-tarjeta="importar"] .imp-hecha:has-text("Familias") [data-accion="imp-deshacer"]');
  assert.equal(await aviso(pagina), 'Importación deshecha');
  assert.equal(await pagina.evaluate(() => window.__quelmo.D.familias.length), familiasAntes);
  assert.equal(await pagina.evaluate(() => window.__quelmo.E.importaciones.find(x => x.tipo === 'familias').deshecha), true);
  assert.equal(await hechas.count(), 2);
  // The products and the party stay.
  assert.equal(await pagina.evaluate(() => window.__quelmo.D.productos.some(p => p.nombre === 'Batido XL')), true);

  // 5. An old-format workbook and a file that only pretends to be one are refused with a reason.
  await pagina.click('[data-tarjeta="importar"] [data-accion="importar"]');
  await pagina.setInputFiles('[data-elige="archivo-importar"]', { name: 'viejo.XLS', mimeType: 'application/vnd.ms-excel', buffer: Buffer.from('x') });
  const viejo = 'Ese Excel es del formato antiguo (.xls): ábrelo y guárdalo como .xlsx o CSV';
  assert.equal(await textoCuando(pagina, '#aviso', viejo), viejo);
  await pagina.setInputFiles('[data-elige="archivo-importar"]', { name: 'roto.xlsx', mimeType: 'application/octet-stream', buffer: Buffer.from('Nombre;Tel\n') });
  assert.equal(await textoCuando(pagina, '#aviso', 'No se pudo leer: No es un archivo de Excel (.xlsx)'), 'No se pudo leer: No es un archivo de Excel (.xlsx)');
  await abierta.cerrar();
});
