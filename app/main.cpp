// The composition root: the application, the system MIDI port, the sound module and the window.

#include "fluid_synth_port.h"
#include "midi_mapper_port.h"
#include "piano1.h"
#include "piano_window.h"
#include "profile_file.h"
#include "rtmidi_port.h"
#include "signal_exit.h"

#include <QApplication>
#include <QDir>

#include <memory>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral(ZOLVETRA_TITLE));
    QApplication::setApplicationVersion(QStringLiteral("%1.%2").arg(ZOLVETRA_VERSION_MAJOR).arg(ZOLVETRA_VERSION_MINOR));
    QApplication::setDesktopFileName(QStringLiteral("org.example.Zolvetra"));

    // The system's synthesizer when one is there to connect to; the built-in one otherwise.
    RtMidiPort systemPort(ZOLVETRA_TITLE);
    MidiMapperPort port(systemPort, [&systemPort] { return systemPort.hasDestination(); },
                        [] { return std::make_unique<FluidSynthPort>(ZOLVETRA_TITLE); });
    const QString profile = QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("PATCH.INI"));
    Piano1 sound(port, ProfileFile(profile.toStdString()));

    PianoWindow window(sound);
    window.startUp();
    window.show();
    SignalExit signalExit(window);
    return QApplication::exec();
}
