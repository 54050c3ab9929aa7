// The KORVA kernel vocabulary: every kernel is a plain function of one call frame,
// published as a static record and always referred to by the record's address.
// A filter kind is a kernel set: init, update and process records and the size of
// the state block that each stage of that kind owns.
#pragma once

#include <cstdint>

namespace zun
{

struct CKORVACallFrame;

using CKORVAKernel = void (*)(CKORVACallFrame* frame);

struct CKORVAKernelRecord
{
    CKORVAKernel kernel;
    uint32_t bufferCount; // 2 for init and update kernels, 3 for process kernels
    uint32_t writeMask;   // bit i: argument i is written
    const char* name;
};

// One call. Two-buffer kernels: args[0] state (written), args[1] parameters, scalar
// the sample rate. Three-buffer kernels: args[0] output, args[1] state, args[2]
// input, count samples. Kernels never allocate and never fail.
struct CKORVACallFrame
{
    static constexpr int kMaxArgs = 5;

    const CKORVAKernelRecord* record = nullptr;
    uint8_t** doneFlags = nullptr; // a pair of optional byte flags set after the call
    uint32_t count = 0;
    double scalar = 0.0;
    void* held[kMaxArgs] = {};
    double* args[kMaxArgs] = {};
    CKORVACallFrame* next = nullptr;
};

struct CKORVAKernelSet
{
    const CKORVAKernelRecord* init;
    const CKORVAKernelRecord* update;
    const CKORVAKernelRecord* process;
    uint32_t stateSize; // bytes
};

// Kernel-set ids of the filter workspace.
enum EKORVAKernelSetId : uint32_t
{
    kKORVASetHalfBand1 = 1, // 1 to 8: half-band with that many coefficients per branch
    kKORVASetHalfBand8 = 8,
    kKORVASetOnePoleLP = 9,
    kKORVASetOnePoleHP = 10,
    kKORVASetBiquadCommon = 11,
    kKORVASetBiquadLP = 12,
    kKORVASetBiquadHP = 13,
    kKORVASetBiquadBP = 14,
    kKORVASetBiquadNotch = 15,
    kKORVASetOnePoleHPGain = 16,
};

// Biquad and one-pole records. The Ostrel generator uses its own copies of the
// three general biquad records; they run the same kernels.
extern const CKORVAKernelRecord g_korvaFltBiqI;
extern const CKORVAKernelRecord g_korvaFltBiqU;
extern const CKORVAKernelRecord g_korvaFltBiqCommon;
extern const CKORVAKernelRecord g_korvaOstrelBiqI;
extern const CKORVAKernelRecord g_korvaOstrelBiqU;
extern const CKORVAKernelRecord g_korvaOstrelBiqCommon;
extern const CKORVAKernelRecord g_korvaFltBiqLP;
extern const CKORVAKernelRecord g_korvaFltBiqHP;
extern const CKORVAKernelRecord g_korvaFltBiqBP;
extern const CKORVAKernelRecord g_korvaFltBiqNotch;
extern const CKORVAKernelRecord g_korvaFltLPHP1I;
extern const CKORVAKernelRecord g_korvaFltLPHP1U;
extern const CKORVAKernelRecord g_korvaFltLP1;
extern const CKORVAKernelRecord g_korvaFltHP1;
extern const CKORVAKernelRecord g_korvaFltHP1G;

// Audio thread. Runs the biquad process record on two channels' sections at once
// (the same as two calls, bit for bit, but the recursions overlap); buffers as the
// record's own arguments. An output may be its own channel's input (in place), but
// never the other channel's buffers. False, and nothing done, when the record is no
// biquad process record.
bool korvaRunBiquadPair(const CKORVAKernelRecord* process, uint32_t count, double* outA, void* stateA,
                        const double* inA, double* outB, void* stateB, const double* inB) noexcept;
// The same for two sections in series that run the same record (states[0] first,
// states[1] on its output): the same bits as four single calls, in one pass over
// the block while no ramp runs in them. Buffers as korvaRunBiquadPair's.
bool korvaRunBiquadPair2(const CKORVAKernelRecord* process, uint32_t count, double* outA,
                         void* const* statesA, const double* inA, double* outB, void* const* statesB,
                         const double* inB) noexcept;

// One section of a chain: its process record and its state on each channel
// (stateB unused on one channel).
struct CKORVABiquadLink
{
    const CKORVAKernelRecord* process;
    void* stateA;
    void* stateB;
};
constexpr uint32_t kKORVAChainMaxSections = 64;

// Audio thread. Runs up to kKORVAChainMaxSections biquad sections in series
// (links[0] first) on one channel (outB null) or on a channel pair, the same bits
// as single calls, with up to four sections of one record in each pass. Only for
// steady sections and an output that ends finite: otherwise false and no state
// written (the outputs may be), so that the caller can run the sections one by
// one instead. Buffers as korvaRunBiquadPair's.
// Whether a chain takes the section: a biquad process record with no ramp running.
bool korvaBiquadIsSteady(const CKORVAKernelRecord* process, const void* state) noexcept;
bool korvaRunBiquadChain(const CKORVABiquadLink* links, uint32_t sections, uint32_t count, double* outA,
                         const double* inA, double* outB, const double* inB) noexcept;

// Half-band records, index k - 1 for k coefficients per branch (2k in all).
constexpr int kKORVAHalfBandMaxCoeffs = 8;
extern const CKORVAKernelRecord g_korvaFltHBFInit[kKORVAHalfBandMaxCoeffs];
extern const CKORVAKernelRecord g_korvaFltHBF[kKORVAHalfBandMaxCoeffs];

// Audio thread. Runs a half-band process record on two channels at once where
// both inputs come from an interpolator (every odd sample an exact +0) and both
// filters' odd phases are silent: then only the even phase is computed, the same
// bits as two calls at half the work. False, and nothing done, otherwise (no
// half-band record, an odd count, another input, a processor without AVX).
// Buffers as korvaRunBiquadPair's.
bool korvaRunHalfBandPair(const CKORVAKernelRecord* process, uint32_t count, double* outA, void* stateA,
                          const double* inA, double* outB, void* stateB, const double* inB) noexcept;
// The same for a half-band section that feeds a decimator keeping only the
// outputs of one parity (0: even, 1: odd): those are computed, the same bits as
// the record's, at half the work; each other output copies the kept one of its
// pair (so the block's last sample still shows a non-finite state). A later block of
// the other parity, or of every output, starts the filter from silence. False,
// and nothing done, for no half-band record, an odd count or no AVX.
bool korvaRunHalfBandPairThinned(const CKORVAKernelRecord* process, uint32_t count, int parity, double* outA,
                                 void* stateA, const double* inA, double* outB, void* stateB,
                                 const double* inB) noexcept;

// Ramp lengths in samples: round(seconds x rate), halves away from zero.
int32_t korvaRampLength(double seconds, double sampleRate) noexcept;

} // namespace zun
