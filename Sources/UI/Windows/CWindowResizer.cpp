/*
 * Keeps the root view's area and a UI parameter in step, in both directions. Sizes come from the
 * host's attributes at startup, from the parameter, or from direct callers, and pass through one
 * request step that snaps them to the scale. A request is applied at once or left in the pending
 * fields for the next timer tick, where a later request replaces an earlier one. Applying limits
 * the size, lays out the view, announces the new bounds to the window and, if asked, writes the
 * size back.
 */
#include "UI/Windows/CWindowResizer.h"

#include "Core/Tools/Numbers.h"
#include "UI/Layout/CViewArea.h"
#include "UI/Params/CUIParam.h"
#include "UI/Views/CView.h"
#include "UI/Windows/CIntervalTimer.h"

#include <algorithm>
#include <cmath>

namespace zun
{

namespace
{

bool isUsableSize(double w, double h) noexcept
{
    // The finite test is needed beside the sign test, because positive infinity would pass the
    // latter.
    return std::isfinite(w) && std::isfinite(h) && w > 0.0 && h > 0.0;
}

// The parameter's size in design units: two components of one item, or, for a
// parameter of one component (the product's "main-window-size"), its first two
// items.
bool readSize(CUIParam& p, double& width, double& height)
{
    if (p.getComponentCount() >= 2)
    {
        const CUIParamValue v = p.getValue(0, -1);
        width = v.v[0];
        height = v.v[1];
        return true;
    }
    // With fewer than two items there is no height to read; both outputs stay untouched and
    // callers must go by the result.
    if (p.getItemCount(-1) < 2)
        return false;
    width = p.getValue(0, -1).v[0];
    height = p.getValue(1, -1).v[0];
    return true;
}

// Mirrors the layout choice of readSize, so a written size reads back the same way. In the
// two-item form the writes are separate: between them the parameter holds the new width with the
// old height.
void writeSize(CUIParam& p, double width, double height)
{
    CUIParamValue v;
    if (p.getComponentCount() >= 2)
    {
        v.v[0] = width;
        v.v[1] = height;
        p.setValue(0, -1, v);
        return;
    }
    v.v[0] = width;
    p.setValue(0, -1, v);
    v.v[0] = height;
    p.setValue(1, -1, v);
}

} // namespace

void CWindowResizer::initHandlerTable(CClassDesc& desc)
{
    CObject::initHandlerTable(desc);
    desc.addEvent<CWindowResizer, &CWindowResizer::onUpdateTimer>("update-timer");
}

CError* CWindowResizer::init()
{
    if (CError* e = CObject::init())
        return passError(e, getFullName());
    m_requestedWidth = 0.0;
    m_requestedHeight = 0.0;
    m_sizeSlot = registerUIParam(CString(".ui-param-winsize"), true);
    m_rootView.init(this, CString(), CString(), this, CString("root-view"));
    m_updateTimer.init(this, CString(), CString(), this, CString("update-timer"));
    m_updateTimer.isRequired = true;
    // The event name must match the one registered in initHandlerTable, which leads the tick to
    // onUpdateTimer.
    m_updateTimer.listen(CString("tick"), CString("update-timer"));
    return nullptr;
}

CError* CWindowResizer::initChilds()
{
    if (CError* e = CObject::initChilds())
        return passError(e, getFullName());
    if (!m_rootView.get())
        return nullptr;
    CObject* uiRoot = root();
    const int32_t w = uiRoot ? uiRoot->getAttrInt("AUWindowWidth") : 0;
    const int32_t h = uiRoot ? uiRoot->getAttrInt("AUWindowHeight") : 0;
    if (w >= 2 && h >= 2)
        if (CError* e = requestSize(true, true, double(w), double(h)))
            return passError(e, getFullName());
    // Read only after the host's size was applied, so a size just stored there is the one read
    // back here.
    CUIParam* p = isIdMode() && isUIParamActive() ? slotParam(m_sizeSlot) : nullptr;
    double width = 0.0, height = 0.0;
    if (!p || !readSize(*p, width, height))
    {
        m_pending = 0;
        return nullptr;
    }
    const double s = totalScale();
    if (CError* e = requestSize(true, false, width * s, height * s))
        return passError(e, getFullName());
    m_pending = 0;
    return nullptr;
}

double CWindowResizer::totalScale()
{
    CView* view = m_rootView.get();
    const CViewArea* area = view ? view->viewArea() : nullptr;
    const double* record = area ? area->scaleRecord() : nullptr;
    // Callers rely on 0 for an unknown scale: sizes multiplied by it become 0 and requestSize
    // turns them down.
    return record && std::isfinite(record[2]) && record[2] > 0.0 ? record[2] : 0.0;
}

CError* CWindowResizer::requestSize(bool now, bool store, double width, double height)
{
    if (!m_rootView.get())
        return nullptr;
    // Sizes come from presets and the host's state: what is not a size would
    // reach the layout and the window. It also withdraws a size that waits, so
    // that the window keeps the size it has.
    const double s = totalScale();
    // At scale 1.5, a width of 1000 gives 666.67, rounded to 667 units, then 1000.5, rounded to
    // 1001 pixels. Snapping 1001 again yields 1001, so repeated requests don't drift.
    const double w = roundHalfAway(roundHalfAway(width / s) * s);
    const double h = roundHalfAway(roundHalfAway(height / s) * s);
    // Tested after the arithmetic, since a zero scale spoils the division and a tiny size can
    // round to 0: 0.4 pixels at scale 1 does.
    if (!isUsableSize(width, height) || !(s > 0.0) || !isUsableSize(w, h))
    {
        m_pending = 0;
        m_pendingStore = 0;
        return nullptr;
    }
    m_requestedWidth = w;
    m_requestedHeight = h;
    if (now)
    {
        m_pending = 0;
        m_pendingStore = 0;
        return passError(applySize(store, m_requestedWidth, m_requestedHeight), getFullName());
    }
    m_pending = 1;
    m_pendingStore = store ? 1 : 0;
    return nullptr;
}

CError* CWindowResizer::applySize(bool store, double width, double height)
{
    // Stops re-entry from the layout or the window event below. A deferred request made meanwhile
    // is still recorded and waits for its tick.
    if (m_busy)
        return nullptr;
    CView* view = m_rootView.get();
    CViewArea* area = view ? view->viewArea() : nullptr;
    if (!area)
        return nullptr;
    m_busy = 1;
    // Clears the flag on each way out, error returns included; left set, it would block later
    // sizes.
    struct CBusyGuard
    {
        uint8_t& busy;
        ~CBusyGuard() { busy = 0; }
    } guard{m_busy};

    const double s = totalScale();
    const double minW = view->getAttrDouble("min-window-width") * s;
    const double minH = view->getAttrDouble("min-window-height") * s;
    const double maxW = view->getAttrDouble("max-window-width") * s;
    const double maxH = view->getAttrDouble("max-window-height") * s;
    // The minimum is applied last and wins over a smaller maximum: limits of 400 and 300 give 400.
    const double w = std::max(minW, std::min(maxW, width));
    const double h = std::max(minH, std::min(maxH, height));
    const CAreaRect& current = area->totalArea();
    // Compared in whole pixels, so 800.2 against 800 counts as unchanged; then nothing is laid
    // out, announced or stored.
    if (roundHalfAway(w) == roundHalfAway(current.width) && roundHalfAway(h) == roundHalfAway(current.height))
        return nullptr;

    area->setWidth(w);
    area->setHeight(h);
    if (CError* e = view->updateLayout())
        return passError(e, getFullName());
    CAttrMap args;
    args["is-winsize"].setInt(1);
    if (CError* e = runWindowEvent("update-window-bounds", &args))
        return passError(e, getFullName());
    // Comes last, so a failed layout or event leaves the parameter as it was. The limited size is
    // stored, not the requested one.
    if (store && s > 0.0)
        if (CUIParam* p = slotParam(m_sizeSlot))
            writeSize(*p, w / s, h / s);
    return nullptr;
}

CError* CWindowResizer::onUpdateTimer()
{
    if (!m_pending)
        return nullptr;
    // Both flags are taken and cleared before applying, so a request arriving during the work
    // stays pending for the next tick.
    const bool store = m_pendingStore != 0;
    m_pending = 0;
    m_pendingStore = 0;
    return passError(applySize(store, m_requestedWidth, m_requestedHeight), getFullName());
}

CError* CWindowResizer::onUIParamChangeById(const CUIParamChange& change)
{
    if (!m_rootView.get() || !change.param)
        return nullptr;
    double width = 0.0, height = 0.0;
    if (!readSize(*change.param, width, height))
        return nullptr;
    const double s = totalScale();
    // Passing false for store keeps a parameter change from being written back to its own source.
    return passError(requestSize(false, false, width * s, height * s), getFullName());
}

CError* CWindowResizer::runWindowEvent(const char* name, CAttrMap* args)
{
    CView* view = m_rootView.get();
    CView* top = view ? view->getRootView() : nullptr;
    // Falls back to the resizer's own view when that reports no root above it; without a window
    // the event is dropped and counts as success.
    if (!top)
        top = view;
    CObject* window = top ? top->sharedWindow() : nullptr;
    if (!window)
        return nullptr;
    if (args)
        return window->runEvent(CString(name), *args);
    return window->runEvent(CString(name));
}

} // namespace zun
