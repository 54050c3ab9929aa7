// A frame that moves the native window it lives in: a press on it and a drag
// move the window by the pointer's displacement since the press, in global
// desktop points. Only in a tree whose root view sets "is-window-draggable"
// (popups and dialogs); an embedded main window never moves itself. Main thread.
#pragma once

#include "Core/Objects/CTarget.h"
#include "UI/Controls/Panels/CFrame.h"

namespace zun
{

class CWinDrag : public CFrame
{
public:
    CWinDrag() noexcept = default;
    ~CWinDrag() override = default;

    // CFrame's, then the window link (the root view's "window") and the drag
    // flag, copied once from the root view.
    [[nodiscard]] CError* init() override;

    // The press starts a drag (no button test, no threshold); a move runs its
    // commands only during a drag; a release ends the drag and asks the window
    // to come back onto the screen ("constrain-window").
    [[nodiscard]] CError* onMousePress(CAttrMap& args) override;
    [[nodiscard]] CError* onMouseMove(CAttrMap& args) override;
    [[nodiscard]] CError* onMouseRelease(CAttrMap& args) override;

    bool isDragging() const noexcept { return m_dragging; }
    bool isDragEnabled() const noexcept { return m_dragEnabled; }

protected:
    // The window renderer of this view tree (any object).
    CTarget<CObject*> m_window;

private:
    // The HID record's pointer in global points; (0, 0) without shared data.
    void pointer(double& x, double& y) const noexcept;

    double m_pressX = 0.0, m_pressY = 0.0;
    bool m_dragEnabled = false;
    bool m_dragging = false;
    double m_windowX = 0.0, m_windowY = 0.0;
};

} // namespace zun
