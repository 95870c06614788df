#!/usr/bin/env python3
"""Runs every benchmark and prints min / median / max with a ratio against a baseline measured in
the same run; with --readme, writes the figures and the machine into that file.

- input to MIDI latency: an XTEST button press (timed just before the flush) to the note-on's
  line from the capture client; baseline: the same JACK path from a bare RtMidi sender;
- start-up: exec to the window mapped, and exec to the start-up program change on JACK;
  baselines: an empty Qt window, and the bare sender's first message;
- memory (RSS, PSS) after start-up and idle CPU over a quiet spell, with and without a JACK
  server to connect to; baseline: the empty window;
- the fair start-up baseline (--start-up-only runs just this): the program against a bare Qt
  window that opens one MIDI output port on the same server, in three situations (no server;
  JACK with a MIDI consumer; JACK with nothing to play to, where the built-in synthesizer
  starts), the six kinds interleaved round by round, with medians and paired ratios;
- the note path inside the process (Google Benchmark).

Nothing here passes or fails; the figures are for reading.
"""

import argparse
import datetime
import json
import os
import platform
import random
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(os.path.dirname(HERE), "e2e"))
import zolvetra_harness as h  # noqa: E402

CLK_TCK = os.sysconf("SC_CLK_TCK")
START_UP = [h.midi(0xCD, 0), h.midi(0xBD, 10, 64)]
MARK_BEGIN = "<!-- figures: begin -->"
MARK_END = "<!-- figures: end -->"


def summary(values):
    return min(values), statistics.median(values), max(values)


class Table:
    def __init__(self):
        self.rows = []
        self.presses = None

    def add(self, name, unit, values, baseline=None, baseline_name=""):
        lo, med, hi = summary(values)
        ratio = ""
        if baseline:
            base = statistics.median(baseline)
            ratio = f"{med / base:.2f}" if base else ("0 / 0" if med == 0 else "inf")
            ratio += f" vs {baseline_name}"
        self.rows.append((name, unit, lo, med, hi, len(values), ratio))

    def lines(self):
        out = ["| measure | unit | min | median | max | runs | ratio (median) |",
               "|---|---|---|---|---|---|---|"]
        for name, unit, lo, med, hi, n, ratio in self.rows:
            out.append(f"| {name} | {unit} | {lo:.4g} | {med:.4g} | {hi:.4g} | {n} | {ratio} |")
        if self.presses:
            out += [""] + self.presses.lines()
        return out


def proc_cpu_ticks(pid):
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return int(fields[11]) + int(fields[12])  # utime, stime (fields 14 and 15)


def proc_memory_kib(pid):
    values = {}
    with open(f"/proc/{pid}/smaps_rollup") as f:
        for line in f:
            parts = line.split()
            if parts[0] in ("Rss:", "Pss:"):
                values[parts[0][:-1]] = int(parts[1])
    return values["Rss"], values["Pss"]


