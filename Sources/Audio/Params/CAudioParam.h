// A parameter of an instance: its values by group and element in three copies
// (the editor side's `values`, the reset reference and the audio side's
// `audioValues`), its definition, filters, consumer bindings and registries.
// Owned by the collector, which builds it inside its map node: it never moves.
// Every change of `values` passes through applyChange under the parameter's
// lock; only the collector writes `audioValues`.
#pragma once

#include "Audio/Params/CAudioParamChange.h"
#include "Audio/Params/CAudioParamStorage.h"
#include "Core/Containers/CArray.h"
#include "Core/Objects/CCheckedObject.h"
#include "Core/Objects/CUpdateNotifier.h"
#include "Core/Threads/CMutex.h"

#include <atomic>
#include <cstdint>

namespace zun
{

class CAudioParam;
class CAudioParamCollector;
class CAudioParamFilter;
class CAudioParamInfo;
class CAudioParamLock;
class CAudioParamRegistry;
class CAudioParamUndoData;
struct CAudioParamChangeList;

// What travels with a change besides the change.
struct CAudioParamChangeContext
{
    CAudioParamUndoData* undo = nullptr;      // record the change here (storable parameters)
    CAudioParamChangeList* changes = nullptr; // collect records here instead of queueing them
    bool immediate = false;                   // store into the audio side at once
    // A parameter whose change the audio side holds already (host automation
    // written there by the audio thread): its own change is not sent again.
    const CAudioParam* audioHolds = nullptr;
};

// What the collector's listeners of a parameter receive; the update id is the
// parameter's address.
struct CAudioParamUpdate : CUpdateRecord
{
    CAudioParam* param = nullptr;
    const CAudioParamChange* change = nullptr;
    CAudioParamLock* lock = nullptr; // may be passed on to operations of this parameter
    CAudioParamChangeContext* context = nullptr;
};

// A consumer's subscription to the changes that reach the audio side.
struct CAudioParamBinding
{
    CAudioParam* param = nullptr;
    uint8_t* dirty = nullptr;      // set to 1 by a matching change
    uint32_t* groupMask = nullptr; // overwritten with the change's groups
    int32_t group = -1;            // -1: every group
    int32_t element = -1;          // -1: every element
    CAudioParamBinding* prev = nullptr;
    CAudioParamBinding* next = nullptr;
};

class CAudioParam : public CCheckedObject
{
public:
    CAudioParam() noexcept = default;
    CAudioParam(const CAudioParam&) = delete;
    CAudioParam& operator=(const CAudioParam&) = delete;

    // \name Changing (lock: the caller's hold of this parameter, or null to take it)
    // The change path: gap fill, undo records, store, hand to the audio side,
    // preset registry, listeners, filters.
    void applyChange(const CAudioParamChange& change, CAudioParamLock* lock,
                     CAudioParamChangeContext& context);
    // Element 0 of the group, ending the group there; formatted numeric parameters only.
    void setValue(int32_t group, const void* sender, CAudioParamLock* lock, double value);
    // One element of a string parameter.
    void setString(int32_t group, int32_t element, const CString& text, const void* sender,
                   CAudioParamLock* lock, CAudioParamChangeContext& context);
    // One element of a raw parameter; the buffer is taken over and left empty.
    void setRawData(int32_t group, int32_t element, CByteBuffer& data, const void* sender,
                    CAudioParamLock* lock, CAudioParamChangeContext& context);
    // The text of one element of a string parameter; empty for anything else or
    // a negative index. Takes no lock: the caller holds the parameter.
    CString getString(int32_t group, int32_t element) const;

    // \name Definition
    // Binds the record and applies its defaults (nothing when a record of the
    // same name and format is bound; no lock either once its defaults are in place).
    void setDef(const CAudioParamInfo& info, CAudioParamLock* lock, CAudioParamChangeContext& context);
    // Binds the definition found through the remap pairs (prefix, shared path
    // prefix) unless one is bound; true when one is bound afterwards.
    bool initDef(const CObjArray<CString>& prefixes, const CObjArray<CString>& paths, CAudioParamLock* lock,
                 CAudioParamChangeContext& context);

