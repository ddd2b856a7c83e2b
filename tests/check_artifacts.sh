#!/bin/sh
# Reads the built library and fails if it lost a property that hosts or binary checkers rely on.
#   check_artifacts.sh native|win32 BUILD_DIR LIBRARY [IMPORT_LIBRARY]
set -u
target=$1
build=$2
library=$3
import_library=${4:-}
failures=0
checks=0

check() {
  # check DESCRIPTION COMMAND...: passes when COMMAND succeeds
  description=$1
  shift
  checks=$((checks + 1))
  if "$@"; then
    echo "ok: $description"
  else
    echo "FAILED: $description"
    failures=$((failures + 1))
  fi
}

same() { [ "$1" = "$2" ] || { echo "  got: [$1]"; echo "  want: [$2]"; return 1; }; }

if [ "$target" = native ]; then
  lib=$library
  [ -f "$lib" ] || { echo "missing $lib"; exit 1; }
  dynamic=$(readelf -W -d "$lib")
  segments=$(readelf -W -l "$lib")
  check "only GetImdbAtlag is exported" \
    same "$(nm -D --defined-only "$lib" | awk '{print $3}' | sort | tr '\n' ' ')" "GetImdbAtlag "
  check "needs only the C library" \
    same "$(printf '%s\n' "$dynamic" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p' | tr '\n' ' ')" "libc.so.6 "
  check "full RELRO: a GNU_RELRO segment" sh -c 'printf "%s\n" "$1" | grep -q GNU_RELRO' _ "$segments"
  check "full RELRO: BIND_NOW" sh -c 'printf "%s\n" "$1" | grep -Eq "BIND_NOW|FLAGS_1.*NOW"' _ "$dynamic"
  check "non-executable stack" \
    sh -c 'printf "%s\n" "$1" | grep GNU_STACK | grep -Eq "RW +0x"' _ "$segments"
  check "no text relocations" sh -c '! printf "%s\n" "$1" | grep -q TEXTREL' _ "$dynamic"
  # The compiler records its switches in the library; the build records its definitions.
  check "built with -fstack-protector-strong" \
    sh -c 'readelf -p .GCC.command.line "$1" | grep -q -- -fstack-protector-strong' _ "$lib"
  check "built with _FORTIFY_SOURCE=2 when optimised" \
    sh -c 'grep -E "\"command\".*src/(Korvane|scan)\.cpp" "$1/compile_commands.json" | grep -v -- -O0 | grep -q -- -D_FORTIFY_SOURCE=2 &&
           ! grep -E "\"command\".*src/(Korvane|scan)\.cpp" "$1/compile_commands.json" | grep -v -- -D_FORTIFY_SOURCE=2 | grep -q -- "-O[123s]"' _ "$build"
else
  dll=$library
  [ -f "$dll" ] || { echo "missing $dll"; exit 1; }
  headers=$(i686-w64-mingw32-objdump -p "$dll")
  sections=$(i686-w64-mingw32-objdump -h "$dll")
  check "a PE32 i386 image" sh -c 'i686-w64-mingw32-objdump -f "$1" | grep -q "file format pei-i386"' _ "$dll"
  check "exactly one export, GetImdbAtlag at ordinal 1" \
    same "$(printf '%s\n' "$headers" | sed -n '/^\[Ordinal\/Name Pointer\] Table/,/^$/p' | sed 1d | sed '/^$/d' | tr -s ' \t' ' ')" \
    " [ 0] GetImdbAtlag"
  check "one export address, ordinal base 1" \
    sh -c 'printf "%s\n" "$1" | grep -q "Ordinal Base.*1" && [ "$(printf "%s\n" "$1" | grep -c "Export RVA")" = 1 ]' _ "$headers"
  check "imports only KERNEL32.dll and msvcr100.dll" \
    same "$(printf '%s\n' "$headers" | sed -n 's/.*DLL Name: //p' | tr 'A-Z' 'a-z' | sort | tr '\n' ' ')" \
    "kernel32.dll msvcr100.dll "
  for flag in DYNAMIC_BASE NX_COMPAT NO_SEH; do
    check "characteristic $flag" sh -c 'printf "%s\n" "$1" | grep -Eq "^[[:space:]]+$2$"' _ "$headers" "$flag"
  done
  check "a relocation section" sh -c 'printf "%s\n" "$1" | grep -Eq " \.reloc "' _ "$sections"
  check "no debug information" sh -c '! printf "%s\n" "$1" | grep -q "\.debug" && printf "%s\n" "$2" | grep -q "debugging information removed"' _ "$sections" "$headers"
  # objdump -h marks read-only sections READONLY; code that is not READONLY is writable.
  check "no section both writable and executable" \
    sh -c '! printf "%s\n" "$1" | grep -E "CODE" | grep -vq READONLY' _ "$sections"
  check "the MinGW import library lands beside the DLL" test -f "$import_library"
  check "a version resource naming Korvane.dll" \
    sh -c 'printf "%s\n" "$1" | grep -q "Resource Directory \[.rsrc\]" &&
           strings -el "$2" | grep -A1 -x OriginalFilename | grep -qx Korvane.dll &&
           strings -el "$2" | grep -A1 -x FileVersion | grep -Eqx "[0-9]+\.[0-9]+\.[0-9]+"' _ "$headers" "$dll"
  check "Korvane.lib for MSVC imports GetImdbAtlag" \
    sh -c 'i686-w64-mingw32-nm "$1/Korvane.lib" | grep -q " I __imp__GetImdbAtlag$"' _ "$build"
fi

# The library's own objects bring no load-time code: no DllMain, no static constructors.
objects=$(find "$build/CMakeFiles/Korvane.dir" "$build/CMakeFiles/korvane_scan.dir" -name '*.o' -o -name '*.obj' 2>/dev/null)
if [ "$target" = native ]; then tools=""; else tools="i686-w64-mingw32-"; fi
check "the library's objects exist" test -n "$objects"
check "no DllMain of the library's own" \
  sh -c '! ${1}nm $2 | grep -qi dllmain' _ "$tools" "$objects"
check "no static initialisers in the library's objects" \
  sh -c '! ${1}objdump -h $2 | grep -Eq "\.(init_array|ctors|CRT\$XC)"' _ "$tools" "$objects"

echo "$((checks - failures)) passed, $failures failed"
[ "$failures" -eq 0 ]
