#!/bin/sh
# Compiler launcher for the Windows modules: runs the compile from the build folder with the
# source and build folders named relatively, through the link korvane-source -> SOURCE_DIR that
# the build keeps. clang records its whole command line in the CodeView debug information, and
# lld's PDB signature, which the module carries, is a hash of that: with absolute paths, two
# builds of the same tree in different folders would differ.
#   compile-with-relative-paths.sh SOURCE_DIR BUILD_DIR COMPILER ARGUMENT...
set -eu
source_dir=$1
build_dir=$2
shift 2
cd "$build_dir"
for argument do
  shift
  case $argument in
    *"$source_dir"* | *"$build_dir"*)
      argument=$(printf '%s\n' "$argument" |
                 sed -e "s|$source_dir/|korvane-source/|g" -e "s|$source_dir\$|korvane-source|" \
                     -e "s|$build_dir/||g" -e "s|$build_dir\$|.|")
      ;;
  esac
  set -- "$@" "$argument"
done
exec "$@"
