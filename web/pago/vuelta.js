// The return page: where a family lands after paying an online payment link, and where the park
// lands after setting up its online payments. Title and line by the query key `que`.
const TEXTOS = {
  pagado: ['¡Pago recibido!', 'Gracias. El parque ya lo tiene apuntado en vuestra fiesta.'],
  stripe: ['Cobros online', 'Vuelve a Quelmo Saltimbo: en Ajustes → Cobros online verás si Stripe ya ha terminado de revisar tus datos.'],
};
const que = new URLSearchParams(location.search).get('que');
const [titulo, linea] = TEXTOS[que] || ['Listo', 'Ya puedes cerrar esta pestaña.'];
document.getElementById('titulo').textContent = titulo;
document.getElementById('linea').textContent = linea;
document.title = `${titulo} · Quelmo Saltimbo`;
// A family that has just paid has nothing to open in the program.
if (que === 'pagado') document.getElementById('abrir').hidden = true;
