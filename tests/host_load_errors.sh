#!/bin/sh
# The example host where Korvane.dll cannot be loaded says why and exits with 1: beside no
# module at all, and beside the module of the other architecture (where that build is there).
#   host_load_errors.sh HOST_EXE WINE_RUN WORK_DIR [OTHER_ARCHITECTURE_DLL]
set -eu
host=$1
wine_run=$2
work=$3
other=${4:-}
expect_failure() {
  # expect_failure DIR PATTERN: the host in DIR fails with status 1 and a message matching PATTERN
  set +e
  output=$(cd "$1" && "$wine_run" ./korvane_host.exe 7,8,9 3 2>&1 | tr -d '\r')
  status=$(cd "$1" && "$wine_run" ./korvane_host.exe 7,8,9 3 > /dev/null 2>&1; echo $?)
  set -e
  printf '%s (status %s)\n' "$output" "$status"
  [ "$status" = 1 ] || { echo "FAILED: status $status"; exit 1; }
  printf '%s\n' "$output" | grep -q "$2" || { echo "FAILED: no message matching [$2]"; exit 1; }
}
rm -rf "$work"
mkdir -p "$work/alone"
cp "$host" "$work/alone/"
expect_failure "$work/alone" "Korvane.dll, or MSVCR100.dll .* is not found"
if [ -n "$other" ]; then
  mkdir -p "$work/other"
  cp "$host" "$other" "$work/other/"
  expect_failure "$work/other" "Korvane.dll is for another architecture"
fi
