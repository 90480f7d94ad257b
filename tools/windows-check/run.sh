#!/usr/bin/env bash
# Renders one input through the four effects at a few settings with three
# hosts: the Linux vsthost on the VST 2 .so libraries, the 32-bit Windows
# vsthost and the 64-bit one (both under wine, in a fresh private prefix),
# each on its own architecture's VST 2 DLL, VST3 bundle and CLAP file. Every
# Windows output is compared with the Linux VST 2 one sample by sample: they
# run the same effect classes, so any difference is a portability fault.
# Once per architecture it also checks that `vsthost.exe info` reads a VST3
# bundle and a CLAP file (factory and entry under wine) and reports what the
# Linux vsthost reports for the Linux editions, and that a state saved with
# --save-state is the one Linux saves and renders the same samples again when
# loaded with --state alone.
# Fails when any render or info call fails, any sample differs by more than
# 1e-6 relative, an info report or a saved state differs from Linux's.
#
# usage: tools/windows-check/run.sh BUILD_LINUX BUILD_WIN32 BUILD_WIN64
#   BUILD_LINUX: a Linux build folder (vsthost, plugins/*.so, vst3/*.vst3, clap/*.clap)
#   BUILD_WIN32, BUILD_WIN64: the mingw build folders (vsthost.exe,
#     plugins/*.dll, vst3/*.vst3, clap/*.clap)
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
formats=(vst2 vst3 clap)
targets=(win32 win64)
declare -A build=([linux]="$linux" [win32]="$win32" [win64]="$win64")
declare -A vst3_folder=([win32]=x86-win [win64]=x86_64-win)
# The effect whose info is compared with Linux's, and the setting whose
# state goes through --save-state and --state.
info_effect=Corvane
state_setting=murkwell-echo

missing=0
need() {
    if [ ! -e "$1" ]; then
        echo "windows-check: missing $1" >&2
        missing=1
    fi
}
need "$linux/vsthost"
for effect in "${effects[@]}"; do
    need "$linux/plugins/$effect.so"
    need "$linux/vst3/$effect.vst3"
    need "$linux/clap/$effect.clap"
    for target in "${targets[@]}"; do
        need "${build[$target]}/plugins/$effect.dll"
        need "${build[$target]}/vst3/$effect.vst3/Contents/${vst3_folder[$target]}/$effect.vst3"
        need "${build[$target]}/clap/$effect.clap"
    done
done
for target in "${targets[@]}"; do need "${build[$target]}/vsthost.exe"; done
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
declare -A wine_seconds=([win32]=0 [win64]=0)
run_win() {
    local target=$1 begin status=0
    shift
    begin=$(date +%s%N)
    if [ "$target" = win32 ]; then
        WINEBOOTSTRAPMODE=1 WINELOADERNOEXEC=1 qemu-i386 -R 0x81000000 /usr/lib/wine/wine \
            "$win32/vsthost.exe" "$@" || status=$?
    else
        /usr/lib/wine/wine64 "$win64/vsthost.exe" "$@" || status=$?
    fi
    wine_seconds[$target]=$((wine_seconds[$target] + ($(date +%s%N) - begin) / 1000000))
    return "$status"
}

# plugin_file TARGET FORMAT EFFECT: the file or bundle vsthost is given.
plugin_file() {
    local folder=${build[$1]}
    case $2 in
        vst2) if [ "$1" = linux ]; then echo "$folder/plugins/$3.so"; else echo "$folder/plugins/$3.dll"; fi ;;
        vst3) echo "$folder/vst3/$3.vst3" ;;
        clap) echo "$folder/clap/$3.clap" ;;
    esac
}

failures=0
summary=()
row() { summary+=("$(printf '%-24s %-6s %-5s %10s %12s %12s  %s' "$@")"); }

# compare NAME TARGET FORMAT REFERENCE OUTPUT: one table row; a missing
# output (its render failed) counts as a failure.
compare() {
    local name=$1 target=$2 format=$3 verdict differing largest relative
    if [ ! -f "$5" ]; then
        row "$name" "$target" "$format" - - - "RENDER FAILED"
        failures=$((failures + 1))
        return
    fi
    if result=$("$linux/vsthost" compare "$4" "$5" --tolerance 1e-6); then
        verdict=same
    else
        verdict=DIFFERENT
        failures=$((failures + 1))
    fi
    differing=$(sed -n 's/.*, \([0-9]*\) samples differ.*/\1/p' <<<"$result")
    largest=$(sed -n 's/.*largest difference \([^,]*\),.*/\1/p' <<<"$result")
    relative=$(sed -n 's/.*largest relative difference \([^ ]*\).*/\1/p' <<<"$result")
    echo "   linux vst2 vs $target $format: $result"
    row "$name" "$target" "$format" "${differing:-?}" "${largest:-?}" "${relative:-?}" "$verdict"
}

