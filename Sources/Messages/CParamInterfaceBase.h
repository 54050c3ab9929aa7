// The audio side's receiver of the editor's messages: parameter listeners,
// changes and resets under the editor's undo transactions, the undo history,
// registry listening and the program and preset requests. It is the instance's
// undo history too, so registries and the plug-in core push their entries here
// (CAudioParamUndo::push takes one finished entry over).
//
// Threads and locks. Handlers run on the main thread inside the base connector's
// mutex and the message mutex, and take the history mutex for the listener maps
// and the open undo entries, then a parameter's lock; registry operations are
// called after the history mutex is released. Listener notifications run on the
// thread that changed the parameter or registry (the audio thread for host
// automation): they take no lock of this object and only write into the
// connector's mailboxes.
#pragma once

#include "Audio/Params/CAudioParamUndo.h"
#include "Core/Containers/CTreeMap.h"
#include "Core/Objects/CUpdateNotifier.h"
#include "Messages/CMessageReceiver.h"

#include <atomic>
#include <cstdint>

namespace zun
{

class CAudioParam;
class CAudioParamInfo;
class CAudioParamRegistry;
class CMessageFieldWriter;
class CParamInterfaceBaseConnector;
class CWriteSeqBuffer;
struct CAudioParamChange;

class CParamInterfaceBase : public CAudioParamUndo, public CMessageReceiver
{
public:
    // Target of a message for every client.
    static constexpr uint32_t kAllClients = 0xFFFFFFFFu;
    // The client id of a listener, undo or registry id: its upper 16 bits.
    static constexpr uint32_t clientOf(uint32_t id) noexcept { return id >> 16; }

    // Follows one parameter for one client listener id.
    class CParamListener : public CUpdateListener
    {
    public:
        CParamListener(CParamInterfaceBase* owner, CAudioParam* param, uint32_t id) noexcept
            : m_owner(owner)
            , m_param(param)
            , m_id(id)
        {
        }
        // Any thread: "update-param-info" for a change of the defaults (group
        // 9999), else "update-param", to the listener's client.
        void onUpdate(const CUpdateRecord* update) override;
        CAudioParam* param() const noexcept { return m_param; }
        uint32_t id() const noexcept { return m_id; }

    private:
        CParamInterfaceBase* m_owner;
        CAudioParam* m_param;
        uint32_t m_id;
    };

    // Follows one registry (null: the name named none) for one client listener id.
    class CRegistryListener : public CUpdateListener
    {
    public:
        CRegistryListener(CParamInterfaceBase* owner, CAudioParamRegistry* registry, uint32_t id) noexcept
            : m_owner(owner)
            , m_registry(registry)
            , m_id(id)
        {
        }
        // Any thread: the program list again to the listener's client.
        void onUpdate(const CUpdateRecord* update) override;
        CAudioParamRegistry* registry() const noexcept { return m_registry; }
        uint32_t id() const noexcept { return m_id; }

    private:
        CParamInterfaceBase* m_owner;
        CAudioParamRegistry* m_registry;
        uint32_t m_id;
    };

    CParamInterfaceBase();
    ~CParamInterfaceBase() override;

    static void initHandlerTable(CClassDesc& desc);

    // The undo history's set-up, then "base-connector" and "param-collector"
    // (both required); registers with the connector.
    [[nodiscard]] CError* init() override;
    // Stops every notification and detaches from the connector; listeners and open
    // entries stay until destruction.
    void uninit() override;

    // Sends the history to every client (runs under the history mutex).
    void onHistoryChanged() override ZUN_REQUIRES(historyMutex());

    // \name Edit gestures of an editor transaction (nothing here)
    virtual void beginParamEdit(CAudioParam* param, int32_t group, int32_t element);
    virtual void endParamEdit(CAudioParam* param, int32_t group, int32_t element);

    // \name Senders (any thread; they write into the connector's mailboxes only)
    // info null: has-information 0; change null: has-change 0.
    void sendUpdateParamInfo(uint32_t listenerId, const CAudioParamInfo* info,
                             const CAudioParamChange* change);
    void sendUpdateParam(uint32_t listenerId, const CAudioParamChange& change);
    // To one client, or to every client with kAllClients.
    void sendUpdateUndoHistory(uint32_t clientId);
    // kind 0: the program list; 1: the factory list (only a registry that has one:
    // the master, or an enumerated registry with a preset list).
    void sendUpdateRegistry(uint32_t listenerId, uint32_t kind);

