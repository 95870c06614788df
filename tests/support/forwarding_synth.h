#pragma once

#include "built_in_synth.h"

// A built-in synthesizer that passes every call on to another one that the test owns, so that
// the test can still read what a synthesizer it handed away was given, after its new owner has
// deleted it.
class ForwardingSynth : public BuiltInSynth
{
public:
    explicit ForwardingSynth(BuiltInSynth &target) : m_target(target) {}

    std::uint32_t open() override { return m_target.open(); }
    void send(MidiShortMessage message) override { m_target.send(message); }
    void close() override { m_target.close(); }
    MidiOutputInUse outputInUse() const override { return m_target.outputInUse(); }
    bool hasFailed() const override { return m_target.hasFailed(); }
    void pause() override { m_target.pause(); }
    void resume() override { m_target.resume(); }
    bool isSounding() const override { return m_target.isSounding(); }
    bool restsInSilence() const override { return m_target.restsInSilence(); }

private:
    BuiltInSynth &m_target;
};
