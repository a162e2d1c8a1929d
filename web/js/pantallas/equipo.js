// The staff card of the settings screen ("Equipo · cada uno con su PIN"): the people of the park,
// each with a role and a 4-digit PIN, and the actions that add and remove them. The shift itself
// (overlay, device key, who is on shift) is turnos.js's.
import { E, escribir } from '../estado.js';
import { PAPELES, huellaPin, pinValido } from '../negocio.js';
import { esc, avisar } from '../util.js';
import { icono } from '../iconos.js';
import { pintarParque } from '../marco.js';
import { repintar } from '../vista.js';
import { claveTurno, nombrePapel, pedirTurno } from '../turnos.js';

const inicial = nombre => [...String(nombre ?? '').trim()][0] || '?';

function filaMiembro(m) {
  const enTurno = m.id === E.turno ? ' <span class="pastilla bien">en turno</span>' : '';
  return `<div class="fila-lista equipo-fila">
  <span class="avatar equipo-avatar">${esc(inicial(m.nombre))}</span>
  <div class="fila-textos"><b>${esc(m.nombre)}${enTurno}</b><small>${esc(nombrePapel(m.papel))}</small></div>
  <div class="fila-derecha"><button type="button" class="boton linea" data-accion="equipo-borrar" data-id="${esc(m.id)}">Quitar a ${esc(m.nombre)}</button></div>
</div>`;
}

export function tarjetaEquipo() {
  const hay = E.equipo.length > 0;
  const lista = hay
    ? `<div class="lista-filas">${E.equipo.map(filaMiembro).join('')}</div>`
    : '<p class="equipo-texto">Ahora el programa lo usa todo el mundo con la cuenta del parque. Apunta a tu equipo y cada uno entrará con su PIN de 4 cifras: se sabe quién cobra y cada uno ve solo lo suyo.</p>';
  const opciones = Object.entries(PAPELES)
    .map(([clave, p]) => `<option value="${esc(clave)}">${esc(p.nombre)}</option>`).join('');
  const pie = hay
    ? `<div class="equipo-pie">
  <button type="button" class="boton linea" data-accion="cambiar-turno">${icono('candado', 16)}Cambiar de turno</button>
  <p class="equipo-nota">El primero que apuntes con papel «Dueña o encargado» es quien entra en Ajustes. Para cambiar de persona, toca tu nombre abajo a la izquierda.</p>
</div>`
    : '';
  // The PIN is typed masked: it says who charges, and the person beside the desk needn't see it.
  return `<section class="tarjeta" data-tarjeta="equipo">
  <h3 class="tarjeta-titulo">Equipo · cada uno con su PIN</h3>
  ${lista}
  <div class="equipo-nuevo">
    <label class="campo"><span>Nombre</span><input id="equipo-nombre" autocomplete="off" placeholder="Ej.: Lucía"></label>
    <label class="campo"><span>Papel</span><select id="equipo-papel">${opciones}</select></label>
    <label class="campo"><span>PIN</span><input id="equipo-pin" type="password" inputmode="numeric" maxlength="4" autocomplete="new-password" placeholder="4 cifras"></label>
    <button type="button" class="boton acento" data-accion="equipo-nuevo">${icono('persona', 16)}Añadir al equipo</button>
  </div>
  ${pie}
</section>`;
}

// Repaint the screen and the side bar after a change of the list; the overlay follows the list.
function despues() {
  repintar();
  pintarParque();
  pedirTurno();
}

function anadir() {
  const valor = id => document.getElementById(id)?.value ?? '';
  const nombre = valor('equipo-nombre').trim();
  const pin = valor('equipo-pin').trim();
  const papel = valor('equipo-papel') || 'duena';
  if (!nombre) return avisar('Falta el nombre');
  if (!pinValido(pin)) return avisar('El PIN tiene que ser de 4 cifras');
  if (!PAPELES[papel]) return avisar('Elige un papel de la lista');
  if (!E.equipo.length && papel !== 'duena') {
    return avisar('El primero tiene que ser «Dueña o encargado» (para poder entrar en Ajustes)');
  }
  // The id is also the PIN's salt; two added in the same millisecond would share it.
  let t = Date.now();
  while (E.equipo.some(m => m.id === `e${t.toString(36)}`)) t++;
  const id = `e${t.toString(36)}`;
  E.equipo.push({ id, nombre, papel, pin: huellaPin(pin, id) });
  // The first person listed opens this device's shift at once, without a PIN.
  if (E.equipo.length === 1) {
    E.turno = id;
    escribir(claveTurno(), id);
  }
  despues();
  avisar(`${nombre} ya está en el equipo`);
}

function quitar(id) {
  const i = E.equipo.findIndex(m => m.id === id);
  if (i < 0) return;
  const resto = E.equipo.filter(m => m.id !== id);
  if (resto.length && !resto.some(m => m.papel === 'duena')) {
    avisar('Tiene que quedar alguien con papel «Dueña o encargado»');
    return;
  }
  E.equipo.splice(i, 1);
  // The shift of whoever left passes to the first one remaining; the device key stays as it was.
  if (E.turno === id) E.turno = E.equipo[0]?.id ?? null;
  despues();
}

export const acciones = {
  'equipo-nuevo': () => anadir(),
  'equipo-borrar': d => quitar(d.id),
};
