#!/usr/bin/env bash
# Renders the same inputs through the aarch64 and the x86-64 VST 2 libraries
# and requires every output sample to be bit-identical: both builds run the
# same effect classes with flush-to-zero on, so any differing bit is a
# portability fault (a conversion that rounds otherwise, a missing flush).
# The x86-64 vsthost renders natively, the aarch64 one under qemu-user.
#
# Inputs: the demo input and a few seconds of noise, each followed by
# vsthost's two seconds of silence, so the decaying tails (where subnormal
# numbers would appear) are compared too. Settings: every factory preset
# (effects/factory_presets.h) and random settings from a fixed seed, a few
# of them with parameters at exactly 0 or 1.
#
# usage: tools/arm64-check/run.sh BUILD_X86 BUILD_ARM64 [RANDOM_PER_EFFECT [SEED]]
#   BUILD_X86:   a Linux x86-64 build folder (vsthost, plugins/*.so)
#   BUILD_ARM64: a Linux aarch64 build folder (the same, built with
#                cmake/aarch64-linux-gnu.cmake)
#   RANDOM_PER_EFFECT: random settings per effect (default 6); SEED: 1
# Set KEEP_ARM64_CHECK=1 to keep the work folder with all WAV files.
set -euo pipefail

if [ $# -lt 2 ] || [ $# -gt 4 ]; then
    echo "usage: $0 BUILD_X86 BUILD_ARM64 [RANDOM_PER_EFFECT [SEED]]" >&2
    exit 2
fi
x86=$(realpath "$1")
arm64=$(realpath "$2")
per_effect=${3:-6}
seed=${4:-1}
root=$(cd "$(dirname "$0")/../.." && pwd)
effects=(Murkwell Corvane Tessary Pamblet)
sysroot=/usr/aarch64-linux-gnu

missing=0
need() {
    if [ ! -e "$1" ]; then
        echo "arm64-check: missing $1" >&2
        missing=1
    fi
}
need "$x86/vsthost"
need "$arm64/vsthost"
for effect in "${effects[@]}"; do
    need "$x86/plugins/$effect.so"
    need "$arm64/plugins/$effect.so"
done
need "$sysroot/lib/ld-linux-aarch64.so.1"
if ! command -v qemu-aarch64 >/dev/null; then
    echo "arm64-check: qemu-aarch64 is not installed (qemu-user)" >&2
    missing=1
fi
[ "$missing" -eq 0 ] || exit 2
# Each build must be what its name says, or the check compares a build
# with itself.
for pair in "$x86:x86-64" "$arm64:aarch64"; do
    so=${pair%%:*}/plugins/Murkwell.so
    if ! file -L "$so" | grep -q "${pair##*:}"; then
        echo "arm64-check: $so is not an ${pair##*:} library" >&2
        exit 2
    fi
done

started=$(date +%s)
work=$(mktemp -d "${TMPDIR:-/tmp}/arm64-check.XXXXXX")
cleanup() {
    if [ "${KEEP_ARM64_CHECK:-0}" = 1 ]; then
        echo "work folder kept: $work"
    else
        rm -rf "$work"
    fi
}
trap cleanup EXIT

host_x86() { "$x86/vsthost" "$@"; }
arm_ms=0
host_arm64() {
    local begin status=0
    begin=$(date +%s%N)
    qemu-aarch64 -L "$sysroot" "$arm64/vsthost" "$@" || status=$?
    arm_ms=$((arm_ms + ($(date +%s%N) - begin) / 1000000))
    return "$status"
}

cd "$work"
host_x86 generate demo demo.wav >/dev/null
host_x86 generate noise noise.wav --seconds 3 >/dev/null
inputs=(demo noise)

# name effect arguments...: the factory presets by name, then the random
# settings. Bash's generator with a fixed seed gives the same list on every
# run; every eighth value is exactly 0 or 1.
settings=()
while IFS=$'\t' read -r effect preset; do
    settings+=("$effect/$preset $effect --preset $preset")
done < <(sed -n 's/^ *{"\([A-Za-z]*\)", "\([a-z0-9-]*\)",.*/\1\t\2/p' "$root/effects/factory_presets.h")
if [ ${#settings[@]} -eq 0 ]; then
    echo "arm64-check: no factory presets found in effects/factory_presets.h" >&2
    exit 2
fi
RANDOM=$seed
for effect in "${effects[@]}"; do
    params=$(host_x86 info "$x86/plugins/$effect.so" | sed -n 's/^ *numParams *\([0-9]*\)$/\1/p')
    for ((n = 1; n <= per_effect; n++)); do
        args=""
        for ((p = 0; p < params; p++)); do
            if ((RANDOM % 8 == 0)); then
                value=$((RANDOM % 2))
            else
                printf -v value '0.%04d' $((RANDOM % 10000))  # not in a subshell, which reseeds
            fi
            args+=" --param $p=$value"
        done
        settings+=("$effect/random-$n $effect$args")
    done
done

# The WAV file from its data chunk on: id, size and samples.
data_chunk() {
    local offset
    offset=$(head -c 4096 "$1" | grep -obUa -m1 data | head -1 | cut -d: -f1)
    [ -n "$offset" ] && tail -c +$((offset + 1)) "$1"
}

failures=0
compared=0
samples=0
for entry in "${settings[@]}"; do
    read -r name effect args <<<"$entry"
    # shellcheck disable=SC2086 # the arguments are words without spaces
    set -- $args
    for input in "${inputs[@]}"; do
        out=${name//\//-}-$input
        host_x86 render "$x86/plugins/$effect.so" "$input.wav" "$out-x86.wav" "$@" >/dev/null
        if ! host_arm64 render "$arm64/plugins/$effect.so" "$input.wav" "$out-arm64.wav" "$@" >/dev/null; then
            echo "$name ($input): aarch64 render FAILED"
            failures=$((failures + 1))
            continue
        fi
        # Samples bit for bit: vsthost compare without tolerance, and the
        # bytes of the data chunks (which also tell -0 from +0 and one NaN
        # from another; the headers differ in the PEAK chunk's time stamp).
        if result=$(host_x86 compare "$out-x86.wav" "$out-arm64.wav" --tolerance 0) &&
            cmp -s <(data_chunk "$out-x86.wav") <(data_chunk "$out-arm64.wav"); then
            verdict=identical
        else
            verdict=DIFFERENT
            failures=$((failures + 1))
        fi
        frames=$(sed -n 's/.*: \([0-9]*\) frames x \([0-9]*\) channels.*/\1 \2/p' <<<"$result")
        if [ -n "$frames" ]; then
            samples=$((samples + ${frames% *} * ${frames#* }))
        fi
        compared=$((compared + 1))
        printf '%-28s %-6s %s  %s\n' "$name" "$input" "$verdict" "$args"
        [ "$verdict" = identical ] || echo "    $result"
    done
done

finished=$(date +%s)
echo
echo "settings: ${#settings[@]} (factory presets and $per_effect random per effect, seed $seed)," \
    "renders compared: $compared, samples compared: $samples"
echo "time: total $((finished - started)) s, aarch64 renders under qemu $((arm_ms / 1000)) s"
if [ "$failures" -ne 0 ]; then
    echo "arm64-check: $failures render(s) differ or failed" >&2
    exit 1
fi
echo "arm64-check: every aarch64 output is bit-identical to the x86-64 one"
