/*
 * Halves two sample rates and shows the results as thin vertical marks on a frequency axis. A
 * change of range, rate or area just sets positionsDirty; the next prepareDraw reads the monitor
 * and has placeMark set both rectangles, which draw then fills. The two clips are added in init,
 * and their index in markClips is the mark number passed to placeMark.
 */
#include "UI/Controls/Analysis/CGraphSampleRate.h"

#include "Core/Objects/CClassDesc.h"
#include "Core/Text/CError.h"
#include "UI/Controls/Analysis/CSampleRateMonitor.h"
#include "UI/Controls/Analysis/GraphAxis_p.h"
#include "UI/Layout/CViewArea.h"
#include "UI/Params/CMinMax.h"
#include "UI/Views/CViewColors.h"

namespace zun
{

using namespace graphaxis;

CGraphSampleRate::~CGraphSampleRate()
{
    minMaxFreq.release();
    sampleRateMonitor.release();
}

void CGraphSampleRate::initHandlerTable(CClassDesc& desc)
{
    CView::initHandlerTable(desc);
    desc.addEvent<CGraphSampleRate, &CGraphSampleRate::onMinMaxFreqUpdate>("min-max-freq-update");
    desc.addEvent<CGraphSampleRate, &CGraphSampleRate::onSampleRateUpdate>("sample-rate-update");
}

CError* CGraphSampleRate::init()
{
    if (CError* e = CView::init())
        return passError(e, getFullName());
    positionsDirty = true;
    sampleRateMonitor.init(this, CString(), CString(), nullptr, CString("sample-rate-monitor"));
    sampleRateMonitor.isRequired = true;
    sampleRateMonitor.listen(CString("update"), CString("sample-rate-update"));
    if (CViewColors* c = colors())
        c->setSlotName(0, getAttrString("sample-rate-color"));
    // The order counts: prepareDraw uses entry 0 for the filter rate and entry 1 for the host
    // rate.
    markClips.add(addClip());
    markClips.add(addClip());
    return nullptr;
}

CError* CGraphSampleRate::initChilds()
{
    if (CError* e = CView::initChilds())
        return passError(e, getFullName());
    minMaxFreq.init(this, CString(), CString(), nullptr, CString("min-max-freq"));
    minMaxFreq.isRequired = true;
    minMaxFreq.listen(CString("min-max-update"), CString("min-max-freq-update"));
    return nullptr;
}

CError* CGraphSampleRate::onMinMaxFreqUpdate()
{
    positionsDirty = true;
    invalidate();
    return nullptr;
}

CError* CGraphSampleRate::onSampleRateUpdate()
{
    positionsDirty = true;
    invalidate();
    return nullptr;
}

CError* CGraphSampleRate::handleViewAreaUpdate(const CAreaRect& total, const CAreaRect& clip)
{
    if (CError* e = CView::handleViewAreaUpdate(total, clip))
        return passError(e, getFullName());
    positionsDirty = true;
    return nullptr;
}

void CGraphSampleRate::placeMark(int32_t mark, double f)
{
    CMinMax* range = minMaxFreq.get();
    const CViewArea* area = viewArea();
    // Written as a negated comparison so that NaN is turned away together with zero and negative
    // values. Returning here leaves the rectangle as it was.
    if (!(f > 0.0) || !range || !area || mark >= markClips.count())
        return;
    const double lo = range->minValue(), hi = range->maxValue();
    if (isEqual(lo, hi))
        return;
    // These zeros stand when f is outside the range, and a rectangle without size fills nothing.
    double x = 0.0, width = 0.0, height = 0.0;
    if (lo <= f && f <= hi)
    {
        const CAreaRect& content = area->totalArea();
        const double a = area->pixelScale() > 0.0 ? area->pixelScale() : 1.0;
        // Pixels become layout units by dividing by the scale. For a content width of 1001, a
        // position of 0.5 and scale 2, pixel 500 becomes 250 and the width 0.5, which is one pixel
        // on screen.
        x = snapPixel((content.width - 1.0) * normalised(*range, f)) / a;
        width = 1.0 / a;
        height = content.height / a;
    }
    setClipRect(markClips[mark], x, 0.0, width, height);
}

bool CGraphSampleRate::prepareDraw()
{
    if (positionsDirty)
    {
        positionsDirty = false;
        const CSampleRateMonitor* monitor = sampleRateMonitor.get();
        const double filterRate = monitor ? monitor->filterSampleRate : -1.0;
        const double hostRate = monitor ? monitor->sampleRate : -1.0;
        // A missing monitor counts as an unknown rate and is passed on as -1, which placeMark
        // ignores. A rate of 48000 puts the mark at 24000.
        placeMark(0, filterRate < 0.0 ? -1.0 : filterRate * 0.5);
        placeMark(1, hostRate < 0.0 ? -1.0 : hostRate * 0.5);
    }
    lineColor = colors() ? colors()->getSlotColor(0) : nullptr;
    return true;
}

void CGraphSampleRate::draw(CSector& sector)
{
    if (!lineColor)
        return;
    for (int32_t index : markClips)
        fillClipArea(sector, index, *lineColor, 255);
}

} // namespace zun
