"""Runs the real program the way a user meets it, on a machine with no display and no sound card.

A private JACK server (dummy backend) and a private X server (Xvfb) are started for the run, the
capture client listens on JACK before the program starts so that the program connects its output
to it, and pointer input goes through the X server by XTEST. Every process started here is stopped
again when the ProcessStack closes, whatever happened; each also dies with this script
(parent-death signal) should the script itself be killed.

Standard library only: X11 and XTEST are reached through ctypes.
"""

import ctypes
import ctypes.util
import os
import queue
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time

DEFAULT_TIMEOUT = 30.0


class HarnessError(AssertionError):
    pass


def _death_signal_prefix():
    # setpriv keeps the parent-death signal across its exec of the real command.
    setpriv = shutil.which("setpriv")
    return [setpriv, "--pdeathsig", "KILL", "--"] if setpriv else []


class ProcessStack:
    """Processes started for one run, stopped in reverse order on close."""

    def __init__(self):
        self._procs = []
        self._prefix = _death_signal_prefix()

    def start(self, name, argv, **popen_args):
        proc = subprocess.Popen(self._prefix + list(argv), start_new_session=True, **popen_args)
        self._procs.append((name, proc))
        return proc

    def defer(self, cleanup):
        """Runs cleanup when the stack closes, before the processes started before it stop."""
        self._procs.append(("cleanup", cleanup))

    def last(self, name):
        """The process most recently started under this name."""
        return [p for n, p in self._procs if n == name][-1]

    def forget(self, proc):
        self._procs = [(n, p) for n, p in self._procs if p is not proc]

    def close(self):
        for name, proc in reversed(self._procs):
            if name == "cleanup":
                proc()
            else:
                stop_process(proc)
        self._procs.clear()

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()
        return False


def stop_process(proc, grace=10.0):
    if proc.poll() is not None:
        return proc.returncode
    try:
        proc.send_signal(signal.SIGTERM)
        return proc.wait(grace)
    except subprocess.TimeoutExpired:
        proc.kill()
        return proc.wait()


def exit_on_signals():
    """Turns SIGTERM, SIGINT and SIGHUP into SystemExit so that every cleanup block runs."""

    def handler(signum, _frame):
        raise SystemExit(128 + signum)

    for s in (signal.SIGTERM, signal.SIGINT, signal.SIGHUP):
        signal.signal(s, handler)


def wait_until(condition, timeout, what, interval=0.02):
    deadline = time.monotonic() + timeout
    while True:
        value = condition()
        if value:
            return value
        if time.monotonic() > deadline:
            raise HarnessError(f"timed out after {timeout:.0f} s waiting for {what}")
        time.sleep(interval)


class BusyLoad:
    """Busy loops on every core while it is open: a busy machine, on which the program's reads
    of the X server's events come in smaller pieces and later than on a quiet one."""

    def __init__(self, stack, cores=None):
        self._stack = stack
        self._procs = [stack.start("busy", [sys.executable, "-c", "while True: pass"])
                       for _ in range(cores or os.cpu_count() or 1)]

    def close(self):
        for proc in self._procs:
            stop_process(proc)
            self._stack.forget(proc)
        self._procs = []

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()
        return False


def private_runtime_dir(base):
    path = tempfile.mkdtemp(prefix="xdg-", dir=base)
    os.chmod(path, 0o700)
    return path


# --- JACK -------------------------------------------------------------------------------------


def start_jack(stack, server_name, log_path, timeout=60.0, period=256):
    """Starts jackd with the dummy backend under its own name; returns the client environment.

    Synchronous mode with a long client timeout: on a loaded machine a client that misses its
    period then delays the cycle instead of having its MIDI dropped by an xrun. JACK allows only
    a few servers on a machine at once; while other tests hold them all, try again."""
    env = dict(os.environ, JACK_DEFAULT_SERVER=server_name, JACK_NO_AUDIO_RESERVATION="1")
    deadline = time.monotonic() + timeout
    while True:
        log = open(log_path, "wb")
        jackd = stack.start("jackd", ["jackd", "-n", server_name, "--no-realtime", "--sync",
                                      "--timeout", "5000",
                                      "-d", "dummy", "-r", "48000", "-p", str(period)],
                            stdout=log, stderr=subprocess.STDOUT, env=env)
        while jackd.poll() is None:
            if time.monotonic() > deadline:
                raise HarnessError(f"jackd not available after {timeout:.0f} s; see {log_path}")
            probe = subprocess.run(["jack_wait", "-c"], env=env, capture_output=True, text=True)
            if "running" in probe.stdout and "not" not in probe.stdout:
                return env
            time.sleep(0.05)
        stack.forget(jackd)
        log.close()
        busy = b"Too many servers" in open(log_path, "rb").read()
        if not busy or time.monotonic() > deadline:
            raise HarnessError(f"jackd exited with {jackd.returncode}; see {log_path}")
        time.sleep(0.5)


