#!/bin/sh
# Makes sure the Debian packages the build needs are installed.
#   install-deps.sh PACKAGE...   (a name ending in :i386 needs Debian's i386 architecture)
# As root it installs what is missing; otherwise it prints the one command to run and fails.
set -eu

missing=""
for package in "$@"; do
  if ! dpkg-query -W -f='${Status}\n' "$package" 2>/dev/null | grep -q "install ok installed"; then
    missing="$missing $package"
  fi
done
[ -z "$missing" ] && exit 0

needs_i386=no
case "$missing" in *:i386*) dpkg --print-foreign-architectures | grep -qx i386 || needs_i386=yes ;; esac
command="apt-get update && DEBIAN_FRONTEND=noninteractive apt-get install -y$missing"
[ "$needs_i386" = yes ] && command="dpkg --add-architecture i386 && $command"

if [ "$(id -u)" -ne 0 ]; then
  echo "Korvane needs these Debian packages:$missing"
  echo "Install them with:"
  echo "  sudo sh -c '$command'"
  exit 1
fi
echo "Installing:$missing"
sh -c "$command"
