/*
 * Measures pitch by comparing the signal with itself shifted by each lag. The constructor turns
 * the frequency range into lags, so 100 to 1000 Hz at 48000 Hz means 480 down to 48 samples, and
 * estimate takes the first clear dip in that range.
 */
#include "pitch_estimator.h"

#include <cmath>
#include <vector>

namespace {

// Below this the normalised difference counts as a period; the first dip under it is taken, so
// that a period twice the true one, which matches as well, is never chosen.
constexpr double PeriodThreshold = 0.15;

} // namespace

PitchEstimator::PitchEstimator(double sampleRate, double lowestHz, double highestHz)
    : m_sampleRate(sampleRate)
    , m_shortestLag(static_cast<int>(std::floor(sampleRate / highestHz)))
    , m_longestLag(static_cast<int>(std::ceil(sampleRate / lowestHz)))
{
}

double PitchEstimator::estimate(std::span<const float> samples) const
{
    // Leaves room for the longest lag plus one, so every lag compares the same number of samples
    // and none reads past the end.
    const int window = static_cast<int>(samples.size()) - m_longestLag - 1;
    if (window < m_longestLag || m_shortestLag < 2)
        return 0.0;

    std::vector<double> normalised(m_longestLag + 2, 1.0);
    double runningSum = 0.0;
    for (int lag = 1; lag <= m_longestLag + 1; ++lag) {
        double difference = 0.0;
        for (int i = 0; i < window; ++i) {
            const double delta = double(samples[i]) - double(samples[i + lag]);
            difference += delta * delta;
        }
        runningSum += difference;
        // Silence keeps the value 1, which never counts as a period.
        normalised[lag] = runningSum > 0.0 ? difference * lag / runningSum : 1.0;
    }

    int best = -1;
    for (int lag = m_shortestLag; lag <= m_longestLag; ++lag) {
        if (normalised[lag] < PeriodThreshold) {
            // The first lag under the threshold is on the slope; this walks down to the bottom of
            // the dip.
            while (lag < m_longestLag && normalised[lag + 1] < normalised[lag])
                ++lag;
            best = lag;
            break;
        }
    }
    if (best < 0)
        return 0.0;

    const double before = normalised[best - 1];
    const double at = normalised[best];
    const double after = normalised[best + 1];
    const double curvature = before - 2.0 * at + after;
    // With 0.12, 0.04 and 0.08 around lag 100, the curvature is 0.12 and the shift 0.17, giving
    // 479.2 Hz at 48000 Hz instead of 480.
    const double shift = curvature > 0.0 ? 0.5 * (before - after) / curvature : 0.0;
    return m_sampleRate / (best + shift);
}

double PitchEstimator::cents(double frequency, double reference)
{
    return 1200.0 * std::log2(frequency / reference);
}
