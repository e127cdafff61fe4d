// Knobs, value boxes and switches: what the user does to them and what the
// page sends. One SPVFUI per actual change, none for values from the plug-in
// and none for mirrored controls.

import { test } from 'node:test';
import assert from 'node:assert/strict';
import { sharedHost, spvfdCall } from './stubHost.mjs';

const host = sharedHost({
  fresh: async (host) => {
    await host.sendOpeningSequence({ values: [0.5, 0.5, 0.5, 0.5, 0, 0] });
    await host.clearSent();
  },
});

const value = (id) => host.evaluate((id) => GetControlById(id).getValue(), id);
const box = (id) => host.evaluate((id) => document.getElementById(id + '-val').value, id);

async function knobBox(id) {
  const b = await host.page.locator('#' + id).boundingBox();
  return { ...b, cx: b.x + b.width / 2, cy: b.y + b.height / 2 };
}

// Drags vertically from the knob's centre in the given number of equal moves.
async function drag(id, dy, moves = 4) {
  const k = await knobBox(id);
  await host.page.mouse.move(k.cx, k.cy);
  await host.page.mouse.down();
  for (let i = 1; i <= moves; i++) {
    await host.page.mouse.move(k.cx, k.cy + (dy * i) / moves);
  }
  await host.page.mouse.up();
  return k;
}

const close = (a, b, eps = 1e-9) => Math.abs(a - b) <= eps;

test('dragging a knob: its full height up is +0.25, with Shift a quarter of that; one SPVFUI per move', async () => {
  const id = 'knob-tone-amount';
  const k = await drag(id, 0, 1);
  assert.equal(await value(id), 0.5, 'a press without moving changes nothing');
  assert.deepEqual(await host.sentOf('SPVFUI'), []);

  await drag(id, -k.height, 4);
  assert.ok(close(await value(id), 0.75), `value ${await value(id)}`);
  const sent = await host.sentOf('SPVFUI');
  assert.equal(sent.length, 4);
  assert.ok(sent.every((m) => m.paramIdx === 1));
  assert.ok(close(sent[3].value, 0.75));
  assert.equal(await box(id), '150');

  await host.clearSent();
  await host.page.keyboard.down('Shift');
  await host.page.keyboard.down('Shift'); // auto-repeat of the held key
  await drag(id, k.height, 2);
  await host.page.keyboard.up('Shift');
  assert.ok(close(await value(id), 0.75 - 0.0625), `value with Shift ${await value(id)}`);

  await drag(id, k.height, 2);
  assert.ok(close(await value(id), 0.4375), 'Shift released: the normal speed is back');

  await drag(id, 20 * k.height, 2);
  assert.equal(await value(id), 0, 'clamped at the bottom');
  const last = await host.sentOf('SPVFUI');
  await drag(id, 5 * k.height, 2);
  assert.equal((await host.sentOf('SPVFUI')).length, last.length, 'no message when the value stays');
});

test('a wheel notch moves a knob by 0.025 and scrolls nothing', async () => {
  const id = 'knob-vshape-amount';
  const k = await knobBox(id);
  await host.page.mouse.move(k.cx, k.cy);
  await host.page.mouse.wheel(0, -100);
  await host.page.waitForFunction(() => GetControlById('knob-vshape-amount').getValue() !== 0.5);
  assert.ok(close(await value(id), 0.525));
  await host.page.mouse.wheel(0, 200);
  await host.page.waitForFunction(() => GetControlById('knob-vshape-amount').getValue() < 0.5);
  assert.ok(close(await value(id), 0.475));
  assert.deepEqual(
    (await host.sentOf('SPVFUI')).map((m) => m.paramIdx),
    [3, 3],
  );
  assert.equal(await host.evaluate(() => document.scrollingElement.scrollTop), 0);
});

test('a double click returns a knob to its default and sends it once', async () => {
  const id = 'knob-correction-amount';
  await host.call(spvfdCall(0, 0.9));
  const k = await knobBox(id);
  await host.page.mouse.dblclick(k.cx, k.cy);
  assert.equal(await value(id), 0.5);
  assert.equal(await box(id), '100');
  assert.deepEqual(await host.sentOf('SPVFUI'), [{ msg: 'SPVFUI', paramIdx: 0, value: 0.5 }]);
});

