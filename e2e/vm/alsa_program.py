#!/usr/bin/env python3
"""The real program on a real ALSA sequencer, played with a real pointer. Runs inside the guest.

Each scenario starts its own X server (Xvfb), optionally the capture client, then the program,
plays it through XTEST at the positions of the program's own key table and checks what reaches
the sequencer, byte for byte and in the sequencer's own order. What it saw (the capture's lines,
the program's stdout and stderr, `aconnect -l` at each step, screenshots) is kept in --out.

usage: alsa_program.py --scenario NAME --app PROGRAM --capture ALSA-CAPTURE --key-table HELPER
                       --out FOLDER
"""

import argparse
import ctypes
import glob
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import traceback

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.dirname(HERE))
import zolvetra_harness as h  # noqa: E402

TITLE = "Zolvetra"
CHANNEL = 13
START_OCTAVE_OFFSET = 24
VELOCITY = 100
WHITE = (0xFF, 0xFF, 0xFF)
GREY = (0xC0, 0xC0, 0xC0)
# Everything in the guest runs 20 to 40 times slower than on the host: waits are for states,
# with deadlines far beyond what any of them takes.
TIMEOUT = 180.0
SEQUENCER_DEVICE = "/dev/snd/seq"


def note_on(key, velocity=VELOCITY):
    return h.midi(0x90 + CHANNEL, START_OCTAVE_OFFSET + key, velocity)


def release(key):
    return note_on(key, 0)


START_UP = [h.midi(0xC0 + CHANNEL, 0), h.midi(0xB0 + CHANNEL, 10, 64)]


class ScenarioFailure(AssertionError):
    pass


# --- The sequencer -----------------------------------------------------------------------------


class SeqClient:
    def __init__(self, number, name):
        self.number, self.name = number, name
        self.ports = {}          # port -> name
        self.connected_to = {}   # port -> ["c:p", ...]


def sequencer_clients():
    """`aconnect -l` (outputs and inputs alike) as {client number: SeqClient}."""
    out = subprocess.run(["aconnect", "-l"], capture_output=True, text=True).stdout
    clients, client, port = {}, None, None
    for line in out.splitlines():
        m = re.match(r"client (\d+): '(.*)' \[", line)
        if m:
            client = SeqClient(int(m.group(1)), m.group(2))
            clients[client.number] = client
            continue
        m = re.match(r"\s+(\d+) '(.*)'", line)
        if m and client:
            port = int(m.group(1))
            client.ports[port] = m.group(2).strip()
            client.connected_to[port] = []
            continue
        m = re.match(r"\s+Connecting To: (.*)", line)
        if m and client and port is not None:
            client.connected_to[port] = [a.split("[")[0].strip() for a in m.group(1).split(",")]
    return clients


def program_client():
    found = [c for c in sequencer_clients().values() if c.name == TITLE]
    return found[0] if found else None


def load_modules(*names):
    """modprobe in the guest, as a user loads the sequencer after the program started."""
    for name in names:
        subprocess.run(["modprobe", name], check=True)
    h.wait_until(lambda: os.path.exists(SEQUENCER_DEVICE), TIMEOUT, f"{SEQUENCER_DEVICE}")


