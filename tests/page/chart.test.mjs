// The spectrum chart of the built editor page in headless Chromium with
// software WebGL: frames reach the plot's pixels, layers fall over the decay
// time, pausing freezes the picture, the grid reads as the page sets it up,
// and colours, clamping, tilt, reduction, tooltip and pixel ratio hold.

import { test } from 'node:test';
import assert from 'node:assert/strict';
import { StubHost, spectrumFrame } from './stubHost.mjs';

// Opens the built editor page with the plug-in's opening sequence, so that
// the chart is set up exactly as the page sets it up; `clock` fakes the page's
// timers first, so that time only moves when the test moves it.
async function openChart({ clock = false } = {}) {
  const host = await StubHost.open();
  if (clock) await host.page.clock.install();
  await host.sendOpeningSequence();
  assert.deepEqual(host.errors, []);
  return host;
}

// A test on a chart of its own, opened as openChart does and closed however
// the test ends.
function chartTest(name, options, body) {
  test(name, async () => {
    const host = await openChart(options);
    try {
      await body(host);
    } finally {
      await host.close();
    }
  });
}

async function pauseClock(host) {
  const now = await host.page.evaluate(() => Date.now());
  await host.page.clock.pauseAt(now + 1000);
}

// Position of things in the plot, in CSS pixels of the chart element.
const xOf = (host, f) => host.page.evaluate((f) => document.chart.xOf(f), f);
const yOf = (host, dB, scaleId = 'default') =>
  host.page.evaluate(([dB, id]) => document.chart.yOf(dB, document.chart._scales.get(id)), [dB, scaleId]);

// RGBA of every pixel of the chart element as the screen shows it (the
// floating colour circles behind it held still).
async function shot(host) {
  const box = await host.page.locator('#spectrum-chart').boundingBox();
  const png = await host.page.screenshot({ clip: box, animations: 'disabled' });
  const pixels = await host.page.evaluate(async (b64) => {
    const image = new Image();
    image.src = `data:image/png;base64,${b64}`;
    await image.decode();
    const canvas = document.createElement('canvas');
    canvas.width = image.width;
    canvas.height = image.height;
    const ctx = canvas.getContext('2d');
    ctx.drawImage(image, 0, 0);
    const { data, width, height } = ctx.getImageData(0, 0, image.width, image.height);
    let binary = '';
    for (let i = 0; i < data.length; i += 0x8000) binary += String.fromCharCode(...data.subarray(i, i + 0x8000));
    return { rgba: btoa(binary), width, height };
  }, png.toString('base64'));
  return { data: Buffer.from(pixels.rgba, 'base64'), width: pixels.width, height: pixels.height };
}

function pixel(s, x, y) {
  const at = (Math.round(y) * s.width + Math.round(x)) * 4;
  return s.data.subarray(at, at + 4);
}

// The rows of one column where a pure red line of the test lies.
function redRows(s, x) {
  const rows = [];
  for (let y = 0; y < s.height; y++) {
    const [r, g, b] = pixel(s, x, y);
    if (r > 200 && g < 80 && b < 80) rows.push(y);
  }
  return rows;
}

const mean = (a) => a.reduce((s, v) => s + v, 0) / a.length;

// One opaque red 2-pixel line without fill on "input", the other layers hidden.
async function redInputOnly(host) {
  await host.page.evaluate(() => {
    const hidden = { lineColor: 'rgba(0,0,0,0.0)', showFill: false };
    document.chart.updatePreferences({
      spectrumPreferences: {
        input: { lineColor: 'rgb(255,0,0)', lineWidth: 2, showFill: false, tilt: 0 },
        output: hidden,
        eq: hidden,
      },
    });
  });
}

const flatFrame = (dB) => spectrumFrame({ level: () => dB, eq: () => 0 });

// The chart draws a frame at most every 50 ms: time enough for the next one.
const kNextFrameMs = 70;

// The page's clock now, and when the chart drew its last frame.
const pageNow = (host) => host.page.evaluate(() => performance.now());
const lastFrameAt = (host) => host.page.evaluate(() => document.chart._lastFrameAt);

