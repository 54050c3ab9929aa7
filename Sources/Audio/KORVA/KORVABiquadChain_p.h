// The biquad chain's vector passes: the interface between the chain in
// KORVABiquad.cpp and its AVX, AVX2/FMA and AVX-512 builds, and the choice of level.
// Plain records only, so that those files share no inline code.
#pragma once

#include "Audio/KORVA/KORVAFilterState_p.h"

#include <cstdint>

namespace zun
{

// One section of a pass on both channels, lanes A then B: coef as the state holds
// it (b0, b1, b2, -a1, -a2) and the recursion's w1, w2.
struct alignas(16) CChainLanes
{
    double c[5][2];
    double w1[2], w2[2];
};

// Runs steady sections of one variant in series over n samples; w1 and w2 come
// back in the records. The AVX passes (2, 4 or 8 sections) do the operations of
// the SSE2 pair loop per section and sample, so they give the same bits.
using CChainAvxPass = void (*)(CChainLanes* sections, double* outA, const double* inA, double* outB,
                               const double* inB, uint32_t n);

// [variant][0: two sections, 1: four, 2: eight]; null entries where the build has
// no AVX.
extern const CChainAvxPass kChainAvx[5][3];

// The fused passes: [variant][sections - 1], one to kChainFusedMax sections, with
// fma in the order KORVABiquadChainFused_p.h gives, so every fused level gives the
// same bits (those of a scalar chain of the same fma), not the SSE2 pair loop's.
// They read the sections' kernel states in place and leave them as they are: each
// section's new w1, w2 come back in `after`. Empty where the build has no such set.
constexpr int kChainFusedMax = 8;
struct CChainFusedSections
{
    const CBiquadState* a[kChainFusedMax]; // channel A's states, first section first
    const CBiquadState* b[kChainFusedMax];
};
struct CChainSignal
{
    double a1, a2, b1, b2; // w1, w2 on channel A, then on B
};
using CChainFusedPass = void (*)(const CChainFusedSections& sections, CChainSignal* after, double* outA,
                                 const double* inA, double* outB, const double* inB, uint32_t n);
struct CChainFusedTable
{
    CChainFusedPass pass[5][kChainFusedMax];
};
extern const CChainFusedTable kChainFma;    // AVX2 and FMA: two sections a register
extern const CChainFusedTable kChainAvx512; // AVX-512F and FMA: four sections a register

// The chain's instruction-set levels, each taken where the processor has it and
// the FFT's dispatch runs its AVX build (a forced baseline build runs level 0).
enum EChainLevel : int
{
    kChainLevelBase = 0,   // SSE2 pair loop (the scalar kernel's bits)
    kChainLevelAvx = 1,    // AVX passes, the same bits
    kChainLevelFma = 2,    // fused passes, 256-bit
    kChainLevelAvx512 = 3, // fused passes, 512-bit, the fma level's bits
};

// The best level this processor runs (read once).
int korvaBiquadChainProcessorLevel() noexcept;
// The level chains run now.
int korvaBiquadChainLevel() noexcept;
// Tests and benchmarks: caps the level (-1: no cap); returns the level chains then
// run at with the FFT's AVX build (the cap where the processor has it).
int korvaCapBiquadChainLevel(int level) noexcept;

} // namespace zun
