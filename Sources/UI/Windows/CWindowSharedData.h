// "ui:window-shared-data" (at "ui.window-shared-data"): what all windows of one
// editor share. Objects are named by full name and looked up again at each use,
// so a name whose object has gone finds nothing. Main thread only; re-entry is
// handled by flags, not locks.
#pragma once

#include "Core/Containers/CTreeMap.h"
#include "Core/Objects/CObject.h"
#include "Core/Objects/CTarget.h"

#include <cstdint>

namespace zun
{

class CUpdateTimer;
class CUpdateTimerGroup;

class CWindowSharedData : public CObject
{
public:
    static void initHandlerTable(CClassDesc& desc);

    // Binds ".window-closer" and ".window-opener" (required) and starts the UI time.
    [[nodiscard]] CError* initChilds() override;

    // \name UI time: seconds since the library was loaded, on the editor's clock
    // The renderers call it at every paint and render tick.
    void updateTime();
    double uiTime() const noexcept { return m_uiTime; }

    // \name Update-timer groups, one per interval in milliseconds
    // Joins the group of the timer's interval, made from the template
    // "ui:update-timer-group" as the child "group-timer" when missing.
    [[nodiscard]] CError* addUpdateTimer(CUpdateTimer* timer);
    // Leaves the group; an emptied group is released (after its tick, when the
    // last timer left from inside one) and a new timer of that interval gets a new group.
    void removeUpdateTimer(CUpdateTimer* timer);
    // The group of an interval, or null.
    CUpdateTimerGroup* timerGroup(int32_t ms) const;
    int timerGroupCount() const noexcept { return m_timerGroups.count(); }

private:
    CTreeMap<int32_t, CUpdateTimerGroup*> m_timerGroups; // children; not owned by the map
    double m_uiTime = 0.0;
    CTarget<CObject*> m_closer;
    CTarget<CObject*> m_opener;
};

} // namespace zun
