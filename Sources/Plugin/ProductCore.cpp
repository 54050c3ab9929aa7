// The product bundle's plug-in core: the instance core itself.
#include "Plugin/CAudioWrapper.h"

namespace zun
{

// Measured when the bundle was built (Tools/PoolReserveMaker).
extern const CZunMemUsage g_productWorstCaseBuild;

CAudioPluginCore* createAudioPluginCore()
{
    // The first instance then makes no scratch instance to measure it.
    CAudioWrapper::setKnownWorstCaseBuild(&g_productWorstCaseBuild);
    return new CAudioWrapper;
}

} // namespace zun
