// Help and support: the help panel (the tour, a message to Quelmo Studio and, with the park's
// account, its conversations), the sending of support messages from the panel and from the
// sign-in screen, and the badge on every help button when an answer arrives. Conversations live
// on the server only; this page holds them in memory while it runs.
import { D, sesion } from './estado.js';
import { ganchos } from './ganchos.js';
import { esc, avisar, abrirPanel, cabPanel, alCerrarPanel, panelAbierto, perezoso } from './util.js';
import { llamarFuncion, TEXTO_NO_SE_HA_PODIDO } from './nube-funciones.js';
import { VERSION, PLATAFORMA } from './plataforma.js';
import { ERRORES, rutaActual } from './errores.js';
import { mostrarEntrada, mensajeEntrada } from './pantallas/acceso.js';

let consultas = [];
let sinLeer = 0;
let abierta = false;

alCerrarPanel.push(() => {
  abierta = false;
});

const conCuenta = () => sesion.modo === 'nube';

export const consultasCargadas = () => consultas;
export const respuestasSinLeer = () => sinLeer;

// ---------------------------------------------------------------------------------------------
// Badge

// On every help button there is (the side bar's, Settings'): the old badge goes, and a new one
// with the count comes while answers are unread.
export function pintarInsignia() {
  for (const b of document.querySelectorAll('[data-accion="ayuda"]')) {
    b.querySelector('.insignia-ayuda')?.remove();
    if (sinLeer > 0) {
      b.insertAdjacentHTML('beforeend',
        `<span class="insignia insignia-ayuda" aria-label="${sinLeer === 1 ? '1 respuesta sin leer' : `${sinLeer} respuestas sin leer`}">${sinLeer}</span>`);
    }
  }
}

// A screen painted again brings its help button without the badge (Settings').
const vista = document.getElementById('vista');
if (vista && typeof MutationObserver === 'function') {
  new MutationObserver(() => {
    if (sinLeer > 0) {
      const falta = [...vista.querySelectorAll('[data-accion="ayuda"]')].some(b => !b.querySelector('.insignia-ayuda'));
      if (falta) pintarInsignia();
    }
  }).observe(vista, { childList: true, subtree: true });
}

// ---------------------------------------------------------------------------------------------
// Conversations

// Only with the park's account. `leer` marks every answer read. A failure (no connection) is
// dropped: the next load tries again.
export async function cargarConsultas(leer = false) {
  if (!conCuenta()) return;
  let r;
  try {
    r = await llamarFuncion('soporteMios', { leer: !!leer });
  } catch {
    return;
  }
  if (!conCuenta()) return;
  consultas = Array.isArray(r?.consultas) ? r.consultas.filter(c => c && typeof c === 'object') : [];
  const antes = sinLeer;
  sinLeer = leer ? 0 : consultas.filter(c => c.noLeido).length;
  pintarInsignia();
  if (sinLeer > antes && !ayudaALaVista()) avisar('Quelmo Studio ha contestado tu consulta · mira en Ayuda');
}

const PASTILLAS = {
  abierto: ['Enviada', 'espera'],
  respondido: ['Contestada', 'bien'],
  cerrado: ['Cerrada', 'gris'],
};

const FECHA = perezoso(() => new Intl.DateTimeFormat('es-ES', { day: 'numeric', month: 'short', hour: '2-digit', minute: '2-digit' }));

function fecha(en) {
  const n = Number(en);
  return Number.isFinite(n) && n > 0 ? FECHA().format(new Date(n)) : '';
}

function htmlConsulta(c) {
  const [texto, clase] = PASTILLAS[c.estado] ?? [String(c.estado ?? ''), 'gris'];
  const mensajes = (Array.isArray(c.mensajes) ? c.mensajes : []).map(m => {
    const quien = m?.de === 'quelmo' ? 'Quelmo Studio' : 'Tú';
    return `<div class="ayuda-mensaje${m?.de === 'quelmo' ? ' de-quelmo' : ''}">
  <small>${esc(`${quien} · ${fecha(m?.en)}`)}</small>
  <p>${esc(m?.texto ?? '')}</p>
</div>`;
  }).join('');
  const responder = c.estado === 'cerrado' ? '' : `<div class="ayuda-responder">
  <textarea class="control" rows="2" maxlength="4000" placeholder="Responder…" aria-label="Responder" data-respuesta="${esc(c.id)}"></textarea>
  <button type="button" class="boton linea" data-accion="soporte-responder" data-id="${esc(c.id)}">Enviar</button>
</div>`;
  return `<article class="ayuda-consulta" data-consulta="${esc(c.id)}">
  <header><b>${esc(c.asunto || 'Sin asunto')}</b><span class="pastilla ${clase}">${esc(texto)}</span></header>
  ${mensajes}
  ${responder}
</article>`;
}

