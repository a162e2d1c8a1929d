// The built-in test checkout: a payment link of a park whose server has no real payment provider
// set. It shows the park, the concept and the amount, and pays or cancels; no money moves, as
// the page says before anything else. The link carries its token in the fragment (#...), which
// browsers never send to servers or put in Referer headers. Every text from the server goes in
// as text, never as markup.
const enlace = decodeURIComponent(location.hash.slice(1));

const SIN_CONEXION = 'No se ha podido conectar con el servidor. Mira la conexión y vuelve a probar.';
const POR_ESTADO = {
  pagado: 'Este enlace ya está pagado.',
  caducado: 'Este enlace ya no vale: el parque ha mandado otro más nuevo.',
  'sin-fiesta': 'Esa fiesta ya no existe.',
};

const $ = id => document.getElementById(id);

function decir(texto, neutro = false) {
  $('mensaje').textContent = texto;
  $('mensaje').classList.toggle('neutro', neutro);
}

function euros(centimos) {
  return new Intl.NumberFormat('es-ES', { style: 'currency', currency: 'EUR' }).format(centimos / 100);
}

async function llamar(ruta) {
  const r = await fetch(ruta, {
    method: 'POST',
    headers: { 'content-type': 'application/json' },
    body: JSON.stringify({ enlace }),
  });
  const j = await r.json().catch(() => ({}));
  return { ok: r.ok, estado: r.status, j };
}

// Only ever to an address of this same server (the server gives its return page).
function irA(direccion) {
  const url = new URL(direccion, location.href);
  if (url.protocol === 'https:' || url.protocol === 'http:') location.assign(url.href);
}

async function pagar() {
  $('pagar').disabled = true;
  $('cancelar').disabled = true;
  decir('Pagando…', true);
  try {
    const { ok, estado, j } = await llamar('/cobros/prueba/pagar');
    if (ok && typeof j.vuelta === 'string') {
      decir('Pagado. Volviendo…', true);
      irA(j.vuelta);
      return;
    }
    decir((j.error && j.error.mensaje) || 'No se ha podido. Vuelve a intentarlo.');
    // Paid, superseded or gone: there is nothing left to pay here.
    if (estado === 404 || estado === 409) $('botones').hidden = true;
  } catch {
    decir(SIN_CONEXION);
  }
  $('pagar').disabled = false;
  $('cancelar').disabled = false;
}

async function empezar() {
  if (!enlace) return decir('Falta el código del enlace. Abre el enlace tal como te llegó.');
  let respuesta;
  try {
    respuesta = await llamar('/cobros/prueba/ver');
  } catch {
    return decir(SIN_CONEXION);
  }
  const { ok, j } = respuesta;
  if (!ok) return decir((j.error && j.error.mensaje) || 'No se ha podido. Vuelve a intentarlo.');
  $('parque').textContent = j.parque ? `Pagar a ${j.parque}` : '';
  $('concepto').textContent = j.concepto || 'Pago de la fiesta';
  $('importe').textContent = euros(Number(j.importe) || 0);
  $('datos').hidden = false;
  if (j.estado !== 'abierto') return decir(POR_ESTADO[j.estado] || 'Este enlace ya no se puede pagar.');
  decir('');
  $('botones').hidden = false;
  $('pagar').addEventListener('click', pagar);
  $('cancelar').addEventListener('click', () => irA(j.vuelta && j.vuelta.cancelado ? j.vuelta.cancelado : '/'));
}

empezar();
