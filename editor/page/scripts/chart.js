// iSpectrumChart: the editor's spectrum display.
//
// Two canvases stacked in the control's element: a 2D canvas below for the
// grid, the dB scales and their labels, and a WebGL canvas above for the
// spectrum layers (the plug-in's input and output spectra and the curve of its
// bands). The frequency axis is logarithmic from 20 Hz to 20 kHz; every layer
// is drawn against one named dB scale, may fall back linearly over the decay
// time, may be tilted in dB per octave and may be filled down to the foot of
// its scale. A tooltip tells frequency and level under the pointer.
//
// Built by SetupControls as new iSpectrumChart(elementId, options) with the
// options "minDb", "maxDb" and "messageId" (and optionally "decayTime",
// "tilt"). Everything runs on the page's script thread.
//
// Appearance preferences (updatePreferences merges objects key by key):
//   gridLines.normal / gridLines.emphasized   { width, color }
//   frequencyMarkerColor                      colour of the 20 Hz / 20 kHz
//                                             markers and the min/max lines
//   textColor                                 label colour (and every scale's)
//   labelFonts.normal / labelFonts.emphasized { family, size, weight }
//   background                                the element's background colour
//   spectrum                                  { lineColor, fillColor }: the
//                                             defaults of new layers
//   decayTime                                 decay time in ms
//   spectrumPreferences                       { layerId: { lineColor,
//                                             lineWidth, fillColor, showFill,
//                                             tilt } } for existing layers
//
// Layer options of addSpectrum(id, options):
//   zIndex      drawing order, lower first (default: number of layers before)
//   decay       true: falls back to the foot of its scale over the decay time
//   scaleId     the dB scale it is drawn against ("default")
//   preferences { lineColor, lineWidth (CSS px), fillColor, showFill }

/* global iControl */

// The most points one update takes: twice the plug-in's 4096-bin spectra.
// A longer list (or anything that is not a list) is no spectrum of ours and
// would only hold the page up.
const kMaxSpectrumPoints = 8192;

// The time between two chart frames, and a display refresh (see _requestFrame).
const kFrameIntervalMs = 50;
const kDisplayFrameMs = 1000 / 60;

// A half width that covers every pixel whole: what fills are drawn with.
const kWholePixels = 1e4;

class iSpectrumChart extends iControl {
  constructor(elementId, options = {}) {
    super(elementId, { messageId: options.messageId });
    const element = this.getDomElement();

    this._layers = new Map();
    this._drawOrder = [];
    this._decayTime = iSpectrumChart._numberOr(options.decayTime, 5000);
    this._paused = false;
    this._obscured = false;
    this._minDb = iSpectrumChart._numberOr(options.minDb, -120);
    this._maxDb = iSpectrumChart._numberOr(options.maxDb, 0);
    this._minFreq = 20;
    this._maxFreq = 20000;
    this._logMinFreq = Math.log10(this._minFreq);
    this._logFreqSpan = Math.log10(this._maxFreq) - this._logMinFreq;
    this._defaultTilt = iSpectrumChart._numberOr(options.tilt, 0);
    this._tilts = new Map();
    this._padding = { top: 30, bottom: 30, left: 40, right: 20 };
    this._dbStep = null;
    this._dpr = window.devicePixelRatio || 1;
    this._canvasWidth = 0;
    this._canvasHeight = 0;
    this._preferences = {
      gridLines: {
        normal: { width: 0.5, color: '#ccc' },
        emphasized: { width: 2, color: '#999' },
      },
      frequencyMarkerColor: '#999',
      textColor: '#000',
      labelFonts: {
        normal: { family: 'Arial', size: 12, weight: 'normal' },
        emphasized: { family: 'Arial', size: 14, weight: 'bold' },
      },
      background: 'transparent',
      spectrum: { lineColor: '#2196F3', fillColor: 'rgba(33, 150, 243, 0.3)' },
    };
    this._scales = new Map();
    this._scales.set('default', {
      min: this._minDb,
      max: this._maxDb,
      position: 'left',
      color: this._preferences.textColor,
    });
    this._colourCache = new Map();
    this._tooltipTimer = null;
    this._frameRequested = false;
    this._lastFrameAt = -Infinity;
    this._step = () => this._animationStep();

    this._watchDevicePixelRatio();

    element.style.position = 'relative';
    element.style.backgroundColor = this._preferences.background;
    this._gridCanvas = iSpectrumChart._stackedCanvas();
    this._glCanvas = iSpectrumChart._stackedCanvas();
    element.appendChild(this._gridCanvas);
    element.appendChild(this._glCanvas);
    this._gridContext = this._gridCanvas.getContext('2d');
    // The lines smooth their own edges (see _createProgram): the context's
    // multisampling would smooth them too, at four samples for every pixel
    // of the fills, which costs a page drawn in software more than all the
    // rest of a frame.
    const gl = this._glCanvas.getContext('webgl', { antialias: false, alpha: true });
    if (!gl) {
      throw new Error('iSpectrumChart: WebGL is not available, the spectrum chart cannot be drawn');
    }
    this._gl = gl;
    this._createProgram();

    this._resizeObserver = new ResizeObserver(() => this.updateSizes());
    this._resizeObserver.observe(element);
    this.updateSizes();

    this._requestFrame();
    this._createTooltip();
  }

