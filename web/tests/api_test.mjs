// effects.wasm against the native VST 2 libraries, through vsthost:
//  - every factory preset rendered in calls of 128 frames (and one per effect
//    in calls of 4096, past the shell's chunk) gives vsthost's samples, with
//    all instances alive and processed in turn, so no instance can lean on
//    state another one shares;
//  - parameter names, labels and display texts are what `vsthost info`
//    shows; the real-unit texts are the VST3 edition's at each preset;
//  - where the page starts each effect (fx_param_default) is where a new
//    instance of the VST3 edition starts: its saved state, bit for bit;
//  - the demo input is `vsthost generate demo`;
//  - bad handles, indexes and frame counts are refused without harm.
//
// Usage: node web/tests/api_test.mjs BUILD_WEB BUILD_NATIVE
// Samples must be equal, except where both sides are below 1e-30 in
// magnitude: there native code flushes subnormals to zero and WebAssembly
// keeps them.
import { execFileSync } from 'node:child_process';
import { existsSync, mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

import { loadEffects, renderMono } from './wasm_effects.mjs';
import { readFloatWav, writeFloatWav } from './wav.mjs';

const [buildWeb, buildNative] = process.argv.slice(2);
if (!buildWeb || !buildNative) {
  console.error('usage: node web/tests/api_test.mjs BUILD_WEB BUILD_NATIVE');
  process.exit(2);
}
const vsthost = join(buildNative, 'vsthost');
const api = loadEffects(join(buildWeb, 'effects.wasm'));
const { fx, text } = api;
const work = mkdtempSync(join(tmpdir(), 'effects-api-test-'));
let failures = 0;

function check(ok, message) {
  if (!ok) {
    ++failures;
    console.log(`FAIL ${message}`);
  }
  return ok;
}

function host(...args) {
  return execFileSync(vsthost, args, { encoding: 'utf8', stdio: ['ignore', 'pipe', 'pipe'] });
}

// --- test signal: noise, a decaying pluck, then silence for the tails ------
function testSignal() {
  const rate = 44100;
  const noiseFrames = 0.75 * rate, pluckFrames = 0.75 * rate, silenceFrames = 1.5 * rate;
  const x = new Float32Array(noiseFrames + pluckFrames + silenceFrames);
  let seed = 2463534242;
  const random = () => {  // xorshift32 in [-1, 1)
    seed ^= seed << 13; seed >>>= 0; seed ^= seed >>> 17; seed ^= seed << 5; seed >>>= 0;
    return seed / 2147483648 - 1;
  };
  for (let i = 0; i < noiseFrames; ++i) x[i] = 0.5 * random();
  const period = 100;  // 441 Hz
  const loop = Array.from({ length: period }, random);
  for (let i = 0, at = 0; i < pluckFrames; ++i, at = (at + 1) % period) {
    x[noiseFrames + i] = 0.8 * loop[at];
    loop[at] = 0.996 * 0.5 * (loop[at] + loop[(at + 1) % period]);
  }
  return x;
}

// Counts differing samples; only those where either side reaches 1e-30 fail.
function compareSamples(wasm, native) {
  let differing = 0, failing = 0, largest = 0, firstFailing = -1;
  for (let i = 0; i < native.length; ++i) {
    const a = wasm[i], b = native[i];
    if (Object.is(a, b) || a === b) continue;
    ++differing;
    const difference = Number.isNaN(a) || Number.isNaN(b) ? Infinity : Math.abs(a - b);
    largest = Math.max(largest, difference);
    if (!(Math.abs(a) < 1e-30 && Math.abs(b) < 1e-30)) {
      if (firstFailing < 0) firstFailing = i;
      ++failing;
    }
  }
  return { differing, failing, largest, firstFailing };
}

const presets = [];
for (let i = 0; i < fx.fx_preset_count(); ++i) {
  const values = [];
  for (let k = 0; k < fx.fx_preset_value_count(i); ++k)
    values.push([fx.fx_preset_value_index(i, k), fx.fx_preset_value(i, k)]);
  presets.push({ effect: text(fx.fx_preset_effect(i)), name: text(fx.fx_preset_name(i)), values });
}
const effects = Array.from({ length: fx.fx_effect_count() }, (_, k) => text(fx.fx_effect_name(k)));

// --- samples ---------------------------------------------------------------
{
  const input = testSignal();
  const inPath = join(work, 'in.wav');
  writeFloatWav(inPath, input);
  const cases = [];
  for (const preset of presets) cases.push({ ...preset, block: 128 });
  for (const effect of effects) cases.push({ ...presets.find((p) => p.effect === effect), block: 4096 });
  check(effects.every((e) => presets.filter((p) => p.effect === e).length >= 2),
        `every effect has two presets (${presets.map((p) => p.effect).join(', ')})`);

  for (const c of cases) {
    c.handle = api.create(c.effect);
    for (const [index, value] of c.values) fx.fx_set_param(c.handle, index, value);
    c.out = [new Float32Array(input.length), new Float32Array(input.length)];
  }
  check(new Set(cases.map((c) => c.handle)).size === cases.length && cases.every((c) => c.handle > 0),
        'every instance gets its own handle');
  // All instances in turn, one call each per round.
  for (let start = 0; start < input.length; start += 128) {
    for (const c of cases) {
      if (start % c.block !== 0) continue;
      const n = Math.min(c.block, input.length - start);
      const [l, r] = renderMono(api, c.handle, input.subarray(start, start + n), n);
      c.out[0].set(l, start);
      c.out[1].set(r, start);
    }
  }
  for (const c of cases) {
    const outPath = join(work, 'out.wav');
    const params = c.values.flatMap(([index, value]) => ['--param', `${index}=${value}`]);
    host('render', join(buildNative, 'plugins', `${c.effect}.so`), inPath, outPath, '--block', String(c.block),
         '--tail', '0', ...params);
    const native = readFloatWav(outPath);
    const what = `${c.effect} ${c.name}, blocks of ${c.block}`;
    if (!check(native.channels === 2 && native.samples.length === 2 * input.length,
               `${what}: vsthost wrote ${native.channels} channels, ${native.samples.length} samples`)) continue;
    const wasm = new Float32Array(native.samples.length);
    for (let i = 0; i < input.length; ++i) [wasm[2 * i], wasm[2 * i + 1]] = [c.out[0][i], c.out[1][i]];
    const r = compareSamples(wasm, native.samples);
    console.log(`${what}: ${r.differing} of ${wasm.length} samples differ` +
                (r.differing ? `, largest difference ${r.largest.toExponential(2)}, ${r.failing} at or above 1e-30` : ''));
    check(r.failing === 0, `${what}: sample ${r.firstFailing} is ${wasm[r.firstFailing]}, vsthost ${native.samples[r.firstFailing]}`);
    check(wasm.some((s) => s !== 0), `${what}: some output`);
    fx.fx_free(c.handle);
  }
}

// --- names, labels, display texts against vsthost info ---------------------
for (const effect of effects) {
  const info = host('info', join(buildNative, 'plugins', `${effect}.so`));
  const rows = [...info.matchAll(/^\s+(\d+)\s+"([^"]*)"\s+"([^"]*)"\s+"([^"]*)"\s+(\S+)\s*$/gm)];
  const h = api.create(effect);
  check(rows.length > 0 && rows.length === fx.fx_param_count(h),
        `${effect}: ${fx.fx_param_count(h)} parameters, vsthost info lists ${rows.length}`);
  for (const [, index, name, label, display, value] of rows) {
    const i = Number(index);
    check(text(fx.fx_param_name(h, i)) === name.trim(), `${effect} ${i}: name "${text(fx.fx_param_name(h, i))}", info "${name}"`);
    check(text(fx.fx_param_label(h, i)) === label.trim(), `${effect} ${i}: label "${text(fx.fx_param_label(h, i))}", info "${label}"`);
    check(fx.fx_get_param(h, i) === Math.fround(Number(value)), `${effect} ${i}: value ${fx.fx_get_param(h, i)}, info ${value}`);
    const shown = text(fx.fx_param_display(h, i, fx.fx_get_param(h, i)));
    check(shown === display.trim(), `${effect} ${i}: display "${shown}", info "${display}"`);
  }
  fx.fx_free(h);
}

// --- real-unit texts against the VST3 edition at each preset ---------------
{
  const bundles = join(buildNative, 'vst3');
  const noise = join(work, 'noise.wav');
  writeFloatWav(noise, new Float32Array(64));
  for (const preset of presets) {
    const bundle = join(bundles, `${preset.effect}.vst3`);
    if (!existsSync(bundle)) {
      console.log(`skip: ${bundle} missing, real-unit texts of ${preset.effect} not compared`);
      continue;
    }
    const state = join(work, 'state.bin');
    const params = preset.values.flatMap(([index, value]) => ['--param', `${index}=${value}`]);
    host('render', bundle, noise, join(work, 'out.wav'), '--tail', '0', '--save-state', state, ...params);
    const info = host('info', bundle, '--state', state);
    const rows = [...info.matchAll(/^\s+(\d+)\s+\d+\s+"([^"]*)"\s+"[^"]*"\s+"([^"]*)"\s+(\S+)\s+steps/gm)];
    const h = api.create(preset.effect);
    check(rows.length === fx.fx_param_count(h), `${preset.effect}: VST3 info lists ${rows.length} parameters`);
    for (const [, index, name, display, value] of rows) {
      const i = Number(index);
      const shown = text(fx.fx_param_text(h, i, Number(value)));
      check(shown === display, `${preset.effect} ${preset.name} ${i} (${name}): text "${shown}", VST3 "${display}"`);
    }
    fx.fx_free(h);
  }
}

