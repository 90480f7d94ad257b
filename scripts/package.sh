#!/usr/bin/env bash
# Builds the four packages from the four build folders (made by
# scripts/build-all.sh, run first when any is missing) and copies them into
# packages/:
#   vst-effects_VERSION_amd64.deb   Debian 12: /usr/lib/{vst,vst3,clap,lv2,ladspa},
#                                   /usr/bin/vsthost and its manual page,
#                                   /usr/share/doc/vst-effects
#   vst-effects-VERSION-win32.zip   the 32-bit VST 2 DLLs, VST3 bundles, CLAP files and
#                                   vsthost.exe, INSTALL.txt, LICENSE.txt, licenses/
#   vst-effects-VERSION-win64.zip   the same for 64-bit Windows
#   vst-effects_VERSION_arm64.deb   the amd64 package's files built for Linux aarch64
# packaging/tests/run.sh checks them.
# usage: scripts/package.sh [LINUX_BUILD WIN32_BUILD WIN64_BUILD [ARM64_BUILD]]
set -euo pipefail
cd "$(dirname "$0")/.."
dirs=("${1:-build}" "${2:-build-win32}" "${3:-build-win64}" "${4:-build-arm64}")
for dir in "${dirs[@]}"; do
  if [ ! -f "$dir/CMakeCache.txt" ]; then
    scripts/build-all.sh
    break
  fi
done
mkdir -p packages
for dir in "${dirs[@]}"; do
  rm -rf "$dir/packages"
  cmake --build "$dir" -j "$(nproc)" --target package >/dev/null
  for file in "$dir"/packages/*.deb "$dir"/packages/*.zip; do
    [ -f "$file" ] || continue
    cp "$file" packages/
    printf '%-40s %8d bytes\n' "packages/$(basename "$file")" "$(stat -c %s "$file")"
  done
done
