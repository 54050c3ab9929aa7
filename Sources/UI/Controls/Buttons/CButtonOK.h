// "ui:button-ok": a button that confirms an action by showing "ok-title" in
// place of its title for "ok-title-timeout" seconds, keeping its width. The
// timing comes from a "ui:interval-timer" child made from the template that
// "timer-tag" names; its first "tick" puts the title and the width back.
// Main thread only.
#pragma once

#include "UI/Controls/Buttons/CButton.h"

namespace zun
{

class CIntervalTimer;

class CButtonOK : public CButton
{
public:
    CButtonOK() noexcept = default;
    ~CButtonOK() override = default;

    static void initHandlerTable(CClassDesc& desc);

    // \name Events
    [[nodiscard]] virtual CError* onHideOkTitle();
    [[nodiscard]] virtual CError* onShowOkTitle();

    bool isOkTitleShown() const noexcept { return m_okTitleShown; }

private:
    bool m_okTitleShown = false;
    CString m_savedTitle;
    CString m_savedWidth;
    CTarget<CIntervalTimer*> m_okWaitTimer;
};

} // namespace zun
