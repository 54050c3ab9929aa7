// What other displays (the graph, the parameter controller) see of the curve
// editor. It lives below the curve editor so that the graph, which the curve
// editor draws on, can reach it without linking it. Main thread only.
#pragma once

#include "Core/Containers/CArray.h"
#include "Core/Text/CError.h"
#include "UI/Views/CView.h"

#include <cstdint>

namespace zun
{

class CUIParam;

class CControlSurfaceExtern : public CView
{
public:
    // Whether an item of a UI parameter counts as selected.
    virtual bool isInSelection(CUIParam* param, int item) = 0;
    virtual bool isColorizedBandsEnabled() = 0;
    // x of point index of the active layer, in 0..1; 0 without such a point.
    virtual double getBandValue(int index) = 0;
    // Updates bands with the bands to colourise, keeping their former content
    // in previous; true when bands changed.
    virtual bool getColorizedBands(int index, CArray<int32_t>& bands, CArray<int32_t>& previous) = 0;
    // The graph calls this after it recomputed its curves.
    [[nodiscard]] virtual CError* updateLayers() = 0;
};

} // namespace zun
