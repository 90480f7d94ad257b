#!/usr/bin/env bash
# Drives the LV2 bundles and the LADSPA libraries of a build with Debian's
# own hosts and tools, and renders the same input through each edition and
# through the VST 2 library with the same settings:
#   - lv2_validate (Debian's lv2-dev and sordi) reports nothing for the
#     bundles;
#   - lv2ls (LV2_PATH = the build's lv2/ folder) finds the four URIs, and
#     lv2info shows each plug-in's ports: order, symbols,
#     names, ranges and defaults in real units, logarithmic ones, the units
#     (in the Turtle lv2info writes), the class and no required feature,
#     version 2.0 in the manifest,
#     and its two presets;
#   - each preset's port values in the bundle, applied with lv2apply, render
#     the same file as `vsthost render` with that preset's settings;
#   - analyseplugin shows each LADSPA library's ID, label and ports with the
#     same ranges;
#   - lv2apply (one frame per run, no flush-to-zero, controls unclamped)
#     renders byte for byte the same file as `vsthost render` given the
#     parameter values the port values mean (format_describe converts them
#     as the plug-ins do), also with NaN, infinite and out-of-range port
#     values against the clamped parameter values;
#   - sox's ladspa effect renders the same samples as the VST 2 library once
#     both pass through sox's 32-bit integer conversion (sox works on
#     integers; the library tests compare the LADSPA floats themselves);
#   - lv2apply with no control given (every port at its default) renders the
#     VST 2 library at the starting values, not the dry input.
# usage: formats/tests/run.sh BUILD_DIR
set -euo pipefail

