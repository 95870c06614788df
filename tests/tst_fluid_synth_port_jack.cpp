#include "fluid_synth_port.h"
#include "jack_server.h"
#include "stderr_capture.h"
#include "test_messages.h"

#include <QtTest>

#include <jack/types.h>

namespace {

const std::string TestFont = "/usr/share/sounds/sf2/TimGM6mb.sf2";
constexpr int GoneTimeoutMs = 20000;
constexpr std::uint32_t ServerSampleRate = 48000;

} // namespace

// The built-in synthesizer playing live into a private JACK server on the dummy backend.
class Tst_fluid_synth_port_jack : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase()
    {
        if (!QFileInfo::exists(QString::fromStdString(TestFont)))
            QSKIP("The GM sound font of timgm6mb-soundfont is not installed (scripts/deps.sh)");
        QVERIFY2(m_server.start(), "jackd did not start");
    }

    void playsThroughJackToThePlaybackPorts()
    {
        const QString client = JackServer::uniqueClientName(QStringLiteral("Zolvetra Synth"));
        StderrCapture capture;
        FluidSynthPort port(FluidSynthPort::Live {client.toStdString(), ServerSampleRate}, {TestFont});
        const std::uint32_t handle = port.open();
        port.send(noteOn(13, 69));
        const bool loaded = port.waitUntilLoaded();
        const std::string driver = port.audioDriver();
        const QStringList left = m_server.connectionsOf(client + QStringLiteral(":left"));
        const QStringList right = m_server.connectionsOf(client + QStringLiteral(":right"));
        port.send(noteRelease(13, 69));
        port.close();
        QCOMPARE(capture.finish(), std::string());

        QVERIFY(handle != 0);
        QVERIFY(loaded);
        QCOMPARE(driver, std::string("jack"));
        QVERIFY2(left.contains("system:playback_1"), qPrintable(left.join(' ')));
        QVERIFY2(right.contains("system:playback_2"), qPrintable(right.join(' ')));
        QTRY_VERIFY_WITH_TIMEOUT(
            m_server.portNames(QStringLiteral("^%1:left$").arg(QRegularExpression::escape(client)),
                               JACK_DEFAULT_AUDIO_TYPE).isEmpty(),
            GoneTimeoutMs);
    }

    // The synthesizer goes to JACK only when the system port says it is on a server: it opens no
    // client of its own to find out.
    void staysOffAServerItWasNotToldOf()
    {
        const QString client = JackServer::uniqueClientName(QStringLiteral("Zolvetra Synth"));
        StderrCapture capture;
        FluidSynthPort port(FluidSynthPort::Live {client.toStdString(), 0}, {TestFont}, {"jack"});
        const std::uint32_t handle = port.open();
        const QStringList ports = m_server.portNames(
            QStringLiteral("^%1:").arg(QRegularExpression::escape(client)), JACK_DEFAULT_AUDIO_TYPE);
        port.close();
        QCOMPARE(capture.finish(), std::string());

        QCOMPARE(handle, 0u);
        QVERIFY2(ports.isEmpty(), qPrintable(ports.join(' ')));
    }

private:
    JackServer m_server;
};

QTEST_GUILESS_MAIN(Tst_fluid_synth_port_jack)
#include "tst_fluid_synth_port_jack.moc"
