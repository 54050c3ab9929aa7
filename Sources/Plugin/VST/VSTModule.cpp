// The bundle's module: the load-time start-up of the framework and the three
// exported entry points a Linux VST3 host calls. Compiled into each bundle
// (not into a library), so that its exports survive the link's hiding of every
// library symbol.
#include "Audio/KORVA/CFFTObject.h"
#include "Audio/Params/CAudioPresetBank.h"
#include "Plugin/ProductCreators.h"
#include "Plugin/VST/CAudioWrapperVST3Factory.h"
#include "Core/Files/CResourceReader.h"
#include "Other/Graphics/CBrush.h"
#include "Other/CLayerResampleWork.h"
#include "Startup/CProcessGlobals.h"
#include "UI/Lists/CDynList.h"
#include "UI/Windows/CKeyWindowHolder.h"
#include "UI/Windows/CUIEventBridge.h"

#include "pluginterfaces/base/ipluginbase.h"

namespace zun
{
extern const CResourceTableEntry g_productResources[];
}

namespace
{

// The globals of libraries above start-up, built at their slots.
const zun::CProcessGlobalHook kHooks[] = {
    // Made on first use by whatever draws; freed at unload, or a host that
    // unloads and loads the bundle again loses the brushes each time.
    {zun::kSlotBrushCache, nullptr, &zun::CBrushCache::release},
    {zun::kSlotKeyFocus, &zun::keywindow::buildHolder, &zun::keywindow::releaseHolder},
    {zun::kSlotNotAvailablePrefix, &zun::buildNotAvailablePrefix, &zun::releaseNotAvailablePrefix},
    {zun::kSlotSeparatorItemText, &zun::buildSeparatorItemText, &zun::releaseSeparatorItemText},
    {zun::kSlotEventBridgeRegistry, &zun::buildEventBridgeRegistry, &zun::releaseEventBridgeRegistry},
    {zun::kSlotResampleWorkChain, [] { (void)zun::resampleWorkChain(); }, &zun::releaseResampleWorkChain},
    {zun::kSlotFFTObjects, [] { (void)zun::fftObjectCache(); }, &zun::releaseFFTObjectCache},
    // Read by the first instance; every instance of the module shares them.
    {zun::kSlotSharedBanks, nullptr, &zun::CAudioPresetBank::releaseSharedBanks},
    {0, nullptr, nullptr},
};

zun::CProductSetup makeSetup()
{
    zun::CProductSetup setup;
    setup.buildInfo = zun::productBuildInfo();
    zun::setProductCreatorTables(setup.application);
    setup.application.resources = zun::g_productResources;
    setup.hooks = kHooks;
    return setup;
}

// Before every ordinary static initialiser of the module.
__attribute__((constructor(101))) void loadModule()
{
    static const zun::CProductSetup setup = makeSetup();
    zun::initProcessGlobals(setup);
}

} // namespace

extern "C"
{

    SMTG_EXPORT_SYMBOL Steinberg::IPluginFactory* PLUGIN_API GetPluginFactory()
    {
        return CAudioWrapperVST3Factory::get();
    }

    SMTG_EXPORT_SYMBOL bool ModuleEntry(void*)
    {
        return CAudioWrapperVST3Factory::moduleEntry();
    }

    SMTG_EXPORT_SYMBOL bool ModuleExit()
    {
        return CAudioWrapperVST3Factory::moduleExit();
    }

} // extern "C"
