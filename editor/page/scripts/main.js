// The editor page's own script: start-up, the reaction to each message of the
// plug-in, the messages the page sends, colour modes, the resize handle, the
// about box, the preset dialogs and the learning overlay.
//
// Runs after the bridge, the control classes and the chart. Its page state
// lives on `document`: plugInfo, chart, uiratio, uiminwidth, uimaxwidth.

// The spectra's tilt (dB per octave) and the chart's floor (dB) until the
// plug-in's information gives its own.
const kDefaultTilt = -4.5;
const kDefaultDbRange = -90;

// Defaults until the plug-in's information arrives.
document.plugInfo = { dark: 0, tilt: kDefaultTilt, dbRange: kDefaultDbRange };

const kTagParams = -1;
const kTagPluginInfo = -2;
const kTagSpectrum = 90;
const kTagLoadFactoryPreset = 100;
const kTagLoadUserPreset = 101;
const kTagSaveUserPreset = 102;
const kTagUserPresets = 200;
const kTagPreferences = 999;
const kTagResize = -99;
const kTagLearning = -900;
const kTagLearningStatus = -901;

// The trimmed value of a custom property on the root element: Bootstrap's
// values for the active colour mode.
function getComputedColor(name) {
  return getComputedStyle(document.documentElement).getPropertyValue(name).trim();
}

function isLightTheme() {
  return document.documentElement.getAttribute('data-bs-theme') !== 'dark';
}

function chartLook() {
  const border = getComputedColor('--bs-border-color');
  const text = getComputedColor('--bs-body-color');
  const font = { family: 'Titillium Web', size: 12, weight: 'normal' };
  return {
    gridLines: { normal: { width: 1, color: border }, emphasized: { width: 1, color: border } },
    frequencyMarkerColor: border,
    textColor: text,
    labelFonts: { normal: { ...font }, emphasized: { ...font } },
    background: 'rgba(var(--bs-body-bg-rgb), 0.7)',
    decayTime: 2000,
  };
}

function eqLineColor() {
  return isLightTheme() ? 'rgb(255,67,205)' : 'rgba(255,205,67,1)';
}

// mode 0 follows the system, 1 light, 2 dark; numbers and their texts alike.
function handleUIModeChange(mode) {
  const root = document.documentElement;
  switch (String(mode)) {
    case '1':
      root.setAttribute('data-bs-theme', 'light');
      break;
    case '2':
      root.setAttribute('data-bs-theme', 'dark');
      break;
    case '0':
      root.setAttribute('data-bs-theme', window.matchMedia('(prefers-color-scheme: dark)').matches ? 'dark' : 'light');
      break;
    default:
      break; // an unknown mode keeps the theme; the chart still takes its colours
  }
  const chart = document.chart;
  if (chart) {
    chart.updatePreferences({
      ...chartLook(),
      spectrumPreferences: {
        input: { lineColor: 'rgba(255,67,205,0.5)', fillColor: 'rgba(255,67,205,0.1)' },
        output: { lineColor: 'rgba(67,205,255,0.5)', fillColor: 'rgba(255,67,205,0.1)' },
        eq: { lineColor: eqLineColor() },
      },
    });
  }
}

function SetUpChart() {
  const chart = GetControlById('spectrum-chart');
  if (!chart || Array.isArray(chart)) {
    return;
  }
  document.chart = chart;
  const text = getComputedColor('--bs-body-color');
  chart.addScale('eqscale', { min: -24, max: 24, position: 'right', color: text });
  chart.addSpectrum('input', {
    zIndex: 0,
    decay: true,
    preferences: { lineColor: 'rgb(255,67,205)', lineWidth: 1, fillColor: 'rgba(255,67,205,0.1)', showFill: true },
  });
  chart.addSpectrum('output', {
    zIndex: 1,
    decay: true,
    preferences: { lineColor: 'rgb(67,255,205)', lineWidth: 1, fillColor: 'rgba(255,67,205,0.1)', showFill: true },
  });
  chart.addSpectrum('eq', {
    zIndex: 2,
    decay: false,
    scaleId: 'eqscale',
    preferences: { lineColor: eqLineColor(), lineWidth: 1, showFill: false },
  });
  chart.updatePreferences(chartLook());
  chart.setTilt(kDefaultTilt, 'input');
  chart.setTilt(kDefaultTilt, 'output');
  chart.setTilt(0, 'eq');
  chart.setMindB(kDefaultDbRange);
}

