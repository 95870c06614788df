#!/usr/bin/env python3
"""The keyboard played with a real pointer, heard on a real JACK port.

Starts a private JACK server and X server, the capture client, then the built program; plays it
through XTEST at the key positions of the program's own key table and checks every byte that
reaches JACK, in order. Screenshots of the window are kept in the artifacts folder.
"""

import argparse
import os
import sys
import tempfile
import time
import traceback

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import zolvetra_harness as h  # noqa: E402

CHANNEL = 13
START_OCTAVE_OFFSET = 24
VELOCITY = 100
TITLE = "Zolvetra"
GREY = (0xC0, 0xC0, 0xC0)
WHITE = (0xFF, 0xFF, 0xFF)
# The keyboard's dotted focus frame: its dark dots, and how far inside the panel's edge it lies.
FOCUS_FRAME_DARK = (0x3F, 0x3F, 0x3F)
FOCUS_FRAME_INSET = 2
TIMEOUT = 60.0


# The computer keyboard's two rows by X keycode (evdev code + 8), with the US legends and the
# panel keys they play.
BOTTOM_ROW = [("Z", 52), ("S", 39), ("X", 53), ("D", 40), ("C", 54), ("V", 55), ("G", 42),
              ("B", 56), ("H", 43), ("N", 57), ("J", 44), ("M", 58), ("comma", 59), ("L", 46),
              ("period", 60), ("semicolon", 47), ("slash", 61)]
TOP_ROW = [("Q", 24), ("2", 11), ("W", 25), ("3", 12), ("E", 26), ("R", 27), ("5", 14),
           ("T", 28), ("6", 15), ("Y", 29), ("7", 16), ("U", 30), ("I", 31), ("9", 18),
           ("O", 32), ("0", 19), ("P", 33), ("bracketleft", 34), ("equal", 21),
           ("bracketright", 35)]
KEY_ROWS = [(name, code, 12 + i) for i, (name, code) in enumerate(BOTTOM_ROW)] + \
           [(name, code, 24 + i) for i, (name, code) in enumerate(TOP_ROW)]
KEYCODE = {name: code for name, code, _key in KEY_ROWS}
# The two keys that step the octave.
KEYCODE.update(Left=113, Right=114)
KEYCODE_A = 38
# What the key at Z's place types in each layout: z, and Cyrillic_ya.
Z_PLACE_KEYSYM = {"us": 0x7A, "ru": 0x6D1}
PANEL_KEY = {name: key for name, _code, key in KEY_ROWS}
# Held keys and for how long (s), under the X server's own auto-repeat as `xset r rate 200 40`
# sets it: after 200 ms a release and a press every 25 ms for as long as the key is down.
HOLDS = [("Z", 2.0), ("Q", 1.5), ("slash", 1.0)]
# Tapped after each hold to mark its end.
MARKER = "X"
REPEAT_DELAY_MS = 200
REPEAT_INTERVAL_MS = 25


def note_on(key, velocity=VELOCITY):
    return h.midi(0x90 + CHANNEL, START_OCTAVE_OFFSET + key, velocity)


def release(key):
    return note_on(key, 0)


