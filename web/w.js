// The one line a park pastes into its own site:
//   <script src="https://{host}/w" data-parque="{park id}" async></script>
// puts the park's booking page in a frame just before the tag and keeps the frame's height in
// step with the page, which posts {tipo: 'quelmo-reservas-altura', alto} whenever it repaints.
// Messages from any other origin, or of any other kind, change nothing.
(() => {
  const guion = document.currentScript
    || [...document.querySelectorAll('script[data-parque]')].find(s => /\/w(\?|$)/.test(s.src));
  const parque = guion?.dataset?.parque;
  if (!guion || !parque) return;
  const origen = new URL(guion.src, location.href).origin;
  const marco = document.createElement('iframe');
  marco.src = `${origen}/reservar/?p=${encodeURIComponent(parque)}`;
  marco.title = 'Reserva tu fiesta';
  marco.loading = 'lazy';
  marco.allow = 'payment';
  marco.style.cssText = 'width:100%;min-height:720px;border:0;border-radius:18px;display:block';
  guion.parentNode.insertBefore(marco, guion);
  addEventListener('message', e => {
    if (e.origin !== origen || e.source !== marco.contentWindow) return;
    if (e.data?.tipo !== 'quelmo-reservas-altura') return;
    const alto = Number(e.data.alto);
    marco.style.height = `${Math.max(600, Number.isFinite(alto) ? alto : 0)}px`;
  });
})();
