// "ui:button-base": the editor's general button (push, toggle, checkbox, list
// and picture button). A frame whose on/off flag "is-active" is mirrored both
// ways into the UI parameter at ".ui-param-activity", with an optional item
// list ("item-list", "selected-item") and an optional shared attribute that
// "shared-attr-toggle" flips. What a click does to a value is declared in the
// document as commands bound to the button's events; the button itself only
// changes its look ("pushed", "hover", "active", "temp-pushed") and publishes
// "is-shadow-hidden", "is-value-undefined" and "is-item-list-empty".
// Main thread, except draw, which reads only what prepareDraw settled.
#pragma once

#include "Core/Objects/CTarget.h"
#include "UI/Controls/Panels/CFrame.h"
#include "UI/Params/CUIParamUpdateHandler.h"

#include <cstdint>

namespace zun
{

class CDynListObject;
class CGlobalSettings;
class CSharedAttribute;
class CUIParam;

class CButton : public CFrame, public CUIParamUpdateHandler
{
public:
    CButton() noexcept = default;
    ~CButton() override = default;

    static void initHandlerTable(CClassDesc& desc);

    // \name Lifecycle and view operations
    [[nodiscard]] CError* init() override;
    [[nodiscard]] CError* attrIsDisabled(CAttrValue& v) override;
    [[nodiscard]] CError* handleViewAreaUpdate(const CAreaRect& total, const CAreaRect& clip) override;
    bool prepareDraw() override;
    void draw(CSector& sector) override;
    [[nodiscard]] CError* updateCompactSize() override;

    // \name Input (each runs the view's commands for its event, then the look)
    [[nodiscard]] CError* onMouseCancel() override;
    [[nodiscard]] CError* onMouseCancelR() override;
    [[nodiscard]] CError* onMouseEnterTop() override;
    [[nodiscard]] CError* onMouseExitTop() override;
    [[nodiscard]] CError* onMousePress(CAttrMap& args) override;
    [[nodiscard]] CError* onMousePressR(CAttrMap& args) override;
    [[nodiscard]] CError* onMouseRelease(CAttrMap& args) override;
    [[nodiscard]] CError* onMouseReleaseR(CAttrMap& args) override;
    [[nodiscard]] CError* onMouseWheel(CAttrMap& args) override;
    [[nodiscard]] CError* onMouseXButtonRelease(CAttrMap& args) override;
    [[nodiscard]] CError* onPopupClosed() override;
    [[nodiscard]] CError* onPopupToggle(CAttrMap& args) override;

    // \name Attributes and events
    [[nodiscard]] virtual CError* attrIsActive(CAttrValue& v);
    [[nodiscard]] virtual CError* onItemListUpdated();
    [[nodiscard]] virtual CError* onPopupToggleCheckPress(CAttrMap& args);
    [[nodiscard]] virtual CError* onPopupToggleCheckRelease();
    [[nodiscard]] virtual CError* onSharedAttrToggle();
    // Subclasses call this first from their own override.
    [[nodiscard]] CError* onUIParamChangeById(const CUIParamChange& change) override;

    // Moves the selection of the item list by one available item (step +1 or
    // -1), wrapping around; sends "popup-result" when it lands elsewhere. The
    // quick preset selector overrides it.
    [[nodiscard]] virtual CError* selectItem(int32_t step, bool combineChanges);
    // True when the button takes its pushed look, false when it gives it up.
    [[nodiscard]] virtual CError* onPushedChanged(bool pushed);

    // \name Operations for subclasses
    [[nodiscard]] CError* setActive(bool on, bool writeParam);
    [[nodiscard]] CError* updateListFlags();
    [[nodiscard]] CError* updateShadow(bool pushed);
    [[nodiscard]] CError* applyDisabled(bool disabled);

    // \name State
    bool isActive() const noexcept { return m_active; }
    bool isPressed() const noexcept { return m_pressed; }
    bool isPicture() const noexcept { return m_picture; }
    int32_t imageSetIndex() const noexcept { return m_imageSetIndex; }
    int32_t picAlignH() const noexcept { return m_picAlignH; }
    int32_t picAlignV() const noexcept { return m_picAlignV; }
    const int32_t* picturePos() const noexcept { return m_picturePos; }
    // The list the button steps through, or null.
    CDynListObject* itemList();

protected:
    // The UI parameter at ".ui-param-activity" when the handler is active and
    // one is bound; null otherwise.
    CUIParam* activityParam() const noexcept;
    // The number of items of the root list (0 without a list).
    int32_t rootItemCount();
    // The look of a press or a release: the state, the hook, the shadow.
    CError* showPushed(bool pushed, const char* state);
    // A popup that the button opened is still there.
    bool isPopupOpen() const;

    CTarget<CGlobalSettings*> m_globalSettings;
    CImageList m_pictureImages;
    int32_t m_picAlignH = -1;
    int32_t m_picAlignV = -1;
    int32_t m_imageSetIndex = 0;
    bool m_active = false;
    bool m_inverse = false;
    bool m_checkbox = false;
    bool m_wheelDisabled = false; // "is-mouse-wheel-disabled"
    bool m_picture = false;
    bool m_pressed = false;
    bool m_rightClickAllowed = false; // "is-right-click-allowed"
    bool m_tempPushed = false;        // "is-temp-pushed": the state "temp-pushed" follows
    bool m_xButtonAllowed = false;    // "is-x-button-allowed"
    CTarget<CDynListObject*> m_itemList;
    int32_t m_picturePos[2] = {0, 0};
    CTarget<CSharedAttribute*> m_sharedAttr;
    int32_t m_activitySlotId = 0;
    // The tag of the last popup the button toggled, to find it again.
    CString m_popupTag;
};

} // namespace zun
