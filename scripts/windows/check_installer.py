#!/usr/bin/env python3
"""The Windows packages under Wine, on a private X server: the installer run silently into a
folder with a Cyrillic name, the installed program started from there and closed with the
polite request (WM_CLOSE, as the taskbar's Close sends it), the uninstaller run silently, and
nothing left of the install (folder, Start-menu entry, registry keys). Then the portable zip,
unpacked and started the same way. WINEPREFIX names a prefix made without the offscreen
setting. Every wait is for a state, bounded."""

import argparse
import glob
import os
import subprocess
import sys
import time

INSTALL_DIR = "C:\\Программы\\Zolvetra"
UNINSTALL_KEY = "HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Zolvetra"
TITLE = "Zolvetra"


def log(text):
    print(f"check_installer: {text}", flush=True)


def fail(text):
    log(f"FAIL: {text}")
    sys.exit(1)


def wait_for(what, predicate, timeout):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        value = predicate()
        if value:
            return value
        time.sleep(0.2)
    fail(f"timed out after {timeout} s waiting for {what}")


class Wine:
    def __init__(self, prefix, display):
        self.prefix = prefix
        self.env = dict(os.environ, WINEPREFIX=prefix, DISPLAY=display, LANG="C.UTF-8",
                        WINEDEBUG="-all", WINEDLLOVERRIDES="mscoree,mshtml=")

    def run(self, *args, timeout=120):
        return subprocess.run(["wine", *args], env=self.env, timeout=timeout,
                              stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)

    def start(self, *args):
        return subprocess.Popen(["wine", *args], env=self.env,
                                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

    def unix_path(self, windows_path):
        drive, rest = windows_path.split(":", 1)
        assert drive.upper() == "C"
        return os.path.join(self.prefix, "drive_c", *rest.strip("\\").split("\\"))

    def start_menu_entry(self):
        users = os.path.join(self.prefix, "drive_c", "users")
        return glob.glob(os.path.join(users, "*", "AppData", "Roaming", "Microsoft", "Windows",
                                      "Start Menu", "Programs", f"{TITLE}.lnk"))

    def key_exists(self, key):
        return self.run("reg", "query", key).returncode == 0


def windows_of(display):
    result = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", f"^{TITLE}$"],
                            env=dict(os.environ, DISPLAY=display), stdout=subprocess.PIPE,
                            stderr=subprocess.DEVNULL, text=True)
    return result.stdout.split()


def thread_states(pid):
    states = []
    for task in sorted(glob.glob(f"/proc/{pid}/task/*")):
        try:
            with open(os.path.join(task, "wchan")) as wchan:
                states.append(wchan.read().strip() or "running")
        except OSError:
            pass
    return ", ".join(states)


def play_and_close(wine, display, exe, shot):
    """Starts the program, waits for its window, closes it politely and checks that it ends
    with status 0."""
    started = time.monotonic()
    program = wine.start(exe)
    wait_for("the program's window", lambda: windows_of(display), 90)
    log(f"window shown {time.monotonic() - started:.1f} s after the start")
    subprocess.run(["import", "-display", display, "-window", "root", shot],
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    if program.poll() is not None:
        fail(f"the program ended by itself with status {program.returncode}")
    image = os.path.basename(exe.replace("\\", "/"))
    asked = time.monotonic()
    wine.run("taskkill", "/im", image)
    try:
        status = program.wait(timeout=15)
    except subprocess.TimeoutExpired:
        # Seen twice in some twenty runs, each right after a new wineserver: the close request
        # did not reach the window and the program went on as if nothing had come (the exit
        # watchdog, which any close would have started, never fired). Said, then asked again.
        log(f"still running 15 s after the close request, threads: {thread_states(program.pid)}")
        wine.run("taskkill", "/im", image)
        try:
            status = program.wait(timeout=15)
        except subprocess.TimeoutExpired:
            program.kill()
            fail("the program did not end within 15 s of a second close request")
        log("the second close request ended it")
    if status != 0:
        fail(f"the program ended with status {status}")
    # Under Xvfb without a window manager the hide alone takes Wine 2 s (see README.md).
    log(f"closed, status 0, {time.monotonic() - asked:.1f} s after the request")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--dist", required=True)
    parser.add_argument("--artifacts", required=True)
    args = parser.parse_args()
    os.makedirs(args.artifacts, exist_ok=True)
    setup = glob.glob(os.path.join(args.dist, "*-setup.exe"))
    archive = glob.glob(os.path.join(args.dist, "*.zip"))
    if len(setup) != 1 or len(archive) != 1:
        fail(f"expected one installer and one zip in {args.dist}")

    read_end, write_end = os.pipe()
    xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(write_end), "-screen", "0", "1280x800x24",
                             "-nolisten", "tcp"], pass_fds=(write_end,),
                            stderr=subprocess.DEVNULL)
    os.close(write_end)
    display = ":" + os.read(read_end, 16).decode().strip()
    os.close(read_end)
    try:
        wine = Wine(os.environ["WINEPREFIX"], display)

        result = wine.run(setup[0], "/S", f"/D={INSTALL_DIR}", timeout=300)
        if result.returncode != 0:
            fail(f"the installer ended with status {result.returncode}: {result.stdout}")
        installed = wine.unix_path(INSTALL_DIR)
        for name in ("zolvetra.exe", "Uninstall.exe", "Qt6Widgets.dll", "platforms/qwindows.dll"):
            if not os.path.isfile(os.path.join(installed, name)):
                fail(f"{name} is not in the install folder")
        if not wine.start_menu_entry():
            fail("no Start-menu entry")
        if not wine.key_exists(UNINSTALL_KEY):
            fail("no uninstall entry in the registry")
        log(f"installed into {INSTALL_DIR}, Start-menu entry and uninstall entry there")

        play_and_close(wine, display, INSTALL_DIR + "\\zolvetra.exe",
                       os.path.join(args.artifacts, "installed.png"))

        # The uninstaller copies itself away and runs from there, so that it can delete itself:
        # the call returns at once, and the folder goes a moment later.
        wine.run(INSTALL_DIR + "\\Uninstall.exe", "/S")
        wait_for("the install folder to go", lambda: not os.path.exists(installed), 60)
        if wine.start_menu_entry():
            fail("the Start-menu entry is still there")
        for key in (UNINSTALL_KEY, "HKCU\\Software\\Zolvetra"):
            if wine.key_exists(key):
                fail(f"{key} is still in the registry")
        log("uninstalled, nothing left")

        portable = wine.unix_path("C:\\portable")
        subprocess.run(["unzip", "-q", "-o", archive[0], "-d", portable], check=True)
        (folder,) = os.listdir(portable)
        play_and_close(wine, display, f"C:\\portable\\{folder}\\zolvetra.exe",
                       os.path.join(args.artifacts, "portable.png"))
        log("the portable zip's program ran")
    finally:
        xvfb.terminate()
        xvfb.wait()


if __name__ == "__main__":
    main()
