// The records of the curve editor: a point reference, a point (one band) and
// the control's record of one layer, over the interface other displays reach
// the control through (CControlSurfaceExtern.h). Main thread only.
#pragma once

#include "Core/Containers/CArray.h"
#include "Core/Objects/CTarget.h"
#include "Core/Text/CString.h"
#include "UI/Controls/Analysis/CControlSurfaceExtern.h"
#include "UI/Views/CView.h"

#include <cstdint>

namespace zun
{

class CColor;
class CColorSwatch;
class CMinMax;
class CUIParam;

// {-1, -1} names no point.
struct CPointRef
{
    int32_t layer = -1;
    int32_t point = -1;

    bool operator==(const CPointRef& other) const noexcept = default;
};

// to becomes a copy of from: the selection's operations change a list while a
// walk over it goes on.
inline void copyPointRefs(CArray<CPointRef>& to, const CArray<CPointRef>& from)
{
    to.clear();
    for (const CPointRef& r : from)
        to.add(r);
}

// All numbers in the layer's normalised units.
struct CControlSurfacePoint
{
    double bandwidth = 0.0;
    uint32_t basePointNum = 49; // character code of point 0's label ("1")
    int32_t colorIndex = 0;
    uint32_t dragSlot = 0;
    int32_t filterMode = -1; // -1: not bound
    double dynamics = 0.0;
    double glueSlope = 1.0;
    double glueY = 0.0;
    int32_t kind = 0; // 0 point, 3 anchor
    uint8_t isFixedX = 0;
    uint8_t isFixedY = 0;
    uint8_t isPointerPending = 0;
    double x = 0.0; // clamped to 0..1
    double y = 0.0;
    double rawX = 0.0; // before clamping; set together with x and y
    double rawY = 0.0;
};

struct CControlSurfaceLayerData
{
    static constexpr int kPointKindAnchor = 3;

    // Grows points up to index with copies of the template, so the array never
    // has a gap; index must not be negative.
    CControlSurfacePoint& pointAt(int index);
    // Items of point (-1: all, with the count and freeform switch) back to
    // their defaults; undoId -1: each reset its own undo entry.
    void resetParams(int point, int undoId);

    CTarget<CColorSwatch*> colorSwatch;
    CControlSurfacePoint pointTemplate;
    CString filterModeValueList;
    double freeformDistanceThreshold = 0.05;
    uint32_t freeformPointCount = 60;
    uint8_t hasInactiveParam = 0;
    uint8_t isDragSegments = 0;
    uint8_t isColorPerPoint = 0; // colour indexes count on round the swatch
    uint8_t isEditable = 0;
    uint8_t isFreeformDrawing = 0;
    uint8_t isPointsHidden = 0;
    uint8_t isSorted = 0;
    uint8_t isVertical = 0;
    uint8_t isVisible = 1;
    CString linkedLayer;
    double minDistance = -1.0;
    CTarget<CMinMax*> minMaxX;
    CTarget<CMinMax*> minMaxY;
    CTarget<CMinMax*> minMaxYAlt;
    CString name;
    // The XY bridge's data item the whole curve came from; -1: none.
    int32_t wholeCurveItem = -1;
    int32_t pointCount = 0;
    CArray<int32_t> pointOrder;
    CObjArray<CControlSurfacePoint> points; // may be longer than pointCount
    // Bindings, not owned; a layer object clears them when it goes.
    CUIParam* UIParamCount = nullptr;
    CUIParam* UIParamXY = nullptr;
    CUIParam* UIParamX = nullptr;
    CUIParam* UIParamY = nullptr;
    CUIParam* UIParamBW = nullptr;
    CUIParam* UIParamDyn = nullptr;
    CUIParam* UIParamFilterMode = nullptr;
    CUIParam* UIParamPrevFilterMode = nullptr;
    CUIParam* UIParamSel = nullptr;
    CUIParam* UIParamHover = nullptr;
    CUIParam* UIParamReset = nullptr;
    CUIParam* UIParamFreeformDrawing = nullptr;
    CUIParam* UIParamHidePoints = nullptr;
    // A band's other values, carried by whole-band CSV files only.
    CUIParam* UIParamDynThreshold = nullptr;
    CUIParam* UIParamDynRatio = nullptr;
    CUIParam* UIParamDynKnee = nullptr;
    CUIParam* UIParamDynAttack = nullptr;
    CUIParam* UIParamDynRelease = nullptr;
    CUIParam* UIParamDynSidechain = nullptr;
};

// A shown point in view terms: position in view pixels, pixel position in
// window pixels, and its hit rectangle in view pixels.
struct CControlSurfaceDisplayPoint
{
    double x = 0.0;
    double y = 0.0;
    CString colorName;
    int32_t pixelX = 0;
    int32_t pixelY = 0;
    uint8_t isAnchor = 0;
    int32_t imageIndex = 0;
    uint8_t isEndPoint = 0;
    uint8_t isBandOff = 0;
    uint8_t isInRange = 0;
    CPointRef ref;
    double hitRect[4] = {0.0, 0.0, 0.0, 0.0};
};

// A line between neighbouring points of a layer; ends in window pixels.
struct CControlSurfaceSegment
{
    CColor* color = nullptr; // not owned
    CPointRef from;
    CPointRef to;
    double points[2][2] = {{0.0, 0.0}, {0.0, 0.0}};
};

// One slider of slider mode; positions in window pixels.
struct CControlSurfaceSlider
{
    int32_t imageBase = 0; // 100 vertical layer, 200 horizontal
    int32_t endPosition[2] = {0, 0};
    int32_t bodyClip = 0; // extra clip of the view, 0 until first used
    int32_t startPosition[2] = {0, 0};
    int32_t knobPosition[2] = {0, 0};
    double rect[4] = {0.0, 0.0, 0.0, 0.0}; // the slider's band, view pixels
    CPointRef ref;
};

class CControlSurfaceStructs : public CControlSurfaceExtern
{
};

} // namespace zun