class LineReader:
    """Reads a child's stdout on a thread; each line comes with the monotonic time it was read."""

    def __init__(self, stream):
        self._queue = queue.Queue()
        self._thread = threading.Thread(target=self._run, args=(stream,), daemon=True)
        self._thread.start()
        self.seen = []

    def _run(self, stream):
        for raw in stream:
            self._queue.put((time.monotonic_ns(), raw.decode("utf-8", "replace").rstrip("\n")))
        self._queue.put((time.monotonic_ns(), None))

    def next(self, timeout):
        """(time_ns, line), or (time_ns, None) once the stream has ended; raises on timeout."""
        try:
            item = self._queue.get(timeout=timeout)
        except queue.Empty:
            raise HarnessError(f"no line within {timeout:.0f} s") from None
        if item[1] is not None:
            self.seen.append(item[1])
        return item

    def pending(self):
        lines = []
        while True:
            try:
                item = self._queue.get_nowait()
            except queue.Empty:
                return lines
            if item[1] is not None:
                self.seen.append(item[1])
                lines.append(item[1])


class Capture:
    """The JACK MIDI capture client: one input port, one line of hex bytes per event.

    With connections=True it also reports CONNECTED and DISCONNECTED, in order with the events,
    when its port gains its first connection and loses its last. like_synthesizer=True gives it
    a silent audio output, so that the program takes it for a synthesizer."""

    def __init__(self, stack, executable, env, client_name, log_path, connections=False,
                 like_synthesizer=False):
        self._stack = stack
        self._stderr = open(log_path, "wb")
        self.client_name = client_name
        self.port = client_name + ":in"
        argv = ([executable, "--name", client_name] + (["--connections"] if connections else [])
                + (["--audio"] if like_synthesizer else []))
        self.proc = stack.start("capture", argv,
                                stdout=subprocess.PIPE, stderr=self._stderr, env=env)
        self.lines = LineReader(self.proc.stdout)

    def wait_ready(self, timeout=DEFAULT_TIMEOUT):
        _, line = self.lines.next(timeout)
        if line != "READY":
            raise HarnessError(f"capture client said {line!r} instead of READY")

    def expect(self, expected, timeout=DEFAULT_TIMEOUT, what="MIDI"):
        """Waits for exactly these lines, in this order; returns their arrival times (ns)."""
        times = []
        for i, want in enumerate(expected):
            try:
                t, got = self.lines.next(timeout)
            except HarnessError:
                raise HarnessError(f"{what}: waited {timeout:.0f} s for {want!r} "
                                   f"(event {i + 1} of {len(expected)}); "
                                   f"got so far {expected[:i]}") from None
            if got != want:
                time.sleep(0.5)  # only to show what else came in the report
                raise HarnessError(f"{what}: event {i + 1} of {len(expected)} was {got!r}, "
                                   f"expected {want!r}; then {self.lines.pending()}")
            times.append(t)
        return times

    def wait_for(self, want, timeout=DEFAULT_TIMEOUT, what="a line"):
        """Reads lines until one equals want; returns the lines read before it."""
        before = []
        deadline = time.monotonic() + timeout
        while True:
            left = deadline - time.monotonic()
            if left <= 0:
                raise HarnessError(f"{what}: no {want!r} within {timeout:.0f} s; got {before}")
            try:
                _, line = self.lines.next(left)
            except HarnessError:
                raise HarnessError(f"{what}: no {want!r} within {timeout:.0f} s; "
                                   f"got {before}") from None
            if line is None:
                raise HarnessError(f"{what}: the capture client ended before {want!r}; "
                                   f"got {before}")
            if line == want:
                return before
            before.append(line)

    def stop(self):
        """Stops the client and returns the lines that were still unread."""
        stop_process(self.proc)
        self._stack.forget(self.proc)
        lines = []
        while True:
            try:
                _, line = self.lines.next(5.0)
            except HarnessError:
                break
            if line is None:
                break
            lines.append(line)
        return lines


