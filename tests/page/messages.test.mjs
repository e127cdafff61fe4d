// The main page script: what it does with each message of the plug-in and
// what it sends for RESET, presets, the UI mode and the resize handle.

import { test } from 'node:test';
import assert from 'node:assert/strict';
import { StubHost, sharedHost, dbl, samfdCall, spectrumFrame, pluginJson } from './stubHost.mjs';

const host = sharedHost();

const overlayHidden = () =>
  host.evaluate(() => document.getElementById('learning-overlay').classList.contains('d-none'));

// Runs the action and waits until the Bootstrap modal has been shown (its
// transition over), as a user would before choosing anything in it.
async function whenShown(id, action) {
  const shown = host.evaluate(
    (id) => new Promise((resolve) => document.getElementById(id).addEventListener('shown.bs.modal', () => resolve(), { once: true })),
    id,
  );
  await action();
  await shown;
}

async function showModal(id) {
  await whenShown(id, () =>
    host.evaluate((id) => bootstrap.Modal.getOrCreateInstance(document.getElementById(id)).show(), id),
  );
}

async function hideModal(id) {
  await host.evaluate((id) => bootstrap.Modal.getOrCreateInstance(document.getElementById(id)).hide(), id);
  await host.page.waitForFunction((id) => getComputedStyle(document.getElementById(id)).display === 'none', id);
}

test('learning: the overlay shows at load, -901 sets the status as markup, -900 hides it, RESET shows it and asks again', async () => {
  await host.sendOpeningSequence({ learning: true });
  assert.equal(await overlayHidden(), false, 'visible while learning');
  assert.equal(await host.evaluate(() => document.getElementById('learning-status').textContent), 'Status...');

  await host.call(host.learningStatusCall('Setting up <b>corrective</b> EQ ...'));
  const status = await host.evaluate(() => document.getElementById('learning-status').innerHTML);
  assert.equal(status, 'Setting up <b>corrective</b> EQ ...');

  await host.call(host.learningDoneCall());
  assert.equal(await overlayHidden(), true);

  await host.clearSent();
  await host.page.locator('#btn-auto-eq').click();
  assert.equal(await overlayHidden(), false);
  assert.deepEqual(await host.sent(), [{ msg: 'SAMFUI', msgTag: -900, ctrlTag: -1, data: 'MQ==' }]);
  assert.deepEqual(await host.sentTagged(-900), ['1']);
});

test('plug-in information fills the about box once and sets colour mode, tilt and floor', async () => {
  const cases = [
    // what the plug-in sends, the tilt and floor the chart gets
    { info: { tilt: dbl(0), dbRange: -120, dark: 2 }, tilt: 0, floor: -120, theme: 'dark' },
    { info: { tilt: undefined, dbRange: undefined, dark: 1 }, tilt: -4.5, floor: -90, theme: 'light' },
    { info: { tilt: null, dbRange: null, dark: 0 }, tilt: -4.5, floor: -90, theme: 'light' },
    { info: { tilt: dbl(-3), dbRange: -60, dark: 2 }, tilt: -3, floor: -60, theme: 'dark' },
  ];
  for (const c of cases) {
    await host.reload();
    await host.sendOpeningSequence({ info: c.info });
    const state = await host.evaluate(() => ({
      input: document.chart._tilts.get('input'),
      output: document.chart._tilts.get('output'),
      eq: document.chart._tilts.get('eq'),
      floor: document.chart._scales.get('default').min,
      theme: document.documentElement.getAttribute('data-bs-theme'),
    }));
    assert.deepEqual(state, { input: c.tilt, output: c.tilt, eq: 0, floor: c.floor, theme: c.theme }, JSON.stringify(c.info));
  }

  await host.call(host.pluginInfoCall({ version: '9.9.9', copyright: 'Other <i>notice</i>', buildDate: 'Jan  1 2030' }));
  const text = await host.evaluate(() => document.getElementById('about-text').textContent);
  assert.equal(text, 'Version 1.0.2Copyright 2026 QuilloBuilt on Dec 12 2026Made with iPlug2', 'first information only');
  const link = await host.evaluate(() => {
    const a = document.querySelector('#about-text a');
    return { href: a.href, target: a.target };
  });
  assert.deepEqual(link, { href: 'https://github.com/iPlug2/iPlug2', target: '_blank' });
});

