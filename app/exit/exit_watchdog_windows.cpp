#include "exit_watchdog.h"

#include "piano1.h"

#include <atomic>
#include <mutex>

#include <windows.h>

namespace {

constexpr int NoStatus = -1;

HANDLE wakeUp = nullptr;
std::mutex making;
// Set once the thread waits on wakeUp: a console handler or the exception filter may signal it
// only then.
std::atomic<bool> threadMade {false};
std::atomic<bool> started {false};
std::atomic<int> programStatus {NoStatus};
std::atomic<int> signalStatus {0};
std::atomic<Piano1 *> watchedSound {nullptr};
// Set before the watch takes the sound: an owner that finds the sound taken knows who has it.
std::atomic<bool> firing {false};

DWORD WINAPI watch(void *)
{
    WaitForSingleObject(wakeUp, INFINITE);
    Sleep(ExitWatchdog::LimitMs);
    firing.store(true);
    // The main thread may be stuck anywhere, holding any lock: only the port's last-word path,
    // which takes none of the program's locks, is used.
    // midiOutShortMsg hands each message to the driver before it returns.
    if (Piano1 *sound = watchedSound.exchange(nullptr))
        sound->releaseSoundingFromSignalHandler();
    const int status = programStatus.load();
    // As _exit() on POSIX: no DLL is told, so no loader lock or library teardown can hang it.
    TerminateProcess(GetCurrentProcess(), static_cast<UINT>(status != NoStatus ? status : signalStatus.load()));
    return 0;
}

bool makeThread()
{
    const std::lock_guard lock(making);
    if (threadMade.load())
        return true;
    wakeUp = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (!wakeUp)
        return false;
    const HANDLE thread = CreateThread(nullptr, 0, &watch, nullptr, 0, nullptr);
    if (!thread) {
        CloseHandle(wakeUp);
        wakeUp = nullptr;
        return false;
    }
    CloseHandle(thread);
    threadMade.store(true);
    return true;
}

} // namespace

ExitWatchdog::ExitWatchdog(Piano1 &sound)
    : m_sound(sound)
{
    makeThread();
    watchedSound.store(&sound);
}

ExitWatchdog::~ExitWatchdog()
{
    Piano1 *expected = &m_sound;
    if (watchedSound.compare_exchange_strong(expected, nullptr) || expected != nullptr || !firing.load())
        return;
    // The watch is releasing this sound's notes and ends the process in a moment; the sound
    // must outlive it.
    for (;;)
        Sleep(INFINITE);
}

void ExitWatchdog::start(int status)
{
    int none = NoStatus;
    programStatus.compare_exchange_strong(none, status);
    if (makeThread() && !started.exchange(true))
        SetEvent(wakeUp);
}

void ExitWatchdog::startFromSignal(int status) noexcept
{
    if (!threadMade.load())
        return;
    signalStatus.store(status);
    if (!started.exchange(true))
        SetEvent(wakeUp);
}
