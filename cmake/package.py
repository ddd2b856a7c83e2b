#!/usr/bin/env python3
"""Writes Korvane's release archives and their SHA256SUMS.

    package.py [--sign] OUTPUT_DIR BUILD_DIR...

Each build folder is installed into a staging folder and archived as the package that its
configure step named in korvane-package.txt (a zip for Windows, a tar.gz for Linux), under one
top-level folder of that name. The archives' bytes depend only on the files in them: entries
in name order, one time stamp for all of them (SOURCE_DATE_EPOCH if set, otherwise the date
that CHANGELOG.md gives this version), no owners, and modes reduced to 644 and 755. So two
runs over the same builds give the same archives, and the same SHA256SUMS beside them.

Given the native, win32 and win64 builds, it also writes the NuGet package Korvane.VERSION.nupkg
with the three modules. With --sign, every .dll and .exe is signed with Authenticode (osslsigncode) before it is
archived, with the PKCS#12 file that KORVANE_SIGN_PKCS12 names and the password in
KORVANE_SIGN_PASSWORD. The signature's time is the archives' time stamp, so the same
certificate gives the same bytes again; KORVANE_SIGN_TIMESTAMP_URL, where set, names a
time-stamping server to counter-sign with, so that the signature outlives the certificate
(those archives differ from run to run).
"""
import datetime
import gzip
import hashlib
import os
import re
import shutil
import subprocess
import sys
import tarfile
import tempfile
import zipfile

SOURCE_DIR = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


def release_time(version):
    """The archives' time stamp, in seconds since the epoch: the release's date, or for a
    pre-release (1.2.0-dev) the date of the newest release before it."""
    if os.environ.get("SOURCE_DATE_EPOCH"):
        return int(os.environ["SOURCE_DATE_EPOCH"])
    with open(os.path.join(SOURCE_DIR, "CHANGELOG.md"), encoding="utf-8") as changelog:
        text = changelog.read()
    if version.endswith("-dev"):
        match = re.search(r"^## \[[^]]+\] - (\d{4}-\d{2}-\d{2})$", text, re.MULTILINE)
    else:
        match = re.search(r"^## \[" + re.escape(version) + r"\] - (\d{4}-\d{2}-\d{2})$", text,
                          re.MULTILINE)
    if not match:
        sys.exit(f"CHANGELOG.md has no dated section for {version}; add one or set "
                 "SOURCE_DATE_EPOCH")
    day = datetime.datetime.strptime(match.group(1), "%Y-%m-%d")
    return int(day.replace(tzinfo=datetime.timezone.utc).timestamp())


def staged_entries(stage):
    """Every path under `stage`, relative to it, folders before what they hold, by name."""
    entries = []
    for folder, subfolders, files in os.walk(stage):
        subfolders.sort()
        relative = os.path.relpath(folder, stage)
        if relative != ".":
            entries.append(relative)
        entries.extend(os.path.normpath(os.path.join(relative, name)) for name in sorted(files))
    return sorted(entries, key=lambda path: path.split(os.sep))


def normal_mode(path):
    if os.path.isdir(path) or os.stat(path).st_mode & 0o111:
        return 0o755
    return 0o644


def write_zip(archive, stage, top, timestamp):
    when = datetime.datetime.fromtimestamp(timestamp, datetime.timezone.utc).timetuple()[:6]
    with zipfile.ZipFile(archive, "w") as zip_file:
        for entry in staged_entries(stage):
            path = os.path.join(stage, entry)
            name = "/".join([top] + entry.split(os.sep))
            is_folder = os.path.isdir(path)
            info = zipfile.ZipInfo(name + "/" if is_folder else name, date_time=when)
            info.create_system = 3  # Unix, so that the modes below are read
            info.external_attr = ((0o040000 if is_folder else 0o100000) | normal_mode(path)) << 16
            if is_folder:
                zip_file.writestr(info, b"")
            else:
                info.compress_type = zipfile.ZIP_DEFLATED
                with open(path, "rb") as source:
                    zip_file.writestr(info, source.read(), compresslevel=9)


