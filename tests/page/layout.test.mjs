// The editor at the sizes the resize handle allows (half to twice the set-up
// width at its width-to-height ratio, 400 x 300 up to 1600 x 1200) and at 600 x 400 of
// a host that keeps its own ratio: the chart keeps at least 40 % of the
// height and its labels apart, knobs stay round inside their cells, labels
// and values show whole, the footer stays clear of the resize handle, and
// the about box fits. Each size is measured and photographed in light and
// dark mode; the screenshots go to the build tree's page-artifacts folder.

import { test } from 'node:test';
import assert from 'node:assert/strict';
import { sharedHost, spectrumFrame, samfdCall } from './stubHost.mjs';

const host = sharedHost({ reloadEach: false });

const frame = spectrumFrame({
  level: (f) => -28 - 9 * Math.log2(f / 100) * 0.6 + 10 * Math.exp(-(((Math.log2(f) - Math.log2(2500)) / 0.15) ** 2)),
  out: (f) => -34 - 9 * Math.log2(f / 100) * 0.6,
  eq: (f) => 5 * Math.exp(-(((Math.log2(f) - Math.log2(120)) / 1.2) ** 2)) - 4 * Math.exp(-(((Math.log2(f) - Math.log2(2500)) / 0.3) ** 2)),
});

// Knob values that show the widest texts: 200 and -100 at the ends.
const values = [1, 0.5, 0, 0.65, 1, 0];

async function painted() {
  await host.evaluate(() => new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(done))));
}

async function openAt(width, height, dark = 1) {
  await host.page.setViewportSize({ width, height });
  await host.reload();
  await host.sendOpeningSequence({ values, info: { dark } });
  await host.call(host.spectrumCall(frame));
  await painted();
}

async function resizeTo(width, height) {
  await host.page.setViewportSize({ width, height });
  await host.page.waitForFunction(([w, h]) => innerWidth === w && innerHeight === h, [width, height]);
  await painted();
  await host.call(host.spectrumCall(frame));
  await painted();
}

async function setTheme(dark) {
  await host.call(host.pluginInfoCall({ dark }));
  await host.call(host.spectrumCall(frame));
  await painted();
}

// Every box of the page that must sit on screen, inside its cell, round,
// whole or clear of another; answers the list of what is wrong.
function pageProblems() {
  const problems = [];
  const box = (el) => el.getBoundingClientRect();
  const inside = (a, b) => a.left >= b.left - 0.5 && a.right <= b.right + 0.5 && a.top >= b.top - 0.5 && a.bottom <= b.bottom + 0.5;
  const overlap = (a, b) => a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
  const name = (el) => el.id || el.textContent.trim() || el.className;
  const view = { left: 0, top: 0, right: innerWidth, bottom: innerHeight };

  const chart = box(document.getElementById('spectrum-chart'));
  if (chart.height < 0.4 * innerHeight - 0.5) problems.push(`chart ${chart.height} px high of ${innerHeight}`);
  for (const row of document.querySelectorAll('#main-container > .row')) {
    if (!inside(box(row), view)) problems.push(`row ${row.className} off screen`);
  }

  const knobs = [...document.querySelectorAll('.knob')];
  knobs.forEach((knob, i) => {
    const k = box(knob);
    const cell = box(knob.parentElement);
    if (!inside(k, cell)) problems.push(`${knob.id} outside its cell`);
    if (Math.abs(k.width - k.height) > 1) problems.push(`${knob.id} not round: ${k.width} x ${k.height}`);
    if (i > 0 && overlap(k, box(knobs[i - 1]))) problems.push(`${knob.id} over its neighbour`);
    const label = knob.querySelector('.knob-label');
    const size = parseFloat(getComputedStyle(label).fontSize);
    if (size < 10) problems.push(`label ${label.textContent} at ${size} px`);
    if (label.scrollWidth > 0.85 * knob.clientWidth) problems.push(`label ${label.textContent} wider than its knob`);
    const group = knob.nextElementSibling;
    const [input, suffix] = group.children;
    if (!inside(box(group), cell)) problems.push(`value box of ${knob.id} outside its cell`);
    if (overlap(box(group), k)) problems.push(`value box of ${knob.id} over the knob`);
    if (Math.abs(box(input).top - box(suffix).top) > 0.5) problems.push(`"%" of ${knob.id} not beside its value`);
  });

  const buttons = [...document.querySelectorAll('footer .btn')];
  for (const b of buttons) {
    if (b.scrollWidth > b.clientWidth) problems.push(`button ${name(b)} cuts its text`);
    if (!inside(box(b), view)) problems.push(`button ${name(b)} off screen`);
    if (Math.abs(box(b).top - box(buttons[0]).top) > 0.5) problems.push(`button ${name(b)} on another line`);
  }
  const handle = box(document.getElementById('resize-handle'));
  for (const el of [...document.querySelectorAll('footer img'), ...buttons, ...document.querySelectorAll('.knob + .input-group')]) {
    if (overlap(handle, box(el))) problems.push(`resize handle over ${name(el)}`);
  }
  for (const img of document.querySelectorAll('footer img')) {
    if (!inside(box(img), view) || box(img).height < 8) problems.push(`logo ${img.className} ${box(img).height} px`);
  }
  return problems;
}

