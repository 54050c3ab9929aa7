/*
 * Runs the window through which a long operation reports progress and hears about pause and
 * cancel. create builds the panel from its template; the operation then calls setProgress, which
 * sets the bar's width and pumps events. That pumping is what lets onCancel and onPauseToggle run
 * in the middle of the operation, and they answer only through the two flags m_cancelled and
 * m_paused. The caller has to test isCancelled() itself, because a cancel is not reported as an
 * error.
 */
#include "UI/Controls/Panels/CProgressBar.h"

#include "UI/Windows/CWindowRenderer.h"
#include "UI/Windows/CWindowSharedData.h"

#include <chrono>
#include <cmath>
#include <cstdint>
#include <thread>

namespace zun
{

void CProgressBar::initHandlerTable(CClassDesc& desc)
{
    CFrame::initHandlerTable(desc);
    desc.addEvent<CProgressBar, &CProgressBar::onCancel>("cancel");
    desc.addEvent<CProgressBar, &CProgressBar::onPauseToggle>("pause-toggle");
}

CError* CProgressBar::create(CView* opener, CProgressBar*& out, const CString& title, bool showPauseButton,
                             bool showOverallProgress)
{
    // Cleared first, so that each early return below leaves the caller with null.
    out = nullptr;
    CAttrMap params;
    params["title"].setText(title);
    params["opener"].setText(opener->getFullName());
    CView* root = opener->getRootView() ? opener->getRootView() : opener;
    CWindowRenderer* window = nullptr;
    if (CError* e = root->findObjectByAttr<CWindowRenderer>(window, CString("window"), true))
        return passError(e, opener->getFullName());
    if (!window)
        return passError(
            raiseError("@zunstr_CProgressBar_create_NoWindow Unable to find the opener's window."),
            opener->getFullName());
    params["window-x"].setDouble(window->getAttrDouble("actual-x"));
    params["window-y"].setDouble(window->getAttrDouble("actual-y"));
    params["do-show-overall-progress"].setBool(showOverallProgress);
    params["do-show-pause-button"].setBool(showPauseButton);

    CProgressBar* bar = nullptr;
    CError* e = opener->createChild(bar, CString("ui:progress-bar"), CString("progress-bar"), true, &params);
    if (e)
    {
        // A panel whose set-up failed must not outlive the parameters it points at.
        if (bar)
            bar->release();
        return passError(e, opener->getFullName());
    }
    // The panel was created with a pointer to the local params, which die on return. The copy has
    // to be made before setScheme points the panel at it.
    bar->m_params = params;
    bar->setScheme(&bar->m_params);
    out = bar;
    return nullptr;
}

CError* CProgressBar::init()
{
    if (CError* e = CWinDrag::init())
        return passError(e, getFullName());
    m_cancelled = false;
    m_paused = false;
    return nullptr;
}

CError* CProgressBar::initChilds()
{
    // The base creates the children first, so that the links below have bar views to find.
    if (CError* e = CView::initChilds())
        return passError(e, getFullName());
    m_currentBar.init(this, CString(), CString(), this, CString("path-current-bar-fill"));
    m_currentBar.isRequired = true;
    m_overallBar.init(this, CString(), CString(), this, CString("path-overall-bar-fill"));
    m_overallBar.isRequired = true;
    return nullptr;
}

CString CProgressBar::barText(double fraction)
{
    // Counts ten-thousandths of a percent: 0.123456 becomes 123456, shown as "12.3456%". The
    // fraction is not clamped, so 1.2 gives "120.0000%".
    const double v = fraction * 100.0 * 10000.0;
    int64_t fixed = 0;
    if (std::isfinite(v))
    {
        // Negative values are mirrored, because a plain floor(v + 0.5) would round -2.5 to -2
        // instead of -3.
        const double rounded = v >= 0.0 ? std::floor(v + 0.5) : -std::floor(0.5 - v);
        // Saturated: beyond the 64-bit range the conversion would be undefined.
        constexpr double kLimit = 9.2e18;
        fixed = rounded >= kLimit    ? int64_t(kLimit)
                : rounded <= -kLimit ? -int64_t(kLimit)
                                     : int64_t(rounded);
    }
    CString text = CString::fromFixedPoint(fixed, 4);
    text.append("%");
    return text;
}

CError* CProgressBar::setBar(CTarget<CView*>& bar, double fraction)
{
    // A missing bar view is logged by its link.
    CView* view = bar.get();
    if (!view)
        return nullptr;
    return passError(view->setAttr(CString("width"), barText(fraction), true), getFullName());
}

CError* CProgressBar::setProgress(double fraction)
{
    if (CError* e = setBar(m_currentBar, fraction))
        return passError(e, getFullName());
    auto* shared = dynamic_cast<CWindowSharedData*>(windowSharedData());
    // Without shared window data there is no event pump, so even a paused panel returns here
    // instead of waiting for an event that cannot arrive.
    if (!shared)
        return nullptr;
    // The flag changes inside processEvents: the pause control toggles it, and a cancel clears it
    // through stop(). That is why stop() resets m_paused as well; otherwise a cancel during a
    // pause would leave this loop running.
    while (m_paused)
    {
        // Nested in an outer pump's event nothing can be pumped here, so the
        // pause could never end: hand control back at once.
        if (shared->isPumping())
            return nullptr;
        if (!shared->processEvents(true, 10))
        {
            // Nothing was pending, or no window is open any more.
            if (!shared->processEvents(false, 0))
            {
                stop();
                return nullptr;
            }
            // The editor's pump does not block: a short rest between turns.
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }
    // Reached when not paused or once a pause has ended; a false result here counts as a cancel.
    if (!shared->processEvents(false, 10))
        stop();
    return nullptr;
}

CError* CProgressBar::setOverallProgress(double fraction)
{
    return passError(setBar(m_overallBar, fraction), getFullName());
}

CError* CProgressBar::setCaption(const CString& text)
{
    return passError(setAttr(CString("current-caption"), text, true), getFullName());
}

CError* CProgressBar::close()
{
    return passError(runEvent(CString("close-window")), getFullName());
}

CError* CProgressBar::onCancel()
{
    stop();
    return nullptr;
}

CError* CProgressBar::onPauseToggle()
{
    m_paused = !m_paused;
    return nullptr;
}

} // namespace zun
