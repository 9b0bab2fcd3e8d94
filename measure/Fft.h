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

// The transform of one size planned once, for a caller that transforms
// block after block (the live spectrum): no planning or allocation per call.
// One thread at a time.
class ForwardPlan {
public:
    explicit ForwardPlan(size_t n);
    ~ForwardPlan();
    ForwardPlan(const ForwardPlan&) = delete;
    ForwardPlan& operator=(const ForwardPlan&) = delete;
    size_t Size() const { return n_; }
    // The n samples to transform, written by the caller.
    double* Input() { return in_; }
    // Transforms Input() into its n / 2 + 1 bins, as Forward does.
    const std::complex<double>* Run();

private:
    size_t n_;
    double* in_;
    std::complex<double>* out_;
    void* plan_;
};

// The inverse of ForwardPlan: n / 2 + 1 bins in, n samples out, unscaled
// (n times what Inverse gives). One thread at a time.
class InversePlan {
public:
    explicit InversePlan(size_t n);
    ~InversePlan();
    InversePlan(const InversePlan&) = delete;
    InversePlan& operator=(const InversePlan&) = delete;
    size_t Size() const { return n_; }
    // The n / 2 + 1 bins to transform, written by the caller.
    std::complex<double>* Input() { return in_; }
    // Transforms Input() into its n samples; Run overwrites Input().
    const double* Run();

private:
    size_t n_;
    std::complex<double>* in_;
    double* out_;
    void* plan_;
};

// The n samples whose transform is spectrum (n / 2 + 1 bins), scaled so that
// Inverse(Forward(x, n), n) gives x back.
std::vector<double> Inverse(const Spectrum& spectrum, size_t n);

}  // namespace orv::measure
