#include "UI/Controls/CurveEditor/CControlSurfaceSelection.h"

#include "UI/Controls/CurveEditor/CControlSurfaceBase.h"

namespace zun
{

namespace
{

int indexOf(const CArray<CPointRef>& list, const CPointRef& ref) noexcept
{
    for (int i = 0; i < list.count(); ++i)
        if (list[i] == ref)
            return i;
    return -1;
}

void removeFrom(CArray<CPointRef>& list, const CPointRef& ref) noexcept
{
    for (int i = list.count() - 1; i >= 0; --i)
        if (list[i] == ref)
            list.removeAt(i);
}

template <typename Drop>
void removeIf(CArray<CPointRef>& list, Drop drop) noexcept
{
    for (int i = list.count() - 1; i >= 0; --i)
        if (drop(list[i]))
            list.removeAt(i);
}

} // namespace

bool CControlSurfaceSelection::contains(const CPointRef& ref) const noexcept
{
    return indexOf(points, ref) >= 0;
}

bool CControlSurfaceSelection::isPicked(const CPointRef& ref) const noexcept
{
    return indexOf(pickedPoints, ref) >= 0;
}

void CControlSurfaceSelection::add(const CPointRef& ref, bool picked)
{
    if (!contains(ref))
        points.add(ref);
    if (picked && !isPicked(ref))
        pickedPoints.add(ref);
}

void CControlSurfaceSelection::remove(const CPointRef& ref) noexcept
{
    removeFrom(points, ref);
    removeFrom(pickedPoints, ref);
    removeFrom(segmentPoints, ref);
}

void CControlSurfaceSelection::removeLayer(int32_t layer) noexcept
{
    const auto inLayer = [layer](const CPointRef& r)
    {
        return r.layer == layer;
    };
    removeIf(points, inLayer);
    removeIf(pickedPoints, inLayer);
    removeIf(segmentPoints, inLayer);
}

void CControlSurfaceSelection::clear(bool resetCurrent) noexcept
{
    points.clear();
    pickedPoints.clear();
    segmentPoints.clear();
    if (resetCurrent)
        currentPoint = CPointRef{};
}

void CControlSurfaceSelection::pruneInvalid(const CControlSurfaceBase& control) noexcept
{
    const auto invalid = [&control](const CPointRef& r)
    {
        return !control.isValidRef(r);
    };
    removeIf(points, invalid);
    removeIf(pickedPoints, invalid);
    removeIf(segmentPoints, invalid);
}

} // namespace zun
