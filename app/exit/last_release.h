#pragma once

class Piano1;

// The program's last word when something other than its own exit ends it: a library that calls
// exit() (the X11 plugin does when the display connection breaks) or std::quick_exit(). From
// construction, once the output is open, until destruction, such an exit first releases every
// note still sounding and closes the output, under the exit watchdog. The objects of main()
// are still alive then; Qt's may not be, so nothing here touches Qt. It runs at most once, and
// not at all when the program's own exit sequence has closed the output already.
class LastRelease
{
public:
    explicit LastRelease(Piano1 &sound);
    ~LastRelease();
    LastRelease(const LastRelease &) = delete;
    LastRelease &operator=(const LastRelease &) = delete;

    // The status the watchdog ends with, should the close hang: a library ending the program
    // from under it is a failure.
    static constexpr int WatchdogStatus = 1;

private:
    static void onExit();

    Piano1 &m_sound;
};