// Every value of every knob shows whole in its box: both ends, the middle
// and the widest texts between.
function valueProblems() {
  const problems = [];
  const wide = { 0: [0, 0.5, 0.94, 1], 1: [0, 0.5, 0.94, 1], 2: [0, 0.06, 0.5, 1], 3: [0, 0.06, 0.5, 1] };
  for (const [idx, list] of Object.entries(wide)) {
    const knob = GetControlByParamId(idx)[0];
    const input = document.getElementById(knob.getDomElement().id + '-val');
    const shown = knob.getValue();
    for (const v of list) {
      SPVFD(Number(idx), v);
      if (input.scrollWidth > input.clientWidth) problems.push(`"${input.value}" cut: ${input.scrollWidth} > ${input.clientWidth}`);
    }
    SPVFD(Number(idx), shown);
  }
  return problems;
}

// The grid's labels as drawn: each scale's labels at least a label apart, the
// frequency labels side by side without touching, all inside the canvas.
function gridProblems() {
  const chart = document.chart;
  const ctx = chart._gridContext;
  const labels = [];
  const fillText = ctx.fillText;
  ctx.fillText = function (text, x, y) {
    labels.push({ text, x, y, align: ctx.textAlign, width: ctx.measureText(text).width });
    return fillText.call(this, text, x, y);
  };
  chart.updateSizes();
  ctx.fillText = fillText;

  const problems = [];
  const W = chart._canvasWidth;
  const H = chart._canvasHeight;
  const gap = 12; // the labels' font size
  const scales = { left: labels.filter((l) => l.align === 'right'), right: labels.filter((l) => l.align === 'left') };
  for (const [side, list] of Object.entries(scales)) {
    if (list.length < 3) problems.push(`${side} scale has ${list.length} labels`);
    if (!list.some((l) => l.text === '0')) problems.push(`${side} scale has no 0`);
    const ys = list.map((l) => l.y).sort((a, b) => a - b);
    for (let i = 1; i < ys.length; i++) {
      if (ys[i] - ys[i - 1] < gap) problems.push(`${side} labels ${(ys[i] - ys[i - 1]).toFixed(1)} px apart`);
    }
  }
  const marks = labels.filter((l) => l.align === 'center').sort((a, b) => a.x - b.x);
  for (let i = 1; i < marks.length; i++) {
    if (marks[i].x - marks[i].width / 2 < marks[i - 1].x + marks[i - 1].width / 2 + 2) problems.push(`${marks[i - 1].text} touches ${marks[i].text}`);
  }
  for (const l of labels) {
    const left = l.align === 'center' ? l.x - l.width / 2 : l.align === 'right' ? l.x - l.width : l.x;
    if (left < 0 || left + l.width > W || l.y - gap / 2 < 0 || l.y + gap / 2 > H) problems.push(`label ${l.text} outside the chart`);
  }
  return { problems, step: chart.getDbStep(), left: scales.left.map((l) => Number(l.text)) };
}

async function checkPage(label) {
  assert.deepEqual(await host.evaluate(pageProblems), [], `${label}: layout`);
  assert.deepEqual(await host.evaluate(valueProblems), [], `${label}: value boxes`);
  const grid = await host.evaluate(gridProblems);
  assert.deepEqual(grid.problems, [], `${label}: chart labels`);
  assert.deepEqual(host.errors, [], `${label}: script errors`);
  return grid;
}

for (const [width, height] of [
  [400, 300],
  [600, 400],
  [800, 600],
  [1200, 900],
  [1600, 1200],
]) {
  test(`${width} x ${height}: the layout measures right in light and dark mode`, async () => {
    await openAt(width, height);
    await checkPage(`${width} x ${height} light`);
    await host.screenshot(`layout-${width}x${height}-light.png`);
    await setTheme(2);
    await checkPage(`${width} x ${height} dark`);
    await host.screenshot(`layout-${width}x${height}-dark.png`);
  });
}

