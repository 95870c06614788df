#include "fault_release.h"

#include "piano1.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstddef>

namespace {

constexpr int FatalSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGTRAP, SIGSYS};
constexpr std::size_t FatalSignalCount = std::size(FatalSignals);
// Well above what the handler needs, and above the kernel's minimum on any architecture.
constexpr std::size_t AlternateStackBytes = 64 * 1024;

std::atomic<Piano1 *> activeSound {nullptr};
struct sigaction previousActions[FatalSignalCount];
alignas(16) char alternateStack[AlternateStackBytes];
bool installedStack = false;
stack_t previousStack {};

int slotOf(int signal)
{
    for (std::size_t i = 0; i < FatalSignalCount; ++i) {
        if (FatalSignals[i] == signal)
            return static_cast<int>(i);
    }
    return -1;
}

void onFatalSignal(int signal, siginfo_t *info, void *)
{
    const int savedErrno = errno;
    // Taken, so that a second fault inside the release goes straight to the action below.
    if (Piano1 *sound = activeSound.exchange(nullptr))
        sound->releaseSoundingFromSignalHandler();
    const int slot = slotOf(signal);
    if (slot >= 0)
        sigaction(signal, &previousActions[slot], nullptr);
    errno = savedErrno;
    // A fault of an instruction comes back by itself when the handler returns, now meeting the
    // previous action with the real fault's details; a signal that was sent is sent again. It
    // stays blocked until the handler returns, then the previous action takes it.
    const bool sent = info == nullptr || info->si_code <= 0;
    if (sent || signal == SIGABRT)
        raise(signal);
}

} // namespace

FaultRelease::FaultRelease(Piano1 &sound)
{
    activeSound.store(&sound);
    // Keep an alternate stack that someone else (a sanitizer) already gave this thread.
    stack_t current {};
    if (sigaltstack(nullptr, &current) == 0 && (current.ss_flags & SS_DISABLE)) {
        stack_t ours {};
        ours.ss_sp = alternateStack;
        ours.ss_size = sizeof alternateStack;
        installedStack = sigaltstack(&ours, &previousStack) == 0;
    }
    struct sigaction action {};
    action.sa_sigaction = &onFatalSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_SIGINFO | SA_ONSTACK;
    for (std::size_t i = 0; i < FatalSignalCount; ++i)
        sigaction(FatalSignals[i], &action, &previousActions[i]);
}

FaultRelease::~FaultRelease()
{
    for (std::size_t i = 0; i < FatalSignalCount; ++i)
        sigaction(FatalSignals[i], &previousActions[i], nullptr);
    activeSound.store(nullptr);
    if (installedStack) {
        sigaltstack(&previousStack, nullptr);
        installedStack = false;
    }
}
