// The level meter's frame: levels, peaks and thresholds turned into clipped
// blits of the pre-rendered strips and lamps, and the density histograms that
// replace the levels in density mode.
#include "UI/Controls/Analysis/CLevelMeter.h"
#include "UI/Controls/Analysis/AnalysisNumbers_p.h"
#include "Core/Tools/Numbers.h"

#include "Core/Text/CError.h"
#include "Other/Graphics/CImageLayer.h"
#include "Other/Graphics/CLinearBitmap.h"
#include "UI/Controls/Analysis/CLevelMeterListener.h"
#include "UI/Controls/Analysis/CRuler.h"
#include "UI/Controls/Analysis/CRulerScale.h"
#include "UI/Layout/CSectorMap.h"
#include "UI/Layout/CViewArea.h"
#include "UI/Params/CMinMax.h"
#include "UI/Views/CViewColors.h"
#include "UI/Views/CViewPalette.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace zun
{

namespace
{

// Turns a power of two into a power of ten: exp2(-kLog2Of10 * t) equals 10^-t, which
// accumulateDensity uses for its decay.
constexpr double kLog2Of10 = 3.321928094887362;
constexpr double kResetDb = -300.0;

// Through 1/128 steps first, so that a position a hair below a half does not
// round the other way than the ruler's marks.
int32_t round128(double v) noexcept
{
    // The clamp keeps huge positions within what an int32_t can hold. For 2.499 the product is
    // 319.872, which rounds to 320, so roundPixels is given exactly 2.5.
    return roundPixels(std::round(std::clamp(v, -1e9, 1e9) * 128.0) / 128.0);
}

} // namespace

// \name Helpers

CRulerScale* CLevelMeter::rulerScale()
{
    CRuler* ruler = m_scaleRuler.get();
    return ruler ? &ruler->scale() : nullptr;
}

int32_t CLevelMeter::barCross(int32_t bar) const noexcept
{
    // Only the coordinate across the bar is kept, which is x for a vertical meter and y for a
    // horizontal one; lamp 0 serves as the sample.
    int32_t x = 0;
    int32_t y = 0;
    getLampPosition(bar, 0, true, x, y);
    return isVertical ? x : y;
}

double CLevelMeter::clampAlong(double position) const noexcept
{
    // Marks may run past either end by one lamp at most: with a lamp of 4 and a length of 100 the
    // result lies in -4..104. NaN is caught first because std::clamp would pass it on.
    const double lamp = isVertical ? lampHeight : lampWidth;
    const double length = meterLength();
    if (std::isnan(position))
        return 0.0;
    return std::clamp(position, -lamp, length + lamp);
}

// \name Preparation

bool CLevelMeter::prepareDraw()
{
    if (CView* root = getRootView())
        if (CViewColors* rc = root->colors(); rc && rc->resolveTime > colorStamp)
        {
            // The stamp is taken before the colours are rebuilt, so one resolve of the root's
            // colours leads to one rebuild here, even if that rebuild reports an error.
            colorStamp = rc->resolveTime;
            reportAndDeleteErrors(updateLampColors());
        }
    if (layoutChanged)
    {
        // Cleared before the call, so a layout request raised while updateLayout runs survives
        // until the next preparation.
        layoutChanged = false;
        reportAndDeleteErrors(updateLayout());
    }
    // Emptied before the canDraw test, so that a meter which cannot draw leaves no items of an
    // earlier frame for draw().
    drawItems.clear();
    if (!canDraw())
        return false;
    buildDrawList();
    for (int32_t i = 0; i < drawItems.count(); ++i)
    {
        CLevelMeterDrawItem& item = drawItems[i];
        if (item.hasClip)
        {
            // Clip slots run parallel to the items: item i uses clipIndices[i], and items without
            // a clip take up a slot too. Slots are added on demand and reused by later frames, so
            // the list only grows here.
            while (clipIndices.count() <= i)
                clipIndices.add(addClip());
            // Item rectangles are in window pixels, while setClipRect gets them divided by the
            // window scale: at scale 2 a left edge of 30 is passed as 15.
            const double a = windowScale();
            setClipRect(clipIndices[i], item.clipRect[0] / a, item.clipRect[1] / a, item.clipRect[2] / a,
                        item.clipRect[3] / a);
        }
        // Threshold marks have no layer and therefore no blit; draw() fills their clip with the
        // item's colour instead.
        if (item.layer)
            prepareImageBlit(item.blit, *item.layer, item.color, false, false, item.opacity);
    }
    return true;
}

bool CLevelMeter::canDraw()
{
    // The later steps rely on these tests: lamp sizes are divisors in levelsToLamps, and the range
    // size is one in addPeakMark.
    return m_minMax.get() && rulerScale() && hasRange && wideBars.count() > 0 && lampWidth > 0 &&
           lampHeight > 0;
}

void CLevelMeter::settleFrame()
{
    // A view that is already dirty will be prepared anyway, so the comparison is skipped and the
    // flag stays set for a later call.
    if (!m_levelsChanged || isDirty())
        return;
    m_levelsChanged = false;
    // What preparation redoes first (a layout, new colours) changes the items
    // in ways a comparison cannot see.
    CView* root = getRootView();
    CViewColors* rc = root ? root->colors() : nullptr;
    if (layoutChanged || (rc && rc->resolveTime > colorStamp))
    {
        invalidate();
        return;
    }
    // The prepared items stay as they were: a pass that draws the meter for
    // another view's sake prepares it anew anyway.
    const int32_t n = drawItems.count();
    // Saves the prepared items, blits included, because buildDrawList writes into drawItems. The
    // copies here and below are raw bytes, so CLevelMeterDrawItem must stay trivially copyable.
    m_shownItems.setCountUninitialised(n);
    if (n > 0)
        std::memcpy(static_cast<void*>(m_shownItems.data()), drawItems.data(),
                    size_t(n) * sizeof(CLevelMeterDrawItem));
    drawItems.clear();
    if (canDraw())
        buildDrawList();
    // Compares what buildDrawList decides, exactly and item by item. The blit is left out because
    // the rebuilt items have not been through prepareDraw and carry none.
    bool same = drawItems.count() == n;
    for (int32_t i = 0; i < n && same; ++i)
    {
        const CLevelMeterDrawItem& a = m_shownItems[i];
        const CLevelMeterDrawItem& b = drawItems[i];
        same = a.opacity == b.opacity && a.x == b.x && a.y == b.y && a.layer == b.layer &&
               a.color == b.color && a.hasClip == b.hasClip &&
               std::equal(a.clipRect, a.clipRect + 4, b.clipRect);
    }
    // Puts the prepared items back whether or not they differ; until the repaint happens, draw()
    // must find items that still have their blits and match the clips that were set.
    drawItems.setCountUninitialised(n);
    if (n > 0)
        std::memcpy(static_cast<void*>(drawItems.data()), m_shownItems.data(),
                    size_t(n) * sizeof(CLevelMeterDrawItem));
    if (!same)
        invalidate();
}

void CLevelMeter::buildDrawList()
{
    // Items are painted in list order, so each bar adds its strip first, then the peak, then the
    // threshold on top. Only the first listener is read.
    drawItems.clear();
    if (listeners.count() == 0)
        return;
    const CLevelMeterListener* first = listeners[0];
    const int32_t n = multibandDisplay ? first->bandCount() : first->channelCount();
    if (n == 0)
        return;
    if (isMinimal)
    {
        // A minimal meter has one bar, number 0, fed from the summary instead of from a channel.
        // With no live channel the bar is drawn dark and without a peak.
        const int32_t shown = int32_t(std::count_if(
            first->channelHasData.begin(), first->channelHasData.end(), [](uint8_t f) { return f != 0; }));
        if (!first->channelHasData.empty())
        {
            // The source of -1 makes setBarLevel fall back to the bar number, so in density mode
            // this bar shows histogram 0.
            setBarLevel(0, shown > 0, -1, sumValue);
            if (shown > 0 && isPeakShown)
                addPeakMark(0, sumPeak);
        }
        else
            setBarLevel(0, false, -1, sumValue);
        if (hasThresholdBridge)
            addThresholdMark(0);
        return;
    }
    auto groupOf = [first](int32_t i)
    {
        // Channels beyond the group list share the group -1, so without any group list a silent
        // channel can borrow from any earlier one.
        return i < first->channelGroups.count() ? first->channelGroups[i] : -1;
    };
    for (int32_t i = 0; i < n; ++i)
    {
        int32_t src = -1;
        if (!multibandDisplay)
        {
            // A channel without data shows the lowest earlier channel of its group that has some.
            // If channels 0 and 1 are both in group 0 and only channel 0 is live, bar 1 repeats
            // channel 0.
            double unused = 0.0;
            if (first->getChannelValue(i, false, &unused))
                src = i;
            else
                for (int32_t j = 0; j < i && src < 0; ++j)
                    if (first->getChannelValue(j, false, &unused) && groupOf(j) == groupOf(i))
                        src = j;
        }
        else
        {
            auto hasData = [first](int32_t j)
            {
                return size_t(j) < first->bandHasData.size() && first->bandHasData[size_t(j)] != 0;
            };
            // Bands have no groups: a silent band takes the lowest earlier band with data.
            if (hasData(i))
                src = i;
            else
                for (int32_t j = 0; j < i && src < 0; ++j)
                    if (hasData(j))
                        src = j;
        }
        // A bar without any source gets neither strip nor peak mark, but its threshold mark below
        // is still added.
        if (src >= 0)
        {
            double level = kResetDb;
            bool flag = false;
            double peak = kResetDb;
            if (!multibandDisplay)
            {
                flag = first->getChannelValue(src, false, &level);
                first->getChannelValue(src, true, &peak);
            }
            else if (src < first->bandCount())
            {
                // The listener keeps band values as they came in, so they are converted here; its
                // channel values were already converted when they were stored.
                const double v = first->bandValue[size_t(src)];
                level = rawData ? v : toDb(v);
                flag = first->bandHasData[size_t(src)] != 0;
                peak = toDb(size_t(src) < first->bandPeak.size() ? first->bandPeak[size_t(src)] : 1.0);
            }
            setBarLevel(i, flag, src, level);
            if (isPeakShown)
                addPeakMark(i, peak);
        }
        if (hasThresholdBridge)
            addThresholdMark(i);
    }
}

void CLevelMeter::setBarLevel(int32_t bar, bool hasData, int32_t source, double level)
{
    if (!hasData)
    {
        // The run covers the whole strip with value 0, which addLampRun still draws faintly, so
        // the bar stays visible without data.
        addLampRun(bar, -1, lampCount, 0.0);
        return;
    }
    if (isDensityMode)
    {
        // The histogram belongs to the source, not to the bar, so a bar that borrows a channel
        // shows that channel's density. Missing histograms are added empty and draw as dark.
        const int32_t src = source < 0 ? bar : source;
        while (densityHistograms.count() <= src)
            densityHistograms.add();
        addHistogramRuns(bar, &densityHistograms[src]);
        return;
    }
    addLevelRuns(bar, level);
}

void CLevelMeter::addHistogramRuns(int32_t bar, const CArray<double>* histogram)
{
    // Neighbouring lamps of nearly equal brightness are joined into one run to save items. With 4
    // lamps and {0, 0.5, 0.5, 0} the runs are -1..0 at 0, 1..2 at 0.5 and 3..4 at 0.
    const int32_t length = histogram ? histogram->count() : 0;
    double cur = 0.0;
    int32_t start = -1;
    for (int32_t j = 0; j <= lampCount; ++j)
    {
        const double h = j < length ? (*histogram)[j] : 0.0;
        // Accumulated density may exceed 1 and is capped for display; NaN fails the test and
        // counts as 0.
        const double v = h > 0.0 ? std::min(h, 1.0) : 0.0;
        // The tolerance is relative and measured against the value the run began with, so a slow
        // slope cannot drift along in one run. 0.5 and 0.5005 differ by 0.0005, below the limit of
        // about 0.001, and are joined.
        if (std::fabs(v - cur) > (std::fabs(cur) + std::fabs(v)) * 0.001)
        {
            addLampRun(bar, start, j - 1, cur);
            cur = v;
            start = j;
        }
    }
    addLampRun(bar, start, lampCount, cur);
}

void CLevelMeter::addLevelRuns(int32_t bar, double level)
{
    if (std::isnan(level))
        level = rangeMin;
    // By default the bar starts at its own level and has no length. A level above the bottom of
    // the range is drawn from the range end, which is the upper one when inverted; with a zero
    // base it is drawn from 0.
    double base = level;
    if (zerobase)
        base = 0.0;
    else if (hasRange && valueToUnit(false, level) > 0.0)
        base = inverted ? rangeMin + rangeSize : rangeMin;
    int32_t a = 0;
    int32_t b = 0;
    double fa = 0.0;
    double fb = 0.0;
    levelsToLamps(level, base, a, fa, b, fb);
    // Five runs cover the strip: dark, a partial lamp, full lamps, a partial lamp, dark. For a =
    // 2, fa = 0.75, b = 6, fb = 0.5 these are 0..1, 2, 3..5, 6 and the rest. Runs that come out
    // empty are dropped by addLampRun.
    addLampRun(bar, 0, a - 1, 0.0);
    addLampRun(bar, a, a, fa);
    addLampRun(bar, a + 1, b - 1, 1.0);
    addLampRun(bar, b, b, fb);
    addLampRun(bar, b + 1, lampCount - 1, 0.0);
}

void CLevelMeter::levelsToLamps(double l1, double l2, int32_t& a, double& fa, int32_t& b, double& fb)
{
    // Without a scale or a lamp size both ends stay at -1 with zero fractions, a lamp just outside
    // the strip.
    a = -1;
    b = -1;
    fa = fb = 0.0;
    const CRulerScale* scale = rulerScale();
    if (!scale)
        return;
    // With a zero base the direction is handled by the sign in coordinate below, so the scale must
    // not be inverted as well.
    const bool inv = !isForward && !zerobase;
    // Far outside the range the lamps are clamped anyway; keeping the value
    // near it keeps the scale's curve finite.
    auto position = [&](double level, bool invert)
    {
        if (std::isnan(level))
            level = rangeMin;
        if (hasRange)
        {
            // The range is widened by its own size on both sides: a minimum of -60 with a size of
            // 60 lets levels from -120 to 60 through.
            const double lo = std::min(rangeMin, rangeMin + rangeSize) - std::fabs(rangeSize);
            const double hi = std::max(rangeMin, rangeMin + rangeSize) + std::fabs(rangeSize);
            level = std::clamp(level, lo, hi);
        }
        return scale->valueToPosition(invert, false, level);
    };
    const double lampL = isVertical ? lampHeight : lampWidth;
    if (!(lampL > 0.0))
        return;
    auto coordinate = [&](double level)
    {
        double c = 0.0;
        if (zerobase)
        {
            // The zero lamp sits at the fraction zeroPos of the strip. With 41 lamps and zeroPos
            // 0.5 it is lamp 20; a level 12 pixels past zero on 4-pixel lamps gives 23 forward and
            // 17 backward.
            const double z = position(0.0, false);
            const double zl = (lampCount - 1) * zeroPos;
            const double p = position(level, false);
            c = isForward ? zl + (p - z) / lampL : zl + (z - p) / lampL;
        }
        else
        {
            // A position becomes a lamp number by dividing by the lamp size. Unless the meter is
            // flat, half a lamp is taken off, so that a lamp is matched by its centre rather than
            // its edge.
            c = position(level, inv) / lampL;
            if (!isFlat)
                c -= 0.5;
        }
        // One lamp beyond either end is allowed, so that a level can leave the strip completely;
        // NaN goes to the low end.
        return std::isnan(c) ? -1.0 : std::clamp(c, -1.0, double(lampCount));
    };
    const double c1 = coordinate(l1);
    const double c2 = coordinate(l2);
    double lo = c1;
    double hi = c2;
    // The ends are ordered only when they differ by more than rounding noise.
    if (c1 > c2 && c1 - c2 > kEpsilon * (std::fabs(c1) + std::fabs(c2)))
        std::swap(lo, hi);
    // Each end falls between two lamps and its fraction becomes brightness. From 2.25 to 5.5: a =
    // 2 with 0.75, b = 6 with 0.5. For equal ends the two fractions add up to one lamp.
    const double flo = std::floor(lo);
    const double fhi = std::floor(hi);
    a = int32_t(flo);
    fa = 1.0 - (lo - flo);
    b = int32_t(fhi) + 1;
    fb = hi - fhi;
}

void CLevelMeter::addLampRun(int32_t bar, int32_t first, int32_t last, double value)
{
    const CViewArea* areaView = viewArea();
    if (last < first || !areaView || bar < 0 || bar >= wideBars.count())
        return;
    // Runs may reach one lamp past either end, the same limits levelsToLamps uses.
    first = std::max(first, -1);
    last = std::min(last, lampCount);
    const CAreaRect& area = areaView->totalArea();
    int32_t x0 = 0;
    int32_t y0 = 0;
    // The clip starts at its left or top corner. On a backward meter the higher lamp numbers lie
    // nearer to that corner, so the last lamp supplies it.
    getLampPosition(bar, isForward ? first : last, true, x0, y0);
    const int32_t lamps = last - first + 1;
    // The clip is relative to the view and spans the lamps along the bar and the full view across
    // it: lamps 3..7 with a width of 4 give a length of 20.
    double clip[4] = {x0 - area.x, y0 - area.y, isVertical ? area.width : double(lamps) * lampWidth,
                      isVertical ? double(lamps) * lampHeight : area.height};
    if (zerobase)
        clip[isVertical ? 1 : 0] += zeroOffset;
    if (isDensityMode && partialLamp > 0 && clip[2] >= 1e-5 && clip[3] >= 1e-5)
    {
        // The cut last lamp stays dark: it would show a histogram value at a
        // size that does not match the ruler.
        const double p = partialLamp;
        // The usable view is shortened by the partial lamp at the end where the strip runs out:
        // right or bottom when forward, left or top when backward.
        double view[4] = {0.0, 0.0, area.width, area.height};
        if (isVertical)
        {
            view[3] -= p;
            if (!isForward)
                view[1] = p;
        }
        else
        {
            view[2] -= p;
            if (!isForward)
                view[0] = p;
        }
        const double left = std::max(clip[0], view[0]);
        const double top = std::max(clip[1], view[1]);
        const double right = std::min(clip[0] + clip[2], view[0] + view[2]);
        const double bottom = std::min(clip[1] + clip[3], view[1] + view[3]);
        // A run without any visible part keeps its item, with an empty clip.
        if (right <= left || bottom <= top)
            clip[2] = clip[3] = 0.0;
        else
            clip[0] = left, clip[1] = top, clip[2] = right - left, clip[3] = bottom - top;
    }
    // Unlit lamps keep a tenth of the strip's opacity: 0 gives 0.1, 0.5 gives 0.55 and 1 gives 1.
    const double lit = std::isnan(value) ? 0.1 : std::clamp(value * 0.9 + 0.1, 0.0, 1.0);
    CLevelMeterDrawItem& item = drawItems.add();
    item = CLevelMeterDrawItem{};
    // The view's own opacity is applied by the blit preparation and the sector pass.
    item.opacity = lit * (sharedIsDisabled() ? 0.25 : 1.0);
    for (int k = 0; k < 4; ++k)
        item.clipRect[k] = clip[k];
    const int32_t cross = barCross(bar);
    // The whole strip image is placed at its origin, whatever the run, and the clip reveals the
    // run's lamps. The zero offset therefore has to move the image just as it moved the clip.
    const int32_t along = roundPixels(isVertical ? area.y : area.x) + (zerobase ? zeroOffset : 0);
    item.x = isVertical ? cross : along;
    item.y = isVertical ? along : cross;
    item.layer = stripLayers[wideBars[bar] ? 1 : 0];
    CViewColors* c = colors();
    item.color = c && c->palette ? c->palette->getFallbackColor() : nullptr;
    item.hasClip = 1;
}

void CLevelMeter::addPeakMark(int32_t bar, double peak)
{
    const CRulerScale* scale = rulerScale();
    const CViewArea* areaView = viewArea();
    if (!scale || !areaView || bar < 0 || bar >= wideBars.count())
        return;
    if (std::isnan(peak))
        peak = rangeMin;
    const CAreaRect& area = areaView->totalArea();
    const int32_t cross = barCross(bar);
    const int32_t q = round128(clampAlong(scale->valueToPosition(false, true, peak)));
    int32_t along = 0;
    if (isVertical)
    {
        // The lamp is centred on the peak by taking off half its size, rounded down: 2 for a
        // height of 5. The next step stops it at the end: with an area from 10, a height of 100
        // and a lamp of 4, a forward mark goes no further than 106.
        along = roundPixels(area.y) + q - int32_t(std::floor(0.5 * lampHeight));
        along = isForward ? std::min(along, round128(area.y - lampHeight + area.height))
                          : std::max(along, round128(area.y));
    }
    else
    {
        along = roundPixels(area.x) + q - int32_t(std::floor(0.5 * lampWidth));
        along = isForward ? std::min(along, round128(area.x - lampWidth + area.width))
                          : std::max(along, round128(area.x));
    }
    double frac = kNoRange;
    if (hasRange)
    {
        // The peak's place in the range as 0 to 1: -6 in a range of 60 from -60 gives 0.9, or 0.1
        // when inverted.
        frac = (peak - rangeMin) / rangeSize;
        if (inverted)
            frac = 1.0 - frac;
    }
    CViewColors* c = colors();
    // The tolerant comparison turns a peak exactly on the limit red even if the division left it
    // slightly below.
    const int32_t slot = (frac > redPos || nearlyEqual(frac, redPos)) ? kPeakRed : kPeak;
    CLevelMeterDrawItem& item = drawItems.add();
    item = CLevelMeterDrawItem{};
    item.layer = lampLayers[wideBars[bar] ? 1 : 0];
    item.color = c ? c->getSlotColor(slot) : nullptr;
    item.x = isVertical ? cross : along;
    item.y = isVertical ? along : cross;
    item.opacity = 1.0;
}

void CLevelMeter::addThresholdMark(int32_t bar)
{
    const CRulerScale* scale = rulerScale();
    const CViewArea* areaView = viewArea();
    if (!scale || !areaView || bar < 0 || bar >= wideBars.count())
        return;
    // Thresholds are keyed by line over the shown channels, which is used as the bar number here;
    // a bar without a line gets no mark.
    const auto* found = thresholds.find(bar);
    if (!found)
        return;
    double value = found->value;
    if (std::isnan(value))
        value = rangeMin;
    const CAreaRect& area = areaView->totalArea();
    const double q = clampAlong(scale->valueToPosition(false, true, value));
    int32_t x = 0;
    int32_t y = 0;
    getLampPosition(bar, 0, true, x, y);
    // The line grows with the window scale: 2 pixels at scale 1 and 3 at scale 2. Half of it,
    // rounded down, is taken off the position, so at scale 1 it spans one pixel to each side.
    const double t = std::round(windowScale()) + 1.0;
    const CImageLayer* lamp = lampLayers[wideBars[bar] ? 1 : 0];
    double extent = 0.0;
    if (lamp)
    {
        // The line is as long as the bar's lamp is wide on screen. Without a lamp image the length
        // stays 0 and nothing shows.
        const CImageLayer::CScaledGeometry g = lamp->computeScaledGeometry(windowScale());
        extent = isVertical ? g.width : g.height;
    }
    CLevelMeterDrawItem& item = drawItems.add();
    item = CLevelMeterDrawItem{};
    const double half = std::floor(0.5 * t);
    if (isVertical)
    {
        item.clipRect[0] = x - area.x;
        item.clipRect[1] = q - half;
        item.clipRect[2] = extent;
        item.clipRect[3] = t;
    }
    else
    {
        item.clipRect[0] = q - half;
        item.clipRect[1] = y - area.y;
        item.clipRect[2] = t;
        item.clipRect[3] = extent;
    }
    CViewColors* c = colors();
    item.color = c ? c->getSlotColor(kThreshold) : nullptr;
    // With a clip and no layer, draw() fills the rectangle with the threshold colour.
    item.hasClip = 1;
    item.opacity = 1.0;
}

// \name Drawing

void CLevelMeter::draw(CSector& sector)
{
    if (!sector.currentTarget)
        return;
    for (int32_t i = 0; i < drawItems.count(); ++i)
    {
        const CLevelMeterDrawItem& item = drawItems[i];
        // Items without a clip of their own, the peak marks, use the view's clip 1. An item whose
        // slot was never set up is skipped through -1.
        const int32_t index = item.hasClip ? (i < clipIndices.count() ? clipIndices[i] : -1) : 1;
        if (index < 0 || index >= clipCount())
            continue;
        if (!item.layer)
        {
            if (item.color)
                fillClipArea(sector, index, *item.color, 255);
            continue;
        }
        if (!item.blit)
            continue;
        CRectI r;
        if (!getClipInSector(clip(index)->visibleArea, sector, r))
            continue;
        // Window coordinates become sector coordinates; the subtraction is done in 64 bits so that
        // it cannot overflow before it is narrowed.
        sector.currentTarget->drawLayer(*item.blit, int32_t(int64_t(item.x) - sector.windowX),
                                        int32_t(int64_t(item.y) - sector.windowY), r);
    }
}

// \name Density

// A negative channel or band: the sources were reset, and the density starts over.
void CLevelMeter::clearDensity()
{
    // Times and levels go along with the histograms, otherwise the next update would paint a sweep
    // from a level of before the reset.
    channelTimeStep.clear();
    channelLastTime.clear();
    channelLastLevel.clear();
    densityHistograms.clear();
    invalidate();
}

// Opens like onBandUpdate and stays apart: a channel's level comes from the
// listener's channel value, a band's from its band record, scaled here.
void CLevelMeter::onChannelUpdate(int32_t listenerIndex, int32_t channel, double time)
{
    // A listener reports channels and bands alike; the display mode decides which of the two
    // handlers takes effect.
    if (multibandDisplay)
        return;
    if (channel < 0)
        return clearDensity();
    if (!isDensityMode)
        return;
    double level = kResetDb;
    bool has = false;
    if (listenerIndex >= 0 && listenerIndex < listeners.count())
        has = listeners[listenerIndex]->getChannelValue(channel, false, &level);
    // The density is weighted with the step stored by the previous update, and only then is the
    // new step measured. A channel's first update therefore adds nothing.
    accumulateDensity(channel, has, level);
    updateChannelTime(channel, time);
}

// Opens like onChannelUpdate; see there why apart.
void CLevelMeter::onBandUpdate(int32_t listenerIndex, int32_t band, double time)
{
    if (!multibandDisplay)
        return;
    if (band < 0)
        return clearDensity();
    if (!isDensityMode)
        return;
    double level = kResetDb;
    bool has = false;
    if (listenerIndex >= 0 && listenerIndex < listeners.count())
    {
        const CLevelMeterListener* l = listeners[listenerIndex];
        if (band < l->bandCount())
        {
            // The band number is checked against the current count first, since a level outside
            // the listener's arrays must not be read.
            const double v = l->bandValue[size_t(band)];
            level = rawData ? v : toDb(v);
            has = l->bandHasData[size_t(band)] != 0;
        }
    }
    accumulateDensity(band, has, level);
    updateChannelTime(band, time);
}

void CLevelMeter::accumulateDensity(int32_t channel, bool hasData, double level)
{
    // Listeners index channels and bands below their limits; more would be a fault.
    if (!isDensityMode || channel < 0 || channel >= CLevelMeterListener::kMaxBands)
        return;
    while (densityHistograms.count() <= channel)
        densityHistograms.add();
    CArray<double>& h = densityHistograms[channel];
    const int32_t n = std::max(lampCount, 1);
    // A changed lamp count makes the old slots meaningless, so the histogram restarts at zero.
    if (h.count() != n)
    {
        h.setCountUninitialised(n);
        std::fill(h.begin(), h.end(), 0.0);
    }
    double dt = channel < channelTimeStep.count() ? channelTimeStep[channel] : 0.0;
    if (!(dt > 0.0) || !std::isfinite(dt))
        dt = 0.0;
    // Density falls to a tenth within peakTime: for a peakTime of 2, a step of 2 leaves 0.1 and a
    // step of 0.2 about 0.79. It is applied before the data test, so updates without data still
    // fade the bar.
    const double decay = std::exp2(-kLog2Of10 * dt / peakTime);
    for (double& v : h)
        v *= decay;
    if (!hasData)
        return;
    if (std::isnan(level))
        level = rangeMin;
    // The density covers the path from the previous level to this one, so fast moves leave no
    // gaps. A first level has no path. Entries added for lower channels are mere fillers, since
    // those channels' first step weighs 0.
    double prev = level;
    if (channel >= channelLastLevel.count())
        while (channelLastLevel.count() <= channel)
            channelLastLevel.add(level);
    else
        prev = channelLastLevel[channel];
    // Stored before the scale test below, so the next path starts here even if nothing could be
    // painted now.
    channelLastLevel[channel] = level;
    int32_t a = 0;
    int32_t b = 0;
    double fa = 0.0;
    double fb = 0.0;
    if (!rulerScale())
        return;
    levelsToLamps(level, prev, a, fa, b, fb);
    if (isFlat && std::abs(b - a) >= 2)
        ++a;
    if (a > b)
        return;
    // The weight follows the elapsed time, which makes the picture independent of the frame rate:
    // a step of 0.02 with a peakTime of 4 adds 0.09 to a full lamp, or 0.12 when flat.
    const double k = dt * (isFlat ? 12.0 : 9.0) / std::sqrt(peakTime);
    for (int32_t i = a; i <= b; ++i)
    {
        // The ends can lie outside the strip, from -1 up to lampCount + 1, and have no slot there.
        if (i < 0 || i >= n)
            continue;
        const double w = i == a ? fa : (i == b ? fb : 1.0);
        h[i] += w * k;
    }
    invalidate();
}

void CLevelMeter::updateChannelTime(int32_t channel, double time)
{
    if (channel < 0 || channel >= CLevelMeterListener::kMaxBands)
        return;
    // A negative or NaN time means that the caller has none, and the current time is used.
    const double t = (time < 0.0 || std::isnan(time)) ? getCurrentTime() : time;
    // A channel's first update starts its clock at the measured time, so that
    // its first step is 0 whatever the argument was.
    while (channelLastTime.count() <= channel)
        channelLastTime.add(t);
    while (channelTimeStep.count() <= channel)
        channelTimeStep.add(0.0);
    const double last = channelLastTime[channel];
    const double d = t - last;
    // A repeated stamp leaves both the step and the clock as they were.
    if (std::fabs(d) > (std::fabs(last) + std::fabs(t)) * kEpsilon)
    {
        // A frame stamped earlier than the last one adds and decays nothing.
        channelTimeStep[channel] = std::isfinite(d) ? std::max(d, 0.0) : 0.0;
        // The clock follows even an earlier stamp, so the next step is measured from there.
        channelLastTime[channel] = t;
    }
}

} // namespace zun
