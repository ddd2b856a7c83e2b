#!/bin/sh
# Builds the library twice from copies of the source tree in folders of different names and
# depths, into build folders of different names, and fails unless the shipped files come out
# byte for byte the same: no time stamps, no build paths.
#   reproducible.sh native|win32|win64 SOURCE_DIR WORK_DIR [TOOLCHAIN_FILE_NAME]
set -eu
target=$1
source=$2
work=$3
toolchain=${4:-}
rm -rf "$work"

build_copy() {
  # build_copy SOURCE_COPY BUILD_DIR
  mkdir -p "$1"
  tar -C "$source" --exclude=./build --exclude=./.git -cf - . | tar -C "$1" -xf -
  options="-DCMAKE_BUILD_TYPE=Release -DKORVANE_BUILD_TESTS=OFF -DKORVANE_BUILD_EXAMPLES=OFF -DKORVANE_BUILD_BENCH=OFF"
  [ -n "$toolchain" ] && options="$options -DCMAKE_TOOLCHAIN_FILE=$1/cmake/$toolchain"
  cmake -S "$1" -B "$2" $options > "$2.log" 2>&1 && cmake --build "$2" >> "$2.log" 2>&1 ||
    { cat "$2.log"; exit 1; }
}
build_copy "$work/a/korvane" "$work/a/build"
build_copy "$work/second/copy/of/the/tree" "$work/second/out-of-tree-build"

if [ "$target" = native ]; then
  files="libKorvane.so.1.0.0"
else
  files="Korvane.dll Korvane.lib Korvane.pdb"
fi
status=0
for file in $files; do
  if cmp -s "$work/a/build/$file" "$work/second/out-of-tree-build/$file"; then
    echo "same bytes: $file ($(wc -c < "$work/a/build/$file") bytes)"
  else
    echo "DIFFERENT: $file"
    cmp "$work/a/build/$file" "$work/second/out-of-tree-build/$file" | head -n 3 || true
    status=1
  fi
done
exit $status
