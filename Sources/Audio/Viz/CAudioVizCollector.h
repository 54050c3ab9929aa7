// Where the visualisation frames of one instance meet ("plugin.viz-collector",
// creator "audio:viz-collector"). Measuring modules ask for a named source once
// and post frames to it from the audio thread; the message interface base passes
// its clients' listen, unlisten and data requests in and sends back the
// "viz-data" payload written here. Each source drives a parameter named by its
// name and "-enable": 1.0 while it has listeners, 0.0 when it has none.
//
// With the attribute "export-slot-param" the collector also takes part in the
// process-wide export slots (CAudioVizSlotManager): per channel group that
// parameter chooses a slot (0: none, k: slot k - 1) that the group claims and
// copies its frames into while other instances listen there; and its own
// clients may listen to a source name in any slot.
//
// Threads. The audio thread takes spin locks only: the environment's (to take
// the pending listener changes and the export flag), pendingDataLock,
// sourcesLock and the slot manager's spin locks. It never touches a parameter:
// a source's switch is recorded there and applied to the "-enable" parameter on
// the main thread (applyEnableSwitches, also run by writeVizData). Hand-overs
// between the threads are swaps of whole containers under a spin lock.
#pragma once

#include "Audio/Params/CAudioExtParamHostBridge.h"
#include "Audio/Viz/CAudioVizSlotManager.h"
#include "Audio/Processes/CAudioVizFrameSink.h"
#include "Audio/Runtime/CAudioEnv.h"
#include "Core/Containers/CArray.h"
#include "Core/Containers/CTreeMap.h"
#include "Core/Objects/CObject.h"
#include "Core/Objects/CUpdateNotifier.h"
#include "Core/Threads/CMutex.h"

#include <atomic>
#include <cassert>
#include <cstdint>

namespace zun
{

class CAudioParam;
class CGraphPreparer;
class CAudioParamCollector;
class CAudioParamDef;
class CAudioVizData;
class CAudioVizTimeSource;
class COutputStream;

class CAudioVizCollector : public CObject, public CUpdateNotifier
{
public:
    static constexpr int kGroupCount = 8;
    static constexpr int kMaxQueuedFrames = 1024; // per source, between two requests

    struct CSource
    {
        CAudioVizCollector* collector = nullptr; // set when first handed out
        // Written on the audio thread only.
        int32_t listeners = 0; // own clients and export slots; never below 0
        int32_t exportListeners = 0;
        int32_t groupListeners[kGroupCount] = {};
        const CString* name = nullptr; // the map key
        // The enable value the audio thread switched to (-1: never switched), and
        // the one the main thread last applied to the parameter.
        std::atomic<int8_t> enableWanted{-1};
        int8_t enableApplied = -1;
    };

    struct CListenerChange
    {
        CSource* source;
        int32_t delta;
    };
    // Inline room for 4 changes.
    using CListenerChanges = CArray<CListenerChange>;

    struct CSlotListen
    {
        uint32_t slot;
        int32_t count;
    };
    // Per source name, inline room for 8 slots.
    using CSlotListenMap = CTreeMap<CString, CArray<CSlotListen>>;

    using CObject::operator new;
    using CObject::operator delete;

    CAudioVizCollector() noexcept;
    ~CAudioVizCollector() override;

    // Binds "shared::audio.param-enable-viz", "env" (a CAudioEnv that is also a
    // CAudioVizTimeSource) and "param-collector"; sets up the export side when
    // "export-slot-param" is not empty.
    [[nodiscard]] CError* init() override;
    // Detaches the parameter listeners, releases the owned slots and this
    // instance's slot texts. After processing has ended.
    void uninit() override;

    // \name Producers
    // The record of a name, created when missing; its address stays valid while
    // the collector lives. Any thread but the audio thread's processing.
    CSource* getSource(const CString& name);
    // Audio thread: takes the frame over. Queued for the next request while the
    // source has own listeners, copied into the group's export slot while the
    // slot has listeners, otherwise destroyed.
    void postData(CSource* source, CAudioVizData* frame);

    // The measuring modules' view of this collector: sources, frames built from
    // their values in pooled records, the audio time and the frame rate. Valid
    // after init, as long as the collector lives.
    CAudioVizFrameSink* frameSink() noexcept { return &m_frameSink; }

