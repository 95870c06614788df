#pragma once

#include <cstdint>

// Keeps the window system's key auto-repeat from re-striking a held computer key. An X server
// repeats a held key as a release and a press every few tens of milliseconds, and the toolkit
// guesses which release belongs to a repeat by looking for the press behind it in what it has
// read so far: a guess that fails whenever the two arrive in separate reads, as they often do on
// a busy machine. So the guard asks the server to repeat a held key as presses alone (XKB's
// detectable auto-repeat, a flag of the program's own connection), which the panel already
// ignores, and where a server refuses that, asks it whether a key is still down before a
// release is taken for the key-up. Where no X server is behind the window (Wayland, offscreen)
// repeats come marked as such, and every release is the key-up.
class AutoRepeatGuard
{
public:
    AutoRepeatGuard();

    // Whether the server repeats a held key as presses alone.
    bool repeatsAsPresses() const { return m_repeatsAsPresses; }
    // Whether a release the toolkit reports for the key of this native scan code is the key
    // coming up, rather than the first half of a repeat.
    bool isKeyUp(std::uint32_t nativeScanCode) const;
    // Whether the X server has that key down now; false where there is no X server.
    bool isKeyDown(std::uint32_t nativeScanCode) const;

private:
    bool m_repeatsAsPresses = false;
};
