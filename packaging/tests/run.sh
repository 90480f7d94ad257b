#!/usr/bin/env bash
# Checks installation and the packages of three build folders (packages
# made by scripts/package.sh):
#   - `cmake --install` into a fresh prefix lays out lib/vst, lib/vst3,
#     lib/clap, lib/lv2 (with presets.ttl), lib/ladspa, bin/vsthost, its
#     manual page and share/doc/vst-effects, and the installed bundles are
#     found there; the manual page lists every subcommand of `vsthost --help`,
#     the changelog is this version's, and the copyright file gives a licence
#     with its text for the project and for each interface header built in;
#   - the .deb: name, version (the CMake project's), declared dependencies
#     and recommendation, the files under /usr, no maintainer scripts, and
#     lintian finds no error or warning; then, as root, installed with dpkg -i:
#     lv2ls (no LV2_PATH) lists the four plug-ins, lv2info their presets as
#     the build's bundles have them, analyseplugin finds the LADSPA labels in
#     /usr/lib/ladspa, the installed vsthost renders with the installed VST 2
#     library, VST3 bundle and CLAP file the samples the build's vsthost
#     renders with the build's, lv2apply with the installed bundle the VST 2
#     samples; then the package is purged again;
#   - each Windows .zip holds the four VST 2 DLLs, the VST3 bundles, the
#     CLAP files, vsthost.exe, INSTALL.txt, LICENSE.txt and licenses/, all
#     built for its architecture; the DLLs export only main (ordinal 1), the
#     VST3 modules only GetPluginFactory, InitDll and ExitDll, the CLAP files
#     only clap_entry;
#   - with ARM64_BUILD, the arm64 .deb (not installed): name, version,
#     architecture arm64, the dependencies, the amd64 package's files with the
#     VST3 modules in aarch64-linux/, every program and library in it built
#     for aarch64, no maintainer scripts, and lintian finds no error or warning.
# usage: packaging/tests/run.sh LINUX_BUILD WIN32_BUILD WIN64_BUILD [ARM64_BUILD]
set -euo pipefail

