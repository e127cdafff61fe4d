// The bridge's set-up: calls that arrive before the parameter list wait and
// are replayed after it, the controls come from the list, and the bridge's
// page functions and senders speak the wire as the plug-in does.

import { test } from 'node:test';
import assert from 'node:assert/strict';
import { sharedHost, spvfdCall, samfdCall, pluginJson } from './stubHost.mjs';

const host = sharedHost();

test('calls before the parameter list are replayed after it: tagged messages first, each in arrival order', async () => {
  // Record the order in which the page acts on what it was sent.
  await host.evaluate(() => {
    window.__acted = [];
    document.addEventListener('ArbitraryMessage', (e) => window.__acted.push('msg ' + e.detail.tag));
    const onParamChange = window.OnParamChange;
    window.OnParamChange = (idx, value) => {
      window.__acted.push(`param ${idx} ${value}`);
      onParamChange(idx, value);
    };
  });
  await host.call(spvfdCall(0, 0.25));
  await host.call(host.learningStatusCall('first'));
  await host.call(spvfdCall(0, 0.75));
  await host.call(spvfdCall(2, 0.1));
  await host.call(host.learningStatusCall('second'));
  assert.equal(await host.evaluate(() => controls.length), 0, 'no control before the list');
  assert.deepEqual(await host.evaluate(() => window.__acted), [], 'nothing acted on before the list');

  await host.call(host.paramListCall());
  await host.waitReady();

  assert.deepEqual(await host.evaluate(() => window.__acted), [
    'msg -901',
    'msg -901',
    'msg -1',
    'param 0 0.25',
    'param 0 0.75',
    'param 2 0.1',
  ]);
  const state = await host.evaluate(() => ({
    correction: GetControlById('knob-correction-amount').getValue(),
    correctionBox: document.getElementById('knob-correction-amount-val').value,
    bright: GetControlById('knob-bright-amount').getValue(),
    brightBox: document.getElementById('knob-bright-amount-val').value,
    status: document.getElementById('learning-status').textContent,
  }));
  assert.deepEqual(state, { correction: 0.75, correctionBox: '150', bright: 0.1, brightBox: '-80', status: 'second' });
  assert.deepEqual(await host.sentOf('SPVFUI'), [], 'replayed host values are not sent back');
  assert.deepEqual(host.errors, []);
});

test('controls are built once from the page and take the plug-in parameter descriptions', async () => {
  await host.call(host.paramListCall());
  await host.call(host.paramListCall()); // a second list (a reload of the plug-in side) builds nothing more
  await host.waitReady();
  const built = await host.evaluate(() =>
    controls.map((c) => ({
      kind: c.constructor.name,
      id: c.getDomElement().id,
      param: c.getParamIdx(),
      message: c.getMessageIdx(),
      min: c._min,
      max: c._max,
      def: c._default,
      label: c._label,
    })),
  );
  assert.deepEqual(built, [
    { kind: 'iSpectrumChart', id: 'spectrum-chart', param: -1, message: 90, min: 0, max: 1, def: 0, label: '' },
    { kind: 'iRotatingKnob', id: 'knob-correction-amount', param: 0, message: -1, min: 0, max: 200, def: 100, label: '%' },
    { kind: 'iRotatingKnob', id: 'knob-tone-amount', param: 1, message: -1, min: 0, max: 200, def: 100, label: '%' },
    { kind: 'iRotatingKnob', id: 'knob-bright-amount', param: 2, message: -1, min: -100, max: 100, def: 0, label: '%' },
    { kind: 'iRotatingKnob', id: 'knob-vshape-amount', param: 3, message: -1, min: -100, max: 100, def: 0, label: '%' },
    { kind: 'iSwitch', id: 'btn-eqloud', param: 4, message: -1, min: 0, max: 1, def: 0, label: '' },
    { kind: 'iSwitch', id: 'btn-bypass', param: 5, message: -1, min: 0, max: 1, def: 0, label: '' },
  ]);
  assert.equal(await host.evaluate(() => parameters.length), 12);
  assert.equal(await host.evaluate(() => document.chart === GetControlById('spectrum-chart')), true);
});

test('registry look-ups compare loosely and GetControlById answers one control or none', async () => {
  await host.sendOpeningSequence();
  const found = await host.evaluate(() => ({
    byParamText: GetControlByParamId('2').map((c) => c.getDomElement().id),
    byMessage: GetControlByMessageId('90').length,
    none: GetControlById('no-such-control') === undefined,
    one: GetControlById('btn-bypass').getParamIdx(),
  }));
  assert.deepEqual(found, { byParamText: ['knob-bright-amount'], byMessage: 1, none: true, one: 5 });
});