  // ---- public operations --------------------------------------------------

  addScale(id, options = {}) {
    this._scales.set(String(id), {
      min: iSpectrumChart._numberOr(options.min, -120),
      max: iSpectrumChart._numberOr(options.max, 0),
      position: options.position === 'left' ? 'left' : 'right',
      color: options.color ?? this._preferences.textColor,
    });
    this.updateSizes();
  }

  // Lowers or raises the foot of one scale. The chart's own minimum (its
  // emphasized min line and the dB step) stays as created.
  setMindB(dB, scaleId = 'default') {
    const scale = this._scales.get(String(scaleId)) ?? this._scales.get('default');
    const value = Number(dB);
    // A floor at or above the top would fold the scale over (a bad value in
    // the preferences file, for one): keep the one there is.
    if (!Number.isFinite(value) || value >= scale.max) return;
    scale.min = value;
    this.updateSizes();
  }

  setTilt(dBPerOctave, layerId) {
    const tilt = Number(dBPerOctave);
    if (!Number.isFinite(tilt)) return;
    if (layerId === undefined || layerId === null) this._defaultTilt = tilt;
    else this._tilts.set(String(layerId), tilt);
  }

  addSpectrum(id, options = {}) {
    id = String(id);
    const defaults = this._preferences.spectrum;
    const layer = {
      id,
      zIndex: iSpectrumChart._numberOr(options.zIndex, this._layers.size),
      decay: options.decay ?? true,
      scaleId: options.scaleId ?? 'default',
      preferences: {
        lineColor: defaults.lineColor,
        lineWidth: 2,
        fillColor: defaults.fillColor,
        showFill: true,
        ...(options.preferences ?? {}),
      },
      // Decay data: current level, level the fall started from, and when
      // (0: never fed, stays where it is).
      values: new Float64Array(8192).fill(-120),
      startValues: new Float64Array(8192).fill(-120),
      startTimes: new Float64Array(8192),
      tilted: new Float64Array(8192),
      frequencies: null,
      // x of every point in device pixels; new frequencies and new sizes
      // both mark the layer, so it is worked out again only then.
      xs: new Float64Array(0),
      needsUpdate: true,
      // When a level last rose: the layer falls until the decay time after it.
      lastRise: -Infinity,
      // Geometry in device pixels, reused from frame to frame.
      fillVertices: new Float32Array(0),
      lineVertices: new Float32Array(0),
      fillCount: 0,
      lineCount: 0,
      fillBuffer: this._gl.createBuffer(),
      lineBuffer: this._gl.createBuffer(),
      fillCapacity: 0,
      lineCapacity: 0,
    };
    if (this._layers.has(id)) this._removeLayer(id);
    this._layers.set(id, layer);
    this._drawOrder.push(layer);
    // Stable: layers of equal zIndex keep their insertion order.
    this._drawOrder.sort((a, b) => a.zIndex - b.zIndex);
    this._requestFrame();
    return layer;
  }

  // Feeds one layer with the levels (dB) at the frequencies (Hz) of one
  // spectrum frame; without usable frequencies the points are spread
  // logarithmically over 20 Hz..20 kHz. Levels come as a list of at most
  // kMaxSpectrumPoints entries; anything else leaves the layer as it is.
  // The chart draws again only when the layer changed.
  updateSpectrum(id, levels, frequencies) {
    const layer = this._layers.get(String(id));
    if (!layer || !Array.isArray(levels) || levels.length > kMaxSpectrumPoints) return;
    const now = performance.now();

    let n = levels.length;
    let freqs = iSpectrumChart._usableFrequencies(frequencies, n) ? frequencies : this._logSpacedFrequencies(n);
    const target = Math.max(100, Math.floor(this._plotWidth()));
    if (n > target) {
      const reduced = iSpectrumChart.reduceLevels(levels, freqs, target);
      levels = reduced.levels;
      freqs = reduced.frequencies;
      n = target;
    }

    let changed = layer.values.length !== n;
    this._resizeLayer(layer, n);
    if (!layer.frequencies || layer.frequencies.length !== n) {
      layer.frequencies = new Float64Array(n);
      changed = true;
    }
    for (let i = 0; i < n; ++i) {
      changed ||= layer.frequencies[i] !== freqs[i];
      layer.frequencies[i] = freqs[i];
    }

    const tilt = this._tilts.has(layer.id) ? this._tilts.get(layer.id) : this._defaultTilt;
    const floor = tilt !== 0 ? iSpectrumChart.noiseFloor(levels) : 0;
    const scale = this._scaleOf(layer);
    const tilted = layer.tilted;
    for (let i = 0; i < n; ++i) {
      let level = levels[i];
      // A missing level (the curve of bands whose product is zero) reads as 0 dB.
      if (typeof level !== 'number' || Number.isNaN(level)) level = 0;
      if (tilt !== 0) {
        const f = layer.frequencies[i];
        const octaves = Math.log2(f / 20);
        const threshold = floor + Math.min(1, f / 1000) * 8;
        const weight = Math.min(1, Math.max(0, level - threshold) / 20);
        level += tilt * octaves * weight;
      }
      tilted[i] = level;
      if (!layer.decay) {
        changed ||= layer.values[i] !== level;
        layer.values[i] = level;
        layer.startValues[i] = level;
        layer.startTimes[i] = now;
      } else if (level > this._decayedValue(layer, i, scale, now)) {
        layer.values[i] = level;
        layer.startValues[i] = level;
        layer.startTimes[i] = now;
        layer.lastRise = now;
        changed = true;
      }
    }
    if (changed) {
      layer.needsUpdate = true;
      this._requestFrame();
    }
  }

