// The creator portal: every park at once — health, support conversations, error groups, parks —
// from the maker's backend (`POST /fn/creador`). It keeps nothing of its own and has no sign-in of
// its own: the administration site that frames it lends it a short-lived token by window message,
// and only messages from that site's origins are believed.
//
// Everything parks and anonymous senders wrote (subjects, messages, names, e-mails, error texts
// and stacks) reaches the page through `esc`, and an e-mail goes into a mail link URL-encoded.

const PIDE_CADA_MS = 20 * 60 * 1000;     // ask the site for a fresh token
const TOKEN_VIEJO_MS = 40 * 60 * 1000;   // before a call, ask again when the token is this old
const RECARGA_MS = 60 * 1000;
const ESPERA_TOKEN_MS = 4000;

const E = {
  token: '',
  tokenEn: 0,
  emu: false,          // development: token from the address (only when the server allows it)
  origenes: [location.origin],
  admin: `${location.origin}/admin/`,
  datos: null,         // the last summary
  estado: 'conectando', // conectando | sin-sesion | fallo | listo
  fallo: '',
  tab: 'resumen',
  sel: null,           // selected conversation id
  filtroSoporte: 'pendientes',
  filtroErrores: 'abiertos',
};

const ESCAPES = { '&': '&amp;', '<': '&lt;', '>': '&gt;', '"': '&quot;', "'": '&#39;' };
export const esc = s => (s == null ? '' : String(s).replace(/[&<>"']/g, c => ESCAPES[c]));
const $ = sel => document.querySelector(sel);

// ---- formats

export function haceCuanto(en, ahora = Date.now()) {
  if (en == null || !Number.isFinite(Number(en))) return '—';
  const m = Math.round((ahora - Number(en)) / 60000);
  if (m < 1) return 'ahora';
  if (m < 60) return `hace ${m} min`;
  if (m < 1440) return `hace ${Math.round(m / 60)} h`;
  return `hace ${Math.round(m / 1440)} d`;
}

const FORMATO_FECHA = new Intl.DateTimeFormat('es-ES', { day: 'numeric', month: 'short', hour: '2-digit', minute: '2-digit' });
export const fecha = en => (en == null || !Number.isFinite(Number(en)) ? '—' : FORMATO_FECHA.format(new Date(Number(en))));

// A mail link to the sender, with the subject; both parts encoded, so no address can add fields.
export const enlaceCorreo = (correo, asunto) =>
  `mailto:${encodeURIComponent(correo ?? '')}?subject=${encodeURIComponent(`Quelmo Saltimbo · ${asunto ?? ''}`)}`;

// ---- the backend

async function pedir(data, token) {
  const r = await fetch('/fn/creador', {
    method: 'POST',
    headers: { 'content-type': 'application/json', ...(token ? { authorization: `Bearer ${token}` } : {}) },
    body: JSON.stringify({ data }),
    cache: 'no-store',
  });
  let j = {};
  try { j = await r.json(); } catch { j = {}; }
  if (!j || typeof j !== 'object') j = {};
  if (!r.ok) {
    const e = j.error;
    const clave = typeof e === 'string' ? e : (e && typeof e.message === 'string' ? e.message : '');
    throw new Error(clave || `HTTP ${r.status}`);
  }
  return j.result ?? {};
}

async function llamar(accion, campos = {}) {
  if (!E.token) throw new Error('sin_sesion');
  if (Date.now() - E.tokenEn > TOKEN_VIEJO_MS) pedirToken();  // the call still goes with this one
  return pedir({ accion, ...campos, ...(E.emu ? { emu: true } : {}) }, E.token);
}

const sinSesion = e => e?.message === 'sin_sesion' || e?.message === 'sin_permiso';

// ---- the token, from the administration site

function pedirToken() {
  if (window.parent !== window) window.parent.postMessage({ tipo: 'qe-creador-pide' }, '*');
}

function alMensaje(e) {
  const m = e.data;
  if (!E.origenes.includes(e.origin) || !m || typeof m !== 'object' || m.tipo !== 'qe-creador-token') return;
  if (typeof m.token !== 'string' || !m.token) return;
  if (m.tema != null) document.documentElement.dataset.tema = m.tema === 'dark' ? 'oscuro' : 'claro';
  const primero = !E.token;
  E.token = m.token;
  E.tokenEn = Date.now();
  if (primero) cargar();
}

// ---- loading

async function cargar() {
  try {
    E.datos = await llamar('resumen');
    E.estado = 'listo';
  } catch (e) {
    E.estado = sinSesion(e) ? 'sin-sesion' : 'fallo';
    E.fallo = e?.message ?? String(e);
  }
  pintar();
}

function escribiendo() {
  const caja = $('#respuesta');
  return !!caja && caja.value.trim() !== '';
}

// ---- painting

const conversaciones = () => E.datos?.soporte ?? [];
const grupos = () => E.datos?.incidencias ?? [];
const parques = () => E.datos?.parques ?? [];
const sinLeer = () => conversaciones().filter(c => c.noLeidoQuelmo).length;
const abiertos = () => grupos().filter(i => i.estado !== 'resuelta').length;

const insignia = n => `<span class="insignia"${n > 0 ? '' : ' hidden'}>${n}</span>`;

function pintarCabeza() {
  const pestanas = [
    ['resumen', 'Estado', null],
    ['soporte', 'Soporte', sinLeer()],
    ['errores', 'Errores', abiertos()],
    ['parques', 'Parques', parques().length],
  ];
  $('#cabeza').innerHTML = `
    <div class="marca"><img src="../assets/quelmo-studio-logo-512.png" alt=""><div><b>Quelmo Saltimbo</b><small>Portal de creador</small></div></div>
    <nav class="pestanas" role="tablist">${pestanas.map(([id, nombre, n]) =>
      `<button class="pestana" role="tab" data-accion="tab" data-tab="${id}" aria-selected="${E.tab === id}">${nombre}${n == null ? '' : insignia(n)}</button>`).join('')}</nav>
    <div class="derecha"><span>Actualizado ${esc(fecha(E.datos?.generado))}</span><button class="boton" data-accion="actualizar">Actualizar</button></div>`;
}

function avisoEntrar() {
  return `<p class="aviso-entrar">Ábrelo desde ${esc(E.admin)} <b>→ Portal de creador</b> con la sesión del panel.</p>`;
}

function pastillaConsulta(estado) {
  if (estado === 'abierto') return '<span class="pastilla acento">Pendiente</span>';
  if (estado === 'respondido') return '<span class="pastilla bien">Contestada</span>';
  if (estado === 'cerrado') return '<span class="pastilla">Cerrada</span>';
  return `<span class="pastilla">${esc(estado)}</span>`;
}

function filaConsulta(c) {
  return `<button class="fila" data-accion="consulta" data-id="${esc(c.id)}" aria-current="${E.sel === c.id}">
    ${c.noLeidoQuelmo ? '<span class="punto" title="Sin leer"></span>' : '<span class="punto vacio"></span>'}
    <span class="texto"><b>${esc(c.asunto || '(sin asunto)')}</b><small>${esc(c.parque || c.correo)} · ${esc(haceCuanto(c.actualizado))}</small></span>
    ${pastillaConsulta(c.estado)}</button>`;
}

const plataformaDe = i => (i.origen === 'servidor' ? 'Servidor' : (i.plataforma || 'Programa'));
const veces = n => `${n} ${Number(n) === 1 ? 'vez' : 'veces'}`;

function filaError(i) {
  return `<button class="fila" data-accion="tab" data-tab="errores">
    <span class="texto"><b>${esc(i.mensaje)}</b><small>${esc(plataformaDe(i))} · ${esc(i.donde || '—')} · ${esc(veces(i.veces))} · ${esc(haceCuanto(i.ultima))}</small></span>
    ${i.estado === 'resuelta' ? '<span class="pastilla bien">Resuelto</span>' : '<span class="pastilla mal">Abierto</span>'}</button>`;
}

function tarjeta(titulo, cifra, pie, clase = '') {
  return `<section class="tarjeta ${clase}"><h3>${titulo}</h3><div class="cifra">${esc(cifra)}</div><p>${esc(pie)}</p></section>`;
}

function vistaResumen() {
  const s = E.datos.salud ?? {};
  const reales = parques().filter(p => !p.ejemplo);
  const semana = reales.filter(p => Date.now() - Number(p.activo ?? 0) <= 7 * 24 * 3600 * 1000).length;
  const errores = Number(s.errores24h ?? 0), delServidor = Number(s.erroresServidor24h ?? 0);
  const porLeer = Number(s.soporteSinLeer ?? 0);
  return `<h1>Estado de Quelmo Saltimbo</h1>
    <p class="sub">Todo lo que pasa en el programa, en tiempo real. Se actualiza solo cada minuto.</p>
    <div class="tarjetas">
      ${tarjeta('Servidor', '✓', 'Responde ahora mismo', 'bien')}
      ${s.stripe ? tarjeta('Stripe', '✓', 'La llave funciona', 'bien') : tarjeta('Stripe', '✗', 'La llave no responde: revisa en Stripe', 'mal')}
      ${tarjeta('Último aviso de Stripe', s.ultimoWebhook ? haceCuanto(s.ultimoWebhook) : '—', s.ultimoWebhook ? (s.ultimoWebhookTipo || '—') : 'Todavía ninguno (normal hasta el primer pago)')}
      ${tarjeta('Errores (24 h)', errores, delServidor > 0 ? `${delServidor} del servidor` : 'del programa y del servidor', errores > 0 ? 'mal' : 'bien')}
      ${tarjeta('Soporte sin leer', porLeer, 'consultas de los parques', porLeer > 0 ? 'mal' : '')}
      ${tarjeta('Parques', reales.length, `${semana} activos esta semana`)}
    </div>
    <div class="bloques">
      <section class="bloque"><h2>Últimas consultas</h2>${conversaciones().length ? conversaciones().slice(0, 6).map(filaConsulta).join('') : '<p class="nota">Nadie ha escrito todavía.</p>'}</section>
      <section class="bloque"><h2>Últimos errores</h2>${grupos().length ? grupos().slice(0, 6).map(filaError).join('') : '<p class="nota">Sin errores. 👌</p>'}</section>
    </div>`;
}

const FILTROS_SOPORTE = [
  ['pendientes', 'Pendientes', c => c.estado === 'abierto'],
  ['contestadas', 'Contestadas', c => c.estado === 'respondido'],
  ['cerradas', 'Cerradas', c => c.estado === 'cerrado'],
  ['todas', 'Todas', () => true],
];
const FILTROS_ERRORES = [
  ['abiertos', 'Abiertos', i => i.estado !== 'resuelta'],
  ['resueltos', 'Resueltos', i => i.estado === 'resuelta'],
  ['todos', 'Todos', () => true],
];

function filtros(tabla, actual, accion) {
  return `<div class="filtros">${tabla.map(([id, nombre]) =>
    `<button class="filtro" data-accion="${accion}" data-filtro="${id}" aria-pressed="${actual === id}">${nombre}</button>`).join('')}</div>`;
}

function vistaConversacion(c) {
  if (!c) return '<p class="nota">Elige una consulta.</p>';
  const programa = `${c.plataforma || '—'} · versión ${c.version || '—'}${c.ruta ? ` · ${c.ruta}` : ''}`;
  const tecnico = Array.isArray(c.tecnico) ? c.tecnico : [];
  return `<h2>${esc(c.asunto || '(sin asunto)')}</h2>
    <dl class="datos">
      <dt>Parque</dt><dd>${esc(c.parque || '—')}</dd>
      <dt>Correo</dt><dd><a href="${esc(enlaceCorreo(c.correo, c.asunto))}">${esc(c.correo)}</a>${c.uid ? '' : ' <span class="pastilla gris">sin cuenta: contesta por correo</span>'}</dd>
      <dt>Programa</dt><dd>${esc(programa)}</dd>
      <dt>Escrita</dt><dd>${esc(fecha(c.creado))}</dd>
    </dl>
    <div class="mensajes">${(c.mensajes ?? []).map(m => `<div class="mensaje${m.de === 'quelmo' ? ' de-quelmo' : ''}">
      <small>${m.de === 'quelmo' ? 'Quelmo Studio' : esc(c.parque || 'Parque')} · ${esc(fecha(m.en))}</small><p>${esc(m.texto)}</p></div>`).join('')}</div>
    ${tecnico.length ? `<details><summary>Errores que tenía el programa al escribir (${tecnico.length})</summary><pre>${tecnico.map(t =>
      esc(`${fecha(t?.en)} · ${t?.mensaje ?? ''}  [${t?.donde ?? ''}]`)).join('\n')}</pre></details>` : ''}
    ${c.uid && c.estado !== 'cerrado' ? `<div class="respuesta"><textarea id="respuesta" maxlength="4000" aria-label="Respuesta" placeholder="Escribe la respuesta: le saldrá en su programa, en Ayuda"></textarea></div>` : ''}
    <div class="botones">
      ${c.uid && c.estado !== 'cerrado' ? `<button class="boton principal" data-accion="responder" data-id="${esc(c.id)}">Responder</button>` : ''}
      ${c.estado === 'cerrado' ? `<button class="boton" data-accion="reabrir" data-id="${esc(c.id)}">Reabrir</button>`
        : `<button class="boton" data-accion="cerrar" data-id="${esc(c.id)}">Cerrar consulta</button>`}
    </div>`;
}

function vistaSoporte() {
  const filtro = FILTROS_SOPORTE.find(f => f[0] === E.filtroSoporte)?.[2] ?? (() => true);
  const lista = conversaciones().filter(filtro);
  const c = conversaciones().find(x => x.id === E.sel);
  return `<h1>Soporte</h1>
    <p class="sub">Lo que escriben los parques desde «Ayuda» en el programa. Lo que contestes aquí les sale en su programa.</p>
    ${filtros(FILTROS_SOPORTE, E.filtroSoporte, 'filtro-soporte')}
    <div class="soporte">
      <section class="lista">${lista.length ? lista.map(filaConsulta).join('') : '<p class="nota">Nada aquí.</p>'}</section>
      <section class="conversacion">${vistaConversacion(c)}</section>
    </div>`;
}

function vistaErrores() {
  const filtro = FILTROS_ERRORES.find(f => f[0] === E.filtroErrores)?.[2] ?? (() => true);
  const lista = grupos().filter(filtro);
  return `<h1>Errores</h1>
    <p class="sub">Los fallos del programa (Windows, Mac, web y móvil) y del servidor. Los iguales se juntan y se cuentan.</p>
    ${filtros(FILTROS_ERRORES, E.filtroErrores, 'filtro-errores')}
    ${lista.length ? `<table><thead><tr><th>Error</th><th>Dónde</th><th>Veces</th><th>Última</th><th>Parques</th><th></th></tr></thead><tbody>
      ${lista.map(i => `<tr data-huella="${esc(i.huella)}">
        <td><b class="mensaje-error">${esc(i.mensaje)}</b><small>${esc(plataformaDe(i))}${i.version ? ` · v${esc(i.version)}` : ''}${i.reabierta ? ' · ha vuelto a pasar' : ''}</small>
          ${i.pila ? `<details><summary>Detalle</summary><pre>${esc(i.pila)}</pre></details>` : ''}</td>
        <td>${esc(i.donde || '—')}${i.ruta ? `<small>${esc(i.ruta)}</small>` : ''}</td>
        <td class="num">${esc(i.veces)}</td>
        <td>${esc(haceCuanto(i.ultima))}<small>desde ${esc(fecha(i.primera))}</small></td>
        <td class="num">${(i.uids ?? []).length}</td>
        <td>${i.estado === 'resuelta' ? `<button class="boton" data-accion="abrir" data-huella="${esc(i.huella)}">Reabrir</button>`
          : `<button class="boton" data-accion="resolver" data-huella="${esc(i.huella)}">Resuelto</button>`}</td>
      </tr>`).join('')}</tbody></table>` : '<p class="nota">Sin errores aquí. 👌</p>'}`;
}

function pastillaCobros(c) {
  if (c?.listo) return '<span class="pastilla bien">Conectado</span>';
  if (c?.conectado) return '<span class="pastilla acento">A medias</span>';
  return '<span class="pastilla gris">—</span>';
}

function vistaParques() {
  const lista = parques();
  return `<h1>Parques</h1>
    <p class="sub">Cada cuenta de parque, cuándo se dio de alta y cuándo la usaron por última vez.</p>
    ${lista.length ? `<table><thead><tr><th>Parque</th><th>Correo</th><th>Alta</th><th>Último uso</th><th>Cobros online</th></tr></thead><tbody>
      ${lista.map(p => `<tr>
        <td><b>${esc(p.nombre || 'Sin nombre')}</b><small>${esc(p.ciudad || '')}${p.ejemplo ? ' · con datos de ejemplo' : ''}</small></td>
        <td>${esc(p.correo)}</td>
        <td>${esc(fecha(p.creado))}</td>
        <td>${esc(haceCuanto(p.activo))}</td>
        <td>${pastillaCobros(p.cobros)}</td>
      </tr>`).join('')}</tbody></table>` : '<p class="nota">Todavía no hay parques.</p>'}`;
}

const VISTAS = { resumen: vistaResumen, soporte: vistaSoporte, errores: vistaErrores, parques: vistaParques };

function pintar() {
  const vista = $('#vista');
  if (E.estado === 'sin-sesion') {
    $('#cabeza').innerHTML = '';
    vista.innerHTML = avisoEntrar();
    return;
  }
  if (E.estado === 'conectando') {
    vista.innerHTML = '<p class="nota">Conectando con el /admin…</p>';
    return;
  }
  pintarCabeza();
  if (E.estado === 'fallo') {
    vista.innerHTML = `<p class="nota">No se ha podido cargar (${esc(E.fallo)}). Vuelve a probar con «Actualizar».</p>`;
  } else {
    // Keep what is being typed in the answer box across a repaint.
    const escrito = $('#respuesta')?.value ?? '';
    vista.innerHTML = VISTAS[E.tab]();
    const caja = $('#respuesta');
    if (caja && escrito) caja.value = escrito;
  }
  avisarSitio();
}

// The unread count for the site's menu: a number only, to the site's own origins.
function avisarSitio() {
  if (window.parent === window) return;
  for (const o of E.origenes) window.parent.postMessage({ tipo: 'qe-creador-avisos', n: sinLeer() }, o);
}

// ---- actions

async function accion(boton, nombre, campos) {
  boton.disabled = true;
  try {
    await llamar(nombre, campos);
    // The answer went: the box must not be refilled by the repaint that keeps typed text.
    if (nombre === 'responder' && $('#respuesta')) $('#respuesta').value = '';
    await cargar();
  } catch (e) {
    window.alert(`No se ha podido: ${e?.message ?? e}`);
    boton.disabled = false;
  }
}

function alPulsar(ev) {
  const b = ev.target.closest('[data-accion]');
  if (!b) return;
  const { accion: a, id, huella } = b.dataset;
  if (a === 'tab') {
    E.tab = b.dataset.tab;
    pintar();
  } else if (a === 'actualizar') {
    cargar();
  } else if (a === 'filtro-soporte') {
    E.filtroSoporte = b.dataset.filtro;
    pintar();
  } else if (a === 'filtro-errores') {
    E.filtroErrores = b.dataset.filtro;
    pintar();
  } else if (a === 'consulta') {
    E.sel = id;
    E.tab = 'soporte';
    const c = conversaciones().find(x => x.id === id);
    if (c?.noLeidoQuelmo) {
      // Read at once on screen; the call may fail, the dot stays gone until the next load.
      c.noLeidoQuelmo = false;
      llamar('leido', { id }).catch(() => {});
    }
    pintar();
  } else if (a === 'responder') {
    const texto = $('#respuesta')?.value.trim() ?? '';
    if (!texto) return;
    accion(b, 'responder', { id, texto });
  } else if (a === 'cerrar' || a === 'reabrir') {
    accion(b, a, { id });
  } else if (a === 'resolver' || a === 'abrir') {
    accion(b, a, { huella });
  }
}

// ---- start

async function empezar() {
  document.addEventListener('click', alPulsar);
  try {
    const o = await pedir({ accion: 'origenes' });
    if (Array.isArray(o.admin) && o.admin.length) {
      E.origenes = o.admin.filter(x => typeof x === 'string');
      E.admin = `${E.origenes[0]}/admin/`;
    }
    const q = new URLSearchParams(location.search);
    if (o.desarrollo === true && q.has('emu') && q.get('token')) {
      E.emu = true;
      E.token = q.get('token');
      E.tokenEn = Date.now();
    }
  } catch {
    // The server's own origin stays the only one believed.
  }
  window.addEventListener('message', alMensaje);
  if (E.token) {
    cargar();
  } else {
    pedirToken();
  }
  setInterval(pedirToken, PIDE_CADA_MS);
  setTimeout(() => {
    if (!E.token) {
      E.estado = 'sin-sesion';
      pintar();
    }
  }, ESPERA_TOKEN_MS);
  setInterval(() => {
    if (document.visibilityState === 'visible' && E.token && !escribiendo()) cargar();
  }, RECARGA_MS);
}

empezar();
