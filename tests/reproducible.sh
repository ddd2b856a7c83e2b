#!/bin/sh
# Builds the library twice from copies of the source tree in folders of different names and
# depths, into build folders of different names, and fails unless the shipped files and the
# release archive made from each build (with its SHA256SUMS) come out byte for byte the same:
# no time stamps, no build paths, no order or owner of the machine's.
#   reproducible.sh native|win32|win64 SOURCE_DIR WORK_DIR VERSION PACKAGE_VERSION
#                   [TOOLCHAIN_FILE_NAME]
set -eu
target=$1
source=$2
work=$3
version=$4
package_version=$5
toolchain=${6:-}
rm -rf "$work"

build_copy() {
  # build_copy SOURCE_COPY BUILD_DIR: builds what ships, and packages it into BUILD_DIR/release
  mkdir -p "$1"
  tar -C "$source" --exclude=./build --exclude=./.git -cf - . | tar -C "$1" -xf -
  options="-DCMAKE_BUILD_TYPE=Release -DKORVANE_BUILD_TESTS=OFF -DKORVANE_BUILD_BENCH=OFF"
  [ -n "$toolchain" ] && options="$options -DCMAKE_TOOLCHAIN_FILE=$1/cmake/$toolchain"
  { cmake -S "$1" -B "$2" $options && cmake --build "$2" &&
    python3 "$1/cmake/package.py" "$2/release" "$2"; } > "$2.log" 2>&1 || { cat "$2.log"; exit 1; }
}
build_copy "$work/a/korvane" "$work/a/build"
build_copy "$work/second/copy/of/the/tree" "$work/second/out-of-tree-build"

if [ "$target" = native ]; then
  files="libKorvane.so.$version release/Korvane-$package_version-linux-x86_64.tar.gz"
else
  files="Korvane.dll Korvane.lib Korvane.pdb korvane_host.exe release/Korvane-$package_version-$target.zip"
fi
files="$files release/SHA256SUMS"
status=0
for file in $files; do
  if [ ! -f "$work/a/build/$file" ]; then
    echo "MISSING: $file"
    status=1
  elif cmp -s "$work/a/build/$file" "$work/second/out-of-tree-build/$file"; then
    echo "same bytes: $file ($(wc -c < "$work/a/build/$file") bytes)"
  else
    echo "DIFFERENT: $file"
    cmp "$work/a/build/$file" "$work/second/out-of-tree-build/$file" | head -n 3 || true
    status=1
  fi
done
exit $status
