// The page's look: light and dark modes, the bypass grey-out, a page that
// fetches nothing, and screenshots of the editor at its design size.

import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { StubHost, sharedHost, spectrumFrame, dbl } from './stubHost.mjs';

const host = sharedHost({ options: { width: 800, height: 600 }, reloadEach: false });

// A frame with a falling slope, some resonances and a gentle curve of bands.
const frame = spectrumFrame({
  level: (f) => -28 - 9 * Math.log2(f / 100) * 0.6 + 10 * Math.exp(-(((Math.log2(f) - Math.log2(2500)) / 0.15) ** 2)),
  out: (f) => -34 - 9 * Math.log2(f / 100) * 0.6,
  eq: (f) => 5 * Math.exp(-(((Math.log2(f) - Math.log2(120)) / 1.2) ** 2)) - 4 * Math.exp(-(((Math.log2(f) - Math.log2(2500)) / 0.3) ** 2)),
});

const look = () =>
  host.evaluate(() => {
    const body = getComputedStyle(document.body);
    const knob = getComputedStyle(document.querySelector('.knob'));
    const blob = getComputedStyle(document.querySelector('.hero-blob'));
    return { bg: body.backgroundColor, color: body.color, outline: knob.outlineColor, blend: blob.mixBlendMode };
  });

test('the colour mode swaps background, text, outlines and blend mode; the chart follows', async () => {
  await host.reload();
  await host.sendOpeningSequence({ info: { dark: 1 } });
  assert.deepEqual(await look(), { bg: 'rgb(255, 255, 255)', color: 'rgb(0, 0, 0)', outline: 'rgb(0, 0, 0)', blend: 'hard-light' });
  const lightChart = await host.evaluate(() => document.chart._layers.get('eq').preferences.lineColor);
  assert.equal(lightChart, 'rgb(255,67,205)');

  await host.call(host.pluginInfoCall({ dark: 2 }));
  assert.deepEqual(await look(), { bg: 'rgb(34, 34, 34)', color: 'rgb(170, 170, 170)', outline: 'rgb(128, 128, 128)', blend: 'screen' });
  const dark = await host.evaluate(() => ({
    eq: document.chart._layers.get('eq').preferences.lineColor,
    input: document.chart._layers.get('input').preferences.lineColor,
    output: document.chart._layers.get('output').preferences.lineColor,
    text: document.chart._preferences.textColor,
    scales: [...document.chart._scales.values()].map((s) => s.color),
    decay: document.chart._decayTime,
    font: document.chart._preferences.labelFonts.normal.family,
  }));
  assert.deepEqual(dark, {
    eq: 'rgba(255,205,67,1)',
    input: 'rgba(255,67,205,0.5)',
    output: 'rgba(67,205,255,0.5)',
    text: dark.text,
    scales: [dark.text, dark.text],
    decay: 2000,
    font: 'Titillium Web',
  });
  assert.notEqual(dark.text, '');

  // Logos: the product's inverted in the dark mode, the maker's as drawn.
  const logos = await host.evaluate(() => ({
    plug: getComputedStyle(document.querySelector('footer .plug-logo')).filter,
    maker: getComputedStyle(document.querySelector('footer .quillo-logo')).filter,
    makerOpacity: getComputedStyle(document.querySelector('footer .quillo-logo')).opacity,
  }));
  assert.deepEqual(logos, { plug: 'invert(1)', maker: 'invert(0)', makerOpacity: '1' });
});

test('BYPASS on greys the chart and knob rows and the other buttons, never BYPASS itself', async () => {
  await host.reload();
  await host.sendOpeningSequence({ info: { dark: 1 } });
  const filters = () =>
    host.evaluate(() => {
      const f = (el) => getComputedStyle(el).filter;
      const rows = [...document.querySelectorAll('#main-container > .row')];
      return {
        chartRow: f(rows[0]),
        knobRow: f(rows[1]),
        reset: f(document.getElementById('btn-auto-eq')),
        eqloud: f(document.getElementById('btn-eqloud')),
        bypass: f(document.getElementById('btn-bypass')),
        transition: getComputedStyle(rows[0]).transition,
      };
    });
  const before = await filters();
  assert.equal(before.chartRow, 'grayscale(0)');
  assert.match(before.transition, /filter 1s ease-in-out/);

  // The buttons fade with the rows and still glow and bounce: the fade adds to
  // their transitions instead of replacing them.
  const buttonTransition = () => host.evaluate(() => getComputedStyle(document.getElementById('btn-eqloud')).transition);
  const resting = await buttonTransition();
  assert.match(resting, /filter 1s ease-in-out/);
  assert.match(resting, /box-shadow 0\.3s ease-in-out/);
  assert.match(resting, /transform 0\.4s cubic-bezier\(0\.175, 0\.885, 0\.32, 1\.275\)/);
  await host.page.locator('#btn-eqloud').hover();
  const hovered = await buttonTransition();
  assert.match(hovered, /filter 1s ease-in-out/);
  assert.match(hovered, /transform 0\.4s cubic-bezier\(0\.175, 0\.885, 0\.32, 2\.5\)/);
  await host.page.mouse.move(1, 1);

  // The grey-out fades over one second (the transition checked above); a
  // loaded machine may draw its last step late, so wait for the end state.
  const settled = (grey) =>
    host.page.waitForFunction(
      (grey) => getComputedStyle(document.querySelector('#main-container > .row')).filter === `grayscale(${grey})`,
      grey,
      { timeout: 10000 },
    );
  await host.page.locator('#btn-bypass').click();
  await settled(1);
  await host.page.waitForTimeout(100);
  const on = await filters();
  assert.deepEqual(
    { ...on, transition: undefined },
    { chartRow: 'grayscale(1)', knobRow: 'grayscale(1)', reset: 'grayscale(1)', eqloud: 'grayscale(1)', bypass: 'none', transition: undefined },
  );
  await host.screenshot('editor-bypass.png');
  await host.page.locator('#btn-bypass').click();
  await settled(0);
  await host.page.waitForTimeout(100);
  assert.equal((await filters()).knobRow, 'grayscale(0)');
});

