#!/bin/sh
# Builds and runs the consumer project against Korvane, got the way a user would get it.
#   run.sh MODE native|win32|win64 BUILD_DIR SOURCE_DIR CONFIG VERSION [TOOLCHAIN_FILE WINE_RUN]
# MODE is one of:
#   package       install BUILD_DIR into a temporary prefix; find_package, and pkg-config natively
#   subdirectory  add_subdirectory() on the source tree, from a parent project; the parent's
#                 install holds nothing of Korvane's unless it sets KORVANE_INSTALL
#   fetchcontent  FetchContent from a local git repository holding the source tree
#   static        a static build of the source tree, installed, then find_package and pkg-config
#   msvc          install BUILD_DIR; an MSVC-style host (clang-cl, lld-link's defaults, and on x86
#                 /SAFESEH and /SAFESEH:NO) through find_package, which must link Korvane.lib
#   msvc-build    Korvane.dll built from the source tree the MSVC way (clang-cl, lld-link),
#                 checked like the MinGW one; BUILD_DIR's test programs and example host run
#                 against it, and the MSVC-style host links the Korvane.lib it installs
# subdirectory and fetchcontent take a suffix naming the parent's build type: -debug, or -none
# for CMake's default, an empty one (Release otherwise). The parent projects configure with
# Google Benchmark and GoogleTest hidden, and must build none of Korvane's tests.
set -eu
mode=$1
target=$2
build=$3
source=$4
config=$5
version=$6
toolchain=${7:-}
wine_run=${8:-}
work=$build/consumer/$mode
rm -rf "$work"
mkdir -p "$work"
parent_type=Release
case $mode in
  *-debug) parent_type=Debug; mode=${mode%-debug} ;;
  *-none) parent_type=""; mode=${mode%-none} ;;
esac

cross=""
windows=no
case $target in
  win32) windows=yes; objdump=i686-w64-mingw32-objdump; msvc_target=i686-pc-windows-msvc ;;
  win64) windows=yes; objdump=x86_64-w64-mingw32-objdump; msvc_target=x86_64-pc-windows-msvc ;;
esac
[ "$windows" = yes ] && cross="-DCMAKE_TOOLCHAIN_FILE=$toolchain"
hidden="-DCMAKE_DISABLE_FIND_PACKAGE_benchmark=ON -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON"

quiet() { "$@" > "$work/log" 2>&1 || { cat "$work/log"; exit 1; }; }

run_consumer() {
  # run_consumer PROGRAM DESCRIPTION [ARGUMENT...]: runs it (under Wine for Windows) and prints
  # its output (The assignment, unlike an echo, fails the script when the program fails.)
  program=$1
  description=$2
  shift 2
  if [ "$windows" = yes ]; then
    output=$("$wine_run" "$program.exe" "$@" | tr -d '\r')
    echo "$description (Wine): $output"
  else
    output=$("$program" "$@")
    echo "$description: $output"
  fi
}

msvc_hosts() {
  # msvc_hosts PREFIX: the MSVC-style host, linked against PREFIX's Korvane.lib through the
  # CMake package with lld-link's defaults (and on x86 again with /SAFESEH:NO), run beside
  # PREFIX's Korvane.dll
  # lld-link, like Visual Studio, links x86 images with /SAFESEH unless told otherwise.
  if [ "$target" = win32 ]; then linker_settings="default /SAFESEH:NO"; else linker_settings="default"; fi
  for setting in $linker_settings; do
    options=$setting
    [ "$setting" = default ] && options=""
    rm -rf "$work/cmake"
    quiet cmake -S "$source/tests/consumer" -B "$work/cmake" -DCMAKE_BUILD_TYPE=Release \
      -DCMAKE_TOOLCHAIN_FILE="$source/cmake/clang-cl-msvc.cmake" \
      -DKORVANE_MSVC_TARGET=$msvc_target -DKORVANE_MSVC_LINK_OPTIONS="$options" \
      -DKorvane_DIR="$1/lib/cmake/Korvane"
    quiet cmake --build "$work/cmake" --verbose
    grep -q "lld-link.*$1/lib/Korvane.lib" "$work/log" ||
      { echo "the host was not linked against the installed Korvane.lib:"; cat "$work/log"; exit 1; }
    cp "$1/bin/Korvane.dll" "$work/cmake/"
    run_consumer "$work/cmake/korvane_consumer" "MSVC-style host, lld-link ${setting}"
  done
}

