#!/usr/bin/env bash
# Renders one input through the four effects at a few settings with three
# hosts: the Linux vsthost on the .so libraries, the 32-bit Windows vsthost on
# the 32-bit DLLs and the 64-bit Windows vsthost on the 64-bit DLLs (both
# under wine, in a fresh private prefix), then compares each Windows output
# with the Linux one sample by sample. Fails when any sample differs by more
# than 1e-6 relative.
#
# usage: tools/windows-check/run.sh BUILD_LINUX BUILD_WIN32 BUILD_WIN64
#   BUILD_LINUX: a Linux build folder (vsthost, plugins/*.so)
#   BUILD_WIN32, BUILD_WIN64: the mingw build folders (vsthost.exe, plugins/*.dll)
# Set KEEP_WINDOWS_CHECK=1 to keep the work folder with all WAV files.
set -euo pipefail

if [ $# -ne 3 ]; then
    echo "usage: $0 BUILD_LINUX BUILD_WIN32 BUILD_WIN64" >&2
    exit 2
fi
linux=$(realpath "$1")
win32=$(realpath "$2")
win64=$(realpath "$3")
effects=(Murkwell Corvane Tessary Pamblet)

missing=0
need() {
    if [ ! -f "$1" ]; then
        echo "windows-check: missing $1" >&2
        missing=1
    fi
}
need "$linux/vsthost"
need "$win32/vsthost.exe"
need "$win64/vsthost.exe"
for effect in "${effects[@]}"; do
    need "$linux/plugins/$effect.so"
    need "$win32/plugins/$effect.dll"
    need "$win64/plugins/$effect.dll"
done
for tool in qemu-i386 /usr/lib/wine/wine /usr/lib/wine/wine64; do
    if ! command -v "$tool" >/dev/null; then
        echo "windows-check: $tool is not installed" >&2
        missing=1
    fi
done
[ "$missing" -eq 0 ] || exit 2

started=$(date +%s)
work=$(mktemp -d "${TMPDIR:-/tmp}/windows-check.XXXXXX")
export WINEPREFIX="$work/wineprefix"
export WINEDEBUG=-all
# Headless: no display, and no Mono or Gecko installers to ask about.
unset DISPLAY WAYLAND_DISPLAY
export WINEDLLOVERRIDES="mscoree=;mshtml="

wineserver=/usr/lib/wine/wineserver
[ -x "$wineserver" ] || wineserver=wineserver
cleanup() {
    # Only this run's prefix: its wineserver, then its files.
    if [ -d "$WINEPREFIX" ]; then
        WINEPREFIX="$WINEPREFIX" "$wineserver" -k 2>/dev/null || true
    fi
    if [ "${KEEP_WINDOWS_CHECK:-0}" = 1 ]; then
        echo "work folder kept: $work"
    else
        rm -rf "$work"
    fi
}
trap cleanup EXIT

# The kernel runs no 32-bit programs here: the 32-bit wine loader runs under
# qemu's user-mode emulation.
run_win32() {
    WINEBOOTSTRAPMODE=1 WINELOADERNOEXEC=1 qemu-i386 -R 0x81000000 /usr/lib/wine/wine \
        "$win32/vsthost.exe" "$@"
}
run_win64() {
    /usr/lib/wine/wine64 "$win64/vsthost.exe" "$@"
}

cd "$work"
echo "== creating the wine prefix $WINEPREFIX"
/usr/lib/wine/wine64 wineboot --init >/dev/null 2>&1 || true
prefix_ready=$(date +%s)

"$linux/vsthost" generate demo input.wav

# name effect settings...: a couple per effect that exercise the
# exponentials (Murkwell's envelope), cosines and square roots (Corvane's
# resonators), the LFOs, the wraps and the feedback paths.
settings=(
    "murkwell-echo Murkwell 0=0.9 1=0.3 2=0.25 3=0.01 4=0.3 5=0.5 6=0.004 7=0.4 8=0.75 9=0.55"
    "murkwell-resonant Murkwell 0=1 1=0.6 2=0.9 3=0.1 4=0.5 5=0.3 6=0.5 7=0.8 8=0.3 9=0.9"
    "corvane-bands Corvane 0=0.7 1=0.2 2=0.25 3=0.3 4=0.08 5=0.9 6=0.1 7=0.06"
    "corvane-extremes Corvane 0=1 1=0.05 2=1 3=0.9 4=0.5 5=1 6=1 7=1"
    "tessary-backwards Tessary 0=1 1=0.6 2=0.5 3=0.5 4=0.3 5=0.7"
    "tessary-short-loop Tessary 0=0.8 1=0.37 2=0.9 3=0.05 4=1 5=1"
    "pamblet-chorus Pamblet 0=0.5 1=0.4 2=0.1 3=0.2 4=1"
    "pamblet-full-feedback Pamblet 0=1 1=1 2=1 3=1 4=1"
)

failures=0
summary=()
for entry in "${settings[@]}"; do
    read -r name effect values <<<"$entry"
    params=()
    for value in $values; do params+=(--param "$value"); done
    echo "== $name ($effect ${values})"
    "$linux/vsthost" render "$linux/plugins/$effect.so" input.wav "$name-linux.wav" "${params[@]}" >/dev/null
    run_win32 render "$win32/plugins/$effect.dll" input.wav "$name-win32.wav" "${params[@]}" >/dev/null
    run_win64 render "$win64/plugins/$effect.dll" input.wav "$name-win64.wav" "${params[@]}" >/dev/null
    for target in win32 win64; do
        if result=$("$linux/vsthost" compare "$name-linux.wav" "$name-$target.wav" --tolerance 1e-6); then
            verdict=same
        else
            verdict=DIFFERENT
            failures=$((failures + 1))
        fi
        differing=$(sed -n 's/.*, \([0-9]*\) samples differ.*/\1/p' <<<"$result")
        largest=$(sed -n 's/.*largest difference \([^,]*\),.*/\1/p' <<<"$result")
        relative=$(sed -n 's/.*largest relative difference \([^ ]*\).*/\1/p' <<<"$result")
        echo "   linux vs $target: $result"
        summary+=("$(printf '%-24s %-6s %10s %12s %12s  %s' "$name" "$target" "${differing:-?}" \
            "${largest:-?}" "${relative:-?}" "$verdict")")
    done
done

finished=$(date +%s)
echo
printf '%-24s %-6s %10s %12s %12s  %s\n' setting host differing largest relative verdict
printf '%s\n' "${summary[@]}"
echo
size=$(sed -n 's/.*: \([0-9]* frames x [0-9]* channels\).*/\1/p' <<<"$result")
echo "each comparison: ${size:-?}; prefix set-up $((prefix_ready - started)) s," \
    "total $((finished - started)) s"
if [ "$failures" -ne 0 ]; then
    echo "windows-check: $failures comparison(s) beyond 1e-6 relative" >&2
    exit 1
fi
echo "windows-check: all outputs agree within 1e-6 relative"
