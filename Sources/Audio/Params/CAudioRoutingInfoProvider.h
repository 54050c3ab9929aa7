// What the master parameter registry asks of the plug-in core once it has
// applied a program or a preset: to fit the routing parameters to the host's
// channel configuration again, as long as they still hold an automatic layout.
#pragma once

namespace zun
{

struct CAudioParamChangeContext;

class CAudioRoutingInfoProvider
{
public:
    virtual ~CAudioRoutingInfoProvider() = default;

    // Main thread (whichever thread applies presets), called with the registry
    // mutex held. The context is the application's own: routing changes go into
    // its undo entry and change list.
    virtual void updateRouting(CAudioParamChangeContext& context) = 0;
};

} // namespace zun
