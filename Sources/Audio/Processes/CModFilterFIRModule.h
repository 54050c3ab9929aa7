// "audio:modFilterFIR": every input channel through the finite impulse response
// that a generator of the definition's "gen-array" designs. In latency mode (the
// default) the whole response runs in the block convolver with a first block of
// 2^latency samples (orders 4 to 14), which the channels' latency tags carry; with
// the definition flag "is-zero-latency" the first 64 taps run directly and the
// rest in a convolver whose one-block delay lines up with them, adding nothing.
// With "is-polyphase" (filters beside a rate changer) the response runs in its
// even and odd parts: with "is-zero-latency" directly in CFIRPolyphase, adding
// nothing; otherwise in CFIRPolyphaseConvolver, the long parts in the convolver
// with a first block of 2^latency samples at half the rate, which adds twice that
// block to the tags (a response without a long part runs directly). A part is
// long from "long-part-taps" kept taps (default CFIRPolyphaseConvolver::kLongPart). With
// "is-decimating" as well, only the outputs a following decimator keeps are
// computed: it keeps the even ones, or the odd ones when it pads because the
// latency arriving is odd.
// The design's own latency is added in both modes. Every update redesigns and
// restarts the filters as if the input had always equalled its first new sample.
// Ids: 0 count (1), 1 index, 2 latency (7), 3 fixsr (design at 44100 Hz); the
// other bound parameters are design values under their parameter names.
#pragma once

#include "Audio/Filters/CAudioFilterGen.h"
#include "Audio/Processes/CAudioModule.h"
#include "Core/Memory/CZunMemAllocator.h"

namespace zun
{

class CAudioFilterGenArray;
class CFIRPolyphaseConvolver;

// The direct part of one channel: the first H taps against the newest H inputs.
// Taps within kNegligibleTap of the largest are left out: in a half-band design
// every second tap is a zero that the design's sine recursion leaves at about
// 1e-17, and skipping them halves the work while moving the output by less than
// 1e-10 of the input's full scale.
class CFIRHead : public CZunMemAllocator
{
public:
    static constexpr double kNegligibleTap = 0x1p-40;

    CFIRHead(CAudioBufferPool* pool, const double* taps, uint32_t count) noexcept;
    ~CFIRHead();
    CFIRHead(const CFIRHead&) = delete;
    CFIRHead& operator=(const CFIRHead&) = delete;

    // Audio thread: y = the head's output for x (written, or added when add).
    void process(const double* x, double* y, uint32_t n, bool add) noexcept;
    void prime() noexcept { m_prime = 1; }
    uint32_t tapCount() const noexcept { return m_count; }
    // The taps that are computed.
    uint32_t keptTaps() const noexcept { return m_kept; }

private:
    static constexpr uint32_t kChunk = 128;      // outputs per pass over the taps
    static constexpr uint32_t kMaxSources = 256; // taps per pass (sources on the stack)

    uint8_t m_prime = 1;
    double* m_taps = nullptr;      // pooled, the kept taps (room for H)
    uint32_t* m_offsets = nullptr; // pooled, their indices
    uint32_t m_count = 0;          // H
    uint32_t m_kept = 0;
    double* m_line = nullptr; // pooled: the H - 1 inputs before a chunk, then the chunk
    double* m_acc = nullptr;  // pooled, kChunk sums
};

// The whole response run directly in its two polyphase parts (the even-indexed
// taps and the odd-indexed ones) over the input split into its even and odd
// samples, so that a rate changer's structure costs nothing: when one of the
// input's halves is exact zeros (an interpolator's output), the parts reading it
// are skipped, and when a decimator follows, only the outputs it keeps are
// computed (the others are written as zeros). Negligible taps are left out as in
// CFIRHead. The history starts primed with the first input.
class CFIRPolyphase : public CZunMemAllocator
{
public:
    CFIRPolyphase(CAudioBufferPool* pool, const double* taps, uint32_t count) noexcept;
    ~CFIRPolyphase();
    CFIRPolyphase(const CFIRPolyphase&) = delete;
    CFIRPolyphase& operator=(const CFIRPolyphase&) = delete;

    // Audio thread: y = the filter's output for x. kept: negative, every output;
    // 0 or 1, only outputs whose index in the block has that parity.
    void process(const double* x, double* y, uint32_t n, int kept) noexcept;
    void prime() noexcept { m_prime = 1; }
    uint32_t tapCount() const noexcept { return m_count; }
    // The taps of polyphase part r (0: even-indexed) that are computed.
    uint32_t keptTaps(int r) const noexcept { return m_kept[r & 1]; }
    // Of those, the mirrored pairs that share one multiply.
    uint32_t mirroredPairs(int r) const noexcept { return m_pairs[r & 1]; }
    // Products computed so far (for tests: what the skipping saves).
    uint64_t products() const noexcept { return m_products; }

private:
    static constexpr uint32_t kChunk = 512;      // inputs per pass, even
    static constexpr uint32_t kMaxSources = 256; // taps per accumulate call

