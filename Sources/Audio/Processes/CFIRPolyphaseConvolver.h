// A polyphase FIR whose long parts run in the block convolver. The response is
// split into its even-indexed and odd-indexed taps; output t of parity q sums
// part r over the inputs x[t - r - 2j], so each (q, r) pair is one filter at half
// the rate. A part with at least longPart (default kLongPart) kept taps runs in
// a CFFTConvolver with first block B (at half the rate); the other parts run
// directly, delayed by the same B, so the whole response comes out 2B samples
// late, exactly (without a long part, on time).
//
// What a rate changer beside it leaves out costs nothing: a pair whose inputs
// have been exact zeros for longer than it remembers stops running (its output is
// then exactly zero) and restarts from silence when a signal arrives, and a direct
// pair reading only zeros is not summed; with a kept parity only the outputs a
// following decimator keeps are computed (the others are written as zeros).
// Negligible taps are left out as in CFIRHead, and symmetric direct parts share
// one multiply per mirrored pair. Non-finite inputs enter as silence. Before the
// first input the filter acts as if the input had always equalled it.
#pragma once

#include "Audio/KORVA/CFFTConvolver.h"
#include "Core/Memory/CZunMemAllocator.h"

#include <cstdint>

namespace zun
{

struct CAudioBufferPool;

class CFIRPolyphaseConvolver : public CZunMemAllocator
{
public:
    // Kept taps from which a part is worth a convolver (below it, the direct sum
    // costs less than the transforms) when a symmetric part's pairs are not
    // consecutive; the consecutive fold (FIRFoldRun_p.h) moves the break-even
    // point to a few hundred taps.
    static constexpr uint32_t kLongPart = 48;

    // block: the convolvers' first block at half the rate (a power of two, 16 to
    // 16384). kept: negative, every output; 0 or 1, only outputs whose index in
    // the block has that parity (while blocks stay even; see process).
    CFIRPolyphaseConvolver(CAudioBufferPool* pool, const double* taps, uint32_t count, uint32_t block,
                           int kept, uint32_t longPart = kLongPart) noexcept;
    ~CFIRPolyphaseConvolver();
    CFIRPolyphaseConvolver(const CFIRPolyphaseConvolver&) = delete;
    CFIRPolyphaseConvolver& operator=(const CFIRPolyphaseConvolver&) = delete;

    // Audio thread: no allocation, no lock. y = the filter's output for x (x and
    // y distinct). An odd block moves the parity of later blocks' starts: from
    // then on every output is computed, the pairs not run until then starting
    // from their first input.
    void process(const double* x, double* y, uint32_t n) noexcept;
    void prime() noexcept;

    // The delay beyond the response's own, in input samples.
    uint32_t addedDelay() const noexcept { return 2 * m_delay; }
    // Whether part r runs in a convolver.
    bool isConvolved(int r) const noexcept { return m_part[r & 1].convolved; }
    uint32_t keptTaps(int r) const noexcept { return m_part[r & 1].kept; }
    // Samples the convolvers took so far (for tests: what the idling saves).
    uint64_t convolvedSamples() const noexcept { return m_convolvedSamples; }

private:
    static constexpr uint32_t kChunk = 1024;     // inputs per pass, even
    static constexpr uint32_t kMaxSources = 256; // mirrored pairs per fold call

    struct CPart
    {
        uint32_t kept = 0;
        bool convolved = false;
        // Direct parts: mirrored pairs first (one multiply each), then singles.
        uint32_t pairs = 0;
        bool consecutive = false;    // pair i reads offsets[0] + i and mirror[0] - i
        double* taps = nullptr;      // pooled
        uint32_t* offsets = nullptr; // pooled, index within the part
        uint32_t* mirror = nullptr;  // pooled, the pairs' mirrored index
    };
    struct CPair
    {
        bool used = false; // part has taps and the output parity is computed
        bool fresh = true; // starts from start (NaN: its first input) at its next run
        double start = 0.0;
        bool idle = false; // convolver stopped on silence (its state is zeros)
        CFFTConvolver conv;
    };

    // Adds (or writes, when first) part r's outputs for c inputs from in.
    void run(CPair& pair, const CPart& part, const double* in, uint32_t c, uint32_t zeroRun, double* acc,
             bool first) noexcept;
    void direct(const CPart& part, const double* in, uint32_t c, double* acc, bool first) noexcept;

    CPart m_part[2];
    CPair m_pair[2][2];     // [output parity][part]
    uint32_t m_delay = 0;   // B, or 0 without a convolved part
    uint32_t m_history = 0; // stream samples kept before a chunk's
    uint32_t m_memory = 0;  // zero inputs after which a convolver's output is exact zeros
    int m_kept = -1;
    bool m_prime = true;
    bool m_phase = false;                   // the global parity of the next input
    double* m_line[2] = {nullptr, nullptr}; // pooled: the even and odd inputs, history first
    uint32_t m_zeroRun[2] = {0, 0};         // trailing zeros of each line
    double* m_acc[2] = {nullptr, nullptr};  // pooled: the outputs of each parity
    double* m_tmp = nullptr;
    uint64_t m_convolvedSamples = 0;
};

} // namespace zun
