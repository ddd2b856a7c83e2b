#!/bin/sh
# Writes the NuGet package as `make package` does, from the three builds beside this one,
# twice, and checks that both are the same bytes, that it holds each module under its runtime
# and the manifest, and that the README's P/Invoke program runs under Mono against the
# linux-x64 module taken from it.
#   nuget_test.sh SOURCE_DIR BUILDS_DIR VERSION
set -eu
source=$1
builds=$2
version=$3
work=$builds/nuget-test
for target in native win32 win64; do
  [ -f "$builds/$target/korvane-package.txt" ] ||
    { echo "no $target build in $builds: \`make\` builds all three"; exit 1; }
done
rm -rf "$work"
mkdir -p "$work"
python3 "$source/cmake/package.py" "$work/first" "$builds/native" "$builds/win32" "$builds/win64" \
  > "$work/log" 2>&1 || { cat "$work/log"; exit 1; }
python3 "$source/cmake/package.py" "$work/second" "$builds/native" "$builds/win32" \
  "$builds/win64" > "$work/log" 2>&1 || { cat "$work/log"; exit 1; }
package=$work/first/Korvane.$version.nupkg
cmp "$package" "$work/second/Korvane.$version.nupkg"
grep -q " Korvane.$version.nupkg\$" "$work/first/SHA256SUMS"
(cd "$work/first" && sha256sum -c SHA256SUMS > /dev/null)
echo "Korvane.$version.nupkg: the same bytes twice, in SHA256SUMS"
python3 - "$package" "$builds" "$version" <<'PY'
import os, sys, zipfile
package, builds, version = sys.argv[1:]
expected = {
    "runtimes/win-x86/native/Korvane.dll": f"{builds}/win32/Korvane.dll",
    "runtimes/win-x64/native/Korvane.dll": f"{builds}/win64/Korvane.dll",
    "runtimes/linux-x64/native/libKorvane.so": os.path.realpath(f"{builds}/native/libKorvane.so"),
}
with zipfile.ZipFile(package) as archive:
    names = set(archive.namelist())
    for needed in ["[Content_Types].xml", "_rels/.rels", "Korvane.nuspec", "LICENSE.txt",
                   "README.md", *expected]:
        assert needed in names, f"the package lacks {needed}"
    for name, path in expected.items():
        assert archive.read(name) == open(path, "rb").read(), f"{name} is not {path}"
    nuspec = archive.read("Korvane.nuspec").decode()
    assert f"<version>{version}</version>" in nuspec and "<id>Korvane</id>" in nuspec
    assert "/Korvane.nuspec" in archive.read("_rels/.rels").decode()
    print("\n".join(f"  {name}" for name in sorted(names)))
    archive.extract("runtimes/linux-x64/native/libKorvane.so", sys.argv[2] + "/nuget-test/unpacked")
PY
if ! command -v mcs > /dev/null || ! command -v mono > /dev/null; then
  echo "no Mono (mcs, mono): the P/Invoke program is not run"; exit 0
fi
native=$work/unpacked/runtimes/linux-x64/native
python3 "$source/tests/readme_snippets.py" --print pinvoke "$source" > "$work/Program.cs"
cat >> "$work/Program.cs" <<'CS'

static class Program {
  static void Main() { System.Console.WriteLine(Korvane.Mean("7,8,9", 3)); }
}
CS
(cd "$work" && mcs -out:program.exe Program.cs > log 2>&1) || { cat "$work/log"; exit 1; }
cp "$native/libKorvane.so" "$work/"
output=$(cd "$work" && LD_LIBRARY_PATH="$work" mono program.exe)
[ "$output" = 8 ] || { echo "the P/Invoke program printed [$output]"; exit 1; }
echo "the README's P/Invoke program prints 8 with the package's linux-x64 module"
