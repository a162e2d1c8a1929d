// Records that merge, in Chromium against the real quelmo-servidor: two desks working on one
// family while both are offline keep both their work when they come back (pass balances, points
// and visits add up, plain fields keep the later value), a field changed on both shows a clash
// note, and a pass used on both past its last unit shows below zero.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { entorno } from './entorno.js';
import { cuentaNueva, dispositivo, hecho, alDia, cambiar, docsDelServidor } from './nube-comun.js';

let env;

before(async () => {
  env = await entorno();
});
after(async () => {
  await env?.cerrar();
});

// The family f1 with a pass of `entradas` entries and children inside, each with what they took
// at the café (their stays are covered by the pass, so each exit earns a point per café euro).
function ponerFamilia(pagina, entradas, ninos) {
  return cambiar(pagina, new Function(`return (async () => {
    const { D, E } = await import('/js/estado.js');
    D.familias.push({ id: 'f1', creada: 1, tutor: 'Ana Ruiz', tel: '600 000 001', puntos: 40, visitas: 3, bonoEntradas: ${entradas},
      ninos: ${JSON.stringify(ninos.map(([n]) => ({ n, edad: 5 })))} });
    const entrada = Date.now() - 30 * 60000;
    ${JSON.stringify(ninos)}.forEach(([nino, centimos], i) => E.dentro.push({ pulsera: i + 1, familia: 'f1', nino, entrada,
      consumo: centimos ? [{ nombre: 'Merienda', precio: centimos, iva: 10, cantidad: 1 }] : [] }));
  })()`));
}

// The exit of wristband `sale`, the family's other children staying, charged by card.
async function cobrarSalida(pagina, sale, seQuedan) {
  await pagina.evaluate(() => { location.hash = '#/entradas'; });
  await pagina.click(`.pulsera-tarjeta[data-p="${sale}"]`);
  for (const p of seQuedan) await pagina.click(`#panel [data-accion="toggle-salida"][data-p="${p}"]`);
  await pagina.click('#panel [data-accion="cobrar-salida"]');
  await hecho(pagina, () => document.querySelector('#panel h2')?.textContent === 'Cobrado');
}

// Through the family's edit panel.
async function editarFicha(pagina, campos) {
  await pagina.evaluate(() => { location.hash = '#/familias'; });
  await pagina.click('#vista .fam-fila-familia[data-f="f1"]');
  await pagina.click('#panel [data-accion="familia-editar"]');
  for (const [id, valor] of Object.entries(campos)) await pagina.fill(`#${id}`, valor);
  await pagina.click('#panel [data-accion="familia-guardar"]');
  await hecho(pagina, () => document.getElementById('aviso')?.textContent === 'Ficha guardada');
}

const familiaDelServidor = async cuenta => JSON.parse((await docsDelServidor(env.url, cuenta, 'familias')).find(d => d.id === 'f1').d);
const familiaEn = pagina => pagina.evaluate(async () => (await import('/js/estado.js')).D.familias.find(f => f.id === 'f1'));

async function dosMostradores(entradas, ninos) {
  const cuenta = await cuentaNueva(env.url);
  const a = await dispositivo(env, cuenta, '/#/entradas');
  const b = await dispositivo(env, cuenta, '/#/entradas');
  await ponerFamilia(a.pagina, entradas, ninos);
  await alDia(a.pagina);
  await hecho(b.pagina, n => document.querySelectorAll('.pulsera-tarjeta').length === n, ninos.length);
  return { cuenta, a, b };
}

test('dos mostradores sin red cobran a hermanos con el mismo bono y uno cambia el móvil: al volver cuenta todo', async () => {
  const { cuenta, a, b } = await dosMostradores(8, [['Leo', 1200], ['Mia', 900]]);
  await a.contexto.setOffline(true);
  await b.contexto.setOffline(true);

  // Desk A: Leo leaves on an entry of the pass, 12 € at the café → 12 points.
  await cobrarSalida(a.pagina, 1, [2]);
  // Desk B: Mia leaves on an entry of the same pass, 9 € → 9 points; then a new phone.
  await cobrarSalida(b.pagina, 2, [1]);
  await editarFicha(b.pagina, { 'ef-tel': '699 999 999' });
  for (const [p, puntos] of [[a.pagina, 52], [b.pagina, 49]]) {
    const f = await familiaEn(p);
    assert.deepEqual([f.bonoEntradas, f.puntos, f.visitas], [7, puntos, 4], 'cada equipo ve lo suyo mientras tanto');
  }

  await a.contexto.setOffline(false);
  await b.contexto.setOffline(false);
  await alDia(a.pagina);
  await alDia(b.pagina);
  const f = await familiaDelServidor(cuenta);
  assert.deepEqual({ bono: f.bonoEntradas, puntos: f.puntos, visitas: f.visitas, tel: f.tel },
    { bono: 6, puntos: 61, visitas: 5, tel: '699 999 999' });
  const ventas = (await docsDelServidor(env.url, cuenta, 'ventas')).map(d => JSON.parse(d.d));
  assert.deepEqual(ventas.map(v => [v.quien, v.total]).sort(), [['Leo', 1200], ['Mia', 900]]);
  assert.deepEqual(await docsDelServidor(env.url, cuenta, 'dentro'), []);
  for (const p of [a.pagina, b.pagina]) {
    await hecho(p, async () => {
      const x = (await import('/js/estado.js')).D.familias.find(y => y.id === 'f1');
      return x?.bonoEntradas === 6 && x.puntos === 61 && x.tel === '699 999 999';
    });
    assert.equal(await familiaEn(p).then(x => x._sellos), undefined, 'la contabilidad del servidor no llega a la ficha');
  }
  await a.contexto.close();
  await b.contexto.close();
});

