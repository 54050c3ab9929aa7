// The owner of the audio parameters under one name prefix ("hierarchy" and '.'):
// it captures their values into presets and applies presets back. The master
// registry ("plugin.param-registry") also holds the programs: the factory bank
// read from "file", the session bank of editable programs, the current program,
// an undo history per program and the A/B shadow preset. An enumerated registry
// holds a preset list from app data that index parameters select from; a plain
// one captures and applies on request and may keep a preset name.
//
// Locks, in the order they nest: the registry mutex (banks, programs, shadow),
// the parameter-map mutex (every walk over the parameters), a parameter's lock,
// the undo history's mutex; the name lock (program names and the current index)
// innermost. A master's program switch takes an enumerated registry's registry
// mutex inside its own. Claims come from the collector under its own mutex
// and take only the claim mutex (and a parameter's own mutex inside it); they are
// merged into the map lazily by the next walk.
#pragma once

#include "Audio/Params/CAudioPreset.h"
#include "Audio/Params/CAudioPresetBank.h"
#include "Core/Objects/CObject.h"
#include "Core/Objects/CUpdateNotifier.h"
#include "Core/Threads/CMutex.h"
#include "Core/Text/CString.h"

#include <atomic>
#include <memory>
#include <vector>

namespace zun
{

class CAudioParam;
class CAudioParamCollector;
class CAudioParamRegistry;
class CAudioParamUndo;
class CAudioParamUndoData;
class CAudioRoutingInfoProvider;
struct CAudioParamChange;
struct CAudioParamChangeContext;
struct CAudioParamUndoHistory;
class COutputStream;

// Follows the preset-name parameter: a change by anyone but the registry renames
// the current program.
class CAudioParamRegistryNameListener : public COwnedUpdateListener<CAudioParamRegistry>
{
public:
    void onUpdate(const CUpdateRecord* update) override;
};

class CAudioParamRegistry : public CObject, public CUpdateNotifier
{
public:
    using CObject::operator new;
    using CObject::operator delete;

    CAudioParamRegistry();
    ~CAudioParamRegistry() override;

    // \name Object life
    // Reads the configuration and builds the banks (master) or the preset list
    // (enumerated); a factory bank or default preset that does not load is dropped.
    [[nodiscard]] CError* init() override;
    // Links the name listener and enters the registry into the collector.
    [[nodiscard]] CError* initChilds() override;
    void uninit() override;

    // \name Parameters
    // True when the name is longer than the prefix and starts with it; the claim
    // is queued under the claim mutex only (the collector holds its own).
    virtual bool claimParam(const CString& name, CAudioParam* param);
    // Enters the queued claims into the map; callers hold the map mutex.
    void mergeClaimedParams() ZUN_REQUIRES(m_mapMutex);
    // Run once by the collector's startRegistries: the initial program.
    virtual void start() { activateInitialProgram(); }
    int paramCount();

    // \name Program queries (master; others answer empty, 0 or -1)
    int getProgramCount();
    int getCurrentProgram();
    CString getCurrentProgramName();
    CString getProgramName(int index);
    // factory: the factory presets' names and -1; else the programs' and the current
    // index. Takes only the name lock, so it may run under a parameter's lock. A
    // registry other than the master has no programs; its factory presets are
    // its preset list.
    void getProgramNames(bool factory, CObjArray<CString>& names, int& current);

    // \name Capture and application
    // Captures the taking part parameters (persistent ones always) into preset;
    // group -1: all groups.
    void storePreset(CAudioPreset& preset, int group);
    // Master: leaves in a captured preset only the entries of its own parameters,
    // as a preset whose stages follow their list choices holds them (the
    // factory bank).
    void dropListedEntries(CAudioPreset& preset) const;
    // Applies entries: merge loads into the reset reference instead of the
    // values and leaves parameters the preset lacks alone; without merge those
    // are set to their defaults. Every block is checked before any parameter
    // changes, so a damaged preset is an error that changes nothing.
    [[nodiscard]] CError* applyPresetMap(const CAudioPreset::CEntries& entries, bool merge,
                                         bool withPersistent, CAudioParamChangeContext& context, int group,
                                         int element, bool last);
    // Start-up: program 0 (master only).
    void activateInitialProgram();
    void resetParams(CAudioParamChangeContext& context, int group, int element, bool last);

    // \name Programs (master only)
    void setCurrentProgram(int index, const void* source);
    void renameProgram(int index, const CString& text, const void* source);
    void setProgramName(const CString& fullName, bool recordUndo, bool renameCurrent, bool setParameter,
                        const void* source, CAudioParamUndoData* undo, int group);
    // The master's factory bank, or another registry's preset list.
    void activateFactoryPreset(int index);

