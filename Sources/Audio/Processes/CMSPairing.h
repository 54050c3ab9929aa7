// The signal core of the mid/side coder: which channels of the main input form
// coded pairs, and the two coding routines. The coder process reads its pairs,
// direction and bypass parameters through this and hands the buffers on.
// Everything here runs on the audio thread: no allocation, no lock.
#pragma once

#include <cstdint>

namespace zun
{

class CAudioParamStorage;

// (first input, second input, first output, second output, samples). Outputs
// may alias their own input.
using CMidSideRoutine = void (*)(const double*, const double*, double*, double*, int) noexcept;

// mid = (a + b) / 2, side = (a - b) / 2, in this exact order of operations.
void encodeMidSide(const double* a, const double* b, double* mid, double* side, int n) noexcept;
// a = mid + side, b = mid - side.
void decodeMidSide(const double* mid, const double* side, double* a, double* b, int n) noexcept;

struct CMSPair
{
    static constexpr uint32_t kNoChannel = 0xFFFFFFFFu;

    uint32_t pairNumber = 0; // the parameter's rounded value minus 1
    uint32_t firstPosition = 0;
    uint32_t secondPosition = kNoChannel;
    uint32_t firstCode = 0;
    uint32_t secondCode = 0;
};

class CMSPairing
{
public:
    // The main port's channels beyond this are neither coded nor passed on: the
    // pass-through list has room for this many positions.
    static constexpr int kMaxChannels = 16;
    static constexpr int kMaxPairs = kMaxChannels / 2;

    // Audio thread. Pairs the channels of the main port (codes by position): the
    // first two channels whose pairs value (element = channel code, group 0) is the
    // same non-zero integer form a pair, in the order their first channels occur;
    // every other channel passes through. A bypass value of at least 0.5 (for the
    // process's group and element) passes every channel through. Storages may be null.
    void rebuild(const uint32_t* codes, int count, const CAudioParamStorage* pairs,
                 const CAudioParamStorage* bypass, int group, int element) noexcept;

    // Encoding for 0 (and for a missing storage), decoding for any other integer:
    // the first stored value of group 0, else the first default.
    static CMidSideRoutine routineFor(const CAudioParamStorage* direction) noexcept;

    int pairCount() const noexcept { return m_pairCount; }
    const CMSPair& pair(int i) const noexcept { return m_pairs[i]; }
    int passCount() const noexcept { return m_passCount; }
    // Position in the main port, ascending.
    uint32_t passPosition(int i) const noexcept { return m_pass[i]; }

private:
    CMSPair m_pairs[kMaxChannels]; // room for the unmatched first channels too
    int m_pairCount = 0;
    uint32_t m_pass[kMaxChannels] = {};
    int m_passCount = 0;
};

} // namespace zun
