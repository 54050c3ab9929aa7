// "ui:update-timer": a "tick" source for objects that poll or animate. Timers of
// the same interval (whole milliseconds) share one group and so one main-loop
// timer; the group is kept by the window shared data at "ui.window-shared-data".
// Main thread only.
#pragma once

#include "Core/Objects/CObject.h"

#include <cstdint>

namespace zun
{

class CUpdateTimerGroup;

class CUpdateTimer : public CObject
{
public:
    static void initHandlerTable(CClassDesc& desc);

    // Reads "order-asc" (0 when absent); it is read only here.
    [[nodiscard]] CError* init() override;
    // Leaves the timer's group.
    void uninit() override;

    // \name Attribute setters
    // Ticks per second, held to 0.001..1000 (a value that is no number counts as 0).
    [[nodiscard]] virtual CError* attrFps(CAttrValue& value);
    // Seconds; rounded to whole milliseconds, at least 1, at most the largest i32.
    [[nodiscard]] virtual CError* attrInterval(CAttrValue& value);
    // For owners that know the timer by name only: a number of seconds of 0 or
    // more rests the timer with that poll (rest), a negative one wakes it.
    [[nodiscard]] virtual CError* attrRest(CAttrValue& value);

    // Moves the timer to the group of ms (at least 1); an unchanged interval keeps
    // the timer where it is in its group.
    [[nodiscard]] CError* setInterval(int32_t ms);
    // Sends "tick" to the listeners, at once.
    [[nodiscard]] CError* sendTick();

    // Milliseconds, or -1 while the timer is in no group.
    int32_t interval() const noexcept { return m_interval; }
    // The exact seconds between ticks that "fps" asked for; 0 when the timer
    // was set by "interval" (its whole milliseconds are then exact).
    double period() const noexcept { return m_period; }
    int32_t order() const noexcept { return m_order; }

    // \name Rest
    // An owner whose ticks have nothing to do rests its timer, so that an idle
    // editor does not wake its loop: with pollSeconds 0 the timer takes no
    // ticks until woken; with more, it takes at least one tick that often (to
    // look for news that nothing would wake it for). A group all of whose
    // members rest slows its main-loop timer to the shortest poll, or stops it.
    void rest(double pollSeconds = 0.0);
    // Back to the group's rate; a resting group ticks at once (and its grid
    // starts anew from there), so that what woke the timer shows in the next
    // frame. Cheap on a timer that is awake.
    void wake()
    {
        m_woken = true;
        if (m_resting)
            wakeFromRest();
    }
    bool isResting() const noexcept { return m_resting; }
    // "rests-when-idle": after each tick in which no listener woke it (wake, or
    // "rest" set negative), the timer rests; listeners with work still to do
    // wake it in their tick, and wake it when new work starts. For timers
    // whose every listener does so.
    bool restsWhenIdle() const noexcept { return m_restsWhenIdle; }
    // The group's delivery: before the tick, and whether a listener woke it in it.
    void clearWoken() noexcept { m_woken = false; }
    bool wasWoken() const noexcept { return m_woken; }
    // The poll of a resting timer in seconds (0: none).
    double restPoll() const noexcept { return m_restPoll; }
    // Whether a tick goes to this timer now: awake, or resting with a poll.
    bool takesTicks() const noexcept { return !m_resting || m_restPoll > 0.0; }

    // Milliseconds for a rate or a number of seconds, as the setters compute them
    // (before the lower bound of 1 ms).
    static int32_t msFromFps(double fps) noexcept;
    static int32_t msFromSeconds(double seconds) noexcept;

private:
    void wakeFromRest();
    CUpdateTimerGroup* group();

    int32_t m_interval = -1;
    double m_period = 0.0;
    int32_t m_order = 0;
    bool m_resting = false;
    double m_restPoll = 0.0;
    bool m_restsWhenIdle = false;
    bool m_woken = false;
};

} // namespace zun