  updatePreferences(preferences = {}) {
    const { spectrumPreferences: perLayer, decayTime, ...look } = preferences;
    iSpectrumChart._merge(this._preferences, look);
    this.getDomElement().style.backgroundColor = this._preferences.background;
    if (decayTime !== undefined) {
      const milliseconds = Number(decayTime);
      if (Number.isFinite(milliseconds) && milliseconds > 0) this._decayTime = milliseconds;
    }
    if ('textColor' in preferences) {
      for (const scale of this._scales.values()) scale.color = preferences.textColor;
    }
    if (perLayer && typeof perLayer === 'object') {
      for (const [id, layerPreferences] of Object.entries(perLayer)) {
        const layer = this._layers.get(id);
        if (!layer || !layerPreferences) continue;
        for (const [key, value] of Object.entries(layerPreferences)) {
          if (key === 'tilt') this.setTilt(value, id);
          else layer.preferences[key] = value;
        }
      }
    }
    this._markAllLayers();
    this._drawGrid();
    this._drawFrame();
  }

  // Paused (the page pauses the chart while "BYPASS" is on), the last frame
  // stays on screen; data still moves the layers, so resuming shows them
  // where they are.
  pause(flag) {
    this._paused = !!flag;
    if (!this._paused) this._resume();
  }

  isPaused() {
    return this._paused;
  }

  // Obscured (under the learning overlay or a dialog), the chart draws
  // nothing, as when paused; the page's pause and this are independent.
  setObscured(flag) {
    this._obscured = !!flag;
    if (!this._obscured) this._resume();
  }

  isObscured() {
    return this._obscured;
  }

  getDbStep() {
    return this._dbStep;
  }

  // ---- sizes and coordinates ---------------------------------------------

  updateSizes() {
    const element = this.getDomElement();
    const width = element.clientWidth;
    const height = element.clientHeight;
    let anyRight = false;
    for (const scale of this._scales.values()) anyRight ||= scale.position === 'right';
    this._padding.right = anyRight ? 40 : 20;
    this._canvasWidth = width;
    this._canvasHeight = height;
    for (const canvas of [this._gridCanvas, this._glCanvas]) {
      canvas.style.width = `${width}px`;
      canvas.style.height = `${height}px`;
      canvas.width = Math.round(width * this._dpr);
      canvas.height = Math.round(height * this._dpr);
    }
    this._markAllLayers();
    this._drawGrid();
    // A resized WebGL canvas comes back empty; while paused the loop would
    // leave it so, hence one frame now.
    if (this._holding()) this._drawFrame();
    else this._requestFrame();
  }

  xOf(frequency) {
    const p = this._padding;
    return p.left + ((Math.log10(frequency) - this._logMinFreq) / this._logFreqSpan) * this._plotWidth();
  }

  yOf(dB, scale = this._scales.get('default')) {
    const p = this._padding;
    return p.top + (1 - (dB - scale.min) / (scale.max - scale.min)) * this._plotHeight();
  }

  frequencyAt(x) {
    return Math.pow(10, this._logMinFreq + ((x - this._padding.left) / this._plotWidth()) * this._logFreqSpan);
  }

  levelAt(y) {
    const scale = this._scales.get('default');
    return scale.min + (1 - (y - this._padding.top) / this._plotHeight()) * (scale.max - scale.min);
  }

  _plotWidth() {
    return this._canvasWidth - this._padding.left - this._padding.right;
  }

  _plotHeight() {
    return this._canvasHeight - this._padding.top - this._padding.bottom;
  }

  _watchDevicePixelRatio() {
    const query = window.matchMedia(`(resolution: ${this._dpr}dppx)`);
    query.addEventListener(
      'change',
      () => {
        this._dpr = window.devicePixelRatio || 1;
        this._watchDevicePixelRatio();
        this.updateSizes();
      },
      { once: true }
    );
  }

  // ---- grid ---------------------------------------------------------------

  // The step between dB lines: the finest of 3..24 dB whose lines fit one per
  // 20 pixels of plot height. Fixed at the first grid drawing so that the
  // labels do not jump when the page is resized.
  _chooseDbStep(height) {
    const range = this._maxDb - this._minDb;
    const divisions = Math.floor((height - 60) / 20);
    let step = 24;
    for (const candidate of [3, 6, 9, 12, 15, 18, 21, 24]) {
      if (Math.ceil(range / candidate) <= divisions) {
        step = candidate;
        break;
      }
    }
    const n = iSpectrumChart._symmetricSteps(this._minDb, this._maxDb, step);
    return n > 0 ? this._maxDb / n : step;
  }

  // How many whole steps of about `step` a symmetric scale (min = -max)
  // takes from 0 to its top; 0 for any other scale.
  static _symmetricSteps(min, max, step) {
    return min === -max && max > 0 ? Math.floor(max / step) : 0;
  }