// Where a layer falling from `fromDb` at time `since` over 2000 ms to the
// foot (-90 dB) is drawn: where it was when the last frame was drawn, which
// while it falls is at most one frame interval (and a display refresh) old.
async function drawnFall(host, fromDb, since) {
  const drawnAt = await lastFrameAt(host);
  const age = (await pageNow(host)) - drawnAt;
  assert.ok(drawnAt - since >= 2000 || age <= kNextFrameMs, `the last frame is ${age} ms old`);
  return fromDb + (-90 - fromDb) * Math.min(1, Math.max(0, drawnAt - since) / 2000);
}

chartTest('a spectrum frame changes the pixels of the plot and nothing outside it', {}, async (host) => {
  // The colour circles float behind the chart's translucent background, stepped by the page's own timer
  // (which the screenshot's frozen animations do not hold): out of the picture.
  await host.evaluate(() => document.querySelectorAll('.hero-blob').forEach((circle) => (circle.style.display = 'none')));
  await host.page.waitForTimeout(100);
  const before = await shot(host);
  await host.call(host.spectrumCall(spectrumFrame({ level: (f) => -30 - 10 * Math.log10(f / 20), eq: () => 6 })));
  const left = await xOf(host, 20);
  const right = await xOf(host, 20000);
  const top = await yOf(host, 0);
  const foot = await yOf(host, -90);
  const changes = (afterFrame) => {
    let inside = 0;
    let outside = 0;
    for (let y = 0; y < before.height; y++) {
      for (let x = 0; x < before.width; x++) {
        const a = pixel(before, x, y);
        const b = pixel(afterFrame, x, y);
        if (a.some((v, i) => Math.abs(v - b[i]) > 8)) {
          if (x >= left - 2 && x <= right + 2 && y >= top - 2 && y <= foot + 2) inside++;
          else outside++;
        }
      }
    }
    return { inside, outside };
  };
  // A loaded machine may paint the frame late or in part: look again, for up
  // to three seconds, until the whole frame shows.
  let afterFrame;
  let inside = 0;
  let outside = 0;
  for (const deadline = Date.now() + 3000; ; ) {
    await host.page.evaluate(() => new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(done))));
    afterFrame = await shot(host);
    ({ inside, outside } = changes(afterFrame));
    if (inside > 5000 || Date.now() > deadline) break;
    await host.page.waitForTimeout(100);
  }
  assert.ok(inside > 5000, `only ${inside} pixels of the plot changed`);
  assert.equal(outside, 0);

  // The "eq" curve at +6 dB lies on its own scale, on the right.
  const x = await xOf(host, 1000);
  const eqY = await yOf(host, 6, 'eqscale');
  const magenta = [-1, 0, 1].some((dy) => {
    const [r, g, b] = pixel(afterFrame, x, eqY + dy);
    return r > 200 && g < 150 && b > 150;
  });
  assert.ok(magenta, `no magenta eq line at (${x}, ${eqY})`);
  await host.screenshot('chart-frame.png');
});

chartTest('a layer falls linearly to the foot of its scale over the decay time', { clock: true }, async (host) => {
  await redInputOnly(host);
  await pauseClock(host);
  const x = await xOf(host, 1000);
  await host.call(host.spectrumCall(flatFrame(0)));
  const sent = await pageNow(host);

  // 2000 ms from 0 dB to -90 dB: -45 dB half way, the foot at the end; each
  // look sees the fall as it was at the last frame drawn.
  let elapsed = 0;
  for (const [ms, dB] of [
    [kNextFrameMs, 0],
    [500, -22.5],
    [1000, -45],
    [1500, -67.5],
    [2100, -90],
    [3000, -90],
  ]) {
    await host.page.clock.runFor(ms - elapsed);
    elapsed = ms;
    const rows = redRows(await shot(host), x);
    assert.ok(rows.length > 0, `no line at ${ms} ms`);
    const drawn = await drawnFall(host, 0, sent);
    assert.ok(Math.abs(drawn - dB) <= 90 * (kNextFrameMs / 2000), `at ${ms} ms drawn at ${drawn} dB`);
    const expected = await yOf(host, drawn);
    assert.ok(Math.abs(mean(rows) - expected) <= 3, `at ${ms} ms the line is at y ${mean(rows)}, not ${expected}`);
  }

  // A new level above the falling one restarts the fall from there; a
  // lower one is ignored.
  await host.call(host.spectrumCall(flatFrame(-30)));
  const restarted = await pageNow(host);
  await host.page.clock.runFor(kNextFrameMs);
  assert.ok(Math.abs(mean(redRows(await shot(host), x)) - (await yOf(host, await drawnFall(host, -30, restarted)))) <= 3);
  await host.page.clock.runFor(500);
  await host.call(host.spectrumCall(flatFrame(-80)));
  await host.page.clock.runFor(kNextFrameMs);
  const falling = await yOf(host, await drawnFall(host, -30, restarted));
  assert.ok(Math.abs(mean(redRows(await shot(host), x)) - falling) <= 3);
});

