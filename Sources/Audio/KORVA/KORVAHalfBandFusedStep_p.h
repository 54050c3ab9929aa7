// The fused allpass section of the half-band passes, for the builds with FMA;
// included inside each build's unnamed namespace, compiled with its flags.
#pragma once

struct CFusedSection
{
    static __m256d step(__m256d c, __m256d u, __m256d in2, __m256d out2) noexcept
    {
        return _mm256_fnmadd_pd(c, out2, _mm256_fmadd_pd(c, u, in2));
    }
};
