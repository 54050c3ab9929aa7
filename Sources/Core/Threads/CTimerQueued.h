// The object-tree timer ("core:timer"): while it lives it sends "tick" at a fixed
// rate from a repeating timer of its editor's run loop (the platform context at its
// root), else of the main run loop. Every tick is posted through
// the listeners' event bridges, so no listener runs inside the timer's expiry.
// "fps" (Hz, held to 0.001..1000) or "interval" (seconds, at least 0.001) sets
// the rate; an unchanged interval keeps the timer as it is.
// Main thread only; nothing is locked.
#pragma once

#include "Core/Objects/CObject.h"

#include <cstdint>

namespace zun
{

namespace platform
{
class CRunLoop;
}

class CTimerQueued : public CObject
{
public:
    CTimerQueued() noexcept = default;
    // Removes a timer still installed: normally uninit has done so already.
    ~CTimerQueued() override;

    static void initHandlerTable(CClassDesc& desc);
    static CObject* create();

    // Removes the installed timer, then the base's uninit.
    void uninit() override;

    // Installs the timer anew for the current interval (none for an interval of
    // 0) on the editor's or the main run loop; the first tick comes one interval later.
    [[nodiscard]] CError* initTimer();
    void stopTimer();

    // Seconds between ticks; 0 until "fps" or "interval" is set.
    double interval() const noexcept { return m_interval; }
    bool isInstalled() const noexcept { return m_installed; }

private:
    using TimerProc = void (*)(uint64_t timerId, void* user);

    static void onTimer(uint64_t timerId, void* user);
    CError* setInterval(double interval);

    double m_interval = 0.0;
    bool m_installed = false;
    TimerProc m_procedure = nullptr;
    platform::CRunLoop* m_loop = nullptr; // the loop the timer was installed on
    uint64_t m_timer = 0;
};

} // namespace zun