if [ $# -ne 3 ] && [ $# -ne 4 ]; then
    echo "usage: $0 LINUX_BUILD WIN32_BUILD WIN64_BUILD [ARM64_BUILD]" >&2
    exit 2
fi
linux=$(realpath "$1")
win32=$(realpath "$2")
win64=$(realpath "$3")
arm64=
[ $# -eq 4 ] && arm64=$(realpath "$4")
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$linux/CMakeCache.txt")
package=vst-effects
deb=$linux/packages/${package}_${version}_amd64.deb
effects=(Murkwell Corvane Tessary Pamblet)
deb_arm64=${arm64:+$arm64/packages/${package}_${version}_arm64.deb}
for file in "$deb" "$win32/packages/$package-$version-win32.zip" "$win64/packages/$package-$version-win64.zip" \
            ${deb_arm64:+"$deb_arm64"}; do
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
# Two texts equal; when not, what differs.
same_text() {
    [ "$1" = "$2" ] && return
    diff <(echo "$1") <(echo "$2") | sed 's/^/    /' >&2
    return 1
}

# What every Linux installation holds, relative to its prefix; the VST3
# modules' folder is the architecture's (default x86_64-linux).
expected_files() {
    local vst3_arch=${1:-x86_64-linux}
    for e in "${effects[@]}"; do
        echo "lib/vst/$e.so"
        echo "lib/vst3/$e.vst3/Contents/$vst3_arch/$e.so"
        echo "lib/clap/$e.clap"
        echo "lib/lv2/$e.lv2/$e.so"
        echo "lib/lv2/$e.lv2/$e.ttl"
        echo "lib/lv2/$e.lv2/manifest.ttl"
        echo "lib/lv2/$e.lv2/presets.ttl"
        echo "lib/ladspa/${e,,}.so"
    done
    echo bin/vsthost
    echo share/man/man1/vsthost.1.gz
    echo share/doc/vst-effects/README.md
    echo share/doc/vst-effects/copyright
    echo share/doc/vst-effects/changelog.gz
}
expected=$(expected_files | sort)
uris=$(printf 'urn:vst-effects:%s\n' murkwell corvane tessary pamblet | sort)

echo "== cmake --install"
cmake --install "$linux" --prefix "$work/prefix" >/dev/null
check "installed files" same_text "$(cd prefix && find . -type f | sed 's|^\./||' | sort)" "$expected"
check "the installed bundles are found" same_text "$(LV2_PATH=$work/prefix/lib/lv2 lv2ls | sort)" "$uris"

# The manual page is vsthost's help: every subcommand it lists is there.
subcommands=$("$linux/vsthost" --help | sed -n '/^Subcommands:/,$p' | awk 'NF > 1 {print $1}')
manual=$(zcat prefix/share/man/man1/vsthost.1.gz)
in_manual() {
    grep -q '^vsthost \\- ' <<<"$manual" || return 1
    local command
    for command in $subcommands; do
        grep -A1 -x '\.TP' <<<"$manual" | grep -qx "$command" || { echo "    $command missing" >&2; return 1; }
    done
}
check "the manual page names vsthost and its $(wc -w <<<"$subcommands") subcommands" in_manual
check "changelog.gz starts with version $version" \
    grep -q "^$package ($version) " <<<"$(zcat prefix/share/doc/vst-effects/changelog.gz | head -1)"

# The copyright file (machine-readable): which files carry which licence,
# and a stand-alone paragraph with the text of each licence named.
copyright=prefix/share/doc/vst-effects/copyright
licences_of_files() {
    awk '/^Files:/ {files = $2} /^License:/ && files != "" {print files, $2; files = ""}' "$copyright"
}
check "copyright: the project and the headers built in, with their licences" same_text "$(licences_of_files)" \
    "$(printf '%s\n' '* Expat' 'clap/* Expat' 'travesty/* ISC' 'lv2/* ISC' 'ladspa.h LGPL-2.1+')"
licence_texts() {
    local name
    for name in $(licences_of_files | awk '{print $2}' | sort -u); do
        # A paragraph of its own, License: and then the text.
        awk -v name="$name" 'prev == "" && $0 == "License: " name {getline; print; exit} {prev = $0}' \
            "$copyright" | grep -q '^ [^ ]' ||
            { echo "    no text for $name" >&2; return 1; }
    done
}
check "copyright: every licence named has its text" licence_texts
check "copyright: machine-readable format 1.0" \
    grep -qx 'Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' "$copyright"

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
check "files under /usr" same_text \
    "$(dpkg-deb -c "$deb" | awk '$1 !~ /^d/ {print $6}' | sed 's|^\./usr/||' | sort)" "$expected"
# Plug-ins are not in the linker's path: nothing to run at installation.
dpkg-deb -e "$deb" control
check "no maintainer scripts" same_text "$(ls control)" "$(printf '%s\n' control md5sums)"
lintian_out=$(lintian --pedantic "$deb" 2>&1 | grep -v '^running with root privileges' || true)
check "lintian: no error or warning" same_text "$(grep -E '^(E|W):' <<<"$lintian_out" || true)" ""

# References: the build's vsthost with the build's libraries.
"$linux/vsthost" generate demo input.wav >/dev/null
params=(--param 0=0.9 --param 1=0.3 --param 2=0.25 --param 3=0.01 --param 4=0.3 --param 5=0.5
        --param 6=0.004 --param 7=0.4 --param 8=0.75 --param 9=0.55)
declare -A build_plugin=([vst]=$linux/plugins/Murkwell.so [vst3]=$linux/vst3/Murkwell.vst3
                         [clap]=$linux/clap/Murkwell.clap)
declare -A installed_plugin=([vst]=/usr/lib/vst/Murkwell.so [vst3]=/usr/lib/vst3/Murkwell.vst3
                             [clap]=/usr/lib/clap/Murkwell.clap)
for format in vst vst3 clap; do
    "$linux/vsthost" render "${build_plugin[$format]}" input.wav "build-$format.wav" "${params[@]}" --tail 0 >/dev/null
done
# Same samples: the audio data at the end of both files (the headers hold a time stamp).
same_data() {
    [ -f "$1" ] && [ -f "$2" ] || return 1
    local bytes=$(($(soxi -V1 -s "$1") * 8))
    [ "$(soxi -V1 -s "$1")" = "$(soxi -V1 -s "$2")" ] && cmp -s <(tail -c "$bytes" "$1") <(tail -c "$bytes" "$2")
}
presets_of() {  # LV2_PATH (empty: the default path) URI; lv2info lists them in no fixed order
    if [ -n "$1" ]; then LV2_PATH=$1 lv2info "$2"; else env -u LV2_PATH lv2info "$2"; fi | sed -n '/Presets:/,/^$/p' | sort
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
        same_text "$(env -u LV2_PATH lv2ls | grep '^urn:vst-effects:' | sort)" "$uris"
    for uri in $uris; do
        check "lv2info lists the presets of $uri as in the build" \
            same_text "$(presets_of "" "$uri")" "$(presets_of "$linux/lv2" "$uri")"
    done
    for e in "${effects[@]}"; do
        check "analyseplugin finds ${e,,} in /usr/lib/ladspa" \
            grep -q "Plugin Label: \"${e,,}\"" <<<"$(LADSPA_PATH=/usr/lib/ladspa analyseplugin "${e,,}" 2>&1)"
    done
    for format in vst vst3 clap; do
        /usr/bin/vsthost render "${installed_plugin[$format]}" input.wav "installed-$format.wav" \
            "${params[@]}" --tail 0 >/dev/null || true
        check "the installed vsthost renders with ${installed_plugin[$format]} as the build does" \
            same_data "build-$format.wav" "installed-$format.wav"
    done
    # The same setting in the ports' units (%, ms, Hz), which mean those
    # parameter values bit for bit.
    env -u LV2_PATH lv2apply -i input.wav -o installed-lv2.wav -c mix 90 -c lp_freq 0.3 -c lp_res 1 \
        -c e_attack 10 -c e_release 300 -c e_amount 0.5 -c lfo_speed 0.2 -c lfo_depth 0.2 \
        -c delay_time 375 -c feedback 55 urn:vst-effects:murkwell
    check "the installed LV2 bundle renders the VST 2 samples" same_data build-vst.wav installed-lv2.wav
    dpkg --purge "$package" >/dev/null
    installed_here=0
    check "purged: nothing left" [ -z "$(ls -d /usr/lib/vst/Murkwell.so /usr/lib/vst3/Murkwell.vst3 \
        /usr/lib/clap/Murkwell.clap /usr/lib/lv2/Murkwell.lv2 /usr/lib/ladspa/murkwell.so /usr/bin/vsthost \
        /usr/share/man/man1/vsthost.1.gz /usr/share/doc/vst-effects 2>/dev/null)" ]
fi

# The names a PE file exports, sorted, on one line (as scripts/check-exports.sh).
exported_names() {
    sed -n '/\[Ordinal\/Name Pointer\] Table/,/^$/p' <<<"$1" | grep -E '^\s*\[ *[0-9]+\]' | awk '{print $NF}' |
        sort | xargs
}
for pair in "$win32:win32:x86-win:i686:pei-i386" "$win64:win64:x86_64-win:x86_64:pei-x86-64"; do
    IFS=: read -r dir system arch tool format <<<"$pair"
    zip=$dir/packages/$package-$version-$system.zip
    echo "== $(basename "$zip") ($(stat -c %s "$zip") bytes)"
    top=$package-$version-$system
    wanted=$(
        for e in "${effects[@]}"; do
            echo "$top/$e.dll"
            echo "$top/VST3/$e.vst3/Contents/$arch/$e.vst3"
            echo "$top/CLAP/$e.clap"
        done
        printf "$top/%s\n" vsthost.exe INSTALL.txt LICENSE.txt licenses/CLAP.txt licenses/travesty.txt \
            licenses/mingw-w64-runtime.txt
    )
    check "$(basename "$zip"): the files" same_text "$(unzip -Z1 "$zip" | grep -v '/$' | sort)" "$(sort <<<"$wanted")"
    unzip -q -o "$zip" -d "$system"
    objdump=$tool-w64-mingw32-objdump
    for e in "${effects[@]}"; do
        for entry in "$e.dll:main" "VST3/$e.vst3/Contents/$arch/$e.vst3:ExitDll GetPluginFactory InitDll" \
                     "CLAP/$e.clap:clap_entry"; do
            file=$system/$top/${entry%%:*}
            [ -f "$file" ] || continue
            table=$("$objdump" -p "$file")
            check "$system ${entry%%:*}: $format, exports ${entry##*:}" eval \
                'grep -q "file format $format" <<<"$table" && [ "$(exported_names "$table")" = "${entry##*:}" ]'
        done
        check "$system $e.dll: main at ordinal 1" grep -q 'Ordinal Base[[:space:]]*1$' <<<"$("$objdump" -p "$system/$top/$e.dll")"
    done
    check "$system vsthost.exe: $format" grep -q "file format $format" <<<"$("$objdump" -f "$system/$top/vsthost.exe")"
done

if [ -n "$arm64" ]; then
    echo "== $(basename "$deb_arm64") ($(stat -c %s "$deb_arm64") bytes)"
    field_arm64() { dpkg-deb -f "$deb_arm64" "$1"; }
    check "arm64: package name" [ "$(field_arm64 Package)" = "$package" ]
    check "arm64: version $version" [ "$(field_arm64 Version)" = "$version" ]
    check "arm64: architecture" [ "$(field_arm64 Architecture)" = arm64 ]
    echo "   Depends: $(field_arm64 Depends)"
    for lib in libsndfile1 libfftw3-double3 libc6 libstdc++6; do
        check "arm64: depends on $lib" grep -qxF "$lib" <<<"$(field_arm64 Depends | tr ',' '\n' | awk '{print $1}')"
    done
    check "arm64: recommends gnuplot" grep -q gnuplot <<<"$(field_arm64 Recommends)"
    check "arm64: files under /usr" same_text \
        "$(dpkg-deb -c "$deb_arm64" | awk '$1 !~ /^d/ {print $6}' | sed 's|^\./usr/||' | sort)" \
        "$(expected_files aarch64-linux | sort)"
    mkdir arm64-root
    dpkg-deb -x "$deb_arm64" arm64-root
    # Every ELF file: aarch64 (the programs and all plug-in libraries).
    elf_not_aarch64() {
        local file bad=0 count=0
        while IFS= read -r -d '' file; do
            file -b "$file" | grep -q '^ELF' || continue
            count=$((count + 1))
            file -b "$file" | grep -q 'ARM aarch64' || { echo "    $file: $(file -b "$file")" >&2; bad=1; }
        done < <(find arm64-root -type f -print0)
        [ "$count" -eq 21 ] || { echo "    $count ELF files, not 21" >&2; bad=1; }
        return "$bad"
    }
    check "arm64: the 21 programs and libraries are aarch64" elf_not_aarch64
    dpkg-deb -e "$deb_arm64" control-arm64
    check "arm64: no maintainer scripts" same_text "$(ls control-arm64)" "$(printf '%s\n' control md5sums)"
    lintian_out=$(lintian --pedantic "$deb_arm64" 2>&1 | grep -v '^running with root privileges' || true)
    check "arm64: lintian: no error or warning" same_text "$(grep -E '^(E|W):' <<<"$lintian_out" || true)" ""
fi

echo "package-check: $((checks - failures)) passed, $failures failed"
[ "$failures" -eq 0 ]
