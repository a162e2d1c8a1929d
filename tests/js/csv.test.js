// The spreadsheet text every export writes: separators, quotes, line ends, the byte-order mark,
// amounts with a decimal comma, and text that a spreadsheet would otherwise run as a formula.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { csv, celdaCsv, importeCsv } from '../../web/js/csv.js';

test('celdas: comillas, separadores y fórmulas', () => {
  const casos = [
    ['texto', 'texto'],
    ['Cafetería · ñ', 'Cafetería · ñ'],
    [null, ''],
    [undefined, ''],
    [0, '0'],
    ['a;b', '"a;b"'],
    ['dijo "hola"', '"dijo ""hola"""'],
    ['dos\nlíneas', '"dos\nlíneas"'],
    ['=HYPERLINK("http://x";"clic")', `"'=HYPERLINK(""http://x"";""clic"")"`],
    ['=1+1', "'=1+1"],
    ['+34 600 11 22 33', "'+34 600 11 22 33"],
    ['-2+3', "'-2+3"],
    ['@SUMA(A1)', "'@SUMA(A1)"],
    ['\tcmd', "'\tcmd"],
    ['\r', `"'\r"`],
    ['a=b', 'a=b'],
    // Amounts and plain numbers stay numbers.
    ['-4,50', '-4,50'],
    ['12,50', '12,50'],
    ['-3', '-3'],
  ];
  for (const [entrada, esperado] of casos) assert.equal(celdaCsv(entrada), esperado, JSON.stringify(entrada));
});

test('filas: BOM, punto y coma, CRLF y sin salto final', () => {
  assert.equal(csv([['Fecha', 'Total'], ['14/3/2026', '12,50'], []]), '\uFEFFFecha;Total\r\n14/3/2026;12,50\r\n');
  assert.equal(csv([['a']]), '\uFEFFa');
  assert.equal(csv([]), '\uFEFF');
  assert.equal(csv(null), '\uFEFF');
});

test('importes con coma decimal, sin símbolo ni miles', () => {
  const casos = [[1250, '12,50'], [0, '0,00'], [5, '0,05'], [123456789, '1234567,89'], [-450, '-4,50'], [null, '0,00'], ['x', '0,00']];
  for (const [cent, texto] of casos) assert.equal(importeCsv(cent), texto, String(cent));
});
