#!/bin/sh
# Builds the Debian packages as `make deb` does, checks them with lintian (no error or
# warning), and builds and runs the README's C, pkg-config and find_package snippets against
# them unpacked as dpkg would install them.
#   deb_test.sh SOURCE_DIR BUILD_DIR PYTHON
set -eu
source=$1
build=$2
python=$3
work=$build/deb-test
rm -rf "$work"
mkdir -p "$work"
sh "$source/cmake/deb.sh" "$source" "$work/debs"
for package in "$work"/debs/libkorvane1_*.deb "$work"/debs/libkorvane-dev_*.deb; do
  echo "$(basename "$package"):"
  dpkg-deb -c "$package" | awk '{ print "  " $6 ($7 ? " " $7 " " $8 : "") }' | grep -v '/$'
done
if command -v lintian > /dev/null; then
  tags=$(lintian --allow-root --pedantic "$work"/debs/*.changes 2>&1 || true)
  [ -z "$tags" ] || printf '%s\n' "$tags" | sed 's/^/  lintian: /'
  if printf '%s\n' "$tags" | grep -q '^[EW]:'; then
    echo "lintian reports errors or warnings"; exit 1
  fi
  echo "lintian: no error or warning"
else
  echo "lintian is not installed: the packages are not checked by it"
fi
for snippet in c pkg-config find_package; do
  "$python" "$source/tests/readme_snippets.py" $snippet "$source" "$build" "$work/$snippet" "" \
    "$work/debs" > "$work/log" 2>&1 || { cat "$work/log"; exit 1; }
  tail -n 1 "$work/log"
done