test('preset list: factory and user sections; one message per choice, 100 for factory and 101 for user presets', async () => {
  await host.sendOpeningSequence({ presets: ['Drums', 'Vocal räum'] });
  await host.call(host.userPresetsCall(['Drums', 'Vocal räum'])); // refilled: still one message per choice
  const options = await host.evaluate(() =>
    [...document.getElementById('presets').options].map((o) => [o.textContent, o.disabled, o.className]),
  );
  assert.deepEqual(options, [
    ['Factory Presets', true, ''],
    ['Empty', false, 'factory-preset'],
    ['User Presets', true, ''],
    ['Drums', false, 'user-preset'],
    ['Vocal räum', false, 'user-preset'],
  ]);
  assert.equal(await host.evaluate(() => document.querySelector('#presets option').innerHTML), '<b>Factory Presets</b>');

  // The dialog opens from the about box.
  await whenShown('aboutModal', () => host.page.locator('footer .plug-logo').click());
  await whenShown('loadPresetModal', () => host.page.locator('#open-load-preset').click());
  await host.clearSent();
  await host.page.locator('#presets').selectOption('Vocal räum');
  await host.page.waitForFunction(() => getComputedStyle(document.getElementById('loadPresetModal')).display === 'none');
  assert.deepEqual(await host.sentTagged(101), ['Vocal räum']);
  assert.equal((await host.sent()).length, 1);

  await showModal('loadPresetModal');
  await host.page.locator('#presets').selectOption('Empty');
  assert.deepEqual(await host.sentTagged(100), ['Empty']);
  assert.equal((await host.sent()).length, 2);

  // The preset loaded last can be loaded again: the list opens with nothing chosen.
  const clickOption = async (name) => {
    const box = await host.page.locator('#presets option', { hasText: name }).boundingBox();
    await host.page.mouse.click(box.x + box.width / 2, box.y + box.height / 2);
  };
  await host.page.waitForFunction(() => getComputedStyle(document.getElementById('loadPresetModal')).display === 'none');
  await showModal('loadPresetModal');
  await clickOption('Empty');
  await host.page.waitForFunction(() => getComputedStyle(document.getElementById('loadPresetModal')).display === 'none');
  assert.deepEqual(await host.sentTagged(100), ['Empty', 'Empty']);
  assert.equal((await host.sent()).length, 3);
});

test('a user preset the plug-in could not load: 101 shows why as text over the chart until closed', async () => {
  await host.sendOpeningSequence({ presets: ['Hot <b>mix</b>'] });
  const note = () =>
    host.evaluate(() => {
      const alert = document.getElementById('preset-alert');
      const box = alert.getBoundingClientRect();
      const chart = document.getElementById('spectrum-chart').getBoundingClientRect();
      return {
        shown: getComputedStyle(alert).display !== 'none',
        text: document.getElementById('preset-alert-text').textContent,
        markup: document.getElementById('preset-alert-text').children.length,
        overChart: box.top >= chart.top && box.bottom <= chart.bottom && box.left >= 0 && box.right <= innerWidth,
      };
    });
  assert.equal((await note()).shown, false, 'hidden at load');

  const why = 'The preset "Hot <b>mix</b>" could not be read: learningState.balanceEQ.bands[0].gainDB is 1e+30, ' +
    'where the plug-in writes -12 to 12 dB. The settings were kept.';
  await host.call(samfdCall(101, pluginJson({ msg: why })));
  assert.deepEqual(await note(), { shown: true, text: why, markup: 0, overChart: true });

  // A message of another shape changes nothing; a second note replaces the first.
  await host.call(samfdCall(101, pluginJson({ text: 'no msg' })));
  assert.equal((await note()).text, why);
  await host.call(samfdCall(101, pluginJson({ msg: 'The preset "A" could not be read: the file cannot be read.' })));
  assert.equal((await note()).text, 'The preset "A" could not be read: the file cannot be read.');

  await host.page.locator('#preset-alert-close').click();
  assert.equal((await note()).shown, false, 'closed');
  assert.equal((await host.sent()).filter((m) => m.msg === 'SAMFUI').length, 0, 'closing sends nothing');
});

test('preset names before any plug-in information stop after the first header', async () => {
  await host.call(host.paramListCall());
  await host.call(host.userPresetsCall(['A']));
  await host.waitReady();
  const options = await host.evaluate(() => [...document.getElementById('presets').options].map((o) => o.textContent));
  assert.deepEqual(options, ['Factory Presets']);
});

