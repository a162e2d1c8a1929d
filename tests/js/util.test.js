// The page's pure helpers, in Node: the formats every screen shows, the outside-link filter and
// where the program says it runs.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { esc, sinAcentos, clon, iniciales, reloj, duracion, iso, hhmm, direccionAbrible, fechaLarga } from '../../web/js/util.js';
import { plataformaDe } from '../../web/js/plataforma.js';

test('formatos de texto y tiempo', () => {
  const casos = [
    [esc(`<a href="x" title='y'>&</a>`), '&lt;a href=&quot;x&quot; title=&#39;y&#39;&gt;&amp;&lt;/a&gt;'],
    [esc(null), ''],
    [esc(undefined), ''],
    [esc(0), '0'],
    [sinAcentos('Álex PÉREZ Ñúñez'), 'alex perez nunez'],
    [iniciales('Lucía  Martín Gómez'), 'LM'],
    [iniciales('Ana'), 'A'],
    [iniciales(''), ''],
    [iniciales('Élodie Ñu'), 'ÉÑ'],
    // seconds are the fractional minutes × 60, rounded down
    [reloj(67.15), '1:07:09'],
    [reloj(0), '0:00:00'],
    [reloj(125.999), '2:05:59'],
    [reloj(-0.5), '0:00:00'],
    [reloj(600), '10:00:00'],
    [duracion(59.9), '59 min'],
    [duracion(60), '1 h 0 min'],
    [duracion(135.7), '2 h 15 min'],
    [duracion(0), '0 min'],
    [iso(new Date(2026, 0, 5, 23, 59)), '2026-01-05'],
    [iso(new Date(2026, 11, 31, 0, 0).getTime()), '2026-12-31'],
    [hhmm(new Date(2026, 2, 14, 7, 5).getTime()), '07:05'],
  ];
  for (const [obtenido, esperado] of casos) assert.equal(obtenido, esperado);
});

// Written without Intl (its first date formatter is slow to build): the same text as Intl's
// Spanish long date on every day of a leap year, from a Date or from milliseconds.
test('la fecha larga dice lo mismo que Intl en español, cada día del año', () => {
  const intl = new Intl.DateTimeFormat('es-ES', { weekday: 'long', day: 'numeric', month: 'long' });
  for (let d = new Date(2028, 0, 1, 12); d.getFullYear() === 2028; d.setDate(d.getDate() + 1)) {
    assert.equal(fechaLarga(d), intl.format(d));
    assert.equal(fechaLarga(d.getTime()), intl.format(d));
  }
  assert.equal(fechaLarga(new Date(2026, 11, 13, 0, 0)), 'domingo, 13 de diciembre');
  assert.throws(() => fechaLarga('no es una fecha'), RangeError);
});

test('clon copia a fondo y deja fuera conjuntos y funciones', () => {
  const original = { a: [1, { b: 2 }], s: new Set([1]), f: () => 1 };
  const copia = clon(original);
  copia.a[1].b = 3;
  assert.equal(original.a[1].b, 2);
  assert.deepEqual(copia.s, {});
  assert.equal('f' in copia, false);
  assert.equal(clon(undefined), undefined);
});

test('solo salen del programa direcciones web, de correo y de teléfono', () => {
  const casos = [
    ['https://wa.me/34600112233?text=Hola', true],
    ['http://example.com', true],
    ['mailto:pedidos@example.com', true],
    ['tel:+34600112233', true],
    ['javascript:alert(1)', false],
    ['JavaScript:alert(1)', false],
    ['data:text/html,<script>alert(1)</script>', false],
    ['file:///etc/passwd', false],
    ['/relativa', false],
    ['', false],
    [null, false],
  ];
  for (const [direccion, esperado] of casos) assert.equal(direccionAbrible(direccion), esperado, String(direccion));
});

test('la plataforma: escritorio por sistema, web por ancho de pantalla', () => {
  const casos = [
    [{ escritorio: true, plataforma: 'Linux x86_64', agente: 'Mozilla/5.0 (X11; Linux x86_64)' }, 'Linux'],
    [{ escritorio: true, plataforma: 'MacIntel', agente: '' }, 'Mac'],
    [{ escritorio: true, plataforma: '', agente: 'Mozilla/5.0 (Macintosh; Intel Mac OS X 14_0)' }, 'Mac'],
    [{ escritorio: true, plataforma: 'Win32', agente: 'Mozilla/5.0 (Windows NT 10.0)' }, 'Windows'],
    [{ escritorio: false, plataforma: 'Linux x86_64', ancho: 760 }, 'Web · móvil'],
    [{ escritorio: false, plataforma: 'MacIntel', ancho: 761 }, 'Web · ordenador'],
  ];
  for (const [entrada, esperado] of casos) assert.equal(plataformaDe(entrada), esperado, JSON.stringify(entrada));
});
