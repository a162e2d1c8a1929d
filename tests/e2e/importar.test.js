// Bringing a park's lists in, in Chromium: a Windows-1252 CSV chosen in the file picker, a
// workbook written by a spreadsheet library chosen too, another (deflated by zlib, built here)
// dropped on the zone, a pasted block; the detected kind
// and columns, the counters and preview, the records in the park, and undoing one batch.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { deflateRawSync } from 'node:zlib';
import ExcelJS from 'exceljs';
import { entorno, abrirPagina, textoCuando } from './entorno.js';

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

// The notice once it reads `t`: an import runs in slices with a pause between them, so its
// notice comes a moment after the click.
const avisoEs = async (pagina, t) => assert.equal(await textoCuando(pagina, '#aviso', t), t);
const cuenta = (pagina, k) => pagina.locator(`[data-imp="${k}"] b`).innerText();

test('familias de un CSV en Windows-1252 y de un Excel, productos de un Excel soltado y fiestas pegadas; deshacer importaciones', async () => {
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
  await avisoEs(pagina, '1 familias importados. Si algo no cuadra, en Ajustes puedes deshacerlo hoy.');
  const marta = await pagina.evaluate(() => window.__quelmo.D.familias.find(f => f.tutor === 'Marta Gil'));
  assert.deepEqual(marta.ninos.map(n => n.n), ['Iñaki', 'Nuria']);
  assert.equal(await pagina.evaluate(() => window.__quelmo.D.familias.length), familiasAntes + 1);

  // 2. A workbook written by a spreadsheet library, chosen in the picker: the first of two sheets,
  //    a title run split in bold, a phone and points as numbers (points from a formula), birth
  //    dates as the serial numbers spreadsheets keep, a stray cell far to the right.
  const libroClientes = new ExcelJS.Workbook();
  const clientes = libroClientes.addWorksheet('Clientes');
  clientes.addRow(['Titular', 'Móvil', 'Hijo', 'Cumpleaños', 'Alergias', 'Puntos']);
  clientes.addRow([{ richText: [{ text: 'Ana ' }, { font: { bold: true }, text: 'López & Cía' }] }, 622333444, 'Leo',
    new Date(Date.UTC(2020, 1, 29)), 'Frutos secos', { formula: '10+10', result: 20 }]);
  clientes.addRow(['Pablo Ruiz', '+34 633 444 555', 'Irene', new Date(Date.UTC(2018, 10, 3)), null, 5]);
  clientes.addRow(['Pablo Ruiz', '633444555', 'Marcos <3', null, 'Huevo', null]);
  clientes.getCell('H5').value = 'suelta';
  libroClientes.addWorksheet('Notas').addRows([['Titular', 'Móvil'], ['No es esta hoja', 600000000]]);
  const bytesClientes = Buffer.from(await libroClientes.xlsx.writeBuffer());
  await pagina.click('[data-tarjeta="importar"] [data-accion="importar"]');
  await pagina.setInputFiles('[data-elige="archivo-importar"]', {
    name: 'clientes.xlsx', mimeType: 'application/vnd.openxmlformats-officedocument.spreadsheetml.sheet', buffer: bytesClientes,
  });
  assert.equal(await textoCuando(pagina, '#panel .panel-cab p', 'clientes.xlsx · 4 filas'), 'clientes.xlsx · 4 filas');
  assert.equal(await pagina.locator('[data-tipo]').inputValue(), 'familias');
  const columnas = { tutor: 'Titular', tel: 'Móvil', nino: 'Hijo', nacimiento: 'Cumpleaños', alergia: 'Alergias', puntos: 'Puntos' };
  for (const [campo, titulo] of Object.entries(columnas)) {
    assert.equal(await pagina.locator(`select[data-campo="${campo}"] option:checked`).innerText(), titulo, campo);
  }
  assert.equal(await cuenta(pagina, 'nuevos'), '2');
  assert.match(await pagina.locator('.imp-fallos').innerText(), /Fila 5: Sin nombre ni teléfono/);
  await pagina.click('[data-accion="imp-guardar"]');
  await avisoEs(pagina, '2 familias importados. Si algo no cuadra, en Ajustes puedes deshacerlo hoy.');
  const importadas = await pagina.evaluate(() => window.__quelmo.D.familias
    .filter(f => ['Ana López & Cía', 'Pablo Ruiz'].includes(f.tutor))
    .map(f => ({ tutor: f.tutor, tel: f.tel, puntos: f.puntos, ninos: f.ninos.map(({ n, cumple, alergia }) => ({ n, cumple: cumple ?? '', alergia: alergia ?? '' })) })));
  assert.deepEqual(importadas, [
    { tutor: 'Ana López & Cía', tel: '622333444', puntos: 20, ninos: [{ n: 'Leo', cumple: '2020-02-29', alergia: 'Frutos secos' }] },
    { tutor: 'Pablo Ruiz', tel: '+34 633 444 555', puntos: 5, ninos: [
      { n: 'Irene', cumple: '2018-11-03', alergia: '' }, { n: 'Marcos <3', cumple: '', alergia: 'Huevo' }] },
  ]);
  assert.equal(await pagina.evaluate(() => window.__quelmo.D.familias.length), familiasAntes + 3);

  // 3. A workbook dropped on the zone: products, one priced in Spanish, one unreadable.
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
  await avisoEs(pagina, '2 productos importados. Si algo no cuadra, en Ajustes puedes deshacerlo hoy.');
  const gofre = await pagina.evaluate(() => window.__quelmo.D.productos.find(p => p.nombre === 'Gofre con nata'));
  assert.deepEqual([gofre.precio, gofre.iva, gofre.cat], [350, 10, 'Dulces']);

  // 4. A pasted block of parties; changing a column by hand, in its list or by dragging, repaints
  //    the preview.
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
  // The same by dragging with the mouse: a column of the file onto a field gives it that column;
  // a field's handle onto another field swaps their columns, and back.
  const muestraOlga = () => pagina.locator('.imp-muestra .fila-lista').first().innerText();
  const columnasDe = () => pagina.evaluate(() => Object.fromEntries(
    [...document.querySelectorAll('select[data-campo]')].map(s => [s.dataset.campo, s.value])));
  await pagina.selectOption('select[data-campo="cuenta"]', '');
  await pagina.waitForFunction(() => !/a cuenta/.test(document.querySelector('.imp-muestra')?.innerText ?? 'a cuenta'));
  const arrastres = [
    ['.imp-col[data-col="4"]', 'cuenta', { cuenta: '4', invitados: '3' }, /Olga · 14 niños · .* · 50,00 € a cuenta$/],
    ['.imp-campo[data-destino="invitados"] .imp-asa', 'cuenta', { cuenta: '3', invitados: '4' }, /Olga · 50 niños · .* · 14,00 € a cuenta$/],
    ['.imp-campo[data-destino="cuenta"] .imp-asa', 'invitados', { cuenta: '4', invitados: '3' }, /Olga · 14 niños · .* · 50,00 € a cuenta$/],
    ['.imp-col[data-col="2"]', 'tutor', { cuenta: '4', invitados: '3', tutor: '2' }, /Olga · 14 niños/],
  ];
  for (const [desde, campo, columnas, muestra] of arrastres) {
    await pagina.dragAndDrop(desde, `.imp-campo[data-destino="${campo}"]`);
    await pagina.waitForFunction(([c, v]) => document.querySelector(`select[data-campo="${c}"]`)?.value === v, [campo, columnas[campo]]);
    const todas = await columnasDe();
    for (const [c, v] of Object.entries(columnas)) assert.equal(todas[c], v, `${desde} → ${campo}: ${c}`);
    assert.match(await muestraOlga(), muestra, `${desde} → ${campo}`);
  }
  // A handle dropped on its own field, or a field without a column, changes nothing.
  await pagina.dragAndDrop('.imp-campo[data-destino="cuenta"] .imp-asa', '.imp-campo[data-destino="cuenta"]');
  assert.equal((await columnasDe()).cuenta, '4');
  assert.equal(await pagina.locator('.imp-campo[data-destino="bar"] .imp-asa[draggable]').count(), 0);
  await pagina.selectOption('select[data-campo="tutor"]', '');
  await pagina.click('[data-accion="imp-guardar"]');
  // The import runs in slices, a pause between them: the party is there once it has finished.
  await pagina.waitForFunction(() => window.__quelmo.E.fiestas.some(f => f.cumple === 'Olga'));
  const olga = await pagina.evaluate(() => window.__quelmo.E.fiestas.find(f => f.cumple === 'Olga'));
  assert.deepEqual([olga.dia, olga.inicio, olga.fin, olga.ninos, olga.pagado], ['2026-03-21', '17:30', '19:30', 14, 5000]);

  // 5. The settings card lists the last three imports, newest first. A party that took a payment
  //    since keeps its import; undoing the two lists of families removes them.
  const hechas = pagina.locator('[data-tarjeta="importar"] .imp-hecha');
  assert.equal(await hechas.count(), 3);
  assert.deepEqual((await hechas.allInnerTexts()).map(t => t.split(' · ').slice(0, 2).join(' · ')),
    ['Fiestas · 1', 'Productos de cafetería · 2', 'Familias · 2']);
  await pagina.evaluate(() => {
    window.__quelmo.E.fiestas.find(f => f.cumple === 'Olga').pagos.push({ en: Date.now(), metodo: 'tarjeta', importe: 2000 });
  });
  await pagina.click('[data-tarjeta="importar"] .imp-hecha:has-text("Fiestas") [data-accion="imp-deshacer"]');
  await avisoEs(pagina, 'No se puede deshacer: la fiesta de Olga ya tiene cobros hechos aquí');
  assert.equal(await pagina.evaluate(() => window.__quelmo.E.fiestas.some(f => f.cumple === 'Olga')), true);
  assert.equal(await hechas.count(), 3);
  // The workbook's families first; the card then shows the CSV's, undone in turn.
  for (const quedan of [familiasAntes + 1, familiasAntes]) {
    await pagina.click('[data-tarjeta="importar"] .imp-hecha:has-text("Familias") [data-accion="imp-deshacer"]');
    await avisoEs(pagina, 'Importación deshecha');
    assert.equal(await pagina.evaluate(() => window.__quelmo.D.familias.length), quedan);
  }
  assert.equal(await pagina.evaluate(() => window.__quelmo.D.familias.some(f => /Marta Gil|Ana López|Pablo Ruiz/.test(f.tutor))), false);
  assert.deepEqual(await pagina.evaluate(() => window.__quelmo.E.importaciones.filter(x => x.tipo === 'familias').map(x => x.deshecha)), [true, true]);
  assert.equal(await hechas.count(), 2);
  // The products and the party stay.
  assert.equal(await pagina.evaluate(() => window.__quelmo.D.productos.some(p => p.nombre === 'Batido XL')), true);

  // 6. An old-format workbook and a file that only pretends to be one are refused with a reason.
  await pagina.click('[data-tarjeta="importar"] [data-accion="importar"]');
  await pagina.setInputFiles('[data-elige="archivo-importar"]', { name: 'viejo.XLS', mimeType: 'application/vnd.ms-excel', buffer: Buffer.from('x') });
  const viejo = 'Ese Excel es del formato antiguo (.xls): ábrelo y guárdalo como .xlsx o CSV';
  await avisoEs(pagina, viejo);
  await pagina.setInputFiles('[data-elige="archivo-importar"]', { name: 'roto.xlsx', mimeType: 'application/octet-stream', buffer: Buffer.from('Nombre;Tel\n') });
  await avisoEs(pagina, 'No se pudo leer: No es un archivo de Excel (.xlsx)');

  // 7. A list of 20,000 families: "Importar" converts it a slice at a time under a bar that moves,
  //    the page answering between slices. Closed half way, nothing is imported.
  const N = 20000;
  let largo = 'Nombre cliente;Teléfono;Niño\r\n';
  for (let i = 0; i < N; i++) largo += `Cliente ${i};7${String(i).padStart(8, '0')};Niño ${i}\r\n`;
  const elegirLargo = async () => {
    await pagina.click('[data-tarjeta="importar"] [data-accion="importar"]');
    await pagina.setInputFiles('[data-elige="archivo-importar"]', { name: 'todas.csv', mimeType: 'text/csv', buffer: Buffer.from(largo) });
    // A busy machine may take several seconds over 20,000 rows.
    await pagina.waitForFunction(t => document.querySelector('#panel .panel-cab p')?.innerText === t, `todas.csv · ${N} filas`, { timeout: 90000 });
    assert.equal(await cuenta(pagina, 'nuevos'), String(N));
  };
  const antesLargo = await pagina.evaluate(() => window.__quelmo.D.familias.length);
  await elegirLargo();
  await pagina.evaluate(() => {
    document.querySelector('[data-accion="imp-guardar"]').click();
    document.querySelector('#panel [data-accion="cerrar-panel"]').click();
  });
  assert.equal(await pagina.evaluate(() => window.__quelmo.D.familias.length), antesLargo);

  await elegirLargo();
  await pagina.evaluate(() => {
    const vistos = [];
    window.__progreso = vistos;
    new MutationObserver(registros => {
      for (const r of registros) for (const n of r.addedNodes) if (n.nodeType === 3) vistos.push(n.data);
    }).observe(document.querySelector('#panel .panel-pie'), { childList: true, subtree: true });
    document.querySelector('[data-accion="imp-guardar"]').click();
    // A timer set now runs while the import is still under way: the page is not held.
    const antes = window.__quelmo.D.familias.length;
    setTimeout(() => {
      window.__aMitad = { familias: window.__quelmo.D.familias.length - antes, barra: document.querySelector('#panel progress')?.value ?? null };
    }, 0);
  });
  const importados = `${N} familias importados. Si algo no cuadra, en Ajustes puedes deshacerlo hoy.`;
  await pagina.waitForFunction(t => document.getElementById('aviso')?.innerText === t, importados, { timeout: 90000 });
  const aMitad = await pagina.evaluate(() => window.__aMitad);
  assert.equal(aMitad.familias, 0);
  assert.ok(aMitad.barra >= 0 && aMitad.barra < N, `barra a mitad: ${aMitad.barra}`);
  const pasos = Array.from({ length: N / 1000 + 1 }, (_, k) => `Importando ${k * 1000} de ${N} filas…`);
  assert.deepEqual(await pagina.evaluate(() => window.__progreso), pasos);
  // The import closed half way never came in, before or after this one.
  assert.equal(await pagina.evaluate(() => window.__quelmo.D.familias.length), antesLargo + N);
  assert.equal(await pagina.evaluate(() => window.__quelmo.E.importaciones.filter(x => x.archivo === 'todas.csv').length), 1);
  await abierta.cerrar();
});