test('the save dialog sends 102 with the typed name (UTF-8 outside ASCII); no name, no saving', async () => {
  await host.sendOpeningSequence();
  await whenShown('aboutModal', () => host.page.locator('footer .plug-logo').click());
  await whenShown('savePresetModal', () => host.page.locator('#open-save-preset').click());
  await host.clearSent();
  assert.equal(await host.page.locator('#savePresetModalOk').isDisabled(), true, 'no saving without a name');
  await host.page.locator('#presetName').fill('   ');
  await host.page.locator('#presetName').press('Enter');
  assert.equal(await host.page.locator('#savePresetModalOk').isDisabled(), true, 'blanks are no name');
  await host.page.locator('#presetName').fill('Bass – warm');
  await host.page.locator('#savePresetModalOk').click();
  await host.page.waitForFunction(() => getComputedStyle(document.getElementById('savePresetModal')).display === 'none');
  assert.deepEqual(await host.sentTagged(102), ['Bass – warm']);
  assert.equal((await host.sent()).length, 1);

  // Enter in the name field saves as well.
  await whenShown('savePresetModal', () => host.page.locator('#open-save-preset').evaluate((b) => b.click()));
  await host.page.locator('#presetName').fill('Keys');
  await host.page.locator('#presetName').press('Enter');
  await host.page.waitForFunction(() => getComputedStyle(document.getElementById('savePresetModal')).display === 'none');
  assert.deepEqual(await host.sentTagged(102), ['Bass – warm', 'Keys']);
  assert.equal((await host.sent()).length, 2);
});

test('Enter on the about box\'s preset buttons opens their dialog, not "Ok"', { timeout: 30000 }, async () => {
  await host.sendOpeningSequence();
  for (const [button, dialog] of [
    ['#open-load-preset', 'loadPresetModal'],
    ['#open-save-preset', 'savePresetModal'],
  ]) {
    await whenShown('aboutModal', () => host.page.locator('footer .plug-logo').click());
    await whenShown(dialog, () => host.page.locator(button).press('Enter'));
    await hideModal(dialog);
  }
});

test('UI mode: opening the about box three times, one change sends one {"dark":"2"} and switches at once', async () => {
  await host.sendOpeningSequence({ info: { dark: 1 } });
  for (let i = 0; i < 3; i++) {
    await whenShown('aboutModal', () => host.page.locator('footer .plug-logo').click());
    assert.equal(await host.evaluate(() => document.getElementById('dark').value), '1');
    if (i < 2) await hideModal('aboutModal');
  }
  await host.clearSent();
  await host.page.locator('#dark').selectOption('2');
  assert.deepEqual(await host.sentTagged(999), ['{"dark":"2"}']);
  assert.equal((await host.sent()).length, 1);
  assert.equal(await host.evaluate(() => document.documentElement.getAttribute('data-bs-theme')), 'dark');
  assert.equal(await host.evaluate(() => document.plugInfo.dark), '2');

  // Enter in the form clicks "Ok" once: the box closes, nothing else is sent.
  await host.evaluate(() => {
    window.__okClicks = 0;
    document.getElementById('aboutModalOk').addEventListener('click', () => window.__okClicks++);
  });
  await host.page.locator('#dark').press('Enter');
  await host.page.waitForFunction(() => getComputedStyle(document.getElementById('aboutModal')).display === 'none');
  assert.equal(await host.evaluate(() => window.__okClicks), 1);
  assert.equal((await host.sent()).length, 1);
});

test('"Auto" follows the system colour scheme, also when it changes later', async () => {
  await host.sendOpeningSequence({ info: { dark: 0 } });
  const theme = () => host.evaluate(() => document.documentElement.getAttribute('data-bs-theme'));
  assert.equal(await theme(), 'light');
  await host.page.emulateMedia({ colorScheme: 'dark' });
  await host.page.waitForFunction(() => document.documentElement.getAttribute('data-bs-theme') === 'dark');
  await host.page.emulateMedia({ colorScheme: 'light' });
  await host.page.waitForFunction(() => document.documentElement.getAttribute('data-bs-theme') === 'light');
  // A fixed mode ignores the system.
  await host.call(host.pluginInfoCall({ dark: 1 }));
  await host.page.emulateMedia({ colorScheme: 'dark' });
  await host.page.waitForTimeout(50);
  assert.equal(await theme(), 'light');
  await host.page.emulateMedia({ colorScheme: 'light' });
});

