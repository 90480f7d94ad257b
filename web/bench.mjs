// Processing cost per frame of each effect in WebAssembly under node, on the
// reference loop (`tick` frame by frame) and on the effect's fast path, beside
// the native VST 2 library (`vsthost bench`), at every factory preset, in
// calls of 128 frames (an AudioWorklet's render quantum). Both WebAssembly
// variants give the same samples; the table says which is faster, and
// web/build.sh's FX_TICK default should name the effects whose tick wins.
//
// Usage: node web/bench.mjs BUILD_NATIVE [--seconds S] [--passes N]
//                                         [--tick WASM --fast WASM]
// Without --tick/--fast, builds both variants with web/build.sh (emcc) into
// a temporary folder.
import { execFileSync } from 'node:child_process';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';

import { loadEffects } from './tests/wasm_effects.mjs';

const args = process.argv.slice(2);
const option = (name, fallback) => {
  const at = args.indexOf(name);
  return at >= 0 ? args[at + 1] : fallback;
};
const buildNative = args[0];
if (!buildNative || buildNative.startsWith('--')) {
  console.error('usage: node web/bench.mjs BUILD_NATIVE [--seconds S] [--passes N] [--tick WASM --fast WASM]');
  process.exit(2);
}
const seconds = Number(option('--seconds', '5'));
const passes = Number(option('--passes', '9'));
const block = 128;
const rate = 44100;

let tickWasm = option('--tick'), fastWasm = option('--fast'), scratch = null;
if (!tickWasm || !fastWasm) {
  scratch = mkdtempSync(join(tmpdir(), 'effects-bench-'));
  const script = join(dirname(fileURLToPath(import.meta.url)), 'build.sh');
  for (const [variant, ticks] of [['tick', 'all'], ['fast', 'none']]) {
    execFileSync(script, [join(scratch, variant)], { env: { ...process.env, FX_TICK: ticks }, stdio: ['ignore', 'ignore', 'inherit'] });
  }
  tickWasm = join(scratch, 'tick', 'effects.wasm');
  fastWasm = join(scratch, 'fast', 'effects.wasm');
}

// vsthost's bench signal: white noise at 0.5 from xorshift32 seeded with 7.
function benchNoise(frames) {
  const x = new Float32Array(frames);
  let state = 7;
  for (let i = 0; i < frames; ++i) {
    state ^= state << 13; state >>>= 0; state ^= state >>> 17; state ^= state << 5; state >>>= 0;
    x[i] = 0.5 * (state / 2147483648 - 1);
  }
  return x;
}

// ns per frame of each variant: the fastest of the passes after two warm-up
// passes (which also let V8 move the hot code to its optimising tier). The
// variants take turns pass by pass, so both see the same load on a shared
// machine; the fastest pass is the one least disturbed by it.
function wasmCosts(apis, effect, values, noise) {
  const runs = apis.map((api) => {
    const { fx, floats } = api;
    const h = api.create(effect);
    for (const [i, v] of values) fx.fx_set_param(h, i, v);
    const inL = fx.fx_input(h, 0), inR = fx.fx_input(h, 1);
    const pass = () => {
      const start = process.hrtime.bigint();
      for (let done = 0; done < noise.length; done += block) {
        const n = Math.min(block, noise.length - done);
        const chunk = noise.subarray(done, done + n);
        floats(inL, n).set(chunk);
        floats(inR, n).set(chunk);
        fx.fx_process(h, n);
      }
      return Number(process.hrtime.bigint() - start) / noise.length;
    };
    return { api, h, pass, costs: [] };
  });
  for (let p = 0; p < passes + 2; ++p)
    for (const run of runs) {
      const cost = run.pass();
      if (p >= 2) run.costs.push(cost);
    }
  for (const run of runs) run.api.fx.fx_free(run.h);
  return runs.map((run) => Math.min(...run.costs));
}

function nativeCost(effect, preset) {
  const out = execFileSync(join(buildNative, 'vsthost'),
    ['bench', join(buildNative, 'plugins', `${effect}.so`), '--preset', preset, '--block', String(block),
     '--seconds', String(seconds), '--passes', String(passes)], { encoding: 'utf8' });
  const m = out.match(/fastest ([\d.]+)/);
  if (!m) throw new Error(`unexpected vsthost bench output: ${out}`);
  return Number(m[1]);
}

const tick = loadEffects(tickWasm), fast = loadEffects(fastWasm);
const { fx, text } = tick;
const noise = benchNoise(Math.round(seconds * rate));
const rows = [];
for (let i = 0; i < fx.fx_preset_count(); ++i) {
  const effect = text(fx.fx_preset_effect(i)), name = text(fx.fx_preset_name(i));
  const values = Array.from({ length: fx.fx_preset_value_count(i) },
                            (_, k) => [fx.fx_preset_value_index(i, k), fx.fx_preset_value(i, k)]);
  const [tickCost, fastCost] = wasmCosts([tick, fast], effect, values, noise);
  rows.push({ effect, name, native: nativeCost(effect, name), tick: tickCost, fast: fastCost });
}

const pad = (s, n) => String(s).padEnd(n);
const num = (x) => x.toFixed(1).padStart(8);
console.log(`ns per frame, calls of ${block} frames, fastest of ${passes} passes of ${seconds} s (node ${process.version})`);
console.log(`${pad('effect', 10)}${pad('preset', 28)}  native  wasm tick  wasm fast  faster in wasm`);
for (const r of rows)
  console.log(`${pad(r.effect, 10)}${pad(r.name, 28)}${num(r.native)}   ${num(r.tick)}   ${num(r.fast)}  ${r.tick < r.fast ? 'tick' : 'fast'}`);
console.log('\nper effect (sum over its presets):');
for (const effect of [...new Set(rows.map((r) => r.effect))]) {
  const mine = rows.filter((r) => r.effect === effect);
  const sum = (k) => mine.reduce((s, r) => s + r[k], 0);
  console.log(`${pad(effect, 10)} native ${sum('native').toFixed(1)}, wasm tick ${sum('tick').toFixed(1)}, ` +
              `wasm fast ${sum('fast').toFixed(1)}: ${sum('tick') < sum('fast') ? 'tick' : 'fast path'}`);
}
if (scratch) rmSync(scratch, { recursive: true, force: true });
