#!/usr/bin/env bash
# Qtractor as a CLAP host: Debian's qtractor_plugin_scan, the helper that
# Qtractor runs to list plug-ins, reads "CLAP:<path>" lines and loads each
# file through clap_entry, its plug-in factory and a plug-in instance
# (created, initialised, asked for its audio ports, note ports, parameters,
# GUI and state, destroyed). For every plug-in it prints
#     CLAP|name|audio ins:outs|midi ins:outs|params in:out|flags|path|index|id
# and it exits 0 even when a file yields nothing, so the test reads the lines:
# each of the four files must give exactly one plug-in with its name, two
# main audio channels in and out, no note port, every parameter writable
# (Murkwell 10, Corvane 8, Tessary 6, Pamblet 5), the flags EXT (state save
# and load) and RT, no GUI, index 0.
#
# The id column is not the id text but a hash of the address of the
# descriptor's id string: it moves with where the library is loaded (the
# four files may share one value in a run and differ in the next), so only
# its form is checked.
#
# usage: formats/tests/real_hosts/qtractor_clap.sh BUILD_DIR
set -euo pipefail

me=qtractor_clap
fail() { echo "$me: FAIL: $*" >&2; exit 1; }

[ $# -eq 1 ] || { echo "usage: $0 BUILD_DIR" >&2; exit 2; }
build=$(realpath "$1")
scanner=/usr/lib/x86_64-linux-gnu/qtractor/qtractor_plugin_scan
[ -x "$scanner" ] || fail "$scanner is missing (Debian's qtractor, scripts/install-deps.sh test)"

# name and parameter count
effects=("Murkwell 10" "Corvane 8" "Tessary 6" "Pamblet 5")

work=$(mktemp -d "${TMPDIR:-/tmp}/$me.XXXXXX")
trap 'rm -rf "$work"' EXIT
export HOME=$work XDG_CONFIG_HOME=$work/.config XDG_CACHE_HOME=$work/.cache XDG_RUNTIME_DIR=$work

requests=()
for entry in "${effects[@]}"; do
    read -r name _ <<<"$entry"
    file=$build/clap/$name.clap
    [ -f "$file" ] || fail "missing $file (target ${name}_clap)"
    requests+=("CLAP:$file")
done

# One scanner process for all four files, as Qtractor feeds it.
status=0
printf '%s\n' "${requests[@]}" |
    QT_QPA_PLATFORM=offscreen timeout -k 5 60 "$scanner" >"$work/scan.out" 2>"$work/scan.err" || status=$?
[ "$status" -eq 0 ] || fail "qtractor_plugin_scan exited with $status ($(tail -1 "$work/scan.err"))"

for entry in "${effects[@]}"; do
    read -r name params <<<"$entry"
    file=$build/clap/$name.clap
    lines=$(grep -F "|$file|" "$work/scan.out" || true)
    if [ -z "$lines" ]; then
        said=$(grep -hF "$file" "$work/scan.out" "$work/scan.err" | head -1 || true)
        fail "$name: the scanner lists nothing for $file${said:+ ($said)}"
    fi
    [ "$(wc -l <<<"$lines")" -eq 1 ] || fail "$name: the scanner lists $(wc -l <<<"$lines") plug-ins in $file, expected one"
    IFS='|' read -r kind got_name audio midi controls flags path index id <<<"$lines"
    for check in "kind CLAP $kind" "name $name $got_name" "audio 2:2 $audio" "midi 0:0 $midi" \
                 "parameters $params:0 $controls" "flags EXT,RT $flags" "index 0 $index"; do
        read -r what expected got <<<"$check"
        [ "$expected" = "$got" ] || fail "$name: scanner lists $what '$got', expected '$expected' ($lines)"
    done
    [[ $id =~ ^0x[0-9a-f]+$ ]] || fail "$name: scanner lists id '$id', not a hex number"
    echo "$me: $name: $audio audio, $midi MIDI, $controls parameters, flags $flags"
done
echo "$me: passed: qtractor_plugin_scan lists the ${#effects[@]} CLAP plug-ins"
