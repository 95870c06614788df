#pragma once

#include "midi_port.h"

// A port that passes every call on to another one that the test owns, so that the test can
// still read what a port it handed away was given, after its new owner has deleted it.
class ForwardingPort : public MidiPort
{
public:
    explicit ForwardingPort(MidiPort &target) : m_target(target) {}

    std::uint32_t open() override { return m_target.open(); }
    void send(MidiShortMessage message) override { m_target.send(message); }
    void close() override { m_target.close(); }
    MidiOutputInUse outputInUse() const override { return m_target.outputInUse(); }

private:
    MidiPort &m_target;
};