chartTest('pause keeps the last frame on screen; resuming shows the current state', { clock: true }, async (host) => {
  await redInputOnly(host);
  await pauseClock(host);
  const x = await xOf(host, 1000);
  await host.call(host.spectrumCall(flatFrame(-20)));
  const sent = await pageNow(host);
  await host.page.clock.runFor(100);
  const frozen = await shot(host);
  const frozenAt = await yOf(host, await drawnFall(host, -20, sent));

  await host.page.evaluate(() => document.chart.pause(true));
  await host.call(host.spectrumCall(flatFrame(-10)));
  const risen = await pageNow(host);
  await host.page.clock.runFor(1000);
  const paused = await shot(host);
  assert.deepEqual(redRows(paused, x), redRows(frozen, x));
  assert.ok(Math.abs(mean(redRows(paused, x)) - frozenAt) <= 3);

  // Data kept arriving while paused: the layer is where it would be.
  await host.page.evaluate(() => document.chart.pause(false));
  await host.page.clock.runFor(kNextFrameMs);
  const expected = await yOf(host, await drawnFall(host, -10, risen));
  assert.ok(Math.abs(mean(redRows(await shot(host), x)) - expected) <= 3);
});

// Every label the grid draws, with where and how.
async function gridLabels(host) {
  return host.page.evaluate(() => {
    const chart = document.chart;
    const ctx = chart._gridContext;
    const labels = [];
    const fillText = ctx.fillText;
    ctx.fillText = function (text, x, y) {
      labels.push({ text, x, y, align: ctx.textAlign, font: ctx.font, colour: ctx.fillStyle });
      return fillText.call(this, text, x, y);
    };
    chart.updateSizes();
    ctx.fillText = fillText;
    return labels;
  });
}

chartTest('the grid of the page: dB step 9, both scales and the frequency labels', {}, async (host) => {
  assert.equal(await host.page.evaluate(() => document.chart.getDbStep()), 9);
  const labels = await gridLabels(host);
  const texts = (filter) => labels.filter(filter).map((l) => l.text);
  const plotRight = (await host.page.evaluate(() => document.chart._canvasWidth)) - 40;

  assert.deepEqual(
    texts((l) => l.align === 'right' && l.x === 35),
    ['0', '-9', '-18', '-27', '-36', '-45', '-54', '-63', '-72', '-81', '-90']
  );
  assert.deepEqual(
    texts((l) => l.align === 'left' && l.x === plotRight + 5),
    ['24', '12', '0', '-12', '-24']
  );
  assert.deepEqual(texts((l) => l.align === 'center').sort(), ['100', '10K', '1K', '20', '20K'].sort());
  for (const l of labels) assert.match(l.font, /12px "Titillium Web", Arial, sans-serif$/);
  // Labels sit on their lines: -45 dB half way down the plot, 0 on the
  // right scale in the middle too.
  const at = (text, align) => labels.find((l) => l.text === text && l.align === align);
  assert.equal(at('-45', 'right').y, await yOf(host, -45));
  assert.equal(at('0', 'left').y, await yOf(host, 0, 'eqscale'));
  assert.equal(at('1K', 'center').x, await xOf(host, 1000));

  // A lower floor shows more levels in the same step; the chart's own
  // minimum line stays at -90 dB.
  await host.page.evaluate(() => document.chart.setMindB(-120));
  const lowered = await gridLabels(host);
  const left = lowered.filter((l) => l.align === 'right' && l.x === 35).map((l) => l.text);
  assert.equal(left[0], '0');
  assert.equal(left.at(-1), '-117');
  assert.equal(left.length, 14);
  assert.equal(await host.page.evaluate(() => document.chart.getDbStep()), 9);

  // A floor at or above the top (a bad preferences file) leaves the scale as it was.
  for (const floor of [0, 12, 'abc']) {
    await host.page.evaluate((floor) => document.chart.setMindB(floor), floor);
    const kept = (await gridLabels(host)).filter((l) => l.align === 'right' && l.x === 35).map((l) => l.text);
    assert.deepEqual(kept, left, `floor ${floor}`);
  }
});