test('set up at 1200 x 900, shrunk to 600 x 450: the dB step stays, labels skip lines instead of overlapping', async () => {
  for (const [dark, mode] of [
    [1, 'light'],
    [2, 'dark'],
  ]) {
    await openAt(1200, 900, dark);
    const large = await checkPage(`1200 x 900 ${mode}`);
    assert.equal(large.step, 6);
    assert.deepEqual(large.left, [0, -6, -12, -18, -24, -30, -36, -42, -48, -54, -60, -66, -72, -78, -84, -90]);
    await resizeTo(600, 450);
    const small = await checkPage(`600 x 450 ${mode}`);
    assert.equal(small.step, 6, 'the set-up step stays');
    // Every other line labelled, from 0 dB down: an even pattern.
    assert.deepEqual(small.left, [0, -12, -24, -36, -48, -60, -72, -84]);
    await host.screenshot(`layout-1200x900-to-600x450-${mode}.png`);
  }
});

test('400 x 300 and 600 x 400: the about box fits, shows the "UI Mode" text and covers the resize handle', async () => {
  for (const [width, height] of [
    [400, 300],
    [600, 400],
  ]) {
    await openAt(width, height);
    const shown = host.evaluate(
      () => new Promise((resolve) => document.getElementById('aboutModal').addEventListener('shown.bs.modal', resolve, { once: true })),
    );
    await host.page.locator('footer .plug-logo').click();
    await shown;
    await host.page.waitForTimeout(700); // the box's own fade-in ends after Bootstrap's
    const about = await host.evaluate(() => {
      const select = document.getElementById('dark');
      const style = getComputedStyle(select);
      const ctx = document.createElement('canvas').getContext('2d');
      ctx.font = style.font;
      const text = ctx.measureText(select.selectedOptions[0].text).width;
      const rem = parseFloat(getComputedStyle(document.documentElement).fontSize);
      // The select's arrow lies .75rem from its right edge, 16 pixels wide.
      const room = select.clientWidth - parseFloat(style.paddingLeft) - 0.75 * rem - 16;
      const dialog = document.querySelector('#aboutModal .modal-content').getBoundingClientRect();
      const handle = document.getElementById('resize-handle').getBoundingClientRect();
      const atHandle = document.elementFromPoint(handle.left + handle.width / 2, handle.top + handle.height / 2);
      return {
        text: select.selectedOptions[0].text,
        fits: text <= room,
        padding: ['Top', 'Right', 'Bottom', 'Left'].every((side) => Math.abs(parseFloat(style['padding' + side]) - 0.2 * rem) < 0.01),
        fontSize: parseFloat(style.fontSize) / rem,
        onScreen: dialog.top >= 0 && dialog.bottom <= innerHeight && dialog.left >= 0 && dialog.right <= innerWidth,
        handleCovered: atHandle.id !== 'resize-handle',
      };
    });
    assert.deepEqual(
      about,
      { text: 'Light', fits: true, padding: true, fontSize: 0.75, onScreen: true, handleCovered: true },
      `${width} x ${height}`,
    );
    await host.screenshot(`layout-${width}x${height}-about.png`);
  }
  assert.deepEqual(host.errors, []);
});

// The knob faces and the preset dialogs at the smallest, the design and the
// largest size, light and dark: each knob's dot stays on its face at both
// ends of its travel; an open dialog sits inside the page, its list inside the
// dialog, the knobs behind it stay round; the list's headers read against the
// list; the save dialog's name field has the focus.
function knobFaceProblems() {
  const problems = [];
  for (const knob of document.querySelectorAll('.knob')) {
    const control = GetControlById(knob.id);
    const shown = control.getValue();
    const face = knob.getBoundingClientRect();
    const radius = Math.min(face.width, face.height) / 2;
    for (const v of [0, 0.5, 1]) {
      control.setValueWithoutInformingHost(v);
      const dot = knob.querySelector('.indicator').getBoundingClientRect();
      const off = Math.hypot(dot.x + dot.width / 2 - (face.x + face.width / 2), dot.y + dot.height / 2 - (face.y + face.height / 2));
      if (off + dot.width / 2 > radius + 0.5) problems.push(`${knob.id} at ${v}: dot ${off.toFixed(1)} px out on a ${radius.toFixed(1)} px face`);
      // Upright, the turning part covers the face exactly.
      const rotator = knob.querySelector('.rotator').getBoundingClientRect();
      if (v === 0.5 && (Math.abs(rotator.width - face.width) > 1 || Math.abs(rotator.height - face.height) > 1)) {
        problems.push(`${knob.id}: rotator ${rotator.width} x ${rotator.height} on a ${face.width} x ${face.height} face`);
      }
    }
    control.setValueWithoutInformingHost(shown);
  }
  return problems;
}

