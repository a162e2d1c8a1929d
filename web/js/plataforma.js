// Where the program runs: inside the desktop program (the bridge of puente.js is there) or in a
// browser. Read once at start; error reports, help and settings show it.
import { enEscritorio, version } from './puente.js';

function plataformaDe({ escritorio, plataforma, agente, ancho }) {
  if (escritorio) {
    if (/linux/i.test(plataforma)) return 'Linux';
    if (/mac/i.test(plataforma) || /mac/i.test(agente)) return 'Mac';
    return 'Windows';
  }
  return `Web · ${ancho <= 760 ? 'móvil' : 'ordenador'}`;
}

const nav = typeof navigator !== 'undefined' ? navigator : {};

export const PLATAFORMA = plataformaDe({
  escritorio: enEscritorio,
  plataforma: nav.userAgentData?.platform || nav.platform || '',
  agente: nav.userAgent || '',
  ancho: typeof window !== 'undefined' ? window.innerWidth : 1440,
});

export const EN_MAC = enEscritorio && PLATAFORMA === 'Mac';

// The desktop program's version; "web" in a browser, and also when the bridge doesn't answer.
export let VERSION = 'web';
if (enEscritorio) {
  version().then(v => {
    if (typeof v === 'string' && v) VERSION = v;
  }, () => {});
}

// The browser version's address, shown inside the desktop program under "Dónde se usa".
// A deployment value: the server that ./run starts by default.
export const DIRECCION_WEB = '127.0.0.1:8080';

export { enEscritorio, plataformaDe };
