// The input layer of every view: the flags that the window's mouse and key-focus
// handling read, and the nineteen input events with their defaults. The mouse
// defaults run the view's commands bound to the event; entering and leaving set
// and unset the state "hover". Controls override what they need. Main thread only.
#pragma once

#include "UI/Views/CViewBaseState.h"

namespace zun
{

class CViewBaseCtlEvents : public CViewBaseState
{
public:
    static void initHandlerTable(CClassDesc& desc);

    // Reads the five flags; only "is-click-through" can change later.
    [[nodiscard]] CError* init() override;

    // Gives up the window's key focus; no window is no error.
    [[nodiscard]] CError* releaseKeyFocus();

    // Whether the view, holding the key focus, uses the key (a window code after
    // translation): the keys it does not use stay free for the editor's own
    // shortcuts and then for the host. A focusable view takes every key unless
    // its class says otherwise.
    virtual bool takesKey(int32_t code, bool ctrl) const noexcept
    {
        (void)code;
        (void)ctrl;
        return true;
    }

    bool isClickThrough() const noexcept { return m_clickThrough; }
    bool isFocusable() const noexcept { return m_focusable; }
    bool isIntercepting() const noexcept { return m_intercepting; }
    bool isInterceptingAllowChilds() const noexcept { return m_interceptingAllowChilds; }
    bool isInterceptingHoverOther() const noexcept { return m_interceptingHoverOther; }

    // \name Attribute and events
    [[nodiscard]] virtual CError* onBlur();
    [[nodiscard]] virtual CError* onFocus(CAttrMap& args);
    [[nodiscard]] virtual CError* onKeyPress(CAttrMap& args);
    [[nodiscard]] virtual CError* onKeyRelease(CAttrMap& args);
    [[nodiscard]] virtual CError* onMouseCancel();
    [[nodiscard]] virtual CError* onMouseCancelR();
    [[nodiscard]] virtual CError* onMouseEnter();
    [[nodiscard]] virtual CError* onMouseEnterTop();
    [[nodiscard]] virtual CError* onMouseExit();
    [[nodiscard]] virtual CError* onMouseExitTop();
    [[nodiscard]] virtual CError* onMouseTopExit();
    [[nodiscard]] virtual CError* onMouseMove(CAttrMap& args);
    [[nodiscard]] virtual CError* onMousePress(CAttrMap& args);
    [[nodiscard]] virtual CError* onMousePressR(CAttrMap& args);
    [[nodiscard]] virtual CError* onMouseRelease(CAttrMap& args);
    [[nodiscard]] virtual CError* onMouseReleaseR(CAttrMap& args);
    [[nodiscard]] virtual CError* onMouseWheel(CAttrMap& args);
    [[nodiscard]] virtual CError* onMouseXButtonPress(CAttrMap& args);
    [[nodiscard]] virtual CError* onMouseXButtonRelease(CAttrMap& args);

private:
    CError* runCommandFor(const char* event, CAttrMap* args);

    bool m_clickThrough = false;
    bool m_focusable = false;
    bool m_intercepting = false;
    bool m_interceptingAllowChilds = false;
    bool m_interceptingHoverOther = false;
};

} // namespace zun
