// Loads effects.wasm in node the way the worklet does: no JavaScript glue,
// two stubbed imports, `_initialize` run once. Used by the API test and the
// benchmark.
import { readFileSync } from 'node:fs';

export function loadEffects(wasmPath) {
  const module = new WebAssembly.Module(readFileSync(wasmPath));
  let instance;
  const imports = {
    env: { emscripten_notify_memory_growth() {} },
    wasi_snapshot_preview1: {
      proc_exit(code) { throw new Error(`effects.wasm exited with ${code}`); },
      fd_write() { return 52; },  // ENOSYS: nothing is printed
    },
  };
  // Provide exactly what the module asks for, so a changed import list fails loudly.
  const wanted = {};
  for (const { module: from, name } of WebAssembly.Module.imports(module)) {
    const f = imports[from]?.[name];
    if (!f) throw new Error(`effects.wasm imports ${from}.${name}, which nothing provides`);
    (wanted[from] ??= {})[name] = f;
  }
  instance = new WebAssembly.Instance(module, wanted);
  const fx = instance.exports;
  if (fx._initialize) fx._initialize();

  // Views are made per call: memory growth detaches the old buffer.
  const text = (ptr) => {
    if (ptr === 0) return null;
    const bytes = new Uint8Array(fx.memory.buffer);
    let s = '';
    for (let p = ptr; bytes[p] !== 0; ++p) s += String.fromCharCode(bytes[p]);
    return s;
  };
  const floats = (ptr, count) => new Float32Array(fx.memory.buffer, ptr, count);
  // A C string on the module's heap, for fx_create; free with fx_dealloc.
  const cString = (s) => {
    const ptr = fx.fx_alloc(Math.ceil((s.length + 1) / 4));
    const bytes = new Uint8Array(fx.memory.buffer, ptr, s.length + 1);
    for (let i = 0; i < s.length; ++i) bytes[i] = s.charCodeAt(i);
    bytes[s.length] = 0;
    return ptr;
  };
  const create = (name) => {
    const ptr = cString(name);
    const handle = fx.fx_create(ptr);
    fx.fx_dealloc(ptr);
    return handle;
  };
  return { fx, text, floats, create };
}

// Processes `left` (mono, fed to both inputs as vsthost does with a mono
// file) in calls of `block` frames; returns [outLeft, outRight].
export function renderMono(api, handle, left, block) {
  const { fx, floats } = api;
  const outL = new Float32Array(left.length), outR = new Float32Array(left.length);
  for (let start = 0; start < left.length; start += block) {
    const n = Math.min(block, left.length - start);
    const chunk = left.subarray(start, start + n);
    floats(fx.fx_input(handle, 0), n).set(chunk);
    floats(fx.fx_input(handle, 1), n).set(chunk);
    fx.fx_process(handle, n);
    outL.set(floats(fx.fx_output(handle, 0), n), start);
    outR.set(floats(fx.fx_output(handle, 1), n), start);
  }
  return [outL, outR];
}
