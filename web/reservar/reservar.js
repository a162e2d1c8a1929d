// The public booking page: a family chooses the children, a day with a free slot, the slot, the
// package, writes the names and contacts, and books; when the park takes the deposit online the
// server gives the address of its payment page, and the family comes back here with `hecha` or
// `sinpagar`. The page is a function of the state `S`, painted whole (what arrives by itself, the
// rules or the free days, waits for a press under way: pulsar.js); one delegated listener reads
// `data-accion`. Everything a family or a park typed goes in through `esc`.
//
// The first screen needs only the server's answer (free days come from the server, which runs the
// same booking rules): the rule core (WebAssembly, for prices and package groups) loads beside it
// and the packages fill in when it arrives, so a slow phone connection sees the page at once.
import { trasPulsar } from '../js/pulsar.js';

const TITULO = 'Reserva tu fiesta';
const NO_SE_HA_PODIDO = 'No se ha podido. Inténtalo de nuevo.';
const DEMASIADOS = 'Demasiados intentos. Espera un minuto.';
const SIN_PAGAR = 'No se terminó el pago de la señal. Puedes volver a intentarlo: tu hora sigue guardada unos minutos.';
const CERRADO = 'Este parque no tiene las reservas por internet abiertas ahora mismo.';
const ALTURA = 'quelmo-reservas-altura';
const MESES = ['enero', 'febrero', 'marzo', 'abril', 'mayo', 'junio', 'julio', 'agosto', 'septiembre', 'octubre',
  'noviembre', 'diciembre'];
const COLORES_CONFETI = ['#ffc76b', '#7fd6ea', '#cfc4ff'];

const consulta = new URLSearchParams(location.search);
const S = {
  p: (consulta.get('p') || '').trim(),
  datos: null,
  ninos: 12,
  dia: null,
  inicio: null,
  paquete: null,
  mes: 0,
  cumpleaneros: [{ nombre: '', edad: '' }],
  tutor: '', tel: '', email: '', alergias: '', notas: '',
  enviando: false,
  error: '',
  vista: 'cargando',  // 'pasos', 'error', 'hecha', 'pagar'
  mensaje: '',
  hecha: null,
  pago: null,
};
const ejemplo = S.p === 'ejemplo';
let R = null;  // the rules (reservas.js, fiestas.js) once the core has loaded
let E = null;  // the example park's parties and rooms, to work its free slots out here