// ---- messages from the plug-in

function ApplyPluginInfo(info) {
  info.tilt ??= kDefaultTilt;
  info.dbRange ??= kDefaultDbRange;
  document.plugInfo = info;

  // The placeholders are replaced once per document: later messages find
  // none left.
  const about = document.getElementById('about-text');
  if (about) {
    let markup = about.innerHTML;
    markup = markup.replace('{plugInfo.version}', () => EscapeMarkup(info.version));
    markup = markup.replace('{plugInfo.buildDate}', () => EscapeMarkup(info.buildDate));
    markup = markup.replace('{plugInfo.copyright}', () => EscapeMarkup(info.copyright));
    if (markup !== about.innerHTML) {
      about.innerHTML = markup;
    }
  }

  handleUIModeChange(info.dark);

  if (document.chart) {
    document.chart.setTilt(info.tilt, 'input');
    document.chart.setTilt(info.tilt, 'output');
    document.chart.setMindB(info.dbRange);
  }
}

function EscapeMarkup(text) {
  const span = document.createElement('span');
  span.textContent = text === undefined || text === null ? '' : String(text);
  return span.innerHTML;
}

function AddPresetOption(select, name, className) {
  const option = document.createElement('option');
  option.value = name;
  option.textContent = name;
  option.className = className;
  select.appendChild(option);
}

function AddPresetHeader(select, title) {
  const option = document.createElement('option');
  option.disabled = true;
  option.innerHTML = '<b>' + title + '</b>';
  select.appendChild(option);
}

// Names that are not texts are left out. Without the plug-in's information
// (no factory presets known yet) the list stops after its first header.
function FillPresetList(userPresets) {
  const select = document.getElementById('presets');
  select.innerHTML = '';
  AddPresetHeader(select, 'Factory Presets');
  const factoryPresets = document.plugInfo.factoryPresets;
  if (Array.isArray(factoryPresets)) {
    for (const name of factoryPresets.filter(IsText)) {
      AddPresetOption(select, name, 'factory-preset');
    }
    AddPresetHeader(select, 'User Presets');
    for (const name of userPresets.filter(IsText)) {
      AddPresetOption(select, name, 'user-preset');
    }
  }
  select.selectedIndex = -1;
}

// One listener for the list's whole life, so that refilling it never adds a
// second message per choice.
function OnPresetChosen(e) {
  const option = e.target.selectedOptions[0];
  if (!option) {
    return;
  }
  const tag = option.classList.contains('factory-preset') ? kTagLoadFactoryPreset : kTagLoadUserPreset;
  SAMFUI(tag, -1, option.value);
  const close = document.querySelector('#loadPresetModal .btn-close');
  if (close) {
    close.dispatchEvent(new MouseEvent('click', { bubbles: true }));
  }
}

function IsObject(value) {
  return value !== null && typeof value === 'object' && !Array.isArray(value);
}

function IsText(value) {
  return typeof value === 'string';
}

// The note stays until it is closed or the next one replaces it; its text is
// the plug-in's, shown as text (a preset's name may hold any characters).
function ShowPresetAlert(text) {
  document.getElementById('preset-alert-text').textContent = text;
  document.getElementById('preset-alert').classList.remove('d-none');
}

