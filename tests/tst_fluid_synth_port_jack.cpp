#include "fluid_synth_port.h"
#include "stderr_capture.h"

#include <QtTest>

#include <jack/jack.h>

#include <cstdlib>

namespace {

const std::string TestFont = "/usr/share/sounds/sf2/TimGM6mb.sf2";
constexpr int StartTimeoutMs = 20000;

void discardJackMessage(const char *) {}

} // namespace

// The built-in synthesizer playing live into a JACK server of the test's own, which runs on the
// dummy backend under a name that includes the test's process id.
class Tst_fluid_synth_port_jack : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();

    void playsThroughJackToThePlaybackPorts();

private:
    bool connectMonitor();
    bool portExists(const char *name) const;
    QStringList connectionsOf(const char *name) const;

    QProcess m_server;
    jack_client_t *m_monitor = nullptr;
};

void Tst_fluid_synth_port_jack::initTestCase()
{
    const QString jackd = QStandardPaths::findExecutable(QStringLiteral("jackd"));
    if (jackd.isEmpty())
        QSKIP("jackd is not installed (scripts/deps.sh)");
    if (!QFileInfo::exists(QString::fromStdString(TestFont)))
        QSKIP("The GM sound font of timgm6mb-soundfont is not installed (scripts/deps.sh)");

    const QByteArray serverName = "zolvetra-fluid-test-" + QByteArray::number(QCoreApplication::applicationPid());
    // Read by libjack at every client open, in this process and in the server.
    qputenv("JACK_DEFAULT_SERVER", serverName);
    jack_set_error_function(discardJackMessage);
    jack_set_info_function(discardJackMessage);

    m_server.setProcessChannelMode(QProcess::MergedChannels);
    m_server.start(jackd, {"--no-realtime", "-d", "dummy", "-r", "48000", "-p", "256"});
    QVERIFY2(m_server.waitForStarted(StartTimeoutMs), "jackd did not start");
    QTRY_VERIFY_WITH_TIMEOUT(connectMonitor() || m_server.state() != QProcess::Running, StartTimeoutMs);
    QVERIFY2(m_monitor, qPrintable("jackd: " + QString::fromLocal8Bit(m_server.readAll())));
}

void Tst_fluid_synth_port_jack::cleanupTestCase()
{
    if (m_monitor)
        jack_client_close(m_monitor);
    m_monitor = nullptr;
    if (m_server.state() != QProcess::NotRunning) {
        m_server.terminate();
        if (!m_server.waitForFinished(StartTimeoutMs)) {
            m_server.kill();
            m_server.waitForFinished(StartTimeoutMs);
        }
    }
}

void Tst_fluid_synth_port_jack::playsThroughJackToThePlaybackPorts()
{
    StderrCapture capture;
    FluidSynthPort port("Zolvetra", {TestFont});
    const std::uint32_t handle = port.open();
    const std::string driver = port.audioDriver();
    port.send(0x0064459D);
    const QStringList left = connectionsOf("Zolvetra:left");
    const QStringList right = connectionsOf("Zolvetra:right");
    port.send(0x0000459D);
    port.close();
    QCOMPARE(capture.finish(), std::string());

    QVERIFY(handle != 0);
    QCOMPARE(driver, std::string("jack"));
    QVERIFY2(left.contains("system:playback_1"), qPrintable(left.join(' ')));
    QVERIFY2(right.contains("system:playback_2"), qPrintable(right.join(' ')));
    QTRY_VERIFY_WITH_TIMEOUT(!portExists("Zolvetra:left"), StartTimeoutMs);
}

bool Tst_fluid_synth_port_jack::connectMonitor()
{
    jack_status_t status {};
    m_monitor = jack_client_open("zolvetra-monitor", JackNoStartServer, &status);
    return m_monitor != nullptr;
}

bool Tst_fluid_synth_port_jack::portExists(const char *name) const
{
    return jack_port_by_name(m_monitor, name) != nullptr;
}

QStringList Tst_fluid_synth_port_jack::connectionsOf(const char *name) const
{
    QStringList names;
    const jack_port_t *port = jack_port_by_name(m_monitor, name);
    if (!port)
        return names;
    const char **connections = jack_port_get_all_connections(m_monitor, port);
    for (const char **each = connections; each && *each; ++each)
        names << QString::fromUtf8(*each);
    jack_free(connections);
    return names;
}

QTEST_GUILESS_MAIN(Tst_fluid_synth_port_jack)
#include "tst_fluid_synth_port_jack.moc"
