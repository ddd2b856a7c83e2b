"""Builds a Windows build's wheel as `make wheel` does and checks what a Windows Python would
install from it: the platform tag, the wrapper, and this build's Korvane.dll beside it.
    check_wheel.py SOURCE_DIR BUILD_DIR VERSION
"""
import glob
import os
import shutil
import subprocess
import sys
import zipfile

source, build, version = sys.argv[1:4]
version = version.replace("-dev", ".dev0")  # a pre-release, as Python writes it
out = os.path.join(build, "wheel-test")
shutil.rmtree(out, ignore_errors=True)
subprocess.run([sys.executable, os.path.join(source, "cmake", "wheel.py"), out, build],
               check=True, stdout=subprocess.DEVNULL)
(wheel,) = glob.glob(os.path.join(out, "*.whl"))
name = os.path.basename(wheel)
with open(os.path.join(build, "korvane-package.txt"), encoding="utf-8") as description:
    tag = {"win32": "win32", "win64": "win_amd64"}[description.read().split()[0].rsplit("-", 1)[1]]
assert name == f"korvane-{version}-py3-none-{tag}.whl", name
with zipfile.ZipFile(wheel) as archive:
    names = set(archive.namelist())
    for needed in ("korvane/__init__.py", "korvane/py.typed", "korvane/Korvane.dll"):
        assert needed in names, f"{name} lacks {needed}"
    assert not any("libKorvane" in entry for entry in names), f"{name} carries a Linux module"
    with open(os.path.join(build, "Korvane.dll"), "rb") as module:
        assert archive.read("korvane/Korvane.dll") == module.read(), "not this build's Korvane.dll"
    wheel_file = archive.read(f"korvane-{version}.dist-info/WHEEL").decode()
    assert f"Tag: py3-none-{tag}" in wheel_file and "Root-Is-Purelib: false" in wheel_file
print(f"{name}: korvane/Korvane.dll is this build's, tagged py3-none-{tag}")
