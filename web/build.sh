#!/usr/bin/env bash
# Builds the browser edition into OUT_DIR (default: build-web in the source
# tree): effects.wasm, one standalone WebAssembly module (no JavaScript glue)
# over the effect classes, plus the page and the worklet from web/page and
# web/worklet.
#
#   web/build.sh [OUT_DIR]
#
# FX_TICK names the effects whose fast path is left out in favour of the
# shell's reference loop (the same samples; which is faster in WebAssembly
# differs per effect, see web/bench.mjs): "all", "none" or names, e.g.
# FX_TICK="Murkwell Pamblet" (the default: measured faster on tick in V8).
# Needs emcc (Debian: emscripten).
set -euo pipefail
ROOT="$(cd "$(dirname "$0")/.." && pwd)"
OUT_DIR="${1:-$ROOT/build-web}"
FX_TICK="${FX_TICK-Murkwell Pamblet}"
command -v emcc >/dev/null || { echo "web/build.sh: emcc not found (install emscripten)" >&2; exit 1; }
mkdir -p "$OUT_DIR"

EFFECTS=(Murkwell Corvane Tessary Pamblet)
[ "$FX_TICK" = all ] && FX_TICK="${EFFECTS[*]}"
[ "$FX_TICK" = none ] && FX_TICK=""
sources=()
defines=()
for name in "${EFFECTS[@]}"; do
  dir="${name,,}"
  sources+=("$ROOT/effects/$dir/$dir.cpp")
  if [[ " $FX_TICK " == *" $name "* ]]; then
    defines+=("-DFX_TICK_${name^^}")
  else
    sources+=("$ROOT/effects/$dir/${dir}_block_render.cpp")
  fi
done
for tick in $FX_TICK; do
  [[ " ${EFFECTS[*]} " == *" $tick "* ]] || { echo "web/build.sh: FX_TICK: unknown effect '$tick'" >&2; exit 1; }
done

sources+=(
  "$ROOT/binding/basic_effect.cpp" "$ROOT/binding/value_texts.cpp" "$ROOT/binding/extended_effect.cpp"
  "$ROOT/binding/host_requests.cpp" "$ROOT/binding/entry_points.cpp"
  "$ROOT/shell/effect_shell.cpp"
  "$ROOT/formats/common/parameter_texts.cpp"
  "$ROOT/tools/vsthost/signals.cpp"
  "$ROOT/web/api/tick_paths.cpp" "$ROOT/web/api/effects_api.cpp")

# The native build's floating-point rules (no contraction, no fast math),
# so the samples are the native library's; SSE2 intrinsics of the fast
# paths map onto WebAssembly SIMD.
emcc -std=c++17 -O3 -ffp-contract=off -fno-fast-math -fno-exceptions -msimd128 -msse2 \
  -Wall -Wextra -I"$ROOT" -include "$ROOT/web/api/charconv_compat.h" "${defines[@]}" "${sources[@]}" \
  --no-entry -sSTANDALONE_WASM=1 -sALLOW_MEMORY_GROWTH=1 \
  -o "$OUT_DIR/effects.wasm"

for part in page worklet; do
  if [ -d "$ROOT/web/$part" ]; then cp -r "$ROOT/web/$part/." "$OUT_DIR/"; fi
done
echo "web/build.sh: $OUT_DIR/effects.wasm ($(stat -c %s "$OUT_DIR/effects.wasm") bytes; tick path: ${FX_TICK:-none})"