def midi(*data):
    return " ".join(f"{b:02X}" for b in data)


def jack_output_ports(env, client):
    """The MIDI output ports of the named JACK client."""
    out = subprocess.run(["jack_lsp", "-p", "-t"], env=env, capture_output=True, text=True).stdout
    ports, name, props = [], None, ""
    for line in out.splitlines():
        if not line.startswith(("\t", " ")):
            name, props = line.strip(), ""
        elif "properties:" in line:
            props = line
        elif name and "midi" in line and "output" in props and name.split(":")[0] == client:
            ports.append(name)
    return ports


def jack_connections(env, port):
    out = subprocess.run(["jack_lsp", "-c", port], env=env, capture_output=True, text=True).stdout
    return [line.strip() for line in out.splitlines()[1:] if line.startswith((" ", "\t"))]


def connect_to_capture(env, client, capture, timeout=DEFAULT_TIMEOUT):
    """Connects the client's MIDI output to the capture client, as a patchbay would, unless the
    client connected itself already; returns the output port's name."""
    ports = wait_until(lambda: jack_output_ports(env, client), timeout,
                       f"a MIDI output port of the JACK client {client!r}")
    port = ports[0]
    if capture.port not in jack_connections(env, port):
        subprocess.run(["jack_connect", port, capture.port], env=env, capture_output=True)
    return port


def unreleased_notes(lines):
    """Note-ons among the captured lines that no later release on the same channel and note
    matches, one per note-on, and releases that match no earlier note-on; empty when balanced."""
    sounding, problems = {}, []
    for line in lines:
        fields = line.split()
        if len(fields) != 3 or not all(len(f) == 2 for f in fields):
            continue  # READY, CONNECTED, and messages of other lengths
        data = [int(f, 16) for f in fields]
        if data[0] & 0xE0 != 0x80:
            continue
        kind, key = data[0] & 0xF0, (data[0] & 0x0F, data[1])
        if kind == 0x90 and data[2] > 0:
            sounding[key] = sounding.get(key, 0) + 1
        elif sounding.get(key, 0) > 0:
            sounding[key] -= 1
        else:
            problems.append(f"release without a note-on: {line}")
    for (channel, note), count in sorted(sounding.items()):
        if count:
            problems.append(f"{count} note-on(s) of note {note} on channel index {channel} "
                            f"never released")
    return problems


# --- X server ---------------------------------------------------------------------------------


def start_xvfb(stack, log_path, timeout=120.0, size="1280x1024x24"):
    """Starts Xvfb on a free display number, which it reports once it accepts clients.

    On a loaded two-core machine Xvfb now and then spends half a minute of CPU before it
    accepts clients, hence the long wait."""
    read_fd, write_fd = os.pipe()
    log = open(log_path, "wb")
    xvfb = stack.start("Xvfb", ["Xvfb", "-displayfd", str(write_fd), "-screen", "0", size,
                                "-nolisten", "tcp", "-noreset"],
                       stdout=log, stderr=subprocess.STDOUT, pass_fds=(write_fd,))
    os.close(write_fd)
    number = b""
    deadline = time.monotonic() + timeout
    os.set_blocking(read_fd, False)
    while not number.endswith(b"\n"):
        if xvfb.poll() is not None:
            raise HarnessError(f"Xvfb exited with {xvfb.returncode}; see {log_path}")
        if time.monotonic() > deadline:
            raise HarnessError(f"Xvfb gave no display within {timeout:.0f} s; see {log_path}")
        try:
            chunk = os.read(read_fd, 64)
            if chunk:
                number += chunk
                continue
        except BlockingIOError:
            pass
        time.sleep(0.02)
    os.close(read_fd)
    return ":" + number.decode().strip()


class _XKeyboardState(ctypes.Structure):
    _fields_ = [
        ("key_click_percent", ctypes.c_int), ("bell_percent", ctypes.c_int),
        ("bell_pitch", ctypes.c_uint), ("bell_duration", ctypes.c_uint),
        ("led_mask", ctypes.c_ulong), ("global_auto_repeat", ctypes.c_int),
        ("auto_repeats", ctypes.c_char * 32),
    ]


