#include "generator/analyser/Windows.h"

#include <cmath>
#include <numbers>

namespace orv::analyser {

namespace {

// Cosine-sum windows, sum of a_k cos(2 pi k i / n) with alternating signs.
std::vector<double> CosineSum(const std::vector<double>& a, size_t n)
{
    std::vector<double> w(n);
    for (size_t i = 0; i < n; ++i) {
        const double x = 2.0 * std::numbers::pi * static_cast<double>(i) / static_cast<double>(n);
        double v = 0.0;
        for (size_t k = 0; k < a.size(); ++k)
            v += (k % 2 == 0 ? 1.0 : -1.0) * a[k] * std::cos(static_cast<double>(k) * x);
        w[i] = v;
    }
    return w;
}

}  // namespace

std::vector<double> WindowOf(FftWindow window, size_t n)
{
    switch (window) {
        case FftWindow::Hann:
            return CosineSum({0.5, 0.5}, n);
        case FftWindow::BlackmanHarris7:
            return CosineSum({0.27105140069342, 0.43329793923448, 0.21812299954311, 0.06592544638803,
                              0.01081174209837, 0.00077658482522, 0.00001388721735},
                             n);
        case FftWindow::FlatTop:
            // Scallop loss below 0.01 dB: a tone's level reads right between bins.
            return CosineSum({0.21557895, 0.41663158, 0.277263158, 0.083578947, 0.006947368}, n);
        case FftWindow::Rectangular:
            break;
    }
    return std::vector<double>(n, 1.0);
}

}  // namespace orv::analyser