  _scaleLevels(scale) {
    const step = this._dbStep;
    const levels = [];
    const n = iSpectrumChart._symmetricSteps(scale.min, scale.max, step);
    if (n > 0) {
      const scaleStep = scale.max / n;
      for (let i = n; i >= -n; --i) levels.push(i * scaleStep);
    } else {
      // At most a few hundred lines: a scale of absurd depth still draws
      // quickly (they would merge into one grey area anyway).
      for (let level = scale.max; level >= scale.min - 0.0001 && levels.length < 500; level -= step) {
        levels.push(level);
      }
      if (scale.min <= 0 && scale.max >= 0 && !levels.some((level) => Math.abs(level) < 0.0001)) {
        levels.push(0);
        levels.sort((a, b) => b - a);
      }
    }
    return levels.map((level) => Math.round(level * 100) / 100);
  }

  // Closest two labels of a scale may come, centre to centre (CSS pixels).
  _labelHeight() {
    const fonts = this._preferences.labelFonts;
    return 1.15 * Math.max(fonts.normal.size, fonts.emphasized.size);
  }

  // Which of a scale's levels (indices) carry a label. The step stays as set
  // up, so a plot that has shrunk since may have its lines closer than a label
  // is high: then only every k-th line, counted from 0 dB (else from the top),
  // is labelled, which keeps the labels evenly spaced; a label that would
  // still touch one already placed (the 0 dB line added between two steps) is
  // left out.
  _labelledLevels(levels, scale, labelHeight) {
    const labelled = new Set();
    if (levels.length === 0) return labelled;
    const ys = levels.map((level) => this.yOf(level, scale));
    const pitch = Math.abs(ys[ys.length - 1] - ys[0]) / Math.max(1, levels.length - 1);
    const every = pitch > 0 ? Math.max(1, Math.ceil(labelHeight / pitch - 1e-9)) : levels.length;
    const zero = levels.indexOf(0);
    const anchor = zero >= 0 ? zero : 0;
    const order = [anchor];
    for (let i = 0; i < levels.length; ++i) {
      if (i !== anchor && (i - anchor) % every === 0) order.push(i);
    }
    const placed = [];
    for (const i of order) {
      if (placed.every((y) => Math.abs(ys[i] - y) >= labelHeight)) {
        placed.push(ys[i]);
        labelled.add(i);
      }
    }
    return labelled;
  }

  _font(kind) {
    const font = this._preferences.labelFonts[kind];
    return `${font.weight} ${font.size}px "${font.family}", Arial, sans-serif`;
  }

  _line(x0, y0, x1, y1, width, color) {
    const ctx = this._gridContext;
    ctx.beginPath();
    ctx.moveTo(x0, y0);
    ctx.lineTo(x1, y1);
    ctx.lineWidth = width;
    ctx.strokeStyle = color;
    ctx.stroke();
  }

  _drawGrid() {
    const W = this._canvasWidth;
    const H = this._canvasHeight;
    const ctx = this._gridContext;
    ctx.setTransform(this._dpr, 0, 0, this._dpr, 0, 0);
    ctx.clearRect(0, 0, W, H);
    // Nothing to draw in an element without a box yet; the dB step waits for
    // the first real plot so that it fits the height the user sees.
    if (W <= 0 || H <= 0) return;
    if (this._dbStep === null) this._dbStep = this._chooseDbStep(H);

    const prefs = this._preferences;
    const p = this._padding;
    const normal = prefs.gridLines.normal;
    const emphasized = prefs.gridLines.emphasized;
    const labelY = H - prefs.labelFonts.normal.size;
    const bottom = H - p.bottom;

    ctx.textAlign = 'center';
    ctx.textBaseline = 'middle';
    ctx.fillStyle = prefs.textColor;
    ctx.font = this._font('emphasized');
    for (const [f, label] of [
      [20, '20'],
      [20000, '20K'],
    ]) {
      const x = this.xOf(f);
      this._line(x, p.top, x, bottom, emphasized.width, prefs.frequencyMarkerColor);
      ctx.fillText(label, x, labelY);
    }

    const labelled = new Map([
      [100, '100'],
      [1000, '1K'],
      [10000, '10K'],
    ]);
    for (const decade of [10, 100, 1000]) {
      for (let k = decade === 10 ? 2 : 1; k <= 10; ++k) {
        const f = k * decade;
        if (f === decade * 10 && decade !== 1000) continue; // drawn as 1 × the next decade
        const x = this.xOf(f);
        if (labelled.has(f)) {
          this._line(x, p.top, x, bottom, emphasized.width, emphasized.color);
          ctx.fillStyle = prefs.textColor;
          ctx.font = this._font('emphasized');
          ctx.fillText(labelled.get(f), x, labelY);
        } else {
          this._line(x, p.top, x, bottom, normal.width, normal.color);
        }
      }
    }

    const labelHeight = this._labelHeight();
    for (const scale of this._scales.values()) {
      const right = scale.position === 'right';
      ctx.textAlign = right ? 'left' : 'right';
      ctx.fillStyle = scale.color;
      const labelX = right ? W - p.right + 5 : p.left - 5;
      const levels = this._scaleLevels(scale);
      const labelled = this._labelledLevels(levels, scale, labelHeight);
      levels.forEach((level, i) => {
        const y = this.yOf(level, scale);
        const zero = level === 0;
        this._line(p.left, y, W - p.right, y, zero ? emphasized.width : 0.5, zero ? '#888' : normal.color);
        if (!labelled.has(i)) return;
        ctx.font = this._font(zero ? 'emphasized' : 'normal');
        ctx.fillText(String(level), labelX, y);
      });
    }

    const defaultScale = this._scales.get('default');
    for (const dB of [this._minDb, this._maxDb]) {
      const y = this.yOf(dB, defaultScale);
      this._line(p.left, y, this.xOf(this._maxFreq), y, emphasized.width, prefs.frequencyMarkerColor);
    }
  }