    // \name Registries named by listener id
    [[nodiscard]] CError* getRegistry(uint32_t listenerId, CAudioParamRegistry*& out);
    // Reads a u32 listener id from the message being run and resolves it; with
    // index, then reads the i32 that follows the id into it.
    [[nodiscard]] CError* readRegistry(CAudioParamRegistry*& out, int32_t* index = nullptr);
    // A request naming only its registry, answered by one operation of it.
    [[nodiscard]] CError* onRegistryRequest(void (CAudioParamRegistry::*op)());

    // \name State (tests and diagnostics; each takes the history mutex)
    CParamInterfaceBaseConnector* baseConnector() const noexcept { return m_connector.load(); }
    int paramListenerCount();
    int registryListenerCount();
    int openUndoCount();
    bool isUndoOpen(uint32_t undoId);

protected:
    // \name Message handlers (main thread, under the message mutex)
    virtual CError* onCreateUndoData();
    virtual CError* onRemoveUndoData();
    virtual CError* onSubmitUndoData();
    virtual CError* onRequestUndoHistory();
    virtual CError* onSetUndoHistoryPos();
    virtual CError* onListenParam();
    virtual CError* onUnlistenParam();
    virtual CError* onChangeParam();
    virtual CError* onResetParam();
    virtual CError* onListenRegistry();
    virtual CError* onUnlistenRegistry();
    virtual CError* onSetCurrentProgram();
    virtual CError* onRenamePreset();
    virtual CError* onActivateFactoryPreset();
    virtual CError* onActivatePreset();
    virtual CError* onRequestPreset();
    virtual CError* onRequestBank();
    virtual CError* onSetDefaultPreset();
    virtual CError* onActivateDefaultPreset();
    virtual CError* onExchangeShadowPreset();
    virtual CError* onUpdateShadowPreset();

    // Hands a finished message to the connector for one client or every client;
    // a write error met while building it is logged and freed, and what was
    // built is still sent. Any thread.
    void sendMessage(uint32_t clientId, CMessageFieldWriter& message);

private:
    // readRegistry, then op(registry); an error is located at this object.
    template <typename Op>
    [[nodiscard]] CError* runRegistryRequest(int32_t* index, Op op);
    // "unlisten-param" or "unlisten-registry": drops one listener by id.
    [[nodiscard]] CError* onUnlisten(bool registry);
    // The body of "listen-param" and "listen-registry": what to follow and the
    // client's listener id.
    [[nodiscard]] CError* readListenRequest(CString& name, uint32_t& listenerId);
    // A preset or bank request: listener id, request id, from-factory flag and
    // what readMore reads, answered with the record acquire writes (kind 1 or 0).
    template <typename ReadMore, typename Acquire>
    [[nodiscard]] CError* answerDataRequest(uint32_t kind, ReadMore readMore, Acquire acquire);
    // Ends the host gestures an open entry has begun. Under the history mutex.
    void endEdits(CAudioParamUndoData& entry);
    // A registry's list to the listener's client; takes no lock of this object.
    void sendRegistryList(uint32_t listenerId, CAudioParamRegistry* registry, uint32_t kind);
    // "registry-data" with the record the registry wrote, or without one when
    // writing it failed (the error is logged): a record is sent whole or not at all.
    void sendRegistryData(uint32_t listenerId, uint32_t requestId, uint32_t kind, CWriteSeqBuffer& record,
                          CError* error);

    std::atomic<CParamInterfaceBaseConnector*> m_connector{nullptr};
    // Owned.
    CTreeMap<uint32_t, CAudioParamUndoData*> m_openUndo ZUN_GUARDED_BY(historyMutex());
    CTreeMap<uint32_t, CParamListener*> m_paramListeners ZUN_GUARDED_BY(historyMutex());
    CTreeMap<uint32_t, CRegistryListener*> m_registryListeners ZUN_GUARDED_BY(historyMutex());
};

} // namespace zun
