#!/bin/sh
# Installs the build into a temporary prefix, then builds and runs the consumer against it:
# through find_package, and natively through pkg-config too.
#   run.sh native|win32 BUILD_DIR SOURCE_DIR [TOOLCHAIN_FILE WINE_RUN]
set -eu
target=$1
build=$2
source=$3
work=$build/consumer
prefix=$work/prefix
rm -rf "$work"
cmake --install "$build" --prefix "$prefix" > /dev/null

if [ "$target" = native ]; then
  cmake -S "$source/tests/consumer" -B "$work/cmake" -DCMAKE_PREFIX_PATH="$prefix" > /dev/null
  cmake --build "$work/cmake" > /dev/null
  echo "find_package consumer: $("$work/cmake/korvane_consumer")"

  flags=$(PKG_CONFIG_PATH="$prefix/lib/pkgconfig" pkg-config --cflags --libs korvane)
  cc "$source/tests/consumer/consumer.c" $flags -Wl,-rpath,"$prefix/lib" -o "$work/pkg_consumer"
  echo "pkg-config consumer: $("$work/pkg_consumer")"
else
  toolchain=$4
  wine_run=$5
  cmake -S "$source/tests/consumer" -B "$work/cmake" -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
    -DKorvane_DIR="$prefix/lib/cmake/Korvane" > /dev/null
  cmake --build "$work/cmake" > /dev/null
  cp "$prefix/bin/Korvane.dll" "$work/cmake/"
  echo "find_package consumer (Wine): $("$wine_run" "$work/cmake/korvane_consumer.exe" | tr -d '\r')"
fi
