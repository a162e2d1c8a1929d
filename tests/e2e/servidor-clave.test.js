// The server's own page for a new password, in Chromium: the link from the reset mail in the
// outbox opens it, the code leaves the address bar, the new password works once and the old one
// no longer does. The page runs under the server's content policy with its script in a file.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { readdirSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import { entorno } from './entorno.js';

let env;
before(async () => { env = await entorno(); });
after(async () => { await env?.cerrar(); });

const llamar = async (ruta, cuerpo) => {
  const r = await fetch(env.url + ruta, { method: 'POST', headers: { 'content-type': 'application/json' }, body: JSON.stringify(cuerpo) });
  return { estado: r.status, json: await r.json() };
};

test('el enlace del correo pone una contraseña nueva una sola vez', async () => {
  const correo = 'clave@parque.es';
  assert.equal((await llamar('/auth/crear', { correo, clave: 'vieja123', nombre: 'Clara' })).estado, 200);
  assert.equal((await llamar('/auth/recuperar', { correo })).estado, 200);
  const buzon = join(env.servidor.datos, 'buzon');
  const carta = readFileSync(join(buzon, readdirSync(buzon)[0]), 'utf8');
  const enlace = carta.match(/http:\/\/\S+\/auth\/nueva-clave#[\w-]+/)[0];

  const { pagina } = await env.nuevaPagina();
  const avisos = [];
  pagina.on('console', m => { if (m.type() === 'error') avisos.push(m.text()); });
  await pagina.goto(enlace);
  assert.equal(new URL(pagina.url()).hash, '');
  await pagina.fill('#clave', 'nueva123');
  await pagina.fill('#repetida', 'otra123');
  await pagina.click('#guardar');
  assert.equal(await pagina.locator('#mensaje').innerText(), 'Las dos contraseñas no coinciden.');
  await pagina.fill('#repetida', 'nueva123');
  await pagina.click('#guardar');
  await pagina.locator('#mensaje.bien').waitFor();
  assert.equal(await pagina.locator('#mensaje').innerText(), 'Listo: ya puedes entrar en Quelmo Saltimbo con la contraseña nueva.');
  assert.deepEqual(avisos, []);
  assert.deepEqual(env.errores, []);

  assert.equal((await llamar('/auth/entrar', { correo, clave: 'vieja123' })).estado, 401);
  assert.equal((await llamar('/auth/entrar', { correo, clave: 'nueva123' })).estado, 200);

  // The same link a second time (a fresh load, not a jump within the page): used up.
  await pagina.goto('about:blank');
  await pagina.goto(enlace);
  await pagina.fill('#clave', 'tercera1');
  await pagina.fill('#repetida', 'tercera1');
  await pagina.click('#guardar');
  await pagina.locator('#mensaje').filter({ hasText: 'ya no vale' }).waitFor();
});
