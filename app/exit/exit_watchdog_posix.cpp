#include "exit_watchdog.h"

#include "piano1.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <ctime>
#include <mutex>
#include <pthread.h>
#include <semaphore.h>
#include <unistd.h>

namespace {

constexpr int NoStatus = -1;

sem_t wakeUp;
std::mutex making;
// Set once the thread waits on wakeUp: the signal handler may post it only then.
std::atomic<bool> threadMade {false};
std::atomic<bool> started {false};
std::atomic<int> programStatus {NoStatus};
std::atomic<int> signalStatus {0};
std::atomic<Piano1 *> watchedSound {nullptr};
// Set before the watch takes the sound: an owner that finds the sound taken knows who has it.
std::atomic<bool> firing {false};

void sleepFor(int milliseconds)
{
    timespec deadline {};
    clock_gettime(CLOCK_MONOTONIC, &deadline);
    deadline.tv_sec += milliseconds / 1000;
    deadline.tv_nsec += static_cast<long>(milliseconds % 1000) * 1'000'000L;
    if (deadline.tv_nsec >= 1'000'000'000L) {
        deadline.tv_sec += 1;
        deadline.tv_nsec -= 1'000'000'000L;
    }
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &deadline, nullptr) == EINTR) {
    }
}

void *watch(void *)
{
    while (sem_wait(&wakeUp) != 0) {
    }
    sleepFor(ExitWatchdog::LimitMs);
    firing.store(true);
    // The main thread may be stuck anywhere, holding any lock: only the signal-safe path is
    // sure not to wait on it.
    // The signal path also waits, bounded, until a port that sends in cycles has sent them.
    if (Piano1 *sound = watchedSound.exchange(nullptr))
        sound->releaseSoundingFromSignalHandler();
    const int status = programStatus.load();
    _exit(status != NoStatus ? status : signalStatus.load());
}

bool makeThread()
{
    const std::lock_guard lock(making);
    if (threadMade.load())
        return true;
    if (sem_init(&wakeUp, 0, 0) != 0)
        return false;
    pthread_attr_t attributes;
    if (pthread_attr_init(&attributes) != 0)
        return false;
    pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED);
    // Signals sent to the program are left to the threads that were there to handle them.
    sigset_t all;
    sigset_t previous;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &previous);
    pthread_t thread;
    const bool made = pthread_create(&thread, &attributes, &watch, nullptr) == 0;
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    pthread_attr_destroy(&attributes);
    if (!made)
        sem_destroy(&wakeUp);
    threadMade.store(made);
    return made;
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
        pause();
}

void ExitWatchdog::start(int status)
{
    int none = NoStatus;
    programStatus.compare_exchange_strong(none, status);
    if (makeThread() && !started.exchange(true))
        sem_post(&wakeUp);
}

void ExitWatchdog::startFromSignal(int status) noexcept
{
    if (!threadMade.load())
        return;
    signalStatus.store(status);
    if (!started.exchange(true))
        sem_post(&wakeUp);
}
