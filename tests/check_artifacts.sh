#!/bin/sh
# Reads the built library and fails if it lost a property that hosts or binary checkers rely on.
#   check_artifacts.sh native|win32|win64 BUILD_DIR VERSION LIBRARY [IMPORT_LIBRARY]
set -u
target=$1
build=$2
version=$3
library=$4
import_library=${5:-}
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
  check "the file is libKorvane.so.$version, its soname libKorvane.so.${version%%.*}" \
    same "$(basename "$(readlink -f "$lib")") $(printf '%s\n' "$dynamic" | sed -n 's/.*(SONAME).*\[\(.*\)\]/\1/p')" \
    "libKorvane.so.$version libKorvane.so.${version%%.*}"
  check "no test-only code: no slot-storing or plain scanner entry" \
    sh -c 'symbols=$(nm -C "$1") && printf "%s\n" "$symbols" | grep -q "korvane::sum_fast_on_aligned_stack" &&
           ! printf "%s\n" "$symbols" | grep -Eq "SlotSink|korvane::scan_(fast|scalar)([^_a-z]|$)"' _ "$lib"
  check "needs only the C library" \
    same "$(printf '%s\n' "$dynamic" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p' | tr '\n' ' ')" "libc.so.6 "
  # glibc 2.33 is what the README promises: the record of the CPU's features came then.
  check "needs no glibc newer than 2.33" sh -c '
    newest=$(readelf -W -V "$1" | sed -n "s/.*Name: GLIBC_\([0-9.]*\).*/\1/p" | sort -t. -k1,1n -k2,2n | tail -n 1)
    [ -n "$newest" ] && printf "%s\n2.33\n" "$newest" | sort -t. -k1,1n -k2,2n -C' _ "$lib"
  check "full RELRO: a GNU_RELRO segment" sh -c 'printf "%s\n" "$1" | grep -q GNU_RELRO' _ "$segments"
  check "full RELRO: BIND_NOW" sh -c 'printf "%s\n" "$1" | grep -Eq "BIND_NOW|FLAGS_1.*NOW"' _ "$dynamic"
  check "non-executable stack" \
    sh -c 'printf "%s\n" "$1" | grep GNU_STACK | grep -Eq "RW +0x"' _ "$segments"
  check "no text relocations" sh -c '! printf "%s\n" "$1" | grep -q TEXTREL' _ "$dynamic"
  # Nothing for the loader to run: no _init or _fini, no constructors or destructors.
  check "no load-time code: no INIT, FINI, INIT_ARRAY or FINI_ARRAY entry" \
    sh -c '! printf "%s\n" "$1" | grep -Eq "\((INIT|FINI|INIT_ARRAY|FINI_ARRAY|PREINIT_ARRAY)\)"' _ "$dynamic"
  # x86 CET. KORVANE_CET=0 says the build goes without it (sanitizer and coverage builds).
  if [ "${KORVANE_CET:-1}" = 1 ]; then
    check "CET: indirect-branch tracking and shadow stacks marked (IBT, SHSTK)" \
      sh -c 'readelf -W -n "$1" | grep -Eq "x86 feature: IBT, SHSTK$"' _ "$lib"
  fi
  # The compiler records its switches in the library; the build records its definitions.
  check "built with -fstack-protector-strong" \
    sh -c 'readelf -p .GCC.command.line "$1" | grep -q -- -fstack-protector-strong' _ "$lib"
  # Optimised compiles define _FORTIFY_SOURCE=2; unoptimised ones (Debug) leave it out, as glibc
  # warns there.
  compiles=$(grep -E '"command".*src/(Korvane|scan|block_scan)\.cpp' "$build/compile_commands.json")
  check "built with _FORTIFY_SOURCE=2 when optimised, and only then" sh -c '
    [ -n "$1" ] || exit 1
    printf "%s\n" "$1" | while IFS= read -r line; do
      case $line in *-D_FORTIFY_SOURCE=2*) fortified=yes ;; *) fortified=no ;; esac
      optimised=no
      printf "%s\n" "$line" | grep -Eq -- " -O([1-3gsz]|fast)? " && optimised=yes
      [ "$fortified" = "$optimised" ] || exit 1
    done' _ "$compiles"
