// The product bundle's plug-in core. The core (zun::CAudioWrapper) implements
// CAudioPluginCore and returns a new instance here; until it exists the product
// makes no instances.
#include "Audio/VST/CAudioPluginCore.h"

zun::CAudioPluginCore* zun::createAudioPluginCore()
{
    return nullptr;
}
