/*
 * Pulls several channel signals toward one shared signal computed across them, sample by sample.
 * The update step caches the parameters as flags and sizes the outputs, and processing relies on
 * those flags to skip any part whose weight is zero. The extreme and the mean are built in pooled
 * buffers and folded into one shared buffer, which either becomes the single output or is mixed
 * into each channel and then released. The arithmetic runs on plain or squared values as the input
 * power setting says, and the output power setting picks the final domain.
 */
#include "Audio/Processes/CModLevelerModule.h"

#include "Audio/Runtime/CAudioBufferPool.h"

#include <cmath>

namespace zun
{
namespace
{

constexpr double kTolerance = 2.2204461e-16;

bool isZero(double x) noexcept
{
    // Among finite values only an exact zero passes, since a nonzero x exceeds its own product
    // with the tolerance.
    return !(std::fabs(x) > std::fabs(x) * kTolerance);
}
bool isOne(double x) noexcept
{
    // Near 1 this accepts a difference of about 4.4e-16, so a 1 that carries rounding error still
    // counts as 1.
    return !(std::fabs(x - 1) > std::fabs(x) * kTolerance + kTolerance);
}

} // namespace

void CModLevelerModule::registerParams()
{
    for (uint32_t id = 0; id < 5; ++id)
        bindParam(id, m_params[id]);
}

void CModLevelerModule::update()
{
    // No wanted count equals -1, so the comparison below rebuilds the outputs even when their
    // number stays the same.
    if (reinit)
        outputCount = -1; // rebuilt below
    const bool all = reinit != 0;
    if (all || m_params[0].changed)
        m_useMinimum = paramInt(m_params[0], 0) != 0;
    if (all || m_params[3].changed)
        m_powerIn = paramInt(m_params[3], 0);
    if (all || m_params[4].changed)
        m_powerOut = paramInt(m_params[4], 0);
    if (all || m_params[1].changed)
    {
        m_blend = paramValue(m_params[1], 0.0);
        m_blendZero = isZero(m_blend);
        m_blendOne = isOne(m_blend);
    }
    if (all || m_params[2].changed)
    {
        m_link = paramValue(m_params[2], 0.0);
        m_linkZero = isZero(m_link);
        m_linkOne = isOne(m_link);
        // Fully linked channels would all carry the same signal, so one output is enough: four
        // inputs give four outputs at link 0.5 and one at link 1.
        const int32_t wanted = inputCount == 0 ? 0 : (m_linkOne ? 1 : int32_t(inputCount));
        if (wanted != outputCount)
        {
            for (int32_t k = 0; k < wanted; ++k)
            {
                outputs[k].channelCode = inputs[k]->channelCode;
                outputs[k].group = inputs[k]->group;
                outputs[k].latency = inputLatency;
            }
            outputCount = wanted;
            if (owner)
                owner->outputLayoutChanged();
        }
    }
    m_inverseN = inputCount ? 1.0 / double(inputCount) : 1.0;
}

void CModLevelerModule::process()
{
    const uint32_t n = blockLength;
    const int32_t channels = int32_t(inputCount);
    if (m_linkZero || channels < 2)
    {
        for (int32_t k = 0; k < outputCount && k < channels; ++k)
        {
            // Without levelling, the output domain alone matters: an input of 0.5 leaves as 0.25
            // when squares are wanted.
            if (m_powerOut == 1)
            {
                const double* x = inputs[k]->buffer;
                double* out = newOutput(k);
                for (uint32_t i = 0; i < n; ++i)
                    out[i] = x[i] * x[i];
            }
            else
                passInput(k, inputs[k]);
        }
        return;
    }
    const auto fresh = [&]
    {
        return static_cast<double*>(CAudioBufferPool::acquire(pool, int32_t((n ? n : 1) * sizeof(double))));
    };
    double* extreme = nullptr;
    if (!m_blendOne)
    {
        extreme = fresh();
        const double* x0 = inputs[0]->buffer;
        for (uint32_t i = 0; i < n; ++i)
            extreme[i] = x0[i];
        for (int32_t k = 1; k < channels; ++k)
        {
            const double* x = inputs[k]->buffer;
            for (uint32_t i = 0; i < n; ++i)
                extreme[i] = m_useMinimum ? (x[i] < extreme[i] ? x[i] : extreme[i])
                                          : (x[i] > extreme[i] ? x[i] : extreme[i]);
        }
        // The extreme is picked from the plain values and squared afterwards: the minimum of 0.5
        // and 0.25 becomes 0.0625.
        if (m_powerIn == 1)
            for (uint32_t i = 0; i < n; ++i)
                extreme[i] *= extreme[i];
    }
    double* mean = nullptr;
    if (!m_blendZero)
    {
        mean = fresh();
        for (uint32_t i = 0; i < n; ++i)
            mean[i] = 0.0;
        for (int32_t k = 0; k < channels; ++k)
        {
            const double* x = inputs[k]->buffer;
            // The mean squares each input before summing, so 0.5 and 0.25 average to 0.15625, not
            // to the square of 0.375.
            for (uint32_t i = 0; i < n; ++i)
                mean[i] += m_powerIn == 1 ? x[i] * x[i] : x[i];
        }
        for (uint32_t i = 0; i < n; ++i)
            mean[i] *= m_inverseN;
    }
    double* shared = m_blendOne ? mean : extreme;
    if (!m_blendOne && !m_blendZero)
    {
        // Blending in place leaves one buffer to own, so the mean can go back to the pool. A blend
        // of 0.5 between 0.0625 and 0.15625 gives 0.109375.
        for (uint32_t i = 0; i < n; ++i)
            extreme[i] += (mean[i] - extreme[i]) * m_blend;
        CAudioBufferPool::release(mean);
    }
    const auto convert = [&](double* v)
    {
        if (m_powerIn == 1 && m_powerOut == 0)
            for (uint32_t i = 0; i < n; ++i)
                v[i] = std::sqrt(v[i]);
        else if (m_powerIn == 0 && m_powerOut == 1)
            for (uint32_t i = 0; i < n; ++i)
                v[i] *= v[i];
    };
    if (m_linkOne)
    {
        convert(shared);
        // The output takes over the shared buffer, so this path must return before the release at
        // the end.
        outputs[0].buffer = shared;
        return;
    }
    for (int32_t k = 0; k < outputCount && k < channels; ++k)
    {
        const double* x = inputs[k]->buffer;
        double* out = newOutput(k);
        for (uint32_t i = 0; i < n; ++i)
        {
            const double v = m_powerIn == 1 ? x[i] * x[i] : x[i];
            // The move happens in the input power domain, and the result is converted afterwards;
            // converting first would mix squares with plain values.
            out[i] = v + (shared[i] - v) * m_link;
        }
        convert(out);
    }
    CAudioBufferPool::release(shared);
}

} // namespace zun
