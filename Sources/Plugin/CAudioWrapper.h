// The format-independent core of one plug-in instance: builds the instance's
// audio side from the shared project description (its tree under a root of its
// own, the main and output processes), drives the process graph from the
// host's audio callback in sub-blocks of at most 512 samples with the host's
// events delivered at their samples, keeps the channel configuration, the
// processing state, latency, the host state and the editor size, and serves the
// editor side. It is the binding's CAudioPluginCore; its host operations go to
// the CAudioPluginHost given to init, and a host without a binding (tests,
// tools) overrides them instead.
//
// One role per source file, each with its fields below:
//   CAudioWrapper.cpp          set-up, description, teardown, host operations
//   CAudioWrapperParams.cpp    host-visible parameters
//   CAudioWrapperSettings.cpp  host settings, channel counts and latency
//   CAudioWrapperProcess.cpp   processing state and the block loop
//   CAudioWrapperReserve.cpp   the pool headroom its graph rebuilds take
//   CAudioWrapperState.cpp     host state and programs
//   CAudioWrapperEditor.cpp    editor size, edit gestures, the editor side's data
#pragma once

#include "Plugin/CAudioChannelRouting.h"
#include "Plugin/CAudioEditorSize.h"
#include "Plugin/CAudioHostEventQueue.h"
#include "Plugin/CAudioHostSettings.h"
#include "Plugin/CAudioHostRequests.h"
#include "Audio/Params/CAudioExtParamHostBridge.h"
#include "Audio/Params/CAudioInterfaceDataProvider.h"
#include "Audio/Params/CAudioRoutingInfoProvider.h"
#include "Audio/Params/CAudioWrapperMailbox.h"
#include "Audio/Processes/CDenormalNoise.h"
#include "Audio/Runtime/CAudioEnv.h"
#include "Plugin/CAudioPluginCore.h"
#include "Core/Containers/CTreeMap.h"
#include "Core/Objects/CUpdateNotifier.h"
#include "Core/Text/CString.h"
#include "Core/Threads/CMutex.h"

#include <atomic>
#include <cstdint>