test('resize handle: x clamped to half and double the set-up width, y = x / ratio', async () => {
  await host.sendOpeningSequence();
  const handle = await host.page.locator('#resize-handle').boundingBox();
  assert.deepEqual(
    [handle.x + handle.width, handle.y + handle.height, handle.width, handle.height],
    [800, 600, 48, 48],
  );
  await host.clearSent();
  await host.page.mouse.move(handle.x + 20, handle.y + 20);
  await host.page.mouse.down();
  await host.page.mouse.move(10, 300);
  await host.page.mouse.move(700, 300);
  await host.page.mouse.move(1790, 300);
  await host.page.mouse.up();
  await host.page.mouse.move(100, 100); // not dragging any more
  const sizes = (await host.sentTagged(-99)).map((t) => JSON.parse(t));
  assert.deepEqual(sizes, [
    { x: 400, y: 300 },
    { x: 700, y: 525 },
    { x: 800 * 2, y: 1200 },
  ]);
  assert.equal((await host.sent()).length, 3);
});

test('a screen under 900 pixels high asks once for 800 x 600 at set-up; 900 does not', async () => {
  for (const [screenHeight, expected] of [
    [899, ['{"x":800,"y":600}']],
    [900, []],
  ]) {
    const small = await StubHost.open({ screenHeight });
    try {
      await small.sendOpeningSequence();
      await small.call(small.paramListCall()); // a second list sets nothing up again
      assert.deepEqual(await small.sentTagged(-99), expected, `screen ${screenHeight}`);
    } finally {
      await small.close();
    }
  }
});

test('BYPASS pauses the chart about 10 ms after the click; a bypass from the host does not', async () => {
  await host.sendOpeningSequence();
  // Software rendering can hold the page's timers back: wait for the state
  // rather than for a fixed time.
  const paused = () => host.evaluate(() => document.chart.isPaused());
  await host.page.locator('#btn-bypass').click();
  await host.page.waitForFunction(() => document.chart.isPaused() === true, null, { timeout: 2000 });
  await host.page.locator('#btn-bypass').click();
  await host.page.waitForFunction(() => document.chart.isPaused() === false, null, { timeout: 2000 });
  await host.call('SPVFD(5, 1.000000)');
  await host.page.waitForTimeout(200);
  assert.equal(await host.evaluate(() => document.getElementById('btn-bypass').classList.contains('on')), true);
  assert.equal(await paused(), false);
});

test('a spectrum frame feeds the layers "input", "output" and "eq" with its frequencies', async () => {
  await host.sendOpeningSequence({ info: { tilt: dbl(0) } });
  await host.evaluate(() => {
    window.__fed = [];
    const update = document.chart.updateSpectrum.bind(document.chart);
    document.chart.updateSpectrum = (id, levels, freqs) => {
      window.__fed.push([id, levels.length, levels[10], freqs[0], freqs[255]]);
      update(id, levels, freqs);
    };
  });
  await host.call(host.spectrumCall(spectrumFrame({ level: () => -30, out: () => -40, eq: () => 3 })));
  assert.deepEqual(await host.evaluate(() => window.__fed), [
    ['input', 256, -30, 20, 20000],
    ['output', 256, -40, 20, 20000],
    ['eq', 256, 3, 20, 20000],
  ]);
});

test('texts outside ASCII: UTF-8 from the plug-in reads as such; bytes that are not UTF-8 read as Latin-1', async () => {
  await host.sendOpeningSequence();
  const latin1 = Buffer.from('["Caf\u00e9"]', 'latin1'); // one byte 0xE9: no UTF-8
  await host.call(`SAMFD(200, ${4 * Math.ceil(latin1.length / 3) + 1}, "${latin1.toString('base64')}")`);
  await host.call(host.learningStatusCall('Lerne … Klänge'));
  await host.call(host.learningDoneCall());
  const shown = await host.evaluate(() => ({
    preset: document.querySelector('#presets .user-preset').textContent,
    status: document.getElementById('learning-status').textContent,
  }));
  assert.deepEqual(shown, { preset: 'Café', status: 'Lerne … Klänge' });
});

