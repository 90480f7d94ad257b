#!/usr/bin/env bash
# Drives the LV2 bundles and the LADSPA libraries of a build with Debian's
# own hosts and tools, and renders the same input through each edition and
# through the VST 2 library with the same settings:
#   - lv2ls (LV2_PATH = the build's lv2/ folder) finds the four URIs, and
#     lv2info shows each plug-in's ports: order, symbols, names, 0..1,
#     default 0, the class and no required feature, and its two presets;
#   - each preset's port values in the bundle, applied with lv2apply, render
#     the same file as `vsthost render` with that preset's settings;
#   - analyseplugin shows each LADSPA library's ID, label and ports;
#   - lv2apply (one frame per run, no flush-to-zero, controls unclamped)
#     renders byte for byte the same file as `vsthost render`, also with
#     NaN, infinite and out-of-range controls against their clamped values;
#   - sox's ladspa effect renders the same samples as the VST 2 library once
#     both pass through sox's 32-bit integer conversion (sox works on
#     integers; the library tests compare the LADSPA floats themselves).
# usage: formats/tests/run.sh BUILD_DIR
set -euo pipefail

if [ $# -ne 1 ]; then
    echo "usage: $0 BUILD_DIR" >&2
    exit 2
fi
build=$(realpath "$1")
host=$build/vsthost
for tool in lv2ls lv2info lv2apply analyseplugin sox cmp; do
    command -v "$tool" >/dev/null || { echo "formats-check: $tool is not installed" >&2; exit 2; }
done
[ -x "$host" ] || { echo "formats-check: missing $host" >&2; exit 2; }

work=$(mktemp -d "${TMPDIR:-/tmp}/formats-check.XXXXXX")
trap 'rm -rf "$work"' EXIT
cd "$work"
failures=0
fail() {
    echo "FAIL: $*" >&2
    failures=$((failures + 1))
}

# The stable interface: URIs, LADSPA IDs and labels, port symbols (saved
# sessions refer to all of them) and the names hosts show.
declare -A uri id class symbols names
uri[Murkwell]=urn:vst-effects:murkwell
uri[Corvane]=urn:vst-effects:corvane
uri[Tessary]=urn:vst-effects:tessary
uri[Pamblet]=urn:vst-effects:pamblet
id[Murkwell]=6931 id[Corvane]=6932 id[Tessary]=6933 id[Pamblet]=6934
class[Murkwell]="Lowpass Filter Plugin" class[Corvane]="Distortion Plugin"
class[Tessary]="Delay Plugin" class[Pamblet]="Chorus Plugin"
symbols[Murkwell]="mix lp_freq lp_res e_attack e_release e_amount lfo_speed lfo_depth delay_time feedback"
names[Murkwell]="Mix|LP Freq|LP Res|E Attack|E Release|E Amount|LFO Speed|LFO Depth|Delay Time|FeedBack"
symbols[Corvane]="mix distortion delay_time feedback band_freq band_res lfo_speed lfo_depth"
names[Corvane]="Mix|Distortion|Delay Time|Feedback|Band Freq|Band Res|LFO Speed|LFO Depth"
symbols[Tessary]="mix delay_time feedback step_size lfo_speed lfo_depth"
names[Tessary]="Mix|Delay Time|Feedback|Step Size|LFO speed|LFO depth"
symbols[Pamblet]="mix delay_time feedback lfo_speed lfo_depth"
names[Pamblet]="Mix|Delay Time|Feedback|LFO speed|LFO depth"
effects=(Murkwell Corvane Tessary Pamblet)
checks=0

echo "== lv2ls, lv2info"
export LV2_PATH=$build/lv2
found=$(lv2ls | sort)
wanted=$(printf '%s\n' "${uri[@]}" | sort)
checks=$((checks + 1))
[ "$found" = "$wanted" ] || fail "lv2ls lists '$found'"
for effect in "${effects[@]}"; do
    # The plug-in classes are defined in Debian's LV2 bundles.
    info=$(LV2_PATH=$build/lv2:/usr/lib/lv2 lv2info "${uri[$effect]}")
    # Port index, then "symbol|name|min|max|default|direction/type".
    ports=$(awk '
        /^\tPort [0-9]+:/ { if (p != "") print p; sub(":", "", $2); p = $2; next }
        /^\t\tType:/ { t = $2 } /^\t\t     *http/ { t = t " " $1 }
        /^\t\tSymbol:/ { p = p "|" $2 }
        /^\t\tName:/ { sub(/^\t\tName: */, ""); p = p "|" $0 }
        /^\t\t(Minimum|Maximum|Default):/ { p = p "|" $2 }
        END { if (p != "") print p }' <<<"$info")
    expected="0|in_left|In Left
1|in_right|In Right
2|out_left|Out Left
3|out_right|Out Right"
    IFS='|' read -ra nameList <<<"${names[$effect]}"
    index=4
    k=0
    for symbol in ${symbols[$effect]}; do
        expected+=$'\n'"$index|$symbol|${nameList[$k]}|0.000000|1.000000|0.000000"
        index=$((index + 1))
        k=$((k + 1))
    done
    checks=$((checks + 1))
    [ "$ports" = "$expected" ] || fail "$effect: lv2info ports differ:"$'\n'"$(diff <(echo "$expected") <(echo "$ports"))"
    checks=$((checks + 1))
    grep -q "Class: *${class[$effect]}\$" <<<"$info" || fail "$effect: class is not ${class[$effect]}"
    checks=$((checks + 1))
    grep -q "Optional Features: *http://lv2plug.in/ns/lv2core#hardRTCapable" <<<"$info" || fail "$effect: not hardRTCapable"
    checks=$((checks + 1))
    grep -q "Required Features" <<<"$info" && fail "$effect: requires a feature"
    # Audio ports are audio input/output, controls control inputs.
    types=$(awk '/^\t\tType:/ { getline second; sub(/.*#/, "", $2); sub(/.*#/, "", second)
                                  print ($2 < second) ? $2 "/" second : second "/" $2 }' <<<"$info" |
        sort | uniq -c | awk '{print $1 " " $2}' | tr '\n' ' ')
    checks=$((checks + 1))
    [ "$types" = "2 AudioPort/InputPort 2 AudioPort/OutputPort $((index - 4)) ControlPort/InputPort " ] ||
        fail "$effect: port types $types"
done

echo "== analyseplugin"
for effect in "${effects[@]}"; do
    label=${effect,,}
    # analyseplugin exits 0 even when it finds nothing: its output is read.
    text=$(analyseplugin "$build/ladspa/$label.so")
    expected="Plugin Name: \"$effect\"
Plugin Label: \"$label\"
Plugin Unique ID: ${id[$effect]}"
    checks=$((checks + 1))
    [ "$(grep '^Plugin ' <<<"$text")" = "$expected" ] || fail "$effect: analyseplugin says"$'\n'"$text"
    expected=$'Ports:\t"In Left" input, audio\n\t"In Right" input, audio\n\t"Out Left" output, audio\n\t"Out Right" output, audio'
    IFS='|' read -ra nameList <<<"${names[$effect]}"
    for name in "${nameList[@]}"; do expected+=$'\n\t'"\"$name\" input, control, 0 to 1, default 0"; done
    checks=$((checks + 1))
    [ "$(sed -n '/^Ports:/,$p' <<<"$text" | sed '/^$/d')" = "$expected" ] || fail "$effect: analyseplugin ports"$'\n'"$text"
    checks=$((checks + 1))
    grep -q "Environment: Normal or Hard Real-Time" <<<"$text" || fail "$effect: not hard real-time capable"
done

echo "== renders"
# The demo input (plucks, drums, a sweep, noise; 12 s mono), and a quieter
# stereo copy made by sox, so that sox's integer conversion passes it
# unchanged and clips fewer outputs (beyond 1 sox clips both sides alike).
"$host" generate demo input.wav >/dev/null
sox -D -V1 input.wav -e floating-point -b 32 -c 2 input-stereo.wav vol 0.25

# name effect index=value...: the settings the Windows check uses, plus
# values outside 0..1, infinite and NaN (lv2apply only; vsthost takes their
# clamped values from the "twin" column).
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
# name effect raw-values clamped-values
odd=(
    "murkwell-odd Murkwell 0=0.7 1=7 2=-0.5 3=inf 4=nan 5=1.5 6=-inf 8=0.4 9=2|0=0.7 1=1 2=0 3=1 4=0 5=1 6=0 8=0.4 9=1"
    "corvane-nan-mix Corvane 0=nan 1=0.3 2=0.5 3=0.5 4=0.1|0=0 1=0.3 2=0.5 3=0.5 4=0.1"
    "tessary-odd Tessary 0=1 1=-1 2=3 3=-0 4=inf 5=0.5|0=1 1=0 2=1 3=0 4=1 5=0.5"
    "pamblet-odd Pamblet 0=0.6 1=1e30 2=-1e30 3=nan 4=0.5|0=0.6 1=1 2=0 3=0 4=0.5"
)

vstParams() { for s in "$@"; do printf -- '--param\n%s\n' "$s"; done; }
lv2Params() {
    local effect=$1
    shift
    local -a syms=(${symbols[$effect]})
    for s in "$@"; do printf -- '-c\n%s\n%s\n' "${syms[${s%%=*}]}" "${s#*=}"; done
}
ladspaValues() {
    local effect=$1
    shift
    local -a syms=(${symbols[$effect]}) values=()
    for ((i = 0; i < ${#syms[@]}; i++)); do values[i]=0; done
    for s in "$@"; do values[${s%%=*}]=${s#*=}; done
    printf '%s\n' "${values[@]}"
}

# Same samples bit for bit: the files' audio data (the last frames x 2
# channels x 4 bytes; the headers hold a time stamp) are the same bytes.
sameData() {
    local bytes=$(($(soxi -V1 -s "$1") * 8))
    [ "$(soxi -V1 -s "$1")" = "$(soxi -V1 -s "$2")" ] &&
        cmp -s <(tail -c "$bytes" "$1") <(tail -c "$bytes" "$2")
}
summary=()
compare() {  # name what a b
    checks=$((checks + 1))
    if sameData "$3" "$4"; then
        summary+=("$(printf '%-24s %-28s %s' "$1" "$2" same)")
    else
        summary+=("$(printf '%-24s %-28s %s' "$1" "$2" DIFFERENT)")
        fail "$1: $2: $("$host" compare "$3" "$4" --tolerance 0 || true)"
    fi
}

for entry in "${settings[@]}"; do
    read -r name effect values <<<"$entry"
    read -ra values <<<"$values"
    mapfile -t vst < <(vstParams "${values[@]}")
    mapfile -t lv2 < <(lv2Params "$effect" "${values[@]}")
    mapfile -t ladspa < <(ladspaValues "$effect" "${values[@]}")
    "$host" render "$build/plugins/$effect.so" input.wav "$name-vst.wav" "${vst[@]}" --tail 0 >/dev/null
    lv2apply -i input.wav -o "$name-lv2.wav" "${lv2[@]}" "${uri[$effect]}"
    compare "$name" "lv2apply vs vsthost" "$name-vst.wav" "$name-lv2.wav"

    "$host" render "$build/plugins/$effect.so" input-stereo.wav "$name-vst-stereo.wav" "${vst[@]}" --tail 0 >/dev/null
    sox -D -V1 "$name-vst-stereo.wav" -e floating-point -b 32 "$name-vst-sox.wav"
    sox -D -V1 input-stereo.wav -e floating-point -b 32 "$name-ladspa.wav" \
        ladspa "$build/ladspa/${effect,,}.so" "${effect,,}" "${ladspa[@]}"
    compare "$name" "sox ladspa vs vsthost" "$name-vst-sox.wav" "$name-ladspa.wav"
done

for entry in "${odd[@]}"; do
    IFS='|' read -r head twin <<<"$entry"
    read -r name effect values <<<"$head"
    read -ra values <<<"$values"
    read -ra twin <<<"$twin"
    mapfile -t vst < <(vstParams "${twin[@]}")
    mapfile -t lv2 < <(lv2Params "$effect" "${values[@]}")
    "$host" render "$build/plugins/$effect.so" input.wav "$name-vst.wav" "${vst[@]}" --tail 0 >/dev/null
    lv2apply -i input.wav -o "$name-lv2.wav" "${lv2[@]}" "${uri[$effect]}"
    compare "$name" "lv2apply vs clamped vsthost" "$name-vst.wav" "$name-lv2.wav"
done

echo "== presets"
# The factory presets (effects/factory_presets.h) by URI, as
# "index=value ..." of the parameters they set; the others are 0. Saved
# sessions refer to the URIs: they never change.
declare -A presets
presets[urn:vst-effects:murkwell:preset:swept-lowpass-echo]="0=1 1=0.3 2=0.65 6=0.012 7=0.5 8=0.75 9=0.4"
presets[urn:vst-effects:murkwell:preset:envelope-wah]="0=1 1=0 2=0.6 3=0.002 4=0.1 5=1"
presets[urn:vst-effects:corvane:preset:distortion-sweeping-bands]="0=1 1=0.1 2=0.25 3=0 4=0.24 5=0.9 6=0.05 7=0.11"
presets[urn:vst-effects:corvane:preset:saturated-comb]="0=0.5 1=0.05 2=0.1 3=0.75 4=0.3 5=0.3"
presets[urn:vst-effects:tessary:preset:backwards-loop]="0=1 1=0.6 3=0.5"
presets[urn:vst-effects:tessary:preset:octave-up]="0=0.6 1=0.3 3=0.2"
presets[urn:vst-effects:pamblet:preset:chorus]="0=0.5 1=0.2 2=0.1 3=0.2 4=1"
presets[urn:vst-effects:pamblet:preset:flanger]="0=0.5 1=0.02 2=0.7 3=0.05 4=1"
for effect in "${effects[@]}"; do
    wanted=$(for p in "${!presets[@]}"; do if [[ $p == "${uri[$effect]}:preset:"* ]]; then echo "${p##*:}"; fi; done | sort)
    listed=$(lv2info "${uri[$effect]}" | awk '/^\tPresets:/ { on = 1; next } on && /^\t  +[^ ]/ { print $1; next } { on = 0 }' | sort)
    checks=$((checks + 1))
    [ "$listed" = "$wanted" ] || fail "$effect: lv2info lists presets '$listed', not '$wanted'"
done
# "symbol value" lines of one preset in a bundle's presets.ttl.
presetValues() {  # bundle preset-uri
    awk -v uri="<$2>" '
        /^<urn:/ { on = ($1 == uri) }
        on && /lv2:symbol/ { gsub(/[";]/, "", $2); symbol = $2 }
        on && /pset:value/ { print symbol " " $2 }' "$1/presets.ttl"
}
presetFlag=$("$host" render --help | grep -q -- '--preset' && echo yes || echo no)
for p in $(printf '%s\n' "${!presets[@]}" | sort); do
    effect=${p#urn:vst-effects:}
    effect=${effect%%:*}
    effect=${effect^}
    name=${p##*:}
    mapfile -t pairs < <(presetValues "$build/lv2/$effect.lv2" "$p")
    checks=$((checks + 1))
    if [ "${#pairs[@]}" -ne "$(wc -w <<<"${symbols[$effect]}")" ]; then
        fail "$p: presets.ttl holds ${#pairs[@]} port values"
        continue
    fi
    lv2=()
    for pair in "${pairs[@]}"; do lv2+=(-c ${pair}); done
    read -ra values <<<"${presets[$p]}"
    mapfile -t vst < <(vstParams "${values[@]}")
    "$host" render "$build/plugins/$effect.so" input.wav "$name-vst.wav" "${vst[@]}" --tail 0 >/dev/null
    lv2apply -i input.wav -o "$name-lv2.wav" "${lv2[@]}" "${uri[$effect]}"
    compare "$name" "preset: lv2apply vs vsthost" "$name-vst.wav" "$name-lv2.wav"
    if [ "$presetFlag" = yes ]; then
        "$host" render "$build/plugins/$effect.so" input.wav "$name-named.wav" --preset "$name" --tail 0 >/dev/null
        compare "$name" "preset: vsthost --preset" "$name-vst.wav" "$name-named.wav"
    fi
done

echo
printf '%-24s %-28s %s\n' setting comparison result
printf '%s\n' "${summary[@]}"
echo "each render: $(soxi -V1 -s input.wav) frames of the demo input"
echo
passed=$((checks - failures))
echo "formats-check: $passed passed, $failures failed"
[ "$failures" -eq 0 ]