function htmlAyuda() {
  const cuenta = conCuenta();
  const lista = consultas.length
    ? consultas.map(htmlConsulta).join('')
    : '<p class="ayuda-vacio">Todavía no nos has escrito.</p>';
  return `${cabPanel('Ayuda y soporte', 'Si algo no va bien o tienes una duda, escríbenos: te contestamos aquí.')}
<div class="panel-cuerpo ayuda">
  <button type="button" class="boton linea ancho" data-accion="guia">Ver la guía paso a paso</button>
  <form class="tarjeta ayuda-form" data-form="ayuda">
    <div class="tarjeta-titulo">Escríbenos</div>
    <label class="campo"><span>¿De qué se trata?</span><input name="asunto" maxlength="140" placeholder="Ej.: la impresora no saca el ticket"></label>
    <label class="campo"><span>Cuéntanoslo</span><textarea name="mensaje" rows="5" maxlength="4000" placeholder="Qué estabas haciendo, qué esperabas y qué ha pasado"></textarea></label>
    ${cuenta ? '' : '<label class="campo"><span>Tu correo (para contestarte)</span><input name="correo" type="email" autocomplete="email"></label>'}
    <label class="casilla"><input type="checkbox" name="tecnico" checked><span>Adjuntar datos técnicos (versión y errores recientes)</span></label>
    <button type="button" class="boton acento ancho" data-accion="soporte-enviar">Enviar a Quelmo Studio</button>
  </form>
  ${cuenta ? `<section class="tarjeta ayuda-consultas"><div class="tarjeta-titulo">Tus consultas</div>${lista}</section>` : ''}
  <p class="ayuda-pie">${esc(`Quelmo Saltimbo ${VERSION} · ${PLATAFORMA}`)}</p>
</div>`;
}

// What is typed in the open panel, to put back when it is painted again.
function escrito() {
  const panel = document.getElementById('panel');
  if (!abierta || !panel) return null;
  const campos = [...panel.querySelectorAll('input[name], textarea[name], textarea[data-respuesta]')];
  return campos.map(el => [el.name ? `n:${el.name}` : `r:${el.dataset.respuesta}`, el.type === 'checkbox' ? el.checked : el.value]);
}

function devolver(valores) {
  const panel = document.getElementById('panel');
  if (!valores || !panel) return;
  for (const [clave, v] of valores) {
    const sel = clave.startsWith('n:') ? `[name="${CSS.escape(clave.slice(2))}"]` : `[data-respuesta="${CSS.escape(clave.slice(2))}"]`;
    const el = panel.querySelector(sel);
    if (!el) continue;
    if (el.type === 'checkbox') el.checked = v;
    else el.value = v;
  }
}

// The help panel is the one showing (another panel may have taken its place since).
const ayudaALaVista = () => abierta && panelAbierto() && !!document.querySelector('#panel .panel-cuerpo.ayuda');

function pintarAyuda(valores = null) {
  abrirPanel(htmlAyuda());
  abierta = true;
  devolver(valores);
}

// The help panel; with unread answers, the conversations are loaded marking them read and the
// panel painted again if it is still open.
export function abrirAyuda() {
  pintarAyuda();
  if (conCuenta() && sinLeer > 0) {
    cargarConsultas(true).then(() => {
      if (ayudaALaVista()) pintarAyuda(escrito());
    });
  }
}

// ---------------------------------------------------------------------------------------------
// Sending

// From the help panel, or from the sign-in screen's support form (`desdeEntrada`, `form` its
// form). Resolves true when the message was sent.
export async function enviarSoporte(desdeEntrada = false, form = null) {
  const f = form ?? document.querySelector('#panel form[data-form="ayuda"]');
  if (!f) return false;
  const valor = n => String(f.elements.namedItem(n)?.value ?? '').trim();
  const mensaje = valor('mensaje');
  const decir = texto => {
    if (desdeEntrada) mensajeEntrada(texto);
    avisar(texto);
  };
  if ([...mensaje].length < 3) {
    decir('Cuéntanos un poco más');
    return false;
  }
  const tecnico = f.elements.namedItem('tecnico');
  const datos = {
    asunto: valor('asunto'),
    mensaje,
    correo: valor('correo'),
    nombre: D.parque?.persona ?? '',
    parque: conCuenta() ? D.parque?.nombre ?? '' : '',
    version: VERSION,
    plataforma: PLATAFORMA,
    ruta: rutaActual(),
  };
  if (!(tecnico instanceof HTMLInputElement) || tecnico.checked) datos.tecnico = { errores: ERRORES.map(e => ({ ...e })) };
  const boton = f.querySelector('[data-accion="soporte-enviar"]');
  if (boton) boton.disabled = true;
  try {
    await llamarFuncion('soporteEnviar', datos);
  } catch (e) {
    decir(e?.message || TEXTO_NO_SE_HA_PODIDO);
    return false;
  } finally {
    if (boton?.isConnected) boton.disabled = false;
  }
  if (desdeEntrada) {
    mostrarEntrada('entrar', 'Enviado. Te contestaremos por correo.', true);
    return true;
  }
  avisar(conCuenta() ? 'Enviado. Te contestaremos aquí, en Ayuda.' : 'Enviado. Te contestaremos por correo.');
  await cargarConsultas(false);
  pintarAyuda();
  return true;
}

// A reply to one of the park's own conversations.
export async function responderSoporte(id) {
  const caja = [...document.querySelectorAll('#panel textarea[data-respuesta]')].find(t => t.dataset.respuesta === id);
  const mensaje = String(caja?.value ?? '').trim();
  if (!id || !mensaje) return false;
  try {
    await llamarFuncion('soporteEnviar', { id, mensaje });
  } catch (e) {
    avisar(e?.message || TEXTO_NO_SE_HA_PODIDO);
    return false;
  }
  await cargarConsultas(false);
  pintarAyuda();
  avisar('Enviado');
  return true;
}

ganchos.soporte = { cargarConsultas, abrirAyuda, enviarSoporte };
