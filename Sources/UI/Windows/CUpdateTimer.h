// "ui:update-timer": a "tick" source for objects that poll or animate. Timers of
// the same interval (whole milliseconds) share one group and so one main-loop
// timer; the group is kept by the window shared data at "ui.window-shared-data".
// Main thread only.
#pragma once

#include "Core/Objects/CObject.h"

#include <cstdint>

namespace zun
{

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

    // Milliseconds for a rate or a number of seconds, as the setters compute them
    // (before the lower bound of 1 ms).
    static int32_t msFromFps(double fps) noexcept;
    static int32_t msFromSeconds(double seconds) noexcept;

private:
    int32_t m_interval = -1;
    double m_period = 0.0;
    int32_t m_order = 0;
};

} // namespace zun
