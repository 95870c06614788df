#!/usr/bin/env python3
"""Runs commands in a small QEMU guest that has a real ALSA sequencer, and brings back their output.

The guest boots Debian's own kernel (fetched once with `apt-get download` into a cache under the
build tree, never installed on the host) with a busybox initramfs built here. The host's root is
the guest's root, shared read-only over 9p with a tmpfs overlay on top, so the guest runs exactly
what was built on the host. A second, writable 9p share (the job folder) carries the commands in
and their results out; the serial console is kept as console.log.

As a library:

    import zolvetra_vm as vm
    job = vm.GuestJob(work_dir, modules=["snd-seq-dummy"])
    job.add("list", "aconnect -l")
    result = job.run()
    result.commands["list"].stdout, .stderr, .status, .aconnect, .seconds

From the command line (exit status 0 when every command exited 0, 77 when no guest can run here):

    zolvetra_vm.py --work DIR --module snd-seq-dummy --run list 'aconnect -l'

or, as CTest runs a boot and then each command as a test of its own:

    zolvetra_vm.py --work DIR --report-apart --run list 'aconnect -l' --run cards 'cat ...'
    zolvetra_vm.py --work DIR --report list

Standard library only.
"""

import argparse
import contextlib
import fcntl
import glob
import hashlib
import os
import shlex
import shutil
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
SKIP = 77
KERNEL_META_PACKAGE = "linux-image-amd64"
# Loaded by the initramfs, in this order, to reach the host's root over 9p.
INITRAMFS_MODULES = ["virtio_pci", "9pnet_virtio", "9p", "overlay"]
DEFAULT_CACHE = os.environ.get("ZOLVETRA_VM_CACHE")


class GuestUnavailable(Exception):
    """No guest can run on this machine (no QEMU, no busybox, no kernel package)."""


class GuestError(AssertionError):
    pass


def log(text):
    print(f"[vm] {text}", flush=True)


# --- The kernel and the initramfs -------------------------------------------------------------


@contextlib.contextmanager
def _locked(path):
    """Several tests may prepare one cache at the same time; one does it, the others wait."""
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w") as lock:
        fcntl.flock(lock, fcntl.LOCK_EX)
        try:
            yield
        finally:
            fcntl.flock(lock, fcntl.LOCK_UN)


def _kernel_package():
    out = subprocess.run(["apt-cache", "depends", KERNEL_META_PACKAGE], capture_output=True,
                         text=True).stdout
    for line in out.splitlines():
        words = line.split()
        if len(words) == 2 and words[0] == "Depends:" and words[1].startswith("linux-image-"):
            return words[1]
    raise GuestUnavailable(f"apt-cache knows no kernel behind {KERNEL_META_PACKAGE} "
                           "(run apt-get update)")


