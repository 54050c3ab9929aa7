/*
 * Drags the native window by keeping two anchors from the press, the window's position and the
 * pointer's. onMousePress records them, onMouseMove places the window relative to them, and
 * onMouseRelease ends the drag. The flag and the window link are taken from the root view in init,
 * so a later change of the root's "is-window-draggable" has no effect on this frame.
 */
#include "UI/Controls/Panels/CWinDrag.h"

#include "UI/Windows/CWindowSharedData.h"

namespace zun
{

CError* CWinDrag::init()
{
    if (CError* e = CFrame::init())
        return passError(e, getFullName());
    CView* root = getRootView() ? getRootView() : this;
    m_window.init(root, CString(), CString(), root, CString("window"));
    m_window.isRequired = true;
    m_dragEnabled = root->getAttrBool("is-window-draggable");
    return nullptr;
}

void CWinDrag::pointer(double& x, double& y) const noexcept
{
    x = 0.0;
    y = 0.0;
    if (auto* shared = dynamic_cast<CWindowSharedData*>(windowSharedData()))
    {
        x = shared->hid().x;
        y = shared->hid().y;
    }
}

CError* CWinDrag::onMousePress(CAttrMap& args)
{
    if (CError* e = runCommand(CString("mouse-press"), &args))
        return passError(e, getFullName());
    if (!m_dragEnabled)
        return nullptr;
    CObject* window = m_window.get();
    if (!window)
        return nullptr;
    // Set only after the window was found, so a move never works with anchors that were not taken.
    m_dragging = true;
    m_windowX = window->getAttrDouble("actual-x");
    m_windowY = window->getAttrDouble("actual-y");
    pointer(m_pressX, m_pressY);
    return nullptr;
}

CError* CWinDrag::onMouseMove(CAttrMap& args)
{
    if (!m_dragging || !m_dragEnabled)
        return nullptr;
    if (CError* e = runCommand(CString("mouse-move"), &args))
        return passError(e, getFullName());
    CObject* window = m_window.get();
    if (!window)
        return nullptr;
    // Global coordinates are needed because the window moves under the pointer. With the window at
    // 100, a press at 500 and the pointer now at 530, x becomes 130.
    double x = 0.0, y = 0.0;
    pointer(x, y);
    // Always from the press, so that many small moves add no rounding drift.
    // "x" only stores; the setter of "y" reads both and moves the window once.
    if (CError* e = window->setAttrDouble(CString("x"), m_windowX + (x - m_pressX), false))
        return passError(e, getFullName());
    return passError(window->setAttrDouble(CString("y"), m_windowY + (y - m_pressY), true), getFullName());
}

CError* CWinDrag::onMouseRelease(CAttrMap& args)
{
    // The commands run for each release, even where dragging is disabled.
    if (CError* e = runCommand(CString("mouse-release"), &args))
        return passError(e, getFullName());
    if (!m_dragEnabled)
        return nullptr;
    m_dragging = false;
    CObject* window = m_window.get();
    if (!window)
        return nullptr;
    return passError(window->runEvent(CString("constrain-window")), getFullName());
}

} // namespace zun
