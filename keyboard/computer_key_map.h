#pragma once

#include "key_codes.h"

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

    // The key code of a key event's native scan code, or Unmapped. The X server and Qt's
    // Wayland and libinput plugins number keys from the evdev code plus 8; Windows gives the
    // set-1 scan code. Defined for each platform in a file of its own.
    static int fromNativeScanCode(std::uint32_t nativeScanCode);

    static constexpr std::array<Entry, 37> Table {{
        // The bottom letter row and the home row above it.
        {KeyCode::Z, 12}, {KeyCode::S, 13}, {KeyCode::X, 14}, {KeyCode::D, 15},
        {KeyCode::C, 16}, {KeyCode::V, 17}, {KeyCode::G, 18}, {KeyCode::B, 19},
        {KeyCode::H, 20}, {KeyCode::N, 21}, {KeyCode::J, 22}, {KeyCode::M, 23},
        {KeyCode::Comma, 24}, {KeyCode::L, 25}, {KeyCode::Dot, 26}, {KeyCode::Semicolon, 27},
        {KeyCode::Slash, 28},
        // The top letter row and the digits above it.
        {KeyCode::Q, 24}, {KeyCode::Digit2, 25}, {KeyCode::W, 26}, {KeyCode::Digit3, 27},
        {KeyCode::E, 28}, {KeyCode::R, 29}, {KeyCode::Digit5, 30}, {KeyCode::T, 31},
        {KeyCode::Digit6, 32}, {KeyCode::Y, 33}, {KeyCode::Digit7, 34}, {KeyCode::U, 35},
        {KeyCode::I, 36}, {KeyCode::Digit9, 37}, {KeyCode::O, 38}, {KeyCode::Digit0, 39},
        {KeyCode::P, 40}, {KeyCode::LeftBrace, 41}, {KeyCode::Equal, 42},
        {KeyCode::RightBrace, 43},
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
    static constexpr std::array<OctaveKey, 2> OctaveKeys {{{KeyCode::Left, -1}, {KeyCode::Right, +1}}};

    // The octaves that a physical key steps, or 0 when it steps none.
    static constexpr int octaveStepFor(int evdevCode)
    {
        for (const OctaveKey &octaveKey : OctaveKeys)
            if (octaveKey.code == evdevCode)
                return octaveKey.step;
        return 0;
    }
};
