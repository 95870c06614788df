#pragma once

#include "gesture_set.h"
#include "piano1.h"
#include "recording_port.h"
#include "test_messages.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <vector>

class QRandomGenerator;

// The keyboard model played by scripts, one step a line, over a sound module as start-up leaves
// it (channel index 13, octave 2, volume 100) and a port that records what is sent:
//
//   mouse press 12   mouse move 13   mouse up
//   finger 2 down 12   finger 2 move 13   finger 2 up   fingers off
//   key down Z   key up Z   keys off        a computer key by its US legend (Z, 2, comma, ...)
//   all off                                 every gesture ends
//   channel 0   octave 3   volume 0         the controls, as their handlers set them
//   close                                   the output closes, as at the exit
//   sounding 12 20   silent 13              checks: the panel keys shown held, or not
//   sent 3                                  check: how many messages have gone out so far
//
// Key numbers are the panel's (-1 for none: a gap, or outside the panel).
class GestureScript
{
public:
    // The mixes of random steps.
    enum class Mix {
        // The mouse gesture alone, with the controls moving under it.
        Mouse,
        // The mouse, twelve finger ids and ten computer keys (two of them pairs that play the
        // same panel key), with the controls moving under them.
        Everything,
    };

    GestureScript();

    // Runs one step, or the steps in order up to the first that fails. Returns what a check
    // found wrong, naming the step, or an empty string. A step that is not of the language
    // stops the test: the script is wrong, not the program.
    QString run(const QString &step);
    QString run(const QStringList &steps);

    // No gesture plays: the mouse is up, and no finger and no computer key is down.
    bool idle() const;
    QList<uint> sent() const { return QList<uint>(port.sent.begin(), port.sent.end()); }

    static QString randomStep(QRandomGenerator &random, Mix mix);
    // Runs `steps` random steps of the mix from the seed on a fresh script, then ends every
    // gesture. No release may go out for a note not sounding, nor for one the mouse still lists,
    // and whenever nothing plays, every note struck must have been released exactly once, on its
    // own channel and note. Returns the first failure, with the seed and the step.
    static QString runRandom(quint32 seed, int steps, Mix mix);

    RecordingPort port;
    Piano1 sound;
    GestureSet gestures;
};

// The messages the scripts expect.
namespace GestureMessages {

constexpr uint on(int channel, int note, int velocity = 100)
{
    return noteOn(channel, note, velocity);
}

constexpr uint off(int channel, int note)
{
    return noteRelease(channel, note);
}

using ::balanced;

} // namespace GestureMessages
