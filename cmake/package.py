#!/usr/bin/env python3
"""Writes Korvane's release archives and their SHA256SUMS.

    package.py [--sign] OUTPUT_DIR BUILD_DIR...

Each build folder is installed into a staging folder and archived as the package that its
configure step named in korvane-package.txt (a zip for Windows, a tar.gz for Linux), under one
top-level folder of that name. The archives' bytes depend only on the files in them: entries
in name order, one time stamp for all of them (SOURCE_DATE_EPOCH if set, otherwise the date
that CHANGELOG.md gives this version), no owners, and modes reduced to 644 and 755. So two
runs over the same builds give the same archives, and the same SHA256SUMS beside them.

With --sign, every .dll and .exe is signed with Authenticode (osslsigncode) before it is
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
    """The archives' time stamp, in seconds since the epoch."""
    if os.environ.get("SOURCE_DATE_EPOCH"):
        return int(os.environ["SOURCE_DATE_EPOCH"])
    with open(os.path.join(SOURCE_DIR, "CHANGELOG.md"), encoding="utf-8") as changelog:
        match = re.search(r"^## \[" + re.escape(version) + r"\] - (\d{4}-\d{2}-\d{2})$",
                          changelog.read(), re.MULTILINE)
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


def package(output_dir, build_dir, sign=False):
    with open(os.path.join(build_dir, "korvane-package.txt"), encoding="utf-8") as description:
        name, version, kind, *top_files = description.read().split()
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
