// Draws the two logos of the editor page and writes them as PNG beside this
// script: the product logo (486 x 209) and the maker logo (526 x 135), both on
// a transparent background. Re-run after changing the artwork:
//
//   npm run logos    (or: node editor/page/images/make-logos.mjs)
//
// The artwork is SVG rendered by headless Chromium with the page's own
// heading font, so the logos match the editor's lettering.

import { chromium } from 'playwright-core';
import { readFileSync } from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const here = path.dirname(fileURLToPath(import.meta.url));
const root = path.resolve(here, '..', '..', '..');
const oxanium = readFileSync(
  path.join(root, 'node_modules/@fontsource/oxanium/files/oxanium-latin-700-normal.woff'),
).toString('base64');

const yellow = 'rgb(255,205,67)';
const cyan = 'rgb(67,205,255)';
const magenta = 'rgb(255,67,205)';

// Product logo: the name above a spectrum whose peaks the curve of the bands
// cuts down. Drawn in black: the dark mode inverts it.
function productLogo() {
  const bars = [];
  for (let i = 0; i < 28; i++) {
    const x = 30 + i * 15.5;
    const h = 18 + 34 * Math.abs(Math.sin(i * 0.9)) * (0.6 + 0.4 * Math.cos(i * 0.23));
    bars.push(`<rect x="${x.toFixed(1)}" y="${(190 - h).toFixed(1)}" width="9" height="${h.toFixed(1)}" rx="2" fill="#000" opacity="0.85"/>`);
  }
  let curve = 'M 24 150';
  for (let x = 24; x <= 462; x += 6) {
    const y = 150 - 16 * Math.sin((x - 24) / 70) + 10 * Math.exp(-(((x - 300) / 30) ** 2));
    curve += ` L ${x} ${y.toFixed(1)}`;
  }
  return `
    <svg xmlns="http://www.w3.org/2000/svg" width="486" height="209" viewBox="0 0 486 209">
      <rect x="6" y="6" width="474" height="197" rx="24" fill="none" stroke="#000" stroke-width="6"/>
      <text x="243" y="86" text-anchor="middle" font-family="Oxanium" font-weight="700" font-size="64"
            letter-spacing="1" fill="#000">Quillo<tspan fill="#000" font-weight="700">Tarvel</tspan></text>
      <rect x="60" y="100" width="366" height="6" rx="3" fill="#000"/>
      ${bars.join('\n')}
      <path d="${curve}" fill="none" stroke="#000" stroke-width="7" stroke-linecap="round" stroke-linejoin="round"/>
    </svg>`;
}

// Maker logo: a quill stroke in the three accent colours beside the name,
// readable on light and dark backgrounds alike.
function makerLogo() {
  return `
    <svg xmlns="http://www.w3.org/2000/svg" width="526" height="135" viewBox="0 0 526 135">
      <g transform="translate(20 12)">
        <path d="M 10 100 C 40 20, 90 0, 110 8 C 90 30, 60 70, 10 100 Z" fill="${yellow}" stroke="#000" stroke-width="4"/>
        <path d="M 22 92 C 50 50, 75 32, 98 18" fill="none" stroke="${magenta}" stroke-width="6" stroke-linecap="round"/>
        <circle cx="18" cy="104" r="8" fill="${cyan}" stroke="#000" stroke-width="3"/>
      </g>
      <text x="150" y="96" font-family="Oxanium" font-weight="700" font-size="84" fill="${magenta}"
            stroke="#000" stroke-width="3" paint-order="stroke" letter-spacing="4">Quillo</text>
    </svg>`;
}

async function render(page, svg, width, height, file) {
  await page.setViewportSize({ width, height });
  await page.setContent(`<!DOCTYPE html><html><head><style>
      @font-face { font-family: "Oxanium"; font-weight: 700; src: url(data:font/woff;base64,${oxanium}) format("woff"); }
      html, body { margin: 0; padding: 0; background: transparent; }
      svg { display: block; }
    </style></head><body>${svg}</body></html>`);
  await page.evaluate(() => document.fonts.ready);
  await page.screenshot({ path: file, omitBackground: true, clip: { x: 0, y: 0, width, height } });
  console.log('wrote', path.relative(root, file));
}

const browser = await chromium.launch({
  executablePath: '/usr/bin/chromium',
  args: ['--headless', '--no-sandbox', '--disable-gpu', '--no-first-run', '--disable-background-networking'],
});
try {
  const page = await browser.newPage({ deviceScaleFactor: 1 });
  await render(page, productLogo(), 486, 209, path.join(here, 'quillotarvel-logo.png'));
  await render(page, makerLogo(), 526, 135, path.join(here, 'quillo-logo.png'));
} finally {
  await browser.close();
}
