#!/bin/sh
# Builds the Python wheel from a native build as `make wheel` does, installs it into a fresh
# virtual environment in a folder whose name holds a space, with no network, and runs the
# package's tests there, from outside the source tree.
#   python_test.sh SOURCE_DIR BUILD_DIR VERSION PYTHON MODULE
set -eu
source=$1
build=$2
version=$3
python=$4
module=$5
work="$build/python test"
rm -rf "$work"
mkdir -p "$work"
"$python" "$source/cmake/wheel.py" --module "$module" "$work/wheels" "$build" > "$work/log" 2>&1 ||
  { cat "$work/log"; exit 1; }
wheel=$(ls "$work"/wheels/korvane-*.whl)
echo "built $(basename "$wheel")"
"$python" -m venv "$work/venv"
"$work/venv/bin/python" -m pip install --quiet --no-index --no-cache-dir "$wheel"
cd "$work"
"$work/venv/bin/python" "$source/tests/python/test_korvane.py" "$version"

# The README's snippet for the package, as written.
"$python" "$source/tests/readme_snippets.py" --print python-package "$source" > "$work/snippet.py"
output=$("$work/venv/bin/python" "$work/snippet.py")
printf '%s\n' "$output"
[ "$(printf '%s\n' "$output" | tail -n 1)" = 8 ] || { echo "the README's snippet printed [$output]"; exit 1; }
echo "the README's python-package snippet prints 8"
