// What a level meter hands its mouse events to: the knob that sets the
// meter's threshold. The knob sits above the meters in the library order, so
// the meter recognises it by this base alone.
#pragma once

namespace zun
{

class CLevelMeterDragTarget
{
public:
    virtual ~CLevelMeterDragTarget() = default;
};

} // namespace zun
