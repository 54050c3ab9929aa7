// The audio side of the plug-in's message interface ("audio:interface-base",
// bound as "plugin.interface-base"): the parameter interface base plus what the
// editor needs of the instance besides parameters: visualisation listeners and
// data, export slot names, channel counts, group count, sample rate, channel
// label import and the host's edit gestures. It reaches the visualisation
// collector through "viz-collector" and the plug-in core through the data
// provider the core sets; until then the senders answer fixed defaults.
//
// The plug-in core uses: setDataProvider, the senders below, and, as the
// instance's undo history, push (one finished CAudioParamUndoData entry),
// setPosition, getHistory and historyMutex of CAudioParamUndo.
//
// Built into zun_other, which links zun_audio; a zun_audio user of this class
// links zun_other as well (CMake resolves the cycle of the two static libraries).
#pragma once

#include "Messages/CParamInterfaceBase.h"

#include <atomic>
#include <cstdint>

namespace zun
{

class CAudioInterfaceDataProvider;
class CAudioVizCollector;

class CAudioInterfaceBase : public CParamInterfaceBase
{
public:
    // The slot of a "listen-viz" that names a source instead of an export slot.
    static constexpr uint32_t kSourceSlot = 0xFFFFFFFFu;

    CAudioInterfaceBase();
    ~CAudioInterfaceBase() override;

    static void initHandlerTable(CClassDesc& desc);

    // The parameter interface base's set-up, then the collector of "viz-collector"
    // (required), whose export-slot-name updates are sent to every client.
    [[nodiscard]] CError* init() override;
    // Cancels every visualisation listener at the collector (the records stay
    // until destruction), then the parameter interface base's uninit.
    void uninit() override;

    // Forwarded to the data provider when one is set.
    void beginParamEdit(CAudioParam* param, int32_t group, int32_t element) override;
    void endParamEdit(CAudioParam* param, int32_t group, int32_t element) override;

    // Stored for every later sender and handler; null goes back to the defaults.
    // Any thread.
    void setDataProvider(CAudioInterfaceDataProvider* provider) noexcept;
    CAudioInterfaceDataProvider* dataProvider() const noexcept;

    // \name Senders (target: a client id, or kAllClients). Any thread, the audio
    // thread included, except sendUpdateSampleRate: they only write into the
    // connector's mailboxes.
    void sendClearClient();
    void sendStartViz(uint32_t target = kAllClients);
    void sendStopViz(uint32_t target = kAllClients);
    // u32 internal channel count (1 without a provider).
    void sendUpdateInternalChannelCount(uint32_t target = kAllClients);
    // u32 group count (1 without a provider).
    void sendUpdateGroupCount(uint32_t target = kAllClients);
    // u32 input, output and sidechain channel counts (1, 1, 0 without a provider).
    void sendUpdateIOChannelCounts(uint32_t target = kAllClients);
    // u32 sequence number (1 for the first), f64 rate (44100 without a provider).
    // Takes the message mutex, so it never interleaves with a client message
    // being handled: not on the audio thread.
    void sendUpdateSampleRate(uint32_t target = kAllClients);
    // What the collector writes for the export slots in use.
    void sendExportSlotNames(uint32_t target = kAllClients);

    // \name State (tests and diagnostics)
    CAudioVizCollector* vizCollector() const noexcept { return m_vizCollector; }
    // Registered visualisation listeners (history mutex).
    int vizListenerCount();

protected:
    // \name Message handlers (main thread, under the message mutex)
    virtual CError* onListenViz();
    virtual CError* onUnlistenViz();
    virtual CError* onRequestVizData();
    virtual CError* onRequestExportSlotNames();
    virtual CError* onRequestInternalChannelCount();
    virtual CError* onRequestGroupCount();
    virtual CError* onRequestIOChannelCounts();
    virtual CError* onRequestSampleRate();
    virtual CError* onImportChannelLabels();

private:
    struct CVizListener;
    class CExportSlotNameListener;

    // Reads the u32 client id of a request; the sender answers it.
    [[nodiscard]] CError* readClientId(uint32_t& clientId);
    // A request carrying only the client id, answered by one sender.
    [[nodiscard]] CError* answerRequest(void (CAudioInterfaceBase::*send)(uint32_t));
    // Undoes a listener's registration with the collector. History mutex held.
    void cancelVizListener(CVizListener& record);
    // An event with no fields.
    void sendEmpty(const char* event, uint32_t target);

    std::atomic<CAudioInterfaceDataProvider*> m_provider{nullptr};
    CAudioVizCollector* m_vizCollector = nullptr;
    CTreeMap<uint32_t, CVizListener*> m_vizListeners ZUN_GUARDED_BY(historyMutex()); // owned
    CExportSlotNameListener* m_exportNameListener = nullptr;
    uint32_t m_sampleRateCounter ZUN_GUARDED_BY(messageMutex()) = 0;
};

} // namespace zun
