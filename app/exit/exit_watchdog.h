#pragma once

class Piano1;

// A bound on how long the program may take to end once it has been asked to, or once its notes
// are released. Whatever hangs after that point (a server's client close stuck on a lock held
// by a thread that is gone, a library's teardown, a main thread blocked in a reply that never
// comes) cannot keep the program on screen or its port open: when the limit has passed and the
// process is still there, it ends at once.
//
// The watch is one thread, made with the first object (at start-up, since a signal handler may
// not make threads) and blocked on a semaphore until a start wakes it: it costs nothing while
// it waits. When the limit passes it sends a release for every note still sounding through the
// output's signal-safe path, the notes that the program's own exit never got to (none, when the
// exit ran), and ends the process with _exit().
//
// The object names the sound module whose notes the watch releases, for as long as it lives;
// a process without one still has the bound, but the watch sends nothing.
class ExitWatchdog
{
public:
    static constexpr int LimitMs = 2000;

    explicit ExitWatchdog(Piano1 &sound);
    ~ExitWatchdog();
    ExitWatchdog(const ExitWatchdog &) = delete;
    ExitWatchdog &operator=(const ExitWatchdog &) = delete;

    // The program's own exit path: starts the watch once per process, later calls start nothing.
    // The first status given is the one the watch ends with, even when a signal started it.
    static void start(int status);
    // The same from a signal handler, async-signal-safe: only wakes the thread made before. The
    // status is the watch's when no start() gives one: the program never got to its exit.
    static void startFromSignal(int status) noexcept;

private:
    Piano1 &m_sound;
};
