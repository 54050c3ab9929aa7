// "ui:readout": a text view showing the value text of one item ("element") of
// its UI parameter, changed by typing into the view's edit box, by dragging and
// by the wheel. Its init makes its own children from run-time templates: the
// parameter "ui-param" (on "bridge" or "shared-attribute"), optionally the
// fallback parameter "ui-param-def" (on "bridge-def") and the drag controller
// "ui-param-controller", which does all value arithmetic of drags and wheel
// steps. Without a parameter it is an editable label. The shown text is the
// view's own "title", rebuilt on every parameter change. Main thread, except
// draw (the text view's).
#pragma once

#include "Core/Text/CString.h"
#include "UI/Params/CUIParamUpdateHandler.h"
#include "UI/Text/CTextView.h"

#include <cstdint>

namespace zun
{

class CUIParam;
class CUIParamController;

class CReadOut : public CTextView, public CUIParamUpdateHandler
{
public:
    CReadOut() noexcept = default;
    ~CReadOut() override = default;

    static void initHandlerTable(CClassDesc& desc);

    // A typed text that the parameter's numeric item cannot take: the status
    // line of view's window says so, and the result is true (nothing is to be
    // written). False for a readable text or a parameter without a converter.
    [[nodiscard]] static bool refuseTypedText(CView& view, CUIParam* param, const CString& typed,
                                              CError*& error);

    // \name Lifecycle
    // A missing template for any of the three children is an error.
    [[nodiscard]] CError* init() override;
    [[nodiscard]] CError* initChilds() override;

    // \name Input: forwarded to the controller first, then the text view's own
    [[nodiscard]] CError* onMouseMove(CAttrMap& args) override;
    [[nodiscard]] CError* onMousePress(CAttrMap& args) override;
    [[nodiscard]] CError* onMouseRelease(CAttrMap& args) override;
    [[nodiscard]] CError* onMouseWheel(CAttrMap& args) override;
    // A press that ends outside the view, or a view disabled mid-drag, never
    // sees its release: the drag is ended here so its undo entry is committed.
    [[nodiscard]] CError* onMouseCancel() override;
    [[nodiscard]] CError* onDisabledChanged() override;

    // The edited text goes to the parameter as one undo entry; the title shows
    // the current value text again until the parameter reports the change.
    [[nodiscard]] CError* notifyTextChanged() override;

    // \name Parameter (legacy mode: the children attach by name)
    void attachUIParam(CUIParam* param) override;
    void onUIParamActivate(CUIParam* param) override;
    void onUIParamDeactivate(CUIParam* param) override;
    // Every change rebuilds the whole title; the range is not looked at.
    [[nodiscard]] CError* onUIParamChange(CUIParam* param, int32_t first, int32_t count) override;

    // Ignored without "ui-param" (the index is then never stored).
    [[nodiscard]] CError* setElement(int32_t element);

    // \name State, for tests
    int32_t element() const noexcept { return m_element; }
    CUIParam* uiParam() const noexcept { return m_uiParam; }
    CUIParam* uiParamDef() const noexcept { return m_uiParamDef; }
    CUIParamController* controller() const noexcept { return m_controller; }
    bool isDragDisabled() const noexcept { return m_isDragDisabled; }

private:
    [[nodiscard]] CError* updateDisabled();
    [[nodiscard]] CError* createChildParam(const char* name, CAttrMap& scheme);
    void endDrag();

    CString m_text;
    int32_t m_element = 0;
    bool m_isSharedAttribute = false;
    bool m_isDragDisabled = false;              // "is-ui-param-controller-drag-disabled"
    CUIParam* m_uiParam = nullptr;              // a child
    CUIParam* m_uiParamDef = nullptr;           // a child
    CUIParamController* m_controller = nullptr; // a child
};

} // namespace zun
