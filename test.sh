#!/usr/bin/env bash
# Runs the whole test suite: builds the four targets, runs the tests (those of
# the aarch64 build under qemu, and its renders against x86-64's), drives
# the LV2 and LADSPA editions with Debian's hosts, the VST3 edition in Ardour
# and the CLAP edition in Qtractor's scanner, the browser edition in headless
# Chromium, builds and checks the packages
# (installing the .deb and removing it again), runs the tests again under
# AddressSanitizer and UndefinedBehaviorSanitizer, runs the thread-safety
# tests under ThreadSanitizer, runs the fuzzers for a bounded time, and
# compares the Windows builds' output under wine with the Linux build's.
set -euo pipefail
cd "$(dirname "$0")"
scripts/install-deps.sh test
jobs=$(nproc)

scripts/build-all.sh
scripts/check-exports.sh build build-win32 build-win64 build-arm64
ctest --test-dir build --output-on-failure -j "$jobs"
# The aarch64 build's suite under qemu-user, and its renders against the
# x86-64 libraries bit for bit. The thread-safety tests stay on x86-64 (and
# under ThreadSanitizer below): under qemu-user's emulated threads they hang.
# So does the check of Corvane's cosine over every float centre: over a
# billion values through SIMDe under emulation take longer than its 15
# minute limit; the renders below hold Corvane on aarch64 to x86-64.
ctest --test-dir build-arm64 --output-on-failure -j "$jobs" -E 'ThreadSafety|CorvaneExactCosine'
tools/arm64-check/run.sh build build-arm64

# LV2 and LADSPA through lv2ls, lv2info, lv2apply, analyseplugin and sox;
# then the .deb and the two .zip files.
formats/tests/run.sh build
# VST3 in Ardour 7 (its scanner, then a headless session rendering each
# effect as a track insert); CLAP in Qtractor's plug-in scanner.
formats/tests/real_hosts/ardour_vst3.sh build
formats/tests/real_hosts/qtractor_clap.sh build
# The browser edition: its C API under node, then the page in headless
# Chromium, both against the VST 2 libraries' renders and texts.
web/build.sh build-web
(cd web && npm ci --no-audit --no-fund --loglevel=error)
node web/tests/api_test.mjs build-web build
node web/tests/browser_test.mjs build-web build build-web-test/page.png
scripts/package.sh build build-win32 build-win64 build-arm64
packaging/tests/run.sh build build-win32 build-win64 build-arm64

# Checks that run over every float of a range are too slow under the sanitizers.
cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=Debug -DEXHAUSTIVE_CHECKS=OFF \
      -DCMAKE_CXX_FLAGS="-fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer" \
      >/dev/null
cmake --build build-asan -j "$jobs"
ctest --test-dir build-asan --output-on-failure -j "$jobs"

# ThreadSanitizer: the VST 2, VST3 and CLAP libraries under concurrent audio,
# automation and UI threads; any report fails the run.
cmake -S . -B build-tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_TOOLS=OFF -DEXHAUSTIVE_CHECKS=OFF \
      -DCMAKE_CXX_FLAGS="-fsanitize=thread -fno-omit-frame-pointer" >/dev/null
cmake --build build-tsan -j "$jobs" --target thread_safety_tests vst3_thread_safety_tests clap_thread_safety_tests
TSAN_OPTIONS="halt_on_error=1 exitcode=66" ctest --test-dir build-tsan -R ThreadSafety --output-on-failure

# libFuzzer on the VST3 and CLAP state readers and process event lists.
scripts/fuzz.sh "${FUZZ_SECONDS:-60}"

tools/windows-check/run.sh build build-win32 build-win64
