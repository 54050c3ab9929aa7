#include "Audio/Processes/CDSPDecimator.h"

#include "Audio/KORVA/CKORVAKernelRecord.h"

namespace zun
{

void CDSPDecimator::configure(CAudioBufferPool* pool, bool pad, double inputRate) noexcept
{
    m_padded = pad;
    if (!pad)
    {
        m_delay.reset();
        return;
    }
    m_delay.setup(pool, 512, uint32_t(korvaRampLength(0.015, inputRate)), false, 0);
    // The line is fresh, so the one-sample delay applies at once, without a ramp.
    m_delay.tap.setDelay(1, 0.5);
}

int CDSPDecimator::process(const double* in, double* out, int n) noexcept
{
    const int m = n / 2;
    if (m_padded && n > 0)
    {
        m_delay.process(in, out, n);
        in = out;
    }
    for (int i = 0; i < m; ++i)
        out[i] = in[2 * i];
    return m;
}

void CDSPDecimator::reset() noexcept
{
    if (m_padded)
        m_delay.reset();
}

} // namespace zun
