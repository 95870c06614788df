// zolvetra-exit-child MODE: a process that sounds two notes through the sound module with the
// program's last-release hooks in place, then ends the way MODE says. Its port writes one line
// per call to stdout with write(2) alone ("send 0000249D", "signal 0000249D", "close"), so that
// even a dying process's last words get out. tst_exit_paths runs it and reads them.
// The modes "request-TERM", "hanging-TERM" and "stuck-TERM" (any signal's short name) also have
// the signal exit and the watchdog, and an event loop that answers the request as the window
// does; the process sends itself the signal, then runs the loop, runs it with a close that
// hangs, or blocks its main thread for good.

#include "exit_watchdog.h"
#include "fault_release.h"
#include "last_release.h"
#include "midi_port.h"
#include "piano1.h"
#include "signal_exit.h"

#include <QCoreApplication>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string_view>
#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>

namespace {

void writeLine(const char *word, MidiShortMessage message, bool withMessage)
{
    char line[32];
    std::size_t n = 0;
    for (const char *c = word; *c; ++c)
        line[n++] = *c;
    if (withMessage) {
        line[n++] = ' ';
        for (int shift = 28; shift >= 0; shift -= 4)
            line[n++] = "0123456789ABCDEF"[(message >> shift) & 0xF];
    }
    line[n++] = '\n';
    [[maybe_unused]] const ssize_t written = ::write(STDOUT_FILENO, line, n);
}

class StdoutPort : public MidiPort
{
public:
    bool signalPath = true;
    bool hangOnClose = false;

    std::uint32_t open() override { return 1; }
    void send(MidiShortMessage message) override { writeLine("send", message, true); }
    void close() override
    {
        writeLine("close", 0, false);
        while (hangOnClose)
            ::pause();
    }
    bool sendFromSignalHandler(MidiShortMessage message) noexcept override
    {
        if (signalPath)
            writeLine("signal", message, true);
        return signalPath;
    }
};

[[noreturn]] void fault(std::string_view how)
{
    if (how == "segv") {
        // A real fault of an instruction, on memory that is mapped but may not be touched.
        void *page = ::mmap(nullptr, 4096, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        *static_cast<volatile int *>(page) = 1;
    } else if (how == "fpe") {
        ::raise(SIGFPE);
    } else if (how == "abort") {
        std::abort();
    } else if (how == "bus") {
        ::raise(SIGBUS);
    } else if (how == "ill") {
        ::raise(SIGILL);
    } else if (how == "trap") {
        ::raise(SIGTRAP);
    } else if (how == "sys") {
        ::raise(SIGSYS);
    } else if (how == "kill-segv") {
        ::kill(::getpid(), SIGSEGV);
    }
    std::_Exit(99);
}

int signalNamed(std::string_view name)
{
    for (int signal = 1; signal < NSIG; ++signal) {
        const char *abbreviation = ::sigabbrev_np(signal);
        if (abbreviation && name == abbreviation)
            return signal;
    }
    return 0;
}

// A request to end by a signal, with the program's exit paths around the sound module.
int requestedExit(int argc, char *argv[], Piano1 &sound, std::string_view how, int signal)
{
    QCoreApplication app(argc, argv);
    ExitWatchdog watchdog(sound);
    SignalExit signalExit;
    // What the window's exit sequence does.
    QObject::connect(&signalExit, &SignalExit::exitRequested, &app, [&sound] {
        sound.releaseSounding();
        ExitWatchdog::start(0);
        sound.CloseMidiOut();
        QCoreApplication::quit();
    });
    ::kill(::getpid(), signal);
    if (how == "stuck") {
        // A read that never returns: nobody writes to the pipe, and its write end stays open.
        int neverWritten[2];
        if (::pipe(neverWritten) != 0)
            return 2;
        char byte;
        while (::read(neverWritten[0], &byte, 1) != 0) {
        }
        return 2;
    }
    return QCoreApplication::exec();
}

} // namespace

int main(int argc, char *argv[])
{
    if (argc < 2)
        return 2;
    const std::string_view mode = argv[1];
    const rlimit noCore {0, 0};
    ::setrlimit(RLIMIT_CORE, &noCore);

    StdoutPort port;
    port.signalPath = mode != "fault-without-signal-path";
    port.hangOnClose = mode.substr(0, 8) == "hanging-";
    Piano1 sound(port, ProfileFile({}));
    sound.OpenMidiOut();
    std::optional<LastRelease> lastRelease(sound);
    FaultRelease faultRelease(sound);
    sound.stageAndSend(0x9D, 36, 100);
    sound.stageAndSend(0x9D, 37, 100);

    if (mode == "exit" || mode == "hanging-close")
        std::exit(3);
    if (mode == "quick-exit")
        std::quick_exit(4);
    if (mode == "closed-then-exit") {
        sound.CloseMidiOut();
        std::exit(0);
    }
    if (mode == "after-main") {
        lastRelease.reset();
        std::exit(0);
    }
    if (mode == "fault-without-signal-path")
        fault("segv");
    if (mode.substr(0, 6) == "fault-")
        fault(mode.substr(6));
    if (const std::size_t dash = mode.find('-'); dash != std::string_view::npos) {
        const std::string_view how = mode.substr(0, dash);
        const int signal = signalNamed(mode.substr(dash + 1));
        if (signal != 0 && (how == "request" || how == "hanging" || how == "stuck"))
            return requestedExit(argc, argv, sound, how, signal);
    }
    return 2;
}
