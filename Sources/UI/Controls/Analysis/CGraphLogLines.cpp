/*
 * Builds a grid of one-pixel lines as clip rectangles of the view and fills them with a single
 * colour. Events and area changes do no geometry themselves: they raise positionsDirty or
 * clipsDirty, and the next prepareDraw catches up. It runs computePositions before buildClips,
 * since new positions in turn make the rectangles stale. draw then reads just visibleClips and
 * lineColor, both settled by prepareDraw beforehand.
 */
#include "UI/Controls/Analysis/CGraphLogLines.h"

#include "Core/Objects/CClassDesc.h"
#include "Core/Text/CError.h"
#include "Core/Tools/Numbers.h"
#include "UI/Controls/Analysis/CRuler.h"
#include "UI/Controls/Analysis/GraphAxis_p.h"
#include "UI/Layout/CViewArea.h"
#include "UI/Params/CMinMax.h"
#include "UI/Views/CViewColors.h"

#include <cmath>

namespace zun
{

using namespace graphaxis;

CGraphLogLines::~CGraphLogLines()
{
    minMaxFreq.release();
    minMaxGain.release();
    rulerFreq.release();
    rulerGain.release();
}

void CGraphLogLines::initHandlerTable(CClassDesc& desc)
{
    CView::initHandlerTable(desc);
    desc.addEvent<CGraphLogLines, &CGraphLogLines::onLinesUpdate>("lines-update");
}

CError* CGraphLogLines::init()
{
    if (CError* e = CView::init())
        return passError(e, getFullName());
    gainStep = getAttrDouble("gain-step");
    isHideBorderlines = getAttrBool("is-hide-borderlines");
    if (CViewColors* c = colors())
        c->setSlotName(0, getAttrString("line-color"));
    // Both flags default to false, so they are raised here to make the first prepareDraw build the
    // grid without waiting for an event.
    clipsDirty = true;
    positionsDirty = true;
    return nullptr;
}

CError* CGraphLogLines::initChilds()
{
    if (CError* e = CView::initChilds())
        return passError(e, getFullName());
    minMaxFreq.init(this, CString(), CString(), nullptr, CString("min-max-freq"));
    // The two ranges and the two rulers all raise the same event, so onLinesUpdate recomputes both
    // axes whichever source changed.
    minMaxFreq.listen(CString("min-max-update"), CString("lines-update"));
    minMaxGain.init(this, CString(), CString(), nullptr, CString("min-max-gain"));
    minMaxGain.listen(CString("min-max-update"), CString("lines-update"));
    rulerFreq.init(this, CString(), CString(), nullptr, CString("ruler-freq"));
    rulerFreq.listen(CString("hairlines-update"), CString("lines-update"));
    rulerGain.init(this, CString(), CString(), nullptr, CString("ruler-gain"));
    rulerGain.listen(CString("hairlines-update"), CString("lines-update"));
    return nullptr;
}

CError* CGraphLogLines::onLinesUpdate()
{
    positionsDirty = true;
    invalidate();
    return nullptr;
}

CError* CGraphLogLines::handleViewAreaUpdate(const CAreaRect& total, const CAreaRect& clip)
{
    if (CError* e = CView::handleViewAreaUpdate(total, clip))
        return passError(e, getFullName());
    clipsDirty = true;
    return nullptr;
}

void CGraphLogLines::computePositions()
{
    xPositions.clear();
    yPositions.clear();
    const CAreaRect content = viewArea() ? viewArea()->totalArea() : CAreaRect{};
    const double cw = content.width, ch = content.height;
    // Each axis picks its source on its own: the vertical lines may come from a ruler while the
    // horizontal ones are spaced by gainStep.
    if (CRuler* ruler = rulerFreq.get())
        ruler->getHairlinePositions(xPositions);
    else if (CMinMax* range = minMaxFreq.get())
    {
        xPositions.add(content.x);
        xPositions.add(content.x + cw - 1.0);
        // Tests 1 to 9 times each decade, so d = 100 with m = 3 gives 300, and the last value is
        // 90000. A value that lands on either end of the range is skipped, because the two border
        // lines are already in the list.
        for (double d = 1.0; d <= 10000.0; d *= 10.0)
            for (int m = 1; m <= 9; ++m)
            {
                const double t = normalised(*range, m * d);
                if (!isEqual(t, 0.0) && !isEqual(t, 1.0))
                    xPositions.add(content.x + t * (cw - 1.0));
            }
    }
    if (CRuler* ruler = rulerGain.get())
        ruler->getHairlinePositions(yPositions);
    else if (CMinMax* range = minMaxGain.get(); range && gainStep != 0.0)
    {
        // The range is split into a whole number of equal parts, so the spacing can differ from
        // gainStep. A range of 24 with step 3 gives n = 8 and nine lines; with step 5, 4.8 rounds
        // to 5 parts of 4.8 each.
        const double n = roundHalfAway((range->maxValue() - range->minValue()) / gainStep);
        // No division by a zero count, and no more lines than pixel rows.
        if (n >= 1.0 && n <= ch)
            for (int32_t i = 0; i <= int32_t(n); ++i)
                yPositions.add(content.y + i * (ch - 1.0) / n);
    }
    clipsDirty = true;
}

void CGraphLogLines::buildClips()
{
    const int32_t n = xPositions.count() + yPositions.count();
    // Clips are added but not removed. When the grid shrinks, the surplus ones stay allocated and
    // are simply left out of visibleClips.
    while (lineClips.count() < n)
        lineClips.add(addClip());
    visibleClips.clear();
    const CViewArea* area = viewArea();
    if (!area)
        return;
    const CAreaRect& content = area->totalArea();
    const double cw = content.width, ch = content.height;
    const double a = area->pixelScale() > 0.0 ? area->pixelScale() : 1.0;
    for (int32_t k = 0; k < n; ++k)
    {
        const bool vertical = k < xPositions.count();
        const double p = vertical ? xPositions[k] : yPositions[k - xPositions.count()];
        const double at = snapPixel(p) - (vertical ? content.x : content.y);
        const double last = (vertical ? cw : ch) - 1.0;
        // With 500 pixels last is 499, so lines at 0, 1, 498 and 499 are dropped and one at 2
        // stays. A dropped clip keeps its old rectangle, which does no harm because draw goes by
        // visibleClips.
        if (isHideBorderlines && (std::fabs(at) < 1.1 || std::fabs(at - last) < 1.1))
            continue;
        // Clip rectangles are in layout units from the area's corner.
        if (vertical)
            setClipRect(lineClips[k], at / a, 0.0, 1.0 / a, ch / a);
        else
            setClipRect(lineClips[k], 0.0, at / a, cw / a, 1.0 / a);
        visibleClips.add(lineClips[k]);
    }
}

bool CGraphLogLines::prepareDraw()
{
    if (positionsDirty)
    {
        positionsDirty = false;
        computePositions();
    }
    if (clipsDirty)
    {
        clipsDirty = false;
        buildClips();
    }
    lineColor = colors() ? colors()->getSlotColor(0) : nullptr;
    return visibleClips.count() > 0;
}

void CGraphLogLines::draw(CSector& sector)
{
    if (!lineColor)
        return;
    for (int32_t index : visibleClips)
        fillClipArea(sector, index, *lineColor, 255);
}

} // namespace zun