// A payload whose JSON has another shape than its tag's (null, a list where
// an object belongs, an object where a list belongs) is ignored like a tag
// the page does not know; the chart itself takes only lists of levels.
function OnArbitraryMessage(tag, value) {
  switch (Number(tag)) {
    case kTagSpectrum: {
      const chart = document.chart;
      if (chart) {
        const frame = DecodeMessage(value);
        if (IsObject(frame)) {
          chart.updateSpectrum('input', frame.in, frame.freqs);
          chart.updateSpectrum('output', frame.out, frame.freqs);
          chart.updateSpectrum('eq', frame.eq, frame.freqs);
        }
      }
      break;
    }
    case kTagPluginInfo: {
      const info = DecodeMessage(value);
      if (IsObject(info)) {
        ApplyPluginInfo(info);
      }
      break;
    }
    case kTagUserPresets: {
      const names = DecodeMessage(value);
      if (Array.isArray(names)) {
        FillPresetList(names);
      }
      break;
    }
    case kTagLoadUserPreset: {
      // A preset the plug-in could not load: it says why, and kept its settings.
      const note = DecodeMessage(value);
      if (IsObject(note) && IsText(note.msg)) {
        ShowPresetAlert(note.msg);
      }
      break;
    }
    case kTagLearning:
      document.getElementById('learning-overlay').classList.add('d-none');
      break;
    case kTagLearningStatus: {
      const status = DecodeMessage(value);
      const line = document.getElementById('learning-status');
      // The same status comes on every tick; only a new one is drawn.
      if (IsObject(status) && IsText(status.msg) && line.dataset.msg !== status.msg) {
        line.innerHTML = status.msg;
        line.dataset.msg = status.msg;
      }
      break;
    }
    default:
      break; // the parameter list (-1) is the bridge's; other tags are not ours
  }
}

// ---- layout

// Share of a knob's width that its label may take: the longest label stays
// inside the circle at every angle of the knob.
const kKnobLabelShare = 0.8;
// Largest share of its cell's width that a knob takes: neighbours (and their
// offset shadows) keep a gap between them.
const kKnobCellShare = 0.9;

// Knobs follow the editor's size. A knob takes the height its cell has left
// but not more than most of the cell's width, so that it stays round and
// inside the cell; its label shrinks with it rather than spill out of the
// circle, and takes its stylesheet size again where it fits.
function FitKnob(knob) {
  const cell = knob.parentElement;
  const style = getComputedStyle(cell);
  const width = cell.clientWidth - parseFloat(style.paddingLeft) - parseFloat(style.paddingRight);
  knob.style.maxHeight = `${Math.max(0, Math.floor(width * kKnobCellShare))}px`;

  const label = knob.querySelector('.knob-label');
  if (!label) {
    return;
  }
  label.style.fontSize = '';
  const natural = label.scrollWidth;
  const room = knob.clientWidth * kKnobLabelShare;
  if (natural > room && room > 0) {
    const size = parseFloat(getComputedStyle(label).fontSize);
    label.style.fontSize = `${(size * room) / natural}px`;
  }
}

function FitKnobs() {
  const knobs = [...document.querySelectorAll('.knob')];
  const observer = new ResizeObserver(() => knobs.forEach(FitKnob));
  for (const knob of knobs) {
    observer.observe(knob);
    observer.observe(knob.parentElement);
  }
  // The label font arrives after the first layout.
  document.fonts.ready.then(() => knobs.forEach(FitKnob));
}

// The chart draws nothing while the learning overlay or a dialog covers it;
// uncovered, it shows the state its data has reached meanwhile.
const openDialogs = new Set();

function IsPageCovered() {
  return !document.getElementById('learning-overlay').classList.contains('d-none') || openDialogs.size > 0;
}

function UpdateChartCover() {
  if (document.chart) {
    document.chart.setObscured(IsPageCovered());
  }
}

// The colour circles float together by 5 % right and 10 % up of their 60vw
// size and back, over 5 s, ease-in-out, endlessly. Moved here 20 times a
// second rather than by a stylesheet animation at the display's rate: at
// their slow pace (a few pixels a second, under a 30px blur) the steps do not
// show, while a page drawn in software repaints the circles' whole area at
// every step. They hold still while the page is hidden or covered, where
// nobody sees them move, and while BYPASS greys the editor out: every step
// under that grey-out would filter the whole editor again. (The theme's turn
// of each circle about its centre is left out: a round, even disc looks the
// same at every angle.)
const kMotionStepMs = 50;
const kCircleHalfPeriodMs = 2500;