class AlsaCapture:
    """The capture client: MIDI lines checked in order; announce lines kept beside them."""

    def __init__(self, stack, executable, kind, name, out_dir, private=False):
        self.path = os.path.join(out_dir, f"{name}.txt")
        self._stderr = open(os.path.join(out_dir, f"{name}.stderr"), "wb")
        self.proc = stack.start(name, [executable, "--name", name, "--type", kind]
                                + (["--private"] if private else []),
                                stdout=subprocess.PIPE, stderr=self._stderr)
        self.lines = h.LineReader(self.proc.stdout)
        self.events = []   # (kind, fields) in arrival order
        _, line = self.lines.next(TIMEOUT)
        if not line or not line.startswith("READY "):
            raise ScenarioFailure(f"capture client said {line!r} instead of READY")
        self.address = line.split()[1]
        self.client = int(self.address.split(":")[0])
        self._log = open(self.path, "w")

    def _take(self, timeout):
        _, line = self.lines.next(timeout)
        if line is None:
            raise ScenarioFailure("the capture client ended")
        self._log.write(line + "\n")
        self._log.flush()
        _t, kind, *fields = line.split()
        self.events.append((kind, fields))
        return kind, fields

    def next_midi(self, timeout):
        while True:
            kind, fields = self._take(timeout)
            if kind == "MIDI":
                return fields[0], " ".join(fields[1:])

    def expect(self, expected, what, source=None):
        for i, want in enumerate(expected):
            try:
                sender, got = self.next_midi(TIMEOUT)
            except h.HarnessError:
                raise ScenarioFailure(f"{what}: waited {TIMEOUT:.0f} s for {want!r} (event "
                                      f"{i + 1} of {len(expected)})") from None
            if got != want or (source and not sender.startswith(f"{source}:")):
                raise ScenarioFailure(f"{what}: event {i + 1} of {len(expected)} was {got!r} "
                                      f"from {sender}, expected {want!r}"
                                      + (f" from client {source}" if source else ""))

    def wait_event(self, kind, predicate, what):
        """Reads on until an announce line of this kind matches; MIDI met meanwhile is an error."""
        deadline = time.monotonic() + TIMEOUT
        while True:
            left = deadline - time.monotonic()
            if left <= 0:
                raise ScenarioFailure(f"waited {TIMEOUT:.0f} s for {what}")
            try:
                got_kind, fields = self._take(left)
            except h.HarnessError:
                raise ScenarioFailure(f"waited {TIMEOUT:.0f} s for {what}") from None
            if got_kind == "MIDI":
                raise ScenarioFailure(f"MIDI {' '.join(fields)} while waiting for {what}")
            if got_kind == kind and predicate(fields):
                return

    def quiet_for(self, seconds):
        """The MIDI lines that arrive within seconds (only a wait for stray messages)."""
        deadline = time.monotonic() + seconds
        stray = []
        while True:
            left = deadline - time.monotonic()
            if left <= 0:
                return stray
            try:
                kind, fields = self._take(left)
            except h.HarnessError:
                return stray
            if kind == "MIDI":
                stray.append(" ".join(fields[1:]))

    def stop(self):
        h.stop_process(self.proc)
        while True:
            try:
                self._take(10.0)
            except (h.HarnessError, ScenarioFailure):
                break


# --- The X server ------------------------------------------------------------------------------


class _XClientMessage(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                ("display", ctypes.c_void_p), ("window", ctypes.c_ulong),
                ("message_type", ctypes.c_ulong), ("format", ctypes.c_int),
                ("data", ctypes.c_long * 5)]


class _XEvent(ctypes.Union):
    _fields_ = [("client", _XClientMessage), ("pad", ctypes.c_long * 24)]


CLIENT_MESSAGE = 33


class GuestDisplay(h.XDisplay):
    def close_window(self, wid):
        """What a window manager does when the user closes a window: WM_DELETE_WINDOW."""
        x = self._x11
        x.XInternAtom.restype = ctypes.c_ulong
        x.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
        x.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long,
                                 ctypes.POINTER(_XEvent)]
        event = _XEvent()
        event.client.type = CLIENT_MESSAGE
        event.client.window = wid
        event.client.message_type = x.XInternAtom(self._dpy, b"WM_PROTOCOLS", 0)
        event.client.format = 32
        event.client.data[0] = x.XInternAtom(self._dpy, b"WM_DELETE_WINDOW", 0)
        event.client.data[1] = 0
        x.XSendEvent(self._dpy, wid, 0, 0, ctypes.byref(event))
        x.XSync(self._dpy, 0)


# --- A scenario ----------------------------------------------------------------------------------


