// Page for setting a new password from the reset link. The link carries its single-use code in
// the fragment (#...), which browsers never send to servers or put in Referer headers; it is read
// once and wiped from the address bar.
const codigo = decodeURIComponent(location.hash.slice(1));
if (codigo) history.replaceState(null, '', location.pathname);

const TEXTOS = {
  'auth/expired-action-code': 'El enlace ha caducado. Pide otro desde «¿Has olvidado la contraseña?».',
  'auth/invalid-action-code': 'Este enlace ya no vale (solo se puede usar una vez). Pide otro desde «¿Has olvidado la contraseña?».',
  'auth/weak-password': 'La contraseña tiene que tener al menos 6 caracteres.',
  'auth/missing-password': 'Falta la contraseña.',
};

function decir(texto, bien = false) {
  const m = document.getElementById('mensaje');
  m.textContent = texto;
  m.classList.toggle('bien', bien);
}

function empezar() {
  const form = document.getElementById('form');
  if (!codigo) {
    form.hidden = true;
    decir('Falta el código del enlace. Abre el enlace del correo tal como llegó.');
    return;
  }
  form.addEventListener('submit', async (ev) => {
    ev.preventDefault();
    const clave = document.getElementById('clave').value;
    const repetida = document.getElementById('repetida').value;
    if ([...clave].length < 6) return decir(TEXTOS['auth/weak-password']);
    if (clave !== repetida) return decir('Las dos contraseñas no coinciden.');
    const boton = document.getElementById('guardar');
    boton.disabled = true;
    decir('');
    try {
      const r = await fetch('/auth/nueva-clave', {
        method: 'POST',
        headers: { 'content-type': 'application/json' },
        body: JSON.stringify({ codigo, clave }),
      });
      const j = await r.json().catch(() => ({}));
      if (r.ok) {
        form.hidden = true;
        decir('Listo: ya puedes entrar en Quelmo Saltimbo con la contraseña nueva.', true);
        return;
      }
      const c = j.error && j.error.codigo;
      decir(TEXTOS[c] || (j.error && j.error.mensaje) || 'No se ha podido. Vuelve a intentarlo.');
    } catch {
      decir('No se ha podido conectar con el servidor. Mira la conexión y vuelve a probar.');
    } finally {
      boton.disabled = false;
    }
  });
}

empezar();
