// The look of every screen and of the panels people open, in Chromium against the real server:
// at 1440, 1280 and 760 px wide in both themes and on a 390 px phone, each case is photographed
// to tests/salida/<case>-<width>-<theme>.png and searched for overflow: the page wider than the
// window, an element whose right edge is beyond the window or beyond the box that hides what
// overflows it, and text cut by its box without the ellipsis the style sheet asked for (on a
// phone also fields under 16 px and large figures over 34 px).
// One browser, one page for the desk sizes and one for the phone; size and theme change in
// place, so the whole walk costs two page loads (plus the booking and payment pages).
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { entorno, abrirPagina, RAIZ } from './entorno.js';

const SALIDA = join(RAIZ, 'tests', 'salida');
mkdirSync(SALIDA, { recursive: true });

let env;
before(async () => { env = await entorno(); });
after(async () => { await env?.cerrar(); });

// The boxes the layout means to scroll sideways: the phone's bottom bar, the rooms' time line,
// the week of parties, wide tables inside their card, the days of a camp.
const DESLIZAN = ['.lateral', '.hoy-linea-caja', '.fi-semana-caja', '.fam-tabla-caja', '.inv-tabla', '.inf-tabla', '.camp-dias-lista'];

// Everything that lies beyond where it can be seen, as "selector: what" lines. Runs in the page.
// `ancho` is the width the test gave the window: a phone widens its layout to content that
// overflows and zooms out, so the page's own idea of its width cannot be trusted.
function desbordes([DESLIZAN, ancho]) {
  const malos = [];
  const nombre = el => {
    const partes = [];
    for (let e = el; e && e !== document.body && partes.length < 4; e = e.parentElement) {
      let s = e.tagName.toLowerCase();
      if (e.id) s += `#${e.id}`;
      s += [...e.classList].slice(0, 2).map(c => `.${c}`).join('');
      for (const a of ['data-accion', 'data-seccion', 'data-n']) if (e.hasAttribute(a)) s += `[${a}="${e.getAttribute(a)}"]`;
      partes.unshift(s);
      if (e.id) break;
    }
    return partes.join(' > ');
  };
  const textoDe = el => el.textContent.replace(/\s+/g, ' ').trim().slice(0, 40);
  // Whether some text that this box governs (no box in between hides or scrolls it) lies beyond
  // its right edge: what overflows may be a drawing, which a box is free to crop.
  const cortaTexto = caja => {
    const borde = caja.getBoundingClientRect().left + caja.clientLeft + caja.clientWidth;
    const textos = document.createTreeWalker(caja, NodeFilter.SHOW_TEXT);
    for (let n = textos.nextNode(); n; n = textos.nextNode()) {
      if (!n.textContent.trim()) continue;
      let propio = true;
      for (let a = n.parentElement; a && a !== caja; a = a.parentElement) {
        if (getComputedStyle(a).overflowX !== 'visible') { propio = false; break; }
      }
      if (!propio) continue;
      const r = document.createRange();
      r.selectNodeContents(n);
      for (const q of r.getClientRects()) if (q.width > 0 && q.right > borde + 1) return true;
    }
    return false;
  };
  const raiz = document.documentElement;
  if (raiz.scrollWidth > ancho) malos.push(`página: ${raiz.scrollWidth} px de ancho en una ventana de ${ancho} px`);
  if (document.body.scrollWidth > ancho) malos.push(`body: ${document.body.scrollWidth} px de ancho en una ventana de ${ancho} px`);
  const estilos = new Map();
  const estilo = el => {
    let s = estilos.get(el);
    if (!s) { s = getComputedStyle(el); estilos.set(el, s); }
    return s;
  };
  // On a phone every field's text is 16 px at least, or the phone zooms into it; and large
  // figures come down to 34 px, whatever size a screen gives them on the desk.
  if (ancho <= 760) {
    for (const el of document.body.querySelectorAll('input, select, textarea')) {
      if (!el.checkVisibility() || ['checkbox', 'radio', 'file', 'range', 'color'].includes(el.type)) continue;
      const t = parseFloat(getComputedStyle(el).fontSize);
      if (t < 16) malos.push(`${nombre(el)}: campo con letra de ${t} px en un teléfono`);
    }
    for (const el of document.body.querySelectorAll('.cifra')) {
      if (!el.checkVisibility({ visibilityProperty: true })) continue;
      const t = parseFloat(getComputedStyle(el).fontSize);
      if (t > 34) malos.push(`${nombre(el)}: cifra grande de ${t} px en un teléfono`);
    }
  }
  for (const el of document.body.querySelectorAll('*')) {
    // a drawing's inner shapes are the drawing's business: the svg itself is checked
    if (el instanceof SVGElement && !(el instanceof SVGSVGElement)) continue;
    if (!el.checkVisibility({ opacityProperty: true, visibilityProperty: true })) continue;
    const r = el.getBoundingClientRect();
    if (r.width < 1 || r.height < 1) continue;
    const s = estilo(el);
    // Text cut by its own box: only an ellipsis asked for by the style sheet may hide some.
    if ((s.overflowX === 'hidden' || s.overflowX === 'clip') && el.scrollWidth > el.clientWidth + 1
      && s.textOverflow !== 'ellipsis' && cortaTexto(el)) {
      malos.push(`${nombre(el)}: texto cortado («${textoDe(el)}», ${el.scrollWidth} px en ${el.clientWidth} px)`);
    }
    // A box that scrolls sideways: only where the layout means it to.
    if ((s.overflowX === 'auto' || s.overflowX === 'scroll') && el.scrollWidth > el.clientWidth + 1
      && !DESLIZAN.some(d => el.matches(d))) {
      malos.push(`${nombre(el)}: se desliza de lado (${el.scrollWidth} px en ${el.clientWidth} px)`);
    }
    // The box that limits it: the nearest one that hides or scrolls what overflows it, else the
    // window. Inside a box that scrolls, or one that ends its text with an ellipsis, anything
    // may lie further right: that box is checked itself.
    let limite = ancho;
    let caja = null;
    for (let a = el.parentElement; a && a !== document.documentElement; a = a.parentElement) {
      const sa = estilo(a);
      if (sa.overflowX === 'visible') continue;
      if (sa.overflowX === 'hidden' || sa.overflowX === 'clip') {
        if (sa.textOverflow === 'ellipsis') limite = Infinity;
        else {
          const ra = a.getBoundingClientRect();
          limite = ra.left + a.clientLeft + a.clientWidth;
          caja = a;
        }
      } else limite = Infinity;
      break;
    }
    if (r.right > limite + 1) {
      malos.push(`${nombre(el)}: llega a ${Math.round(r.right)} px, más allá de ${caja ? nombre(caja) : 'la ventana'} (${Math.round(limite)} px)`);
    }
  }
  return [...new Set(malos)];
}

