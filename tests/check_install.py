#!/usr/bin/env python3
"""Installs the build into a scratch prefix and checks what a desktop and a software centre read.

    check_install.py --cmake <cmake> --build <build directory>

Every file in place, the PNG icons in their sizes, the desktop entry and the AppStream metadata
accepted by desktop-file-validate and appstreamcli, and the manual page readable by man.
"""

import argparse
import configparser
import os
import shutil
import struct
import subprocess
import sys
import tempfile

APP_ID = "org.example.Zolvetra"
ICON_SIZES = (16, 22, 24, 32, 48, 64, 128, 256)
TRANSLATED_KEYS = ("Name", "GenericName", "Comment", "Keywords")

failures = []


def check(condition, message):
    if not condition:
        failures.append(message)
    return condition


def run(argv):
    result = subprocess.run(argv, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
    return result.returncode, result.stdout.strip()


def png_size(path):
    with open(path, "rb") as f:
        header = f.read(24)
    if header[:8] != b"\x89PNG\r\n\x1a\n" or header[12:16] != b"IHDR":
        return None
    return struct.unpack(">II", header[16:24])


def check_files(prefix):
    expected = ["bin/zolvetra",
                f"share/applications/{APP_ID}.desktop",
                f"share/metainfo/{APP_ID}.metainfo.xml",
                f"share/icons/hicolor/scalable/apps/{APP_ID}.svg",
                "share/man/man1/zolvetra.1"]
    expected += [f"share/icons/hicolor/{s}x{s}/apps/{APP_ID}.png" for s in ICON_SIZES]
    for path in expected:
        check(os.path.isfile(os.path.join(prefix, path)), f"not installed: {path}")
    check(os.access(os.path.join(prefix, "bin/zolvetra"), os.X_OK), "bin/zolvetra is not executable")
    for s in ICON_SIZES:
        path = os.path.join(prefix, f"share/icons/hicolor/{s}x{s}/apps/{APP_ID}.png")
        if os.path.isfile(path):
            size = png_size(path)
            check(size == (s, s), f"{s}x{s} icon is {size}")


def check_desktop_entry(prefix):
    path = os.path.join(prefix, f"share/applications/{APP_ID}.desktop")
    if not os.path.isfile(path):
        return
    code, output = run(["desktop-file-validate", path])
    check(code == 0 and not output, f"desktop-file-validate ({code}): {output}")
    entry = configparser.RawConfigParser(interpolation=None, strict=True)
    entry.optionxform = str
    entry.read(path, encoding="utf-8")
    group = entry["Desktop Entry"]
    for key in TRANSLATED_KEYS:
        check(group.get(key), f"desktop entry has no {key}")
        check(group.get(f"{key}[ru]"), f"desktop entry has no {key}[ru]")
    check(group.get("Icon") == APP_ID, f"desktop entry's icon is {group.get('Icon')}")
    check(group.get("Exec", "").split()[0:1] == ["zolvetra"], f"desktop entry runs {group.get('Exec')}")


def check_metainfo(prefix):
    path = os.path.join(prefix, f"share/metainfo/{APP_ID}.metainfo.xml")
    if not os.path.isfile(path):
        return
    code, output = run(["appstreamcli", "validate", "--no-net", path])
    check(code == 0, f"appstreamcli validate ({code}): {output}")
    # The whole tree: the metadata together with the desktop entry and icons it names.
    code, output = run(["appstreamcli", "validate-tree", "--no-net", prefix])
    check(code == 0, f"appstreamcli validate-tree ({code}): {output}")
    for line in output.splitlines():
        check(not line.strip().startswith(("E:", "W:")), f"appstreamcli: {line.strip()}")


def check_manual(prefix):
    path = os.path.join(prefix, "share/man/man1/zolvetra.1")
    if not os.path.isfile(path) or not shutil.which("man"):
        return
    env = dict(os.environ, LC_ALL="C.UTF-8", MANWIDTH="80")
    result = subprocess.run(["man", "--warnings", "-E", "UTF-8", "-l", path], env=env,
                            stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    check(result.returncode == 0 and not result.stderr.strip(),
          f"man --warnings ({result.returncode}): {result.stderr.strip()}")
    check("zolvetra" in result.stdout, "the manual page shows no text")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--cmake", default="cmake")
    parser.add_argument("--build", required=True)
    args = parser.parse_args()
    with tempfile.TemporaryDirectory(prefix="zolvetra-install-") as prefix:
        code, output = run([args.cmake, "--install", args.build, "--prefix", prefix])
        if not check(code == 0, f"cmake --install ({code}): {output}"):
            print("\n".join(failures))
            return 1
        check_files(prefix)
        check_desktop_entry(prefix)
        check_metainfo(prefix)
        check_manual(prefix)
    for failure in failures:
        print(f"FAIL: {failure}")
    if not failures:
        print("install: every file in place, validators clean")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
