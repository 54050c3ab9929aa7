/*
 * Turns a layer's attributes and children into a list of points and hands that list to the parent
 * surface, which keeps the layer's record. Finding the surface and getting a layer index comes
 * first, then the points are built once the children exist; later changes to a point default or to
 * the count parameter build them again. Some attribute hooks store a value here for the next
 * build, others pass it on to the surface under the layer index. UI parameters are matched by name
 * against one table, and the destructor walks the same table to clear the pointers.
 */
#include "UI/Controls/CurveEditor/CControlSurfaceLayer.h"

#include "Core/Objects/CAttrFields.h"
#include "Core/Text/CError.h"
#include "UI/Controls/CurveEditor/CControlSurface.h"
#include "UI/Lists/CColorSwatch.h"
#include "UI/Params/CMinMax.h"
#include "UI/Params/CUIParam.h"

#include <cmath>

namespace zun
{

namespace
{

// Pairs a parameter's name with the record field that points to it, so that attaching and clearing
// can share one table.
struct CBinding
{
    const char* name;
    CUIParam* CControlSurfaceLayerData::*member;
};

// A parameter whose name has no row here is ignored by attachUIParam. A record field bound by
// other means would keep its pointer after the destructor, which clears only these rows.
const CBinding kBindings[] = {
    {"ui-param-count", &CControlSurfaceLayerData::UIParamCount},
    {"ui-param-xy", &CControlSurfaceLayerData::UIParamXY},
    {"ui-param-x", &CControlSurfaceLayerData::UIParamX},
    {"ui-param-y", &CControlSurfaceLayerData::UIParamY},
    {"ui-param-bw", &CControlSurfaceLayerData::UIParamBW},
    {"ui-param-dyn", &CControlSurfaceLayerData::UIParamDyn},
    {"ui-param-filter-mode", &CControlSurfaceLayerData::UIParamFilterMode},
    {"ui-param-prev-filter-mode", &CControlSurfaceLayerData::UIParamPrevFilterMode},
    {"ui-param-sel", &CControlSurfaceLayerData::UIParamSel},
    {"ui-param-hover", &CControlSurfaceLayerData::UIParamHover},
    {"ui-param-reset", &CControlSurfaceLayerData::UIParamReset},
    {"ui-param-freeform-drawing", &CControlSurfaceLayerData::UIParamFreeformDrawing},
    {"ui-param-hide-points", &CControlSurfaceLayerData::UIParamHidePoints},
    {"ui-param-dyn-threshold", &CControlSurfaceLayerData::UIParamDynThreshold},
    {"ui-param-dyn-ratio", &CControlSurfaceLayerData::UIParamDynRatio},
    {"ui-param-dyn-knee", &CControlSurfaceLayerData::UIParamDynKnee},
    {"ui-param-dyn-attack", &CControlSurfaceLayerData::UIParamDynAttack},
    {"ui-param-dyn-release", &CControlSurfaceLayerData::UIParamDynRelease},
    {"ui-param-dyn-sidechain", &CControlSurfaceLayerData::UIParamDynSidechain},
};

// "anchor" 3, "point" 0, else fallback.
int32_t kindOf(const CString& text, int32_t fallback)
{
    if (text == "anchor")
        return CControlSurfaceLayerData::kPointKindAnchor;
    if (text == "point")
        return 0;
    // Empty or unknown text ends here, so a child without a kind takes the layer's and a mistyped
    // one changes nothing.
    return fallback;
}

// Treats an empty attribute as not given, so that buildPoints can use the layer's default; an
// explicit "0" has text and counts as given.
bool hasText(CObject* object, const char* name)
{
    return !object->getAttrString(name).isEmpty();
}

} // namespace

void CControlSurfaceLayer::initHandlerTable(CClassDesc& desc)
{
    CObject::initHandlerTable(desc);
    using L = CControlSurfaceLayer;
    desc.addAttr<L, &L::attrBasePointNum>("base-point-num");
    constexpr auto rebuild = [](L& l)
    {
        // The hooks using this run on a change, so true is passed and only the layer's state
        // decides in rebuildIf.
        return l.rebuildIf(true);
    };
    using P = CControlSurfacePoint;
    addFieldAttrHook<attrMember<&L::m_pointDefaults, &P::colorIndex>, rebuild, CAttrHookWhen::kOnChange>(
        desc, "color");
    addHookAttr<[](L& l) -> CError*
                {
                    CColorSwatch* swatch = nullptr;
                    if (CError* e = l.findObjectByAttr(swatch, CString("color-swatch"), false))
                        return e;
                    // The lookup can succeed without finding a swatch; nothing is passed on then.
                    if (l.m_surface && swatch)
                        l.m_surface->setLayerColorSwatch(l.m_layerIndex, swatch);
                    return nullptr;
                }>(desc, "color-swatch");
    // Kept by the surface, for this layer.
    using S = CControlSurface;
    // A pointer to member, not a value: the table belongs to the class, and the index has to come
    // from the object whose attribute is set.
    constexpr auto layer = &L::m_layerIndex;
    addForwardAttr<&L::m_surface, &S::setLayerFreeformThreshold, nullptr, layer>(
        desc, "freeform-drawing-distance-threshold");
    addForwardAttr<&L::m_surface, &S::setLayerFreeformPointCount,
                   [](CAttrValue& v) { return uint32_t(v.getInt()); }, layer>(desc,
                                                                              "freeform-drawing-point-count");
    addFieldAttrHook<&L::m_isBalanced, rebuild, CAttrHookWhen::kOnChange>(desc, "is-balanced");
    addForwardAttr<&L::m_surface, &S::setLayerDragSegments, nullptr, layer>(desc, "is-drag-segments");
    addForwardAttr<&L::m_surface, &S::setLayerEditable, nullptr, layer>(desc, "is-editable");
    addFieldAttrHook<attrMember<&L::m_pointDefaults, &P::isFixedX>, rebuild, CAttrHookWhen::kOnChange>(
        desc, "is-fixed-x");
    addFieldAttrHook<attrMember<&L::m_pointDefaults, &P::isFixedY>, rebuild, CAttrHookWhen::kOnChange>(
        desc, "is-fixed-y");
    addForwardAttr<&L::m_surface, &S::setLayerSorted, nullptr, layer>(desc, "is-sorted");
    // The surface is told, but no rebuild starts from here; buildPoints reads the new direction
    // when it next runs.
    addFieldAttrHook<&L::m_isVertical, [](L& l)
                     {
                         if (l.m_surface)
                             l.m_surface->setLayerVertical(l.m_layerIndex, l.m_isVertical);
                     }>(desc, "is-vertical");
    // The attribute says hidden while the setter takes visible, so the value is inverted:
    // "is-hidden" set to true arrives as false.
    addForwardAttr<&L::m_surface, &S::setLayerVisible, [](CAttrValue& v) { return !v.getBool(); }, layer>(
        desc, "is-hidden");
    addForwardAttr<&L::record, &CControlSurfaceLayerData::linkedLayer>(desc, "linked-layer");
    desc.addAttr<L, &L::attrKind>("kind");
    addForwardAttr<&L::m_surface, &S::setLayerMinDistance, &attrFiniteOrZero, layer>(desc, "min-distance");
    addHookAttr<[](L& l)
                {
                    return l.bindMinMax("min-max-x", 0);
                }>(desc, "min-max-x");
    addHookAttr<[](L& l)
                {
                    return l.bindMinMax("min-max-y", 1);
                }>(desc, "min-max-y");
    addHookAttr<[](L& l)
                {
                    return l.bindMinMax("min-max-y-alt", 2);
                }>(desc, "min-max-y-alt");
}

CControlSurfaceLayer::~CControlSurfaceLayer()
{
    // Asks the surface for the record, so the surface must outlive this object. Without a surface
    // nothing was bound and nothing needs clearing.
    if (CControlSurfaceLayerData* data = record())
        for (const CBinding& b : kBindings)
            data->*b.member = nullptr;
}

// Looks the record up on each call instead of keeping a pointer to it. Null without a surface,
// which is the case until init has run.
CControlSurfaceLayerData* CControlSurfaceLayer::record() const noexcept
{
    return m_surface ? m_surface->layer(m_layerIndex) : nullptr;
}

CError* CControlSurfaceLayer::init()
{
    if (CError* e = CObject::init())
        return passError(e, getFullName());
    if (CError* e = findObjectChecked(m_surface, CString("^")))
    {
        // Reset after a failed lookup, so that the methods testing m_surface do nothing.
        m_surface = nullptr;
        return passError(e, getFullName());
    }
    // The index names this layer in the later calls to the surface; it is -1 until here.
    m_layerIndex = m_surface->addLayer(getName());
    const CString& list = getAttrString("filter-mode-value-list");
    if (!list.isEmpty())
        record()->filterModeValueList = getAbsolutePath(list);
    return nullptr;
}

CError* CControlSurfaceLayer::initChilds()
{
    // The base call comes first, because buildPoints reads the children's attributes.
    if (CError* e = CObject::initChilds())
        return passError(e, getFullName());
    return passError(buildPoints(), getFullName());
}

CError* CControlSurfaceLayer::buildPoints()
{
    if (!record())
        return nullptr;
    // A count of 0 selects the "ui:cs-point" children; any other count ignores them. A negative
    // count makes an empty list, as the loop below never runs.
    int n = getAttrInt("point-count");
    const bool fromChildren = n == 0;
    CArray<CObject*> pointChildren;
    if (fromChildren)
        for (int i = 0; i < childCount(); ++i)
            if (child(i)->creatorTag() == "ui:cs-point")
                pointChildren.add(child(i));
    if (fromChildren)
        n = pointChildren.count();
    // Balanced points are spread evenly from 0 to 1: five points get a step of 0.25 and land on 0,
    // 0.25, 0.5, 0.75 and 1. A single point sits at 0.5, which also avoids dividing by zero.
    double spread = n < 2 ? 0.5 : 0.0;
    const double step = n < 2 ? 0.0 : 1.0 / double(n - 1);

    CObjArray<CControlSurfacePoint> list;
    if (fromChildren)
    {
        for (CObject* c : pointChildren)
        {
            CControlSurfacePoint& p = list.add();
            const int32_t colour = c->getAttrInt("color");
            // A colour of -1 in the child stands for the layer's colour.
            p.colorIndex = colour == -1 ? m_pointDefaults.colorIndex : colour;
            p.isFixedX =
                hasText(c, "is-fixed-x") ? uint8_t(c->getAttrBool("is-fixed-x")) : m_pointDefaults.isFixedX;
            p.isFixedY =
                hasText(c, "is-fixed-y") ? uint8_t(c->getAttrBool("is-fixed-y")) : m_pointDefaults.isFixedY;
            p.kind = kindOf(c->getAttrString("kind"), m_pointDefaults.kind);
            // A position given by the child wins. Otherwise a balanced layer spreads along x when
            // vertical and along y when not, and the other axis stays 0.
            if (hasText(c, "x"))
                p.x = c->getAttrDouble("x");
            else
                p.x = m_isVertical && m_isBalanced ? spread : 0.0;
            if (hasText(c, "y"))
                p.y = c->getAttrDouble("y");
            else
                p.y = m_isBalanced && !m_isVertical ? spread : 0.0;
            p.rawX = p.x;
            p.rawY = p.y;
            // Advances even past a child with its own position, so the others keep their places:
            // of three children, the last still gets 1.
            spread += step;
        }
    }
    else
    {
        // Bands counted from a parameter tell each other apart by colour: each
        // takes the swatch's next one, as the colour editor lists them.
        const bool perPoint = getAttrBool("is-color-per-point");
        record()->isColorPerPoint = perPoint ? 1 : 0;
        for (int i = 0; i < n; ++i)
        {
            CControlSurfacePoint& p = list.add();
            p.basePointNum = m_pointDefaults.basePointNum;
            // With a default colour of 2, three points get 2, 3 and 4 when coloured per point, and
            // 2 each otherwise.
            p.colorIndex = m_pointDefaults.colorIndex + (perPoint ? i : 0);
            p.isFixedX = m_pointDefaults.isFixedX;
            p.isFixedY = m_pointDefaults.isFixedY;
            p.kind = m_pointDefaults.kind;
            const double along = m_isBalanced ? spread : 0.0;
            p.x = p.rawX = m_isVertical ? along : 0.0;
            p.y = p.rawY = m_isVertical ? 0.0 : along;
            spread += step;
        }
    }
    record()->pointTemplate = m_pointDefaults;
    // The count is set before the points are applied; if it fails, the new list is dropped and the
    // error goes up.
    if (CError* e = m_surface->setLayerPointCount(m_layerIndex, list.count()))
        return passError(e, getFullName());
    m_surface->applyLayerPoints(m_layerIndex, list);
    return nullptr;
}

// \name UI parameters

void CControlSurfaceLayer::attachUIParam(CUIParam* param)
{
    const CString name = param->getName();
    for (const CBinding& b : kBindings)
        if (name == b.name)
        {
            if (CControlSurfaceLayerData* data = record())
                data->*b.member = param;
            // Also kept in this object, so that onUIParamChange can recognise it without the
            // record.
            if (b.member == &CControlSurfaceLayerData::UIParamCount)
                m_countParam = param;
            return;
        }
}

void CControlSurfaceLayer::onUIParamActivate(CUIParam*)
{
    if (m_surface)
        m_surface->updateLayerParamActivity(m_layerIndex);
}

void CControlSurfaceLayer::onUIParamDeactivate(CUIParam*)
{
    if (m_surface)
        m_surface->setLayerParamInactive(m_layerIndex);
}

CError* CControlSurfaceLayer::onUIParamChange(CUIParam* param, int32_t first, int32_t count)
{
    if (!m_surface)
        return nullptr;
    // The second test keeps a null param from matching while no count parameter is attached.
    if (param == m_countParam && m_countParam)
    {
        // Rounded rather than cut off, so that 2.9999 counts as 3.
        const int n = int(std::lround(param->getValue(0, -1).v[0]));
        // buildPoints reads the count from this attribute, so it must be written first. A count of
        // 0 makes it fall back to the children.
        if (CError* e = setAttrInt(CString("point-count"), n, false))
            return passError(e, getFullName());
        if (CError* e = buildPoints())
            return passError(e, getFullName());
    }
    // The surface hears of the change last, after the points have been rebuilt for a new count.
    return passError(m_surface->onLayerUIParamChange(m_layerIndex, param, first, count), getFullName());
}

// \name Attributes

CError* CControlSurfaceLayer::rebuildIf(bool changed)
{
    // Before the children are done a rebuild would be premature, and initChilds builds the points
    // anyway with the defaults stored so far.
    if (!changed || !record() || state() < kChildsDone)
        return nullptr;
    return passError(buildPoints(), getFullName());
}

CError* CControlSurfaceLayer::attrBasePointNum(CAttrValue& v)
{
    const CString& text = v.getString();
    if (text.isEmpty())
        return nullptr;
    // Only the first character counts, kept as its code: "A" is stored as 65.
    const uint32_t code = text.charAt(0);
    const bool changed = code != m_pointDefaults.basePointNum;
    m_pointDefaults.basePointNum = code;
    return rebuildIf(changed);
}

CError* CControlSurfaceLayer::attrKind(CAttrValue& v)
{
    const int32_t kind = kindOf(v.getString(), m_pointDefaults.kind);
    const bool changed = kind != m_pointDefaults.kind;
    // Stored before the rebuild, since buildPoints copies the kind from the defaults.
    m_pointDefaults.kind = kind;
    return rebuildIf(changed);
}

// The axis is 0 for x, 1 for y and 2 for the alternative y. An attribute that names no object
// binds nothing and is no error.
CError* CControlSurfaceLayer::bindMinMax(const char* attrName, int axis)
{
    CMinMax* minMax = nullptr;
    if (CError* e = findObjectByAttr(minMax, CString(attrName), false))
        return passError(e, getFullName());
    if (m_surface && minMax)
        m_surface->setLayerMinMax(m_layerIndex, axis, minMax);
    return nullptr;
}

} // namespace zun
