/*
 * Reduces a sound to a unit-length vector of compressed FFT magnitudes, so that comparing two
 * sounds is a plain dot product and their loudness drops out. The constructor cuts the samples to
 * a power of two, windows and transforms them, and scales the result. Empty or silent input has no
 * length to scale by, and its similarity is 0 even to itself.
 */
#include "magnitude_spectrum.h"

#include <cmath>
#include <complex>
#include <numbers>
#include <numeric>

namespace {

// For n of at least 1: 1000 samples give 512, and the rest go unused.
std::size_t largestPowerOfTwo(std::size_t n)
{
    std::size_t size = 1;
    while (size * 2 <= n)
        size *= 2;
    return size;
}

// Transforms in place; the size must be a power of two, as the halving below relies on it.
void fft(std::vector<std::complex<double>> &values)
{
    const std::size_t n = values.size();
    // Puts the values in bit-reversed order, with j as the reverse of i: of 8 values, 1 swaps with
    // 4 and 3 with 6. Testing i < j swaps each pair once, not back again.
    for (std::size_t i = 1, j = 0; i < n; ++i) {
        std::size_t bit = n >> 1;
        for (; j & bit; bit >>= 1)
            j ^= bit;
        j ^= bit;
        if (i < j)
            std::swap(values[i], values[j]);
    }
    for (std::size_t length = 2; length <= n; length *= 2) {
        const std::complex<double> step = std::polar(1.0, -2.0 * std::numbers::pi / double(length));
        for (std::size_t start = 0; start < n; start += length) {
            std::complex<double> twiddle = 1.0;
            for (std::size_t k = 0; k < length / 2; ++k) {
                const std::complex<double> even = values[start + k];
                const std::complex<double> odd = values[start + k + length / 2] * twiddle;
                values[start + k] = even + odd;
                values[start + k + length / 2] = even - odd;
                twiddle *= step;
            }
        }
    }
}

} // namespace

MagnitudeSpectrum::MagnitudeSpectrum(std::span<const float> samples)
{
    if (samples.empty())
        return;
    const std::size_t size = largestPowerOfTwo(samples.size());
    std::vector<std::complex<double>> values(size);
    for (std::size_t i = 0; i < size; ++i) {
        const double hann = 0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * double(i) / double(size));
        values[i] = hann * samples[i];
    }
    fft(values);
    // For real input the upper half mirrors the lower, so it adds nothing.
    m_magnitudes.resize(size / 2);
    for (std::size_t i = 0; i < size / 2; ++i)
        m_magnitudes[i] = std::sqrt(std::abs(values[i]));
    const double length = std::sqrt(std::inner_product(m_magnitudes.begin(), m_magnitudes.end(), m_magnitudes.begin(), 0.0));
    if (length > 0.0) {
        for (double &magnitude : m_magnitudes)
            magnitude /= length;
    }
}

double MagnitudeSpectrum::similarity(const MagnitudeSpectrum &other) const
{
    // With different sizes, the same index stands for different frequencies.
    if (m_magnitudes.size() != other.m_magnitudes.size())
        return 0.0;
    return std::inner_product(m_magnitudes.begin(), m_magnitudes.end(), other.m_magnitudes.begin(), 0.0);
}
