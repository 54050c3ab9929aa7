// The bodies of the half-band pair passes (KORVAHalfBand_p.h), included inside an
// unnamed namespace by each build with its section step S::step(c, u, in2, out2):
// one allpass section y = c (u - out2) + in2, where in2 and out2 are the section's
// input and output two samples back. Only intrinsics, so that no inline function
// of another file is emitted in a copy built with other flags.

template <class S, int K>
void pairs(const double* coef, double* ring, double* lastB, uint32_t* position, double* out, const double* in,
           uint32_t n) noexcept
{
    // ring[j][slot][branch]: slot p is two samples back, slot p + 3 one back.
    const auto slot = [ring](int j, uint32_t s)
    {
        return ring + (size_t(j) * 4 + (s & 3)) * 2;
    };
    uint32_t p = *position & 3;
    __m256d c[K], prev[K + 1];
    for (int j = 0; j < K; ++j)
    {
        const __m128d ab = _mm_set_pd(coef[K + j], coef[j]);
        c[j] = _mm256_insertf128_pd(_mm256_castpd128_pd256(ab), ab, 1);
    }
    for (int j = 0; j <= K; ++j)
        prev[j] = _mm256_insertf128_pd(_mm256_castpd128_pd256(_mm_loadu_pd(slot(j, p))),
                                       _mm_loadu_pd(slot(j, p + 3)), 1);
    const __m128d half = _mm_set1_pd(0.5);
    __m128d last = _mm_set_sd(*lastB);
    for (uint32_t i = 0; i + 1 < n; i += 2)
    {
        __m256d u =
            _mm256_insertf128_pd(_mm256_castpd128_pd256(_mm_set1_pd(in[i])), _mm_set1_pd(in[i + 1]), 1);
        for (int j = 0; j < K; ++j)
        {
            const __m256d y = S::step(c[j], u, prev[j], prev[j + 1]);
            prev[j] = u;
            u = y;
        }
        prev[K] = u;
        const __m128d even = _mm256_castpd256_pd128(u), odd = _mm256_extractf128_pd(u, 1);
        _mm_store_sd(out + i, _mm_mul_sd(half, _mm_add_sd(even, last)));
        _mm_store_sd(out + i + 1, _mm_mul_sd(half, _mm_add_sd(odd, _mm_unpackhi_pd(even, even))));
        last = _mm_unpackhi_pd(odd, odd);
    }
    // Two samples on, the slot two back is p - 2 and the one back p + 1.
    p = (p + 2 * (n / 2) * 3) & 3;
    for (int j = 0; j <= K; ++j)
    {
        _mm_storeu_pd(slot(j, p), _mm256_castpd256_pd128(prev[j]));
        _mm_storeu_pd(slot(j, p + 3), _mm256_extractf128_pd(prev[j], 1));
    }
    _mm_store_sd(lastB, last);
    *position = p;
    _mm256_zeroupper();
}

// The cascade over `steps` steps in sample order: in(r) is step r's input, out(t,
// y) takes y, the output of sample t. prev[j] is the value between sections j - 1
// and j one sample back (prev[0] the input, prev[K] the output), in and out.
template <class S, int K, class In, class Out>
__attribute__((always_inline)) inline void plainRun(const __m256d* c, __m256d* prev, uint32_t steps, In in,
                                                    Out out) noexcept
{
    for (uint32_t r = 0; r < steps; ++r)
    {
        __m256d u = in(r);
        for (int j = 0; j < K; ++j)
        {
            const __m256d y = S::step(c[j], u, prev[j], prev[j + 1]);
            prev[j] = u;
            u = y;
        }
        prev[K] = u;
        out(r, u);
    }
}

// The cascade skewed, for a build with 32 vector registers: at step r section j
// works on sample r - j, so the sections of one step do not wait for each other,
// while each sample still passes them in order (the same operations, so the same
// bits as the plain order). v[j] is the newest value
// between sections j - 1 and j (v[0] the input, v[K] the output), old[j] the one
// before it; a step runs only sections first..last while the wave enters the
// cascade at a block's start and leaves it at the end.
template <class S, int K>
__attribute__((always_inline)) inline void skewedEdge(const __m256d* c, __m256d* v, __m256d* old, __m256d u,
                                                      int first, int last) noexcept
{
    // Downwards, so that each section reads what the one above it replaces.
#pragma GCC unroll 16
    for (int j = K - 1; j >= 0; --j)
    {
        if (j < first || j > last)
            continue;
        const __m256d x = j == 0 ? u : v[j];
        const __m256d y = S::step(c[j], x, j == 0 ? v[0] : old[j], v[j + 1]);
        old[j + 1] = v[j + 1];
        v[j + 1] = y;
        if (j == 0)
            v[0] = x;
    }
}