// What the page shows of the messages it has taken: the learning status, the
// preset list, the plug-in information, the colour mode and what the chart's
// layers were last fed (levels and the times they arrived, frequencies).
const pageState = () =>
  host.evaluate(() => ({
    status: document.getElementById('learning-status').innerHTML,
    presets: [...document.getElementById('presets').options].map((o) => o.textContent),
    info: JSON.stringify(document.plugInfo),
    theme: document.documentElement.getAttribute('data-bs-theme'),
    layers: [...document.chart._layers.values()].map((l) => ({
      points: l.frequencies ? l.frequencies.length : 0,
      levels: [...l.startValues.subarray(0, 256)],
      times: [...l.startTimes.subarray(0, 256)],
      freqs: l.frequencies ? [...l.frequencies] : null,
    })),
  }));

test('JSON of the wrong shape for its tag is ignored without a script error; the page goes on', async () => {
  await host.sendOpeningSequence({ learning: true, presets: ['Drums'], info: { dark: 2 } });
  await host.call(host.learningStatusCall('Setting up corrective EQ ...'));
  await host.call(host.spectrumCall(spectrumFrame({ level: () => -30, eq: () => 2 })));
  const before = await pageState();

  for (const [tag, json] of [
    [90, 'null'],
    [90, '[1,2]'],
    [90, '"frame"'],
    [90, '{"eq":{"a":1},"freqs":null,"in":null,"out":7}'],
    [-2, 'null'],
    [-2, '[]'],
    [-2, '5'],
    [-901, 'null'],
    [-901, '{"msg":null}'],
    [-901, '{"msg":{"a":1}}'],
    [-901, '[]'],
    [200, '{"a":1}'],
    [200, 'null'],
    [200, '"Drums"'],
    [-1, '{"id":"params","params":null}'],
    [-1, '{"id":"params","params":[null,3,"x"]}'],
  ]) {
    await host.call(samfdCall(tag, json));
    assert.deepEqual(host.errors, [], `${tag} ${json}`);
  }
  assert.deepEqual(await pageState(), before);

  // Well-shaped messages still act.
  await host.call(host.learningStatusCall('Setting up tonal EQ ...'));
  await host.call(host.userPresetsCall(['Drums', 'Vocal']));
  await host.call(host.learningDoneCall());
  const after = await pageState();
  assert.equal(after.status, 'Setting up tonal EQ ...');
  assert.deepEqual(after.presets, ['Factory Presets', 'Empty', 'User Presets', 'Drums', 'Vocal']);
  assert.equal(await overlayHidden(), true);
  assert.deepEqual(host.errors, []);
});

test('spectrum levels are taken only as lists of at most 8192 points; a 30-byte frame cannot hold the page', { timeout: 30000 }, async () => {
  await host.sendOpeningSequence();
  await host.call(host.spectrumCall(spectrumFrame({ level: () => -30, eq: () => 2 })));
  const before = await pageState();
  const points = (n, level) => `[${new Array(n).fill(level).join(',')}]`;
  for (const json of [
    '{"in":{"length":1e9}}', // 30 bytes once framed: once took minutes of the page's time
    '{"in":{"0":-10,"1":-10,"length":2},"out":"-10","eq":12}',
    `{"in":${points(8193, -10)},"out":${points(8193, -10)},"eq":${points(8193, 3)}}`,
  ]) {
    await host.call(samfdCall(90, json));
  }
  assert.deepEqual(await pageState(), before);
  assert.deepEqual(host.errors, []);

  // 8192 points are taken (reduced to the plot's width); frequencies that are
  // not all positive numbers give way to points spread over 20 Hz..20 kHz.
  await host.call(samfdCall(90, `{"eq":${points(8192, 3)},"in":${points(8192, -10)},"out":${points(8192, -10)}}`));
  const bad = await pageState();
  const plotWidth = await host.evaluate(() => Math.floor(document.chart._plotWidth()));
  assert.deepEqual(
    bad.layers.map((l) => l.points),
    [plotWidth, plotWidth, plotWidth],
  );
  await host.call(samfdCall(90, `{"eq":[3,3,3],"freqs":[20,"x",20000],"in":[-10,-10,-10],"out":[-10,-10,-10]}`));
  const spread = (await pageState()).layers[0].freqs;
  assert.deepEqual(spread.map(Math.round), [20, 632, 20000]);
  assert.deepEqual(host.errors, []);
});
