#!/usr/bin/env bash
# Checks installation and the packages of three build folders (packages
# made by scripts/package.sh):
#   - `cmake --install` into a fresh prefix lays out lib/vst, lib/lv2,
#     lib/ladspa, bin/vsthost and share/doc/vst-effects, and the installed
#     bundles are found there;
#   - the .deb: name, version (the CMake project's), declared dependencies
#     and recommendation, the files under /usr; then, as root, installed
#     with dpkg -i: lv2ls (no LV2_PATH) lists the four plug-ins, analyseplugin
#     finds the LADSPA labels in /usr/lib/ladspa, the installed vsthost
#     renders with /usr/lib/vst/Murkwell.so as the build does, lv2apply with
#     the installed bundle the same; then the package is purged again;
#   - each Windows .zip holds the four DLLs, vsthost.exe and INSTALL.txt.
# usage: packaging/tests/run.sh LINUX_BUILD WIN32_BUILD WIN64_BUILD
set -euo pipefail

if [ $# -ne 3 ]; then
    echo "usage: $0 LINUX_BUILD WIN32_BUILD WIN64_BUILD" >&2
    exit 2
fi
linux=$(realpath "$1")
win32=$(realpath "$2")
win64=$(realpath "$3")
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$linux/CMakeCache.txt")
package=vst-effects
deb=$linux/packages/${package}_${version}_amd64.deb
effects=(Murkwell Corvane Tessary Pamblet)
for file in "$deb" "$win32/packages/$package-$version-win32.zip" "$win64/packages/$package-$version-win64.zip"; do
    [ -f "$file" ] || { echo "package-check: missing $file (run scripts/package.sh)" >&2; exit 2; }
done

work=$(mktemp -d "${TMPDIR:-/tmp}/package-check.XXXXXX")
installed_here=0
cleanup() {
    if [ "$installed_here" = 1 ]; then
        dpkg --purge "$package" >/dev/null || echo "package-check: could not purge $package" >&2
    fi
    rm -rf "$work"
}
trap cleanup EXIT
cd "$work"
checks=0 failures=0
check() {  # description command...
    local what=$1
    shift
    checks=$((checks + 1))
    if "$@"; then echo "ok: $what"; else echo "FAIL: $what" >&2; failures=$((failures + 1)); fi
}

# What every Linux installation holds, relative to its prefix.
expected_files() {
    for e in "${effects[@]}"; do
        echo "lib/vst/$e.so"
        echo "lib/lv2/$e.lv2/$e.so"
        echo "lib/lv2/$e.lv2/$e.ttl"
        echo "lib/lv2/$e.lv2/manifest.ttl"
        echo "lib/ladspa/${e,,}.so"
    done
    echo bin/vsthost
    echo share/doc/vst-effects/README.md
}
expected=$(expected_files | sort)
uris=$(printf 'urn:vst-effects:%s\n' murkwell corvane tessary pamblet | sort)

echo "== cmake --install"
cmake --install "$linux" --prefix "$work/prefix" >/dev/null
check "installed files" [ "$(cd prefix && find . -type f | sed 's|^\./||' | sort)" = "$expected" ]
check "the installed bundles are found" [ "$(LV2_PATH=$work/prefix/lib/lv2 lv2ls | sort)" = "$uris" ]

echo "== $(basename "$deb") ($(stat -c %s "$deb") bytes)"
field() { dpkg-deb -f "$deb" "$1"; }
check "package name" [ "$(field Package)" = "$package" ]
check "version $version" [ "$(field Version)" = "$version" ]
check "architecture" [ "$(field Architecture)" = amd64 ]
depends=$(field Depends)
depends_on() { tr ',' '\n' <<<"$depends" | awk '{print $1}' | grep -qxF "$1"; }
for lib in libsndfile1 libfftw3-double3 libc6 libstdc++6; do
    check "depends on $lib" depends_on "$lib"
done
check "recommends gnuplot" grep -q gnuplot <<<"$(field Recommends)"
check "files under /usr" [ "$(dpkg-deb -c "$deb" | awk '$1 !~ /^d/ {print $6}' | sed 's|^\./usr/||' | sort)" = "$expected" ]

# Render references: the build's vsthost and libraries.
"$linux/vsthost" generate demo input.wav >/dev/null
params=(--param 0=0.9 --param 1=0.3 --param 2=0.25 --param 3=0.01 --param 4=0.3 --param 5=0.5
        --param 6=0.004 --param 7=0.4 --param 8=0.75 --param 9=0.55)
"$linux/vsthost" render "$linux/plugins/Murkwell.so" input.wav build.wav "${params[@]}" --tail 0 >/dev/null
# Same samples: the audio data at the end of both files (the headers hold a time stamp).
same_data() {
    local bytes=$(($(soxi -V1 -s "$1") * 8))
    [ "$(soxi -V1 -s "$1")" = "$(soxi -V1 -s "$2")" ] && cmp -s <(tail -c "$bytes" "$1") <(tail -c "$bytes" "$2")
}

if [ "$(id -u)" != 0 ]; then
    echo "package-check: not root, the package is not installed (skipped)"
elif dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
    echo "package-check: $package is installed already; left as it is (install test skipped)"
else
    echo "== dpkg -i"
    dpkg -i "$deb" >/dev/null
    installed_here=1
    check "lv2ls without LV2_PATH lists the four" \
        [ "$(env -u LV2_PATH lv2ls | grep '^urn:vst-effects:' | sort)" = "$uris" ]
    for e in "${effects[@]}"; do
        check "analyseplugin finds ${e,,} in /usr/lib/ladspa" \
            grep -q "Plugin Label: \"${e,,}\"" <<<"$(LADSPA_PATH=/usr/lib/ladspa analyseplugin "${e,,}" 2>&1)"
    done
    /usr/bin/vsthost render /usr/lib/vst/Murkwell.so input.wav installed.wav "${params[@]}" --tail 0 >/dev/null
    check "the installed vsthost renders with /usr/lib/vst/Murkwell.so as the build does" \
        same_data build.wav installed.wav
    env -u LV2_PATH lv2apply -i input.wav -o installed-lv2.wav -c mix 0.9 -c lp_freq 0.3 -c lp_res 0.25 \
        -c e_attack 0.01 -c e_release 0.3 -c e_amount 0.5 -c lfo_speed 0.004 -c lfo_depth 0.4 \
        -c delay_time 0.75 -c feedback 0.55 urn:vst-effects:murkwell
    check "the installed LV2 bundle renders the same" same_data build.wav installed-lv2.wav
    dpkg --purge "$package" >/dev/null
    installed_here=0
    check "purged: nothing left" [ -z "$(ls /usr/lib/vst/Murkwell.so /usr/lib/lv2/Murkwell.lv2 /usr/lib/ladspa/murkwell.so /usr/bin/vsthost /usr/share/doc/vst-effects 2>/dev/null)" ]
fi

for pair in "$win32:win32" "$win64:win64"; do
    zip=${pair%%:*}/packages/$package-$version-${pair##*:}.zip
    echo "== $(basename "$zip") ($(stat -c %s "$zip") bytes)"
    top=$package-$version-${pair##*:}
    listed=$(unzip -Z1 "$zip" | grep -v '/$' | sort)
    wanted=$(printf "$top/%s\n" Murkwell.dll Corvane.dll Tessary.dll Pamblet.dll vsthost.exe INSTALL.txt | sort)
    check "$(basename "$zip") holds the DLLs, vsthost.exe and INSTALL.txt" [ "$listed" = "$wanted" ]
    unzip -q -o "$zip" -d "${pair##*:}"
    objdump=$([ "${pair##*:}" = win32 ] && echo i686 || echo x86_64)-w64-mingw32-objdump
    for e in "${effects[@]}"; do
        check "$e.dll exports main" grep -qE '^\s*\[\s*0\] main$' <<<"$("$objdump" -p "${pair##*:}/$top/$e.dll")"
    done
done

echo "package-check: $((checks - failures)) passed, $failures failed"
[ "$failures" -eq 0 ]
