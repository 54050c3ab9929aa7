/*
 * Multiplies or divides the main input by a second signal, optionally with a gain on top. The
 * definition picks the operation once, as a pair of kernels with and without gain, so the sample
 * loops carry no mode test. Updates find the second signal and work out the gain; processing then
 * chooses between passing the input, the plain kernel, the scaled kernel and the gain alone.
 */
#include "Audio/Processes/CModMultModule.h"

#include "Core/Objects/CObject.h"

namespace zun
{
namespace
{

void product(const double* a, const double* b, double* out, uint32_t n)
{
    for (uint32_t i = 0; i < n; ++i)
        out[i] = a[i] * b[i];
}

void complementProduct(const double* a, const double* b, double* out, uint32_t n)
{
    for (uint32_t i = 0; i < n; ++i)
        out[i] = a[i] * (1 - b[i]);
}

void quotient(const double* a, const double* b, double* out, uint32_t n)
{
    for (uint32_t i = 0; i < n; ++i)
        out[i] = a[i] / b[i];
}

void scaledProduct(const double* a, const double* b, double k, double* out, uint32_t n)
{
    for (uint32_t i = 0; i < n; ++i)
        out[i] = a[i] * k * b[i];
}

void scaledComplementProduct(const double* a, const double* b, double k, double* out, uint32_t n)
{
    for (uint32_t i = 0; i < n; ++i)
        out[i] = a[i] * k * (1 - b[i]);
}

void scaledQuotient(const double* a, const double* b, double k, double* out, uint32_t n)
{
    for (uint32_t i = 0; i < n; ++i)
        out[i] = a[i] * k / b[i];
}

} // namespace

void CModMultModule::init()
{
    CObject* def = owner ? owner->definitionObject() : nullptr;
    // If both flags are set, the inverted form wins over division.
    if (def && def->getAttrBool("is-inverted"))
    {
        m_kernel = &complementProduct;
        m_scaledKernel = &scaledComplementProduct;
    }
    else if (def && def->getAttrBool("is-division"))
    {
        m_kernel = &quotient;
        m_scaledKernel = &scaledQuotient;
    }
    else
    {
        m_kernel = &product;
        m_scaledKernel = &scaledProduct;
    }
    m_offset = def ? def->getAttrDouble("gain-offset") : 0.0;
}

void CModMultModule::registerParams()
{
    bindParam(0, m_gain);
}

void CModMultModule::update()
{
    // The matching channel is looked up again only on a reinit; a gain change keeps the earlier
    // one.
    if (reinit)
        m_second = owner && inputCount > 0 ? owner->mapPortChannel(inputs[0], 1) : nullptr;
    m_scaled = m_gain.storage != nullptr;
    // With an offset of -1, a gain of 1 gives a scale of 0 and a gain of 1.5 gives 0.5.
    m_scale = m_scaled ? paramValue(m_gain, 1.0) + m_offset : 1.0;
}

void CModMultModule::process()
{
    const bool withSecond = m_second && m_second->buffer && m_kernel;
    if (!m_scaled)
    {
        if (!withSecond)
        {
            passInput(0, inputs[0]);
            return;
        }
        double* out = newOutput(0);
        m_kernel(inputs[0]->buffer, m_second->buffer, out, blockLength);
        return;
    }
    const double* a = inputs[0]->buffer;
    // An input without a buffer has no samples to scale, so it is passed on as it is.
    if (!a)
    {
        passInput(0, inputs[0]);
        return;
    }
    double* out = newOutput(0);
    if (withSecond)
        m_scaledKernel(a, m_second->buffer, m_scale, out, blockLength);
    else
        for (uint32_t i = 0; i < blockLength; ++i)
            out[i] = a[i] * m_scale;
}

} // namespace zun
