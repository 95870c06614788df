#include "fault_release.h"

#include "piano1.h"

#include <atomic>
#include <csignal>

#include <windows.h>

// On Windows a fault is a structured exception that nobody handled: the unhandled-exception
// filter runs on the faulting thread before the process ends, sends a release for every note
// still sounding through the port's last-word path, and hands the exception on to the filter
// that was there before (the default: Windows Error Reporting, then the end of the process).
// abort() (std::terminate, a failed assertion) does not raise an exception but the C runtime's
// SIGABRT, which gets the same release. A stack overflow leaves the filter the stack guarantee
// asked for below; without it the filter itself would overflow.
namespace {

// Room the system keeps for the filter on the GUI thread once its stack has overflowed.
constexpr ULONG StackGuaranteeBytes = 64 * 1024;

std::atomic<Piano1 *> activeSound {nullptr};
LPTOP_LEVEL_EXCEPTION_FILTER previousFilter = nullptr;
void (*previousAbort)(int) = SIG_DFL;

void releaseOnce()
{
    // Taken, so that a second fault inside the release goes straight on.
    if (Piano1 *sound = activeSound.exchange(nullptr))
        sound->releaseSoundingFromSignalHandler();
}

LONG WINAPI onUnhandledException(EXCEPTION_POINTERS *exception)
{
    releaseOnce();
    return previousFilter ? previousFilter(exception) : EXCEPTION_CONTINUE_SEARCH;
}

void onAbort(int signal)
{
    releaseOnce();
    std::signal(signal, previousAbort == SIG_ERR ? SIG_DFL : previousAbort);
    std::raise(signal);
}

} // namespace

FaultRelease::FaultRelease(Piano1 &sound)
{
    activeSound.store(&sound);
    ULONG guarantee = StackGuaranteeBytes;
    SetThreadStackGuarantee(&guarantee);
    previousFilter = SetUnhandledExceptionFilter(&onUnhandledException);
    previousAbort = std::signal(SIGABRT, &onAbort);
}

FaultRelease::~FaultRelease()
{
    SetUnhandledExceptionFilter(previousFilter);
    std::signal(SIGABRT, previousAbort == SIG_ERR ? SIG_DFL : previousAbort);
    activeSound.store(nullptr);
}