def write_tar_gz(archive, stage, top, timestamp):
    with open(archive, "wb") as raw, \
            gzip.GzipFile(filename="", mode="wb", fileobj=raw, mtime=timestamp) as compressed, \
            tarfile.open(fileobj=compressed, mode="w", format=tarfile.GNU_FORMAT) as tar:
        for entry in [""] + staged_entries(stage):
            path = os.path.join(stage, entry)
            info = tar.gettarinfo(path, arcname="/".join([top] + entry.split(os.sep)).rstrip("/"))
            info.uid = info.gid = 0
            info.uname = info.gname = ""
            info.mtime = timestamp
            if not info.issym():
                info.mode = normal_mode(path)
            if info.isfile():
                with open(path, "rb") as source:
                    tar.addfile(info, source)
            else:
                tar.addfile(info)


def sign_modules(stage, timestamp):
    """Signs each Windows module and program under `stage` in place."""
    certificate = os.environ.get("KORVANE_SIGN_PKCS12", "")
    if not os.path.isfile(certificate):
        sys.exit("--sign needs KORVANE_SIGN_PKCS12, the path of a PKCS#12 file holding the "
                 "signing certificate and its key, and KORVANE_SIGN_PASSWORD, its password")
    if shutil.which("osslsigncode") is None:
        sys.exit("--sign needs osslsigncode (Debian's osslsigncode package)")
    with tempfile.TemporaryDirectory() as work:
        # The password goes to osslsigncode in a file of the user's alone, not on its command line.
        password = os.path.join(work, "password")
        with open(os.open(password, os.O_WRONLY | os.O_CREAT, 0o600), "w",
                  encoding="utf-8") as file:
            file.write(os.environ.get("KORVANE_SIGN_PASSWORD", ""))
        for entry in staged_entries(stage):
            path = os.path.join(stage, entry)
            if not entry.lower().endswith((".dll", ".exe")):
                continue
            signed = os.path.join(work, "signed")
            command = ["osslsigncode", "sign", "-pkcs12", certificate, "-readpass", password,
                       "-h", "sha256", "-n", "Korvane", "-st", str(timestamp)]
            if os.environ.get("KORVANE_SIGN_TIMESTAMP_URL"):
                command += ["-ts", os.environ["KORVANE_SIGN_TIMESTAMP_URL"]]
            subprocess.run(command + ["-in", path, "-out", signed], check=True,
                           stdout=subprocess.DEVNULL)
            shutil.copyfile(signed, path)
            os.remove(signed)


NUGET_RUNTIMES = {"win32": ("win-x86", "Korvane.dll"), "win64": ("win-x64", "Korvane.dll"),
                  "native": ("linux-x64", "libKorvane.so")}


def nuget_package(output_dir, build_dirs, version, timestamp):
    """Korvane.VERSION.nupkg, the Open Packaging zip that `nuget pack` writes, with each
    target's module under runtimes/RID/native/, where .NET looks for a package's native code:
    a process gets the one for its own platform. Written here rather than by nuget, whose
    archives differ from run to run."""
    modules = {}
    for target, build_dir in build_dirs.items():
        runtime, file_name = NUGET_RUNTIMES[target]
        if target == "native":
            # The file the build's libKorvane.so link names: this build's, whatever else lies there.
            path = os.path.realpath(os.path.join(build_dir, "libKorvane.so"))
        else:
            path = os.path.join(build_dir, "Korvane.dll")
        modules[f"runtimes/{runtime}/native/{file_name}"] = path
    nuspec = f"""<?xml version="1.0" encoding="utf-8"?>
<package xmlns="http://schemas.microsoft.com/packaging/2013/05/nuspec.xsd">
  <metadata>
    <id>Korvane</id>
    <version>{version}</version>
    <authors>The Korvane developers</authors>
    <license type="file">LICENSE.txt</license>
    <readme>README.md</readme>
    <description>Whole-number mean of a comma-separated list of whole numbers: the native Korvane module for win-x86, win-x64 and linux-x64, for P/Invoke (DllImport("Korvane")).</description>
    <tags>native mean csv</tags>
  </metadata>
</package>
"""
    content_types = """<?xml version="1.0" encoding="utf-8"?>
<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">
  <Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml" />
  <Default Extension="nuspec" ContentType="application/octet" />
  <Default Extension="dll" ContentType="application/octet" />
  <Default Extension="so" ContentType="application/octet" />
  <Default Extension="txt" ContentType="application/octet" />
  <Default Extension="md" ContentType="application/octet" />
</Types>
"""
    relationships = """<?xml version="1.0" encoding="utf-8"?>
<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">
  <Relationship Type="http://schemas.microsoft.com/packaging/2010/07/manifest" Target="/Korvane.nuspec" Id="R0" />
</Relationships>
"""
    entries = {"[Content_Types].xml": content_types.encode(), "_rels/.rels": relationships.encode(),
               "Korvane.nuspec": nuspec.encode()}
    for name, path in [("LICENSE.txt", os.path.join(SOURCE_DIR, "LICENSE")),
                       ("README.md", os.path.join(SOURCE_DIR, "docs", "nuget-readme.md"))]:
        with open(path, "rb") as source:
            entries[name] = source.read()
    for name, path in modules.items():
        with open(path, "rb") as source:
            entries[name] = source.read()
    archive = os.path.join(output_dir, f"Korvane.{version}.nupkg")
    when = datetime.datetime.fromtimestamp(timestamp, datetime.timezone.utc).timetuple()[:6]
    with zipfile.ZipFile(archive, "w") as zip_file:
        for name in sorted(entries):
            info = zipfile.ZipInfo(name, date_time=when)
            info.create_system = 3
            info.external_attr = 0o100644 << 16
            info.compress_type = zipfile.ZIP_DEFLATED
            zip_file.writestr(info, entries[name], compresslevel=9)
    return archive


