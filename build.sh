#!/usr/bin/env bash
# Builds everything (Linux, both Windows targets and the browser edition)
# and runs the demo.
set -euo pipefail
cd "$(dirname "$0")"
scripts/install-deps.sh build
scripts/build-all.sh
web/build.sh build-web
build/vsthost demo --plugins build/plugins --out demo-output
