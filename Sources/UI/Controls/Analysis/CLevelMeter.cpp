/*
 * Lays out a level meter as parallel bars of equal lamps, mixes a colour for each lamp and renders
 * the images of a single lamp and of a fully lit bar. updateLayout is the main path: updateLamps
 * settles the range, the bar width, the lamp count and the lamp image, updateRulers aligns the
 * rulers, and updateLampColors mixes the colours and repaints the strip. The order matters,
 * because the colours are counted in lamps and the strip is painted from both. Most changes just
 * set a flag such as layoutChanged. Listeners supply the bar count and have their values cleared
 * when the flat look or the density mode changes.
 */
#include "UI/Controls/Analysis/CLevelMeter.h"
#include "UI/Controls/Analysis/AnalysisNumbers_p.h"
#include "Core/Tools/Numbers.h"

#include "Core/Objects/CAttrFields.h"
#include "Core/Objects/CClassDesc.h"
#include "Core/Text/CError.h"
#include "Other/Graphics/CImageLayer.h"
#include "Other/Graphics/CLayerDraw.h"
#include "Other/Graphics/CLinearBitmap.h"
#include "UI/Controls/Analysis/CLevelMeterListener.h"
#include "UI/Controls/Analysis/CRuler.h"
#include "UI/Layout/CViewArea.h"
#include "UI/Params/CMinMax.h"
#include "UI/Params/CUIParam.h"
#include "UI/Params/CValueList.h"
#include "UI/Views/CViewColors.h"

#include <algorithm>
#include <cmath>