    uint8_t m_prime = 1;
    uint32_t m_count = 0; // L
    uint32_t m_kept[2] = {0, 0};
    double* m_taps[2] = {nullptr, nullptr};      // pooled, kept taps of each part
    uint32_t* m_offsets[2] = {nullptr, nullptr}; // pooled, their index within the part
    double* m_line = nullptr;                    // pooled: the L - 1 inputs before a chunk, then the chunk
    double* m_split[2] = {nullptr, nullptr};     // pooled: the line's even and odd positions
    double* m_acc = nullptr;                     // pooled, kChunk / 2 sums
    double* m_scratch = nullptr;                 // pooled, kChunk / 2: a second part's sums
    uint32_t m_pairs[2] = {0, 0};                // mirrored pairs at the front of a part's taps
    uint32_t* m_mirror[2] = {nullptr, nullptr};  // pooled, the pairs' mirrored offsets
    bool m_consecutive[2] = {false, false};      // pair i reads offset 0 + i and mirror 0 - i
    bool m_splitKept = false;                    // the splits hold the last chunk's line
    uint32_t m_splitShift = 0;                   // half the last chunk
    uint32_t m_zeroRun[2] = {0, 0};              // trailing zeros of each split
    uint64_t m_products = 0;
};

class CModFilterFIRModule : public CAudioModule
{
public:
    static constexpr uint32_t kHeadTaps = 64;
    static constexpr int32_t kMinLatencyOrder = 4;
    static constexpr int32_t kMaxLatencyOrder = 14;

    CModFilterFIRModule() noexcept = default;
    ~CModFilterFIRModule() override;

    // \name Operations, all on the audio thread
    void init() override;
    void reset() override;
    void update() override;
    void process() override;
    void registerParams() override;

    // \name State, for tests
    int channelCount() const noexcept { return m_channels.count(); }
    // Taps of channel c's direct part and convolved part (0 when absent).
    uint32_t headTaps(int c) const noexcept;
    uint32_t convolverTaps(int c) const noexcept;
    // First block size of channel c's convolver, 0 without one.
    uint32_t convolverLatency(int c) const noexcept;
    uint32_t responseLength() const noexcept { return m_responseLength; }
    const CTreeMap<CString, int>& names() const noexcept { return m_names; }

private:
    struct CChannel;

public:
    // Polyphase state of channel c, null unless the definition asks for it.
    const CFIRPolyphase* polyphase(int c) const noexcept;
    // The same with the long parts in the convolver, null unless so built.
    const CFIRPolyphaseConvolver* polyphaseConvolver(int c) const noexcept;
    // The parity of the outputs computed for a decimator (-1: every output).
    int keptParity() const noexcept { return m_keptParity; }

private:
    void rebuildFilters();
    void destroyFilters() noexcept;
    void buildChannels() noexcept;
    // The value of a slot at (group, element), fallback while unbound or unformatted.
    double slotValue(const CAudioModuleParam& p, uint32_t element, double fallback) const noexcept;
    // The "points" arrays joined; returns the data the generator gets, or null.
    const double* gatherArrayData() noexcept;
    void logContext(const char* message) const;

    CAudioModuleParam m_count, m_index, m_latency, m_fixedRate;
    bool m_firstInit = true;
    bool m_zeroLatency = false;
    bool m_polyphase = false;  // the whole response direct, in polyphase parts
    bool m_decimating = false; // a decimator with its own padding rule follows
    uint32_t m_longPart = 0;   // kept taps from which a polyphase part runs in the convolver
    int m_keptParity = -1;
    CTreeMap<CString, int> m_names;
    CAudioFilterGenArray* m_array = nullptr;
    CArray<CAudioModuleParam> m_valueSlots; // sized once, then bound: never moves
    uint8_t m_valuesChanged = 0;
    CArray<CChannel*> m_channels;
    int32_t m_arrayPositions[3] = {-1, -1, -1};
    int32_t m_extraCount = 0;
    int32_t m_extraPositions[4] = {-1, -1, -1, -1};

    CArray<double> m_values;
    double* m_joined = nullptr;   // pooled, the second and third arrays appended to the first
    double* m_response = nullptr; // pooled copy of the one FIR stage's taps
    uint32_t m_responseLength = 0;
    uint32_t m_headCount = 0;
    uint32_t m_firstBlock = 0;
};

} // namespace zun
