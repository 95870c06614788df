#pragma once

#include <linux/input-event-codes.h>

#include <array>
#include <cstdint>

// Which panel key each key of the computer keyboard plays, chosen by the key's place on the
// keyboard and not by its letter, so that every layout (QWERTY, AZERTY, QWERTZ, the Russian one)
// plays the same notes. Keys are named by their Linux input event codes (evdev), which stay the
// same whatever layout is loaded. The bottom letter row plays from key 12 up with the home row
// as its black keys, the top letter row from key 24 up with the digits as its black keys, as on a
// piano: Z is the second C, Q the third. Two more keys step the octave.
class ComputerKeyMap
{
public:
    struct Entry
    {
        int code = 0; // evdev code of the physical key
        int key = 0;  // panel key it plays
    };

    static constexpr int Unmapped = -1;

    // The X server and Qt's Wayland and libinput plugins all number keys from the evdev code
    // plus 8, and Qt reports that number as the key event's native scan code.
    static constexpr int EvdevOffset = 8;
    static constexpr int fromNativeScanCode(std::uint32_t nativeScanCode)
    {
        if (nativeScanCode < EvdevOffset || nativeScanCode > KEY_MAX + EvdevOffset)
            return Unmapped;
        return static_cast<int>(nativeScanCode) - EvdevOffset;
    }

    static constexpr std::array<Entry, 37> Table {{
        // The bottom letter row and the home row above it.
        {KEY_Z, 12}, {KEY_S, 13}, {KEY_X, 14}, {KEY_D, 15}, {KEY_C, 16}, {KEY_V, 17},
        {KEY_G, 18}, {KEY_B, 19}, {KEY_H, 20}, {KEY_N, 21}, {KEY_J, 22}, {KEY_M, 23},
        {KEY_COMMA, 24}, {KEY_L, 25}, {KEY_DOT, 26}, {KEY_SEMICOLON, 27}, {KEY_SLASH, 28},
        // The top letter row and the digits above it.
        {KEY_Q, 24}, {KEY_2, 25}, {KEY_W, 26}, {KEY_3, 27}, {KEY_E, 28}, {KEY_R, 29},
        {KEY_5, 30}, {KEY_T, 31}, {KEY_6, 32}, {KEY_Y, 33}, {KEY_7, 34}, {KEY_U, 35},
        {KEY_I, 36}, {KEY_9, 37}, {KEY_O, 38}, {KEY_0, 39}, {KEY_P, 40}, {KEY_LEFTBRACE, 41},
        {KEY_EQUAL, 42}, {KEY_RIGHTBRACE, 43},
    }};

    // The panel key that a physical key plays, or Unmapped.
    static constexpr int keyFor(int evdevCode)
    {
        for (const Entry &entry : Table)
            if (entry.code == evdevCode)
                return entry.key;
        return Unmapped;
    }

    // Two keys that the rows leave free step the octave down and up, so that the rows reach
    // every note of the panel: the left and right arrows, which every keyboard has in the same
    // place and no layout moves.
    struct OctaveKey
    {
        int code = 0; // evdev code of the physical key
        int step = 0; // octaves it moves
    };
    static constexpr std::array<OctaveKey, 2> OctaveKeys {{{KEY_LEFT, -1}, {KEY_RIGHT, +1}}};

    // The octaves that a physical key steps, or 0 when it steps none.
    static constexpr int octaveStepFor(int evdevCode)
    {
        for (const OctaveKey &octaveKey : OctaveKeys)
            if (octaveKey.code == evdevCode)
                return octaveKey.step;
        return 0;
    }
};
