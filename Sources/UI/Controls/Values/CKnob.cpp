/*
 * Runs a rotary knob for one element of a parameter, from its value to its pixels and from the
 * mouse back to the value. Parameter changes are cached in m_normValue; a layout pass turns
 * fractions into pixels and finds the image ranges; prepareDraw() lists the images and draw()
 * paints that list. A press captures the start values in display units, moves go through the
 * controller, and the resulting difference is carried to other groups and to linked knobs until
 * endDrag(). Followers are driven by the knob under the pointer, so their drags must be begun and
 * ended in step with its own.
 */
#include "UI/Controls/Values/CKnob.h"

#include "Core/Objects/CAttrFields.h"
#include "Other/Graphics/CImage.h"
#include "Other/Graphics/CImageLayer.h"
#include "Other/Graphics/CImageSet.h"
#include "Other/Graphics/CLinearBitmap.h"
#include "UI/Controls/Values/CKnobLabels.h"
#include "UI/Controls/Values/CMultiChangeDisplay.h"
#include "UI/Controls/Values/CUIParamController.h"
#include "UI/Layout/CSectorMap.h"
#include "UI/Layout/CViewArea.h"
#include "UI/Lists/CColorSwatch.h"
#include "UI/Params/CParamBridge.h"
#include "UI/Params/CParamGroupSelector.h"
#include "UI/Params/CUIParam.h"
#include "UI/Params/CValueList.h"
#include "UI/Views/CViewColors.h"
#include "UI/Views/CViewPalette.h"
#include "UI/Views/CViewStateData.h"
#include "UI/Views/ViewRounding.h"
#include "UI/Windows/CGlobalSettings.h"

#include <cfloat>
#include <cmath>

