// Polyphase IIR half-band kernels: H(z) = 0.5 (A(z^2) + z^-1 B(z^2)), each branch a
// cascade of K allpass sections (a + z^-2) / (1 + a z^-2). One instantiation per
// K keeps the coefficients in registers; the two-sample histories live in rings
// of four slots that share one position, so nothing is shifted per sample.
#include "Audio/KORVA/CKORVAKernelRecord.h"

#include <cstring>

namespace zun
{
namespace
{

// State slots: 2K coefficients, B's previous output, A's K + 1 rings, B's K + 1
// rings, the ring position: 10 (K + 1) slots of 8 bytes.
template <int K>
struct CHalfBandState
{
    double coef[2 * K];
    double lastB;
    double ringA[K + 1][4];
    double ringB[K + 1][4];
    uint32_t position;
    uint32_t pad;
};

template <int K>
void halfBandInit(CKORVACallFrame* f) noexcept
{
    static_assert(sizeof(CHalfBandState<K>) == 80 * (K + 1));
    auto& s = *reinterpret_cast<CHalfBandState<K>*>(f->args[0]);
    std::memcpy(s.coef, f->args[1], sizeof(s.coef));
    s.lastB = 0.0;
    std::memset(s.ringA, 0, sizeof(s.ringA));
    std::memset(s.ringB, 0, sizeof(s.ringB));
    s.position = 3;
    s.pad = 0;
}

// One branch for one sample: reads slot p (two samples ago), writes slot w.
template <int K>
inline double branch(double x, const double* coef, double (*ring)[4], uint32_t p, uint32_t w) noexcept
{
    ring[0][w] = x;
    double u = x;
    for (int j = 0; j < K; ++j)
    {
        const double y = coef[j] * (u - ring[j + 1][p]) + ring[j][p];
        ring[j + 1][w] = y;
        u = y;
    }
    return u;
}

template <int K>
void halfBandProcess(CKORVACallFrame* f) noexcept
{
    double* out = f->args[0];
    auto& s = *reinterpret_cast<CHalfBandState<K>*>(f->args[1]);
    const double* in = f->args[2];
    double a[K], b[K];
    for (int j = 0; j < K; ++j)
    {
        a[j] = s.coef[j];
        b[j] = s.coef[K + j];
    }
    double lastB = s.lastB;
    uint32_t p = s.position & 3;
    for (uint32_t i = 0, n = f->count; i < n; ++i)
    {
        const double x = in[i];
        const uint32_t w = (p + 2) & 3;
        const double yA = branch<K>(x, a, s.ringA, p, w);
        out[i] = 0.5 * (yA + lastB);
        lastB = branch<K>(x, b, s.ringB, p, w);
        p = (p + 3) & 3;
    }
    s.lastB = lastB;
    s.position = p;
}

} // namespace

const CKORVAKernelRecord g_korvaFltHBFInit[kKORVAHalfBandMaxCoeffs] = {
    {&halfBandInit<1>, 2, 1, "KORVA_flthbf2i"},  {&halfBandInit<2>, 2, 1, "KORVA_flthbf4i"},
    {&halfBandInit<3>, 2, 1, "KORVA_flthbf6i"},  {&halfBandInit<4>, 2, 1, "KORVA_flthbf8i"},
    {&halfBandInit<5>, 2, 1, "KORVA_flthbf10i"}, {&halfBandInit<6>, 2, 1, "KORVA_flthbf12i"},
    {&halfBandInit<7>, 2, 1, "KORVA_flthbf14i"}, {&halfBandInit<8>, 2, 1, "KORVA_flthbf16i"},
};
const CKORVAKernelRecord g_korvaFltHBF[kKORVAHalfBandMaxCoeffs] = {
    {&halfBandProcess<1>, 3, 3, "KORVA_flthbf2"},  {&halfBandProcess<2>, 3, 3, "KORVA_flthbf4"},
    {&halfBandProcess<3>, 3, 3, "KORVA_flthbf6"},  {&halfBandProcess<4>, 3, 3, "KORVA_flthbf8"},
    {&halfBandProcess<5>, 3, 3, "KORVA_flthbf10"}, {&halfBandProcess<6>, 3, 3, "KORVA_flthbf12"},
    {&halfBandProcess<7>, 3, 3, "KORVA_flthbf14"}, {&halfBandProcess<8>, 3, 3, "KORVA_flthbf16"},
};

} // namespace zun
