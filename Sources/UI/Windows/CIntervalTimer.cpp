/*
 * Derives a periodic "tick" from a window's rendering instead of a timer of its own. initChilds
 * finds the window through the views above and subscribes to it; onUpdateTimer then measures the
 * time since the last tick at each render.
 */
#include "UI/Windows/CIntervalTimer.h"

#include "Core/Objects/CAttrFields.h"
#include "UI/Windows/CWindowRenderer.h"
#include "UI/Views/CSharedDataView.h"
#include "UI/Windows/CPlatformServices.h"

#include <cmath>

namespace zun
{

void CIntervalTimer::initHandlerTable(CClassDesc& desc)
{
    CObject::initHandlerTable(desc);
    addFieldAttr<&CIntervalTimer::m_interval, &attrNumberOrZero>(desc, "interval");
    desc.addEvent<CIntervalTimer, &CIntervalTimer::onUpdateTimer>("update-timer");
}

CError* CIntervalTimer::initChilds()
{
    if (CError* e = CObject::initChilds())
        return passError(e, getFullName());
    // The tree (and so the editor's clock) is known from here on.
    m_lastTick = CPlatformServices::uiClockNanos(this);
    CSharedDataView* view = nullptr;
    for (CObject* o = parent(); o && !view; o = o->parent())
        view = dynamic_cast<CSharedDataView*>(o);
    if (!view)
        return nullptr;
    if (CObject* window = view->sharedWindow())
    {
        // The window's "render" arrives here under the name "update-timer", which initHandlerTable
        // ties to onUpdateTimer.
        listenObject(window->getFullName(), CString("render"), CString("update-timer"));
        // A resting window renders again, for this timer's first interval at least.
        if (auto* renderer = dynamic_cast<CWindowRenderer*>(window))
            renderer->wakeRender();
    }
    else
        logLineWithContext("No parent CView for the interval timer!", getFullName());
    return nullptr;
}

CError* CIntervalTimer::onUpdateTimer()
{
    const uint64_t now = CPlatformServices::uiClockNanos(this);
    if (double(now - m_lastTick) * 1e-9 < m_interval)
        return nullptr;
    // The next interval counts from now, not from when this tick was due, so missed ticks are not
    // made up. With an interval of 0.1 s and a render every 0.04 s, ticks come every 0.12 s.
    m_lastTick = now;
    return passError(sendEvent(CString("tick"), false), getFullName());
}

} // namespace zun
