#!/usr/bin/env bash
# Checks what each built plug-in library shows a host: the Linux VST 2
# libraries define exactly one dynamic symbol, `main`, the LV2 libraries
# `lv2_descriptor`, the LADSPA libraries `ladspa_descriptor`, the VST3
# modules `GetPluginFactory`, `ModuleEntry` and `ModuleExit`, the CLAP
# libraries `clap_entry`; the Windows VST 2 DLLs export `main` at ordinal 1,
# the VST3 modules `GetPluginFactory`, `InitDll` and `ExitDll`, the CLAP DLLs
# `clap_entry`, and all of them import nothing but Windows system DLLs.
# The same holds for the Linux aarch64 build, whose files must also all be
# aarch64 ones.
# Usage: check-exports.sh LINUX_BUILD WIN32_BUILD WIN64_BUILD [ARM64_BUILD]
set -euo pipefail
linux=$1 win32=$2 win64=$3 arm64=${4:-}
status=0
fail() { echo "check-exports: $*" >&2; status=1; }

# check_linux BUILD VST3_FOLDER MACHINE: MACHINE as `file` names it.
check_linux() {
  local dir=$1 vst3_arch=$2 machine=$3 so symbols effect pair
  for so in "$dir"/plugins/{Murkwell,Corvane,Tessary,Pamblet}.so; do
    symbols=$(nm -D --defined-only "$so" | awk '{print $3}')
    [ "$symbols" = main ] || fail "$so defines: $symbols"
    file -b "$so" | grep -q "$machine" || fail "$so is not $machine"
  done
  for effect in Murkwell Corvane Tessary Pamblet; do
    for pair in "lv2/$effect.lv2/$effect.so:lv2_descriptor" "ladspa/${effect,,}.so:ladspa_descriptor" \
                "vst3/$effect.vst3/Contents/$vst3_arch/$effect.so:GetPluginFactory ModuleEntry ModuleExit" \
                "clap/$effect.clap:clap_entry"; do
      so=$dir/${pair%%:*}
      [ -f "$so" ] || { fail "$so is missing"; continue; }
      symbols=$(nm -D --defined-only "$so" | awk '{print $3}' | sort | xargs)
      [ "$symbols" = "${pair##*:}" ] || fail "$so defines: $symbols"
      file -b "$so" | grep -q "$machine" || fail "$so is not $machine"
    done
  done
}
check_linux "$linux" x86_64-linux x86-64
[ -n "$arm64" ] && check_linux "$arm64" aarch64-linux "ARM aarch64"

# Only Windows system DLLs: the mingw runtime is linked in.
check_imports() {
  local file=$1 table=$2 name
  for name in $(grep 'DLL Name:' <<<"$table" | awk '{print tolower($3)}' | sort -u); do
    case $name in kernel32.dll|msvcrt.dll|user32.dll|advapi32.dll) ;;
      *) fail "$file imports $name" ;;
    esac
  done
}
# The names a DLL exports, sorted, on one line.
exported_names() {
  sed -n '/\[Ordinal\/Name Pointer\] Table/,/^$/p' <<<"$1" | grep -E '^\s*\[ *[0-9]+\]' | awk '{print $NF}' | sort | xargs
}

for pair in "$win32:i686" "$win64:x86_64"; do
  dir=${pair%%:*} objdump=${pair##*:}-w64-mingw32-objdump
  for dll in "$dir"/plugins/{Murkwell,Corvane,Tessary,Pamblet}.dll; do
    table=$("$objdump" -p "$dll")
    exports=$(sed -n '/\[Ordinal\/Name Pointer\] Table/,/^$/p' <<<"$table" | grep -cE '^\s*\[ *[0-9]+\]')
    grep -q 'Ordinal Base[[:space:]]*1$' <<<"$table" || fail "$dll: ordinal base is not 1"
    grep -qE '^\s*\[\s*0\] main$' <<<"$table" || fail "$dll: main is not the first export"
    [ "$exports" = 1 ] || fail "$dll exports $exports names"
    check_imports "$dll" "$table"
  done
  arch=x86_64-win
  [ "$dir" = "$win32" ] && arch=x86-win
  for effect in Murkwell Corvane Tessary Pamblet; do
    for pair in "vst3/$effect.vst3/Contents/$arch/$effect.vst3:ExitDll GetPluginFactory InitDll" \
                "clap/$effect.clap:clap_entry"; do
      file=$dir/${pair%%:*}
      [ -f "$file" ] || { fail "$file is missing"; continue; }
      table=$("$objdump" -p "$file")
      names=$(exported_names "$table")
      [ "$names" = "${pair##*:}" ] || fail "$file exports: $names"
      check_imports "$file" "$table"
    done
  done
done
[ $status = 0 ] && echo "check-exports: every VST 2 library${arm64:+ (x86-64 and aarch64 Linux, Windows)} exports only main (ordinal 1 on Windows)," \
  "every LV2 library only lv2_descriptor, every LADSPA library only ladspa_descriptor," \
  "every VST3 module only GetPluginFactory and its module entry and exit, every CLAP library only clap_entry"
exit $status