    // \name Own listeners (main thread: message handlers)
    // A listener change for the next sub-block that serves the collector.
    void retainListener(CSource* source);
    void releaseListener(CSource* source);
    // Export-slot listeners: a source name in another instance's slot.
    void listen(uint32_t slot, const CString& name);
    void unlisten(uint32_t slot, const CString& name);

    // \name Block loop (audio thread)
    // The caller holds the environment's spin lock: the pending listener
    // changes (null when none; free them with freeListenerChanges) and whether
    // the export-slot parameter changed (the flag is cleared).
    CListenerChanges* takePendingListenerChanges() noexcept ZUN_REQUIRES(m_env->spinLock);
    // Tells the analysis that the caller's hold of env's spin lock is this
    // collector's (one environment per instance; checked in debug builds).
    void assumeEnvLocked(const CAudioEnv* env) const noexcept ZUN_ASSERT_CAPABILITY(m_env->spinLock)
    {
        assert(env == m_env);
        (void)env;
    }
    bool takeExportParamChanged() noexcept ZUN_REQUIRES(m_env->spinLock);
    static void freeListenerChanges(CListenerChanges* changes) noexcept;
    // Once per host block, at its first sub-block.
    void update(CListenerChanges* changes, bool exportParamChanged);

    // \name Consumers (main thread)
    // The "viz-data" payload: f64 viz time, blocks of {u32 N, source name, N
    // frames}, u32 0. fps is the client's display rate. The queued frames are
    // gone afterwards, also after an error.
    [[nodiscard]] CError* writeVizData(COutputStream& out, double fps);
    // The "export-slot-names" payload (u32 0 without export slots).
    [[nodiscard]] CError* writeExportSlotNames(COutputStream& out);
    // Applies the switches the audio thread recorded to the "-enable"
    // parameters. The instance also calls it from a main-thread timer, so that
    // a source switches off after its last listener went while no editor asks
    // for data.
    void applyEnableSwitches();
    // The instance's graph preparer (null: none), asked to make what an enable
    // switch links before the switch is published. Main thread.
    void setGraphPreparer(CGraphPreparer* preparer) noexcept { m_preparer = preparer; }

    // Drops every queued frame (own queue and owned slots' entries); on the
    // thread that stops processing.
    void clearData();

    // \name Export side
    // Rebuilds this instance's slot texts from the parameters. Not from inside a
    // parameter notification (it takes each parameter's lock in turn).
    void updateExportNames();
    // Audio thread: releases and claims slots after the wanted slots changed.
    void updateExportSlots();

    // \name State (tests and diagnostics)
    CAudioVizSlotManager* slotManager() const noexcept { return m_slotManager; }
    uint32_t ownerId() const noexcept { return m_ownerId; }
    bool claimPending() const noexcept { return m_claimPending; }
    int claimedCount() const noexcept { return m_claimedCount; }
    int32_t slotOfGroup(int group) const noexcept { return m_slotOfGroup[group]; }
    const CAudioVizSlotManager::CSlot* claimedSlot(int group) const noexcept { return m_claimedSlots[group]; }
    CSpinLock& sourcesLock() noexcept ZUN_RETURN_CAPABILITY(m_sourcesLock) { return m_sourcesLock; }

private:
    class CExportSlotParamListener : public COwnedUpdateListener<CAudioVizCollector>
    {
    public:
        void onUpdate(const CUpdateRecord* update) override;
    };
    class CNameParamListener : public COwnedUpdateListener<CAudioVizCollector>
    {
    public:
        void onUpdate(const CUpdateRecord* update) override;
    };
    // Runs updateExportNames once the parameter collector has let go of every
    // parameter lock: a notification arrives under the changed parameter's lock
    // and the notifier's mutex, and reading the other parameters there would
    // take their locks in the opposite order of a change of those parameters.
    class CNamesRefresh : public CAudioExtParamHostBridge
    {
    public:
        void notifyHostParamChange(uint32_t index, double normalized) override;
        CAudioVizCollector* collector = nullptr;
    };
    class CFrameSink : public CAudioVizFrameSink
    {
    public:
        Source vizSource(const CString& name) override;
        void postMeterFrame(Source source, const CAudioVizMeterFrame& frame) noexcept override;
        void postSpectrumFrame(Source source, const CAudioVizSpectrumFrame& frame) noexcept override;
        bool vizListened(Source source) const noexcept override;
        double vizTime() const noexcept override;
        double vizFrameRate() const noexcept override;
        CAudioVizCollector* collector = nullptr;
    };
    struct CFrameQueue
    {
        CAudioVizData* head = nullptr; // oldest; linked through the frames' next
        CAudioVizData* tail = nullptr;
        int32_t count = 0;
    };
    using CPendingData = CTreeMap<CSource*, CFrameQueue>;
    using CSourceMap = CTreeMap<CString, CSource>;