cd "$work"
echo "== creating the wine prefix $WINEPREFIX"
/usr/lib/wine/wine64 wineboot --init >/dev/null 2>&1 || true
prefix_ready=$(date +%s)

"$linux/vsthost" generate demo input.wav

# The info reports without the lines that name paths and entry points, and
# without wine's carriage returns.
report() { tr -d '\r' | grep -v -e '^Plug-in  ' -e '^Module  ' -e '^Entry points  '; }
checks=()
for format in vst3 clap; do
    "$linux/vsthost" info "$(plugin_file linux "$format" "$info_effect")" | report >"info-linux-$format.txt"
    for target in "${targets[@]}"; do
        echo "== $target vsthost.exe info on $(plugin_file "$target" "$format" "$info_effect")"
        if ! run_win "$target" info "$(plugin_file "$target" "$format" "$info_effect")" >"info-$target-$format.raw"; then
            checks+=("info $target $format: FAILED (exit status)")
            failures=$((failures + 1))
            continue
        fi
        sed -n 's/\r$//; /^Entry points  /p' "info-$target-$format.raw"
        report <"info-$target-$format.raw" >"info-$target-$format.txt"
        if diff "info-linux-$format.txt" "info-$target-$format.txt" >"info-$target-$format.diff"; then
            checks+=("info $target $format: same report as Linux ($(wc -l <"info-$target-$format.txt") lines)")
        else
            cat "info-$target-$format.diff"
            checks+=("info $target $format: DIFFERENT from Linux")
            failures=$((failures + 1))
        fi
    done
done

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

for entry in "${settings[@]}"; do
    read -r name effect values <<<"$entry"
    params=()
    for value in $values; do params+=(--param "$value"); done
    echo "== $name ($effect ${values})"
    "$linux/vsthost" render "$(plugin_file linux vst2 "$effect")" input.wav "$name-linux.wav" "${params[@]}" >/dev/null
    for target in "${targets[@]}"; do
        for format in "${formats[@]}"; do
            out="$name-$target-$format.wav"
            save=()
            if [ "$name" = "$state_setting" ] && [ "$format" != vst2 ]; then
                save=(--save-state "$name-$target-$format.state")
            fi
            if ! run_win "$target" render "$(plugin_file "$target" "$format" "$effect")" input.wav "$out" \
                "${params[@]}" "${save[@]}" >/dev/null; then
                echo "   $target $format: render failed" >&2
                rm -f "$out"
            fi
            compare "$name" "$target" "$format" "$name-linux.wav" "$out"
        done
    done
done

# The state saved after the settings is the record Linux saves, and loading
# it alone brings back the same render.
for entry in "${settings[@]}"; do
    read -r name effect values <<<"$entry"
    [ "$name" = "$state_setting" ] && break
done
params=()
for value in $values; do params+=(--param "$value"); done
echo "== $name: --save-state, then --state alone"
for format in vst3 clap; do
    "$linux/vsthost" render "$(plugin_file linux "$format" "$effect")" input.wav "$name-linux-$format.wav" \
        "${params[@]}" --save-state "$name-linux-$format.state" >/dev/null
    for target in "${targets[@]}"; do
        state="$name-$target-$format.state"
        if [ ! -f "$state" ]; then
            checks+=("state $target $format: NOT SAVED")
            failures=$((failures + 1))
            continue
        fi
        if cmp -s "$name-linux-$format.state" "$state"; then
            checks+=("state $target $format: same $(wc -c <"$state")-byte record as Linux")
        else
            checks+=("state $target $format: DIFFERENT record from Linux")
            failures=$((failures + 1))
        fi
        out="$name-$target-$format-from-state.wav"
        if ! run_win "$target" render "$(plugin_file "$target" "$format" "$effect")" input.wav "$out" \
            --state "$state" >/dev/null; then
            echo "   $target $format: render from the state failed" >&2
            rm -f "$out"
        fi
        compare "$name (state)" "$target" "$format" "$name-linux.wav" "$out"
    done
done

finished=$(date +%s)
echo
printf '%-24s %-6s %-5s %10s %12s %12s  %s\n' setting host form differing largest relative verdict
printf '%s\n' "${summary[@]}"
echo
printf '%s\n' "${checks[@]}"
echo
size=$(sed -n 's/.*: \([0-9]* frames x [0-9]* channels\).*/\1/p' <<<"${result:-}")
echo "each comparison: ${size:-?}; prefix set-up $((prefix_ready - started)) s," \
    "wine win32 $((wine_seconds[win32] / 1000)) s, wine win64 $((wine_seconds[win64] / 1000)) s," \
    "total $((finished - started)) s"
if [ "$failures" -ne 0 ]; then
    echo "windows-check: $failures check(s) failed" >&2
    exit 1
fi
echo "windows-check: every Windows output agrees with Linux's within 1e-6 relative"