  // ---- levels ---------------------------------------------------------------

  // Reduces N levels to `target` points: the loudest valid level of each range
  // (so narrow peaks survive), gaps bridged by their neighbours, then a light
  // 1-2-1 smoothing.
  static reduceLevels(levels, frequencies, target) {
    const n = levels.length;
    const valid = (v) => typeof v === 'number' && Number.isFinite(v) && v > -100;
    const previousValid = new Int32Array(n);
    const nextValid = new Int32Array(n);
    for (let i = 0, last = -1; i < n; ++i) {
      if (valid(levels[i])) last = i;
      previousValid[i] = last;
    }
    for (let i = n - 1, last = -1; i >= 0; --i) {
      if (valid(levels[i])) last = i;
      nextValid[i] = last;
    }
    const raw = new Float64Array(target);
    const outFrequencies = new Float64Array(target);
    for (let i = 0; i < target; ++i) {
      const start = Math.floor((i / target) * n);
      const end = Math.min(n - 1, Math.floor(((i + 1) / target) * n) - 1);
      let best = -1;
      for (let j = start; j <= end; ++j) {
        if (valid(levels[j]) && (best < 0 || levels[j] > levels[best])) best = j;
      }
      if (best >= 0) {
        raw[i] = levels[best];
        outFrequencies[i] = frequencies[best];
      } else {
        const before = start > 0 ? previousValid[start - 1] : -1;
        const after = end + 1 < n ? nextValid[end + 1] : -1;
        raw[i] = ((before >= 0 ? levels[before] : -100) + (after >= 0 ? levels[after] : -100)) / 2;
        outFrequencies[i] = frequencies[Math.floor((start + end) / 2)];
      }
    }
    const out = new Float64Array(target);
    for (let i = 0; i < target; ++i) {
      out[i] = i === 0 || i === target - 1 ? raw[i] : 0.25 * raw[i - 1] + 0.5 * raw[i] + 0.25 * raw[i + 1];
    }
    return { levels: out, frequencies: outFrequencies };
  }

  // Where the noise of a spectrum lies: between its 10th and 30th percentile,
  // plus 4 dB, kept within -95..-50 dB.
  static noiseFloor(levels) {
    const found = [];
    for (let i = 0; i < levels.length; ++i) {
      const v = levels[i];
      if (typeof v === 'number' && Number.isFinite(v) && v > -120) found.push(v);
    }
    if (found.length === 0) return -85;
    found.sort((a, b) => a - b);
    const p10 = found[Math.floor(0.1 * found.length)];
    const p30 = found[Math.floor(0.3 * found.length)];
    return Math.min(-50, Math.max(-95, (p10 + p30) / 2 + 4));
  }

  // Frequencies (Hz) to place n levels at: a list of at least n positive
  // numbers.
  static _usableFrequencies(frequencies, n) {
    if (!Array.isArray(frequencies) || frequencies.length < n) return false;
    for (let i = 0; i < n; ++i) {
      const f = frequencies[i];
      if (typeof f !== 'number' || !(f > 0) || f === Infinity) return false;
    }
    return true;
  }

  _logSpacedFrequencies(n) {
    const out = new Float64Array(n);
    for (let i = 0; i < n; ++i) {
      out[i] = n > 1 ? this._minFreq * Math.pow(this._maxFreq / this._minFreq, i / (n - 1)) : this._minFreq;
    }
    return out;
  }

  _resizeLayer(layer, n) {
    if (layer.values.length === n) return;
    const grow = (old, fill) => {
      const next = new Float64Array(n).fill(fill);
      next.set(old.subarray(0, Math.min(n, old.length)));
      return next;
    };
    layer.values = grow(layer.values, -120);
    layer.startValues = grow(layer.startValues, -120);
    layer.startTimes = grow(layer.startTimes, 0);
    layer.tilted = new Float64Array(n);
  }

  _scaleOf(layer) {
    return this._scales.get(layer.scaleId) ?? this._scales.get('default');
  }

  // Linear fall from the start value to the foot of the scale over the decay
  // time; a point never fed stays where it is.
  _decayedValue(layer, i, scale, now) {
    const startTime = layer.startTimes[i];
    if (startTime === 0) return layer.values[i];
    const elapsed = now - startTime;
    if (elapsed >= this._decayTime) return scale.min;
    const start = layer.startValues[i];
    return start + ((scale.min - start) * elapsed) / this._decayTime;
  }

  _removeLayer(id) {
    const layer = this._layers.get(id);
    this._layers.delete(id);
    this._drawOrder = this._drawOrder.filter((l) => l !== layer);
    this._gl.deleteBuffer(layer.fillBuffer);
    this._gl.deleteBuffer(layer.lineBuffer);
  }

