// The curve editor's side of the response graph: points glued to the drawn
// curves and the snap point of a band to be added. Main thread.
#include "UI/Controls/CurveEditor/CControlSurfaceBase.h"

#include "Core/Text/CError.h"
#include "UI/Controls/Analysis/CGraph.h"
#include "UI/Layout/CViewArea.h"
#include "UI/Windows/CGlobalSettings.h"

#include <algorithm>
#include <cmath>

namespace zun
{

// Gives each point of the active layer its height on the drawn curve and a factor for the curve's
// steepness there, then refreshes point views and layout. Needs glued mode, a valid active layer
// and a CGraph as the graph target; otherwise it succeeds without changes.
CError* CControlSurfaceBase::glueToGraph()
{
    if (!modes.isGluedMode || editSettings.isSimpleXyParamMode || activeLayer < 0 ||
        activeLayer >= layers.count())
        return nullptr;
    CGraph* curves = dynamic_cast<CGraph*>(linkTargets.graph.get());
    if (!curves)
        return nullptr;
    const CAreaRect area = viewArea() ? viewArea()->totalArea() : CAreaRect{};
    // One pixel as a fraction of the width, used as the step to either side of a point. Without a
    // width it is 0 and the slope comes out flat.
    const double d = area.width > 0.0 ? 1.0 / area.width : 0.0;
    const double h = area.height;
    CControlSurfaceLayerData& layer = layers[activeLayer];
    for (int32_t i = 0; i < layer.pointCount; ++i)
    {
        CControlSurfacePoint& point = layer.pointAt(i);
        point.glueY = curves->getCurveYAt(-1, nullptr, point.rawX, point.rawY);
        point.glueSlope = 1.0;
        bool found = false;
        const double y1 = curves->getCurveYAt(i, &found, point.rawX - d, 0.0);
        if (found)
        {
            const double y2 = curves->getCurveYAt(i, nullptr, point.rawX + d, 0.0);
            // The samples lie two pixels apart, so half their height difference in pixels is the
            // slope, capped at 3. With a height of 400, y1 = 0.5 and y2 = 0.505 the slope is 1 and
            // the factor about 0.84. A flat curve gives 1, the cap about 0.56.
            const double s = std::min(std::fabs((y2 * h - y1 * h) * 0.5), 3.0);
            point.glueSlope = std::sqrt(1.0 / std::sqrt(1.0 + s * s));
        }
    }
    modes.isGlueApplied = 1;
    if (CError* e = updatePointViews())
        return passError(e, getFullName());
    if (CError* e = updateLayout())
        return passError(e, getFullName());
    return nullptr;
}

void CControlSurfaceBase::updateSnapPoint()
{
    // findSnapPoint starts by clearing the position, so the old one has to be saved here for the
    // comparison.
    const double before[2] = {gestureState.snapPoint[0], gestureState.snapPoint[1]};
    findSnapPoint();
    // The mark is redrawn where it was and where it is, whichever way it went.
    if (gestureState.snapPoint[0] != before[0] || gestureState.snapPoint[1] != before[1])
    {
        const CArray<CPointRef> none{};
        const int32_t noSegments[2] = {-1, -1};
        invalidateHoverMarks(none, noSegments, true);
    }
}

void CControlSurfaceBase::findSnapPoint()
{
    // (0, 0) stands for no snap point. Resetting first means every early return below leaves none.
    gestureState.snapPoint[0] = gestureState.snapPoint[1] = 0.0;
    const CGlobalSettings* settings = linkTargets.globalSettings.get();
    // Sizes below one pixel are refused in the next test, which also keeps the divisions at the
    // end away from zero.
    const CAreaRect area = viewArea() ? viewArea()->totalArea() : CAreaRect{};
    if (!settings || !settings->isCurveDragAddsPoints || !editSettings.isSnapAddBand || area.width < 1.0 ||
        area.height < 1.0 || dragState.activePoints.count() > 0)
        return;
    // A pan or a point drag in progress owns the pointer, so no new band is offered meanwhile.
    if (gestureState.isPanning || (dragState.draggedPoint.layer != -1 && dragState.draggedPoint.point != -1))
        return;
    CGraph* curves = dynamic_cast<CGraph*>(linkTargets.graph.get());
    const CControlSurfaceLayerData* layer =
        activeLayer >= 0 && activeLayer < layers.count() ? &layers[activeLayer] : nullptr;
    double mouse[2] = {0.0, 0.0};
    // The pointer relative to the control, which shares its origin with the graph.
    if (!curves || (layer && layer->isPointsHidden) || !getMousePosition(mouse, false, true))
        return;
    double nearest[2];
    curves->findNearestCurvePoint(mouse, nearest, editSettings.isSnapAddBandToCurrent, 12.0);
    // A result of exactly (0, 0) is taken as no curve nearby. A place where the hit test finds an
    // existing point is refused too, so that point can be grabbed.
    if ((nearest[0] != 0.0 || nearest[1] != 0.0) &&
        hitTestPoint(true, false, true, nearest[0], nearest[1], 12.0) < 0)
    {
        // Pixels become fractions of the area, with y turned to point upwards: (200, 100) in an
        // 800 by 400 area gives (0.25, 0.75).
        gestureState.snapPoint[0] = nearest[0] / area.width;
        gestureState.snapPoint[1] = 1.0 - nearest[1] / area.height;
    }
}

} // namespace zun
