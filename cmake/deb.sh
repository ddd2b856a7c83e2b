#!/bin/sh
# Builds the Debian packages libkorvane1 and libkorvane-dev from the source tree's debian/
# folder with Debian's own tools, in a copy of the tree (dpkg-buildpackage writes its results
# beside the tree it builds), and puts the .deb files and the build's .changes in OUTPUT_DIR.
#   deb.sh SOURCE_DIR OUTPUT_DIR
set -eu
source=$(cd "$1" && pwd)
output=$2
version=$(sed -n 's/^korvane (\([^)]*\)).*/\1/p' "$source/debian/changelog" | head -n 1)
header=$(sed -n 's/^#define KORVANE_VERSION_STRING "\(.*\)"$/\1/p' "$source/include/Korvane.h")
# Before CHANGELOG.md dates the release, the packages are a pre-release of it, which Debian
# writes with a tilde (1.2.0~dev sorts before 1.2.0).
expected=$header
grep -Eq "^## \[$header\] - [0-9]{4}-[0-9]{2}-[0-9]{2}\$" "$source/CHANGELOG.md" || expected=$header~dev
[ "$version" = "$expected" ] ||
  { echo "debian/changelog's last entry is $version, the packages are $expected: add an entry"; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
tree="$work/korvane-$version"
mkdir -p "$tree"
# The tree without its build folders and history.
(cd "$source" && tar --exclude=./build --exclude=./.git --exclude='./debian/.debhelper' \
  --exclude='./obj-*' -cf - .) | (cd "$tree" && tar -xf -)
(cd "$tree" && dpkg-buildpackage -b -us -uc > "$work/log" 2>&1) ||
  { tail -n 60 "$work/log"; exit 1; }
mkdir -p "$output"
rm -f "$output"/*.deb "$output"/*.changes "$output"/*.buildinfo
cp "$work"/*.deb "$work"/*.changes "$work"/*.buildinfo "$output/"
ls "$output"/*.deb
