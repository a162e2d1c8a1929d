// The browser version keeps its own files for opening without a connection (not inside the
// desktop program, which carries its pages itself): the service worker sw.js, registered once the
// page has loaded, with what the page loaded so far handed to it for keeping.
import { enEscritorio } from './puente.js';

const enNavegador = typeof window !== 'undefined' && typeof location !== 'undefined';

export function instalarTrabajador() {
  if (!enNavegador || enEscritorio || !('serviceWorker' in navigator)) return;
  if (!/^https?:$/.test(location.protocol)) return;
  try {
    performance.setResourceTimingBufferSize?.(1000);
  } catch {
    // the default buffer is enough for most pages
  }
  const trabajador = new URL('../sw.js', import.meta.url);
  const alcance = new URL('../', import.meta.url);
  const registrar = () => {
    navigator.serviceWorker.register(trabajador, { scope: alcance.pathname }).then(() => navigator.serviceWorker.ready).then(reg => {
      // What this page has loaded so far goes into the keeping, and so does what it loads from
      // now on (the modules it fetches when first needed), also before the worker controls it.
      const propias = lista => lista.map(e => e.name).filter(u => u.startsWith(location.origin));
      reg.active?.postMessage({ tipo: 'guardar', urls: [alcance.href, ...propias(performance.getEntriesByType('resource'))] });
      new PerformanceObserver(l => {
        const urls = propias(l.getEntries());
        if (urls.length) reg.active?.postMessage({ tipo: 'guardar', urls });
      }).observe({ type: 'resource' });
    }).catch(() => {});
  };
  // After the page's own loading, so the worker doesn't compete with it. The modules above wait
  // for the rule core, so the page may have finished loading already.
  if (document.readyState === 'complete') setTimeout(registrar, 0);
  else addEventListener('load', registrar, { once: true });
}

