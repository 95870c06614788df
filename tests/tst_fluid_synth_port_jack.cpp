/*
 * Plays the live synthesizer port into a private jackd and checks from the outside what it does
 * there, by the server's port lists and by a recording. One server is started before the first
 * test and shared by the rest, so each test takes a unique client name and finds its ports by it.
 * Connections are read while the port is open, because closing or pausing it takes its ports off
 * the server. The last test also runs a recorder process, whose WAV file is read back, mixed to
 * mono and measured for pitch.
 */
#include "child_process.h"
#include "fluid_synth_port.h"
#include "jack_server.h"
#include "pitch_estimator.h"
#include "stderr_capture.h"
#include "test_messages.h"

#include <QtTest>

#include <jack/types.h>

#include <cmath>
#include <cstring>
#include <vector>

namespace {

const std::string TestFont = "/usr/share/sounds/sf2/TimGM6mb.sf2";
// Also bounds the wait for the recorder to connect and to finish, so it must stay well above
// RecordSeconds.
constexpr int GoneTimeoutMs = 20000;
// Handed to the port as the server's rate and used again to turn seconds into sample positions in
// the recording, so the two uses must agree.
constexpr std::uint32_t ServerSampleRate = 48000;
// Debian's recorder of JACK ports to a sound file (jackd2's example clients).
const QString Recorder = QStringLiteral("jack_rec");
// Has to cover the wait for the note, the 0.3 s skipped after its onset and the 0.5 s measured.
constexpr int RecordSeconds = 3;

// A 16-bit PCM WAV file as jack_rec writes it, its channels mixed and scaled to [-1, 1]: the
// chorus moves the pitch of each side a little, and the mix holds it, as in the offline tests.
std::vector<float> readWavMono(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QByteArray bytes = file.readAll();
    // WAV numbers are little-endian, so the bytes are taken from the last to the first: 80 BB 00
    // 00 gives 0x0000BB80, which is 48000.
    auto number = [&bytes](qsizetype at, int size) {
        std::uint32_t value = 0;
        for (int i = size - 1; i >= 0; --i)
            value = (value << 8) | static_cast<unsigned char>(bytes[at + i]);
        return value;
    };
    if (bytes.size() < 12 || !bytes.startsWith("RIFF") || bytes.mid(8, 4) != "WAVE")
        return {};
    int channels = 0;
    int bits = 0;
    // Walks the chunks by their declared sizes, since others may stand between "fmt " and "data".
    // A data chunk is read only once a format has been seen.
    for (qsizetype at = 12; at + 8 <= bytes.size();) {
        const QByteArray id = bytes.mid(at, 4);
        const qsizetype size = number(at + 4, 4);
        const qsizetype body = at + 8;
        if (id == "fmt " && size >= 16) {
            channels = int(number(body + 2, 2));
            bits = int(number(body + 14, 2));
        } else if (id == "data" && channels > 0 && bits == 16) {
            std::vector<float> samples;
            // A declared size that runs past the end of the file is cut to the bytes really there.
            const qsizetype end = std::min(body + size, bytes.size());
            // One frame holds a 2-byte sample for each channel, 4 bytes in stereo; an incomplete
            // frame at the end is dropped.
            for (qsizetype frame = body; frame + 2 * channels <= end; frame += 2 * channels) {
                float sum = 0.0f;
                for (int channel = 0; channel < channels; ++channel)
                    sum += float(std::int16_t(number(frame + 2 * channel, 2))) / 32768.0f;
                samples.push_back(sum / float(channels));
            }
            return samples;
        }
        // RIFF chunks are padded to an even length that the size leaves out: a body of 5 bytes is
        // followed by the next chunk 6 bytes on.
        at = body + size + (size & 1);
    }
    return {};
}

} // namespace

// The built-in synthesizer playing live into a private JACK server on the dummy backend.
class Tst_fluid_synth_port_jack : public QObject
{
    Q_OBJECT
private slots:
    // A skip or a failure here keeps the test functions from running, so they can rely on the font
    // and the server.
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
        // Sent before the port is known to have loaded its font, so an early note must neither
        // block nor write to stderr.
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
        // Polled, as the server may drop the ports a moment after close() returns. The name is
        // escaped because it goes into a regular expression.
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
        // Rate 0 tells the port that there is no server. Even with "jack" named in the last
        // argument, open() must then give handle 0.
        FluidSynthPort port(FluidSynthPort::Live {client.toStdString(), 0}, {TestFont}, {"jack"});
        const std::uint32_t handle = port.open();
        const QStringList ports = m_server.portNames(
            QStringLiteral("^%1:").arg(QRegularExpression::escape(client)), JACK_DEFAULT_AUDIO_TYPE);
        port.close();
        QCOMPARE(capture.finish(), std::string());

