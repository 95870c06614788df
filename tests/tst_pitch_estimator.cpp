#include "pitch_estimator.h"

#include <QtTest>

#include <cmath>
#include <numbers>
#include <vector>

namespace {

constexpr double SampleRate = 44100.0;

// Harmonics 1..count at amplitude 1/n, the first one left out when asked: the ear, and the
// estimator, still hear the missing fundamental.
std::vector<float> harmonicTone(double hz, int count, bool withoutFundamental)
{
    std::vector<float> samples(16384);
    for (std::size_t i = 0; i < samples.size(); ++i) {
        double value = 0.0;
        for (int n = withoutFundamental ? 2 : 1; n <= count; ++n)
            value += std::sin(2.0 * std::numbers::pi * hz * n * double(i) / SampleRate) / n;
        samples[i] = static_cast<float>(0.3 * value);
    }
    return samples;
}

} // namespace

// The tests of the synthesizer rest on this estimator; it is checked here on tones whose pitch
// is known exactly.
class Tst_pitch_estimator : public QObject
{
    Q_OBJECT
private slots:
    void findsKnownPitches_data();
    void findsKnownPitches();
    void silenceHasNoPitch();
};

void Tst_pitch_estimator::findsKnownPitches_data()
{
    QTest::addColumn<double>("hz");
    QTest::addColumn<int>("harmonics");
    QTest::addColumn<bool>("withoutFundamental");
    QTest::newRow("sine A4") << 440.0 << 1 << false;
    QTest::newRow("sine between semitones") << 452.3 << 1 << false;
    QTest::newRow("rich C2") << 65.406 << 20 << false;
    QTest::newRow("C2 without its fundamental") << 65.406 << 12 << true;
    QTest::newRow("rich C6") << 1046.5 << 4 << false;
}

void Tst_pitch_estimator::findsKnownPitches()
{
    QFETCH(double, hz);
    QFETCH(int, harmonics);
    QFETCH(bool, withoutFundamental);

    // A fifth of the tolerance that the synthesizer's tests allow.
    constexpr double ToleranceCents = 1.0;
    const double measured = PitchEstimator(SampleRate, 40.0, 2000.0).estimate(harmonicTone(hz, harmonics, withoutFundamental));
    QVERIFY2(std::abs(PitchEstimator::cents(measured, hz)) < ToleranceCents, qPrintable(QString::number(measured)));
}

void Tst_pitch_estimator::silenceHasNoPitch()
{
    QCOMPARE(PitchEstimator(SampleRate, 40.0, 2000.0).estimate(std::vector<float>(16384, 0.0f)), 0.0);
    QCOMPARE(PitchEstimator(SampleRate, 40.0, 2000.0).estimate(std::vector<float>(100, 0.5f)), 0.0);
}

QTEST_GUILESS_MAIN(Tst_pitch_estimator)
#include "tst_pitch_estimator.moc"
