// Stubs for the few imports a standalone module has (console output, exit),
// for the page and the worklet alike: the effects never write or exit, so
// an exit is a fault worth seeing.
export function makeImports(module) {
  const imports = {};
  for (const entry of WebAssembly.Module.imports(module)) {
    if (entry.kind !== 'function') continue;
    imports[entry.module] = imports[entry.module] || {};
    imports[entry.module][entry.name] = entry.name === 'proc_exit'
      ? (code) => { throw new Error(`effects.wasm exited with code ${code}`); }
      : () => 0;
  }
  return imports;
}
