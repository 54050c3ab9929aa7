/*
 * Keeps a text label's glyph state, colours and compact size in step with its attributes, font and
 * pixel scale. Attribute hooks and area updates feed m_text, which does the measuring, preparing
 * and drawing. A font or title change goes through updateCompactSize, which writes the measured
 * size back as attributes, and then repaints. A scale change only queues a measure with the layout
 * solver. Colours reach m_text as indexes into the view's colour entries, 0 for text and 1 for the
 * shadow.
 */
#include "UI/Controls/Panels/CCaption.h"

#include "Core/Objects/CAttrFields.h"
#include "Core/Objects/CAttrValue.h"
#include "UI/Layout/CLayoutSolver.h"
#include "UI/Layout/CViewArea.h"
#include "UI/Resources/CFontObject.h"
#include "UI/Views/CViewColors.h"
#include "UI/Views/ViewAlignment.h"

#include <cmath>

namespace zun
{

void CCaption::initHandlerTable(CClassDesc& desc)
{
    CView::initHandlerTable(desc);
    using C = CCaption;
    desc.addAttr<C, &C::attrFontName>("font-name");
    constexpr auto repaint = [](C& c)
    {
        c.invalidate();
    };
    constexpr auto kOnChange = CAttrHookWhen::kOnChange;
    // The converter turns the attribute's word into an alignment number before it is stored;
    // "right" here and "bottom" below tell alignmentOf which axis's far side to recognise.
    addFieldAttrHook<attrMember<&C::m_text, &CCaptionText::alignH>, repaint, kOnChange,
                     [](CAttrValue& v)
                     {
                         return uint32_t(alignmentOf(v.getString(), "right"));
                     }>(desc, "text-alignment");
    addFieldAttrHook<attrMember<&C::m_text, &CCaptionText::alignV>, repaint, kOnChange,
                     [](CAttrValue& v)
                     {
                         return uint32_t(alignmentOf(v.getString(), "bottom"));
                     }>(desc, "text-alignment-v");
    addFieldAttrHook<&C::setTextColor, repaint>(desc, "text-color");
    // The size is updated before "title-changed" goes out, so a listener reading the compact size
    // finds the one for the new text. If the update fails, neither the repaint nor the event
    // happens.
    addFieldAttrHook<attrMember<&C::m_text, &CCaptionText::text>,
                     [](C& c) -> CError*
                     {
                         if (CError* e = c.updateCompactSize())
                             return e;
                         c.invalidate();
                         return c.sendEvent(CString("title-changed"), false);
                     },
                     kOnChange>(desc, "title");
}

CError* CCaption::init()
{
    if (CError* e = CView::init())
        return passError(e, getFullName());
    m_text.owner = this;
    m_text.rightMargin = getAttrDouble("right-side-gap");
    // The scale comes with the first area update, and the text is measured only
    // after it: an empty compact area at the origin would never get one.
    if (viewArea())
        viewArea()->forceAreaUpdate();
    return nullptr;
}

CError* CCaption::initChilds()
{
    if (CError* e = CView::initChilds())
        return passError(e, getFullName());
    const CString& width = getAttrString("width");
    // A width other than "compact" is copied to compact-width here; for "compact" itself,
    // updateCompactSize fills that attribute from the measured text. Height works the same way.
    if (!(width == "compact"))
        if (CError* e = setAttr(CString("compact-width"), width, true))
            return passError(e, getFullName());
    const CString& height = getAttrString("height");
    if (!(height == "compact"))
        if (CError* e = setAttr(CString("compact-height"), height, true))
            return passError(e, getFullName());
    setColorEntry(0, getAttrString("text-color"));
    m_text.colorIndex = 0;
    const CString& shadow = getAttrString("shadow-color");
    if (!shadow.isEmpty())
    {
        // The index is set only when a shadow colour is named; otherwise m_text keeps its default.
        setColorEntry(1, shadow);
        m_text.shadowColorIndex = 1;
    }
    return nullptr;
}

void CCaption::setColorEntry(int32_t index, const CString& name)
{
    CViewColors* c = colors();
    if (!c)
        return;
    // Entries are addressed by position, so the list grows until the index exists: setting entry 1
    // in an empty list adds entries 0 and 1. isChanged is raised only when an entry is added or
    // its name differs.
    while (c->colorEntries.count() <= index)
    {
        c->colorEntries.add();
        c->isChanged = true;
    }
    if (!(c->colorEntries[index] == name))
    {
        c->colorEntries[index] = name;
        c->isChanged = true;
    }
}

CError* CCaption::attrFontName(CAttrValue& value)
{
    CFontObject* font = nullptr;
    if (CError* e = CFontObject::findNamed(*this, value.getString(), font))
        return passError(e, getFullName());
    // Finding the font already in use ends here, without a new measure or repaint.
    if (font == m_text.fontObject)
        return nullptr;
    m_text.fontObject = font;
    if (CError* e = updateCompactSize())
        return passError(e, getFullName());
    invalidate();
    return nullptr;
}

CError* CCaption::updateCompactSize()
{
    m_text.measure(m_text.textWidth, m_text.textHeight, false);
    const double scale = viewArea() ? viewArea()->pixelScale() : 1.0;
    // Measured sizes are in pixels and the attributes take unscaled units. At scale 2, text 101 by
    // 30.4 pixels gives a width of 50.5 and, with the height rounded up to 31 first, a height of
    // 15.5. A scale of zero, as before the first area update, falls back to 1 to avoid dividing by
    // it.
    const double u = scale > 0.0 ? 1.0 / scale : 1.0;
    if (getAttrString("width") == "compact")
        if (CError* e = setAttrDouble(CString("compact-width"), m_text.textWidth * u, true))
            return passError(e, getFullName());
    if (getAttrString("height") == "compact")
        if (CError* e = setAttrDouble(CString("compact-height"), std::ceil(m_text.textHeight) * u, true))
            return passError(e, getFullName());
    return nullptr;
}

CError* CCaption::handleViewAreaUpdate(const CAreaRect& total, const CAreaRect& clip)
{
    if (CError* e = CView::handleViewAreaUpdate(total, clip))
        return passError(e, getFullName());
    CViewArea* area = viewArea();
    if (!area)
        return nullptr;
    m_text.rightInset = area->value(CViewArea::kInnerBorderRight);
    m_text.areaX = total.x;
    m_text.areaY = total.y;
    m_text.areaWidth = total.width;
    m_text.areaHeight = total.height;
    const double scale = area->pixelScale();
    // The constructor leaves the text's scale at 0.0, so the first update with a real scale also
    // gets here and queues the first measure.
    if (scale != m_text.scale)
    {
        m_text.scale = scale;
        // The compact size follows the new scale through the solver.
        if (CLayoutSolver* solver = area->solver())
            solver->queueMeasure(area);
    }
    return nullptr;
}

bool CCaption::prepareDraw()
{
    return m_text.prepare();
}

void CCaption::draw(CSector& sector)
{
    m_text.draw(sector);
}

void CCaption::measureText(double& width, double& height, bool thousandths)
{
    m_text.measure(width, height, thousandths);
}

} // namespace zun
