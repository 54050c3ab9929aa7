#include "Audio/Processes/CDSPResampler.h"

#include "Audio/Params/CAudioParamStorage.h"
#include "Audio/Processes/CDSPInterpolator.h"
#include "Audio/Processes/SafeRound_p.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace zun
{
int CDSPResampler::stageCount(double choice, double hostMode) noexcept
{
    const int32_t a = roundBounded(hostMode);
    const int32_t b = roundBounded(choice);
    const int32_t s = (b != 0 && a >= 0) ? b - 1 : (a < 0 ? -a : a);
    return std::clamp(int(s), 0, kMaxStages);
}

double CDSPResampler::firstValue(const CAudioParamStorage* s, double absent) noexcept
{
    if (!s)
        return absent;
    if (s->groupCount() > 0 && s->elementCount(0) > 0)
        return s->groupValues(0)[0];
    if (s->defaultValueCount() > 0)
        return s->defaultValues()[0];
    return absent;
}

int CDSPResampler::stageCount(const CAudioParamStorage* choice, const CAudioParamStorage* hostMode) noexcept
{
    return stageCount(firstValue(choice, 1.0), firstValue(hostMode, 0.0));
}

void CDSPResampler::setup(CAudioBufferPool* pool, bool upsampler, int stages, const CAudioFilterHBFGen* steep,
                          const CAudioFilterHBFGen* soft, double inputRate, uint32_t inputLatency) noexcept
{
    m_up = upsampler;
    m_stages = std::clamp(stages, 0, kMaxStages);
    for (int s = 1; s <= kMaxStages; ++s)
    {
        if (s <= m_stages)
            m_filters[s - 1].setup(pool, s == 1 ? steep : soft);
        else
            m_filters[s - 1].release();
    }
    const double scale = double(1 << m_stages);
    if (m_up)
    {
        // Stage s's delay, in samples of 2^s times the base rate, counts 2^(S - s)
        // samples of the output rate each.
        double delay = 0.0;
        for (int s = 1; s <= m_stages; ++s)
            delay += m_filters[s - 1].delay() * double(1 << (m_stages - s));
        const double rounded = std::floor(delay + 0.5);
        m_outputLatency = uint32_t(inputLatency * (1u << m_stages) + uint32_t(rounded));
        m_exactLatency = double(inputLatency) * scale + delay;
        for (CDSPDecimator& d : m_decimators)
            d.configure(pool, false, inputRate);
        return;
    }
    // Down: in output samples, the arriving latency counts 1 / 2^S each and stage
    // s's delay 1 / 2^s of a sample; a padding sample before stage s's decimation
    // counts 1 / 2^s too, so the paddings add m / 2^S for any m below 2^S.
    double x = double(inputLatency) / scale;
    for (int s = 1; s <= m_stages; ++s)
        x += m_filters[s - 1].delay() / double(1 << s);
    const double need = std::ceil(x) - x;
    const uint32_t m = uint32_t(std::floor(need * scale + 0.5)) & ((1u << m_stages) - 1);
    double rate = inputRate;
    for (int s = m_stages; s >= 1; --s)
    {
        // Bit S - s of m is the padding of stage s (1/2^s of an output sample).
        const bool pad = ((m >> (m_stages - s)) & 1u) != 0;
        m_decimators[s - 1].configure(pool, pad, rate);
        rate *= 0.5;
    }
    for (int s = m_stages + 1; s <= kMaxStages; ++s)
        m_decimators[s - 1].configure(pool, false, inputRate);
    m_exactLatency = x + double(m) / scale;
    m_outputLatency = uint32_t(std::floor(m_exactLatency + 0.5));
}

int CDSPResampler::process(const double* in, double* out, int n) noexcept
{
    if (n <= 0)
        return 0;
    if (m_stages == 0)
    {
        if (out != in)
            std::memmove(out, in, size_t(n) * sizeof(double));
        return n;
    }
    if (m_up)
    {
        const double* from = in;
        int length = n;
        for (int s = 1; s <= m_stages; ++s)
        {
            CDSPInterpolator::process(from, out, length);
            length *= 2;
            m_filters[s - 1].process(out, out, length);
            from = out;
        }
        return length;
    }
    const double* from = in;
    int length = n;
    for (int s = m_stages; s >= 1; --s)
    {
        m_filters[s - 1].process(from, out, length);
        length = m_decimators[s - 1].process(out, out, length);
        from = out;
    }
    return length;
}

void CDSPResampler::reset() noexcept
{
    for (CDSPHalfBandFilter& f : m_filters)
        f.reset();
    for (CDSPDecimator& d : m_decimators)
        d.reset();
}

} // namespace zun
