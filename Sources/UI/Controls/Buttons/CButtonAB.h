// "ui:button-ab": switches the plug-in between its two compared settings. A
// click flips the side, records it in ".ui-param-ab-state" (0 A, 1 B) and runs
// "on-ab" on the plug-in control at "ui.plugin-control", which exchanges the
// settings with the shadow ones; a change of the parameter from elsewhere only
// moves the look. B shows as the view state "b-state", on this button and on
// the copy button ("copy-button-path"), and in the colours of ".labels.a" and
// ".labels.b". Main thread only; "on-ab" runs inside the click.
#pragma once

#include "UI/Controls/Buttons/CButton.h"

namespace zun
{

class CPluginControl;

class CButtonAB : public CButton
{
public:
    CButtonAB() noexcept = default;
    ~CButtonAB() override = default;

    static void initHandlerTable(CClassDesc& desc);

    [[nodiscard]] CError* init() override;
    // Finds the labels; a missing one is an error.
    [[nodiscard]] CError* initChilds() override;
    [[nodiscard]] CError* onMouseRelease(CAttrMap& args) override;
    [[nodiscard]] CError* onUIParamChangeById(const CUIParamChange& change) override;
    [[nodiscard]] CError* onPushedChanged(bool pushed) override;
    [[nodiscard]] virtual CError* onCopyButtonReady();

    // Every change of the side passes here (isA true for A); notify writes the
    // parameter and runs "on-ab". The look is applied again either way.
    [[nodiscard]] CError* setABState(bool isA, bool notify);

    bool isStateA() const noexcept { return m_isStateA; }

private:
    CTarget<CButton*> m_copyButton;
    bool m_isStateA = true;
    CView* m_labels = nullptr;
    CView* m_labelA = nullptr;
    CView* m_labelB = nullptr;
    CPluginControl* m_pluginControl = nullptr;
    int32_t m_abStateSlotId = 0;
};

} // namespace zun
