// The program on a machine with no MIDI at all (no ALSA sequencer, no JACK server): it starts,
// runs and ends on SIGTERM with status 0, and writes nothing to stderr.

#include "jack_server.h"
#include "program_process.h"

#include <QTest>

class TestNoMidi : public QObject
{
    Q_OBJECT

private slots:
    void runsAndExitsQuietly();
};

void TestNoMidi::runsAndExitsQuietly()
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("JACK_DEFAULT_SERVER"), JackServer::uniqueName());
    ProgramProcess program(environment);
    QVERIFY(program.start());
    QVERIFY(program.waitUntilRunning());

    QVERIFY(program.terminateAndWait());
    QVERIFY(program.exitedNormally());
    QCOMPARE(program.exitCode(), 0);
    QCOMPARE(program.standardError(), QByteArray());
}

QTEST_GUILESS_MAIN(TestNoMidi)
#include "tst_no_midi.moc"