namespace zun
{

class CAudioCCTable;
struct CAudioChannelFormat;
class CAudioExtParam;
class CAudioExtParamList;
class CAudioInterfaceBase;
class CAudioParam;
class CAudioParamCollector;
struct CAudioParamChange;
class CAudioParamRegistry;
class CAudioProcessBase;
class CAudioVizCollector;
class CInputStream;
class CKORVAContextTable;
class CModOutput;
class CObject;
class COutputStream;
struct CAudioBufferPool;
struct CAudioProcessContext;
class CGraphPreparer;
struct CZunMemUsage;

class CAudioWrapper : public CAudioPluginCore,
                      public CAudioExtParamHostBridge,
                      public CAudioInterfaceDataProvider,
                      public CAudioRoutingInfoProvider
{
public:
    static constexpr int32_t kMaxSubBlock = 512;
    static constexpr int32_t kEventCapacity = CAudioHostEventQueue::kCapacity;
    // 'aprs' and 'abnk' as they read in the stream; the extra section keeps the
    // sub-registries' own presets (compander, routing, ...).
    static constexpr uint32_t kStateTag = 0x73727061u;
    static constexpr uint32_t kBankTag = 0x6B6E6261u;
    static constexpr uint32_t kExtraTag = 0x78727061u; // 'aprx'

    CAudioWrapper();
    CAudioWrapper(const CAudioWrapper&) = delete;
    CAudioWrapper& operator=(const CAudioWrapper&) = delete;
    ~CAudioWrapper() override;

    // \name Host operations (main thread unless said otherwise): to the binding
    // given to init(host), nowhere without one
    // Any thread: a host-visible value changed other than from the host. Only a
    // change on the main thread outside a restore, a program change and the main
    // thread's pass is a user's edit and goes on as one; the rest is raised for
    // onHostParamValuesChanged from the main thread.
    void notifyHostParamChange(uint32_t index, double normalized) override;
    // Only the main thread's changes are told one by one.
    bool takesHostNotifications() const noexcept override { return isMainThread(); }
    void hostParamsMoved() noexcept override { m_requests.raiseParamValuesChanged(); }
    void hostValueParked() noexcept override
    {
        m_hostLink.valuesParked.store(true, std::memory_order_release);
    }
    virtual void onHostProgramChange();
    virtual void onHostParamValuesChanged();
    virtual void hostBeginEdit(int32_t index);
    virtual void hostEndEdit(int32_t index);
    virtual int32_t requestHostResize(int32_t width, int32_t height);
    // Any thread (the block loop calls it on the audio thread): raises
    // "host-latency-change" once the main thread settles it.
    virtual void requestLatencyChange();
    // Audio thread: events reaching their sample.
    virtual void onHostEvent(const CAudioHostEvent& event);
    // Audio thread: a host parameter's point reaching its sample goes to
    // setParamNormalized here, with or without a binding; a value that is not a
    // number never reaches the audio.
    virtual void onHostParamEvent(const CAudioHostEvent& event);

    // \name Set-up (main thread)
    [[nodiscard]] CError* init(CAudioPluginHost& host) override;
    // Without a binding.
    [[nodiscard]] virtual CError* init();
    void onHostInitialized() override;

    // \name Description, fixed after init
    int32_t internalChannelCount() const noexcept override { return m_identity.intChannelCount; }
    int32_t getGroupCount() const noexcept { return m_identity.groupCount; }
    uint32_t pluginCode() const noexcept { return m_identity.pluginCode; }
    int32_t versionMajor() const noexcept { return m_identity.version[0]; }
    int32_t versionMinor() const noexcept { return m_identity.version[1]; }
    int32_t versionPatch() const noexcept { return m_identity.version[2]; }
    const CString& appName() const noexcept { return m_identity.appName; }
    const CString& vendorName() const noexcept { return m_identity.vendorName; }
    bool hasTail() const noexcept { return m_identity.hasTail; }
    // Seconds; 0 without a tail.
    double tailSeconds() const noexcept override { return m_identity.tailSeconds; }
    bool useSidechain() const noexcept override { return m_flags.useSidechain; }
    bool useRouting() const noexcept { return m_flags.useRouting; }
    bool useMidSide() const noexcept { return m_flags.useMidSide; }
    bool useDenorm() const noexcept { return m_flags.useDenorm; }
    bool useHostBpm() const noexcept override { return m_settings.useHostBpm(); }
    bool useWindowResizing() const noexcept override { return m_editor.size.isResizable(); }
    bool isSymmetricIO() const noexcept override { return m_flags.isSymmetricIO; }
    bool isVizAlwaysActive() const noexcept { return m_flags.isVizAlwaysActive; }
    bool isForce2ch() const noexcept { return m_flags.force2ch; }
    bool isHostInitialized() const noexcept { return m_hostLink.initialized; }

    // \name Objects of the instance (null before init)
    CObject* root() const noexcept { return m_objects.root; }
    CAudioEnv* env() const noexcept { return m_objects.env; }
    CAudioParamCollector* paramCollector() const noexcept { return m_objects.paramCollector; }
    CAudioParamRegistry* paramRegistry() const noexcept { return m_objects.registry; }
    CAudioVizCollector* vizCollector() const noexcept { return m_objects.vizCollector; }
    CAudioInterfaceBase* interfaceBase() const noexcept { return m_objects.interfaceBase; }
    CAudioChannelRouting& routing() noexcept { return m_routing; }
    CAudioExtParamList* extParamList() const noexcept { return m_objects.extParams; }
    CAudioProcessBase* mainProcess() const noexcept { return m_graph.main; }
    CModOutput* outputProcess() const noexcept { return m_graph.output; }
    // Builds graph pieces on the main thread's pass (null before init).
    CGraphPreparer* graphPreparer() const noexcept { return m_graph.preparer; }

    // \name Host-visible parameters (main thread; setParamNormalized also from the
    // audio thread through onHostParamEvent, where the value reaches the audio side
    // at once and its main side waits for the main thread's pass)
    int32_t paramCount() const override;
    CString paramName(int32_t index) const override;
    CString paramShortTitle(int32_t index) const override;
    CString paramUnitLabel(int32_t index) const override;
    int32_t paramStepCount(int32_t index) const override;
    CString paramGroupName(int32_t index) const override;
    int32_t paramAtListPosition(int32_t position) const override;
    double paramDefaultNormalized(int32_t index) const override;
    double paramNormalized(int32_t index) const override;
    void setParamNormalized(int32_t index, double normalized) override;
    CString paramToText(int32_t index, double normalized) const override;
    bool paramFromText(int32_t index, const CString& text, double& normalized) const override;

    // \name Host settings, channel counts and latency
    // The thread that ran init is the instance's main thread. What the audio side
    // changes that needs a parameter's lock or the log (host settings from a block,
    // the graph's parameter writes and log lines, "host-latency-change") waits in
    // atomics and the mailbox until the main thread's next pass: the start of each
    // main-thread operation of this class (the processing, state, routing,
    // track-name and editor-size operations), or publishAudioThreadWork.
    void setSampleRate(double rate) override;
    double sampleRate() const override;
    // Any thread: from the main thread at once, from another thread at the main
    // thread's next pass (the latest value of each setting).
    void setOffline(bool offline) override;
    void setHostTempo(double bpm) override;
    // On the main thread a block whose settings hold already runs the main
    // thread's pass once instead of once for each setting.
    void setHostTransport(bool offline, const double* bpm) override;
    void setHostRecording(bool recording);
    void setHostTrackName(const CString& name) override;
    // Main thread (elsewhere nothing): the main thread's pass. Applies the host
    // settings other threads gave, sends the channel counts a block's format change
    // left, gives host automation its main side, writes the graph's posted
    // values, logs its posted lines and settles
    // "host-latency-change". A binding's idle or timer may call it; the
    // operations above call it first.
    void publishAudioThreadWork() override;
    // Any thread: asks the binding to report CAudioHostRestart bits to the host
    // from the main thread (the audio thread never calls the host).
    void requestHostRestart(uint32_t flags) noexcept { m_requests.requestRestart(flags); }
    // Main thread (elsewhere 0): the requests since the last take. A latency
    // change is reported only when the latency differs from what the host last
    // asked, so a host that never asked, or a change undone meanwhile, sees none.
    uint32_t takeHostRestartRequests() override;
    bool isMainThread() const noexcept { return m_mailbox.isMainThread(); }
    CAudioWrapperMailbox& mailbox() noexcept { return m_mailbox; }
    // Main thread: the host asked for the latency. Returns it in samples.
    uint32_t latencySamples() override;
    void settleChanges() override;
    uint32_t currentLatency() const;
    // Main thread: the latency the current settings give at the current rate,
    // read from the graph's latency choice (see CLatencySelector) before the
    // audio thread has run them; -1 without such a choice, off the main thread,
    // or at a rate its table lacks.
    int32_t settingsLatency() const;
    // What a host is told: the settings' latency where known, else the graph's.
    uint32_t hostLatency() const;
    bool isLatencyChangePending() const noexcept { return m_requests.isLatencyChangePending(); }
    // The binding, before a block (audio or main thread). Counts take effect
    // through the format change of the next block or pass.
    void setChannelConfig(int32_t mainInputs, int32_t sidechainInputs, int32_t outputs, bool is64,
                          void* const* sidechainBuffers);
    void setStreamFormat(const CAudioStreamFormat& format) override;
    // Host channels: main input plus sidechain, output, sidechain alone.
    int32_t getInputChannelCount() const;
    int32_t getOutputChannelCount() const;
    int32_t getSidechainChannelCount() const;
    // Main thread: the host's speaker names of the main input and sidechain buses;
    // rebuilds the routing (forced) from them.
    void setChannelLabels(const CObjArray<CString>& inputLabels,
                          const CObjArray<CString>& sidechainLabels) override;

    // \name Processing state (main thread)
    void startProcessing() override;
    void stopProcessing() override;
    // One silent sample through the graph, as on starting and stopping.
    void processSilentSample();
    // Applies a pending change of the channel counts or rate to the input feed.
    void applyFormatChange();

    // \name Block processing (audio thread: no allocation, no blocking lock, no I/O)
    // False when the queue is full (the event is dropped).
    bool addHostEvent(const CAudioHostEvent& event) noexcept override;
    void process(void* const* inputs, void* const* outputs, int32_t sampleCount) noexcept override;

    // \name The noise generator (exposed for tests)
    CDenormalNoise& noise() noexcept { return m_block.noise; }
    static void fillDenormalNoise(CDenormalNoise& state, double* out, uint32_t count) noexcept;
    static void addDenormalNoise(CDenormalNoise& state, const double* in, double* out,
                                 uint32_t count) noexcept;
    static void addDenormalNoiseFromFloat(CDenormalNoise& state, const float* in, double* out,
                                          uint32_t count) noexcept;

    // \name Host state and programs (main thread)
    [[nodiscard]] CError* saveState(COutputStream& out) override;
    [[nodiscard]] CError* loadState(CInputStream& in) override;
    [[nodiscard]] CError* saveStateEx(COutputStream& out, bool bank);
    [[nodiscard]] CError* loadStateEx(CInputStream& in, bool bank);
    int32_t programCount() const override;
    int32_t currentProgram() const override;
    // This core is the change's source: no onHostProgramChange follows.
    void setCurrentProgram(int32_t index) override;
    CString programName(int32_t index) const override;
    // The master registry applied a program or preset.
    void updateRouting(CAudioParamChangeContext& context) override;
    // Main thread: reports raised value changes to the host once, unless a
    // restore is still running (its end reports them).
    void reportParamValuesChanged();
    // The collector's change hook: a value the host set on the main thread (its
    // controller call, a program, a state) has the graph pieces it will link made
    // there before the audio side sees it, since a host that calls the main
    // thread only to set values would leave the audio thread waiting for a pass.
    static void prepareHostChange(void* owner, const CAudioParam* param, const CAudioParamChange& change);
    // Main thread, no parameter locked: makes what the recorded values need.
    void prepareHostChanges();

    // \name Editor size (main thread)
    void updateWindowSize() override;
    bool getMinWindowSize(uint32_t& width, uint32_t& height) const override;
    bool getMaxWindowSize(uint32_t& width, uint32_t& height) const override;
    void setWindowSize(int32_t width, int32_t height) override;
    bool onWindowSizeParamChanged();
    int32_t editorWidth() const noexcept override { return m_editor.size.width(); }
    int32_t editorHeight() const noexcept override { return m_editor.size.height(); }
    double uiScale() const noexcept { return m_editor.size.scale(); }
    CObject* editorAudioRoot() const override { return m_objects.root; }
    double editorVisualScale() const override { return uiScale(); }

    // \name The editor side's data provider (main thread)
    int32_t getInternalChannelCount() override { return m_identity.intChannelCount; }
    int32_t getGroupCount() override { return m_identity.groupCount; }
    int32_t getInputChannelCount() override;
    int32_t getOutputChannelCount() override;
    int32_t getSidechainChannelCount() override;
    double getSampleRate() override;
    void beginParamEdit(CAudioParam* param, int32_t group, int32_t element) override;
    void endParamEdit(CAudioParam* param, int32_t group, int32_t element) override;
    // The external index bound to that element, or -1.
    int32_t externalIndexOf(CAudioParam* param, int32_t group, int32_t element) const;
    // The editor asks to take the host's names as the input channel names.
    void importChannelLabels() override;

protected:
    // Audio thread; see process.
    void beginSubBlock(bool first, int32_t length) noexcept;
    void copyInputs(void* const* channels, int32_t length, int32_t position, bool interleaved, bool is64,
                    int32_t firstFeed, int32_t count) noexcept;
    void copyOutputs(void* const* outputs, int32_t length, int32_t position) noexcept;

public:
    // \name Pool headroom (CAudioWrapperReserve.cpp; main thread)
    // What a worst-case build of the graph takes, known ahead: the product's
    // bundle measures it when it is built and gives it here before its first
    // instance, which then makes no scratch instance. The figure is kept, not
    // copied. Without one, the first instance measures it.
    static void setKnownWorstCaseBuild(const CZunMemUsage* usage) noexcept;
    // Measures it on a scratch instance (a second or more: the build tool's
    // job, and the fallback of a process that knows no figure).
    static CZunMemUsage measureWorstCaseBuildNow();

private:
    // Adds what a worst-case build of the graph takes to the pool's reserve, and
    // tops the reserve up, so that the graph's rebuilds on the audio thread find
    // their blocks.
    void reservePoolHeadroom();
    void releasePoolHeadroom() noexcept;
    static CZunMemUsage measureWorstCaseBuild();

    class CWinSizeParamListener : public COwnedUpdateListener<CAudioWrapper>
    {
    public:
        void onUpdate(const CUpdateRecord* update) override;
    };
    class CProgramChangeListener : public COwnedUpdateListener<CAudioWrapper>
    {
    public:
        void onUpdate(const CUpdateRecord* update) override;
    };
    // Main thread: host-visible changes inside are no user's edits; the
    // outermost scope reports them once as it ends.
    class CHostRefreshScope
    {
    public:
        explicit CHostRefreshScope(CAudioWrapper& owner) noexcept;
        CHostRefreshScope(const CHostRefreshScope&) = delete;
        CHostRefreshScope& operator=(const CHostRefreshScope&) = delete;
        ~CHostRefreshScope();

    private:
        CAudioWrapper& m_owner;
    };
    struct CStream
    {
        bool is64 = false;
        bool interleaved = false;
    };

    // Set-up.
    [[nodiscard]] CError* initProject();
    [[nodiscard]] CError* initObjects();
    [[nodiscard]] CError* initProcesses();
    [[nodiscard]] CError* acquirePluginCode(const CString& text);
    [[nodiscard]] CError* parseVersion(const CString& text);
    void initParams();
    void bindHandleDefinitions();
    void releaseProcesses();
    CAudioParam* param(const char* fullName) const;
    // Host-visible parameters.
    CAudioExtParam* extParam(int32_t index) const;
    // Main thread: the main side of host automation the audio thread parked.
    void publishHostValues();
    // Host settings.
    void settleLatencyParam();
    // Block loop: delivers the events at position; returns how many.
    int32_t deliverEventsAt(int32_t position) noexcept;
    // Audio thread: the main thread's queued parameter changes into the audio side;
    // whether there were any.
    bool applyPendingChanges() noexcept;
    // The graph's silent one-sample pass (the caller delivers the changes before it).
    void runSilentPass() noexcept;
    // Host state.
    [[nodiscard]] CError* writeExtraSection(COutputStream& out);
    // Messages to the editor side's clients (every client).
    void sendStartViz();
    void sendStopViz();
    void sendClearClient();
    void sendUpdateIOChannelCounts();
    void sendUpdateSampleRate();

    // \name Set-up and description (CAudioWrapper.cpp)
    // The instance's objects (non-owning except the root).
    struct CInstanceObjects
    {
        CObject* root = nullptr;
        CObject* project = nullptr;
        CObject* plugin = nullptr;
        CAudioEnv* env = nullptr;
        CAudioParamCollector* paramCollector = nullptr;
        CAudioVizCollector* vizCollector = nullptr;
        CAudioInterfaceBase* interfaceBase = nullptr;
        CAudioExtParamList* extParams = nullptr;
        CAudioCCTable* ccTable = nullptr;
        CAudioParamRegistry* registry = nullptr;
        // Bound at set-up only, so that its writes reach the graph.
        CAudioParam* bypassParam = nullptr;
    };
    // What the project description says the instance is.
    struct CIdentity
    {
        uint32_t pluginCode = 0;
        int32_t version[3] = {0, 0, 0};
        CString appName;
        CString vendorName;
        int32_t intChannelCount = 1;
        int32_t groupCount = 1;
        bool hasTail = false;
        double tailSeconds = 0.0;
    };
    struct CProjectFlags
    {
        bool force2ch = false;
        bool useSidechain = false;
        bool isVizAlwaysActive = false;
        bool isSymmetricIO = false;
        bool useRouting = false;
        bool useMidSide = false;
        bool useDenorm = false;
    };
    // The processing contexts and the graph's processes.
    struct CGraphObjects
    {
        // What this instance added to the pool's reserve (null: nothing).
        const CZunMemUsage* poolReserve = nullptr;
        CKORVAContextTable* pools = nullptr;
        CAudioBufferPool* pool = nullptr;
        CAudioProcessContext* context = nullptr;
        // Builds graph pieces on the main thread's pass while processing runs.
        CGraphPreparer* preparer = nullptr;
        CAudioProcessBase* main = nullptr;
        CModOutput* output = nullptr;
        CString mainName{"plugin.modMain"};
        CString outputName{"plugin.modOutput"};
    };
    CInstanceObjects m_objects;
    CIdentity m_identity;
    CProjectFlags m_flags;
    CGraphObjects m_graph;
    CAudioChannelRouting m_routing;

    // \name Host settings, channel counts and latency (CAudioWrapperSettings.cpp)
    // What this instance keeps of the host on the other side of the binding.
    struct CHostLink
    {
        CAudioPluginHost* binding = nullptr;
        bool initialized = false;
        // Host automation parked by the audio thread for the main thread's pass.
        std::atomic<bool> valuesParked{false};
        // The latency the host was last told: its first read, or sent with a
        // restart (main thread; -1 before it asked).
        int64_t latency = -1;
        // Main thread: the depth of CHostRefreshScope.
        int32_t refreshDepth = 0;
        // Main thread: the host's values inside the scope, latest per parameter,
        // whose pieces are made when the outermost scope ends (the parameters'
        // locks are held where they are set, and making a piece binds parameters).
        CTreeMap<const CAudioParam*, double> toPrepare;
    };
    // The host's channel counts; the audio thread and the main thread both take
    // them, under the environment's spin lock.
    struct CChannelConfig
    {
        int32_t inputCount = 1; // main plus sidechain
        int32_t outputCount = 1;
        int32_t sidechainCount = 0;
        bool formatChangePending = true;
        void* const* sidechainBuffers = nullptr;
    };
    // The sample layout of each host bus.
    struct CStreamLayout
    {
        CStream main;
        CStream output;
        CStream sidechain;
    };
    // The settings' parameters and the values last written (main thread).
    CAudioHostSettings m_settings;
    // Settings, channel-count announcements and latency changes from other threads.
    CAudioHostRequests m_requests;
    CAudioWrapperMailbox m_mailbox;
    CHostLink m_hostLink;
    CChannelConfig m_channels ZUN_GUARDED_BY(m_objects.env->spinLock);
    CStreamLayout m_streams;

    // \name Block loop (CAudioWrapperProcess.cpp; audio thread)
    struct CBlockLoop
    {
        // The binding fills the queue before process.
        CAudioHostEventQueue events;
        int32_t position = 0;
        CAudioChannelFormat* inputFeed = nullptr;
        CDenormalNoise noise;
    };
    CBlockLoop m_block;

    // \name Host state (CAudioWrapperState.cpp)
    CProgramChangeListener m_programListener;

    // \name Editor (CAudioWrapperEditor.cpp)
    struct CEditorLink
    {
        CAudioEditorSize size;
        CWinSizeParamListener* winSizeListener = nullptr;
        // Edit gestures: parameter -> (element << 8 | group) -> external index.
        CTreeMap<CAudioParam*, CTreeMap<int32_t, int32_t>> editMap;
    };
    CEditorLink m_editor;
};

} // namespace zun
