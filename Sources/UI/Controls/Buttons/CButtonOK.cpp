#include "UI/Controls/Buttons/CButtonOK.h"

#include "Core/Objects/CClassDesc.h"
#include "UI/Layout/CViewArea.h"
#include "UI/Windows/CIntervalTimer.h"

namespace zun
{

void CButtonOK::initHandlerTable(CClassDesc& desc)
{
    CButton::initHandlerTable(desc);
    desc.addEvent<CButtonOK, &CButtonOK::onHideOkTitle>("hide-ok-title");
    desc.addEvent<CButtonOK, &CButtonOK::onShowOkTitle>("show-ok-title");
}

CError* CButtonOK::onShowOkTitle()
{
    if (m_okTitleShown)
        return nullptr;
    // The timer comes first: when it cannot be made, the button keeps its own
    // title and width, so a later show does not save the OK title as the text
    // to restore.
    CAttrMap args;
    args["interval"].setDouble(getAttrDouble("ok-title-timeout"));
    CIntervalTimer* timer = nullptr;
    if (CError* e = createChild(timer, getAttrString("timer-tag"), CString("ok-wait-timer"), true, &args))
        return passError(e, getFullName());
    m_savedTitle = getAttrString("title");
    m_savedWidth = getAttrString("width");
    const CViewArea* area = viewArea();
    const CView* root = getRootView();
    const double rootScale = root && root->viewArea() ? root->viewArea()->pixelScale() : 1.0;
    const double a = rootScale > 0.0 ? rootScale : 1.0;
    const double width = area ? area->totalArea().width / a : 0.0;
    if (CError* e = setAttrDouble(CString("width"), width, true))
        return passError(e, getFullName());
    if (CError* e = setAttr(CString("title"), getAttrString("ok-title"), true))
        return passError(e, getFullName());
    m_okWaitTimer.init(this, timer->getFullName(), CString(), this, CString());
    m_okWaitTimer.isRequired = true;
    m_okWaitTimer.listen(CString("tick"), CString("hide-ok-title"));
    m_okTitleShown = true;
    return nullptr;
}

CError* CButtonOK::onHideOkTitle()
{
    // Nothing was saved before the first show; writing it back would blank the
    // button.
    if (!m_okTitleShown)
        return nullptr;
    if (CIntervalTimer* timer = m_okWaitTimer.get())
        timer->releaseBridged();
    m_okWaitTimer.release();
    m_okTitleShown = false;
    if (CError* e = setAttr(CString("title"), m_savedTitle, true))
        return passError(e, getFullName());
    if (CError* e = setAttr(CString("width"), m_savedWidth, true))
        return passError(e, getFullName());
    return nullptr;
}

} // namespace zun
