/*
 * Builds the plug-in factory from the attributes of the shared "project" element on the first
 * request and keeps it in one global pointer. Calls to get and moduleExit lock the same mutex, so
 * the pointer is tested, filled and cleared by one thread at a time. Every successful get adds a
 * reference that the caller must release.
 */
#include "Plugin/VST/CAudioWrapperVST3Factory.h"

#include "Plugin/VST/CAudioWrapperVST3.h"
#include "Plugin/VST/CPluginFactory.h"
#include "Core/App/CSystem.h"
#include "Core/Objects/CObject.h"

#include "pluginterfaces/vst/ivstaudioprocessor.h"
#include "pluginterfaces/vst/vsttypes.h"

#include <mutex>

using namespace Steinberg;

namespace
{

std::mutex g_factoryMutex;
CPluginFactory* g_factory = nullptr; // the module's reference

// The result points into holder, so it is valid only while holder lives and is not assigned again;
// each attribute therefore needs a holder of its own.
const char* attr(zun::CObject* project, const char* name, zun::CString& holder)
{
    holder = project->getAttrString(name).toNarrow();
    return holder.c_str();
}

CPluginFactory* buildFactory()
{
    zun::CObject* project = zun::g_sharedObject ? zun::g_sharedObject->findObject("project") : nullptr;
    if (!project)
        return nullptr;
    uint8_t cid[16];
    if (!zun::CSystem::parseGUID(project->getAttrString("plugin-uuid"), cid))
        return nullptr;

    zun::CString vendor, url, email, name, categories, version;
    const PFactoryInfo factoryInfo(attr(project, "app-vendor", vendor), attr(project, "app-vendor-url", url),
                                   attr(project, "app-vendor-email", email), PFactoryInfo::kUnicode);
    TUID tuid;
    for (int i = 0; i < 16; ++i)
        tuid[i] = char(cid[i]);
    const PClassInfo2 classInfo(tuid, PClassInfo::kManyInstances, kVstAudioEffectClass,
                                attr(project, "app-name", name), 0,
                                attr(project, "plugin-category-vst3", categories), "",
                                attr(project, "app-version", version), kVstVersionString);
    auto* factory = new CPluginFactory(factoryInfo);
    factory->registerClass(classInfo, &CAudioWrapperVST3::createInstance);
    return factory;
}

} // namespace

IPluginFactory* CAudioWrapperVST3Factory::get()
{
    std::lock_guard<std::mutex> guard(g_factoryMutex);
    // A failed build leaves the pointer null, so the next call tries again.
    if (!g_factory)
        g_factory = buildFactory();
    if (!g_factory)
        return nullptr;
    g_factory->addRef();
    return g_factory;
}

bool CAudioWrapperVST3Factory::moduleEntry()
{
    return true;
}

bool CAudioWrapperVST3Factory::moduleExit()
{
    std::lock_guard<std::mutex> guard(g_factoryMutex);
    if (g_factory)
        g_factory->release();
    // References a host still holds keep the old object alive; this pointer no longer leads to it.
    g_factory = nullptr;
    return true;
}
