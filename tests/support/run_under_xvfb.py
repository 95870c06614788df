#!/usr/bin/env python3
"""Runs one command against a private X server (Xvfb) and returns its exit status.

    run_under_xvfb.py [--size WxHxD] -- command [arguments...]

The server is started on a free display number, which it reports once it accepts clients, and
is stopped again when the command ends, whatever happened.
"""

import argparse
import os
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "e2e"))
import zolvetra_harness as h  # noqa: E402


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--size", default="2560x1600x24")
    parser.add_argument("command", nargs=argparse.REMAINDER)
    args = parser.parse_args()
    command = args.command[1:] if args.command[:1] == ["--"] else args.command
    if not command:
        parser.error("no command given")
    h.exit_on_signals()
    with tempfile.TemporaryDirectory(prefix="zolvetra-xvfb-") as workdir, h.ProcessStack() as stack:
        display = h.start_xvfb(stack, os.path.join(workdir, "xvfb.log"), size=args.size)
        env = dict(os.environ, DISPLAY=display, XDG_RUNTIME_DIR=h.private_runtime_dir(workdir))
        env.pop("WAYLAND_DISPLAY", None)
        return subprocess.call(command, env=env)


if __name__ == "__main__":
    sys.exit(main())
