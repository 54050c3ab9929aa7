// The editor side's end of the message interface in this plug-in: the parameter
// interface client plus what the editor needs of the audio side besides
// parameters. It keeps the editor's copy of the channel counts, group count and
// sample rate and announces their changes as events of its own; it registers
// visualisation listeners and hands the visualisation messages to one processor;
// it forwards the channel-label import; and it keeps a copy of the group-names
// parameter so that controls can show group names. Main thread only.
#pragma once

#include "Audio/Params/CAudioParamStorage.h"
#include "Core/Containers/CTreeMap.h"
#include "Core/Objects/CCheckedObject.h"
#include "Messages/CParamInterfaceClient.h"

#include <cstdint>

namespace zun
{

class CAudioParamInfo;
class CInputStream;

// The receiver of the visualisation messages (the editor's visualisation exchange).
class CAudioInterfaceVizProcessor : public CCheckedObject
{
public:
    virtual void onStartViz() = 0;
    virtual void onStopViz() = 0;
    virtual void onClearClient() = 0;
    // Reads the rest of a "viz-data" message (the collector's data).
    [[nodiscard]] virtual CError* onVizData(CInputStream& reader) = 0;
    // Reads the rest of an "export-slot-names" message: u32 count, then per slot
    // u32 index and string name.
    [[nodiscard]] virtual CError* onExportSlotNames(CInputStream& reader) = 0;
};

class CAudioInterfaceClient : public CParamInterfaceClient
{
public:
    // The slot of a visualisation listener that names a source, not an export slot.
    static constexpr uint32_t kSourceSlot = 0xFFFFFFFFu;

    CAudioInterfaceClient() noexcept;
    ~CAudioInterfaceClient() override;

    static void initHandlerTable(CClassDesc& desc);

    // The parameter client's init, the default counts, the four count and rate
    // requests, then listening to the "group-names-param" parameter when named.
    [[nodiscard]] CError* init() override;
    // Cancels the visualisation listeners at the audio side (the records stay),
    // then the parameter client's uninit.
    void uninit() override;

    // \name Requests
    void requestInternalChannelCount();
    void requestGroupCount();
    void requestIOChannelCounts();
    void requestSampleRate();
    void requestExportSlotNames();
    void requestVizData(double frameRate);
    // A new visualisation listener id (0 when every id is in use: nothing is
    // registered or sent); slot kSourceSlot names a source, any other value an
    // export slot.
    uint32_t listenViz(uint32_t slot, const CString& name);
    // Nothing for an id that is not registered.
    void unlistenViz(uint32_t listenerId);
    void sendListenViz(uint32_t slot, const CString& name, uint32_t listenerId);
    void sendUnlistenViz(uint32_t listenerId);

    // \name Handlers of the audio side's messages
    [[nodiscard]] virtual CError* onClearClient();
    [[nodiscard]] virtual CError* onStartViz();
    [[nodiscard]] virtual CError* onStopViz();
    [[nodiscard]] virtual CError* onUpdateInternalChannelCount();
    [[nodiscard]] virtual CError* onUpdateGroupCount();
    [[nodiscard]] virtual CError* onUpdateIOChannelCounts();
    [[nodiscard]] virtual CError* onUpdateSampleRate();
    [[nodiscard]] virtual CError* onVizData();
    [[nodiscard]] virtual CError* onExportSlotNames();
    // Raised by the editor: asks the audio side to import the channel labels.
    [[nodiscard]] virtual CError* onImportChannelLabels();

    // \name State
    // Display text of one element of the group-names parameter; its number
    // (element + 1) while the parameter is not known.
    CString getElementText(int element) const;
    void setVizProcessor(CAudioInterfaceVizProcessor* processor) noexcept { m_vizProcessor = processor; }
    CAudioInterfaceVizProcessor* vizProcessor() const noexcept { return m_vizProcessor; }
    uint32_t internalChannelCount() const noexcept { return m_internalChannelCount; }
    uint32_t groupCount() const noexcept { return m_groupCount; }
    uint32_t inputChannelCount() const noexcept { return m_inputChannelCount; }
    uint32_t outputChannelCount() const noexcept { return m_outputChannelCount; }
    uint32_t sidechainChannelCount() const noexcept { return m_sidechainChannelCount; }
    double sampleRate() const noexcept { return m_sampleRate; }
    bool isVizListener(uint32_t listenerId) const noexcept { return m_vizListeners.contains(listenerId); }
    const CAudioParamInfo* groupNamesInfo() const noexcept { return m_groupNamesInfo; }
    uint32_t groupNamesListenerId() const noexcept { return m_groupNamesListenerId; }

private:
    // Keeps the client's copy of the group-names parameter current.
    class CGroupNamesParamListener : public CParamInterfaceParamListener
    {
    public:
        [[nodiscard]] CError* onParamInfo(CInputStream& stream) override;
        void onParamValue(const CAudioParamValueChange& change) override;

        CAudioInterfaceClient* owner = nullptr;
    };

    struct CVizListenerRecord
    {
        uint32_t slot = 0;
        CString name;
    };

    // Reads count fields into the targets, then sends the event of that name.
    CError* readCounts(const char* event, uint32_t* const* targets, int count);
    void sendClientIdRequest(const char* event);

    CMessageIdCounter m_vizIds;
    CTreeMap<uint32_t, CVizListenerRecord> m_vizListeners;
    CAudioInterfaceVizProcessor* m_vizProcessor = nullptr;
    uint32_t m_internalChannelCount = 2;
    uint32_t m_groupCount = 2;
    uint32_t m_inputChannelCount = 2;
    uint32_t m_outputChannelCount = 2;
    uint32_t m_sidechainChannelCount = 0;
    double m_sampleRate = 44100.0;
    uint32_t m_lastSampleRateSequence = 0;
    CAudioParamInfo* m_groupNamesInfo = nullptr;
    CAudioParamStorage m_groupNamesValues;
    CGroupNamesParamListener m_groupNamesListener;
    uint32_t m_groupNamesListenerId = 0;
};

} // namespace zun