  _markAllLayers() {
    for (const layer of this._layers.values()) layer.needsUpdate = true;
  }

  // ---- WebGL ----------------------------------------------------------------

  _createProgram() {
    const gl = this._gl;
    gl.clearColor(0, 0, 0, 0);
    const compile = (type, source) => {
      const shader = gl.createShader(type);
      gl.shaderSource(shader, source);
      gl.compileShader(shader);
      if (!gl.getShaderParameter(shader, gl.COMPILE_STATUS)) {
        console.error('iSpectrumChart: shader does not compile:', gl.getShaderInfoLog(shader));
        gl.deleteShader(shader);
        return null;
      }
      return shader;
    };
    // Positions arrive in device pixels, y pointing down as on the 2D canvas.
    // A line's band reaches half a pixel beyond its width on either side;
    // a_across runs from -1 to 1 over it, so that each pixel is painted at
    // the share of it that the line of u_halfWidth covers (a pixel-wide box
    // at distance d from the line's middle overlapping it). Fills pass
    // a_across 0 and a half width larger than any pixel, and so paint whole.
    const vertex = compile(
      gl.VERTEX_SHADER,
      `attribute vec2 a_position;
       attribute float a_across;
       uniform vec2 u_resolution;
       varying float v_across;
       void main() {
         vec2 clip = a_position / u_resolution * 2.0 - 1.0;
         gl_Position = vec4(clip.x, -clip.y, 0.0, 1.0);
         v_across = a_across;
       }`
    );
    const fragment = compile(
      gl.FRAGMENT_SHADER,
      `precision mediump float;
       uniform vec4 u_color;
       uniform float u_halfWidth;
       varying float v_across;
       void main() {
         float d = abs(v_across) * (u_halfWidth + 0.5);
         float covered = max(0.0, min(d + 0.5, u_halfWidth) - max(d - 0.5, -u_halfWidth));
         gl_FragColor = vec4(u_color.rgb, u_color.a * covered);
       }`
    );
    this._program = null;
    if (!vertex || !fragment) return;
    const program = gl.createProgram();
    gl.attachShader(program, vertex);
    gl.attachShader(program, fragment);
    gl.linkProgram(program);
    if (!gl.getProgramParameter(program, gl.LINK_STATUS)) {
      console.error('iSpectrumChart: shader program does not link:', gl.getProgramInfoLog(program));
      return;
    }
    this._program = program;
    this._positionLocation = gl.getAttribLocation(program, 'a_position');
    this._acrossLocation = gl.getAttribLocation(program, 'a_across');
    this._halfWidthLocation = gl.getUniformLocation(program, 'u_halfWidth');
    this._resolutionLocation = gl.getUniformLocation(program, 'u_resolution');
    this._colourLocation = gl.getUniformLocation(program, 'u_color');
  }