// ---------------------------------------------------------------------------------------------
// The cases: where to go from any screen with no panel open, and how to leave it that way.

const enSeccion = async (pagina, id) => {
  await pagina.evaluate(i => { location.hash = `#/${i}`; }, id);
  await pagina.waitForFunction(i => document.getElementById('vista').dataset.seccion === i, id);
};
const clic = (pagina, sel) => pagina.locator(sel).first().click();
const panelAbierto = pagina => pagina.waitForSelector('#panel.abierto');
const cerrarPanel = async pagina => {
  await clic(pagina, '#panel.abierto [data-accion="cerrar-panel"]');
  await pagina.waitForSelector('#panel:not(.abierto)', { state: 'attached' });
};
const pestana = (accion, seccion, t) => async pagina => {
  await enSeccion(pagina, seccion);
  await clic(pagina, `[data-accion="${accion}"][data-t="${t}"]`);
  await pagina.waitForSelector(`[data-accion="${accion}"][data-t="${t}"][aria-pressed="true"]`);
};
const conPanel = (antes, sel, extra = async () => {}) => async pagina => {
  await antes(pagina);
  await clic(pagina, sel);
  await panelAbierto(pagina);
  await extra(pagina);
};
const seccion = id => pagina => enSeccion(pagina, id);

const CASOS = [
  { caso: 'hoy', ir: seccion('hoy') },
  { caso: 'mostrador', ir: seccion('mostrador') },
  { caso: 'entradas', ir: seccion('entradas') },
  // The check-out of a child with the mixed payment block, the widest of its ways of paying.
  { caso: 'salida', ir: conPanel(seccion('entradas'), '#vista .pulsera-tarjeta',
    p => clic(p, '#panel [data-accion="metodo-pago"][data-m="mixto"]')), salir: cerrarPanel },
  { caso: 'fiestas', ir: pestana('fiestas-tab', 'fiestas', 'cumples') },
  { caso: 'fiesta', ir: conPanel(pestana('fiestas-tab', 'fiestas', 'cumples'), '#vista [data-accion="fiesta"]'), salir: cerrarPanel },
  { caso: 'fiesta-nueva', ir: conPanel(pestana('fiestas-tab', 'fiestas', 'cumples'), '#vista [data-accion="nueva-fiesta"]'), salir: cerrarPanel },
  { caso: 'campamentos', ir: pestana('fiestas-tab', 'fiestas', 'campamentos') },
  { caso: 'campamento', ir: conPanel(pestana('fiestas-tab', 'fiestas', 'campamentos'), '#vista [data-accion="camp"]'), salir: cerrarPanel },
  { caso: 'cafeteria', ir: pestana('cafe-tab', 'cafeteria', 'vender') },
  // A ticket with a line: on a phone its bar rides at the foot of the view.
  { caso: 'cafe-ticket', ir: async p => {
    await pestana('cafe-tab', 'cafeteria', 'vender')(p);
    await clic(p, '.tpv-producto[data-n="Agua"]');
    await p.waitForSelector('[data-accion="vaciar"]');
  }, salir: p => clic(p, '[data-accion="vaciar"]') },
  // The choice of extras of a product that has them.
  { caso: 'cafe-eleccion', ir: conPanel(pestana('cafe-tab', 'cafeteria', 'vender'), '.tpv-producto[data-n="Gofre con chocolate"]'), salir: cerrarPanel },
  { caso: 'mesas', ir: pestana('cafe-tab', 'cafeteria', 'mesas') },
  { caso: 'inventario', ir: pestana('cafe-tab', 'cafeteria', 'inventario') },
  { caso: 'pedido', ir: conPanel(pestana('cafe-tab', 'cafeteria', 'inventario'), '#vista [data-accion="pedido"]'), salir: cerrarPanel },
  { caso: 'cocina', ir: seccion('cocina') },
  { caso: 'familias', ir: seccion('familias') },
  { caso: 'familia', ir: conPanel(seccion('familias'), '#vista [data-accion="familia"]'), salir: cerrarPanel },
  { caso: 'caja', ir: pestana('caja-tab', 'caja', 'hoy') },
  { caso: 'informes', ir: pestana('caja-tab', 'caja', 'informes') },
  { caso: 'web', ir: seccion('web') },
  { caso: 'ajustes', ir: seccion('ajustes') },
  // The import with a pasted list read, so its column choices and counts show.
  { caso: 'importar', ir: conPanel(seccion('ajustes'), '[data-tarjeta="importar"] [data-accion="importar"]', async p => {
    await p.fill('#imp-pegado', 'Nombre;Teléfono;Niño;Fecha de nacimiento\nAna Gómez Ferrández;612345678;Lucía;2019-05-04\nPedro Ruiz;699000111;Leo;2020-11-30');
    await clic(p, '[data-accion="imp-pegado"]');
    await p.waitForSelector('#panel [data-elige="tipo-importar"][data-tipo]');
  }), salir: cerrarPanel },
  // Help from Settings' button, the one a phone has (its side bar's foot is hidden).
  { caso: 'ayuda', ir: conPanel(seccion('ajustes'), '#vista [data-accion="ayuda"]'), salir: cerrarPanel },
  // The tour at its second step, lighting up a piece of the frame.
  { caso: 'guia', ir: async p => {
    await conPanel(seccion('ajustes'), '#vista [data-accion="ayuda"]')(p);
    await clic(p, '#panel [data-accion="guia"]');
    await clic(p, '#guia [data-guia="siguiente"]');
    await p.waitForSelector('#guia .guia-cuenta:has-text("2 de")');
  }, salir: async p => {
    await p.keyboard.press('Escape');
    await p.waitForSelector('#guia .guia-caja', { state: 'detached' });
  } },
  // The sign-in screen, reached from Settings, and back into the example.
  { caso: 'acceso', ir: async p => {
    await enSeccion(p, 'ajustes');
    await clic(p, '#vista [data-accion="ir-cuenta"]');
    await p.waitForSelector('#acceso:not([hidden])');
  }, salir: async p => {
    await clic(p, '#acceso [data-accion="probar-ejemplo"]');
    await p.waitForSelector('#acceso', { state: 'hidden' });
  } },
  { caso: 'paleta', ir: async p => {
    await enSeccion(p, 'hoy');
    await p.keyboard.press('Control+k');
    await p.keyboard.type('a');
    await p.waitForSelector('#paleta:not([hidden])');
  }, salir: async p => {
    await p.keyboard.press('Escape');
    await p.waitForSelector('#paleta', { state: 'hidden' });
  } },
];

