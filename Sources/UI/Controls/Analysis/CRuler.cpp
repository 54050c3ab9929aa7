/*
 * Draws a scale of tick lines and labels along one side of another view, the ruled view. Most
 * changes end in redraw, which asks for an area update; handleViewAreaUpdate then calls
 * rebuildRuler, which feeds range and geometry to m_scale, lets it generate the marks, and turns
 * its hairlines into pixel points. placeLabels follows and writes the texts into the captions of a
 * CRulerArea or into label views made as children. Painting works from those stored points, with
 * the colour that prepareDraw looked up, so a change has to pass through the area update before it
 * shows.
 */
#include "UI/Controls/Analysis/CRuler.h"
#include "Core/Tools/Numbers.h"

#include "Core/Objects/CAttrFields.h"
#include "Core/Text/CError.h"
#include "Other/Graphics/CColor.h"
#include "Other/Graphics/CFont.h"
#include "Other/Graphics/CImageLayer.h"
#include "UI/Layout/CViewArea.h"
#include "UI/Params/CMinMax.h"
#include "UI/Params/CUIParam.h"
#include "UI/Params/CValueList.h"
#include "UI/Resources/CFontObject.h"
#include "UI/Views/CViewColors.h"
#include "UI/Views/CViewPalette.h"
#include "UI/Views/ViewRounding.h"
#include "UI/Windows/CUpdateTimer.h"
#include "UI/Windows/CWindowSharedData.h"

#include <algorithm>
#include <cmath>