class Bench:
    def __init__(self, args, stack, workdir):
        self.args, self.stack, self.workdir = args, stack, workdir
        self.logs = os.path.join(workdir, "logs")
        os.makedirs(self.logs, exist_ok=True)
        self.table = h.KeyTable(args.key_table)
        self.env = h.start_jack(stack, f"zolvetra-bench-{os.getpid()}",
                                os.path.join(self.logs, "jackd.log"))
        self.display_name = h.start_xvfb(stack, os.path.join(self.logs, "xvfb.log"))
        self.display = h.XDisplay(self.display_name)
        stack.defer(self.display.close)
        self.capture = h.Capture(stack, args.capture, self.env, "bench-capture",
                                 os.path.join(self.logs, "capture.stderr"), like_synthesizer=True)
        self.capture.wait_ready()
        self.runtime = h.private_runtime_dir(workdir)
        self.captures = 0

    def start_capture(self):
        self.captures += 1
        self.capture = h.Capture(self.stack, self.args.capture, self.env, "bench-capture",
                                 os.path.join(self.logs, f"capture-{self.captures}.stderr"),
                                 like_synthesizer=True)
        self.capture.wait_ready()

    def stop_capture(self):
        """Leaves the server with nothing to play to: the program's built-in synthesizer plays."""
        if self.capture:
            self.capture.stop()
            self.capture = None

    def gui_env(self, with_jack, server=None):
        env = h.program_env(self.env, self.display_name, self.runtime)
        if server:
            env["JACK_DEFAULT_SERVER"] = server
        elif not with_jack:
            env["JACK_DEFAULT_SERVER"] = f"zolvetra-bench-absent-{os.getpid()}"
        return env

    def launch(self, argv, with_jack, server=None):
        self.display.watch_maps()
        t0 = time.monotonic_ns()
        proc = self.stack.start("gui", argv, env=self.gui_env(with_jack, server),
                                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        mapped = self.display.wait_map(60)
        return proc, t0, mapped

    def finish(self, proc):
        h.stop_process(proc)
        self.stack.forget(proc)

    def gui_runs(self, argv, with_jack, sends_start_up):
        """Start-up time, memory and idle CPU of one kind of window, over several runs."""
        mapped_ms, midi_ms, rss, pss, idle = [], [], [], [], []
        for _ in range(self.args.runs):
            proc, t0, mapped = self.launch(argv, with_jack)
            mapped_ms.append((mapped - t0) / 1e6)
            if sends_start_up:
                times = self.capture.expect(START_UP, 60, "start-up")
                midi_ms.append((times[0] - t0) / 1e6)
            time.sleep(self.args.settle)
            r, p = proc_memory_kib(proc.pid)
            rss.append(r / 1024)
            pss.append(p / 1024)
            before = proc_cpu_ticks(proc.pid)
            time.sleep(self.args.idle)
            idle.append((proc_cpu_ticks(proc.pid) - before) * 1000 / CLK_TCK)
            self.finish(proc)
        return dict(mapped=mapped_ms, midi=midi_ms, rss=rss, pss=pss, idle=idle)

    def fair_start_up(self):
        """The program and the bare MIDI window in three situations, interleaved round by round:
        exec to mapped and PSS in every round, idle CPU in the first idle_runs rounds."""
        situations = [("no server", False, None, False),
                      ("JACK, consumer", True, None, True),
                      ("JACK, no consumer", True, None, False)]
        kinds = [(name, program) for name, *_ in situations for program in (True, False)]
        results = {kind: dict(mapped=[], pss=[], idle=[]) for kind in kinds}
        for round_no in range(self.args.runs):
            for name, with_jack, server, consumer in situations:
                if with_jack and consumer and not self.capture:
                    self.start_capture()
                elif with_jack and not consumer:
                    self.stop_capture()
                for program in (True, False):
                    argv = [self.args.app if program else self.args.midi_window]
                    proc, t0, mapped = self.launch(argv, with_jack, server)
                    if program and consumer:
                        self.capture.expect(START_UP, 60, "start-up")
                    time.sleep(self.args.settle)
                    r = results[(name, program)]
                    r["mapped"].append((mapped - t0) / 1e6)
                    r["pss"].append(proc_memory_kib(proc.pid)[1] / 1024)
                    if round_no < self.args.idle_runs:
                        before = proc_cpu_ticks(proc.pid)
                        time.sleep(self.args.idle)
                        r["idle"].append((proc_cpu_ticks(proc.pid) - before) * 1000 / CLK_TCK)
                    self.finish(proc)
        self.start_capture()
        return situations, results

    def sender_start_up(self):
        """exec of the bare sender to the arrival of its first message."""
        times = []
        for _ in range(self.args.runs):
            t0 = time.monotonic_ns()
            proc = self.stack.start("sender", [self.args.sender], env=self.env,
                                    stdin=subprocess.PIPE, stdout=subprocess.DEVNULL)
            proc.stdin.write(b"CD 00\n")
            proc.stdin.flush()
            arrived = self.capture.expect(["CD 00"], 60, "sender start-up")[0]
            times.append((arrived - t0) / 1e6)
            proc.stdin.close()
            proc.wait(30)
            self.stack.forget(proc)
        return times

    def program_latency(self):
        proc = self.stack.start("zolvetra", [self.args.app], env=self.gui_env(True),
                                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.capture.expect(START_UP, 60, "start-up")
        window = h.ProgramWindow(self.display, self.display.wait_window("Zolvetra", 60),
                                 self.table)
        key = 28
        on, off = h.midi(0x9D, 24 + key, 100), h.midi(0x9D, 24 + key, 0)
        self.display.move(*window.key_lower(key))
        latencies = []
        for _ in range(self.args.presses):
            pressed = self.display.button(True, sync=False)
            arrived = self.capture.expect([on], 30, "press")[0]
            latencies.append((arrived - pressed) / 1e6)
            self.display.button(False)
            self.capture.expect([off], 30, f"release {len(latencies)}")
        self.finish(proc)
        return latencies

    def sender_latency(self):
        proc = self.stack.start("sender", [self.args.sender], env=self.env,
                                stdin=subprocess.PIPE, stdout=subprocess.PIPE)
        if proc.stdout.readline().strip() != b"READY":
            raise h.HarnessError("the sender did not start")
        latencies = []
        for _ in range(self.args.presses):
            sent = time.monotonic_ns()
            proc.stdin.write(b"9D 42 64\n")
            proc.stdin.flush()
            arrived = self.capture.expect(["9D 42 64"], 30, "sender")[0]
            latencies.append((arrived - sent) / 1e6)
        proc.stdin.close()
        proc.wait(30)
        self.stack.forget(proc)
        return latencies


def paired_ratios(program, baseline):
    return [a / b for a, b in zip(program, baseline) if b]


def add_fair_start_up(table, situations, results):
    for name, *_ in situations:
        prog, base = results[(name, True)], results[(name, False)]
        table.add(f"exec to window mapped ({name})", "ms", prog["mapped"], base["mapped"],
                  "MIDI window")
        table.add(f"  paired ratio, mapped ({name})", "x",
                  paired_ratios(prog["mapped"], base["mapped"]))
        table.add(f"MIDI window: exec to mapped ({name})", "ms", base["mapped"])
        table.add(f"PSS after start-up ({name})", "MiB", prog["pss"], base["pss"], "MIDI window")
        table.add(f"  paired ratio, PSS ({name})", "x", paired_ratios(prog["pss"], base["pss"]))
        table.add(f"MIDI window: PSS ({name})", "MiB", base["pss"])
        if prog["idle"]:
            table.add(f"CPU idle ({name})", "ms", prog["idle"], base["idle"], "MIDI window")
            table.add(f"MIDI window: CPU idle ({name})", "ms", base["idle"])


def run_fair_start_up(args, table):
    with tempfile.TemporaryDirectory(prefix="zolvetra-bench-") as workdir, \
            h.ProcessStack() as stack:
        bench = Bench(args, stack, workdir)
        print("start-up against the MIDI window ...", flush=True)
        add_fair_start_up(table, *bench.fair_start_up())


def percentile(values, fraction):
    """The value below which this fraction of them lies (nearest rank)."""
    ordered = sorted(values)
    return ordered[min(len(ordered) - 1, max(0, round(fraction * len(ordered)) - 1))]


SPREAD = (("median", 0.5), ("p90", 0.9), ("p99", 0.99))


class PressTable:
    """Press to note-on of each kind against the bare window: the medians, p90 and p99 over all
    presses, and the paired ratios, each round's figure over the bare window's in the same round
    (the median of them over the rounds), which hold while the machine's speed drifts."""

    def __init__(self, label, rounds, baseline):
        self.label, self.rounds, self.baseline = label, rounds, baseline

    def lines(self):
        base = self.rounds[self.baseline]
        out = [f"Press to note-on ({self.label}), ms, and paired ratios against the "
               f"{self.baseline}:", "",
               "| kind | median | p90 | p99 | paired median | paired p90 | paired p99 |",
               "|---|---|---|---|---|---|---|"]
        for kind, rounds in self.rounds.items():
            pooled = [v for r in rounds for v in r]
            cells = [f"{percentile(pooled, f):.3f}" for _, f in SPREAD]
            for _, f in SPREAD:
                if kind == self.baseline:
                    cells.append("")
                    continue
                ratios = [percentile(a, f) / percentile(b, f) for a, b in zip(rounds, base)]
                cells.append(f"{statistics.median(ratios):.3f}")
            out.append(f"| {kind} | " + " | ".join(cells) + " |")
        return out


def port_window_latency(args, stack, workdir, table):
    """Press to note-on at a 64-frame period, every kind in turn in each round: the whole program
    (and, with --compare-app, a second build of it), and a bare window sending through the
    program's JackPort, against the same bare window sending through a bare libjack sender (one
    MIDI port, its own ring, emptied by its process callback). Every kind sends the same note-on
    to the same capture client. Each press follows the arrival of the last release at once, while
    the program may still be painting it, or with --press-gap after a random pause."""
    logs = os.path.join(workdir, "logs")
    os.makedirs(logs, exist_ok=True)
    env = h.start_jack(stack, f"zolvetra-bench-short-{os.getpid()}",
                       os.path.join(logs, "jackd-short.log"), period=args.short_period)
    display_name = h.start_xvfb(stack, os.path.join(logs, "xvfb-short.log"))
    display = h.XDisplay(display_name)
    stack.defer(display.close)
    capture = h.Capture(stack, args.capture, env, "bench-short-capture",
                        os.path.join(logs, "capture-short.stderr"), like_synthesizer=True)
    capture.wait_ready()
    gui_env = h.program_env(env, display_name, h.private_runtime_dir(workdir))
    key_table = h.KeyTable(args.key_table)
    # The program's key 42 plays note 66 on channel 14, as the bare window does.
    key = 42
    on, off = h.midi(0x9D, 24 + key, 100), h.midi(0x9D, 24 + key, 0)
    bare = "bare libjack window"
    kinds = {"program": [args.app]}
    if args.compare_app:
        kinds["program (--compare-app)"] = [args.compare_app]
    kinds["JackPort window"] = [args.port_window, "--jack-port"]
    kinds[bare] = [args.port_window, "--bare", "bench-short-capture:in"]
    if args.port_only:
        kinds = {k: v for k, v in kinds.items() if not k.startswith("program")}
    rounds = {kind: [] for kind in kinds}
    for _ in range(args.rounds):
        for kind, argv in kinds.items():
            program = kind.startswith("program")
            title = "Zolvetra" if program else "Bench Port Window"
            proc = stack.start("window", argv, env=gui_env,
                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            if program:
                capture.expect(START_UP, 60, f"{kind} start-up")
            window = display.wait_window(title, 60)
            if program:
                display.move(*h.ProgramWindow(display, window, key_table).key_upper(key))
            else:
                display.move(window.x + window.width // 2, window.y + window.height // 2)
            presses = []
            for _ in range(args.round_presses):
                if args.press_gap:
                    time.sleep(random.uniform(0, args.press_gap) / 1000)
                pressed = display.button(True, sync=False)
                arrived = capture.expect([on], 30, f"{kind} press")[0]
                presses.append((arrived - pressed) / 1e6)
                display.button(False)
                capture.expect([off], 30, f"{kind} release")
            rounds[kind].append(presses)
            h.stop_process(proc)
            stack.forget(proc)
            display.wait_no_window(title, 30)
            capture.lines.pending()
    label = f"{args.rounds} rounds x {args.round_presses} presses, {args.short_period} frames"
    if args.press_gap:
        label += f", 0-{args.press_gap:g} ms before each press"
    pooled = {kind: [v for r in rs for v in r] for kind, rs in rounds.items()}
    for kind in kinds:
        if kind != bare:
            table.add(f"press to note-on, {kind} ({label})", "ms", pooled[kind], pooled[bare],
                      bare)
    table.add(f"{bare}: press to note-on ({label})", "ms", pooled[bare])
    return PressTable(label, rounds, bare)


def run_process_benchmarks(args, table):
    with tempfile.TemporaryDirectory(prefix="zolvetra-bench-") as workdir, \
            h.ProcessStack() as stack:
        print("press to note-on against a bare window ...", flush=True)
        table.presses = port_window_latency(args, stack, workdir, table)
        if args.port_only or args.press_only:
            return
        bench = Bench(args, stack, workdir)
        print("latency ...", flush=True)
        program = bench.program_latency()
        baseline = bench.sender_latency()
        table.add(f"press to note-on ({args.presses} presses)", "ms", program, baseline,
                  "bare RtMidi sender")
        table.add("bare RtMidi sender: trigger to message", "ms", baseline)

        print("start-up, memory, idle ...", flush=True)
        empty = bench.gui_runs([args.empty_window], False, False)
        jack = bench.gui_runs([args.app], True, True)
        alone = bench.gui_runs([args.app], False, False)
        sender = bench.sender_start_up()
        table.add("exec to window mapped (JACK)", "ms", jack["mapped"], empty["mapped"],
                  "empty Qt window")
        table.add("exec to window mapped (no JACK)", "ms", alone["mapped"], empty["mapped"],
                  "empty Qt window")
        table.add("empty Qt window: exec to mapped", "ms", empty["mapped"])
        table.add("exec to start-up program change", "ms", jack["midi"], sender,
                  "bare sender's first message")
        table.add("bare sender: exec to first message", "ms", sender)
        for key, label in (("rss", "RSS"), ("pss", "PSS")):
            table.add(f"{label} after start-up (JACK)", "MiB", jack[key], empty[key],
                      "empty Qt window")
            table.add(f"{label} after start-up (no JACK)", "MiB", alone[key], empty[key],
                      "empty Qt window")
            table.add(f"empty Qt window: {label}", "MiB", empty[key])
        idle_label = f"CPU over {args.idle:g} s idle"
        table.add(f"{idle_label} (JACK)", "ms", jack["idle"], empty["idle"], "empty Qt window")
        table.add(f"{idle_label} (no JACK)", "ms", alone["idle"], empty["idle"],
                  "empty Qt window")
        table.add(f"empty Qt window: {idle_label}", "ms", empty["idle"])
        print("start-up against the MIDI window ...", flush=True)
        add_fair_start_up(table, *bench.fair_start_up())


GBENCH_PAIRS = [
    ("BM_NoteOnStep", "note-on step (dragOver, new note)", "BM_BareSend", "one bare send"),
    ("BM_Sweep129", "sweep 0-64-0 and release (258 messages)", "BM_Sweep129Baseline",
     "258 bare sends"),
    ("BM_ChannelChange", "channel change with 4 restorations", "BM_ChannelChangeBaseline",
     "bare QScrollBar change"),
    ("BM_KeyChord", "chord of 3 computer keys struck and let go (6 messages)",
     "BM_KeyChordBaseline", "6 bare sends"),
    ("BM_SoundingLookups", "65 sounding-key lookups over every gesture (a paint's)",
     "BM_SoundingLookupsMouseOnly", "65 lookups over the mouse gesture alone"),
    ("BM_KeyPaint", "paint of one key's area (a press's repaint)", "BM_PanelPaint",
     "whole panel paint"),
]


def run_note_path_benchmarks(args, table):
    print("note path (Google Benchmark) ...", flush=True)
    out = subprocess.run([args.note_path, f"--benchmark_repetitions={args.repetitions}",
                          "--benchmark_format=json"],
                         check=True, capture_output=True, text=True).stdout
    runs = {}
    for entry in json.loads(out)["benchmarks"]:
        if entry.get("run_type") != "iteration":
            continue
        scale = {"ns": 1, "us": 1e3, "ms": 1e6}[entry["time_unit"]]
        runs.setdefault(entry["run_name"], []).append(entry["real_time"] * scale)
    table.add("one bare send (Piano1 to a null port)", "ns", runs["BM_BareSend"])
    for name, label, base, base_label in GBENCH_PAIRS:
        table.add(label, "ns", runs[name], runs[base], base_label)
        if base != "BM_BareSend":
            table.add(base_label, "ns", runs[base])


def machine():
    model = "unknown"
    with open("/proc/cpuinfo") as f:
        for line in f:
            if line.startswith("model name"):
                model = line.split(":", 1)[1].strip()
                break
    return (f"{os.cpu_count()} CPUs (nproc {len(os.sched_getaffinity(0))}), {model}, "
            f"{platform.system()} {platform.release()}, "
            f"{datetime.datetime.now().astimezone():%Y-%m-%d %H:%M %Z}")


def write_readme(path, table, args):
    text = open(path).read()
    block = [MARK_BEGIN, "", f"Machine: {machine()}.", "",
             f"Settings: {args.presses} presses, {args.runs} runs per start-up kind "
             f"(idle CPU in {args.idle_runs} of them), "
             f"{args.idle:g} s idle, {args.repetitions} Google Benchmark repetitions.", ""]
    block += table.lines() + ["", MARK_END]
    start, end = text.index(MARK_BEGIN), text.index(MARK_END) + len(MARK_END)
    open(path, "w").write(text[:start] + "\n".join(block) + text[end:])


def main():
    parser = argparse.ArgumentParser(description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--build", required=True, help="the build folder")
    parser.add_argument("--presses", type=int, default=300)
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--idle", type=float, default=10.0)
    parser.add_argument("--settle", type=float, default=1.0,
                        help="seconds after start-up before memory is read")
    parser.add_argument("--repetitions", type=int, default=10)
    parser.add_argument("--idle-runs", type=int, default=3,
                        help="rounds of the fair start-up comparison that also measure idle CPU")
    parser.add_argument("--start-up-only", action="store_true",
                        help="only the start-up comparison against the MIDI window")
    parser.add_argument("--readme", help="write the figures into this file")
    parser.add_argument("--app", help="the program to measure (default: the build's)")
    parser.add_argument("--rounds", type=int, default=10,
                        help="interleaved rounds of the press-to-note-on comparison")
    parser.add_argument("--round-presses", type=int, default=100)
    parser.add_argument("--short-period", type=int, default=64)
    parser.add_argument("--press-gap", type=float, default=0,
                        help="wait a random 0 to this many ms before each press, so that presses "
                             "fall anywhere in the JACK cycle and after the last repaint; by "
                             "default each press follows the arrival of the last release at once")
    parser.add_argument("--port-only", action="store_true",
                        help="only the JackPort window against the bare window")
    parser.add_argument("--press-only", action="store_true",
                        help="only the press-to-note-on comparison against the bare window")
    parser.add_argument("--compare-app",
                        help="a second build of the program, run in the same rounds as the first")
    args = parser.parse_args()
    b = args.build
    args.app = args.app or os.path.join(b, "app", "zolvetra")
    args.capture = os.path.join(b, "tools", "midi_capture", "zolvetra-midi-capture")
    args.key_table = os.path.join(b, "e2e", "zolvetra-key-table")
    args.sender = os.path.join(b, "bench", "zolvetra-bench-sender")
    args.empty_window = os.path.join(b, "bench", "zolvetra-bench-empty-window")
    args.midi_window = os.path.join(b, "bench", "zolvetra-bench-midi-window")
    args.port_window = os.path.join(b, "bench", "zolvetra-bench-port-window")
    args.note_path = os.path.join(b, "bench", "bench_note_path")
    h.exit_on_signals()

    table = Table()
    if args.start_up_only:
        run_fair_start_up(args, table)
    else:
        if not (args.port_only or args.press_only):
            run_note_path_benchmarks(args, table)
        run_process_benchmarks(args, table)
    print()
    print(f"Machine: {machine()}")
    print("\n".join(table.lines()))
    if args.readme:
        write_readme(args.readme, table, args)
        print(f"figures written to {args.readme}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
