#pragma once

#include "exit_watchdog.h"
#include "fault_release.h"
#include "last_release.h"
#include "signal_exit.h"
#include "window_destroy_watch.h"

class Piano1;
class PianoWindow;

// Every way out of the program, gathered: each releases the notes still sounding before the
// output closes, and the release runs once, whichever way comes first; nothing is sent after
// the close. Made once the output is open, before the window is shown.
// - The window's own exit sequence (the menu's "Выход", the close button) releases the
//   gesture's notes, then any other still sounding, then closes under the exit watchdog.
// - The signals that ask a program to end, and the window destroyed from outside, close the
//   window: the same exit sequence. A signal also starts the exit watchdog at once, so that a
//   main thread stuck where it never reads the request still ends within the watchdog's bound,
//   the watchdog sending the releases it never sent.
// - exit() or quick_exit() called by a library: the last release.
// - A fatal fault: the fault release, as far as a dying process can send safely.
class ExitPaths
{
public:
    ExitPaths(PianoWindow &window, Piano1 &sound);

    // Before anything else in main(): the process-wide settings that must hold from the start,
    // and the watch on the platform's start (no display: one line and status 1).
    static void prepareProcess();
    // Right after the application object was made.
    static void applicationReady();

private:
    // First, so that its thread is there before any handler that starts it.
    ExitWatchdog m_watchdog;
    LastRelease m_lastRelease;
    FaultRelease m_faultRelease;
    WindowDestroyWatch m_destroyWatch;
    SignalExit m_signalExit;
};
