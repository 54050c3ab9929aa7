// "ui:update-timer-group": the update timers of one interval. It owns the
// main-loop timer ".system-timer" (made from the template named by "timer-tag",
// with "interval" in seconds) and, at each of its ticks, ticks its members in
// ascending "order-asc", equal orders in the order they joined. The window shared
// data makes and releases the groups. Main thread only.
#pragma once

#include "Core/Containers/CArray.h"
#include "Core/Objects/CObject.h"
#include "Core/Objects/CTarget.h"

namespace zun
{

class CUpdateTimer;

class CUpdateTimerGroup : public CObject
{
public:
    static void initHandlerTable(CClassDesc& desc);

    // Makes ".system-timer" from the template "timer-tag" (which must exist) and
    // listens to its "tick".
    [[nodiscard]] CError* init() override;

    // Ticks every member once. A member removed meanwhile (by a tick handler) is
    // not ticked; one that joins meanwhile waits for the next expiry. The first
    // error ends the expiry and is returned.
    [[nodiscard]] virtual CError* onSystemTimerTick();

    // The timer goes before the first member of its order or lower.
    void addTimer(CUpdateTimer* timer);
    void removeTimer(CUpdateTimer* timer);

    int timerCount() const noexcept { return m_members.count(); }
    CUpdateTimer* timer(int i) const noexcept { return m_members[i]; }
    // Whether a tick is being delivered (possibly a nested one).
    bool isTicking() const noexcept { return m_running != nullptr; }
    // An empty group that is still delivering a tick cannot go now: it is
    // released through its parent's bridge after the outermost delivery ends.
    void releaseAfterTick() noexcept { m_releasePending = true; }
    CObject* systemTimer() { return m_systemTimer.get(); }

private:
    // One delivery's timers still to tick; a delivery nested in a tick handler
    // (a modal pump) stacks its own.
    struct Delivery
    {
        CArray<CUpdateTimer*> left;
        Delivery* outer = nullptr;
    };

    CTarget<CObject*> m_systemTimer;
    CArray<CUpdateTimer*> m_members; // sorted by order, descending; not owned
    Delivery* m_running = nullptr;
    bool m_releasePending = false;
};

} // namespace zun