// The learning overlay's title sweeps its colours across and back over 2 s,
// ease-in-out each way, endlessly; stepped 20 times a second too, and only
// while the overlay shows: every step repaints the title over the blurred
// editor beneath it.
const kTitleHalfPeriodMs = 1000;

// CSS's ease-in-out, cubic-bezier(0.42, 0, 0.58, 1): the progress at time
// share t, found by bisection on the curve's x.
function EaseInOut(t) {
  const bezier = (a, b, u) => 3 * a * u * (1 - u) ** 2 + 3 * b * u * u * (1 - u) + u ** 3;
  let lo = 0;
  let hi = 1;
  for (let i = 0; i < 20; i++) {
    const mid = (lo + hi) / 2;
    if (bezier(0.42, 0.58, mid) < t) lo = mid;
    else hi = mid;
  }
  return bezier(0, 1, (lo + hi) / 2);
}

// How far along a swing there and back, ease-in-out each way, a motion that
// started at `started` has got: 0 at either end, 1 at the far one.
function SwingAt(started, halfPeriodMs) {
  const half = (performance.now() - started) / halfPeriodMs;
  const t = half % 1;
  return EaseInOut(Math.floor(half) % 2 === 0 ? t : 1 - t);
}

function SweepLearningTitle() {
  const overlay = document.getElementById('learning-overlay');
  const title = overlay.querySelector('.learning-audio-text');
  const started = performance.now();
  setInterval(() => {
    if (document.hidden || overlay.classList.contains('d-none')) {
      return;
    }
    title.style.backgroundPosition = `${(100 * SwingAt(started, kTitleHalfPeriodMs)).toFixed(2)}% 50%`;
  }, kMotionStepMs);
}

function FloatCircles() {
  const circles = [...document.querySelectorAll('.hero-blob')];
  const bypass = document.getElementById('btn-bypass');
  const started = performance.now();
  setInterval(() => {
    if (document.hidden || IsPageCovered() || bypass.classList.contains('on')) {
      return;
    }
    const p = SwingAt(started, kCircleHalfPeriodMs);
    const shift = `${(3 * p).toFixed(3)}vw ${(-6 * p).toFixed(3)}vw`;
    for (const circle of circles) {
      circle.style.translate = shift;
    }
  }, kMotionStepMs);
}

function WatchChartCover() {
  const overlay = document.getElementById('learning-overlay');
  new MutationObserver(UpdateChartCover).observe(overlay, { attributes: true, attributeFilter: ['class'] });
  document.addEventListener('shown.bs.modal', (e) => {
    openDialogs.add(e.target);
    UpdateChartCover();
  });
  document.addEventListener('hidden.bs.modal', (e) => {
    openDialogs.delete(e.target);
    UpdateChartCover();
  });
  UpdateChartCover();
}

// ---- set-up

function CreateResizeHandle() {
  const handle = document.createElement('div');
  handle.id = 'resize-handle';
  Object.assign(handle.style, {
    position: 'absolute',
    right: '0px',
    bottom: '0px',
    width: '48px',
    height: '48px',
    borderBottom: '8px solid rgb(255,205,67)',
    borderRight: '8px solid rgb(255,205,67)',
    // Above the page's rows (1000), below Bootstrap's dialogs and their
    // backdrop (1050 and up): an open dialog dims it and takes its clicks.
    zIndex: '1040',
  });
  handle.addEventListener('mouseover', () => {
    handle.style.cursor = 'nwse-resize';
  });
  handle.addEventListener('mouseleave', () => {
    handle.style.cursor = 'initial';
  });
  const onMove = (e) => {
    const x = Math.min(document.uimaxwidth, Math.max(document.uiminwidth, e.clientX));
    const y = x / document.uiratio;
    SAMFUI(kTagResize, -1, JSON.stringify({ x: x, y: y }));
  };
  handle.addEventListener('mousedown', (e) => {
    e.preventDefault();
    window.addEventListener('mousemove', onMove);
  });
  window.addEventListener('mouseup', () => window.removeEventListener('mousemove', onMove));
  document.body.appendChild(handle);
}