    // \name State, defaults and reset (group < 0: every group; element -1: the
    // whole group; group 9999: the defaults every group reads)
    // Restores from resetValues; useFirst takes element 0 of group 0 as the source.
    void reset(int32_t group, int32_t element, CAudioParamLock* lock, CAudioParamChangeContext& context,
               bool useFirst);
    void assignDefaults(int32_t group, int32_t element, bool endsList, CAudioParamLock* lock,
                        CAudioParamChangeContext& context);
    // The definition's name, then the data set of every group (-1) or one group.
    void save(CByteBuffer& out, CAudioParamLock* lock, int32_t group);
    // Reads a state into values (or resetValues with toReset). The data set is read
    // whole into a separate storage first: after a failure the values are as they
    // were and the error is returned.
    [[nodiscard]] CError* load(const CByteBuffer& data, CAudioParamLock* lock, bool toReset,
                               CAudioParamChangeContext& context, int32_t group, int32_t element,
                               bool endsList);

    // \name Filters, registries and consumers
    // Appends a filter and runs it for the current state (the caller holds the locks).
    void addFilter(CAudioParamFilter* filter, CAudioParamLock* lock);
    void removeFilter(CAudioParamFilter* filter);
    void setPresetNamesToUser(CAudioParamLock* lock, int32_t group, CAudioParamUndoData* undo);
    // Parameters locked together with this one (the other sources of its filters);
    // changed only while no other thread locks the parameters, during set-up.
    void addLockPeer(CAudioParam* peer) { m_lockPeers.add(peer); }
    void removeLockPeer(CAudioParam* peer);
    void addRegistry(CAudioParamRegistry* registry);
    void removeRegistry(CAudioParamRegistry* registry);
    // Subscribes a consumer; out receives the audio side's storage. The mask
    // starts with the consumer's groups among those the audio side held at the
    // last signalled change (any thread: a change after it signals this binding).
    CAudioParamBinding* addBinding(CAudioParamStorage** out, uint8_t* dirty, uint32_t* groupMask,
                                   int32_t group, int32_t element);
    void removeBinding(CAudioParamBinding* binding);

    // \name State
    // Any thread: a record, once bound, lives as long as the shared tree and never changes.
    const CAudioParamInfo* info() const noexcept { return m_info.load(std::memory_order_acquire); }
    const CString& name() const noexcept;
    CAudioParamCollector* collector() const noexcept { return m_collector; }
    CAudioParamRegistry* presetRegistry() const noexcept { return m_presetRegistry; }
    const CArray<CAudioParamFilter*>& filters() const noexcept { return m_filters; }
    CAudioParamBinding* firstBinding() const noexcept { return m_firstBinding; }

    // Guarded by the parameter lock.
    CAudioParamStorage values;
    CAudioParamStorage resetValues;
    // Audio thread (and the collector's immediate path).
    CAudioParamStorage audioValues;

private:
    friend class CAudioParamCollector;

    // applyChange; mayLoadPreset false keeps a selector from loading its preset.
    void applyChangeWith(const CAudioParamChange& change, CAudioParamLock* lock,
                         CAudioParamChangeContext& context, bool mayLoadPreset);
    // Whether the change, not yet stored, moves a preset selector to another entry.
    bool movesSelection(const CAudioParamChange& change) const noexcept;
    // Steps of the change path after the store: audio side, preset registry,
    // listeners, filters.
    void announce(const CAudioParamChange& change, CAudioParamLock& lock, CAudioParamChangeContext& context,
                  bool toRegistry);
    // Whether bound is a record of info's name and format.
    static bool isSameRecord(const CAudioParamInfo* bound, const CAudioParamInfo& info) noexcept;
    // The change {group, start, count, endsList} from this parameter with values'
    // format and items.
    CAudioParamChange ownChange(int32_t group, int32_t start, int32_t count, bool endsList,
                                const double* values) const;
    friend class CAudioParamLock;

    CMutex m_mutex;
    CAudioParamCollector* m_collector = nullptr;
    // Stored under the parameter lock.
    std::atomic<const CAudioParamInfo*> m_info{nullptr};
    // m_info once its defaults are applied (null while setDef applies them): what
    // setDef checks without the lock, so that it never returns before the values
    // of a binding in progress on another thread are in place.
    std::atomic<const CAudioParamInfo*> m_settled{nullptr};
    const CString* m_name = nullptr;
    CArray<CAudioParamFilter*> m_filters;
    CAudioParamBinding* m_firstBinding = nullptr;
    CAudioParamBinding* m_lastBinding = nullptr;
    // audioValues' group count (-1: no format) as of the last change signalled
    // to the bindings; under the binding lock.
    int32_t m_signalledGroupCount = -1;
    CAudioParamRegistry* m_presetRegistry = nullptr;
    CMutex m_registryMutex;
    CArray<CAudioParamRegistry*> m_registries ZUN_GUARDED_BY(m_registryMutex);
    CArray<CAudioParam*> m_lockPeers;
};

} // namespace zun
