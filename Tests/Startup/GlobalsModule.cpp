// A small module built from the framework, loaded and unloaded by the start-up
// test as a host loads the plug-in. Its initialiser writes what it builds and
// releases to the file named by ZUN_GLOBALS_TRACE.
#include "Startup/CProcessGlobals.h"
#include "Core/Files/CResourceReader.h"
#include "Core/App/CSystem.h"

#include <cstdio>
#include <cstdlib>

namespace zun
{
extern const CResourceTableEntry g_productResources[];
}

using namespace zun;

namespace
{

FILE* g_trace = nullptr;

void trace(int slot, bool building)
{
    if (g_trace)
    {
        std::fprintf(g_trace, "%c%d\n", building ? '+' : '-', slot);
        std::fflush(g_trace);
    }
}

int g_hookBuilt = 0;

const CProcessGlobalHook kHooks[] = {
    {kSlotBrushCache, [] { ++g_hookBuilt; },
     []
     {
         trace(1000 + kSlotBrushCache, false);
     }},
    {kSlotFileDialogState, [] { ++g_hookBuilt; }, nullptr},
    {0, nullptr, nullptr},
};

CString g_title;

CProductSetup makeSetup()
{
    CProductSetup setup;
    setup.buildInfo =
        "_build-arch-list=x86_64;_build-plat=gcc-linux64;_bundle-id=com.brelmont.test;a=b=c;;lone";
    setup.application.resources = g_productResources;
    setup.hooks = kHooks;
    setup.trace = &trace;
    setup.initFileDialogs = [](const CString& title)
    {
        g_title = title;
    };
    return setup;
}

// Runs before every ordinary static initialiser of the module, as the plug-in's does.
__attribute__((constructor(101))) void loadModule()
{
    static const CProductSetup setup = makeSetup();
    if (const char* path = std::getenv("ZUN_GLOBALS_TRACE"))
        g_trace = std::fopen(path, "w");
    if (const char* log = std::getenv("ZUN_GLOBALS_LOG"))
        setLogFilePath(log);
    initProcessGlobals(setup);
}

} // namespace

extern "C" __attribute__((visibility("default"))) int moduleHooksBuilt()
{
    return g_hookBuilt;
}

extern "C" __attribute__((visibility("default"))) const char* moduleBuildInfo(const char* key)
{
    static CString value;
    const auto* node = buildInfo().find(key);
    if (!node)
        return nullptr;
    value = node->value;
    return value.c_str();
}

extern "C" __attribute__((visibility("default"))) bool moduleHasSharedProject()
{
    return g_sharedObject && g_sharedObject->findChild("project") && g_application;
}

extern "C" __attribute__((visibility("default"))) const char* moduleTitle()
{
    return g_title.c_str();
}
