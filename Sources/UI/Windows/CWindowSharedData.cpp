#include "UI/Windows/CWindowSharedData.h"

#include "UI/Windows/CPlatformServices.h"
#include "UI/Windows/CUpdateTimer.h"
#include "UI/Windows/CUpdateTimerGroup.h"

namespace zun
{

void CWindowSharedData::initHandlerTable(CClassDesc& desc)
{
    CObject::initHandlerTable(desc);
}

CError* CWindowSharedData::initChilds()
{
    if (CError* e = CObject::initChilds())
        return passError(e, getFullName());
    m_closer.init(this, CString(".window-closer"), CString(), this, CString());
    m_closer.isRequired = true;
    m_opener.init(this, CString(".window-opener"), CString(), this, CString());
    m_opener.isRequired = true;
    updateTime();
    return nullptr;
}

void CWindowSharedData::updateTime()
{
    m_uiTime = double(CPlatformServices::uiClockNanos(this)) * 1e-9;
}

// ---------------------------------------------------------------------------
// Update timers

CError* CWindowSharedData::addUpdateTimer(CUpdateTimer* timer)
{
    const int32_t ms = timer->interval();
    CUpdateTimerGroup* group = timerGroup(ms);
    if (!group)
    {
        CAttrMap scheme;
        scheme["interval"].setInt(ms);
        CError* e =
            createChild(group, CString("ui:update-timer-group"), CString("group-timer"), true, &scheme);
        if (group)
            group->setScheme(nullptr);
        if (e)
        {
            // A group that failed to start would never tick: it goes, and the timer
            // keeps its interval without a group.
            if (group)
                group->release();
            return passError(e, getFullName());
        }
        m_timerGroups[ms] = group;
    }
    group->addTimer(timer);
    return nullptr;
}

void CWindowSharedData::removeUpdateTimer(CUpdateTimer* timer)
{
    auto* node = m_timerGroups.find(timer->interval());
    if (!node)
        return;
    CUpdateTimerGroup* group = node->value;
    group->removeTimer(timer);
    if (group->timerCount() > 0)
        return;
    m_timerGroups.eraseNode(node);
    if (group->isTicking())
        group->releaseAfterTick();
    else
        group->release();
}

CUpdateTimerGroup* CWindowSharedData::timerGroup(int32_t ms) const
{
    auto* node = m_timerGroups.find(ms);
    return node ? node->value : nullptr;
}

} // namespace zun