test('dos equipos cambian el nombre de la misma familia: queda el último y la ficha lo avisa hasta que se mira', async () => {
  const { cuenta, a, b } = await dosMostradores(0, [['Leo', 0]]);
  await a.contexto.setOffline(true);
  await b.contexto.setOffline(true);
  await editarFicha(a.pagina, { 'ef-tutor': 'Ana Ruiz Gil' });
  await editarFicha(b.pagina, { 'ef-tutor': 'Ana R.' });
  await a.contexto.setOffline(false);
  await alDia(a.pagina);
  await b.contexto.setOffline(false);
  await alDia(b.pagina);
  const f = await familiaDelServidor(cuenta);
  assert.equal(f.tutor, 'Ana R.');
  assert.deepEqual(f.choques.map(c => c.campo), ['tutor']);

  await hecho(a.pagina, async () => (await import('/js/estado.js')).D.familias.find(x => x.id === 'f1')?.tutor === 'Ana R.');
  await a.pagina.evaluate(() => { location.hash = '#/familias'; });
  await a.pagina.click('#vista .fam-fila-familia[data-f="f1"]');
  assert.equal(await a.pagina.locator('#panel .alerta').innerText(), 'Cambiado también en otro equipo: tutor');
  // Looked at: the note is gone everywhere.
  await alDia(a.pagina);
  assert.equal((await familiaDelServidor(cuenta)).choques, undefined);
  await hecho(b.pagina, async () => !('choques' in (await import('/js/estado.js')).D.familias.find(x => x.id === 'f1')));
  await a.contexto.close();
  await b.contexto.close();
});

test('el último uso de un bono en dos equipos a la vez: queda en negativo, en rojo, y el siguiente cobro no lo usa', async () => {
  const { cuenta, a, b } = await dosMostradores(1, [['Leo', 0], ['Mia', 0], ['Noa', 0]]);
  await a.contexto.setOffline(true);
  await b.contexto.setOffline(true);
  await cobrarSalida(a.pagina, 1, [2, 3]);
  await cobrarSalida(b.pagina, 2, [1, 3]);
  await a.contexto.setOffline(false);
  await b.contexto.setOffline(false);
  await alDia(a.pagina);
  await alDia(b.pagina);
  assert.equal((await familiaDelServidor(cuenta)).bonoEntradas, -1, 'nada se recorta');

  await hecho(a.pagina, async () => (await import('/js/estado.js')).D.familias.find(x => x.id === 'f1')?.bonoEntradas === -1);
  await a.pagina.evaluate(() => { location.hash = '#/familias'; });
  assert.equal(await a.pagina.locator('#vista .fam-fila-familia[data-f="f1"] .pastilla.mal').innerText(), '-1 entrada');
  await a.pagina.click('#vista .fam-fila-familia[data-f="f1"]');
  assert.equal(await a.pagina.locator('#panel .fam-bonos .pastilla.mal').innerText(), '-1 entradas · Se usó en dos equipos a la vez');

  // Noa's exit: no pass to use, the stay is charged.
  await a.pagina.evaluate(() => { location.hash = '#/entradas'; });
  await a.pagina.click('.pulsera-tarjeta[data-p="3"]');
  assert.equal(await a.pagina.locator('#panel .salida-bono').count(), 0);
  assert.doesNotMatch(await a.pagina.locator('#panel .salida-filas').innerText(), /bono/);
  await a.contexto.close();
  await b.contexto.close();
});

test('ninguna página ha dado errores', () => {
  assert.deepEqual(env.errores, []);
});