test('value box: Enter and blur apply the typed value, an empty box the plain value 0', async () => {
  const cases = [
    // knob, typed text, how it is left, normalized value, shown afterwards
    { id: 'knob-correction-amount', text: '150', leave: 'Enter', value: 0.75, shown: '150' },
    { id: 'knob-tone-amount', text: '37.5', leave: 'blur', value: 0.1875, shown: '38' },
    { id: 'knob-correction-amount', text: '', leave: 'Enter', value: 0, shown: '0' },
    { id: 'knob-bright-amount', text: '', leave: 'blur', value: 0.5, shown: '0' },
    { id: 'knob-vshape-amount', text: '500', leave: 'Enter', value: 1, shown: '100' },
    // A fraction: the box then shows the rounded value, which Enter's own blur must not send too.
    { id: 'knob-correction-amount', text: '50.4', leave: 'Enter', value: 0.252, shown: '50' },
  ];
  for (const c of cases) {
    await host.reload();
    await host.sendOpeningSequence({ values: [0.5, 0.5, 0.2, 0.5, 0, 0] });
    await host.clearSent();
    const input = host.page.locator('#' + c.id + '-val');
    await input.click();
    await input.fill(c.text);
    if (c.leave === 'Enter') {
      await input.press('Enter');
    } else {
      await host.page.locator('#learning-status').evaluate(() => document.activeElement.blur());
    }
    assert.ok(close(await value(c.id), c.value), `${c.id} "${c.text}": ${await value(c.id)}`);
    assert.equal(await box(c.id), c.shown, `${c.id} "${c.text}" shows`);
    const sent = await host.sentOf('SPVFUI');
    assert.equal(sent.length, 1, `${c.id} "${c.text}" sends once: ${JSON.stringify(sent)}`);
    assert.equal(await host.evaluate(() => document.activeElement.tagName), 'BODY', 'the box lost the focus');
  }
});

test('a value chosen outright is sent even when the knob shows it: a double click at the default, the shown value typed', async () => {
  // The plug-in may hold another value than the page shows (a preset restored behind its back).
  const k = await knobBox('knob-correction-amount');
  await host.page.mouse.dblclick(k.cx, k.cy);
  assert.deepEqual(await host.sentOf('SPVFUI'), [{ msg: 'SPVFUI', paramIdx: 0, value: 0.5 }]);

  await host.clearSent();
  const input = host.page.locator('#knob-tone-amount-val');
  await input.click();
  await input.fill('100');
  await input.press('Enter');
  assert.deepEqual(await host.sentOf('SPVFUI'), [{ msg: 'SPVFUI', paramIdx: 1, value: 0.5 }]);
});

test('text that is no number leaves the value as it was and shows it again', async () => {
  for (const leave of ['Enter', 'blur']) {
    const input = host.page.locator('#knob-tone-amount-val');
    await input.click();
    await host.page.keyboard.type('1e'); // no number: the box's badInput
    if (leave === 'Enter') {
      await input.press('Enter');
    } else {
      await host.page.locator('#learning-status').evaluate(() => document.activeElement.blur());
    }
    assert.equal(await value('knob-tone-amount'), 0.5, leave);
    assert.equal(await box('knob-tone-amount'), '100', leave);
    assert.deepEqual(await host.sentOf('SPVFUI'), [], leave);
  }
});

test('leaving a value box untouched sends nothing when the shown value is the value', async () => {
  const input = host.page.locator('#knob-tone-amount-val');
  await input.click();
  await input.press('Enter');
  assert.deepEqual(await host.sentOf('SPVFUI'), []);
});

test('switches toggle on click: class "on", one SPVFUI each way; mirrored controls follow silently', async () => {
  // A second control of parameter 4, as a mirror of "EQ LOUD.".
  await host.evaluate(() => {
    const el = document.createElement('input');
    el.type = 'checkbox';
    el.id = 'mirror-eqloud';
    document.body.appendChild(el);
    AddControl(new iSwitch('mirror-eqloud', { paramData: parameters[4] }));
  });
  await host.page.locator('#btn-eqloud').click();
  let state = await host.evaluate(() => ({
    on: document.getElementById('btn-eqloud').classList.contains('on'),
    mirror: document.getElementById('mirror-eqloud').checked,
  }));
  assert.deepEqual(state, { on: true, mirror: true });
  assert.deepEqual(await host.sentOf('SPVFUI'), [{ msg: 'SPVFUI', paramIdx: 4, value: 1 }]);

  await host.page.locator('#btn-eqloud').click();
  state = await host.evaluate(() => ({
    on: document.getElementById('btn-eqloud').classList.contains('on'),
    mirror: document.getElementById('mirror-eqloud').checked,
  }));
  assert.deepEqual(state, { on: false, mirror: false });
  assert.deepEqual(
    (await host.sentOf('SPVFUI')).map((m) => m.value),
    [1, 0],
  );
});