class GuestImage:
    """The guest kernel, its modules and the initramfs, prepared once in a cache folder."""

    def __init__(self, cache_dir):
        self.cache_dir = os.path.abspath(cache_dir)
        self.kernel_root = os.path.join(self.cache_dir, "kernel")
        # Named after what goes into it, so that a changed /init makes a new one.
        with open(os.path.join(HERE, "initramfs_init.sh"), "rb") as f:
            digest = hashlib.sha256(f.read() + " ".join(INITRAMFS_MODULES).encode())
        self.initramfs = os.path.join(self.cache_dir, f"initramfs-{digest.hexdigest()[:12]}.cpio")

    @property
    def release(self):
        return os.path.basename(glob.glob(os.path.join(self.kernel_root, "lib/modules/*"))[0])

    @property
    def kernel(self):
        return os.path.join(self.kernel_root, "boot", f"vmlinuz-{self.release}")

    def prepare(self):
        for tool in ("qemu-system-x86_64", "busybox", "apt-get", "dpkg-deb", "depmod", "cpio"):
            if not shutil.which(tool):
                raise GuestUnavailable(f"{tool} is not installed (scripts/deps.sh installs it)")
        with _locked(os.path.join(self.cache_dir, "lock")):
            if not os.path.exists(os.path.join(self.kernel_root, "ready")):
                self._fetch_kernel()
            if not os.path.exists(self.initramfs):
                self._build_initramfs()
        return self

    def _fetch_kernel(self):
        package = _kernel_package()
        log(f"fetching {package} into {self.cache_dir}")
        download = tempfile.mkdtemp(prefix="deb-", dir=self.cache_dir)
        try:
            # apt's download user cannot write into a root-only build tree; this is a plain fetch.
            fetch = ["apt-get", "download", "-q", "-o", "APT::Sandbox::User=root", package]
            if subprocess.run(fetch, cwd=download, capture_output=True, timeout=600).returncode:
                # Package lists older than the archive name a kernel it no longer has.
                subprocess.run(["apt-get", "update", "-q"], check=True, capture_output=True,
                               timeout=600)
                package = _kernel_package()
                fetch[-1] = package
                subprocess.run(fetch, cwd=download, check=True, capture_output=True, timeout=600)
            deb = glob.glob(os.path.join(download, "*.deb"))[0]
            shutil.rmtree(self.kernel_root, ignore_errors=True)
            subprocess.run(["dpkg-deb", "-x", deb, self.kernel_root], check=True, timeout=600)
        except subprocess.CalledProcessError as error:
            raise GuestError(f"cannot fetch {package}: {error.stderr or error}") from None
        finally:
            shutil.rmtree(download, ignore_errors=True)
        release = self.release
        subprocess.run(["depmod", "-b", self.kernel_root, release], check=True)
        open(os.path.join(self.kernel_root, "ready"), "w").close()

    def module_files(self, names):
        """The .ko files that load these modules, dependencies first (from modules.dep)."""
        base = os.path.join(self.kernel_root, "lib/modules", self.release)
        deps = {}
        with open(os.path.join(base, "modules.dep")) as f:
            for line in f:
                path, _, rest = line.partition(":")
                deps[path] = rest.split()
        by_name = {os.path.basename(p)[:-3].replace("-", "_"): p for p in deps}
        ordered = []

        def visit(path):
            if path in ordered:
                return
            # modules.dep lists every dependency, direct or not, loading order last to first.
            for dep in reversed(deps[path]):
                visit(dep)
            ordered.append(path)

        for name in names:
            visit(by_name[name.replace("-", "_")])
        return [os.path.join(base, p) for p in ordered]

    def _build_initramfs(self):
        tree = tempfile.mkdtemp(prefix="initramfs-", dir=self.cache_dir)
        try:
            for d in ("bin", "dev", "proc", "sys", "modules"):
                os.makedirs(os.path.join(tree, d))
            shutil.copy(shutil.which("busybox"), os.path.join(tree, "bin/busybox"))
            for applet in ("sh", "mount", "umount", "mkdir", "insmod", "switch_root", "cat",
                           "sleep", "echo"):
                os.symlink("busybox", os.path.join(tree, "bin", applet))
            names = []
            for path in self.module_files(INITRAMFS_MODULES):
                shutil.copy(path, os.path.join(tree, "modules"))
                names.append(os.path.basename(path))
            with open(os.path.join(tree, "modules.list"), "w") as f:
                f.write("\n".join(names) + "\n")
            shutil.copy(os.path.join(HERE, "initramfs_init.sh"), os.path.join(tree, "init"))
            os.chmod(os.path.join(tree, "init"), 0o755)
            files = subprocess.run(["find", ".", "-mindepth", "1"], cwd=tree, check=True,
                                   capture_output=True).stdout
            archive = subprocess.run(["cpio", "-o", "-H", "newc", "--quiet"], cwd=tree,
                                     input=files, check=True, capture_output=True).stdout
            tmp = self.initramfs + ".tmp"
            with open(tmp, "wb") as f:
                f.write(archive)
            os.replace(tmp, self.initramfs)
        finally:
            shutil.rmtree(tree, ignore_errors=True)


# --- Accelerator -------------------------------------------------------------------------------


def _kvm_usable():
    try:
        fd = os.open("/dev/kvm", os.O_RDWR | os.O_CLOEXEC)
    except OSError:
        return False
    os.close(fd)
    return True


ACCELERATORS = {
    "kvm": ["-accel", "kvm", "-cpu", "host", "-smp", "4"],
    "tcg": ["-accel", "tcg,thread=multi", "-cpu", "max", "-smp", "4"],
}


