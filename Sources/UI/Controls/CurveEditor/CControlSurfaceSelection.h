// A selection set of the curve editor, one per selection key (channel group and
// bridge): the selected points, the ones the user picked, the two ends of the
// segment last clicked and the current point. Main thread only.
#pragma once

#include "UI/Controls/CurveEditor/CControlSurfaceStructs.h"

namespace zun
{

class CControlSurfaceBase;

class CControlSurfaceSelection
{
public:
    bool contains(const CPointRef& ref) const noexcept;
    bool isPicked(const CPointRef& ref) const noexcept;
    // Adds once; picked also files it among the picked points.
    void add(const CPointRef& ref, bool picked);
    void remove(const CPointRef& ref) noexcept;
    void removeLayer(int32_t layer) noexcept;
    // Empties the set; resetCurrent also forgets the current point.
    void clear(bool resetCurrent) noexcept;
    // Drops every reference the control no longer resolves.
    void pruneInvalid(const CControlSurfaceBase& control) noexcept;

    CArray<CPointRef> points;
    CArray<CPointRef> pickedPoints;
    CArray<CPointRef> segmentPoints;
    CPointRef currentPoint;
};

} // namespace zun