  // Accepts rgba(r, g, b, a), rgb(r, g, b) and #rrggbb; anything else paints
  // opaque black.
  _colour(text) {
    let colour = this._colourCache.get(text);
    if (colour) return colour;
    const s = String(text ?? '').trim();
    let m;
    if ((m = /^rgba\(\s*(\d+)\s*,\s*(\d+)\s*,\s*(\d+)\s*,\s*(\d*\.?\d+)\s*\)$/i.exec(s))) {
      colour = [m[1] / 255, m[2] / 255, m[3] / 255, Math.min(1, Number(m[4]))];
    } else if ((m = /^rgb\(\s*(\d+)\s*,\s*(\d+)\s*,\s*(\d+)\s*\)$/i.exec(s))) {
      colour = [m[1] / 255, m[2] / 255, m[3] / 255, 1];
    } else if ((m = /^#([0-9a-f]{2})([0-9a-f]{2})([0-9a-f]{2})$/i.exec(s))) {
      colour = [parseInt(m[1], 16) / 255, parseInt(m[2], 16) / 255, parseInt(m[3], 16) / 255, 1];
    } else {
      colour = [0, 0, 0, 1];
    }
    colour = colour.map((c) => Math.min(1, c));
    if (this._colourCache.size > 64) this._colourCache.clear();
    this._colourCache.set(text, colour);
    return colour;
  }

  // ---- drawing on demand ---------------------------------------------------
  //
  // A frame is drawn only when something changed (data, size, look) or while a
  // decaying layer is still falling; an idle chart schedules nothing at all.

  _holding() {
    return this._paused || this._obscured;
  }

  _resume() {
    if (this._holding()) return;
    this._markAllLayers();
    this._requestFrame();
  }

  // Frames are drawn about every kFrameIntervalMs: a frame asked for sooner
  // waits, and the display refresh after the wait makes up the rest. The
  // plug-in sends its spectra every 50 ms on Linux and Windows, so each is
  // drawn as it comes and a fall between two of them is drawn with them: the
  // page's 10-s decay moves a line about a pixel in 50 ms. Drawing at the
  // display's rate would triple the frames, each a repaint of the chart's
  // area, which a page drawn in software pays in full.
  _requestFrame(slow = false) {
    if (this._frameRequested || this._holding()) return;
    this._frameRequested = true;
    // A slow machine waits a further 16 ms, so the page stays responsive.
    const wait = this._lastFrameAt + kFrameIntervalMs - kDisplayFrameMs - performance.now() + (slow ? 16 : 0);
    if (wait > 1) setTimeout(() => requestAnimationFrame(this._step), wait);
    else requestAnimationFrame(this._step);
  }

  _animationStep() {
    this._frameRequested = false;
    // Not every way of changing the ratio raises the media query's change
    // (an emulated display, for one); a look at every frame catches the rest.
    if ((window.devicePixelRatio || 1) !== this._dpr) {
      this._dpr = window.devicePixelRatio || 1;
      this.updateSizes();
    }
    if (this._holding()) return;
    const started = performance.now();
    this._lastFrameAt = started;
    const falling = this._drawFrame();
    if (falling) this._requestFrame(performance.now() - started > 16);
  }

  // True while a decaying layer has not reached the foot of its scale.
  _anyLayerFalling(now) {
    for (const layer of this._drawOrder) {
      if (layer.decay && now < layer.lastRise + this._decayTime) return true;
    }
    return false;
  }

  // Draws every layer as it is now; answers whether a layer is still falling.
  _drawFrame() {
    const gl = this._gl;
    gl.viewport(0, 0, this._glCanvas.width, this._glCanvas.height);
    gl.clear(gl.COLOR_BUFFER_BIT);
    if (!this._program || this._canvasWidth <= 0 || this._canvasHeight <= 0) return false;
    gl.enable(gl.BLEND);
    // The canvas holds premultiplied colours: alpha is added as one over
    // one-minus-source-alpha, so that a translucent line or fill shows at its
    // own alpha rather than at its square.
    gl.blendFuncSeparate(gl.SRC_ALPHA, gl.ONE_MINUS_SRC_ALPHA, gl.ONE, gl.ONE_MINUS_SRC_ALPHA);
    gl.useProgram(this._program);
    gl.uniform2f(this._resolutionLocation, this._glCanvas.width, this._glCanvas.height);
    gl.enableVertexAttribArray(this._positionLocation);
    const now = performance.now();
    for (const layer of this._drawOrder) {
      if (layer.decay || layer.needsUpdate) this._updateGeometry(layer, now);
      if (layer.preferences.showFill && layer.fillCount > 0) {
        gl.disableVertexAttribArray(this._acrossLocation);
        gl.vertexAttrib1f(this._acrossLocation, 0);
        gl.uniform1f(this._halfWidthLocation, kWholePixels);
        this._drawBuffer(layer.fillBuffer, gl.TRIANGLE_STRIP, layer.fillCount, layer.preferences.fillColor, 2);
      }
      if (layer.lineCount > 0) {
        gl.enableVertexAttribArray(this._acrossLocation);
        gl.uniform1f(this._halfWidthLocation, this._halfWidthOf(layer));
        this._drawBuffer(layer.lineBuffer, gl.TRIANGLES, layer.lineCount, layer.preferences.lineColor, 3);
      }
    }
    return this._anyLayerFalling(now);
  }

  // Vertices of `floats` floats each: x and y, and for a line a_across.
  _drawBuffer(buffer, mode, count, colour, floats) {
    const gl = this._gl;
    const stride = floats * Float32Array.BYTES_PER_ELEMENT;
    gl.bindBuffer(gl.ARRAY_BUFFER, buffer);
    gl.vertexAttribPointer(this._positionLocation, 2, gl.FLOAT, false, stride, 0);
    if (floats === 3) gl.vertexAttribPointer(this._acrossLocation, 1, gl.FLOAT, false, stride, 2 * Float32Array.BYTES_PER_ELEMENT);
    gl.uniform4fv(this._colourLocation, this._colour(colour));
    gl.drawArrays(mode, 0, count);
  }

  _updateGeometry(layer, now) {
    const scale = this._scaleOf(layer);
    const dpr = this._dpr;
    const haveData = layer.frequencies !== null;
    const n = haveData ? layer.frequencies.length : 2;
    if (layer.decay && haveData) {
      for (let i = 0; i < n; ++i) layer.values[i] = this._decayedValue(layer, i, scale, now);
    }

    const fillLength = n * 4;
    const lineLength = Math.max(0, n - 1) * 18;
    if (layer.fillVertices.length < fillLength) layer.fillVertices = new Float32Array(fillLength);
    if (layer.lineVertices.length < lineLength) layer.lineVertices = new Float32Array(lineLength);
    const fill = layer.fillVertices;
    const line = layer.lineVertices;
    const bottom = this.yOf(scale.min, scale) * dpr;
    // The band reaches half a pixel beyond the line on either side, for its
    // smoothed edges.
    const reach = this._halfWidthOf(layer) + 0.5;

    // Before its first data a layer lies flat at the foot of its scale.
    if (layer.needsUpdate || layer.xs.length !== n) {
      if (layer.xs.length !== n) layer.xs = new Float64Array(n);
      for (let i = 0; i < n; ++i) {
        const f = haveData ? layer.frequencies[i] : i === 0 ? this._minFreq : this._maxFreq;
        layer.xs[i] = this.xOf(f) * dpr;
      }
    }

    let px = 0;
    let py = 0;
    for (let i = 0; i < n; ++i) {
      const level = haveData ? layer.values[i] : scale.min;
      const x = layer.xs[i];
      const y = this.yOf(Math.min(scale.max, Math.max(scale.min, level)), scale) * dpr;
      fill[i * 4] = x;
      fill[i * 4 + 1] = y;
      fill[i * 4 + 2] = x;
      fill[i * 4 + 3] = bottom;
      if (i > 0) {
        // Two triangles forming a band around the segment, each corner with
        // its side of the band (+1 or -1).
        const dx = x - px;
        const dy = y - py;
        const length = Math.hypot(dx, dy);
        const nx = length > 0 ? (-dy / length) * reach : 0;
        const ny = length > 0 ? (dx / length) * reach : 0;
        iSpectrumChart._corner(line, (i - 1) * 18, px, py, nx, ny, 1);
        iSpectrumChart._corner(line, (i - 1) * 18 + 3, px, py, nx, ny, -1);
        iSpectrumChart._corner(line, (i - 1) * 18 + 6, x, y, nx, ny, 1);
        iSpectrumChart._corner(line, (i - 1) * 18 + 9, x, y, nx, ny, 1);
        iSpectrumChart._corner(line, (i - 1) * 18 + 12, px, py, nx, ny, -1);
        iSpectrumChart._corner(line, (i - 1) * 18 + 15, x, y, nx, ny, -1);
      }
      px = x;
      py = y;
    }
    layer.fillCount = n * 2;
    layer.lineCount = Math.max(0, n - 1) * 6;
    layer.fillCapacity = this._upload(layer.fillBuffer, fill, fillLength, layer.fillCapacity);
    layer.lineCapacity = this._upload(layer.lineBuffer, line, lineLength, layer.lineCapacity);
    layer.needsUpdate = false;
  }

  // One corner of a line's band: the point moved to the band's side (+1 or
  // -1) along the normal (nx, ny), and that side.
  static _corner(line, o, x, y, nx, ny, side) {
    line[o] = x + side * nx;
    line[o + 1] = y + side * ny;
    line[o + 2] = side;
  }

  // Half a line's width in device pixels.
  _halfWidthOf(layer) {
    return (iSpectrumChart._numberOr(layer.preferences.lineWidth, 2) * this._dpr) / 2;
  }

  _upload(buffer, data, length, capacity) {
    const gl = this._gl;
    gl.bindBuffer(gl.ARRAY_BUFFER, buffer);
    if (length > capacity) {
      gl.bufferData(gl.ARRAY_BUFFER, data, gl.DYNAMIC_DRAW);
      return data.length;
    }
    gl.bufferSubData(gl.ARRAY_BUFFER, 0, data.subarray(0, length));
    return capacity;
  }

  // ---- tooltip --------------------------------------------------------------

  _createTooltip() {
    const element = this.getDomElement();
    const tip = document.createElement('div');
    Object.assign(tip.style, {
      position: 'absolute',
      display: 'none',
      background: 'rgba(0,0,0,0.8)',
      color: 'white',
      padding: '8px',
      borderRadius: '4px',
      fontSize: '12px',
      pointerEvents: 'none',
      zIndex: '1000',
      whiteSpace: 'nowrap',
    });
    element.appendChild(tip);
    this._tooltip = tip;

    element.addEventListener('pointermove', (event) => {
      clearTimeout(this._tooltipTimer);
      this._tooltipTimer = null;
      const box = element.getBoundingClientRect();
      const x = event.clientX - box.left - element.clientLeft;
      const y = event.clientY - box.top - element.clientTop;
      const p = this._padding;
      const inside = x >= p.left && x <= this._canvasWidth - p.right && y >= p.top && y <= this._canvasHeight - p.bottom;
      if (!inside) return;
      this._tooltipTimer = setTimeout(() => {
        this._tooltipTimer = null;
        tip.textContent = this.tooltipText(x, y);
        tip.style.left = `${x + 10}px`;
        tip.style.top = `${y + 10}px`;
        tip.style.display = 'block';
      }, 500);
    });
    element.addEventListener('pointerleave', () => {
      clearTimeout(this._tooltipTimer);
      this._tooltipTimer = null;
      tip.style.display = 'none';
    });
  }

  // "1.0kHz, -12.3dB" for a point of the plot in CSS pixels.
  tooltipText(x, y) {
    const f = this.frequencyAt(x);
    const frequency = f < 1000 ? `${Math.round(f)}Hz` : `${(f / 1000).toFixed(1)}kHz`;
    return `${frequency}, ${this.levelAt(y).toFixed(1)}dB`;
  }

  // ---- helpers --------------------------------------------------------------

  static _stackedCanvas() {
    const canvas = document.createElement('canvas');
    Object.assign(canvas.style, { position: 'absolute', left: '0', top: '0', width: '100%', height: '100%' });
    return canvas;
  }

  static _numberOr(value, fallback) {
    if (value === null || value === undefined || value === '') return fallback;
    const number = Number(value);
    return Number.isFinite(number) ? number : fallback;
  }

  // Nested plain objects are merged key by key where the key exists already;
  // everything else is replaced.
  static _merge(target, source) {
    for (const [key, value] of Object.entries(source)) {
      const existing = target[key];
      const mergeable = (v) => v !== null && typeof v === 'object' && !Array.isArray(v);
      if (mergeable(existing) && mergeable(value)) iSpectrumChart._merge(existing, value);
      else target[key] = value;
    }
    return target;
  }
}