def choose_accelerator(image, cache_dir):
    """KVM when a guest really boots with it here, otherwise software emulation.

    /dev/kvm may open and a guest still hang early in its boot (as on nested hosts), so the first
    run on a machine boots a trial guest under KVM and remembers the outcome in the cache."""
    forced = os.environ.get("ZOLVETRA_VM_ACCEL")
    if forced:
        if forced not in ACCELERATORS:
            raise GuestError(f"ZOLVETRA_VM_ACCEL={forced}: one of {sorted(ACCELERATORS)}")
        return forced
    if not _kvm_usable():
        return "tcg"
    verdict_path = os.path.join(cache_dir, "kvm-verdict")
    with _locked(os.path.join(cache_dir, "kvm-lock")):
        if os.path.exists(verdict_path):
            return open(verdict_path).read().strip()
        work = tempfile.mkdtemp(prefix="kvm-trial-", dir=cache_dir)
        try:
            job = GuestJob(work, image=image, accelerator="kvm", memory="512M")
            job.add("trial", "echo booted")
            result = job.run(timeout=20, check=False)
            ok = result.finished and result.commands["trial"].stdout.strip() == "booted"
        except GuestError:
            ok = False
        finally:
            # Kept for whoever wonders why KVM was not taken.
            shutil.copy(os.path.join(work, "console.log"), os.path.join(cache_dir, "kvm-trial.log"))
            shutil.rmtree(work, ignore_errors=True)
        verdict = "kvm" if ok else "tcg"
        log(f"KVM trial boot {'worked' if ok else 'did not finish'}: using {verdict}")
        with open(verdict_path, "w") as f:
            f.write(verdict + "\n")
        return verdict


# --- A job: commands run in one boot ----------------------------------------------------------


class CommandResult:
    def __init__(self, name, folder):
        self.name, self.folder = name, folder

        def read(file, default=""):
            try:
                with open(os.path.join(folder, file), encoding="utf-8", errors="replace") as f:
                    return f.read()
            except FileNotFoundError:
                return default

        self.stdout = read("stdout")
        self.stderr = read("stderr")
        status = read("status").strip()
        self.status = int(status) if status else None
        self.aconnect = read("aconnect")
        # The guest's own clock runs slow under emulation: times come from the host's clock,
        # the modification times of files the guest wrote into the share.
        self.seconds = _mtime_span(os.path.join(folder, "started"), os.path.join(folder, "status"))

    def file(self, name):
        """A file that the command wrote into $ZOLVETRA_RESULT_DIR."""
        return os.path.join(self.folder, name)

    def __repr__(self):
        return f"<{self.name}: status {self.status}, {self.seconds} s>"


class GuestResult:
    def __init__(self, job_dir, names, accelerator, started, wall_seconds):
        self.job_dir = job_dir
        self.accelerator = accelerator
        self.wall_seconds = wall_seconds
        self.finished = os.path.exists(os.path.join(job_dir, "finished"))
        boot = os.path.join(job_dir, "boot-seconds")
        # Host seconds from the emulator's start until the guest could run its first command.
        self.boot_seconds = (os.path.getmtime(boot) - started) if os.path.exists(boot) else None
        self.console = open(os.path.join(job_dir, "console.log"), errors="replace").read() \
            if os.path.exists(os.path.join(job_dir, "console.log")) else ""
        self.modules_log = _read(os.path.join(job_dir, "modules.log"))
        self.cards = _read(os.path.join(job_dir, "cards"))
        self.commands = {n: CommandResult(n, os.path.join(job_dir, "results", n)) for n in names}


def _read(path):
    try:
        with open(path, errors="replace") as f:
            return f.read()
    except FileNotFoundError:
        return ""


