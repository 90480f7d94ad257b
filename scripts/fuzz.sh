#!/usr/bin/env bash
# Builds the libFuzzer targets with clang (build-fuzz/) and runs each for a
# bounded time: the VST3 and CLAP editions' state readers and the parameter
# events handed to their process calls. Each starts from its corpus of
# hostile records in the repository (formats/<format>/fuzz/corpus/) and
# writes what it finds to a scratch folder, so the repository stays as it
# is; a crash, a sanitizer report or a failed check fails the run and
# leaves the input that caused it in build-fuzz/findings/.
# Usage: fuzz.sh [SECONDS_EACH]   (default 30)
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-30}
jobs=$(nproc)

CC=clang CXX=clang++ cmake -S . -B build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DBUILD_FUZZERS=ON -DBUILD_TOOLS=OFF -DBUILD_TESTING=OFF -DEXHAUSTIVE_CHECKS=OFF >/dev/null
cmake --build build-fuzz -j "$jobs" --target vst3_fuzz clap_fuzz

mkdir -p build-fuzz/findings
for format in vst3 clap; do
  binary=$(find build-fuzz -name "${format}_fuzz" -type f -perm -u+x | head -n 1)
  [ -n "$binary" ] || { echo "fuzz: ${format}_fuzz was not built" >&2; exit 1; }
  scratch=$(mktemp -d)
  cp formats/$format/fuzz/corpus/* "$scratch"/
  echo "fuzz: $format for $seconds s from $(ls formats/$format/fuzz/corpus | wc -l) seed records"
  if ! "$binary" -max_total_time="$seconds" -print_final_stats=1 \
        -artifact_prefix=build-fuzz/findings/${format}- "$scratch" 2>build-fuzz/${format}_fuzz.log; then
    tail -n 40 build-fuzz/${format}_fuzz.log >&2
    echo "fuzz: $format failed; the input is in build-fuzz/findings/" >&2
    rm -rf "$scratch"
    exit 1
  fi
  grep -E 'stat::number_of_executed_units|cov:' build-fuzz/${format}_fuzz.log | tail -n 2
  rm -rf "$scratch"
done
