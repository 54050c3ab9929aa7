/*
 * Keeps a minimum and maximum up to date from attributes or child parameters and tells listeners
 * when they move. Child parameters are sorted by name as they attach; activation, deactivation and
 * value changes then all lead to updateRange(), which works out the range afresh and sends
 * "min-max-update" only on a real difference. Attribute writes skip that method and send the same
 * event through their hooks.
 */
#include "UI/Params/CMinMax.h"

#include "Core/Objects/CAttrFields.h"
#include "Core/Tools/Numbers.h"
#include "UI/Params/CParamBridge.h"
#include "UI/Params/CUIParam.h"

#include <cmath>

namespace zun
{

void CMinMax::initHandlerTable(CClassDesc& desc)
{
    CObject::initHandlerTable(desc);
    constexpr auto kUpdate = [](CMinMax& m)
    {
        return m.sendEvent(CString("min-max-update"), false);
    };
    constexpr auto kWhen = CAttrHookWhen::kBeyondRounding;
    addFieldAttrHook<&CMinMax::m_min, kUpdate, kWhen, &attrFiniteOrZero>(desc, "min");
    addFieldAttrHook<&CMinMax::m_max, kUpdate, kWhen, &attrFiniteOrZero>(desc, "max");
    addFieldAttrHook<&CMinMax::m_scalePower, kUpdate, kWhen, &attrFiniteOrZero>(desc, "scale-power");
}

CError* CMinMax::init()
{
    if (CError* e = CObject::init())
        return passError(e, getFullName());
    // Read once here, and nothing else writes m_log, so "is-log" has to be set before init().
    m_log = getAttrBool("is-log");
    return nullptr;
}

CError* CMinMax::initChilds()
{
    if (CError* e = CObject::initChilds())
        return passError(e, getFullName());
    // Sent after the base class has initialised the children, not from init(), where they may not
    // be ready.
    return passError(sendEvent(CString("min-max-ready"), false), getFullName());
}

bool CMinMax::differs(double stored, double value) noexcept
{
    return zun::differs(stored, value);
}

void CMinMax::attachUIParam(CUIParam* param)
{
    const CString name = param->getName();
    if (name == "ui-param-min")
        m_minParam = param;
    else if (name == "ui-param-max")
        m_maxParam = param;
    else if (name == "ui-param-param-min-max")
        m_combinedParam = param;
}

void CMinMax::setActive(CUIParam* param, bool active)
{
    if (param == m_minParam)
        m_minActive = active;
    else if (param == m_maxParam)
        m_maxActive = active;
    else if (param == m_combinedParam)
        m_combinedActive = active;
    else
        return;
    // The activation callbacks return nothing, so an error has to be reported and freed here.
    if (CError* e = updateRange())
    {
        reportAndDeleteErrors(e);
    }
}

void CMinMax::onUIParamActivate(CUIParam* param)
{
    setActive(param, true);
}

void CMinMax::onUIParamDeactivate(CUIParam* param)
{
    setActive(param, false);
}

CError* CMinMax::onUIParamChange(CUIParam*, int32_t, int32_t)
{
    return passError(updateRange());
}

CError* CMinMax::updateRange()
{
    // A parameter whose activity changed reports it here first (and runs this
    // again), so the flags below are current and a stale value never wins.
    for (CUIParam* p : {m_combinedParam, m_minParam, m_maxParam})
        if (p)
            p->isActive();
    double newMin = 0.0;
    double newMax = 0.0;
    if (m_combinedParam)
    {
        // A combined parameter takes precedence over a min and max pair. While it is inactive the
        // range falls to 0..0 instead of keeping old limits.
        if (m_combinedActive)
        {
            CParamBridge* bridge = m_combinedParam->bridge();
            newMin = bridge ? bridge->normToDisplay(0, 0.0) : 0.0;
            newMax = bridge ? bridge->normToDisplay(0, 1.0) : 0.0;
        }
    }
    else if (!m_minParam || !m_maxParam)
    {
        // Without both halves of the pair, the range set through the attributes is left alone.
        return nullptr;
    }
    else if (m_minActive && m_maxActive)
    {
        newMin = m_minParam->normToDisplay(0, m_minParam->getNormValue(0, -1).v[0]);
        newMax = m_maxParam->normToDisplay(0, m_maxParam->getNormValue(0, -1).v[0]);
    }
    // Also keeps nested runs quiet: if isActive() above has already led to the same range being
    // stored, this outer run sends no second event.
    if (!differs(m_min, newMin) && !differs(m_max, newMax))
        return nullptr;
    m_min = newMin;
    m_max = newMax;
    return passError(sendEvent(CString("min-max-update"), false), getFullName());
}

} // namespace zun