namespace zun
{

namespace
{

// Converting NaN or a number outside the int32_t range is undefined in C++, so NaN becomes 0 and
// the rest is held within a billion either way. The fraction is cut off towards zero.
int32_t toPixel(double x) noexcept
{
    if (!(x == x))
        return 0;
    return int32_t(std::clamp(x, -1e9, 1e9));
}

// Both ends belong to the range, and nearlyEqual lets a tick on the border count even if rounding
// has put it slightly outside.
bool inside(double a, double lo, double hi) noexcept
{
    return (a >= lo || nearlyEqual(a, lo)) && (a <= hi || nearlyEqual(a, hi));
}

// The text split at blanks, empty parts dropped.
void splitBlanks(const CString& text, CObjArray<CString>& parts)
{
    // The split knows one separator, so tabs are turned into blanks first.
    CString spaced = text.replaceChar('\t', ' ');
    spaced.split(parts, ' ', true);
}

// Width of a text in the font, as a horizontal ruler compares long names: every
// glyph's advance floored, the last one rounded.
double textWidth(const CFont& font, const CString& text, double scale)
{
    // A character without a glyph adds nothing. Two glyphs of 5.6 pixels each give 5 + 6 = 11, not
    // 11.2.
    double width = 0.0;
    for (int i = 0; i < text.length(); ++i)
    {
        const CImageLayer* glyph = font.glyph(text.charAt(i));
        const double advance = glyph ? glyph->advance * glyph->invScale * scale : 0.0;
        width += i == text.length() - 1 ? roundHalfAway(advance) : std::floor(advance);
    }
    return width;
}

} // namespace

CRuler::CRuler() noexcept
{
    // The declared defaults: overlapping labels hidden, linear 0..1, scale 1.
    m_scale.hideOverlappingLabels = 1;
}

CRuler::~CRuler() = default;

void CRuler::initHandlerTable(CClassDesc& desc)
{
    CView::initHandlerTable(desc);
    desc.addAttr<CRuler, &CRuler::attrFontName>("font-name");
    addFieldAttr<&CRuler::m_isExportChannelsToHint>(desc, "is-export-channels-to-hint");
    addFieldAttr<&CRuler::m_isHairlineInward>(desc, "is-hairline-inward");
    addFieldAttr<&CRuler::m_isLabelReadout>(desc, "is-label-readout");
    addFieldAttr<&CRuler::m_isMaxed>(desc, "is-maxed");
    addFieldAttr<&CRuler::m_isShowHairlines>(desc, "is-show-hairlines");
    addFieldAttr<&CRuler::m_isShowLabels>(desc, "is-show-labels");
    addFieldAttr<&CRuler::m_isUseInChannelLabels>(desc, "is-use-in-channel-labels");
    desc.addAttr<CRuler, &CRuler::attrLabelFormat>("label-format");
    addFieldAttr<&CRuler::m_labelReadoutTag>(desc, "label-readout-tag");
    addFieldAttrHook<&CRuler::m_labelShift, &CRuler::redraw, CAttrHookWhen::kBeyondRounding>(desc,
                                                                                             "label-shift");
    addFieldAttrHook<attrMember<&CRuler::m_scale, &CRulerScale::labelSize>, &CRuler::redraw,
                     CAttrHookWhen::kBeyondRounding>(desc, "label-size");
    // No field is bound here: init ties m_minMax to the attribute of the same name, and the hook
    // just asks for a redraw.
    addHookAttr<&CRuler::redraw>(desc, "min-max");
    addFieldAttr<&CRuler::m_rulerSize>(desc, "ruler-size");
    desc.addAttr<CRuler, &CRuler::attrRulerStepping>("ruler-stepping");
    desc.addEvent<CRuler, &CRuler::onHoverUpdateTimer>("hover-update-timer");
    desc.addEvent<CRuler, &CRuler::onReadoutEditboxShown>("readout-editbox-shown");
    desc.addEvent<CRuler, &CRuler::onReadoutEditboxHidden>("readout-editbox-hidden");
    desc.addEvent<CRuler, &CRuler::onTitlesUpdate>("titles-update");
    desc.addEvent<CRuler, &CRuler::onUpdateHint>("update-hint");
    desc.addEvent<CRuler, &CRuler::onUpdateRuler>("update-ruler");
}

bool CRuler::flag(int index) const noexcept
{
    // The position in this list is the index a caller passes, so reordering changes the meaning of
    // existing calls; m_isMaxed is 3. An index outside the list gives false.
    const bool flags[] = {m_isExportChannelsToHint, m_isHairlineInward, m_isLabelReadout,      m_isMaxed,
                          m_isShowHairlines,        m_isShowLabels,     m_isUseInChannelLabels};
    return index >= 0 && index < int(std::size(flags)) && flags[index];
}

// \name Text formats

bool CRuler::parseRulerStepping(const CString& text, CArray<CRulerStepping>& out)
{
    // The output is emptied first and again on a malformed entry, so a caller never gets part of a
    // list. Text with no entries is valid and gives true with an empty list, which is why
    // onUIParamChangeById also checks the count.
    out.clear();
    CObjArray<CString> entries;
    splitBlanks(text, entries);
    for (int e = 0; e < entries.count(); ++e)
    {
        CObjArray<CString> fields;
        entries[e].split(fields, '/');
        if (fields.count() != 2 && fields.count() != 3)
        {
            out.clear();
            return false;
        }
        CRulerStepping& s = out.add();
        s = CRulerStepping{};
        for (int j = 0; j < 3; ++j)
        {
            // Two fields a/b stand for a/a/b.
            const CString& field = fields[fields.count() == 2 ? std::max(0, j - 1) : j];
            const int n = field.length();
            // A trailing percent sign marks a relative step: "25%" is stored as 0.25 in
            // relativeStep with its flag set, while "25" goes to step as 25. Each of the three
            // fields decides this for itself, so one entry can mix both kinds.
            if (n > 0 && field.charAt(n - 1) == '%')
            {
                s.isRelative[j] = 1;
                s.relativeStep[j] = field.mid(0, n - 1).toDouble() * 0.01;
            }
            else
                s.step[j] = field.toDouble();
        }
    }
    return true;
}

bool CRuler::parseHairlineLengths(const CString& text, int32_t out[4])
{
    // Exactly four lengths are needed, as draw indexes them by hairline levels 0 to 3. With
    // another count the output is left untouched. A length of 2.5 is stored as 3, and NaN as 0.
    CObjArray<CString> parts;
    splitBlanks(text, parts);
    if (parts.count() != 4)
        return false;
    for (int i = 0; i < 4; ++i)
    {
        const double v = roundHalfAway(parts[i].toDouble());
        // Lengths beyond a window only make the segments' arithmetic overflow.
        out[i] = v == v ? int32_t(std::clamp(v, -100000.0, 100000.0)) : 0;
    }
    return true;
}

// \name Lifecycle

CError* CRuler::init()
{
    if (CError* e = CView::init())
        return passError(e, getFullName());
    // The slot numbers are kept because onUIParamChangeById tells the two parameters apart by
    // them.
    m_rulerScaleSlot = registerUIParam(CString(".ui-param-ruler-scale"), false);
    m_rulerSteppingSlot = registerUIParam(CString(".ui-param-ruler-stepping"), false);
    // The links below share this event, whose handler asks for a redraw, so a change in one of
    // them leads to a rebuild of the whole ruler.
    const CString update("update-ruler");
    m_minMax.init(this, CString(), update, nullptr, CString("min-max"));
    m_minMax.listen(CString("min-max-update"), update);
    m_readoutMax.init(this, CString(), update, nullptr, CString("readout-max"));
    m_readoutMaxTitle.init(this, CString(), update, nullptr, CString("readout-max-title"));
    m_readoutMaxTitle.listen(CString("editbox-shown"), CString("readout-editbox-shown"));
    m_readoutMaxTitle.listen(CString("editbox-hidden"), CString("readout-editbox-hidden"));
    m_readoutMin.init(this, CString(), update, nullptr, CString("readout-min"));
    m_readoutMinTitle.init(this, CString(), update, nullptr, CString("readout-min-title"));
    m_readoutMinTitle.listen(CString("editbox-shown"), CString("readout-editbox-shown"));
    m_readoutMinTitle.listen(CString("editbox-hidden"), CString("readout-editbox-hidden"));
    m_ruledView.init(this, CString(), update, nullptr, CString("ruled-view"));
    m_ruledView.listen(CString("view-area-update"), update);
    // The ruled view may not exist yet. In that case the ruler listens for "view-ready" at its
    // path, and rebuildRuler returns early until the link resolves.
    if (!m_ruledView.get())
    {
        const CString& path = getAttrString("ruled-view");
        if (!path.isEmpty())
            listenObject(getAbsolutePath(path), CString("view-ready"), update);
    }
    m_labelArea.init(this, CString(), CString(), nullptr, CString("label-area-path"));
    m_labelArea.isRequired = true;
    if (!parseHairlineLengths(getAttrString("hairline-lengths"), m_hairlineLengths))
        return passError(
            raiseError("@zunstr_CRuler_init_InvalidHairlineLengths Invalid 'hairline-lengths' value."),
            getFullName());
    // Starting state only: rebuildRuler sets m_isVertical from the placement before the scale is
    // generated.
    isScaleRangeFixed = false;
    m_isEditboxShown = false;
    m_isHovered = false;
    m_isVertical = true;
    m_labelShift = getAttrDouble("label-shift");
    // These are read by bare index elsewhere, 0 in onHoverUpdateTimer and 1 to 4 in placeLabels,
    // so the order has to stay.
    m_maxedReadout[0] = getAttrDouble("maxed-readout-hover-threshold");
    m_maxedReadout[1] = getAttrDouble("maxed-readout-offset-inside");
    m_maxedReadout[2] = getAttrDouble("maxed-readout-offset-max");
    m_maxedReadout[3] = getAttrDouble("maxed-readout-offset-min");
    m_maxedReadout[4] = getAttrDouble("maxed-readout-width-incr");
    m_scale.hideOverlappingLabels = getAttrBool("is-hide-overlapping-labels") ? 1 : 0;
    m_scale.labelsLinear = getAttrBool("is-labels-linear") ? 1 : 0;
    m_scale.isWaveform = getAttrBool("is-waveform") ? 1 : 0;
    m_scale.labelSize = getAttrDouble("label-size");
    // The distance follows the label size: a size of 10 gives 16.
    m_scale.minStepDistance = 1.6 * m_scale.labelSize;
    m_scale.lineCount = getAttrInt("line-count");
    const CString& align = getAttrString("label-text-align");
    // Text other than "left" and "right" counts as 0; placeLabels turns this number into the
    // captions' own alignment codes.
    m_labelTextAlign = align == "left" ? -1 : (align == "right" ? 1 : 0);
    return nullptr;
}

CError* CRuler::initChilds()
{
    if (CError* e = CView::initChilds())
        return passError(e, getFullName());
    m_scale.titles.init(this, CString(), CString(), nullptr, CString("titles"));
    if (!getAttrBool("is-ignore-titles-update"))
        m_scale.titles.listen(CString("values-changed"), CString("titles-update"));
    // A maxed ruler gets no thickness of its own in rebuildRuler, so hovering is found by
    // comparing the pointer with the readouts on a timer, not by enter and exit events.
    if (m_isMaxed)
    {
        m_hoverUpdateTimer.init(this, CString(), CString(), nullptr, CString("hover-update-timer"));
        m_hoverUpdateTimer.isRequired = true;
        m_hoverUpdateTimer.listen(CString("tick"), CString("hover-update-timer"));
    }
    if (m_isExportChannelsToHint)
    {
        // The original text must be kept, because onUpdateHint overwrites the "hint" attribute
        // with the filled-in one and the placeholder would be gone at the next update.
        m_hintTemplate = getAttrString("hint");
        m_routingLabels.init(this, CString(), CString(), nullptr, CString("audio-routing-labels"));
        m_routingLabels.isRequired = true;
        m_routingLabels.listen(CString("values-changed"), CString("update-hint"));
        // Called once directly so that the hint is filled before the first change of the labels.
        if (CError* e = onUpdateHint())
            return passError(e, getFullName());
    }
    return passError(sendEvent(CString("ruler-ready"), false), getFullName());
}

// \name Redraw, hover and events

void CRuler::redraw()
{
    // This asks for a new layout rather than a repaint, since marks and labels are rebuilt in
    // handleViewAreaUpdate. Before the view has an area the request is simply dropped.
    if (viewArea())
        viewArea()->forceAreaUpdate();
}

CError* CRuler::onMouseEnter()
{
    // For a maxed ruler m_isHovered belongs to onHoverUpdateTimer, and setting it here as well
    // would make the two disagree.
    if (!m_isMaxed)
    {
        m_isHovered = true;
        redraw();
    }
    return nullptr;
}

CError* CRuler::onMouseExit()
{
    if (!m_isMaxed)
    {
        m_isHovered = false;
        redraw();
    }
    return nullptr;
}

CError* CRuler::onHoverUpdateTimer()
{
    // While a mouse button is held the hover state is frozen, so a drag that leaves a readout does
    // not hide it.
    if (auto* shared = dynamic_cast<CWindowSharedData*>(windowSharedData()))
        if (shared->hid().isButtonL || shared->hid().isButtonR)
            return nullptr;
    const CView* root = getRootView();
    const double windowScale = root && root->viewArea() ? root->viewArea()->pixelScale() : 1.0;
    // The margin is scaled by the root view's pixel scale, or by 1 if there is no root area.
    const double t = m_maxedReadout[0] * windowScale;
    double mouse[2] = {-1.0, -1.0};
    (void)getMousePosition(mouse, false, false);
    auto over = [&](CTarget<CView*>& link)
    {
        CView* view = link.get();
        if (!view || !view->viewArea())
            return false;
        const CAreaRect& r = view->viewArea()->clipArea();
        // The margin widens the rectangle on all sides, with the lower bound included and the
        // upper one not: x = 100, width 50 and a margin of 4 accept 96 up to, but not including,
        // 154.
        return r.x - t <= mouse[0] && mouse[0] < r.x + r.width + t && r.y - t <= mouse[1] &&
               mouse[1] < r.y + r.height + t;
    };
    const bool hovered = over(m_readoutMin) || over(m_readoutMax);
    // The timer ticks again and again, so a layout is requested only when the state flips.
    if (hovered != m_isHovered)
    {
        m_isHovered = hovered;
        redraw();
    }
    return nullptr;
}

CError* CRuler::onReadoutEditboxShown()
{
    // placeLabels shows a readout while hovered or while this flag is set, so the readout being
    // edited stays visible after the pointer has left.
    m_isEditboxShown = true;
    redraw();
    return nullptr;
}

CError* CRuler::onReadoutEditboxHidden()
{
    m_isEditboxShown = false;
    redraw();
    return nullptr;
}

CError* CRuler::onTitlesUpdate()
{
    redraw();
    return nullptr;
}

CError* CRuler::onUpdateRuler()
{
    redraw();
    return nullptr;
}

CError* CRuler::onUpdateHint()
{
    // Each update starts from the template, not from the current hint. With "In: %s" and the
    // labels L and R the result is "In: L, R"; a missing or empty list gives "In: N/A".
    CString hint = m_hintTemplate;
    CString labels;
    if (CValueList* list = m_routingLabels.get())
        for (int i = 0; i < list->count(); ++i)
        {
            if (i > 0)
                labels.append(", ");
            labels.append(list->values()[i]);
        }
    if (labels.isEmpty())
        labels = "N/A";
    hint = hint.replaced(CString("%s"), labels);
    return passError(setAttr(CString("hint"), hint, true), getFullName());
}

CError* CRuler::onUIParamChangeById(const CUIParamChange& change)
{
    // No return is needed here: the slot differs from the stepping slot, so the next check ends
    // the call.
    if (change.slotId == m_rulerScaleSlot)
        redraw();
    if (change.slotId != m_rulerSteppingSlot)
        return nullptr;
    CArray<CRulerStepping> parsed;
    // A parameter with usable text replaces the steppings. A missing parameter, malformed text or
    // an empty list falls through to the "ruler-stepping" attribute below, and an error is raised
    // only if that text is malformed too.
    if (change.param && parseRulerStepping(change.param->getValueText(0, 0, -1, 0), parsed) &&
        parsed.count() > 0)
    {
        m_scale.steppings.clear();
        for (const CRulerStepping& s : parsed)
            m_scale.steppings.add(s);
        redraw();
        return nullptr;
    }
    if (!parseRulerStepping(getAttrString("ruler-stepping"), m_scale.steppings))
        return passError(raiseError("@zunstr_CRuler_init_BadRulerStepping Invalid ruler-stepping format."),
                         getFullName());
    redraw();
    return nullptr;
}

// \name Attributes

CError* CRuler::attrFontName(CAttrValue& value)
{
    CFontObject* font = nullptr;
    if (CError* e = CFontObject::findNamed(*this, value.getString(), font))
        return passError(e, getFullName());
    // Setting the same font again must not cost a new layout.
    if (font != m_font)
    {
        m_font = font;
        redraw();
    }
    return nullptr;
}

CError* CRuler::attrLabelFormat(CAttrValue& value)
{
    const CString format = value.getString();
    // The format goes to snprintf with one double.
    if (!CRulerScale::isValidLabelFormat(format))
        return passError(raiseError("@zunstr_CRuler_attrLabelFormat_BadFormat Invalid 'label-format' value "
                                    "'%1': one conversion of f, e or g at most.",
                                    {format}),
                         getFullName());
    if (!(format == m_scale.labelFormat))
    {
        m_scale.labelFormat = format;
        redraw();
    }
    return nullptr;
}

CError* CRuler::attrRulerStepping(CAttrValue& value)
{
    // Parses straight into the scale's list, so the new steppings are in place when redraw is
    // called.
    if (!parseRulerStepping(value.getString(), m_scale.steppings))
        return passError(raiseError("@zunstr_CRuler_init_BadRulerStepping Invalid ruler-stepping format."),
                         getFullName());
    redraw();
    return nullptr;
}

// \name Layout pass

CError* CRuler::handleViewAreaUpdate(const CAreaRect& total, const CAreaRect& clip)
{
    // The base class handles the new rectangles before rebuildRuler reads this view's area.
    if (CError* e = CView::handleViewAreaUpdate(total, clip))
        return passError(e, getFullName());
    return passError(rebuildRuler(), getFullName());
}

void CRuler::getHairlinePositions(CArray<double>& out) const
{
    // The positions come out level by level, not sorted along the ruler. They include the ruled
    // view's origin and leave out fine hairlines, which rebuildRuler does not store in this map.
    out.clear();
    for (const auto& level : m_hairlinePositions)
        for (double p : level.value)
            out.add(p);
}

CError* CRuler::setReadoutOpacity(CTarget<CView*>& link, bool shown)
{
    // A readout is hidden by its opacity and keeps its place in the tree. A link that does not
    // resolve is accepted silently.
    if (CView* view = link.get())
        view->setOpacity(shown ? 1.0 : 0.0);
    return nullptr;
}

CError* CRuler::rebuildRuler()
{
    CView* ruled = m_ruledView.get();
    if (!ruled || !ruled->viewArea() || !viewArea())
        return nullptr;
    // Without a range object the scale keeps the limits it had.
    if (CMinMax* range = m_minMax.get())
    {
        m_scale.isLog = range->isLog() ? 1 : 0;
        m_scale.exponent = range->scalePower();
        m_scale.minValue = range->minValue();
        m_scale.maxValue = range->maxValue();
    }
    const double s = viewArea()->pixelScale();
    m_scale.pixelScale = s;
    // The full area fixes where values lie, while the clipped one tells which part can be seen.
    // Using the clipped area for both would shift the scale whenever the view is partly covered.
    const CAreaRect full = ruled->viewArea()->totalArea();
    const CAreaRect visible = ruled->viewArea()->clipArea();
    const int32_t placement = viewArea()->placement();
    m_isVertical = placement == CViewArea::kPlaceLeft || placement == CViewArea::kPlaceRight;
    const double thickness = m_isMaxed ? 0.0 : m_rulerSize * s;
    // The size is set only when it differs, because this runs inside the layout pass and setting
    // it every time would ask for work again and again.
    if (thickness != m_thickness)
    {
        m_thickness = thickness;
        if (m_isVertical)
            viewArea()->setWidth(thickness);
        else
            viewArea()->setHeight(thickness);
    }
    if (m_isVertical)
    {
        if (!isScaleRangeFixed)
        {
            // The start of the scale is its maximum end, as placeLabels relies on: the top of a
            // vertical ruler and the right end of a horizontal one. A height of 200 gives 0 to
            // 199, the last pixel being height - 1. With isScaleRangeFixed set, the positions
            // already in the scale are kept.
            m_scale.startPos = 0.0;
            m_scale.endPos = full.height - 1.0;
        }
        // Relative to the full area, like the scale's positions: a view at y = 100 whose visible
        // part starts at 130 and is 50 high gives 30 to 80.
        m_scale.visibleLo = visible.y - full.y;
        m_scale.visibleHi = visible.y - full.y + visible.height;
    }
    else
    {
        if (!isScaleRangeFixed)
        {
            m_scale.startPos = full.width - 1.0;
            m_scale.endPos = 0.0;
        }
        m_scale.visibleLo = visible.x - full.x;
        m_scale.visibleHi = visible.x - full.x + visible.width;
    }
    // The parameter may not exist at first, so the search is repeated in each pass until it
    // succeeds.
    if (!m_scale.lineCountParam)
        m_scale.lineCountParam = dynamic_cast<CUIParam*>(findObject(getAttrString("line-count-ui-param")));
    if (!m_scale.scaleParam && isIdMode() && isUIParamActive())
        m_scale.scaleParam = slotParam(m_rulerScaleSlot);
    // Has to come after the range, pixel scale, end positions and visible part are set, as these
    // are its input.
    m_scale.generateMarks(m_isVertical);

    m_hairlinePoints.clear();
    m_hairlinePositions.clear();
    const double origin = m_isVertical ? full.y : full.x;
    // The coordinate across the ruler is the same for all hairlines: the side of the ruled view at
    // which the ruler is placed.
    double edge = 0.0;
    if (placement == CViewArea::kPlaceRight)
        edge = snapPixel(visible.x + visible.width);
    else if (placement == CViewArea::kPlaceLeft)
        edge = snapPixel(visible.x);
    else if (placement == CViewArea::kPlaceBottom)
        edge = snapPixel(visible.y + visible.height);
    else
        edge = snapPixel(visible.y);
    const double lo = m_isVertical ? visible.y : visible.x;
    const double hi = lo + (m_isVertical ? visible.height : visible.width);
    for (const auto& level : m_scale.hairlines)
        for (const CRulerHairline& h : level.value)
        {
            // Scale positions count from the ruled view's start, so position 40 in a view at 100
            // becomes 140. Ticks outside the visible part are skipped.
            const double a = h.position + origin;
            if (!inside(a, lo, hi))
                continue;
            CPointI point;
            point.x = toPixel(m_isVertical ? edge : snapPixel(a));
            point.y = toPixel(m_isVertical ? snapPixel(a) : edge);
            m_hairlinePoints[level.key].add(point);
            // Fine ticks are drawn but not given out by getHairlinePositions. The stored position
            // is the unrounded one, unlike the drawn point.
            if (!h.isFine)
                m_hairlinePositions[level.key].add(a);
        }
    // Clearing the marks leaves the hairlines alone, and placeLabels then runs with a count of
    // zero, which removes the captions or hides the label views.
    if (!m_isShowLabels)
        m_scale.marks.clear();
    if (CError* e = placeLabels(full, visible, s))
        return passError(e, getFullName());
    // Sent after the positions are complete, so a receiver that calls getHairlinePositions gets
    // the new ones.
    if (CError* e = sendEvent(CString("hairlines-update"), false))
        return passError(e, getFullName());
    invalidate();
    return nullptr;
}

CError* CRuler::placeLabels(const CAreaRect& full, const CAreaRect& visible, double s)
{
    CObjArray<CRulerMark>& marks = m_scale.marks;
    const int count = marks.count();
    // A caption ruler without its area shows no labels and keeps its hairlines.
    CRulerArea* area = m_isLabelReadout ? nullptr : m_labelArea.get();
    if (area)
    {
        CObjArray<CCaptionText>& captions = area->captions();
        // Which caption is removed does not matter, since the loop below gives text and position
        // anew to each that remains.
        while (captions.count() > count)
            captions.remove(0);
        while (captions.count() < count)
        {
            CCaptionText& c = captions.add();
            c.fontObject = m_font;
            c.colorIndex = 0;
            c.shadowColorIndex = -1;
            c.alignH = m_labelTextAlign == -1 ? 2u : (m_labelTextAlign == 1 ? 1u : 0u);
            c.alignV = m_isVertical ? 0u : 2u;
            c.rightMargin = 2.0;
            c.scale = s;
            c.owner = area;
        }
    }
    else if (m_isLabelReadout)
    {
        // Label views are created on demand and then kept; the surplus is hidden by opacity.
        // m_readoutTexts grows in step, so the same index serves both lists. A new label starts
        // transparent and is shown once it has been placed.
        while (m_labelReadouts.count() < count)
        {
            CAttrMap scheme;
            scheme["element"].setInt(m_labelReadouts.count());
            scheme["opacity"].setInt(0);
            scheme["title"].setText(CString());
            scheme["tab-group"].setText(getAttrString("tab-group"));
            if (m_isVertical)
                scheme["text-alignment-v"].setText("center");
            scheme["virtual-keyboard-tag"].setText(getAttrString("virtual-keyboard-tag"));
            CView* label = nullptr;
            if (CError* e = createChild<CView>(label, m_labelReadoutTag, CString("label"), true, &scheme))
                return passError(e, getFullName());
            m_labelReadouts.add(label);
            m_readoutTexts.add();
        }
        for (int i = count; i < m_labelReadouts.count(); ++i)
            m_labelReadouts[i]->setOpacity(0.0);
    }

    bool useShort = true;
    const CFont* font = m_font ? m_font->font(CFontObject::kRegular) : nullptr;
    // The ruler size is the extent across the ruler and the label size the one along it, so the
    // two change roles with the orientation.
    const double labelW = m_isVertical ? m_rulerSize * s : m_scale.labelSize * m_scale.pixelScale;
    const double labelH = m_isVertical ? m_scale.labelSize * m_scale.pixelScale : m_rulerSize * s;
    const double along = m_isVertical ? labelH : labelW;
    if (m_isUseInChannelLabels && m_font)
    {
        // A text such as "Left;L" holds a long and a short name. Long names are used if each fits
        // the label width, and a single one that does not fit switches all labels to short, so the
        // two forms never mix. On a vertical ruler one long name of two or more characters is
        // enough for the switch.
        useShort = false;
        for (int i = 0; i < count; ++i)
        {
            const CString& text = marks[i].text;
            const int semicolon = text.find(CString(";"));
            const CString longName = semicolon >= 0 ? text.mid(0, semicolon) : text;
            if (longName.length() < 2)
                continue;
            if (m_isVertical || (font && textWidth(*font, longName, m_scale.pixelScale) > labelW))
            {
                useShort = true;
                break;
            }
        }
    }

    bool showMin = false;
    bool showMax = false;
    CAreaRect box;
    const double origin = m_isVertical ? full.y : full.x;
    const double lo = m_isVertical ? visible.y : visible.x;
    const double hi = lo + (m_isVertical ? visible.height : visible.width);
    const double f0 = origin;
    const double f1 = origin + (m_isVertical ? full.height : full.width);
    const int32_t placement = viewArea()->placement();
    CView* readoutMin = m_readoutMin.get();
    CView* readoutMax = m_readoutMax.get();
    const CAreaRect& own = viewArea()->totalArea();
    for (int i = 0; i < count; ++i)
    {
        const double m = marks[i].position;
        CString text = marks[i].text;
        const int semicolon = text.find(CString(";"));
        if (semicolon >= 0)
            text = useShort ? text.mid(semicolon + 1) : text.mid(0, semicolon);
        double anchor = m;
        // The label is moved to the nearest hairline so that text and tick agree. On equal
        // distance the first one found stays, and without hairlines the mark's own position is
        // used.
        double best = 999999.0;
        for (const auto& level : m_scale.hairlines)
            for (const CRulerHairline& h : level.value)
                if (std::fabs(h.position - m) < best)
                {
                    best = std::fabs(h.position - m);
                    anchor = h.position;
                }
        double pos = anchor + origin;
        CCaptionText* caption = area ? &area->captions()[i] : nullptr;
        CView* readout = m_isLabelReadout && i < m_labelReadouts.count() ? m_labelReadouts[i] : nullptr;
        if (!inside(pos, lo, hi))
        {
            if (readout)
                readout->setOpacity(0.0);
            // The caption stays in the list with empty text, because captions and marks are paired
            // by index.
            if (caption)
                caption->text.clear();
            continue;
        }
        // Moves back by half a label so that it is centred on the tick, floored to whole pixels:
        // size 11 at scale 1 moves it by 5.
        pos -= std::floor(m_scale.labelSize * 0.5 * m_scale.pixelScale);
        const double shift = m_labelShift;
        const double size = m_rulerSize;
        // The coordinate across the ruler. A maxed ruler puts its labels inside the ruled view,
        // any other outside. With placement left, visible.x = 100, shift 2, size 30 and scale 1,
        // that is 102 when maxed and 68 otherwise.
        double c = 0.0;
        switch (placement)
        {
        case CViewArea::kPlaceLeft:
            c = m_isMaxed ? visible.x + shift * s : visible.x - (shift + size) * s;
            break;
        case CViewArea::kPlaceRight:
            c = m_isMaxed ? visible.x + visible.width - (shift + size) * s
                          : visible.x + visible.width + shift * s;
            break;
        case CViewArea::kPlaceBottom:
            c = m_isMaxed ? visible.y + visible.height - (shift + size) * s
                          : visible.y + visible.height + shift * s;
            break;
        default: c = m_isMaxed ? visible.y + shift * s : visible.y - (shift + size) * s; break;
        }
        const double x = m_isVertical ? c : pos;
        const double y = m_isVertical ? pos : c;
        // Labels of a maxed ruler may stick out of the ruled view by up to 30% of their length at
        // either end: one 10 pixels long is still shown when it starts 3 pixels before the view.
        const bool shown = !m_isMaxed || (pos - f0 >= -0.3 * along && pos + along - f1 <= 0.3 * along);
        if (readout)
        {
            // The title is set only when the text differs, so an ordinary layout pass does not
            // touch the attribute.
            if (!(text == m_readoutTexts[i]))
            {
                m_readoutTexts[i] = text;
                if (CError* e = readout->setAttr(CString("title"), text, true))
                    return passError(e, getFullName());
            }
            if (CViewArea* ra = readout->viewArea())
            {
                ra->setWidth(labelW);
                ra->setHeight(labelH);
                ra->setOuterBorderLeft(x);
                ra->setOuterBorderTop(y);
            }
            readout->setOpacity(shown ? 1.0 : 0.0);
        }
        if (caption)
        {
            caption->fontObject = m_font;
            caption->text = shown ? text : CString();
            caption->scale = s;
            // Measured after font, text and scale are set, as the result depends on them.
            caption->measure(caption->textWidth, caption->textHeight, false);
            caption->areaX = roundHalfAway(x);
            caption->areaY = roundHalfAway(y);
            caption->areaWidth = roundHalfAway(labelW);
            caption->areaHeight = roundHalfAway(labelH);
            const CAreaRect one{caption->areaX, caption->areaY, caption->areaWidth, caption->areaHeight};
            const bool oneEmpty = one.width < 1e-5 || one.height < 1e-5;
            // The box grows to enclose the captions; the first one replaces the empty box, since
            // joining with it would pull the box to the origin. Captions at y = 0 and y = 20, both
            // 12 high, give a height of 32. A caption blanked by the overrun test still counts, as
            // its rectangle keeps the label size.
            if (box.width < 1e-5 || box.height < 1e-5)
                box = one;
            else if (!oneEmpty)
            {
                const double x1 = std::max(box.x + box.width, one.x + one.width);
                const double y1 = std::max(box.y + box.height, one.y + one.height);
                box.x = std::min(box.x, one.x);
                box.y = std::min(box.y, one.y);
                box.width = x1 - box.x;
                box.height = y1 - box.y;
            }
        }
        if (readoutMin && readoutMax)
        {
            // The maximum is tested first, so on a scale whose two ends coincide the mark belongs
            // to the maximum readout alone.
            const bool atMax = nearlyEqual(m, m_scale.startPos);
            const bool atMin = !atMax && nearlyEqual(m, m_scale.endPos);
            if (atMax || atMin)
            {
                CView* target = atMax ? readoutMax : readoutMin;
                // Readouts are placed relative to this view's own area, hence the subtraction.
                double rx = x - own.x;
                double ry = y - own.y;
                double width = labelW;
                if (m_isMaxed)
                {
                    const double d = m_maxedReadout[1] * s;
                    const double g = (atMin ? m_maxedReadout[3] : m_maxedReadout[2]) * s;
                    // When maxed, the inside offset moves the readout across the ruler and the
                    // minimum or maximum offset moves it along.
                    if (m_isVertical)
                        rx -= d, ry += g;
                    else
                        rx += g, ry -= d;
                    width += m_maxedReadout[4] * s;
                }
                if (CViewArea* ta = target->viewArea())
                {
                    ta->setWidth(width);
                    ta->setOuterBorderLeft(rx);
                    ta->setOuterBorderTop(ry);
                }
                // The readouts are positioned in any case but shown only on hover or during
                // editing. If no visible mark lies at an end, its flag stays false and the readout
                // is hidden below.
                if (m_isHovered || m_isEditboxShown)
                    (atMax ? showMax : showMin) = true;
            }
        }
    }
    if (CError* e = setReadoutOpacity(m_readoutMin, showMin))
        return passError(e, getFullName());
    if (CError* e = setReadoutOpacity(m_readoutMax, showMax))
        return passError(e, getFullName());
    if (area && area->viewArea())
    {
        CViewArea* a = area->viewArea();
        // The area is shrunk to the joined captions. With nothing to show the box is still empty
        // and the area gets zero size.
        a->setWidth(box.width);
        a->setHeight(box.height);
        a->setOuterBorderLeft(box.x);
        a->setOuterBorderTop(box.y);
        area->invalidate();
    }
    return nullptr;
}

// \name Drawing

bool CRuler::prepareDraw()
{
    if (m_isShowHairlines)
    {
        CViewPalette* palette = nullptr;
        // The colour is looked up again on each call, so a changed palette takes effect. Without a
        // palette it becomes null, and draw then returns at once.
        if (CViewColors* c = colors())
        {
            c->resolve();
            palette = c->palette;
        }
        m_hairlineColor = palette ? palette->getColor(getAttrString("color"), 0.0) : nullptr;
    }
    return m_isShowHairlines;
}

void CRuler::draw(CSector& sector)
{
    if (!m_isShowHairlines || m_hairlinePoints.isEmpty() || !m_hairlineColor)
        return;
    const double s = viewArea() ? viewArea()->pixelScale() : 1.0;
    // The gap between the ruled view's edge and the line: 3 pixels, scaled.
    const int32_t t = int32_t(roundHalfAway(3.0 * s));
    const int32_t placement = viewArea() ? viewArea()->placement() : CViewArea::kPlaceNone;
    const int32_t l3 = int32_t(roundHalfAway(m_hairlineLengths[3] * s));
    for (const auto& level : m_hairlinePoints)
    {
        // Guards the index into m_hairlineLengths, which has four entries.
        if (level.key < 0 || level.key > 3)
            continue;
        const int32_t lk = int32_t(roundHalfAway(m_hairlineLengths[level.key] * s));
        const int32_t d = m_isHairlineInward ? 0 : l3 - lk;
        for (const CPointI& p : level.value)
        {
            int32_t x1 = p.x, y1 = p.y, x2 = p.x, y2 = p.y;
            switch (placement)
            {
            case CViewArea::kPlaceTop:
                y1 = p.y - t - d;
                y2 = p.y - t - lk + 1 - d;
                break;
            case CViewArea::kPlaceBottom:
                y1 = p.y + t + d;
                y2 = p.y + t + lk - 1 + d;
                break;
            case CViewArea::kPlaceLeft:
                // Both line ends are drawn pixels. The left edge is the view's own first pixel,
                // whereas the right edge is the first pixel past the view, so one more is
                // subtracted here to keep the same gap.
                x1 = p.x - t - 1 - d;
                x2 = p.x - t - lk - d;
                break;
            case CViewArea::kPlaceRight:
                x1 = p.x + t + d;
                x2 = p.x + t + lk - 1 + d;
                break;
            default: break;
            }
            drawLine(sector, x1, y1, x2, y2, *m_hairlineColor, 255, 1.0);
        }
    }
}

// \name Ruler area

CRulerArea::~CRulerArea()
{
    // Last first, as the captions were made.
    m_captions.clear();
}

CError* CRulerArea::init()
{
    if (CError* e = CView::init())
        return passError(e, getFullName());
    const CString& name = getAttrString("text-color");
    CViewColors* c = colors();
    if (!c)
        return nullptr;
    // Captions are created with colorIndex 0, so entry 0 has to exist and hold the "text-color"
    // name. isChanged is raised only on a real difference.
    if (c->colorEntries.count() == 0)
    {
        c->colorEntries.add();
        c->isChanged = true;
    }
    if (!(c->colorEntries[0] == name))
    {
        c->colorEntries[0] = name;
        c->isChanged = true;
    }
    return nullptr;
}

bool CRulerArea::prepareDraw()
{
    // Stops at the first caption that is not ready, leaving later ones unprepared in this call. An
    // empty list counts as ready.
    for (int i = 0; i < m_captions.count(); ++i)
        if (!m_captions[i].prepare())
            return false;
    return true;
}

void CRulerArea::draw(CSector& sector)
{
    for (int i = 0; i < m_captions.count(); ++i)
        m_captions[i].draw(sector);
}

} // namespace zun