def describe(build_dir):
    """What a build's configure step says of its package (korvane-package.txt): its name,
    version, kind (zip or tar.gz), the files it carries at its top, and its target, native,
    win32 or win64."""
    with open(os.path.join(build_dir, "korvane-package.txt"), encoding="utf-8") as description:
        name, version, kind, *top_files = description.read().split()
    target = "native" if kind == "tar.gz" else name.rsplit("-", 1)[1]
    return name, version, kind, top_files, target


def package(output_dir, build_dir, sign=False):
    name, version, kind, top_files, _ = describe(build_dir)
    stage = os.path.join(build_dir, "package-stage", name)
    shutil.rmtree(os.path.dirname(stage), ignore_errors=True)
    subprocess.run(["cmake", "--install", build_dir, "--prefix", stage], check=True,
                   stdout=subprocess.DEVNULL)
    for path in top_files:  # files the archive carries at its top, beside the install tree
        shutil.copyfile(path, os.path.join(stage, os.path.basename(path)))
    timestamp = release_time(version)
    if sign:
        sign_modules(stage, timestamp)
    archive = os.path.join(output_dir, name + (".zip" if kind == "zip" else ".tar.gz"))
    writer = write_zip if kind == "zip" else write_tar_gz
    writer(archive, stage, name, timestamp)
    return archive


def main():
    arguments = sys.argv[1:]
    sign = arguments[:1] == ["--sign"]
    if sign:
        arguments = arguments[1:]
    if len(arguments) < 2:
        sys.exit(__doc__)
    output_dir = arguments[0]
    os.makedirs(output_dir, exist_ok=True)
    archives = [package(output_dir, build_dir, sign) for build_dir in arguments[1:]]
    # With every target's build, the NuGet package that carries all their modules.
    targets = {}
    for build_dir in arguments[1:]:
        name, version, _, _, target = describe(build_dir)
        # The NuGet package's Linux module is linux-x64's alone.
        if target != "native" or name.endswith("-linux-x86_64"):
            targets[target] = (build_dir, version)
    versions = {version for _, version in targets.values()}
    if not sign and set(targets) == set(NUGET_RUNTIMES) and len(versions) == 1:
        (version,) = versions
        archives.append(nuget_package(output_dir, {target: build_dir for target, (build_dir, _)
                                                   in targets.items()},
                                      version, release_time(version)))
    lines = []
    for archive in sorted(archives):
        with open(archive, "rb") as contents:
            digest = hashlib.sha256(contents.read()).hexdigest()
        lines.append(f"{digest}  {os.path.basename(archive)}\n")
        print(f"{archive} ({os.path.getsize(archive)} bytes)")
    with open(os.path.join(output_dir, "SHA256SUMS"), "w", encoding="ascii", newline="\n") as sums:
        sums.writelines(lines)
    print(os.path.join(output_dir, "SHA256SUMS"))


if __name__ == "__main__":
    main()