class _XWindowAttributes(ctypes.Structure):
    _fields_ = [
        ("x", ctypes.c_int), ("y", ctypes.c_int),
        ("width", ctypes.c_int), ("height", ctypes.c_int),
        ("border_width", ctypes.c_int), ("depth", ctypes.c_int),
        ("visual", ctypes.c_void_p), ("root", ctypes.c_ulong),
        ("class_", ctypes.c_int), ("bit_gravity", ctypes.c_int),
        ("win_gravity", ctypes.c_int), ("backing_store", ctypes.c_int),
        ("backing_planes", ctypes.c_ulong), ("backing_pixel", ctypes.c_ulong),
        ("save_under", ctypes.c_int), ("colormap", ctypes.c_ulong),
        ("map_installed", ctypes.c_int), ("map_state", ctypes.c_int),
        ("all_event_masks", ctypes.c_long), ("your_event_mask", ctypes.c_long),
        ("do_not_propagate_mask", ctypes.c_long), ("override_redirect", ctypes.c_int),
        ("screen", ctypes.c_void_p),
    ]


IS_VIEWABLE = 2
XKB_USE_CORE_KBD = 0x100
REVERT_TO_PARENT = 2
CURRENT_TIME = 0
AUTO_REPEAT_MODE_ON = 1
SUBSTRUCTURE_NOTIFY_MASK = 1 << 19
MAP_NOTIFY = 19
ALL_PLANES = ctypes.c_ulong(-1).value
Z_PIXMAP = 2


class TopLevel:
    def __init__(self, wid, name, x, y, width, height, override_redirect):
        self.wid, self.name = wid, name
        self.x, self.y, self.width, self.height = x, y, width, height
        self.override_redirect = override_redirect

    def __repr__(self):
        return (f"<window 0x{self.wid:x} {self.name!r} {self.width}x{self.height}"
                f"+{self.x}+{self.y}{' popup' if self.override_redirect else ''}>")


