// A stand-in for the plug-in and its web-view host, for the page tests.
//
// It opens the built editor page in headless Chromium, injects IPlugSendMsg
// (recording every object the page posts), blocks and records every network
// request, and plays the plug-in's side of the wire with the exact call texts
// the plug-in writes: SPVFD with six decimals, SAMFD with a base64 payload
// and its size argument, JSON with sorted keys and doubles such as 200.0.
//
//   const host = await StubHost.open({ width: 800, height: 600 });
//   await host.sendOpeningSequence();
//   await host.call(host.spectrumCall(frame));
//   const posted = await host.sent();
//   await host.close();
//
// A test file that shares one browser among its tests takes it from
// sharedHost() instead.

import { chromium } from 'playwright-core';
import { before, after, beforeEach } from 'node:test';
import { mkdtempSync, readFileSync, rmSync, mkdirSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const here = path.dirname(fileURLToPath(import.meta.url));
export const repoRoot = path.resolve(here, '..', '..');

export function buildDir() {
  const dir = process.env.TARVEL_BUILD_DIR || 'build/main';
  return path.resolve(repoRoot, dir);
}

// The inlined document that the build makes (and stores as base64).
export function builtPagePath() {
  return path.join(buildDir(), 'editor', 'page', 'QuilloTarvelEditor.html');
}

// Screenshots and other artefacts of the page tests.
export function artifactDir() {
  const dir = path.join(buildDir(), 'page-artifacts');
  mkdirSync(dir, { recursive: true });
  return dir;
}

export const chromiumArgs = [
  '--headless',
  '--no-sandbox',
  '--disable-gpu',
  '--disable-quic',
  '--no-first-run',
  '--disable-background-networking',
  '--disable-component-update',
  '--disable-sync',
  '--use-angle=swiftshader',
  '--enable-unsafe-swiftshader',
];

// ---- the plug-in's texts

// A double as the plug-in's JSON writer prints it: shortest form, ".0" added
// when it has neither a point nor an exponent.
export class Double {
  constructor(value) {
    this.value = value;
  }
}
export const dbl = (value) => new Double(value);

export function pluginJson(v) {
  if (v instanceof Double) {
    if (!Number.isFinite(v.value)) return 'null';
    const s = String(v.value);
    return /[.eE]/.test(s) ? s : s + '.0';
  }
  if (v === null || v === undefined) return 'null';
  if (typeof v === 'number') {
    if (!Number.isFinite(v)) return 'null';
    return Number.isInteger(v) ? String(v) : pluginJson(dbl(v));
  }
  if (typeof v === 'string' || typeof v === 'boolean') return JSON.stringify(v);
  if (Array.isArray(v)) return '[' + v.map(pluginJson).join(',') + ']';
  const keys = Object.keys(v).sort();
  return '{' + keys.map((k) => JSON.stringify(k) + ':' + pluginJson(v[k])).join(',') + '}';
}

export function base64(text) {
  return Buffer.from(text, 'utf8').toString('base64');
}

// The size and base64 arguments of SAMFD for a payload: the plug-in passes
// 4 * ceil(n / 3) + 1 for n bytes of UTF-8.
export function samfdArgs(payloadText) {
  const n = Buffer.byteLength(payloadText, 'utf8');
  return [4 * Math.ceil(n / 3) + 1, base64(payloadText)];
}

// "SAMFD(%i, %lu, \"%s\")"
export function samfdCall(tag, payloadText) {
  const [size, data] = samfdArgs(payloadText);
  return `SAMFD(${tag}, ${size}, "${data}")`;
}

// "SPVFD(%i, %f)"
export function spvfdCall(paramIdx, normalized) {
  return `SPVFD(${paramIdx}, ${normalized.toFixed(6)})`;
}

export const parameterTable = [
  { name: 'Corrective EQ', type: 'float', min: 0, max: 200, default: 100, label: '%' },
  { name: 'Tonal Shaping', type: 'float', min: 0, max: 200, default: 100, label: '%' },
  { name: 'Brightness', type: 'float', min: -100, max: 100, default: 0, label: '%' },
  { name: 'VShape', type: 'float', min: -100, max: 100, default: 0, label: '%' },
  { name: 'Constant loudness', type: 'bool', min: 0, max: 1, default: 0, label: '' },
  { name: 'Bypass', type: 'bool', min: 0, max: 1, default: 0, label: '' },
];

export function parameterList() {
  return {
    id: 'params',
    params: parameterTable.map((p, i) => ({
      default: dbl(p.default),
      displayType: 0,
      id: i,
      label: p.label,
      max: dbl(p.max),
      min: dbl(p.min),
      name: p.name,
      rate: 'control',
      step: dbl(1),
      type: p.type,
    })),
  };
}

export function pluginInfo(overrides = {}) {
  const info = {
    buildDate: 'Dec 12 2026',
    copyright: 'Copyright 2026 Quillo',
    dark: 0,
    dbRange: -90,
    factoryPresets: ['Empty'],
    height: 600,
    manufacturer: 'Quillo',
    name: 'QuilloTarvel',
    numChans: 2,
    tilt: dbl(-4.5),
    trackname: '',
    version: '1.0.2',
    width: 800,
    ...overrides,
  };
  for (const k of Object.keys(info)) if (info[k] === undefined) delete info[k];
  return info;
}

// 256 points from 20 Hz to 20 kHz, spaced logarithmically, in multiples of
// 0.1 Hz; level(f) gives the dB values of "in" and "out", eq(f) of "eq".
export function spectrumFrame({ level = () => -40, out = null, eq = () => 0 } = {}) {
  const freqs = [];
  for (let i = 0; i < 256; i++) {
    freqs.push(Math.round(20 * Math.pow(1000, i / 255) * 10) / 10);
  }
  const inn = freqs.map((f) => Math.max(-120, level(f)));
  const outv = freqs.map((f) => Math.max(-120, (out || level)(f)));
  return { eq: freqs.map((f) => dbl(eq(f))), freqs: freqs.map(dbl), in: inn.map(dbl), out: outv.map(dbl) };
}

// ---- the browser side

export class StubHost {
  static async open(options) {
    const host = new StubHost();
    await host.launch(options);
    return host;
  }

  constructor() {
    this.context = null;
    this.userDataDir = null;
    this.requests = []; // every request beyond the document itself
    this.errors = []; // uncaught script errors of the page
    this.console = [];
  }

  async launch({ width = 800, height = 600, screenHeight = 1080, colorScheme = 'light', page: pageFile } = {}) {
    this.userDataDir = mkdtempSync(path.join(tmpdir(), 'tarvel-page-'));
    this.context = await chromium.launchPersistentContext(this.userDataDir, {
      executablePath: '/usr/bin/chromium',
      headless: true,
      args: chromiumArgs,
      viewport: { width, height },
      screen: { width: Math.max(width, 1280), height: screenHeight },
      colorScheme,
    });
    await this.load(pageFile || builtPagePath());
  }

  async load(file) {
    const html = readFileSync(file);
    const documentUrl = 'http://editor.invalid/';
    await this.context.route('**/*', (route) => {
      const url = route.request().url();
      if (url === documentUrl) {
        return route.fulfill({ status: 200, contentType: 'text/html; charset=utf-8', body: html });
      }
      this.requests.push(url);
      return route.abort();
    });
    this.context.on('request', (r) => {
      const url = r.url();
      if (url !== documentUrl && !url.startsWith('data:') && !this.requests.includes(url)) this.requests.push(url);
    });
    // What the web-view host injects into every document before its scripts.
    await this.context.addInitScript(() => {
      window.__sent = [];
      window.IPlugSendMsg = (m) => window.__sent.push(JSON.parse(JSON.stringify(m)));
    });
    this.page = this.context.pages()[0] || (await this.context.newPage());
    this.page.on('pageerror', (e) => this.errors.push(String(e)));
    this.page.on('console', (m) => this.console.push(m.text()));
    this.documentUrl = documentUrl;
    await this.page.goto(documentUrl, { waitUntil: 'load' });
  }

  // A fresh document in the same browser: the page starts again from its
  // defaults, as at every opening of the editor.
  async reload() {
    this.errors.length = 0;
    await this.page.goto(this.documentUrl, { waitUntil: 'load' });
  }

  async evaluate(fn, arg) {
    return this.page.evaluate(fn, arg);
  }

  // Evaluates one page call text, as the plug-in does.
  async call(text) {
    await this.page.evaluate(text);
  }

  async callAll(texts) {
    for (const t of texts) await this.call(t);
  }

  async sent() {
    return this.page.evaluate(() => window.__sent);
  }

  async clearSent() {
    await this.page.evaluate(() => {
      window.__sent = [];
    });
  }

  // The posted objects of one kind ("SPVFUI", "SAMFUI", ...).
  async sentOf(kind) {
    return (await this.sent()).filter((m) => m.msg === kind);
  }

  // The decoded "data" texts of the posted SAMFUI messages of one tag.
  async sentTagged(tag) {
    const all = await this.sent();
    return all
      .filter((m) => m.msg === 'SAMFUI' && m.msgTag === tag)
      .map((m) => Buffer.from(m.data, 'base64').toString('utf8'));
  }

  paramListCall() {
    return samfdCall(-1, pluginJson(parameterList()));
  }

  pluginInfoCall(overrides) {
    return samfdCall(-2, pluginJson(pluginInfo(overrides)));
  }

  userPresetsCall(names = []) {
    return samfdCall(200, pluginJson(names));
  }

  learningDoneCall() {
    return samfdCall(-900, pluginJson({ msg: 1685024357 }));
  }

  learningStatusCall(text) {
    return samfdCall(-901, pluginJson({ msg: text }));
  }

  spectrumCall(frame) {
    return samfdCall(90, pluginJson(frame));
  }

  // What a freshly loaded page receives: the parameter list, the values, the
  // plug-in information, the user presets and, unless learning runs, the
  // end-of-learning message. Waits until the set-up is ready.
  async sendOpeningSequence({ values = [0.5, 0.5, 0.5, 0.5, 0, 0], info = {}, presets = [], learning = false } = {}) {
    await this.call(this.paramListCall());
    for (let i = 0; i < values.length; i++) await this.call(spvfdCall(i, values[i]));
    await this.call(this.pluginInfoCall(info));
    await this.call(this.userPresetsCall(presets));
    if (!learning) await this.call(this.learningDoneCall());
    await this.waitReady();
  }

  async waitReady() {
    await this.page.waitForFunction(() => window.setupReady === true);
    await this.page.evaluate(() => new Promise((r) => setTimeout(r, 0)));
  }

  async screenshot(name) {
    const file = path.join(artifactDir(), name);
    await this.page.screenshot({ path: file });
    return file;
  }

  async close() {
    await this.context.close();
    rmSync(this.userDataDir, { recursive: true, force: true });
  }
}

// One host for all tests of a file: opened before the first test, closed
// after the last. With `reloadEach`, every test starts on a fresh document,
// which `fresh` (given the host) then prepares.
export function sharedHost({ options, reloadEach = true, fresh } = {}) {
  const host = new StubHost();
  before(() => host.launch(options));
  after(async () => {
    if (host.context) await host.close();
  });
  if (reloadEach) {
    beforeEach(async () => {
      await host.reload();
      if (fresh) await fresh(host);
    });
  }
  return host;
}
