/*
 * Turns the points held in the control's layers into a display model in pixels, and that model
 * into a list of draw items that is played back when painting. A change of view area sets the plot
 * rectangle first, then rebuilds display points, segments and sliders from the layers, and last
 * brings the label and hairline child views into line with them. Before painting, prepareDraw does
 * work put off until the frame and records images, fills and strokes back to front; draw just
 * replays them. The hover invalidation reads the same list to learn what to repaint. A display
 * point's index also selects its label, label place, anchor clip and tone colour, so these arrays
 * run in parallel.
 */
#include "UI/Controls/CurveEditor/CControlSurfaceVisual.h"

#include "Core/Objects/CAttrValue.h"
#include "Core/Objects/CMakeChild.h"
#include "Core/Text/CError.h"
#include "Core/Tools/Numbers.h"
#include "Other/Graphics/CBrush.h"
#include "Other/Graphics/CLayerDraw.h"
#include "UI/Controls/Analysis/CRuler.h"
#include "UI/Controls/CurveEditor/CControlSurfaceSelection.h"
#include "UI/Layout/CViewArea.h"
#include "UI/Lists/CColorSwatch.h"
#include "UI/Params/CUIParam.h"
#include "UI/Views/CViewClip.h"
#include "UI/Views/CViewColors.h"

#include <algorithm>
#include <cmath>

