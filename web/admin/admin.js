// The maker's administration site: signs the maker in through the ordinary sign-in, trades that
// session for a short-lived portal token (only a maker account gets one), shows the creator
// portal in a frame and lends it the token when it asks. The token goes only to the portal's own
// origin, and only the portal's window is listened to. Nothing is kept on the device.

const PORTAL = new URL('/creador/', location.href);
const RENOVAR_MS = 50 * 60 * 1000;  // portal tokens live an hour: a new one well before

const S = { sesion: '', token: '', tokenEn: 0, tema: 'light', renovar: 0 };
const $ = sel => document.querySelector(sel);

const TEXTOS = {
  no_creador: 'Esta cuenta no es de creador. Entra con la cuenta de Quelmo Studio.',
  sin_sesion: 'La sesión ha caducado. Vuelve a entrar.',
  red: 'No se ha podido conectar con el servidor. Mira la conexión y vuelve a probar.',
};

async function post(ruta, cuerpo, token) {
  let r;
  try {
    r = await fetch(ruta, {
      method: 'POST',
      headers: { 'content-type': 'application/json', ...(token ? { authorization: `Bearer ${token}` } : {}) },
      body: JSON.stringify(cuerpo),
      cache: 'no-store',
    });
  } catch {
    throw new Error(TEXTOS.red);
  }
  let j = {};
  try { j = await r.json(); } catch { j = {}; }
  if (!r.ok) {
    const e = j?.error ?? {};
    // /auth answers a Spanish text; functions a key.
    const clave = e.message ?? e.codigo ?? '';
    throw Object.assign(new Error(e.mensaje ?? TEXTOS[clave] ?? TEXTOS.red), { clave });
  }
  return j;
}

async function tokenNuevo() {
  const j = await post('/fn/creador', { data: { accion: 'token' } }, S.sesion);
  S.token = j.result.token;
  S.tokenEn = Date.now();
}

function darToken() {
  const portal = $('#portal').contentWindow;
  if (!portal || !S.token) return;
  portal.postMessage({ tipo: 'qe-creador-token', token: S.token, tema: S.tema }, PORTAL.origin);
}

async function renovar() {
  try {
    await tokenNuevo();
    darToken();
  } catch (e) {
    if (e.clave === 'sin_sesion' || e.clave === 'no_creador') salir(TEXTOS[e.clave]);
  }
}

function alMensaje(e) {
  if (e.origin !== PORTAL.origin || e.source !== $('#portal').contentWindow) return;
  const m = e.data;
  if (!m || typeof m !== 'object') return;
  if (m.tipo === 'qe-creador-pide') {
    if (Date.now() - S.tokenEn > RENOVAR_MS) renovar();
    else darToken();
  } else if (m.tipo === 'qe-creador-avisos') {
    const n = Number(m.n);
    const insignia = $('#avisos');
    insignia.hidden = !(Number.isInteger(n) && n > 0);
    insignia.textContent = insignia.hidden ? '' : String(n);
  }
}

async function entrar(ev) {
  ev.preventDefault();
  const f = $('#formulario');
  const boton = f.querySelector('button[type="submit"]');
  const mensaje = $('#mensaje');
  mensaje.textContent = '';
  boton.disabled = true;
  try {
    const cuenta = await post('/auth/entrar', { correo: f.correo.value.trim(), clave: f.clave.value });
    S.sesion = cuenta.token;
    try {
      await tokenNuevo();
    } catch (e) {
      // Not a maker: the session just opened is closed again.
      post('/auth/salir', {}, S.sesion).catch(() => {});
      S.sesion = '';
      throw e;
    }
    f.clave.value = '';
    $('#quien').textContent = cuenta.correo;
    $('#entrar').hidden = true;
    $('#panel').hidden = false;
    $('#portal').src = PORTAL.href;
    S.renovar = setInterval(renovar, RENOVAR_MS);
  } catch (e) {
    mensaje.textContent = e.message;
  } finally {
    boton.disabled = false;
  }
}

function salir(texto = '') {
  if (S.sesion) post('/auth/salir', {}, S.sesion).catch(() => {});
  clearInterval(S.renovar);
  Object.assign(S, { sesion: '', token: '', tokenEn: 0 });
  $('#portal').removeAttribute('src');
  $('#avisos').hidden = true;
  $('#panel').hidden = true;
  $('#entrar').hidden = false;
  $('#mensaje').textContent = texto;
}

function cambiarTema() {
  S.tema = S.tema === 'dark' ? 'light' : 'dark';
  document.documentElement.dataset.tema = S.tema === 'dark' ? 'oscuro' : 'claro';
  $('#tema').textContent = S.tema === 'dark' ? 'Tema claro' : 'Tema oscuro';
  darToken();
}

window.addEventListener('message', alMensaje);
$('#formulario').addEventListener('submit', entrar);
$('#salir').addEventListener('click', () => salir());
$('#tema').addEventListener('click', cambiarTema);
