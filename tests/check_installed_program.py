#!/usr/bin/env python3
"""Starts an installed program the way a desktop does and checks that it comes up and goes quietly.

    check_installed_program.py [--program /usr/bin/zolvetra]

On a private X server, with no MIDI server and no sound card: the window must appear and paint,
SIGTERM (a session's "stop") must end the program with status 0, and nothing may reach stderr.
"""

import argparse
import os
import signal
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "e2e"))
import zolvetra_harness as h  # noqa: E402

TITLE = "Zolvetra"
GREY = (0xC0, 0xC0, 0xC0)
TIMEOUT = 60.0


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--program", default="/usr/bin/zolvetra")
    args = parser.parse_args()
    h.exit_on_signals()
    with tempfile.TemporaryDirectory(prefix="zolvetra-installed-") as workdir, h.ProcessStack() as stack:
        display_name = h.start_xvfb(stack, os.path.join(workdir, "xvfb.log"))
        display = h.XDisplay(display_name)
        stack.defer(display.close)
        env = h.program_env(os.environ, display_name, h.private_runtime_dir(workdir))
        env["HOME"] = workdir
        stderr_path = os.path.join(workdir, "stderr")
        with open(stderr_path, "wb") as stderr:
            program = stack.start("zolvetra", [args.program], env=env, stdout=subprocess.DEVNULL,
                                  stderr=stderr)
        window = display.wait_window(TITLE, TIMEOUT)
        # The bare grey of the window beside the options button: the window has painted.
        h.wait_until(lambda: display.pixel(window.wid, window.width - 4, window.height - 4) == GREY,
                     TIMEOUT, "the window to paint")
        program.send_signal(signal.SIGTERM)
        try:
            code = program.wait(TIMEOUT)
        except subprocess.TimeoutExpired:
            print(f"{args.program} did not end within {TIMEOUT:.0f} s of SIGTERM")
            return 1
        with open(stderr_path, encoding="utf-8", errors="replace") as f:
            err = f.read()
        if code != 0 or err:
            print(f"{args.program} ended with status {code}; stderr: {err!r}")
            return 1
    print(f"{args.program}: window shown and painted, ended with status 0, stderr empty")
    return 0


if __name__ == "__main__":
    sys.exit(main())
