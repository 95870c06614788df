#include "auto_repeat_guard.h"

// Windows repeats a held key as presses alone, each marked as a repeat: every release the
// toolkit reports is the key coming up.
AutoRepeatGuard::AutoRepeatGuard()
    : m_repeatsAsPresses(true)
{
}

bool AutoRepeatGuard::isKeyUp(std::uint32_t) const
{
    return true;
}

bool AutoRepeatGuard::isKeyDown(std::uint32_t) const
{
    return false;
}
