#!/usr/bin/env python3
"""The Windows program under Wine on a real ALSA sequencer, played with a real pointer. Runs
inside the guest, like alsa_program.py, whose scenarios it runs with the Windows program:
Wine's winmm reaches the sequencer through its ALSA driver, which is one client of its own
("WINE midi driver") that connects its output port to the mapper's device, the first writable
port (so the capture client must be there before the program, and be the only such port).

- play: the start-up messages (CD 00, BD 0A 40), clicks, a sweep let go outside the window, each
  note-on with its release, then Файл -> Выход, status 0.
- close: a key held when the window is closed (WM_DELETE_WINDOW, as a window manager closes it):
  the release reaches the capture before the port is disconnected.

usage: wine_program.py --scenario NAME --app PROGRAM.exe --prefix WINEPREFIX
                       --capture ALSA-CAPTURE --key-table HELPER --out FOLDER
"""

import argparse
import ctypes
import ctypes.util
import os
import sys
import tempfile
import time
import traceback

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.dirname(HERE))
import alsa_program as ap  # noqa: E402
import zolvetra_harness as h  # noqa: E402

WINE_CLIENT = "WINE midi driver"


def wine_client():
    found = [c for c in ap.sequencer_clients().values() if c.name == WINE_CLIENT]
    return found[0] if found else None


# Wine makes and destroys X windows of its own while the harness walks the tree: a window gone
# between the listing and the look at it is no error here. Xlib's default handler would end
# the process.
_X_ERROR_HANDLER = ctypes.CFUNCTYPE(ctypes.c_int, ctypes.c_void_p, ctypes.c_void_p)
_ignore_x_error = _X_ERROR_HANDLER(lambda display, event: 0)


class WineScenario(ap.Scenario):
    def __init__(self, args, stack, workdir):
        super().__init__(args, stack, workdir)
        x11 = ctypes.CDLL(ctypes.util.find_library("X11") or "libX11.so.6")
        x11.XSetErrorHandler.argtypes = [_X_ERROR_HANDLER]
        x11.XSetErrorHandler(_ignore_x_error)

    def start_program(self):
        env = h.program_env(os.environ, self.display_name, h.private_runtime_dir(self.workdir))
        env.update(WINEPREFIX=self.args.prefix, WINEDEBUG="-all",
                   WINEDLLOVERRIDES="mscoree,mshtml=")
        self.stderr_path = os.path.join(self.out, "zolvetra.stderr")
        self.app = self.stack.start("zolvetra", ["wine", self.args.app], env=env,
                                    stdout=open(os.path.join(self.out, "zolvetra.stdout"), "wb"),
                                    stderr=open(self.stderr_path, "wb"))
        self.started = time.monotonic()

    def expect_quiet_stderr(self):
        # Wine's own audio probing has alsa-lib complain about the guest's missing sound card;
        # what the program itself would say is not told apart from that here.
        pass


SCENARIOS = {"play": ap.scenario_play, "close": ap.scenario_close}


def main():
    parser = argparse.ArgumentParser(description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--scenario", required=True, choices=sorted(SCENARIOS))
    parser.add_argument("--app", required=True)
    parser.add_argument("--prefix", required=True)
    parser.add_argument("--capture", required=True)
    parser.add_argument("--key-table", required=True)
    parser.add_argument("--out", default=os.environ.get("ZOLVETRA_RESULT_DIR", "."))
    args = parser.parse_args()
    os.makedirs(args.out, exist_ok=True)
    # The program's sequencer client is Wine's.
    ap.program_client = wine_client
    h.exit_on_signals()
    start = time.monotonic()
    scenario = None
    with tempfile.TemporaryDirectory(prefix="zolvetra-guest-") as workdir:
        try:
            with h.ProcessStack() as stack:
                scenario = WineScenario(args, stack, workdir)
                SCENARIOS[args.scenario](scenario)
                if scenario.capture:
                    scenario.capture.stop()
        except Exception as error:
            if isinstance(error, (ap.ScenarioFailure, h.HarnessError)):
                print(f"[guest] FAILED {args.scenario}: {error}", flush=True)
            else:
                print(f"[guest] FAILED {args.scenario}:", flush=True)
                traceback.print_exc()
            if scenario and scenario.capture:
                print("[guest] capture lines:\n" + "\n".join(
                    line for line in scenario.capture.lines.seen
                    if " CLIENT_START " not in line and " CLIENT_EXIT " not in line), flush=True)
            return 1
    print(f"[guest] PASSED {args.scenario} in {time.monotonic() - start:.1f} s", flush=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
