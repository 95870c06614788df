/*
 * Links the process-wide exit hook to the live instance through one atomic pointer, which the
 * constructor sets and the destructor or onExit() clears.
 */
#include "last_release.h"

#include "exit_hook.h"
#include "exit_watchdog.h"
#include "piano1.h"

#include <atomic>

namespace {

// Registered handlers cannot be removed; the instance they reach is, when main() returns.
std::atomic<LastRelease *> active {nullptr};
std::atomic<bool> registered {false};

} // namespace

LastRelease::LastRelease(Piano1 &sound)
    : m_sound(sound)
{
    active.store(this);
    // A later instance reuses the hook already registered.
    if (!registered.exchange(true))
        registerExitHook(&LastRelease::onExit);
}

LastRelease::~LastRelease()
{
    active.store(nullptr);
}

void LastRelease::onExit()
{
    LastRelease *self = active.exchange(nullptr);
    if (!self || self->m_sound.isClosed())
        return;
    self->m_sound.releaseSounding();
    // Started before the close, which may hang, but after the release, which needs the output
    // open.
    ExitWatchdog::start(WatchdogStatus);
    self->m_sound.CloseMidiOut();
}
