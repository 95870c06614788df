#pragma once

#include "midi_port.h"

// The built-in synthesizer as the mapper drives it: a MIDI port that may still give up after its
// open() returned a handle (it starts in the background), and that can stop rendering and close
// its audio output while keeping what it has loaded, so that it comes back at once.
class BuiltInSynth : public MidiPort
{
public:
    // Whether it could not start after all, once open() had returned a handle: it plays nothing
    // and never will; only a new one can.
    virtual bool hasFailed() const = 0;
};