    // \name Presets and banks
    // Applies a preset and gives the current program its name; errors are logged.
    void applyPreset(const CAudioPreset& preset, CAudioParamUndoData* undo, bool withPersistent, int group);
    // Whether the preset would apply whole: every entry's block reads as its
    // parameter's data set (finite numbers). Binds definitions as an application
    // does; changes no value. Null when it would.
    [[nodiscard]] CError* checkPresetBlocks(const CAudioPreset& preset, bool withPersistent);
    // A preset record from the stream, checked for this registry's id, applied
    // under one undo entry. Every error, also one met while applying, is returned.
    [[nodiscard]] CError* activatePreset(CInputStream& in, bool withPersistent, int group);
    bool isPresetCompatible(const CAudioPreset& preset) const;
    [[nodiscard]] CError* activateBank(CInputStream& in, bool withPersistent);
    // index -1: the current program.
    [[nodiscard]] CError* acquirePreset(bool fromFactory, int index, int group, COutputStream& out);
    [[nodiscard]] CError* acquireBank(bool fromFactory, COutputStream& out);
    void setDefaultPreset(CInputStream& in);
    // "Master reset": every storable parameter to its reset values.
    void activateDefaultPreset();

    // \name A/B comparison
    void updateShadowPreset();
    void exchangeShadowPreset();

    // \name Preset lists (enumerated registries)
    // A change of an index parameter whose definition names this registry; may run
    // on the audio thread for host automation, like any change of that parameter.
    virtual void onPresetIndexChange(const CAudioParamChange& change, CAudioParamChangeContext& context);
    // A preset's name as the stage shows it: without the list's "ID:" prefix.
    static CString presetDisplayName(const CString& fullName);
    static bool isPresetRoutingCompatible(const CAudioPreset::CEntries& entries, bool msAllowed,
                                          bool sidechainAvailable);

    // \name Routing
    // The plug-in core's routing provider (null: none). Once a program or preset
    // is applied, the registry asks it to fit the routing to the host again,
    // within the same undo entry.
    void setRoutingProvider(CAudioRoutingInfoProvider* provider) noexcept
    {
        m_routingProvider.store(provider, std::memory_order_release);
    }
    CAudioRoutingInfoProvider* routingProvider() const noexcept
    {
        return m_routingProvider.load(std::memory_order_acquire);
    }

    // \name Configuration
    const CString& prefix() const noexcept { return m_prefix; }
    int prefixLength() const noexcept { return m_prefix.length(); }
    const CString& id() const noexcept { return m_id; }
    bool isEnumerated() const noexcept { return m_isEnumerated; }
    bool isMaster() const noexcept { return m_isMaster; }
    bool isGlobalParamStorable() const noexcept { return m_isGlobalParamStorable; }
    bool isDefaultPresetLoaded() const noexcept { return m_defaultPresetLoaded; }
    // The string parameter that shows the current preset's name, or null.
    CAudioParam* presetNameParam() const noexcept { return m_presetNameParam; }
    CAudioParamCollector* collector() const noexcept { return m_collector; }
    CAudioParamUndo* undo() const noexcept { return m_undo; }
    // For tests and the plug-in core; read under the registry mutex.
    CMutex& registryMutex() noexcept ZUN_RETURN_CAPABILITY(m_mutex) { return m_mutex; }
    const CAudioPresetBank& factoryBank() const noexcept { return *m_factoryBank; }
    // The session programs' names and count. A program that still holds the
    // factory preset's values shares them and has no entries of its own here:
    // its values are read through acquirePreset.
    const CAudioPresetBank& sessionBank() const noexcept { return m_sessionBank; }
    const CAudioPresetBank* presetList() const noexcept { return m_presetList.get(); }
    // The presets offered as the factory list: the master's factory bank or an
    // enumerated registry's preset list; null when there are none.
    const CAudioPresetBank* factoryList() const noexcept
    {
        return m_isMaster ? m_factoryBank : m_presetList.get();
    }

private:
    friend class CAudioParamRegistryNameListener;

