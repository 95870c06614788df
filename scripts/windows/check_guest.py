#!/usr/bin/env python3
"""The Windows program under Wine in the QEMU guest, on its real ALSA sequencer (e2e/vm): one
boot runs e2e/vm/wine_program.py's scenarios with the program from the portable layout and a
prefix made on this machine (made inside the guest it would take minutes and gigabytes). The
capture client and the key-table helper come from the Linux build.

usage: check_guest.py --app DIST/zolvetra.exe --prefix WINEPREFIX --linux-build BUILD --work DIR
                      [--scenario play] [--scenario close]
Exits 77, saying why, where no guest can run.

"close" fails under Wine today: without a window manager Wine's X11 driver waits 2 s for each
window it hides, so every exit of the program there is ended by the exit watchdog, and in the
slow guest the watchdog's TerminateProcess meets that wait and the process dies of SIGSEGV,
after the release had reached the sequencer. "play" is the default."""

import argparse
import os
import sys
import time

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
sys.path.insert(0, os.path.join(ROOT, "e2e", "vm"))
import zolvetra_vm as vm  # noqa: E402



def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--app", required=True)
    parser.add_argument("--prefix", required=True)
    parser.add_argument("--linux-build", required=True)
    parser.add_argument("--work", required=True)
    parser.add_argument("--scenario", action="append", choices=["play", "close"])
    args = parser.parse_args()
    scenarios = args.scenario or ["play"]
    capture = os.path.join(args.linux_build, "tools", "alsa_capture", "zolvetra-alsa-capture")
    key_table = os.path.join(args.linux_build, "e2e", "zolvetra-key-table")
    for tool in (capture, key_table):
        if not os.access(tool, os.X_OK):
            print(f"SKIPPED: {tool} is not built (the Linux build comes first)", flush=True)
            return 77
    # The sequencer alone, no Midi Through: the capture client is the first writable port.
    job = vm.GuestJob(os.path.join(args.work, "job"), modules=["snd-seq"],
                      cache_dir=os.path.join(args.linux_build, "vm", "cache"),
                      memory="3G", tcg_cpu="max,-smap")
    script = os.path.join(ROOT, "e2e", "vm", "wine_program.py")
    for scenario in scenarios:
        job.add(f"wine_{scenario}",
                f"/usr/bin/python3 {script} --scenario {scenario} --app {args.app} "
                f"--prefix {args.prefix} --capture {capture} --key-table {key_table}",
                timeout=600)
    started = time.monotonic()
    try:
        result = job.run(timeout=1800)
    except vm.GuestUnavailable as why:
        print(f"SKIPPED: {why}", flush=True)
        return 77
    failed = 0
    for scenario in scenarios:
        r = result.commands[f"wine_{scenario}"]
        print(f"--- wine_{scenario}: status {r.status}, {r.seconds} s\n{r.stdout}{r.stderr}",
              flush=True)
        failed += r.status != 0
    print(f"guest: booted in {result.boot_seconds} s, {time.monotonic() - started:.0f} s in all",
          flush=True)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
