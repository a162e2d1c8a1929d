// The café in the real window, signed in to a park on the real quelmo-servidor: a gofre with an
// extra and a menu charged at the bar, the kitchen order moved to ready on the kitchen screen, a
// coffee written down to a table and the tab charged from "Mesas", everything up in the cloud.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { ventanaEnLaNube, enPagina, hasta, alDiaEn, entrarEnCuenta } from './arnes.mjs';
import { cuentaNueva, docsDelServidor } from '../../../tests/e2e/nube-comun.js';

let ventana, servidor, entorno;

before(async () => {
  entorno = await ventanaEnLaNube();
  ({ ventana, servidor } = entorno);
});
after(() => entorno?.cerrar());

test('vender, apuntar a una mesa y pasar el pedido por la cocina en la ventana', async () => {
  const cuenta = await cuentaNueva(servidor.url);
  await entrarEnCuenta(ventana, cuenta);
  await enPagina(ventana, `location.hash = '#/cafeteria';`);
  await hasta(ventana, `!!$('.tpv-producto[data-n="Agua"]')`, 'la caja de la cafetería');

  // A gofre with cream and a children's menu, charged by card.
  await enPagina(ventana, `
    pulsar('.tpv-producto[data-n="Gofre con chocolate"]');
    pulsar('[data-accion="elegir-extra"][data-n="Nata"]');
    pulsar('[data-accion="elegir-anadir"]');
    pulsar('.tpv-producto[data-n="Menú infantil"]');
    pulsar('[data-accion="elegir-parte"][data-g="1"][data-n="Agua"]');
    pulsar('[data-accion="elegir-anadir"]');
    pulsar('[data-pago-boton]');`);
  await hasta(ventana, `/Cobrado\\s+10,20 € · tarjeta/.test($('#panel .panel-cab')?.innerText ?? '')`, 'cobrado en la barra');

  // The order goes through the kitchen: new → in preparation → ready.
  await enPagina(ventana, `pulsar('[data-accion="cerrar-panel"]'); location.hash = '#/cocina';`);
  await hasta(ventana, `!!$('[data-columna="nueva"] .co-comanda')`, 'el pedido en la cocina');
  const pedido = await enPagina(ventana, `return texto('[data-columna="nueva"] .co-comanda');`);
  for (const linea of ['Gofre con chocolate (Nata)', 'Sándwich mixto', 'Fruta troceada']) assert.ok(pedido.includes(linea), `${linea} en «${pedido}»`);
  await enPagina(ventana, `pulsar('[data-columna="nueva"] .co-comanda');`);
  await hasta(ventana, `!!$('[data-columna="preparando"] .co-comanda')`, 'en preparación');
  await enPagina(ventana, `pulsar('[data-columna="preparando"] .co-comanda');`);
  await hasta(ventana, `!!$('[data-columna="lista"] .co-comanda')`, 'lista');
  assert.match(await enPagina(ventana, `return $('[data-columna="lista"] .co-comanda').innerText;`), /Barra · [^]*1× Gofre con chocolate \(Nata\)[^]*Entregada →/);

  // A coffee written down to table 2, then the tab charged from "Mesas".
  await enPagina(ventana, `location.hash = '#/cafeteria';`);
  await hasta(ventana, `!!$('.tpv-producto[data-n="Café"]')`, 'de vuelta en la caja');
  await enPagina(ventana, `
    pulsar('.tpv-producto[data-n="Café"]');
    elegir('#tpv-destino', 'm2');
    pulsar('[data-accion="cobrar-tpv"]');
    pulsar('[data-accion="cafe-tab"][data-t="mesas"]');`);
  await hasta(ventana, `!!$('.tpv-mesa-tile[data-n="2"]')`, 'las mesas');
  await enPagina(ventana, `pulsar('.tpv-mesa-tile[data-n="2"]');`);
  await hasta(ventana, `!!$('#panel [data-pago-boton]')`, 'la cuenta de la mesa');
  await enPagina(ventana, `pulsar('#panel [data-pago-boton]');`);
  await hasta(ventana, `/Cobrado\\s+1,40 €/.test($('#panel .panel-cab')?.innerText ?? '')`, 'la mesa cobrada');
  await alDiaEn(ventana);
  const comandas = await docsDelServidor(servidor.url, cuenta, 'comandas');
  assert.deepEqual(comandas.map(d => JSON.parse(d.d).estado), ['lista']);
  const ventas = (await docsDelServidor(servidor.url, cuenta, 'ventas')).map(d => JSON.parse(d.d));
  assert.deepEqual(ventas.map(v => [v.quien, v.total, v.modulo]).sort(), [['Barra', 1020, 'Cafetería'], ['Mesa 2', 140, 'Cafetería']].sort());
});