// ASPECTO_ANCHOS=390,760 walks only those widths (to look at one layout while changing it).
const SOLO = process.env.ASPECTO_ANCHOS ? process.env.ASPECTO_ANCHOS.split(',').map(Number) : null;
const MESA = [
  { ancho: 1440, alto: 900 },
  { ancho: 1280, alto: 800 },
  { ancho: 760, alto: 900 },
].filter(m => !SOLO || SOLO.includes(m.ancho));
const TEMAS = ['noche', 'dia'];

// The photograph straight from the browser with its quick PNG coder, quicker than the driver's
// own, which counts with some two hundred of them.
const sesiones = new WeakMap();
async function foto(pagina, archivo) {
  let cdp = sesiones.get(pagina);
  if (!cdp) { cdp = await pagina.context().newCDPSession(pagina); sesiones.set(pagina, cdp); }
  const { data } = await cdp.send('Page.captureScreenshot', { format: 'png', optimizeForSpeed: true });
  writeFileSync(archivo, Buffer.from(data, 'base64'));
}

const informe = (fallos, errores) => `desbordes:\n${fallos.join('\n')}${errores.length ? `\nerrores de la página:\n${errores.join('\n')}` : ''}`;

// Each case is reached once per width and photographed in every theme there: the theme changes
// colours only, so switching it in place is all it takes.
async function recorrer(pagina, ancho, fallos) {
  for (const { caso, ir, salir } of CASOS) {
    let tema = TEMAS[0];
    try {
      await ir(pagina);
      for (tema of TEMAS) {
        // The theme, then fonts and the repaint after the last click settle before the photograph.
        await pagina.evaluate(t => {
          document.documentElement.dataset.tema = t;
          return document.fonts.ready.then(() => new Promise(r => requestAnimationFrame(() => requestAnimationFrame(r))));
        }, tema);
        await foto(pagina, join(SALIDA, `${caso}-${ancho}-${tema}.png`));
        for (const m of await pagina.evaluate(desbordes, [DESLIZAN, ancho])) fallos.push(`${caso} ${ancho} ${tema}: ${m}`);
      }
      await salir?.(pagina);
    } catch (e) {
      fallos.push(`${caso} ${ancho} ${tema}: no se ha podido recorrer (${String(e.message).split('\n')[0]})`);
      // how the screen looked when the walk got stuck
      await foto(pagina, join(SALIDA, `${caso}-${ancho}-${tema}-atasco.png`)).catch(() => {});
      await pagina.keyboard.press('Escape').catch(() => {});
    }
  }
}