namespace zun
{

namespace
{

// Rounds to the nearest 1/128, so tiny numeric differences between two layouts do not move a
// point: 10.3 * 128 = 1318.4 rounds to 1318, which gives 10.296875.
double quantise(double v) noexcept
{
    return std::round(v * 128.0) / 128.0;
}

// The tolerance grows with the size of the operands. Two exact zeros still compare equal, because
// the test is <= and both sides are then 0.
bool sameValue(double a, double b) noexcept
{
    return std::fabs(a - b) <= CControlSurfaceAxis::kEpsilon * (std::fabs(a) + std::fabs(b));
}

// Bases of the two slider image sets. The knob is the base itself and base + 1 when selected; base
// + 2 and base + 4 are drawn at the start and end of the bar, base + 3 is its body and base + 5
// the shadow.
constexpr int32_t kVerticalSliderImage = 100;
constexpr int32_t kHorizontalSliderImage = 200;

} // namespace

// The order matters: points are placed inside the plot rectangle, and hairlines are placed from
// the slider count and knob positions that the point pass fills in. An error stops the later
// steps.
CError* CControlSurfaceVisual::handleViewAreaUpdate(const CAreaRect& total, const CAreaRect& clip)
{
    if (CError* e = CControlSurfaceEvents::handleViewAreaUpdate(total, clip))
        return passError(e, getFullName());
    updatePlotRect();
    if (CError* e = updatePointViews())
        return passError(e, getFullName());
    return passError(updateHairlines(), getFullName());
}

// Takes x, y, width and height in pixels and divides them by the pixel scale, so at scale 2 a
// width of 100 becomes 50 layout units.
void CControlSurfaceVisual::setViewClip(int32_t clip, const double rect[4])
{
    // The display model is in window pixels; clip rectangles are in layout units.
    const double s = viewArea() ? viewArea()->pixelScale() : 1.0;
    // With no view area, or a scale that is zero or negative, the rectangle goes through unscaled
    // instead of being divided by zero.
    const double a = s > 0.0 ? s : 1.0;
    setClipRect(clip, rect[0] / a, rect[1] / a, rect[2] / a, rect[3] / a);
}

void CControlSurfaceVisual::imageSize(int32_t image, double& w, double& h)
{
    getImageSize(image, false, w, h, true);
}

// Works out where values 0 to 1 map to, relative to the control's own corner. In slider mode the
// plot is inset by half a knob, so that a knob centred on an extreme value still fits: a vertical
// knob 40 high in an area 300 high gives insetY 20 and a plot height of 260.
void CControlSurfaceVisual::updatePlotRect()
{
    double insetX = 0.0;
    double insetY = 0.0;
    if (modes.isSliderMode)
    {
        bool useX = false;
        bool useY = false;
        double halfW = 0.0;
        double halfH = 0.0;
        for (int l = 0; l < layers.count(); ++l)
        {
            CControlSurfaceLayerData& data = layers[l];
            // Two or more vertical sliders are spread across the width, so the outer ones need
            // room sideways; for horizontal ones the same holds for the height.
            if (data.pointCount >= 2)
                (data.isVertical ? useX : useY) = true;
            for (int i = 0; i < data.pointCount; ++i)
            {
                double w = 0.0;
                double h = 0.0;
                imageSize(data.isVertical ? kVerticalSliderImage : kHorizontalSliderImage, w, h);
                if (!data.isVertical && w / 2 > halfW)
                    useX = true;
                if (data.isVertical && h / 2 > halfH)
                    useY = true;
                // The largest half sizes over the layers are kept, since one plot rectangle serves
                // them together.
                halfW = std::fmax(halfW, w / 2);
                halfH = std::fmax(halfH, h / 2);
            }
        }
        insetX = useX ? halfW : 0.0;
        insetY = useY ? halfH : 0.0;
    }
    const CAreaRect& area = lastTotalArea();
    // The lower limit of 0.001 keeps width and height positive when the area is smaller than the
    // two insets.
    const double next[4] = {insetX, insetY, std::fmax(area.width - 2 * insetX, 0.001),
                            std::fmax(area.height - 2 * insetY, 0.001)};
    bool same = true;
    for (int i = 0; i < 4; ++i)
        same = same && sameValue(displayModel.plotRect[i], next[i]);
    // An unchanged plot leaves the rulers alone, which avoids another round of layout.
    if (same)
        return;
    for (int i = 0; i < 4; ++i)
        displayModel.plotRect[i] = next[i];
    updateRulerRanges();
}

// Fits the scales of the linked rulers to the plot rectangle. It runs when the plot changes and
// again when hairlines, which bring rulers of their own, are added or removed.
void CControlSurfaceVisual::updateRulerRanges()
{
    for (int i = 0; i < linkTargets.rulers.count(); ++i)
    {
        // A link may not resolve to a ruler; such an entry is passed over and gets its range on a
        // later call.
        CRuler* ruler = linkTargets.rulers[i].get();
        if (!ruler)
            continue;
        // The scale puts its maximum at startPos: the top of a vertical ruler,
        // the right end of a horizontal one, as the ruler lays itself out.
        CRulerScale& scale = ruler->scale();
        // Both ends are pixel positions that lie inside the plot, hence the - 1. A plot at x = 20
        // with width 200 gives a horizontal ruler start 219 and end 20; one at y = 10 with height
        // 100 gives a vertical ruler start 10 and end 109.
        const double start = ruler->isVertical() ? displayModel.plotRect[1]
                                                 : displayModel.plotRect[0] + displayModel.plotRect[2] - 1.0;
        const double end = ruler->isVertical() ? displayModel.plotRect[1] + displayModel.plotRect[3] - 1.0
                                               : displayModel.plotRect[0];
        // A ruler laid out again for nothing would lay its view out again too.
        if (ruler->isScaleRangeFixed && scale.startPos == start && scale.endPos == end)
            continue;
        scale.startPos = start;
        scale.endPos = end;
        ruler->isScaleRangeFixed = true;
        if (CViewArea* area = ruler->viewArea())
            area->forceAreaUpdate();
    }
}

// Keeps one hairlines child per slider, in slider order: surplus children go, lacking ones are
// made, and then their left borders follow the knobs. Outside slider mode nothing is touched.
CError* CControlSurfaceVisual::updateHairlines()
{
    if (!modes.isSliderMode)
        return nullptr;
    bool changed = false;
    // Children are taken off the end, so the remaining ones keep the index of their slider.
    while (childViews.hairlineViews.count() > displayModel.sliderCount)
    {
        const int last = childViews.hairlineViews.count() - 1;
        CView* child = childViews.hairlineViews[last].get();
        if (child)
        {
            // The names must be read before the child is released. They are built just as when the
            // ruler links were added below, which is how the child's two links are found again.
            const CString names[2] = {child->getFullName() + ".ruler1", child->getFullName() + ".ruler2"};
            // Counting down lets an entry be removed without shifting those still to be looked at.
            for (int r = linkTargets.rulers.count() - 1; r >= 0; --r)
                if (linkTargets.rulers[r].boundName == names[0] ||
                    linkTargets.rulers[r].boundName == names[1])
                    linkTargets.rulers.remove(r);
            child->release();
        }
        childViews.hairlineViews.remove(last);
        changed = true;
    }
    // Slider rectangles are in scaled pixels while the width attribute is set unscaled: 30 pixels
    // at a factor of 1.5 becomes 20.
    const double scale = scaleFactor() > 0.0 ? scaleFactor() : 1.0;
    while (childViews.hairlineViews.count() < displayModel.sliderCount)
    {
        const int s = childViews.hairlineViews.count();
        // Attributes handed to the new child as it is made. The width is set here and is not
        // written again for a child that already exists.
        CAttrMap scheme;
        scheme["min-max"].setText(getAttrString("min-max"));
        scheme["ruler-stepping"].setText(getAttrString("ruler-stepping"));
        scheme["width"].setDouble(displayModel.sliders[s].rect[2] / scale);
        CView* child = nullptr;
        CError* e =
            makeWholeChild(this, child, getAttrString("hairlines-tag"), CString("hairlines"), &scheme);
        if (e)
            return passError(e, getFullName());
        // The child is held by name through a link and not by pointer, so each use below has to
        // cope with the link giving null.
        childViews.hairlineViews.add().init(this, child->getFullName(), CString(), nullptr, CString());
        linkTargets.rulers.add().init(this, child->getFullName() + ".ruler1", CString(), nullptr, CString());
        linkTargets.rulers.add().init(this, child->getFullName() + ".ruler2", CString(), nullptr, CString());
        changed = true;
    }
    // Newly linked rulers have no range yet, and updatePlotRect does not supply one while the plot
    // stays the same size.
    if (changed)
        updateRulerRanges();
    const CAreaRect& area = lastTotalArea();
    // The start value cannot equal a real position, so the first comparison below fails and the
    // child is placed. Entries are not dropped when sliders go away.
    while (childViews.hairlineLefts.count() < displayModel.sliderCount)
        childViews.hairlineLefts.add(-1e300);
    for (int s = 0; s < displayModel.sliderCount; ++s)
    {
        // Turns the knob's centre in window pixels into a left edge within the control: knob at
        // 150, area at 30 and slider width 20 give 150 - 30 - 10 = 110.
        const double left =
            displayModel.sliders[s].knobPosition[0] - area.x - displayModel.sliders[s].rect[2] / 2;
        // Only a move re-lays the child out: an unchanged border would queue a layout for nothing.
        if (left == childViews.hairlineLefts[s] && !changed)
            continue;
        childViews.hairlineLefts[s] = left;
        if (CView* child = childViews.hairlineViews[s].get())
            if (CViewArea* a = child->viewArea())
                a->setOuterBorderLeft(left);
    }
    return nullptr;
}

// Rebuilds the display model from scratch out of the layers. Points are stored relative to the
// control for hit testing and also as whole window pixels for drawing.
CError* CControlSurfaceVisual::updatePointViews()
{
    const int previousSliders = displayModel.sliderCount;
    // The count is reset but the slider entries stay, because their clips are reused. Entries at
    // or beyond sliderCount are stale and must not be read.
    displayModel.sliderCount = 0;
    displayModel.displayPoints.clear();
    displayModel.segments.clear();
    const CAreaRect& area = lastTotalArea();
    const double scale = scaleFactor();
    CViewColors* c = colors();
    // Layers are walked from last to first, so the points of layer 0 come last in the list and are
    // drawn over the others.
    for (int l = layers.count() - 1; l >= 0; --l)
    {
        CControlSurfaceLayerData& data = layers[l];
        // A layer's own swatch wins over the one linked to the control. Having neither is an error
        // even for an invisible layer, since the visibility test comes afterwards.
        CColorSwatch* swatch = data.colorSwatch.get();
        if (!swatch)
            swatch = linkTargets.colorSwatch.get();
        if (!swatch)
            return passError(raiseError(CString("Unable to locate color swatch")), getFullName());
        if (!data.isVisible)
            continue;
        for (int k = 0; k < data.pointOrder.count(); ++k)
        {
            const int i = data.pointOrder[k];
            // The successor in drawing order, which need not be index i + 1; -1 marks the last
            // point, which starts no segment.
            const int next = k + 1 < data.pointOrder.count() ? data.pointOrder[k + 1] : -1;
            const CControlSurfacePoint& p = data.pointAt(i);
            dragState.dragAxisVertical = data.isVertical;
            // Slider knobs are chosen by direction. Other points take ten image numbers per kind,
            // so kind 3 starts at image 30, which leaves room for the variants prepareDraw adds.
            const int32_t image = modes.isSliderMode
                                      ? (data.isVertical ? kVerticalSliderImage : kHorizontalSliderImage)
                                      : p.kind * 10;
            double w = 0.0;
            double h = 0.0;
            imageSize(image, w, h);
            // From here w and h feed just the hit rectangle, so these factors change what the
            // pointer catches and not what is drawn. A point image 20 wide catches 17; as an
            // anchor, 20 * 0.85 * 0.7 = 11.9.
            if (!modes.isSliderMode)
            {
                w *= 0.85;
                h *= 0.85;
            }
            else if (data.isVertical)
                w *= 0.65;
            else
                h *= 0.65;
            if (p.kind == CControlSurfaceLayerData::kPointKindAnchor)
            {
                w *= 0.7;
                h *= 0.7;
            }
            CControlSurfaceDisplayPoint& d = displayModel.displayPoints.add();
            // With glue applied the point is shown at its glued height, and the range test below
            // uses that same value.
            const double shownY = modes.isGlueApplied ? p.glueY : p.y;
            const auto inside = [](double v)
            {
                return -1e-5 < v && v < 1.00001;
            };
            // Tested on the raw values, because the position below is clamped and could no longer
            // tell. The small slack lets values that miss 0 or 1 through rounding count as inside.
            d.isInRange = inside(p.rawX) && inside(modes.isGlueApplied ? p.glueY : p.rawY);
            // In simple XY mode the first and last points in order are end points: they catch the
            // pointer over an area 1.3 times as wide and high, and get their own image later.
            if (editSettings.isSimpleXyParamMode && (k == 0 || k == data.pointOrder.count() - 1))
            {
                d.isEndPoint = 1;
                w *= 1.3;
                h *= 1.3;
            }
            // The - 1 puts x = 1 on the last pixel column: for a plot at 20 with width 201, x =
            // 0.5 gives 0.5 * 200 + 20 = 120 and x = 1 gives 220.
            d.x = clamp01(p.x) * (displayModel.plotRect[2] - 1.0) + displayModel.plotRect[0];
            // Values grow upwards while pixels grow downwards, hence 1 - y.
            d.y = (1.0 - clamp01(shownY)) * displayModel.plotRect[3] + displayModel.plotRect[1];
            d.isAnchor = p.kind == CControlSurfaceLayerData::kPointKindAnchor;
            // An anchor with a fixed height ignores its y value and sits 15 scaled pixels above
            // the bottom of the plot.
            if (d.isAnchor && p.isFixedY)
                d.y = displayModel.plotRect[1] + displayModel.plotRect[3] - 15.0 * scale;
            int32_t colourIndex = p.colorIndex;
            // With a colour per point the index wraps round the table, so index 10 in a table of 8
            // gives 2. An empty table is left out, as the remainder by zero is undefined.
            if (const int32_t swatchSize = swatch->table().count(); data.isColorPerPoint && swatchSize > 0)
                colourIndex %= swatchSize;
            d.colorName = swatch->colorName(colourIndex);
            // A filter mode value of exactly 0 means the band is off: it takes colour 0, and the
            // flag keeps prepareDraw from toning it by position.
            if (data.UIParamFilterMode && data.UIParamFilterMode->getValue(i, -1).v[0] == 0.0)
            {
                d.colorName = swatch->colorName(0);
                d.isBandOff = 1;
            }
            // Relative to the control and used for the hit rectangle; the pixel position adds the
            // area's offset before rounding to whole window pixels.
            const double xq = quantise(d.x);
            const double yq = quantise(d.y);
            d.pixelX = int32_t(std::round(area.x + xq));
            d.pixelY = int32_t(std::round(area.y + yq));
            // Points on layers that cannot be edited get no slider, so sliderCount may be smaller
            // than the number of display points and the two indices must not be mixed.
            if (modes.isSliderMode && data.isEditable)
            {
                const int s = displayModel.sliderCount;
                while (displayModel.sliders.count() <= s)
                    displayModel.sliders.add();
                CControlSurfaceSlider& slider = displayModel.sliders[s];
                slider.ref = CPointRef{l, i};
                slider.imageBase = image;
                // Sizes of the bar's end piece (image + 4) and start piece (image + 2), needed to
                // fit the clip of the body between them.
                double w4 = 0.0, h4 = 0.0, w2 = 0.0, h2 = 0.0;
                imageSize(image + 4, w4, h4);
                imageSize(image + 2, w2, h2);
                slider.knobPosition[0] = d.pixelX;
                slider.knobPosition[1] = d.pixelY;
                double clipRect[4];
                if (data.isVertical)
                {
                    slider.rect[0] = xq - w2 / 2;
                    slider.rect[1] = displayModel.plotRect[1];
                    // Halving, rounding and doubling gives an even width, so the bar has equal
                    // whole halves about its centre: 15 becomes 2 * round(7.5) = 16.
                    slider.rect[2] = 2 * std::round(w2 / 2);
                    slider.rect[3] = displayModel.plotRect[3];
                    slider.startPosition[0] = slider.endPosition[0] = d.pixelX;
                    slider.startPosition[1] = int32_t(std::round(area.y + displayModel.plotRect[1]));
                    slider.endPosition[1] =
                        int32_t(std::round(area.y + displayModel.plotRect[1] + displayModel.plotRect[3]));
                    // The body is clipped from the middle of the start piece to the middle of the
                    // end piece. For a plot at y = 10 with height 200 and pieces 20 and 16 high,
                    // the clip starts at 20 and is 200 - 18 = 182 high, ending at 202, which is 8
                    // above the bottom.
                    clipRect[0] = 0.0;
                    clipRect[1] = displayModel.plotRect[1] + h2 / 2;
                    clipRect[2] = area.width;
                    clipRect[3] = displayModel.plotRect[3] - (h2 + h4) / 2;
                }
                else
                {
                    slider.rect[0] = displayModel.plotRect[0];
                    slider.rect[1] = yq - h2 / 2;
                    slider.rect[2] = displayModel.plotRect[2];
                    slider.rect[3] = 2 * std::round(h2 / 2);
                    slider.startPosition[1] = slider.endPosition[1] = d.pixelY;
                    slider.startPosition[0] = int32_t(std::round(area.x + displayModel.plotRect[0]));
                    slider.endPosition[0] =
                        int32_t(std::round(area.x + displayModel.plotRect[0] + displayModel.plotRect[2]));
                    clipRect[0] = displayModel.plotRect[0] + w2 / 2;
                    clipRect[1] = 0.0;
                    clipRect[2] = displayModel.plotRect[2] - (w2 + w4) / 2;
                    clipRect[3] = area.height;
                }
                // A clip is allocated once per slider entry, with 0 meaning none yet; later
                // rebuilds just move it.
                if (slider.bodyClip == 0)
                    slider.bodyClip = addClip();
                setViewClip(slider.bodyClip, clipRect);
                ++displayModel.sliderCount;
            }
            d.imageIndex = image;
            d.ref = CPointRef{l, i};
            d.hitRect[0] = xq - w / 2;
            d.hitRect[1] = yq - h / 2;
            d.hitRect[2] = w;
            d.hitRect[3] = h;
            // Segments join neighbours in point order. The range test guards against an order
            // entry that does not fit the layer's point count.
            if (data.isDragSegments && next >= 0 && next < data.pointCount)
            {
                const CControlSurfacePoint& q = data.pointAt(next);
                CControlSurfaceSegment& seg = displayModel.segments.add();
                seg.color = c ? c->getSlotColor(data.isEditable ? 2 : 3) : nullptr;
                seg.from = CPointRef{l, i};
                seg.to = CPointRef{l, next};
                // Segment ends are in window pixels, with the area's offset included, and are not
                // clamped here as the display points are.
                const CControlSurfacePoint* ends[2] = {&p, &q};
                for (int e = 0; e < 2; ++e)
                {
                    seg.points[e][0] =
                        ends[e]->x * (displayModel.plotRect[2] - 1.0) + area.x + displayModel.plotRect[0];
                    seg.points[e][1] =
                        (1.0 - ends[e]->y) * displayModel.plotRect[3] + area.y + displayModel.plotRect[1];
                }
            }
        }
    }
    // Labels are matched to display points by index, so the list must be complete first.
    if (CError* e = updateLabels())
        return passError(e, getFullName());
    // Sent just when the count differs from the one before the rebuild, and after the model is
    // filled, so a listener that reads it finds the new sliders.
    if (displayModel.sliderCount != previousSliders)
        if (CError* e = sendEvent(CString("slider-count-changed"), false))
            return passError(e, getFullName());
    scheduleExportedReadouts();
    return nullptr;
}

// Pairs label n with display point n. Labels are added when there are too few and are never
// removed here; those beyond the last point get an empty text and are hidden.
CError* CControlSurfaceVisual::updateLabels()
{
    if (displaySettings.maxPointNumberShown <= 0)
        return nullptr;
    const CAreaRect& area = lastTotalArea();
    while (childViews.pointNumberLabels.count() < displayModel.displayPoints.count())
    {
        CView* label = nullptr;
        if (CError* e =
                createChild(label, getAttrString("point-num-tag"), CString("point-num"), true, nullptr))
            return passError(e, getFullName());
        CTarget<CView*>& link = childViews.pointNumberLabels.add();
        link.init(this, label->getFullName(), CString(), nullptr, CString());
    }
    for (int n = 0; n < childViews.pointNumberLabels.count(); ++n)
    {
        CView* label = childViews.pointNumberLabels[n].get();
        if (!label)
            continue;
        const CString text = n < displayModel.displayPoints.count()
                                 ? getPointLabel(displayModel.displayPoints[n].ref)
                                 : CString();
        // Each write may lay the label, and so the control, out again: only
        // changes are written, or the control and its labels would keep
        // laying each other out.
        const bool hidden = text.isEmpty();
        const bool wasHidden = label->getAttrBool("is-hidden");
        if (!hidden && label->getAttrString("title") != text)
            if (CError* e = label->setAttr(CString("title"), text, true))
                return passError(e, getFullName());
        // An is-hidden attribute that was never written reads as empty, so it is written once even
        // where the wanted state already matches.
        if (hidden != wasHidden || label->getAttrString("is-hidden").isEmpty())
            if (CError* e = label->setAttrInt(CString("is-hidden"), hidden ? 1 : 0, true))
                return passError(e, getFullName());
        if (hidden)
            continue;
        // Starts with a place no point can have, so that a label's borders are set the first time
        // it is shown.
        while (childViews.labelPlaces.count() <= n)
            childViews.labelPlaces.add(CLabelPlace{-1e300, -1e300});
        const CLabelPlace place{displayModel.displayPoints[n].pixelX - area.x,
                                displayModel.displayPoints[n].pixelY - area.y};
        // Borders queue a layout of the control, which rebuilds the labels:
        // only a move may do that, or the two would run each other for ever.
        CViewArea* a = label->viewArea();
        // The place is recorded together with the borders. A label without a view area is not
        // recorded, and so is tried again on the next pass.
        if (a && (place.left != childViews.labelPlaces[n].left || place.top != childViews.labelPlaces[n].top))
        {
            childViews.labelPlaces[n] = place;
            a->setOuterBorderLeft(place.left);
            a->setOuterBorderTop(place.top);
        }
    }
    return nullptr;
}

// \name Drawing

void CControlSurfaceVisual::switchColorSet(const CString& name)
{
    CViewColors* c = colors();
    if (!c || c->colorName == name)
        return;
    c->setColorName(name);
    c->resolve();
}

// The images are prepared here and not in draw, under the colour set in force now, so callers
// switch the set before adding. A null colour means no tone. Callers finish with the returned
// reference before they add the next item.
CControlSurfaceDrawItem& CControlSurfaceVisual::addImageItem(int32_t image, const int32_t position[2],
                                                             int32_t clip, double opacity, CColor* colour)
{
    CControlSurfaceDrawItem& item = drawList.drawItems.add();
    item.kind = CControlSurfaceDrawItem::kImage;
    item.position[0] = position[0];
    item.position[1] = position[1];
    item.clipIndex = clip;
    item.imageIndex = image;
    item.opacity = opacity;
    item.color = colour;
    item.colorSetName = colors() ? colors()->colorName : CString();
    prepareImageList(item.images, image, true, false, colour, opacity);
    return item;
}

void CControlSurfaceVisual::addStrokeItem(const double from[2], const double to[2], CColor* colour,
                                          double width)
{
    CControlSurfaceDrawItem& item = drawList.drawItems.add();
    item.kind = CControlSurfaceDrawItem::kStroke;
    item.strokePoints[0] = from[0];
    item.strokePoints[1] = from[1];
    item.strokePoints[2] = to[0];
    item.strokePoints[3] = to[1];
    item.fill.points = item.strokePoints;
    item.fill.count = 2;
    item.fill.colour = colour;
    item.fill.opacity = 1.0;
    item.fill.brush = &CBrushCache::getBrush(width);
    item.color = colour;
    // Without a colour the item still enters the list, but with a fill function that paints
    // nothing, so draw can run it without a special case.
    if (colour)
        prepareFill(item.fill, false, false, false, false, 0.0, 0.0, 0.0);
    else
        item.fill.draw = &CLinearBitmap::drawNothing;
}

// The result points into the tone passed in. Draw items keep that pointer, so the tone must stay
// in place for as long as the list is in use.
CColor* CControlSurfaceVisual::toneColor(CToneColor& tone, double hue)
{
    double rgb[3];
    hueToRgb(hue, rgb);
    CViewColors* c = colors();
    tone.update(rgb, c ? c->getSlotColor(6) : nullptr, true);
    return &tone.color;
}

// A point counts when it is selected or current, or when it lies in the selection area being
// drawn. The second way needs an editable, visible layer with no inactive parameter, and does not
// apply while the rectangle is for zooming.
bool CControlSurfaceVisual::isPointEmphasised(const CControlSurfaceDisplayPoint& point)
{
    CControlSurfaceSelection* sel = currentSelection();
    const bool selected = sel && (sel->contains(point.ref) || sel->currentPoint == point.ref);
    if (selected)
        return true;
    if (!selectionArea.isSelectionArea || gestureState.isZoomRectangle ||
        !isInSelectionArea(point.x, point.y))
        return false;
    const CControlSurfaceLayerData& data = layers[point.ref.layer];
    return !data.hasInactiveParam && !data.isPointsHidden && data.isEditable;
}

// Builds the draw list for the coming frame and returns false when there is nothing to paint.
// Errors are reported here, because the result can only say whether to draw.
bool CControlSurfaceVisual::prepareDraw()
{
    // 1. Work deferred to the frame.
    if (displayModel.isSliderInvalidated)
    {
        // Cleared before the rebuild, so that a request raised during it stays set for the next
        // frame.
        displayModel.isSliderInvalidated = 0;
        if (CError* e = updatePointViews())
        {
            reportAndDeleteErrors(e);
        }
    }
    // A held current point also cancels an update that is waiting, so the block below then does
    // nothing.
    if (pointFocus.isCurrentGraphPointHeld)
    {
        pointFocus.isCurrentGraphPointHeld = 0;
        pointFocus.isCurrentGraphPointPending = 0;
    }
    const auto logged = [](CError* e)
    {
        if (e)
        {
            reportAndDeleteErrors(e);
        }
    };
    if (pointFocus.isCurrentGraphPointPending)
    {
        pointFocus.isCurrentGraphPointPending = 0;
        logged(updateCurrentGraphPoint(false));
    }
    switchSelection();
    applyPendingCurrentPoint();
    logged(updateSpectrumDifference());

    // 2. Anything to paint at all.
    const bool sweeping = sweep.isRunning();
    const bool anything = modes.isSliderMode || selectionArea.isSelectionArea ||
                          displayModel.segments.count() > 0 || editSettings.isSimpleXyParamMode ||
                          displayModel.displayPoints.count() > 0;
    // With content, drawing is skipped just in simple XY mode while a sweep runs. Without content,
    // a visible crosshair is the one remaining reason to draw. The return comes before the list is
    // cleared, so the previous items stay in it.
    if (anything ? (editSettings.isSimpleXyParamMode && sweeping)
                 : (!modes.isCrosshairShown || (editSettings.isSimpleXyParamMode && sweeping)))
        return false;
    // While a point is dragged with band hiding only the dragged ones show.
    const bool hideOthers =
        modes.isBandHidingEnabled && dragState.isPointDragActive && !selectionArea.isSelectionArea;

    drawList.drawItems.clear();
    CViewColors* c = colors();
    // The colour set is switched many times below; this name is put back at the end.
    const CString before = c ? c->colorName : CString();
    const CAreaRect& area = lastTotalArea();
    const double scale = scaleFactor();
    // The width must be above zero because each tone's hue comes from a division by it.
    const bool colourised = modes.colorizedBandsEnable && area.width > 0.0;

    if (modes.isSliderMode)
    {
        switchColorSet(CString("CSSliderBarPit"));
        for (int s = 0; s < displayModel.sliderCount; ++s)
        {
            const CControlSurfaceSlider& slider = displayModel.sliders[s];
            // Start piece, body, end piece. The body begins at the same position as the start
            // piece and is cut to the stretch between the pieces by the slider's own clip.
            addImageItem(slider.imageBase + 2, slider.startPosition, 1, 1.0);
            addImageItem(slider.imageBase + 3, slider.startPosition, slider.bodyClip, 1.0);
            addImageItem(slider.imageBase + 4, slider.endPosition, 1, 1.0);
        }
    }
    else
    {
        if (modes.isCrosshairShown && !gestureState.isPanning)
            for (int32_t clip : displayModel.crosshairClips)
            {
                CControlSurfaceDrawItem& fill = drawList.drawItems.add();
                fill.kind = CControlSurfaceDrawItem::kAreaFill;
                fill.clipIndex = clip;
                fill.color = c ? c->getSlotColor(4) : nullptr;
            }
        if (displaySettings.isDrawSegments)
        {
            for (int i = 0; i < displayModel.segments.count(); ++i)
            {
                const CControlSurfaceSegment& seg = displayModel.segments[i];
                const bool hovered = i == pointFocus.hoveredSegment && !dragState.isDraggedSegmentRemapped;
                const double width =
                    (hovered ? displaySettings.brushSizeHoveredSegment : displaySettings.brushSizeSegment) *
                    scale;
                addStrokeItem(seg.points[0], seg.points[1], seg.color, width);
                // The index lets invalidateHoverMarks find this stroke when the hovered segment
                // changes.
                drawList.drawItems[drawList.drawItems.count() - 1].segment = i;
            }
            // In simple XY mode with no segments, a flat line at half the plot's height stands in
            // for the curve, provided the active layer's XY parameter has a bridge.
            CControlSurfaceLayerData* active = layer(activeLayer);
            if (editSettings.isSimpleXyParamMode && displayModel.segments.count() == 0 && active &&
                active->UIParamXY && active->UIParamXY->bridge())
            {
                const double middle = area.y + displayModel.plotRect[1] + displayModel.plotRect[3] / 2;
                const double from[2] = {area.x + displayModel.plotRect[0], middle};
                const double to[2] = {area.x + displayModel.plotRect[0] + displayModel.plotRect[2], middle};
                addStrokeItem(from, to, c ? c->getSlotColor(2) : nullptr,
                              displaySettings.brushSizeHorizonSegment * scale);
            }
        }
    }

    for (int n = 0; n < displayModel.displayPoints.count(); ++n)
    {
        const CControlSurfaceDisplayPoint& d = displayModel.displayPoints[n];
        CControlSurfaceLayerData& data = layers[d.ref.layer];
        // The sweep's main point and points of layers that are hidden or drawn freehand get no
        // image. The index n still advances, so the parallel arrays stay aligned.
        if (d.ref == sweep.mainPoint || data.isFreeformDrawing || data.isPointsHidden)
            continue;
        // The items added for this point start here; the loop at the end of the body tags the
        // whole run with the point, including its anchor line and shadow.
        const int32_t firstItem = drawList.drawItems.count();
        const bool emphasised = isPointEmphasised(d);
        if (hideOthers && !emphasised)
            continue;
        if (d.isAnchor)
        {
            // Clips are kept by display point index and allocated when first needed, with 0
            // meaning none yet.
            while (drawList.pointClips.count() <= n)
                drawList.pointClips.add(0);
            if (drawList.pointClips[n] == 0)
                drawList.pointClips[n] = addClip();
            // An anchor's line is a filled clip one pixel wide over the full height of the
            // control.
            const double line[4] = {d.x, 0.0, 1.0, area.height};
            setViewClip(drawList.pointClips[n], line);
            CControlSurfaceDrawItem& fill = drawList.drawItems.add();
            fill.kind = CControlSurfaceDrawItem::kAreaFill;
            fill.clipIndex = drawList.pointClips[n];
            fill.color = c ? c->getSlotColor(5) : nullptr;
        }
        // During a freehand stroke the editable points light up together; otherwise just the
        // points listed as active do.
        bool hover = gestureState.isFreeformStroke && data.isEditable && !data.hasInactiveParam &&
                     !data.isPointsHidden;
        for (const CPointRef& r : dragState.activePoints)
            hover = hover || r == d.ref;
        switchColorSet(hover ? d.colorName + "_Hover" : d.colorName);
        int32_t image = d.imageIndex;
        const int32_t position[2] = {d.pixelX, d.pixelY};
        if (!modes.isSliderMode)
        {
            // Variants exist here for images below 10, that is kind 0: image 0 becomes 300 when
            // emphasised with band hiding, or 400 as an end point. Emphasis is tested first and
            // wins.
            if (modes.isBandHidingEnabled && emphasised && image < 10)
                image += 300;
            else if (d.isEndPoint && image < 10)
                image += 400;
        }
        else if (currentSelection() && currentSelection()->contains(d.ref))
        {
            image += 1;
        }
        else if (!modes.uiStyleShadowHidden)
        {
            // The knob that follows needs the point's own colour set, so the set is put back after
            // the shadow. Adding the shadow first places it under the knob.
            const CString keep = c ? c->colorName : CString();
            switchColorSet(CString("Shadow"));
            addImageItem(image + 5, position, 1, 1.0);
            switchColorSet(keep);
        }
        // The two reductions multiply: an inactive parameter on a point out of range gives 0.25 *
        // 0.5 = 0.125.
        double opacity = data.hasInactiveParam ? 0.25 : 1.0;
        if (!modes.isSliderMode && !d.isInRange)
            opacity *= 0.5;
        CColor* tone = nullptr;
        if (colourised && !d.isBandOff)
        {
            // Sized for the full point count at the first toned point, so the array is not resized
            // later in the pass, when draw items already hold pointers into it.
            if (tones.pointToneColors.count() != displayModel.displayPoints.count())
                tones.pointToneColors.setCount(displayModel.displayPoints.count());
            // The hue is the point's share of the control's width: pixel 130 in an area at 30 with
            // width 400 gives 0.25.
            tone = toneColor(tones.pointToneColors[n], (d.pixelX - area.x) / area.width);
        }
        addImageItem(image, position, 1, opacity, tone);
        for (int32_t i = firstItem; i < drawList.drawItems.count(); ++i)
            drawList.drawItems[i].point = d.ref;
    }

    // A snap point of (0, 0) stands for none. While the button is held the mark shows just if a
    // snapped add is still pending.
    if (editSettings.isSnapAddBand &&
        (gestureState.snapPoint[0] != 0.0 || gestureState.snapPoint[1] != 0.0) &&
        !(dragState.isButtonHeld && !gestureState.isPendingSnapAdd))
    {
        switchColorSet(CString("CSPoint"));
        // The same mapping from values to pixels as for display points; invalidateHoverMarks
        // repeats it, so the three must change together.
        const int32_t position[2] = {
            int32_t(std::round(area.x + gestureState.snapPoint[0] * (displayModel.plotRect[2] - 1.0) +
                               displayModel.plotRect[0])),
            int32_t(std::round(area.y + (1.0 - gestureState.snapPoint[1]) * displayModel.plotRect[3] +
                               displayModel.plotRect[1]))};
        addImageItem(0, position, 1, 0.5,
                     colourised ? toneColor(tones.snapToneColor, gestureState.snapPoint[0]) : nullptr)
            .isSnapMark = 1;
    }

    // Selection marks get a pass of their own after the points, so that they lie over them. With
    // hideOthers set the loop ends at once.
    if (!modes.isSliderMode)
    {
        switchColorSet(CString("CSSelectLine"));
        CControlSurfaceSelection* sel = currentSelection();
        for (int n = 0; n < displayModel.displayPoints.count() && !hideOthers; ++n)
        {
            const CControlSurfaceDisplayPoint& d = displayModel.displayPoints[n];
            if (d.ref == sweep.mainPoint || layers[d.ref.layer].isFreeformDrawing || !isPointEmphasised(d))
                continue;
            int32_t index = d.imageIndex + 10;
            double opacity = 0.5;
            if (sel && sel->currentPoint == d.ref)
            {
                // The current point gets a stronger mark: image 0 gives 20, while a point merely
                // selected gives 10 at half opacity. Image 30 gives 40, which the next test moves
                // on to 70.
                index = d.imageIndex < 10 ? d.imageIndex + 20 : d.imageIndex + 10;
                if (index >= 40 && index < 50)
                    index += 30;
                opacity = 1.0;
            }
            // Band hiding takes precedence over the end point variant. A selected image 0 thus
            // goes from 10 to 310, or to 410 as an end point; marks outside 10 to 29 stay as they
            // are.
            const int32_t add = modes.isBandHidingEnabled ? 300 : (d.isEndPoint ? 400 : 0);
            if (add && index >= 10 && index < 20)
                index += add;
            else if (add && index >= 20 && index < 30)
                index += add;
            const int32_t position[2] = {d.pixelX, d.pixelY};
            addImageItem(index, position, 1, opacity).point = d.ref;
        }
        if (selectionArea.isSelectionArea)
        {
            CControlSurfaceDrawItem& fill = drawList.drawItems.add();
            fill.kind = CControlSurfaceDrawItem::kAreaFill;
            fill.clipIndex = selectionArea.selectionAreaClip;
            fill.color = c ? c->getSlotColor(0) : nullptr;
            // Edges 0 and 1 use image 50 repeated horizontally, edges 2 and 3 use image 60
            // repeated vertically.
            const int32_t images[4] = {50, 50, 60, 60};
            for (int edge = 0; edge < 4; ++edge)
            {
                CControlSurfaceDrawItem& item =
                    addImageItem(images[edge], selectionArea.selectionAreaEdges[edge],
                                 selectionArea.selectionAreaClip, 1.0);
                item.isTiledX = edge < 2;
                item.isTiledY = edge >= 2;
            }
        }
    }
    // Leaves the control with the colour set it had before, whatever the last item switched to.
    switchColorSet(before);
    return true;
}

// Gives an item's box in window pixels as left, top, right, bottom. False means the extent cannot
// be told; true with an inverted box means the item covers nothing.
bool CControlSurfaceVisual::itemBounds(const CControlSurfaceDrawItem& item, double box[4])
{
    // Starts inverted, so the first join sets all four sides, and an item with no join is
    // recognised by right < left.
    box[0] = box[1] = 1e300;
    box[2] = box[3] = -1e300;
    const auto join = [box](double x0, double y0, double x1, double y1)
    {
        box[0] = std::min(box[0], x0);
        box[1] = std::min(box[1], y0);
        box[2] = std::max(box[2], x1);
        box[3] = std::max(box[3], y1);
    };
    switch (item.kind)
    {
    case CControlSurfaceDrawItem::kImage:
        // A tiled image extends beyond its own size, so its blits do not give the extent.
        if (item.isTiledX || item.isTiledY)
            return false;
        for (int i = 0; i < item.images.count; ++i)
            if (const CLayerDraw* b = item.images.blits[i])
            {
                // As drawLayer places it: the stored offsets are signed.
                const double x = double(item.position[0]) + double(int32_t(b->offsetX));
                const double y = double(item.position[1]) + double(int32_t(b->offsetY));
                join(x, y, x + double(b->width), y + double(b->height));
            }
        return true;
    case CControlSurfaceDrawItem::kAreaFill:
        if (item.clipIndex >= 0 && item.clipIndex < clipCount())
        {
            const CPixelRect& r = clip(item.clipIndex)->requestedArea;
            join(r.x, r.y, double(r.x) + r.width, double(r.y) + r.height);
        }
        return true;
    default:
    {
        // Either width a change of hover gives the segment, round ends included.
        const double widest =
            std::max({displaySettings.brushSizeSegment, displaySettings.brushSizeHoveredSegment,
                      displaySettings.brushSizeHorizonSegment}) *
            scaleFactor();
        // Half the widest stroke plus 2 pixels on each side: a widest stroke of 4 gives a margin
        // of 4.
        const double m = widest / 2.0 + 2.0;
        const double* p = item.strokePoints;
        join(std::min(p[0], p[2]) - m, std::min(p[1], p[3]) - m, std::max(p[0], p[2]) + m,
             std::max(p[1], p[3]) + m);
        return true;
    }
    }
}

// Repaints the places where the given points, segments and snap mark were last drawn, and the snap
// mark's new place. Whenever an extent is not known, the whole control is invalidated instead.
void CControlSurfaceVisual::invalidateHoverMarks(const CArray<CPointRef>& points, const int32_t segments[2],
                                                 bool snapMark)
{
    const CViewArea* area = viewArea();
    // Nothing drawn yet: no place is known.
    if (!area || isDirty() || drawList.drawItems.count() == 0)
    {
        invalidate();
        return;
    }
    const CAreaRect& at = area->totalArea();
    double extent[4] = {0.0, 0.0, 0.0, 0.0};
    bool snapFound = false;
    for (int32_t i = 0; i < drawList.drawItems.count(); ++i)
    {
        const CControlSurfaceDrawItem& item = drawList.drawItems[i];
        bool mine = snapMark && item.isSnapMark;
        // An item that is not a stroke of a segment has a negative index here, so a -1 passed in
        // for no segment matches nothing.
        if (item.segment >= 0)
            mine = mine || item.segment == segments[0] || item.segment == segments[1];
        if (item.point.layer != -1)
            for (const CPointRef& ref : points)
                mine = mine || ref == item.point;
        if (!mine)
            continue;
        double box[4];
        if (!itemBounds(item, box))
        {
            invalidate();
            return;
        }
        // Skips items that cover nothing, including the inverted box of an item without images.
        if (box[2] <= box[0] || box[3] <= box[1])
            continue;
        // Subtracting the area's origin makes the rectangle relative to the control. Rounding goes
        // outwards: 10.3 to 20.2 becomes 10 with width 11, so partly covered pixels are repainted
        // too.
        invalidateRect(std::floor(box[0]) - at.x, std::floor(box[1]) - at.y,
                       std::ceil(box[2]) - std::floor(box[0]), std::ceil(box[3]) - std::floor(box[1]));
        if (item.isSnapMark)
        {
            snapFound = true;
            // The mark's extent around its place, for where it goes next.
            extent[0] = box[0] - item.position[0];
            extent[1] = box[1] - item.position[1];
            extent[2] = box[2] - item.position[0];
            extent[3] = box[3] - item.position[1];
        }
    }
    if (!snapMark || (gestureState.snapPoint[0] == 0.0 && gestureState.snapPoint[1] == 0.0))
        return;
    // A mark that was not drawn before has no known extent.
    if (!snapFound)
    {
        invalidate();
        return;
    }
    // Where prepareDraw puts the mark now.
    const double x = std::round(at.x + gestureState.snapPoint[0] * (displayModel.plotRect[2] - 1.0) +
                                displayModel.plotRect[0]);
    const double y = std::round(at.y + (1.0 - gestureState.snapPoint[1]) * displayModel.plotRect[3] +
                                displayModel.plotRect[1]);
    // The extra 1 makes up for rounding the left and top edges down: with x = 50 and an extent of
    // -7.5 to 7.5 the rectangle starts at 42 and is 16 wide, reaching 58, where 15 would stop
    // short of 57.5.
    invalidateRect(std::floor(x + extent[0]) - at.x, std::floor(y + extent[1]) - at.y,
                   std::ceil(extent[2] - extent[0]) + 1.0, std::ceil(extent[3] - extent[1]) + 1.0);
}

// Items are painted in list order, so a later one covers an earlier one. Colours, images and
// positions were settled by prepareDraw.
void CControlSurfaceVisual::draw(CSector& sector)
{
    for (int i = 0; i < drawList.drawItems.count(); ++i)
    {
        const CControlSurfaceDrawItem& item = drawList.drawItems[i];
        switch (item.kind)
        {
        case CControlSurfaceDrawItem::kImage:
            drawImageList(sector, item.images, item.position[0], item.position[1], item.clipIndex,
                          item.isTiledX, item.isTiledY);
            break;
        case CControlSurfaceDrawItem::kAreaFill:
            // A fill is recorded even when its colour slot gave none, so the null test belongs
            // here.
            if (item.color)
                fillClipArea(sector, item.clipIndex, *item.color, item.alpha);
            break;
        default: runFill(sector, item.fill); break;
        }
    }
}

} // namespace zun
