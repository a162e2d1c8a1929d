// A party from booking to the last euro in the real window against the real quelmo-servidor:
// signed in to a park, a party booked with its deposit, a payment on account, online payments
// connected from Settings (the server's test checkout), the link sent by WhatsApp through the
// system's opener and paid by the family, and a second party charged at the venue in cash.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync, existsSync, rmSync } from 'node:fs';
import { join } from 'node:path';
import { tmpdir } from 'node:os';
import {
  ventanaEnLaNube, enPagina as enPaginaDe, hasta as hastaEn, alDiaEn, entrarEnCuenta,
} from './arnes.mjs';
import { cuentaNueva } from '../../../tests/e2e/nube-comun.js';

let ventana, servidor, registro, entorno;

before(async () => {
  registro = join(tmpdir(), `quelmo-abiertas-${process.pid}.txt`);
  entorno = await ventanaEnLaNube(['--registro-abridor', registro]);
  ({ ventana, servidor } = entorno);
});
after(async () => {
  await entorno?.cerrar();
  rmSync(registro, { force: true });
});

const abiertas = () => (existsSync(registro) ? readFileSync(registro, 'utf8').split('\n').filter(Boolean) : []);

const enPagina = cuerpo => enPaginaDe(ventana, cuerpo);
const hasta = (condicion, que, ms) => hastaEn(ventana, condicion, que, ms);
const alDia = () => alDiaEn(ventana);

// Books a party from the calendar's form; answers its id, read from its card on the calendar.
async function fiestaNueva(nombre, inicio, fin, senal) {
  await enPagina(`location.hash = '#/fiestas';`);
  await hasta(`!!$('#vista .cabeza [data-accion="nueva-fiesta"]')`, 'el calendario');
  const antes = await enPagina(`return [...document.querySelectorAll('#vista [data-accion="fiesta"]')].map(e => e.dataset.id);`);
  await enPagina(`pulsar('#vista .cabeza [data-accion="nueva-fiesta"]');`);
  await hasta(`!!$('#ff-c0-nombre')`, 'el formulario');
  await enPagina(`
    escribir('#ff-c0-nombre', ${JSON.stringify(nombre)});
    escribir('#ff-tutor', 'Ana Ruiz');
    escribir('#ff-tel', '600 111 222');
    escribir('#ff-inicio', ${JSON.stringify(inicio)});
    escribir('#ff-fin', ${JSON.stringify(fin)});
    escribir('#ff-senal', ${JSON.stringify(senal)});
    pulsar('#panel [data-accion="guardar-fiesta"]');`);
  const id = await hasta(`[...document.querySelectorAll('#vista [data-accion="fiesta"]')].map(e => e.dataset.id)
    .find(i => !${JSON.stringify(antes)}.includes(i))`, `la fiesta de ${nombre} en el calendario`);
  await alDia();
  return id;
}

async function abrirHoja(id) {
  await enPagina(`location.hash = '#/fiestas'; $('#panel.abierto [data-accion="cerrar-panel"]')?.click();`);
  await hasta(`!!$('#vista [data-accion="fiesta"][data-id="${id}"]')`, 'la fiesta en el calendario');
  await enPagina(`pulsar('#vista [data-accion="fiesta"][data-id="${id}"]');`);
  await hasta(`!!$('#panel.abierto [data-hoja-fiesta="${id}"]')`, 'la hoja');
}

// The payments on the open sheet, as shown: method and amount of each row.
const pagosEnHoja = () => enPagina(`return [...document.querySelectorAll('#panel .fi-pagos .fi-fila')]
  .map(f => f.innerText.replace(/\\s+/g, ' ').trim());`);

