/*
 * Answers the editor clients' requests about parameters, registries, presets and undo on the audio
 * side. A request arrives as an event; its handler reads the fields from messageReader(), works on
 * the parameter or registry its listener id stands for, and the senders carry answers and later
 * changes back to the client that owns the id. The handlers share the two listener maps and the
 * map of open undo entries under the history mutex, and take a parameter's lock inside it.
 * Registry work runs with that mutex released. init must have set the collector and the connector
 * first; uninit detaches the listeners and ends open gestures.
 */
#include "Messages/CParamInterfaceBase.h"

#include "Audio/Params/CAudioParam.h"
#include "Audio/Params/CAudioParamCollector.h"
#include "Audio/Params/CAudioParamInfo.h"
#include "Audio/Params/CAudioParamRegistry.h"
#include "Core/Containers/CBuffer.h"
#include "Core/Streams/CWriteSeqBuffer.h"
#include "Core/Text/CError.h"
#include "Messages/CParamInterfaceBaseConnector.h"
#include "Messages/MessageFields_p.h"

namespace zun
{

namespace
{

// Unlinks and deletes one listener of a listener map; an unknown id is no error.
template <class Map>
void dropListener(Map& listeners, uint32_t id)
{
    auto* node = listeners.find(id);
    if (!node)
        return;
    auto* listener = node->value;
    listeners.eraseNode(node);
    // Detached before the delete, so that no notifier is left holding a pointer to a freed
    // listener.
    listener->setNotifier(nullptr, 0);
    delete listener;
}

// Makes a parameter's address the key it is listened to under, so that one collector notifier can
// serve many parameters.
int64_t keyOf(const void* address)
{
    return int64_t(reinterpret_cast<intptr_t>(address));
}

} // namespace

// ---------------------------------------------------------------------------
// Listeners

void CParamInterfaceBase::CParamListener::onUpdate(const CUpdateRecord* record)
{
    // The cast is unchecked: whatever is published under a parameter's key on the collector's
    // notifier has to be a CAudioParamUpdate.
    const auto* update = static_cast<const CAudioParamUpdate*>(record);
    if (!update || !update->change)
        return;
    // An all-groups change travels together with the parameter's info, in the same message that
    // opens the snapshot in onListenParam; a change of one group goes without it.
    if (update->change->group == CAudioParamChange::kAllGroups)
        m_owner->sendUpdateParamInfo(m_id, m_param->info(), update->change);
    else
        m_owner->sendUpdateParam(m_id, *update->change);
}

// The record is not looked at: whatever changed in the registry, the whole kind 0 list goes out
// again.
void CParamInterfaceBase::CRegistryListener::onUpdate(const CUpdateRecord*)
{
    // The registry may notify under its own mutex or under a parameter's lock:
    // the listener reads only its own fields, never the history mutex.
    if (m_registry)
        m_owner->sendRegistryList(m_id, m_registry, 0);
}

// ---------------------------------------------------------------------------
// Object life

CParamInterfaceBase::CParamInterfaceBase()
    : CMessageReceiver(static_cast<CObject&>(*this))
{
}

CParamInterfaceBase::~CParamInterfaceBase()
{
    for (auto& node : m_registryListeners)
    {
        node.value->setNotifier(nullptr, 0);
        delete node.value;
    }
    m_registryListeners.clear();
    for (auto& node : m_paramListeners)
    {
        node.value->setNotifier(nullptr, 0);
        delete node.value;
    }
    m_paramListeners.clear();
    // Open entries are only freed here. Ending the gestures they began is the work of uninit,
    // which has to run before.
    for (auto& node : m_openUndo)
        delete node.value;
    m_openUndo.clear();
}

void CParamInterfaceBase::initHandlerTable(CClassDesc& desc)
{
    CAudioParamUndo::initHandlerTable(desc);
    using B = CParamInterfaceBase;
    // These names are what runMessage reads from the head of a message, so a name changed here
    // must change at the sender too, and a new handler cannot be reached by message until it has a
    // line here.
    desc.addEvent<B, &B::onCreateUndoData>("create-undo-data");
    desc.addEvent<B, &B::onRemoveUndoData>("remove-undo-data");
    desc.addEvent<B, &B::onSubmitUndoData>("submit-undo-data");
    desc.addEvent<B, &B::onRequestUndoHistory>("request-undo-history");
    desc.addEvent<B, &B::onSetUndoHistoryPos>("set-undo-history-pos");
    desc.addEvent<B, &B::onListenParam>("listen-param");
    desc.addEvent<B, &B::onUnlistenParam>("unlisten-param");
    desc.addEvent<B, &B::onChangeParam>("change-param");
    desc.addEvent<B, &B::onResetParam>("reset-param");
    desc.addEvent<B, &B::onListenRegistry>("listen-registry");
    desc.addEvent<B, &B::onUnlistenRegistry>("unlisten-registry");
    desc.addEvent<B, &B::onSetCurrentProgram>("set-current-program");
    desc.addEvent<B, &B::onRenamePreset>("rename-preset");
    desc.addEvent<B, &B::onActivateFactoryPreset>("activate-factory-preset");
    desc.addEvent<B, &B::onActivatePreset>("activate-preset");
    desc.addEvent<B, &B::onRequestPreset>("request-preset");
    desc.addEvent<B, &B::onRequestBank>("request-bank");
    desc.addEvent<B, &B::onSetDefaultPreset>("set-default-preset");
    desc.addEvent<B, &B::onActivateDefaultPreset>("activate-default-preset");
    desc.addEvent<B, &B::onExchangeShadowPreset>("exchange-shadow-preset");
    desc.addEvent<B, &B::onUpdateShadowPreset>("update-shadow-preset");
}

CError* CParamInterfaceBase::init()
{
    if (CError* e = CAudioParamUndo::init())
        return passError(e, getFullName());
    // Both objects are looked up before either is stored, so a failed lookup leaves the connector
    // and the collector as they were.
    CParamInterfaceBaseConnector* connector = nullptr;
    if (CError* e = findObjectByAttr(connector, CString("base-connector"), true))
        return passError(e, getFullName());
    CAudioParamCollector* paramCollector = nullptr;
    if (CError* e = findObjectByAttr(paramCollector, CString("param-collector"), true))
        return passError(e, getFullName());
    setCollector(paramCollector);
    m_connector.store(connector);
    // Comes last: from here on the connector can reach this object, and the listen handlers need
    // the collector in place.
    connector->setBase(this);
    return nullptr;
}

void CParamInterfaceBase::uninit()
{
    {
        // Listeners are detached but stay in their maps; the destructor deletes them. Holding the
        // mutex keeps handlers from adding or dropping one during the loops.
        CScopedLock<CMutex> guard(historyMutex());
        for (auto& node : m_paramListeners)
            node.value->setNotifier(nullptr, 0);
        for (auto& node : m_registryListeners)
            node.value->setNotifier(nullptr, 0);
        // No editor will end these transactions any more: the host must not be left
        // inside their gestures.
        for (auto& node : m_openUndo)
            endEdits(*node.value);
    }
    // The history mutex is released by now, so no lock the connector may take is nested inside it.
    if (CParamInterfaceBaseConnector* connector = m_connector.load())
        connector->setBase(nullptr);
    CAudioParamUndo::uninit();
}

void CParamInterfaceBase::onHistoryChanged()
{
    sendUpdateUndoHistory(kAllClients);
}

// Does nothing at this level. The pair brackets a gesture on one element of one group:
// onChangeParam calls the begin once per element and undo entry, and endEdits calls the end with
// the same group and element.
void CParamInterfaceBase::beginParamEdit(CAudioParam*, int32_t, int32_t) {}

void CParamInterfaceBase::endParamEdit(CAudioParam*, int32_t, int32_t) {}

int CParamInterfaceBase::paramListenerCount()
{
    // The handlers change the maps under this mutex, so even a count is read under it.
    CScopedLock<CMutex> guard(historyMutex());
    return m_paramListeners.count();
}

int CParamInterfaceBase::registryListenerCount()
{
    CScopedLock<CMutex> guard(historyMutex());
    return m_registryListeners.count();
}

int CParamInterfaceBase::openUndoCount()
{
    CScopedLock<CMutex> guard(historyMutex());
    return m_openUndo.count();
}

bool CParamInterfaceBase::isUndoOpen(uint32_t undoId)
{
    CScopedLock<CMutex> guard(historyMutex());
    return m_openUndo.contains(undoId);
}

// ---------------------------------------------------------------------------
// Senders

void CParamInterfaceBase::sendMessage(uint32_t clientId, CMessageFieldWriter& message)
{
    if (CError* writeError = message.takeError())
    {
        reportAndDeleteErrors(writeError);
    }
    // Null until init has stored the connector; a message sent before that is dropped without an
    // error.
    CParamInterfaceBaseConnector* connector = m_connector.load();
    if (!connector)
        return;
    CByteBuffer bytes;
    message.buffer().getData(bytes);
    if (bytes.size() > 0)
        connector->sendToClient(clientId, bytes);
}

void CParamInterfaceBase::sendUpdateParamInfo(uint32_t listenerId, const CAudioParamInfo* info,
                                              const CAudioParamChange* change)
{
    CMessageFieldWriter out("update-param-info");
    // Each of the two optional parts follows a flag of 1 or 0, so the reader knows whether a
    // record comes next. With neither info nor change the message is the id and two zeros.
    out.u32(listenerId).u32(info ? 1 : 0);
    if (info)
        out.record([&](COutputStream& s) { return info->save(s); });
    out.u32(change ? 1 : 0);
    if (change)
        out.record([&](COutputStream& s) { return change->save(s); });
    sendMessage(clientOf(listenerId), out);
}

void CParamInterfaceBase::sendUpdateParam(uint32_t listenerId, const CAudioParamChange& change)
{
    CMessageFieldWriter out("update-param");
    out.u32(listenerId).record([&](COutputStream& s) { return change.save(s); });
    sendMessage(clientOf(listenerId), out);
}

void CParamInterfaceBase::sendUpdateUndoHistory(uint32_t clientId)
{
    CObjArray<CString> names;
    int32_t position = 0;
    getHistory(names, position);
    CMessageFieldWriter out("update-undo-history");
    // The number of names goes ahead of them, as the reader has no other sign of where the list
    // ends.
    out.u32(uint32_t(position)).u32(uint32_t(names.count()));
    for (int i = 0; i < names.count(); ++i)
        out.str(names[i]);
    sendMessage(clientId, out);
}

void CParamInterfaceBase::sendUpdateRegistry(uint32_t listenerId, uint32_t kind)
{
    CAudioParamRegistry* registry = nullptr;
    if (CError* e = getRegistry(listenerId, registry))
    {
        // A listener that is gone, or that never found a registry, just gets no list here; the
        // error is deleted instead of being passed on.
        deleteError(e);
        return;
    }
    sendRegistryList(listenerId, registry, kind);
}

// The registry must not be null: the registry listener tests it, getRegistry returns an error
// instead, and onListenRegistry leaves before it gets here. Call it without the history mutex,
// since the names are read under the registry's own locks.
void CParamInterfaceBase::sendRegistryList(uint32_t listenerId, CAudioParamRegistry* registry, uint32_t kind)
{
    if (kind == 1 && !registry->factoryList())
        return;
    CObjArray<CString> names;
    int current = -1;
    registry->getProgramNames(kind == 1, names, current);
    CMessageFieldWriter out("update-registry");
    out.u32(listenerId).u32(kind).str(registry->id()).i32(current).u32(uint32_t(names.count()));
    for (int i = 0; i < names.count(); ++i)
        out.str(names[i]);
    sendMessage(clientOf(listenerId), out);
}

void CParamInterfaceBase::sendRegistryData(uint32_t listenerId, uint32_t requestId, uint32_t kind,
                                           CWriteSeqBuffer& record, CError* error)
{
    CMessageFieldWriter out("registry-data");
    out.u32(listenerId).u32(requestId).u32(kind);
    // A failed request is still answered under its request id: the error is reported on this side,
    // and the message then ends after the kind with no record behind it.
    if (error)
    {
        reportAndDeleteErrors(error);
    }
    else
        out.record([&](COutputStream& s) { return record.writeTo(s); });
    sendMessage(clientOf(listenerId), out);
}

// ---------------------------------------------------------------------------
// Registries

CError* CParamInterfaceBase::getRegistry(uint32_t listenerId, CAudioParamRegistry*& out)
{
    // Cleared first, so a caller that gets an error also gets a null registry.
    out = nullptr;
    CScopedLock<CMutex> guard(historyMutex());
    const auto* node = m_registryListeners.find(listenerId);
    if (!node)
        return raiseError("@zunstr_CParamInterfaceBase_getRegistry_NoParamRegistry No param registry object "
                          "'%1' found.",
                          {CString(int64_t(listenerId))});
    // The id is known but its listener was made for a name without a registry; onListenRegistry
    // keeps such listeners, which is why this differs from an unknown id.
    if (!node->value->registry())
        return raiseError("@zunstr_CParamInterfaceBase_getRegistry_ParamRegistryNULL Param registry object "
                          "'%1' is NULL.",
                          {CString(int64_t(listenerId))});
    out = node->value->registry();
    return nullptr;
}

CError* CParamInterfaceBase::readRegistry(CAudioParamRegistry*& out, int32_t* index)
{
    out = nullptr;
    uint32_t id = 0;
    // Takes the listener id and, when index is given, one signed number after it. Each field
    // reader works on the same messageReader(), so the next one starts where this one stopped, and
    // the caller can go on with the fields behind.
    if (CError* e = CMessageFieldReader(messageReader()).u32(id).takeError())
        return passError(e);
    if (CError* e = getRegistry(id, out))
        return passError(e);
    if (index)
        return passError(CMessageFieldReader(messageReader()).i32(*index).takeError());
    return nullptr;
}

// ---------------------------------------------------------------------------
// Undo transactions

void CParamInterfaceBase::endEdits(CAudioParamUndoData& entry)
{
    // Gathers pointers to the entry's edit sets and unpacks each key: 770 is group 770 & 255 = 2
    // and element 770 >> 8 = 3. The caller holds the history mutex.
    CArray<const CTreeMap<uint32_t, CAudioParam*>*> sets;
    entry.collectEditSets(sets);
    for (const CTreeMap<uint32_t, CAudioParam*>* set : sets)
        for (const auto& node : *set)
            endParamEdit(node.value, int32_t(node.key & 255), int32_t(node.key >> 8));
    // Cleared only after the loop above has read the sets. Once empty, they cannot end a gesture
    // twice: uninit leaves its entries in m_openUndo, and a submitted entry lives on in the
    // history.
    for (const auto& node : entry.params())
        node.value->openEdits.clear();
}

CError* CParamInterfaceBase::onCreateUndoData()
{
    uint32_t undoId = 0;
    CString name;
    uint32_t merge = 0;
    int32_t parent = -1;
    if (CError* e =
            CMessageFieldReader(messageReader()).u32(undoId).str(name).u32(merge).i32(parent).takeError())
        return passError(e, getFullName());
    // Made only after the fields were read without error, so a malformed message leaves no entry
    // to free.
    auto* entry = new CAudioParamUndoData;
    entry->name = name;
    entry->mergeFlag = merge != 0;
    entry->parentId = parent;
    CScopedLock<CMutex> guard(historyMutex());
    // The subscript adds a null slot for a new id; being a reference, it lets the entry be stored
    // below without a second lookup.
    CAudioParamUndoData*& slot = m_openUndo[undoId];
    if (slot)
    {
        // A reused id replaces its entry; the gestures that entry began end here.
        endEdits(*slot);
        delete slot;
    }
    slot = entry;
    return nullptr;
}

CError* CParamInterfaceBase::onRemoveUndoData()
{
    uint32_t undoId = 0;
    if (CError* e = CMessageFieldReader(messageReader()).u32(undoId).takeError())
        return passError(e, getFullName());
    CScopedLock<CMutex> guard(historyMutex());
    auto* node = m_openUndo.find(undoId);
    if (!node)
        return nullptr;
    CAudioParamUndoData* entry = node->value;
    m_openUndo.eraseNode(node);
    // Removing an entry ends its gestures and drops what it recorded, but the changes already
    // applied to the parameters stay.
    endEdits(*entry);
    delete entry;
    return nullptr;
}

CError* CParamInterfaceBase::onSubmitUndoData()
{
    uint32_t undoId = 0;
    CString name;
    if (CError* e = CMessageFieldReader(messageReader()).u32(undoId).str(name).takeError())
        return passError(e, getFullName());
    CScopedLock<CMutex> guard(historyMutex());
    auto* node = m_openUndo.find(undoId);
    // An unknown id is no error, so a second submit of the same entry, or one after its removal,
    // does nothing.
    if (!node)
        return nullptr;
    CAudioParamUndoData* entry = node->value;
    m_openUndo.eraseNode(node);
    // The gestures end before the entry reaches the history, so nothing in it is still being
    // edited when it is pushed.
    endEdits(*entry);
    // An empty name keeps the one given by create-undo-data.
    if (!name.isEmpty())
        entry->name = name;
    // The history owns the entry from here on. It has already left m_openUndo, so neither a later
    // removal nor the destructor can delete it a second time.
    push(entry);
    return nullptr;
}

CError* CParamInterfaceBase::onRequestUndoHistory()
{
    uint32_t clientId = 0;
    if (CError* e = CMessageFieldReader(messageReader()).u32(clientId).takeError())
        return passError(e, getFullName());
    sendUpdateUndoHistory(clientId);
    return nullptr;
}

CError* CParamInterfaceBase::onSetUndoHistoryPos()
{
    int32_t position = 0;
    if (CError* e = CMessageFieldReader(messageReader()).i32(position).takeError())
        return passError(e, getFullName());
    setPosition(position, true);
    return nullptr;
}

// ---------------------------------------------------------------------------
// Parameters

// onListenRegistry opens alike but stays apart: a parameter's snapshot is taken
// under the history mutex and the parameter's lock, a registry's lists only
// after the mutex is released.
CError* CParamInterfaceBase::onListenParam()
{
    CString name;
    uint32_t listenerId = 0;
    if (CError* e = readListenRequest(name, listenerId))
        return e;
    CScopedLock<CMutex> guard(historyMutex());
    // A repeated id keeps its first listener and sends no second snapshot, unlike a repeated undo
    // id, which replaces its entry.
    if (m_paramListeners.contains(listenerId) || !collector())
        return nullptr;
    CAudioParam* param = collector()->getParam(name);
    auto* listener = new CParamListener(this, param, listenerId);
    m_paramListeners[listenerId] = listener;
    // Registration and snapshot under the parameter's lock: no change can fall
    // between them.
    CAudioParamLock lock(param);
    listener->setNotifier(collector()->notifier(), keyOf(param));
    const CAudioParamInfo* info = param->info();
    if (!info)
    {
        // The parameter has no info yet. The listener stays registered, so the client hears of it
        // with a later all-groups update.
        sendUpdateParamInfo(listenerId, nullptr, nullptr);
        return nullptr;
    }
    const CAudioParamStorage& values = param->values;
    const CAudioParamFormat format = values.format();
    // Counts are in elements, not values: 6 default values at 2 per element make a count of 3. The
    // fallback to 1 keeps an unset format from dividing by zero.
    const int perElement = format.valuesPerElement > 0 ? format.valuesPerElement : 1;
    CAudioParamChange defaults;
    defaults.group = CAudioParamChange::kAllGroups;
    defaults.start = 0;
    defaults.count = values.defaultValueCount() / perElement;
    defaults.endsList = true;
    defaults.sender = this;
    defaults.setFormat(format);
    // Points into the parameter's own storage, so the parameter's lock has to be held until the
    // messages below are written.
    defaults.values = values.defaultValues();
    defaults.items = &values.items();
    sendUpdateParamInfo(listenerId, info, &defaults);
    // The defaults went out first with the info; now each group follows on its own, copying the
    // format and flags of the defaults and replacing group, count and values.
    for (int g = 0; g < values.groupCount(); ++g)
    {
        CAudioParamChange group = defaults;
        group.group = g;
        // A group without values is still sent, with a count of 0, so the client learns that it is
        // empty instead of waiting for it.
        const bool has = values.isFormatted() && values.elementCount(g) > 0;
        group.count = has ? values.elementCount(g) : 0;
        group.values = has ? values.groupValues(g) : nullptr;
        sendUpdateParam(listenerId, group);
    }
    return nullptr;
}

CError* CParamInterfaceBase::onUnlistenParam()
{
    return onUnlisten(false);
}

CError* CParamInterfaceBase::readListenRequest(CString& name, uint32_t& listenerId)
{
    // The object's name is added to the error here, so both listen handlers return it as it is.
    if (CError* e = CMessageFieldReader(messageReader()).str(name).u32(listenerId).takeError())
        return passError(e, getFullName());
    return nullptr;
}

CError* CParamInterfaceBase::onUnlisten(bool registry)
{
    uint32_t listenerId = 0;
    if (CError* e = CMessageFieldReader(messageReader()).u32(listenerId).takeError())
        return passError(e, getFullName());
    CScopedLock<CMutex> guard(historyMutex());
    if (registry)
        dropListener(m_registryListeners, listenerId);
    else
        dropListener(m_paramListeners, listenerId);
    return nullptr;
}

CError* CParamInterfaceBase::onChangeParam()
{
    uint32_t listenerId = 0;
    uint32_t undoId = 0;
    // The change only points at its values, so the buffer that load fills has to outlive
    // applyChange.
    CAudioParamValueBuffer buffer;
    CAudioParamChange change;
    CMessageFieldReader in(messageReader());
    in.u32(listenerId)
        .u32(undoId)
        .record([&](CInputStream& s) { return CAudioParamChange::load(buffer, s, change, this); });
    if (CError* e = in.takeError())
        return passError(e, getFullName());
    CScopedLock<CMutex> guard(historyMutex());
    const auto* node = m_paramListeners.find(listenerId);
    if (!node)
        return nullptr;
    CAudioParam* param = node->value->param();
    CAudioParamLock lock(param);
    const CAudioParamInfo* info = param->info();
    // A change written for another format is dropped without an error: its values could not be
    // matched to the parameter's elements. This can happen when the format changes while the
    // message is on its way.
    if (!info || change.format() != info->format())
        return nullptr;
    // An undo id without an open entry is no error; the change is applied all the same, with no
    // record and no gesture.
    const auto* open = m_openUndo.find(undoId);
    CAudioParamUndoData* undo = open ? open->value : nullptr;
    // A gesture key keeps the group in 8 bits: groups beyond (the all-groups
    // change among them) get no gesture rather than another group's.
    if (undo && change.group >= 0 && change.group < 256)
    {
        CAudioParamUndoData::CParamItem& item = undo->paramItem(param->name());
        for (int32_t element = change.start; element < change.start + change.count; ++element)
        {
            // Element 3 of group 2 gives 3 * 256 + 2 = 770, which endEdits takes apart again.
            const uint32_t key = (uint32_t(element) << 8) | uint32_t(change.group);
            // A drag sends many changes for the same element; only the first one within an entry
            // begins a gesture, and the key keeps it open until endEdits.
            if (item.openEdits.contains(key))
                continue;
            beginParamEdit(param, change.group, element);
            item.openEdits[key] = param;
        }
    }
    param->setPresetNamesToUser(&lock, change.group, undo);
    CAudioParamChangeContext context{undo, nullptr, false};
    param->applyChange(change, &lock, context);
    return nullptr;
}

CError* CParamInterfaceBase::onResetParam()
{
    uint32_t listenerId = 0;
    int32_t group = 0;
    int32_t element = 0;
    uint32_t undoId = 0;
    uint32_t firstDefault = 0;
    CMessageFieldReader in(messageReader());
    if (CError* e = in.u32(listenerId).i32(group).i32(element).u32(undoId).u32(firstDefault).takeError())
        return passError(e, getFullName());
    CScopedLock<CMutex> guard(historyMutex());
    const auto* node = m_paramListeners.find(listenerId);
    if (!node)
        return nullptr;
    CAudioParam* param = node->value->param();
    CAudioParamLock lock(param);
    if (!param->info())
        return nullptr;
    const auto* open = m_openUndo.find(undoId);
    CAudioParamChangeContext context{open ? open->value : nullptr, nullptr, false};
    // Negative numbers are folded into -1, so -7 and -1 ask for the same thing. Unlike
    // onChangeParam, a reset begins no gesture, though an open entry still goes along in the
    // context.
    param->reset(group < 0 ? -1 : group, element < 0 ? -1 : element, &lock, context, firstDefault != 0);
    return nullptr;
}

// ---------------------------------------------------------------------------
// Registry listening

// Opens like onListenParam; see there why the two stay apart.
CError* CParamInterfaceBase::onListenRegistry()
{
    CString name;
    uint32_t listenerId = 0;
    if (CError* e = readListenRequest(name, listenerId))
        return e;
    CAudioParamRegistry* registry = nullptr;
    {
        CScopedLock<CMutex> guard(historyMutex());
        if (m_registryListeners.contains(listenerId))
            return nullptr;
        registry = collector() ? collector()->findRegistry(name) : nullptr;
        // Stored even when the registry is null. The id is then taken until unlisten-registry:
        // another listen with it returns at the check above, and requests through it get the NULL
        // error of getRegistry.
        auto* listener = new CRegistryListener(this, registry, listenerId);
        m_registryListeners[listenerId] = listener;
        // Registered before the lists are read, so a change in between may send a list twice but
        // cannot be missed.
        if (registry)
            listener->setNotifier(registry, 0);
    }
    // No registry of that name: no list will come, and the client hears so from
    // the error rather than waiting for one.
    if (!registry)
        return passError(
            raiseError("@zunstr_CParamInterfaceBase_onListenRegistry_NoRegistry No param registry "
                       "named '%1'.",
                       {name}),
            getFullName());
    // The lists are read under the registry's locks, which registry work takes
    // before the history mutex: never with the history mutex held.
    sendRegistryList(listenerId, registry, 0);
    // Goes out only if the registry has a factory list; otherwise the client gets the kind 0 list
    // alone.
    sendRegistryList(listenerId, registry, 1);
    return nullptr;
}

CError* CParamInterfaceBase::onUnlistenRegistry()
{
    return onUnlisten(true);
}

// ---------------------------------------------------------------------------
// Program and preset requests

template <typename Op>
CError* CParamInterfaceBase::runRegistryRequest(int32_t* index, Op op)
{
    CAudioParamRegistry* registry = nullptr;
    if (CError* e = readRegistry(registry, index))
        return passError(e, getFullName());
    // getRegistry has let go of the history mutex by now, so the registry can take its own locks
    // first, in the order noted in onListenRegistry.
    op(*registry);
    return nullptr;
}

template <typename ReadMore, typename Acquire>
CError* CParamInterfaceBase::answerDataRequest(uint32_t kind, ReadMore readMore, Acquire acquire)
{
    uint32_t listenerId = 0;
    uint32_t requestId = 0;
    uint32_t fromFactory = 0;
    CMessageFieldReader in(messageReader());
    // readMore takes the fields that only some requests have, right behind the three common ones;
    // one check afterwards covers them all.
    readMore(in.u32(listenerId).u32(requestId).u32(fromFactory));
    CError* e = in.takeError();
    CAudioParamRegistry* registry = nullptr;
    if (!e)
        e = getRegistry(listenerId, registry);
    if (e)
        return passError(e, getFullName());
    CWriteSeqBuffer record;
    // Errors up to here go back to the caller, as there is no registry to ask. A failure of
    // acquire itself goes into the answer instead, and the handler returns null.
    CError* error = acquire(*registry, fromFactory != 0, record);
    sendRegistryData(listenerId, requestId, kind, record, error);
    return nullptr;
}

CError* CParamInterfaceBase::onSetCurrentProgram()
{
    int32_t index = 0;
    // The index is captured by reference because runRegistryRequest fills it from the message
    // before it calls the lambda; a copy would still hold 0.
    return runRegistryRequest(&index, [&](CAudioParamRegistry& r) { r.setCurrentProgram(index, this); });
}

CError* CParamInterfaceBase::onRenamePreset()
{
    CAudioParamRegistry* registry = nullptr;
    int32_t index = 0;
    CString name;
    CError* e = readRegistry(registry, &index);
    // The name lies behind the id and the index, so it is read only when those were read and the
    // registry was found.
    if (!e)
        e = CMessageFieldReader(messageReader()).str(name).takeError();
    if (e)
        return passError(e, getFullName());
    registry->renameProgram(index, name, this);
    return nullptr;
}

CError* CParamInterfaceBase::onActivateFactoryPreset()
{
    int32_t index = 0;
    return runRegistryRequest(&index, [&](CAudioParamRegistry& r) { r.activateFactoryPreset(index); });
}

CError* CParamInterfaceBase::onActivatePreset()
{
    CAudioParamRegistry* registry = nullptr;
    int32_t group = -1;
    CError* e = readRegistry(registry, &group);
    // The group has been read through the index field, and the reader now stands at the preset's
    // data, which activatePreset takes straight from the message.
    if (!e)
        e = registry->activatePreset(messageReader(), false, group < 0 ? -1 : group);
    // The error may be null here; passError is relied on to hand a null back as null.
    return passError(e, getFullName());
}

CError* CParamInterfaceBase::onRequestPreset()
{
    int32_t index = -1;
    int32_t group = -1;
    // In registry-data, kind 1 is a preset and kind 0, used by onRequestBank, a bank. In
    // update-registry the same numbers tell the factory list from the program list.
    return answerDataRequest(
        1, [&](CMessageFieldReader& in) { in.i32(index).i32(group); },
        [&](CAudioParamRegistry& r, bool fromFactory, CWriteSeqBuffer& record)
        { return r.acquirePreset(fromFactory, index, group < 0 ? -1 : group, record); });
}

CError* CParamInterfaceBase::onRequestBank()
{
    return answerDataRequest(
        0, [](CMessageFieldReader&) {},
        [](CAudioParamRegistry& r, bool fromFactory, CWriteSeqBuffer& record)
        { return r.acquireBank(fromFactory, record); });
}

CError* CParamInterfaceBase::onSetDefaultPreset()
{
    // No index in this message: the preset's data follows the listener id directly, and the lambda
    // reads it from the shared reader.
    return runRegistryRequest(nullptr,
                              [this](CAudioParamRegistry& r) { r.setDefaultPreset(messageReader()); });
}

CError* CParamInterfaceBase::onRegistryRequest(void (CAudioParamRegistry::*op)())
{
    // Serves requests whose message holds nothing but the listener id, so the three handlers below
    // differ only in the registry method they name.
    return runRegistryRequest(nullptr, [op](CAudioParamRegistry& r) { (r.*op)(); });
}

CError* CParamInterfaceBase::onActivateDefaultPreset()
{
    return onRegistryRequest(&CAudioParamRegistry::activateDefaultPreset);
}

CError* CParamInterfaceBase::onExchangeShadowPreset()
{
    return onRegistryRequest(&CAudioParamRegistry::exchangeShadowPreset);
}

CError* CParamInterfaceBase::onUpdateShadowPreset()
{
    return onRegistryRequest(&CAudioParamRegistry::updateShadowPreset);
}

} // namespace zun
