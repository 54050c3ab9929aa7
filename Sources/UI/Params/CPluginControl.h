// "ui:plugin-control": the editor's invisible command object for one parameter
// registry of the audio side ("param-registry"), found by the A/B button at
// "ui.plugin-control". It listens to the registry through the interface client
// ("interface-client") and, while listening, turns "on-ab", "on-copy" and
// "on-reset" into the messages that swap the current settings with the shadow,
// copy them into the shadow and return every parameter to its default. It keeps
// the user's default preset (the product store's item "default-preset") and
// hands it to the audio side when it starts listening and whenever the item is
// written. Without a registry name it never listens and stays silent.
//
// Main thread only, except the item's listener, which runs on the writer's
// thread and only posts "default-preset-update" to the control.
#pragma once

#include "Core/App/CAppData.h"
#include "Core/Objects/CTarget.h"
#include "Messages/CParamInterfaceClientListeners.h"

#include <cstdint>
#include <memory>

namespace zun
{

class CAudioInterfaceClient;
class CAudioPreset;
class CPluginControl;

// Runs on the writer's thread under the store's notifier lock: posts only.
class CPluginControlDefPresetListener : public CAppDataListener<CPluginControl>
{
public:
    void onUpdate(const CUpdateRecord* update) override;
};

class CPluginControl : public CObject, public CParamInterfaceRegistryListener
{
public:
    CPluginControl() noexcept;
    // Unlinks the item's listener first, should uninit not have run.
    ~CPluginControl() override;

    static void initHandlerTable(CClassDesc& desc);

    // \name Lifecycle
    // Binds the client, reads the default preset and starts listening to the
    // registry (which sends the default at once).
    [[nodiscard]] CError* init() override;
    // Follows the product store's "default-preset" item.
    [[nodiscard]] CError* initChilds() override;
    // Stops following the item, then stops listening while the client is there.
    void uninit() override;

    // \name Registry listener
    // Sends the held default preset.
    void onRegistryEvent() override;

    // \name Events
    [[nodiscard]] virtual CError* onAb();
    [[nodiscard]] virtual CError* onCopy();
    [[nodiscard]] virtual CError* onReset();
    // Reads the item again and sends the default preset held afterwards.
    [[nodiscard]] virtual CError* onDefaultPresetUpdate();

    bool hasDefaultPreset() const noexcept { return m_hasDefault; }
    const CAudioPreset* defaultPreset() const noexcept { return m_defaultPreset.get(); }

private:
    // An item that is missing or no preset keeps the preset held before, without
    // a log line: the previous default stays in force on both sides.
    void loadDefaultPreset();
    void sendDefaultPreset();
    // The linked client when listening, else null.
    CAudioInterfaceClient* listeningClient();

    CTarget<CAudioInterfaceClient*> m_client;
    CPluginControlDefPresetListener m_defPresetListener;
    std::unique_ptr<CAudioPreset> m_defaultPreset;
    bool m_hasDefault = false;
};

} // namespace zun