test('cada pantalla y panel, en ordenador y en los dos temas: fotos y nada se sale ni se corta', { skip: MESA.length === 0 }, async () => {
  const abierta = await abrirPagina(env, '/?captura#/hoy', { reloj: null });
  const { pagina } = abierta;
  const fallos = [];
  for (const { ancho, alto } of MESA) {
    await pagina.setViewportSize({ width: ancho, height: alto });
    await recorrer(pagina, ancho, fallos);
  }
  assert.deepEqual(fallos, [], informe(fallos, abierta.errores));
  await abierta.cerrar();
});

test('en un teléfono de 390 px, táctil: fotos, nada se sale ni se corta y los campos no hacen zoom', { skip: Boolean(SOLO && !SOLO.includes(390)) }, async () => {
  const abierta = await abrirPagina(env, '/?captura#/hoy', {
    reloj: null, viewport: { width: 390, height: 844 }, isMobile: true, hasTouch: true,
  });
  const { pagina } = abierta;
  const fallos = [];
  await recorrer(pagina, 390, fallos);
  assert.deepEqual(fallos, [], informe(fallos, abierta.errores));
  await abierta.cerrar();
});

// The pages outside the program, with a look of their own and no themes: the booking page of the
// example (its form filled in), the payment page of a link that does not exist, and the page
// people come back to from the payment provider.
const FUERA = [
  { caso: 'reservar', ir: async p => {
    await p.goto(`${env.url}/reservar/?p=ejemplo`);
    await p.waitForSelector('.dia.libre');
    await p.click('.dia.libre');
    await p.fill('[data-campo="nombre"][data-i="0"]', 'Lucas');
    await p.fill('[data-campo="tutor"]', 'Ana María Fernández de la Vega');
    await p.waitForSelector('.tarifa.elegida');
  } },
  { caso: 'pago', ir: async p => {
    await p.goto(`${env.url}/pago/#no-existe`);
    await p.waitForFunction(() => document.getElementById('mensaje')?.textContent !== 'Cargando el pago…');
  } },
  { caso: 'vuelta', ir: async p => {
    await p.goto(`${env.url}/vuelta.html?que=stripe`);
    await p.waitForSelector('#titulo:has-text("Cobros online")');
  } },
];

