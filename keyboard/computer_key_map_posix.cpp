#include "computer_key_map.h"

namespace {

// The X server and Qt's Wayland and libinput plugins all number keys from the evdev code plus 8,
// and Qt reports that number as the key event's native scan code.
constexpr std::uint32_t EvdevOffset = 8;

} // namespace

int ComputerKeyMap::fromNativeScanCode(std::uint32_t nativeScanCode)
{
    if (nativeScanCode < EvdevOffset || nativeScanCode > KeyCode::Max + EvdevOffset)
        return Unmapped;
    return static_cast<int>(nativeScanCode - EvdevOffset);
}
