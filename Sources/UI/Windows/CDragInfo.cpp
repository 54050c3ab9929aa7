/*
 * Follows the pointer through a drag: begin stores the start position and joins the HID record's
 * handlers, and each applyMouseMove turns the distance from lastX/lastY into deltas that
 * applyLimits adds to the sums of each value. A linked drag reads no pointer but copies deltas
 * from the other drag, so that one has to be updated first. begin clears limits and locks, so set
 * them after it. end leaves the handlers, then restores the pointer.
 */
#include "UI/Windows/CDragInfo.h"

#include "UI/Layout/CViewArea.h"
#include "UI/Views/CView.h"
#include "UI/Windows/CGlobalSettings.h"
#include "UI/Windows/CWindowSharedData.h"

#include <algorithm>
#include <cmath>

namespace zun
{

CDragInfo::CDragInfo()
{
    // One value has to exist from the start: values[0] is read without a check by linked drags and
    // by setLimitFromValue.
    values.add();
}

CDragInfo::~CDragInfo()
{
    // While the settings link is still bound: end reads the tablet mode.
    end();
    globalSettings.release();
    values.clear();
}

CHIDInfo* CDragInfo::hid() const
{
    // Null without an owner or when the window's shared data is of another type; callers then go
    // on without a record.
    auto* shared = owner ? dynamic_cast<CWindowSharedData*>(owner->windowSharedData()) : nullptr;
    return shared ? &shared->hid() : nullptr;
}

bool CDragInfo::isTabletMode()
{
    // The settings link is bound by begin, so before that, or without settings, the answer is no
    // tablet mode.
    CGlobalSettings* settings = globalSettings.owner ? globalSettings.get() : nullptr;
    return settings && settings->tabletMode;
}

void CDragInfo::currentPosition(double& x, double& y) const
{
    x = 0.0;
    y = 0.0;
    const CHIDInfo* record = hid();
    if (!record || !owner)
        return;
    double origin[2];
    owner->getWindowOrigin(origin);
    const CViewArea* area = owner->viewArea();
    const double* scale = area && area->root() ? area->root()->scaleRecord() : nullptr;
    // A missing or non-positive scale counts as 1. With baseX 300, a window origin of 100 and a
    // scale of 2, x becomes 400.
    const double backing = scale && scale[0] > 0.0 ? scale[0] : 1.0;
    x = (record->baseX - origin[0]) * backing;
    y = (record->baseY - origin[1]) * backing;
}

// The caller checks owner first. cursorHidden records the hide so that end can match it with one
// show.
void CDragInfo::hidePointer()
{
    owner->setCursorVisible(false);
    cursorHidden = true;
}

CError* CDragInfo::begin(CView* view, CDragInfo* link, bool isVertical, bool hide, bool restore)
{
    hasMinX = hasMinY = hasMaxX = hasMaxY = false;
    minX = minY = maxX = maxY = 0.0;
    owner = view;
    step = 1.0;
    relativeLimits = lockX = lockY = false;
    // A drag begun again while it still hides the pointer keeps that hide, so the
    // next end shows the pointer (the count would stay up for good otherwise).
    if (!active)
        cursorHidden = false;
    restoreCursor = restore;
    vertical = isVertical;
    linked = link;
    hideCursor = hide;
    values.clear();
    values.add();
    if (owner)
    {
        globalSettings.init(owner, CString("ui.global-settings"), CString(), owner, CString());
        globalSettings.isRequired = true;
    }
    // Both drags then measure from the same start, even if the pointer has moved since the other
    // one began.
    if (linked)
    {
        savedX = linked->savedX;
        savedY = linked->savedY;
    }
    else
    {
        currentPosition(savedX, savedY);
    }
    if (CHIDInfo* record = hid())
        record->addHandler(this);
    lastX = savedX;
    lastY = savedY;
    active = true;
    return nullptr;
}

void CDragInfo::end()
{
    if (!active)
        return;
    // Leaving the handlers comes before the pointer is moved back, so that this last warp no
    // longer calls into the drag.
    if (CHIDInfo* record = hid())
        record->removeHandler(this);
    linked = nullptr;
    values.clear();
    values.add();
    if (owner && restoreCursor && !isTabletMode())
    {
        // A drag that was never updated has not hidden the pointer yet; hiding it here keeps the
        // jump back out of sight.
        if (hideCursor && !cursorHidden)
            hidePointer();
        const double at[2] = {savedX, savedY};
        owner->moveMouseCursor(at);
    }
    // Tests only cursorHidden, so a pointer hidden earlier shows again even if tablet mode was
    // switched on during the drag.
    if (owner && cursorHidden)
    {
        owner->setCursorVisible(true);
        cursorHidden = false;
    }
    active = false;
}

void CDragInfo::applyMouseMove(bool useShiftPrecision, bool useWindowFactor)
{
    if (!active)
        return;
    if (linked)
    {
        // Precision and scales are already part of the other drag's deltas, so neither flag is
        // used in this branch.
        const CDragValue& from = linked->values[0];
        values[0].deltaX = from.deltaX;
        values[0].deltaY = from.deltaY;
        lastX = linked->lastX;
        lastY = linked->lastY;
    }
    else
    {
        double f = 1.0;
        if (useShiftPrecision)
            if (CGlobalSettings* settings = globalSettings.owner ? globalSettings.get() : nullptr)
                f = settings->shiftKeyPrecision;
        if (useWindowFactor && owner)
            f *= owner->getDragSpeedFactor();
        double x = 0.0, y = 0.0;
        currentPosition(x, y);
        // With f = 0.1, a pointer movement of 10 pixels and a scaleX of 2 give a deltaX of 2.
        const double dx = (x - lastX) * f, dy = (y - lastY) * f;
        for (int i = 0; i < values.count(); ++i)
        {
            values[i].deltaX = values[i].scaleX * dx;
            values[i].deltaY = values[i].scaleY * dy;
        }
        lastX = x;
        lastY = y;
    }
    for (int i = 0; i < values.count(); ++i)
        applyLimits(values[i]);
    if (hideCursor && !cursorHidden && owner && !isTabletMode())
        hidePointer();
}

// With relative limits the delta itself is cut, judged by the raw sum. For maxX 10, value and raw
// 8 and a delta of 5, raw becomes 13, the delta 2 and the value 10. Moving back by 6 leaves raw at
// 12, still over the limit, so the value stays at 10.
void CDragInfo::applyLimits(CDragValue& v)
{
    v.rawX += v.deltaX;
    v.rawY += v.deltaY;
    v.totalX += v.deltaX;
    v.totalY += v.deltaY;
    if (relativeLimits)
    {
        if (hasMaxX && v.rawX > maxX)
            v.deltaX = std::max(0.0, maxX - v.valueX);
        if (hasMinX && v.rawX < minX)
            v.deltaX = std::min(0.0, minX - v.valueX);
        if (hasMaxY && v.rawY > maxY)
            v.deltaY = std::max(0.0, maxY - v.valueY);
        if (hasMinY && v.rawY < minY)
            v.deltaY = std::min(0.0, minY - v.valueY);
    }
    if (lockX)
    {
        // The value returns to its lock position and the zero delta keeps it there, while rawX
        // still follows the pointer.
        v.deltaX = 0.0;
        v.valueX = v.lockValueX;
        v.totalX = v.lockTotalX;
    }
    if (lockY)
    {
        v.deltaY = 0.0;
        v.valueY = v.lockValueY;
        v.totalY = v.lockTotalY;
    }
    v.valueX += v.deltaX;
    v.valueY += v.deltaY;
    // Absolute limits clamp only the value; the delta keeps the whole movement.
    if (!relativeLimits)
    {
        if (hasMinX && v.valueX < minX)
            v.valueX = minX;
        if (hasMaxX && v.valueX > maxX)
            v.valueX = maxX;
        if (hasMinY && v.valueY < minY)
            v.valueY = minY;
        if (hasMaxY && v.valueY > maxY)
            v.valueY = maxY;
    }
}

void CDragInfo::setRange(double min, double max)
{
    // The switch to relative limits holds for both axes, but only the main axis gets new bounds.
    relativeLimits = true;
    if (vertical)
    {
        hasMinY = hasMaxY = true;
        minY = min;
        maxY = max;
    }
    else
    {
        hasMinX = hasMaxX = true;
        minX = min;
        maxX = max;
    }
}

void CDragInfo::setLimitFromValue()
{
    relativeLimits = false;
    hasMinX = hasMinY = hasMaxX = hasMaxY = false;
    // A value of 12 gives a maximum of 12, -5 a minimum of -5, and 0 a minimum of 0.
    const double v = vertical ? values[0].valueY : values[0].valueX;
    bool& hasMin = vertical ? hasMinY : hasMinX;
    bool& hasMax = vertical ? hasMaxY : hasMaxX;
    double& min = vertical ? minY : minX;
    double& max = vertical ? maxY : maxX;
    if (v > 0.0)
    {
        hasMax = true;
        max = v;
    }
    else
    {
        hasMin = true;
        min = v;
    }
}

void CDragInfo::setBounds(const platform::CSurfaceRect& c, const platform::CSurfaceRect& i)
{
    relativeLimits = false;
    hasMinX = hasMinY = hasMaxX = hasMaxY = true;
    // The limits are offsets from the item's present place. A container at x 0, 200 wide, and an
    // item at 50, 20 wide, give minX -70 and maxX 150.
    minX = c.x - i.x - i.width;
    minY = c.y - i.y - i.height;
    maxX = c.x + c.width - i.x;
    maxY = c.y + c.height - i.y;
}

double CDragInfo::getDistanceFromStart()
{
    if (!owner)
        return 0.0;
    double x = 0.0, y = 0.0;
    currentPosition(x, y);
    return std::hypot(x - savedX, y - savedY);
}

void CDragInfo::getMousePosition(double& x, double& y)
{
    currentPosition(x, y);
}

void CDragInfo::moveCursorToCentre(const platform::CSurfaceRect& rect)
{
    if (!owner || isTabletMode())
        return;
    const double at[2] = {rect.x + 0.5 * rect.width, rect.y + 0.5 * rect.height};
    owner->moveMouseCursorLocal(at);
    // Read back after the warp because rect is in view coordinates while the saved start is in
    // window pixels.
    currentPosition(savedX, savedY);
}

void CDragInfo::warpCursorBack()
{
    if (!active || !owner || isTabletMode())
        return;
    if (hideCursor && !cursorHidden)
        hidePointer();
    const double at[2] = {savedX, savedY};
    owner->moveMouseCursor(at);
}

void CDragInfo::wrapMouseCursor()
{
    if (!active || !owner || isTabletMode())
        return;
    const CView* root = owner->getRootView();
    const CString path = root ? root->getAttrString("window") : CString();
    if (CObject* window = path.isEmpty() ? nullptr : owner->findObject(path))
        if (CError* e = window->runEvent(CString("wrap-around-mouse-cursor")))
        {
            reportAndDeleteErrors(e);
        }
    // Movement not yet applied is dropped here, so applyMouseMove belongs before the wrap. The
    // base is read again even when no window was found.
    currentPosition(lastX, lastY);
}

void CDragInfo::handleHIDInfoUpdate()
{
    currentPosition(lastX, lastY);
}

} // namespace zun
