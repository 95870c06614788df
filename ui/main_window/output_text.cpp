/*
 * Builds a one-sentence Russian status text from the kind of output in use, adding the audio
 * driver's display name or the quoted MIDI destinations where there are any.
 */
#include "output_text.h"

#include <QStringList>

namespace {

// FluidSynth's driver names, as a user knows the sound systems behind them. Its "pulseaudio"
// driver plays to PipeWire just as well, through PipeWire's Pulse server.
QString audioOutputName(const std::string &driver)
{
    if (driver == "jack")
        return QStringLiteral("JACK");
    if (driver == "pulseaudio")
        return QStringLiteral("PulseAudio или PipeWire");
    if (driver == "alsa")
        return QStringLiteral("ALSA");
    // A driver not matched above appears under its own identifier.
    return QString::fromStdString(driver);
}

} // namespace

QString outputText(const MidiOutputInUse &output)
{
    switch (output.kind) {
    case MidiOutputInUse::Kind::BuiltInSynth:
        if (output.audioOutput.empty())
            return QStringLiteral("Звук: встроенный синтезатор (запускается)");
        return QStringLiteral("Звук: встроенный синтезатор, вывод в %1").arg(audioOutputName(output.audioOutput));
    case MidiOutputInUse::Kind::Destinations: {
        // With no names to list, the sentence stops before "к".
        if (output.destinations.empty())
            return QStringLiteral("Звук: MIDI-выход подключён");
        QStringList names;
        for (const std::string &name : output.destinations)
            names << QStringLiteral("«%1»").arg(QString::fromStdString(name));
        // Destinations A and B give «A», «B»; a %1 inside a name stays literal, as arg() runs once
        // here.
        return QStringLiteral("Звук: MIDI-выход подключён к %1").arg(names.join(QStringLiteral(", ")));
    }
    case MidiOutputInUse::Kind::Nothing:
        break;
    }
    // A kind without a case above would also end here.
    return QStringLiteral("Звук не выводится: нет ни подключённого синтезатора, ни встроенного");
}
