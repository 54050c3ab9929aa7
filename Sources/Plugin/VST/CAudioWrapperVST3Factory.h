// The module's factory: built on the first GetPluginFactory from the shared
// "project" element, one audio effect class creating CAudioWrapperVST3. The
// module keeps its own reference until ModuleExit, so a host that releases every
// reference it got can still be handed the same factory again.
#pragma once

namespace Steinberg
{
class IPluginFactory;
}

class CAudioWrapperVST3Factory
{
public:
    // The factory with one reference added for the caller, or null when the
    // shared project has no readable "plugin-uuid" (the host then sees no plug-in).
    static Steinberg::IPluginFactory* get();
    static bool moduleEntry();
    // Gives up the module's reference; a later get builds the factory again.
    static bool moduleExit();
};
