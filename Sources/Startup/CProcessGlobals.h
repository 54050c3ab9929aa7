// Load-time start-up: the product's static initialiser calls initProcessGlobals
// first of all, which builds every process-wide global in one fixed order,
// records each one's exit action as it goes and then starts the application. The
// exit actions run in reverse order when the module is unloaded (dlclose) or the
// process ends, after the module's static destructors.
#pragma once

#include "Core/App/CApplication.h"
#include "Core/Text/CString.h"
#include "Core/Containers/CTreeMap.h"

#include <cstdint>

namespace zun
{

// The slots of the fixed order. Globals of later subsystems are built through
// hooks at their slot.
enum CGlobalSlot : int
{
    kSlotStartTime = 1,
    kSlotRandom,
    kSlotLogMutex,
    kSlotSizeClasses,
    kSlotBenchCounters,
    kSlotProcessorCount,
    kSlotEmptyString,
    kSlotEmptyBuffer,
    kSlotBuildInfo,
    kSlotBundlePath,
    kSlotBundleFolder,
    kSlotAuthorCredit,
    kSlotNames, // maker, category, product, product file and plug-in format names
    kSlotThreadNames = 18,
    kSlotIdleThreadsMutex,
    kSlotIdleThreads,
    kSlotNotifierMutexes,
    kSlotNotifierLinks,
    kSlotResourceRegistry,
    kSlotAppDataGlobal,
    kSlotAppDataGroup,
    kSlotAppDataLocal,
    kSlotBrushCache,
    kSlotSharedObject,
    kSlotBaseClassDesc,
    kSlotCreators,
    kSlotRootInfos,
    kSlotRootInfosMutex,
    kSlotClassDescs,
    kSlotVizSlotsMutex,
    kSlotVizSlots,
    kSlotEmptyRawData,
    kSlotEmptyParamStorage,
    kSlotKeyFocus,
    kSlotWindowRegistry,
    kSlotNotAvailablePrefix,
    kSlotSeparatorItemText,
    kSlotFileDialogState,
    kSlotEventBridgeRegistry,
    kSlotResampleWorkChain,
    kSlotFFTObjectsMutex,
    kSlotFFTObjects,
    kSlotSharedBanks,
    kSlotStartUp,
    kSlotCount = kSlotStartUp,
};

// A global of a later subsystem: built at its slot, released at unload.
struct CProcessGlobalHook
{
    int slot;
    void (*build)();
    void (*release)();
};

struct CProductSetup
{
    const char* buildInfo = nullptr; // "key=value;..." pairs
    CApplicationSetup application;
    const CProcessGlobalHook* hooks = nullptr; // ends with a hook of slot 0
    // Receives the application title before the application starts (file dialogs).
    void (*initFileDialogs)(const CString& title) = nullptr;
    // Told of every global as it is built and released (tests).
    void (*trace)(int slot, bool building) = nullptr;
};

// The load-time initialiser: globals in order, then start-up; a start-up error goes
// to the log. The setup must live as long as the globals (static storage).
void initProcessGlobals(const CProductSetup& setup);
// The exit actions: the application's finalisation first, then every built global
// in reverse order. Runs by itself at unload; a second call does nothing.
void releaseProcessGlobals();
// Picks the FFT build, hands the title on, finds the bundle and starts the application.
[[nodiscard]] CError* startApplication(const CProductSetup& setup);
void finalizeApplicationAtExit();

// Called by each audio instance; they do nothing.
[[nodiscard]] CError* appInitInstance();
void appUninitInstance();

// This build's information text: architecture, compiler and platform, bundle
// identifier, release flag and plug-in format.
const char* productBuildInfo();

// "a=b;c" -> {a: b, c: ""}; empty pieces dropped, a later key wins, a=b=c gives a: b.
void parseBuildInfo(CTreeMap<CString, CString>& out, const char* text);
CTreeMap<CString, CString>& buildInfo();

// The product's names.
const CString& makerName();
const CString& categoryName();
const CString& productName();
const CString& productFileName();
const CString& pluginFormatName();
uint32_t processorCount();

} // namespace zun
