// AudioWorklet processor that runs one effect of effects.wasm on each
// 128-frame render quantum. The compiled module arrives in processorOptions
// and is instantiated synchronously here, so the processor is ready before
// its first quantum.
//
// processorOptions: { module: WebAssembly.Module, effect: "Murkwell",
//                     params: { index: value, ... }, wet: true }
// Port messages in:  {type:'param', index, value}, {type:'params', values},
//                    {type:'effect', name, params}, {type:'bypass', on},
//                    {type:'status', id}
// Port messages out: {type:'status', id, calls, peak, effect, wet}

import { makeImports } from './wasm-imports.js';

const MAX_FRAMES = 4096;
// Length of the dry/wet crossfade for A/B listening: long enough not to click.
const FADE_SECONDS = 0.01;

class EffectProcessor extends AudioWorkletProcessor {
  constructor(options) {
    super();
    const opts = (options && options.processorOptions) || {};
    if (!(opts.module instanceof WebAssembly.Module)) throw new Error('effect-processor: no WebAssembly module given');
    this.instance = new WebAssembly.Instance(opts.module, makeImports(opts.module));
    this.api = this.instance.exports;
    if (typeof this.api._initialize === 'function') this.api._initialize();
    this.fx = 0;
    this.heapBuffer = null;
    this.createEffect(opts.effect, opts.params);

    // Wet gain: 1 plays the effect, 0 the dry input; moves towards the
    // target by one step per frame.
    this.wet = opts.wet === false ? 0 : 1;
    this.wetTarget = this.wet;
    this.fadeStep = 1 / Math.max(1, Math.round(FADE_SECONDS * sampleRate));
    this.calls = 0;
    this.peak = 0;
    this.port.onmessage = (event) => this.onMessage(event.data);
  }

  // Writes an ASCII text with a terminating zero into a scratch buffer of the
  // module; the caller frees it with fx_dealloc.
  writeString(text) {
    const pointer = this.api.fx_alloc(Math.ceil((text.length + 1) / 4));
    const bytes = new Uint8Array(this.api.memory.buffer, pointer, text.length + 1);
    for (let i = 0; i < text.length; ++i) bytes[i] = text.charCodeAt(i) & 0x7f;
    bytes[text.length] = 0;
    return pointer;
  }

  createEffect(name, params) {
    const pointer = this.writeString(String(name));
    const fx = this.api.fx_create(pointer);
    this.api.fx_dealloc(pointer);
    if (!fx) throw new Error(`effect-processor: unknown effect "${name}"`);
    if (this.fx) this.api.fx_free(this.fx);
    this.fx = fx;
    this.effectName = String(name);
    this.count = this.api.fx_param_count(fx);
    this.setParams(params);
    this.heapBuffer = null; // buffer addresses changed: views are made again
  }

  setParams(params) {
    if (!params) return;
    for (const [key, value] of Object.entries(params)) this.setParam(Number(key), value);
  }

  setParam(index, value) {
    const v = Number(value);
    if (!Number.isInteger(index) || index < 0 || index >= this.count || !Number.isFinite(v)) return;
    this.api.fx_set_param(this.fx, index, Math.min(1, Math.max(0, v)));
  }

  // Float32Array views of the effect's buffers, made again whenever memory
  // has grown (growth detaches the old ArrayBuffer).
  views() {
    const buffer = this.api.memory.buffer;
    if (buffer !== this.heapBuffer) {
      const view = (pointer) => new Float32Array(buffer, pointer, MAX_FRAMES);
      this.inL = view(this.api.fx_input(this.fx, 0));
      this.inR = view(this.api.fx_input(this.fx, 1));
      this.outL = view(this.api.fx_output(this.fx, 0));
      this.outR = view(this.api.fx_output(this.fx, 1));
      this.heapBuffer = buffer;
    }
  }

  onMessage(message) {
    if (!message || typeof message !== 'object') return;
    switch (message.type) {
      case 'param': this.setParam(Number(message.index), message.value); break;
      case 'params': this.setParams(message.values); break;
      case 'effect':
        try {
          this.createEffect(message.name, message.params);
        } catch (error) {
          this.port.postMessage({ type: 'error', message: String(error && error.message || error) });
        }
        break;
      case 'bypass': this.wetTarget = message.on ? 0 : 1; break;
      case 'status':
        this.port.postMessage({ type: 'status', id: message.id, calls: this.calls, peak: this.peak,
                                effect: this.effectName, wet: this.wetTarget });
        break;
    }
  }

  process(inputs, outputs) {
    const output = outputs[0];
    if (!output || output.length === 0) return true;
    const frames = Math.min(output[0].length, MAX_FRAMES);
    const input = inputs[0] || [];
    // A mono input feeds both channels; no input (a source that has ended)
    // is silence, and the effect keeps running so echoes ring out.
    const dryL = input[0];
    const dryR = input[1] || input[0];
    this.views();
    if (dryL) this.inL.set(dryL.subarray(0, frames)); else this.inL.fill(0, 0, frames);
    if (dryR) this.inR.set(dryR.subarray(0, frames)); else this.inR.fill(0, 0, frames);
    this.api.fx_process(this.fx, frames);
    this.views();

    const outL = output[0];
    const outR = output[1];
    let peak = this.peak;
    let wet = this.wet;
    const target = this.wetTarget;
    const step = this.fadeStep;
    for (let i = 0; i < frames; ++i) {
      if (wet !== target) wet = target > wet ? Math.min(target, wet + step) : Math.max(target, wet - step);
      const l = dryL ? dryL[i] : 0, r = dryR ? dryR[i] : 0;
      let yl, yr;
      if (wet === 1) { yl = this.outL[i]; yr = this.outR[i]; }
      else if (wet === 0) { yl = l; yr = r; }
      else { yl = (1 - wet) * l + wet * this.outL[i]; yr = (1 - wet) * r + wet * this.outR[i]; }
      outL[i] = yl;
      if (outR) outR[i] = yr;
      const a = Math.max(Math.abs(yl), Math.abs(yr));
      if (a > peak) peak = a;
    }
    this.wet = wet;
    this.peak = peak;
    this.calls++;
    return true;
  }
}

registerProcessor('effect-processor', EffectProcessor);