    struct CPresetTarget
    {
        CAudioParam* param;
        const CByteBuffer* block;
    };
    // A master preset's entries of one enumerated registry's parameters, by the
    // names that registry gives them.
    struct CListedEntries
    {
        CAudioParamRegistry* registry = nullptr;
        CAudioPreset::CEntries entries;
    };
    using CListed = std::vector<std::unique_ptr<CListedEntries>>;
    // Whether the entries could be applied (collectTargets' checks, nothing applied);
    // the caller holds m_mutex.
    [[nodiscard]] CError* checkEntriesApply(const CAudioPreset::CEntries& entries, bool withPersistent)
        ZUN_REQUIRES(m_mutex);
    // The parameters an application loads, each block checked; under the map
    // mutex. A master's entries of enumerated registries' parameters go to
    // listed, checked by their registries.
    [[nodiscard]] CError* collectTargets(const CAudioPreset::CEntries& entries, bool withPersistent,
                                         CAudioParamChangeContext& context, CArray<CPresetTarget>& targets,
                                         CTreeMap<CAudioParam*, bool>& touched, CListed& listed)
        ZUN_REQUIRES(m_mapMutex);
    // Whether other is an enumerated registry whose hierarchy lies below this
    // one's; relative: its prefix as seen from here ("modMain.compander.").
    bool isListedBelow(const CAudioParamRegistry& other, CString& relative) const;
    // Master: the enumerated registry that owns the parameter of a master-relative
    // entry name, with the name relative to it; null for any other name.
    CAudioParamRegistry* listedOwner(const CString& key, CString& rest) const;
    bool takesPart(const CAudioParam& param, bool withPersistent) const;
    CAudioParamUndoData* makeUndoEntry(const CString& name) const;
    void pushUndoEntry(CAudioParamUndoData* entry);
    void notifyListeners(const void* source);
    // Hands an application's context to the routing provider, when there is one.
    void fitRouting(CAudioParamChangeContext& context);
    CString groupName(int group);
    [[nodiscard]] CError* applyPresetChecked(const CAudioPreset& preset, CAudioParamUndoData* undo,
                                             bool withPersistent, int group);
    // The outgoing program's history goes into its slot, the incoming one's is installed.
    void exchangeUndoHistory(int outgoing, int incoming) ZUN_REQUIRES(m_mutex);
    void storeProgramForBank();
    // The enumerated registries' values captured for a session program as it is
    // left, and applied again when it is chosen.
    void storeListedValues(int program) ZUN_REQUIRES(m_mutex);
    void applyListedValues(int program) ZUN_REQUIRES(m_mutex);
    void resizeProgramUndo() ZUN_REQUIRES(m_mutex);
    // A session program's name, read under the name lock, into holder, and its
    // entries: the factory preset's that it still shares, read in place (they
    // never change), or else a copy of its own in holder.
    const CAudioPreset::CEntries& copyProgram(int index, CAudioPreset& holder);
    // The entries of a session program, its own or the factory preset's it shares.
    const CAudioPreset::CEntries& programEntries(int index) const;
    // A session program whose entries are about to be changed in part: a program
    // that shares the factory preset's gets a copy of its own first.
    CAudioPreset& ownProgram(int index);
    // A session program whose entries are about to be replaced whole: it stops
    // sharing without a copy.
    CAudioPreset& replaceProgram(int index);
    [[nodiscard]] CError* saveProgram(int index, COutputStream& out);
    [[nodiscard]] CError* saveSessionBank(COutputStream& out);

    CString m_prefix;
    CObjArray<CString> m_remapFrom;
    CObjArray<CString> m_remapTo;
    bool m_isEnumerated = false;
    bool m_isElementEnum = false;
    bool m_isMaster = false;
    bool m_isGlobalParamStorable = false;
    bool m_defaultPresetLoaded = false;
    CString m_id;
    CAudioParamCollector* m_collector = nullptr;
    CString m_presetNaming;
    CAudioParamUndo* m_undo = nullptr;
    // The factory bank: the module's shared bank of the embedded resource, or
    // the own one (read from a file, or empty).
    const CAudioPresetBank* m_factoryBank = &m_ownFactoryBank;
    CAudioPresetBank m_ownFactoryBank;
    CMutex m_mutex;
    CAudioPresetBank m_sessionBank;
    // Per session program, the factory preset whose entries it still stands for
    // (its own entries are then empty), or null once it has entries of its own.
    // Instances rarely edit most programs, so the factory's entries are not
    // copied into each. Read and changed under the registry mutex.
    CArray<const CAudioPreset*> m_sessionShared;
    CAudioPreset* m_shadow ZUN_GUARDED_BY(m_mutex) = nullptr;
    CAudioParamUndoHistory* m_shadowUndo ZUN_GUARDED_BY(m_mutex) = nullptr;
    int m_currentProgram = 0;
    CAudioParam* m_presetNameParam = nullptr;
    CAudioParam* m_groupNamesParam = nullptr;
    CAudioParamRegistryNameListener m_nameListener;
    // Guards the session programs' names and the current index against the name
    // listener, which runs under the preset-name parameter's lock and so may not
    // take the registry mutex. A leaf: nothing is locked inside it.
    CMutex m_nameMutex;
    CMutex m_mapMutex;
    CTreeMap<CString, CAudioParam*> m_params ZUN_GUARDED_BY(m_mapMutex);
    // One per session program; null: empty.
    CArray<CAudioParamUndoHistory*> m_programUndo ZUN_GUARDED_BY(m_mutex);
    // Per session program, the values of the enumerated registries (compander,
    // routing and the other list-driven stages) as the program was last left;
    // empty for a program never left. Their parameters are claimed by those
    // registries alone, so the program's own entries hold only the list choices,
    // and choosing the program again would apply the listed values over the edits.
    struct CListedValues
    {
        CString id;
        std::unique_ptr<CAudioPreset> preset;
    };
    std::vector<std::vector<CListedValues>> m_programListed ZUN_GUARDED_BY(m_mutex);
    CMutex m_claimMutex;
    CArray<CAudioParam*> m_pendingClaims ZUN_GUARDED_BY(m_claimMutex);
    // Shared with the other instances that read the same list.
    std::shared_ptr<const CAudioPresetBank> m_presetList;
    std::atomic<CAudioRoutingInfoProvider*> m_routingProvider{nullptr};
};

} // namespace zun
