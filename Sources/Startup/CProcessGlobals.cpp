/*
 * Builds the process-wide globals slot by slot, starts the application on top of them and takes
 * everything down in reverse. initProcessGlobals merges the table of core globals with the
 * product's hooks by slot number and notes their release actions in g_releases;
 * releaseProcessGlobals walks the built slots backwards. The names and the build information sit
 * behind heap pointers and stop being usable once their slot is released.
 */
#include "Startup/CProcessGlobals.h"

#include "Core/App/CAppData.h"
#include "Core/Threads/CRandom.h"
#include "Core/Files/CResourceReader.h"
#include "Core/Objects/CRootObjectInfo.h"
#include "Core/App/CSystem.h"
#include "Core/Threads/CThread.h"
#include "Core/Threads/CTime.h"
#include "Core/Objects/CUpdateNotifier.h"
#include "Core/Threads/CWorkerThread.h"
#include "FFT/FFTCpu.h"

#include <unistd.h>

namespace zun
{

namespace
{

// Held by pointers that are never destroyed implicitly: the exit actions below
// decide when their contents go.
struct CNames
{
    CString authorCredit{"Quorvel by Brelmont"};
    CString maker{"Brelmont"};
    CString category{"Audio Plug-Ins"};
    CString product{"Quorvel"};
    CString productFile{"Quorvel"};
    CString pluginFormat{"VST3"};
};

// Creates the names on first use and returns the pointer itself by reference, so that the exit
// action can delete the object and null the pointer. The static is initialised only once: after
// the release names() would dereference null, so the name accessors must not be called from then
// on.
CNames*& namesHolder()
{
    static auto* n = new CNames;
    return n;
}

CNames& names()
{
    return *namesHolder();
}

// Works like namesHolder: made on first use, nulled by its exit action and not made again, so
// buildInfo() is off limits after that.
CTreeMap<CString, CString>*& buildInfoHolder()
{
    static auto* info = new CTreeMap<CString, CString>;
    return info;
}

// Starts at 1, so a caller that comes before the slot is built does not get 0.
uint32_t g_processorCount = 1;
// Not owned. It is set before the first slot is built, because the build information slot reads
// it, and it is used again at unload for the trace calls.
const CProductSetup* g_setup = nullptr;

void releaseSizeClasses()
{
    for (int i = CZunMemAllocator::kClassCount - 1; i >= 0; --i)
        g_sizeClasses[size_t(i)].freeChunks();
}

// The table gives this object no build action, so it may never have come into being; null then
// means there is nothing to release.
void releaseSharedObject()
{
    if (g_sharedObject)
        g_sharedObject->release();
    g_sharedObject = nullptr;
}

// One row of the table below. The slot number decides when a row is built, not its place in the
// table. Either function may be null: no build for something made later on demand, no release for
// a plain value.
struct CoreGlobal
{
    int slot;
    void (*build)();
    void (*release)();
};

// The framework's own globals in the fixed order; the other slots come from hooks.
const CoreGlobal kCoreGlobals[] = {
    {kSlotStartTime, [] { initStartTime(); }, nullptr},
    {kSlotRandom, [] { (void)processRandom(); }, &releaseProcessRandom},
    {kSlotLogMutex, [] { initLog(); }, &releaseLog},
    {kSlotSizeClasses,
     []
     {
         // Class i is set up for 16 * (i + 1) bytes: class 0 for 16, class 1 for 32, class 3 for
         // 64.
         for (int i = 0; i < CZunMemAllocator::kClassCount; ++i)
             g_sizeClasses[size_t(i)].init(size_t(16) * size_t(i + 1), i);
     },
     &releaseSizeClasses},
    {kSlotProcessorCount,
     []
     {
         // sysconf returns -1 on failure, which the test below turns into 1 processor.
         const long n = sysconf(_SC_NPROCESSORS_ONLN);
         g_processorCount = n > 0 ? uint32_t(n) : 1;
     },
     nullptr},
    {kSlotBuildInfo, [] { parseBuildInfo(buildInfo(), g_setup ? g_setup->buildInfo : nullptr); },
     []
     {
         delete buildInfoHolder();
         buildInfoHolder() = nullptr;
     }},
    {kSlotNames, [] { (void)names(); },
     []
     {
         delete namesHolder();
         namesHolder() = nullptr;
     }},
    {kSlotThreadNames, &initThreadNames, &releaseThreadNames},
    {kSlotIdleThreads, &initIdleThreads, &releaseIdleThreads},
    {kSlotNotifierLinks, &initNotifierRegistry, &releaseNotifierRegistry},
    {kSlotResourceRegistry, [] { (void)resourceRegistry(); }, &releaseResourceRegistry},
    {kSlotAppDataGlobal, [] { createAppDataGlobal(makerName(), categoryName()); }, &destroyAppDataGlobal},
    {kSlotAppDataGroup, [] { createAppDataGroup(makerName(), categoryName()); }, &destroyAppDataGroup},
    {kSlotAppDataLocal, [] { createAppDataLocal(makerName(), categoryName(), productName()); },
     &destroyAppDataLocal},
    {kSlotSharedObject, nullptr, &releaseSharedObject},
    {kSlotBaseClassDesc, [] { (void)baseClassDesc(); }, &releaseBaseClassDesc},
    {kSlotCreators, [] { (void)creatorRegistry(); }, &releaseCreatorRegistry},
    {kSlotRootInfos, [] { (void)CRootObjectInfo::registryMutex(); }, &CRootObjectInfo::releaseRegistry},
    {kSlotClassDescs, [] { (void)classDescs(); }, &releaseClassDescs},
};

// The exit actions of every slot built so far, and whether start-up ran.
void (*g_releases[kSlotCount + 1][2])() = {};
// This and the state around it is zero-initialised before any code runs. An initialiser that had
// to run at load could come after the priority 101 constructor and wipe what start-up had
// recorded.
bool g_slotBuilt[kSlotCount + 1] = {};
bool g_started = false;

// Runs a slot's release actions and clears each entry, by reference, so that none can run twice.
// The trace is told first, while the global still exists.
void releaseSlot(int slot)
{
    if (g_setup && g_setup->trace)
        g_setup->trace(slot, false);
    for (auto*& release : g_releases[slot])
    {
        if (release)
            release();
        release = nullptr;
    }
}

// Runs when the module holding the framework is unloaded (dlclose) or the process
// ends, under every C runtime: atexit is not tied to the module under some
// sanitizer runtimes, which then ran the exit actions after the module's code was
// gone. Priority 101 runs it after the module's static destructors, which may
// still return blocks to the pool.
__attribute__((destructor(101))) void releaseAtUnload()
{
    // Does nothing if the globals were already released by hand, as the flags are then cleared.
    releaseProcessGlobals();
}

} // namespace

const char* productBuildInfo()
{
#if defined(__x86_64__)
#define ZUN_BUILD_ARCH "x86_64"
#elif defined(__aarch64__)
#define ZUN_BUILD_ARCH "aarch64"
#else
#define ZUN_BUILD_ARCH "generic"
#endif
#if defined(__clang__)
#define ZUN_BUILD_COMPILER "clang"
#else
#define ZUN_BUILD_COMPILER "gcc"
#endif
#if defined(NDEBUG)
#define ZUN_BUILD_RELEASE "true"
#else
#define ZUN_BUILD_RELEASE "false"
#endif
    // Neighbouring literals join into one string at compile time. An x86_64 release build with gcc
    // starts "_build-arch-list=x86_64;_build-plat=gcc-linux64;" and contains
    // "_is-release-version=true". startApplication looks up "_bundle-id", so that key must keep
    // its spelling.
    return "_build-arch-list=" ZUN_BUILD_ARCH ";_build-plat=" ZUN_BUILD_COMPILER
           "-linux64;_bundle-id=com.brelmont.audio-plugins.VST3.Quorvel;_is-release-"
           "version=" ZUN_BUILD_RELEASE ";_plugin-format=VST3";
}

CTreeMap<CString, CString>& buildInfo()
{
    return *buildInfoHolder();
}

void parseBuildInfo(CTreeMap<CString, CString>& out, const char* text)
{
    // Cleared before the null test, so null text leaves an empty map and not the old entries.
    out.clear();
    if (!text)
        return;
    CObjArray<CString> pieces;
    CString(text).split(pieces, ';', true);
    for (int i = 0; i < pieces.count(); ++i)
    {
        CObjArray<CString> parts;
        pieces[i].split(parts, '=', false);
        if (parts.count() == 0)
            continue;
        // "_plugin-format=VST3" splits into two parts and stores VST3 under _plugin-format. A
        // piece without '=' has one part and gets an empty value; parts after the second are
        // ignored.
        out[parts[0]] = parts.count() > 1 ? parts[1] : CString();
    }
}

const CString& makerName()
{
    return names().maker;
}
const CString& categoryName()
{
    return names().category;
}
const CString& productName()
{
    return names().product;
}
const CString& productFileName()
{
    return names().productFile;
}
const CString& pluginFormatName()
{
    return names().pluginFormat;
}
uint32_t processorCount()
{
    return g_processorCount;
}

void initProcessGlobals(const CProductSetup& setup)
{
    g_setup = &setup;
    // Slots start at 1 because 0 marks the end of the hooks. Numbers that nobody claims are passed
    // over and stay unbuilt.
    for (int slot = 1; slot < kSlotStartUp; ++slot)
    {
        bool used = false;
        int releases = 0;
        // Handles one table row or hook of the current slot. used makes the trace report the slot
        // once, even if a core global and a hook share it, and before anything is built.
        // g_releases has room for two release actions per slot.
        auto take = [&](void (*build)(), void (*release)())
        {
            if (!used && setup.trace)
                setup.trace(slot, true);
            used = true;
            if (build)
                build();
            if (release && releases < 2)
                g_releases[slot][releases++] = release;
        };
        // Core globals come before hooks within a slot, so a hook can rely on the core global of
        // its own slot.
        for (const CoreGlobal& g : kCoreGlobals)
            if (g.slot == slot)
                take(g.build, g.release);
        for (const CProcessGlobalHook* h = setup.hooks; h && h->slot != 0; ++h)
            if (h->slot == slot)
                take(h->build, h->release);
        g_slotBuilt[slot] = used;
    }
    if (setup.trace)
        setup.trace(kSlotStartUp, true);
    // Set before the application starts, so that unloading runs the finalisation step even after a
    // failed start.
    g_started = true;
    // A load-time constructor has no caller to return an error to, so the error is shown and
    // loading goes on without an application.
    if (CError* e = startApplication(setup))
        showErrorDialog(e);
}

void releaseProcessGlobals()
{
    // The application goes first because it may still use any of the globals released below.
    if (g_started)
        finalizeApplicationAtExit();
    g_started = false;
    // Later slots may depend on earlier ones, as the application data slots do on the names, so
    // the highest number is released first.
    for (int slot = kSlotCount - 1; slot >= 1; --slot)
    {
        if (g_slotBuilt[slot])
            releaseSlot(slot);
        g_slotBuilt[slot] = false;
    }
}

// Needs the names and the build information, so their slots must be built before this is called.
CError* startApplication(const CProductSetup& setup)
{
    (void)fftSelectCpuBuild();
    if (setup.initFileDialogs)
    {
        CString title = makerName() + " " + productName() + " " + pluginFormatName() + " ";
        setup.initFileDialogs(title);
    }
    // Without a bundle identifier in the build information the bundle path is left alone.
    if (const auto* id = buildInfo().find("_bundle-id"))
        CSystem::initBundlePath(id->value);
    g_application = new CApplication;
    if (CError* e = g_application->init(setup.application))
    {
        // A half-started application is finalised at once, and the null pointer keeps
        // finalizeApplicationAtExit from doing it again.
        g_application->finalize();
        g_application = nullptr;
        return passError(e);
    }
    return nullptr;
}

// The trace hears of the start-up slot even when no application exists, which matches the report
// made at start-up.
void finalizeApplicationAtExit()
{
    if (g_setup && g_setup->trace)
        g_setup->trace(kSlotStartUp, false);
    if (g_application)
        g_application->finalize();
    g_application = nullptr;
}

CError* appInitInstance()
{
    return nullptr;
}

void appUninitInstance() {}

} // namespace zun
