// The editor side's end of the parameter message interface. What the user
// interface does to parameters, presets, programs and the undo history leaves the
// editor as a message of this object; what the audio side reports back arrives as
// a message that this object hands to the listener registered for it. It keeps no
// parameter values: it gives out ids, writes requests and dispatches answers by id.
//
// Ids are counter + (client id << 16) + 1, one counter per kind (parameter
// listeners, registry listeners, undo data); the audio side answers client
// id >> 16. A counter that wraps skips ids still in use.
//
// Everything runs on the editor's main thread: requests are made there, and the
// client connector delivers the audio side's messages there under the message
// mutex, so a handler may send requests of its own.
#pragma once

#include "Core/Containers/CArray.h"
#include "Core/Containers/CTreeMap.h"
#include "Core/Objects/CObject.h"
#include "Core/Text/CString.h"
#include "Messages/CMessageIdCounter.h"
#include "Messages/CMessageReceiver.h"
#include "Messages/CParamInterfaceClientListeners.h"

#include <cstdint>

namespace zun
{

class CAudioPreset;
class CMessageFieldWriter;
class COutputStream;
class CParamInterfaceClientConnector;

class CParamInterfaceClient : public CObject, public CMessageReceiver
{
public:
    // An undo id of no undo entry; also "all groups", "all elements", "the
    // current state" where those fields take it.
    static constexpr uint32_t kNone = 0xFFFFFFFFu;

    CParamInterfaceClient() noexcept;
    ~CParamInterfaceClient() override;

    static void initHandlerTable(CClassDesc& desc);

    // Binds the connector named by "client-connector", takes the client id from it
    // and asks for the undo history.
    [[nodiscard]] CError* init() override;
    // Cancels every parameter and registry listener at the audio side (the records
    // stay) and detaches from the connector.
    void uninit() override;

    // \name Parameters
    // The new listener id (0 when every id of the client is in use: nothing is
    // registered or sent); the audio side answers with "update-param-info".
    uint32_t listenParam(const CString& paramName, CParamInterfaceParamListener* listener);
    void unlistenParam(uint32_t listenerId);
    void changeParam(uint32_t listenerId, const CAudioParamValueChange& change, uint32_t undoId);
    // group and element kNone: all groups, all elements.
    void resetParam(uint32_t listenerId, uint32_t group, uint32_t element, uint32_t undoId,
                    bool firstDefault);

    // \name Undo
    // The new undo id (0 when every id is in use: nothing is sent); parentId kNone
    // for none.
    uint32_t createUndoData(const CString& name, bool merge, uint32_t parentId);
    void removeUndoData(uint32_t undoId);
    // An empty name keeps the name given at creation.
    void submitUndoData(uint32_t undoId, const CString& name);
    void setUndoHistoryPos(uint32_t position);
    void requestUndoHistory();

    // \name Registries, programs and presets
    // Stores the new id in id (0 when every id is in use: nothing is registered or
    // sent, and the listener is not called), sends "listen-registry", then calls
    // the listener's onRegistryEvent. The listener awaits its first
    // "update-registry" until it comes or the message is refused (an error of
    // the audio side, an unknown registry, no connector).
    void listenRegistry(const CString& registryName, CParamInterfaceRegistryListener* listener, uint32_t& id);
    void unlistenRegistry(uint32_t listenerId);
    // Whether a registry listener still awaits its first answer: a window holds
    // its first frame meanwhile, so that it never shows a preset view empty.
    bool isAwaitingRegistries() const noexcept { return m_awaitedRegistries > 0; }
    void setCurrentProgram(uint32_t listenerId, uint32_t programIndex);
    void renamePreset(uint32_t listenerId, uint32_t programIndex, const CString& name);
    void activateFactoryPreset(uint32_t listenerId, uint32_t presetIndex);
    // True when the connector delivered the message without an error.
    bool activatePreset(uint32_t listenerId, const CAudioPreset& preset, uint32_t group);
    // presetIndex kNone: the current state; group kNone: all groups. Answered by
    // "registry-data".
    void requestPreset(uint32_t listenerId, uint32_t requestId, bool fromFactory, uint32_t presetIndex,
                       uint32_t group);
    void requestBank(uint32_t listenerId, uint32_t requestId, bool fromFactory);
    void setDefaultPreset(uint32_t listenerId, const CAudioPreset& preset);
    void activateDefaultPreset(uint32_t listenerId);
    void exchangeShadowPreset(uint32_t listenerId);
    void updateShadowPreset(uint32_t listenerId);

    // \name Handlers of the audio side's messages
    [[nodiscard]] virtual CError* onUpdateUndoHistory();
    [[nodiscard]] virtual CError* onUpdateParamInfo();
    [[nodiscard]] virtual CError* onUpdateParam();
    [[nodiscard]] virtual CError* onUpdateRegistry();
    [[nodiscard]] virtual CError* onRegistryData();

    // \name State
    uint32_t clientId() const noexcept { return m_clientId; }
    CParamInterfaceClientConnector* connector() const noexcept { return m_connector; }
    const CObjArray<CString>& undoHistoryNames() const noexcept { return m_undoNames; }
    uint32_t undoHistoryPosition() const noexcept { return m_undoPosition; }
    bool isParamListener(uint32_t listenerId) const noexcept { return m_paramListeners.contains(listenerId); }
    bool isRegistryListener(uint32_t listenerId) const noexcept
    {
        return m_registryListeners.contains(listenerId);
    }

protected:
    // Hands a finished message to the connector; the connector's answer (false
    // without a connector). A write error met while building it is logged, and
    // what was written before it is still sent.
    bool send(CMessageFieldWriter& request);
    // Logs an error chain with this object's name and frees it.
    void logError(CError* e) const;

    struct CParamListenerRecord
    {
        CString paramName;
        CParamInterfaceParamListener* listener = nullptr;
    };
    struct CRegistryListenerRecord
    {
        CString registryName;
        CParamInterfaceRegistryListener* listener = nullptr;
        bool awaited = false; // no answer and no refusal yet
    };
    // The record no longer awaits its first answer.
    void endAwait(CRegistryListenerRecord& record) noexcept;

    uint32_t m_clientId = 0;
    CParamInterfaceClientConnector* m_connector = nullptr;
    CObjArray<CString> m_undoNames;
    uint32_t m_undoPosition = 0;
    CMessageIdCounter m_undoIds;
    CMessageIdCounter m_paramIds;
    CTreeMap<uint32_t, CParamListenerRecord> m_paramListeners;
    CMessageIdCounter m_registryIds;
    CTreeMap<uint32_t, CRegistryListenerRecord> m_registryListeners;
    int32_t m_awaitedRegistries = 0;
};

} // namespace zun
