#!/bin/sh
# Serves the browser edition on http://127.0.0.1:PORT/ (a secure context, as
# AudioWorklet needs; .wasm as application/wasm).
#   scripts/serve-web.sh [DIR=build-web] [PORT=8000]
set -eu
here=$(cd "$(dirname "$0")/.." && pwd)
dir=${1:-build-web}
port=${2:-8000}
if [ ! -f "$dir/index.html" ] || [ ! -f "$dir/effects.wasm" ]; then
    echo "serve-web.sh: $dir has no index.html or effects.wasm; build it with web/build.sh first" >&2
    exit 1
fi
command -v node >/dev/null 2>&1 || { echo "serve-web.sh: node is needed" >&2; exit 1; }
exec node "$here/web/serve.mjs" "$dir" "$port"