// --- starting values against a new instance of the VST3 edition -------------
{
  const silence = join(work, 'silence.wav');
  writeFloatWav(silence, new Float32Array(64));
  for (const effect of effects) {
    const bundle = join(buildNative, 'vst3', `${effect}.vst3`);
    if (!existsSync(bundle)) {
      console.log(`skip: ${bundle} missing, starting values of ${effect} not compared`);
      continue;
    }
    const state = join(work, 'start.state');
    host('render', bundle, silence, join(work, 'out.wav'), '--tail', '0', '--save-state', state);
    // The record: 12 bytes of header, then one little-endian float per parameter.
    const record = readFileSync(state);
    const h = api.create(effect);
    const n = fx.fx_param_count(h);
    check(record.length === 12 + 4 * n, `${effect}: VST3 state of ${record.length} bytes for ${n} parameters`);
    const starts = Array.from({ length: n }, (_, i) => fx.fx_param_default(h, i));
    const vst3 = Array.from({ length: n }, (_, i) => record.readFloatLE(12 + 4 * i));
    check(starts.every((v, i) => Object.is(v, vst3[i])),
          `${effect}: starting values ${starts.join(', ')}, a new VST3 instance ${vst3.join(', ')}`);
    check(starts[0] === 0.5 && starts.some((v, i) => i > 0 && v > 0), `${effect}: starts at Mix 0.5 and a setting`);
    // The module's own record starts at 0, as the VST 2 library's programs do.
    check(starts.every((_, i) => fx.fx_get_param(h, i) === 0), `${effect}: a new module instance holds 0`);
    for (const i of [-1, n, 1000]) check(fx.fx_param_default(h, i) === 0, `${effect}: no default for parameter ${i}`);
    fx.fx_free(h);
  }
  check(fx.fx_param_default(0, 0) === 0 && fx.fx_param_default(257, 0) === 0, 'bad handles have no default');
}

