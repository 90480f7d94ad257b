#!/usr/bin/env bash
# Configures and builds the four targets: Linux x86-64 (build/), Windows x86
# (build-win32/), Windows x64 (build-win64/) and Linux aarch64 (build-arm64/,
# with its tests, which run under qemu-user). Extra arguments (for example
# -DDISTINCT_IDS=ON) go to every configure step.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc)

cmake -S . -B build -DCMAKE_BUILD_TYPE=Release "$@" >/dev/null
cmake --build build -j "$jobs"
for target in win32:i686 win64:x86_64; do
  dir=build-${target%%:*}
  cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF \
        -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-${target##*:}.cmake "$@" >/dev/null
  cmake --build "$dir" -j "$jobs"
done
cmake -S . -B build-arm64 -DCMAKE_BUILD_TYPE=Release \
      -DCMAKE_TOOLCHAIN_FILE=cmake/aarch64-linux-gnu.cmake "$@" >/dev/null
cmake --build build-arm64 -j "$jobs"
