// The drag tracker that controls embed: it turns pointer movement since the
// last update into per-axis deltas for one or more tracked values, applies
// precision factors, keeps the values inside limits, locks axes, hides the
// pointer while the drag moves and puts it back at the end, and wraps the
// pointer around the screen edges so that a drag never runs out of screen.
// Positions are window pixels: (pointer - window origin) x backing scale.
// While active the drag is one of the HID record's handlers, so every warp of
// the pointer re-bases it and is no movement. Main thread.
#pragma once

#include "Core/Containers/CArray.h"
#include "Core/Objects/CTarget.h"
#include "Platform/CSurface.h"
#include "UI/Windows/CHIDInfo.h"

namespace zun
{

class CGlobalSettings;
class CView;

// One tracked value; a new record is all zero but its scales.
struct CDragValue
{
    double deltaX = 0.0, deltaY = 0.0; // movement of the last update, scaled
    double scaleX = 1.0, scaleY = 1.0; // per-value factors the owner may set
    double valueX = 0.0, valueY = 0.0; // accumulated, kept inside the limits
    double rawX = 0.0, rawY = 0.0;     // accumulated, unlimited
    double totalX = 0.0, totalY = 0.0; // accumulated, unlimited, reset by a lock
    double lockValueX = 0.0, lockValueY = 0.0;
    double lockTotalX = 0.0, lockTotalY = 0.0;
};

class CDragInfo : public CHIDInfoUpdateHandler
{
public:
    CDragInfo();
    // Ends an active drag first (the pointer comes back and shows), so the HID
    // record never tells a destroyed drag.
    ~CDragInfo() override;
    CDragInfo(const CDragInfo&) = delete;
    CDragInfo& operator=(const CDragInfo&) = delete;

    // \name Drag life
    // Starts tracking from the pointer now (or from the linked drag's start).
    // The owner must outlive the active drag. Always succeeds.
    [[nodiscard]] CError* begin(CView* owner, CDragInfo* linked, bool vertical, bool hideCursor,
                                bool restoreCursor);
    // Stops tracking; the pointer returns to the start when asked and shows
    // again when the drag hid it. Nothing when the drag is not active.
    void end();

    // \name Movement
    // The movement since the last update, times the Shift precision and the
    // window's drag factor when asked, becomes every value's deltas.
    void applyMouseMove(bool useShiftPrecision, bool useWindowFactor);
    void applyLimits(CDragValue& v);
    // Limits on the raw sum of the main axis.
    void setRange(double min, double max);
    // One limit of the main axis at the first value now: a maximum above 0,
    // else a minimum; the other limits are cleared.
    void setLimitFromValue();
    // An item may move until its far edge meets the container's near edge.
    void setBounds(const platform::CSurfaceRect& container, const platform::CSurfaceRect& item);
    double getDistanceFromStart();
    void getMousePosition(double& x, double& y);

    // \name Pointer (none of these act in tablet mode)
    // To the middle of the rectangle (view coordinates); the drag starts there.
    void moveCursorToCentre(const platform::CSurfaceRect& rect);
    // Hides the pointer when asked and puts it back where the drag began.
    void warpCursorBack();
    // Wraps the pointer at the screen's edges and re-bases.
    void wrapMouseCursor();

    void handleHIDInfoUpdate() override;

    // \name State
    bool isActive() const noexcept { return active; }

    double step = 1.0;
    bool hasMinX = false, hasMinY = false, hasMaxX = false, hasMaxY = false;
    double minX = 0.0, minY = 0.0, maxX = 0.0, maxY = 0.0;
    CObjArray<CDragValue> values;
    CTarget<CGlobalSettings*> globalSettings;
    bool relativeLimits = false;
    bool lockX = false, lockY = false;
    bool cursorHidden = false;
    bool restoreCursor = false;
    bool active = false;
    bool vertical = false;
    double lastX = 0.0, lastY = 0.0;
    CDragInfo* linked = nullptr;
    bool hideCursor = false;
    double savedX = 0.0, savedY = 0.0;
    CView* owner = nullptr;

private:
    CHIDInfo* hid() const;
    bool isTabletMode();
    void currentPosition(double& x, double& y) const;
    void hidePointer();
};

} // namespace zun
