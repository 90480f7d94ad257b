#!/usr/bin/env bash
# Checks what each built plug-in library shows a host: the Linux VST 2
# libraries define exactly one dynamic symbol, `main`, the LV2 libraries
# `lv2_descriptor` and the LADSPA libraries `ladspa_descriptor`; the Windows
# DLLs export `main` at ordinal 1 and import nothing but Windows system DLLs.
# Usage: check-exports.sh LINUX_BUILD WIN32_BUILD WIN64_BUILD
set -euo pipefail
linux=$1 win32=$2 win64=$3
status=0
fail() { echo "check-exports: $*" >&2; status=1; }

for so in "$linux"/plugins/{Murkwell,Corvane,Tessary,Pamblet}.so; do
  symbols=$(nm -D --defined-only "$so" | awk '{print $3}')
  [ "$symbols" = main ] || fail "$so defines: $symbols"
done
for effect in Murkwell Corvane Tessary Pamblet; do
  for pair in "lv2/$effect.lv2/$effect.so:lv2_descriptor" "ladspa/${effect,,}.so:ladspa_descriptor"; do
    so=$linux/${pair%%:*}
    symbols=$(nm -D --defined-only "$so" | awk '{print $3}')
    [ "$symbols" = "${pair##*:}" ] || fail "$so defines: $symbols"
  done
done

for pair in "$win32:i686" "$win64:x86_64"; do
  dir=${pair%%:*} objdump=${pair##*:}-w64-mingw32-objdump
  for dll in "$dir"/plugins/{Murkwell,Corvane,Tessary,Pamblet}.dll; do
    table=$("$objdump" -p "$dll")
    exports=$(sed -n '/\[Ordinal\/Name Pointer\] Table/,/^$/p' <<<"$table" | grep -cE '^\s*\[ *[0-9]+\]')
    grep -q 'Ordinal Base[[:space:]]*1$' <<<"$table" || fail "$dll: ordinal base is not 1"
    grep -qE '^\s*\[\s*0\] main$' <<<"$table" || fail "$dll: main is not the first export"
    [ "$exports" = 1 ] || fail "$dll exports $exports names"
    imports=$(grep 'DLL Name:' <<<"$table" | awk '{print tolower($3)}' | sort -u)
    for name in $imports; do
      case $name in kernel32.dll|msvcrt.dll|user32.dll|advapi32.dll) ;;
        *) fail "$dll imports $name" ;;
      esac
    done
  done
done
[ $status = 0 ] && echo "check-exports: every VST 2 library exports only main (ordinal 1 on Windows)," \
  "every LV2 library only lv2_descriptor, every LADSPA library only ladspa_descriptor"
exit $status
