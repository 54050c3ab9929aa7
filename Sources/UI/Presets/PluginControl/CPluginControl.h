// "ui:plugin-control": the editor's invisible command object for one parameter
// registry of the audio side ("param-registry"), found by the A/B button at
// "ui.plugin-control". It listens to the registry through the interface client
// ("interface-client") and, while listening, turns "on-ab" into the message
// "exchange-shadow-preset", which swaps the registry's current settings with
// its shadow. Without a registry name it never listens and stays silent.
// Main thread only.
#pragma once

#include "Core/Objects/CTarget.h"
#include "Other/Messages/CParamInterfaceClientListeners.h"

#include <cstdint>

namespace zun
{

class CAudioInterfaceClient;

class CPluginControl : public CObject, public CParamInterfaceRegistryListener
{
public:
    static constexpr uint32_t kNotListening = 0xFFFFFFFFu;

    CPluginControl() noexcept = default;
    ~CPluginControl() override = default;

    static void initHandlerTable(CClassDesc& desc);

    // \name Lifecycle
    // Binds the client and starts listening to the registry.
    [[nodiscard]] CError* init() override;
    // Stops listening while the client is still there.
    void uninit() override;

    // \name Registry listener
    void onRegistryEvent() override;

    // \name Events
    [[nodiscard]] virtual CError* onAb();

    uint32_t listenerId() const noexcept { return m_listenerId; }
    bool isListening() const noexcept { return m_listenerId != kNotListening; }

private:
    uint32_t m_listenerId = kNotListening;
    CTarget<CAudioInterfaceClient*> m_client;
};

} // namespace zun