// WCAG's contrast ratio of two computed colours.
function contrastOf(a, b) {
  const luminance = (text) => {
    const [r, g, b] = text.match(/[\d.]+/g).slice(0, 3).map((c) => {
      const v = Number(c) / 255;
      return v <= 0.03928 ? v / 12.92 : ((v + 0.055) / 1.055) ** 2.4;
    });
    return 0.2126 * r + 0.7152 * g + 0.0722 * b;
  };
  const [hi, lo] = [luminance(a), luminance(b)].sort((x, y) => y - x);
  return (hi + 0.05) / (lo + 0.05);
}

async function openDialog(id) {
  await host.evaluate(
    (id) =>
      new Promise((resolve) => {
        const dialog = document.getElementById(id);
        dialog.addEventListener('shown.bs.modal', resolve, { once: true });
        document.querySelector(`[data-bs-target="#${id}"]`).click();
      }),
    id,
  );
  await host.page.waitForTimeout(700); // the dialog's own fade-in ends after Bootstrap's
}

async function closeDialog(id) {
  await host.evaluate(
    (id) =>
      new Promise((resolve) => {
        const dialog = document.getElementById(id);
        dialog.addEventListener('hidden.bs.modal', resolve, { once: true });
        bootstrap.Modal.getOrCreateInstance(dialog).hide();
      }),
    id,
  );
}

function dialogProblems(id) {
  const problems = [];
  const dialog = document.querySelector(`#${id} .modal-content`).getBoundingClientRect();
  if (dialog.left < 0 || dialog.top < 0 || dialog.right > innerWidth || dialog.bottom > innerHeight) problems.push(`${id} off the page`);
  for (const field of document.querySelectorAll(`#${id} .modal-body select, #${id} .modal-body input`)) {
    const f = field.getBoundingClientRect();
    if (f.left < dialog.left || f.right > dialog.right) problems.push(`${field.id} sticks out of ${id}: ${f.left}..${f.right} in ${dialog.left}..${dialog.right}`);
  }
  for (const knob of document.querySelectorAll('.knob')) {
    const k = knob.getBoundingClientRect();
    if (Math.abs(k.width - k.height) > 1) problems.push(`${knob.id} ${k.width} x ${k.height} behind ${id}`);
  }
  return problems;
}

for (const [width, height] of [
  [400, 300],
  [800, 600],
  [1600, 1200],
]) {
  test(`${width} x ${height}: knob faces keep their dots, the preset dialogs fit and read, light and dark`, async () => {
    for (const [dark, mode] of [
      [1, 'light'],
      [2, 'dark'],
    ]) {
      const label = `${width} x ${height} ${mode}`;
      await openAt(width, height, dark);
      await host.call(samfdCall(200, JSON.stringify(['Mix', 'A rather long preset name'])));
      assert.deepEqual(await host.evaluate(knobFaceProblems), [], `${label}: knob faces`);

      await openDialog('loadPresetModal');
      assert.deepEqual(await host.evaluate(dialogProblems, 'loadPresetModal'), [], `${label}: load dialog`);
      const headers = await host.evaluate(() => {
        const list = document.getElementById('presets');
        const background = getComputedStyle(list).backgroundColor;
        return [...list.querySelectorAll('option:disabled')].map((o) => [o.textContent, getComputedStyle(o).color, background]);
      });
      assert.deepEqual(headers.map(([text]) => text), ['Factory Presets', 'User Presets'], label);
      for (const [text, colour, background] of headers) {
        const ratio = contrastOf(colour, background);
        assert.ok(ratio >= 4.5, `${label}: "${text}" ${colour} on ${background}, contrast ${ratio.toFixed(2)}`);
      }
      await host.screenshot(`dialog-load-${width}x${height}-${mode}.png`);
      await closeDialog('loadPresetModal');

      await openDialog('savePresetModal');
      assert.deepEqual(await host.evaluate(dialogProblems, 'savePresetModal'), [], `${label}: save dialog`);
      assert.equal(await host.evaluate(() => document.activeElement.id), 'presetName', `${label}: the name has the focus`);
      await host.page.keyboard.type('Mine');
      assert.equal(await host.evaluate(() => document.getElementById('presetName').value), 'Mine', `${label}: typed name`);
      await host.screenshot(`dialog-save-${width}x${height}-${mode}.png`);
      await closeDialog('savePresetModal');
      assert.deepEqual(host.errors, [], `${label}: script errors`);
    }
  });
}
