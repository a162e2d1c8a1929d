// The sign-in screen: shown while no mode is chosen. Its four views (sign in, create the park
// account, reset the password, write to support), the way into the example, and what its forms
// do: the account operations are the cloud layer's (nube-cuenta.js, and nube.js, which the page
// loads before it shows this screen at start); signing in or creating the account changes the
// account state, which opens the park (app.js).
import { esc, conRaton, cerrarPanel } from '../util.js';
import { icono } from '../iconos.js';
import { ganchos } from '../ganchos.js';
import { sesion } from '../estado.js';
import { ponerEstadoNube } from '../marco.js';
import { entrar, crearCuenta, recuperar, salir, textoError, enEmulador } from '../nube-cuenta.js';

export const VISTAS = ['entrar', 'crear', 'recuperar', 'soporte'];

const PUNTOS = [
  'Entradas por tiempo que avisan antes de subir de precio',
  'Fiestas, cafetería, familias y caja en un sitio',
  'En el ordenador de la caja y desde la web, con los mismos datos',
  'Si se va internet, sigue funcionando',
];

const marca = clase => `<div class="acceso-marca ${clase}"><img src="assets/quelmo-studio-logo-512.png" alt=""><b>Quelmo Saltimbo</b></div>`;

const campo = (etiqueta, control) => `<label class="campo"><span>${etiqueta}</span>${control}</label>`;

function formulario(vista) {
  switch (vista) {
    case 'crear':
      return `<form class="acceso-form" data-form="crear">
  <div class="fila-2">
    ${campo('Nombre del parque', '<input name="parque" required autocomplete="organization">')}
    ${campo('Ciudad', '<input name="ciudad" autocomplete="address-level2">')}
  </div>
  <div class="fila-2">
    ${campo('Tu nombre', '<input name="nombre" autocomplete="given-name">')}
    ${campo('Aforo (niños)', '<input name="aforo" inputmode="numeric" value="50">')}
  </div>
  ${campo('Correo', '<input name="correo" type="email" required autocomplete="email">')}
  ${campo('Contraseña (mínimo 6)', '<input name="clave" type="password" required minlength="6" autocomplete="new-password">')}
  <label class="casilla"><input type="checkbox" name="ejemplo" checked><span>Rellenar con datos de ejemplo para probar</span></label>
  <button type="submit" class="boton acento grande ancho">Crear la cuenta del parque</button>
</form>`;
    case 'recuperar':
      return `<form class="acceso-form" data-form="recuperar">
  <p class="acceso-texto">Te mandamos un correo para poner una contraseña nueva.</p>
  ${campo('Correo', '<input name="correo" type="email" required autocomplete="email">')}
  <button type="submit" class="boton acento grande ancho">Enviar el correo</button>
  <button type="button" class="enlace" data-accion="entrada" data-v="entrar">Volver</button>
</form>`;
    case 'soporte':
      return `<form class="acceso-form" data-form="soporte">
  <p class="acceso-texto">¿No puedes entrar o tienes una duda? Escríbenos y te contestamos por correo.</p>
  ${campo('Tu correo', '<input name="correo" type="email" required autocomplete="email">')}
  ${campo('¿De qué se trata?', '<input name="asunto" maxlength="140">')}
  ${campo('Cuéntanoslo', '<textarea name="mensaje" rows="4" maxlength="4000" required></textarea>')}
  <button type="submit" class="boton acento grande ancho">Enviar a Quelmo Studio</button>
  <button type="button" class="enlace" data-accion="entrada" data-v="entrar">Volver</button>
</form>`;
    default:
      return `<form class="acceso-form" data-form="entrar">
  ${campo('Correo', '<input name="correo" type="email" required autocomplete="email">')}
  ${campo('Contraseña', '<input name="clave" type="password" required autocomplete="current-password">')}
  <button type="submit" class="boton acento grande ancho">Entrar</button>
  <button type="button" class="enlace" data-accion="entrada" data-v="recuperar">¿Has olvidado la contraseña?</button>
</form>`;
  }
}

function cabecera(vista) {
  if (vista === 'recuperar') return '<h2 class="acceso-titulo">Recuperar contraseña</h2>';
  if (vista === 'soporte') return '<h2 class="acceso-titulo">Contactar soporte</h2>';
  const pestana = (v, t) => `<button type="button" class="pestana" data-accion="entrada" data-v="${v}" aria-pressed="${vista === v}">${t}</button>`;
  return `<div class="pestanas" role="group">${pestana('entrar', 'Entrar')}${pestana('crear', 'Crear cuenta')}</div>`;
}