test('la página de reservas y la de pago, en ordenador y en un teléfono: fotos y nada se sale ni se corta', async () => {
  const fallos = [];
  const errores = [];
  const pasar = async (pagina, ancho) => {
    for (const { caso, ir } of FUERA) {
      try {
        await ir(pagina);
        await pagina.evaluate(() => document.fonts.ready);
        await foto(pagina, join(SALIDA, `${caso}-${ancho}-dia.png`));
        for (const m of await pagina.evaluate(desbordes, [DESLIZAN, ancho])) fallos.push(`${caso} ${ancho}: ${m}`);
      } catch (e) {
        fallos.push(`${caso} ${ancho}: no se ha podido recorrer (${String(e.message).split('\n')[0]})`);
      }
    }
  };
  const { contexto, pagina } = await env.nuevaPagina({ locale: 'es-ES', timezoneId: 'Europe/Madrid' });
  pagina.on('pageerror', e => errores.push(String(e)));
  for (const { ancho, alto } of MESA) {
    await pagina.setViewportSize({ width: ancho, height: alto });
    await pasar(pagina, ancho);
  }
  await contexto.close();
  if (!SOLO || SOLO.includes(390)) {
    const movil = await env.nuevaPagina({ locale: 'es-ES', timezoneId: 'Europe/Madrid',
      viewport: { width: 390, height: 844 }, isMobile: true, hasTouch: true });
    movil.pagina.on('pageerror', e => errores.push(String(e)));
    await pasar(movil.pagina, 390);
    await movil.contexto.close();
  }
  assert.deepEqual(fallos, [], informe(fallos, errores));
  assert.deepEqual(errores, [], 'sin errores en las páginas');
});

// Motion follows the system: with reduced motion no view transition runs when changing screens
// and nothing on screen moves (no heartbeat, no alarm ring of a child in extra time, no card
// entry); without it, both happen. Without `captura`, which turns motion off by itself.
test('movimiento: con movimiento reducido no hay transiciones ni animaciones, sin él sí', async () => {
  for (const { reducedMotion, mueve } of [{ reducedMotion: 'no-preference', mueve: true }, { reducedMotion: 'reduce', mueve: false }]) {
    const { contexto, pagina } = await env.nuevaPagina({ reducedMotion, locale: 'es-ES', timezoneId: 'Europe/Madrid' });
    const errores = [];
    pagina.on('pageerror', e => errores.push(String(e)));
    await contexto.addInitScript(() => {
      localStorage.setItem('quelmo-play:modo', 'ejemplo');
      window.__transiciones = 0;
      const original = document.startViewTransition?.bind(document);
      if (original) document.startViewTransition = f => { window.__transiciones++; return original(f); };
    });
    await pagina.goto(`${env.url}/#/hoy`);
    await pagina.waitForFunction(() => !document.getElementById('cortina') && document.getElementById('vista')?.dataset.seccion === 'hoy',
      null, { timeout: 15000 });
    await pagina.evaluate(() => { location.hash = '#/entradas'; });
    await pagina.waitForFunction(() => document.getElementById('vista').dataset.seccion === 'entradas'
      && document.querySelector('.pulsera-tarjeta.estado-mal'));
    const { transiciones, nombres } = await pagina.evaluate(() => ({
      transiciones: window.__transiciones,
      nombres: [...new Set(document.getAnimations().map(a => a.animationName ?? a.transitionProperty))],
    }));
    if (mueve) {
      assert.ok(transiciones >= 1, `${reducedMotion}: el cambio de pantalla va en una transición`);
      assert.ok(nombres.includes('alarma'), `${reducedMotion}: el aro de alarma de quien está en tiempo extra (hay ${nombres})`);
    } else {
      assert.equal(transiciones, 0, `${reducedMotion}: sin transición al cambiar de pantalla`);
      assert.deepEqual(nombres, [], `${reducedMotion}: nada se mueve`);
    }
    assert.deepEqual(errores, [], 'sin errores en la página');
    await contexto.close();
  }
});

