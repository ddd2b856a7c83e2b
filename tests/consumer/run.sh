#!/bin/sh
# Builds and runs the consumer project against Korvane, got the way a user would get it.
#   run.sh MODE native|win32 BUILD_DIR SOURCE_DIR CONFIG [TOOLCHAIN_FILE WINE_RUN]
# MODE is one of:
#   package       install BUILD_DIR into a temporary prefix; find_package, and pkg-config natively
#   subdirectory  add_subdirectory() on the source tree, from a parent project
#   fetchcontent  FetchContent from a local git repository holding the source tree
#   static        a static build of the source tree, installed, then find_package and pkg-config
# The parent projects configure with Google Benchmark and GoogleTest hidden, and must build none
# of Korvane's tests.
set -eu
mode=$1
target=$2
build=$3
source=$4
config=$5
toolchain=${6:-}
wine_run=${7:-}
work=$build/consumer/$mode
rm -rf "$work"
mkdir -p "$work"

cross=""
[ "$target" = win32 ] && cross="-DCMAKE_TOOLCHAIN_FILE=$toolchain"
hidden="-DCMAKE_DISABLE_FIND_PACKAGE_benchmark=ON -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON"

quiet() { "$@" > "$work/log" 2>&1 || { cat "$work/log"; exit 1; }; }

run_consumer() {
  # run_consumer PROGRAM DESCRIPTION: runs it (under Wine for win32) and prints its mean
  # (The assignment, unlike an echo, fails the script when the program fails.)
  if [ "$target" = win32 ]; then
    output=$("$wine_run" "$1.exe")
    echo "$2 (Wine): $(printf '%s' "$output" | tr -d '\r')"
  else
    output=$("$1")
    echo "$2: $output"
  fi
}

consume_package() {
  # consume_package PREFIX: a find_package consumer, and natively a pkg-config one
  prefix=$1
  quiet cmake -S "$source/tests/consumer" -B "$work/cmake" $cross -DCMAKE_BUILD_TYPE=Release \
    -DKorvane_DIR="$prefix/lib/cmake/Korvane"
  quiet cmake --build "$work/cmake"
  [ "$target" = win32 ] && [ -f "$prefix/bin/Korvane.dll" ] && cp "$prefix/bin/Korvane.dll" "$work/cmake/"
  run_consumer "$work/cmake/korvane_consumer" "find_package consumer"
  if [ "$target" = native ]; then
    flags=$(PKG_CONFIG_PATH="$prefix/lib/pkgconfig" pkg-config --cflags --libs korvane)
    cc "$source/tests/consumer/consumer.c" $flags -Wl,-rpath,"$prefix/lib" -o "$work/pkg_consumer"
    run_consumer "$work/pkg_consumer" "pkg-config consumer ($flags)"
  fi
}

expect_no_korvane_tests() {
  # The parent's build holds none of Korvane's test programs and no CPack configuration.
  found=$(find "$work/cmake" -path '*/_deps/*-src' -prune -o \( -name 'behaviour_test*' \
          -o -name 'scanner_test*' -o -name 'korvane_bench*' -o -name CPackConfig.cmake \) -print |
          head -n 1)
  [ -z "$found" ] || { echo "a subproject built Korvane's own $found"; exit 1; }
}

case $mode in
  package)
    quiet cmake --install "$build" --config "$config" --prefix "$work/prefix"
    consume_package "$work/prefix"
    ;;
  static)
    quiet cmake -S "$source" -B "$work/static" $cross -DCMAKE_BUILD_TYPE=Release \
      -DBUILD_SHARED_LIBS=OFF -DKORVANE_BUILD_TESTS=OFF -DKORVANE_BUILD_EXAMPLES=OFF \
      -DKORVANE_BUILD_BENCH=OFF
    quiet cmake --build "$work/static"
    quiet cmake --install "$work/static" --prefix "$work/prefix"
    consume_package "$work/prefix"
    # The consumer carries the library inside: it loads no Korvane module.
    if [ "$target" = win32 ]; then
      imports=$(i686-w64-mingw32-objdump -p "$work/cmake/korvane_consumer.exe" | grep "DLL Name")
    else
      imports=$(readelf -d "$work/cmake/korvane_consumer" "$work/pkg_consumer" | grep NEEDED)
    fi
    if printf '%s\n' "$imports" | grep -qi korvane; then
      echo "the static consumer still loads Korvane:"
      printf '%s\n' "$imports"
      exit 1
    fi
    echo "static consumers need no Korvane module"
    ;;
  subdirectory)
    quiet cmake -S "$source/tests/consumer" -B "$work/cmake" $cross $hidden \
      -DCMAKE_BUILD_TYPE=Release -DKORVANE_CONSUME=subdirectory -DKORVANE_SOURCE_DIR="$source"
    quiet cmake --build "$work/cmake"
    expect_no_korvane_tests
    run_consumer "$work/cmake/korvane_consumer" "add_subdirectory consumer"
    ;;
  fetchcontent)
    # A git repository holding the source tree as it is, committed once.
    repository=$work/korvane.git
    mkdir -p "$repository"
    tar -C "$source" --exclude=./build --exclude=./.git -cf - . | tar -C "$repository" -xf -
    git -C "$repository" init -q
    git -C "$repository" add -A
    git -C "$repository" -c user.name=korvane -c user.email=korvane@localhost \
      commit -q -m snapshot
    commit=$(git -C "$repository" rev-parse HEAD)
    quiet cmake -S "$source/tests/consumer" -B "$work/cmake" $cross $hidden \
      -DCMAKE_BUILD_TYPE=Release -DKORVANE_CONSUME=fetchcontent \
      -DKORVANE_GIT_URL="file://$repository" -DKORVANE_GIT_TAG="$commit"
    quiet cmake --build "$work/cmake"
    expect_no_korvane_tests
    run_consumer "$work/cmake/korvane_consumer" "FetchContent consumer"
    ;;
  *)
    echo "unknown mode $mode"
    exit 2
    ;;
esac
