#!/usr/bin/env node
// Draws the program's own images with Chromium and writes them as PNG into web/assets/:
//   quelmo-studio-logo-512.png   the logo (title bar, page icon, sign-in screen)
//   carga-qe.png                 the picture of the loading curtain
// They are committed; run `node scripts/imagenes.mjs` again only after changing a drawing here.
import { join, dirname } from 'node:path';
import { fileURLToPath } from 'node:url';
import { chromium } from 'playwright-core';

const RAIZ = join(dirname(fileURLToPath(import.meta.url)), '..');

// A rounded tile with the brand's conic gradient, and a white "Q" whose tail is a ball's bounce.
const LOGO = `<!doctype html><html><body style="margin:0;background:transparent">
<div style="width:512px;height:512px;border-radius:116px;position:relative;overflow:hidden;
  background:linear-gradient(150deg, #ff9a5b 0%, #ff5b3d 48%, #d9577a 74%, #9fb3ff 100%)">
  <div style="position:absolute;inset:0;border-radius:116px;box-shadow:inset 0 0 0 10px rgba(255,255,255,.16)"></div>
  <div style="position:absolute;inset:0;background:radial-gradient(60% 50% at 25% 15%, rgba(255,255,255,.10), transparent 70%)"></div>
  <svg width="512" height="512" viewBox="0 0 512 512" style="position:absolute;inset:0">
    <g fill="none" stroke="#fff" stroke-linecap="round">
      <circle cx="244" cy="236" r="118" stroke-width="58"/>
    </g>
    <g transform="rotate(45 244 236)" fill="#fff">
      <rect x="318" y="207" width="124" height="58"/>
      <circle cx="442" cy="236" r="29"/>
    </g>
    <circle cx="404" cy="152" r="30" fill="#fff" opacity=".95"/>
  </svg>
</div></body></html>`;

// Night tile: a warm planet with its ring, three play balls on a dotted bounce, a few stars.
const CARGA = `<!doctype html><html><body style="margin:0;background:#050506">
<div style="width:420px;height:420px;position:relative;overflow:hidden;
  background:radial-gradient(120% 90% at 20% 10%, #1d1d22 0%, #0b0b0e 55%, #050506 100%)">
  <svg width="420" height="420" viewBox="0 0 420 420" style="position:absolute;inset:0">
    <defs>
      <radialGradient id="planeta" cx="35%" cy="30%" r="75%">
        <stop offset="0" stop-color="#ffb08a"/>
        <stop offset=".45" stop-color="#ff5b3d"/>
        <stop offset="1" stop-color="#8e2414"/>
      </radialGradient>
      <linearGradient id="anillo" x1="0" x2="1">
        <stop offset="0" stop-color="#9fb3ff" stop-opacity=".15"/>
        <stop offset=".5" stop-color="#f2efe9" stop-opacity=".95"/>
        <stop offset="1" stop-color="#9fb3ff" stop-opacity=".15"/>
      </linearGradient>
      <radialGradient id="brillo" cx="50%" cy="50%" r="50%">
        <stop offset="0" stop-color="#ff5b3d" stop-opacity=".35"/>
        <stop offset="1" stop-color="#ff5b3d" stop-opacity="0"/>
      </radialGradient>
    </defs>
    <g fill="#f2efe9">
      <circle cx="62" cy="70" r="1.6" opacity=".7"/><circle cx="350" cy="58" r="1.2" opacity=".6"/>
      <circle cx="378" cy="138" r="1.8" opacity=".8"/><circle cx="40" cy="210" r="1.2" opacity=".5"/>
      <circle cx="118" cy="36" r="1" opacity=".5"/><circle cx="300" cy="362" r="1.4" opacity=".5"/>
      <circle cx="70" cy="350" r="1.8" opacity=".6"/><circle cx="392" cy="300" r="1" opacity=".5"/>
    </g>
    <circle cx="200" cy="236" r="150" fill="url(#brillo)"/>
    <g transform="rotate(-16 200 236)">
      <ellipse cx="200" cy="236" rx="150" ry="34" fill="none" stroke="url(#anillo)" stroke-width="7" opacity=".55"/>
    </g>
    <circle cx="200" cy="236" r="92" fill="url(#planeta)"/>
    <path d="M132 214 q 68 -30 136 -6" stroke="#ffd2bd" stroke-opacity=".25" stroke-width="10" fill="none" stroke-linecap="round"/>
    <path d="M146 262 q 56 22 112 4" stroke="#5d140a" stroke-opacity=".35" stroke-width="12" fill="none" stroke-linecap="round"/>
    <g transform="rotate(-16 200 236)">
      <path d="M50 236 A150 34 0 0 0 350 236" fill="none" stroke="url(#anillo)" stroke-width="7"/>
    </g>
    <path d="M56 120 Q 96 36 136 110 Q 166 60 196 104 Q 218 74 240 98" fill="none" stroke="#f2efe9"
      stroke-opacity=".35" stroke-width="3" stroke-dasharray="1 11" stroke-linecap="round"/>
    <circle cx="56" cy="120" r="11" fill="#9fb3ff"/>
    <circle cx="136" cy="110" r="9" fill="#7fd1a1"/>
    <circle cx="240" cy="98" r="13" fill="#f0b85a"/>
  </svg>
</div></body></html>`;

const navegador = await chromium.launch({
  executablePath: process.env.CHROMIUM || '/usr/bin/chromium',
  headless: true,
  args: ['--no-sandbox', '--disable-gpu', '--no-first-run', '--disable-background-networking'],
});
try {
  for (const [html, tam, archivo, transparente] of [
    [LOGO, 512, 'quelmo-studio-logo-512.png', true],
    [CARGA, 420, 'carga-qe.png', false],
  ]) {
    const pagina = await navegador.newPage({ viewport: { width: tam, height: tam } });
    await pagina.setContent(html);
    await pagina.screenshot({ path: join(RAIZ, 'web/assets', archivo), omitBackground: transparente });
    await pagina.close();
    console.log(`web/assets/${archivo}`);
  }
} finally {
  await navegador.close();
}
