// The whole program on a private JACK server: the messages of its start-up reach the first
// MIDI input it finds, and SIGTERM ends it through its normal exit, quietly and with status 0.

#include "capture_client.h"
#include "jack_server.h"
#include "program_process.h"

#include <QTest>

namespace {

// Long enough for a stray message after the start-up pair to show up; only a wait.
constexpr int ExtraMessageWaitMs = 500;

} // namespace

class TestProgramJack : public QObject
{
    Q_OBJECT

private slots:
    void startUpSendsPatchAndPanThenExitsCleanly();
};

void TestProgramJack::startUpSendsPatchAndPanThenExitsCleanly()
{
    JackServer server;
    QVERIFY(server.start());
    CaptureClient capture(server.clientEnvironment());
    QVERIFY2(capture.start(), capture.errorOutput().constData());

    ProgramProcess program(server.clientEnvironment());
    QVERIFY(program.start());
    QVERIFY2(capture.waitForEvents(2), qPrintable(capture.events().join(QStringLiteral(", "))));
    QVERIFY(program.waitUntilRunning());
    capture.waitForEvents(3, ExtraMessageWaitMs);
    QCOMPARE(capture.events(), QStringList({"CD 00", "BD 0A 40"}));

    QVERIFY(program.terminateAndWait());
    QVERIFY(program.exitedNormally());
    QCOMPARE(program.exitCode(), 0);
    QCOMPARE(program.standardError(), QByteArray());
}

QTEST_GUILESS_MAIN(TestProgramJack)
#include "tst_program_jack.moc"
