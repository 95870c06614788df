#pragma once

// What the platform layer says at start-up, put the way the program wants it on stderr.
// - No display: Qt's platform plugin cannot connect and Qt would abort with its own lines and a
//   core dump. The program writes one line saying that no display could be opened, with the
//   variable that named it (DISPLAY, WAYLAND_DISPLAY), and ends with status 1.
// - An unset, foreign-owned or missing XDG_RUNTIME_DIR: Qt warns about it on every start, while
//   the program needs no runtime directory at all; those warnings are dropped. The variable
//   itself is left as it is, since the sound servers' libraries find their sockets through it.
// Every other message goes on to Qt's own handler unchanged.
class PlatformMessages
{
public:
    // Before the application object is made.
    static void install();
    // Right after it was made: the platform is up, and what it said on the way goes out as is.
    static void platformReady();
};
