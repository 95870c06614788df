#pragma once

// A bound on how long the program may take to end once its notes are released. Whatever hangs
// after that point (a server's client close stuck on a lock held by a thread that is gone, a
// library's teardown) cannot keep the program on screen or its port open: when the limit has
// passed and the process is still there, it ends at once with the given status. The releases
// went out before the watch starts, so nothing is left sounding.
class ExitWatchdog
{
public:
    static constexpr int LimitMs = 2000;

    // Starts the watch once per process; later calls do nothing. The watch is a thread of its
    // own, made only now, that touches no object: it sleeps, then calls _exit().
    static void start(int status);
};
