// The settings card "Cobros online · Stripe": how the park takes online payments, by the state
// the server keeps in `E.cobros` (`conectado`, `listo`; written only by the server, repainted as
// it changes), and whether the server's payments are a test (its own checkout, or Stripe on a
// test key), said plainly so a test payment never passes for money in the bank.
import { esc, avisar, abrirFuera } from '../util.js';
import { sesion, E } from '../estado.js';
import { repintar } from '../vista.js';
import { direccionNube } from '../nube-cuenta.js';
import { servidor, cobrosDePrueba, proveedorCobros, preguntarModoCobros } from '../nube-funciones.js';

// Stripe's dashboard for the park's own account (a deployment value).
export const PANEL_STRIPE = 'https://dashboard.stripe.com/';

const pastilla = (clase, texto) => `<span class="pastilla ${clase}">${esc(texto)}</span>`;
const boton = (accion, texto, clase = 'linea') =>
  `<button type="button" class="boton ${clase}" data-accion="${accion}">${esc(texto)}</button>`;

function estadoFila(titulo, texto, derecha) {
  return `<div class="cobros-estado">
  <div class="fila-textos"><b>${esc(titulo)}</b><small>${esc(texto)}</small></div>
  <div class="cobros-botones">${derecha}</div>
</div>`;
}

// The state part of the card: one of the four of the table, by mode and `E.cobros`.
export function estadoCobros(modo = sesion.modo, cobros = E.cobros) {
  if (modo !== 'nube') return { clave: 'sin-cuenta', html: `<div class="cobros-botones">${pastilla('gris', 'Con la cuenta del parque')}</div>` };
  if (!cobros?.conectado) {
    return { clave: 'sin-conectar', html: `<div class="cobros-botones">${boton('stripe-conectar', 'Conectar mi cuenta de Stripe', 'acento')}</div>` };
  }
  if (cobros.listo) {
    return {
      clave: 'listo',
      html: estadoFila('Conectado', 'Ya puedes mandar enlaces de pago desde cada fiesta',
        `${pastilla('bien', 'Listo')}${boton('stripe-panel', 'Abrir mi panel de Stripe')}`),
    };
  }
  return {
    clave: 'a-medias',
    html: estadoFila('Falta terminar el alta', 'Stripe pide tus datos y tu IBAN (unos minutos)',
      `${pastilla('espera', 'A medias')}${boton('stripe-conectar', 'Seguir el alta')}${boton('stripe-estado', 'Ya lo he hecho')}`),
  };
}

export const TEXTO_PRUEBA = 'Los pagos online de este servidor son de prueba: no se cobra nada ni se mueve dinero hasta que quien lo administra conecte Stripe con una clave real. Salen marcados «prueba» en las fiestas, los tickets y la caja.';

export function tarjetaCobros() {
  const { clave, html } = estadoCobros();
  // Whether the server's payments are a test is asked once; the card repaints when it is known.
  if (sesion.modo === 'nube' && cobrosDePrueba() === null) preguntarModoCobros(() => repintar());
  const prueba = sesion.modo === 'nube' && cobrosDePrueba() === true
    ? `<p class="cobros-prueba" role="note">${pastilla('espera', 'Modo de prueba')} ${esc(TEXTO_PRUEBA)}</p>`
    : '';
  return `<section class="tarjeta" data-tarjeta="cobros" data-estado="${clave}">
  <h3 class="tarjeta-titulo">Cobros online · Stripe</h3>
  <p class="cobros-texto">Las familias pagan la señal o el resto de la fiesta con un enlace (tarjeta, Apple Pay, Google Pay). El dinero va directo a <b>tu</b> cuenta del banco y la fiesta se marca pagada sola. Quelmo Studio no toca tu dinero ni cobra comisión.</p>
  ${html}${prueba}
</section>`;
}

// Only a secure page of the provider is opened as the onboarding; the test checkout of the
// park's own server (no money involved) is the one exception.
export function direccionAlta(url, nube = direccionNube()) {
  let u;
  try {
    u = new URL(String(url));
  } catch {
    return null;
  }
  if (u.protocol === 'https:') return u.href;
  try {
    if (u.origin === new URL(nube).origin && u.pathname.startsWith('/pago/')) return u.href;
  } catch {
    // no server address: only https
  }
  return null;
}

export const acciones = {
  'stripe-conectar': () => servidor('conectarStripe', null, r => {
    const url = direccionAlta(r?.url);
    if (!url) return 'No se ha podido abrir el enlace';
    abrirFuera(url);
    return '';
  }, 'Abriendo Stripe…'),
  // The answer is the server's latest word: the card shows it at once (the status document,
  // unchanged when it already said so, brings nothing new).
  'stripe-estado': () => servidor('estadoStripe', null, r => {
    if (r?.listo !== true) return 'Stripe todavía no ha terminado de revisar tus datos';
    E.cobros = { ...E.cobros, conectado: true, listo: true };
    repintar();
    return 'Cobros online listos';
  }),
  // With the server's own test checkout there is no Stripe dashboard: its test page says so.
  'stripe-panel': () => {
    if (sesion.modo !== 'nube') {
      avisar('Esto funciona con la cuenta del parque (no en el modo ejemplo)');
      return;
    }
    abrirFuera(proveedorCobros() === 'prueba' ? new URL('/pago/conectado.html', direccionNube()).href : PANEL_STRIPE);
  },
};
