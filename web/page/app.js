// The page: loads effects.wasm once, asks it for the effects, parameters and
// presets, and plays the chosen input through the 'effect-processor'
// AudioWorklet live or renders it offline for download. Everything runs at
// 44,100 Hz, the rate the effects count their times in.
//
// For tests it sets on window: paramDisplay, renderOffline, liveStatus,
// presets and, last of all (its presence means ready), effects.

import { makeImports } from './wasm-imports.js';

const RATE = 44100;
const TAIL_SECONDS = 2; // silence appended to a download so echoes ring out
const SPECTRO_LOW_HZ = 20;
const SPECTRO_HIGH_HZ = 22000;
const SPECTRO_BOTTOM_DB = -100;
const SPECTRO_TOP_DB = 0;
// Dark for quiet, through purple and red to pale yellow for loud.
const PALETTE = ['#000004', '#2c115f', '#721f81', '#b73779', '#f1605d', '#feb078', '#fcfdbf'];

const $ = (id) => document.getElementById(id);

function say(text) {
  $('message').textContent = text;
}

// ---------------------------------------------------------------- wasm API

class EffectsApi {
  constructor(instance) {
    this.x = instance.exports;
    if (typeof this.x._initialize === 'function') this.x._initialize();
    this.handles = new Map(); // one instance per effect for texts
  }

  // A zero-terminated ASCII text at a wasm address (no TextDecoder in a worklet,
  // and none needed here either).
  string(pointer) {
    if (!pointer) return null;
    const bytes = new Uint8Array(this.x.memory.buffer);
    let text = '';
    for (let i = pointer; i < bytes.length && bytes[i] !== 0; ++i) text += String.fromCharCode(bytes[i]);
    return text;
  }

  withString(text, call) {
    const pointer = this.x.fx_alloc(Math.ceil((text.length + 1) / 4));
    const bytes = new Uint8Array(this.x.memory.buffer, pointer, text.length + 1);
    for (let i = 0; i < text.length; ++i) bytes[i] = text.charCodeAt(i) & 0x7f;
    bytes[text.length] = 0;
    try {
      return call(pointer);
    } finally {
      this.x.fx_dealloc(pointer);
    }
  }

  handle(effect) {
    if (!this.handles.has(effect)) {
      const fx = this.withString(effect, (p) => this.x.fx_create(p));
      if (!fx) throw new Error(`unknown effect "${effect}"`);
      this.handles.set(effect, fx);
    }
    return this.handles.get(effect);
  }

  effects() {
    const list = [];
    for (let kind = 0; kind < this.x.fx_effect_count(); ++kind) {
      const name = this.string(this.x.fx_effect_name(kind)).trim();
      const fx = this.handle(name);
      const params = [];
      for (let index = 0; index < this.x.fx_param_count(fx); ++index) {
        params.push({ index,
                      name: this.string(this.x.fx_param_name(fx, index)).trim(),
                      label: this.string(this.x.fx_param_label(fx, index)).trim(),
                      start: this.x.fx_param_default(fx, index) });
      }
      list.push({ name, params });
    }
    return list;
  }

  presets() {
    const list = [];
    for (let i = 0; i < this.x.fx_preset_count(); ++i) {
      const values = {};
      for (let k = 0; k < this.x.fx_preset_value_count(i); ++k)
        values[this.x.fx_preset_value_index(i, k)] = this.x.fx_preset_value(i, k);
      list.push({ effect: this.string(this.x.fx_preset_effect(i)).trim(),
                  name: this.string(this.x.fx_preset_name(i)).trim(), values });
    }
    return list;
  }

  display(effect, index, value) {
    return this.string(this.x.fx_param_display(this.handle(effect), index, value)).trim();
  }

  text(effect, index, value) {
    return this.string(this.x.fx_param_text(this.handle(effect), index, value)).trim();
  }

  demoInput() {
    const frames = this.x.fx_demo_frames();
    const pointer = this.x.fx_alloc(frames);
    try {
      this.x.fx_demo_input(pointer);
      return new Float32Array(this.x.memory.buffer, pointer, frames).slice();
    } finally {
      this.x.fx_dealloc(pointer);
    }
  }
}

// ------------------------------------------------------------ audio graph

let wasmModule = null;
let api = null;
let effects = [];
let presets = [];

const workletReady = new WeakMap(); // context -> promise of addModule

function loadWorklet(context) {
  if (!workletReady.has(context)) workletReady.set(context, context.audioWorklet.addModule('effect-processor.js'));
  return workletReady.get(context);
}