namespace zun
{

namespace
{

// Time of a full fade of the hover glow; a fade that starts part way takes a proportionally
// shorter time.
constexpr double kFadeSeconds = 0.15;

} // namespace

// The source must be another set: this one is cleared before the loops read the source.
void CKnobValueSet::copyFrom(const CKnobValueSet& other)
{
    clear();
    for (int i = 0; i < other.distinctGroups.count(); ++i)
        distinctGroups.add(other.distinctGroups[i]);
    for (int i = 0; i < other.groups.count(); ++i)
        groups.add(other.groups[i]);
    for (int i = 0; i < other.values.count(); ++i)
        values.add(other.values[i]);
}

CKnob::~CKnob()
{
    for (int i = m_linkedKnobs.count() - 1; i >= 0; --i)
        m_linkedKnobs[i].release();
}

void CKnob::initHandlerTable(CClassDesc& desc)
{
    CView::initHandlerTable(desc);
    // Runs when "element" changes: a negative element disables the knob, so that state is settled
    // before the value is read.
    addFieldAttrHook<&CKnob::m_element,
                     [](CKnob& k) -> CError*
                     {
                         if (CError* e = k.updateDisabled())
                             return e;
                         // A count of 0 skips the range test in onUIParamChange(), so the value is
                         // read for whichever element is now set.
                         return k.onUIParamChange(k.m_uiParam, 0, 0);
                     },
                     CAttrHookWhen::kOnChange>(desc, "element");
    addFieldAttr<&CKnob::m_centerX>(desc, "center-x");
    addFieldAttr<&CKnob::m_centerY>(desc, "center-y");
    addFieldAttr<&CKnob::m_innerRadius>(desc, "inner-radius");
    addFieldAttr<&CKnob::m_isKnobLabels>(desc, "is-knob-labels");
    addFieldAttr<&CKnob::m_isLinkInversed>(desc, "is-link-inversed");
    addFieldAttr<&CKnob::m_outerRadius>(desc, "outer-radius");
    addFieldAttr<&CKnob::m_zoneEnd>(desc, "zone-end");
    addFieldAttr<&CKnob::m_zoneStart>(desc, "zone-start");
    desc.addEventWithArgs<CKnob, &CKnob::onAdjustValue>("adjust-value");
    desc.addEvent<CKnob, &CKnob::onKnobLabelValuesChange>("knob-label-values-change");
    desc.addEvent<CKnob, &CKnob::onReadoutEnter>("readout-enter");
    desc.addEvent<CKnob, &CKnob::onReadoutExit>("readout-exit");
    desc.addEvent<CKnob, &CKnob::onWindowRender>("window-render");
}

CString CKnob::swatchColorName()
{
    CColorSwatch* swatch = m_colorSwatch.get();
    return swatch ? swatch->colorName(m_colorIndex) : CString();
}

bool CKnob::showKnobLabelsSetting()
{
    CGlobalSettings* settings = m_globalSettings.get();
    return settings && settings->showKnobLabels;
}

CError* CKnob::init()
{
    if (CError* e = CView::init())
        return passError(e, getFullName());
    m_colorSwatch.init(this, CString(), CString(), this, CString("color-swatch"));
    m_colorSwatch.isRequired = true;
    m_globalSettings.init(this, CString("ui.global-settings"), CString(), this, CString());
    m_globalSettings.isRequired = true;
    m_isReadoutHovered = false;
    m_meterFlip = false;
    m_isLinkActive = false;
    // Read before the slot names are set below, because swatchColorName() looks the colour up by
    // this index.
    m_colorIndex = getAttrInt("color-index");
    m_element = getAttrInt("element");
    m_labelMin.init(this, CString(), CString(), this, CString("knob-path-label-min"));
    m_labelMax.init(this, CString(), CString(), this, CString("knob-path-label-max"));
    m_labelValues.init(this, CString(), CString(), this, CString("knob-path-label-values"));
    m_labelValues.listen(CString("values-changed"), CString("knob-label-values-change"));
    // Fills the two titles from values that may already be there; later changes arrive through the
    // event bound above.
    if (CError* e = onKnobLabelValuesChange())
        return passError(e, getFullName());
    m_isUseKnobPointerColor = getAttrBool("is-use-knob-pointer-color");
    // Image layers pick their colour by slot number, so these numbers must agree with the artwork.
    // Slot 4 is also read directly for the hover glow.
    if (CViewColors* c = colors())
    {
        c->setSlotName(0, CString());
        c->setSlotName(1, CString("Indicator"));
        // Slot 2 is then filled by prepareDraw(), which compares this stamp with the colour's
        // change count; all ones differs from an ordinary count, so the first pass fills the slot.
        if (m_isUseKnobPointerColor)
            m_pointerColorStamp = ~uint32_t(0);
        else
            c->setSlotName(2, CString("/") + swatchColorName());
        c->setSlotName(3, CString("/RulerLabelText"));
        c->setSlotName(4, CString("/KnobHoverGlow"));
    }
    return nullptr;
}

CError* CKnob::initChilds()
{
    if (CError* e = CView::initChilds())
        return passError(e, getFullName());
    // The drag and wheel handlers call through m_controller directly, so it has to be found before
    // mouse input arrives.
    if (CError* e = findObjectChecked(m_controller, CString(".ui-param-controller")))
        return passError(e, getFullName());
    m_multiChangeDisplay.init(this, CString(), CString(), this, CString("multichange-display"));
    return passError(updateDisabled(), getFullName());
}

// \name Parameter and values

CError* CKnob::updateDisabled()
{
    // A missing parameter does not disable the knob by itself: element 0 without a parameter
    // counts as enabled, element -1 is disabled either way.
    const bool disabled = m_element < 0 || (m_uiParam && !m_uiParam->isActive());
    return passError(setDisabled(disabled), getFullName());
}

// Only a parameter named "ui-param" drives the knob; null or another name leaves the present one
// in place.
void CKnob::attachUIParam(CUIParam* param)
{
    if (param && param->getName() == "ui-param")
        m_uiParam = param;
}

void CKnob::onUIParamActivate(CUIParam* param)
{
    if (param == m_uiParam)
        reportAndDeleteErrors(updateDisabled());
}

void CKnob::onUIParamDeactivate(CUIParam* param)
{
    if (param == m_uiParam)
        reportAndDeleteErrors(updateDisabled());
}

// Refreshes the cached value when the change covers this element. A positive count gives a
// half-open range: first 3 and count 2 cover elements 3 and 4. A count of 0 covers whichever
// element the knob shows.
CError* CKnob::onUIParamChange(CUIParam* param, int32_t first, int32_t count)
{
    if (m_element < 0 || !param || param != m_uiParam)
        return nullptr;
    if (count > 0 && (m_element < first || m_element >= first + count))
        return nullptr;
    // Group -1 reads the current group, as in collectEditValues(), where this value is paired with
    // getGroupIndex().
    const double v = param->getNormValue(m_element, -1).v[0];
    if (differs(v, m_normValue))
    {
        m_normValue = v;
        invalidate();
    }
    return nullptr;
}

// Fills the set with this element's values in display units, one entry per group, with groups[i]
// belonging to values[i]. It covers the selector's groups when the bridge shows all channels,
// otherwise the current group alone. The set stays empty when there is no active parameter,
// element or selector, and callers then have nothing to write.
void CKnob::collectEditValues(CKnobValueSet& set, bool isCurrentGroupOnly)
{
    set.clear();
    if (!m_uiParam || m_element < 0 || !m_uiParam->groupSelector() || !m_uiParam->isActive())
        return;
    CParamGroupSelector* selector = m_uiParam->groupSelector();
    if (!isCurrentGroupOnly)
    {
        CParamBridge* bridge = nullptr;
        // A failed lookup is reported and not passed on; with no bridge the current group is used.
        reportAndDeleteErrors(findObjectByAttr(bridge, "show-all-channels-bridge", false));
        double shown = 0.0;
        if (bridge && bridge->getValues(0, 0, &shown) > 0 && shown >= 0.5)
        {
            // The indices may repeat. For 0, 1, 1 the groups and values keep three entries, while
            // distinctGroups keeps 0 and 1.
            CArray<int32_t> indices;
            selector->collectGroupIndices(indices);
            for (int i = 0; i < indices.count(); ++i)
            {
                const int32_t g = indices[i];
                bool known = false;
                for (int k = 0; k < set.distinctGroups.count(); ++k)
                    known = known || set.distinctGroups[k] == g;
                if (!known)
                    set.distinctGroups.add(g);
                set.groups.add(g);
                set.values.add(m_uiParam->normToDisplay(0, m_uiParam->getNormValue(m_element, g).v[0]));
            }
            return;
        }
    }
    // distinctGroups stays empty on this path, which makes applyEditValues() open its change
    // without a group list.
    set.groups.add(selector->getGroupIndex());
    set.values.add(m_uiParam->normToDisplay(0, m_uiParam->getNormValue(m_element, -1).v[0]));
}

// Writes the set back as normalised values. isInsideChange says the caller already has a change
// open; otherwise the writes are wrapped in one of their own. The early return stands before
// beginChange(), so a change begun here is also ended here.
void CKnob::applyEditValues(const CKnobValueSet& set, bool isInsideChange)
{
    if (!m_uiParam || m_element < 0 || !m_uiParam->isActive())
        return;
    if (!isInsideChange)
        m_uiParam->beginChange(false, uint32_t(-1),
                               set.distinctGroups.count() > 0 ? &set.distinctGroups : nullptr, false);
    for (int i = 0; i < set.values.count(); ++i)
    {
        CUIParamValue v;
        v.v[0] = m_uiParam->displayToNorm(0, set.values[i]);
        m_uiParam->setNormValue(m_element, set.groups[i], v);
    }
    if (!isInsideChange)
        m_uiParam->endChange(false);
}

// Lowers the shown values by "delta": with a display value of 6, a delta of 1.5 gives 4.5. A
// missing, unreadable or zero delta returns before a change is opened.
CError* CKnob::onAdjustValue(CAttrMap& args)
{
    if (isKnobDisabled() || !m_uiParam || !m_uiParam->isActive())
        return nullptr;
    CAttrValue* arg = findAttr(args, "delta");
    if (!arg)
        return nullptr;
    bool ok = false;
    const double delta = arg->getString().toDouble(&ok);
    if (!ok || delta == 0.0)
        return nullptr;
    CKnobValueSet set;
    collectEditValues(set, false);
    for (int i = 0; i < set.values.count(); ++i)
        set.values[i] -= delta;
    applyEditValues(set, false);
    return nullptr;
}

CError* CKnob::onKnobLabelValuesChange()
{
    CValueList* list = m_labelValues.get();
    CView* low = m_labelMin.get();
    CView* high = m_labelMax.get();
    // The list has to hold exactly two values, low end first; with another count the titles keep
    // what they had.
    if (!list || !low || !high || list->count() != 2)
        return nullptr;
    if (CError* e = low->setAttr(CString("title"), list->values()[0], true))
        return passError(e, getFullName());
    return passError(high->setAttr(CString("title"), list->values()[1], true), getFullName());
}

// Builds the links on first use, at the first hover, press or wheel, and keeps them once there is
// at least one. "linked-knob" holds names separated by spaces, looked up beside this knob's
// parent: "gain" becomes "gain.knob-base".
void CKnob::resolveLinkedKnobs()
{
    if (m_linkedKnobs.count() > 0)
        return;
    const CString text = getAttrString("linked-knob");
    if (text.isEmpty())
        return;
    CObjArray<CString> names;
    text.split(names, ' ');
    CObject* parent = this->parent();
    for (int i = 0; i < names.count(); ++i)
    {
        const CString relative = names[i] + CString(".knob-base");
        const CString path = parent ? parent->getAbsolutePath(relative) : relative;
        // A knob may appear in its own list, so several knobs can share one text. It must not link
        // to itself: endDrag() clears m_isLinkActive after its loop and would call itself without
        // end.
        if (path == getFullName())
            continue;
        CTarget<CKnob*>& link = m_linkedKnobs.add();
        link.init(this, path, CString(), this, CString());
        link.isRequired = true;
    }
}

CError* CKnob::showMultiChange(bool show)
{
    CMultiChangeDisplay* display = m_multiChangeDisplay.get();
    if (!display)
        return nullptr;
    // The offset is set before the display is shown, so it does not appear at an old place; hiding
    // leaves the offset alone.
    if (show)
        if (CError* e = display->setAttrInt(CString("offset-y"), showKnobLabelsSetting() ? -62 : -50, true))
            return passError(e, getFullName());
    return passError(display->setShown(show), getFullName());
}

CError* CKnob::refreshMultiChange()
{
    CMultiChangeDisplay* display = m_multiChangeDisplay.get();
    return display ? passError(display->rebuildItems(), getFullName()) : nullptr;
}

// \name Geometry and drawing

CKnob::Range CKnob::findImageRange(const CString& name)
{
    CImageSet* set = imageSet();
    if (!set)
        return {};
    CString key = name;
    // An empty name asks for the view's own range: the one named by the state's target if there is
    // one, else the "image-set-range" attribute.
    if (key.isEmpty())
    {
        const CViewStateData* d = stateData();
        key = d && !d->fromTarget.imageSetRange.isEmpty() ? d->fromTarget.imageSetRange
                                                          : getAttrString("image-set-range");
    }
    const auto* node = set->ranges().find(key);
    if (!node)
        return {};
    return {int32_t(node->value.first), int32_t(node->value.last)};
}

// Recomputes what depends on the view's size or image set. The base class goes first, since the
// positions below are read from the area it updates.
CError* CKnob::handleViewAreaUpdate(const CAreaRect& total, const CAreaRect& clip)
{
    if (CError* e = CView::handleViewAreaUpdate(total, clip))
        return passError(e, getFullName());
    getAlignedImageCoords(0, true, 0, 0, 1, m_imagePos);
    const CViewArea* area = viewArea();
    const double w = area ? area->totalArea().width : 0.0, h = area ? area->totalArea().height : 0.0;
    m_centerPx[0] = m_centerX * w;
    m_centerPx[1] = m_centerY * h;
    // Both radii are fractions of the width, so the zones stay circles in a view that is not
    // square. At a width of 80, an outer radius of 0.4 is 32 pixels.
    m_innerRadiusPx = m_innerRadius * w;
    m_outerRadiusPx = m_outerRadius * w;
    // Position 0, 0 tells prepareDraw() that there is no zero mark; it stays so when
    // hairlineOffset() refuses.
    m_hairlineZeroPos[0] = m_hairlineZeroPos[1] = 0;
    int32_t offset[2] = {0, 0};
    if (m_uiParam && hairlineOffset(m_uiParam->normToDisplay(0, 0.0), m_uiParam->normToDisplay(0, 1.0),
                                    m_outerRadiusPx, offset))
    {
        m_hairlineZeroPos[0] = m_imagePos[0] + offset[0];
        m_hairlineZeroPos[1] = m_imagePos[1] + offset[1];
    }
    CImageSet* set = imageSet();
    // The ranges present in the image set choose how the knob is painted: "KnobTeeth" gives 4,
    // "BG" gives 2, and neither, or no image set, gives 1. prepareDraw() branches on the same
    // three numbers.
    m_imageKind = set && set->ranges().find(CString("KnobTeeth")) ? 4
                  : set && set->ranges().find(CString("BG"))      ? 2
                                                                  : 1;
    // Indexed by the element enumerators, so the order must follow theirs. The loops below also
    // rely on the first seven belonging to kind 2 and the last five to kind 4.
    static const char* const names[kElementCount] = {
        "Base",         "Indicator",   "LED",       "Color",     "ColorHover", "Hairlines",
        "HairlineZero", "KnobPointer", "KnobLight", "KnobTeeth", "KnobStatic", "KnobStaticColor"};
    if (m_imageKind == 2)
        for (int i = kBase; i <= kHairlineZero; ++i)
            m_elementRanges[i] = findImageRange(CString(names[i]));
    else if (m_imageKind == 1)
        m_elementRanges[kBase] = findImageRange(CString());
    else
        for (int i = kKnobPointer; i <= kKnobStaticColor; ++i)
            m_elementRanges[i] = findImageRange(CString(names[i]));
    return nullptr;
}

// Finds where the display value 0 lies on the dial, as a pixel offset from the centre. The sweep
// runs 270 degrees clockwise from 225 (lower left) to -45 (lower right). For d0 = -12, d1 = 24 and
// a radius of 20, z is 1/3, theta is 135 degrees and the offset is -14, -14. Places near either
// end or the top are refused, and offset is then left untouched.
bool CKnob::hairlineOffset(double d0, double d1, double radiusPx, int32_t offset[2])
{
    // Equal ends divide to an infinity or NaN without trapping, and the test below refuses them.
    const double z = -d0 / (d1 - d0);
    // An infinite end (a gain reaching -inf dB) leaves no position to draw at.
    if (d1 == d0 || !std::isfinite(z) || z < 0.05 || z > 0.95 || (z > 0.45 && z < 0.55))
        return false;
    const double theta = (z * -270.0 + 225.0) * M_PI / 180.0;
    offset[0] = int32_t(roundHalfAway(std::cos(theta) * radiusPx));
    // Negated because sine grows upwards while window coordinates grow downwards.
    offset[1] = -int32_t(roundHalfAway(std::sin(theta) * radiusPx));
    return true;
}

// Queues one layer of one image. With viewImage the number counts from the start of the view's own
// range, otherwise from the start of the whole set. A number or layer outside the images queues
// nothing, so callers may ask for layers an image lacks.
void CKnob::addItem(int32_t x, int32_t y, int32_t image, bool viewImage, int32_t layer, double opacity,
                    bool hoverGlow)
{
    CImageSet* set = imageSet();
    if (!set)
        return;
    // Held in 64 bits so that adding the range's start cannot overflow before the bounds are
    // checked.
    int64_t index = image;
    if (viewImage)
    {
        const CViewStateData* d = stateData();
        const CString& range = d && !d->fromTarget.imageSetRange.isEmpty() ? d->fromTarget.imageSetRange
                                                                           : getAttrString("image-set-range");
        index += set->getRangeIndex(range);
    }
    if (index < 0 || index >= set->imageCount())
        return;
    CImage* img = set->image(int(index));
    if (!img || layer >= img->layerCount())
        return;
    CImageLayer* l = img->layer(layer);
    CViewColors* c = colors();
    CColor* colour = c ? c->getSlotColor(l->colorIndex) : nullptr;
    // The glow replaces the opacity passed in: a hover level of 0.5 with a slot opacity of 0.8
    // gives 0.4.
    if (hoverGlow)
    {
        CColor* glow = c ? c->getSlotColor(4) : nullptr;
        opacity = m_hoverLevel * (glow ? glow->opacity : 1.0);
    }
    DrawItem item;
    item.x = x;
    item.y = y;
    // The glow's opacity already holds slot 4's: not applied twice.
    prepareImageBlit(item.blit, *l, colour, false, hoverGlow, opacity);
    if (item.blit)
        m_drawItems.add(item);
}

// Picks the frame for a fraction of an inclusive range: for 10 to 70, a fraction of 0.25 gives
// frame 25. The fraction is clamped to 0..1, so the frame stays in the range; an empty range, with
// last below first, queues nothing.
void CKnob::addFrame(const Range& r, double f, bool viewImage)
{
    if (r.last < r.first)
        return;
    const double clamped = f < 0.0 ? 0.0 : (f > 1.0 ? 1.0 : f);
    const int32_t frame = int32_t(roundHalfAway(r.first + (r.last - r.first) * clamped));
    addItem(m_imagePos[0], m_imagePos[1], frame, viewImage, 0, 1.0, false);
}

// Rebuilds the list that draw() paints. Items are painted in the order they are added, so later
// ones cover earlier ones and the order of the calls is part of the look.
bool CKnob::prepareDraw()
{
    CViewColors* c = colors();
    if (m_isUseKnobPointerColor && c && c->palette)
    {
        CColor* source = c->palette->getColor(swatchColorName(), 0.0);
        // The ramp is rebuilt only after the swatch colour's change count has moved, not at each
        // pass.
        if (source && source->changeCount() != m_pointerColorStamp)
        {
            // White stands when the source has no ramp.
            double rgb[3] = {1.0, 1.0, 1.0};
            if (const uint32_t* ramp = source->ramp())
            {
                uint8_t b[4];
                // Copies the last ramp entry out byte by byte, in memory order; the first three
                // bytes become the red, green and blue fractions, 255 giving 1.0.
                __builtin_memcpy(b, &ramp[255], 4);
                for (int k = 0; k < 3; ++k)
                    rgb[k] = b[k] / 255.0;
            }
            m_pointerColor.setKnobPointerRamp(rgb[0], rgb[1], rgb[2]);
            m_pointerColorStamp = source->changeCount();
            c->setRawColor(2, &m_pointerColor);
        }
    }
    m_drawItems.clear();
    const int32_t x = m_imagePos[0], y = m_imagePos[1];
    const Range* r = m_elementRanges;
    // Named ranges serve here as numbers in the whole set, hence viewImage is false; the next
    // branch counts them from the view's own range.
    if (m_imageKind == 4)
    {
        const double v = m_normValue;
        if (r[kKnobStatic].last >= r[kKnobStatic].first)
            addItem(x, y, r[kKnobStatic].first, false, 0, 1.0, false);
        const int32_t teeth = r[kKnobTeeth].last - r[kKnobTeeth].first + 1;
        if (teeth > 0)
        {
            // The teeth advance one frame per pointer step and start over when their frames run
            // out. With pointer frames 0 to 100, ten teeth frames from 101 and a value of 0.37,
            // step 37 leaves remainder 7 and shows frame 108.
            const double pointerSteps = r[kKnobPointer].last - r[kKnobPointer].first;
            addItem(x, y, r[kKnobTeeth].first + int32_t(roundHalfAway(pointerSteps * v)) % teeth, false, 0,
                    1.0, false);
        }
        addFrame(r[kKnobPointer], v, false);
        if (r[kKnobStaticColor].last >= r[kKnobStaticColor].first)
            addItem(x, y, r[kKnobStaticColor].first, false, 0, 1.0, false);
        addFrame(r[kKnobLight], v, false);
    }
    else if (m_imageKind == 2)
    {
        // The value as whole degrees of the 270-degree sweep.
        const int32_t d = int32_t(roundHalfAway(m_normValue * 270.0));
        addFrame(r[kHairlines], 0.0, true);
        if ((m_hairlineZeroPos[0] != 0 || m_hairlineZeroPos[1] != 0) &&
            r[kHairlineZero].last >= r[kHairlineZero].first)
            addItem(m_hairlineZeroPos[0], m_hairlineZeroPos[1], r[kHairlineZero].first, true, 0, 1.0, false);
        addItem(x, y, 0, true, 0, 1.0, false);
        if (m_hoverLevel != 0.0 && r[kColorHover].last >= r[kColorHover].first)
            addItem(x, y, r[kColorHover].first, true, 0, 1.0, true);
        // The base image repeats every ten degrees. At d = 137, (137 + 45) % 10 is 2 and the
        // fraction is 2/9, which in a range of ten frames is the third one.
        addFrame(r[kBase], double((d + 45) % 10) / 9.0, true);
        addFrame(r[kLed], d / 270.0, true);
        addFrame(r[kColor], 0.0, true);
        addFrame(r[kIndicator], d / 270.0, true);
    }
    else if (m_imageKind == 1)
    {
        // Image 200 exists only when the set holds at least 201 images.
        if (imageSet() && imageSet()->imageCount() > 200)
            addItem(x, y, 200, false, 0, 1.0, false);
        const Range& base = r[kBase];
        // addFrame() queues layer 0 alone, so the frame is worked out here once and used for
        // layers 0 and 1.
        if (base.last >= base.first)
        {
            const double v = m_normValue < 0.0 ? 0.0 : (m_normValue > 1.0 ? 1.0 : m_normValue);
            const int32_t frame = int32_t(roundHalfAway(base.first + (base.last - base.first) * v));
            addItem(x, y, frame, true, 0, 1.0, false);
            addItem(x, y, frame, true, 1, 1.0, false);
        }
        addItem(x, y, 0, true, 2, 1.0, false);
    }
    return true;
}

// Paints the list made by prepareDraw() into one sector. Items hold window positions, so the
// sector's origin is taken off: x 130 in a sector that starts at 100 lands at 30.
void CKnob::draw(CSector& sector)
{
    CLinearBitmap* target = sector.currentTarget;
    if (!target)
        return;
    for (int i = 0; i < m_drawItems.count(); ++i)
        if (const CLayerDraw* blit = m_drawItems[i].blit)
            target->drawLayer(*blit, m_drawItems[i].x - sector.windowX, m_drawItems[i].y - sector.windowY,
                              sector.clipRect);
}

// \name Hover feedback

void CKnob::updateHoverGlow()
{
    // The glow gives way while the pointer is on the readout, though the knob may still count as
    // hovered.
    const bool target = m_isHovered && !m_isReadoutHovered;
    const double now = getCurrentTime();
    if (target != m_hoverTarget || m_hoverStartTime < 0.0)
    {
        m_hoverTarget = target;
        // Backdates the start so that a fade reversed half way goes on from the present level
        // without a jump. At level 0.4 and turning on, the start lies 0.06 s back, t begins at 0.4
        // and 0.09 s remain.
        m_hoverStartTime = now - kFadeSeconds * (1.0 - std::fabs((target ? 1.0 : 0.0) - m_hoverLevel));
    }
    double t = (now - m_hoverStartTime) / kFadeSeconds;
    t = t < 0.0 ? 0.0 : (t > 1.0 ? 1.0 : t);
    m_hoverLevel = target ? t : 1.0 - t;
    invalidate();
    // True until t has reached 1, within rounding; the render listener is then dropped below.
    m_isHoverAnimating = std::fabs(t - 1.0) > (std::fabs(t) + 1.0) * DBL_EPSILON;
    updateRenderListening();
}

// Keeps the knob listening to window renders just while a fade runs. m_isListeningRender pairs
// each listen with one unlisten, since this is called again on every step of the fade.
void CKnob::updateRenderListening()
{
    if (m_isHoverAnimating && !m_isListeningRender)
    {
        listenWindowRender(CString("window-render"));
        m_isListeningRender = true;
    }
    else if (!m_isHoverAnimating && m_isListeningRender)
    {
        if (CObject* window = getWindowRenderer())
            unlistenObject(window->getFullName(), CString("render"));
        m_isListeningRender = false;
    }
}

CError* CKnob::onWindowRender()
{
    if (m_isHoverAnimating)
        updateHoverGlow();
    return nullptr;
}

// The labels stay up while the pointer is on the readout, because updateKnobLabels() accepts
// either kind of hover; the glow fades out.
CError* CKnob::onReadoutEnter()
{
    m_isReadoutHovered = true;
    updateHoverGlow();
    return passError(updateKnobLabels(), getFullName());
}

CError* CKnob::onReadoutExit()
{
    m_isReadoutHovered = false;
    updateHoverGlow();
    return passError(updateKnobLabels(), getFullName());
}

// Brings the labels in line with the hover state: makes the child when first needed, centres and
// shows it, and lets it go once neither the knob nor the readout is hovered or the knob is
// disabled.
CError* CKnob::updateKnobLabels()
{
    if ((!m_isHovered && !m_isReadoutHovered) || isKnobDisabled())
    {
        if (m_knobLabels)
            m_knobLabels->releaseBridged();
        // Cleared after the release, so the next hover creates a new child and does not reuse this
        // one.
        m_knobLabels = nullptr;
        m_isLabelsShown = false;
        return nullptr;
    }
    if (!m_isKnobLabels || m_isLabelsShown || !showKnobLabelsSetting())
        return nullptr;
    if (!m_knobLabels)
    {
        CAttrMap scheme;
        scheme["bridge"].setText(getAttrString("bridge"));
        scheme["group-selector"].setText(getAttrString("group-selector"));
        scheme["knob-label-count"].setInt(getAttrInt("knob-label-count"));
        if (CError* e = createChild(m_knobLabels, getAttrString("knob-labels-tag"), CString("knob-labels"),
                                    true, &scheme))
        {
            // Leaves no half-made child behind, so a later hover tries again.
            m_knobLabels = nullptr;
            return passError(e, getFullName());
        }
        // Gives the new child a size, which the centring below needs.
        if (CError* e = updateLayout())
            return passError(e, getFullName());
    }
    CViewArea* area = viewArea();
    CViewArea* labels = m_knobLabels->viewArea();
    if (area && labels)
    {
        const CAreaRect& a = area->totalArea();
        const CAreaRect& l = labels->totalArea();
        // The left edge is snapped in window coordinates and then made relative to the knob. With
        // the knob at 100, 60 wide, and labels 90 wide, the edge falls at 85 and the border is
        // -15.
        labels->setOuterBorderLeft(snapPixel(a.x + a.width * 0.5 - l.width * 0.5) - a.x);
        labels->setOuterBorderTop(snapPixel(a.y + a.height * 0.5 - l.height * 0.5) - a.y);
    }
    if (CError* e = m_knobLabels->setState(CString("show"), false))
        return passError(e, getFullName());
    if (CError* e = m_knobLabels->onScaleValuesChange())
        return passError(e, getFullName());
    // Set after the steps above have succeeded; after an error the next call tries them again.
    m_isLabelsShown = true;
    return nullptr;
}

// Entering an enabled view does not yet count as hovering: onMouseMove() decides that by the
// distance from the centre, as the corners lie outside the knob. A disabled knob loses a hover
// left over from before.
CError* CKnob::onMouseEnter()
{
    if (!isKnobDisabled())
    {
        resolveLinkedKnobs();
        return nullptr;
    }
    if (m_isHovered)
    {
        m_isHovered = false;
        updateHoverGlow();
        return passError(updateKnobLabels(), getFullName());
    }
    return nullptr;
}

CError* CKnob::onMouseExit()
{
    if (m_isHovered)
    {
        m_isHovered = false;
        updateHoverGlow();
    }
    if (CError* e = updateKnobLabels())
        return passError(e, getFullName());
    if (!isKnobDisabled())
        resolveLinkedKnobs();
    return nullptr;
}

// \name Drags

double CKnob::radialValue(double x, double y) const
{
    // The angle as a fraction of a turn, growing clockwise on screen from the left: left is 0, up
    // 0.25, right 0.5 and down 0.75.
    const double a = std::atan2(y - m_centerPx[1], x - m_centerPx[0]) / (2.0 * M_PI) + 0.5;
    const double span = m_zoneEnd + 1.0 - m_zoneStart;
    // The gap between the zone's end and start snaps to the nearer end. With a start of 0.875 and
    // an end of 0.625, the middle is 0.75: 0.8 gives 0 and 0.7 gives 1.
    if (m_zoneEnd < a && a < m_zoneStart)
        return a > (m_zoneStart + m_zoneEnd) / 2.0 ? 0.0 : 1.0;
    // The zone runs through the point where the fraction wraps, so angles past it count one turn
    // more. With the same zone, straight up gives (0.25 + 1 - 0.875) / 0.75 = 0.5.
    if (a <= m_zoneEnd)
        return (a + 1.0 - m_zoneStart) / span;
    return (a - m_zoneStart) / span;
}

// Starts a drag, or on a double click resets the element and starts none. A non-null master marks
// this knob as a follower, which joins even when it is disabled itself.
void CKnob::beginDrag(bool isForcedLinear, bool isDoubleClick, bool isMultiGroup, CKnob* master,
                      bool isAxisOverridden, bool isAxisVertical, double x, double y)
{
    if ((!master && isKnobDisabled()) || m_element < 0)
        return;
    if (isDoubleClick)
        m_controller->resetToDefault(m_element, 1);
    else
    {
        // Taken before the controller sees the press, so later differences are measured from the
        // untouched values.
        collectEditValues(m_dragStartValues, !isMultiGroup);
        CGlobalSettings* settings = m_globalSettings.get();
        if (!isForcedLinear && settings && settings->radialKnobMode)
        {
            // Kind 2 is radial: the value jumps to the pointer's angle at once. Kind 1 below is
            // linear and moves by the pointer's travel; 0 means no drag.
            m_dragKind = 2;
            m_controller->handleMousePress(CUIParamController::Absolute, m_element, 1, nullptr,
                                           isAxisOverridden, isAxisVertical);
            m_controller->setDragValue(radialValue(x, y));
        }
        else
        {
            m_dragKind = 1;
            const CViewArea* area = viewArea();
            // Remembered so that endDrag() can tell how far the view has moved in the meantime.
            m_dragAreaOrigin[0] = area ? area->totalArea().x : 0.0;
            m_dragAreaOrigin[1] = area ? area->totalArea().y : 0.0;
            m_controller->handleMousePress(CUIParamController::Shift, m_element, 1,
                                           master ? master->m_controller : nullptr, isAxisOverridden,
                                           isAxisVertical);
        }
        // The pointer is the master's: a follower that stops mid-drag (Ctrl
        // released) must neither warp it back nor show it under the master's
        // running drag.
        if (master)
        {
            m_controller->getDragInfo().restoreCursor = false;
            m_controller->getDragInfo().hideCursor = false;
        }
    }
    // A follower starts with its own links off, and setLinkActive() is not called on it, so two
    // knobs that name each other do not start each other in a circle.
    m_isLinkActive = false;
    m_meterFlip = false;
    resolveLinkedKnobs();
}

void CKnob::setLinkActive(bool isActive, double x, double y, bool isDoubleClick, bool isMultiGroup)
{
    // Takes fresh start values when the links come on. Followers that join in mid-drag thus begin
    // at a difference of 0 and do not jump by what the pointer knob has already moved.
    if (isActive && !m_isLinkActive)
    {
        m_isLinkActive = true;
        collectEditValues(m_dragStartValues, !isMultiGroup);
        for (int i = 0; i < m_linkedKnobs.count(); ++i)
            if (CKnob* knob = m_linkedKnobs[i].get())
                knob->beginDrag(m_dragKind == 1, isDoubleClick, isMultiGroup, this, false, false, x, y);
    }
    else if (!isActive && m_isLinkActive)
    {
        for (int i = 0; i < m_linkedKnobs.count(); ++i)
            if (CKnob* knob = m_linkedKnobs[i].get())
                knob->endDrag();
        m_isLinkActive = false;
    }
}

// Ends this knob's drag and those of its followers. It also serves a knob that loses its drag
// without a release, so it must work with no controller or area.
void CKnob::endDrag()
{
    m_dragKind = 0;
    if (m_controller)
    {
        CDragInfo& info = m_controller->getDragInfo();
        const CViewArea* area = viewArea();
        if (area)
        {
            // Shifts the saved pointer position by the distance the view has moved since the
            // press, before the release is handled: an origin gone from 40 to 55 adds 15.
            info.savedX += area->totalArea().x - m_dragAreaOrigin[0];
            info.savedY += area->totalArea().y - m_dragAreaOrigin[1];
        }
        m_controller->handleMouseRelease();
    }
    reportAndDeleteErrors(onUIParamChange(m_uiParam, 0, 0));
    if (m_isLinkActive)
    {
        for (int i = 0; i < m_linkedKnobs.count(); ++i)
            if (CKnob* knob = m_linkedKnobs[i].get())
                knob->endDrag();
        m_isLinkActive = false;
        m_meterFlip = false;
    }
}

// How far the current group has moved since the start values were taken, in display units: from 3
// to 5.5 is 2.5. The two sets can differ in length, so the group is looked up in both, and a group
// missing from either gives 0.
double CKnob::getDragDelta()
{
    if (!m_uiParam || !m_uiParam->groupSelector() || !m_uiParam->isActive())
        return 0.0;
    CKnobValueSet now;
    collectEditValues(now, false);
    const int32_t g = m_uiParam->groupSelector()->getGroupIndex();
    int start = -1, current = -1;
    for (int i = 0; i < m_dragStartValues.groups.count() && start < 0; ++i)
        if (m_dragStartValues.groups[i] == g)
            start = i;
    for (int i = 0; i < now.groups.count() && current < 0; ++i)
        if (now.groups[i] == g)
            current = i;
    return start >= 0 && current >= 0 ? now.values[current] - m_dragStartValues.values[start] : 0.0;
}

// Writes start value plus total difference, not a step on top of the last write, so rounding does
// not pile up: from 2, differences of 1 and then 3 give 3 and then 5. It opens no change of its
// own and relies on the drag's.
void CKnob::applyDragDelta(double delta)
{
    CKnobValueSet moved;
    moved.copyFrom(m_dragStartValues);
    for (int i = 0; i < moved.values.count(); ++i)
        moved.values[i] += delta;
    if (!m_uiParam || m_element < 0 || !m_uiParam->isActive() || moved.values.count() == 0)
        return;
    for (int i = 0; i < moved.values.count(); ++i)
    {
        CUIParamValue v;
        v.v[0] = m_uiParam->displayToNorm(0, moved.values[i]);
        m_uiParam->setNormValue(m_element, moved.groups[i], v);
    }
}

CError* CKnob::pressed(CAttrMap& args, bool rightButton)
{
    if (isKnobDisabled())
        return nullptr;
    const double x = argDouble(args, "x"), y = argDouble(args, "y");
    const bool doubleClick = argBool(args, "is-double-click");
    const bool fromMeter = argBool(args, "is-from-level-meter");
    const bool meterVertical = argBool(args, "is-level-meter-vertical");
    const bool ctrl = argBool(args, "is-ctrl");
    // Kept for the whole drag, since onMouseMove() uses Ctrl as it was at the press to decide the
    // followers' direction.
    m_isCtrlAtPress = ctrl;
    bool multiGroup = argBool(args, "is-alt");
    // Alt has no effect when the bridge has a single group, as there is nothing further to edit.
    if (multiGroup && m_uiParam && m_uiParam->bridge() && m_uiParam->isActive() &&
        m_uiParam->bridge()->isSingleGroup())
        multiGroup = false;
    const double dx = x - m_centerPx[0], dy = y - m_centerPx[1];
    const double d2 = dx * dx + dy * dy;
    const bool link = rightButton || ctrl;
    // The inner circle and the level meter force a linear drag; the ring around it may be radial,
    // depending on the setting. Outside the outer radius no drag starts. Squares are compared to
    // spare a square root.
    if (fromMeter || d2 < m_innerRadiusPx * m_innerRadiusPx)
    {
        // beginDrag() must come first: it sets the drag kind the followers copy, finds the links
        // and clears m_isLinkActive.
        beginDrag(true, doubleClick, multiGroup, nullptr, fromMeter, meterVertical, x, y);
        setLinkActive(link, x, y, doubleClick, multiGroup);
    }
    else if (d2 < m_outerRadiusPx * m_outerRadiusPx)
    {
        beginDrag(false, doubleClick, multiGroup, nullptr, false, false, x, y);
        setLinkActive(link, x, y, doubleClick, multiGroup);
    }
    if (CError* e = showMultiChange(multiGroup))
        return passError(e, getFullName());
    return passError(refreshMultiChange(), getFullName());
}

CError* CKnob::onMousePress(CAttrMap& args)
{
    return pressed(args, false);
}

CError* CKnob::onMousePressR(CAttrMap& args)
{
    return pressed(args, true);
}

CError* CKnob::onMouseMove(CAttrMap& args)
{
    if (isKnobDisabled())
        return nullptr;
    const double x = argDouble(args, "x"), y = argDouble(args, "y");
    const bool fromMeter = argBool(args, "is-from-level-meter");
    const bool meterInverse = argBool(args, "is-level-meter-inverse");
    const bool meterVertical = argBool(args, "is-level-meter-vertical");
    const double dx = x - m_centerPx[0], dy = y - m_centerPx[1];
    // A running drag keeps the knob hovered however far the pointer goes, so the glow and labels
    // do not flicker.
    const bool hovered =
        m_dragKind != 0 || fromMeter || dx * dx + dy * dy < m_outerRadiusPx * m_outerRadiusPx;
    if (hovered != m_isHovered)
    {
        m_isHovered = hovered;
        invalidate();
        updateHoverGlow();
        if (CError* e = updateKnobLabels())
            return passError(e, getFullName());
    }
    if (m_dragKind == 0)
        return nullptr;
    const int32_t button = argInt(args, "button");
    const bool rightButton = button == 'R';
    const bool link = rightButton || argBool(args, "is-ctrl");
    const bool multiGroup = m_controller->isMultiGroupEdit();
    // A right-button drag turns the followers the other way when exactly one of the two flags is
    // set: inversed links without Ctrl run opposite, inversed links with Ctrl run along. A
    // left-button drag with Ctrl does not invert.
    const bool invertLink = rightButton && (m_isLinkInversed != m_isCtrlAtPress);
    const bool flip = fromMeter && (meterVertical ? meterInverse : !meterInverse);
    // When the meter direction flips, the followers' drags are ended and begun again, which also
    // takes new start values, so the difference counts from the turning point. Without a held
    // link, the call after this block ends them again.
    if (flip != m_meterFlip)
    {
        if (m_isLinkActive)
        {
            for (int i = 0; i < m_linkedKnobs.count(); ++i)
                if (CKnob* knob = m_linkedKnobs[i].get())
                    knob->endDrag();
            m_isLinkActive = false;
        }
        setLinkActive(true, x, y, false, multiGroup);
        m_meterFlip = flip;
    }
    setLinkActive(link, x, y, false, multiGroup);
    if (CMultiChangeDisplay* display = m_multiChangeDisplay.get())
        for (int i = 0; i < m_linkedKnobs.count(); ++i)
            if (CKnob* knob = m_linkedKnobs[i].get())
                if (CError* e = knob->showMultiChange(display->isShown() && m_isLinkActive))
                    return passError(e, getFullName());
    if (m_dragKind == 1)
    {
        // Shift, or the other mouse button held along with the dragging one, asks for fine
        // movement.
        const bool fine = argBool(args, "is-shift") || (button == 'L' && argBool(args, "is-button-r")) ||
                          (rightButton && argBool(args, "is-button-l"));
        m_controller->handleMouseMove(fine, flip, !m_isLinkActive);
    }
    else
        m_controller->setDragValue(radialValue(argDouble(args, "x"), argDouble(args, "y")));
    // Read after the controller has moved the current group; that movement is what the other
    // groups and the followers copy.
    double delta = getDragDelta();
    if (multiGroup)
        applyDragDelta(getDragDelta());
    if (m_isLinkActive && m_linkedKnobs.count() > 0)
    {
        // The sign changes after this knob's own groups are written, so the inversion reaches the
        // followers alone.
        if (invertLink)
            delta = -delta;
        for (int i = 0; i < m_linkedKnobs.count(); ++i)
            if (CKnob* knob = m_linkedKnobs[i].get())
            {
                // The follower's parameter joins this knob's change before its values are written,
                // because applyDragDelta() opens none.
                m_controller->addToChangeGroup(knob->m_uiParam);
                knob->applyDragDelta(delta);
            }
    }
    // Runs last, so the displays are rebuilt from values already written.
    return forThisAndLinked([](CKnob& knob) { return knob.refreshMultiChange(); });
}

// Applies op to this knob and then its links, stopping at the first error. It takes a plain
// function pointer, so the lambdas passed in cannot capture.
CError* CKnob::forThisAndLinked(CError* (*op)(CKnob& knob))
{
    if (CError* e = op(*this))
        return passError(e, getFullName());
    for (int i = 0; i < m_linkedKnobs.count(); ++i)
        if (CKnob* knob = m_linkedKnobs[i].get())
            if (CError* e = op(*knob))
                return passError(e, getFullName());
    return nullptr;
}

CError* CKnob::onMouseRelease(CAttrMap&)
{
    if (isKnobDisabled())
        return nullptr;
    endDrag();
    return forThisAndLinked([](CKnob& knob) { return knob.showMultiChange(false); });
}

CError* CKnob::onMouseReleaseR(CAttrMap& args)
{
    return passError(onMouseRelease(args), getFullName());
}

CError* CKnob::onMouseWheel(CAttrMap& args)
{
    if (isKnobDisabled() || m_element < 0)
        return nullptr;
    const bool fine = argBool(args, "is-shift");
    const double delta = argDouble(args, "delta");
    // Followers get the same wheel step through their own controllers, not this knob's difference
    // in display units as in a drag.
    m_controller->handleMouseWheel(m_element, 1, fine, delta);
    resolveLinkedKnobs();
    if (argBool(args, "is-ctrl"))
        for (int i = 0; i < m_linkedKnobs.count(); ++i)
            if (CKnob* knob = m_linkedKnobs[i].get())
                if (knob->m_controller)
                    knob->m_controller->handleMouseWheel(knob->m_element, 1, fine, delta);
    return nullptr;
}

CError* CKnob::onDisabledChanged()
{
    if (CError* e = CView::onDisabledChanged())
        return passError(e, getFullName());
    // onMouseRelease() returns early on a disabled knob, so a drag left running here would keep
    // its drag kind and its followers.
    if (!isKnobDisabled() || m_dragKind == 0)
        return nullptr;
    // The release will not reach a disabled view: end the drag as it would.
    endDrag();
    return forThisAndLinked([](CKnob& knob) { return knob.showMultiChange(false); });
}

} // namespace zun
