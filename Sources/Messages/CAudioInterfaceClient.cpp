/*
 * Keeps the editor's view of the audio side: init sets default counts and rate and requests the
 * real ones, and the replies arrive in handlers that store them and raise an event. Visualisation
 * messages go to the processor when one is set and are otherwise ignored. Listener ids are made
 * here and sent along, so the record map and the id counter have to change together with the
 * messages. The group-names listener feeds an info record and a value storage, from which
 * getElementText picks a text with several fallbacks.
 */
#include "Messages/CAudioInterfaceClient.h"

#include "Audio/Params/CAudioParamConverter.h"
#include "Audio/Params/CAudioParamInfo.h"
#include "Messages/MessageFields_p.h"

namespace zun
{

CAudioInterfaceClient::CAudioInterfaceClient() noexcept
{
    // The listener's callbacks use owner without a null check, so it is set here, long before init
    // passes the listener to listenParam.
    m_groupNamesListener.owner = this;
}

CAudioInterfaceClient::~CAudioInterfaceClient()
{
    m_groupNamesValues.clear();
    // Owned by this object: created by CAudioParamInfo::create in onParamInfo. It is null when no
    // info arrived, which delete accepts.
    delete m_groupNamesInfo;
}

void CAudioInterfaceClient::initHandlerTable(CClassDesc& desc)
{
    CParamInterfaceClient::initHandlerTable(desc);
    desc.addEvent<CAudioInterfaceClient, &CAudioInterfaceClient::onStartViz>("start-viz");
    desc.addEvent<CAudioInterfaceClient, &CAudioInterfaceClient::onStopViz>("stop-viz");
    desc.addEvent<CAudioInterfaceClient, &CAudioInterfaceClient::onClearClient>("clear-client");
    desc.addEvent<CAudioInterfaceClient, &CAudioInterfaceClient::onUpdateInternalChannelCount>(
        "update-internal-channel-count");
    desc.addEvent<CAudioInterfaceClient, &CAudioInterfaceClient::onUpdateGroupCount>("update-group-count");
    desc.addEvent<CAudioInterfaceClient, &CAudioInterfaceClient::onUpdateIOChannelCounts>(
        "update-io-channel-counts");
    desc.addEvent<CAudioInterfaceClient, &CAudioInterfaceClient::onUpdateSampleRate>("update-sample-rate");
    // This handler is a member of the parent class, hence the different class in the template
    // arguments.
    desc.addEvent<CParamInterfaceClient, &CParamInterfaceClient::onRegistryData>("registry-data");
    desc.addEvent<CAudioInterfaceClient, &CAudioInterfaceClient::onVizData>("viz-data");
    desc.addEvent<CAudioInterfaceClient, &CAudioInterfaceClient::onExportSlotNames>("export-slot-names");
    desc.addEvent<CAudioInterfaceClient, &CAudioInterfaceClient::onImportChannelLabels>(
        "import-channel-labels");
}

CError* CAudioInterfaceClient::init()
{
    if (CError* e = CParamInterfaceClient::init())
        return passError(e, getFullName());
    // Set before the requests, so a reply replaces a default and not the other way round. They are
    // placeholders: an audio side without a data provider answers 1 for the internal, group, input
    // and output counts, not 2.
    m_internalChannelCount = 2;
    m_groupCount = 2;
    m_inputChannelCount = 2;
    m_outputChannelCount = 2;
    m_sidechainChannelCount = 0;
    m_sampleRate = 44100.0;
    requestInternalChannelCount();
    requestGroupCount();
    requestIOChannelCounts();
    requestSampleRate();
    const CString& groupNames = getAttrString("group-names-param");
    // Without the attribute no info record arrives, and getElementText keeps giving plain numbers.
    if (!groupNames.isEmpty())
        m_groupNamesListenerId = listenParam(groupNames, &m_groupNamesListener);
    return nullptr;
}

void CAudioInterfaceClient::uninit()
{
    // Only the messages are sent: records and ids stay, so isVizListener still returns true for
    // them. This comes before the parent's uninit, while the client can still send.
    for (auto* n = m_vizListeners.first(); n; n = m_vizListeners.next(n))
        sendUnlistenViz(n->key);
    CParamInterfaceClient::uninit();
}

// Requests.

void CAudioInterfaceClient::sendClientIdRequest(const char* event)
{
    CMessageFieldWriter request(event);
    // The audio side uses this id as the target of its reply.
    request.u32(m_clientId);
    send(request);
}

void CAudioInterfaceClient::requestInternalChannelCount()
{
    sendClientIdRequest("request-internal-channel-count");
}

void CAudioInterfaceClient::requestGroupCount()
{
    sendClientIdRequest("request-group-count");
}

void CAudioInterfaceClient::requestIOChannelCounts()
{
    sendClientIdRequest("request-io-channel-counts");
}

void CAudioInterfaceClient::requestSampleRate()
{
    sendClientIdRequest("request-sample-rate");
}

void CAudioInterfaceClient::requestExportSlotNames()
{
    sendClientIdRequest("request-export-slot-names");
}

void CAudioInterfaceClient::requestVizData(double frameRate)
{
    CMessageFieldWriter request("request-viz-data");
    request.u32(m_clientId).f64(frameRate);
    send(request);
}

// Opens like CParamInterfaceClient::listenParam; see there why apart.
uint32_t CAudioInterfaceClient::listenViz(uint32_t slot, const CString& name)
{
    // Zero is reserved for failure, so a caller can test the result before keeping it.
    const uint32_t id = m_vizIds.makeId(m_clientId);
    if (id == 0)
    {
        logError(raiseError("@zunstr_CAudioInterfaceClient_listenViz_NoFreeId No free visualisation listener "
                            "id for '%1'.",
                            {name}));
        return 0;
    }
    // Recorded before sending, so the id already counts as registered when the message goes out.
    CVizListenerRecord& record = m_vizListeners[id];
    record.slot = slot;
    record.name = name;
    sendListenViz(slot, name, id);
    return id;
}

void CAudioInterfaceClient::unlistenViz(uint32_t listenerId)
{
    if (!m_vizListeners.contains(listenerId))
        return;
    // The order matters for reuse: the audio side ignores a "listen-viz" whose id it still holds,
    // so the cancel message has to go out before releaseId lets listenViz hand out the same id
    // again.
    sendUnlistenViz(listenerId);
    m_vizListeners.erase(listenerId);
    m_vizIds.releaseId(listenerId);
}

void CAudioInterfaceClient::sendListenViz(uint32_t slot, const CString& name, uint32_t listenerId)
{
    CMessageFieldWriter request("listen-viz");
    request.u32(slot).str(name).u32(listenerId);
    send(request);
}

void CAudioInterfaceClient::sendUnlistenViz(uint32_t listenerId)
{
    CMessageFieldWriter request("unlisten-viz");
    request.u32(listenerId);
    send(request);
}

CError* CAudioInterfaceClient::onImportChannelLabels()
{
    // Carries no client id, as the audio side passes the request to its data provider and sends no
    // reply.
    CMessageFieldWriter request("import-channel-labels");
    send(request);
    return nullptr;
}

// Handlers.

CError* CAudioInterfaceClient::onClearClient()
{
    // Having no processor is a normal state, so the message is dropped without an error; the start
    // and stop handlers do the same.
    if (m_vizProcessor)
        m_vizProcessor->onClearClient();
    return nullptr;
}

CError* CAudioInterfaceClient::onStartViz()
{
    if (m_vizProcessor)
        m_vizProcessor->onStartViz();
    return nullptr;
}

CError* CAudioInterfaceClient::onStopViz()
{
    if (m_vizProcessor)
        m_vizProcessor->onStopViz();
    return nullptr;
}

CError* CAudioInterfaceClient::readCounts(const char* event, uint32_t* const* targets, int count)
{
    // Straight into the counts: fields read before a failure stay.
    CMessageFieldReader in(messageReader());
    // The order of the targets must match the order in which the audio side writes the fields.
    // Errors are collected once after the loop, and a failed read returns before the event is
    // raised.
    for (int i = 0; i < count; ++i)
        in.u32(*targets[i]);
    if (CError* e = in.takeError())
        return passError(e, getFullName());
    if (CError* e = sendEvent(event, false))
        return passError(e, getFullName());
    return nullptr;
}

CError* CAudioInterfaceClient::onUpdateInternalChannelCount()
{
    uint32_t* const targets[] = {&m_internalChannelCount};
    return passError(readCounts("update-internal-channel-count", targets, 1));
}

CError* CAudioInterfaceClient::onUpdateGroupCount()
{
    uint32_t* const targets[] = {&m_groupCount};
    return passError(readCounts("update-group-count", targets, 1));
}

CError* CAudioInterfaceClient::onUpdateIOChannelCounts()
{
    // Input, output, sidechain: the same order as in the audio side's sendUpdateIOChannelCounts.
    uint32_t* const targets[] = {&m_inputChannelCount, &m_outputChannelCount, &m_sidechainChannelCount};
    return passError(readCounts("update-io-channel-counts", targets, 3));
}

CError* CAudioInterfaceClient::onUpdateSampleRate()
{
    uint32_t sequence = 0;
    double rate = 0.0;
    if (CError* e = CMessageFieldReader(messageReader()).u32(sequence).f64(rate).takeError())
        return passError(e, getFullName());
    // Replies and broadcasts may cross: an older rate must not overwrite a newer.
    if (int32_t(sequence) < int32_t(m_lastSampleRateSequence))
        return nullptr;
    // Only a lower number is dropped, and without an event: after 7, a late 6 is ignored while 7
    // or 8 is taken. The audio side numbers from 1 and this field starts at 0, so the first rate
    // passes.
    m_lastSampleRateSequence = sequence;
    m_sampleRate = rate;
    if (CError* e = sendEvent("update-sample-rate", false))
        return passError(e, getFullName());
    return nullptr;
}

CError* CAudioInterfaceClient::onVizData()
{
    if (!m_vizProcessor)
        return nullptr;
    // The processor reads the message body itself, from the same reader and starting at the first
    // field.
    if (CError* e = m_vizProcessor->onVizData(messageReader()))
        return passError(e, getFullName());
    return nullptr;
}

CError* CAudioInterfaceClient::onExportSlotNames()
{
    if (!m_vizProcessor)
        return nullptr;
    if (CError* e = m_vizProcessor->onExportSlotNames(messageReader()))
        return passError(e, getFullName());
    return nullptr;
}

// Group names.

CError* CAudioInterfaceClient::CGroupNamesParamListener::onParamInfo(CInputStream& stream)
{
    uint32_t present = 0;
    if (CError* e = CMessageFieldReader(stream).u32(present).takeError())
        return passError(e);
    // A zero flag means there is no such parameter: info and values are dropped together, and
    // getElementText returns to plain numbers.
    if (!present)
    {
        delete owner->m_groupNamesInfo;
        owner->m_groupNamesInfo = nullptr;
        owner->m_groupNamesValues.clear();
        return nullptr;
    }
    // Replaced only by a record that reads whole, so a bad message leaves the names.
    CAudioParamInfo* fresh = nullptr;
    if (CError* e = CAudioParamInfo::create(fresh, stream))
        return passError(e);
    // The old record is deleted only now that create has succeeded; until then getElementText can
    // still use it.
    delete owner->m_groupNamesInfo;
    owner->m_groupNamesInfo = fresh;
    return nullptr;
}

void CAudioInterfaceClient::CGroupNamesParamListener::onParamValue(const CAudioParamValueChange& change)
{
    // Values that arrive before any info, or in a format other than the info's, are ignored,
    // because getElementText converts the stored values with that info.
    const CAudioParamInfo* info = owner->m_groupNamesInfo;
    if (info && change.format() == info->format())
        owner->m_groupNamesValues.setValues(change);
}

CString CAudioInterfaceClient::getElementText(int element) const
{
    const CAudioParamInfo* info = m_groupNamesInfo;
    // Elements count from 0 and the shown numbers from 1, so element 0 gives 1.
    if (!info || element < 0)
        return CString(element + 1);
    // Kept at 1 or more, because it is a divisor below.
    const int size = info->elementSize > 0 ? info->elementSize : 1;
    double value = 0.0;
    const CAudioParamData* items = nullptr;
    const CAudioParamStorage& values = m_groupNamesValues;
    const CAudioParamStorage& defaults = info->defaults;
    // First choice: the current value in group 0, if the storage is formatted, has that group and
    // reaches this element. The null check guards the indexing that follows.
    if (values.isFormatted() && values.groupCount() > 0 && values.elementCount(0) > element &&
        values.groupValues(0))
    {
        // Takes the first value of the element: with 2 values per element, element 3 is read at
        // index 6.
        value = values.groupValues(0)[element * values.valuesPerElement()];
        items = &values.items();
    }
    else if (defaults.defaultValueCount() / size > element)
    {
        // Second choice: the element's own default. With 6 default values and size 2 there are 3
        // elements, so element 2 reads index 4, while element 3 fails the test and moves on to the
        // next branch.
        value = defaults.defaultValues()[element * size];
        items = &defaults.items();
    }
    else if (defaults.defaultValueCount() > 0)
    {
        // Third choice: the first default value stands in for elements beyond the list.
        value = defaults.defaultValues()[0];
        items = &defaults.items();
    }
    else
    {
        return CString(element + 1);
    }
    const CAudioParamConverter* converter = info->converter(0);
    // Without a converter for index 0 the value itself is shown as an integer.
    if (!converter)
        return CAudioParamConverter::integerText(value);
    // The items must come from the same storage as the value, which is why each branch above sets
    // both.
    return converter->valueToText(*info, 0, *items, CAudioParamConverter::kStandard, value);
}

} // namespace zun