export function pintarAcceso(vista = 'entrar', aviso = '', exito = false) {
  const v = VISTAS.includes(vista) ? vista : 'entrar';
  return `<div class="acceso-deco">
  ${marca('')}
  <h1 class="acceso-lema">Tu parque,<br><em>en orden.</em></h1>
  <ul class="acceso-puntos">${PUNTOS.map(p => `<li>${icono('ok', 16)}<span>${esc(p)}</span></li>`).join('')}</ul>
  <p class="acceso-pie">Hecho por Quelmo Studio</p>
</div>
<div class="acceso-columna">
  <div class="acceso-caja" data-vista="${v}">
    ${marca('estrecha')}
    ${cabecera(v)}
    ${enEmulador() ? '<span class="pastilla espera">Pruebas en el Mac (emulador)</span>' : ''}
    ${formulario(v)}
    <div class="acceso-mensaje alerta mal${exito ? ' exito' : ''}" role="alert"${aviso ? '' : ' hidden'}>${esc(aviso)}</div>
    <div class="separador"><span>o</span></div>
    <button type="button" class="boton linea grande ancho" data-accion="probar-ejemplo">Probar con el ejemplo<span class="apagado"> · sin cuenta</span></button>
    ${v === 'soporte' ? '' : '<button type="button" class="enlace centrado" data-accion="entrada" data-v="soporte">¿Necesitas ayuda? Contactar soporte</button>'}
  </div>
</div>`;
}

const capa = () => document.getElementById('acceso');

export function entradaVisible() {
  const c = capa();
  return !!c && !c.hidden;
}

// Shows the screen on a view, with an optional message (an error, or a success when `exito`).
export function mostrarEntrada(vista = 'entrar', aviso = '', exito = false) {
  const c = capa();
  if (!c) return;
  cerrarPanel();
  ganchos.paleta?.cerrar?.();
  c.innerHTML = pintarAcceso(vista, aviso, exito);
  c.hidden = false;
  detrasInerte(true);
  ponerEstadoNube();
  if (conRaton()) c.querySelector('.acceso-form input, .acceso-form textarea')?.focus();
}

// While the screen shows, the program behind it can't be reached by the keyboard either; the
// shift screen, when it shows next, keeps it so.
function detrasInerte(inerte) {
  const seguir = inerte || !!ganchos.turno?.mostrando?.();
  for (const el of [document.querySelector('.cuerpo'), document.getElementById('panel')]) {
    if (el) el.inert = seguir;
  }
}

export function ocultarEntrada() {
  const c = capa();
  if (c) {
    c.hidden = true;
    c.innerHTML = '';
    detrasInerte(false);
  }
}

// The message line under the form; the form keeps what was typed.
export function mensajeEntrada(texto, exito = false) {
  const linea = capa()?.querySelector('.acceso-mensaje');
  if (!linea) return;
  linea.textContent = texto;
  linea.classList.toggle('exito', exito);
  linea.hidden = !texto;
}

// A form of the screen was sent (its default sending is already suppressed). The browser has
// already checked required fields, the e-mail's shape and the new password's length. The form
// keeps what was typed; its button is usable again whatever happens.
export async function enviarEntrada(form) {
  const tipo = form.dataset.form;
  const boton = form.querySelector('button[type="submit"]');
  const valor = nombre => form.elements.namedItem(nombre)?.value ?? '';
  if (boton) boton.disabled = true;
  mensajeEntrada('');
  try {
    if (tipo === 'soporte') {
      // Support from the sign-in screen belongs to the help layer, which shows its own outcome;
      // it loads after the first screen, so it may still be on its way.
      const soporte = await import('../soporte.js').catch(() => null);
      if (soporte) await soporte.enviarSoporte(true, form);
      else mensajeEntrada('No se ha podido enviar: comprueba la conexión y vuelve a intentarlo.');
    } else if (tipo === 'entrar') {
      // On success the account state opens the park.
      await entrar(valor('correo'), valor('clave'));
    } else if (tipo === 'recuperar') {
      await recuperar(valor('correo'));
      mensajeEntrada('Listo: mira tu correo (y la carpeta de spam).', true);
    } else if (tipo === 'crear') {
      const nombreParque = valor('parque').trim();
      if (!nombreParque) {
        mensajeEntrada('Falta el nombre del parque.');
        return;
      }
      sesion.sembrar = {
        parque: nombreParque,
        ciudad: valor('ciudad').trim(),
        persona: valor('nombre').trim(),
        aforo: (await import('../nube.js')).aforoDe(valor('aforo')),
        ejemplo: !!form.elements.namedItem('ejemplo')?.checked,
      };
      try {
        await crearCuenta(valor('correo'), valor('clave'), valor('nombre'));
      } catch (e) {
        sesion.sembrar = null;
        throw e;
      }
    }
  } catch (e) {
    mensajeEntrada(textoError(e));
  } finally {
    if (boton && boton.isConnected) boton.disabled = false;
  }
}

export const acciones = {
  entrada: d => mostrarEntrada(d.v),
  // Settings, cloud mode: stop listening, leave cloud mode, sign out; the device copy stays.
  salir: async () => {
    ganchos.nube?.pararNube?.();
    sesion.modo = null;
    sesion.cuenta = null;
    ponerEstadoNube();
    await salir();
    if (!entradaVisible()) mostrarEntrada('entrar');
  },
};
