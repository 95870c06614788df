#pragma once

class Piano1;

// A last chance for the notes when the program dies of a fault (SIGSEGV, SIGBUS, SIGFPE,
// SIGILL, SIGABRT, SIGTRAP, SIGSYS): the handler, on an alternate stack so that it runs even when the stack
// itself overflowed (the stack of the thread that made this object, the GUI thread; a thread
// of a library that overflows its own stack just dies of the fault), sends a release for every note still sounding through the output's
// async-signal-safe path, waits until the port has seen them out of the process (JACK's process
// thread takes them at its next cycle; at most about 100 ms), and then lets the signal take the
// action it had before (the default action: the process dies with that signal and its core
// dump, or the sanitizers' report). It only reads the lock-free note counts and calls the port's
// signal path: no lock, no allocation, and no wait but that bounded poll. A port without a safe
// path sends nothing, and the notes stay on. After a fault nothing is safe for certain: the process state may be what broke. At
// worst the handler faults again, and the default action ends the process all the same.
class FaultRelease
{
public:
    explicit FaultRelease(Piano1 &sound);
    ~FaultRelease();
    FaultRelease(const FaultRelease &) = delete;
    FaultRelease &operator=(const FaultRelease &) = delete;
};
