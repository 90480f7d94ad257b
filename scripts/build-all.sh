#!/usr/bin/env bash
# Configures and builds the three targets: Linux x86-64 (build/), Windows x86
# (build-win32/) and Windows x64 (build-win64/). Extra arguments (for example -DDISTINCT_IDS=ON) go to
# every configure step.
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
