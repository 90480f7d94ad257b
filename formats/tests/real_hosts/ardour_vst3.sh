#!/usr/bin/env bash
# Ardour 7 as the VST3 host: Debian's ardour-vst3-scanner and a headless
# session (ardour7-lua on the Dummy backend, 44,100 Hz) drive the VST3
# bundles of a Linux build, and the LV2 bundles as a second edition.
#
#   - The scanner lists each bundle with the class id, name, subcategories,
#     two inputs, two outputs and no aux or MIDI bus of the table below (its
#     cache entry, a <VST3Info .../> line in ~/.cache/ardour7/vst/).
#   - The session renders the factory presets of effects/factory_presets.h
#     through each effect as a track insert and bounces the track; every
#     bounce must equal `vsthost render` of the VST 2 library at the same
#     values bit for bit, both channels, every sample. Every parameter is
#     set, 0 where a preset names none: a new VST3 or LV2 instance starts
#     elsewhere, at a setting that sounds.
#   - The session is saved, loaded again and every track bounced once more:
#     the plug-ins come back from Ardour's session file (the VST3 state
#     record, the LV2 control values) to the same samples.
#
# What stands between Ardour's bounce and an exact match, and how it goes:
#   - Ardour has no import in its headless Lua, so the input becomes a region
#     by bouncing silence of the input's length and overwriting the bounced
#     file (same format: mono 32-bit float WAV) before the session reloads.
#   - The trim and the fader of a track fade in from silence over the first
#     ~0.11 s of a bounce (Ardour's declick after a stopped transport), both
#     at 0 dB. The region therefore starts after LEAD frames of silence, and
#     vsthost gets the same silence in front of its input; the effects stay
#     silent on silence, so the ramp multiplies zeros.
#   - Region fades (64 frames at each end by default) are switched off.
#   - While the transport stands, the engine thread runs every active
#     track's plug-ins on silence in 1024-frame cycles, so an effect's LFO
#     moves on by however many cycles pass before the bounce. For the bounce
#     Ardour deactivates a VST3 plug-in, sets it up for 8192-frame blocks and
#     activates it again, which starts it afresh with its values kept: the
#     VST3 tracks stay active and take that path. An LV2 plug-in is not
#     reactivated, so the LV2 tracks are made inactive before their insert
#     goes in: their plug-ins are activated once and run by the bounce only.
#   - sox cuts the first seconds of the demo input for Ardour and the same
#     with the silence in front for vsthost, both through the same 32-bit
#     integer conversion, so both hosts read the same samples.
#   - No latency, dither, normalisation or resampling is involved: the
#     plug-ins report none, the bounce writes 32-bit float at the session
#     rate, and it stops before the track's panner and outputs.
#
# usage: formats/tests/real_hosts/ardour_vst3.sh BUILD_DIR
# The build needs vsthost, the VST 2 libraries and the targets <Name>_vst3
# and <Name>_lv2. KEEP_WORK=1 keeps the session and files for a look.
set -euo pipefail

me=ardour_vst3
fail() { echo "$me: FAIL: $*" >&2; exit 1; }

