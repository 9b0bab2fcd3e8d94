#include "common/VectorState.h"

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace orv {

#if defined(__x86_64__)

namespace {

__attribute__((target("avx"))) void ZeroUpper()
{
    _mm256_zeroupper();
}

}  // namespace

void ClearUpperVectorState()
{
    // vzeroupper does not exist without AVX.
    static const bool avx = (__builtin_cpu_init(), __builtin_cpu_supports("avx"));
    if (avx)
        ZeroUpper();
}

#else

void ClearUpperVectorState() {}

#endif

}  // namespace orv