consume_package() {
  # consume_package PREFIX [LIBDIR]: a find_package consumer, and natively a pkg-config one
  prefix=$1
  libdir=${2:-lib}
  quiet cmake -S "$source/tests/consumer" -B "$work/cmake" $cross -DCMAKE_BUILD_TYPE=Release \
    -DKorvane_DIR="$prefix/$libdir/cmake/Korvane"
  quiet cmake --build "$work/cmake"
  if [ "$windows" = yes ] && [ -f "$prefix/bin/Korvane.dll" ]; then
    cp "$prefix/bin/Korvane.dll" "$work/cmake/"
  fi
  run_consumer "$work/cmake/korvane_consumer" "find_package consumer"
  if [ "$target" = native ]; then
    flags=$(PKG_CONFIG_PATH="$prefix/$libdir/pkgconfig" pkg-config --cflags --libs korvane)
    cc "$source/tests/consumer/consumer.c" $flags -Wl,-rpath,"$prefix/$libdir" -o "$work/pkg_consumer"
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
    # Natively in a libdir two folders deep, as Debian's multiarch layout puts it.
    libdir=lib
    [ "$target" = native ] && libdir=lib/x86_64-linux-gnu
    quiet cmake -S "$source" -B "$work/static" $cross -DCMAKE_BUILD_TYPE=Release \
      -DBUILD_SHARED_LIBS=OFF -DKORVANE_BUILD_TESTS=OFF -DKORVANE_BUILD_EXAMPLES=OFF \
      -DKORVANE_BUILD_BENCH=OFF -DCMAKE_INSTALL_LIBDIR="$libdir"
    quiet cmake --build "$work/static"
    quiet cmake --install "$work/static" --prefix "$work/prefix"
    consume_package "$work/prefix" "$libdir"
    # The consumer carries the library inside: it loads no Korvane module.
    if [ "$windows" = yes ]; then
      imports=$($objdump -p "$work/cmake/korvane_consumer.exe" | grep "DLL Name")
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
  msvc)
    quiet cmake --install "$build" --config "$config" --prefix "$work/prefix"
    msvc_hosts "$work/prefix"
    ;;
  msvc-build)
    # With Ninja where it is installed, as Windows developers and package managers configure.
    generator=""
    command -v ninja > /dev/null && generator="-G Ninja"
    quiet cmake -S "$source" -B "$work/korvane" $generator -DCMAKE_BUILD_TYPE=Release \
      -DCMAKE_TOOLCHAIN_FILE="$source/cmake/clang-cl-msvc.cmake" \
      -DKORVANE_MSVC_TARGET=$msvc_target -DKORVANE_WERROR=ON -DKORVANE_BUILD_TESTS=OFF \
      -DKORVANE_BUILD_EXAMPLES=OFF -DKORVANE_BUILD_BENCH=OFF
    quiet cmake --build "$work/korvane"
    sh "$source/tests/check_artifacts.sh" "$target" "$work/korvane" "$version" \
      "$work/korvane/Korvane.dll" "$work/korvane/Korvane.lib" > "$work/log" 2>&1 ||
      { cat "$work/log"; exit 1; }
    echo "the MSVC-style Korvane.dll keeps the module's properties: $(tail -n 1 "$work/log")"
    mkdir -p "$work/run"
    cp "$work/korvane/Korvane.dll" "$build/behaviour_test.exe" "$build/thread_test.exe" \
      "$build/loader_test.exe" "$build/korvane_host.exe" "$work/run/"
    for program in behaviour_test thread_test loader_test; do
      output=$(cd "$work/run" && "$wine_run" "./$program.exe") ||
        { printf '%s\n' "$output"; exit 1; }
      echo "$program on the MSVC-style Korvane.dll (Wine): $(printf '%s\n' "$output" | tr -d '\r' | grep -E "PASSED|passed" | tail -n 1)"
    done
    run_consumer "$work/run/korvane_host" "korvane_host 7,8,9 3 on it" 7,8,9 3
    [ "$output" = 8 ] || { echo "korvane_host printed $output"; exit 1; }
    quiet cmake --install "$work/korvane" --prefix "$work/prefix"
    msvc_hosts "$work/prefix"
    ;;
  subdirectory)
    quiet cmake -S "$source/tests/consumer" -B "$work/cmake" $cross $hidden \
      -DCMAKE_BUILD_TYPE="$parent_type" -DKORVANE_WERROR=ON -DKORVANE_CONSUME=subdirectory \
      -DKORVANE_SOURCE_DIR="$source"
    quiet cmake --build "$work/cmake"
    expect_no_korvane_tests
    run_consumer "$work/cmake/korvane_consumer" "add_subdirectory consumer (build type '$parent_type')"
    # The parent's install holds its own program alone, and Korvane's files once it asks.
    quiet cmake --install "$work/cmake" --prefix "$work/installed"
    installed=$(cd "$work/installed" && find . -type f | sort | tr '\n' ' ')
    [ "$installed" = "./bin/korvane_consumer " ] ||
      { echo "the parent's install holds more than its program: $installed"; exit 1; }
    quiet cmake -S "$source/tests/consumer" -B "$work/cmake" -DKORVANE_INSTALL=ON
    quiet cmake --install "$work/cmake" --prefix "$work/installed"
    for file in include/Korvane.h lib/cmake/Korvane/KorvaneConfig.cmake share/doc/Korvane/README.md; do
      [ -f "$work/installed/$file" ] || { echo "KORVANE_INSTALL=ON did not install $file"; exit 1; }
    done
    echo "the parent installs Korvane only with KORVANE_INSTALL=ON"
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
      -DCMAKE_BUILD_TYPE="$parent_type" -DKORVANE_WERROR=ON -DKORVANE_CONSUME=fetchcontent \
      -DKORVANE_GIT_URL="file://$repository" -DKORVANE_GIT_TAG="$commit"
    quiet cmake --build "$work/cmake"
    expect_no_korvane_tests
    run_consumer "$work/cmake/korvane_consumer" "FetchContent consumer (build type '$parent_type')"
    ;;
  *)
    echo "unknown mode $mode"
    exit 2
    ;;
esac
