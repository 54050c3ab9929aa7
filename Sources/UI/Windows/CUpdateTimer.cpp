#include "UI/Windows/CUpdateTimer.h"

#include "Core/Objects/CTarget.h"
#include "UI/Windows/CUpdateTimerGroup.h"
#include "UI/Windows/CWindowSharedData.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace zun
{

namespace
{

// Rounds half away from zero into i32; beyond the range it holds at the nearest
// end, and NaN gives 0.
int32_t roundToInt32(double v) noexcept
{
    if (std::isnan(v))
        return 0;
    const double r = std::round(v);
    if (r >= double(std::numeric_limits<int32_t>::max()))
        return std::numeric_limits<int32_t>::max();
    if (r <= double(std::numeric_limits<int32_t>::min()))
        return std::numeric_limits<int32_t>::min();
    return int32_t(r);
}

CWindowSharedData* findSharedData(CObject* owner)
{
    CTarget<CWindowSharedData*> link;
    link.init(owner, CString("ui.window-shared-data"), CString(), nullptr, CString());
    link.isRequired = true;
    return link.get();
}

} // namespace

void CUpdateTimer::initHandlerTable(CClassDesc& desc)
{
    CObject::initHandlerTable(desc);
    desc.addAttr<CUpdateTimer, &CUpdateTimer::attrFps>("fps");
    desc.addAttr<CUpdateTimer, &CUpdateTimer::attrInterval>("interval");
    desc.addAttr<CUpdateTimer, &CUpdateTimer::attrRest>("rest");
}

CError* CUpdateTimer::init()
{
    if (CError* e = CObject::init())
        return passError(e, getFullName());
    m_order = getAttrInt("order-asc");
    m_restsWhenIdle = getAttrBool("rests-when-idle");
    return nullptr;
}

void CUpdateTimer::uninit()
{
    // A timer that never joined a group has nothing to leave (and no reason to
    // look for the shared data while a tree is taken down).
    if (m_interval != -1)
    {
        if (CWindowSharedData* shared = findSharedData(this))
            shared->removeUpdateTimer(this);
    }
    CObject::uninit();
}

int32_t CUpdateTimer::msFromFps(double fps) noexcept
{
    if (std::isnan(fps) || fps < 0.001)
        fps = 0.001;
    else if (fps > 1000.0)
        fps = 1000.0;
    return roundToInt32(1000.0 / fps);
}

int32_t CUpdateTimer::msFromSeconds(double seconds) noexcept
{
    return roundToInt32(seconds * 1000.0);
}

CError* CUpdateTimer::attrFps(CAttrValue& value)
{
    double fps = value.getDouble();
    if (std::isnan(fps) || fps < 0.001)
        fps = 0.001;
    else if (fps > 1000.0)
        fps = 1000.0;
    m_period = 1.0 / fps;
    return passError(setInterval(msFromFps(value.getDouble())), getFullName());
}

CError* CUpdateTimer::attrInterval(CAttrValue& value)
{
    m_period = 0.0;
    return passError(setInterval(msFromSeconds(value.getDouble())), getFullName());
}

CError* CUpdateTimer::attrRest(CAttrValue& value)
{
    const double poll = value.getDouble();
    if (poll >= 0.0)
        rest(poll);
    else
        wake();
    return nullptr;
}

CError* CUpdateTimer::setInterval(int32_t ms)
{
    if (ms < 2)
        ms = 1;
    if (ms == m_interval)
        return nullptr;
    CWindowSharedData* shared = findSharedData(this);
    if (!shared)
    {
        // The required link has logged the missing object; the timer stays silent.
        m_interval = ms;
        return nullptr;
    }
    shared->removeUpdateTimer(this);
    m_interval = ms;
    return passError(shared->addUpdateTimer(this), getFullName());
}

CUpdateTimerGroup* CUpdateTimer::group()
{
    if (m_interval == -1)
        return nullptr;
    CWindowSharedData* shared = findSharedData(this);
    return shared ? shared->timerGroup(m_interval) : nullptr;
}

void CUpdateTimer::rest(double pollSeconds)
{
    const double poll = std::isfinite(pollSeconds) && pollSeconds > 0.0 ? std::max(pollSeconds, 0.001) : 0.0;
    if (m_resting && poll == m_restPoll)
        return;
    m_resting = true;
    m_restPoll = poll;
    // The group settles its rate after a delivery; outside one, at once.
    if (CUpdateTimerGroup* g = group())
        g->membersChanged();
}

void CUpdateTimer::wakeFromRest()
{
    m_resting = false;
    m_restPoll = 0.0;
    if (CUpdateTimerGroup* g = group())
        g->memberWoke(this);
}

CError* CUpdateTimer::sendTick()
{
    // A listener may release this timer (the window opener releases its timer from
    // the timer's own tick), so nothing of this object is read after the delivery.
    CRootObjectInfo* info = rootInfo();
    if (!info)
        return nullptr;
    const CString name = getFullName();
    CAttrMap args;
    CError* e = dispatchEvent(info, name, CString("tick"), args, false);
    return e ? passError(e, name) : nullptr;
}

} // namespace zun