    [[nodiscard]] CError* setUpExport();
    void watchParam(COwnedUpdateListener<CAudioVizCollector>& listener, CAudioParam*& param,
                    const CString& name);
    // The wanted slot of every group (-1: none), read under each parameter's lock.
    void readWantedSlots(int32_t wanted[kGroupCount]);
    // From a parameter notification: updateExportNames after the locks.
    void queueNamesRefresh();
    void addListenerChange(CSource* source, int32_t delta);
    // Counts an export-slot listen (+1) or unlisten (-1) for the next serve.
    void addPendingSlotListen(uint32_t slot, const CString& name, int32_t delta);
    void changeListenerCount(CSource* source, int32_t delta, int32_t group);
    void serveExport(bool exportParamChanged);
    void writeExportBlocks(COutputStream& out, bool& namesChanged);
    static void destroyPendingData(CPendingData* data) noexcept;

    CAudioVizSlotManager* m_slotManager = nullptr;
    CMutex m_exportMutex;
    uint32_t m_lastNamesChange = 0xFFFFFFFFu;
    uint32_t m_lastClaimChange = 0xFFFFFFFFu;
    CAudioParamDef* m_enableDef = nullptr;
    int32_t m_slotOfGroup[kGroupCount];
    CAudioVizSlotManager::CSlot* m_claimedSlots[kGroupCount] = {};
    int32_t m_claimedCount = 0;
    // Under the environment's spin lock: the flag and the wanted slots the
    // parameter listener saw; the audio thread copies the slots when it takes
    // the flag, so it never reads a parameter.
    bool m_exportParamChanged ZUN_GUARDED_BY(m_env->spinLock) = true;
    int32_t m_wantedPending[kGroupCount] ZUN_GUARDED_BY(m_env->spinLock);
    int32_t m_wantedAudio[kGroupCount]; // audio thread
    uint32_t m_ownerId = 0;
    bool m_claimPending = false;
    CAudioEnv* m_env = nullptr;
    CGraphPreparer* m_preparer = nullptr;
    CAudioVizTimeSource* m_times = nullptr;
    CAudioParamCollector* m_paramCollector = nullptr;
    CListenerChanges* m_pendingListenerChanges ZUN_GUARDED_BY(m_env->spinLock) = nullptr;
    CSpinLock m_sourcesLock;
    CSourceMap m_sources ZUN_GUARDED_BY(m_sourcesLock);
    std::atomic<bool> m_switchesPending{false};
    CSpinLock m_pendingDataLock;
    CPendingData* m_pendingData ZUN_GUARDED_BY(m_pendingDataLock) = nullptr;
    CSpinLock m_pendingSlotListensLock;
    CSlotListenMap* m_pendingSlotListens ZUN_GUARDED_BY(m_pendingSlotListensLock) = nullptr;
    CSlotListenMap m_activeSlotListens ZUN_GUARDED_BY(m_exportMutex);
    CExportSlotParamListener m_exportSlotListener;
    CAudioParam* m_exportSlotParam = nullptr;
    CAudioParam* m_groupNamesParam = nullptr;
    CAudioParam* m_instanceNameParam = nullptr;
    CAudioParam* m_trackNameParam = nullptr;
    CAudioParam* m_optParam1 = nullptr;
    CAudioParam* m_optParam2 = nullptr;
    CNameParamListener m_nameListeners[5];
    CNamesRefresh m_namesRefresh;
    CFrameSink m_frameSink;
    std::atomic<bool> m_namesRefreshQueued{false};
};

} // namespace zun
