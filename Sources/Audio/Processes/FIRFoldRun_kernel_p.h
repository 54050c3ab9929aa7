// The body of both builds of the consecutive fold (FIRFoldRun_p.h), included by
// each with its vector type: V, W lanes, LOAD, STORE, SET1, ADD, MUL, MADD, ZERO,
// and its shape: kBlock output vectors, runs of up to kMaxRun pairs, kWindowed,
// kRunSums.
// Output vector k of a block and pair p = s + W m read lo from vector k - m and
// hi from vector k + m of residue s's grids: K + MC - 1 loads of each serve the
// block's K MC products.

template <int K, int MC>
ZUN_FOLD_INLINE void residue(V* acc, const double* t, const double* lo, const double* hi) noexcept
{
    if constexpr (kWindowed)
    {
        // Step m reads lo's vectors -m .. K-1-m and hi's m .. K-1+m: a window of
        // K per grid, one new vector each per step. Holding only the windows
        // leaves registers for more output vectors, whose separate sums hide the
        // multiply-add latency. Same products, same order.
        V l[K], h[K];
        [[maybe_unused]] V u[K];
#pragma GCC unroll 32
        for (int k = 0; k < K; ++k)
        {
            l[k] = LOAD(lo + W * k);
            h[k] = LOAD(hi + W * k);
        }
#pragma GCC unroll 16
        for (int m = 0; m < MC; ++m)
        {
            if (m > 0)
            {
#pragma GCC unroll 32
                for (int k = K - 1; k > 0; --k)
                    l[k] = l[k - 1];
                l[0] = LOAD(lo - W * m);
#pragma GCC unroll 32
                for (int k = 0; k + 1 < K; ++k)
                    h[k] = h[k + 1];
                h[K - 1] = LOAD(hi + W * (K - 1 + m));
            }
            const V tp = SET1(t[W * m]);
#pragma GCC unroll 16
            for (int k = 0; k < K; ++k)
                if constexpr (kRunSums)
                    u[k] = m == 0 ? MUL(tp, ADD(l[k], h[k])) : MADD(tp, ADD(l[k], h[k]), u[k]);
                else
                    acc[k] = MADD(tp, ADD(l[k], h[k]), acc[k]);
        }
        // Too few output vectors to hide the multiply-add latency: the run sums
        // apart from them, and each sum sits one add on the output's chain.
        if constexpr (kRunSums)
#pragma GCC unroll 16
            for (int k = 0; k < K; ++k)
                acc[k] = ADD(acc[k], u[k]);
    }
    else
    {
        V l[K + MC - 1], h[K + MC - 1];
#pragma GCC unroll 32
        for (int q = 0; q < K + MC - 1; ++q)
        {
            l[q] = LOAD(lo + W * (q - (MC - 1)));
            h[q] = LOAD(hi + W * q);
        }
#pragma GCC unroll 16
        for (int m = 0; m < MC; ++m)
        {
            const V tp = SET1(t[W * m]);
#pragma GCC unroll 16
            for (int k = 0; k < K; ++k)
                acc[k] = MADD(tp, ADD(l[k - m + MC - 1], h[k + m]), acc[k]);
        }
    }
}

// K output vectors at i.
template <int K>
ZUN_FOLD_INLINE void block(double* y, const double* t, const double* lo, const double* hi, uint32_t pairs,
                           uint32_t i) noexcept
{
    V acc[K];
#pragma GCC unroll 16
    for (int k = 0; k < K; ++k)
        acc[k] = ZERO();
    for (uint32_t p0 = 0; p0 < pairs; p0 += W * kMaxRun)
        for (uint32_t s = 0; s < uint32_t(W) && p0 + s < pairs; ++s)
        {
            const uint32_t p = p0 + s;
            const uint32_t runs = std::min<uint32_t>(kMaxRun, (pairs - p + W - 1) / W);
            const double* l = lo + i - p;
            const double* h = hi + i + p;
            switch (runs)
            {
            case 1: residue<K, 1>(acc, t + p, l, h); break;
            case 2: residue<K, 2>(acc, t + p, l, h); break;
            case 3: residue<K, 3>(acc, t + p, l, h); break;
#if ZUN_FOLD_MAX_RUN > 4
            case 4: residue<K, 4>(acc, t + p, l, h); break;
            case 5: residue<K, 5>(acc, t + p, l, h); break;
            case 6: residue<K, 6>(acc, t + p, l, h); break;
            case 7: residue<K, 7>(acc, t + p, l, h); break;
#endif
            default: residue<K, kMaxRun>(acc, t + p, l, h); break;
            }
        }
#pragma GCC unroll 16
    for (int k = 0; k < K; ++k)
        STORE(y + i + W * k, acc[k]);
}

void foldRun(double* y, const double* t, const double* lo, const double* hi, uint32_t pairs,
             uint32_t n) noexcept
{
    uint32_t i = 0;
    for (; i + W * kBlock <= n; i += W * kBlock)
        block<kBlock>(y, t, lo, hi, pairs, i);
    for (; i + W <= n; i += W)
        block<1>(y, t, lo, hi, pairs, i);
    for (; i < n; ++i)
    {
        double a = 0.0;
        const double* l = lo + i; // read backwards: unsigned i - p would wrap
        for (uint32_t p = 0; p < pairs; ++p)
            a += t[p] * (*(l - p) + hi[i + p]);
        y[i] = a;
    }
}