class GuestJob:
    """Commands for one boot of the guest; each runs under /bin/sh with its own result folder.

    work_dir becomes the job share (mounted at /zolvetra-job in the guest) and keeps everything
    afterwards: console.log, results/<name>/{stdout,stderr,status,aconnect,uptime} and whatever
    a command writes into $ZOLVETRA_RESULT_DIR (its result folder)."""

    def __init__(self, work_dir, modules=(), cache_dir=None, image=None, accelerator=None,
                 memory="2G", tcg_cpu="max"):
        self.work_dir = os.path.abspath(work_dir)
        self.modules = list(modules)
        self.cache_dir = os.path.abspath(cache_dir or DEFAULT_CACHE or
                                         os.path.join(self.work_dir, "..", "vm-cache"))
        self.image = image
        self.accelerator = accelerator
        if accelerator is not None and accelerator not in ACCELERATORS:
            raise ValueError(f"accelerator {accelerator!r}: one of {sorted(ACCELERATORS)}")
        self.memory = memory
        # The emulated processor's model and features under software emulation: Wine's
        # processes die of a guest kernel oops with SMAP on ("max,-smap" turns it off).
        self.tcg_cpu = tcg_cpu
        self._commands = []

    def add(self, name, command, timeout=600):
        """command: a shell command line; it is stopped after timeout seconds (status 124)."""
        if not name.replace("-", "").replace("_", "").isalnum():
            raise ValueError(f"command name {name!r}: letters, digits, - and _ only")
        self._commands.append((name, command, timeout))

    def _write(self):
        if os.path.exists(self.work_dir):
            # Only ever empty a folder that an earlier job made.
            if os.listdir(self.work_dir) and not os.path.exists(
                    os.path.join(self.work_dir, "job.env")):
                raise GuestError(f"{self.work_dir} is not empty and holds no earlier job")
            shutil.rmtree(self.work_dir)
        os.makedirs(os.path.join(self.work_dir, "commands"))
        os.makedirs(os.path.join(self.work_dir, "results"))
        shutil.copy(os.path.join(HERE, "guest_run.sh"), os.path.join(self.work_dir, "run.sh"))
        with open(os.path.join(self.work_dir, "job.env"), "w") as f:
            f.write(f"JOB_MODULES={shlex.quote(' '.join(self.modules))}\n")
            f.write(f"JOB_MODULE_ROOT={shlex.quote(self.image.kernel_root)}\n")
        for i, (name, command, timeout) in enumerate(self._commands):
            path = os.path.join(self.work_dir, "commands", f"{i:02d}-{name}.sh")
            with open(path, "w") as f:
                f.write(f"exec timeout -k 10 {int(timeout)} /bin/sh -c {shlex.quote(command)}\n")

    def qemu_command(self):
        return (["qemu-system-x86_64", "-nodefaults", "-no-user-config", "-nographic",
                 "-machine", "pc", "-m", self.memory, "-no-reboot", "-nic", "none"]
                + self._accelerator_args()
                + ["-kernel", self.image.kernel, "-initrd", self.image.initramfs,
                   "-append", "console=ttyS0 quiet loglevel=4 panic=-1 mitigations=off "
                              "nokaslr tsc=reliable",
                   "-chardev", f"file,id=console,path={self.work_dir}/console.log",
                   "-serial", "chardev:console",
                   "-virtfs", "local,path=/,mount_tag=root,security_model=none,readonly=on,multidevs=remap",
                   "-virtfs", f"local,path={self.work_dir},mount_tag=job,security_model=none"])

    def _accelerator_args(self):
        args = list(ACCELERATORS[self.accelerator])
        if self.accelerator == "tcg":
            args[args.index("-cpu") + 1] = self.tcg_cpu
        return args

    def run(self, timeout=1800, check=True):
        """Boots the guest, runs every command and returns a GuestResult once the guest is off.

        With check, a guest that did not get through its commands raises GuestError with the
        end of its console log."""
        if self.image is None:
            self.image = GuestImage(self.cache_dir).prepare()
        if self.accelerator is None:
            self.accelerator = choose_accelerator(self.image, self.cache_dir)
        self._write()
        names = [name for name, _, _ in self._commands]
        start, started = time.monotonic(), time.time()
        with open(os.path.join(self.work_dir, "qemu.log"), "wb") as qemu_log:
            qemu = subprocess.Popen(self.qemu_command(), stdin=subprocess.DEVNULL,
                                    stdout=qemu_log, stderr=subprocess.STDOUT,
                                    start_new_session=True)
        try:
            qemu.wait(timeout)
        except subprocess.TimeoutExpired:
            qemu.kill()
            qemu.wait()
            if check:
                raise GuestError(f"the guest did not finish within {timeout} s; console:\n"
                                 + _tail(os.path.join(self.work_dir, "console.log"))) from None
        finally:
            if qemu.poll() is None:
                qemu.kill()
                qemu.wait()
        result = GuestResult(self.work_dir, names, self.accelerator, started,
                             time.monotonic() - start)
        if check and not result.finished:
            raise GuestError(f"the guest stopped before its commands were through "
                             f"(qemu status {qemu.returncode}); console:\n"
                             + _tail(os.path.join(self.work_dir, "console.log"))
                             + _read(os.path.join(self.work_dir, "qemu.log")))
        return result


def _mtime_span(first, last):
    try:
        return os.path.getmtime(last) - os.path.getmtime(first)
    except FileNotFoundError:
        return None


def _tail(path, lines=40):
    return "\n".join(_read(path).splitlines()[-lines:])


# --- Command line -------------------------------------------------------------------------------