class XDisplay:
    """A client connection to the X server: top-level windows, pixels, and XTEST pointer input."""

    def __init__(self, display_name):
        self._x11 = ctypes.CDLL(ctypes.util.find_library("X11") or "libX11.so.6")
        self._xtst = ctypes.CDLL(ctypes.util.find_library("Xtst") or "libXtst.so.6")
        x, t = self._x11, self._xtst
        x.XOpenDisplay.restype = ctypes.c_void_p
        x.XOpenDisplay.argtypes = [ctypes.c_char_p]
        x.XDefaultRootWindow.restype = ctypes.c_ulong
        x.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
        x.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
        x.XFlush.argtypes = [ctypes.c_void_p]
        x.XCloseDisplay.argtypes = [ctypes.c_void_p]
        x.XQueryTree.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.POINTER(ctypes.c_ulong),
                                 ctypes.POINTER(ctypes.c_ulong),
                                 ctypes.POINTER(ctypes.POINTER(ctypes.c_ulong)),
                                 ctypes.POINTER(ctypes.c_uint)]
        x.XGetWindowAttributes.argtypes = [ctypes.c_void_p, ctypes.c_ulong,
                                           ctypes.POINTER(_XWindowAttributes)]
        x.XFetchName.argtypes = [ctypes.c_void_p, ctypes.c_ulong,
                                 ctypes.POINTER(ctypes.c_char_p)]
        x.XFree.argtypes = [ctypes.c_void_p]
        x.XkbSetAutoRepeatRate.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_uint,
                                           ctypes.c_uint]
        x.XkbGetAutoRepeatRate.argtypes = [ctypes.c_void_p, ctypes.c_uint,
                                           ctypes.POINTER(ctypes.c_uint),
                                           ctypes.POINTER(ctypes.c_uint)]
        x.XAutoRepeatOn.argtypes = [ctypes.c_void_p]
        x.XGetKeyboardControl.argtypes = [ctypes.c_void_p, ctypes.POINTER(_XKeyboardState)]
        x.XkbKeycodeToKeysym.restype = ctypes.c_ulong
        x.XkbKeycodeToKeysym.argtypes = [ctypes.c_void_p, ctypes.c_ubyte, ctypes.c_int, ctypes.c_int]
        x.XGetImage.restype = ctypes.c_void_p
        x.XGetImage.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int,
                                ctypes.c_uint, ctypes.c_uint, ctypes.c_ulong, ctypes.c_int]
        x.XGetPixel.restype = ctypes.c_ulong
        x.XGetPixel.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.c_int]
        x.XSelectInput.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_long]
        x.XPending.argtypes = [ctypes.c_void_p]
        x.XNextEvent.argtypes = [ctypes.c_void_p, ctypes.c_void_p]
        x.XConnectionNumber.argtypes = [ctypes.c_void_p]
        x.XSetInputFocus.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_ulong]
        t.XTestFakeMotionEvent.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.c_int,
                                           ctypes.c_int, ctypes.c_ulong]
        t.XTestFakeButtonEvent.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_int,
                                           ctypes.c_ulong]
        t.XTestFakeKeyEvent.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_int,
                                        ctypes.c_ulong]
        self.name = display_name
        self._dpy = x.XOpenDisplay(display_name.encode())
        if not self._dpy:
            raise HarnessError(f"cannot open X display {display_name}")
        self.root = x.XDefaultRootWindow(self._dpy)

    def close(self):
        if self._dpy:
            self._x11.XCloseDisplay(self._dpy)
            self._dpy = None

    # Pointer input. Each call returns once the server has processed the request (XSync).
    def move(self, x, y):
        self._xtst.XTestFakeMotionEvent(self._dpy, -1, int(x), int(y), 0)
        self._x11.XSync(self._dpy, 0)

    def button(self, pressed, sync=True):
        """Presses or releases button 1; returns the monotonic time (ns) just before the flush."""
        self._xtst.XTestFakeButtonEvent(self._dpy, 1, 1 if pressed else 0, 0)
        t = time.monotonic_ns()
        (self._x11.XSync(self._dpy, 0) if sync else self._x11.XFlush(self._dpy))
        return t

    def click(self, x, y):
        self.move(x, y)
        self.button(True)
        self.button(False)

    # Keyboard input: a physical key by its X keycode (evdev code + 8), as `xdotool keydown` and
    # `keyup` send it, whatever layout is loaded.
    # Returns the monotonic time (ns) just before the flush.
    def key(self, keycode, pressed):
        self._xtst.XTestFakeKeyEvent(self._dpy, int(keycode), 1 if pressed else 0, 0)
        t = time.monotonic_ns()
        self._x11.XSync(self._dpy, 0)
        return t

    def auto_repeat(self):
        """The server's key auto-repeat as (delay, interval) in ms, or None when it is off."""
        delay, interval = ctypes.c_uint(), ctypes.c_uint()
        state = _XKeyboardState()
        self._x11.XGetKeyboardControl(self._dpy, ctypes.byref(state))
        if state.global_auto_repeat != AUTO_REPEAT_MODE_ON or not self._x11.XkbGetAutoRepeatRate(
                self._dpy, XKB_USE_CORE_KBD, ctypes.byref(delay), ctypes.byref(interval)):
            return None
        return delay.value, interval.value

    def set_auto_repeat(self, delay_ms, interval_ms):
        """Turns the server's key auto-repeat on, as `xset r rate` does: a key held down for the
        delay then repeats as a release and a press every interval."""
        self._x11.XAutoRepeatOn(self._dpy)
        self._x11.XkbSetAutoRepeatRate(self._dpy, XKB_USE_CORE_KBD, int(delay_ms), int(interval_ms))
        self._x11.XSync(self._dpy, 0)
        if self.auto_repeat() != (delay_ms, interval_ms):
            raise HarnessError(f"the X server's key auto-repeat is {self.auto_repeat()}, not "
                               f"({delay_ms}, {interval_ms}) ms")

    def set_layout(self, layout):
        """Loads a keyboard layout into the server, as a user's desktop does (setxkbmap)."""
        subprocess.run(["setxkbmap", "-display", self.name, layout], check=True,
                       capture_output=True, timeout=60)

    def keysym(self, keycode):
        """What the server's current layout makes of a physical key, unshifted."""
        # Xlib keeps its own copy of the key map, which follows the server's only as it reads the
        # server's notifications of a new one: read them first.
        self._x11.XSync(self._dpy, 0)
        return self._x11.XkbKeycodeToKeysym(self._dpy, int(keycode), 0, 0)

    # Windows.
    def top_levels(self):
        x = self._x11
        root_ret, parent_ret = ctypes.c_ulong(), ctypes.c_ulong()
        children = ctypes.POINTER(ctypes.c_ulong)()
        count = ctypes.c_uint()
        if not x.XQueryTree(self._dpy, self.root, ctypes.byref(root_ret), ctypes.byref(parent_ret),
                            ctypes.byref(children), ctypes.byref(count)):
            return []
        ids = [children[i] for i in range(count.value)]
        if children:
            x.XFree(children)
        windows = []
        for wid in ids:
            attrs = _XWindowAttributes()
            if not x.XGetWindowAttributes(self._dpy, wid, ctypes.byref(attrs)):
                continue
            if attrs.map_state != IS_VIEWABLE:
                continue
            name_ptr = ctypes.c_char_p()
            name = ""
            if x.XFetchName(self._dpy, wid, ctypes.byref(name_ptr)) and name_ptr.value is not None:
                name = name_ptr.value.decode("utf-8", "replace")
                x.XFree(name_ptr)
            windows.append(TopLevel(wid, name, attrs.x, attrs.y, attrs.width, attrs.height,
                                    bool(attrs.override_redirect)))
        return windows

    def give_focus(self, wid):
        """Gives a window the keyboard focus, as a desktop's window manager does when it maps a
        new window (there is none here)."""
        self._x11.XSetInputFocus(self._dpy, wid, REVERT_TO_PARENT, CURRENT_TIME)
        self._x11.XSync(self._dpy, 0)

    def wait_window(self, name, timeout=DEFAULT_TIMEOUT):
        def found():
            matches = [w for w in self.top_levels() if w.name == name and not w.override_redirect]
            return matches[0] if matches else None
        return wait_until(found, timeout, f"window {name!r} to be mapped")

    def wait_no_window(self, name, timeout=DEFAULT_TIMEOUT):
        wait_until(lambda: not [w for w in self.top_levels() if w.name == name], timeout,
                   f"window {name!r} to go")

    def wait_popup(self, known, timeout=DEFAULT_TIMEOUT):
        known_ids = {w.wid for w in known}

        def found():
            fresh = [w for w in self.top_levels()
                     if w.override_redirect and w.wid not in known_ids and w.width > 1]
            return fresh[0] if fresh else None
        return wait_until(found, timeout, "a popup menu to open")

    def pixel(self, wid, x, y):
        """The colour at a point of a window as (red, green, blue)."""
        image = self._x11.XGetImage(self._dpy, wid, int(x), int(y), 1, 1, ALL_PLANES, Z_PIXMAP)
        if not image:
            return None
        value = self._x11.XGetPixel(image, 0, 0)
        self._x11.XFree(ctypes.cast(image, ctypes.c_void_p))
        return ((value >> 16) & 0xFF, (value >> 8) & 0xFF, value & 0xFF)

    # Map notifications, for timing a window's appearance.
    def watch_maps(self):
        self._x11.XSelectInput(self._dpy, self.root, SUBSTRUCTURE_NOTIFY_MASK)
        self._x11.XSync(self._dpy, 0)

    def wait_map(self, timeout):
        """Waits for the next top-level map that is not a popup; returns the time (ns) it was read."""
        import select
        event = (ctypes.c_long * 24)()
        deadline = time.monotonic() + timeout
        fd = self._x11.XConnectionNumber(self._dpy)
        while True:
            while self._x11.XPending(self._dpy):
                self._x11.XNextEvent(self._dpy, ctypes.byref(event))
                t = time.monotonic_ns()
                as_int = ctypes.cast(event, ctypes.POINTER(ctypes.c_int))
                # XMapEvent: type, serial, send_event, display, event, window, override_redirect
                if as_int[0] == MAP_NOTIFY and as_int[12] == 0:
                    return t
            left = deadline - time.monotonic()
            if left <= 0:
                raise HarnessError(f"no window mapped within {timeout:.0f} s")
            select.select([fd], [], [], left)

    def screenshot(self, wid, path):
        subprocess.run(["import", "-display", self.name, "-window", str(wid), str(path)],
                       check=True, capture_output=True, timeout=60)