test('senders build the posted objects of the wire; without IPlugSendMsg they send nothing', async () => {
  await host.sendOpeningSequence();
  await host.clearSent();
  await host.evaluate(() => {
    SAMFUI(-900, -1, 1);
    SAMFUI(7);
    SAMFUI(102, -1, 'Küche');
    SPVFUI(3, null);
    SPVFUI(3, 0.5);
    BPCFUI(1);
    EPCFUI(1);
    SMMFUI(144, 60, 100);
    SSMFUI('x');
  });
  assert.deepEqual(await host.sent(), [
    { msg: 'SAMFUI', msgTag: -900, ctrlTag: -1, data: 'MQ==' },
    { msg: 'SAMFUI', msgTag: 7, ctrlTag: -1, data: 'MA==' },
    // Texts outside ASCII travel as UTF-8.
    { msg: 'SAMFUI', msgTag: 102, ctrlTag: -1, data: Buffer.from('Küche', 'utf8').toString('base64') },
    { msg: 'SPVFUI', paramIdx: 3, value: 0.5 },
    { msg: 'BPCFUI', paramIdx: 1 },
    { msg: 'EPCFUI', paramIdx: 1 },
    { msg: 'SMMFUI', statusByte: 144, dataByte1: 60, dataByte2: 100 },
    { msg: 'SSMFUI', data: 'x' },
  ]);

  const withoutHost = await host.evaluate(() => {
    const send = window.IPlugSendMsg;
    window.IPlugSendMsg = undefined;
    try {
      SAMFUI(-900, -1, 1);
      SPVFUI(0, 0.5);
      return 'no error';
    } finally {
      window.IPlugSendMsg = send;
    }
  });
  assert.equal(withoutHost, 'no error');
  assert.equal((await host.sent()).length, 8);
});

test('a payload that is not JSON raises a script error and the page goes on', async () => {
  await host.sendOpeningSequence({ learning: true });
  const error = await host.evaluate(() => {
    try {
      SAMFD(-901, 5, btoa('nope'));
      return 'none';
    } catch (e) {
      return e.name;
    }
  });
  assert.equal(error, 'SyntaxError');
  await host.call(host.learningStatusCall('still listening'));
  assert.equal(await host.evaluate(() => document.getElementById('learning-status').textContent), 'still listening');
});

test('SCVFD reaches message-bound controls once ready; SCMFD with tag -1 describes one parameter', async () => {
  await host.call(`SCVFD(90, 0.5)`); // queued before the set-up
  await host.call(
    samfdCall(-1, pluginJson({ id: 'params', params: [] })), // set-up with no descriptions
  );
  await host.waitReady();
  assert.equal(await host.evaluate(() => GetControlById('spectrum-chart').getValue()), 0.5);
  const description = pluginJson({ default: 0, displayType: 0, id: 2, label: 'dB', max: 12, min: -12, step: 0.5 });
  await host.call(`SCMFD(-1, -1, 0, "${Buffer.from(description).toString('base64')}")`);
  const knob = await host.evaluate(() => {
    const k = GetControlById('knob-bright-amount');
    return { min: k._min, max: k._max, step: k._stepFactor, label: k._label };
  });
  assert.deepEqual(knob, { min: -12, max: 12, step: 2, label: 'dB' });
});

test('the document renders in quirks mode, starts light and shows the learning overlay', async () => {
  const doc = await host.evaluate(() => ({
    mode: document.compatMode,
    doctype: document.doctype.publicId,
    lang: document.documentElement.lang,
    theme: document.documentElement.getAttribute('data-bs-theme'),
    charset: document.characterSet,
    overlay: !document.getElementById('learning-overlay').classList.contains('d-none'),
    scripts: [...document.scripts].filter((s) => s.src).length,
    sheets: [...document.styleSheets].filter((s) => s.href).length,
    plugInfo: document.plugInfo,
  }));
  assert.deepEqual(doc, {
    mode: 'BackCompat',
    doctype: '-//W3C//DTD HTML 4.0 Transitional//EN',
    lang: 'en',
    theme: 'light',
    charset: 'UTF-8',
    overlay: true,
    scripts: 0,
    sheets: 0,
    plugInfo: { dark: 0, tilt: -4.5, dbRange: -90 },
  });
});
