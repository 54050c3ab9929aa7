// "ui:multichange-display": the framed pop-up beside a control while the user
// changes one parameter in several audio groups at once; one item per active
// audio group shows the group's name and the parameter's value there. It is
// also the switch of that edit: while shown, its drag controller applies every
// change to all active groups. The owner shows it at a multi-group press,
// rebuilds it on every change of the drag and hides it at the release.
// "ui:multichange-display-item" is the plain view meant for the item template.
// Main thread only.
#pragma once

#include "Core/Objects/CTarget.h"
#include "UI/Controls/Panels/CFrame.h"

#include <cstdint>

namespace zun
{

class CUIParamController;

class CMultiChangeDisplay : public CFrame
{
public:
    CMultiChangeDisplay() noexcept = default;
    ~CMultiChangeDisplay() override = default;

    static void initHandlerTable(CClassDesc& desc);

    [[nodiscard]] CError* init() override;

    // Sets or unsets the state "show" and the controller's multi-group flag;
    // nothing without a controller, or when already in that state.
    [[nodiscard]] CError* setShown(bool show);
    // Rewrites the items from the active groups and places the display; nothing
    // while hidden or without an owner.
    [[nodiscard]] CError* rebuildItems();
    [[nodiscard]] CError* collectItems(CObjArray<CString>& names, CObjArray<CString>& values);

    bool isShown() const noexcept { return m_shown; }
    int32_t element() const noexcept { return m_element; }
    double verticalOffset() const noexcept { return m_verticalOffset; }

private:
    int32_t m_element = 0;
    bool m_shown = false;
    // "offset-y" replaces the view's placement offset: the display keeps it for
    // its own placement.
    double m_verticalOffset = 0.0;
    CTarget<CView*> m_owner;
    CTarget<CUIParamController*> m_controller;
};

} // namespace zun
