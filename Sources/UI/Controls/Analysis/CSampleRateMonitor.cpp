/*
 * Derives two rates from the interface client and the quality parameters and publishes them in one
 * step. The client's event and the attaching, activation, deactivation and value changes of
 * parameters lead to onSampleRateChange, which reads the inputs anew, compares the result with the
 * published fields and sends the event only on a difference. Until init has run, these calls
 * publish nothing.
 */
#include "UI/Controls/Analysis/CSampleRateMonitor.h"

#include "Core/Objects/CClassDesc.h"
#include "Core/Text/CError.h"
#include "Messages/CAudioInterfaceClient.h"
#include "UI/Params/CUIParam.h"
#include "UI/Views/ViewRounding.h"

#include <cmath>

namespace zun
{

namespace
{

// The tolerance grows with the operands, so only rounding noise counts as equal; two zeros match
// because the comparison includes equality.
bool sameRate(double a, double b) noexcept
{
    return std::fabs(a - b) <= (std::fabs(a) + std::fabs(b)) * 2.2204461e-16;
}

} // namespace

CSampleRateMonitor::~CSampleRateMonitor()
{
    m_interfaceClient.release();
}

void CSampleRateMonitor::initHandlerTable(CClassDesc& desc)
{
    CObject::initHandlerTable(desc);
    desc.addEvent<CSampleRateMonitor, &CSampleRateMonitor::onSampleRateChange>("sample-rate-change");
}

CError* CSampleRateMonitor::init()
{
    if (CError* e = CObject::init())
        return passError(e, getFullName());
    sampleRate = -1.0;
    filterSampleRate = -1.0;
    // Set before the closing onSampleRateChange call, which would otherwise return without
    // publishing.
    m_initDone = true;
    m_interfaceClient.init(this, CString(), CString("sample-rate-change"), nullptr,
                           CString("interface-client"));
    m_interfaceClient.isRequired = true;
    m_interfaceClient.listen(CString("update-sample-rate"), CString("sample-rate-change"));
    return passError(onSampleRateChange(), getFullName());
}

CError* CSampleRateMonitor::onSampleRateChange()
{
    // Parameters may attach before init: nothing is published until init has run.
    if (!m_initDone)
        return nullptr;
    CAudioInterfaceClient* client = m_interfaceClient.get();
    if (!client)
        return nullptr;
    const double rate = client->sampleRate();
    double f = rate;
    if (m_quality && m_hostQuality && m_quality->isActive() && m_hostQuality->isActive())
    {
        const double q = roundHalfAway(m_quality->getValue(0, -1).v[0]);
        const double h = roundHalfAway(m_hostQuality->getValue(0, -1).v[0]);
        // With q 0 or a negative h the magnitude of h counts, otherwise q less one: q 3 and h 0
        // give s 2, so 48000 becomes 192000; q 3 and h -1 give s 1 and 96000.
        const double s = (q != 0.0 && h >= 0.0) ? q - 1.0 : std::fabs(h);
        if (s >= 1.0)
            f = rate * std::exp2(s);
    }
    if (sameRate(rate, sampleRate) && sameRate(f, filterSampleRate))
        return nullptr;
    // Stored before the event goes out, so listeners read the new rates.
    sampleRate = rate;
    filterSampleRate = f;
    reportAndDeleteErrors(sendEvent(CString("update"), false));
    return nullptr;
}

void CSampleRateMonitor::recomputeLogged()
{
    reportAndDeleteErrors(onSampleRateChange());
}

void CSampleRateMonitor::attachUIParam(CUIParam* param)
{
    const CString name = param->getName();
    if (name == "quality-param")
        m_quality = param;
    else if (name == "host-quality-param")
        m_hostQuality = param;
    recomputeLogged();
}

void CSampleRateMonitor::onUIParamActivate(CUIParam*)
{
    recomputeLogged();
}

void CSampleRateMonitor::onUIParamDeactivate(CUIParam*)
{
    recomputeLogged();
}

CError* CSampleRateMonitor::onUIParamChange(CUIParam*, int32_t, int32_t)
{
    return passError(onSampleRateChange(), getFullName());
}

} // namespace zun
