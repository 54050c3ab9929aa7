/*
 * Turns the text attributes of a view into values on its CViewArea, which the layout works with,
 * and keeps the view's z-index, effective opacities, disabled flag and pending redraws. init()
 * creates the area, and most setters use it without a check, so it has to come before them. A
 * parent view must be initialised before its children, which take the root view, area, dynamic
 * flag and z-index from it. Pixel lengths are multiplied by scaleFactor(), percentages become
 * plain fractions. Changes of opacity and of the disabled flag run down through the child views,
 * and redraws end in the solver's queue.
 */
#include "UI/Views/CViewBasePlacement.h"
#include "UI/Views/ViewText_p.h"

#include "Core/App/CSystem.h"
#include "Core/Objects/CAttrFields.h"
#include "Core/Tools/Numbers.h"
#include "UI/Layout/CLayoutSolver.h"
#include "UI/Layout/CViewArea.h"

#include <cmath>
#include <cstdlib>
#include <limits>

namespace zun
{

namespace
{

// The tolerance grows with the two values: for two opacities near 0.5 it is about 2.2e-16, so only
// rounding noise counts as equal. Two zeros still match because the test is <=.
bool sameOpacity(double o, double v)
{
    return std::fabs(v - o) <= (std::fabs(o) + std::fabs(v)) * 2.2204461e-16;
}

// 0 for a text that is not a number as a whole.
double numberOf(const CString& t)
{
    bool ok = true;
    const double d = t.toDouble(&ok);
    return ok ? d : 0.0;
}

// -1, 0, 1 for the three words, else 2.
int32_t alignmentOf(const CString& t, const char* lead, const char* trail)
{
    if (t == lead)
        return -1;
    if (t == "center")
        return 0;
    if (t == trail)
        return 1;
    // 2 lies outside the valid range, so a caller can refuse the word before anything reaches the
    // area.
    return 2;
}

// Returns the word's position in the table counted from 1, and 0 for an unknown word. These
// numbers go to the area as they are, so the order of the table must not change.
int32_t placementKind(const CString& t)
{
    static const char* const kKinds[] = {"inline", "full",       "top",        "bottom",
                                         "left",   "right",      "overlay",    "window-overlay",
                                         "match",  "scroller-h", "scroller-v", "scroller-p"};
    for (int32_t i = 0; i < 12; ++i)
        if (t == kKinds[i])
            return i + 1;
    return 0;
}

// Has to equal what placementKind() gives for "match", the ninth word of its table.
constexpr int32_t kPlacementMatch = 9;

// Returns the nearest 32-bit limit for a value out of range, so 3000000000 becomes 2147483647.
int32_t saturate32(int64_t x)
{
    if (x > std::numeric_limits<int32_t>::max())
        return std::numeric_limits<int32_t>::max();
    if (x < std::numeric_limits<int32_t>::min())
        return std::numeric_limits<int32_t>::min();
    return int32_t(x);
}

} // namespace

// The view owns the area that initArea() created.
CViewBasePlacement::~CViewBasePlacement()
{
    delete m_area;
}

// addAttr binds a method that gets the raw value, addFieldAttr a setter of this class that gets
// the text or the converted value, and addForwardAttr goes past this class to a setter of the
// area.
void CViewBasePlacement::initHandlerTable(CClassDesc& desc)
{
    CObject::initHandlerTable(desc);
    using P = CViewBasePlacement;
    // What the area takes when a value does not convert.
    constexpr auto notTrue = [](CAttrValue& v)
    {
        return attrBoolOr(v, false);
    };
    constexpr auto orZero = [](CAttrValue& v)
    {
        return attrDoubleOr(v, 0.0);
    };
    constexpr auto orOne = [](CAttrValue& v)
    {
        return attrDoubleOr(v, 1.0);
    };
    // A minimum ratio falls back to a small positive number instead of 0.
    constexpr auto orTiny = [](CAttrValue& v)
    {
        return attrDoubleOr(v, 0.0001);
    };
    desc.addAttr<P, &P::attrAlignmentH>("alignment-h");
    desc.addAttr<P, &P::attrAlignmentV>("alignment-v");
    addFieldAttr<&P::setCompactSize<true>>(desc, "compact-width");
    addFieldAttr<&P::setCompactSize<false>>(desc, "compact-height");
    // A value that does not convert leaves the view fully opaque here, whereas "opacity" falls to
    // 0 for a text that is not a number.
    addFieldAttr<&P::setDrawOpacity, [](CAttrValue& v)
                 {
                     return clamp01(attrDoubleOr(v, 1.0));
                 }>(desc, "draw-opacity");
    desc.addAttr<P, &P::attrInlineAlignmentH>("inline-alignment-h");
    desc.addAttr<P, &P::attrInlineAlignmentV>("inline-alignment-v");
    desc.addAttr<P, &P::attrInnerBorder>("inner-border");
    desc.addAttr<P, &P::attrIsDisabled>("is-disabled");
    desc.addAttr<P, &P::attrIsHidden>("is-hidden");
    addForwardAttr<&P::m_area, &CViewArea::setInlineVertical, notTrue>(desc, "is-inline-vertical");
    addForwardAttr<&P::m_area, &CViewArea::setNewInlineRow, notTrue>(desc, "is-new-inline-row");
    desc.addAttr<P, &P::attrIsVisible>("is-visible");
    addFieldAttr<&P::setMaxSize<true>>(desc, "max-width");
    addFieldAttr<&P::setMaxSize<false>>(desc, "max-height");
    addForwardAttr<&P::m_area, &CViewArea::setMinRatioX, orTiny>(desc, "min-ratio-x");
    addForwardAttr<&P::m_area, &CViewArea::setMinRatioY, orTiny>(desc, "min-ratio-y");
    addFieldAttr<&P::setMinSize<true>>(desc, "min-width");
    addFieldAttr<&P::setMinSize<false>>(desc, "min-height");
    addForwardAttr<&P::m_area, &CViewArea::setOffsetX, orZero>(desc, "offset-x");
    addForwardAttr<&P::m_area, &CViewArea::setOffsetY, orZero>(desc, "offset-y");
    // Takes a percentage or a plain number: "50%" and "0.5" both give 0.5, and "150%" is clamped
    // to 1.
    addFieldAttr<&P::setOpacity, [](CAttrValue& v)
                 {
                     const CString& t = v.getString();
                     return clamp01(endsWithPercent(t) ? parsePercent(t) : numberOf(t));
                 }>(desc, "opacity");
    desc.addAttr<P, &P::attrOpaqueBorder>("opaque-border");
    desc.addAttr<P, &P::attrOuterBorder>("outer-border");
    desc.addAttr<P, &P::attrPlacement>("placement");
    addForwardAttr<&P::m_area, &CViewArea::setRatioX, orOne>(desc, "ratio-x");
    addForwardAttr<&P::m_area, &CViewArea::setRatioY, orOne>(desc, "ratio-y");
    desc.addAttr<P, &P::attrScrollerWidth>("scroller-width");
    desc.addAttr<P, &P::attrScrollerHeight>("scroller-height");
    desc.addAttr<P, &P::attrSpread>("spread");
    addFieldAttr<&P::setSize<true>>(desc, "width");
    addFieldAttr<&P::setSize<false>>(desc, "height");
}

// The file and line come from the parameter "where", and "arg" is the one text argument that the
// message can show as '%1'.
CError* CViewBasePlacement::viewError(const char* message, const CString& arg, CSourceLocation where) const
{
    return makeError(nullptr, where.file_name(), where.line(), getFullName(), message, arg, g_emptyString,
                     g_emptyString, g_emptyString, g_emptyString);
}

// \name Init

CError* CViewBasePlacement::init()
{
    if (CError* e = CObject::init())
        return passError(e, getFullName());
    isDebug = getAttrBool("debug") ? 1 : 0;
    name = getFullName();
    const bool isRoot = getAttrBool("is-root-view");
    // The window shared data lives a floor above the views, so it is recognised by
    // its creator rather than by its class.
    CObject* shared = findObject("ui.window-shared-data");
    // The object is looked up as a condition and not kept. Init fails if the path finds nothing or
    // finds another kind of object, with a different message for each case.
    if (!shared)
        return passError(
            raiseError("@zunstr_CObject_findObjectChecked_FindError Unable to find object '%1' "
                       "('%2') at %3.",
                       {"ui.window-shared-data", getAbsolutePath("ui.window-shared-data"), getFullName()}),
            getFullName());
    if (!(shared->creatorTag() == "ui:window-shared-data"))
        return passError(
            raiseError("@zunstr_CObject_findObjectChecked_CastError Incompatible type of object "
                       "'%1' ('%2') at %3.",
                       {"ui.window-shared-data", getAbsolutePath("ui.window-shared-data"), getFullName()}),
            getFullName());
    if (CError* e = initArea(isRoot))
        return passError(e, getFullName());
    // Both products climb the m_parentView chain, which initArea() has just set; before that call
    // the ancestors would be missing from them.
    updateEffectiveOpacity();
    updateEffectiveDrawOpacity();
    return nullptr;
}

// Creates the area and ties the view to its parent and root. A child dereferences its parent's
// area, so the parent must have got this far already.
CError* CViewBasePlacement::initArea(bool isRoot)
{
    // The root's null m_parentView is what ends the climb in the opacity products, and its z-index
    // of 0 is the base for its children.
    if (isRoot)
    {
        m_area = new CViewArea(this, nullptr, false);
        m_rootView = this;
        m_parentView = nullptr;
        m_isDecorative = getAttrBool("is-decorative");
        m_isDynamic = false;
        m_zIndex = 0;
        return nullptr;
    }
    // The direct parent object must be a view; a plain object between two views makes init fail.
    m_parentView = dynamic_cast<CViewBasePlacement*>(parent());
    if (!m_parentView)
        return viewError("@zunstr_CViewBasePlacement_init_NoParentView Unable to locate parent view.",
                         g_emptyString);
    m_rootView = m_parentView->m_rootView;
    if (!m_rootView)
        return viewError("@zunstr_CViewBasePlacement_init_NoRootView Unable to locate root view.",
                         g_emptyString);
    m_isScrollable = getAttrBool("is-scrollable");
    m_area = new CViewArea(this, m_parentView->m_area, m_isScrollable);
    // A non-zero level of the view's own wins. Otherwise a positive parent level grows by one per
    // generation (2 gives 3), a negative one is copied (-1 stays -1), and 0 leaves the new area as
    // it was created.
    const int32_t unclip = getAttrInt("unclip-level");
    const int32_t parentUnclip = m_parentView->m_area->unclipLevel();
    if (unclip != 0)
        m_area->setUnclipLevel(unclip);
    else if (parentUnclip > 0)
        m_area->setUnclipLevel(parentUnclip + 1);
    else if (parentUnclip < 0)
        m_area->setUnclipLevel(parentUnclip);
    m_isDecorative = getAttrBool("is-decorative");
    // Being dynamic is inherited, and "is-force-non-dynamic" overrides both sources; descendants
    // then inherit the false. This has to be settled before computeZIndex(), which picks its base
    // and offset by it.
    m_isDynamic = m_parentView->m_isDynamic || getAttrBool("is-dynamic");
    if (getAttrBool("is-force-non-dynamic"))
        m_isDynamic = false;
    computeZIndex();
    return nullptr;
}

// Computed in 64 bits and saturated, so that a large "topmost" stays in front
// instead of wrapping behind everything.
void CViewBasePlacement::computeZIndex()
{
    const CString& t = getAttrString("z-index");
    // "topmost 5" gives 5 * 100000 + 900000000 = 900500000. "topmost 20000" would come to
    // 2900000000 and is held at 2147483647.
    if (t.length() >= 8 && t.mid(0, 8) == "topmost ")
    {
        m_zIndex = saturate32(int64_t(t.mid(8).toInt(0)) * 100000 + 900000000);
        return;
    }
    int32_t ownValue = 0;
    // A text with a blank is an offset and a path: "5 some.view" with that view at 2000 gives
    // 2005. The target's index is read once, here, so it must be computed already and later
    // changes do not follow. A target that is not found is logged and the view gets the default
    // index, with no offset of its own.
    const int blank = t.find(" ");
    if (blank >= 0)
    {
        const CString offset = t.mid(0, blank);
        const CString path = t.mid(blank + 1);
        if (auto* target = dynamic_cast<CViewBasePlacement*>(findObject(path)))
        {
            m_zIndex = saturate32(int64_t(offset.toInt(0)) + target->m_zIndex);
            return;
        }
        CString line("Z-index target not found: ");
        line.append(path);
        logLineWithContext(CUTF8Buffer(line).c_str(), getFullName());
    }
    else
        ownValue = t.toInt(0);
    const char* key = m_isDynamic ? "z-index-dynamic-childs" : "z-index-static-childs";
    // 0 counts as not set, and the parent's own index becomes the base.
    int64_t base = m_parentView->getAttrInt(key);
    if (base == 0)
        base = m_parentView->m_zIndex;
    // With a child count of 3, a static view directly under a root at 0 gets 3 + 0 + 1000 + 300000
    // = 301003, a dynamic one 301503. A static view one level deeper, in a parent at 301003 and
    // with the same count, gets 302006. The step of 100000 below the root leaves each of its
    // children room for a subtree.
    const int64_t n = parent()->childCount();
    m_zIndex = saturate32(n + base + (m_isDynamic ? 1500 : 1000) + ownValue +
                          (m_parentView == m_rootView ? n * 100000 : 0));
}

// The scale is read from the root area, so the views of one tree share it. Without an area it is
// 1.
double CViewBasePlacement::scaleFactor() const noexcept
{
    return m_area ? m_area->root()->scaleRecord()[2] : 1.0;
}

// \name Grammars

double CViewBasePlacement::parsePercent(const CString& text) noexcept
{
    // Cuts off the last character without looking at it, so callers make sure first that the text
    // ends in a percent sign. "25%" gives 0.25, "150%" gives 1.5 since nothing is clamped here,
    // and a text that is not a number gives 0.
    bool ok = true;
    const double d = text.mid(0, text.length() - 1).toDouble(&ok);
    return ok ? d * 0.01 : 0.0;
}

// Tokens apply from left to right: letters pick the sides, no letter means all four, and '*' adds
// to the side instead of replacing it. Unscaled, "4 L8 *TB2" first sets all sides to 4, then left
// to 8, then adds 2 to top and bottom: left 8, top 6, right 4, bottom 6. An empty text gives four
// zeros.
void CViewBasePlacement::parseBorder(const CString& text, double& left, double& top, double& right,
                                     double& bottom, bool round, bool scale) const
{
    double side[4] = {0.0, 0.0, 0.0, 0.0};
    CObjArray<CString> tokens;
    text.split(tokens, ' ', true);
    for (int i = 0; i < tokens.count(); ++i)
    {
        const CString& tok = tokens[i];
        bool add = false;
        bool selected[4] = {false, false, false, false};
        int p = 0;
        for (; p < tok.length(); ++p)
        {
            const uint32_t c = tok.charAt(p);
            if (c == '*')
                add = true;
            else if (c == 'L' || c == 'l')
                selected[0] = true;
            else if (c == 'T' || c == 't')
                selected[1] = true;
            else if (c == 'R' || c == 'r')
                selected[2] = true;
            else if (c == 'B' || c == 'b')
                selected[3] = true;
            else
                break;
        }
        // A token without a number part, such as "L", changes nothing.
        if (p == tok.length())
            continue;
        // The plus sign is a mere prefix and has to be stepped over, as the check below does not
        // accept it; adding is asked for with '*'.
        if (tok.charAt(p) == '+')
            ++p;
        for (int q = p; q < tok.length(); ++q)
        {
            // A bad character is logged and ends the parsing, but the sides set by earlier tokens
            // are handed out: "4 x5" gives 4 on all sides. A text like "1-2" passes this check and
            // becomes 0 in numberOf().
            const uint32_t c = tok.charAt(q);
            if (!((c >= '0' && c <= '9') || c == '-' || c == '.'))
            {
                CString line("Invalid border syntax: '");
                line.append(text.toNarrow());
                line.append("' (2)");
                logLineWithContext(line.c_str(), getFullName());
                left = side[0];
                top = side[1];
                right = side[2];
                bottom = side[3];
                return;
            }
        }
        double x = numberOf(tok.mid(p));
        if (scale)
            x *= scaleFactor();
        // Rounds after scaling, with halves going away from zero: 2 at a scale of 1.25 is 2.5 and
        // becomes 3, and -2.5 becomes -3. Each token is rounded before it is added.
        if (round)
            x = x >= 0.0 ? std::floor(x + 0.5) : -std::floor(0.5 - x);
        const bool none = !selected[0] && !selected[1] && !selected[2] && !selected[3];
        for (int s = 0; s < 4; ++s)
            if (none || selected[s])
                side[s] = add ? side[s] + x : x;
    }
    left = side[0];
    top = side[1];
    right = side[2];
    bottom = side[3];
}

// \name Redraw requests

void CViewBasePlacement::invalidate()
{
    // A negative stamp blocks redraw requests, and a view that is not visible queues nothing.
    // m_dirty stands for the whole view, so invalidateRect() has nothing to add while it is set.
    if (m_frameStamp < 0 || !m_area || !m_area->isVisible())
        return;
    m_frameStamp = 0;
    m_dirty = true;
    m_area->solver()->queueRedraw(m_area);
}

void CViewBasePlacement::invalidateRect(double x, double y, double width, double height)
{
    // The rectangle comes in the view's own coordinates and is stored shifted by the area's
    // position: x = 5 in an area at 100 becomes 105. Rectangles thinner than 0.00001 are dropped.
    if (m_frameStamp < 0 || m_dirty || width < 0.00001 || height < 0.00001 || !m_area)
        return;
    m_frameStamp = 0;
    const CAreaRect& at = m_area->totalArea();
    m_dirtyRects.add(CAreaRect{x + at.x, y + at.y, width, height});
    m_area->solver()->queueRedraw(m_area);
}

// Leaves out this view itself, so callers invalidate it separately. The walk goes on below a
// hidden child but does not pass through a child that is not a view.
void CViewBasePlacement::invalidateSubtree()
{
    for (int i = 0; i < childCount(); ++i)
        if (auto* view = dynamic_cast<CViewBasePlacement*>(child(i)))
        {
            view->invalidate();
            view->invalidateSubtree();
        }
}

CError* CViewBasePlacement::updateLayout()
{
    if (!m_area)
        return nullptr;
    return passError(m_area->update(), getFullName());
}

// \name Opacity

void CViewBasePlacement::setOpacity(double opacity)
{
    // An unchanged value costs neither a walk through the children nor a redraw. The new value
    // must be stored before the update, which reads m_opacity along the chain.
    if (sameOpacity(m_opacity, opacity))
        return;
    m_opacity = opacity;
    updateEffectiveOpacity();
    invalidate();
}

void CViewBasePlacement::setDrawOpacity(double opacity)
{
    if (sameOpacity(m_drawOpacity, opacity))
        return;
    m_drawOpacity = opacity;
    updateEffectiveDrawOpacity();
    invalidate();
}

// Multiplies the opacities from this view up to the root: 0.5 in a parent of 0.8 under a root of 1
// gives 0.4. Starting afresh, instead of scaling the old product, lets a subtree come back from 0.
// The children are visited only if the product changed, as theirs depends on it.
void CViewBasePlacement::updateEffectiveOpacity()
{
    double product = 1.0;
    for (const CViewBasePlacement* v = this; v; v = v->m_parentView)
        product *= v->m_opacity;
    const bool changed = !sameOpacity(m_effectiveOpacity, product);
    m_effectiveOpacity = product;
    if (!changed)
        return;
    for (int i = 0; i < childCount(); ++i)
        if (auto* view = dynamic_cast<CViewBasePlacement*>(child(i)))
            view->updateEffectiveOpacity();
}

// Works like updateEffectiveOpacity(), but on a product of its own, so the two opacities do not
// mix.
void CViewBasePlacement::updateEffectiveDrawOpacity()
{
    double product = 1.0;
    for (const CViewBasePlacement* v = this; v; v = v->m_parentView)
        product *= v->m_drawOpacity;
    const bool changed = !sameOpacity(m_effectiveDrawOpacity, product);
    m_effectiveDrawOpacity = product;
    if (!changed)
        return;
    for (int i = 0; i < childCount(); ++i)
        if (auto* view = dynamic_cast<CViewBasePlacement*>(child(i)))
            view->updateEffectiveDrawOpacity();
}

// \name Disabled state

CError* CViewBasePlacement::setDisabled(bool disabled)
{
    // The flag changes before "mouse-exit" runs, so handlers already see the new state. The event
    // runs on enabling as well as on disabling, and if it fails, the redraws and the notice to the
    // children are left out.
    if (m_disabled == disabled)
        return nullptr;
    m_disabled = disabled;
    if (CError* e = runEvent("mouse-exit"))
        return passError(e, getFullName());
    invalidate();
    invalidateSubtree();
    return passError(onDisabledChanged(), getFullName());
}

// Passes the notice down the tree without touching the children's own m_disabled. The first error
// stops the walk, and later siblings are not told.
CError* CViewBasePlacement::onDisabledChanged()
{
    for (int i = 0; i < childCount(); ++i)
        if (auto* view = dynamic_cast<CViewBasePlacement*>(child(i)))
            if (CError* e = view->onDisabledChanged())
                return passError(e, getFullName());
    return nullptr;
}

// \name Attribute setters

CError* CViewBasePlacement::attrAlignmentH(CAttrValue& v)
{
    // An unknown word is an error and leaves the area's alignment as it was; the other three
    // alignment setters work the same way.
    const CString& t = v.getString();
    const int32_t a = alignmentOf(t, "left", "right");
    if (a == 2)
        return viewError(
            "@zunstr_CViewBasePlacement_attrAlignmentH_InvalidAlignmentH Invalid alignment-h '%1'.", t);
    m_area->setAlignmentH(a);
    return nullptr;
}

CError* CViewBasePlacement::attrAlignmentV(CAttrValue& v)
{
    const CString& t = v.getString();
    const int32_t a = alignmentOf(t, "top", "bottom");
    if (a == 2)
        return viewError(
            "@zunstr_CViewBasePlacement_attrAlignmentV_InvalidAlignmentV Invalid alignment-v '%1'.", t);
    m_area->setAlignmentV(a);
    return nullptr;
}

CError* CViewBasePlacement::attrInlineAlignmentH(CAttrValue& v)
{
    const CString& t = v.getString();
    const int32_t a = alignmentOf(t, "left", "right");
    if (a == 2)
        return viewError("@zunstr_CViewBasePlacement_attrInlineAlignmentH_InvalidAlignment Invalid "
                         "inline-alignment-h '%1'.",
                         t);
    m_area->setInlineAlignmentH(a);
    return nullptr;
}

CError* CViewBasePlacement::attrInlineAlignmentV(CAttrValue& v)
{
    const CString& t = v.getString();
    const int32_t a = alignmentOf(t, "top", "bottom");
    if (a == 2)
        return viewError("@zunstr_CViewBasePlacement_attrInlineAlignmentV_InvalidAlignment Invalid "
                         "inline-alignment-v '%1'.",
                         t);
    m_area->setInlineAlignmentV(a);
    return nullptr;
}

// "auto" keeps whatever the area holds and does not reset an earlier number. "100" at a scale of
// 1.5 gives 150.
template <bool horizontal>
void CViewBasePlacement::setCompactSize(const CString& t)
{
    if (t == "auto")
        return;
    const double px = numberOf(t) * scaleFactor();
    horizontal ? m_area->setCompactWidth(px) : m_area->setCompactHeight(px);
}

// The inner border is handed over neither scaled nor rounded.
CError* CViewBasePlacement::attrInnerBorder(CAttrValue& v)
{
    double l, t, r, b;
    parseBorder(v.getString(), l, t, r, b, false, false);
    m_area->setInnerBorderLeft(l);
    m_area->setInnerBorderTop(t);
    m_area->setInnerBorderRight(r);
    m_area->setInnerBorderBottom(b);
    return nullptr;
}

// The outer border is scaled and then rounded to whole numbers, so 3 at a scale of 1.25 gives 4.
CError* CViewBasePlacement::attrOuterBorder(CAttrValue& v)
{
    double l, t, r, b;
    parseBorder(v.getString(), l, t, r, b, true, true);
    m_area->setOuterBorderLeft(l);
    m_area->setOuterBorderTop(t);
    m_area->setOuterBorderRight(r);
    m_area->setOuterBorderBottom(b);
    return nullptr;
}

// The spread is scaled but keeps its fraction: 3 at a scale of 1.25 stays 3.75.
CError* CViewBasePlacement::attrSpread(CAttrValue& v)
{
    double l, t, r, b;
    parseBorder(v.getString(), l, t, r, b, false, true);
    m_area->setSpreadLeft(l);
    m_area->setSpreadTop(t);
    m_area->setSpreadRight(r);
    m_area->setSpreadBottom(b);
    return nullptr;
}

CError* CViewBasePlacement::attrOpaqueBorder(CAttrValue& v)
{
    const CString& text = v.getString();
    // An empty text and "0" differ: both have zero sides, but the first argument is 0 for the
    // empty text and 1 for any other.
    if (text.isEmpty())
    {
        m_area->setOpaqueBorder(0, 0.0, 0.0, 0.0, 0.0);
        return nullptr;
    }
    double l, t, r, b;
    parseBorder(text, l, t, r, b, false, false);
    m_area->setOpaqueBorder(1, l, t, r, b);
    return nullptr;
}

CError* CViewBasePlacement::attrIsDisabled(CAttrValue& v)
{
    return passError(setDisabled(attrBoolOr(v, false)));
}

CError* CViewBasePlacement::attrIsHidden(CAttrValue& v)
{
    const bool hidden = attrBoolOr(v, false);
    // Compares with the view's own flag, so a repeated value causes no redraw and no hover update.
    if (m_area->isVisibleSelf() == !hidden)
        return nullptr;
    // On hiding, the root view gets the rectangle of a non-dynamic view while the area still
    // counts as visible, so this has to come before setVisibleSelf().
    if (hidden && !m_isDynamic && m_rootView)
        m_rootView->invalidateChildArea(m_area->totalArea(), this);
    m_area->setVisibleSelf(!hidden);
    // "is-weak-hide" skips the hover update that otherwise follows each change of visibility.
    if (getAttrBool("is-weak-hide"))
        return nullptr;
    return passError(updateMouseHover(), getFullName());
}

// Goes through "is-hidden" with the value inverted, so that attribute holds the state for both
// names. A value that does not convert hides the view.
CError* CViewBasePlacement::attrIsVisible(CAttrValue& v)
{
    return passError(setAttrInt("is-hidden", attrBoolOr(v, false) ? 0 : 1, true));
}

// "50%" is passed on as the fraction 0.5, unscaled; "200" at a scale of 1.5 becomes 300 pixels.
template <bool horizontal>
void CViewBasePlacement::setMaxSize(const CString& t)
{
    if (endsWithPercent(t))
        horizontal ? m_area->setMaxWidthPercent(parsePercent(t))
                   : m_area->setMaxHeightPercent(parsePercent(t));
    else
    {
        const double px = numberOf(t) * scaleFactor();
        horizontal ? m_area->setMaxWidth(px) : m_area->setMaxHeight(px);
    }
}

// The two words and the percent sign are tested before the number. Other text is read as pixels,
// where a word that is not a number gives 0 and no error.
template <bool horizontal>
void CViewBasePlacement::setMinSize(const CString& t)
{
    if (t == "balanced")
        horizontal ? m_area->setMinWidthBalanced() : m_area->setMinHeightBalanced();
    else if (t == "compact")
        horizontal ? m_area->setMinWidthCompact() : m_area->setMinHeightCompact();
    else if (endsWithPercent(t))
        horizontal ? m_area->setMinWidthPercent(parsePercent(t))
                   : m_area->setMinHeightPercent(parsePercent(t));
    else
    {
        const double px = numberOf(t) * scaleFactor();
        horizontal ? m_area->setMinWidth(px) : m_area->setMinHeight(px);
    }
}

CError* CViewBasePlacement::attrScrollerWidth(CAttrValue& v)
{
    m_area->setScrollerWidth(attrDoubleOr(v, 0.0) * scaleFactor());
    return nullptr;
}

CError* CViewBasePlacement::attrScrollerHeight(CAttrValue& v)
{
    m_area->setScrollerHeight(attrDoubleOr(v, 0.0) * scaleFactor());
    return nullptr;
}

CError* CViewBasePlacement::attrPlacement(CAttrValue& v)
{
    // The root view accepts any placement text and ignores it.
    if (m_rootView == this)
        return nullptr;
    const CString& t = v.getString();
    const int32_t kind = placementKind(t);
    if (kind == 0)
        return viewError("@zunstr_CViewBasePlacement_attrPlacement_InvalidPlacement Invalid placement '%1'.",
                         t);
    // "placement-match" is read at this moment, so it must be set before "placement" becomes
    // "match". The target needs an area, that is, it must be initialised already; otherwise the
    // old placement stays.
    if (kind == kPlacementMatch)
    {
        const CString& path = getAttrString("placement-match");
        auto* target = path.isEmpty() ? nullptr : dynamic_cast<CViewBasePlacement*>(findObject(path));
        if (!target || !target->m_area)
            return viewError("@zunstr_CViewBasePlacement_attrPlacement_InvalidMatch Invalid match '%1'.",
                             path);
        m_area->setMatchArea(target->m_area);
    }
    m_area->setPlacement(kind);
    return nullptr;
}

// The first letter selects the grammar: f, c and b each start a fixed word, and a misspelt one is
// an error. Any other text is a percentage or a pixel length.
template <bool horizontal>
CError* CViewBasePlacement::setSize(const CString& t)
{
    // With placement "match" the size text is ignored, even an empty or malformed one.
    if (m_area->placement() == kPlacementMatch)
        return nullptr;
    const char* badSyntax =
        horizontal ? "@zunstr_CViewBasePlacement_attrWidth_BadWidth Invalid width syntax '%1'."
                   : "@zunstr_CViewBasePlacement_attrHeight_BadHeight Invalid height syntax '%1'.";
    if (t.isEmpty())
        return viewError(horizontal
                             ? "@zunstr_CViewBasePlacement_attrWidth_EmptyWidth Width cannot be empty."
                             : "@zunstr_CViewBasePlacement_attrHeight_EmptyHeight Height cannot be empty.",
                         t);
    // A sized "inline" view leaves the inline flow for the side that frees the axis.
    const char* leaveInline = horizontal ? "top" : "left";
    const uint32_t first = t.charAt(0);
    if (first == 'f')
    {
        if (!(t == "full-simple"))
            return viewError(badSyntax, t);
        // The placement changes before the size: a width of "full-simple" moves an "inline" view
        // to "top", a height to "left". If that fails, the size is left alone. Plain "compact",
        // "balanced", percentages and pixel sizes keep the view inline.
        if (getAttrString("placement") == "inline")
            if (CError* e = setAttr("placement", leaveInline, true))
                return passError(e, getFullName());
        horizontal ? m_area->setWidthFullSimple() : m_area->setHeightFullSimple();
        return nullptr;
    }
    if (first == 'c')
    {
        if (t == "compact")
        {
            horizontal ? m_area->setWidthCompact() : m_area->setHeightCompact();
            return nullptr;
        }
        if (!matchesWildcard(t, "compact *%"))
            return viewError(badSyntax, t);
        if (getAttrString("placement") == "inline")
            if (CError* e = setAttr("placement", leaveInline, true))
                return passError(e, getFullName());
        CObjArray<CString> parts;
        t.split(parts, ' ');
        // The pattern also lets "compact 10 20%" through, which splits into three parts and is
        // refused here. "compact 50%" has two and gives 0.5.
        if (parts.count() != 2)
            return viewError(horizontal
                                 ? "@zunstr_CViewBasePlacement_attrWidth_BadCompactWidth Invalid compact "
                                   "width syntax '%1'."
                                 : "@zunstr_CViewBasePlacement_attrWidth_BadCompactHeight Invalid compact "
                                   "height syntax '%1'.",
                             t);
        const double f = parsePercent(parts[1]);
        horizontal ? m_area->setWidthCompactPercent(f) : m_area->setHeightCompactPercent(f);
        return nullptr;
    }
    if (first == 'b')
    {
        if (!(t == "balanced"))
            return viewError(badSyntax, t);
        horizontal ? m_area->setWidthBalanced() : m_area->setHeightBalanced();
        return nullptr;
    }
    if (endsWithPercent(t))
    {
        horizontal ? m_area->setWidthPercent(parsePercent(t)) : m_area->setHeightPercent(parsePercent(t));
        return nullptr;
    }
    // A text that is not a number ends here as 0 pixels, without an error.
    const double px = numberOf(t) * scaleFactor();
    horizontal ? m_area->setWidth(px) : m_area->setHeight(px);
    return nullptr;
}

} // namespace zun
