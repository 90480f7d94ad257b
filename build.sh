#!/usr/bin/env bash
# Builds everything (Linux and both Windows targets) and runs the demo.
set -euo pipefail
cd "$(dirname "$0")"
scripts/install-deps.sh build
scripts/build-all.sh
build/vsthost demo --plugins build/plugins --out demo-output
