#include "computer_key_map.h"

namespace {

// Qt on Windows reports the scan code from the key message's lParam, bits 16 to 24: the set-1
// code, with 0x100 added for the extended keys (the right-hand Ctrl and Alt, the arrows, the
// keypad's Enter and slash).
constexpr std::uint32_t ExtendedKey = 0x100;
// The extended arrows' set-1 codes.
constexpr std::uint32_t LeftArrow = ExtendedKey | 0x4B;
constexpr std::uint32_t RightArrow = ExtendedKey | 0x4D;

} // namespace

int ComputerKeyMap::fromNativeScanCode(std::uint32_t nativeScanCode)
{
    if (nativeScanCode == LeftArrow)
        return KeyCode::Left;
    if (nativeScanCode == RightArrow)
        return KeyCode::Right;
    // Zero is what Qt gives a synthesized key event that had no scan code.
    if (nativeScanCode == 0 || (nativeScanCode & ExtendedKey)
        || nativeScanCode > static_cast<std::uint32_t>(KeyCode::LastSharedScanCode))
        return Unmapped;
    return static_cast<int>(nativeScanCode);
}
