#pragma once
// Real transforms through FFTW3, with the buffers and plans kept private.
#include <complex>
#include <cstddef>
#include <vector>

namespace orv::measure {

using Spectrum = std::vector<std::complex<double>>;

// The smallest size at least n whose factors are 2, 3, 5 and 7, which FFTW
// transforms quickly.
size_t FastSize(size_t n);

// The n / 2 + 1 bins of the transform of x, cut or padded with zeros to n.
Spectrum Forward(const std::vector<double>& x, size_t n);

// The n samples whose transform is spectrum (n / 2 + 1 bins), scaled so that
// Inverse(Forward(x, n), n) gives x back.
std::vector<double> Inverse(const Spectrum& spectrum, size_t n);

}  // namespace orv::measure
