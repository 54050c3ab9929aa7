// What the editor's parameter bridges, preset views and selectors implement to
// hear from the parameter interface client. The client does not own them: a
// listener that goes away first cancels its id with the client.
#pragma once

#include "Audio/Params/CAudioParamChange.h"
#include "Core/Containers/CArray.h"
#include "Core/Objects/CCheckedObject.h"
#include "Core/Text/CString.h"

#include <cstdint>

namespace zun
{

class CAudioPreset;
class CAudioPresetBank;
class CError;
class CInputStream;

class CParamInterfaceParamListener : public CCheckedObject
{
public:
    // Reads from the message a u32 presence word and, when it is nonzero, the
    // parameter's information (CAudioParamInfo stream form); an error stops the
    // handling of the message.
    [[nodiscard]] virtual CError* onParamInfo(CInputStream& stream) = 0;
    // A change of the parameter's values; the record's values and items live only
    // for the call.
    virtual void onParamValue(const CAudioParamValueChange& change) = 0;
};

class CParamInterfaceRegistryListener : public CCheckedObject
{
public:
    // Right after the client sent "listen-registry" for this listener, whose id is
    // then already known to it, so it may send its first requests here.
    virtual void onRegistryEvent() = 0;
    // The registry's program names (isFactoryList false) or the factory bank's
    // preset names; currentProgram is 0xFFFFFFFF for the factory list and for a
    // registry other than the master registry.
    virtual void onRegistryUpdate(bool isFactoryList, const CString& registryId,
                                  const CObjArray<CString>& names, uint32_t currentProgram);
    // A preset or a bank answering a request whose id it echoes; it is destroyed
    // after the call.
    [[nodiscard]] virtual CError* onPreset(uint32_t requestId, CAudioPreset& preset);
    [[nodiscard]] virtual CError* onBank(uint32_t requestId, CAudioPresetBank& bank);

    static constexpr uint32_t kNotListening = 0xFFFFFFFFu;
    uint32_t listenerId() const noexcept { return m_listenerId; }
    // The client gives 0 for "no id"; neither 0 nor all bits set is listening.
    bool isListening() const noexcept { return m_listenerId != kNotListening && m_listenerId != 0; }

protected:
    // The start and stop every preset view and control does alike; clientOf gives
    // the client and is asked only when there is something to send. Listens to the
    // registry unless its name is empty or there is no client.
    template <class ClientOf>
    void listenRegistryWith(const CString& registryName, ClientOf&& clientOf)
    {
        if (!registryName.isEmpty())
            if (auto* client = clientOf())
                client->listenRegistry(registryName, this, m_listenerId);
    }
    // Stops listening while the client is there; not listening afterwards either way.
    template <class ClientOf>
    void unlistenRegistryWith(ClientOf&& clientOf)
    {
        if (isListening())
            if (auto* client = clientOf())
                client->unlistenRegistry(m_listenerId);
        m_listenerId = kNotListening;
    }

    uint32_t m_listenerId = kNotListening;
};

} // namespace zun
