// zolvetra-exit-child MODE: a process that sounds two notes through the sound module with the
// program's last-release hooks in place, then ends the way MODE says. Its port writes one line
// per call to stdout with write(2) alone ("send 0000249D", "signal 0000249D", "close"), so that
// even a dying process's last words get out. tst_exit_paths runs it and reads them.

#include "fault_release.h"
#include "last_release.h"
#include "midi_port.h"
#include "piano1.h"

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
    } else if (how == "kill-segv") {
        ::kill(::getpid(), SIGSEGV);
    }
    std::_Exit(99);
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
    port.hangOnClose = mode == "hanging-close";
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
    return 2;
}
