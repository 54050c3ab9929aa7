#include "Audio/Processes/CModAlphaCompModule.h"
#include "Core/Tools/Numbers.h"

#include "Audio/Processes/FastLogExp_p.h"
#include "Audio/Processes/GainCurveKernels_p.h"
#include "FFT/FFTCpu.h"

#include <cmath>

namespace zun
{
namespace
{

inline double curveDb(const CModAlphaCompModule::CCurve& c, double d) noexcept
{
    if (d <= c.kneeStart)
        return 0.0;
    if (d >= c.kneeEnd)
        return c.slope * d;
    const double x = d - c.kneeStart;
    return std::sqrt(c.radius2 - x * x) + c.centreY;
}

constexpr double kDbPerOctave = 6.020599913279624;   // 20 log10 2
constexpr double kOctavesPerDb = 0.1660964047443681; // 1 / kDbPerOctave

// The level in dB: the inline logarithm for positive normal levels, the library
// for the rest (zero, subnormal, infinite, negative and NaN levels keep their
// results).
inline double levelDb(double x) noexcept
{
    if (x >= fastmath::kSmallestNormal && x <= fastmath::kLargest)
        return kDbPerOctave * fastmath::log2Normal(x);
    return kDbPerNeper * std::log(x);
}

// The gain of y dB; beyond +-6000 dB and for NaN the library decides.
inline double gainOf(double y) noexcept
{
    const double t = y * kOctavesPerDb;
    if (t >= -1022.0 && t <= 1023.0)
        return fastmath::exp2InRange(t);
    return std::exp(y * kNeperPerDb);
}

// Whether a level lies below the knee (above it when Below): the gain is then 1,
// without a logarithm. quiet is the level of the knee's start (end), 10^(dB/20).
template <bool Below>
inline bool isQuiet(double quiet, double x) noexcept
{
    return Below ? x >= quiet : (x <= quiet && x >= 0.0);
}

template <bool Inverse, bool Below>
inline double gainFor(const CModAlphaCompModule::CCurve& c, double quiet, double x) noexcept
{
    if (isQuiet<Below>(quiet, x))
        return 1.0;
    const double level = levelDb(x);
    const double d = Below ? c.threshold - level : level - c.threshold;
    const double y = curveDb(c, d);
    return gainOf(Inverse ? -y : y);
}

// Pairs of levels on both lanes, with the scalar operations in the same order
// (so the same bits); a pair with a level or gain outside the inline range runs
// the scalar path. In chunks, two passes: levels to exponents, then exponents to
// gains, each short enough for the core to overlap many samples.
template <bool Inverse, bool Below>
void loop(const CModAlphaCompModule::CCurve& c, const double* in, double* out, uint32_t n)
{
    const double quiet = c.quiet;
    uint32_t i = 0;
#if defined(__SSE2__)
    // Four lanes where the processor has AVX (as the FFT's dispatch found): the
    // same bits as two, or fused on four or eight lanes where it has AVX2 and FMA
    // or AVX-512.
    if (fftDispatchLevel.load(std::memory_order_relaxed) >= 4)
    {
        const int fused = gainCurveFusedBuild.load(std::memory_order_relaxed);
        const CGainChunks pass = fused == 2   ? kGainChunks512[Inverse][Below]
                                 : fused == 1 ? kGainChunksFma[Inverse][Below]
                                              : kGainChunksAvx[Inverse][Below];
        if (pass)
            i = pass(c, quiet, in, out, n, &gainFor<Inverse, Below>);
    }
    const __m128d smallest = _mm_set1_pd(fastmath::kSmallestNormal),
                  largest = _mm_set1_pd(fastmath::kLargest);
    const __m128d threshold = _mm_set1_pd(c.threshold), kneeStart = _mm_set1_pd(c.kneeStart),
                  kneeEnd = _mm_set1_pd(c.kneeEnd), slope = _mm_set1_pd(c.slope),
                  radius2 = _mm_set1_pd(c.radius2), centreY = _mm_set1_pd(c.centreY);
    const __m128d lowest = _mm_set1_pd(-1022.0), highest = _mm_set1_pd(1023.0);
    const __m128d quietLevel = _mm_set1_pd(quiet), zero = _mm_setzero_pd(), unity = _mm_set1_pd(1.0);
    constexpr uint32_t kChunk = 64;
    bool done[kChunk / 2];
    for (; i + kChunk <= n; i += kChunk)
    {
        // Pass 1: out holds each pair's exponent, or its gains where done.
        for (uint32_t j = 0; j < kChunk; j += 2)
        {
            const __m128d x = _mm_loadu_pd(in + i + j);
            const __m128d isQuiet = Below ? _mm_cmpge_pd(x, quietLevel)
                                          : _mm_and_pd(_mm_cmple_pd(x, quietLevel), _mm_cmpge_pd(x, zero));
            done[j / 2] = true;
            if (_mm_movemask_pd(isQuiet) == 3)
            {
                _mm_storeu_pd(out + i + j, unity);
                continue;
            }
            if (_mm_movemask_pd(_mm_and_pd(_mm_cmpge_pd(x, smallest), _mm_cmple_pd(x, largest))) != 3)
            {
                out[i + j] = gainFor<Inverse, Below>(c, quiet, in[i + j]);
                out[i + j + 1] = gainFor<Inverse, Below>(c, quiet, in[i + j + 1]);
                continue;
            }
            const __m128d level = _mm_mul_pd(_mm_set1_pd(kDbPerOctave), fastmath::log2Normal(x));
            const __m128d d = Below ? _mm_sub_pd(threshold, level) : _mm_sub_pd(level, threshold);
            const __m128d above = _mm_cmpge_pd(d, kneeEnd), flat = _mm_cmple_pd(d, kneeStart);
            __m128d y = _mm_and_pd(above, _mm_mul_pd(slope, d));
            // The arc only where a lane is inside the knee (a square root is slow).
            if (_mm_movemask_pd(_mm_or_pd(above, flat)) != 3)
            {
                const __m128d k = _mm_sub_pd(d, kneeStart);
                const __m128d knee = _mm_add_pd(_mm_sqrt_pd(_mm_sub_pd(radius2, _mm_mul_pd(k, k))), centreY);
                y = _mm_or_pd(y, _mm_andnot_pd(above, knee));
            }
            y = _mm_andnot_pd(flat, y); // +0 below the knee
            if (Inverse)
                y = _mm_xor_pd(y, _mm_set1_pd(-0.0));
            // A quiet lane's exponent is +0: its gain comes out exactly 1.
            const __m128d t = _mm_andnot_pd(isQuiet, _mm_mul_pd(y, _mm_set1_pd(kOctavesPerDb)));
            if (_mm_movemask_pd(_mm_and_pd(_mm_cmpge_pd(t, lowest), _mm_cmple_pd(t, highest))) != 3)
            {
                out[i + j] = gainFor<Inverse, Below>(c, quiet, in[i + j]);
                out[i + j + 1] = gainFor<Inverse, Below>(c, quiet, in[i + j + 1]);
                continue;
            }
            _mm_storeu_pd(out + i + j, t);
            done[j / 2] = false;
        }
        // Pass 2: the exponents to gains.
        for (uint32_t j = 0; j < kChunk; j += 2)
            if (!done[j / 2])
                _mm_storeu_pd(out + i + j, fastmath::exp2InRange(_mm_loadu_pd(out + i + j)));
    }
#endif
    for (; i < n; ++i)
        out[i] = gainFor<Inverse, Below>(c, quiet, in[i]);
}

// Read once at load, before anything can force the FFT's dispatch (which makes
// later feature queries report the forced build's features).
const int kFusedBuildAvailable = fftWideVectorLevel();

} // namespace

int gainCurveFusedBuildAvailable() noexcept
{
    return kFusedBuildAvailable;
}

std::atomic<int> gainCurveFusedBuild{gainCurveFusedBuildAvailable()};

void CModAlphaCompModule::registerParams()
{
    for (uint32_t id = 0; id < 6; ++id)
        bindParam(id, m_params[id]);
}

void CModAlphaCompModule::update()
{
    CCurve c{};
    c.threshold = paramValue(m_params[0], 0.0) + paramValue(m_params[5], 0.0);
    const double r = paramValue(m_params[1], 1.0);
    c.slope = r > 0.9999 ? 0.9999 - 1 : (r > 0.002 ? r - 1 : -1.0);
    const double k = paramValue(m_params[2], 6.0);
    c.kneeStart = -k / 2;
    const double alpha = M_PI / 2 - std::atan(-c.slope) / 2;
    c.centreY = std::tan(alpha) * c.kneeStart;
    c.radius2 = c.centreY * c.centreY;
    c.kneeEnd = c.kneeStart - std::sin(2 * alpha) * c.centreY;
    m_inverse = paramFlag(m_params[3], false);
    m_below = paramFlag(m_params[4], false);
    c.quiet = std::pow(10.0, (m_below ? c.threshold - c.kneeStart : c.threshold + c.kneeStart) / 20);
    m_curve = c;
    static constexpr CLoop kLoops[2][2] = {{&loop<false, false>, &loop<false, true>},
                                           {&loop<true, false>, &loop<true, true>}};
    m_loop = kLoops[m_inverse][m_below];
}

double CModAlphaCompModule::gainFor(double level) const noexcept
{
    double out = 0;
    if (m_loop)
        m_loop(m_curve, &level, &out, 1);
    return out;
}

void CModAlphaCompModule::process()
{
    double* out = newOutput(0);
    if (m_loop)
        m_loop(m_curve, inputs[0]->buffer, out, blockLength);
}

} // namespace zun