# --- The program ------------------------------------------------------------------------------


class KeyTable:
    """Pointer targets in client-area pixels, from the program's own tables (zolvetra-key-table)."""

    def __init__(self, helper):
        out = subprocess.run([helper], check=True, capture_output=True, text=True).stdout
        self.keys = {}
        for line in out.splitlines():
            kind, *fields = line.split()
            if kind == "key":
                k, left, top, width, height = map(int, fields[:5])
                self.keys[k] = (left, top, width, height, fields[5] == "black")
            elif kind == "client":
                self.client_width, self.client_height = map(int, fields)
            else:
                setattr(self, kind, tuple(map(int, fields)))
        if len(self.keys) != 65:
            raise HarnessError(f"key table has {len(self.keys)} keys")

    def is_black(self, k):
        return self.keys[k][4]

    def _black_rects(self):
        return [v for v in self.keys.values() if v[4]]

    def upper_point(self, k):
        """A point on key k in the height of the black keys, in panel pixels."""
        left, top, width, height, black = self.keys[k]
        black_height = self._black_rects()[0][3]
        y = top + black_height // 2
        if black:
            return left + width // 2, y
        # A white key's upper part is what the black keys on either side leave free.
        free_left, free_right = left, left + width
        for bl, _bt, bw, _bh, _ in self._black_rects():
            if bl < free_right and bl + bw > free_left:
                if bl + bw / 2 < left + width / 2:
                    free_left = max(free_left, bl + bw)
                else:
                    free_right = min(free_right, bl)
        # The right-hand white key covers the shared border column, so keep off the left edge.
        return (free_left + 1 + free_right) // 2, y

    def lower_point(self, k):
        left, top, width, height, black = self.keys[k]
        if black:
            raise ValueError("black keys have no lower part")
        black_height = self._black_rects()[0][3]
        return left + width // 2, top + (black_height + height) // 2

    def panel_point_below_keys(self):
        _x, _y, w, h = self.panel
        return w // 2, h + 10


