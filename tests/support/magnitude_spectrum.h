#pragma once

#include <span>
#include <vector>

// The shape of a sound's spectrum, for telling instruments apart: the magnitudes of a
// Hann-windowed FFT over the longest power-of-two run of samples, scaled to unit length. The
// magnitudes are compressed by a square root so that the overtones, which make the difference
// between instruments, weigh against the fundamental that all of them share.
class MagnitudeSpectrum
{
public:
    explicit MagnitudeSpectrum(std::span<const float> samples);

    // The cosine between two spectra of the same length: 1 for the same shape, near 0 for
    // spectra that share no energy.
    double similarity(const MagnitudeSpectrum &other) const;

private:
    std::vector<double> m_magnitudes;
};
