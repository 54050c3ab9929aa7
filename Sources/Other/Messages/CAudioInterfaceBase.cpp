/*
 * Answers client messages about audio properties and visualisation data, and keeps the record of
 * which client listeners are registered with the visualisation collector. An incoming event
 * reaches its handler through the table, the handler reads its fields from the message reader, and
 * a sender builds the reply as an event name followed by raw values. Property values come from a
 * data provider that may be absent, in which case defaults are sent. The listener map is guarded
 * by the history mutex. init must find the collector before listeners can register, and uninit
 * undoes their registrations before the destructor frees the records.
 */
#include "Other/Messages/CAudioInterfaceBase.h"

#include "Audio/Params/CAudioInterfaceDataProvider.h"
#include "Audio/Viz/CAudioVizCollector.h"
#include "Core/Streams/CWriteSeqBuffer.h"
#include "Core/Text/CError.h"
#include "Other/Messages/CParamInterfaceBaseConnector.h"

namespace zun
{

// One client listener, owned by the map under its id. For kSourceSlot the source pointer
// identifies the registration; for other slots the slot and name do, so both must stay as they
// were until cancelVizListener has used them.
struct CAudioInterfaceBase::CVizListener : CZunMemAllocator
{
    uint32_t slot = kSourceSlot;
    CString name; // the export slot's source name (slot listeners only)
    CAudioVizCollector::CSource* source = nullptr;
    uint32_t id = 0;
    bool cancelled = false; // its registration with the collector was undone
};

// Turns a notification from the collector into a broadcast of the export slot names to all
// clients. The update record is ignored because the names are written out afresh each time.
class CAudioInterfaceBase::CExportSlotNameListener : public COwnedUpdateListener<CAudioInterfaceBase>
{
public:
    void onUpdate(const CUpdateRecord*) override
    {
        if (CAudioInterfaceBase* base = owner())
            base->sendExportSlotNames(kAllClients);
    }
};

namespace
{

// Takes the error so far and writes nothing once there is one, so a sender can chain its fields
// without testing each and the first failure is what reaches sendMessage. The value goes out in
// the host's byte order.
CError* writeU32(COutputStream& out, CError* e, uint32_t v)
{
    return e ? e : out.write(&v, 4);
}

CError* writeF64(COutputStream& out, CError* e, double v)
{
    return e ? e : out.write(&v, 8);
}

CError* writeName(COutputStream& out, const char* name)
{
    return out.writeString(CString(name));
}

} // namespace

CAudioInterfaceBase::CAudioInterfaceBase() = default;

CAudioInterfaceBase::~CAudioInterfaceBase()
{
    if (m_exportNameListener)
    {
        // Detached from its notifier before deletion, so the collector is not left pointing at
        // freed memory.
        m_exportNameListener->setNotifier(nullptr, 0);
        delete m_exportNameListener;
    }
    // Frees the records without touching the collector; undoing the registrations is the job of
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
    auto* listener = new CExportSlotNameListener;
    listener->setOwner(this);
    // A second init replaces the listener of the first, which uninit detaches but does not delete.
    if (m_exportNameListener)
    {
        m_exportNameListener->setNotifier(nullptr, 0);
        delete m_exportNameListener;
    }
    m_exportNameListener = listener;
    // Attached last, when the owner is already set, so that an update arriving at once finds its
    // base.
    listener->setNotifier(m_vizCollector, 0);
    return nullptr;
}

void CAudioInterfaceBase::uninit()
{
    if (m_exportNameListener)
        m_exportNameListener->setNotifier(nullptr, 0);
    {
        CScopedLock<CMutex> guard(historyMutex());
        // The records stay in the map, marked as cancelled. An unlisten message that comes later
        // still finds its id and frees the record, but does not release the registration a second
        // time.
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
    // Pairs with the acquire load in dataProvider: a thread that sees the new pointer also sees
    // what was written to the provider before it was stored. Senders load the pointer once and
    // keep it, so a change halfway through cannot mix two providers in one message.
    m_provider.store(provider, std::memory_order_release);
}

CAudioInterfaceDataProvider* CAudioInterfaceBase::dataProvider() const noexcept
{
    return m_provider.load(std::memory_order_acquire);
}

int CAudioInterfaceBase::vizListenerCount()
{
    CScopedLock<CMutex> guard(historyMutex());
    // Includes cancelled records, which stay in the map after uninit.
    return m_vizListeners.count();
}

// ---------------------------------------------------------------------------
// Senders

void CAudioInterfaceBase::sendEmpty(const char* event, uint32_t target)
{
    CWriteSeqBuffer out;
    CError* e = writeName(out, event);
    sendMessage(target, out, e);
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
    CWriteSeqBuffer out;
    CError* e = writeName(out, "update-internal-channel-count");
    // Without a provider the client is told of one channel.
    e = writeU32(out, e, provider ? uint32_t(provider->getInternalChannelCount()) : 1);
    sendMessage(target, out, e);
}

void CAudioInterfaceBase::sendUpdateGroupCount(uint32_t target)
{
    CAudioInterfaceDataProvider* provider = dataProvider();
    CWriteSeqBuffer out;
    CError* e = writeName(out, "update-group-count");
    e = writeU32(out, e, provider ? uint32_t(provider->getGroupCount()) : 1);
    sendMessage(target, out, e);
}

void CAudioInterfaceBase::sendUpdateIOChannelCounts(uint32_t target)
{
    CAudioInterfaceDataProvider* provider = dataProvider();
    CWriteSeqBuffer out;
    CError* e = writeName(out, "update-io-channel-counts");
    e = writeU32(out, e, provider ? uint32_t(provider->getInputChannelCount()) : 1);
    e = writeU32(out, e, provider ? uint32_t(provider->getOutputChannelCount()) : 1);
    // The sidechain default is 0, unlike the 1 used for inputs and outputs. The order input,
    // output, sidechain is part of the message format.
    e = writeU32(out, e, provider ? uint32_t(provider->getSidechainChannelCount()) : 0);
    sendMessage(target, out, e);
}

void CAudioInterfaceBase::sendUpdateSampleRate(uint32_t target)
{
    // Held from the increment until the message is sent, so that two threads cannot send their
    // counter values out of order.
    CScopedLock<CMutex> guard(messageMutex());
    CAudioInterfaceDataProvider* provider = dataProvider();
    ++m_sampleRateCounter;
    CWriteSeqBuffer out;
    CError* e = writeName(out, "update-sample-rate");
    e = writeU32(out, e, m_sampleRateCounter);
    e = writeF64(out, e, provider ? provider->getSampleRate() : 44100.0);
    sendMessage(target, out, e);
}

void CAudioInterfaceBase::sendExportSlotNames(uint32_t target)
{
    CWriteSeqBuffer out;
    CError* e = writeName(out, "export-slot-names");
    // With no collector the message still goes out, holding just the event name.
    if (!e && m_vizCollector)
        e = m_vizCollector->writeExportSlotNames(out);
    sendMessage(target, out, e);
}

// ---------------------------------------------------------------------------
// Handlers

CError* CAudioInterfaceBase::readClientId(uint32_t& clientId)
{
    return passError(messageReader().read(&clientId, 4), getFullName());
}

// Undoes one registration at most once, by the same route that made it. Both callers hold the
// history mutex, which protects the cancelled flag.
void CAudioInterfaceBase::cancelVizListener(CVizListener& record)
{
    if (record.cancelled || !m_vizCollector)
        return;
    record.cancelled = true;
    if (record.slot == kSourceSlot)
        m_vizCollector->releaseListener(record.source);
    else
        m_vizCollector->unlisten(record.slot, record.name);
}

CError* CAudioInterfaceBase::onListenViz()
{
    CMessageReader& in = messageReader();
    uint32_t slot = 0;
    CString name;
    uint32_t listenerId = 0;
    // The fields arrive as slot, name and listener id. They are read in full before the lock is
    // taken, so a truncated message registers nothing.
    CError* e = in.read(&slot, 4);
    if (!e)
        e = in.readString(name);
    if (!e)
        e = in.read(&listenerId, 4);
    if (e)
        return passError(e, getFullName());
    CScopedLock<CMutex> guard(historyMutex());
    // A repeated id is ignored without an error: the first registration stands, even if the slot
    // or name differs. Overwriting the entry would leak the old record and leave its registration
    // in place.
    if (m_vizListeners.contains(listenerId) || !m_vizCollector)
        return nullptr;
    auto* record = new CVizListener;
    record->slot = slot;
    record->id = listenerId;
    if (slot == kSourceSlot)
    {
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
    if (CError* e = messageReader().read(&listenerId, 4))
        return passError(e, getFullName());
    CScopedLock<CMutex> guard(historyMutex());
    auto* node = m_vizListeners.find(listenerId);
    // An unknown id is not an error.
    if (!node)
        return nullptr;
    // Fetched before the node is erased, since the record is still needed to cancel the
    // registration.
    CVizListener* record = node->value;
    m_vizListeners.eraseNode(node);
    cancelVizListener(*record);
    delete record;
    return nullptr;
}

CError* CAudioInterfaceBase::onRequestVizData()
{
    CMessageReader& in = messageReader();
    uint32_t clientId = 0;
    double fps = 0.0;
    CError* e = in.read(&clientId, 4);
    if (!e)
        e = in.read(&fps, 8);
    if (e)
        return passError(e, getFullName());
    CWriteSeqBuffer out;
    e = writeName(out, "viz-data");
    if (!e && m_vizCollector)
        e = m_vizCollector->writeVizData(out, fps);
    // A failure while writing goes to sendMessage with the buffer; the handler itself fails only
    // when the request cannot be read.
    sendMessage(clientId, out, e);
    return nullptr;
}

// Shared body of the requests whose one field is a client id: that id becomes the target of the
// given sender, so the reply is addressed to the client named in the request. If the id cannot be
// read, nothing is sent.
CError* CAudioInterfaceBase::answerRequest(void (CAudioInterfaceBase::*send)(uint32_t))
{
    uint32_t clientId = 0;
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
    // Sends no reply, and without a provider the request is dropped.
    if (CAudioInterfaceDataProvider* provider = dataProvider())
        provider->importChannelLabels();
    return nullptr;
}

} // namespace zun
