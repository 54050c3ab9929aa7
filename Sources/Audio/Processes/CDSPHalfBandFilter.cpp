/*
 * Filters blocks of doubles with two kernels picked by the number of sections: one prepares the
 * state block from the coefficients, the other runs each block on it. The state carries the
 * history between process calls. Until setup succeeds, and again after release, the null state
 * turns process into a plain copy.
 */
#include "Audio/Processes/CDSPHalfBandFilter.h"

#include "Audio/Runtime/CAudioBufferPool.h"
#include "Audio/Filters/CAudioFilterHBFGen.h"
#include "Audio/KORVA/CKORVAKernelRecord.h"

#include <cstring>

namespace zun
{

double CDSPHalfBandFilter::delayOf(const CArray<double>& a, const CArray<double>& b) noexcept
{
    double da = 0.0;
    // With one section of 0.5 in each list, da is 2 * 0.5 / 1.5 = 0.667, db is 1.667 because of
    // its extra one-sample delay, and the result is 1.167.
    for (double c : a)
        da += 2.0 * (1.0 - c) / (1.0 + c);
    double db = 1.0;
    for (double c : b)
        db += 2.0 * (1.0 - c) / (1.0 + c);
    return 0.5 * (da + db);
}

void CDSPHalfBandFilter::setup(CAudioBufferPool* pool, const CAudioFilterHBFGen* design) noexcept
{
    release();
    if (!design)
        return;
    const int k = design->a().count();
    // Both lists need the same length k, since b is stored right behind a, from index k, and k - 1
    // picks the kernels.
    if (k < 1 || k > kKORVAHalfBandMaxCoeffs || design->b().count() != k)
        return;
    m_sections = k;
    m_init = &g_korvaFltHBFInit[k - 1];
    m_process = &g_korvaFltHBF[k - 1];
    for (int j = 0; j < k; ++j)
    {
        m_coefficients[j] = design->a()[j];
        m_coefficients[k + j] = design->b()[j];
    }
    m_delay = delayOf(design->a(), design->b());
    m_state = CAudioBufferPool::acquire(pool, int32_t(80 * (k + 1)));
    reset();
}

void CDSPHalfBandFilter::release() noexcept
{
    if (m_state)
        CAudioBufferPool::release(m_state);
    m_state = nullptr;
    m_sections = 0;
    m_delay = 0.0;
}

void CDSPHalfBandFilter::reset() noexcept
{
    if (!m_state)
        return;
    CKORVACallFrame frame;
    frame.record = m_init;
    frame.args[0] = static_cast<double*>(m_state);
    frame.args[1] = m_coefficients;
    m_init->kernel(&frame);
}

void CDSPHalfBandFilter::process(const double* in, double* out, int n) noexcept
{
    if (n <= 0)
        return;
    if (!m_state)
    {
        if (out != in)
            std::memmove(out, in, size_t(n) * sizeof(double));
        return;
    }
    CKORVACallFrame frame;
    frame.record = m_process;
    frame.count = uint32_t(n);
    frame.args[0] = out;
    frame.args[1] = static_cast<double*>(m_state);
    frame.args[2] = const_cast<double*>(in);
    m_process->kernel(&frame);
}

} // namespace zun
