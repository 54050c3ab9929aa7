// "ui:update-timer-group": the update timers of one interval. It owns the
// main-loop timer ".system-timer" (made from the template named by "timer-tag",
// with "interval" in seconds) and, at each of its ticks, ticks its members in
// ascending "order-asc", equal orders in the order they joined. The window shared
// data makes and releases the groups. Main thread only.
//
// A rate of whole milliseconds is kept by the main-loop timer as it is. A rate
// that is not (60 per second is 16.67 ms) is paced on the editor's monotonic
// clock instead: the ticks keep to a grid of the exact period from the first
// one, a tick that comes a little early counts for its point, one that comes
// late skips the points it missed, and after each tick the main-loop timer is
// installed anew for the whole milliseconds left until the next point. So the
// rate is kept on average and never drifts, though the loop counts whole ms.
// Pacing only sets when the loop calls; it never holds a call back: what a
// tick would draw or apply is not kept waiting for a point of the grid.
//
// Members may rest (CUpdateTimer::rest): a resting member takes no ticks, or
// only its poll's. While every member rests, the main-loop timer runs at the
// shortest poll, or is removed when no member polls; a member that wakes
// brings the group back to its rate with a tick at once.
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
    // A member rested or woke: outside a delivery the main-loop timer follows
    // at once (a wake ticks the group within a millisecond); inside one, when
    // the delivery ends.
    void membersChanged();
    // A member woke: one whose turn in the running delivery passed while it
    // rested is ticked at the end of that delivery, so that what woke it (a
    // message collected, a frame handed over) shows in this frame.
    void memberWoke(CUpdateTimer* timer);

    // How the main-loop timer runs: at the group's rate, at the shortest poll
    // of resting members, or not at all.
    enum class Rate
    {
        kFull,
        kPoll,
        kStopped,
    };
    Rate rate() const noexcept { return m_rate; }

    int timerCount() const noexcept { return m_members.count(); }
    bool isMember(const CUpdateTimer* timer) const noexcept;
    CUpdateTimer* timer(int i) const noexcept { return m_members[i]; }
    // Whether a tick is being delivered (possibly a nested one).
    bool isTicking() const noexcept { return m_running != nullptr; }
    // An empty group that is still delivering a tick cannot go now: it is
    // released through its parent's bridge after the outermost delivery ends.
    void releaseAfterTick() noexcept { m_releasePending = true; }
    CObject* systemTimer() { return m_systemTimer.get(); }
    // The paced period in seconds (the shortest of the members' exact periods
    // that are not whole milliseconds), or 0 when the group is not paced.
    double pacedPeriod() const noexcept;
    // A tick up to this many seconds before its point of the grid counts for it:
    // the loop rounds the wait down to whole milliseconds.
    static constexpr double kEarlyTolerance = 0.0015;

private:
    // One delivery's timers still to tick; a delivery nested in a tick handler
    // (a modal pump) stacks its own.
    struct Delivery
    {
        CArray<CUpdateTimer*> left;
        CArray<CUpdateTimer*> skipped; // resting when their turn came
        Delivery* outer = nullptr;
    };

    // The editor's monotonic clock.
    double clockSeconds() const;
    // Moves the next point of the grid past a tick at now that counts for it.
    void advanceGrid(double period, double now);
    // Installs the main-loop timer anew for the whole milliseconds (at least 1)
    // of seconds, rounded down.
    void install(double seconds);
    // The rate the members ask for; poll gets the shortest poll.
    Rate wantedRate(double& poll) const noexcept;
    // Brings the main-loop timer in line with the members after a delivery
    // (afterTick) or at a change between deliveries.
    void settleRate(bool afterTick);

    CTarget<CObject*> m_systemTimer;
    double m_nextDue = 0.0; // seconds on the editor's clock
    bool m_paced = false;
    CArray<CUpdateTimer*> m_members; // sorted by order, descending; not owned
    Delivery* m_running = nullptr;
    bool m_releasePending = false;
    Rate m_rate = Rate::kFull;
    // A wake's one tick at once is installed: the next delivery reinstalls the rate.
    bool m_wakeShot = false;
};

} // namespace zun
