#include "measure/Fft.h"

#include <fftw3.h>

#include <algorithm>
#include <array>
#include <memory>
#include <mutex>
#include <type_traits>
#include <stdexcept>

namespace orv::measure {

namespace {

struct FftwFree {
    void operator()(void* p) const { fftw_free(p); }
};
// FFTW's planner is not thread-safe (its transforms are): the recording's
// analysis, the live view and the measurement run plan on threads of their
// own, so planning and destroying plans take turns.
std::mutex gPlanner;

struct PlanDestroy {
    void operator()(fftw_plan_s* p) const
    {
        const std::lock_guard<std::mutex> lock(gPlanner);
        fftw_destroy_plan(p);
    }
};
using Plan = std::unique_ptr<fftw_plan_s, PlanDestroy>;

template <typename T>
std::unique_ptr<T, FftwFree> Allocate(size_t count)
{
    void* p = fftw_malloc(sizeof(T) * std::max<size_t>(count, 1));
    if (p == nullptr)
        throw std::bad_alloc();
    return std::unique_ptr<T, FftwFree>(static_cast<T*>(p));
}

Plan Checked(fftw_plan p)
{
    if (p == nullptr)
        throw std::runtime_error("FFTW cannot plan the transform");
    return Plan(p);
}

}  // namespace

size_t FastSize(size_t n)
{
    for (size_t m = std::max<size_t>(n, 1);; ++m) {
        size_t r = m;
        for (size_t f : {2, 3, 5, 7})
            while (r % f == 0)
                r /= f;
        if (r == 1)
            return m;
    }
}

Spectrum Forward(const std::vector<double>& x, size_t n)
{
    // Planning costs more than the transform of a short block, and the tone
    // measurements transform blocks of the same few sizes over and over:
    // plans of up to kKeptPlanSize points are kept, a few per thread.
    constexpr size_t kKeptPlanSize = 65536;
    constexpr size_t kKept = 4;
    thread_local std::array<std::unique_ptr<ForwardPlan>, kKept> kept;
    thread_local size_t next = 0;
    std::unique_ptr<ForwardPlan> once;
    ForwardPlan* plan = nullptr;
    for (const auto& p : kept)
        if (p && p->Size() == n)
            plan = p.get();
    if (!plan && n <= kKeptPlanSize) {
        kept[next] = std::make_unique<ForwardPlan>(n);
        plan = kept[next].get();
        next = (next + 1) % kKept;
    } else if (!plan) {
        once = std::make_unique<ForwardPlan>(n);
        plan = once.get();
    }
    const size_t used = std::min(n, x.size());
    std::copy_n(x.begin(), used, plan->Input());
    std::fill(plan->Input() + used, plan->Input() + n, 0.0);
    const std::complex<double>* out = plan->Run();
    return Spectrum(out, out + n / 2 + 1);
}

namespace {

// How many of T a transform of n real samples takes: the samples, or the
// n / 2 + 1 bins.
template <typename T>
size_t Count(size_t n)
{
    return std::is_same_v<T, double> ? std::max<size_t>(n, 1) : n / 2 + 1;
}

// The buffers of one plan, from n real samples to n / 2 + 1 bins or back,
// planned by `make`; what fails to allocate or plan is given back first.
// std::complex<double> and fftw_complex share their layout.
template <typename In, typename Out, typename Make>
void* PlanBuffers(size_t n, In*& in, Out*& out, Make make)
{
    in = static_cast<In*>(fftw_malloc(sizeof(In) * Count<In>(n)));
    out = static_cast<Out*>(fftw_malloc(sizeof(Out) * Count<Out>(n)));
    if (!in || !out) {
        fftw_free(in);
        fftw_free(out);
        throw std::bad_alloc();
    }
    const std::lock_guard<std::mutex> lock(gPlanner);
    void* plan = make();
    if (!plan) {
        fftw_free(in);
        fftw_free(out);
        throw std::runtime_error("FFTW cannot plan the transform");
    }
    return plan;
}

void DestroyPlan(void* plan, void* in, void* out)
{
    const std::lock_guard<std::mutex> lock(gPlanner);
    fftw_destroy_plan(static_cast<fftw_plan>(plan));
    fftw_free(in);
    fftw_free(out);
}

}  // namespace

ForwardPlan::ForwardPlan(size_t n) : n_(n)
{
    plan_ = PlanBuffers(n, in_, out_, [&] {
        return fftw_plan_dft_r2c_1d(static_cast<int>(n), in_, reinterpret_cast<fftw_complex*>(out_),
                                    FFTW_ESTIMATE);
    });
}

ForwardPlan::~ForwardPlan()
{
    DestroyPlan(plan_, in_, out_);
}

const std::complex<double>* ForwardPlan::Run()
{
    fftw_execute(static_cast<fftw_plan>(plan_));
    return out_;
}

InversePlan::InversePlan(size_t n) : n_(n)
{
    plan_ = PlanBuffers(n, in_, out_, [&] {
        return fftw_plan_dft_c2r_1d(static_cast<int>(n), reinterpret_cast<fftw_complex*>(in_), out_,
                                    FFTW_ESTIMATE);
    });
}

InversePlan::~InversePlan()
{
    DestroyPlan(plan_, in_, out_);
}

const double* InversePlan::Run()
{
    fftw_execute(static_cast<fftw_plan>(plan_));
    return out_;
}

std::vector<double> Inverse(const Spectrum& spectrum, size_t n)
{
    const auto in = Allocate<fftw_complex>(n / 2 + 1);
    const auto out = Allocate<double>(n);
    Plan plan;
    {
        const std::lock_guard<std::mutex> lock(gPlanner);
        plan = Checked(fftw_plan_dft_c2r_1d(static_cast<int>(n), in.get(), out.get(), FFTW_ESTIMATE));
    }
    for (size_t k = 0; k < n / 2 + 1; ++k) {
        const std::complex<double> v = k < spectrum.size() ? spectrum[k] : 0.0;
        in.get()[k][0] = v.real();
        in.get()[k][1] = v.imag();
    }
    fftw_execute(plan.get());
    std::vector<double> result(out.get(), out.get() + n);
    const double scale = 1.0 / static_cast<double>(n);
    for (double& v : result)
        v *= scale;
    return result;
}

}  // namespace orv::measure