chartTest('levels: tilt above the noise floor, clamping, missing values, reduction', {}, async (host) => {
  const result = await host.page.evaluate(() => {
    const chart = document.chart;
    const freqs = [];
    for (let i = 0; i < 256; i++) freqs.push(20 * Math.pow(1000, i / 255));
    const levels = freqs.map(() => -90); // noise at -90: floor -86 dB
    levels[255] = 0; // a strong level at 20 kHz
    levels[128] = -85; // just above the floor at 640 Hz
    chart.updateSpectrum('input', levels, freqs);
    const input = chart._layers.get('input');
    const eqLevels = freqs.map(() => 3);
    eqLevels[10] = null;
    chart.updateSpectrum('eq', eqLevels, freqs);
    return {
      floor: iSpectrumChart.noiseFloor(levels),
      top: input.values[255],
      nearFloor: input.values[128],
      noise: input.values[0],
      missing: chart._layers.get('eq').values[10],
      count: input.values.length,
    };
  });
  assert.equal(result.floor, -86);
  // -4.5 dB per octave over log2(1000) octaves, fully applied 20 dB above the floor.
  assert.ok(Math.abs(result.top - (0 - 4.5 * Math.log2(1000))) < 0.01, `${result.top}`);
  assert.ok(Math.abs(result.top + 44.8) < 0.1);
  assert.equal(result.noise, -90);
  assert.equal(result.nearFloor, -85);
  assert.equal(result.missing, 0);
  assert.equal(result.count, 256);

  // A plot narrower than the frame keeps max(100, width) points and the
  // loudest level of each range.
  for (const [width, points] of [
    [200, 120], // 200 - 40 - 40: both scales keep their label room
    [150, 100],
  ]) {
    const got = await host.page.evaluate((width) => {
      const chart = document.chart;
      chart.getDomElement().style.maxWidth = `${width}px`;
      chart.updateSizes();
      const freqs = [];
      for (let i = 0; i < 256; i++) freqs.push(20 * Math.pow(1000, i / 255));
      const levels = freqs.map(() => -60);
      levels[100] = -10;
      chart.setTilt(0, 'input');
      chart.updateSpectrum('input', levels, freqs);
      const layer = chart._layers.get('input');
      return { n: layer.values.length, peak: Math.max(...layer.values), f: layer.frequencies.length };
    }, width);
    assert.equal(got.n, points);
    assert.equal(got.f, points);
    assert.equal(got.peak, 0.25 * -60 + 0.5 * -10 + 0.25 * -60, 'the peak survives, softened by its neighbours');
  }
});

chartTest('levels above the scale are drawn at the top, below it at the foot', { clock: true }, async (host) => {
  await redInputOnly(host);
  await pauseClock(host);
  const x = await xOf(host, 1000);
  for (const [dB, edge] of [
    [12, 0],
    [-200, -90],
  ]) {
    await host.page.evaluate((dB) => {
      const freqs = [20, 1000, 20000];
      document.chart.updatePreferences({ spectrumPreferences: { input: { tilt: 0 } } });
      document.chart._layers.get('input').decay = false;
      document.chart.updateSpectrum('input', [dB, dB, dB], freqs);
    }, dB);
    await host.page.clock.runFor(kNextFrameMs);
    assert.ok(Math.abs(mean(redRows(await shot(host), x)) - (await yOf(host, edge))) <= 2, `${dB} dB`);
  }
});