[ $# -eq 1 ] || { echo "usage: $0 BUILD_DIR" >&2; exit 2; }
build=$(realpath "$1")
source_dir=$(cd "$(dirname "$0")/../../.." && pwd)
ardour_lib=/usr/lib/ardour7
scanner=$ardour_lib/ardour-vst3-scanner
for tool in ardour7-lua sox perl; do
    command -v "$tool" >/dev/null || fail "$tool is not installed (scripts/install-deps.sh test)"
done
[ -x "$scanner" ] || fail "$scanner is missing (Debian's ardour)"
[ -x "$build/vsthost" ] || fail "missing $build/vsthost"

# name, class id, subcategories: what a saved session finds the plug-in by;
# then the number of parameters.
effects=(
    "Murkwell 564658334D726B777673742D65667833 Fx|Filter 10"
    "Corvane  564658334372766E7673742D65667833 Fx|Distortion 8"
    "Tessary  56465833547373797673742D65667833 Fx|Delay 6"
    "Pamblet  56465833506D626C7673742D65667833 Fx|Modulation 5"
)
rate=44100
lead=22050          # silence in front of the input, longer than Ardour's declick
input_seconds=3
tail_seconds=2      # vsthost render --tail; Ardour bounces as far

work=$(mktemp -d "${TMPDIR:-/tmp}/$me.XXXXXX")
trap '[ -n "${KEEP_WORK:-}" ] && echo "kept $work" >&2 || rm -rf "$work"' EXIT
# Ardour keeps its configuration and scan cache under HOME and XDG folders.
export HOME=$work/home XDG_CONFIG_HOME=$work/home/.config XDG_CACHE_HOME=$work/home/.cache
export XDG_DATA_HOME=$work/home/.local/share
unset VST3_PATH LV2_PATH
mkdir -p "$HOME"
start=$(date +%s)

# Fails unless the mono files LEFT and RIGHT hold the two channels of the
# stereo file STEREO bit for bit (all three 32-bit float WAV).
same_samples() {
    local stereo=$1 left=$2 right=$3 what=$4
    perl -e '
        sub samples {
            my ($file, $channels) = @_;
            open(my $h, "<:raw", $file) or die "cannot read $file\n";
            local $/;
            my $bytes = <$h>;
            die "$file is not a WAV file\n" unless substr($bytes, 0, 4) eq "RIFF" && substr($bytes, 8, 4) eq "WAVE";
            my ($offset, $format, $data) = (12);
            while ($offset + 8 <= length $bytes) {
                my ($id, $size) = unpack("a4 V", substr($bytes, $offset, 8));
                $format = substr($bytes, $offset + 8, $size) if $id eq "fmt ";
                if ($id eq "data") { $data = substr($bytes, $offset + 8, $size); last }
                $offset += 8 + $size + ($size & 1);
            }
            die "$file has no format or data\n" unless defined $format && defined $data;
            my ($tag, $count, $rate, $rest, $align, $bits) = unpack("v v V V v v", $format);
            $tag = unpack("v", substr($format, 24, 2)) if $tag == 0xFFFE;   # extensible: the sub-format
            die "$file is not 32-bit float\n" unless $tag == 3 && $bits == 32;
            die "$file has $count channels, not $channels\n" unless $count == $channels;
            return $data;
        }
        my ($what, $stereo, $left, $right) = @ARGV;
        my ($s, $l, $r) = (samples($stereo, 2), samples($left, 1), samples($right, 1));
        my ($frames, $got_left, $got_right) = (length($s) / 8, length($l) / 4, length($r) / 4);
        die "$what: Ardour bounced $got_left + $got_right frames, vsthost rendered $frames\n"
            unless $got_left == $frames && $got_right == $frames;
        my ($first, $differing) = (-1, 0);
        for my $i (0 .. $frames - 1) {
            next if substr($s, 8 * $i, 8) eq substr($l, 4 * $i, 4) . substr($r, 4 * $i, 4);
            $first = $i if $first < 0;
            $differing++;
        }
        die "$what: $differing of $frames frames differ from vsthost, the first at frame $first\n" if $differing;
    ' "$what" "$stereo" "$left" "$right" 2>"$work/compare.log" || fail "$(cat "$work/compare.log")"
}

# --- The scanner's view of each bundle ------------------------------------
cache=$HOME/.cache/ardour7/vst
for entry in "${effects[@]}"; do
    read -r name uid category _ <<<"$entry"
    bundle=$build/vst3/$name.vst3
    [ -d "$bundle" ] || fail "missing $bundle (target ${name}_vst3)"
    LD_LIBRARY_PATH=$ardour_lib timeout -k 5 60 "$scanner" -f -q "$bundle" >"$work/scan.log" 2>&1 ||
        fail "$name: ardour-vst3-scanner exited with $? ($(tr '\n' ' ' <"$work/scan.log"))"
    info=$(grep -l "bundle=\"$bundle\"" "$cache"/*.v3i 2>/dev/null | head -1 | xargs -r grep -h '<VST3Info ' || true)
    [ -n "$info" ] || fail "$name: the scanner wrote no VST3Info for $bundle"
    attribute() { sed -n "s/.* $1=\"\([^\"]*\)\".*/\1/p" <<<"$info"; }
    for expected in "uid=$uid" "name=$name" "category=$category" n_inputs=2 n_outputs=2 \
                    n_aux_inputs=0 n_aux_outputs=0 n_midi_inputs=0 n_midi_outputs=0; do
        key=${expected%%=*}
        [ "$(attribute "$key")" = "${expected#*=}" ] ||
            fail "$name: scanner lists $key=\"$(attribute "$key")\", expected \"${expected#*=}\""
    done
done
echo "$me: scanner: ${#effects[@]} bundles listed with their class id, name, subcategories and 2 in / 2 out"

# --- Presets ---------------------------------------------------------------
# "Effect preset index=value ...", from the table the demo and vsthost use,
# one value for every parameter (0 where the preset names none).
counts=$(printf '%s\n' "${effects[@]}" | awk '{ print $1 "=" $4 }' | tr '\n' ' ')
COUNTS=$counts perl -0777 -ne '
    while (/\{"(\w+)", "([\w-]+)",.*?(\d+), \{((?:\{\d+, [-\d.]+f\},? *)+)\}\}/sg) {
        my ($effect, $preset, $count, $values) = ($1, $2, $3, $4);
        my @pairs = ($values =~ /\{(\d+), ([-\d.]+)f\}/g);
        die "$effect $preset: $count values announced, " . @pairs / 2 . " read\n" if @pairs != 2 * $count;
        my %count = map { split /=/ } split " ", $ENV{COUNTS};
        die "$effect: no parameter count\n" unless $count{$effect};
        my @all = (0) x $count{$effect};
        while (my ($i, $v) = splice(@pairs, 0, 2)) {
            die "$effect $preset: no parameter $i\n" if $i >= $count{$effect};
            $all[$i] = $v;
        }
        print "$effect $preset", map({ " $_=$all[$_]" } 0 .. $#all), "\n";
    }' "$source_dir/effects/factory_presets.h" >"$work/presets" || fail "cannot read effects/factory_presets.h"
for entry in "${effects[@]}"; do
    read -r name _ <<<"$entry"
    grep -q "^$name " "$work/presets" || fail "no factory preset of $name in effects/factory_presets.h"
done
# The same presets as the LV2 bundles give them ("Effect preset index=value
# ...", port values, every control port in the order of the plug-in's
# control ports): the values an LV2 host sets for them.
for entry in "${effects[@]}"; do
    read -r name _ <<<"$entry"
    bundle=$build/lv2/$name.lv2
    [ -f "$bundle/presets.ttl" ] || fail "missing $bundle/presets.ttl (target ${name}_lv2)"
    perl -0777 -e '
        my ($effect, $plugin, $presets) = @ARGV;
        local $/;
        open(my $p, "<", $plugin) or die "cannot read $plugin\n";
        my $ttl = <$p>;
        my @symbols = ($ttl =~ /lv2:ControlPort\b.*?lv2:symbol "(\w+)"/sg);
        open(my $q, "<", $presets) or die "cannot read $presets\n";
        my $text = <$q>;
        for my $block (split /\n(?=<)/, $text) {
            next unless $block =~ /^<[^>]*:preset:([\w-]+)>/;
            my $preset = $1;
            my @pairs = ($block =~ /lv2:symbol "(\w+)" ;\s*pset:value ([-\d.eE+]+)/g);
            my %value = @pairs;
            die "$effect $preset: " . @pairs / 2 . " port values, " . @symbols . " control ports\n"
                if @pairs / 2 != @symbols || grep { !defined $value{$_} } @symbols;
            print "$effect $preset", map({ " $_=$value{$symbols[$_]}" } 0 .. $#symbols), "\n";
        }' "$name" "$bundle/$name.ttl" "$bundle/presets.ttl" >>"$work/lv2-presets" 2>"$work/compare.log" ||
        fail "$name: cannot read the LV2 presets: $(cat "$work/compare.log")"
done

# --- Input -----------------------------------------------------------------
"$build/vsthost" generate demo "$work/demo.wav" >/dev/null
sox -V1 -D "$work/demo.wav" -e floating-point -b 32 "$work/input.wav" trim 0 "$input_seconds"
sox -V1 -D "$work/demo.wav" -e floating-point -b 32 "$work/padded.wav" trim 0 "$input_seconds" pad "${lead}s" 0
frames=$(soxi -s "$work/input.wav")
[ "$(soxi -r "$work/input.wav")" = "$rate" ] || fail "the demo input is not at $rate Hz"
bounce_frames=$((lead + frames + tail_seconds * rate))

# --- Ardour session ----------------------------------------------------------
session=$work/session
audiofiles=$session/interchange/session/audiofiles
lua_error() { grep -m1 '^Error:' "$1" || tail -1 "$1"; }
run_ardour() {  # SCRIPT LOG
    timeout -k 5 300 env LD_LIBRARY_PATH= VST3_PATH="$build/vst3" LV2_PATH="$build/lv2" \
        ardour7-lua "$1" >"$2" 2>&1 || fail "ardour7-lua $(basename "$1") exited with $?: $(lua_error "$2")"
}

cat >"$work/create.lua" <<EOF
AudioEngine:set_backend("None (Dummy)", "", "")
assert(create_session("$session", "session", $rate), "cannot create the session")
local track = Session:new_audio_track(1, 1, nil, 1, "source", ARDOUR.PresentationInfo.max_order,
                                      ARDOUR.TrackMode.Normal, true):front()
local region = track:bounce_range(0, $frames, ARDOUR.InterThreadInfo(), track:main_outs(), false, "input")
assert(region:length():samples() == $frames, "the input region has the wrong length")
Session:save_state("", false, false, false, false, false)
close_session()
print("CREATED")
EOF
run_ardour "$work/create.lua" "$work/create.log"
grep -q '^CREATED' "$work/create.log" || fail "session not created: $(lua_error "$work/create.log")"
[ -f "$audiofiles/input.wav" ] || fail "Ardour wrote no $audiofiles/input.wav"
cp "$work/input.wav" "$audiofiles/input.wav"

# One job per preset and edition: track name, plug-in id, type, values.
{
    echo "jobs = {"
    while read -r effect preset values; do
        lower=$(tr '[:upper:]' '[:lower:]' <<<"$effect")
        uid=$(printf '%s\n' "${effects[@]}" | awk -v e="$effect" '$1 == e { print $2 }')
        lua_values() { tr ' ' '\n' <<<"$1" | sed 's/\(.*\)=\(.*\)/{\1, \2},/' | tr -d '\n'; }
        lv2_values=$(awk -v e="$effect" -v p="$preset" '$1 == e && $2 == p { $1 = $2 = ""; print }' "$work/lv2-presets")
        [ -n "$lv2_values" ] || fail "$effect $preset: no such preset in the LV2 bundle"
        echo "  {name = \"vst3-$lower-$preset\", id = \"$uid\", kind = ARDOUR.PluginType.VST3, idle = true, values = {$(lua_values "$values")}},"
        echo "  {name = \"lv2-$lower-$preset\", id = \"urn:vst-effects:$lower\", kind = ARDOUR.PluginType.LV2, idle = false, values = {$(lua_values "$(echo $lv2_values)")}},"
    done <"$work/presets"
    echo "}"
} >"$work/jobs.lua"

cat >"$work/render.lua" <<EOF
dofile("$work/jobs.lua")
AudioEngine:set_backend("None (Dummy)", "", "")
assert(load_session("$session", "session"), "cannot load the session")
print(string.format("ENGINE rate %d block %d", Session:nominal_sample_rate(), Session:get_block_size()))
local input = nil
for _, r in ARDOUR.RegionFactory.regions():iter() do
  if r:name() == "input" then input = r end
end
assert(input, "no input region")
for _, job in ipairs(jobs) do
  local track = Session:new_audio_track(1, 2, nil, 1, job.name, ARDOUR.PresentationInfo.max_order,
                                        ARDOUR.TrackMode.Normal, true):front()
  local region = ARDOUR.RegionFactory.clone_region(input, false, false)
  region:to_audioregion():set_fade_in_active(false)
  region:to_audioregion():set_fade_out_active(false)
  track:playlist():add_region(region, Temporal.timepos_t($lead), 1, false, 0, 0, false)
  if not job.idle then track:set_active(false, nil) end
  local plugin = ARDOUR.LuaAPI.new_plugin(Session, job.id, job.kind, "")
  if plugin:isnil() then
    print("MISSING " .. job.name .. " " .. job.id)
  else
    assert(track:add_processor_by_index(plugin, 0, nil, true), job.name .. ": insert refused")
    for _, v in ipairs(job.values) do
      assert(ARDOUR.LuaAPI.set_processor_param(plugin, v[1], v[2]), job.name .. ": parameter " .. v[1])
    end
    local insert = plugin:to_insert()
    track:bounce_range(0, $bounce_frames, ARDOUR.InterThreadInfo(), track:main_outs(), false, job.name)
    print(string.format("BOUNCED %s in %d out %d latency %d", job.name, insert:input_streams():n_audio(),
                        insert:output_streams():n_audio(), plugin:signal_latency()))
  end
end
Session:save_state("", false, false, false, false, false)
close_session()
EOF
run_ardour "$work/render.lua" "$work/render.log"

cat >"$work/reload.lua" <<EOF
dofile("$work/jobs.lua")
AudioEngine:set_backend("None (Dummy)", "", "")
assert(load_session("$session", "session"), "cannot load the saved session")
for _, job in ipairs(jobs) do
  local route = Session:route_by_name(job.name)
  if not route:isnil() and not route:nth_plugin(0):isnil() then
    route:to_track():bounce_range(0, $bounce_frames, ARDOUR.InterThreadInfo(), route:main_outs(), false,
                                  job.name .. "-reloaded")
    print("RELOADED " .. job.name)
  end
end
close_session()
EOF
engine=$(sed -n 's/^ENGINE //p' "$work/render.log")
[ -n "$engine" ] || fail "the session did not load: $(lua_error "$work/render.log")"
[[ $engine == "rate $rate "* ]] || fail "Ardour runs at $engine, not $rate Hz"
if grep -q '^MISSING' "$work/render.log"; then
    fail "Ardour lists no plug-in for $(sed -n 's/^MISSING //p' "$work/render.log" | head -1)"
fi
run_ardour "$work/reload.lua" "$work/reload.log"

# --- Comparison ------------------------------------------------------------
compared=0
while read -r effect preset values; do
    lower=$(tr '[:upper:]' '[:lower:]' <<<"$effect")
    params=()
    for v in $values; do params+=(--param "$v"); done
    "$build/vsthost" render "$build/plugins/$effect.so" "$work/padded.wav" "$work/vst2-$lower-$preset.wav" \
        --tail "$tail_seconds" "${params[@]}" >/dev/null
    for edition in vst3 lv2; do
        job=$edition-$lower-$preset
        grep -q "^BOUNCED $job in 1 out 2 latency 0\$" "$work/render.log" ||
            fail "$job: $(grep "^BOUNCED $job " "$work/render.log" || echo 'not bounced') (expected 1 in, 2 out, latency 0)"
        same_samples "$work/vst2-$lower-$preset.wav" "$audiofiles/$job%L.wav" "$audiofiles/$job%R.wav" "$job"
        grep -qx "RELOADED $job" "$work/reload.log" || fail "$job: no track with its insert after reloading the session"
        same_samples "$work/vst2-$lower-$preset.wav" "$audiofiles/$job-reloaded%L.wav" \
            "$audiofiles/$job-reloaded%R.wav" "$job (session reloaded)"
        compared=$((compared + 2))
    done
done <"$work/presets"

echo "$me: Ardour $engine: $compared bounces ($(wc -l <"$work/presets") presets x VST3 and LV2, before and after a session reload, $bounce_frames frames each) equal vsthost's VST 2 renders bit for bit"
echo "$me: passed in $(($(date +%s) - start)) s"
