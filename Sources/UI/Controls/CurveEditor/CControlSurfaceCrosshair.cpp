// The curve editor's crosshair read-outs: frequency, note, gain, bandwidth and
// dynamics under the pointer as attributes of the control, the two crosshair
// lines, and the level difference of two spectra under the pointer.
#include "UI/Controls/CurveEditor/CControlSurfaceEvents.h"

#include "Audio/Params/CAudioParamConverter.h"
#include "Core/Text/CError.h"
#include "Core/Tools/Numbers.h"
#include "Other/Graphics/CColor.h"
#include "Platform/CDesktop.h"
#include "UI/Controls/Analysis/CSpectrum.h"
#include "UI/Controls/Analysis/CSpectrumContainer.h"
#include "UI/Controls/CurveEditor/CControlSurfaceSelection.h"
#include "UI/Layout/CViewArea.h"
#include "UI/Params/CMinMax.h"
#include "UI/Params/CParamBridge.h"
#include "UI/Params/CUIParam.h"
#include "UI/Views/CViewClip.h"
#include "UI/Windows/CPlatformServices.h"

#include <algorithm>
#include <cmath>
#include <climits>
#include <cstdio>

namespace zun
{

namespace
{

CString oneDecimal(double v)
{
    return CString::fromFixedPoint(roundHalfAwayTo<int64_t>(v * 10.0), 1);
}

// The frequency converter's form: one decimal below 100 Hz, whole hertz below
// 1 kHz, then kilohertz with two decimals and from 10 kHz with one.
CString frequencyText(double f)
{
    using C = CAudioParamConverter;
    // The tests look at the rounded value, so a frequency that would round up into the next range
    // already takes that range's form: 99.96 gives 1000 here and is written as 100, not 100.0.
    if (C::round32(10.0 * f) <= 999)
        return C::fixedText(f, 1);
    if (C::round32(f) <= 999)
        return C::integerText(f);
    // 9994 Hz rounds to 999 and stays at two decimals (9.99k); 9996 Hz rounds to 1000 and is
    // written as 10.0k.
    if (C::round32(0.1 * f) > 999)
        return C::fixedText(f * 0.001, 1) + CString("k");
    return C::fixedText(f * 0.001, 2) + CString("k");
}

// Turns a position of 0 to 1 along the axis into a value of the range. On a logarithmic axis equal
// steps are equal ratios: 20 to 20000 at 0.5 gives about 632.
double mapMinMax(const CMinMax& mm, double u)
{
    const double mn = mm.minValue(), mx = mm.maxValue();
    // The logarithms below need both ends above zero; a range without that gives its minimum for
    // every position.
    if (mm.isLog() && (mn <= 0.0 || mx <= 0.0))
        return mn;
    const double e = mm.scalePower();
    // The position is bent by the inverse of the scale power, so with a power of 2 a position of
    // 0.25 becomes 0.5. A power of practically 1 skips the step.
    if (std::abs(e - 1.0) > kEpsilon * (std::abs(e) + 1.0))
        u = std::pow(u, 1.0 / e);
    return mm.isLog() ? std::exp(std::log(mn) + std::log(mx / mn) * u) : mn + (mx - mn) * u;
}

// The target is asked for its object only while it has an owner; without one the result is null,
// which the callers treat as "not linked".
template <typename T>
T* resolved(CTarget<T*>& link)
{
    return link.owner ? link.get() : nullptr;
}

// The callers below go straight to bridge() after this test, so it has to cover both the missing
// parameter and the missing bridge.
bool isBound(const CUIParam* p) noexcept
{
    return p && p->bridge();
}

// A parameter that is null or has no bridge does not count as inactive here, so a layer that lacks
// it still gets its read-outs. isInactive differs in that it ignores the bridge.
bool isBoundInactive(CUIParam* p)
{
    return isBound(p) && !p->isActive();
}

bool isInactive(CUIParam* p)
{
    return p && !p->isActive();
}

// A range object counts as inactive when one of its own parameters is.
bool isRangeInactive(CMinMax* mm)
{
    return mm &&
           (isInactive(mm->minParam()) || isInactive(mm->maxParam()) || isInactive(mm->combinedParam()));
}

} // namespace

// Names the nearest equal-tempered note, with A4 at 440 Hz, and gives the remaining distance in
// cents. 450 Hz is 0.39 semitones above A4, so it gives A4 and 39.
bool CControlSurfaceEvents::noteName(double frequency, CString& name, int32_t& cents)
{
    // Both results are reset before the test, so a caller that gets false still holds an empty
    // name and zero cents.
    name = CString();
    cents = 0;
    // A linear axis reaching 0 Hz has no note there.
    if (!(frequency > 0.0) || !std::isfinite(frequency))
        return false;
    // The factor is 12 / ln 2, which makes s the distance from A4 in semitones, negative below it.
    const double s = std::log(frequency / 440.0) * 17.312340490667562;
    const int64_t n = roundHalfAwayTo<int64_t>(s);
    // The remainder of a negative n is negative in C++, hence the added 12: one semitone below A4,
    // n = -1, gives index 11, which is G#.
    const int i = int(((n % 12) + 12) % 12);
    char text[32];
    const char* const letters = "AABCCDDEFFGG";
    const char* const sharps = " #  # #  # #";
    // Octaves change at C, not at A. C4 lies nine semitones below A4, so adding 9 makes C4 zero,
    // and the division below rounds down for negative numbers too: n = -10 gives -1 and octave 3,
    // the note B3.
    const int64_t twelfths = n + 9;
    const int64_t octave = (twelfths >= 0 ? twelfths / 12 : -((-twelfths + 11) / 12)) + 4;
    std::snprintf(text, sizeof text, "%c%s%lld", letters[i], sharps[i] == '#' ? "#" : "",
                  static_cast<long long>(octave));
    name = CString(text);
    cents = int32_t(roundHalfAwayTo<int64_t>((s - double(n)) * 100.0));
    return true;
}

void CControlSurfaceEvents::colorToBytes(const double rgb[3], int32_t bytes[3]) noexcept
{
    for (int i = 0; i < 3; ++i)
    {
        // The comparison is false for NaN as well, so NaN becomes 0 and the conversion to an
        // integer gets a value from 0 to 255. A component of 0.5 gives 128.
        const double c = rgb[i] > 0.0 ? std::min(rgb[i], 1.0) : 0.0;
        bytes[i] = int32_t(roundHalfAwayTo<int64_t>(c * 255.0));
    }
}

// Each rectangle is x, y, width, height in the control's pixels; null resets that line's clip.
// Both lines are handled independently, so one can move while the other stays.
void CControlSurfaceEvents::setCrosshairLines(const double horizontal[4], const double vertical[4])
{
    const double s = viewArea() ? viewArea()->pixelScale() : 1.0;
    // Clip rectangles are set in units before pixel scaling, so the pixels are divided by the
    // scale. Without a view area, or with a scale that is not positive, they are passed on as they
    // are.
    const double a = s > 0.0 ? s : 1.0;
    const double* const rects[2] = {horizontal, vertical};
    for (int i = 0; i < 2; ++i)
    {
        const int32_t index = displayModel.crosshairClips[i];
        if (index < 2 || index >= clipCount())
            continue;
        // This has to be a copy taken before the clip changes: the later one is a reference to the
        // live area, and two references would compare equal.
        const CPixelRect before = clip(index)->requestedArea;
        if (!rects[i])
            resetClip(index);
        else
            setClipRect(index, rects[i][0] / a, rects[i][1] / a, rects[i][2] / a, rects[i][3] / a);
        // A line that moved is redrawn where it was and where it is: its two
        // strips, not the whole view.
        const CPixelRect& after = clip(index)->requestedArea;
        if (!modes.isCrosshairShown || before == after || !viewArea())
            continue;
        // The clip areas are shifted by the view area's origin before invalidating. An empty
        // rectangle is skipped, so a line that has just appeared redraws its new strip only.
        const CAreaRect& at = viewArea()->totalArea();
        for (const CPixelRect& r : {before, after})
            if (r.width > 0 && r.height > 0)
                invalidateRect(double(r.x) - at.x, double(r.y) - at.y, r.width, r.height);
    }
}

// Works out one position, from a focused point, a snap point or the pointer, and publishes it as
// attributes and as the two lines. The order matters: the pointer is first pulled onto a segment
// or anchor, then the focus chooses the layer whose ranges and parameters format the texts. An
// attribute that fails to set ends the update at once, before the lines are moved.
CError* CControlSurfaceEvents::updateExportedReadouts()
{
    CControlSurfaceLayerData* active = layer(activeLayer);
    if (!(readoutSettings.isExportX || readoutSettings.isExportY || readoutSettings.isExportBw ||
          readoutSettings.isExportDyn) ||
        layerCount() == 0 || !active)
    {
        setCrosshairLines(nullptr, nullptr);
        return nullptr;
    }
    // Both rectangles start out empty and outside the control. An axis that is not exported, or a
    // hidden pointer, leaves them so, and the final call then shows no line there.
    double hLine[4] = {0.0, -1.0, 0.0, 1.0};
    double vLine[4] = {-1.0, 0.0, 1.0, 0.0};
    bool hasY = false;
    double collectedY = 0.0;
    const CAreaRect& area = lastTotalArea();
    // A plot of 101 pixels has its last pixel 100 from its first, so the span is the size less
    // one. The floor of 1.1 keeps the span at 0.1 or more, as it is divided by below.
    const double spanX = std::max(displayModel.plotRect[2], 1.1) - 1.0;
    double spanY = std::max(displayModel.plotRect[3], 1.1) - 1.0;

    double p[2] = {0.0, 0.0};
    getMousePosition(p, false, true);
    const bool hidden = pressState.isPointerOutside || gestureState.isPanning;

    if (dragState.draggedSegment == -1 && pointFocus.hoveredSegment >= 0 &&
        pointFocus.hoveredSegment < displayModel.segments.count())
    {
        // Onto the hovered segment (its ends are window pixels).
        const CControlSurfaceSegment& seg = displayModel.segments[pointFocus.hoveredSegment];
        const double a[2] = {seg.points[0][0] - area.x, seg.points[0][1] - area.y};
        const double b[2] = {seg.points[1][0] - area.x, seg.points[1][1] - area.y};
        const double d[2] = {b[0] - a[0], b[1] - a[1]};
        // The projection is left unscaled and compared with the squared length. From (0,0) to
        // (10,0) a pointer at (4,3) gives 40 of 100 and lands on (4,0). A segment of zero length
        // gives t = 0 and takes the first branch, so it never reaches the division.
        const double t = (p[0] - a[0]) * d[0] + (p[1] - a[1]) * d[1];
        const double length2 = d[0] * d[0] + d[1] * d[1];
        if (t <= 0.0)
            p[0] = a[0], p[1] = a[1];
        else if (t >= length2)
            p[0] = b[0], p[1] = b[1];
        else
            p[0] = a[0] + t / length2 * d[0], p[1] = a[1] + t / length2 * d[1];
    }
    else if (dragState.draggedSegment != -1)
    {
        double anchor[2];
        if (getHoverAnchor(anchor))
        {
            p[0] = anchor[0];
            p[1] = anchor[1];
            // The widened span serves both the conversion to a fraction and the way back to the
            // line's pixel, so the two still cancel out.
            spanY += 1.0;
        }
    }

    // The order is the priority: a running sweep's main point, then the hovered point, then the
    // selected point while it is being dragged. With none of them, or if the point no longer
    // resolves, the read-outs follow the pointer.
    CPointRef focus;
    if (sweep.isRunning())
        focus = sweep.mainPoint;
    else if (pointFocus.hoveredPoint.layer != -1 && pointFocus.hoveredPoint.point != -1)
        focus = pointFocus.hoveredPoint;
    else if (selection && selection->currentPoint.layer != -1 && selection->currentPoint.point != -1 &&
             dragState.pointDrag.isActive() && !selectionArea.isSelectionArea)
        focus = selection->currentPoint;
    CControlSurfacePoint* f = focus.layer != -1 ? getPoint(focus) : nullptr;
    if (!f)
        focus = CPointRef{};
    // From here on ranges and parameters belong to the focused point's layer, which need not be
    // the active one.
    const int r = f ? focus.layer : activeLayer;
    CControlSurfaceLayerData& data = *layer(r);
    CMinMax* mmX = resolved(data.minMaxX);
    CMinMax* mmY = resolved(data.minMaxY);
    CMinMax* mmYAlt = resolved(data.minMaxYAlt);

    if (!hidden)
    {
        // One inactive parameter or range behind an exported value is enough to hide everything.
        // Bandwidth counts only with a focused point, as it has no value under a bare pointer.
        const bool unavailable =
            (readoutSettings.isExportX &&
             (isBoundInactive(data.UIParamXY) || isBoundInactive(data.UIParamX) || isRangeInactive(mmX))) ||
            (readoutSettings.isExportY &&
             (isBoundInactive(data.UIParamXY) || isRangeInactive(mmY) || isRangeInactive(mmYAlt))) ||
            (readoutSettings.isExportBw && f && isInactive(data.UIParamBW));
        if (unavailable)
        {
            // Only the flags change; the texts keep their last values behind them. A later call
            // that gets past this test writes all four flags again.
            for (const char* name : {"curpos-hide-labels", "curpos-hide-spectrum", "curpos-hide-values",
                                     "curpos-hide-td-values"})
                if (CError* e = setAttrInt(CString(name), 1, true))
                    return passError(e, getFullName());
            setCrosshairLines(nullptr, nullptr);
            return nullptr;
        }
    }
    // A snap point of (0, 0) stands for no snap.
    const bool hasSnap = gestureState.snapPoint[0] != 0.0 || gestureState.snapPoint[1] != 0.0;

    if (readoutSettings.isExportX && !hidden)
    {
        // With the plot starting at pixel 10 and a span of 100, a pointer at 60 gives 0.5, and the
        // next line leads back to 60. A focused or snapped position puts the line on that position
        // instead of under the pointer.
        const double x01 = f         ? f->x
                           : hasSnap ? gestureState.snapPoint[0]
                                     : std::clamp((p[0] - displayModel.plotRect[0]) / spanX, 0.0, 1.0);
        vLine[0] = spanX * x01 + displayModel.plotRect[0];
        vLine[1] = 0.0;
        vLine[2] = 1.0;
        vLine[3] = area.height;
        double frequency = 1.0;
        CString text;
        if (mmX)
        {
            frequency = mapMinMax(*mmX, x01);
            // The parameter's own text form comes first, so that the read-out matches the
            // parameter; frequencyText steps in only when neither parameter has a bridge.
            if (isBound(data.UIParamXY))
                text = data.UIParamXY->bridge()->valueToText(0, 0, frequency);
            else if (isBound(data.UIParamX))
                text = data.UIParamX->bridge()->valueToText(0, 0, frequency);
            else
                text = frequencyText(frequency);
        }
        CString note;
        int32_t cents = 0;
        const bool hasNote = noteName(frequency, note, cents);
        if (CError* e = setAttr(CString("curpos-x"), text, true))
            return passError(e, getFullName());
        if (CError* e = setAttr(CString("curpos-note"), note, true))
            return passError(e, getFullName());
        // An empty text marks a missing note, as 0 would read as perfectly in tune.
        if (CError* e = setAttr(CString("curpos-detune"), hasNote ? CString(int(cents)) : CString(), true))
            return passError(e, getFullName());
    }

    const CPointRef current = selection ? selection->currentPoint : CPointRef{};
    if (current.layer != -1 && current.point >= 0)
        if (CError* e = setAttrDouble(CString("curpos-x-norm"), data.pointAt(current.point).x, true))
            return passError(e, getFullName());

    if (readoutSettings.isExportY && !hidden)
    {
        // Screen rows run downwards and values upwards, hence the subtraction from 1. While glue
        // is applied, the point's glued height is shown in place of its own.
        const double y01 = f         ? (modes.isGlueApplied ? f->glueY : f->y)
                           : hasSnap ? gestureState.snapPoint[1]
                                     : std::clamp(1.0 - (p[1] - displayModel.plotRect[1]) / spanY, 0.0, 1.0);
        hasY = true;
        collectedY = y01;
        hLine[0] = 0.0;
        // An anchor point's line stays 15 scaled pixels above the bottom end of the span, whatever
        // the point's value.
        hLine[1] = f && f->kind == CControlSurfaceLayerData::kPointKindAnchor
                       ? displayModel.plotRect[1] + spanY - 15.0 * scaleFactor()
                       : (1.0 - y01) * spanY + displayModel.plotRect[1];
        hLine[2] = area.width;
        hLine[3] = 1.0;
        CString text;
        // The bridge takes the parameter's normalised value, not the height in the view, so the
        // height is converted first. The combined parameter holds y as component 1, the separate
        // one as component 0.
        const double n = viewToNorm(true, r, y01);
        if (isBound(data.UIParamXY))
            text = data.UIParamXY->bridge()->normToText(1, 0, n);
        else if (isBound(data.UIParamY))
            text = data.UIParamY->bridge()->normToText(0, 0, n);
        else if (mmY)
            text = oneDecimal(mapMinMax(*mmY, y01));
        CString alt;
        CView* altView = resolved(linkTargets.scrollerBaseViewYAlt);
        if (mmYAlt && altView)
        {
            double y = 0.0;
            // The second scale is measured in another view. A focused point's pixel is moved to
            // window coordinates with area.y and then made relative to that view; otherwise that
            // view is asked for the pointer itself.
            if (f)
                y = (1.0 - f->y) * spanY + displayModel.plotRect[1] + area.y - altView->lastTotalArea().y;
            else
            {
                double q[2] = {0.0, 0.0};
                altView->getMousePosition(q, false, true);
                y = q[1];
            }
            const double h = altView->lastTotalArea().height;
            // A view one pixel high would divide by zero, so it reads as the bottom of the range.
            const double t = h == 1.0 ? 0.0 : std::clamp(1.0 - y / (h - 1.0), 0.0, 1.0);
            alt = oneDecimal(mapMinMax(*mmYAlt, t));
        }
        // Holding the command key shows the gain even where the setting keeps it off. A gain that
        // is not shown is cleared as well as made transparent.
        const bool isCommand = (CPlatformServices::currentKeyModifiers(this) & platform::kKeyModCommand) != 0;
        const bool shown = readoutSettings.isGainShown || isCommand;
        if (CError* e = setAttr(CString("curpos-y"), shown ? text : CString(), true))
            return passError(e, getFullName());
        if (CError* e =
                setAttrDouble(CString("curpos-y-opacity"), shown && !text.isEmpty() ? 1.0 : 0.0, true))
            return passError(e, getFullName());
        if (CError* e = setAttr(CString("curpos-y-alt"), alt, true))
            return passError(e, getFullName());
    }

    const struct
    {
        bool isExported;
        CUIParam* param;
        double value;
        const char* name;
        const char* opacity;
    } extras[] = {
        {readoutSettings.isExportBw, data.UIParamBW, f ? f->bandwidth : 0.0, "curpos-bw",
         "curpos-bw-opacity"},
        {readoutSettings.isExportDyn, data.UIParamDyn, f ? f->dynamics : 0.0, "curpos-dyn",
         "curpos-dyn-opacity"},
    };
    for (const auto& x : extras)
    {
        if (!x.isExported || hidden)
            continue;
        // Without a focused point or a bridge the text is empty, and the opacity below follows it
        // to 0.
        const CString text = f && isBound(x.param) ? x.param->bridge()->normToText(0, 0, x.value) : CString();
        if (CError* e = setAttr(CString(x.name), text, true))
            return passError(e, getFullName());
        if (CError* e = setAttrDouble(CString(x.opacity), text.isEmpty() ? 0.0 : 1.0, true))
            return passError(e, getFullName());
    }

    const bool bottom = getAttrString("curpos-alignment") == "bottom";
    bool nowBottom = bottom;
    if (readoutSettings.isReadoutPositionFixed)
        nowBottom = false;
    else if (hasY)
    {
        // The two 30 pixel margins keep the read-out from flickering between sides. In a visible
        // area from 0 to 400 it goes to the bottom above 30 and returns to the top only below 370.
        const double y = (1.0 - collectedY) * area.height + area.y;
        const CAreaRect& visible = lastClipArea();
        if (bottom && y > visible.y + visible.height - 30.0)
            nowBottom = false;
        else if (!bottom && y < visible.y + 30.0)
            nowBottom = true;
    }
    if (nowBottom != bottom)
        if (CError* e = setAttr(CString("curpos-alignment"), CString(nowBottom ? "bottom" : "top"), true))
            return passError(e, getFullName());

    for (const char* name : {"curpos-hide-labels", "curpos-hide-spectrum"})
        if (CError* e = setAttrInt(CString(name), hidden ? 1 : 0, true))
            return passError(e, getFullName());

    bool isCurrentValid = false;
    if (current.layer != -1 && current.point != -1)
    {
        uint32_t count = 0, maximum = 0;
        if (CError* e = getPointCount(current.layer, count, maximum, -1))
            return passError(e, getFullName());
        // The selection may name a point the layer no longer has, so its index is checked against
        // the current count.
        isCurrentValid = current.point >= 0 && uint32_t(current.point) < count;
    }
    // At most one of the two value groups is visible: this one for a current point on the active
    // layer, the next for one on another layer. Without a valid point both are hidden.
    if (CError* e = setAttrInt(CString("curpos-hide-values"),
                               isCurrentValid && current.layer == activeLayer ? 0 : 1, true))
        return passError(e, getFullName());
    if (CError* e = setAttrInt(CString("curpos-hide-td-values"),
                               isCurrentValid && current.layer != activeLayer ? 0 : 1, true))
        return passError(e, getFullName());

    if (isCurrentValid)
        for (int i = 0; i < displayModel.displayPoints.count(); ++i)
        {
            const CControlSurfaceDisplayPoint& d = displayModel.displayPoints[i];
            if (!(d.ref == current))
                continue;
            CString colour = d.colorName;
            if (modes.colorizedBandsEnable && area.width > 0.0 && !d.isBandOff)
            {
                double rgb[3];
                // With colourised bands the hue follows the band's place across the control: pixel
                // 150 in an area from 50 and 400 wide gives 0.25. A band that is off keeps its
                // named colour.
                hueToRgb((d.pixelX - area.x) / area.width, rgb);
                int32_t bytes[3];
                colorToBytes(rgb, bytes);
                char text[8];
                // Each byte lies within 0 to 255 and takes two digits, so the text has seven
                // characters and fills the buffer exactly with its terminator.
                std::snprintf(text, sizeof text, "#%02x%02x%02x", unsigned(bytes[0]), unsigned(bytes[1]),
                              unsigned(bytes[2]));
                colour = CString(text);
            }
            if (CError* e = setAttr(CString("curpos-active-color"), colour, true))
                return passError(e, getFullName());
            break;
        }

    if (isBound(data.UIParamHover))
    {
        CUIParamValue v{};
        // Points are counted from 1 here, which leaves 0 to mean that no point is focused.
        v.v[0] = f ? double(focus.point + 1) : 0.0;
        data.UIParamHover->setValue(0, -1, v);
    }
    setCrosshairLines(hLine, vLine);
    return nullptr;
}

// Publishes the second spectrum's level minus the first's at the pointer's column. When there is
// nothing to compare, only the opacity goes to 0 and the last text stays.
CError* CControlSurfaceEvents::updateSpectrumDifference()
{
    auto* container = objectAs<CSpectrumContainer>(resolved(linkTargets.spectrumContainer));
    if (!container)
        return nullptr;
    double opacity = 0.0;
    CSpectrum* first = container->mainSlot().primary;
    CSpectrum* underlay = container->useUnderlay() ? container->extraSlot().primary : nullptr;
    // An underlay is compared only if it holds data; otherwise the main slot's secondary spectrum
    // takes its place.
    CSpectrum* other = underlay && underlay->hasData() ? underlay : container->mainSlot().secondary;
    if (!pressState.isPointerOutside && !gestureState.isPanning && first && first->hasData() && other &&
        other->hasData())
    {
        double p[2] = {0.0, 0.0};
        getMousePosition(p, true, true);
        const int64_t c = roundHalfAwayTo<int64_t>(p[0]);
        const auto levelAt = [c](CSpectrum* s)
        {
            double level = -300.0;
            // The column is tested before it is narrowed to 32 bits. A column without a level
            // counts as -300, also if the failed call wrote to the variable.
            if (c < 0 || c > INT32_MAX || !s->getLevelAtColumn(int32_t(c), level))
                level = -300.0;
            return level;
        };
        // Levels of -12 and -18 give 6.0. If only the first has a level there, -18, the result is
        // -282.0.
        if (CError* e =
                setAttr(CString("curpos-db-delta"), oneDecimal(levelAt(other) - levelAt(first)), true))
            return passError(e, getFullName());
        opacity = 1.0;
    }
    return passError(setAttrDouble(CString("curpos-db-delta-opacity"), opacity, true), getFullName());
}

} // namespace zun