def _print_command(r):
    seconds = f"{r.seconds:.1f} s" if r.seconds is not None else "no time"
    log(f"--- {r.name}: status {r.status}, {seconds}")
    for label, text in (("stdout", r.stdout), ("stderr", r.stderr),
                        ("aconnect -l afterwards", r.aconnect)):
        if text:
            print(f"{label}:\n{text.rstrip()}", flush=True)


SKIPPED_FILE = "skipped"


def report(work, name):
    """The result of one command of the last boot in work, as its own test: its exit status,
    SKIP when no guest could run, 1 when the guest stopped before the command was through."""
    skipped = os.path.join(work, SKIPPED_FILE)
    if os.path.exists(skipped):
        print(_read(skipped).rstrip(), flush=True)
        return SKIP
    if not os.path.exists(os.path.join(work, "job.env")):
        print(f"[vm] FAILED: no boot ran in {work}", flush=True)
        return 1
    r = CommandResult(name, os.path.join(work, "results", name))
    _print_command(r)
    if r.status is None:
        print(f"[vm] FAILED: the guest stopped before {name} was through; console:\n"
              + _tail(os.path.join(work, "console.log")), flush=True)
        return 1
    return 0 if r.status == 0 else 1


def main():
    parser = argparse.ArgumentParser(description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--work", required=True, help="job folder (emptied first)")
    parser.add_argument("--cache", help="kernel and initramfs cache (default: beside --work, "
                                        "or $ZOLVETRA_VM_CACHE)")
    parser.add_argument("--module", action="append", default=[], help="modprobe in the guest")
    parser.add_argument("--run", nargs=2, action="append", default=[], metavar=("NAME", "COMMAND"),
                        help="a shell command run in the guest, in order")
    parser.add_argument("--command-timeout", type=int, default=600)
    parser.add_argument("--timeout", type=int, default=1800, help="the whole boot")
    parser.add_argument("--memory", default="2G")
    parser.add_argument("--report-apart", action="store_true",
                        help="exit 0 once the guest has booted, whatever the commands did: each "
                             "command's result is shown by --report NAME")
    parser.add_argument("--report", metavar="NAME",
                        help="no boot: show the result of the command NAME of the last boot in "
                             "--work and exit with its status")
    args = parser.parse_args()
    if args.report:
        return report(os.path.abspath(args.work), args.report)
    if not args.run:
        parser.error("nothing to --run")
    if args.report_apart:
        # No report may read the results of an earlier boot, whatever happens to this one.
        work = os.path.abspath(args.work)
        if os.path.exists(os.path.join(work, "job.env")) or \
                os.path.exists(os.path.join(work, SKIPPED_FILE)):
            shutil.rmtree(work)
    job = GuestJob(args.work, modules=args.module, cache_dir=args.cache, memory=args.memory)
    for name, command in args.run:
        job.add(name, command, args.command_timeout)
    try:
        result = job.run(args.timeout, check=not args.report_apart)
    except GuestUnavailable as why:
        line = f"SKIPPED: no guest can run here: {why}"
        print(line, flush=True)
        if args.report_apart:
            os.makedirs(job.work_dir, exist_ok=True)
            with open(os.path.join(job.work_dir, SKIPPED_FILE), "w") as f:
                f.write(line + "\n")
        return SKIP
    except GuestError as error:
        print(f"[vm] FAILED: {error}", flush=True)
        return 1
    boot = f"{result.boot_seconds:.1f} s" if result.boot_seconds is not None else "never"
    log(f"{result.accelerator}: booted in {boot}, "
        f"whole run {result.wall_seconds:.1f} s; results in {result.job_dir}/results")
    if "cannot load" in result.modules_log:
        log("modules:\n" + result.modules_log.rstrip())
    if args.report_apart:
        for name in (n for n, _ in args.run):
            r = result.commands[name]
            seconds = f"{r.seconds:.1f} s" if r.seconds is not None else "not through"
            log(f"{name}: status {r.status}, {seconds}")
        if result.boot_seconds is None:
            print("[vm] FAILED: the guest never got to its commands; console:\n"
                  + _tail(os.path.join(result.job_dir, "console.log"))
                  + _read(os.path.join(result.job_dir, "qemu.log")), flush=True)
            return 1
        if not result.finished:
            log("the guest stopped before its commands were through; console:\n"
                + _tail(os.path.join(result.job_dir, "console.log")))
        return 0
    failed = 0
    for name in (n for n, _ in args.run):
        r = result.commands[name]
        _print_command(r)
        failed += r.status != 0
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
