#!/usr/bin/env bash
# Runs the whole test suite: builds the three targets, runs the tests, runs
# them again under AddressSanitizer and UndefinedBehaviorSanitizer, and
# compares the Windows builds' output under wine with the Linux build's.
set -euo pipefail
cd "$(dirname "$0")"
scripts/install-deps.sh test
jobs=$(nproc)

scripts/build-all.sh
scripts/check-exports.sh build build-win32 build-win64
ctest --test-dir build --output-on-failure -j "$jobs"

cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=Debug \
      -DCMAKE_CXX_FLAGS="-fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer" \
      >/dev/null
cmake --build build-asan -j "$jobs"
ctest --test-dir build-asan --output-on-failure -j "$jobs"

tools/windows-check/run.sh build build-win32 build-win64
