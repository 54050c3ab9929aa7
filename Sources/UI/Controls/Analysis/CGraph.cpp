/*
 * Turns filter responses into screen curves and draws them, with a fade when the selected band
 * changes. Events and attribute changes mostly set dirty flags and ask for a redraw; prepareDraw
 * then does the work in a fixed order: frequency grid, curves, colours and brushes, and last the
 * fill list that draw replays. The fills keep raw pointers into the curves and colours, so these
 * must stay unchanged between prepareDraw and draw. setCurrentGraph keeps the current and previous
 * band lists, from which addCurve derives the two opacity levels that the fade moves between. The
 * curve queries read the points of the last rebuild.
 */
#include "UI/Controls/Analysis/CGraph.h"
#include "UI/Controls/Analysis/AnalysisNumbers_p.h"

#include "Core/Objects/CAttrFields.h"
#include "Core/Objects/CClassDesc.h"
#include "Core/Text/CError.h"
#include "Core/Tools/Numbers.h"
#include "Other/Graphics/CBrush.h"
#include "Other/Graphics/CColor.h"
#include "UI/Controls/Analysis/CControlSurfaceExtern.h"
#include "UI/Controls/Analysis/CFilterResponse.h"
#include "UI/Controls/Analysis/CRuler.h"
#include "UI/Layout/CViewArea.h"
#include "UI/Params/CMinMax.h"
#include "UI/Params/CParamGroupSelector.h"
#include "UI/Views/CViewColors.h"
#include "UI/Views/CViewPalette.h"
#include "UI/Windows/CUpdateTimer.h"

#include <algorithm>
#include <cmath>

