/*
 * Serves client messages on the audio side: handlers registered by event name read their fields
 * from the message reader, then change the listener map, call the data provider or answer through
 * a sender. Counts and the sample rate come from the provider behind an atomic pointer,
 * visualisation data and slot names from the collector that init looks up. The listener map
 * mirrors registrations held at that collector, is keyed by ids arriving in the messages and is
 * guarded by the history mutex. Call uninit before destruction, because the destructor frees the
 * records without undoing those registrations.
 */
#include "Messages/CAudioInterfaceBase.h"

#include "Audio/Params/CAudioInterfaceDataProvider.h"
#include "Audio/Viz/CAudioVizCollector.h"
#include "Core/Text/CError.h"
#include "Messages/CParamInterfaceBaseConnector.h"
#include "Messages/MessageFields_p.h"

namespace zun
{

// Holds what is needed to undo one registration at the collector. With slot kSourceSlot, source is
// set and name stays empty; with another slot, name is set and source stays null.
struct CAudioInterfaceBase::CVizListener : CZunMemAllocator
{
    uint32_t slot = kSourceSlot;
    CString name; // the export slot's source name (slot listeners only)
    CAudioVizCollector::CSource* source = nullptr;
    uint32_t id = 0;
    // Once set, cancelVizListener returns early, so an "unlisten-viz" handled after uninit does
    // not release the same registration twice.
    bool cancelled = false; // its registration with the collector was undone
};

// Attached to the collector by init and detached by uninit or the destructor; each notification in
// between leads to a broadcast of the slot names.
class CAudioInterfaceBase::CExportSlotNameListener : public COwnedUpdateListener<CAudioInterfaceBase>
{
public:
    void onUpdate(const CUpdateRecord*) override
    {
        if (CAudioInterfaceBase* base = owner())
            base->sendExportSlotNames(kAllClients);
    }
};

CAudioInterfaceBase::CAudioInterfaceBase() = default;

CAudioInterfaceBase::~CAudioInterfaceBase()
{
    // Detached before deletion, so the collector is not left notifying a deleted object.
    if (m_exportNameListener)
    {
        m_exportNameListener->setNotifier(nullptr, 0);
        delete m_exportNameListener;
    }
    // Frees the records only. Nothing is cancelled at the collector here; that is the work of
    // uninit.
    for (auto& node : m_vizListeners)
        delete node.value;
    m_vizListeners.clear();
}

void CAudioInterfaceBase::initHandlerTable(CClassDesc& desc)
{
    CParamInterfaceBase::initHandlerTable(desc);
    using B = CAudioInterfaceBase;
    desc.addEvent<B, &B::onListenViz>("listen-viz");
    desc.addEvent<B, &B::onUnlistenViz>("unlisten-viz");
    desc.addEvent<B, &B::onRequestVizData>("request-viz-data");
    desc.addEvent<B, &B::onRequestExportSlotNames>("request-export-slot-names");
    desc.addEvent<B, &B::onRequestInternalChannelCount>("request-internal-channel-count");
    desc.addEvent<B, &B::onRequestGroupCount>("request-group-count");
    desc.addEvent<B, &B::onRequestIOChannelCounts>("request-io-channel-counts");
    desc.addEvent<B, &B::onRequestSampleRate>("request-sample-rate");
    desc.addEvent<B, &B::onImportChannelLabels>("import-channel-labels");
}

CError* CAudioInterfaceBase::init()
{
    if (CError* e = CParamInterfaceBase::init())
        return passError(e, getFullName());
    if (CError* e = findObjectByAttr(m_vizCollector, CString("viz-collector"), true))
    {
        // Not usable: client messages must not reach a half set-up base.
        if (CParamInterfaceBaseConnector* connector = baseConnector())
            connector->setBase(nullptr);
        return passError(e, getFullName());
    }
    // Created only after the collector was found, since setNotifier below attaches to it. The
    // owner is set before attaching, so the first notification already finds it.
    auto* listener = new CExportSlotNameListener;
    listener->setOwner(this);
    // Non-null when init runs again: uninit detaches the listener but keeps the object, so the one
    // from the previous round is replaced here.
    if (m_exportNameListener)
    {
        m_exportNameListener->setNotifier(nullptr, 0);
        delete m_exportNameListener;
    }
    m_exportNameListener = listener;
    listener->setNotifier(m_vizCollector, 0);
    return nullptr;
}

void CAudioInterfaceBase::uninit()
{
    // Detached first, so a collector notification no longer starts a broadcast while the parent
    // class is being taken down.
    if (m_exportNameListener)
        m_exportNameListener->setNotifier(nullptr, 0);
    {
        CScopedLock<CMutex> guard(historyMutex());
        // Cancelled records stay in the map, so vizListenerCount still counts them and a late
        // "unlisten-viz" still finds and deletes its record.
        for (auto& node : m_vizListeners)
            cancelVizListener(*node.value);
    }
    CParamInterfaceBase::uninit();
}

void CAudioInterfaceBase::beginParamEdit(CAudioParam* param, int32_t group, int32_t element)
{
    if (CAudioInterfaceDataProvider* provider = dataProvider())
        provider->beginParamEdit(param, group, element);
}

void CAudioInterfaceBase::endParamEdit(CAudioParam* param, int32_t group, int32_t element)
{
    if (CAudioInterfaceDataProvider* provider = dataProvider())
        provider->endParamEdit(param, group, element);
}

void CAudioInterfaceBase::setDataProvider(CAudioInterfaceDataProvider* provider) noexcept
{
    // Release here pairs with acquire in dataProvider: a thread that reads the new pointer also
    // sees what was written to the provider before this call.
    m_provider.store(provider, std::memory_order_release);
}

CAudioInterfaceDataProvider* CAudioInterfaceBase::dataProvider() const noexcept
{
    return m_provider.load(std::memory_order_acquire);
}

int CAudioInterfaceBase::vizListenerCount()
{
    CScopedLock<CMutex> guard(historyMutex());
    return m_vizListeners.count();
}

// ---------------------------------------------------------------------------
// Senders

void CAudioInterfaceBase::sendEmpty(const char* event, uint32_t target)
{
    CMessageFieldWriter out(event);
    sendMessage(target, out);
}

void CAudioInterfaceBase::sendClearClient()
{
    sendEmpty("clear-client", kAllClients);
}

void CAudioInterfaceBase::sendStartViz(uint32_t target)
{
    sendEmpty("start-viz", target);
}

void CAudioInterfaceBase::sendStopViz(uint32_t target)
{
    sendEmpty("stop-viz", target);
}

void CAudioInterfaceBase::sendUpdateInternalChannelCount(uint32_t target)
{
    CAudioInterfaceDataProvider* provider = dataProvider();
    CMessageFieldWriter out("update-internal-channel-count");
    out.u32(provider ? uint32_t(provider->getInternalChannelCount()) : 1);
    sendMessage(target, out);
}

void CAudioInterfaceBase::sendUpdateGroupCount(uint32_t target)
{
    CAudioInterfaceDataProvider* provider = dataProvider();
    CMessageFieldWriter out("update-group-count");
    out.u32(provider ? uint32_t(provider->getGroupCount()) : 1);
    sendMessage(target, out);
}

void CAudioInterfaceBase::sendUpdateIOChannelCounts(uint32_t target)
{
    // Loaded once, so the three counts come from the same provider even when setDataProvider runs
    // meanwhile.
    CAudioInterfaceDataProvider* provider = dataProvider();
    CMessageFieldWriter out("update-io-channel-counts");
    out.u32(provider ? uint32_t(provider->getInputChannelCount()) : 1)
        .u32(provider ? uint32_t(provider->getOutputChannelCount()) : 1)
        .u32(provider ? uint32_t(provider->getSidechainChannelCount()) : 0);
    sendMessage(target, out);
}

void CAudioInterfaceBase::sendUpdateSampleRate(uint32_t target)
{
    // Held over both the increment and the send, so sequence numbers go out in the order they were
    // given. A request handler already runs under this mutex, so onRequestSampleRate takes it a
    // second time on the same thread.
    CScopedLock<CMutex> guard(messageMutex());
    CAudioInterfaceDataProvider* provider = dataProvider();
    // Broadcasts and single replies share this counter: a broadcast numbered 1 followed by a reply
    // gives the reply 2. Clients use the number to drop an older rate that arrives late.
    ++m_sampleRateCounter;
    CMessageFieldWriter out("update-sample-rate");
    out.u32(m_sampleRateCounter).f64(provider ? provider->getSampleRate() : 44100.0);
    sendMessage(target, out);
}

void CAudioInterfaceBase::sendExportSlotNames(uint32_t target)
{
    CMessageFieldWriter out("export-slot-names");
    // Without a collector the record is skipped and the event is still sent.
    if (m_vizCollector)
        out.record([&](COutputStream& s) { return m_vizCollector->writeExportSlotNames(s); });
    sendMessage(target, out);
}

// ---------------------------------------------------------------------------
// Handlers

CError* CAudioInterfaceBase::readClientId(uint32_t& clientId)
{
    return passError(CMessageFieldReader(messageReader()).u32(clientId).takeError(), getFullName());
}

void CAudioInterfaceBase::cancelVizListener(CVizListener& record)
{
    if (record.cancelled || !m_vizCollector)
        return;
    // Marked before the call. The branch must mirror onListenViz: a source is released through the
    // stored pointer, an export slot through the same slot and name that were passed to listen.
    record.cancelled = true;
    if (record.slot == kSourceSlot)
        m_vizCollector->releaseListener(record.source);
    else
        m_vizCollector->unlisten(record.slot, record.name);
}

CError* CAudioInterfaceBase::onListenViz()
{
    uint32_t slot = 0;
    CString name;
    uint32_t listenerId = 0;
    // Read completely before locking, so a malformed message returns an error without registering
    // anything.
    if (CError* e = CMessageFieldReader(messageReader()).u32(slot).str(name).u32(listenerId).takeError())
        return passError(e, getFullName());
    CScopedLock<CMutex> guard(historyMutex());
    // A repeated id keeps its first registration; going on would overwrite the map entry, losing
    // that record and with it the means to cancel it. No error is reported in either case.
    if (m_vizListeners.contains(listenerId) || !m_vizCollector)
        return nullptr;
    auto* record = new CVizListener;
    record->slot = slot;
    record->id = listenerId;
    if (slot == kSourceSlot)
    {
        // The name is resolved to a source once; the stored pointer is what cancelVizListener
        // later releases, so the name need not be kept.
        record->source = m_vizCollector->getSource(name);
        m_vizCollector->retainListener(record->source);
    }
    else
    {
        record->name = name;
        m_vizCollector->listen(slot, name);
    }
    m_vizListeners[listenerId] = record;
    return nullptr;
}

CError* CAudioInterfaceBase::onUnlistenViz()
{
    uint32_t listenerId = 0;
    if (CError* e = CMessageFieldReader(messageReader()).u32(listenerId).takeError())
        return passError(e, getFullName());
    CScopedLock<CMutex> guard(historyMutex());
    auto* node = m_vizListeners.find(listenerId);
    // An unknown id is not an error: onListenViz may have ignored it because there was no
    // collector.
    if (!node)
        return nullptr;
    // Taken out before eraseNode, because the node is gone afterwards while the record it pointed
    // to still has to be cancelled and deleted.
    CVizListener* record = node->value;
    m_vizListeners.eraseNode(node);
    cancelVizListener(*record);
    delete record;
    return nullptr;
}

CError* CAudioInterfaceBase::onRequestVizData()
{
    uint32_t clientId = 0;
    double fps = 0.0;
    // The client id says who gets the answer; the frame rate is passed on to the collector's
    // writer.
    if (CError* e = CMessageFieldReader(messageReader()).u32(clientId).f64(fps).takeError())
        return passError(e, getFullName());
    CMessageFieldWriter out("viz-data");
    if (m_vizCollector)
        out.record([&](COutputStream& s) { return m_vizCollector->writeVizData(s, fps); });
    sendMessage(clientId, out);
    return nullptr;
}

// Lets requests that carry only a client id share one path: the id read here becomes the sender's
// target, so the reply goes to the asking client instead of the senders' default, kAllClients.
CError* CAudioInterfaceBase::answerRequest(void (CAudioInterfaceBase::*send)(uint32_t))
{
    uint32_t clientId = 0;
    // Returned as it is, since readClientId has already added this object's full name to the
    // error.
    if (CError* e = readClientId(clientId))
        return e;
    (this->*send)(clientId);
    return nullptr;
}

CError* CAudioInterfaceBase::onRequestExportSlotNames()
{
    return answerRequest(&CAudioInterfaceBase::sendExportSlotNames);
}

CError* CAudioInterfaceBase::onRequestInternalChannelCount()
{
    return answerRequest(&CAudioInterfaceBase::sendUpdateInternalChannelCount);
}

CError* CAudioInterfaceBase::onRequestGroupCount()
{
    return answerRequest(&CAudioInterfaceBase::sendUpdateGroupCount);
}

CError* CAudioInterfaceBase::onRequestIOChannelCounts()
{
    return answerRequest(&CAudioInterfaceBase::sendUpdateIOChannelCounts);
}

CError* CAudioInterfaceBase::onRequestSampleRate()
{
    return answerRequest(&CAudioInterfaceBase::sendUpdateSampleRate);
}

CError* CAudioInterfaceBase::onImportChannelLabels()
{
    // Without a provider the request is dropped without an error; the client gets no reply in
    // either case.
    if (CAudioInterfaceDataProvider* provider = dataProvider())
        provider->importChannelLabels();
    return nullptr;
}

} // namespace zun
