// The composition root: the application, the system MIDI port, the sound module and the window.

#include "exit_paths.h"
#include "midi_mapper_port.h"
#include "piano1.h"
#include "piano_window.h"
#include "platform_sound.h"
#include "port_event_pump.h"
#include "profile_file.h"
#include "program_style.h"
#include "system_port_chooser.h"

#include <QApplication>
#include <QDir>

#include <filesystem>

int main(int argc, char *argv[])
{
    // Exit paths: before the application, for the display check and the broken-pipe rule.
    ExitPaths::prepareProcess();
    // The system's port on the first server that is there, opening while the window is made;
    // the built-in synthesizer plays while nothing is connected to it.
    SystemPortChooser systemPort(PlatformSound::systemPorts());

    QApplication app(argc, argv);
    ExitPaths::applicationReady();
    QApplication::setStyle(new ProgramStyle);
    QApplication::setApplicationName(QStringLiteral(ZOLVETRA_TITLE));
    QApplication::setApplicationVersion(QStringLiteral("%1.%2").arg(ZOLVETRA_VERSION_MAJOR).arg(ZOLVETRA_VERSION_MINOR));
    QApplication::setDesktopFileName(QStringLiteral("org.example.Zolvetra"));

    MidiMapperPort port(systemPort, PlatformSound::builtInSynth(systemPort));
    // UTF-16 to the platform's own path encoding: wide on Windows, UTF-8 on Linux.
    const QString profile = QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("PATCH.INI"));
    Piano1 sound(port, ProfileFile(std::filesystem::path(profile.toStdU16String())));

    PianoWindow window(sound);
    window.startUp();
    PortEventPump portEvents(systemPort);
    // Exit paths: from here on, whatever ends the program releases the notes first.
    ExitPaths exitPaths(window, sound);
    window.show();
    return QApplication::exec();
}