test('screenshots at 800 x 600 in light and dark mode with a spectrum frame', async () => {
  await host.reload();
  await host.sendOpeningSequence({ values: [0.5, 0.65, 0.6, 0.4, 1, 0], info: { dark: 1 } });
  await host.call(host.spectrumCall(frame));
  await host.page.waitForTimeout(400);
  const light = await host.screenshot('editor-light.png');

  await host.call(host.pluginInfoCall({ dark: 2 }));
  await host.call(host.spectrumCall(frame));
  await host.page.waitForTimeout(400);
  const dark = await host.screenshot('editor-dark.png');

  await host.reload();
  await host.sendOpeningSequence({ learning: true, info: { dark: 1 } });
  await host.call(host.learningStatusCall('Setting up corrective EQ ...'));
  await host.call(host.spectrumCall(frame));
  await host.page.waitForTimeout(700);
  const learning = await host.screenshot('editor-learning.png');

  // The about box with the plug-in's information, and the load-preset dialog.
  await host.call(host.learningDoneCall());
  await host.call(host.userPresetsCall(['Drums', 'Vocal räum']));
  const shown = (id) =>
    host.evaluate(
      (id) => new Promise((resolve) => document.getElementById(id).addEventListener('shown.bs.modal', () => resolve(), { once: true })),
      id,
    );
  let opened = shown('aboutModal');
  await host.page.locator('footer .plug-logo').click();
  await opened;
  await host.page.waitForTimeout(700); // the box's own fade-in ends after Bootstrap's
  const about = await host.screenshot('editor-about.png');
  opened = shown('loadPresetModal');
  await host.page.locator('#open-load-preset').click();
  await opened;
  await host.page.waitForTimeout(700);
  const presets = await host.screenshot('editor-load-preset.png');

  for (const file of [light, dark, learning, about, presets]) {
    const png = readFileSync(file);
    assert.deepEqual([png.readUInt32BE(16), png.readUInt32BE(20)], [800, 600], file);
  }
  assert.deepEqual(host.errors, []);
});

test('the circles and the learning title swing ease-in-out in 20 steps a second, each only where it is seen', async () => {
  const own = await StubHost.open();
  try {
    // The page's timers start with the document: fake the clock before it loads.
    await own.page.clock.install();
    await own.reload();
    await own.sendOpeningSequence({ learning: true });
    await own.page.clock.pauseAt((await own.evaluate(() => Date.now())) + 1000);
    const state = () =>
      own.evaluate(() => ({
        title: document.querySelector('.learning-audio-text').style.backgroundPosition,
        circles: [...document.querySelectorAll('.hero-blob')].map((c) => c.style.translate),
      }));
    // How many samples differ from the one before.
    const stepsIn = (samples) => samples.filter((v, i) => i > 0 && v !== samples[i - 1]).length;

    // Learning: the title sweeps (0 % to 100 % and back over 2 s), the covered circles hold still.
    const before = await state();
    const seen = [];
    for (let step = 0; step < 40; step++) {
      await own.page.clock.runFor(50);
      seen.push(parseFloat((await state()).title));
    }
    assert.deepEqual((await state()).circles, before.circles);
    const changes = stepsIn(seen);
    assert.ok(changes >= 35, `${changes} title steps in 2 s`);
    assert.ok(Math.max(...seen) > 99 && Math.min(...seen) < 1, `title from ${Math.min(...seen)} to ${Math.max(...seen)} %`);
    // Ease-in-out: slow at the ends, fast in the middle of each way.
    const steps = seen.slice(1).map((v, i) => Math.abs(v - seen[i]));
    assert.ok(Math.max(...steps) > 3 * Math.min(...steps.filter((d) => d > 0)), `steps ${steps.map((d) => d.toFixed(1))}`);

    // Learning done: the circles float, the hidden overlay's title holds still.
    await own.call(own.learningDoneCall());
    const title = (await state()).title;
    const shifts = [];
    for (let step = 0; step < 20; step++) {
      await own.page.clock.runFor(50);
      shifts.push((await state()).circles[0]);
    }
    assert.equal((await state()).title, title);
    const moves = stepsIn(shifts);
    assert.ok(moves >= 17, `${moves} circle steps in 1 s: ${shifts}`);
    assert.deepEqual(own.errors, []);
  } finally {
    await own.close();
  }
});

test('the page requests nothing from the network', async () => {
  // Every request of the documents opened above and of this one was blocked and recorded.
  await host.reload();
  await host.sendOpeningSequence({ info: { dark: 2, tilt: dbl(-3) }, presets: ['A'] });
  await host.call(host.spectrumCall(frame));
  await host.evaluate(() => bootstrap.Modal.getOrCreateInstance(document.getElementById('aboutModal')).show());
  await host.page.waitForTimeout(800);
  await host.evaluate(() => document.fonts.ready);
  const fonts = await host.evaluate(() => [...document.fonts].map((f) => `${f.family} ${f.status}`));
  assert.ok(fonts.includes('"Titillium Web" loaded') || fonts.includes('Titillium Web loaded'), fonts.join(', '));
  assert.deepEqual(host.requests, []);
});
