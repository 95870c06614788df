#!/usr/bin/env python3
"""Every way out of the program, with notes sounding, heard on a real JACK port.

For each way out, a fresh X server (Xvfb) and the program on a private JACK server, its output
connected to the capture client. A key is pressed and held, the pointer sweeps onto a second
key, and with the button still down the program is ended from outside: its X server killed,
a signal, its window destroyed. Then every note-on must have had its release on its own
channel and note, nothing may arrive once the program's port has gone, and the process must be
gone. The program started with no display says so in one line and ends with status 1.
"""

import argparse
import os
import signal
import subprocess
import sys
import tempfile
import time
import traceback

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import zolvetra_harness as h  # noqa: E402

TITLE = "Zolvetra"
CHANNEL = 13
START_OCTAVE_OFFSET = 24
WHITE = (0xFF, 0xFF, 0xFF)
TIMEOUT = 60.0
# The program bounds its own exit at 2 s after the releases; the extra second is only room for
# a loaded machine to schedule the last steps.
EXIT_DEADLINE = 3.0
HELD_KEY, SWEPT_KEY = 12, 13
X11_BROKE = b"The X11 connection broke"


def note_on(key):
    return h.midi(0x90 + CHANNEL, START_OCTAVE_OFFSET + key, 100)


def send_signal(signum):
    def way_out(run):
        os.kill(run.app.pid, signum)
    return way_out


def kill_x_server(signum):
    def way_out(run):
        # This script's own X connection goes first: Xlib ends a client whose server dies.
        run.display.close()
        run.xvfb.send_signal(signum)
        run.xvfb.wait(TIMEOUT)
    return way_out


def destroy_window(run):
    # The X window destroyed without WM_DELETE_WINDOW first.
    subprocess.run(["xdotool", "windowclose", str(run.window.wid)],
                   env=dict(os.environ, DISPLAY=run.display_name), check=True, timeout=TIMEOUT)


def kill_x_client(run):
    # The X server drops the program's connection, as xkill does.
    subprocess.run(["xdotool", "windowkill", str(run.window.wid)],
                   env=dict(os.environ, DISPLAY=run.display_name), check=True, timeout=TIMEOUT)


def broken_pipe_then_terminate(run):
    os.kill(run.app.pid, signal.SIGPIPE)
    os.kill(run.app.pid, signal.SIGTERM)


# name, the way out, the exit statuses allowed, what stderr may say (None: nothing at all).
WAYS_OUT = [
    ("X server killed", kill_x_server(signal.SIGKILL), {1}, X11_BROKE),
    ("X server terminated", kill_x_server(signal.SIGTERM), {1}, X11_BROKE),
    ("X connection killed (xdotool windowkill)", kill_x_client, {1}, X11_BROKE),
    ("SIGHUP", send_signal(signal.SIGHUP), {0}, None),
    ("SIGQUIT", send_signal(signal.SIGQUIT), {0}, None),
    ("SIGUSR1", send_signal(signal.SIGUSR1), {0}, None),
    ("SIGUSR2", send_signal(signal.SIGUSR2), {0}, None),
    ("SIGALRM", send_signal(signal.SIGALRM), {0}, None),
    ("SIGXCPU", send_signal(signal.SIGXCPU), {0}, None),
    ("SIGVTALRM", send_signal(signal.SIGVTALRM), {0}, None),
    ("SIGPROF", send_signal(signal.SIGPROF), {0}, None),
    ("SIGPWR", send_signal(signal.SIGPWR), {0}, None),
    ("SIGPIPE ignored, then SIGTERM", broken_pipe_then_terminate, {0}, None),
    ("window destroyed from outside", destroy_window, {0}, None),
]


def log(text):
    print(f"[e2e-exit] {text}", flush=True)