// The breakpoints, one pixel either side: how many columns a screen's grid has at each width,
// and where the menu sits.
const CORTES = [
  { seccion: 'hoy', sel: '.hoy-cifras', columnas: [[1321, 4], [1320, 2], [760, 2]] },
  { seccion: 'ajustes', sel: '.ajustes-rejilla', columnas: [[1321, 2], [1320, 1]] },
  { seccion: 'web', sel: '.web-rejilla', columnas: [[1321, 2], [1320, 1]] },
  { seccion: 'cocina', sel: '.co-columnas', columnas: [[1321, 3], [1320, 2], [760, 1]] },
  { seccion: 'mostrador', sel: '.mo-botones', columnas: [[1101, 4], [1100, 2]] },
  { seccion: 'caja', sel: '.caja-rejilla', columnas: [[1321, 3], [1320, 2], [901, 2], [900, 1]] },
];

test('cortes: las rejillas cambian de columnas en su ancho y el menú baja al pie a los 760 px', async () => {
  const abierta = await abrirPagina(env, '/?captura#/hoy', { reloj: null });
  const { pagina } = abierta;
  const malos = [];
  for (const { seccion, sel, columnas } of CORTES) {
    await enSeccion(pagina, seccion);
    for (const [ancho, n] of columnas) {
      await pagina.setViewportSize({ width: ancho, height: 900 });
      const hay = await pagina.$eval(sel, el => getComputedStyle(el).gridTemplateColumns.split(' ').length);
      if (hay !== n) malos.push(`${seccion} ${sel} a ${ancho} px: ${hay} columnas, no ${n}`);
    }
  }
  for (const [ancho, direccion] of [[761, 'column'], [760, 'row']]) {
    await pagina.setViewportSize({ width: ancho, height: 900 });
    const hay = await pagina.$eval('.lateral', el => getComputedStyle(el).flexDirection);
    if (hay !== direccion) malos.push(`menú a ${ancho} px: ${hay}, no ${direccion}`);
  }
  assert.deepEqual(malos, []);
  await abierta.cerrar();
});

// On a phone the side panel takes the whole screen, title bar included, and the overlays keep
// their order above it: a notice given from a panel shows over the panel, not behind it. Each
// row names a box and the overlay that must be the topmost thing at its centre.
const ENCIMA = [
  { que: 'el panel abierto tapa la barra de título', sitio: '.barra-logo', arriba: '#panel' },
  { que: 'el aviso sale encima del panel abierto', sitio: '#aviso', arriba: '#aviso' },
];

test('en un teléfono, el panel ocupa toda la pantalla y el aviso sale encima de él', async () => {
  const abierta = await abrirPagina(env, '/?captura#/entradas', {
    reloj: null, viewport: { width: 390, height: 844 }, isMobile: true, hasTouch: true,
  });
  const { pagina } = abierta;
  await clic(pagina, '#vista .pulsera-tarjeta');
  await panelAbierto(pagina);
  // a notice as the program shows one; it lets clicks through, so for the hit test it takes them
  await pagina.evaluate(() => {
    const aviso = document.getElementById('aviso');
    aviso.textContent = 'Cobrado';
    aviso.classList.add('visible');
    aviso.style.pointerEvents = 'auto';
  });
  const malos = [];
  for (const { que, sitio, arriba } of ENCIMA) {
    const hay = await pagina.evaluate(([s, a]) => {
      const r = document.querySelector(s).getBoundingClientRect();
      const el = document.elementFromPoint(r.left + r.width / 2, r.top + r.height / 2);
      if (el?.closest(a)) return null;
      return el ? `${el.tagName.toLowerCase()}${el.id ? `#${el.id}` : ''}${[...el.classList].map(c => `.${c}`).join('')}` : 'nada';
    }, [sitio, arriba]);
    if (hay) malos.push(`${que}: encima está ${hay}`);
  }
  assert.deepEqual(malos, []);
  await abierta.cerrar();
});