chartTest('the tooltip tells frequency and level under the pointer after half a second', { clock: true }, async (host) => {
  await pauseClock(host);
  const box = await host.page.locator('#spectrum-chart').boundingBox();
  for (const [f, dB, text] of [
    [20, -45, /^20Hz, -4[45]\.\ddB$/],
    [1000, -9, /^1\.0kHz, -(8|9)\.\ddB$/],
    [440, -1, /^4[34]\dHz, -[01]\.\ddB$/],
    [15000, -89, /^15\.\dkHz, -(88|89)\.\ddB$/],
  ]) {
    // Whole pixels: the next one up, so that 1000 Hz reads as 1.0 kHz.
    const x = Math.ceil(box.x + (await xOf(host, f)));
    const y = Math.round(box.y + (await yOf(host, dB)));
    await host.page.mouse.move(x, y);
    await host.page.clock.runFor(400);
    const tip = host.page.locator('#spectrum-chart > div');
    const shown = await tip.evaluate((el) => el.style.display);
    await host.page.clock.runFor(150);
    assert.match(await tip.textContent(), text);
    assert.equal(await tip.evaluate((el) => el.style.display), 'block');
    if (f === 20) assert.equal(shown, 'none', 'shown before 500 ms');
  }
  await host.page.mouse.move(box.x + box.width / 2, box.y + box.height + 50);
  assert.equal(await host.page.locator('#spectrum-chart > div').evaluate((el) => el.style.display), 'none');
});

chartTest('on a display of device pixel ratio 2 the chart redraws sharp, lines keep their CSS width', { clock: true }, async (host) => {
  await redInputOnly(host);
  await host.page.evaluate(() =>
    document.chart.updatePreferences({ spectrumPreferences: { input: { lineWidth: 1 } } })
  );
  const cdp = await host.context.newCDPSession(host.page);
  await cdp.send('Emulation.setDeviceMetricsOverride', { width: 800, height: 600, deviceScaleFactor: 2, mobile: false });
  await host.page.waitForFunction(() => window.devicePixelRatio === 2);
  await pauseClock(host);
  await host.page.evaluate(() => (document.chart._layers.get('input').decay = false));
  await host.call(host.spectrumCall(flatFrame(-40)));
  await host.page.clock.runFor(kNextFrameMs);

  const sizes = await host.page.evaluate(() => {
    const chart = document.chart;
    const el = chart.getDomElement();
    return { css: [el.clientWidth, el.clientHeight], gl: [chart._glCanvas.width, chart._glCanvas.height], grid: [chart._gridCanvas.width, chart._gridCanvas.height] };
  });
  assert.deepEqual(sizes.gl, [sizes.css[0] * 2, sizes.css[1] * 2]);
  assert.deepEqual(sizes.grid, sizes.gl);

  // Read straight from the WebGL canvas, in device pixels: a 1-pixel line
  // covers two rows of it (the coverage of the rows it touches adds up to
  // two), around where the level lies.
  const column = Math.round(2 * (await xOf(host, 1000)));
  const { thickness, middle } = await host.page.evaluate((column) => {
    const chart = document.chart;
    const gl = chart._gl;
    chart._drawFrame();
    const h = gl.drawingBufferHeight;
    const data = new Uint8Array(4 * h);
    gl.readPixels(column, 0, 1, h, gl.RGBA, gl.UNSIGNED_BYTE, data);
    let thickness = 0;
    let moment = 0;
    for (let y = 0; y < h; y++) {
      const covered = data[4 * y + 3] / 255; // the only layer that shows
      thickness += covered;
      moment += covered * (h - 1 - y + 0.5);
    }
    return { thickness, middle: moment / thickness };
  }, column);
  assert.ok(thickness >= 1.7 && thickness <= 2.5, `line ${thickness} device pixels thick`);
  assert.ok(Math.abs(middle - 2 * (await yOf(host, -40))) <= 3, `line at ${middle}, level at ${2 * (await yOf(host, -40))}`);
});

chartTest('translucent line and fill colours show at their own alpha', { clock: true }, async (host) => {
  await host.page.evaluate(() => {
    const hidden = { lineColor: 'rgba(0,0,0,0.0)', showFill: false };
    document.chart.updatePreferences({
      spectrumPreferences: {
        input: { lineColor: 'rgba(255,0,0,0.5)', lineWidth: 6, fillColor: 'rgba(0,0,255,0.5)', showFill: true, tilt: 0 },
        output: hidden,
        eq: hidden,
      },
    });
  });
  await pauseClock(host);
  const before = await shot(host);
  await host.page.evaluate(() => {
    document.chart._layers.get('input').decay = false;
    document.chart.updateSpectrum('input', [-30, -30, -30], [20, 1000, 20000]);
  });
  await host.page.clock.runFor(kNextFrameMs);
  const after = await shot(host);

  // Half of the colour over half of what lay there before (within rounding).
  const x = Math.round(await xOf(host, 1000)) + 3; // beside the 1 kHz grid line
  const check = (y, colour) => {
    const under = pixel(before, x, y);
    const seen = pixel(after, x, y);
    for (let c = 0; c < 3; c++) {
      const expected = 0.5 * colour[c] + 0.5 * under[c];
      assert.ok(Math.abs(seen[c] - expected) <= 12, `at y ${y}: ${[...seen]} over ${[...under]}`);
    }
  };
  check(Math.round(await yOf(host, -30)) - 2, [255, 0, 0]); // the line's upper half, above the fill
  check(Math.round(await yOf(host, -60)), [0, 0, 255]);
});

