/*
 * Turns the editor's calls into field messages for the audio side and hands the messages that come
 * back to the listeners they name. A request writes its fields in a fixed order and leaves through
 * send(); answers and updates arrive later, or even within the send, at the handlers set up in
 * initHandlerTable. Listener ids tie the two directions together: each is made here, kept in a map
 * with its listener, and looked up again when a message carries it. Ids are built from the client
 * id, so init() has to attach to the connector before any are made. m_awaitedRegistries counts the
 * registry listeners still waiting for their first list.
 */
#include "Messages/CParamInterfaceClient.h"

#include "Audio/Params/CAudioPreset.h"
#include "Audio/Params/CAudioPresetBank.h"
#include "Core/Containers/CBuffer.h"
#include "Messages/CParamInterfaceClientConnector.h"
#include "Messages/MessageFields_p.h"

namespace zun
{

// The default does nothing, so a listener overrides only the answers it wants.
void CParamInterfaceRegistryListener::onRegistryUpdate(bool, const CString&, const CObjArray<CString>&,
                                                       uint32_t)
{
}

// Returning null counts as handled: a preset nobody overrides this for is loaded, dropped and
// reported as no error.
CError* CParamInterfaceRegistryListener::onPreset(uint32_t, CAudioPreset&)
{
    return nullptr;
}

CError* CParamInterfaceRegistryListener::onBank(uint32_t, CAudioPresetBank&)
{
    return nullptr;
}

CParamInterfaceClient::CParamInterfaceClient() noexcept
    : CMessageReceiver(static_cast<CObject&>(*this))
{
}

CParamInterfaceClient::~CParamInterfaceClient() = default;

// The names are those the sender writes at the head of its messages, so a name changed on one side
// only would leave its messages without a handler.
void CParamInterfaceClient::initHandlerTable(CClassDesc& desc)
{
    CObject::initHandlerTable(desc);
    desc.addEvent<CParamInterfaceClient, &CParamInterfaceClient::onUpdateUndoHistory>("update-undo-history");
    desc.addEvent<CParamInterfaceClient, &CParamInterfaceClient::onUpdateParamInfo>("update-param-info");
    desc.addEvent<CParamInterfaceClient, &CParamInterfaceClient::onUpdateParam>("update-param");
    desc.addEvent<CParamInterfaceClient, &CParamInterfaceClient::onUpdateRegistry>("update-registry");
    desc.addEvent<CParamInterfaceClient, &CParamInterfaceClient::onRegistryData>("registry-data");
}

CError* CParamInterfaceClient::init()
{
    if (CError* e = CObject::init())
        return passError(e, getFullName());
    CParamInterfaceClientConnector* connector = nullptr;
    if (CError* e = findObjectByAttr(connector, "client-connector", true))
        return passError(e, getFullName());
    // Both members are set before the history request, because send() drops a message without a
    // connector and the request carries m_clientId.
    m_connector = connector;
    m_clientId = connector->attachClient(this);
    requestUndoHistory();
    return nullptr;
}

void CParamInterfaceClient::uninit()
{
    // The listeners are cancelled before the detach, since send() can deliver nothing once
    // m_connector is null. The records themselves stay in the maps.
    for (auto* n = m_paramListeners.first(); n; n = m_paramListeners.next(n))
    {
        CMessageFieldWriter request("unlisten-param");
        request.u32(n->key);
        send(request);
    }
    for (auto* n = m_registryListeners.first(); n; n = m_registryListeners.next(n))
    {
        CMessageFieldWriter request("unlisten-registry");
        request.u32(n->key);
        send(request);
        // No answer is expected after the detach, so the record must stop counting as awaited.
        endAwait(n->value);
    }
    if (m_connector)
    {
        m_connector->detachClient();
        m_connector = nullptr;
    }
    CObject::uninit();
}

bool CParamInterfaceClient::send(CMessageFieldWriter& request)
{
    // A build error is logged but does not stop the send; the result tells only what the connector
    // reported, and is false without one.
    if (CError* e = request.takeError())
        logError(passError(e));
    CByteBuffer message;
    request.buffer().getData(message);
    return m_connector ? m_connector->sendToBase(message) : false;
}

// Takes the error over: it is deleted after reporting, so the caller must not touch it again. Null
// is ignored.
void CParamInterfaceClient::logError(CError* e) const
{
    if (!e)
        return;
    CError* chain = passError(e, getFullName());
    reportAndDeleteErrors(chain);
}

// Parameters.

// listenParam, listenRegistry and CAudioInterfaceClient::listenViz open alike (an
// id or a logged error) and stay apart: each draws on its own id pool, fills its
// own record and logs its own catalogued message.
uint32_t CParamInterfaceClient::listenParam(const CString& paramName, CParamInterfaceParamListener* listener)
{
    // The client id sits in the upper 16 bits, which is how the audio side finds the receiver: id
    // 0x00030005 shifted right by 16 gives client 3. Zero means that no id was free, and callers
    // get it as the sign of failure.
    const uint32_t id = m_paramIds.makeId(m_clientId);
    if (id == 0)
    {
        logError(raiseError("@zunstr_CParamInterfaceClient_listenParam_NoFreeId No free listener id for "
                            "parameter '%1'.",
                            {paramName}));
        return 0;
    }
    // In the map before the message goes out, so that the answer finds it.
    CParamListenerRecord& record = m_paramListeners[id];
    record.paramName = paramName;
    record.listener = listener;
    CMessageFieldWriter request("listen-param");
    request.str(paramName).u32(id);
    send(request);
    return id;
}

void CParamInterfaceClient::unlistenParam(uint32_t listenerId)
{
    // An unknown id ends here, so cancelling twice sends one message and releases the id once.
    if (!m_paramListeners.contains(listenerId))
        return;
    CMessageFieldWriter request("unlisten-param");
    request.u32(listenerId);
    send(request);
    m_paramListeners.erase(listenerId);
    // Released after the message has gone out, so that a new listener given the same id sends its
    // listen-param behind this unlisten-param and is not cancelled by it.
    m_paramIds.releaseId(listenerId);
}

void CParamInterfaceClient::changeParam(uint32_t listenerId, const CAudioParamValueChange& change,
                                        uint32_t undoId)
{
    // Neither id is checked here. The change follows them as a record that its own save() writes.
    CMessageFieldWriter request("change-param");
    request.u32(listenerId).u32(undoId);
    request.record([&](COutputStream& out) { return change.save(out); });
    send(request);
}

void CParamInterfaceClient::resetParam(uint32_t listenerId, uint32_t group, uint32_t element, uint32_t undoId,
                                       bool firstDefault)
{
    CMessageFieldWriter request("reset-param");
    // The flag travels as a whole u32, 1 or 0, and the field order is part of the message format.
    request.u32(listenerId).u32(group).u32(element).u32(undoId).u32(firstDefault ? 1 : 0);
    send(request);
}

// Undo.

uint32_t CParamInterfaceClient::createUndoData(const CString& name, bool merge, uint32_t parentId)
{
    // The id is chosen on this side, so the caller can pass it to changeParam or resetParam at
    // once without waiting for an answer.
    const uint32_t id = m_undoIds.makeId(m_clientId);
    if (id == 0)
    {
        logError(raiseError("@zunstr_CParamInterfaceClient_createUndoData_NoFreeId No free undo id for '%1'.",
                            {name}));
        return 0;
    }
    CMessageFieldWriter request("create-undo-data");
    request.u32(id).str(name).u32(merge ? 1 : 0).u32(parentId);
    send(request);
    return id;
}

void CParamInterfaceClient::removeUndoData(uint32_t undoId)
{
    CMessageFieldWriter request("remove-undo-data");
    request.u32(undoId);
    send(request);
    // The id may now be given to another transaction, so the caller must not use it again.
    m_undoIds.releaseId(undoId);
}

void CParamInterfaceClient::submitUndoData(uint32_t undoId, const CString& name)
{
    CMessageFieldWriter request("submit-undo-data");
    request.u32(undoId).str(name);
    send(request);
    // Submitting ends the id just as removeUndoData does; a transaction is closed by one of the
    // two, not both.
    m_undoIds.releaseId(undoId);
}

void CParamInterfaceClient::setUndoHistoryPos(uint32_t position)
{
    CMessageFieldWriter request("set-undo-history-pos");
    request.u32(position);
    send(request);
}

void CParamInterfaceClient::requestUndoHistory()
{
    CMessageFieldWriter request("request-undo-history");
    // There is no listener id to derive the receiver from here, so the client id itself is sent.
    // The history comes back as update-undo-history.
    request.u32(m_clientId);
    send(request);
}

// Registries, programs and presets.

// Opens like listenParam; see there why apart.
void CParamInterfaceClient::listenRegistry(const CString& registryName,
                                           CParamInterfaceRegistryListener* listener, uint32_t& id)
{
    // The caller's variable is filled before anything is sent, so a listener called from within
    // the send already finds its id there.
    id = m_registryIds.makeId(m_clientId);
    if (id == 0)
    {
        logError(raiseError("@zunstr_CParamInterfaceClient_listenRegistry_NoFreeId No free listener id for "
                            "registry '%1'.",
                            {registryName}));
        return;
    }
    CRegistryListenerRecord& record = m_registryListeners[id];
    record.registryName = registryName;
    record.listener = listener;
    // Awaited before the message goes out: a connector may deliver the answer
    // within the send.
    record.awaited = true;
    ++m_awaitedRegistries;
    CMessageFieldWriter request("listen-registry");
    request.str(registryName).u32(id);
    if (!send(request))
    {
        // Refused: no answer will come, and nothing may wait for one.
        if (auto* node = m_registryListeners.find(id))
            endAwait(node->value);
        logError(raiseError("@zunstr_CParamInterfaceClient_listenRegistry_Refused The audio side does not "
                            "follow registry '%1' for this editor.",
                            {registryName}));
    }
    // Called after a refusal as well as after a successful send; running out of ids is the one
    // case that returns earlier.
    if (listener)
        listener->onRegistryEvent();
}

// The flag makes this count once per record however often it is called. With two registries
// awaited the counter is 2; the first list for one makes it 1, and a later list for the same one
// leaves it at 1.
void CParamInterfaceClient::endAwait(CRegistryListenerRecord& record) noexcept
{
    if (!record.awaited)
        return;
    record.awaited = false;
    --m_awaitedRegistries;
}

void CParamInterfaceClient::unlistenRegistry(uint32_t listenerId)
{
    auto* node = m_registryListeners.find(listenerId);
    if (!node)
        return;
    // Must come before the erase: a record dropped while still awaited would leave the counter too
    // high for good.
    endAwait(node->value);
    CMessageFieldWriter request("unlisten-registry");
    request.u32(listenerId);
    send(request);
    m_registryListeners.erase(listenerId);
    m_registryIds.releaseId(listenerId);
}

void CParamInterfaceClient::setCurrentProgram(uint32_t listenerId, uint32_t programIndex)
{
    CMessageFieldWriter request("set-current-program");
    request.u32(listenerId).u32(programIndex);
    send(request);
}

void CParamInterfaceClient::renamePreset(uint32_t listenerId, uint32_t programIndex, const CString& name)
{
    CMessageFieldWriter request("rename-preset");
    request.u32(listenerId).u32(programIndex).str(name);
    send(request);
}

void CParamInterfaceClient::activateFactoryPreset(uint32_t listenerId, uint32_t presetIndex)
{
    CMessageFieldWriter request("activate-factory-preset");
    request.u32(listenerId).u32(presetIndex);
    send(request);
}

bool CParamInterfaceClient::activatePreset(uint32_t listenerId, const CAudioPreset& preset, uint32_t group)
{
    CMessageFieldWriter request("activate-preset");
    request.u32(listenerId).u32(group);
    request.record([&](COutputStream& out) { return preset.save(out); });
    // The result is the connector's answer to the send and says nothing about whether the preset
    // was applied.
    return send(request);
}

// The caller picks requestId; it returns unchanged in registry-data and reaches onPreset, which
// lets the listener match the answer to its request.
void CParamInterfaceClient::requestPreset(uint32_t listenerId, uint32_t requestId, bool fromFactory,
                                          uint32_t presetIndex, uint32_t group)
{
    CMessageFieldWriter request("request-preset");
    request.u32(listenerId).u32(requestId).u32(fromFactory ? 1 : 0).u32(presetIndex).u32(group);
    send(request);
}

// Answered like requestPreset, but with kind 0, which leads to onBank.
void CParamInterfaceClient::requestBank(uint32_t listenerId, uint32_t requestId, bool fromFactory)
{
    CMessageFieldWriter request("request-bank");
    request.u32(listenerId).u32(requestId).u32(fromFactory ? 1 : 0);
    send(request);
}

void CParamInterfaceClient::setDefaultPreset(uint32_t listenerId, const CAudioPreset& preset)
{
    CMessageFieldWriter request("set-default-preset");
    request.u32(listenerId);
    request.record([&](COutputStream& out) { return preset.save(out); });
    send(request);
}

void CParamInterfaceClient::activateDefaultPreset(uint32_t listenerId)
{
    CMessageFieldWriter request("activate-default-preset");
    request.u32(listenerId);
    send(request);
}

void CParamInterfaceClient::exchangeShadowPreset(uint32_t listenerId)
{
    CMessageFieldWriter request("exchange-shadow-preset");
    request.u32(listenerId);
    send(request);
}

void CParamInterfaceClient::updateShadowPreset(uint32_t listenerId)
{
    CMessageFieldWriter request("update-shadow-preset");
    request.u32(listenerId);
    send(request);
}

// Handlers.

CError* CParamInterfaceClient::onUpdateUndoHistory()
{
    CMessageFieldReader in(messageReader());
    uint32_t position = 0;
    uint32_t count = 0;
    if (CError* e = in.u32(position).u32(count).takeError())
        return passError(e, getFullName());
    // The old history is dropped only after both leading numbers have been read, so a message too
    // short for them leaves it as it was.
    m_undoNames.clear();
    m_undoPosition = position;
    // Each name takes at least its length word, so a count beyond the message
    // ends at its last byte.
    for (uint32_t i = 0; i < count; ++i)
    {
        CString name;
        if (CError* e = in.str(name).takeError())
            return passError(e, getFullName());
        m_undoNames.add(name);
    }
    // Sent once the whole list is in place, so whoever handles the event sees names and position
    // that belong together.
    if (CError* e = sendEvent("undo-history-changed", false))
        return passError(e, getFullName());
    return nullptr;
}

CError* CParamInterfaceClient::onUpdateParamInfo()
{
    CMessageReader& stream = messageReader();
    CMessageFieldReader in(stream);
    uint32_t id = 0;
    if (CError* e = in.u32(id).takeError())
        return passError(e, getFullName());
    const auto* node = m_paramListeners.find(id);
    // An update may still have been waiting in the mailbox when its listener was cancelled, so an
    // unknown id is normal and not an error.
    if (!node || !node->value.listener)
        return nullptr;
    // The listener reads from the same stream, starting right after the id. It has to consume
    // exactly the parameter information, because the flag read next is taken from wherever it
    // stops.
    if (CError* e = node->value.listener->onParamInfo(stream))
        return passError(e, getFullName());
    uint32_t hasValues = 0;
    if (CError* e = in.u32(hasValues).takeError())
        return passError(e, getFullName());
    if (!hasValues)
        return nullptr;
    CAudioParamValueBuffer buffer;
    CAudioParamValueChange change;
    if (CError* e = CAudioParamValueChange::load(buffer, stream, change, this))
        return passError(e, getFullName());
    // The listener may have cancelled itself while it read the information.
    node = m_paramListeners.find(id);
    if (node && node->value.listener)
        node->value.listener->onParamValue(change);
    return nullptr;
}

CError* CParamInterfaceClient::onUpdateParam()
{
    CMessageReader& stream = messageReader();
    uint32_t id = 0;
    // The temporary field reader moves the shared stream past the id, so the load below starts at
    // the change record.
    if (CError* e = CMessageFieldReader(stream).u32(id).takeError())
        return passError(e, getFullName());
    const auto* node = m_paramListeners.find(id);
    if (!node || !node->value.listener)
        return nullptr;
    CAudioParamValueBuffer buffer;
    CAudioParamValueChange change;
    if (CError* e = CAudioParamValueChange::load(buffer, stream, change, this))
        return passError(e, getFullName());
    // No listener has been called since the lookup, so the node is used without a second find. The
    // change is a local, and a listener must not keep a pointer to it.
    node->value.listener->onParamValue(change);
    return nullptr;
}

CError* CParamInterfaceClient::onUpdateRegistry()
{
    CMessageFieldReader in(messageReader());
    uint32_t id = 0;
    if (CError* e = in.u32(id).takeError())
        return passError(e, getFullName());
    auto* node = m_registryListeners.find(id);
    if (!node)
        return nullptr;
    // Answered, even when what follows does not read.
    endAwait(node->value);
    if (!node->value.listener)
        return nullptr;
    uint32_t kind = 0;
    CString registryId;
    uint32_t current = 0;
    uint32_t count = 0;
    // The reads are not checked one by one: the reader remembers a failure, the loop stops on it,
    // and takeError below reports it once. A count of 5 with only three readable names therefore
    // ends in an error, and the listener is not given the partial list.
    in.u32(kind).str(registryId).u32(current).u32(count);
    CObjArray<CString> names;
    for (uint32_t i = 0; in.ok() && i < count; ++i)
    {
        CString name;
        if (in.str(name).ok())
            names.add(name);
    }
    if (CError* e = in.takeError())
        return passError(e, getFullName());
    node->value.listener->onRegistryUpdate(kind != 0, registryId, names, current);
    return nullptr;
}

CError* CParamInterfaceClient::onRegistryData()
{
    CMessageReader& in = messageReader();
    uint32_t id = 0;
    uint32_t requestId = 0;
    uint32_t kind = 0;
    if (CError* e = CMessageFieldReader(in).u32(id).u32(requestId).u32(kind).takeError())
        return passError(e, getFullName());
    const auto* node = m_registryListeners.find(id);
    // Data for a cancelled listener is dropped unread. Unlike update-registry, this message does
    // not end the await.
    if (!node || !node->value.listener)
        return nullptr;
    CParamInterfaceRegistryListener* listener = node->value.listener;
    // Kind 0 is a bank and any other value is read as a preset. In both cases the listener is
    // called only after a complete load, with an object that lives no longer than this call.
    if (kind == 0)
    {
        CAudioPresetBank bank;
        if (CError* le = bank.load(in))
            return passError(le, getFullName());
        if (CError* le = listener->onBank(requestId, bank))
            return passError(le, getFullName());
        return nullptr;
    }
    CAudioPreset preset;
    if (CError* le = preset.load(in))
        return passError(le, getFullName());
    if (CError* le = listener->onPreset(requestId, preset))
        return passError(le, getFullName());
    return nullptr;
}

} // namespace zun
