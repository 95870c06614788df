#pragma once

#include "child_process.h"

#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

// The project's JACK MIDI capture tool run as a child: what another client sends to its port
// comes back as one line of hex bytes per event ("CD 05", "BD 0A 40").
class CaptureClient
{
public:
    // A MIDI-only client, the kind the program leaves alone, or one that also has an audio output
    // and so looks like a synthesizer. The client name is made unique (see JackServer).
    enum class Kind { MidiOnly, LikeSynthesizer };
    explicit CaptureClient(const QProcessEnvironment &environment, Kind kind = Kind::MidiOnly);

    // Starts the tool and waits until its port is active.
    bool start();
    // Ends the tool with the given signal and waits until it has gone: SIGKILL is a client
    // that crashes, SIGTERM one that quits.
    bool killWith(int signal);
    // Waits until at least count events have arrived; false when they did not in time.
    bool waitForEvents(qsizetype count, int timeoutMs = DefaultTimeoutMs);
    QStringList events() const { return m_events; }
    // What the tool wrote to stderr, to explain a failed start.
    QByteArray errorOutput() { return m_process.readAllStandardError(); }
    QString portName() const { return m_clientName + QStringLiteral(":in"); }

    static constexpr int DefaultTimeoutMs = 30000;

private:
    void takeLines();

    QString m_clientName;
    Kind m_kind;
    ChildProcess m_process;
    bool m_ready = false;
    QStringList m_events;
};