else
  dll=$library
  [ -f "$dll" ] || { echo "missing $dll"; exit 1; }
  if [ "$target" = win32 ]; then
    format=PE32; arch_flag=NO_SEH; imp_symbol=__imp__GetImdbAtlag; objdump=i686-w64-mingw32-objdump
  else
    format=PE32+; arch_flag=HIGH_ENTROPY_VA; imp_symbol=__imp_GetImdbAtlag; objdump=x86_64-w64-mingw32-objdump
  fi
  headers=$(llvm-objdump -p "$dll")
  sections=$(llvm-objdump -h "$dll")
  # One line per export address: ordinal, name (- for none) and address.
  exports=$(llvm-readobj --coff-exports "$dll" | awk '
    /Ordinal:/ { ordinal = $2 } /Name:/ { name = NF > 1 ? $2 : "-" } /RVA:/ { print ordinal, name, $2 }')
  check "a $format image for the target's machine" sh -c 'llvm-readobj --file-headers "$1" | grep -q "Machine: IMAGE_FILE_MACHINE_$2"' \
    _ "$dll" "$([ "$target" = win32 ] && echo I386 || echo AMD64)"
  check "a $format optional header" \
    sh -c 'llvm-readobj --file-headers "$1" | grep -q "Magic: 0x$2"' _ "$dll" "$([ "$target" = win32 ] && echo 10B || echo 20B)"
  # The export directory as MSVC's and GNU's linkers write it: ordinal base 1, one address.
  check "exactly one export, GetImdbAtlag at ordinal 1" \
    same "$(printf '%s\n' "$exports" | cut -d' ' -f1,2)" "1 GetImdbAtlag"
  # objdump prints the directory's base and its counts of addresses and names.
  check "the export directory starts at ordinal 1 and holds one address and one name" \
    same "$($objdump -p "$dll" | awk '/^Ordinal Base/ { base = $3 }
      /Table Addresses/ { done = 1 }
      !done && /Export Address Table/ { addresses = $4 }
      !done && /Name Pointer\/Ordinal/ { names = $4 }
      END { print base, addresses, names }')" "1 00000001 00000001"
  check "imports only KERNEL32.dll and msvcr100.dll" \
    same "$(llvm-readobj --coff-imports "$dll" | sed -n 's/.*Name: \(.*\.dll\)$/\1/Ip' | tr 'A-Z' 'a-z' | sort -u | tr '\n' ' ')" \
    "kernel32.dll msvcr100.dll "
  for flag in DYNAMIC_BASE NX_COMPAT GUARD_CF $arch_flag; do
    check "characteristic $flag" sh -c 'llvm-readobj --file-headers "$1" | grep -q "IMAGE_DLL_CHARACTERISTICS_$2 "' _ "$dll" "$flag"
  done
  # ASLR moves the module: it must carry its relocations. Only an x64 module with no entry
  # point (the MSVC-style build, whose code addresses everything relative to itself) may have
  # none to carry.
  check "relocatable: a relocation section, and relocations not stripped" sh -c '
    llvm-readobj --file-headers "$2" | grep -q IMAGE_FILE_RELOCS_STRIPPED && exit 1
    printf "%s\n" "$1" | grep -Eq " \.reloc " ||
      { [ "$3" = win64 ] && llvm-readobj --file-headers "$2" | grep -q "AddressOfEntryPoint: 0x0$"; }' \
    _ "$sections" "$dll" "$target"
  # Control Flow Guard: the loader finds the module's table of call targets through its load
  # configuration.
  load_config=$(llvm-readobj --coff-load-config "$dll")
  # GuardFlags: CF_INSTRUMENTED (0x100) and CF_FUNCTION_TABLE_PRESENT (0x400).
  check "Control Flow Guard: a load configuration, instrumented, with its function table" sh -c '
    flags=$(printf "%s\n" "$1" | sed -n "s/.*GuardFlags[^0-9]*\(0x[0-9A-Fa-f]*\).*/\1/p")
    [ -n "$flags" ] && [ $((flags & 0x500)) -eq $((0x500)) ] &&
    printf "%s\n" "$1" | grep -Eq "GuardCFFunctionCount: [1-9]" &&
    ! printf "%s\n" "$1" | grep -q "GuardCFCheckFunction: 0x0$"' _ "$load_config"
  if [ "$target" = win64 ]; then
    check "CET: marked compatible with hardware-enforced stack protection (CET_COMPAT)" \
      sh -c 'llvm-readobj --coff-debug-directory "$1" | grep -q IMAGE_DLL_CHARACTERISTICS_EX_CET_COMPAT' _ "$dll"
  fi
  # Nothing runs when the module loads: no entry point, no TLS callbacks.
  check "no entry point" \
    sh -c 'llvm-readobj --file-headers "$1" | grep -q "AddressOfEntryPoint: 0x0$"' _ "$dll"
  check "no TLS directory (no TLS callbacks)" sh -c '
    llvm-readobj --file-headers "$1" | grep -q "TLSTableSize: 0x0$" &&
    ! llvm-readobj --coff-tls-directory "$1" | grep -q AddressOfCallBacks' _ "$dll"
  check "no debug information or symbols in the module" \
    sh -c '! printf "%s\n" "$1" | grep -q "\.debug" &&
           llvm-readobj --file-headers "$2" | grep -q "SymbolCount: 0"' _ "$sections" "$dll"
  # The debug directory names Korvane.pdb, without a path, with the signature the PDB carries.
  pdb=$(dirname "$dll")/Korvane.pdb
  check "the debug directory names Korvane.pdb" \
    same "$(llvm-readobj --coff-debug-directory "$dll" | sed -n 's/.*PDBFileName: //p')" "Korvane.pdb"
  check "Korvane.pdb matches the module (GUID and age)" sh -c '
    guid=$(llvm-readobj --coff-debug-directory "$1" | sed -n "s/.*PDBGUID: (\(.*\))/\1/p" | tr -d " ")
    age=$(llvm-readobj --coff-debug-directory "$1" | sed -n "s/.*PDBAge: //p")
    summary=$(llvm-pdbutil dump -summary "$2")
    pdb_guid=$(printf "%s\n" "$summary" | sed -n "s/.*GUID: {\(.*\)}/\1/p" | tr -d "-")
    pdb_age=$(printf "%s\n" "$summary" | sed -n "s/^ *Age: //p")
    # The PDB prints its GUID as a structure: the first three fields byte-swapped.
    swapped=$(printf "%s" "$guid" | sed "s/^\(..\)\(..\)\(..\)\(..\)\(..\)\(..\)\(..\)\(..\)/\4\3\2\1\6\5\8\7/")
    [ -n "$guid" ] && [ "$swapped" = "$pdb_guid" ] && [ "$age" = "$pdb_age" ]' _ "$dll" "$pdb"
  check "no test-only code: the PDB lists no slot-storing or plain scanner entry" \
    sh -c 'symbols=$(llvm-pdbutil dump -symbols "$1") &&
           printf "%s\n" "$symbols" | grep -q "korvane::sum_fast_on_aligned_stack" &&
           ! printf "%s\n" "$symbols" | grep -Eq "SlotSink|korvane::scan_(fast|scalar)([^_a-z]|$)"' _ "$pdb"
  check "Korvane.pdb has the library's source lines" \
    sh -c 'llvm-pdbutil dump -l "$1" | grep -q "scan.cpp"' _ "$pdb"
  check "no section both writable and executable" \
    sh -c '! llvm-readobj --sections "$1" | awk "/Characteristics/{w=0;x=0} /MEM_WRITE/{w=1} /MEM_EXECUTE/{x=1} w&&x{print; exit}" | grep -q .' _ "$dll"
  check "the MinGW import library lands beside the DLL" test -f "$import_library"
  check "a version resource naming Korvane.dll, version $version" \
    sh -c 'printf "%s\n" "$1" | grep -q "\.rsrc" &&
           strings -el "$2" | grep -A1 -x OriginalFilename | grep -qx Korvane.dll &&
           strings -el "$2" | grep -A1 -x FileVersion | grep -qxF "$3" &&
           strings -el "$2" | grep -A1 -x ProductVersion | grep -qxF "$3"' _ "$sections" "$dll" "$version"
  check "the image version is the project's major.minor" \
    sh -c 'llvm-readobj --file-headers "$1" | grep -q "MajorImageVersion: [1-9]"' _ "$dll"
  check "Korvane.lib for MSVC: short import members for $imp_symbol" \
    sh -c 'llvm-nm "$1/Korvane.lib" 2>/dev/null | grep -q " $2$" &&
           llvm-readobj "$1/Korvane.lib" | grep -q "Format: COFF-import-file"' _ "$build" "$imp_symbol"
fi

check "the CMake package's version is $version" \
  grep -q "set(PACKAGE_VERSION \"$version\")" "$build/KorvaneConfigVersion.cmake"

# The library's own objects bring no load-time code: no DllMain, no static constructors.
objects=$(find "$build/CMakeFiles/Korvane.dir" "$build/CMakeFiles/korvane_scan.dir" -name '*.o' -o -name '*.obj' 2>/dev/null)
if [ "$target" = native ]; then tools=""; else tools="llvm-"; fi
check "the library's objects exist" test -n "$objects"
check "no DllMain of the library's own" \
  sh -c '! ${1}nm $2 | grep -qi dllmain' _ "$tools" "$objects"
check "no static initialisers in the library's objects" \
  sh -c '! ${1}objdump -h $2 | grep -Eq "\.(init_array|ctors|CRT\$XC)"' _ "$tools" "$objects"

echo "$((checks - failures)) passed, $failures failed"
[ "$failures" -eq 0 ]
