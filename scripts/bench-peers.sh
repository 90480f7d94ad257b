#!/usr/bin/env bash
# Measures the four effects at the three comparison settings and two peers
# from Debian's plug-in packages at their defaults, all in one run with
# `vsthost bench` (processReplacing, blocks of 512, white noise), interleaved
# over several rounds, and prints each one's median cost per frame and its
# ratio to LSP's slap-delay-mono. Not part of the tests: timings depend on
# the machine and on what else it is doing.
# Usage: scripts/bench-peers.sh [BUILD_DIR] [ROUNDS] [EARLIER_PLUGINS_DIR]
# (as root, to install the peers). With a folder of earlier builds of the
# four libraries, their settings are measured in the same run as well.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
rounds=${2:-5}
earlier=${3:-}
host=$build/vsthost
plugins=$build/plugins

peers=(lsp-plugins-vst dpf-plugins-vst)
for p in "${peers[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "$p" >/dev/null
  fi
done
slap=/usr/lib/vst/lsp-plugins/slap-delay-mono.so
pingpong=/usr/lib/vst/PingPongPan-vst.so

# name|library|parameters
half() { local n=$1 args=""; for ((i = 0; i < n; i++)); do args+=" --param $i=0.5"; done; echo "$args"; }
cases=(
  "slap-delay-mono (LSP), defaults|$slap|"
  "PingPongPan (DPF), defaults|$pingpong|"
  "Murkwell (a) fresh|$plugins/Murkwell.so|"
  "Murkwell (b) all 0.5|$plugins/Murkwell.so|$(half 10)"
  "Murkwell (c) LFO 1/1, env 0.01/0.3, Mix 1|$plugins/Murkwell.so|$(half 10) --param 0=1 --param 3=0.01 --param 4=0.3 --param 6=1 --param 7=1"
  "Corvane (a) fresh|$plugins/Corvane.so|"
  "Corvane (b) all 0.5|$plugins/Corvane.so|$(half 8)"
  "Corvane (c) LFO 1/1, Mix 1|$plugins/Corvane.so|$(half 8) --param 0=1 --param 6=1 --param 7=1"
  "Tessary (a) fresh|$plugins/Tessary.so|"
  "Tessary (b) all 0.5|$plugins/Tessary.so|$(half 6)"
  "Tessary (c) LFO 1/1, Mix 1|$plugins/Tessary.so|$(half 6) --param 0=1 --param 4=1 --param 5=1"
  "Pamblet (a) fresh|$plugins/Pamblet.so|"
  "Pamblet (b) all 0.5|$plugins/Pamblet.so|$(half 5)"
  "Pamblet (c) LFO 1/1, Mix 1|$plugins/Pamblet.so|$(half 5) --param 0=1 --param 3=1 --param 4=1"
)

if [ -n "$earlier" ]; then
  for c in "${cases[@]:2}"; do
    IFS='|' read -r name lib params <<<"$c"
    cases+=("$name, earlier|$earlier/$(basename "$lib")|$params")
  done
fi

results=$(mktemp)
trap 'rm -f "$results"' EXIT
for ((r = 1; r <= rounds; r++)); do
  for k in "${!cases[@]}"; do
    IFS='|' read -r name lib params <<<"${cases[$k]}"
    # shellcheck disable=SC2086
    ns=$("$host" bench "$lib" $params --seconds 30 --passes 5 | sed -n 's/.*: \([0-9.]*\) ns per frame.*/\1/p')
    echo "$k $ns" >>"$results"
  done
done

cpu=$(sed -n 's/^model name[[:space:]]*: //p' /proc/cpuinfo | head -1)
echo "Median ns per frame of $rounds rounds, processReplacing, blocks of 512, noise; $(nproc) x $cpu"
printf '%-46s %10s %12s\n' "plug-in, setting" "ns/frame" "/ slap-delay"
slapMedian=
for k in "${!cases[@]}"; do
  IFS='|' read -r name _ _ <<<"${cases[$k]}"
  median=$(awk -v k="$k" '$1 == k { print $2 }' "$results" | sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }')
  [ -z "$slapMedian" ] && slapMedian=$median
  printf '%-46s %10.1f %11.2fx\n' "$name" "$median" "$(awk -v a="$median" -v b="$slapMedian" 'BEGIN { print a / b }')"
done