// Steps 0 .. steps + K - 2 over v and old: in(r) is step r's input, out(t, y)
// takes y, the output of sample t, in order.
template <class S, int K, class In, class Out>
__attribute__((always_inline)) inline void skewedRun(const __m256d* c, __m256d* v, uint32_t steps, In in,
                                                     Out out) noexcept
{
    __m256d old[K + 1];
    for (int j = 0; j <= K; ++j)
        old[j] = v[j];
    uint32_t r = 0;
    for (; r < steps && r < uint32_t(K - 1); ++r)
        skewedEdge<S, K>(c, v, old, in(r), 0, int(r));
    for (; r < steps; ++r)
    {
#pragma GCC unroll 16
        for (int j = K - 1; j >= 1; --j)
        {
            const __m256d y = S::step(c[j], v[j], old[j], v[j + 1]);
            old[j + 1] = v[j + 1];
            v[j + 1] = y;
        }
        const __m256d u = in(r);
        const __m256d y = S::step(c[0], u, v[0], v[1]);
        old[1] = v[1];
        v[1] = y;
        v[0] = u;
        out(r + 1 - uint32_t(K), v[K]);
    }
    for (; r + 1 < steps + uint32_t(K); ++r)
    {
        const int last = r < uint32_t(K - 1) ? int(r) : K - 1;
        skewedEdge<S, K>(c, v, old, v[0], int(r + 1 - steps), last);
        if (last == K - 1)
            out(r + 1 - uint32_t(K), v[K]);
    }
}

// The passes' cascade in either order.
template <class S, int K, bool Skewed, class In, class Out>
__attribute__((always_inline)) inline void runCascade(const __m256d* c, __m256d* prev, uint32_t steps, In in,
                                                      Out out) noexcept
{
    if constexpr (Skewed)
        skewedRun<S, K>(c, prev, steps, in, out);
    else
        plainRun<S, K>(c, prev, steps, in, out);
}

// Zero-stuffed input: the odd phase of each branch sees zeros only and stays
// silent, so per even sample one pass serves both outputs, A (even output) and
// B (the odd one after it), and the other channel fills the upper half.
template <class S, int K, bool Skewed = false>
void upPair(const double* coefA, double* ringA, uint32_t* positionA, const double* coefB, double* ringB,
            uint32_t* positionB, double* outA, const double* inA, double* outB, const double* inB,
            uint32_t n) noexcept
{
    const auto slot = [](double* ring, int j, uint32_t s)
    {
        return ring + (size_t(j) * 4 + (s & 3)) * 2;
    };
    const uint32_t pA = *positionA & 3, pB = *positionB & 3;
    __m256d c[K], prev[K + 1];
    for (int j = 0; j < K; ++j)
        c[j] = _mm256_set_pd(coefB[K + j], coefB[j], coefA[K + j], coefA[j]);
    for (int j = 0; j <= K; ++j)
        prev[j] = _mm256_insertf128_pd(_mm256_castpd128_pd256(_mm_loadu_pd(slot(ringA, j, pA))),
                                       _mm_loadu_pd(slot(ringB, j, pB)), 1);
    const __m256d half = _mm256_set1_pd(0.5), zero = _mm256_setzero_pd();
    const auto in = [inA, inB](uint32_t r)
    {
        return _mm256_insertf128_pd(_mm256_castpd128_pd256(_mm_set1_pd(inA[2 * r])), _mm_set1_pd(inB[2 * r]),
                                    1);
    };
    const auto out = [=](uint32_t t, __m256d u)
    {
        // The silent partner of each output is a zero: A + lastB, then A's odd phase + B.
        const __m256d y = _mm256_mul_pd(half, _mm256_add_pd(u, zero));
        _mm_storeu_pd(outA + 2 * t, _mm256_castpd256_pd128(y));
        _mm_storeu_pd(outB + 2 * t, _mm256_extractf128_pd(y, 1));
    };
    runCascade<S, K, Skewed>(c, prev, n / 2, in, out);
    const uint32_t qA = (pA + 3 * n) & 3, qB = (pB + 3 * n) & 3;
    for (int j = 0; j <= K; ++j)
    {
        _mm_storeu_pd(slot(ringA, j, qA), _mm256_castpd256_pd128(prev[j]));
        _mm_storeu_pd(slot(ringB, j, qB), _mm256_extractf128_pd(prev[j], 1));
    }
    *positionA = qA;
    *positionB = qB;
    _mm256_zeroupper();
}

