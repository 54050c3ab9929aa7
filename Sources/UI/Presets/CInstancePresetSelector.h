// "ui:instance-preset-selector": shows the instance's current program (the
// registry "param-registry" of the interface client "interface-client") in the
// read-out "preset-name-readout", steps to the next or previous program and
// renames the current one when the read-out's text is edited. Every change is a
// request to the audio side; the display follows its answer. Main thread only.
#pragma once

#include "Core/Objects/CTarget.h"
#include "Messages/CParamInterfaceClientListeners.h"
#include "UI/Views/CView.h"

#include <cstdint>

namespace zun
{

class CAudioInterfaceClient;
class CReadOut;

class CInstancePresetSelector : public CView, public CParamInterfaceRegistryListener
{
public:
    CInstancePresetSelector() noexcept = default;
    ~CInstancePresetSelector() override = default;

    static void initHandlerTable(CClassDesc& desc);

    // \name Lifecycle
    // Binds the client and the read-out, following the read-out's "text-changed".
    [[nodiscard]] CError* init() override;
    // Listens to the registry; its answer fills the read-out.
    [[nodiscard]] CError* initChilds() override;
    void uninit() override;

    // \name Registry listener
    void onRegistryEvent() override {}
    // The program list only: the factory bank's names are not shown here.
    void onRegistryUpdate(bool isFactoryList, const CString& registryId, const CObjArray<CString>& names,
                          uint32_t currentProgram) override;

    // \name Events
    [[nodiscard]] virtual CError* onNextPreset();
    [[nodiscard]] virtual CError* onPrevPreset();
    [[nodiscard]] virtual CError* onTextChanged();

    int32_t currentIndex() const noexcept { return m_currentIndex; }
    const CObjArray<CString>& programNames() const noexcept { return m_programNames; }

private:
    // The current index is left to the audio side's answer.
    void step(int32_t delta);
    CAudioInterfaceClient* listeningClient();

    int32_t m_currentIndex = -1;
    CTarget<CAudioInterfaceClient*> m_client;
    CString m_registryId;
    CTarget<CReadOut*> m_readout;
    CObjArray<CString> m_programNames;
};

} // namespace zun
