// Adding, removing and resetting points of the curve editor, and switching
// their filter types: every edit is a write of the layer's UI parameters, one
// change group per user action.
#include "UI/Controls/CurveEditor/CControlSurfaceBase.h"

#include "Core/Objects/CAttrValue.h"
#include "Core/Text/CError.h"
#include "Core/Tools/Numbers.h"
#include "UI/Controls/CurveEditor/CControlSurfaceSelection.h"
#include "UI/Params/CParamBridge.h"
#include "UI/Params/CUIParam.h"
#include "UI/Params/CValueList.h"

#include <cmath>

namespace zun
{

namespace
{

CUIParamValue plain(double v) noexcept
{
    CUIParamValue value;
    value.v[0] = v;
    return value;
}

constexpr uint32_t kMaxSimpleXYPoints = 999;

// A count parameter's value as a count: parameters come from presets and the
// host, so NaN, negatives and values past int range count as none.
uint32_t countOf(double v) noexcept
{
    // The range test is negated as a whole because a comparison with NaN is false, so NaN takes
    // the return. The upper bound keeps the rounded result within int range.
    if (!(v > 0.0 && v < 2147483647.0))
        return 0;
    // Rounds to the nearest count instead of truncating, so a stored 2.9999 still counts as 3
    // points, while 0.4 gives 0.
    return uint32_t(std::lround(v));
}

} // namespace

// A point of -1 stands for the whole layer and is the one case that also resets the freeform
// drawing and the point count. An undoId of -1 means the caller has no undo step to join, so
// ownUndo is set; another value is handed to each param as the id. Params the layer does not have
// are skipped.
void CControlSurfaceLayerData::resetParams(int point, int undoId)
{
    const bool ownUndo = undoId == -1;
    const uint32_t id = uint32_t(undoId);
    if (point == -1 && UIParamFreeformDrawing)
        UIParamFreeformDrawing->resetToDefault(0, ownUndo, false, -1, id);
    for (CUIParam* p :
         {UIParamXY, UIParamX, UIParamY, UIParamBW, UIParamDyn, UIParamFilterMode, UIParamPrevFilterMode})
        if (p)
            p->resetToDefault(point, ownUndo, false, -1, id);
    // The count goes last, after the params of the points it counts.
    if (point == -1 && UIParamCount)
        UIParamCount->resetToDefault(-1, ownUndo, false, -1, id);
}

// \name Counting

CError* CControlSurfaceBase::getPointCount(int index, uint32_t& count, uint32_t& maximum, int group)
{
    // Takes the count from UIParamCount if the layer has one, else, in simple-XY mode, from the
    // length of a point list. A missing layer is no error and gives 0 of 0, which addPoint reads
    // as full. On the error return neither output has been written, so callers must check the
    // error before they use them.
    CControlSurfaceLayerData* data = layer(index);
    if (!data)
    {
        count = 0;
        maximum = 0;
        return nullptr;
    }
    if (CUIParam* c = data->UIParamCount)
    {
        count = countOf(c->getValue(0, group).v[0]);
        maximum = countOf(c->getMaxValue(0));
        return nullptr;
    }
    if (editSettings.isSimpleXyParamMode)
    {
        count = 0;
        maximum = 0;
        // The first param present, in the order XY, X, Y, decides alone, even when it holds no
        // items. With none of them the maximum stays 0, and so nothing can be added.
        for (CUIParam* p : {data->UIParamXY, data->UIParamX, data->UIParamY})
            if (p)
            {
                const int n = p->getItemCount(group);
                count = uint32_t(n > 0 ? n : 0);
                maximum = kMaxSimpleXYPoints;
                break;
            }
        return nullptr;
    }
    return passError(
        raiseError("@zunstr_CControlSurfaceBase_getPointCount_NoUIParamCount UIParamCount not defined."),
        getFullName());
}

// The return value has no room for an error, so a failed count is deleted here and shows as 0. The
// caller cannot tell it from a missing layer.
uint32_t CControlSurfaceBase::getMaxPointCount(int index)
{
    uint32_t count = 0;
    uint32_t maximum = 0;
    if (CError* e = getPointCount(index, count, maximum, -1))
    {
        deleteError(e);
        return 0;
    }
    return maximum;
}

// Converts the normalized x to the param's own value, rounds it and looks it up in
// addBandAutoTypes. Both range ends are inclusive and the first match wins: with ranges 20 to 100
// and 100 to 500, a value of 100.4 rounds to 100 and gets the type of the first. Without a match,
// layer or bridge the result is 0.
double CControlSurfaceBase::getAutoFilterType(int index, double normX)
{
    CControlSurfaceLayerData* data = layer(index);
    if (!data)
        return 0.0;
    CUIParam* xParam = editSettings.isSimpleXyParamMode ? data->UIParamXY : data->UIParamX;
    if (!xParam || !xParam->bridge())
        return 0.0;
    const int f = roundToInt(xParam->bridge()->normToValue(0, normX));
    for (const CBandAutoType& range : editSettings.addBandAutoTypes)
        if (range.low <= f && f <= range.high)
            return double(range.type);
    return 0.0;
}

// Picks a bandwidth from the gap between the new position and its nearest neighbour that has a
// filter type. Here fraction is a view position, as in the points' x, not a normalized param
// value. The caller's def comes back when there is no usable x value or no such neighbour.
double CControlSurfaceBase::getAutoBandwidth(int index, double fraction, double def)
{
    CControlSurfaceLayerData* data = layer(index);
    if (!data || !data->UIParamX || !data->UIParamX->bridge())
        return def;
    CParamBridge* bridge = data->UIParamX->bridge();
    const double f = bridge->normToValue(0, viewToNorm(false, index, fraction));
    // The logarithm below needs positive values, and this form of the test turns NaN away too.
    if (!(f >= 1.0))
        return def;
    double best = 1e10;
    double g = -1.0;
    for (int i = 0; i < data->pointCount; ++i)
    {
        const CControlSurfacePoint& p = data->pointAt(i);
        // Points with filter mode 0 do not count as neighbours.
        if (getPointFilterMode(CPointRef{index, i}) == 0)
            continue;
        const double d = std::fabs(fraction - p.x);
        if (d < best)
        {
            best = d;
            g = bridge->normToValue(0, viewToNorm(false, index, p.x));
        }
    }
    // Still -1 when no point qualified in the loop, so this also covers an empty layer.
    if (!(g >= 1.0))
        return def;
    // Dividing by ln 2 gives the distance in doublings, then clamped to 0.25 to 2.5. From 1000 to
    // 2000 is 1.0; from 1000 to 8000 is 3.0 and becomes 2.5; from 1000 to 1100 is about 0.14 and
    // becomes 0.25.
    const double r = std::fabs(std::log(g / f)) / 0.6931471805599453;
    return r > 2.5 ? 2.5 : (r < 0.25 ? 0.25 : r);
}

// \name Adding

void CControlSurfaceBase::insertWholeCurvePoint(int index, double fx, double fy)
{
    // Inserts into the layer's own point array and then writes the curve as a whole. The index is
    // used unchecked, so the caller must have looked the layer up first, as addPoint does.
    CControlSurfaceLayerData& data = layers[index];
    int at = 0;
    // Stops behind points with an equal x, which keeps the array sorted and puts the newcomer last
    // among equals: with 0, 0.5 and 1, a new 0.5 goes to index 2.
    while (at < data.pointCount && data.pointAt(at).rawX <= fx)
        ++at;
    CControlSurfacePoint p = data.pointTemplate;
    // The raw coordinates keep the position as given, while x and y are held to the 0 to 1 view
    // range.
    p.rawX = fx;
    p.x = clamp01(fx);
    p.rawY = fy;
    p.y = clamp01(fy);
    // The result is unused; the call is for the slot just past the last point, which the shift
    // below is the first to write.
    data.pointAt(data.pointCount);
    // Runs from the end down so that each point is copied before its slot is overwritten.
    for (int k = data.pointCount; k > at; --k)
        data.points[k] = data.points[k - 1];
    data.points[at] = p;
    ++data.pointCount;
    writeWholeCurve(index);
}

// Adds a point at a position given in the same units as plotRect. A user's add in simple-XY mode
// inserts into an ordered list, any other add writes item n of every param and then raises the
// count. Full layers and unsuitable positions return no error, so callers learn of success only
// from pointFocus.newPoint.
CError* CControlSurfaceBase::addPoint(int index, bool isProgrammatic, int group, double x, double y)
{
    // Cleared first so that no early return leaves the point of a previous add behind.
    pointFocus.newPoint = CPointRef{};
    CControlSurfaceLayerData* data = layer(index);
    if (!data)
        return nullptr;
    // A programmatic add uses the counted params even while the editor is in simple-XY mode, hence
    // the check for UIParamCount next.
    const bool simpleXY = editSettings.isSimpleXyParamMode && !isProgrammatic;
    if (!simpleXY && !data->UIParamCount)
        return nullptr;
    // A full layer has no item left to write into, and a simple-XY layer
    // without points no end points to insert between.
    {
        uint32_t count = 0;
        uint32_t maximum = 0;
        if (CError* e = getPointCount(index, count, maximum, group))
            return passError(e, getFullName());
        if (count >= maximum)
            return nullptr;
        if (simpleXY && data->pointCount < 1)
            return nullptr;
    }

    // Must come before anything is inserted, since hover, drag and selection refer to points by
    // index.
    if (CError* e = prepareCountChange(index))
        return passError(e, getFullName());
    // Turns the position into plot fractions. Vertical fractions grow downwards and values
    // upwards, so y is flipped: with a plotRect of 10, 20, 400, 200 the position 110, 70 gives fx
    // 0.25 and fy 0.25, and the y value is taken from 0.75.
    const double fx = (x - displayModel.plotRect[0]) / displayModel.plotRect[2];
    const double fy = (y - displayModel.plotRect[1]) / displayModel.plotRect[3];
    const double xn = viewToNorm(false, index, fx);
    const double yn = viewToNorm(true, index, 1.0 - fy);

    int added = -1;
    if (simpleXY)
    {
        const double first = data->pointAt(0).x;
        const double last = data->pointAt(data->pointCount - 1).x;
        // A new point must lie between the end points with a margin of 0.001, so they stay first
        // and last. With a single point both are the same and every position is refused.
        if (fx < first + 0.001 || fx > last - 0.001)
            return nullptr;
        if (isWholeCurveLayer(index))
        {
            // This path takes view fractions, whereas sortSimpleXYPoints below takes the
            // normalized xn and yn.
            insertWholeCurvePoint(index, fx, 1.0 - fy);
        }
        else
        {
            if (data->UIParamXY)
                changeGroup.addParam(data->UIParamXY);
            const double position[2] = {xn, yn};
            if (CError* e = sortSimpleXYPoints(index, group, position))
                return passError(e, getFullName());
            refreshLayer(index);
        }
        // Neither insert path reports an index, so the new point is found again as the one nearest
        // to the requested position. On equal distance the lower index wins.
        const double px = clamp01(normToView(false, index, xn));
        const double py = clamp01(normToView(true, index, yn));
        double best = 1e10;
        for (int i = 0; i < data->pointCount; ++i)
        {
            const CControlSurfacePoint& p = data->pointAt(i);
            const double d = std::hypot(p.x - px, p.y - py);
            if (d < best)
            {
                best = d;
                added = i;
            }
        }
    }
    else
    {
        // Items are counted from 0, so the old count is the index of the new item: with 3 points
        // the add writes item 3 and the count becomes 4.
        const int n = roundToInt(data->UIParamCount->getValue(0, group).v[0]);
        bool bandwidthSet = false;
        // Programmatic writes stay out of the change group, so they leave no entry among the
        // user's edits.
        const auto join = [&](CUIParam* p)
        {
            if (!isProgrammatic)
                changeGroup.addParam(p);
        };
        const auto normDefault = [&](CUIParam* p)
        {
            join(p);
            CUIParamValue v;
            v.v[0] = p->getNormDefaultValue(n, 0);
            p->setNormValue(n, group, v);
        };
        if (CUIParam* p = data->UIParamX)
        {
            join(p);
            p->setNormValue(n, group, plain(xn));
        }
        if (CUIParam* p = data->UIParamY)
        {
            join(p);
            p->setNormValue(n, group, plain(yn));
        }
        if (CUIParam* p = data->UIParamBW)
        {
            if (isProgrammatic)
            {
                // A sweep's point takes over the bandwidth last used by the sweep.
                join(p);
                p->setValue(n, group, plain(sweep.lastBandwidth));
            }
            else if (editSettings.isSnapAddBand)
            {
                join(p);
                p->setValue(n, group, plain(getAutoBandwidth(index, fx, 2.5)));
                // Keeps the reset after the commit from wiping out the bandwidth just computed.
                bandwidthSet = true;
            }
            else
            {
                normDefault(p);
            }
        }
        if (CUIParam* p = data->UIParamDyn)
            normDefault(p);
        if (CUIParam* p = data->UIParamFilterMode)
        {
            if (data->UIParamX)
            {
                join(p);
                // A sweep may prescribe its filter type; -1 means it does not, and then the type
                // follows from the x position as for a user's add.
                const double type = isProgrammatic && sweep.tempPointFilterMode != -1
                                        ? double(sweep.tempPointFilterMode)
                                        : getAutoFilterType(index, xn);
                p->setValue(n, group, plain(type));
            }
            else
            {
                normDefault(p);
            }
        }
        if (CUIParam* p = data->UIParamPrevFilterMode)
            normDefault(p);
        {
            // Raised after the item's params are written, so the count does not cover an item that
            // still holds old values.
            CUIParam* p = data->UIParamCount;
            join(p);
            p->setValue(0, group, plain(p->getValue(0, group).v[0] + 1.0));
        }
        // The group is closed before the resets below, which run with kNone and so are not part of
        // the add.
        if (!isProgrammatic)
            changeGroup.commit(CString("Control point add"));
        // The add's own group: another group's item n is another band.
        if (!bandwidthSet && data->UIParamBW && !isProgrammatic)
            data->UIParamBW->resetToDefault(n, false, true, group, CUIParamChangeGroup::kNone);
        if (data->UIParamDyn)
            data->UIParamDyn->resetToDefault(n, false, true, group, CUIParamChangeGroup::kNone);
        refreshLayer(index);
        added = n;
    }
    // Uses the index found above, so it has to follow the refresh of the layer.
    if (!editSettings.isSimpleXyParamMode && selection)
        selection->setSelParam(CPointRef{index, added});
    if (CError* e = updatePointViews())
        return passError(e, getFullName());
    // Set only once the views are updated; if that fails, newPoint still names no point.
    pointFocus.newPoint = CPointRef{index, added};
    return nullptr;
}

// \name Removing

CError* CControlSurfaceBase::prepareCountChange(int layerIndex)
{
    // Adding or removing shifts or reuses point indices, so every stored reference to a point is
    // dropped first: drag, hover and selection. Both addPoint and removePoint call this before
    // they touch any data.
    dragState.activePoints.clear();
    pointFocus.hoveredPoint = CPointRef{};
    pointFocus.isCurrentGraphPointPending = 1;
    invalidate();
    if (selection)
        selection->clear(true);
    // In whole-curve mode the layer is also marked dirty and flushed, while its points still have
    // their old indices.
    if (editSettings.isSimpleXyParamMode && modes.isWholeCurveData)
    {
        flagLayerDirty(layerIndex);
        return flushPointEdits();
    }
    return nullptr;
}

// Removes one point in one or several groups. Counted layers move the last item into the gap, list
// layers close up and keep their order. If groups is given, the single group argument is ignored.
CError* CControlSurfaceBase::removePoint(const CPointRef& ref, bool isProgrammatic, int group,
                                         bool commitUndo, const CArray<int32_t>* groups)
{
    CControlSurfaceLayerData* data = layer(ref.layer);
    if (!data || ref.point < 0)
        return nullptr;
    CArray<int32_t> targets;
    if (groups)
        for (int32_t g : *groups)
            targets.add(g);
    else
        targets.add(group);

    if (CError* e = prepareCountChange(ref.layer))
        return passError(e, getFullName());

    // Only the sweep's own bands of its layer are counted ones; tempPointLayer
    // names layer 0 even when no layer was named for sweeping.
    const bool countMode =
        !editSettings.isSimpleXyParamMode || (isProgrammatic && ref.layer == sweep.tempPointLayer);
    CArray<int32_t> counts;
    if (countMode)
    {
        if (!data->UIParamCount)
            return nullptr;
        // Counts are read before any write, because the loop at the end lowers them and still
        // needs the old last index.
        for (int32_t g : targets)
            counts.add(roundToInt(data->UIParamCount->getValue(0, g).v[0]));
    }
    else
    {
        // The end points of a simple-XY curve cannot be removed; removing one puts its y back to
        // the default instead.
        if (ref.point == 0 || ref.point == data->pointCount - 1)
            return passError(resetSimpleXYEndpoint(ref), getFullName());
        for (int32_t g : targets)
        {
            uint32_t count = 0;
            uint32_t maximum = 0;
            if (CError* e = getPointCount(ref.layer, count, maximum, g))
                return passError(e, getFullName());
            counts.add(int32_t(count));
        }
    }

    if (!countMode && isWholeCurveLayer(ref.layer))
    {
        // Closes the gap from the front, each point taking over its successor, and the shortened
        // curve is then written as a whole.
        for (int k = ref.point; k + 1 < data->pointCount; ++k)
            data->pointAt(k) = data->pointAt(k + 1);
        --data->pointCount;
        writeWholeCurve(ref.layer);
        if (commitUndo && !isProgrammatic)
            changeGroup.commit(CString("Control point remove"));
        refreshLayer(ref.layer);
        return nullptr;
    }

    // A group without this point (a sweep's groups differ) has nothing to move.
    CArray<uint8_t> enabled;
    // Decided for all groups before the first write: the loop below changes the filter mode and
    // the count that are tested here. A sweep with a fixed type also leaves alone a group whose
    // item has another type.
    for (int i = 0; i < targets.count(); ++i)
    {
        bool on = counts[i] > ref.point;
        if (on && isProgrammatic && sweep.tempPointFilterMode != -1 && ref.point < data->pointCount &&
            data->UIParamFilterMode)
            on = roundToInt(data->UIParamFilterMode->getValue(ref.point, targets[i]).v[0]) ==
                 sweep.tempPointFilterMode;
        enabled.add(on ? 1 : 0);
    }

    for (CUIParam* p : {data->UIParamXY, data->UIParamX, data->UIParamY, data->UIParamBW, data->UIParamDyn,
                        data->UIParamFilterMode, data->UIParamPrevFilterMode, data->UIParamCount})
    {
        if (!p)
            continue;
        if (!isProgrammatic)
            changeGroup.addParam(p);
        for (int i = 0; i < targets.count(); ++i)
        {
            if (!enabled[i])
                continue;
            const int g = targets[i];
            const int c = counts[i];
            if (countMode)
            {
                if (p == data->UIParamCount)
                {
                    const double v = p->getValue(0, g).v[0] - 1.0;
                    // Floored at 0, so a count param never goes negative.
                    p->setValue(0, g, plain(v > 0.0 ? v : 0.0));
                }
                else
                {
                    // The last item fills the gap: with 4 points, removing point 1 copies item 3
                    // onto item 1 and the count drops to 3. Point order therefore changes.
                    // Removing the last point copies it onto itself and only the count matters.
                    p->setNormValue(ref.point, g, p->getNormValue(c - 1, g));
                }
            }
            else
            {
                // All values but the removed one are collected first and written back in their old
                // order as one list: of a, b, c, d, removing point 2 leaves a, b, d.
                CArray<CUIParamValue> values;
                for (int k = 0; k < c; ++k)
                    if (k != ref.point)
                        values.add(p->getNormValue(k, g));
                p->setNormValues(0, values.count(), values.begin(), true, g);
            }
        }
    }
    // With commitUndo false the params stay in the open group, and committing it is up to the
    // caller.
    if (commitUndo && !isProgrammatic)
        changeGroup.commit(CString("Control point remove"));
    refreshLayer(ref.layer);
    return nullptr;
}

// \name Resets

CError* CControlSurfaceBase::resetSimpleXYEndpoint(const CPointRef& ref)
{
    // Resets only y; the x of an end point stays where it is. The default is component 1 of the XY
    // param, converted to view units because the points are kept in those, and it reaches the
    // param through flushPointEdits.
    if (!editSettings.isSimpleXyParamMode || !isValidRef(ref))
        return nullptr;
    CControlSurfaceLayerData& data = layers[ref.layer];
    if (!data.UIParamXY)
        return nullptr;
    CControlSurfacePoint& p = data.pointAt(ref.point);
    p.rawY = clamp01(normToView(true, ref.layer, data.UIParamXY->getNormDefaultValue(ref.point, 1)));
    p.y = p.rawY;
    flagPointDirty(ref);
    if (CError* e = flushPointEdits())
        return passError(e, getFullName());
    if (selection)
        selection->clear(true);
    dragState.activePoints.clear();
    pointFocus.hoveredPoint = CPointRef{};
    pointFocus.isCurrentGraphPointPending = 1;
    invalidate();
    return nullptr;
}

// The check matters beyond bounds: resetParams takes a point of -1 as the whole layer.
void CControlSurfaceBase::resetPoint(const CPointRef& ref)
{
    if (isValidRef(ref))
        layers[ref.layer].resetParams(ref.point, -1);
}

// Slider mode only. Resets the point found for the position and, on request, the point with the
// same index in the linked layer. Drag and hover state are dropped even when nothing was hit.
void CControlSurfaceBase::resetPointAt(bool includeLinkedLayer, double x, double y)
{
    if (!modes.isSliderMode)
        return;
    const int hit = hitTestPoint(true, false, false, x, y, 1e10);
    if (hit >= 0 && isValidRef(displayModel.displayPoints[hit].ref))
    {
        const CPointRef ref = displayModel.displayPoints[hit].ref;
        layers[ref.layer].resetParams(ref.point, -1);
        if (includeLinkedLayer)
        {
            const CString linked = layers[ref.layer].linkedLayer;
            const int other = findLayer(linked);
            // The linked layer may have fewer points, so the index is checked against its own
            // count.
            if (other >= 0 && ref.point < layers[other].pointCount)
                layers[other].resetParams(ref.point, -1);
        }
    }
    dragState.activePoints.clear();
    pointFocus.hoveredPoint = CPointRef{};
    pointFocus.isCurrentGraphPointPending = 1;
    invalidate();
    displayModel.sliderTargetPoint = CPointRef{};
}

// \name Filter types

CError* CControlSurfaceBase::toggleFilterType(const CPointRef& ref, bool isOnlyEnable, bool isCommitUndo,
                                              bool& changed)
{
    // Switches a band off by saving its type in UIParamPrevFilterMode and writing 0, and on again
    // from that saved type. Type 3 becomes type 0 with 3 saved; the next call reads the 3 and
    // restores it. With isOnlyEnable a band that is already on is left as it is.
    changed = false;
    CControlSurfaceLayerData* data = layer(ref.layer);
    if (!data || ref.point < 0 || !data->UIParamFilterMode || !data->UIParamPrevFilterMode)
        return nullptr;
    CUIParam* typeParam = data->UIParamFilterMode;
    CUIParam* prevParam = data->UIParamPrevFilterMode;
    const double stored = typeParam->getValue(ref.point, -1).v[0];
    const double storedPrev = prevParam->getValue(ref.point, -1).v[0];
    changeGroup.addParam(typeParam);
    if (roundToInt(stored) != 0)
    {
        if (isOnlyEnable)
            return nullptr;
        changeGroup.addParam(prevParam);
        prevParam->setValue(ref.point, -1, plain(stored));
        typeParam->setValue(ref.point, -1, plain(0.0));
    }
    else if (roundToInt(storedPrev) != 0)
    {
        typeParam->setValue(ref.point, -1, plain(storedPrev));
        if (CError* e = updateCurrentGraphPoint(true))
            return passError(e, getFullName());
        // Reports the glue state after the update, not that a type was written; the other branches
        // leave it false.
        changed = modes.isGlueApplied != 0;
    }
    else
    {
        // Nothing was saved to go back to, so the type is chosen from the band's x position, as
        // for a newly added point.
        const double x = data->pointAt(ref.point).x;
        typeParam->setValue(ref.point, -1,
                            plain(getAutoFilterType(ref.layer, viewToNorm(false, ref.layer, x))));
        if (CError* e = updateCurrentGraphPoint(true))
            return passError(e, getFullName());
    }
    if (isCommitUndo)
        changeGroup.commit(CString("Filter type change"));
    CAttrMap args;
    args["index"].setInt(ref.point);
    return passError(sendEvent(CString("band-mode-changed"), args, false), getFullName());
}

// Selects the point under the position and opens the list of filter types there. Positions that
// hit no point, and layers without a value list, do nothing.
CError* CControlSurfaceBase::openPointPopup(double x, double y)
{
    if (modes.isSliderMode || editSettings.isSimpleXyParamMode)
        return nullptr;
    int found = -1;
    double best = 0.0;
    // Goes from the last display point to the first and replaces a find only when strictly closer,
    // so of two equally near points the later one wins.
    for (int i = displayModel.displayPoints.count() - 1; i >= 0; --i)
    {
        const CControlSurfaceDisplayPoint& p = displayModel.displayPoints[i];
        if (!isEligibleLayer(p.ref.layer))
            continue;
        if (!(p.hitRect[0] <= x && x < p.hitRect[0] + p.hitRect[2] && p.hitRect[1] <= y &&
              y < p.hitRect[1] + p.hitRect[3]))
            continue;
        const double d = std::hypot(p.x - x, p.y - y);
        if (found < 0 || d < best)
        {
            found = i;
            best = d;
        }
    }
    if (found < 0)
        return nullptr;
    const CControlSurfaceLayerData& data = layers[displayModel.displayPoints[found].ref.layer];
    if (data.filterModeValueList.isEmpty() || !selection)
        return nullptr;
    const CString listName = data.filterModeValueList;
    // Clears the lists but leaves the current point alone, since clickSelect sets it right after.
    selection->clear(false);
    if (CError* e = selection->clickSelect(false, 1, true, x, y))
        return passError(e, getFullName());
    pointFocus.isCurrentGraphPointHeld = 1;

    CAttrMap params;
    params["popup-tag"].setText(getAttrString("popup-list-tag"));
    params["is-manual-coords"].setInt(1);
    params["is-popup-toggle-always-create"].setInt(1);
    // Shifts are passed without the display scale: an area at 100, a position of 50 and a scale of
    // 2 give 75.
    const double scale = scaleFactor();
    params["shift-x"].setDouble((lastTotalArea().x + x) / scale);
    params["shift-y"].setDouble((lastTotalArea().y + y) / scale);
    params["popup-inner-border"].setText("LR6");
    params["popup-text-source"].setText(listName);
    // An entry is preselected only for a single point, as several may differ in type. The list's
    // head entries come before the types, so with 1 head entry type 2 is entry 3.
    if (selection->points.count() == 1)
    {
        const CPointRef sel = selection->points[0];
        CControlSurfaceLayerData* selLayer = layer(sel.layer);
        CValueList* list = objectAs<CValueList>(findObject(listName));
        if (selLayer && selLayer->UIParamFilterMode && list)
            params["selected-item"].setInt(
                list->headCount() + roundToInt(selLayer->UIParamFilterMode->getValue(sel.point, -1).v[0]));
    }
    return passError(runEvent(CString("popup-toggle"), params), getFullName());
}

// Publishes the band in focus as an attribute, the hovered one before the selected one, and -1 for
// none. Without isForced a band whose filter mode is below 1 also gives -1.
CError* CControlSurfaceBase::updateCurrentGraphPoint(bool isForced)
{
    const CPointRef band = pointFocus.hoveredPoint.layer != -1 && pointFocus.hoveredPoint.point != -1
                               ? pointFocus.hoveredPoint
                               : (selection ? selection->currentPoint : CPointRef{});
    int value = -1;
    if (isValidRef(band) && layers[band.layer].UIParamFilterMode &&
        (isForced || roundToInt(layers[band.layer].UIParamFilterMode->getValue(band.point, -1).v[0]) >= 1))
        value = band.point;
    return passError(setAttrInt(CString("current-graph-point"), value, true), getFullName());
}

} // namespace zun
