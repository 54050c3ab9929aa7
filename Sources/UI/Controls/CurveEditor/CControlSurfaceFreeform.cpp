// Freeform drawing: the switch between a layer's few points and the dense row of
// points a stroke paints, and the events that flip it.
#include "UI/Controls/CurveEditor/CControlSurfaceBase.h"

#include "Core/Text/CError.h"
#include "UI/Controls/CurveEditor/CCubicInterpolator.h"
#include "UI/Controls/CurveEditor/CControlSurfaceEvents.h"
#include "UI/Controls/CurveEditor/CControlSurfaceSelection.h"
#include "UI/Params/CUIParam.h"

#include <cmath>

namespace zun
{

namespace
{

// A point in normalised parameter values: x from v[0] and y from v[1] of a CUIParamValue.
struct CNormPoint
{
    double x;
    double y;
};

// Distance of b from the line through a and c; negative when a and c coincide.
double distanceFromChord(const CNormPoint& a, const CNormPoint& b, const CNormPoint& c) noexcept
{
    // Twice the area of the triangle divided by its base gives the height. For a (0, 0), b (0.5,
    // 0.1) and c (1, 0) that is 0.1 / 1 = 0.1.
    const double length = std::hypot(c.x - a.x, c.y - a.y);
    // Written as a negated test so that a NaN length also ends here instead of reaching the
    // division.
    if (!(length > 0.0))
        return -1.0;
    return std::fabs((a.y - b.y) * (c.x - a.x) - (c.y - a.y) * (a.x - b.x)) / length;
}

} // namespace

// Switches a layer between its few points and the dense row. The flag and mode parameter change
// first, then the current points are read, converted and written back. A layer without both
// parameters, or already in the wanted mode, is left alone.
CError* CControlSurfaceBase::setFreeformDrawing(int index, bool enable, bool commitUndo)
{
    CControlSurfaceLayerData* data = layer(index);
    if (!data || !data->UIParamXY || !data->UIParamFreeformDrawing)
        return nullptr;
    if (bool(data->isFreeformDrawing) == enable)
        return nullptr;
    data->isFreeformDrawing = enable ? 1 : 0;
    invalidate();
    // The selection refers to points that are about to be replaced, so it is emptied before the
    // rewrite.
    if (selection)
        selection->clear(true);

    CUIParam* const xy = data->UIParamXY;
    // Both parameters join the change group before the first write, so the mode and the points are
    // undone together.
    changeGroup.addParam(xy);
    changeGroup.addParam(data->UIParamFreeformDrawing);
    CUIParamValue mode;
    mode.v[0] = enable ? 1.0 : 0.0;
    data->UIParamFreeformDrawing->setValue(0, -1, mode);

    uint32_t points = 0;
    uint32_t maximum = 0;
    if (CError* e = getPointCount(index, points, maximum, -1))
        return passError(e, getFullName());
    const int32_t count = int32_t(points);

    CArray<CUIParamValue> written;
    if (enable)
    {
        CArray<double> xs;
        CArray<double> ys;
        for (int32_t i = 0; i < count; ++i)
        {
            const CUIParamValue v = xy->getNormValue(i, -1);
            xs.add(v.v[0]);
            ys.add(v.v[1]);
        }
        // Fewer than two cells leave no room for the spacing i / (N - 1).
        const int32_t cells = data->freeformPointCount < 2 ? 2 : int32_t(data->freeformPointCount);
        CArray<double> row;
        row.setCountUninitialised(cells);
        CCubicInterpolator interpolator;
        interpolator.init(uint32_t(cells), false, 0.5);
        // Samples the curve through the existing points into one y value per cell; the matching x
        // values are computed in the loop below.
        interpolator.interpolate(xs.begin(), ys.begin(), count, row.begin(), cells, 0.0);
        for (int32_t i = 0; i < cells; ++i)
        {
            CUIParamValue& v = written.add();
            v = CUIParamValue{};
            // Spaces the cells evenly with both ends included: 5 cells give 0, 0.25, 0.5, 0.75 and
            // 1.
            v.v[0] = double(i) / double(cells - 1);
            v.v[1] = row[i];
        }
    }
    else
    {
        CArray<CNormPoint> points;
        for (int32_t i = 0; i < count; ++i)
        {
            const CUIParamValue v = xy->getNormValue(i, -1);
            points.add(CNormPoint{v.v[0], v.v[1]});
        }
        // Points close to the chord of their neighbours go; the ends always stay.
        int a = 0;
        CArray<uint8_t> removed;
        for (int32_t i = 0; i < count; ++i)
            removed.add(0);
        // a is the last point kept, b the candidate and c the one after it. When b is removed a
        // stays, so the next chord starts at the last kept point. With a threshold of 0.01 and
        // points (0, 0), (0.25, 0), (0.5, 0), (1, 0.5), the second has distance 0 and goes, and
        // the third has about 0.22 and stays. Fewer than three points skip the loop and are all
        // kept.
        int b = 1;
        for (int c = 2; c < count; ++c)
        {
            const double d = distanceFromChord(points[a], points[b], points[c]);
            // A negative distance means a and c coincide; b is then kept, since there is no chord
            // to measure against.
            if (d >= 0.0 && d < data->freeformDistanceThreshold)
                removed[b] = 1;
            else
                a = b;
            b = c;
        }
        for (int32_t i = 0; i < count; ++i)
            if (!removed[i])
            {
                CUIParamValue& v = written.add();
                v = CUIParamValue{};
                v.v[0] = points[i].x;
                v.v[1] = points[i].y;
            }
    }
    xy->setNormValues(0, written.count(), written.begin(), true, -1);
    // Without commitUndo the changes stay in changeGroup, and the caller decides when they become
    // an entry.
    if (commitUndo)
        changeGroup.commit(CString("Freeform drawing mode toggle"));
    return nullptr;
}

CError* CControlSurfaceEvents::onToggleFreeformDrawing(CAttrMap&)
{
    CControlSurfaceLayerData* data = layer(activeLayer);
    if (!data)
        return nullptr;
    // The layer is checked above because its flag is read here to find the opposite mode.
    return passError(setFreeformDrawing(activeLayer, !data->isFreeformDrawing), getFullName());
}

CError* CControlSurfaceEvents::onDisableFreeformDrawing()
{
    // Needs no checks of its own: setFreeformDrawing accepts a missing layer and does nothing when
    // the mode is already off.
    return passError(setFreeformDrawing(activeLayer, false), getFullName());
}

} // namespace zun