class WayOutRun:
    """One program run ended one way, on the shared JACK server."""

    def __init__(self, args, jack_env, workdir, name, index):
        self.args, self.jack_env, self.workdir = args, jack_env, workdir
        self.name = name
        self.artifacts = os.path.join(args.artifacts, f"{index:02d}-" + "".join(
            c if c.isalnum() else "-" for c in name.lower()))
        os.makedirs(self.artifacts, exist_ok=True)
        self.table = h.KeyTable(args.key_table)

    def start(self, stack, runtime_dir="private"):
        self.xvfb_log = os.path.join(self.artifacts, "xvfb.log")
        self.display_name = h.start_xvfb(stack, self.xvfb_log)
        self.xvfb = stack.last("Xvfb")
        client = f"exit-capture-{os.getpid()}-{id(self) & 0xFFFF:x}"
        self.capture = h.Capture(stack, self.args.capture, self.jack_env, client,
                                 os.path.join(self.artifacts, "capture.stderr"), connections=True)
        self.capture.wait_ready(TIMEOUT)
        self.display = h.XDisplay(self.display_name)
        stack.defer(self.display.close)
        if runtime_dir == "private":
            runtime_dir = h.private_runtime_dir(self.workdir)
        env = h.program_env(self.jack_env, self.display_name, runtime_dir)
        self.stderr_path = os.path.join(self.artifacts, "zolvetra.stderr")
        self.app = stack.start("zolvetra", [self.args.app], env=env,
                               stdout=open(os.path.join(self.artifacts, "zolvetra.stdout"), "wb"),
                               stderr=open(self.stderr_path, "wb"))

    def wait_ready(self):
        self.window = self.display.wait_window(TITLE, TIMEOUT)
        self.win = h.ProgramWindow(self.display, self.window, self.table)
        x = self.table.panel[0] + self.table.lower_point(0)[0]
        y = self.table.panel[1] + self.table.lower_point(0)[1]
        h.wait_until(lambda: self.win.client_pixel(x, y) == WHITE, TIMEOUT,
                     "the keyboard to be painted")
        h.connect_to_capture(self.jack_env, TITLE, self.capture, TIMEOUT)
        self.capture.wait_for("CONNECTED", TIMEOUT, "the program's output reaching the capture")

    def hold_two_keys(self):
        """Key 12 pressed and held, the pointer swept onto key 13, the button still down."""
        self.display.move(*self.win.key_lower(HELD_KEY))
        self.display.button(True)
        self.capture.wait_for(note_on(HELD_KEY), TIMEOUT, "the held key's note-on")
        self.display.move(*self.win.key_upper(SWEPT_KEY))
        self.capture.wait_for(note_on(SWEPT_KEY), TIMEOUT, "the swept key's note-on")

    def end(self, way_out, statuses, stderr_may_say):
        started = time.monotonic()
        way_out(self)
        try:
            h.wait_until(lambda: self.app.poll() is not None, EXIT_DEADLINE,
                         "the program to be gone")
        except h.HarnessError:
            raise h.HarnessError(f"{self.name}: the program still runs {EXIT_DEADLINE:.0f} s "
                                 f"after the way out") from None
        status = self.app.returncode
        if status not in statuses:
            raise h.HarnessError(f"{self.name}: exit status {status}, expected one of "
                                 f"{sorted(statuses)}")
        stderr = open(self.stderr_path, "rb").read()
        allowed = stderr_may_say is not None and all(
            stderr_may_say in line for line in stderr.splitlines())
        if stderr and not allowed:
            raise h.HarnessError(f"{self.name}: stderr:\n{stderr.decode(errors='replace')}")
        log(f"{self.name}: gone with status {status}, "
            f"{(time.monotonic() - started) * 1000:.0f} ms after the way out")

    def check_heard(self):
        """Everything up to the port's going, then nothing."""
        self.capture.wait_for("DISCONNECTED", TIMEOUT, f"{self.name}: the program's port to go")
        after_close = self.capture.stop()
        problems = h.unreleased_notes(self.capture.lines.seen)
        if after_close:
            problems.append(f"arrived after the port went: {after_close}")
        if problems:
            raise h.HarnessError(f"{self.name}: " + "; ".join(problems)
                                 + f"; heard {self.capture.lines.seen}")
        notes = [line for line in self.capture.lines.seen if line.startswith(("8", "9"))]
        log(f"{self.name}: heard {notes}")


