// The composition root: the application, the system MIDI port, the sound module and the window.

#include "piano1.h"
#include "piano_window.h"
#include "profile_file.h"
#include "rtmidi_port.h"
#include "signal_exit.h"

#include <QApplication>
#include <QDir>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral(ZOLVETRA_TITLE));
    QApplication::setApplicationVersion(QStringLiteral("%1.%2").arg(ZOLVETRA_VERSION_MAJOR).arg(ZOLVETRA_VERSION_MINOR));
    QApplication::setDesktopFileName(QStringLiteral("zolvetra"));

    RtMidiPort port(ZOLVETRA_TITLE);
    const QString profile = QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("PATCH.INI"));
    Piano1 sound(port, ProfileFile(profile.toStdString()));

    PianoWindow window(sound);
    window.startUp();
    window.show();
    SignalExit signalExit(window);
    return QApplication::exec();
}
