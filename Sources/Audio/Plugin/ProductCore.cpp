// The product bundle's plug-in core: the instance core itself.
#include "Audio/Plugin/CAudioWrapper.h"

namespace zun
{

CAudioPluginCore* createAudioPluginCore()
{
    return new CAudioWrapper;
}

} // namespace zun
