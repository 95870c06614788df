/*
 * Passes the hook to std::atexit, which runs hooks in reverse order of registration.
 */
#include "exit_hook.h"

#include <cstdlib>

void registerExitHook(void (*hook)())
{
    std::atexit(hook);
}
