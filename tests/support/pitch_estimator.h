#pragma once

#include <span>

// Finds the fundamental frequency of a periodic signal without knowing what made it: the lag at
// which the signal best matches itself (the cumulative mean normalised difference), refined
// between samples by a parabola through the neighbouring lags.
class PitchEstimator
{
public:
    PitchEstimator(double sampleRate, double lowestHz, double highestHz);

    // The fundamental in Hz, or 0 when the samples are too few or show no period.
    double estimate(std::span<const float> samples) const;

    // How far a frequency lies from a reference, in cents (100 to the equal-tempered semitone).
    static double cents(double frequency, double reference);

private:
    double m_sampleRate;
    int m_shortestLag;
    int m_longestLag;
};
