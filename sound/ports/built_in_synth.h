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

    // Stops rendering and closes the audio output, keeping the synthesizer and its font: it
    // goes on taking messages, and plays nothing until resume(). Either may come while it is
    // still starting.
    virtual void pause() = 0;
    // Opens the audio output again and renders; when the output cannot open now, it has failed.
    virtual void resume() = 0;
    // Whether a voice still sounds, or it cannot tell yet because it is still starting. The
    // effects ring on for a while after the last voice has gone.
    virtual bool isSounding() const = 0;
    // Whether its output is worth closing in silence: false where opening it again would cost
    // more than rendering silence does.
    virtual bool restsInSilence() const = 0;
};
