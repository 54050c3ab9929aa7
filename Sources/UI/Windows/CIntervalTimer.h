// "ui:interval-timer": a cheap periodic timer for objects inside a window. It
// rides on its window renderer's "render" and sends "tick" at most once per
// "interval" seconds, so it ticks only while the window renders. The times are the
// editor's clock since load. Main thread only.
#pragma once

#include "Core/Objects/CObject.h"

#include <cstdint>

namespace zun
{

class CIntervalTimer : public CObject
{
public:
    static void initHandlerTable(CClassDesc& desc);

    // Starts the interval at this moment and listens to the "render" of the window
    // of the nearest view above; outside any view it stays silent.
    [[nodiscard]] CError* initChilds() override;

    // At each "render": a "tick" when interval seconds have passed since the last one.
    [[nodiscard]] virtual CError* onUpdateTimer();

    double interval() const noexcept { return m_interval; }

private:
    // "interval", seconds; a value that is no number counts as 0 (a tick at
    // every render).
    double m_interval = 0.0;
    uint64_t m_lastTick = 0;
};

} // namespace zun