test('en la ventana: reservar con señal, pago a cuenta, enlace pagado en la pasarela de prueba y cobro final en el local', async () => {
  await entrarEnCuenta(ventana, await cuentaNueva(servidor.url));

  // Booked with a deposit of 20 € by card, then 10 € on account in cash: 144 € − 30 € left.
  const iris = await fiestaNueva('Iris', '17:00', '19:00', '20');
  await abrirHoja(iris);
  await enPagina(`pulsar('#panel [data-accion="pago-cuenta"]');`);
  await hasta(`!!$('#pc-importe')`, 'el pago a cuenta');
  await enPagina(`
    escribir('#pc-importe', '10');
    pulsar('#panel [data-accion="pc-metodo"][data-m="efectivo"]');
    pulsar('#panel [data-accion="pc-guardar"]');`);
  await hasta(`texto('#panel .fi-pie .cobro-total') === 'Pendiente 114,00 €'`, 'el pago a cuenta apuntado');
  assert.deepEqual((await pagosEnHoja()).map(f => f.replace(/^.* · (\S+) · \S+ /, '$1 ')), ['tarjeta 20,00 €', 'efectivo 10,00 €']);

  // Online payments connected from Settings: the window hands the page to the system's opener.
  await enPagina(`location.hash = '#/ajustes';`);
  await hasta(`!!$('#vista .cobros-prueba')`, 'la tarjeta de cobros dice que son de prueba');
  await enPagina(`pulsar('#vista [data-tarjeta="cobros"] [data-accion="stripe-conectar"]');`);
  await hasta(`$('#vista [data-tarjeta="cobros"]')?.dataset.estado === 'listo'`, 'cobros online listos');
  assert.deepEqual(abiertas(), [`${servidor.url}/pago/conectado.html`]);

  // The link for what is owed goes to WhatsApp; the family pays it on the test checkout.
  await abrirHoja(iris);
  await enPagina(`pulsar('#panel [data-accion="pedir-pago"]');`);
  await ventana.hastaQue(() => abiertas().length === 2);
  const wa = new URL(abiertas()[1]);
  assert.equal(`${wa.origin}${wa.pathname}`, 'https://wa.me/34600111222');
  const enlace = new URL(/https?:\/\/\S+\/pago\/#\S+/.exec(wa.searchParams.get('text'))[0]);
  const r = await fetch(`${servidor.url}/cobros/prueba/pagar`, {
    method: 'POST', headers: { 'content-type': 'application/json' }, body: JSON.stringify({ enlace: enlace.hash.slice(1) }),
  });
  assert.equal(r.status, 200);
  await hasta(`texto('#panel .fi-pie .cobro-total') === 'Pendiente 0,00 €'`, 'la fiesta pagada en la hoja');
  assert.match((await pagosEnHoja())[2], / · online prueba 114,00 €$/);

  // A second party, charged whole at the venue in cash with change.
  const bruno = await fiestaNueva('Bruno', '10:00', '12:00', '');
  await abrirHoja(bruno);
  await enPagina(`pulsar('#panel [data-accion="cobrar-fiesta"]');`);
  await hasta(`!!$('#panel [data-accion="cobrar-fiesta-ya"]')`, 'el cobro final');
  await enPagina(`pulsar('#panel [data-accion="metodo-pago"][data-m="efectivo"]');`);
  await enPagina(`escribir('#pago-cobrar-fiesta-ya-entregado', '150');`);
  await hasta(`texto('#panel [data-pago-linea]') === 'Cambio: 6,00 €'`, 'el cambio');
  await enPagina(`pulsar('#panel [data-accion="cobrar-fiesta-ya"]');`);
  await hasta(`$('#panel .panel-cab h2')?.textContent === 'Cobrado'`, 'cobrado');
  await alDia();

  // The till has all four: the online one named as a test.
  await enPagina(`$('#panel.abierto [data-accion="cerrar-panel"]')?.click(); location.hash = '#/caja';`);
  await hasta(`!!$('#vista [data-caja="prueba"]')`, 'la caja');
  assert.equal(await enPagina(`return texto('#vista [data-caja="total"] .cifra');`), '288,00 €');
  assert.equal(await enPagina(`return texto('#vista [data-caja="prueba"]');`),
    'prueba De lo online, 114,00 € son pagos de prueba: no se ha cobrado ese dinero.');
});