async function makeEffectNode(context, effect, params, wet = true) {
  await loadWorklet(context);
  const node = new AudioWorkletNode(context, 'effect-processor', {
    numberOfInputs: 1,
    numberOfOutputs: 1,
    outputChannelCount: [2],
    channelCount: 2,
    channelCountMode: 'explicit',
    channelInterpretation: 'speakers',
    processorOptions: { module: wasmModule, effect, params, wet },
  });
  node.onprocessorerror = (event) => {
    console.error('effect-processor failed:', event && (event.message || event.error || event.type));
    say('The effect stopped with an error; reload the page.');
  };
  return node;
}

// Renders `buffer` (an AudioBuffer at 44,100 Hz) plus `extraFrames` of silence
// through a fresh effect with `params` set before the first frame.
async function renderBuffer(effect, params, buffer, extraFrames = 0, sampleRate = RATE) {
  const context = new OfflineAudioContext(2, buffer.length + extraFrames, sampleRate);
  const node = await makeEffectNode(context, effect, params);
  const source = new AudioBufferSourceNode(context, { buffer });
  source.connect(node);
  node.connect(context.destination);
  source.start(0);
  return context.startRendering();
}

function monoBuffer(samples, sampleRate = RATE) {
  const buffer = new AudioBuffer({ length: Math.max(1, samples.length), numberOfChannels: 1, sampleRate });
  buffer.copyToChannel(samples, 0);
  return buffer;
}

// ----------------------------------------------------------------- state

const state = {
  effect: null,
  values: {},        // effect name -> array of parameter values
  preset: {},        // effect name -> preset index or -1 for own settings
  input: null,       // AudioBuffer
  inputName: '',
  context: null,
  node: null,
  analyser: null,
  source: null,
  dry: false,
  statusId: 0,
  statusWaiters: new Map(),
};

function currentEffect() {
  return effects.find((e) => e.name === state.effect);
}

function valuesObject(effect) {
  const values = {};
  state.values[effect].forEach((v, i) => { values[i] = v; });
  return values;
}

function applyPreset(index) {
  const preset = presets[index];
  const info = effects.find((e) => e.name === preset.effect);
  state.values[preset.effect] = info.params.map((p) => (p.index in preset.values ? preset.values[p.index] : 0));
  state.preset[preset.effect] = index;
}

// ------------------------------------------------------------------ views

function fillEffectSelect() {
  const select = $('effect');
  select.replaceChildren(...effects.map((e) => new Option(e.name, e.name)));
}

// All presets, grouped by effect; choosing one of another effect switches to it.
function fillPresetSelect() {
  const select = $('preset');
  const own = new Option('Own settings', '-1');
  const groups = effects.map((effect) => {
    const group = document.createElement('optgroup');
    group.label = effect.name;
    presets.forEach((preset, i) => {
      if (preset.effect === effect.name) group.append(new Option(preset.name, String(i)));
    });
    return group;
  });
  select.replaceChildren(own, ...groups);
  select.value = String(state.preset[state.effect] ?? -1);
  own.disabled = state.preset[state.effect] !== -1;
}

function buildParams() {
  const container = $('params');
  const info = currentEffect();
  const rows = info.params.map((param) => {
    const row = document.createElement('div');
    row.className = 'param';
    const id = `param-${param.index}`;
    const label = document.createElement('label');
    label.htmlFor = id;
    label.textContent = param.label ? `${param.name} (${param.label})` : param.name;
    const slider = document.createElement('input');
    slider.type = 'range';
    slider.id = id;
    slider.min = '0';
    slider.max = '1';
    slider.step = '0.001';
    slider.dataset.index = String(param.index);
    const value = document.createElement('output');
    value.htmlFor = id;
    value.id = `${id}-text`;
    slider.setAttribute('aria-describedby', value.id);
    slider.addEventListener('input', () => setParam(param.index, Number(slider.value), false));
    slider.addEventListener('keydown', (event) => nudge(event, param.index));
    row.append(label, slider, value);
    return row;
  });
  container.replaceChildren(...rows);
  info.params.forEach((p) => showParam(p.index));
}

function showParam(index) {
  const value = state.values[state.effect][index];
  const slider = $(`param-${index}`);
  const text = api.text(state.effect, index, value);
  slider.value = String(value);
  slider.setAttribute('aria-valuetext', text);
  $(`param-${index}-text`).textContent = text;
}

// Arrow keys move by 0.01 (0.001 with Shift), Page keys by 0.1.
function nudge(event, index) {
  const steps = { ArrowUp: 0.01, ArrowRight: 0.01, ArrowDown: -0.01, ArrowLeft: -0.01, PageUp: 0.1, PageDown: -0.1 };
  if (!(event.key in steps)) return;
  event.preventDefault();
  const step = steps[event.key] * (event.shiftKey && event.key.startsWith('Arrow') ? 0.1 : 1);
  const value = Math.round((state.values[state.effect][index] + step) * 1000) / 1000;
  setParam(index, Math.min(1, Math.max(0, value)), true);
}

