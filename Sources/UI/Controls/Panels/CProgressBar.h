// The progress window of a long operation on the UI thread: a bar for the
// current item, optionally one for the whole, a caption, optionally a pause
// control, and cancel. Made from the run-time template "ui:progress-bar" under
// the view that starts the operation; the operation alternates its steps with
// a test of isCancelled() and a call of setProgress, which keeps the editor's
// own windows live (the host's are not pumped) and holds while paused. The
// template's controls send "cancel" and "pause-toggle". UI thread only.
#pragma once

#include "Core/Objects/CTarget.h"
#include "UI/Controls/Panels/CWinDrag.h"

namespace zun
{

class CProgressBar : public CWinDrag
{
public:
    CProgressBar() noexcept = default;
    ~CProgressBar() override = default;

    static void initHandlerTable(CClassDesc& desc);

    // A panel "progress-bar" under opener, from the template with "title",
    // "opener", "window-x"/"window-y" (the opener window's position) and the
    // two show flags. On failure out is null and nothing is left behind.
    [[nodiscard]] static CError* create(CView* opener, CProgressBar*& out, const CString& title,
                                        bool showPauseButton, bool showOverallProgress);

    [[nodiscard]] CError* init() override;
    [[nodiscard]] CError* initChilds() override;

    // Sets the current bar, then pumps the editor's events; while paused it
    // stays here until the pause ends, a cancel, or the last window closes
    // (both of which set the cancelled flag). Inside an event of an outer pump
    // it cannot pump, so it returns at once, paused or not.
    [[nodiscard]] CError* setProgress(double fraction);
    // The overall bar only; never pumps.
    [[nodiscard]] CError* setOverallProgress(double fraction);
    // "current-caption", applied at once.
    [[nodiscard]] CError* setCaption(const CString& text);
    // "close-window" on the panel: closes its tree's native window.
    [[nodiscard]] CError* close();

    [[nodiscard]] virtual CError* onCancel();
    [[nodiscard]] virtual CError* onPauseToggle();

    bool isCancelled() const noexcept { return m_cancelled; }
    bool isPaused() const noexcept { return m_paused; }

    // The bar's width text: fraction as a percentage with 4 decimals, rounded
    // half away from zero ("12.3456%"); a non-finite fraction gives "0.0000%".
    static CString barText(double fraction);

private:
    [[nodiscard]] CError* setBar(CTarget<CView*>& bar, double fraction);
    void stop() noexcept
    {
        m_cancelled = true;
        m_paused = false;
    }

    CTarget<CView*> m_currentBar;
    bool m_cancelled = false;
    bool m_paused = false;
    CTarget<CView*> m_overallBar;
    // The template's parameters, kept for as long as the panel lives.
    CAttrMap m_params;
};

} // namespace zun
