#!/usr/bin/env bash
# Installs the Debian packages the build, the demo and the tests need, when
# any is missing. Run as root. Usage: install-deps.sh [build|test]
set -euo pipefail

packages=(cmake make g++ binutils pkg-config
          libgtest-dev libbenchmark-dev
          libsndfile1-dev libcli11-dev libfftw3-dev gnuplot-nox
          g++-mingw-w64-i686 g++-mingw-w64-x86-64
          lv2-dev ladspa-sdk dpkg-dev
          help2man     # vsthost's manual page, made from its --help
          emscripten   # the browser edition's WebAssembly module
          dpf-source   # its clap/ and travesty/ headers only
          # The aarch64 build: cross compiler, SIMDe for the SSE2 fast paths,
          # qemu-user to run its tests and vsthost, and the aarch64 libraries
          # these link (the plug-ins need none).
          g++-aarch64-linux-gnu libsimde-dev qemu-user
          libgtest-dev:arm64 libgmock-dev:arm64 lv2-dev:arm64
          libsndfile1-dev:arm64 libfftw3-dev:arm64)
if [ "${1:-build}" = test ]; then
  # Windows runs: 64-bit wine directly, 32-bit wine under qemu-user.
  packages+=(wine wine64 wine32:i386 qemu-user)
  # LV2 and LADSPA hosts and tools (lv2ls, lv2info, lv2apply; sox's ladspa
  # effect; analyseplugin comes with ladspa-sdk), and unzip for the packages.
  packages+=(lilv-utils sox unzip)
  # lv2_validate (lv2-dev) runs sord_validate and sordi from sordi.
  packages+=(sordi)
  # Real hosts for the VST3 (Ardour) and CLAP (Qtractor) editions, libFuzzer
  # for the state and event fuzzers, and Debian's package checks.
  packages+=(ardour qtractor xvfb clang libclang-rt-14-dev lintian)
  # The browser edition's test: headless Chromium driven by puppeteer-core
  # (from npm, web/package-lock.json) under node.
  packages+=(chromium)
  command -v node >/dev/null && command -v npm >/dev/null || packages+=(nodejs npm)
fi

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "Installing: ${missing[*]}"
for arch in i386 arm64; do
  if printf '%s\n' "${missing[@]}" | grep -q ":$arch\$"; then
    dpkg --add-architecture "$arch"
  fi
done
export DEBIAN_FRONTEND=noninteractive
apt-get update -qq
apt-get install -y -qq "${missing[@]}" >/dev/null