class Run:
    def __init__(self, args, workdir):
        self.args = args
        self.artifacts = args.artifacts
        self.workdir = workdir
        self.table = h.KeyTable(args.key_table)
        self.step = "setting up"
        self.holds = []

    def log(self, text):
        print(f"[e2e] {text}", flush=True)

    def start(self, stack):
        self.stack = stack
        server = f"zolvetra-e2e-{os.getpid()}"
        env = h.start_jack(stack, server, os.path.join(self.artifacts, "jackd.log"))
        self.display_name = h.start_xvfb(stack, os.path.join(self.artifacts, "xvfb.log"))
        self.log(f"JACK server {server}, X display {self.display_name}")
        # With an audio output it looks like the synthesizer the program connects to at start-up.
        self.capture = h.Capture(stack, self.args.capture, env, "e2e-capture",
                                 os.path.join(self.artifacts, "capture.stderr"),
                                 like_synthesizer=True)
        self.capture.wait_ready(TIMEOUT)
        self.display = h.XDisplay(self.display_name)
        stack.defer(self.display.close)
        app_env = h.program_env(env, self.display_name, h.private_runtime_dir(self.workdir))
        self.stdout_path = os.path.join(self.artifacts, "zolvetra.stdout")
        self.stderr_path = os.path.join(self.artifacts, "zolvetra.stderr")
        self.app = stack.start("zolvetra", [self.args.app], env=app_env,
                               stdout=open(self.stdout_path, "wb"),
                               stderr=open(self.stderr_path, "wb"))

    def expect(self, lines, what):
        return self.capture.expect(lines, TIMEOUT, what)

    # 1. Start-up: the program change and the pan on channel index 13, nothing else.
    def check_start_up(self):
        self.step = "start-up messages"
        self.expect([h.midi(0xC0 + CHANNEL, 0), h.midi(0xB0 + CHANNEL, 10, 64)], self.step)
        window = self.display.wait_window(TITLE, TIMEOUT)
        self.win = h.ProgramWindow(self.display, window, self.table)
        self.log(f"window {window}, menu bar {self.win.menu_bar_height} px")
        if window.width != self.table.client_width:
            raise h.HarnessError(f"window is {window.width} px wide, the client area "
                                 f"{self.table.client_width}")
        # The keys are painted once the first paint is through: key 0's lower part turns white.
        x, y = self.table.panel[0] + self.table.lower_point(0)[0], \
            self.table.panel[1] + self.table.lower_point(0)[1]
        h.wait_until(lambda: self.win.client_pixel(x, y) == WHITE, TIMEOUT,
                     "the keyboard to be painted")
        self.screenshot("start-up.png")

    # 2. The keyboard has the first focus: its dotted frame shows inside the raised border, and
    #    the computer keys play before anything is clicked.
    def check_first_focus(self):
        self.step = "the keyboard's first focus"
        self.display.give_focus(self.win.window.wid)
        px, py, _w, panel_height = self.table.panel

        def frame_colours():
            return {self.win.client_pixel(px + FOCUS_FRAME_INSET, py + y)
                    for y in range(20, panel_height - 20)}
        h.wait_until(lambda: frame_colours() == {GREY, FOCUS_FRAME_DARK}, TIMEOUT,
                     "the focus frame on the keyboard")
        self.screenshot("first-focus.png")
        self.display.key(KEYCODE["Z"], True)
        self.expect([note_on(12)], self.step + " (Z down)")
        self.display.key(KEYCODE["Z"], False)
        self.expect([release(12)], self.step + " (Z up)")

    def screenshot(self, name):
        path = os.path.join(self.artifacts, name)
        self.display.screenshot(self.win.window.wid, path)
        self.log(f"screenshot {path}")

    def move(self, point):
        self.display.move(*point)

    # 3. The road of one gesture: press key 12 low, sweep onto black key 13, let go there.
    def check_two_key_gesture(self):
        self.step = "press on key 12, move onto key 13, release"
        self.move(self.win.key_lower(12))
        self.display.button(True)
        self.expect([note_on(12)], self.step)
        self.move(self.win.key_upper(13))
        self.expect([note_on(13)], self.step)
        self.display.button(False)
        self.expect([release(12), release(13)], self.step)

    # 4. A sweep over every key's upper part, up and back, then the release of all 129 notes.
    def check_sweep(self):
        self.step = "sweep 0 -> 64 -> 0 along the upper part"
        path = list(range(0, 65)) + list(range(63, -1, -1))
        self.move(self.win.key_upper(path[0]))
        self.display.button(True)
        self.expect([note_on(path[0])], self.step + f" (key {path[0]})")
        for key in path[1:]:
            # Each move waits for its note: the toolkit folds motion events that queue up.
            self.move(self.win.key_upper(key))
            self.expect([note_on(key)], self.step + f" (key {key})")
        self.display.button(False)
        self.expect([release(k) for k in path], self.step + " release")
        self.log(f"sweep: {len(path)} note-ons and {len(path)} releases")

    # 5. A gesture let go off the keys still releases its notes.
    def check_release_off_keys(self, name, release_point):
        self.step = f"press on key 28, move onto key 29, release {name}"
        self.move(self.win.key_lower(28))
        self.display.button(True)
        self.expect([note_on(28)], self.step)
        self.move(self.win.key_upper(29))
        self.expect([note_on(29)], self.step)
        self.move(release_point)
        self.display.button(False)
        self.expect([release(28), release(29)], self.step)

    # 6. The computer keyboard, by physical key: every key of both rows, a chord, a key that
    #    plays nothing; the same notes with the US layout and with the Russian one.
    def check_computer_keyboard(self, layout):
        self.step = f"computer keyboard, layout {layout}"
        self.display.set_layout(layout)
        h.wait_until(lambda: self.display.keysym(KEYCODE["Z"]) == Z_PLACE_KEYSYM[layout], TIMEOUT,
                     f"layout {layout} to be loaded")
        # A click on the panel's grey edge below the keys gives it the focus and plays nothing.
        _x, _y, w, panel_height = self.table.panel
        bottom_of_keys = max(top + height for _l, top, _w, height, _b in self.table.keys.values())
        self.display.click(*self.win.panel_to_screen(w // 2, (bottom_of_keys + panel_height) // 2))
        for name, keycode, key in KEY_ROWS:
            self.display.key(keycode, True)
            self.expect([note_on(key)], self.step + f" ({name} down)")
            self.display.key(keycode, False)
            self.expect([release(key)], self.step + f" ({name} up)")
        chord = ["Z", "D", "G"]
        for name in chord:
            self.display.key(KEYCODE[name], True)
        self.display.key(KEYCODE_A, True)
        self.display.key(KEYCODE_A, False)
        for name in reversed(chord):
            self.display.key(KEYCODE[name], False)
        self.expect([note_on(12), note_on(15), note_on(18), release(18), release(15), release(12)],
                    self.step + " (chord Z D G)")
        self.screenshot(f"keyboard-focus-{layout}.png")
        self.log(f"layout {layout}: {len(KEY_ROWS)} keys and a chord")

    # 7. Keys held for a second or two under the X server's auto-repeat, on a busy machine: each
    #    strikes once at its key-down and releases once, at its key-up, however the toolkit's
    #    reads split the server's release+press pairs. The layout is the one loaded last.
    def check_holds(self, layout):
        self.step = f"held keys, layout {layout}"
        before = self.display.auto_repeat()
        self.display.set_auto_repeat(REPEAT_DELAY_MS, REPEAT_INTERVAL_MS)
        try:
            with h.BusyLoad(self.stack):
                for name, seconds in HOLDS:
                    self.hold(layout, name, seconds)
        finally:
            if before:
                self.display.set_auto_repeat(*before)

    def hold(self, layout, name, seconds):
        key = PANEL_KEY[name]
        down = self.display.key(KEYCODE[name], True)
        (struck,) = self.expect([note_on(key)], self.step + f" ({name} down)")
        time.sleep(seconds)
        up = self.display.key(KEYCODE[name], False)
        # A tap of another key right after the key-up marks the end: the program reads the
        # server's events in order, so whatever the hold sent comes before the tap's note-on,
        # its release too unless the program held that back to see whether a press followed.
        marker = PANEL_KEY[MARKER]
        self.display.key(KEYCODE[MARKER], True)
        self.display.key(KEYCODE[MARKER], False)
        lines = []
        while True:
            t, line = self.capture.lines.next(TIMEOUT)
            if line is None:
                raise h.HarnessError(f"{self.step}: the capture client ended during the hold")
            if line == note_on(marker):
                break
            lines.append((t, line))
        self.expect([release(marker)], self.step + f" ({MARKER} tapped after {name})")
        # The hold's own release is the last of them, which is the only one when all is well.
        releases = [t for t, line in lines if line == release(key)]
        if not releases or lines[-1][1] != release(key):
            raise h.HarnessError(f"{self.step}: {name} was not released at its key-up: "
                                 f"{[line for _t, line in lines]}")
        t = releases[-1]
        extra = [line for _t, line in lines[:-1]]
        result = {"layout": layout, "key": name, "seconds": seconds,
                  "strike_ms": (struck - down) / 1e6, "release_ms": (t - up) / 1e6,
                  "extra": extra}
        self.holds.append(result)
        self.log(f"hold {name} {seconds:.1f} s ({layout}): {len(extra)} extra messages, "
                 f"note-on {result['strike_ms']:.1f} ms after the key-down, "
                 f"release {result['release_ms']:.1f} ms after the key-up")

    def check_hold_results(self):
        self.step = "held keys"
        failed = [r for r in self.holds if r["extra"]]
        releases = sorted(r["release_ms"] for r in self.holds)
        self.log(f"holds: {len(failed)} of {len(self.holds)} struck again; release after the "
                 f"key-up {releases[0]:.1f}..{releases[-1]:.1f} ms")
        if failed:
            raise h.HarnessError("held keys struck again: " + "; ".join(
                f"{r['key']} {r['seconds']:.1f} s ({r['layout']}): "
                f"{r['extra'].count(note_on(PANEL_KEY[r['key']]))} strikes, "
                f"{len(r['extra'])} messages in all, the first {r['extra'][:4]}" for r in failed))

    # 8. The left and right arrows step the octave, and the same key then plays an octave away.
    def check_octave_keys(self):
        self.step = "octave keys"
        for arrow, octave_offset in (("Right", 36), ("Left", 24), ("Left", 12), ("Right", 24)):
            self.display.key(KEYCODE[arrow], True)
            self.display.key(KEYCODE[arrow], False)
            self.display.key(KEYCODE["Z"], True)
            self.display.key(KEYCODE["Z"], False)
            self.expect([h.midi(0x90 + CHANNEL, octave_offset + 12, VELOCITY),
                         h.midi(0x90 + CHANNEL, octave_offset + 12, 0)],
                        self.step + f" ({arrow}, then Z)")
        self.log("octave keys: Z played at octaves 3, 2, 1 and 2 again")

    def check_options(self):
        self.step = "options uncovered"
        px, py, pw, ph = self.table.picture1
        # A point of the options area right of the value labels: the picture until uncovered,
        # the window's grey after.
        probe = (px + pw - 20, py + ph // 2)
        if self.win.client_pixel(*probe) == GREY:
            raise h.HarnessError("the options area is uncovered before the toggle is pressed")
        self.display.click(*self.win.rect_centre(self.table.command1))
        h.wait_until(lambda: self.win.client_pixel(*probe) == GREY, TIMEOUT,
                     "the options area to be uncovered")
        self.screenshot("options.png")

    # 9. "Файл" -> "Выход" with the pointer: a clean exit, silent, with status 0.
    def check_exit(self):
        self.step = "Файл -> Выход"
        before = self.display.top_levels()
        self.display.click(*self.win.menu_bar_point(20))
        popup = self.display.wait_popup(before, TIMEOUT)
        self.log(f"file menu {popup}")
        self.display.click(popup.x + popup.width // 2, popup.y + popup.height // 2)
        try:
            status = self.app.wait(TIMEOUT)
        except Exception:
            raise h.HarnessError(f"the program did not exit within {TIMEOUT:.0f} s") from None
        if status != 0:
            raise h.HarnessError(f"the program exited with status {status}")
        stderr = open(self.stderr_path, "rb").read()
        if stderr:
            raise h.HarnessError(f"the program wrote to stderr:\n{stderr.decode(errors='replace')}")
        # A message sent at exit would arrive within a few JACK periods; give it ample time.
        time.sleep(1.0)
        left = self.capture.stop()
        if left:
            raise h.HarnessError(f"messages after the last gesture: {left}")

    def run(self, stack):
        self.start(stack)
        self.check_start_up()
        self.check_first_focus()
        self.check_two_key_gesture()
        self.check_sweep()
        below = self.win.panel_to_screen(*self.table.panel_point_below_keys())
        self.check_release_off_keys("below the keyboard", below)
        outside = (self.win.window.x + self.win.window.width + 40,
                   self.win.window.y + self.win.window.height // 2)
        self.check_release_off_keys("outside the window", outside)
        self.check_computer_keyboard("us")
        self.check_holds("us")
        self.check_computer_keyboard("ru")
        self.check_holds("ru")
        self.check_hold_results()
        self.check_octave_keys()
        self.check_options()
        self.check_exit()


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--app", required=True)
    parser.add_argument("--capture", required=True)
    parser.add_argument("--key-table", required=True)
    parser.add_argument("--artifacts", required=True)
    args = parser.parse_args()
    os.makedirs(args.artifacts, exist_ok=True)
    h.exit_on_signals()
    print(f"[e2e] artifacts in {args.artifacts}", flush=True)
    run = None
    with tempfile.TemporaryDirectory(prefix="zolvetra-e2e-") as workdir:
        try:
            with h.ProcessStack() as stack:
                run = Run(args, workdir)
                run.run(stack)
        except Exception as error:
            if isinstance(error, h.HarnessError):
                print(f"[e2e] FAILED: {error}", flush=True)
            else:
                print(f"[e2e] FAILED at {run.step if run else 'setting up'}:", flush=True)
                traceback.print_exc()
            if run and hasattr(run, "capture"):
                print(f"[e2e] all MIDI received: {run.capture.lines.seen}", flush=True)
            return 1
    print("[e2e] PASSED", flush=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