function OnControlSetup() {
  const root = document.documentElement;
  document.uiratio = root.clientWidth / root.clientHeight;
  document.uiminwidth = root.clientWidth / 2;
  document.uimaxwidth = root.clientWidth * 2;

  CreateResizeHandle();

  // A preset needs a name: "Save" waits for one, and Enter in the name saves.
  const presetName = document.getElementById('presetName');
  const save = document.getElementById('savePresetModalOk');
  const updateSave = () => {
    save.disabled = presetName.value.trim() === '';
  };
  presetName.addEventListener('input', updateSave);
  presetName.addEventListener('keydown', (e) => {
    if (e.key === 'Enter') {
      e.preventDefault();
      if (!save.disabled) {
        save.click();
      }
    }
  });
  const saveDialog = document.getElementById('savePresetModal');
  saveDialog.addEventListener('show.bs.modal', updateSave);
  // The name is typed at once: the field has the focus when the dialog shows.
  saveDialog.addEventListener('shown.bs.modal', () => presetName.focus());
  updateSave();
  save.addEventListener('click', () => {
    SAMFUI(kTagSaveUserPreset, -1, presetName.value);
  });

  window.matchMedia('(prefers-color-scheme: dark)').addEventListener('change', () => {
    handleUIModeChange(document.plugInfo.dark);
  });

  if (window.screen.height < 900) {
    SAMFUI(kTagResize, -1, JSON.stringify({ x: 800, y: 600 }));
  }

  SetUpChart();
  WatchChartCover();

  // The handlers are properties, not added listeners: however often the box
  // is shown, one change sends one message and one Enter clicks "Ok" once.
  const about = document.getElementById('aboutModal');
  about.addEventListener('shown.bs.modal', () => {
    const select = document.getElementById('dark');
    select.value = String(parseInt(document.plugInfo.dark, 10) || 0);
    select.onchange = () => {
      handleUIModeChange(select.value);
      document.plugInfo.dark = select.value;
      SAMFUI(kTagPreferences, -1, JSON.stringify({ dark: select.value }));
    };
    const form = document.getElementById('preferences');
    form.onkeydown = (e) => {
      if (e.key === 'Enter') {
        e.preventDefault();
        document.getElementById('aboutModalOk').click();
      }
    };
  });
}

document.addEventListener('ArbitraryMessage', (e) => OnArbitraryMessage(e.detail.tag, e.detail.value));

document.addEventListener('DOMContentLoaded', () => {
  FitKnobs();
  FloatCircles();
  SweepLearningTitle();
  const bypass = document.getElementById('btn-bypass');
  bypass.addEventListener('click', () => {
    // The switch toggles its look after this listener; look a moment later.
    setTimeout(() => {
      if (document.chart) {
        document.chart.pause(bypass.classList.contains('on'));
      }
    }, 10);
  });
  document.getElementById('btn-auto-eq').addEventListener('click', () => {
    document.getElementById('learning-overlay').classList.remove('d-none');
    SAMFUI(kTagLearning, -1, 1);
  });
  document.getElementById('presets').addEventListener('change', OnPresetChosen);
  document.getElementById('preset-alert-close').addEventListener('click', () => {
    document.getElementById('preset-alert').classList.add('d-none');
  });
  // A list that opens with nothing chosen lets the preset loaded last be
  // chosen, and so loaded, again.
  document.getElementById('loadPresetModal').addEventListener('show.bs.modal', () => {
    document.getElementById('presets').selectedIndex = -1;
  });
  document.getElementById('preferences').addEventListener('submit', (e) => e.preventDefault());
});

document.addEventListener('ControlSetup', OnControlSetup);