// --- the demo input ---------------------------------------------------------
{
  const demoPath = join(work, 'demo.wav');
  host('generate', 'demo', demoPath);
  const native = readFloatWav(demoPath);
  const frames = fx.fx_demo_frames();
  const ptr = fx.fx_alloc(frames);
  fx.fx_demo_input(ptr);
  const demo = api.floats(ptr, frames).slice();
  fx.fx_dealloc(ptr);
  check(native.channels === 1 && native.samples.length === frames,
        `demo: ${frames} frames, vsthost ${native.samples.length} samples x ${native.channels}`);
  const r = compareSamples(demo, native.samples);
  check(r.differing === 0, `demo: ${r.differing} samples differ from vsthost generate demo`);
}

// --- refused calls ----------------------------------------------------------
{
  const h = api.create('Corvane');
  const freed = api.create('Pamblet');
  fx.fx_free(freed);
  fx.fx_free(freed);  // twice: nothing happens
  const live = api.create('Tessary');  // may take the freed handle again
  const bad = [0, -1, 257, 1 << 30, ...(live === freed ? [] : [freed])];
  for (const b of bad) {
    check(fx.fx_param_count(b) === 0 && fx.fx_input(b, 0) === 0 && fx.fx_output(b, 1) === 0 &&
          fx.fx_param_name(b, 0) === 0 && fx.fx_param_display(b, 0, 0.5) === 0 &&
          fx.fx_param_text(b, 0, 0.5) === 0 && fx.fx_get_param(b, 0) === 0,
          `handle ${b} is refused`);
    fx.fx_set_param(b, 0, 1);
    fx.fx_process(b, 128);
    fx.fx_free(b);
  }
  for (const name of ['', 'murkwell', 'Murkwell ', 'Gain']) check(api.create(name) === 0, `fx_create("${name}") is 0`);
  check(fx.fx_create(0) === 0, 'fx_create(null) is 0');
  check(fx.fx_effect_name(-1) === 0 && fx.fx_effect_name(fx.fx_effect_count()) === 0, 'effect kinds beyond the four have no name');
  const n = fx.fx_param_count(h);
  for (const i of [-1, n, 11, 1000])
    check(fx.fx_param_name(h, i) === 0 && fx.fx_param_label(h, i) === 0 && fx.fx_param_display(h, i, 0.5) === 0 &&
          fx.fx_param_text(h, i, 0.5) === 0 && fx.fx_get_param(h, i) === 0, `Corvane parameter ${i} is refused`);
  check(fx.fx_input(h, 2) === 0 && fx.fx_output(h, -1) === 0, 'channels beyond 0 and 1 have no buffer');

  // A display text at another value leaves the value as it was, bit for bit.
  for (const v of [0.3, -0.0, 2.5]) {
    fx.fx_set_param(h, 1, v);
    fx.fx_param_display(h, 1, 0.9);
    check(Object.is(fx.fx_get_param(h, 1), Math.fround(v)), `display text restores ${v}`);
  }

  // Frame counts outside 1..4096 process nothing.
  const out = api.floats(fx.fx_output(h, 0), 4096);
  for (const frames of [0, -5, 4097, 1 << 20]) {
    out.fill(7);
    fx.fx_process(h, frames);
    check(api.floats(fx.fx_output(h, 0), 4096).every((s) => s === 7), `fx_process(${frames}) writes nothing`);
  }

  // A handle given out again starts as a new instance: the same samples as
  // one that never ran.
  const signal = testSignal().subarray(0, 4096);
  const old = api.create('Murkwell');
  fx.fx_set_param(old, 9, 0.9);
  renderMono(api, old, signal, 128);
  fx.fx_free(old);
  const reused = api.create('Murkwell');
  const fresh = api.create('Murkwell');
  for (const handle of [reused, fresh]) for (const [i, v] of presets[0].values) fx.fx_set_param(handle, i, v);
  const a = renderMono(api, reused, signal, 128), b = renderMono(api, fresh, signal, 128);
  check(compareSamples(a[0], b[0]).differing === 0 && compareSamples(a[1], b[1]).differing === 0,
        'a handle given out again renders as a new instance');
  for (const x of [h, live, reused, fresh]) fx.fx_free(x);
}

rmSync(work, { recursive: true, force: true });
if (failures > 0) {
  console.log(`api_test: ${failures} failure(s)`);
  process.exit(1);
}
console.log('api_test: all passed');