function setParam(index, value, moveSlider) {
  state.values[state.effect][index] = value;
  if (state.preset[state.effect] !== -1) {
    state.preset[state.effect] = -1;
    fillPresetSelect();
    $('preset-description').textContent = '';
  }
  showParam(index);
  if (!moveSlider) $(`param-${index}`).value = String(value);
  if (state.node) state.node.port.postMessage({ type: 'param', index, value });
}

function showPresetDescription() {
  const index = state.preset[state.effect];
  $('preset-description').textContent = index >= 0 ? `Preset "${presets[index].name}" of ${state.effect}.` : '';
}

function chooseEffect(name) {
  state.effect = name;
  $('effect').value = name;
  fillPresetSelect();
  showPresetDescription();
  buildParams();
  if (state.node) state.node.port.postMessage({ type: 'effect', name, params: valuesObject(name) });
}

function choosePreset(index) {
  if (!(index >= 0 && index < presets.length)) return;
  const preset = presets[index];
  applyPreset(index);
  if (preset.effect !== state.effect) {
    chooseEffect(preset.effect);
  } else {
    fillPresetSelect();
    showPresetDescription();
    currentEffect().params.forEach((p) => showParam(p.index));
    if (state.node) state.node.port.postMessage({ type: 'params', values: valuesObject(state.effect) });
  }
  say(`${preset.effect}: preset ${preset.name} set.`);
}

function setInput(buffer, name) {
  state.input = buffer;
  state.inputName = name;
  const seconds = (buffer.length / buffer.sampleRate).toFixed(1);
  const channels = buffer.numberOfChannels === 1 ? 'mono' : `${buffer.numberOfChannels} channels`;
  $('input-name').textContent = `${name} (${seconds} s, ${channels})`;
  $('play').disabled = false;
  $('download').disabled = false;
}

// ------------------------------------------------------------ live playing

async function ensureLiveGraph() {
  if (!state.context) {
    state.context = new AudioContext({ sampleRate: RATE, latencyHint: 'interactive' });
    const analyser = new AnalyserNode(state.context, { fftSize: 4096, smoothingTimeConstant: 0,
                                                       minDecibels: SPECTRO_BOTTOM_DB, maxDecibels: SPECTRO_TOP_DB });
    state.analyser = analyser;
    const node = await makeEffectNode(state.context, state.effect, valuesObject(state.effect), !state.dry);
    node.port.onmessage = (event) => {
      const message = event.data;
      if (message.type === 'status' && state.statusWaiters.has(message.id)) {
        state.statusWaiters.get(message.id)(message);
        state.statusWaiters.delete(message.id);
      } else if (message.type === 'error') {
        console.error('effect-processor:', message.message);
        say(`The effect could not be changed: ${message.message}`);
      }
    };
    node.connect(analyser);
    analyser.connect(state.context.destination);
    state.node = node;
    requestAnimationFrame(drawSpectrogram);
  }
  if (state.context.state === 'suspended') await state.context.resume();
}

async function play() {
  if (!state.input) return;
  await ensureLiveGraph();
  stopSource();
  const source = new AudioBufferSourceNode(state.context, { buffer: state.input, loop: $('loop').checked });
  source.connect(state.node);
  source.onended = () => {
    if (state.source === source) {
      state.source = null;
      $('stop').disabled = true;
      say('Finished playing.');
    }
  };
  source.start();
  state.source = source;
  $('stop').disabled = false;
  $('ab').disabled = false;
  say(`Playing ${state.inputName} through ${state.effect}.`);
}

function stopSource() {
  if (state.source) {
    const source = state.source;
    state.source = null;
    source.onended = null;
    source.stop();
    source.disconnect();
  }
}

function stop() {
  stopSource();
  $('stop').disabled = true;
  say('Stopped.');
}

function toggleAB() {
  state.dry = !state.dry;
  const button = $('ab');
  button.setAttribute('aria-pressed', String(state.dry));
  button.textContent = state.dry ? 'A/B: hearing the dry input' : 'A/B: hearing the effect';
  if (state.node) state.node.port.postMessage({ type: 'bypass', on: state.dry });
}