namespace zun
{

namespace
{

// The tolerance has a relative and an absolute part, so a scale power that differs from 1 by
// rounding alone skips the pow call in frequencyAt.
bool isOne(double p) noexcept
{
    return std::fabs(p - 1.0) <= std::fabs(p) * kEpsilon + kEpsilon;
}

bool contains(const CArray<int32_t>& list, int32_t band) noexcept
{
    for (int32_t b : list)
        if (b == band)
            return true;
    return false;
}

// The frequency at a fraction of the range, as the ruler scale places it.
double frequencyAt(const CMinMax& range, double fraction) noexcept
{
    const double lo = range.minValue(), hi = range.maxValue(), p = range.scalePower();
    double u = std::clamp(fraction, 0.0, 1.0);
    // The inverse of the scale's power: with p = 2 the fraction 0.25 becomes u = 0.5.
    if (!isOne(p))
        u = std::pow(u, 1.0 / p);
    // Halfway through a logarithmic range of 20 to 20000 this gives 20 * sqrt(1000), about 632. A
    // range without positive ends yields lo for every fraction, which updateFrequencyRange rejects
    // because high is then not above low.
    if (range.isLog())
        return lo > 0.0 && hi > 0.0 ? std::exp(std::log(lo) + std::log(hi / lo) * u) : lo;
    return lo + u * (hi - lo);
}

// The cubic passes through its inner points: s = 0 gives p1 and s = 1 gives p2, while p0 and p3
// only shape the slope. For 0, 0, 1, 1 and s = 0.5 the result is 0.5.
double catmullRom(double p0, double p1, double p2, double p3, double s) noexcept
{
    return 0.5 * (2.0 * p1 + (p2 - p0) * s + (2.0 * p0 - 5.0 * p1 + 4.0 * p2 - p3) * s * s +
                  (3.0 * (p1 - p2) + p3 - p0) * s * s * s);
}

} // namespace

CGraph::~CGraph()
{
    // The fills go first because they point into the curves' points and into toneColors, which are
    // both cleared further down.
    fills.clear();
    curves.clear();
    controlSurface.release();
    fadeTimer.release();
    minMaxFreq.release();
    minMaxGain.release();
    groupSelector.release();
    filterResponse.release();
    filterResponseAltCurrent.release();
    filterResponseAltSummary.release();
    zeroLevelRuler.release();
    toneColors.clear();
}

void CGraph::initHandlerTable(CClassDesc& desc)
{
    CView::initHandlerTable(desc);
    addFieldAttr<&CGraph::brushSizeCurrent>(desc, "brush-size-current");
    addFieldAttr<&CGraph::brushSizeSummary>(desc, "brush-size-summary");
    addFieldAttr<&CGraph::brushSizeWeighted>(desc, "brush-size-weighted");
    addFieldAttr<&CGraph::colorizedBandsOpacityDamping>(desc, "colorized-bands-opacity-damping");
    addFieldAttr<&CGraph::fadeTime>(desc, "fade-time");
    addFieldAttrHook<&CGraph::currentAltFilter, &CGraph::markCurvesDirty, CAttrHookWhen::kOnChange>(
        desc, "current-alt-filter");
    addFieldAttrHook<&CGraph::currentAltGroup, &CGraph::markCurvesDirty, CAttrHookWhen::kOnChange>(
        desc, "current-alt-group");
    // When the sum leaves out the current graph, choosing another one changes the sum as well, so
    // the cached sums have to be dropped along with the curves.
    addFieldAttrHook<&CGraph::setCurrentGraph, [](CGraph& g)
                     {
                         if (g.isSumIgnoresCurrentGraph)
                         {
                             g.sumDirty = true;
                             g.markCurvesDirty();
                         }
                     }>(desc, "current-graph");
    addFieldAttrHook<&CGraph::isGluedMode, &CGraph::markCurvesDirty, CAttrHookWhen::kOnChange>(
        desc, "is-glued-mode");
    addFieldAttrHook<&CGraph::isShowAllGraphs, &CGraph::markCurvesDirty, CAttrHookWhen::kOnChange>(
        desc, "is-show-all-graphs");
    addFieldAttrHook<&CGraph::isSumIgnoresCurrentGraph,
                     [](CGraph& g)
                     {
                         g.sumDirty = true;
                         g.markCurvesDirty();
                     },
                     CAttrHookWhen::kOnChange>(desc, "is-sum-ignores-current-graph");
    // setCurrentGraph replaces the requested graph while sweep mode is on, so the attribute is
    // applied again on every switch. Leaving the mode brings back the attribute's own graph. The
    // curves are marked separately because setCurrentGraph may return early.
    addFieldAttrHook<&CGraph::isSweepMode,
                     [](CGraph& g)
                     {
                         g.markCurvesDirty();
                         g.setCurrentGraph(g.getAttrInt("current-graph"));
                     },
                     CAttrHookWhen::kOnChange>(desc, "is-sweep-mode");
    addFieldAttrHook<&CGraph::summaryAltGroup, &CGraph::markCurvesDirty, CAttrHookWhen::kOnChange>(
        desc, "summary-alt-group");
    // The event names must match the second argument of the listen calls in init and initChilds;
    // the timer's "tick", for example, arrives as "fade-timer".
    desc.addEventWithArgs<CGraph, &CGraph::onBandModeChanged>("band-mode-changed");
    desc.addEvent<CGraph, &CGraph::onColorizedBandsEnableChanged>("colorized-bands-enable-changed");
    desc.addEvent<CGraph, &CGraph::onFadeTimer>("fade-timer");
    desc.addEvent<CGraph, &CGraph::onFilterResponseChange>("filter-response-change");
    desc.addEvent<CGraph, &CGraph::onGroupChange>("group-change");
    desc.addEvent<CGraph, &CGraph::onMinMaxFreqUpdate>("min-max-freq-update");
    desc.addEvent<CGraph, &CGraph::onMinMaxGainUpdate>("min-max-gain-update");
}

// \name Lifecycle

CError* CGraph::init()
{
    if (CError* e = CView::init())
        return passError(e, getFullName());
    controlSurface.init(this, CString(), CString(), nullptr, CString("control-surface"));
    controlSurface.listen(CString("band-mode-changed"), CString("band-mode-changed"));
    controlSurface.listen(CString("colorized-bands-enable-changed"),
                          CString("colorized-bands-enable-changed"));
    // Read once here into plain members. initHandlerTable binds no field to these attributes, so
    // the drawing code works with the values found at this point.
    colorizedBandsOpacity = getAttrDouble("colorized-bands-opacity");
    colorizedBandsColorModifier = nullptr;
    modifierColor();
    isSimpleXyParamMode = getAttrBool("is-simple-xy-param-mode");
    isUseWeights = getAttrBool("is-use-weights");

    // The look-up reports a missing or wrong selector; the link then holds it.
    CParamGroupSelector* selector = nullptr;
    if (CError* e = findObjectByAttr(selector, CString("group-selector"), true))
        return passError(e, getFullName());
    groupSelector.init(this, CString(), CString(), nullptr, CString("group-selector"));
    groupSelector.isRequired = true;
    groupSelector.listen(CString("group-change"), CString("group-change"));

    filterResponse.init(this, CString(), CString(), nullptr, CString("filter-response"));
    filterResponse.isRequired = true;
    filterResponseAltCurrent.init(this, CString(), CString(), nullptr,
                                  CString("filter-response-alt-current"));
    filterResponseAltSummary.init(this, CString(), CString(), nullptr,
                                  CString("filter-response-alt-summary"));
    zeroLevelRuler.init(this, CString(), CString(), nullptr, CString("zero-level-ruler"));
    isEmptyFilterResponseShown = getAttrBool("is-empty-filter-response-shown");

    if (CViewColors* c = colors())
    {
        // The order matters: prepareDraw passes a curve's kind to getSlotColor as the slot number,
        // so these names have to stay in step with the kinds in CGraphCurve.
        static const char* const kSlots[] = {"current-color",     "current-alt-color", "summary-color",
                                             "summary-alt-color", "weighted-color",    "line-color"};
        for (int32_t i = 0; i < 6; ++i)
            c->setSlotName(i, getAttrString(kSlots[i]));
    }
    // Counting the start as a group change makes a graph selected within the next 0.1 appear at
    // once instead of fading in.
    fadeStart = lastGroupChange = getCurrentTime();
    return nullptr;
}

CError* CGraph::initChilds()
{
    if (CError* e = CView::initChilds())
        return passError(e, getFullName());
    fadeTimer.init(this, CString(), CString(), nullptr, CString("fade-timer"));
    fadeTimer.isRequired = true;
    fadeTimer.listen(CString("tick"), CString("fade-timer"));
    minMaxFreq.init(this, CString(), CString(), nullptr, CString("min-max-freq"));
    minMaxFreq.isRequired = true;
    minMaxFreq.listen(CString("min-max-update"), CString("min-max-freq-update"));
    minMaxGain.init(this, CString(), CString(), nullptr, CString("min-max-gain"));
    minMaxGain.isRequired = true;
    minMaxGain.listen(CString("min-max-update"), CString("min-max-gain-update"));
    // These links were set up in init, which therefore has to run first. All three share one
    // handler, since a change in any response calls for the same rebuild.
    for (CTarget<CFilterResponse*>* link :
         {&filterResponse, &filterResponseAltCurrent, &filterResponseAltSummary})
        link->listen(CString("update"), CString("filter-response-change"));
    return nullptr;
}

// \name Attributes

void CGraph::markCurvesDirty()
{
    // Only a flag is set, so several changes between two draws cost a single rebuild in
    // prepareDraw.
    curvesDirty = true;
    invalidate();
}

// \name Events

CError* CGraph::onBandModeChanged(CAttrMap& args)
{
    // A missing index counts as band 0. Without a response, or with an index outside its curves,
    // the event is ignored.
    const CAttrValue* v = findAttr(args, "index");
    const int32_t index = v ? const_cast<CAttrValue*>(v)->getInt() : 0;
    CFilterResponse* response = filterResponse.get();
    if (!response || index < 0 || index >= response->getCurveCount())
        return nullptr;
    // Fills the gap up to the index with default entries: with 1 entry present, index 3 adds
    // three, so that the assignment below stays inside the array.
    while (highlights.count() <= index)
        highlights.add(CGraphHighlight{});
    highlights[index] = CGraphHighlight{getCurrentTime(), 1.0};
    return nullptr;
}

CError* CGraph::onColorizedBandsEnableChanged()
{
    // The band list comes from a different source when colouring is switched, so it is derived
    // again for the same graph.
    setCurrentGraph(getAttrInt("current-graph"));
    return nullptr;
}

CError* CGraph::onFadeTimer()
{
    if (!isFading)
        return nullptr;
    // Still fading: the timer stays awake for the next step.
    if (CUpdateTimer* t = fadeTimer.get())
        t->wake();
    const double elapsed = getCurrentTime() - fadeStart;
    // A fade time of zero counts as finished and avoids the division. Otherwise 0.15 elapsed of
    // 0.3 gives 0.5. The curves need no rebuild, because prepareDraw reads their level at this
    // progress.
    fadeProgress = isZero(fadeTime) ? 1.0 : std::clamp(elapsed / fadeTime, 0.0, 1.0);
    invalidate();
    // Ending the fade stops the timer's wake-ups from here. Curves built for the outgoing bands
    // remain in the list until the next rebuild, with a target level of 0 unless all graphs are
    // shown.
    if (elapsed > fadeTime)
    {
        fadeProgress = 1.0;
        isFading = false;
        previousGraph = -1;
        previousBands.clear();
    }
    return nullptr;
}

CError* CGraph::onFilterResponseChange()
{
    markCurvesDirty();
    return nullptr;
}

CError* CGraph::onGroupChange()
{
    // Clearing both lists keeps bands of the old group out of the fade, and an empty current list
    // also prevents the early return for an unchanged single band in setCurrentGraph.
    currentGraph = -1;
    currentBands.clear();
    previousGraph = -1;
    previousBands.clear();
    // Has to be set before setCurrentGraph, which compares it with the present time to decide
    // whether to skip the fade.
    lastGroupChange = getCurrentTime();
    setCurrentGraph(getAttrInt("current-graph"));
    return nullptr;
}

CError* CGraph::onMinMaxFreqUpdate()
{
    // The curves are not marked here: updateFrequencyRange does that once it has given the
    // responses a valid new grid.
    frequencyRangeDirty = true;
    invalidate();
    return nullptr;
}

CError* CGraph::onMinMaxGainUpdate()
{
    // A new gain range moves the rows only, so the frequency grid is kept.
    markCurvesDirty();
    return nullptr;
}

// \name Model

void CGraph::setCurrentGraph(int32_t graph)
{
    if (isSweepMode)
    {
        CFilterResponse* response = filterResponse.get();
        // Sweep mode ignores the argument and takes the last curve: 6 curves give graph 5, and no
        // response gives -1.
        graph = (response ? response->getCurveCount() : 0) - 1;
    }
    // An unchanged graph does not end the call here, because the set of coloured bands can differ
    // even when the graph is the same.
    if (graph != currentGraph)
    {
        previousGraph = currentGraph;
        currentGraph = graph;
    }
    CControlSurfaceExtern* editor = controlSurface.get();
    if (editor && editor->isColorizedBandsEnabled())
    {
        // The editor keeps the bands it replaces in the previous list, which the
        // fade then shows going out.
        if (!editor->getColorizedBands(currentGraph, currentBands, previousBands))
            return;
    }
    else
    {
        if (currentBands.count() == 1 && currentBands[0] == currentGraph)
            return;
        // The old list has to be copied before it is replaced: addCurve gives the bands in it a
        // starting level of 1, from which they fade out.
        previousBands.clear();
        for (int32_t b : currentBands)
            previousBands.add(b);
        currentBands.clear();
        currentBands.add(currentGraph);
    }
    markCurvesDirty();
    const double now = getCurrentTime();
    fadeStart = now;
    if (now - lastGroupChange < 0.1)
    {
        // A new group switches at once; a fade of the old group ends with it.
        fadeProgress = 1.0;
        isFading = false;
    }
    else
    {
        fadeProgress = 0.0;
        isFading = true;
        // Starts the chain of timer steps. onFadeTimer wakes the timer again on each step until
        // the fade time has passed.
        if (CUpdateTimer* t = fadeTimer.get())
            t->wake();
    }
}

CError* CGraph::handleViewAreaUpdate(const CAreaRect& total, const CAreaRect& clip)
{
    if (CError* e = CView::handleViewAreaUpdate(total, clip))
        return passError(e, getFullName());
    // The grid depends on the visible part and its width, so scrolling and resizing both need a
    // new one. It is computed at the next prepareDraw.
    frequencyRangeDirty = true;
    return nullptr;
}

void CGraph::updateFrequencyRange()
{
    const CViewArea* area = viewArea();
    if (!area)
        return;
    const CAreaRect& content = area->totalArea();
    const CAreaRect& visible = area->clipArea();
    if (content.width < 1e-5 || content.height < 1e-5)
        return;
    // Kept as the origin of the curve points: addCurve puts column i at areaX + i and derives the
    // row offset from areaY.
    areaX = visible.x;
    areaY = visible.y;
    CMinMax* range = minMaxFreq.get();
    if (!range)
        return;
    // The visible part as fractions of the content: 500 units starting at 250 in a content 1000
    // wide give a = 0.25 and b = 0.75. On a logarithmic range of 20 to 20000 that is about 112 to
    // 3557.
    const double a = (visible.x - content.x) / content.width;
    const double b = a + visible.width / content.width;
    const double low = frequencyAt(*range, a);
    const double high = frequencyAt(*range, b);
    // A grid needs two columns: one point gives no curve.
    const double columns = roundHalfAway(visible.width);
    // The conditions are written positively and then negated, so NaN is rejected too. The upper
    // bound keeps the cast to int32_t in range. On rejection the responses keep the grid they had.
    if (!(low > 0.0 && high > low) || !(columns >= 2.0 && columns < 1e7))
        return;
    // All responses get the same grid, so their curves line up column by column.
    for (CTarget<CFilterResponse*>* link :
         {&filterResponse, &filterResponseAltCurrent, &filterResponseAltSummary})
        if (CFilterResponse* response = link->get())
            response->setFrequencyGrid(int32_t(columns), low, high);
    curvesDirty = true;
}

CError* CGraph::rebuildCurves()
{
    curves.clear();
    CFilterResponse* main = filterResponse.get();
    CFilterResponse* altCurrent = filterResponseAltCurrent.get();
    CFilterResponse* altSummary = filterResponseAltSummary.get();
    // The cached sums must be dropped before the addCurve calls below fetch them.
    if (sumDirty)
    {
        sumDirty = false;
        for (CFilterResponse* response : {main, altCurrent, altSummary})
            if (response)
                response->invalidateSum();
    }
    // Section 0 stands for the sum, so a band is passed as its index plus 1.
    if (altCurrent && currentAltGroup >= 0 && currentAltFilter >= 0)
        addCurve(altCurrent, currentAltFilter + 1, false, -1);
    if (altSummary && summaryAltGroup >= 0)
        addCurve(altSummary, 0, true, -1);
    if (main)
    {
        if (isUseWeights)
        {
            addCurve(main, 0, true, -1);
            if (currentGraph >= 0)
                addCurve(main, currentGraph + 1, true, -1);
            if (previousGraph >= 0 && previousGraph != currentGraph)
                addCurve(main, previousGraph + 1, true, -1);
        }
        const int32_t sections = main->getCurveCount();
        // Only these curves carry a band id, which getCurveYAt searches for and prepareDraw uses
        // for tinting. The sum follows them, so its line is drawn on top of theirs.
        for (int32_t i = 0; i < sections; ++i)
            addCurve(main, i + 1, false, i);
        addCurve(main, 0, false, -1);
    }
    if (CControlSurfaceExtern* editor = controlSurface.get())
        if (CError* e = editor->updateLayers())
            return passError(e, getFullName());
    return nullptr;
}

bool CGraph::inCurrent(int32_t band) const noexcept
{
    return contains(currentBands, band);
}

bool CGraph::inPrevious(int32_t band) const noexcept
{
    return contains(previousBands, band);
}

void CGraph::addCurve(CFilterResponse* response, int32_t section, bool weighted, int32_t id)
{
    CMinMax* gain = minMaxGain.get();
    const CViewArea* area = viewArea();
    if (!gain || !response || !area)
        return;
    const double minValue = gain->minValue();
    const double range = gain->maxValue() - minValue;
    // An empty or infinite gain range would make the scale factor k useless, so no curve is added.
    if (isZero(range) || !std::isfinite(range))
        return;
    const bool isMain = response == filterResponse.get();

    const CArray<double>* data = nullptr;
    const CArray<double>* base = nullptr;
    auto* curve = poolNew<CGraphCurve>();
    curve->id = id;
    if (section <= 0)
    {
        data = response->getSummary(isSumIgnoresCurrentGraph);
        curve->kind = isMain ? CGraphCurve::kSum : CGraphCurve::kAltSum;
        curve->isAlt = !isMain;
        curve->brushSize = brushSizeSummary;
        curve->isSummary = 1;
    }
    else
    {
        const int32_t band = section - 1;
        if (isMain && !isShowAllGraphs)
        {
            // With single graphs shown, a band of the main response needs a place in one of the
            // two lists. A weighted curve of a band that is only in the previous list is kept just
            // while the fade runs.
            const bool shown = inCurrent(band) || inPrevious(band);
            if (!shown || (weighted && !inCurrent(band) && !isFading))
            {
                // The curve belongs to this function until curves.adopt at the end, so leaving
                // early has to free it.
                poolDelete(curve);
                return;
            }
        }
        if (weighted)
        {
            data = response->getDisplayCurve(band);
            curve->kind = CGraphCurve::kWeighted;
            curve->brushSize = brushSizeWeighted;
        }
        else
        {
            // A band that follows the dynamics is drawn as they make it.
            if (response->hasDynamicsModel())
                data = response->getDisplayCurve(band);
            if (!data)
                data = response->getCurve(band);
            if (isGluedMode)
                base = response->getSummary(false);
            curve->kind = isMain ? CGraphCurve::kBand : CGraphCurve::kAltBand;
            curve->isCurrent = isMain && band == currentGraph;
            curve->isAlt = !isMain;
            curve->brushSize = brushSizeCurrent;
        }
        if (isMain)
        {
            const bool current = weighted ? band == currentGraph : inCurrent(band);
            const bool previous = inPrevious(band);
            // The level of a band that is not selected. With all graphs shown, a newly selected
            // band goes from 0.5 to 1 and the one it replaces from 1 to 0.5; otherwise they go
            // from 0 to 1 and from 1 to 0. A band in both lists stays at 1.
            const double rest = !weighted && isShowAllGraphs ? 0.5 : 0.0;
            curve->fromLevel = previous ? 1.0 : rest;
            curve->toLevel = current ? 1.0 : rest;
            curve->isHighlighted = id >= 0 && (current || previous);
        }
    }

    const CAreaRect& content = area->totalArea();
    const CAreaRect& visible = area->clipArea();
    const double ch = content.height;
    // areaY is the visible top when the grid was set; the content may have
    // scrolled since.
    const double top = areaY - (visible.y - content.y);
    const double k = 1.0 / range;
    const auto rowOf = [&](double v)
    {
        // Rows grow downwards, so the maximum lies at the top. With a range of -12 to 12, a height
        // of 240 and top 0, the value 6 lands at 240 * (1 - 18 / 24) = 60.
        return top + ch * (1.0 - (v - minValue) * k);
    };
    if (data && data->count() > 1)
    {
        int32_t n = data->count();
        // Both arrays are read with the same index, so the shorter one sets the number of columns.
        if (base)
            n = std::min(n, base->count());
        bool flat = true;
        curve->points.setCountUninitialised(2 * n);
        if (base)
            curve->basePoints.setCountUninitialised(2 * n);
        for (int32_t i = 0; i < n; ++i)
        {
            const double v = (*data)[i];
            // Tests the band's own values before the base is applied, so a band without effect
            // counts as flat in glued mode too.
            flat = flat && v == 0.0;
            curve->points[2 * i] = areaX + i;
            // In glued mode the point is the sum without this band: a sum of 6 and a band of 4
            // give 2. The area up to the base curve then shows the band's share.
            curve->points[2 * i + 1] = rowOf(base ? (*base)[i] - v : v);
            if (base)
            {
                curve->basePoints[2 * i] = areaX + i;
                curve->basePoints[2 * i + 1] = rowOf((*base)[i]);
            }
        }
        curve->isFlat = !curve->isSummary && flat;
        curve->isPixelColumns = 1;
    }
    else if (isEmptyFilterResponseShown)
    {
        // A placeholder of two points across the content at half height. They are not one column
        // apart, hence isPixelColumns is 0.
        const double y = top + ch * 0.5;
        curve->points.setCountUninitialised(4);
        curve->points[0] = areaX;
        curve->points[1] = y;
        curve->points[2] = areaX + content.width;
        curve->points[3] = y;
        curve->isPixelColumns = 0;
    }
    else
        curve->isFlat = 1;
    curves.adopt(curve);
}

// \name Drawing

double CGraph::windowScale() const noexcept
{
    const CViewArea* area = viewArea();
    return area ? area->pixelScale() : 1.0;
}

CColor* CGraph::modifierColor()
{
    // Only a colour that was found is kept. While the palette or the name is missing the result
    // stays null, and the next call looks again.
    if (colorizedBandsColorModifier)
        return colorizedBandsColorModifier;
    const CString& name = getAttrString("colorized-bands-color-modifier");
    CViewColors* c = colors();
    CViewPalette* palette = c ? c->palette : nullptr;
    if (!palette && c && c->rootColors)
        palette = c->rootColors->palette;
    if (palette && !name.isEmpty())
        colorizedBandsColorModifier = palette->getColor(name, 0.0);
    return colorizedBandsColorModifier;
}

bool CGraph::prepareDraw()
{
    // The grid comes first because a successful update marks the curves dirty, and the next block
    // then rebuilds them in the same pass.
    if (frequencyRangeDirty)
    {
        frequencyRangeDirty = false;
        updateFrequencyRange();
    }
    if (curvesDirty)
    {
        // Cleared before the rebuild, so that a change reported while it runs is not lost.
        curvesDirty = false;
        reportAndDeleteErrors(rebuildCurves());
    }
    const CViewArea* area = viewArea();
    // The position of value 0 as a fraction of the content height. The division needs a positive
    // height; without a ruler the former value remains.
    if (CRuler* ruler = zeroLevelRuler.get())
        if (area && area->totalArea().height > 0.0)
            zeroLevel = ruler->scale().valueToPosition(false, false, 0.0) / area->totalArea().height;
    // Emptied before the early return below, so that draw has no old pointers to follow when there
    // is nothing to show.
    fills.clear();
    bool any = false;
    for (int32_t i = 0; i < curves.count(); ++i)
        any = any || curves[i].pointCount() >= 2;
    if (!any)
        return false;

    // These three lists run parallel to curves: every curve adds one entry to each, even if it is
    // skipped later, because the loops below share the index.
    brushes.clear();
    curveColors.clear();
    bandOpacities.clear();
    CControlSurfaceExtern* editor = controlSurface.get();
    const bool tinted = editor && editor->isColorizedBandsEnabled();
    const double scale = windowScale();
    CViewColors* viewColors = colors();
    for (int32_t i = 0; i < curves.count(); ++i)
    {
        const CGraphCurve& curve = curves[i];
        if (tinted && curve.id >= 0)
        {
            // The resize happens at the first tinted curve, before any pointer into toneColors is
            // stored, and the count then matches for the rest of the loop.
            if (toneColors.count() != curves.count())
                toneColors.setCount(curves.count());
            double rgb[3];
            hueToRgb(editor->getBandValue(curve.id), rgb);
            toneColors[i].update(rgb, modifierColor(), true);
            curveColors.add(&toneColors[i].color);
            bandOpacities.add(curve.isHighlighted ? colorizedBandsOpacity : 0.0);
        }
        else
        {
            curveColors.add(viewColors ? viewColors->getSlotColor(curve.kind) : nullptr);
            bandOpacities.add(0.0);
        }
        brushes.add(&CBrushCache::getBrush(scale * curve.brushSize));
    }

    const auto skipped = [&](const CGraphCurve& curve)
    {
        // Flat bands are hidden only while all graphs are shown; a flat band that was selected on
        // its own is still drawn.
        return (isShowAllGraphs && curve.isFlat) || curve.pointCount() < 2 ||
               curve.level(fadeProgress) == 0.0;
    };
    // All areas are added before the lines, so no area covers a line.
    for (int32_t i = 0; i < curves.count(); ++i)
    {
        const CGraphCurve& curve = curves[i];
        if (skipped(curve) || bandOpacities[i] == 0.0)
            continue;
        CCurveDraw& fill = fills.add();
        fill.points = curve.points.begin();
        fill.count = curve.pointCount();
        fill.colour = curveColors[i];
        fill.opacity = bandOpacities[i] * curve.level(fadeProgress);
        // The second edge is used only if it has as many points as the curve, since both are read
        // with one count.
        if (isGluedMode && curve.basePoints.count() == curve.points.count())
        {
            fill.secondPoints = curve.basePoints.begin();
            fill.twoCurves = true;
        }
        prepareFill(fill, true, curve.isPixelColumns, true, true, 1.0, colorizedBandsOpacityDamping,
                    zeroLevel);
    }
    for (int32_t i = 0; i < curves.count(); ++i)
    {
        const CGraphCurve& curve = curves[i];
        if (skipped(curve))
            continue;
        CCurveDraw& line = fills.add();
        line.points = curve.points.begin();
        line.count = curve.pointCount();
        line.colour = curveColors[i];
        line.opacity = curve.level(fadeProgress);
        line.brush = brushes[i];
        prepareFill(line, false, curve.isPixelColumns, false, false, 0.0, 0.0, 0.0);
    }
    return true;
}

void CGraph::draw(CSector& sector)
{
    for (int32_t i = 0; i < fills.count(); ++i)
        runFill(sector, fills[i]);
}

// \name Curve queries

void CGraph::findNearestCurvePoint(const double p[2], double out[2], bool onlyCurrent,
                                   double maxDistance) const
{
    // The result stays (0, 0) if no curve lies within the distance, so the caller cannot tell that
    // from a hit at the origin.
    out[0] = out[1] = 0.0;
    const CViewArea* area = viewArea();
    if (!area || area->clipArea().isEmpty() || curves.count() == 0)
        return;
    const double ox = area->totalArea().x, oy = area->totalArea().y;
    // The limit is scaled to pixels and then shrinks to the best distance so far. The comparison
    // is strict, so the first of two equally near points wins.
    double best = maxDistance * windowScale();
    for (int32_t c = 0; c < curves.count(); ++c)
    {
        const CGraphCurve* curve = &curves[c];
        if (curve->isAlt || curve->isFlat || curve->pointCount() < 2)
            continue;
        if (onlyCurrent ? !curve->isCurrent : !curve->isSummary)
            continue;
        const double* q = curve->points.begin();
        for (int32_t i = 0; i + 1 < curve->pointCount(); ++i)
        {
            // Moves the points to the content's origin, which is also the frame in which p is
            // given and out is returned.
            const double ax = q[2 * i] - ox, ay = q[2 * i + 1] - oy;
            const double bx = q[2 * i + 2] - ox, by = q[2 * i + 3] - oy;
            const double dx = bx - ax, dy = by - ay;
            // The projection onto the segment, left undivided: up to 0 means the start and from
            // length2 on the end. From (0, 0) to (4, 0) with p = (1, 3), t is 4 and length2 is 16,
            // so the nearest point is (1, 0). A segment of length zero has t = 0 and never reaches
            // the division.
            const double t = (p[0] - ax) * dx + (p[1] - ay) * dy;
            const double length2 = dx * dx + dy * dy;
            double cx = ax, cy = ay;
            if (t > 0.0 && length2 <= t)
                cx = bx, cy = by;
            else if (t > 0.0)
                cx = ax + t / length2 * dx, cy = ay + t / length2 * dy;
            const double d = std::hypot(p[0] - cx, p[1] - cy);
            if (d < best)
            {
                best = d;
                out[0] = cx;
                out[1] = cy;
            }
        }
    }
}

double CGraph::getCurveYAt(int32_t id, bool* found, double x, double fallback) const
{
    if (found)
        *found = false;
    const CViewArea* area = viewArea();
    if (!area || area->clipArea().isEmpty() || area->totalArea().isEmpty() || curves.count() == 0 ||
        !std::isfinite(x))
        return fallback;
    const CGraphCurve* curve = nullptr;
    // The id -1 asks for a sum, and the first one in the list is taken. Other ids belong to the
    // main response's bands.
    for (int32_t i = 0; i < curves.count() && !curve; ++i)
        if (id == -1 ? curves[i].isSummary != 0 : curves[i].id == id)
            curve = &curves[i];
    if (!curve || curve->pointCount() == 0)
        return fallback;
    const CAreaRect& content = area->totalArea();
    const CAreaRect& visible = area->clipArea();
    const int32_t n = curve->pointCount();
    const double f = (x * content.width + content.x - visible.x) * content.width / (visible.width * n);
    // A value just above 1 from rounding is accepted. Values below 0 are not rejected but read the
    // first point.
    if (f > 1.0 && !nearlyEqual(f, 1.0))
        return fallback;
    // Spreads the fraction over the gaps between points: 0.5 with 500 points gives u = 249.5, so i
    // = 249 and s = 0.5.
    const double u = (n - 1) * std::max(f, 0.0);
    const int32_t i = std::min(int32_t(std::floor(u)), n - 1);
    const double s = u - i;
    const auto yOf = [&](int32_t k)
    {
        // The spline needs one neighbour before and two after. At the ends the outermost point is
        // repeated, so the index stays inside the array.
        return curve->points[2 * std::clamp(k, 0, n - 1) + 1];
    };
    const double y = catmullRom(yOf(i - 1), yOf(i), yOf(i + 1), yOf(i + 2), s);
    if (found)
        *found = true;
    // Turns the row into a height fraction that grows upwards: the content's top edge gives 1 and
    // its bottom edge 0.
    return (content.y - y) / content.height + 1.0;
}

} // namespace zun
