// Browser test of the web edition: serves BUILD_WEB, opens the page in
// headless chromium and checks it against the native VST 2 libraries.
//
//   node web/tests/browser_test.mjs BUILD_WEB BUILD_NATIVE [SCREENSHOT]
//
// - no console error, page error or failed request from loading to the end;
// - window.effects: the effects, parameter names and labels that
//   `vsthost info` reads from each library, and paramDisplay texts;
// - the page starts each effect at its own setting where a new VST3 or CLAP
//   instance starts (the module's fx_param_default);
// - renderOffline (the page's AudioWorklet in an OfflineAudioContext) of
//   noise, a decaying pluck and silence, every parameter given, equals
//   `vsthost render --block 128` at each effect's presets, its start and
//   one more setting: equal samples, except
//   where both sides are below 1e-30 in magnitude (the native libraries
//   flush denormals to zero, WebAssembly cannot);
// - live playing of the demo input runs the processor and makes sound,
//   also across an effect change and the A/B switch;
// - a file that is not audio leaves the input alone and says so;
// - the download (demo input through the chosen preset, 2 s tail) is a
//   float WAV equal to `vsthost render --block 128` of the demo input;
// - a screenshot of the page.
// CHROMIUM overrides the browser (default /usr/bin/chromium). Exit 1 on failure.
import { execFileSync } from 'node:child_process';
import { existsSync, mkdirSync, mkdtempSync, readdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import puppeteer from 'puppeteer-core';
import { serve } from '../serve.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
const [webDir, nativeDir, screenshot = 'build-web-test/page.png'] = process.argv.slice(2);
if (!webDir || !nativeDir) {
  console.error('usage: node web/tests/browser_test.mjs BUILD_WEB BUILD_NATIVE [SCREENSHOT]');
  process.exit(2);
}
const vsthost = path.resolve(nativeDir, 'vsthost');
const pluginPath = (name) => path.resolve(nativeDir, 'plugins', `${name}.so`);
const EFFECTS = ['Murkwell', 'Corvane', 'Tessary', 'Pamblet'];
const RATE = 44100;
const TINY = 1e-30;

for (const file of [path.join(webDir, 'index.html'), path.join(webDir, 'effects.wasm'),
                    path.join(webDir, 'effect-processor.js'), vsthost, ...EFFECTS.map(pluginPath)]) {
  if (!existsSync(file)) {
    console.error(`browser_test: missing ${file}`);
    process.exit(2);
  }
}

let failures = 0;
function check(ok, what) {
  if (!ok) {
    failures++;
    console.log(`FAIL ${what}`);
  }
  return ok;
}

// ------------------------------------------------------------ WAV files

function writeMonoWav(file, samples) {
  const data = Buffer.from(samples.buffer, samples.byteOffset, samples.byteLength);
  const header = Buffer.alloc(44);
  header.write('RIFF', 0); header.writeUInt32LE(36 + data.length, 4); header.write('WAVE', 8);
  header.write('fmt ', 12); header.writeUInt32LE(16, 16);
  header.writeUInt16LE(3, 20); header.writeUInt16LE(1, 22);
  header.writeUInt32LE(RATE, 24); header.writeUInt32LE(RATE * 4, 28);
  header.writeUInt16LE(4, 32); header.writeUInt16LE(32, 34);
  header.write('data', 36); header.writeUInt32LE(data.length, 40);
  writeFileSync(file, Buffer.concat([header, data]));
}

// The channels of a 32-bit float WAV file.
function readFloatWav(file) {
  const bytes = readFileSync(file);
  if (bytes.toString('latin1', 0, 4) !== 'RIFF' || bytes.toString('latin1', 8, 12) !== 'WAVE')
    throw new Error(`${file}: not a WAV file`);
  let channels = 0, bits = 0, format = 0;
  for (let offset = 12; offset + 8 <= bytes.length;) {
    const id = bytes.toString('latin1', offset, offset + 4);
    const size = bytes.readUInt32LE(offset + 4);
    const body = offset + 8;
    if (id === 'fmt ') {
      format = bytes.readUInt16LE(body);
      channels = bytes.readUInt16LE(body + 2);
      bits = bytes.readUInt16LE(body + 14);
      if (format === 0xfffe) format = bytes.readUInt16LE(body + 24);
    } else if (id === 'data') {
      if (format !== 3 || bits !== 32) throw new Error(`${file}: not 32-bit float (format ${format}, ${bits} bits)`);
      const frames = Math.floor(Math.min(size, bytes.length - body) / (4 * channels));
      const out = Array.from({ length: channels }, () => new Float32Array(frames));
      for (let i = 0; i < frames; ++i)
        for (let c = 0; c < channels; ++c) out[c][i] = bytes.readFloatLE(body + 4 * (i * channels + c));
      return out;
    }
    offset = body + size + (size & 1);
  }
  throw new Error(`${file}: no data chunk`);
}

// Noise, a decaying pluck, then silence that lets echoes and loops decay.
function testSignal() {
  const noise = Math.round(0.4 * RATE), pluck = Math.round(0.8 * RATE), silence = Math.round(1.2 * RATE);
  const out = new Float32Array(noise + pluck + silence);
  let seed = 12345;
  for (let i = 0; i < noise; ++i) {
    seed = (Math.imul(seed, 1664525) + 1013904223) >>> 0;
    out[i] = 0.5 * (seed / 2 ** 32 * 2 - 1);
  }
  for (let i = 0; i < pluck; ++i) {
    const t = i / RATE;
    out[noise + i] = 0.8 * Math.exp(-t * 6) * (Math.sin(2 * Math.PI * 196 * t) + 0.4 * Math.sin(2 * Math.PI * 588 * t));
  }
  return out;
}

const toBase64 = (floats) => Buffer.from(floats.buffer, floats.byteOffset, floats.byteLength).toString('base64');
const fromBase64 = (text) => {
  const bytes = Buffer.from(text, 'base64');
  return new Float32Array(bytes.buffer.slice(bytes.byteOffset, bytes.byteOffset + bytes.byteLength));
};

// Counts of equal samples, samples that differ only below TINY, real
// differences, and the largest difference.
function compareChannel(web, native) {
  const result = { equal: 0, tiny: 0, differ: 0, largest: 0, firstDiffer: -1 };
  if (web.length !== native.length) {
    result.differ = Math.abs(web.length - native.length);
    result.lengths = [web.length, native.length];
  }
  for (let i = 0; i < Math.min(web.length, native.length); ++i) {
    const a = web[i], b = native[i];
    if (Object.is(a, b) || a === b) { result.equal++; continue; }
    const difference = Math.abs(a - b);
    if (Math.abs(a) < TINY && Math.abs(b) < TINY) result.tiny++;
    else {
      result.differ++;
      if (result.firstDiffer < 0) result.firstDiffer = i;
    }
    if (!(difference <= result.largest)) result.largest = difference;
  }
  return result;
}

function peak(samples) {
  let p = 0;
  for (const v of samples) p = Math.max(p, Math.abs(v));
  return p;
}

// ----------------------------------------------------------------- run

const work = mkdtempSync(path.join(os.tmpdir(), 'browser-test-'));
const { server, url } = await serve(webDir, 0);
const browser = await puppeteer.launch({
  executablePath: process.env.CHROMIUM || '/usr/bin/chromium',
  headless: true,
  args: ['--no-sandbox', '--autoplay-policy=no-user-gesture-required', '--mute-audio'],
});
const problems = [];

try {
  const page = await browser.newPage();
  await page.setViewport({ width: 1200, height: 900 });
  page.on('console', (message) => {
    if (message.type() === 'error') problems.push(`console error: ${message.text()}`);
  });
  page.on('pageerror', (error) => problems.push(`page error: ${error.message}`));
  page.on('requestfailed', (request) => problems.push(`request failed: ${request.url()} ${request.failure()?.errorText}`));
  page.on('response', (response) => {
    if (response.status() >= 400) problems.push(`HTTP ${response.status()}: ${response.url()}`);
  });

  await page.goto(url, { waitUntil: 'load' });
  await page.waitForFunction(() => window.effects !== undefined, { timeout: 20000 });
  const effects = await page.evaluate(() => window.effects);
  const presets = await page.evaluate(() => window.presets);

  // ---- names, labels and display texts against the libraries
  check(JSON.stringify(effects.map((e) => e.name)) === JSON.stringify(EFFECTS),
        `effects are ${EFFECTS.join(', ')}: got ${effects.map((e) => e.name).join(', ')}`);
  for (const name of EFFECTS) {
    const effect = effects.find((e) => e.name === name);
    if (!effect) continue;
    const info = execFileSync(vsthost, ['info', pluginPath(name)], { encoding: 'utf8' });
    const table = info.slice(info.indexOf('Parameters ('), info.indexOf('\nPrograms'));
    const rows = [...table.matchAll(/^\s+(\d+)\s+"([^"]*)"\s+"([^"]*)"\s+"([^"]*)"\s+(\S+)\s*$/gm)];
    check(rows.length > 0 && rows.length === effect.params.length,
          `${name}: ${effect.params.length} parameters on the page, ${rows.length} in vsthost info`);
    for (const [, index, label0, label1, display, value] of rows) {
      const param = effect.params[Number(index)];
      if (!check(param, `${name} parameter ${index} missing on the page`)) continue;
      check(param.index === Number(index) && param.name === label0.trim() && param.label === label1.trim(),
            `${name} parameter ${index}: page ${JSON.stringify(param)}, vsthost "${label0.trim()}" "${label1.trim()}"`);
      const text = await page.evaluate((n, i, v) => window.paramDisplay(n, i, v), name, Number(index), Number(value));
      check(text === display.trim(), `${name} parameter ${index} display at ${value}: "${text}", vsthost "${display.trim()}"`);
    }
    // Values between 0 and 1, where digits are cut off rather than rounded.
    const known = [[0.5, '0.500000'], [0.25, '0.250000'], [0.7, '0.699999'], [0.999999, '0.999998'], [1, '1.000000']];
    for (const [value, expected] of known) {
      const last = effect.params.length - 1;
      const text = await page.evaluate((n, i, v) => window.paramDisplay(n, i, v), name, last, value);
      check(text === expected, `${name} display at ${value}: "${text}", expected "${expected}"`);
    }
  }
  console.log(`names, labels, display texts: ${EFFECTS.length} effects checked against vsthost info`);

  // ---- the start: the first effect shown at its starting values, as its
  // own setting (the starting values are checked against the VST3 edition
  // in api_test.mjs)
  const first = await page.evaluate(() => ({
    effect: document.getElementById('effect').value,
    preset: document.getElementById('preset').value,
    sliders: [...document.querySelectorAll('#params input[type=range]')].map((e) => Number(e.value)) }));
  const firstStart = effects.find((e) => e.name === first.effect)?.params.map((p) => p.start) ?? [];
  check(first.preset === '-1' && first.sliders.length === firstStart.length && firstStart.length > 0 &&
        first.sliders.every((v, i) => Math.abs(v - firstStart[i]) < 1e-6) && firstStart[0] === 0.5,
        `the page starts ${first.effect} at its own setting ${JSON.stringify(firstStart)}: ${JSON.stringify(first)}`);

  // ---- offline renders against the native library
  const input = testSignal();
  const inputFile = path.join(work, 'input.wav');
  writeMonoWav(inputFile, input);
  for (const name of EFFECTS) {
    const count = effects.find((e) => e.name === name)?.params.length ?? 0;
    // Every parameter is given, 0 where a preset names none, as --preset does.
    const every = (values) => Object.fromEntries(Array.from({ length: count }, (_, i) => [i, values[i] ?? 0]));
    const settings = presets.filter((p) => p.effect === name).map((p) => ({
      what: `preset ${p.name}`, values: every(p.values), args: ['--preset', p.name] }));
    check(settings.length === 2, `${name}: two presets on the page, got ${settings.length}`);
    const start = effects.find((e) => e.name === name)?.params.map((p) => p.start) ?? [];
    settings.push({ what: 'start', values: every(start), args: start.flatMap((v, i) => ['-p', `${i}=${v}`]) });
    // Every parameter at one value besides: each index reaches the effect.
    const even = Object.fromEntries(Array.from({ length: count }, (_, i) => [i, 0.37]));
    settings.push({ what: 'all at 0.37', values: even,
                    args: Object.keys(even).flatMap((i) => ['-p', `${i}=0.37`]) });
    for (const setting of settings) {
      const nativeFile = path.join(work, `${name}-native.wav`);
      execFileSync(vsthost, ['render', pluginPath(name), inputFile, nativeFile, '--block', '128', '--tail', '0',
                             ...setting.args], { stdio: ['ignore', 'ignore', 'inherit'] });
      const native = readFloatWav(nativeFile);
      const web = await page.evaluate(async (n, values, b64) => {
        const encode = (floats) => {
          const bytes = new Uint8Array(floats.buffer, floats.byteOffset, floats.byteLength);
          let text = '';
          for (let i = 0; i < bytes.length; i += 0x8000) text += String.fromCharCode(...bytes.subarray(i, i + 0x8000));
          return btoa(text);
        };
        const raw = atob(b64);
        const bytes = new Uint8Array(raw.length);
        for (let i = 0; i < raw.length; ++i) bytes[i] = raw.charCodeAt(i);
        const out = await window.renderOffline(n, values, new Float32Array(bytes.buffer), 44100);
        return [encode(out.left), encode(out.right)];
      }, name, setting.values, toBase64(input));
      const channels = web.map(fromBase64);
      const parts = ['left', 'right'].map((side, c) => {
        const r = compareChannel(channels[c], native[c] || new Float32Array(0));
        const ok = check(r.differ === 0, `${name} ${setting.what} ${side}: ${r.differ} samples differ` +
                         (r.lengths ? ` (lengths ${r.lengths})` : ` (first at ${r.firstDiffer})`));
        return `${side} ${r.equal} equal, ${r.tiny} below 1e-30, ${r.differ} differ, largest ${r.largest.toExponential(2)}` +
               (ok ? '' : ' FAIL');
      });
      check(peak(native[0]) > 0.01 && peak(channels[0]) > 0.01, `${name} ${setting.what}: the output is not silent`);
      console.log(`${name} ${setting.what}: ${parts.join('; ')}`);
    }
  }

  // ---- the controls: every preset is offered, and one of another effect
  // switches to that effect with its values on the sliders
  const offered = await page.$$eval('#preset option', (options) => options.filter((o) => o.value !== '-1')
    .map((o) => `${o.parentElement.label}/${o.textContent}`));
  check(offered.length === 8 && offered.join() === presets.map((p) => `${p.effect}/${p.name}`).join(),
        `#preset offers the 8 presets: ${offered.join(', ')}`);
  const target = presets.findIndex((p) => p.effect === 'Tessary' && p.name === 'octave-up');
  await page.select('#preset', String(target));
  const shown = await page.evaluate(() => ({
    effect: document.getElementById('effect').value,
    sliders: [...document.querySelectorAll('#params input[type=range]')].map((e) => Number(e.value)),
    labels: [...document.querySelectorAll('#params label')].map((e) => e.textContent) }));
  const expected = effects.find((e) => e.name === 'Tessary').params.map((p) => presets[target].values[p.index] ?? 0);
  check(shown.effect === 'Tessary' && shown.sliders.length === expected.length &&
        shown.sliders.every((v, i) => Math.abs(v - expected[i]) < 1e-6),
        `choosing Tessary's octave-up shows Tessary at its values: ${JSON.stringify(shown)}`);
  check(shown.labels.length === expected.length && shown.labels.every((l) => l.length > 0),
        `every slider is labelled: ${shown.labels.join(', ')}`);

  // ---- live playing of the demo input
  const inputName = await page.$eval('#input-name', (e) => e.textContent);
  await page.click('#play');
  await new Promise((resolve) => setTimeout(resolve, 1500));
  let status = await page.evaluate(() => window.liveStatus());
  check(status.state === 'running' && status.calls > 0 && status.peak > 0,
        `live playing: ${JSON.stringify(status)}, expected running with calls > 0 and peak > 0`);
  console.log(`live: ${JSON.stringify(status)}`);
  // Another effect and the dry side while playing: the processor keeps going.
  await page.select('#effect', 'Pamblet');
  await page.click('#ab');
  await new Promise((resolve) => setTimeout(resolve, 500));
  await page.click('#ab');
  await new Promise((resolve) => setTimeout(resolve, 1000));
  const later = await page.evaluate(() => window.liveStatus());
  check(later.calls > status.calls, `live playing goes on after an effect change and A/B: ${JSON.stringify(later)}`);
  check(await page.$eval('#ab', (e) => e.getAttribute('aria-pressed')) === 'false', 'A/B is back on the effect');
  status = later;

  // ---- a file that is not audio
  const notAudio = path.join(work, 'not-audio.wav');
  writeFileSync(notAudio, 'This is a text file, not a sound.\n');
  const picker = await page.$('#file');
  await picker.uploadFile(notAudio);
  const said = await page.waitForFunction(() => /could not be read/.test(document.getElementById('message').textContent),
                                          { timeout: 10000 }).then(() => true, () => false);
  check(said, `a file that is not audio shows a message: "${await page.$eval('#message', (e) => e.textContent)}"`);
  check(await page.$eval('#input-name', (e) => e.textContent) === inputName, 'the input is unchanged after a bad file');
  console.log(`bad file: "${await page.$eval('#message', (e) => e.textContent)}"`);

  // ---- download: the demo input through the chosen effect, as a WAV file,
  // equals the native render of the demo input with the same 2 s tail
  const chosen = await page.evaluate(() => ({ effect: document.getElementById('effect').value,
                                              preset: document.getElementById('preset').selectedOptions[0].text }));
  const downloads = path.join(work, 'downloads');
  mkdirSync(downloads);
  const cdp = await page.createCDPSession();
  await cdp.send('Browser.setDownloadBehavior', { behavior: 'allow', downloadPath: downloads, eventsEnabled: true });
  const done = new Promise((resolve) => cdp.on('Browser.downloadProgress', (event) => {
    if (event.state !== 'inProgress') resolve(event.state);
  }));
  await page.click('#download');
  const outcome = await Promise.race([done, new Promise((resolve) => setTimeout(() => resolve('timed out'), 60000))]);
  const saved = readdirSync(downloads).filter((f) => f.endsWith('.wav'));
  if (check(outcome === 'completed' && saved.length === 1, `download: ${outcome}, files ${saved.join(', ')}`)) {
    const demoFile = path.join(work, 'demo.wav');
    const nativeFile = path.join(work, 'demo-native.wav');
    execFileSync(vsthost, ['generate', 'demo', demoFile], { stdio: 'ignore' });
    // Own settings: the effect has not been touched, so it is at its start.
    const own = chosen.preset === 'Own settings';
    const setting = own
      ? effects.find((e) => e.name === chosen.effect).params.flatMap((p) => ['-p', `${p.index}=${p.start}`])
      : ['--preset', chosen.preset];
    execFileSync(vsthost, ['render', pluginPath(chosen.effect), demoFile, nativeFile, '--block', '128',
                           ...setting], { stdio: ['ignore', 'ignore', 'inherit'] });
    const native = readFloatWav(nativeFile);
    const web = readFloatWav(path.join(downloads, saved[0]));
    check(web.length === 2, `download has ${web.length} channels`);
    const parts = ['left', 'right'].map((side, c) => {
      const r = compareChannel(web[c] || new Float32Array(0), native[c]);
      check(r.differ === 0, `download ${side}: ${r.differ} samples differ` +
            (r.lengths ? ` (lengths ${r.lengths})` : ` (first at ${r.firstDiffer})`));
      return `${side} ${r.equal} equal, ${r.tiny} below 1e-30, ${r.differ} differ`;
    });
    console.log(`download ${saved[0]} (${chosen.effect} ${chosen.preset}, demo input): ${parts.join('; ')}`);
  }

  // ---- screenshot while the spectrogram runs
  mkdirSync(path.dirname(path.resolve(screenshot)), { recursive: true });
  await page.screenshot({ path: screenshot, fullPage: true });
  console.log(`screenshot: ${screenshot}`);
  await page.click('#stop');
} catch (error) {
  failures++;
  console.log(`FAIL ${error.stack || error}`);
} finally {
  await browser.close();
  server.close();
  rmSync(work, { recursive: true, force: true });
}

for (const problem of problems) check(false, problem);
console.log(failures ? `browser test: ${failures} failure(s)` : 'browser test: all passed');
process.exit(failures ? 1 : 0);