test('values from the plug-in move the controls without being sent back', async () => {
  await host.callAll([spvfdCall(1, 0.3), spvfdCall(4, 1), spvfdCall(5, 1), spvfdCall(2, 0.3)]);
  const state = await host.evaluate(() => ({
    tone: GetControlById('knob-tone-amount').getValue(),
    toneBox: document.getElementById('knob-tone-amount-val').value,
    angle: GetControlById('knob-tone-amount')._rotator.style.transform,
    eqloud: document.getElementById('btn-eqloud').classList.contains('on'),
    bypass: document.getElementById('btn-bypass').classList.contains('on'),
  }));
  assert.deepEqual(state, { tone: 0.3, toneBox: '60', angle: 'rotate(-54deg)', eqloud: true, bypass: true });
  assert.deepEqual(await host.sent(), []);
});

test('a captured knob ignores values from the plug-in until it is released; a press elsewhere releases it', async () => {
  const k = await knobBox('knob-correction-amount');
  await host.page.mouse.move(k.cx, k.cy);
  await host.page.mouse.down();
  await host.call(spvfdCall(0, 0.9));
  await host.call(spvfdCall(1, 0.9));
  assert.equal(await value('knob-correction-amount'), 0.5, 'the dragged knob keeps its value');
  assert.equal(await value('knob-tone-amount'), 0.9, 'the others follow the plug-in');
  assert.equal(
    await host.evaluate(() => document.getElementById('knob-correction-amount').classList.contains('captured-control')),
    true,
  );

  // A press on a second knob while the first is still captured (as a touch
  // screen can do) releases the first.
  await host.evaluate(() => {
    const el = document.getElementById('knob-tone-amount');
    el.dispatchEvent(new MouseEvent('mousedown', { bubbles: true, buttons: 1, clientX: 10, clientY: 10 }));
  });
  const captured = await host.evaluate(() =>
    controls.filter((c) => c.isCaptured()).map((c) => c.getDomElement().id),
  );
  assert.deepEqual(captured, ['knob-tone-amount']);
  await host.page.mouse.up();
  await host.call(spvfdCall(0, 0.9));
  assert.equal(await value('knob-correction-amount'), 0.9, 'released: it follows the plug-in again');
  assert.deepEqual(await host.sentOf('SPVFUI'), []);
});

test('display types turn normalized values into plain ones and back', async () => {
  const table = await host.evaluate(() => {
    const c = new iControl(document.createElement('div'));
    c._min = 20;
    c._max = 20000;
    const rows = [];
    for (const type of [0, 1, 3, 4, 5, 6]) {
      c._displayType = type;
      rows.push([type, c.fromNormalized(0.25), c.toNormalized(c.fromNormalized(0.25))]);
    }
    c._displayType = 2;
    rows.push([2, c.fromNormalized(0.25), c.toNormalized(100)]);
    return rows;
  });
  const expected = {
    0: 20 + 0.25 * 19980,
    1: Math.exp(Math.log(20) + 0.25 * Math.log(1000)),
    3: 20 + Math.sqrt(0.25) * 19980,
    4: 20 + 0.0625 * 19980,
    5: 20 + Math.pow(0.25, 0.3) * 19980,
    6: 20 + Math.pow(0.25, 3) * 19980,
  };
  for (const [type, plain, back] of table) {
    if (type === 2) {
      assert.equal(plain ?? null, null, 'kDisplayExp has no mapping');
      assert.equal(back ?? null, null);
      continue;
    }
    assert.ok(close(plain, expected[type], 1e-6), `type ${type}: ${plain}`);
    assert.ok(close(back, 0.25, 1e-9), `type ${type} back: ${back}`);
  }
});

test('a captured knob does not jump when a move without the button came in between', async () => {
  // The release happened outside the window: the knob stays captured, sees a
  // move without the button, then a drag that starts elsewhere.
  await host.evaluate(() => {
    const el = document.getElementById('knob-tone-amount');
    el.dispatchEvent(new MouseEvent('mousedown', { bubbles: true, buttons: 1, clientX: 100, clientY: 400 }));
    document.dispatchEvent(new MouseEvent('mousemove', { bubbles: true, buttons: 0, clientX: 100, clientY: 380 }));
    document.dispatchEvent(new MouseEvent('mousemove', { bubbles: true, buttons: 1, clientX: 100, clientY: 390 }));
  });
  assert.equal(await value('knob-tone-amount'), 0.5);
  const k = await knobBox('knob-tone-amount');
  await host.evaluate(
    (dy) => document.dispatchEvent(new MouseEvent('mousemove', { bubbles: true, buttons: 1, clientX: 100, clientY: 390 - dy })),
    k.height,
  );
  assert.ok(close(await value('knob-tone-amount'), 0.75), 'from there on it follows the pointer');
});