def run_way_out(args, jack_env, workdir, index, name, way_out, statuses, stderr_may_say):
    with h.ProcessStack() as stack:
        run = WayOutRun(args, jack_env, workdir, name, index)
        run.start(stack)
        run.wait_ready()
        run.hold_two_keys()
        run.end(way_out, statuses, stderr_may_say)
        run.check_heard()


def run_runtime_dir(args, jack_env, workdir, index, name, runtime_dir):
    """The program runs and ends cleanly with a runtime directory Qt finds fault with."""
    with h.ProcessStack() as stack:
        run = WayOutRun(args, jack_env, workdir, name, index)
        run.start(stack, runtime_dir=runtime_dir)
        run.wait_ready()
        run.end(send_signal(signal.SIGTERM), {0}, None)


def run_no_display(args, jack_env, display, what):
    env = h.program_env(jack_env, display, None)
    result = subprocess.run([args.app], env=env, capture_output=True, timeout=TIMEOUT)
    lines = result.stderr.splitlines()
    if result.returncode != 1:
        raise h.HarnessError(f"{what}: exit status {result.returncode}, expected 1; "
                             f"stderr {result.stderr!r}")
    if len(lines) != 1 or b"no display could be opened" not in lines[0] \
            or b"DISPLAY" not in lines[0]:
        raise h.HarnessError(f"{what}: stderr should be one line naming DISPLAY, was "
                             f"{result.stderr!r}")
    log(f"{what}: status 1, {lines[0].decode(errors='replace')!r}")


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--app", required=True)
    parser.add_argument("--capture", required=True)
    parser.add_argument("--key-table", required=True)
    parser.add_argument("--artifacts", required=True)
    parser.add_argument("--only", help="run only the ways out whose name contains this")
    args = parser.parse_args()
    os.makedirs(args.artifacts, exist_ok=True)
    h.exit_on_signals()
    log(f"artifacts in {args.artifacts}")
    failures = []
    with tempfile.TemporaryDirectory(prefix="zolvetra-e2e-exit-") as workdir:
        with h.ProcessStack() as jack_stack:
            server = f"zolvetra-e2e-exit-{os.getpid()}"
            jack_env = h.start_jack(jack_stack, server, os.path.join(args.artifacts, "jackd.log"))
            log(f"JACK server {server}")
            foreign = tempfile.mkdtemp(prefix="xdg-foreign-", dir=workdir)
            os.chmod(foreign, 0o700)
            if os.getuid() == 0:
                os.chown(foreign, 65534, 65534)
            cases = [(name, lambda i, n=name, w=w, s=s, e=e:
                      run_way_out(args, jack_env, workdir, i, n, w, s, e))
                     for name, w, s, e in WAYS_OUT]
            cases += [
                ("XDG_RUNTIME_DIR unset", lambda i: run_runtime_dir(
                    args, jack_env, workdir, i, "XDG_RUNTIME_DIR unset", None)),
                ("XDG_RUNTIME_DIR missing", lambda i: run_runtime_dir(
                    args, jack_env, workdir, i, "XDG_RUNTIME_DIR missing",
                    os.path.join(workdir, "no-such-dir"))),
                ("XDG_RUNTIME_DIR owned by another user", lambda i: run_runtime_dir(
                    args, jack_env, workdir, i, "XDG_RUNTIME_DIR owned by another user",
                    foreign)),
                ("DISPLAY pointing nowhere", lambda i: run_no_display(
                    args, jack_env, h.free_display_name(), "DISPLAY pointing nowhere")),
                ("DISPLAY unset", lambda i: run_no_display(
                    args, jack_env, None, "DISPLAY unset")),
            ]
            for index, (name, case) in enumerate(cases):
                if args.only and args.only not in name:
                    continue
                try:
                    case(index)
                except Exception as error:
                    failures.append(name)
                    if isinstance(error, h.HarnessError):
                        log(f"FAILED: {error}")
                    else:
                        log(f"FAILED: {name}:")
                        traceback.print_exc()
    if failures:
        log(f"FAILED: {', '.join(failures)}")
        return 1
    log("PASSED")
    return 0


if __name__ == "__main__":
    sys.exit(main())
