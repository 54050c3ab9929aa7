// The base of the selector rows: a row of buttons, at most one of them active,
// made at run time from the editor document's templates, one per item of the
// title list ("button-title-list") or "button-count" of them. Each button gets
// view commands that turn its mouse events into the selector's "button-…"
// events with the button's position as "index". No creator: the editor uses the
// subclasses. Main thread only.
#pragma once

#include "Core/Containers/CArray.h"
#include "Core/Objects/CTarget.h"
#include "UI/Views/CView.h"

#include <cstdint>

namespace zun
{

class CValueList;

class CSelector : public CView
{
public:
    CSelector() noexcept = default;
    ~CSelector() override = default;

    static void initHandlerTable(CClassDesc& desc);

    // Binds the title list, builds the row and applies "active-button" (the
    // first button when it is absent).
    [[nodiscard]] CError* initChilds() override;

    // \name Hooks of the subclasses
    // Re-applies the active state; the base leaves the index as it is.
    [[nodiscard]] virtual CError* updateActiveButton();
    // isUserAction is true only when a click made the change; subclasses store
    // the choice only then. An index outside the row leaves no button active.
    [[nodiscard]] virtual CError* setActiveButton(int32_t index, bool isUserAction);
    [[nodiscard]] virtual CError* attrActiveButton(CAttrValue& v);
    [[nodiscard]] virtual CError* onButtonEnter(CAttrMap& args);
    [[nodiscard]] virtual CError* onButtonExit(CAttrMap& args);
    [[nodiscard]] virtual CError* onButtonCancelledR(CAttrMap& args);
    [[nodiscard]] virtual CError* onButtonPressedR(CAttrMap& args);
    [[nodiscard]] virtual CError* onButtonReleased(CAttrMap& args);
    [[nodiscard]] virtual CError* onButtonReleasedR(CAttrMap& args);
    [[nodiscard]] virtual CError* onButtonXbutton(CAttrMap& args);
    [[nodiscard]] virtual CError* onRebuildButtons();
    // Runs after every rebuild with the full title of the button that was active
    // before it (empty when none was). The base keeps the position when the new
    // item there has the same key, and otherwise activates the first button.
    [[nodiscard]] virtual CError* checkActiveTitle(const CString& previousTitle);

    // Hides the old buttons and has them released later through the event
    // bridge (by name: the new buttons of the same names are named apart), then
    // makes the new row. A failure leaves the buttons made before it.
    [[nodiscard]] CError* rebuildButtons();

    // \name State
    int32_t activeIndex() const noexcept { return m_activeIndex; }
    int buttonCount() const noexcept { return m_buttons.count(); }
    CView* button(int i) const noexcept { return m_buttons[i]; }
    const CString& separator() const noexcept { return m_separator; }

    // The text after the last separator (the whole text without one or with an
    // empty separator): the key of an item.
    static CString keyOf(const CString& text, const CString& separator);
    // The text before the last separator (the whole text without one).
    static CString displayOf(const CString& text, const CString& separator);
    // The argument "index" as an integer; -1 when missing.
    static int32_t indexArg(CAttrMap& args);

protected:
    // -1: no active button; -2: not set yet, so that the next setActiveButton
    // always selects.
    int32_t m_activeIndex = -2;
    CArray<CView*> m_buttons;
    CTarget<CValueList*> m_titleList;
    CString m_separator;
};

} // namespace zun
