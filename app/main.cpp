// The composition root: the application, the system MIDI port, the sound module and the window.

#include "exit_paths.h"
#include "fluid_synth_port.h"
#include "midi_mapper_port.h"
#include "piano1.h"
#include "piano_window.h"
#include "profile_file.h"
#include "rtmidi_port.h"

#include <QApplication>
#include <QDir>

#include <memory>

int main(int argc, char *argv[])
{
    // Exit paths: before the application, for the display check and the broken-pipe rule.
    ExitPaths::prepareProcess();
    QApplication app(argc, argv);
    ExitPaths::applicationReady();
    QApplication::setApplicationName(QStringLiteral(ZOLVETRA_TITLE));
    QApplication::setApplicationVersion(QStringLiteral("%1.%2").arg(ZOLVETRA_VERSION_MAJOR).arg(ZOLVETRA_VERSION_MINOR));
    QApplication::setDesktopFileName(QStringLiteral("zolvetra"));

    // The system's synthesizer when one is there to connect to; the built-in one otherwise.
    RtMidiPort systemPort(ZOLVETRA_TITLE);
    MidiMapperPort port(systemPort, [&systemPort] { return systemPort.hasDestination(); },
                        [] { return std::make_unique<FluidSynthPort>(ZOLVETRA_TITLE); });
    const QString profile = QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("PATCH.INI"));
    Piano1 sound(port, ProfileFile(profile.toStdString()));

    PianoWindow window(sound);
    window.startUp();
    // Exit paths: from here on, whatever ends the program releases the notes first.
    ExitPaths exitPaths(window, sound);
    window.show();
    return QApplication::exec();
}
