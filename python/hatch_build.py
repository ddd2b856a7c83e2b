"""Tags the wheel for the one platform whose module it carries (KORVANE_WHEEL_PLATFORM, which
cmake/wheel.py sets: linux_x86_64, win32 or win_amd64): the package holds native code."""
import os

from hatchling.builders.hooks.plugin.interface import BuildHookInterface


class CustomBuildHook(BuildHookInterface):
    def initialize(self, version, build_data):
        platform = os.environ.get("KORVANE_WHEEL_PLATFORM")
        if not platform:
            raise RuntimeError("build the wheel with `make wheel`, which puts the module in "
                               "and names its platform (KORVANE_WHEEL_PLATFORM)")
        build_data["pure_python"] = False
        build_data["tag"] = f"py3-none-{platform}"