if [ $# -ne 1 ]; then
    echo "usage: $0 BUILD_DIR" >&2
    exit 2
fi
build=$(realpath "$1")
host=$build/vsthost
describe=$build/formats/format_describe
for tool in lv2ls lv2info lv2apply lv2_validate sord_validate sordi analyseplugin sox cmp; do
    command -v "$tool" >/dev/null || { echo "formats-check: $tool is not installed" >&2; exit 2; }
done
[ -x "$host" ] || { echo "formats-check: missing $host" >&2; exit 2; }
[ -x "$describe" ] || { echo "formats-check: missing $describe" >&2; exit 2; }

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
# The ports as a generic panel shows them: "minimum maximum default unit"
# per control, and which are logarithmic.
declare -A ranges logarithmic
ranges[Murkwell]="0 100 50 pc|0 1 0.3 -|0 4 2.6 -|0 1000 0 ms|0 1000 0 ms|0 1 0 -|0 50 0.6 hz|0 0.5 0.25 -|0 500 375 ms|0 100 40 pc"
ranges[Corvane]="0 100 50 pc|0 20 2 -|0 40 10 ms|0 100 0 pc|0 22050 5292 hz|0 0.9 0.9 -|0 10 0.5 hz|0 44100 4851 hz"
ranges[Tessary]="0 100 50 pc|-5 5 -1 x|0 100 0 pc|5 500 250 ms|0 5 0 hz|0 1 0 ms"
ranges[Pamblet]="0 100 50 pc|0.04 40 8 ms|0 100 10 pc|0 5 1 hz|0 1 1 ms"
logarithmic[Murkwell]="" logarithmic[Corvane]="" logarithmic[Tessary]="step_size" logarithmic[Pamblet]="delay_time"
effects=(Murkwell Corvane Tessary Pamblet)
checks=0

echo "== lv2_validate"
for effect in "${effects[@]}"; do
    checks=$((checks + 1))
    # sord_validate exits 0 even on errors and warnings: its output is read.
    report=$(lv2_validate "$build/lv2/$effect.lv2"/*.ttl 2>&1) || fail "$effect: lv2_validate exits with $?"
    if ! grep -q "^Found 0 errors" <<<"$report" || grep -qiE "^(error|warning)" <<<"$report"; then
        fail "$effect: lv2_validate says"$'\n'"$report"
    fi
done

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
    IFS='|' read -ra rangeList <<<"${ranges[$effect]}"
    index=4
    k=0
    for symbol in ${symbols[$effect]}; do
        read -r low high default _ <<<"${rangeList[$k]}"
        expected+=$'\n'"$(printf '%d|%s|%s|%f|%f|%f' "$index" "$symbol" "${nameList[$k]}" "$low" "$high" "$default")"
        index=$((index + 1))
        k=$((k + 1))
    done
    checks=$((checks + 1))
    [ "$ports" = "$expected" ] || fail "$effect: lv2info ports differ:"$'\n'"$(diff <(echo "$expected") <(echo "$ports"))"
    # The version, in the manifest as LV2 requires: 2.0.
    version=$(sordi -i turtle -o ntriples "$build/lv2/$effect.lv2/manifest.ttl" 2>/dev/null | awk -v u="<${uri[$effect]}>" '
        $1 == u && $2 ~ /#minorVersion>$/ { minor = $3 } $1 == u && $2 ~ /#microVersion>$/ { micro = $3 }
        END { gsub(/"|\^\^.*/, "", minor); gsub(/"|\^\^.*/, "", micro); print minor "." micro }')
    checks=$((checks + 1))
    [ "$version" = "2.0" ] || fail "$effect: version $version, not 2.0"
    # Logarithmic ports: the symbols of those whose properties say so.
    logs=$(awk '/^\t\tSymbol:/ { s = $2 } /port-props#logarithmic/ { print s }' <<<"$info" | tr '\n' ' ')
    checks=$((checks + 1))
    [ "$logs" = "$(for l in ${logarithmic[$effect]}; do printf '%s ' "$l"; done)" ] ||
        fail "$effect: logarithmic ports '$logs'"
    # Units: lv2info -p writes the plug-in's description as lilv reads it;
    # sordi turns it into one triple a line.
    rm -f described.ttl
    LV2_PATH=$build/lv2:/usr/lib/lv2 lv2info -p described.ttl "${uri[$effect]}" >/dev/null
    unitsShown=$(sordi -i turtle -o ntriples described.ttl 2>/dev/null | awk '
        $2 == "<http://lv2plug.in/ns/lv2core#symbol>" { sym[$1] = $3 }
        $2 == "<http://lv2plug.in/ns/extensions/units#unit>" { unit[$1] = $3 }
        $2 == "<http://lv2plug.in/ns/extensions/units#symbol>" { usym[$1] = $3 }
        END { for (p in sym) { u = unit[p]; if (u == "") u = "-"; else if (u in usym) u = usym[u];
                               else { sub(/.*#/, "", u); sub(/>$/, "", u) }
                               gsub(/"/, "", u); s = sym[p]; gsub(/"/, "", s); print s " " u } }' | sort)
    wantedUnits=$(k=0; for symbol in ${symbols[$effect]} in_left in_right out_left out_right; do
        if [[ $symbol == *_left || $symbol == *_right ]] && [ $k -ge ${#rangeList[@]} ]; then echo "$symbol -"
        else read -r _ _ _ unit <<<"${rangeList[$k]}"; echo "$symbol $unit"; fi
        k=$((k + 1)); done | sort)
    checks=$((checks + 1))
    [ "$unitsShown" = "$wantedUnits" ] || fail "$effect: units differ:"$'\n'"$(diff <(echo "$wantedUnits") <(echo "$unitsShown"))"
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
    IFS='|' read -ra rangeList <<<"${ranges[$effect]}"
    logs=" ${logarithmic[$effect]} "
    syms=(${symbols[$effect]})
    for k in "${!nameList[@]}"; do
        read -r low high _ <<<"${rangeList[$k]}"
        line=$(printf '"%s" input, control, %g to %g' "${nameList[$k]}" "$low" "$high")
        [[ $logs == *" ${syms[$k]} "* ]] && line+=", logarithmic"
        expected+=$'\n\t'"$line"
    done
    # The default a LADSPA hint gives is the nearest of a few points of the
    # range (the library test checks which); the rest must match.
    checks=$((checks + 1))
    [ "$(sed -n '/^Ports:/,$p' <<<"$text" | sed '/^$/d; s/, default [^,]*//')" = "$expected" ] ||
        fail "$effect: analyseplugin ports"$'\n'"$text"
    checks=$((checks + 1))
    grep -q "Environment: Normal or Hard Real-Time" <<<"$text" || fail "$effect: not hard real-time capable"
done

echo "== renders"
# The demo input (plucks, drums, a sweep, noise; 12 s mono), and a quieter
# stereo copy made by sox, so that sox's integer conversion passes it
# unchanged and clips fewer outputs (beyond 1 sox clips both sides alike).
"$host" generate demo input.wav >/dev/null
sox -D -V1 input.wav -e floating-point -b 32 -c 2 input-stereo.wav vol 0.25

# name effect index=value...: the parameter values the Windows check uses;
# the plug-ins get the port values that mean them (format_describe --ports),
# vsthost the parameter values those port values mean.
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
# name effect port values outside the ranges, infinite and NaN (lv2apply
# only; vsthost gets the parameter values they mean, clamped to 0..1 with
# NaN as 0, as the effects take them: format_describe --clamped).
odd=(
    "murkwell-odd Murkwell 0=70 1=7 2=-0.5 3=inf 4=nan 5=1.5 6=-inf 7=0.2 8=400 9=200"
    "corvane-nan-mix Corvane 0=nan 1=6 2=20 3=50 4=2205 5=0.5 6=1 7=3000"
    "tessary-odd Tessary 0=100 1=-9 2=300 3=-0 4=inf 5=0.5"
    "pamblet-odd Pamblet 0=60 1=1e30 2=-1e30 3=nan 4=0.5"
)

vstParams() { for s in "$@"; do printf -- '--param\n%s\n' "$s"; done; }
# The port values meaning the parameter values given (index=value), every
# control listed (those not given at parameter value 0): lv2apply leaves the
# rest at their lv2:default.
portValues() {
    local effect=$1
    shift
    local -a syms=(${symbols[$effect]}) all=()
    for ((i = 0; i < ${#syms[@]}; i++)); do all[i]=$i=0; done
    for s in "$@"; do all[${s%%=*}]=$s; done
    "$describe" --ports "$effect" "${all[@]}"
}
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
    read -ra ports <<<"$(portValues "$effect" "${values[@]}")"
    read -ra params <<<"$("$describe" --parameters "$effect" "${ports[@]}")"
    mapfile -t vst < <(vstParams "${params[@]}")
    mapfile -t lv2 < <(lv2Params "$effect" "${ports[@]}")
    mapfile -t ladspa < <(ladspaValues "$effect" "${ports[@]}")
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
    read -r name effect values <<<"$entry"
    read -ra values <<<"$values"
    read -ra twin <<<"$("$describe" --clamped "$effect" "${values[@]}")"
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

echo "== new instances"
# lv2apply given no control value runs each port at its lv2:default: the
# setting a new instance starts at (each effect's first preset at Mix 0.5,
# the parameters it does not name at 0), which sounds unlike the dry input
# a VST 2 library gives at its programs' 0.
declare -A starts
starts[Murkwell]="0=0.5 1=0.3 2=0.65 6=0.012 7=0.5 8=0.75 9=0.4"
starts[Corvane]="0=0.5 1=0.1 2=0.25 3=0 4=0.24 5=0.9 6=0.05 7=0.11"
starts[Tessary]="0=0.5 1=0.6 3=0.5"
starts[Pamblet]="0=0.5 1=0.2 2=0.1 3=0.2 4=1"
for effect in "${effects[@]}"; do
    name=${effect,,}-start
    read -ra values <<<"${starts[$effect]}"
    mapfile -t vst < <(vstParams "${values[@]}")
    "$host" render "$build/plugins/$effect.so" input.wav "$name-vst.wav" "${vst[@]}" --tail 0 >/dev/null
    lv2apply -i input.wav -o "$name-lv2.wav" "${uri[$effect]}"
    compare "$name" "defaults: lv2apply vs vsthost" "$name-vst.wav" "$name-lv2.wav"
    "$host" render "$build/plugins/$effect.so" input.wav "$name-dry.wav" --tail 0 >/dev/null
    checks=$((checks + 1))
    if sameData "$name-dry.wav" "$name-lv2.wav"; then fail "$name: a new LV2 instance renders the dry input"; fi
done

echo
printf '%-24s %-28s %s\n' setting comparison result
printf '%s\n' "${summary[@]}"
echo "each render: $(soxi -V1 -s input.wav) frames of the demo input"
echo
passed=$((checks - failures))
echo "formats-check: $passed passed, $failures failed"
[ "$failures" -eq 0 ]
