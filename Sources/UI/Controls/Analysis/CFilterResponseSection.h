// The magnitude of one filter section on a logarithmic grid of angular
// frequencies w_k = w0 * ratio^k (radians per sample): closed forms for
// first-order and biquad sections from shared cosine and sine tables, direct
// summation for FIR sections, whose points are split into 32 chunks that the
// calling thread and up to eight jobs on the process-wide worker threads claim.
// The call returns when the section is complete. Main thread (one caller at a
// time per cache); the FIR jobs only read the taps and write disjoint points.
#pragma once

#include "Core/Containers/CArray.h"

#include <cstdint>

namespace zun
{

struct CAudioFilterStage;

// Cosine and sine of w_k and 2 w_k for one grid, rebuilt only for a new grid,
// and 1 - cos of both computed as 2 sin^2 of the half angle: near w = 0 a
// narrow section's denominator is a tiny difference of numbers near 1, which
// the cosines alone cannot resolve to the curve's precision.
class CFilterResponseTrigCache
{
public:
    // Reuses the tables when count, w0 and ratio are those they were built for.
    void update(int32_t newCount, double newW0, double newRatio);

    CArray<double> cosW;
    CArray<double> sinW;
    CArray<double> cos2W;
    CArray<double> sin2W;
    CArray<double> versW;  // 1 - cos w_k
    CArray<double> vers2W; // 1 - cos 2 w_k
    int32_t count = 0;
    double w0 = 0.0;
    double ratio = 0.0;
    // Table builds so far (tests look at it to see a reuse).
    uint32_t buildCount = 0;
};

namespace filterresponse
{

// Section gains are held to this range: a zero reads as -2000 dB and a pole on
// the unit circle as +2000 dB, so sums of curves never become NaN.
constexpr double kMinGain = 1e-200;
constexpr double kMaxGain = 1e200;
constexpr int32_t kFIRChunkCount = 32;

// Threads (the caller included) that evaluate a FIR section on a machine with
// that many processors: 37 % of them, rounded up, at most 9.
int32_t firThreadCount(uint32_t processors) noexcept;

// Adds |H(e^jw_k)|^2 of the stage to the M points: set mode writes power and
// 10 log10 of it into db, accumulate mode multiplies power and adds to db. A
// shape that is neither FIR (no a), first order (b 2, a 1) nor biquad (b 3,
// a 2) adds nothing, and in set mode makes the points flat. M >= 2 uses and
// updates the cache; M = 1 computes its one point directly. processors 0 means
// the machine's count.
void addSectionResponse(double w0, double ratio, CFilterResponseTrigCache& cache,
                        const CAudioFilterStage& stage, double* power, double* db, int32_t pointCount,
                        bool isSet, uint32_t processors = 0);

// The machine's processor count (at least 1).
uint32_t machineProcessorCount() noexcept;

} // namespace filterresponse

} // namespace zun
