#!/usr/bin/env python3
"""Builds Korvane's Python wheels, offline, each carrying one build's module.

    wheel.py [--module PATH] OUTPUT_DIR BUILD_DIR...

--module names the module to carry, for one build folder whose generator has several
configurations.

For each build folder (native, win32 or win64, as its korvane-package.txt names it), the
package's sources in python/ are staged with the build's module beside them and the version
that build carries, and a wheel for that platform is built with Debian's python3-build and
hatchling, without network or isolation. The wheel's time stamps are SOURCE_DATE_EPOCH if set,
otherwise the date CHANGELOG.md gives the version, as the release archives' are.
"""
import glob
import os
import platform
import shutil
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from package import SOURCE_DIR, describe, release_time  # noqa: E402

PLATFORMS = {"win32": "win32", "win64": "win_amd64"}


def build_wheel(output_dir, build_dir, module=None):
    _, version, _, _, target = describe(build_dir)
    # The module at the build folder's top, or in one configuration's folder where the
    # generator has several.
    def found(name):
        return [path for path in [os.path.join(build_dir, name)] +
                glob.glob(os.path.join(build_dir, "*", name)) if os.path.exists(path)]
    if target in PLATFORMS:
        wheel_platform = PLATFORMS[target]
        modules = found("Korvane.dll")
    else:
        wheel_platform = f"linux_{platform.machine()}"
        # The file the build's libKorvane.so link names: this build's, whatever else lies there.
        modules = [os.path.realpath(path) for path in found("libKorvane.so")]
    if module:
        modules = [os.path.realpath(module)]
    if len(modules) != 1 or not os.path.isfile(modules[0]):
        sys.exit(f"no single Korvane module in {build_dir}: build it first")
    stage = os.path.join(build_dir, "wheel-stage")
    shutil.rmtree(stage, ignore_errors=True)
    shutil.copytree(os.path.join(SOURCE_DIR, "python"), stage)
    package = os.path.join(stage, "src", "korvane")
    module = modules[0]
    if target not in PLATFORMS:
        # One file, named by the soname's major version: a wheel carries no symbolic links.
        shutil.copyfile(module, os.path.join(package, "libKorvane.so." + version.split(".")[0]))
    else:
        shutil.copyfile(module, os.path.join(package, "Korvane.dll"))
    shutil.copyfile(os.path.join(SOURCE_DIR, "LICENSE"), os.path.join(stage, "LICENSE"))
    # A pre-release's version as Python writes it: 1.2.0-dev is 1.2.0.dev0.
    wheel_version = version.replace("-dev", ".dev0")
    with open(os.path.join(package, "_version.py"), "w", encoding="ascii") as file:
        file.write(f'__version__ = "{wheel_version}"\n')
    environment = dict(os.environ, KORVANE_WHEEL_PLATFORM=wheel_platform,
                       SOURCE_DATE_EPOCH=str(release_time(version)))
    os.makedirs(output_dir, exist_ok=True)
    # Debian's hatchling 1.12 lists `editables` among its needs, which only editable installs
    # have: the check of needs is skipped, the build itself needs hatchling alone.
    subprocess.run([sys.executable, "-m", "build", "--wheel", "--no-isolation",
                    "--skip-dependency-check", "--outdir", os.path.abspath(output_dir), stage],
                   check=True, env=environment, stdout=subprocess.DEVNULL)
    wheels = glob.glob(os.path.join(output_dir,
                                    f"korvane-{wheel_version}-py3-none-{wheel_platform}.whl"))
    if len(wheels) != 1:
        sys.exit(f"the wheel for {wheel_platform} was not written to {output_dir}")
    print(wheels[0])


def main():
    arguments = sys.argv[1:]
    module = None
    if arguments[:1] == ["--module"] and len(arguments) == 4:
        module = arguments[1]
        arguments = arguments[2:]
    if len(arguments) < 2:
        sys.exit(__doc__)
    for build_dir in arguments[1:]:
        build_wheel(arguments[0], build_dir, module)


if __name__ == "__main__":
    main()