class Scenario:
    def __init__(self, args, stack, workdir):
        self.args, self.stack, self.workdir = args, stack, workdir
        self.out = args.out
        self.table = h.KeyTable(args.key_table)
        self.capture = None
        self.display_name = h.start_xvfb(stack, os.path.join(self.out, "xvfb.log"),
                                         timeout=TIMEOUT)
        self.display = GuestDisplay(self.display_name)
        stack.defer(self.display.close)
        self.snapshot_count = 0

    def log(self, text):
        print(f"[guest {time.monotonic():9.1f}] {text}", flush=True)

    def snapshot(self, label):
        """`aconnect -l` now, kept in the output folder."""
        self.snapshot_count += 1
        path = os.path.join(self.out, f"aconnect-{self.snapshot_count:02d}-{label}.txt")
        with open(path, "w") as f:
            f.write(subprocess.run(["aconnect", "-l"], capture_output=True, text=True).stdout)

    def check(self, name, holds, detail):
        if not holds:
            raise ScenarioFailure(f"{name}: does not hold; {detail}")

    def start_capture(self, kind, name="guest-capture", private=False):
        """A capture client; the last one started is the one whose lines a failure shows."""
        self.capture = AlsaCapture(self.stack, self.args.capture, kind, name, self.out, private)
        self.log(f"capture client {name} ({kind}{', private' if private else ''}) "
                 f"at {self.capture.address}")
        return self.capture

    def start_program(self):
        env = h.program_env(os.environ, self.display_name, h.private_runtime_dir(self.workdir))
        self.stderr_path = os.path.join(self.out, "zolvetra.stderr")
        self.app = self.stack.start("zolvetra", [self.args.app], env=env,
                                    stdout=open(os.path.join(self.out, "zolvetra.stdout"), "wb"),
                                    stderr=open(self.stderr_path, "wb"))
        self.started = time.monotonic()

    def wait_window(self):
        window = self.display.wait_window(TITLE, TIMEOUT)
        self.win = h.ProgramWindow(self.display, window, self.table)
        x, y = (self.table.panel[0] + self.table.lower_point(0)[0],
                self.table.panel[1] + self.table.lower_point(0)[1])
        h.wait_until(lambda: self.win.client_pixel(x, y) == WHITE, TIMEOUT,
                     "the keyboard to be painted")
        self.log(f"window {window} painted {time.monotonic() - self.started:.1f} s after start")
        self.screenshot("start-up.png")

    def wait_program_client(self):
        client = h.wait_until(program_client, TIMEOUT, f"the sequencer client {TITLE!r}",
                              interval=0.2)
        self.client = client.number
        self.log(f"program client {client.number} ports {client.ports} "
                 f"connected to {client.connected_to}")
        return client

    def screenshot(self, name):
        try:
            self.display.screenshot(self.win.window.wid, os.path.join(self.out, name))
        except Exception as error:  # a missing picture is no fault of the program
            self.log(f"no screenshot {name}: {error}")

    def wait_signal_handled(self, signum=signal.SIGTERM):
        def handled():
            with open(f"/proc/{self.app.pid}/status") as f:
                for line in f:
                    if line.startswith("SigCgt:"):
                        return int(line.split()[1], 16) & (1 << (signum - 1))
            return False
        h.wait_until(handled, TIMEOUT, f"the program to handle {signal.Signals(signum).name}")

    def expect_quiet_stderr(self):
        text = open(self.stderr_path, "rb").read()
        if text:
            raise ScenarioFailure(f"the program wrote to stderr:\n{text.decode(errors='replace')}")

    def wait_exit(self, what):
        try:
            status = self.app.wait(TIMEOUT)
        except subprocess.TimeoutExpired:
            raise ScenarioFailure(f"{what}: the program did not exit within {TIMEOUT:.0f} s") \
                from None
        self.stack.forget(self.app)
        self.log(f"{what}: exit status {status}")
        return status

    def expect_client_gone(self):
        h.wait_until(lambda: program_client() is None, TIMEOUT,
                     f"the client {TITLE!r} to leave the sequencer", interval=0.2)
        self.snapshot("after-exit")

    def check_released_before_unsubscribed(self, key, what):
        """The release of key reaches the capture, and only then the program's port goes."""
        sender, got = self.capture.next_midi(TIMEOUT)
        if got != release(key) or not sender.startswith(f"{self.client}:"):
            raise ScenarioFailure(f"{what}: first message after the hold was {got!r} from "
                                  f"{sender}, expected the release {release(key)!r}")
        self.capture.wait_event(
            "UNSUBSCRIBED", lambda f: f[0].startswith(f"{self.client}:") and
            f[1] == self.capture.address, f"{what}: the program's port to be unsubscribed")
        self.log(f"{what}: the release came before the port was unsubscribed")

    # The pointer.
    def move(self, point):
        self.display.move(*point)

    def click_key(self, key, what):
        self.move(self.win.key_lower(key) if not self.table.is_black(key)
                  else self.win.key_upper(key))
        self.display.button(True)
        self.capture.expect([note_on(key)], what, self.client)
        self.display.button(False)
        self.capture.expect([release(key)], what, self.client)

    def press_and_hold(self, key, what):
        self.move(self.win.key_upper(key))
        self.display.button(True)
        self.capture.expect([note_on(key)], what, self.client)

    def choose_exit(self):
        before = self.display.top_levels()
        self.display.click(*self.win.menu_bar_point(20))
        popup = self.display.wait_popup(before, TIMEOUT)
        self.display.click(popup.x + popup.width // 2, popup.y + popup.height // 2)


# --- The scenarios ---------------------------------------------------------------------------------


def check_guest():
    """The guest itself: a real sequencer with its kernel client, and the host's programs
    runnable from the shared root (Xvfb is, or the scenario would not have started)."""
    if not os.path.exists(SEQUENCER_DEVICE):
        raise ScenarioFailure(f"no {SEQUENCER_DEVICE} in the guest")
    names = [c.name for c in sequencer_clients().values()]
    if "Midi Through" not in names:
        raise ScenarioFailure(f"no Midi Through among the sequencer's clients {names}")
    missing = [tool for tool in ("aseqdump", "aplay", "fluidsynth") if not shutil.which(tool)]
    if missing:
        raise ScenarioFailure(f"not runnable in the guest: {missing}")
    print(f"[guest] sequencer ready on {os.uname().release}", flush=True)


def scenario_play(s):
    """A synthesizer there before the program: the start-up messages, clicks, a sweep let go
    outside the window, and Файл -> Выход. The first scenario of its boot: it checks the guest
    first."""
    check_guest()
    capture = s.start_capture("synth")
    s.start_program()
    s.wait_program_client()
    capture.expect(START_UP, "start-up messages", s.client)
    client = program_client()
    if capture.address not in sum(client.connected_to.values(), []):
        raise ScenarioFailure(f"the program's port is not connected to {capture.address}: "
                              f"{client.connected_to}")
    s.snapshot("connected")
    s.wait_window()
    s.click_key(12, "click on key 12")
    s.click_key(13, "click on key 13")
    what = "sweep from key 28 over 29 and 30, let go outside the window"
    s.move(s.win.key_upper(28))
    s.display.button(True)
    capture.expect([note_on(28)], what, s.client)
    for key in (29, 30):
        s.move(s.win.key_upper(key))
        capture.expect([note_on(key)], what, s.client)
    s.move((s.win.window.x + s.win.window.width + 40, s.win.window.y + s.win.window.height // 2))
    s.display.button(False)
    capture.expect([release(28), release(29), release(30)], what, s.client)
    s.screenshot("after-play.png")
    s.choose_exit()
    status = s.wait_exit("Файл -> Выход")
    if status != 0:
        raise ScenarioFailure(f"Файл -> Выход: exit status {status}")
    s.expect_quiet_stderr()
    s.expect_client_gone()
    capture.wait_event("CLIENT_EXIT", lambda f: f[0] == str(s.client),
                       "the program's client to exit")


def _held_key_then(s, end, what):
    capture = s.start_capture("synth")
    s.start_program()
    s.wait_program_client()
    capture.expect(START_UP, "start-up messages", s.client)
    s.wait_window()
    s.press_and_hold(20, f"{what}: key 20 held")
    end()
    s.check_released_before_unsubscribed(20, what)
    status = s.wait_exit(what)
    if status != 0:
        raise ScenarioFailure(f"{what}: exit status {status}")
    s.expect_quiet_stderr()
    s.expect_client_gone()


def scenario_sigterm(s):
    """SIGTERM while a key is held: the note is released before the port goes."""
    def terminate():
        s.wait_signal_handled()
        s.app.send_signal(signal.SIGTERM)
    _held_key_then(s, terminate, "SIGTERM with a key held")


def scenario_close(s):
    """The window closed (as a window manager closes it) while a key is held."""
    _held_key_then(s, lambda: s.display.close_window(s.win.window.wid),
                   "window closed with a key held")


def scenario_late_destination(s):
    """No other program on the sequencer: a silent start with the port open; a destination
    connected later with aconnect hears what is played after."""
    load_modules("snd-seq")
    s.start_program()
    client = s.wait_program_client()
    s.wait_window()
    s.snapshot("alone")
    if not client.ports:
        raise ScenarioFailure("the program's client has no port")
    if any(client.connected_to.values()):
        raise ScenarioFailure(f"the program's port is connected: {client.connected_to}")
    s.expect_quiet_stderr()
    capture = s.start_capture("app", "late-capture")
    _connect(s, client, capture)
    _state_then_notes(s, capture)
    s.choose_exit()
    if s.wait_exit("Файл -> Выход") != 0:
        raise ScenarioFailure("Файл -> Выход: exit status not 0")
    s.expect_quiet_stderr()
    s.expect_client_gone()


def scenario_late_sequencer(s):
    """No sound module loaded at start: the program starts without a sequencer. Once the window
    is up the sequencer is loaded and a synthesizer starts on it; the program joins the sequencer
    and connects to the synthesizer, which hears the channel's state and then the keys played.
    The program is held still (SIGSTOP) while both come, so that its next look, at most a couple
    of seconds later, finds them together, as it would a synthesizer started with the sequencer;
    a synthesizer that starts after the program has joined is left for the user to connect."""
    if os.path.exists(SEQUENCER_DEVICE):
        raise ScenarioFailure(f"{SEQUENCER_DEVICE} is there already: this scenario needs a boot "
                              "with no sound module, and must come first in it")
    s.start_program()
    s.wait_window()
    s.expect_quiet_stderr()
    s.app.send_signal(signal.SIGSTOP)
    try:
        load_modules("snd-seq")
        capture = s.start_capture("synth", "late-synth")
        s.snapshot("sequencer-loaded")
    finally:
        s.app.send_signal(signal.SIGCONT)
    s.log("sequencer loaded and the synthesizer there; the program goes on")
    capture.wait_event("SUBSCRIBED", lambda f: f[1] == capture.address,
                       "the program to join the sequencer and connect to the synthesizer")
    client = s.wait_program_client()
    s.snapshot("joined")
    got = sum(client.connected_to.values(), [])
    s.check("the late sequencer's synthesizer chosen", got == [capture.address],
            f"connected to {got}, not {capture.address}")
    capture.expect(START_UP, "the state sent once the sequencer was joined", s.client)
    s.click_key(7, "click on key 7 after the join")
    s.expect_quiet_stderr()
    s.choose_exit()
    if s.wait_exit("Файл -> Выход") != 0:
        raise ScenarioFailure("Файл -> Выход: exit status not 0")
    s.expect_quiet_stderr()
    s.expect_client_gone()


def scenario_refused_synthesizer(s):
    """Three synthesizers there before the program, in this order: one whose port its client
    keeps private (NO_EXPORT), one that Midi Through holds exclusively, so that the sequencer
    refuses any other connection to it, and one that takes connections. The program passes over
    the first, is refused by the second and connects to the third, which hears the start-up
    messages and the keys; the other two hear nothing."""
    private = s.start_capture("synth", "private-synth", private=True)
    held = s.start_capture("synth", "held-synth")
    through = next((c for c in sequencer_clients().values() if c.name == "Midi Through"), None)
    if through is None:
        raise ScenarioFailure("no Midi Through: is snd-seq-dummy loaded?")
    holder = f"{through.number}:0"
    subprocess.run(["aconnect", "-e", holder, held.address], check=True)
    held.wait_event("SUBSCRIBED", lambda f: f == [holder, held.address],
                    "Midi Through's exclusive connection to be announced")
    free = s.start_capture("synth", "free-synth")
    s.start_program()
    s.wait_program_client()
    free.expect(START_UP, "start-up messages", s.client)
    s.wait_window()
    client = program_client()
    s.snapshot("start-up")
    got = sum(client.connected_to.values(), [])
    s.check("the synthesizer that takes the connection chosen", got == [free.address],
            f"connected at start-up to {got}, not {free.address}")
    s.click_key(12, "click on key 12")
    for other in (private, held):
        stray = other.quiet_for(1.0)
        if stray:
            raise ScenarioFailure(f"{other.address} heard {stray}")
    s.expect_quiet_stderr()
    s.choose_exit()
    if s.wait_exit("Файл -> Выход") != 0:
        raise ScenarioFailure("Файл -> Выход: exit status not 0")
    s.expect_quiet_stderr()
    s.expect_client_gone()
    private.stop()
    held.stop()


def _connect(s, client, capture):
    """The program's port connected to the capture from outside, as a user does with aconnect."""
    port = sorted(client.ports)[0]
    subprocess.run(["aconnect", f"{s.client}:{port}", capture.address], check=True)
    s.snapshot("connected")
    capture.wait_event("SUBSCRIBED", lambda f: f[0] == f"{s.client}:{port}"
                       and f[1] == capture.address, "the connection to be announced")


def _state_then_notes(s, capture):
    """After a connection made from outside: the channel's state, then what is played."""
    capture.expect(START_UP, "the state sent after the connection", s.client)
    s.click_key(7, "click on key 7 after the connection")
    s.click_key(8, "click on key 8 after the connection")


def scenario_plain_destination(s):
    """A plain program's port (no synthesizer) there before the program: it is left for the user
    to connect, and hears the program once connected."""
    capture = s.start_capture("app", "plain-capture")
    s.start_program()
    s.wait_program_client()
    s.wait_window()
    # Read again once the window is up: the connections made at start-up are in place by then.
    client = program_client()
    s.snapshot("start-up")
    connected = capture.address in sum(client.connected_to.values(), [])
    s.check("plain port left unconnected at start-up", not connected,
            f"connected at start-up to {client.connected_to}")
    s.expect_quiet_stderr()
    stray = capture.quiet_for(2.0)
    if stray:
        raise ScenarioFailure(f"an unconnected port heard {stray}")
    _connect(s, client, capture)
    _state_then_notes(s, capture)
    s.choose_exit()
    if s.wait_exit("Файл -> Выход") != 0:
        raise ScenarioFailure("Файл -> Выход: exit status not 0")
    s.expect_quiet_stderr()
    s.expect_client_gone()


def _playback_states():
    """{pcm status file: its text} for every playback substream of every card."""
    states = {}
    for path in sorted(glob.glob("/proc/asound/card*/pcm*p/sub*/status")):
        with open(path) as f:
            states[path] = f.read()
    hw = {}
    for path in sorted(glob.glob("/proc/asound/card*/pcm*p/sub*/hw_params")):
        with open(path) as f:
            hw[path] = f.read()
    return states, hw


def _builtin_synth_on_card():
    """The playback substreams that run, or are set up, now."""
    states, hw = _playback_states()
    return [p for p, t in states.items() if "RUNNING" in t] or \
        [p for p, t in hw.items() if t.strip() != "closed"]


def scenario_builtin_synth(s):
    """The dummy sound card and no destination: the built-in synthesizer plays on the card, and
    the window answers."""
    if "Dummy" not in open("/proc/asound/cards").read() or not _playback_states()[0]:
        raise ScenarioFailure("no dummy card's playback PCM: is snd-dummy loaded?")
    s.start_program()
    s.wait_program_client()
    s.wait_window()
    opened = h.wait_until(_builtin_synth_on_card, TIMEOUT,
                          "the built-in synthesizer to open the card's PCM")
    states, hw = _playback_states()
    with open(os.path.join(s.out, "pcm-status.txt"), "w") as f:
        for path in states:
            f.write(f"{path}:\n{states[path]}\n")
        for path in hw:
            f.write(f"{path}:\n{hw[path]}\n")
    s.log(f"built-in synthesizer on {opened}")
    # The window answers: a key played and the options uncovered, as the user sees it.
    s.move(s.win.key_upper(10))
    s.display.button(True)
    s.display.button(False)
    px, py, pw, ph = s.table.picture1
    probe = (px + pw - 20, py + ph // 2)
    s.display.click(*s.win.rect_centre(s.table.command1))
    h.wait_until(lambda: s.win.client_pixel(*probe) == GREY, TIMEOUT,
                 "the options area to be uncovered")
    s.screenshot("options.png")
    s.choose_exit()
    if s.wait_exit("Файл -> Выход") != 0:
        raise ScenarioFailure("Файл -> Выход: exit status not 0")
    s.expect_quiet_stderr()
    s.expect_client_gone()
    h.wait_until(lambda: not _builtin_synth_on_card(), TIMEOUT,
                 "the card's PCM to be closed after the exit")


def scenario_synth_among_others(s):
    """FluidSynth's sequencer port among ports that are no synthesizer (snd-virmidi's, Midi
    Through, a plain program's registered before it): the program connects to FluidSynth's port
    and to nothing else."""
    capture = s.start_capture("app", "plain-capture")
    fluid_log = open(os.path.join(s.out, "fluidsynth.log"), "wb")
    s.stack.start("fluidsynth", ["fluidsynth", "-a", "alsa", "-m", "alsa_seq",
                                 "-o", "audio.alsa.device=hw:Dummy"],
                  stdin=subprocess.PIPE, stdout=fluid_log, stderr=subprocess.STDOUT)
    fluid = h.wait_until(lambda: next((c for c in sequencer_clients().values()
                                       if c.name.startswith("FLUID Synth")), None),
                         TIMEOUT, "FluidSynth's sequencer client", interval=0.2)
    names = [c.name for c in sequencer_clients().values()]
    if not any(n.startswith("Virtual Raw MIDI") for n in names):
        raise ScenarioFailure(f"no snd-virmidi client among {names}")
    s.start_program()
    s.wait_program_client()
    s.wait_window()
    client = program_client()
    s.snapshot("start-up")
    wanted = [f"{fluid.number}:{sorted(fluid.ports)[0]}"]
    got = sum(client.connected_to.values(), [])
    s.check("synthesizer chosen among other ports at start-up", got == wanted,
            f"connected at start-up to {got}, not FluidSynth's {wanted}")
    stray = capture.quiet_for(2.0)
    if stray:
        raise ScenarioFailure(f"the plain program's port heard {stray}")
    s.expect_quiet_stderr()
    s.choose_exit()
    if s.wait_exit("Файл -> Выход") != 0:
        raise ScenarioFailure("Файл -> Выход: exit status not 0")
    s.expect_quiet_stderr()
    s.expect_client_gone()


class Aseqdump:
    """Debian's aseqdump, a MIDI monitor (no synthesizer): its lines about channel messages, as
    the same hex bytes the capture client reports."""

    KINDS = {"Note on": 0x90, "Note off": 0x80, "Control change": 0xB0, "Program change": 0xC0}

    def __init__(self, stack, out_dir):
        self.proc = stack.start("aseqdump", ["aseqdump"], stdout=subprocess.PIPE,
                                stderr=open(os.path.join(out_dir, "aseqdump.stderr"), "wb"))
        self.lines = h.LineReader(self.proc.stdout)
        self._log = open(os.path.join(out_dir, "aseqdump.txt"), "w")
        self.client = h.wait_until(lambda: next((c for c in sequencer_clients().values()
                                                 if c.name == "aseqdump"), None),
                                   TIMEOUT, "aseqdump's client", interval=0.2)
        self.address = f"{self.client.number}:0"

    def next_midi(self, timeout):
        """(sender, "hex bytes") of the next channel message aseqdump prints."""
        while True:
            _, line = self.lines.next(timeout)
            if line is None:
                raise ScenarioFailure("aseqdump ended")
            self._log.write(line + "\n")
            self._log.flush()
            m = re.match(r"\s*(\d+:\d+)\s+(Note on|Note off|Control change|Program change)"
                         r"\s+(\d+), (.*)", line)
            if not m:
                continue
            numbers = [int(n) for n in re.findall(r"\d+", m.group(4))]
            if m.group(2) == "Note off" and len(numbers) == 1:
                # aseqdump's way of showing a note-on of velocity 0.
                return m.group(1), h.midi(0x90 + int(m.group(3)), numbers[0], 0)
            return m.group(1), h.midi(self.KINDS[m.group(2)] + int(m.group(3)), *numbers)

    def expect(self, messages, what, client):
        for want in messages:
            sender, got = self.next_midi(TIMEOUT)
            if got != want or not sender.startswith(f"{client}:"):
                raise ScenarioFailure(f"{what}: aseqdump printed {got!r} from {sender}, "
                                      f"expected {want!r}")


def scenario_monitor_only(s):
    """Only a MIDI monitor there (aseqdump) and the dummy card: the program leaves aseqdump alone
    and its built-in synthesizer opens the card; aconnect to aseqdump then brings the start-up
    channel's program change and pan, then the notes."""
    if not _playback_states()[0]:
        raise ScenarioFailure("no playback PCM: is snd-dummy loaded?")
    monitor = Aseqdump(s.stack, s.out)
    s.start_program()
    s.wait_program_client()
    s.wait_window()
    client = program_client()
    s.snapshot("start-up")
    connected = monitor.address in sum(client.connected_to.values(), [])
    s.check("plain port left unconnected at start-up", not connected,
            f"connected at start-up to {client.connected_to}")
    s.expect_quiet_stderr()
    opened = h.wait_until(_builtin_synth_on_card, TIMEOUT,
                          "the built-in synthesizer to open the card's PCM")
    s.log(f"built-in synthesizer on {opened}")
    port = sorted(client.ports)[0]
    subprocess.run(["aconnect", f"{s.client}:{port}", monitor.address], check=True)
    s.snapshot("connected")
    monitor.expect(START_UP, "the state sent after aconnect", s.client)
    key = 7
    s.move(s.win.key_lower(key))
    s.display.button(True)
    monitor.expect([note_on(key)], "a key clicked after aconnect", s.client)
    s.display.button(False)
    monitor.expect([release(key)], "its release", s.client)
    s.choose_exit()
    if s.wait_exit("Файл -> Выход") != 0:
        raise ScenarioFailure("Файл -> Выход: exit status not 0")
    s.expect_quiet_stderr()
    s.expect_client_gone()


SCENARIOS = {
    "play": scenario_play,
    "sigterm": scenario_sigterm,
    "close": scenario_close,
    "late-destination": scenario_late_destination,
    "late-sequencer": scenario_late_sequencer,
    "refused-synthesizer": scenario_refused_synthesizer,
    "plain-destination": scenario_plain_destination,
    "builtin-synth": scenario_builtin_synth,
    "synth-among-others": scenario_synth_among_others,
    "monitor-only": scenario_monitor_only,
}


def main():
    parser = argparse.ArgumentParser(description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--scenario", required=True, choices=sorted(SCENARIOS))
    parser.add_argument("--app", required=True)
    parser.add_argument("--capture", required=True)
    parser.add_argument("--key-table", required=True)
    parser.add_argument("--out", default=os.environ.get("ZOLVETRA_RESULT_DIR", "."))
    args = parser.parse_args()
    os.makedirs(args.out, exist_ok=True)
    h.exit_on_signals()
    start = time.monotonic()
    scenario = None
    with tempfile.TemporaryDirectory(prefix="zolvetra-guest-") as workdir:
        try:
            with h.ProcessStack() as stack:
                scenario = Scenario(args, stack, workdir)
                SCENARIOS[args.scenario](scenario)
                if scenario.capture:
                    scenario.capture.stop()
        except Exception as error:
            if isinstance(error, (ScenarioFailure, h.HarnessError)):
                print(f"[guest] FAILED {args.scenario}: {error}", flush=True)
            else:
                print(f"[guest] FAILED {args.scenario}:", flush=True)
                traceback.print_exc()
            if scenario and scenario.capture:
                print("[guest] capture lines:\n" + "\n".join(
                    line for line in scenario.capture.lines.seen
                    if " CLIENT_START " not in line and " CLIENT_EXIT " not in line), flush=True)
            stderr_path = os.path.join(args.out, "zolvetra.stderr")
            if os.path.exists(stderr_path) and os.path.getsize(stderr_path):
                print("[guest] the program's stderr:\n"
                      + open(stderr_path, errors="replace").read(), flush=True)
            return 1
    print(f"[guest] PASSED {args.scenario} in {time.monotonic() - start:.1f} s",
          flush=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