const app = document.getElementById('app');
const esc = t => String(t ?? '').replace(/[&<>"']/g, c => ({ '&': '&amp;', '<': '&lt;', '>': '&gt;', '"': '&quot;', "'": '&#39;' })[c]);
const enMarco = (() => { try { return window.self !== window.top; } catch { return true; } })();
const sinMovimiento = () => matchMedia('(prefers-reduced-motion: reduce)').matches;

// ---- money and days ------------------------------------------------------------------------

function euros(c) {
  const n = Math.round(Number(c) || 0);
  const enteros = Math.trunc(Math.abs(n) / 100).toLocaleString('es-ES');
  const cent = Math.abs(n) % 100;
  return `${n < 0 ? '-' : ''}${enteros}${cent ? ',' + String(cent).padStart(2, '0') : ''} €`;
}

const fechaUTC = dia => { const [a, m, d] = dia.split('-').map(Number); return new Date(Date.UTC(a, m - 1, d)); };
const FECHA_LARGA = new Intl.DateTimeFormat('es-ES', { weekday: 'long', day: 'numeric', month: 'long', timeZone: 'UTC' });
const fechaLarga = dia => FECHA_LARGA.format(fechaUTC(dia));
const dos = n => String(n).padStart(2, '0');

// ---- the server's functions ----------------------------------------------------------------

// The functions live on the server that serves this page (with `emu`, the local one: the same).
async function llamar(nombre, data) {
  let r;
  try {
    r = await fetch(`/fn/${nombre}`, {
      method: 'POST', headers: { 'content-type': 'application/json' }, body: JSON.stringify({ data }),
    });
  } catch { throw new Error(NO_SE_HA_PODIDO); }
  const j = await r.json().catch(() => null);
  if (r.ok && j && 'result' in j) return j.result;
  const clave = j?.error?.message;
  const textos = R?.ERRORES_RESERVA ?? ERRORES_CONOCIDOS;
  if (clave === 'demasiados') throw new Error(DEMASIADOS);
  throw new Error(textos[clave] ?? NO_SE_HA_PODIDO);
}
// The keys the server may answer before the rules have loaded (the texts are the core's).
const ERRORES_CONOCIDOS = { cerrado: CERRADO, no_existe: 'No encontramos este parque.' };

// ---- idempotency key -----------------------------------------------------------------------

const CLAVE = `qs-clave-${S.p}`;
function nuevaClave() {
  if (crypto.randomUUID) return crypto.randomUUID().replaceAll('-', '');
  return String(Math.floor(Math.random() * 1e9)) + Date.now();
}
// The same key for this booking while the tab lives, whatever reloads or double presses.
function clave() {
  try {
    let k = sessionStorage.getItem(CLAVE);
    if (!k) { k = nuevaClave(); sessionStorage.setItem(CLAVE, k); }
    return k;
  } catch {
    return String(Date.now()) + String(Math.floor(Math.random() * 1e8)).padStart(8, '0');
  }
}
function olvidarClave() { try { sessionStorage.removeItem(CLAVE); } catch { /* nothing kept */ } }

// ---- the rules -----------------------------------------------------------------------------

// Asked for once the first screen is up (the core is the page's largest download and would
// share the slow connection with the park's data), at once for the example, which needs it.
let cargaReglas = null;
function reglas() {
  cargaReglas ??= Promise.all([import('../js/reservas.js'), import('../js/fiestas.js')])
    .then(([reservas, fiestas]) => {
      R = { ...reservas, ...fiestas };
      if (S.vista === 'pasos') { elegirPaquete(); trasPulsar(pintar); }
      return R;
    });
  return cargaReglas;
}

function total() {
  if (!R || !S.paquete) return 0;
  return R.precioFiesta({ ninos: S.ninos, semi: 0 }, R.paqueteDe(S.datos.paquetes, S.paquete));
}
function senal(t) {
  if (!S.datos.pagoOnline) return 0;
  const s = Number(S.datos.web?.senal) || 0;
  return t > 0 ? Math.min(s, t) : s;
}
const telBien = () => (S.tel.match(/\d/g) || []).length >= 9;
const datosBien = () => S.cumpleaneros.some(c => c.nombre.trim()) && S.tutor.trim() !== '' && telBien();
const puedeReservar = () => !!(S.dia && S.inicio && S.paquete && datosBien() && !S.enviando && R);

// ---- painting ------------------------------------------------------------------------------

function pasoCab(n, titulo, hecho) {
  return `<h2><span class="num${hecho ? ' hecho' : ''}" aria-hidden="true">${hecho ? '✓' : n}</span>${titulo}</h2>`;
}

function calendario() {
  const d = S.datos;
  const [a0, m0] = d.desde.split('-').map(Number);
  const [a1, m1] = d.hasta.split('-').map(Number);
  const base = new Date(Date.UTC(a0, m0 - 1 + S.mes, 1));
  const anio = base.getUTCFullYear(), mes = base.getUTCMonth();
  const ultimo = (anio - a1) * 12 + mes - (m1 - 1) >= 0;
  const diasMes = new Date(Date.UTC(anio, mes + 1, 0)).getUTCDate();
  const blancos = (base.getUTCDay() + 6) % 7;
  const celdas = ['L', 'M', 'X', 'J', 'V', 'S', 'D'].map(x => `<span class="cab" aria-hidden="true">${x}</span>`);
  for (let i = 0; i < blancos; i++) celdas.push('<span></span>');
  for (let n = 1; n <= diasMes; n++) {
    const dia = `${anio}-${dos(mes + 1)}-${dos(n)}`;
    const libre = (d.libres?.[dia] ?? []).length > 0;
    const elegido = dia === S.dia;
    celdas.push(libre
      ? `<button type="button" class="dia libre${elegido ? ' elegido' : ''}" data-accion="dia" data-dia="${dia}" aria-pressed="${elegido}" aria-label="${esc(fechaLarga(dia))}">${n}</button>`
      : `<span class="dia" aria-label="${esc(fechaLarga(dia))}, completo">${n}</span>`);
  }
  const titulo = `${MESES[mes][0].toUpperCase()}${MESES[mes].slice(1)} ${anio}`;
  return `<div class="mes"><button type="button" class="flecha" data-accion="mes" data-d="-1" aria-label="Mes anterior"${S.mes <= 0 ? ' disabled' : ''}>←</button>
<strong>${titulo}</strong>
<button type="button" class="flecha" data-accion="mes" data-d="1" aria-label="Mes siguiente"${ultimo ? ' disabled' : ''}>→</button></div>
<div class="dias">${celdas.join('')}</div>`;
}

function horas() {
  if (!S.dia) return '<p class="nota">Primero elige el día</p>';
  const libres = S.datos.libres?.[S.dia] ?? [];
  const botones = (S.datos.web?.franjas ?? []).filter(([i]) => libres.includes(i)).map(([i, f]) =>
    `<button type="button" class="opcion${i === S.inicio ? ' elegida' : ''}" data-accion="hora" data-inicio="${esc(i)}" aria-pressed="${i === S.inicio}"><strong>${esc(i)}</strong><small>hasta ${esc(f)}</small></button>`);
  return `<div class="opciones">${botones.join('')}</div>`;
}

function resumenPaquete(q) {
  if (q.incluye) return esc(q.incluye);
  const partes = [];
  if (q.fijo) partes.push(euros(q.fijo));
  if (q.precio) partes.push(`${euros(q.precio)}/niño`);
  let t = partes.join(' + ');
  if (q.minimo) t += `${t ? ' · ' : ''}mínimo ${esc(q.minimo)} niños`;
  return t;
}

function tarifas() {
  if (!R) return '<p class="nota">Calculando precios…</p>';
  const botones = (S.datos.paquetes ?? []).map(q => {
    const cabe = !q.grupo || R.cabe(q, S.ninos);
    const elegida = q.id === S.paquete;
    let nota = resumenPaquete(q);
    if (!cabe) nota = q.desde ? `Desde ${esc(q.desde)} niños` : `Hasta ${esc(q.hasta)} niños`;
    else if (elegida && q.grupo) nota = 'La que toca por el número de niños';
    const precio = R.precioFiesta({ ninos: S.ninos, semi: 0 }, q);
    return `<button type="button" class="opcion tarifa${elegida ? ' elegida' : ''}" data-accion="tarifa" data-id="${esc(q.id)}" aria-pressed="${elegida}"${cabe ? '' : ' disabled'}><strong>${esc(q.nombre)}</strong><span class="precio">${euros(precio)}</span><small>${nota}</small></button>`;
  });
  return `<div class="opciones tarifas">${botones.join('')}</div>`;
}

function datosFamilia() {
  const ninos = S.cumpleaneros.map((c, i) => `<div class="fila nino">
<label>${i === 0 ? '¿Quién cumple años?' : 'Otro cumpleañero'}<input data-campo="nombre" data-i="${i}" value="${esc(c.nombre)}" placeholder="Nombre" autocomplete="off" maxlength="40"></label>
<label>Cumple<input data-campo="edad" data-i="${i}" value="${esc(c.edad)}" placeholder="años" inputmode="numeric" maxlength="2"></label></div>`).join('');
  return `<div class="campos">${ninos}
${S.cumpleaneros.length < 4 ? '<button type="button" class="enlace" data-accion="otro-nino">+ Celebran dos o más</button>' : ''}
<label>Tu nombre<input data-campo="tutor" value="${esc(S.tutor)}" autocomplete="name" maxlength="60"></label>
<div class="fila"><label>Móvil<input data-campo="tel" value="${esc(S.tel)}" type="tel" autocomplete="tel" maxlength="20"></label>
<label>Correo<input data-campo="email" value="${esc(S.email)}" type="email" autocomplete="email" maxlength="120"></label></div>
<label>Alergias<input data-campo="alergias" value="${esc(S.alergias)}" placeholder="Ninguna" maxlength="200"></label>
<label>Algo más<textarea data-campo="notas" maxlength="400">${esc(S.notas)}</textarea></label>
${S.error ? `<p class="error" role="alert">${esc(S.error)}</p>` : ''}</div>`;
}

function barra() {
  const elegido = S.dia && S.inicio && S.paquete;
  const t = total();
  const s = senal(t);
  const linea = elegido ? `Total ${euros(t)}${s ? ' · señal hoy' : ''}` : 'Elige día y hora';
  const texto = S.enviando ? 'Un momento…' : s ? 'Reservar y pagar' : 'Reservar';
  return `<div class="barra"><div><div class="total"><small id="linea-total">${linea}</small><strong>${elegido ? euros(s || t) : ''}</strong></div>
<button type="button" class="boton" id="reservar" data-accion="reservar"${puedeReservar() ? '' : ' disabled'}>${texto}</button></div></div>`;
}

function pasos() {
  const d = S.datos;
  const paso = (n, titulo, hecho, activo, cuerpo, extra = '') => `<section class="paso${activo ? '' : ' apagado'}"${activo ? '' : ' inert'} aria-label="Paso ${n}">${pasoCab(n, titulo + extra, hecho)}${cuerpo}</section>`;
  return `<header class="cabeza"><p class="ciudad">${esc(d.ciudad || 'Cumpleaños')}</p>
<h1>Reserva tu fiesta en ${esc(d.nombre)}</h1>
${ejemplo ? '<p class="ejemplo">Página de ejemplo: la reserva no se guarda.</p>' : ''}</header>
${paso(1, '¿Cuántos niños vienen?', true, true, `<div class="contador">
<button type="button" class="redondo" data-accion="ninos" data-d="-1" aria-label="Uno menos">−</button>
<output aria-live="polite">${S.ninos}</output>
<button type="button" class="redondo" data-accion="ninos" data-d="1" aria-label="Uno más">+</button></div>
<p class="nota">Podrás cambiarlo después con el parque</p>`)}
${paso(2, 'Elige el día', !!S.dia, true, calendario())}
${paso(3, 'La hora', !!S.inicio, !!S.dia, horas(), S.dia ? ` · ${esc(fechaLarga(S.dia))}` : '')}
${paso(4, 'La tarifa', !!(S.paquete && S.inicio), !!S.inicio, tarifas())}
${paso(5, 'Vuestros datos', datosBien(), !!(S.dia && S.inicio && S.paquete), datosFamilia())}
${barra()}`;
}

function vistaHecha() {
  const h = S.hecha;
  const quien = h.nombres ? `La fiesta de ${esc(h.nombres)}` : 'Vuestra fiesta';
  return `<section class="vista"><div class="check" aria-hidden="true"><svg viewBox="0 0 24 24"><path d="M5 12.5l4.5 4.5L19 7.5" stroke-linecap="round" stroke-linejoin="round"/></svg></div>
<h1>¡Fiesta reservada!</h1>
<div class="numero">${esc(h.numero)}</div>
<p>${quien}, ${esc(fechaLarga(h.dia))} a las ${esc(h.inicio)}.</p>
<p>${h.pagada ? 'Señal pagada. ' : ''}Guarda este número: el parque te escribirá para los últimos detalles.</p></section>`;
}

function vistaPagar() {
  return `<section class="vista"><h1>Hora guardada</h1><div class="numero">${esc(S.pago.numero)}</div>
<p>Último paso: paga la señal de ${euros(S.pago.senal)} y la fiesta queda confirmada.</p>
<a class="boton" id="pagar" href="${esc(S.pago.url)}" target="_top">Pagar la señal</a></section>`;
}

function pintar() {
  // The focused field gets its focus back, with the cursor at the end of its text.
  const foco = document.activeElement;
  const campo = foco?.dataset?.campo ? [foco.dataset.campo, foco.dataset.i ?? ''] : null;
  if (S.vista === 'pasos') app.innerHTML = pasos();
  else if (S.vista === 'hecha') app.innerHTML = vistaHecha();
  else if (S.vista === 'pagar') app.innerHTML = vistaPagar();
  else if (S.vista === 'error') app.innerHTML = `<section class="vista"><h1>Vaya</h1><p>${esc(S.mensaje)}</p></section>`;
  if (campo) {
    const otra = app.querySelector(`[data-campo="${campo[0]}"]${campo[1] !== '' ? `[data-i="${campo[1]}"]` : ''}`);
    if (otra) { otra.focus(); const n = otra.value.length; try { otra.setSelectionRange(n, n); } catch { /* not a text field */ } }
  }
  altura();
}

// Inside another site's frame, the site learns the page's height on the next display frame.
function altura() {
  if (!enMarco) return;
  requestAnimationFrame(() => {
    window.parent.postMessage({ tipo: ALTURA, alto: document.documentElement.scrollHeight }, '*');
  });
}

// Relative luminance of an "#rrggbb" colour, as contrast ratios are worked out.
function luminancia(hex) {
  const [r, g, b] = [1, 3, 5].map(i => {
    const v = parseInt(hex.slice(i, i + 2), 16) / 255;
    return v <= 0.03928 ? v / 12.92 : ((v + 0.055) / 1.055) ** 2.4;
  });
  return 0.2126 * r + 0.7152 * g + 0.0722 * b;
}

// The park's colour darkened, keeping its hue, until white text on it and it as text on the
// page's light background read at 4.5:1 at least (5:1 against white); a dark colour stays as is.
function fuerte(hex) {
  let [r, g, b] = [1, 3, 5].map(i => parseInt(hex.slice(i, i + 2), 16));
  let c = hex;
  while (1.05 / (luminancia(c) + 0.05) < 5) {
    [r, g, b] = [r, g, b].map(v => Math.floor(v * 0.94));
    c = `#${[r, g, b].map(v => v.toString(16).padStart(2, '0')).join('')}`;
  }
  return c;
}

function color(c) {
  const bien = /^#[0-9a-fA-F]{6}$/.test(c ?? '') ? c : '#ff5b3d';
  document.documentElement.style.setProperty('--c', bien);
  document.documentElement.style.setProperty('--c-fuerte', fuerte(bien));
  document.documentElement.style.setProperty('--f', `${bien}1f`);
}

function mostrarError(texto) { S.vista = 'error'; S.mensaje = texto; pintar(); }

function confeti() {
  if (sinMovimiento()) return;
  const colores = [getComputedStyle(document.documentElement).getPropertyValue('--c').trim(), ...COLORES_CONFETI];
  const piezas = [];
  for (let i = 0; i < 36; i++) {
    const p = document.createElement('span');
    p.className = 'confeti';
    p.style.left = `${Math.random() * 100}vw`;
    p.style.background = colores[i % colores.length];
    p.style.animationDelay = `${Math.random() * 0.8}s`;
    document.body.append(p);
    piezas.push(p);
  }
  setTimeout(() => piezas.forEach(p => p.remove()), 3800);
}

function hecha(h) {
  olvidarClave();
  S.vista = 'hecha';
  S.hecha = h;
  pintar();
  confeti();
}

// ---- loading -------------------------------------------------------------------------------

async function datosEjemplo() {
  const [{ crearDatos }, r] = await Promise.all([import('../js/datos.js'), reglas()]);
  const x = crearDatos();
  E = { fiestas: x.fiestas, salas: x.salas };
  const hoy = r.hoyLocal();
  const web = r.WEB_POR_DEFECTO;
  const desde = r.diaMas(hoy, web.antelacion), hasta = r.diaMas(hoy, web.hasta);
  return {
    nombre: x.parque.nombre, ciudad: x.parque.ciudad, color: '#ff5b3d', abierto: true, web, paquetes: x.paquetes,
    desde, hasta, libres: r.huecos(E.fiestas, E.salas, web.franjas, desde, hasta, S.ninos), pagoOnline: true,
  };
}

function elegirPaquete() {
  const lista = S.datos?.paquetes ?? [];
  if (R && !S.paquete && lista.length) S.paquete = R.tarifaPara(lista, lista[0].id, S.ninos);
}

async function abrir() {
  if (!S.p) return mostrarError('Falta el parque en el enlace.');
  const vuelta = consulta.get('hecha') || consulta.get('sinpagar');
  if (vuelta && !ejemplo) {
    try {
      const e = await llamar('webEstado', { p: S.p, id: vuelta });
      if (consulta.get('hecha')) {
        await cargar(true);
        return hecha({ numero: e.numero, dia: e.dia, inicio: e.inicio, nombres: e.cumple, pagada: !!e.pagada });
      }
      S.error = SIN_PAGAR;
    } catch { /* load as usual */ }
  }
  await cargar(false);
}

async function cargar(soloDatos) {
  try {
    S.datos = ejemplo ? await datosEjemplo() : await llamar('webDatos', { p: S.p, ninos: S.ninos });
  } catch (e) {
    if (!soloDatos) mostrarError(e.message || NO_SE_HA_PODIDO);
    return;
  }
  color(S.datos.color);
  document.title = `${TITULO} · ${S.datos.nombre}`;
  if (soloDatos) return;
  if (!S.datos.abierto) return mostrarError(CERRADO);
  S.vista = 'pasos';
  elegirPaquete();
  pintar();
  // For the benchmark of the first screen: the frame that shows the steps.
  requestAnimationFrame(() => performance.mark('reservar-primera-pantalla'));
  reglas().catch(() => { S.error = NO_SE_HA_PODIDO; trasPulsar(pintar); });
}

// ---- interactions --------------------------------------------------------------------------

let espera = null;
function refrescarLibres() {
  clearTimeout(espera);
  espera = setTimeout(async () => {
    const ninos = S.ninos;
    try {
      const libres = ejemplo
        ? R.huecos(E.fiestas, E.salas, S.datos.web.franjas, S.datos.desde, S.datos.hasta, ninos)
        : (await llamar('webDatos', { p: S.p, ninos })).libres;
      if (ninos !== S.ninos || !libres) return;
      S.datos.libres = libres;
      if (S.dia && S.inicio && !(libres[S.dia] ?? []).includes(S.inicio)) S.inicio = null;
      if (S.vista === 'pasos') trasPulsar(pintar);
    } catch { /* the free days shown stay */ }
  }, 450);
}

const ACCIONES = {
  ninos(b) {
    const n = Math.min(60, Math.max(1, S.ninos + Number(b.dataset.d)));
    if (n === S.ninos) return;
    S.ninos = n;
    if (R && S.paquete) S.paquete = R.tarifaPara(S.datos.paquetes, S.paquete, n);
    pintar();
    refrescarLibres();
  },
  mes(b) { S.mes = Math.max(0, S.mes + Number(b.dataset.d)); pintar(); },
  dia(b) {
    S.dia = b.dataset.dia;
    const libres = S.datos.libres?.[S.dia] ?? [];
    if (!libres.includes(S.inicio)) S.inicio = libres[0] ?? null;
    pintar();
  },
  hora(b) { S.inicio = b.dataset.inicio; pintar(); },
  tarifa(b) { S.paquete = b.dataset.id; pintar(); },
  'otro-nino'() { if (S.cumpleaneros.length < 4) S.cumpleaneros.push({ nombre: '', edad: '' }); pintar(); },
  reservar() { reservar(); },
};

async function reservar() {
  if (!puedeReservar()) return;
  S.enviando = true;
  S.error = '';
  pintar();
  const nombres = S.cumpleaneros.filter(c => c.nombre.trim());
  if (ejemplo) {
    const k = clave();
    await new Promise(r => setTimeout(r, 700));
    S.enviando = false;
    return hecha({ numero: R.numeroReserva(`w${k}`, S.dia), dia: S.dia, inicio: S.inicio,
      nombres: nombres.map(c => c.nombre.trim()).join(' y '), pagada: true });
  }
  try {
    const r = await llamar('webReservar', {
      p: S.p, clave: clave(), cumpleaneros: nombres, dia: S.dia, inicio: S.inicio, ninos: S.ninos,
      paquete: S.paquete, tutor: S.tutor, tel: S.tel, email: S.email, alergias: S.alergias, notas: S.notas,
    });
    S.enviando = false;
    const pago = direccionPago(r.pago);
    if (pago) {
      if (!enMarco) { location.assign(pago); return; }
      S.vista = 'pagar';
      S.pago = { url: pago, numero: r.numero, senal: r.senal };
      return pintar();
    }
    hecha({ numero: r.numero, dia: S.dia, inicio: S.inicio, nombres: nombres.map(c => c.nombre.trim()).join(' y '), pagada: false });
  } catch (e) {
    S.enviando = false;
    S.error = e.message || NO_SE_HA_PODIDO;
    pintar();
  }
}

// Only a payment page of this server's own checkout or of Stripe's: an answer can't send the
// family anywhere else.
function direccionPago(url) {
  if (!url) return null;
  try {
    const u = new URL(url, location.href);
    if (u.origin === location.origin || (u.protocol === 'https:' && u.hostname === 'checkout.stripe.com')) return u.href;
  } catch { /* not an address */ }
  return null;
}

app.addEventListener('click', e => {
  const b = e.target.closest('[data-accion]');
  if (!b || b.disabled || !app.contains(b)) return;
  ACCIONES[b.dataset.accion]?.(b);
});

app.addEventListener('input', e => {
  const c = e.target.dataset?.campo;
  if (!c) return;
  if (c === 'nombre' || c === 'edad') S.cumpleaneros[Number(e.target.dataset.i)][c] = e.target.value;
  else S[c] = e.target.value;
  // Typing only refreshes the button: a repaint would fight the caret.
  const b = document.getElementById('reservar');
  if (b) b.disabled = !puedeReservar();
});

addEventListener('resize', altura);
abrir();