        QCOMPARE(handle, 0u);
        QVERIFY2(ports.isEmpty(), qPrintable(ports.join(' ')));
    }

    // Paused, its client leaves the server; resumed, it comes back connected, and a note struck
    // right after sounds at its pitch, on the instrument chosen while it was paused.
    void pauseLeavesTheServerAndResumePlaysAtPitch()
    {
        if (QStandardPaths::findExecutable(Recorder).isEmpty())
            QSKIP("jack_rec is not installed (jackd2)");
        // General MIDI program 48, counted from 0, is a string ensemble: it holds its tone, so
        // half a second of it can be measured.
        constexpr int Strings = 48;
        const QString client = JackServer::uniqueClientName(QStringLiteral("Zolvetra Synth"));
        const QString clientPorts = QStringLiteral("^%1:").arg(QRegularExpression::escape(client));
        const QString left = client + QStringLiteral(":left");
        const QString right = client + QStringLiteral(":right");
        const QString recording = QDir::temp().filePath(
            QStringLiteral("zolvetra-resumed-%1.wav").arg(QCoreApplication::applicationPid()));
        StderrCapture capture;
        FluidSynthPort port(FluidSynthPort::Live {client.toStdString(), ServerSampleRate}, {TestFont});
        QVERIFY(port.open() != 0);
        QVERIFY(port.waitUntilLoaded());
        QVERIFY(!m_server.portNames(clientPorts, JACK_DEFAULT_AUDIO_TYPE).isEmpty());

        port.pause();
        port.send(programChange(13, Strings));
        // Resuming before the old ports are gone would let them pass for the new ones.
        QTRY_VERIFY_WITH_TIMEOUT(m_server.portNames(clientPorts, JACK_DEFAULT_AUDIO_TYPE).isEmpty(), GoneTimeoutMs);
        QVERIFY(!port.hasFailed());
        QElapsedTimer resuming;
        resuming.start();
        port.resume();
        qInfo("resumed in %.1f ms", double(resuming.nsecsElapsed()) / 1e6);
        // Read before the recorder starts: it shows what resume() connected by itself, and its
        // size is the mark for noticing the recorder's own connection.
        const QStringList connections = m_server.connectionsOf(left);

        ChildProcess recorder;
        recorder.setProcessEnvironment(m_server.clientEnvironment());
        // Sixteen bits are asked for because readWavMono() takes no other sample size.
        recorder.start(Recorder, {QStringLiteral("-f"), recording, QStringLiteral("-d"), QString::number(RecordSeconds),
                                  QStringLiteral("-b"), QStringLiteral("16"), left, right});
        // The note waits until the recorder is connected; struck earlier, its onset could be lost.
        QTRY_VERIFY_WITH_TIMEOUT(m_server.connectionsOf(left).size() > connections.size(), GoneTimeoutMs);
        port.send(noteOn(13, 69));
        QVERIFY(recorder.waitForFinished(GoneTimeoutMs));
        port.send(noteRelease(13, 69));
        port.close();
        QCOMPARE(capture.finish(), std::string());

        QVERIFY(!port.hasFailed());
        QVERIFY2(connections.contains("system:playback_1"), qPrintable(connections.join(' ')));
        const std::vector<float> samples = readWavMono(recording);
        // Removed before the next checks, since a failing one returns from the function and would
        // leave the file behind.
        QFile::remove(recording);
        const auto onset = std::find_if(samples.begin(), samples.end(), [](float s) { return std::abs(s) > 1e-3f; });
        QVERIFY2(onset != samples.end(), "nothing was heard");
        // Skips the attack: 0.3 s is 14400 samples and the window below 24000. An onset at sample
        // 48000 is measured from 62400 to 86400.
        const auto from = std::size_t(onset - samples.begin()) + ServerSampleRate * 3 / 10;
        const auto to = from + ServerSampleRate / 2;
        QVERIFY2(to <= samples.size(), "the note came too late in the recording");
        const std::span<const float> steady(samples.data() + from, to - from);
        const double measured = PitchEstimator(ServerSampleRate, 40.0, 2000.0).estimate(steady);
        qInfo("%.3f Hz", measured);
        // Note 69 is A at 440 Hz; 5 cents either way allows about 438.7 to 441.3 Hz.
        QVERIFY2(std::abs(PitchEstimator::cents(measured, 440.0)) < 5.0, qPrintable(QString("%1 Hz").arg(measured)));
    }

private:
    JackServer m_server;
};

QTEST_GUILESS_MAIN(Tst_fluid_synth_port_jack)
#include "tst_fluid_synth_port_jack.moc"
