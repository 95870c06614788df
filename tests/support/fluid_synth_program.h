#pragma once

#include "child_process.h"

#include <QProcessEnvironment>
#include <QString>

class JackService;

// Debian's FluidSynth program as a real synthesizer on a JACK service: one client with a MIDI
// input and two audio outputs, which is what the program's output looks for at open. Its shell
// stays open on stdin, so that it runs until it is stopped.
class FluidSynthProgram
{
public:
    explicit FluidSynthProgram(const JackService &service);

    // Starts it and waits until its MIDI input is on the server.
    bool start();
    QString clientName() const { return m_clientName; }
    QString midiInput() const { return m_clientName + QStringLiteral(":midi_00"); }

    // The small GM font from Debian that the tests play.
    static QString soundFont();

private:
    const JackService &m_service;
    QString m_clientName;
    ChildProcess m_process;
};
