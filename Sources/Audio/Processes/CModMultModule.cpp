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

} // namespace

void CModMultModule::init()
{
    CObject* def = owner ? owner->definitionObject() : nullptr;
    if (def && def->getAttrBool("is-inverted"))
        m_kernel = &complementProduct;
    else if (def && def->getAttrBool("is-division"))
        m_kernel = &quotient;
    else
        m_kernel = &product;
}

void CModMultModule::update()
{
    if (reinit)
        m_second = owner && inputCount > 0 ? owner->mapPortChannel(inputs[0], 1) : nullptr;
}

void CModMultModule::process()
{
    if (!m_second || !m_second->buffer || !m_kernel)
    {
        passInput(0, inputs[0]);
        return;
    }
    double* out = newOutput(0);
    m_kernel(inputs[0]->buffer, m_second->buffer, out, blockLength);
}

} // namespace zun