namespace zun
{

namespace
{

// Channels run from 0 to 255. The white default is what zoneColor returns for a slot without a
// colour or ramp.
struct Rgb
{
    double c[3] = {255.0, 255.0, 255.0};
};

Rgb zoneColor(CViewColors* colors, int32_t slot)
{
    Rgb out;
    const CColor* colour = colors ? colors->getSlotColor(slot) : nullptr;
    if (!colour || !colour->ramp())
        return out;
    // The full-intensity ramp entry, colour bytes in storage order.
    const uint32_t p = colour->ramp()[255];
    // The lowest byte is the first channel, so 0x00302010 gives 16, 32, 48.
    out.c[0] = double(p & 0xFF);
    out.c[1] = double((p >> 8) & 0xFF);
    out.c[2] = double((p >> 16) & 0xFF);
    return out;
}

} // namespace

CLevelMeter::~CLevelMeter()
{
    // The meter owns these layers through raw pointers: replaceLayers and the image methods create
    // them, and they are freed here.
    for (CImageLayer*& layer : lampLayers)
        delete layer, layer = nullptr;
    for (CImageLayer*& layer : stripLayers)
        delete layer, layer = nullptr;
    m_minMax.release();
    m_channelRuler.release();
    m_corrRuler.release();
    m_scaleRuler.release();
}

void CLevelMeter::initHandlerTable(CClassDesc& desc)
{
    CLevelMeterBase::initHandlerTable(desc);
    addFieldAttr<&CLevelMeter::setDensityMode>(desc, "is-density-mode");
    // A flat meter has lamps one pixel long, so the switch changes lampCount. Held values and
    // density data are therefore dropped before the layout is marked for renewal.
    constexpr auto flatChanged = [](CLevelMeter& m)
    {
        for (CLevelMeterListener* l : m.listeners)
            l->clearValues();
        m.resetDensity();
        if (m.state() > 2)
            m.layoutChanged = true;
    };
    addFieldAttrHook<&CLevelMeter::isFlat, flatChanged, CAttrHookWhen::kOnChange>(desc, "is-flat");
    desc.addEvent<CLevelMeter, &CLevelMeter::onMinMaxUpdate>("min-max-update");
    desc.addEventWithArgs<CLevelMeter, &CLevelMeter::onShowRulerChannels>("show-ruler-channels");
}

CError* CLevelMeter::init()
{
    if (CError* e = CLevelMeterBase::init())
        return passError(e, getFullName());
    m_channelRuler.init(this, CString(), CString(), nullptr, CString("ruler-channels"));
    m_corrRuler.init(this, CString(), CString(), nullptr, CString("ruler-corr-freqs"));
    m_scaleRuler.init(this, CString(), CString(), nullptr, CString("ruler-scale"));
    m_scaleRuler.isRequired = true;
    isDensityMode = false;
    isFlat = false;
    hasRange = false;
    zeroOffset = 0;
    colorStamp = 0.0;
    rangeMin = 0.0;
    rangeSize = -1.0;
    zeroPos = redPos = yellowPos = 0.0;
    lampCount = 1;
    peakTime = 1.0;
    partialLamp = 0;

    isHalfLampMargin = getAttrBool("is-half-lamp-margin");
    isMinimal = getAttrBool("is-minimal");
    isMirroredZones = getAttrBool("is-mirrored-zones");
    isPeakShown = getAttrBool("is-peak-shown");
    isUpdateRulerScale = getAttrBool("is-update-ruler-scale");
    isVertical = getAttrBool("is-vertical");
    rulerLabelSize = getAttrDouble("ruler-label-size");
    zoneRed = getAttrDouble("zone-red");
    zoneYellow = getAttrDouble("zone-yellow");
    // isForward means that lamp 0 sits at pixel 0 of the meter's axis. A horizontal meter does so
    // unless inverted; a vertical one starts at the far end of y unless inverted, hence the
    // opposite test.
    isForward = isVertical ? inverted : !inverted;
    isDensityMode = getAttrBool("is-density-mode");

    for (CLevelMeterListener* l : listeners)
        l->clearValues();
    resetDensity();
    replaceLayers();

    if (CViewColors* c = colors())
    {
        static const char* const kSlots[] = {"Peak", "PeakRed", "Threshold", "Zone1", "Zone2", "Zone3"};
        // The index in this table is the slot number that zoneColor looks up, so the order must
        // stay in step with the slot constants.
        for (int32_t i = 0; i < 6; ++i)
            c->setSlotName(i, CString(kSlots[i]));
    }
    return nullptr;
}

CError* CLevelMeter::initChilds()
{
    if (CError* e = CLevelMeterBase::initChilds())
        return passError(e, getFullName());
    const CString update("min-max-update");
    m_minMax.init(this, CString(), CString(), nullptr, CString("min-max"));
    m_minMax.isRequired = true;
    m_minMax.listen(update, update);
    // Reads the range once right after linking, so that valueToUnit has it before the first update
    // event arrives.
    updateMinMax();
    return nullptr;
}

void CLevelMeter::replaceLayers()
{
    for (CImageLayer*& layer : lampLayers)
    {
        delete layer;
        layer = new CImageLayer();
    }
    for (CImageLayer*& layer : stripLayers)
    {
        delete layer;
        layer = new CImageLayer();
    }
}

void CLevelMeter::resetDensity()
{
    onChannelUpdate(0, -1, 0.0);
}

void CLevelMeter::updateMinMax()
{
    CMinMax* range = m_minMax.get();
    if (!range)
        return;
    rangeMin = range->minValue();
    rangeSize = range->maxValue() - rangeMin;
    // The size is compared with a fraction of itself, so zero and NaN fail while a small or
    // negative size passes.
    if (std::fabs(rangeSize) > kEpsilon * std::fabs(rangeSize))
    {
        hasRange = true;
        // Where the value 0 falls along the range: for -60 to 12 it is 60 / 72 = 0.833, or 0.167
        // when inverted.
        zeroPos = -rangeMin / rangeSize;
        if (inverted)
            zeroPos = 1.0 - zeroPos;
    }
    else
    {
        // The size becomes -1 rather than 0, which keeps it a valid divisor; hasRange is what
        // tells callers that there is no range.
        rangeSize = -1.0;
        hasRange = false;
        zeroPos = kNoRange;
    }
    // The lamps of the histograms no longer mean the same levels.
    if (isDensityMode)
        densityHistograms.clear();
}

// With direction set, x is a position and the result a value; otherwise the reverse. For -60 to
// 12, the value -42 gives 18 / 72 = 0.25, or 0.75 when inverted, and 0.75 with direction set leads
// back to -42. Nothing is clamped, so values outside the range give positions outside 0 to 1.
double CLevelMeter::valueToUnit(bool direction, double x) const noexcept
{
    if (!hasRange)
        return kNoRange;
    if (direction)
        return rangeMin + rangeSize * (inverted ? 1.0 - x : x);
    const double f = (x - rangeMin) / rangeSize;
    return inverted ? 1.0 - f : f;
}

// Remembers the three parameters by pointer, which is how onUIParamChange recognises them later.
// Other names go to the base class.
void CLevelMeter::attachUIParam(CUIParam* param)
{
    const CString name = param->getName();
    if (name == "ui-param-zone-red")
        m_zoneRedParam = param;
    else if (name == "ui-param-zone-yellow")
        m_zoneYellowParam = param;
    else if (name == "ui-param-peaktime")
        m_peakTimeParam = param;
    else
        CLevelMeterBase::attachUIParam(param);
}

CError* CLevelMeter::onUIParamChange(CUIParam* param, int32_t first, int32_t count)
{
    if (CError* e = CLevelMeterBase::onUIParamChange(param, first, count))
        return passError(e, getFullName());
    // A null param must stop here: it would compare equal to a zone or peak time parameter that
    // was never attached and then be dereferenced.
    if (!param)
        return nullptr;
    if (param == m_peakTimeParam)
    {
        // A zero, negative or broken decay time would divide by zero in the density.
        const double v = param->getValue(0, -1).v[0];
        if (std::isfinite(v) && v > 0.0)
            peakTime = v;
    }
    else if (param == m_zoneRedParam || param == m_zoneYellowParam)
    {
        (param == m_zoneRedParam ? zoneRed : zoneYellow) = param->getValue(0, -1).v[0];
        // The zone limits affect the lamp colours, and these are remixed in updateLampColors as
        // the last step of the layout.
        layoutChanged = true;
        invalidate();
    }
    return nullptr;
}

CError* CLevelMeter::updateSummary()
{
    if (CError* e = CLevelMeterBase::updateSummary())
        return passError(e, getFullName());
    m_levelsChanged = true;
    requestSettle(*this);
    return nullptr;
}

// Makes no comparison with the old mode, so setting the same mode again also clears the listeners'
// values.
void CLevelMeter::setDensityMode(bool on)
{
    isDensityMode = on;
    for (CLevelMeterListener* l : listeners)
        l->clearValues();
    resetDensity();
}

CError* CLevelMeter::onMinMaxUpdate()
{
    // The range has to be renewed before the summary, so that whatever goes through valueToUnit is
    // converted with the new limits.
    updateMinMax();
    if (CError* e = updateSummary())
        return passError(e, getFullName());
    invalidate();
    if (viewArea())
        viewArea()->forceAreaUpdate();
    return nullptr;
}

CError* CLevelMeter::onShowRulerChannels(CAttrMap& args)
{
    CRuler* ruler = m_channelRuler.get();
    if (!ruler)
        return nullptr;
    // An event without "is-hidden" shows the ruler.
    bool hidden = false;
    if (CAttrValue* v = findAttr(args, "is-hidden"))
        hidden = v->getBool();
    return passError(ruler->setAttrInt(CString("is-hidden"), hidden ? 1 : 0, true), getFullName());
}

CError* CLevelMeter::handleViewAreaUpdate(const CAreaRect& total, const CAreaRect& clip)
{
    if (CError* e = CLevelMeterBase::handleViewAreaUpdate(total, clip))
        return passError(e, getFullName());
    layoutChanged = true;
    // The scale ruler takes its ends from the lamp grid, so in this mode the lamps are recomputed
    // at once for the new area, and then the other rulers.
    if (isUpdateRulerScale)
    {
        if (CError* e = updateLamps())
            return passError(e, getFullName());
        if (CError* e = updateRulers())
            return passError(e, getFullName());
    }
    return nullptr;
}

double CLevelMeter::meterLength() const noexcept
{
    const CViewArea* area = viewArea();
    if (!area)
        return 0.0;
    return isVertical ? area->totalArea().height : area->totalArea().width;
}

double CLevelMeter::meterThickness() const noexcept
{
    const CViewArea* area = viewArea();
    if (!area)
        return 0.0;
    return isVertical ? area->totalArea().width : area->totalArea().height;
}

double CLevelMeter::windowScale() const noexcept
{
    const CViewArea* area = viewArea();
    return area ? area->pixelScale() : 1.0;
}

// A minimal meter has one bar even without listeners. Otherwise the first listener alone decides,
// by its bands or its channels, and without one there are no bars.
int32_t CLevelMeter::barCount() const noexcept
{
    if (isMinimal)
        return 1;
    if (listeners.count() == 0)
        return 0;
    const CLevelMeterListener* first = listeners[0];
    return multibandDisplay ? first->bandCount() : first->channelCount();
}

CError* CLevelMeter::updateLayout()
{
    if (CError* e = updateLamps())
        return passError(e, getFullName());
    if (CError* e = updateRulers())
        return passError(e, getFullName());
    return passError(updateLampColors(), getFullName());
}

CError* CLevelMeter::updateLamps()
{
    updateMinMax();
    int32_t lamp = 1;
    if (!isFlat)
    {
        // The size is scaled to whole window pixels: 4 at scale 1.5 gives 6. A result below 1 is
        // an error because the length is divided by it further down.
        lamp = roundPixels(getAttrDouble("lamp-size") * windowScale());
        if (lamp < 1)
            return raiseError("@zunstr_CLevelMeter_updateLamps_BadLampHeight Invalid lamp height.",
                              {getFullName()});
    }
    const double length = meterLength();
    const int32_t barWidth = layoutBars(meterThickness());
    if (CError* e = makeLampImage(barWidth, lamp, 0))
        return passError(e, getFullName());

    zeroOffset = 0;
    partialLamp = 0;
    const int32_t roundedL = roundPixels(length);
    int32_t s = 0;
    int32_t e = 0;
    if (isFlat)
    {
        // One lamp per pixel. With zerobase the count has to be odd so that one lamp is the
        // centre: a length of 200 has last pixel 199, which is odd, so e becomes 198 and there are
        // 199 lamps with number 99 in the middle.
        e = toPixels(length - 1.0);
        if (zerobase && (roundPixels(length - 1.0) & 1))
            e = toPixels(length - 2.0);
        lampCount = std::max(e + 1, 1);
    }
    else if (zerobase)
    {
        // The centre lamp is placed first and as many whole lamps as fit are put on both sides.
        // With length 100 and lamp 6, m and after are 47, k is 7 and lampCount 15. The lamps cover
        // pixels 5 to 94, and zeroOffset is 5 forwards or -5 backwards.
        const int32_t m = roundPixels((length - lamp) * 0.5);
        const int32_t after = roundedL - lamp - m;
        const int32_t k = std::max(std::min(after, m), 0) / lamp;
        lampCount = 2 * k + 1;
        zeroOffset = isForward ? m - k * lamp : k * lamp - after;
        s = std::max(m - k * lamp, 0);
        e = std::min(toPixels(length - 1.0), (k + 1) * lamp + m - 1);
    }
    else
    {
        lampCount = std::max(toPixels(std::ceil(length / lamp)), 1);
        const int32_t over = lampCount * lamp - toPixels(std::floor(length));
        int32_t last = toPixels(length - 1.0);
        // An overhang of up to a third of a lamp is tolerated. Length 100 with lamp 6 gives 17
        // lamps and an overhang of 2, which passes. Length 98 overhangs by 4, so the ruler's span
        // stops after 16 lamps, and partialLamp holds the 2 pixels left for the last one, which
        // still counts in lampCount.
        if (over > lamp / 3)
        {
            last = (lampCount - 1) * lamp - 1;
            partialLamp = lamp - over;
        }
        if (isForward)
        {
            e = toPixels(length - 1.0);
            s = toPixels((length - 1.0) - last);
        }
        else
        {
            e = last;
            s = 0;
        }
    }
    if (!isUpdateRulerScale)
        return nullptr;

    CRuler* ruler = m_scaleRuler.get();
    if (!ruler)
        return nullptr;
    // The ruler's positions are measured from the far end of the meter, so s and e are mirrored.
    // For length 98 and lamp 6, a forward horizontal meter has s = 2 and e = 97, giving startPos
    // 95 and endPos 0.
    const int32_t p = isVertical ? e : s;
    const int32_t q = isVertical ? s : e;
    ruler->scale().startPos = (length - 1.0) - p;
    ruler->scale().endPos = (length - 1.0) - q;
    ruler->isScaleRangeFixed = true;
    if (ruler->viewArea())
        ruler->viewArea()->forceAreaUpdate();
    return nullptr;
}

// Returns the common bar width and notes in wideBars which bars take an extra pixel, so that the
// bars together fill the thickness. For 100 pixels and 3 bars the width is 33, the rounded edges
// are 0, 33, 67 and 100, and wideBars becomes 0, 1, 0.
int32_t CLevelMeter::layoutBars(double c)
{
    const int32_t n = barCount();
    wideBars.clear();
    if (n >= 2 && !isMinimal)
    {
        const double inv = 1.0 / n;
        int32_t w = toPixels(std::floor(c * inv));
        double cc = c;
        // The bars are spread over one bar width more than there is room for, so that half a bar
        // can hang over each side; getLampPosition makes the matching shift. With 100 pixels and 3
        // bars, cc is 133 and the width 44.
        if (isHalfLampMargin)
        {
            cc = c + w;
            w = toPixels(std::floor(cc * inv));
        }
        const double step = std::floor(cc) / n;
        for (int32_t i = 0; i < n; ++i)
        {
            const int32_t span = roundPixels((i + 1) * step) - roundPixels(i * step);
            wideBars.add(span != w ? 1 : 0);
        }
        return w;
    }
    int32_t w = roundPixels(c);
    // A single bar is doubled in width for the same reason: 40 pixels become 80, which the shift
    // by half a bar moves back to start at -40.
    if (isHalfLampMargin)
        w = roundPixels(c + std::round(c));
    for (int32_t i = 0; i < n; ++i)
        wideBars.add(0);
    return w;
}

void CLevelMeter::getLampPosition(int32_t bar, int32_t lamp, bool absolute, int32_t& x, int32_t& y) const
{
    const int32_t barW = int32_t(isVertical ? lampWidth : lampHeight);
    const int32_t lampL = int32_t(isVertical ? lampHeight : lampWidth);
    // Each wide bar before this one pushes it on by a pixel. With width 33 and wideBars 0, 1, 0,
    // bar 2 starts at 66 + 1 = 67, which is the edge layoutBars rounded to.
    int32_t wideBefore = 0;
    for (int32_t i = 0; i < bar && i < wideBars.count(); ++i)
        wideBefore += wideBars[i];
    int32_t cross = barW * bar + wideBefore;
    // Backwards, lamp 0 touches the far end: with length 100 and lamp 6 it starts at 94, and lamp
    // 16 starts at -2, so the overhang falls on the near edge.
    int32_t along = isForward ? lampL * lamp : roundPixels(meterLength()) - (lamp + 1) * lampL;
    // Relative positions leave out both the content origin and the half bar shift.
    if (absolute && viewArea())
    {
        const CAreaRect& r = viewArea()->totalArea();
        cross += roundPixels(isVertical ? r.x : r.y);
        along += roundPixels(isVertical ? r.y : r.x);
        if (isHalfLampMargin)
            cross -= barW / 2;
    }
    x = isVertical ? cross : along;
    y = isVertical ? along : cross;
}

CError* CLevelMeter::updateRulers()
{
    CRuler* channels = m_channelRuler.get();
    CRuler* corr = m_corrRuler.get();
    if (!channels && !corr)
        return nullptr;
    if (channels)
    {
        // The event comes back through onShowRulerChannels. The channel ruler is hidden in minimal
        // mode, where a single bar stands for the whole meter.
        CAttrMap args;
        args["is-hidden"].setInt(isMinimal ? 1 : 0);
        postEvent(getFullName(), CString("show-ruler-channels"), args);
    }
    const int32_t n = barCount();
    const double c = meterThickness();
    const double w = n < 1 ? 0.0 : c / n;
    // The ruler runs from the centre of the first bar to the centre of the last. With 4 bars on
    // 200 pixels, w is 50 and the ends are 25 and 175.
    double start = 0.5 * w;
    double end = (n - 0.5) * w;
    if (isHalfLampMargin && corr)
    {
        start = 1.0;
        end = c;
    }
    // Without a size of its own the label gets the bar width in layout units less one: 50 pixels
    // at scale 2 give 24.
    const double label =
        rulerLabelSize > 0.0 && !isZero(rulerLabelSize) ? rulerLabelSize : w / windowScale() - 1.0;
    auto place = [&](CRuler* ruler) -> CError*
    {
        ruler->scale().startPos = start;
        ruler->scale().endPos = end;
        ruler->isScaleRangeFixed = true;
        if (CError* e = ruler->setAttrDouble(CString("label-size"), label, true))
            return e;
        return nullptr;
    };
    if (!isMinimal && channels && listeners.count() > 0)
    {
        if (CValueList* names = listeners[0]->channelNameList())
        {
            if (CError* e = place(channels))
                return passError(e, getFullName());
            if (CError* e = channels->setAttr(CString("titles"), names->getFullName(), true))
                return passError(e, getFullName());
            if (channels->viewArea())
                channels->viewArea()->forceAreaUpdate();
        }
    }
    if (corr)
    {
        if (CError* e = place(corr))
            return passError(e, getFullName());
        if (corr->viewArea())
            corr->viewArea()->forceAreaUpdate();
    }
    return nullptr;
}

CError* CLevelMeter::updateLampColors()
{
    lampColors.clear();
    CViewColors* c = colors();
    const Rgb zones[3] = {zoneColor(c, kZone1), zoneColor(c, kZone2), zoneColor(c, kZone3)};
    // A single lamp takes the plain Zone1 colour, since the position computed below divides by
    // lampCount - 1.
    if (lampCount <= 1)
    {
        lampColors.add({zones[0].c[0] / 255.0, zones[0].c[1] / 255.0, zones[0].c[2] / 255.0});
        return nullptr;
    }
    if (hasRange)
    {
        // A broken zone value counts as the range minimum, an infinite one as far
        // outside, so that every lamp colour stays finite.
        auto position = [&](double zone)
        {
            return std::clamp(std::isnan(zone) ? 0.0 : (zone - rangeMin) / rangeSize, -1e6, 1e6);
        };
        redPos = position(zoneRed);
        yellowPos = position(zoneYellow);
        if (inverted)
        {
            redPos = 1.0 - redPos;
            yellowPos = 1.0 - yellowPos;
        }
    }
    else
        redPos = yellowPos = kNoRange;

    const double r = redPos;
    const double y = yellowPos;
    // When the two limits nearly coincide, the branches that divide by their distance are avoided.
    const bool same = nearlyEqual(r, y);
    for (int32_t k = 0; k < lampCount; ++k)
    {
        const double t = double(k) / double(lampCount - 1);
        double w = 0.0;
        double b = 0.0;
        // The limits rise from yellow to red. With y = 0.6 and r = 0.9, a lamp at 0.3 gets w = 0.5
        // and f = 0.125, a quarter of the way from Zone1 to Zone2. At 0.75, f is 0.625, a quarter
        // of the way from Zone2 to Zone3, and from 0.9 on the colour is pure Zone3.
        if (r > y)
        {
            if (t >= y && !same)
                b = 0.5, w = t < r ? (t - y) / (r - y) : 1.0;
            else
                b = 0.0, w = isZero(y) ? 0.0 : t / y;
        }
        else if (!zerobase)
        {
            // The limits run the other way, as on an inverted meter: pure Zone3 below r, then w
            // falls from 1 to 0 up to y, and again from y to the end. A y of about 1 leaves no
            // last stretch to divide by, so w is fixed there.
            if (t < r || same)
                b = 0.5, w = 1.0;
            else if (t < y)
                b = 0.5, w = (r - t) / (y - r) + 1.0;
            else
                b = 0.0, w = std::fabs(y - 1.0) <= kEpsilon * std::fabs(y) + kEpsilon
                                 ? 1.0
                                 : (y - t) / (1.0 - y) + 1.0;
        }
        else if (t >= r && !same)
        {
            b = 0.0;
            if (t < y)
            {
                // The averaged roots hold the Zone2 colour longer and let it drop late. With r =
                // 0.2 and y = 0.5, a lamp at 0.425 has s = 0.5 and w = 0.60, where a straight line
                // would give 0.25.
                const double s = std::sqrt((r - t) / (y - r) + 1.0);
                w = (std::sqrt(s) + s) * 0.5;
            }
            else
                w = 0.0;
        }
        else
            b = 0.5, w = isZero(r) ? 1.0 : 1.0 - t / r;

        // b picks the half of the scale and w the place within it: f from 0 to 0.5 blends Zone1
        // into Zone2, and from 0.5 to 1 Zone2 into Zone3. Squaring w makes each blend start
        // slowly.
        const double f = w * w * 0.5 + b;
        double u = 2.0 * f;
        const Rgb* p = &zones[0];
        const Rgb* q = &zones[1];
        if (f >= 0.5)
        {
            u = 2.0 * f - 1.0;
            p = &zones[1];
            q = &zones[2];
        }
        CLevelMeterLampColor colour;
        colour.red = (p->c[0] + u * (q->c[0] - p->c[0])) / 255.0;
        colour.green = (p->c[1] + u * (q->c[1] - p->c[1])) / 255.0;
        colour.blue = (p->c[2] + u * (q->c[2] - p->c[2])) / 255.0;
        lampColors.add(colour);
    }
    return passError(makeStripImage(0), getFullName());
}

// Draws one lamp in greys, which makeStripImage later tints. w and h must be at least 1, which
// makeLampImage checks. Pixels are stored row by row.
void CLevelMeter::buildLampPixels(int32_t w, int32_t h, CArray<uint32_t>& out) const
{
    out.clear();
    const uint32_t base = (w == 1 || h == 1) ? 0xFFF0F0F0u : 0xFFA0A0A0u;
    for (int32_t i = 0; i < w * h; ++i)
        out.add(base);
    auto at = [&](int32_t col, int32_t row) -> uint32_t&
    {
        return out[row * w + col];
    };
    auto grey = [](int32_t g)
    {
        return 0xFF000000u + uint32_t(g) * 0x010101u;
    };
    if (isFlat)
    {
        out[0] = 0xFFA0A0A0u;
        out[w * h - 1] = 0xFFA0A0A0u;
        return;
    }
    // The shading fades from 255 to about 192 and back over n steps.
    auto shades = [](int32_t span, int32_t count, CArray<int32_t>& g)
    {
        // For a span of 12, n is 10: the grey starts at 255, is 224 after five steps and reaches
        // 192 after ten. A span of 2 or less gives n = 0, and the zero step avoids a division by
        // zero.
        const int32_t n = int32_t(std::ceil((span - 2) * 0.99));
        const int32_t step = n > 0 ? 2147483647 / n : 0;
        int64_t a = 0;
        int32_t taken = 0;
        for (int32_t k = 0; k < count; ++k)
        {
            g.add(255 - int32_t(a >> 25));
            if (taken < n)
                a += step, ++taken;
            else
                a -= step;
        }
    };
    if (!isVertical)
    {
        // The dark separator column is on the side where the next lamp follows, except that lamps
        // under 3 pixels put it last in both directions.
        const int32_t sep = (w >= 3 && inverted) ? 0 : w - 1;
        for (int32_t row = 0; row < h; ++row)
            at(sep, row) = 0xFF646464u;
        // The shading leaves out the first and last row, which keep the base grey as a frame; a
        // bar under 3 pixels has no inner rows to shade.
        if (h >= 3 && w >= 2)
        {
            if (w == 2)
                for (int32_t row = 1; row <= h - 2; ++row)
                    at(0, row) = grey(255);
            else
            {
                CArray<int32_t> g;
                shades(w, w - 1, g);
                const int32_t first = (inverted && !zerobase) ? 1 : 0;
                for (int32_t k = 0; k < w - 1; ++k)
                    for (int32_t row = 1; row <= h - 2; ++row)
                        at(first + k, row) = grey(g[k]);
            }
        }
        return;
    }
    const int32_t sep = (h >= 3 && !inverted) ? 0 : h - 1;
    for (int32_t col = 0; col < w; ++col)
        at(col, sep) = 0xFF646464u;
    if (w < 3)
        return;
    if (h == 2)
    {
        for (int32_t col = 1; col <= w - 2; ++col)
            at(col, 0) = grey(255);
    }
    else if (h >= 3)
    {
        CArray<int32_t> g;
        // Two rows fewer than the height are shaded: one is the separator and another keeps the
        // base grey.
        shades(h, h - 2, g);
        const int32_t first = (!inverted || zerobase) ? 1 : 0;
        for (int32_t k = 0; k < h - 2; ++k)
            for (int32_t col = 1; col <= w - 2; ++col)
                at(col, first + k) = grey(g[k]);
    }
}

// Variant 0 is the normal lamp, variant 1 the same lamp one pixel thicker for the bars flagged in
// wideBars. A call for variant 0 also renews variant 1 and both strips, but does nothing when the
// size is unchanged or below one pixel.
CError* CLevelMeter::makeLampImage(int32_t barWidth, int32_t lamp, int32_t variant)
{
    const int32_t w = isVertical ? barWidth : lamp;
    const int32_t h = isVertical ? lamp : barWidth;
    if (w < 1 || h < 1)
        return nullptr;
    if (variant == 0 && uint32_t(w) == lampWidth && uint32_t(h) == lampHeight)
        return nullptr;
    CArray<uint32_t> pixels;
    buildLampPixels(w, h, pixels);
    CImageLayer* layer = lampLayers[variant];
    if (!layer)
        layer = lampLayers[variant] = new CImageLayer();
    const auto* bytes = reinterpret_cast<const uint8_t*>(pixels.begin());
    layer->init(0, w, h, 0, 0, w, h, 0, 2, -1, bytes, 32, windowScale(), 0.0);
    layer->encodePixels(bytes, 32);
    // The recursion ends here, before lampWidth and lampHeight are touched, as these describe
    // variant 0.
    if (variant == 1)
        return nullptr;
    // The size must be stored, and variant 1 drawn, before the strips are made, because
    // makeStripImage reads both.
    lampWidth = uint32_t(w);
    lampHeight = uint32_t(h);
    if (CError* e = makeLampImage(barWidth + 1, lamp, 1))
        return passError(e, getFullName());
    if (CError* e = makeStripImage(0))
        return passError(e, getFullName());
    invalidate();
    return nullptr;
}

// Needs at least one colour. With mirrored zones, lamps equally far from the zero lamp share a
// colour: for zeroLamp 10, lamps 13 and 7 both give m = 13 and so index 12.
int32_t CLevelMeter::getZoneColorIndex(int32_t zeroLamp, int32_t lamp) const noexcept
{
    const int32_t n = lampColors.count();
    if (!isMirroredZones)
        return std::min(lamp, n - 1);
    const int32_t m = lamp > zeroLamp ? lamp : 2 * zeroLamp - lamp;
    return m < 1 ? 0 : std::min(m - 1, n - 1);
}

// Paints one bar over the full meter length with all lamps lit, in the thickness of the given
// variant. Without colours, a usable size or a lamp image, the layer is emptied instead.
CError* CLevelMeter::makeStripImage(int32_t variant)
{
    CImageLayer* layer = stripLayers[variant];
    if (!layer)
        layer = stripLayers[variant] = new CImageLayer();
    if (lampColors.count() == 0)
    {
        layer->reset();
        return nullptr;
    }
    const CViewArea* area = viewArea();
    const double aw = area ? area->totalArea().width : 0.0;
    const double ah = area ? area->totalArea().height : 0.0;
    const int32_t w = isVertical ? int32_t(lampWidth) + variant : roundPixels(aw);
    const int32_t h = isVertical ? roundPixels(ah) : int32_t(lampHeight) + variant;
    if (w < 1 || h < 1 || !lampLayers[variant])
    {
        layer->reset();
        return nullptr;
    }
    CLinearBitmap bitmap;
    if (CError* e = bitmap.setSize(uint32_t(w), uint32_t(h), true))
        return passError(e, getFullName());

    const double zp = std::clamp(std::isnan(zeroPos) ? 0.0 : zeroPos, -1.0, 2.0);
    // Rounding to 1/128 of a lamp first removes tiny floating-point errors that could tip the
    // final rounding. For a zero position of 60 / 72 and 25 lamps this gives lamp 20.
    const int32_t z = roundPixels(std::round(zp * 128.0 * (lampCount - 1)) / 128.0);
    const int32_t lampL = int32_t(isVertical ? lampHeight : lampWidth);
    const int32_t length = roundPixels(meterLength());
    const CRectI clip{0, 0, w, h};
    for (int32_t k = 0; k < lampCount; ++k)
    {
        // Must match the lamp positions of getLampPosition, or a lit bar would not line up with
        // its lamps.
        const int32_t pos = isForward ? lampL * k : length - (k + 1) * lampL;
        const CLevelMeterLampColor& c = lampColors[getZoneColorIndex(z, k)];
        auto byte = [](double v)
        {
            return int(std::round(std::clamp(v, 0.0, 1.0) * 255.0));
        };
        m_stripColor.setLinear(byte(c.red), byte(c.green), byte(c.blue));
        CLayerDraw record;
        record.set(*lampLayers[variant], m_stripColor, false, 1.0);
        bitmap.drawLayer(record, isVertical ? 0 : pos, isVertical ? pos : 0, clip);
    }
    for (int32_t row = 0; row < h; ++row)
    {
        uint32_t* p = bitmap.row(row);
        for (int32_t col = 0; col < w; ++col)
        {
            const uint32_t v = p[col];
            const uint32_t b0 = v & 0xFF, b1 = (v >> 8) & 0xFF, b2 = (v >> 16) & 0xFF;
            // Swaps the first and third colour bytes and sets the alpha, so 0x00102030 becomes
            // 0xFF302010. A black pixel gets alpha 0 and stays transparent.
            p[col] = b2 | (b1 << 8) | (b0 << 16) | ((b0 + b1 + b2) ? 0xFF000000u : 0u);
        }
    }
    CArray<uint32_t> pixels;
    // Rows are fetched one at a time, so the copy is tightly packed whatever the bitmap's row
    // spacing is.
    for (int32_t row = 0; row < h; ++row)
        for (int32_t col = 0; col < w; ++col)
            pixels.add(bitmap.row(row)[col]);
    const auto* bytes = reinterpret_cast<const uint8_t*>(pixels.begin());
    layer->init(0, w, h, 0, 0, w, h, 0, 4, -1, bytes, 32, windowScale(), 0.0);
    layer->encodePixels(bytes, 32);
    // Variant 1 ends the recursion; the call for variant 0 goes on to make it, so both strips
    // carry the same colours.
    if (variant == 1)
        return nullptr;
    if (CError* e = makeStripImage(1))
        return passError(e, getFullName());
    invalidate();
    return nullptr;
}

} // namespace zun