chartTest('the chart draws only for new data and while a layer falls; nothing when idle or covered', { clock: true }, async (host) => {
  await pauseClock(host);
  await host.page.evaluate(() => {
    window.__drawn = 0;
    const draw = document.chart._drawFrame;
    document.chart._drawFrame = function () {
      window.__drawn++;
      return draw.call(this);
    };
  });
  // Chart frames drawn while `feed` frames arrive, one every 50 ms as the
  // plug-in's idle timer sends them, and for `ms` in all.
  const drawn = async (ms, feed = []) => {
    await host.page.evaluate(() => (window.__drawn = 0));
    for (let t = 0, i = 0; t < ms; t += 50, i++) {
      if (feed.length) await host.call(host.spectrumCall(feed[i % feed.length]));
      await host.page.clock.runFor(Math.min(50, ms - t));
    }
    return host.page.evaluate(() => window.__drawn);
  };
  const curve = (dB) => (f) => dB * Math.exp(-((Math.log2(f / 1000) / 2) ** 2));
  const silence = spectrumFrame({ level: () => -120, eq: curve(3) });
  const music = (k) => spectrumFrame({ level: (f) => -30 + 10 * Math.sin(f / 300 + k), eq: curve(3) });

  // The first layout may still be drawing on a loaded machine: wait until a
  // half second passes without a frame (an idle loop never gets there).
  for (let i = 0; i < 10 && (await drawn(500)) > 0; i++);
  assert.equal(await drawn(1000), 0, 'no data, no frames');
  // A rise falls for the decay time (2000 ms), drawn every 50 ms (not at the
  // display's rate); then the chart rests, also while the same silent frame
  // keeps arriving.
  await host.call(host.spectrumCall(music(0)));
  const falling = await drawn(2100);
  assert.ok(falling >= 30 && falling <= 64, `${falling} frames while falling`);
  // Frames arriving every 50 ms are drawn one frame each.
  const fed = [music(1), music(2), music(3)];
  const drawnFed = await drawn(1000, fed);
  assert.ok(drawnFed >= 17 && drawnFed <= 21, `${drawnFed} frames for 20 arriving`);
  await drawn(2100);
  assert.equal(await drawn(1000, [silence]), 0, 'idle while frames without news arrive');
  // A new curve of the bands (no decay) is drawn once.
  assert.equal(await drawn(500, [spectrumFrame({ level: () => -120, eq: curve(-2) })]), 1);

  // Under the learning overlay and under a dialog nothing is drawn; once
  // uncovered, the chart shows where its data has got to.
  await host.page.evaluate(() => document.getElementById('learning-overlay').classList.remove('d-none'));
  assert.equal(await drawn(1000, fed), 0, 'under the learning overlay');
  await host.call(host.learningDoneCall());
  assert.ok((await drawn(100)) > 0, 'uncovered');
  await drawn(2100);

  await host.page.evaluate(() => bootstrap.Modal.getOrCreateInstance(document.getElementById('aboutModal')).show());
  await host.page.clock.runFor(1000);
  assert.equal(await host.page.evaluate(() => document.chart.isObscured()), true);
  assert.equal(await drawn(1000, fed), 0, 'under the about box');
  await host.page.evaluate(() => bootstrap.Modal.getOrCreateInstance(document.getElementById('aboutModal')).hide());
  await host.page.clock.runFor(1000);
  assert.equal(await host.page.evaluate(() => document.chart.isObscured()), false);
  assert.deepEqual(host.errors, []);
});