function liveStatus() {
  if (!state.node) return Promise.resolve({ state: state.context ? state.context.state : 'none', calls: 0, peak: 0 });
  const id = ++state.statusId;
  return new Promise((resolve) => {
    state.statusWaiters.set(id, (message) =>
      resolve({ state: state.context.state, calls: message.calls, peak: message.peak }));
    state.node.port.postMessage({ type: 'status', id });
  });
}

// ------------------------------------------------------------ spectrogram

const paletteRgb = PALETTE.map((hex) => [1, 3, 5].map((i) => parseInt(hex.slice(i, i + 2), 16)));

function colour(db) {
  const t = Math.min(1, Math.max(0, (db - SPECTRO_BOTTOM_DB) / (SPECTRO_TOP_DB - SPECTRO_BOTTOM_DB)));
  const x = t * (paletteRgb.length - 1);
  const i = Math.min(paletteRgb.length - 2, Math.floor(x));
  const f = x - i;
  return paletteRgb[i].map((c, k) => Math.round(c + (paletteRgb[i + 1][k] - c) * f));
}

let spectrum = null;
let column = null;

function drawSpectrogram() {
  const canvas = $('spectrogram');
  const g = canvas.getContext('2d');
  const analyser = state.analyser;
  if (!spectrum) {
    spectrum = new Float32Array(analyser.frequencyBinCount);
    column = g.createImageData(1, canvas.height);
    g.fillStyle = PALETTE[0];
    g.fillRect(0, 0, canvas.width, canvas.height);
  }
  if (state.context.state === 'running') {
    analyser.getFloatFrequencyData(spectrum);
    const binHz = state.context.sampleRate / analyser.fftSize;
    const top = Math.min(SPECTRO_HIGH_HZ, state.context.sampleRate / 2);
    const h = canvas.height;
    for (let y = 0; y < h; ++y) {
      // Row y (0 at the top) shows the frequency at that height of a log axis.
      const hz = SPECTRO_LOW_HZ * Math.pow(top / SPECTRO_LOW_HZ, 1 - (y + 0.5) / h);
      const position = Math.min(spectrum.length - 1, hz / binHz);
      const i = Math.floor(position);
      const f = position - i;
      const a = spectrum[i], b = spectrum[Math.min(spectrum.length - 1, i + 1)];
      const db = Number.isFinite(a) && Number.isFinite(b) ? a + (b - a) * f : SPECTRO_BOTTOM_DB;
      const [r, gr, bl] = colour(db);
      column.data.set([r, gr, bl, 255], y * 4);
    }
    g.drawImage(canvas, -1, 0);
    g.putImageData(column, canvas.width - 1, 0);
  }
  requestAnimationFrame(drawSpectrogram);
}

function drawFrequencyAxis() {
  const axis = $('freq-axis');
  const ticks = [[50, '50'], [100, '100'], [200, '200'], [500, '500'], [1000, '1k'], [2000, '2k'], [5000, '5k'],
                 [10000, '10k'], [20000, '20k']];
  const span = Math.log(SPECTRO_HIGH_HZ / SPECTRO_LOW_HZ);
  axis.replaceChildren(...ticks.map(([hz, text]) => {
    const tick = document.createElement('span');
    tick.textContent = text;
    tick.style.bottom = `${(100 * Math.log(hz / SPECTRO_LOW_HZ)) / span}%`;
    return tick;
  }));
}

// ------------------------------------------------------------ files, WAV

async function openFile(file) {
  if (!file) return;
  let buffer;
  try {
    const bytes = await file.arrayBuffer();
    // Decoding resamples to the context's rate, 44,100 Hz.
    buffer = await new OfflineAudioContext(1, 1, RATE).decodeAudioData(bytes);
  } catch (error) {
    say(`"${file.name}" could not be read as audio; the input is unchanged.`);
    return;
  }
  if (buffer.length === 0) {
    say(`"${file.name}" holds no audio; the input is unchanged.`);
    return;
  }
  setInput(buffer, file.name);
  say(`Loaded ${file.name}.`);
}

// A 32-bit float WAV of the given channels.
function encodeWav(channels, sampleRate) {
  const frames = channels[0].length;
  const count = channels.length;
  const dataBytes = frames * count * 4;
  const view = new DataView(new ArrayBuffer(58 + dataBytes));
  const text = (offset, s) => { for (let i = 0; i < s.length; ++i) view.setUint8(offset + i, s.charCodeAt(i)); };
  text(0, 'RIFF'); view.setUint32(4, 50 + dataBytes, true); text(8, 'WAVE');
  text(12, 'fmt '); view.setUint32(16, 18, true);
  view.setUint16(20, 3, true);                     // IEEE float
  view.setUint16(22, count, true);
  view.setUint32(24, sampleRate, true);
  view.setUint32(28, sampleRate * count * 4, true);
  view.setUint16(32, count * 4, true);
  view.setUint16(34, 32, true);
  view.setUint16(36, 0, true);
  text(38, 'fact'); view.setUint32(42, 4, true); view.setUint32(46, frames, true);
  text(50, 'data'); view.setUint32(54, dataBytes, true);
  let offset = 58;
  for (let i = 0; i < frames; ++i)
    for (let c = 0; c < count; ++c, offset += 4) view.setFloat32(offset, channels[c][i], true);
  return new Blob([view.buffer], { type: 'audio/wav' });
}