class ProgramWindow:
    """Where the program's client area lies on the screen, from the window's real geometry."""

    def __init__(self, display, window, table):
        self.display, self.window, self.table = display, window, table
        # Without a window manager there is no frame: the top-level is the menu bar above the
        # client area, so the client area is the bottom part of the window.
        self.client_x = window.x
        self.client_y = window.y + window.height - table.client_height
        self.menu_bar_height = window.height - table.client_height
        if self.menu_bar_height <= 0:
            raise HarnessError(f"window {window} is no taller than the client area")

    def client_to_screen(self, x, y):
        return self.client_x + x, self.client_y + y

    def panel_to_screen(self, x, y):
        px, py, _w, _h = self.table.panel
        return self.client_to_screen(px + x, py + y)

    def key_upper(self, k):
        return self.panel_to_screen(*self.table.upper_point(k))

    def key_lower(self, k):
        return self.panel_to_screen(*self.table.lower_point(k))

    def client_pixel(self, x, y):
        return self.display.pixel(self.window.wid, x, y + self.menu_bar_height)

    def rect_centre(self, rect):
        x, y, w, h = rect
        return self.client_to_screen(x + w // 2, y + h // 2)

    def menu_bar_point(self, x):
        return self.window.x + x, self.window.y + self.menu_bar_height // 2


def program_env(base_env, display, runtime_dir):
    """The program's environment; display or runtime_dir None leaves that variable unset."""
    env = dict(base_env, QT_QPA_PLATFORM="xcb")
    for key in ("DISPLAY", "XDG_RUNTIME_DIR", "WAYLAND_DISPLAY", "QT_QPA_PLATFORMTHEME",
                "SESSION_MANAGER"):
        env.pop(key, None)
    if display is not None:
        env["DISPLAY"] = display
    if runtime_dir is not None:
        env["XDG_RUNTIME_DIR"] = runtime_dir
    return env


def free_display_name():
    """A display number no X server listens on here: what a stale or mistyped DISPLAY names."""
    for number in range(400, 1000):
        if not os.path.exists(f"/tmp/.X11-unix/X{number}") and \
                not os.path.exists(f"/tmp/.X{number}-lock"):
            return f":{number}"
    raise HarnessError("no free display number")