// Parity 0 keeps out[2i] = (A[2i] + B[2i - 1]) / 2: A runs the even phase and B
// the odd one, and B's output waits a pair. Parity 1 keeps out[2i + 1] =
// (A[2i + 1] + B[2i]) / 2: B runs the even phase, A the odd one, and the lanes
// hold B before A so that both take the input pair as it lies in memory.
template <class S, int K, int Parity, bool Skewed>
void thinPair(const double* coefA, double* ringA, double* lastBA, uint32_t* positionA, const double* coefB,
              double* ringB, double* lastBB, uint32_t* positionB, double* outA, const double* inA,
              double* outB, const double* inB, uint32_t n) noexcept
{
    // ring[j][slot][branch]; at the block's start slot p is two samples back (the
    // even phase) and slot p + 3 one back (the odd phase).
    const auto at = [](double* ring, int j, uint32_t s, int branch) -> double&
    {
        return ring[(size_t(j) * 4 + (s & 3)) * 2 + size_t(branch)];
    };
    // Lane 0 runs the even phase, lane 1 the odd one: the branches they hold.
    constexpr int even = Parity == 0 ? 0 : 1, odd = 1 - even;
    const uint32_t pA = *positionA & 3, pB = *positionB & 3;
    __m256d c[K], prev[K + 1];
    for (int j = 0; j < K; ++j)
        c[j] =
            _mm256_set_pd(coefB[odd * K + j], coefB[even * K + j], coefA[odd * K + j], coefA[even * K + j]);
    for (int j = 0; j <= K; ++j)
        prev[j] = _mm256_set_pd(at(ringB, j, pB + 3, odd), at(ringB, j, pB, even), at(ringA, j, pA + 3, odd),
                                at(ringA, j, pA, even));
    const __m256d half = _mm256_set1_pd(0.5);
    // Parity 0: B's odd-phase output of the pair before, in lane 1 of each half.
    __m256d last = _mm256_set_pd(*lastBB, 0.0, *lastBA, 0.0);
    const auto in = [inA, inB](uint32_t r)
    {
        return _mm256_insertf128_pd(_mm256_castpd128_pd256(_mm_loadu_pd(inA + 2 * r)),
                                    _mm_loadu_pd(inB + 2 * r), 1);
    };
    const auto out = [&last, half, outA, outB](uint32_t t, __m256d u)
    {
        // Both outputs of the pair get the kept value, so that the block's last
        // sample shows a non-finite state as a full run's would.
        __m256d y;
        if constexpr (Parity == 0)
        {
            // A + B of the pair before, in the SSE2 kernel's order.
            const __m256d w = _mm256_blend_pd(u, last, 0xA);
            y = _mm256_mul_pd(half, _mm256_hadd_pd(w, w));
            last = u;
        }
        else
        {
            // A + B; the sum is the same bits in either order.
            y = _mm256_mul_pd(half, _mm256_hadd_pd(u, u));
        }
        _mm_storeu_pd(outA + 2 * t, _mm256_castpd256_pd128(y));
        _mm_storeu_pd(outB + 2 * t, _mm256_extractf128_pd(y, 1));
    };
    runCascade<S, K, Skewed>(c, prev, n / 2, in, out);
    const uint32_t qA = (pA + 3 * n) & 3, qB = (pB + 3 * n) & 3;
    alignas(32) double v[4];
    for (int j = 0; j <= K; ++j)
    {
        _mm256_store_pd(v, prev[j]);
        at(ringA, j, qA, even) = v[0];
        at(ringA, j, qA + 3, odd) = v[1];
        at(ringB, j, qB, even) = v[2];
        at(ringB, j, qB + 3, odd) = v[3];
    }
    if constexpr (Parity == 0)
    {
        _mm256_store_pd(v, last);
        *lastBA = v[1];
        *lastBB = v[3];
    }
    *positionA = qA;
    *positionB = qB;
    _mm256_zeroupper();
}

template <class S, int K, bool Skewed = false>
void thinPairOf(const double* coefA, double* ringA, double* lastBA, uint32_t* positionA, const double* coefB,
                double* ringB, double* lastBB, uint32_t* positionB, int parity, double* outA,
                const double* inA, double* outB, const double* inB, uint32_t n) noexcept
{
    if (parity == 0)
        thinPair<S, K, 0, Skewed>(coefA, ringA, lastBA, positionA, coefB, ringB, lastBB, positionB, outA, inA,
                                  outB, inB, n);
    else
        thinPair<S, K, 1, Skewed>(coefA, ringA, lastBA, positionA, coefB, ringB, lastBB, positionB, outA, inA,
                                  outB, inB, n);
}
