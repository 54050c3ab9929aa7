// "ui:viz-exchange": the editor-side end of the visualisation traffic, one per
// editor at "ui.viz-exchange". It is the visualisation processor of the
// interface client named by "interface-client": it keeps the listeners by
// visualisation name (and tells the audio side what to collect), paces the
// audio side with "request-viz-data" at the rate at which its timer really
// ticks, holds frames stamped for a time the audio side's clock has not reached
// yet, and keeps the names of the export slots.
//
// Main thread only: the client delivers the audio side's messages and the timer
// ticks there. Listeners may add or remove listeners from inside their
// callbacks.
#pragma once

#include "Core/Containers/CTreeMap.h"
#include "Core/Objects/CObject.h"
#include "Core/Objects/CTarget.h"
#include "Core/Text/CString.h"
#include "Messages/CAudioInterfaceClient.h"

#include <cstdint>
#include <vector>

namespace zun
{

class CAudioVizData;
class CVizListener;

class CVizExchange : public CObject, public CAudioInterfaceVizProcessor
{
public:
    using CObject::operator new;
    using CObject::operator delete;

    // The timer's tick order: the exchange ticks before the other members of its
    // timer group.
    static constexpr int32_t kTimerOrder = -1000;
    // With every listener inactive and no frame for this many seconds the timer
    // rests, asking the audio side for frames every kRestPoll seconds only; the
    // first frame that comes wakes it.
    static constexpr double kRestAfterQuiet = 2.0;
    static constexpr double kRestPoll = 0.1;

    struct CListenerEntry
    {
        uint32_t listenId = 0; // 0: none (no client, or its ids ran out)
        int32_t exportSlot = -1;
        int32_t group = -1;
        int32_t index = -1;
        uint32_t ticks = 0;
        bool inactive = true;
    };

    CVizExchange() noexcept = default;
    ~CVizExchange() override;

    static void initHandlerTable(CClassDesc& desc);

    // Binds the client (required), registers as its processor and asks for the
    // export slot names.
    [[nodiscard]] CError* init() override;
    // Leaves the client and cancels every listener id at the audio side; the
    // entries stay until their listeners remove themselves.
    void uninit() override;

    // \name Attributes and events
    // Ticks per second (at least 1): creates the timer child from "timer-tag" or
    // re-tunes it; also reads "inactive-timeout".
    [[nodiscard]] virtual CError* attrFps(CAttrValue& value);
    [[nodiscard]] virtual CError* onOnTimer();

    // \name The client's visualisation messages
    void onStartViz() override;
    void onStopViz() override;
    void onClearClient() override;
    [[nodiscard]] CError* onVizData(CInputStream& reader) override;
    [[nodiscard]] CError* onExportSlotNames(CInputStream& reader) override;

    // \name Listeners
    // exportSlot -1 takes a source's own frames, 0 or more that export slot's;
    // group and index -1 take any. Nothing happens for a pair already registered.
    void addListener(CVizListener* listener, const CString& vizName, int32_t exportSlot, int32_t group,
                     int32_t index);
    // Nothing happens for a pair that is not registered.
    void removeListener(CVizListener* listener, const CString& vizName);
    // Hands one frame to the matching listeners of the name; the frame stays the
    // caller's.
    void deliverFrame(const CString& vizName, const CAudioVizData& frame);

    // \name Export slots
    // The stored text of the slot, or null.
    const CString* exportSlotText(uint32_t slot) const noexcept;
    // The name and the "opt1=" and "opt2=" options of a slot's text (after
    // backquotes); -1 for an absent option, empty text and -1, -1 for an unknown
    // slot. Either option pointer may be null.
    void getExportSlotName(int32_t slot, CString& name, int32_t* option1, int32_t* option2) const;

    // \name State (tests and diagnostics)
    bool isStarted() const noexcept { return m_started; }
    double fps() const noexcept { return m_fps; }
    double rate() const noexcept { return m_rate; }
    uint32_t inactiveTicks() const noexcept { return m_inactiveTicks; }
    // The timer child, looked up by name: the tree owns it.
    CObject* timer() const;
    bool isResting() const noexcept { return m_resting; }
    int listenerNameCount() const noexcept;
    const CListenerEntry* findEntry(CVizListener* listener, const CString& vizName) const noexcept;
    int pendingFrameCount() const noexcept;

private:
    struct CPendingFrame
    {
        CString name;
        CAudioVizData* frame = nullptr; // owned
    };
    using CEntries = CTreeMap<CVizListener*, CListenerEntry>;

    CAudioInterfaceClient* client();
    uint64_t clockNanos() const;
    // Hands over and destroys every held frame due at now.
    void deliverDue(double now);
    void dropPending();
    // Back to the full rate when resting.
    void wake();

    bool m_started = false;
    CTarget<CAudioInterfaceClient*> m_client;
    double m_fps = 1.0;
    double m_interval1 = 1.0;
    double m_interval2 = 1.0;
    double m_rate = 1.0;
    uint64_t m_lastTick = 0;
    CTreeMap<uint32_t, CString> m_slotNames;
    CTreeMap<CString, CEntries> m_listeners;
    uint32_t m_inactiveTicks = 0;
    CTreeMap<double, std::vector<CPendingFrame>> m_pending;
    bool m_resting = false;
    // A frame was handed over or a listener came since the last tick; the
    // editor's clock (ns) at the last tick that knew of one.
    bool m_news = false;
    uint64_t m_lastNews = 0;
};

} // namespace zun
