// A selection set of the curve editor, one per selection key (channel group and
// bridge): the selected points, the ones the user picked, the two ends of the
// segment last clicked and the current point. The current point itself moves
// only when the layer's UIParamSel comes back from the audio side, so undo,
// presets and other views take the same road. Main thread only.
#pragma once

#include "UI/Controls/CurveEditor/CControlSurfaceStructs.h"

namespace zun
{

class CControlSurfaceBase;

class CControlSurfaceSelection
{
public:
    void init(CControlSurfaceBase* owner) noexcept { surface = owner; }

    bool contains(const CPointRef& ref) const noexcept;
    bool isPicked(const CPointRef& ref) const noexcept;
    // Adds once; picked also files it among the picked points, not picked
    // takes it out of them. Points of invalid, inactive, hidden-points or
    // freeform layers are ignored.
    void add(const CPointRef& ref, bool picked);
    void remove(const CPointRef& ref) noexcept;
    void removeLayer(int32_t layer) noexcept;
    // Empties the set; resetCurrent also asks UIParamSel to forget the current point.
    void clear(bool resetCurrent);
    void selectOnly(const CPointRef& ref);
    // The only writer of UIParamSel: ref's layer gets ref + 1, the former
    // current layer 0 unless both share a bridge.
    void setSelParam(const CPointRef& ref);
    // Drops every reference the control no longer resolves.
    void pruneInvalid(const CControlSurfaceBase& control) noexcept;
    bool isInSelection(CUIParam* param, int item) const;
    // A click at a view position: a point (hitMode 1: of editable layers only),
    // else a segment's two ends when allowed.
    [[nodiscard]] CError* clickSelect(bool isToggle, int hitMode, bool isSegmentAllowed, double x, double y);
    bool isSelectedPointAt(double x, double y) const;
    void save();
    void restore();
    void restoreAfterSegment();
    // The next display point to the right (+1) or left (-1) of the current one, wrapping.
    [[nodiscard]] CError* selectNeighbour(int direction);

    CArray<CPointRef> points;
    CArray<CPointRef> segmentPoints;
    CArray<CPointRef> pickedPoints;
    CArray<CPointRef> pointsBeforeSegment;
    CArray<CPointRef> savedPoints;
    int32_t segmentIndex = -1;
    CPointRef currentPoint;
    CPointRef savedCurrentPoint;
    CControlSurfaceBase* surface = nullptr;

private:
    void notifyChanged();
};

} // namespace zun