async function download() {
  if (!state.input) return;
  const button = $('download');
  button.disabled = true;
  say(`Rendering ${state.inputName} through ${state.effect}…`);
  try {
    const rendered = await renderBuffer(state.effect, valuesObject(state.effect), state.input, TAIL_SECONDS * RATE);
    const blob = encodeWav([rendered.getChannelData(0), rendered.getChannelData(1)], RATE);
    const index = state.preset[state.effect];
    const base = state.inputName.replace(/\.[^.]*$/, '').replace(/[^A-Za-z0-9._-]+/g, '_') || 'input';
    const link = document.createElement('a');
    link.href = URL.createObjectURL(blob);
    link.download = `${base}-${state.effect}-${index >= 0 ? presets[index].name : 'own-settings'}.wav`;
    document.body.append(link);
    link.click();
    link.remove();
    setTimeout(() => URL.revokeObjectURL(link.href), 60000);
    say(`Rendered ${(rendered.length / RATE).toFixed(1)} s; the WAV file is downloading.`);
  } catch (error) {
    console.error(error);
    say(`Rendering failed: ${error.message}`);
  } finally {
    button.disabled = false;
  }
}

// ------------------------------------------------------------------ start

async function start() {
  wasmModule = await WebAssembly.compileStreaming(fetch('effects.wasm'));
  api = new EffectsApi(await WebAssembly.instantiate(wasmModule, makeImports(wasmModule)));
  effects = api.effects();
  presets = api.presets();
  // Each effect starts where a new VST3 or CLAP instance does (its first
  // preset at 50 % Mix), so it is heard at once; that is its own setting.
  for (const effect of effects) {
    state.values[effect.name] = effect.params.map((p) => p.start);
    state.preset[effect.name] = -1;
  }

  fillEffectSelect();
  drawFrequencyAxis();
  chooseEffect(effects[0].name);
  setInput(monoBuffer(api.demoInput()), 'demo input');

  $('effect').addEventListener('change', (event) => chooseEffect(event.target.value));
  $('preset').addEventListener('change', (event) => choosePreset(Number(event.target.value)));
  $('demo').addEventListener('click', () => { setInput(monoBuffer(api.demoInput()), 'demo input'); say('Demo input chosen.'); });
  $('file').addEventListener('change', (event) => {
    const file = event.target.files[0];
    event.target.value = ''; // the picker shows no name of a file that was not taken, and takes it again
    openFile(file);
  });
  const zone = $('dropzone');
  zone.addEventListener('dragover', (event) => { event.preventDefault(); zone.classList.add('over'); });
  zone.addEventListener('dragleave', () => zone.classList.remove('over'));
  zone.addEventListener('drop', (event) => {
    event.preventDefault();
    zone.classList.remove('over');
    openFile(event.dataTransfer.files[0]);
  });
  $('play').addEventListener('click', () => play().catch((error) => {
    console.error(error);
    say(`Playing failed: ${error.message}`);
  }));
  $('stop').addEventListener('click', stop);
  $('loop').addEventListener('change', (event) => { if (state.source) state.source.loop = event.target.checked; });
  $('ab').addEventListener('click', toggleAB);
  $('download').addEventListener('click', download);
  for (const id of ['effect', 'preset', 'demo']) $(id).disabled = false;
  say('Ready: choose an effect and press Play.');

  window.paramDisplay = (effect, index, value) => api.display(effect, index, value);
  // A fresh effect given `params` before the first frame; a parameter not
  // given stays at 0, where the module's own record starts (the page itself
  // always gives every value).
  window.renderOffline = async (effect, params, input, sampleRate = RATE) => {
    const rendered = await renderBuffer(effect, params || {}, monoBuffer(Float32Array.from(input), sampleRate), 0,
                                        sampleRate);
    return { left: rendered.getChannelData(0), right: rendered.getChannelData(1) };
  };
  window.liveStatus = liveStatus;
  window.presets = presets;
  window.effects = effects;
}

start().catch((error) => {
  console.error(error);
  say(`The effects could not be loaded: ${error.message}`);
});
