/*
 * Keeps one slot per text of the scale list and arranges the captions in those slots around the
 * parent's centre. List changes and area updates both end in rebuildLabels: it brings slots and
 * titles in line with the list while the dirty flag is set, then places the captions once the view
 * areas exist. A plain resize therefore only moves captions.
 */
#include "UI/Controls/Values/CKnobLabels.h"

#include "Core/Objects/CAttrFields.h"
#include "UI/Controls/Panels/CCaption.h"
#include "UI/Layout/CViewArea.h"
#include "UI/Params/CValueList.h"
#include "UI/Views/ViewRounding.h"

#include <cmath>

namespace zun
{

CKnobLabels::~CKnobLabels()
{
    m_scaleList.release();
}

void CKnobLabels::initHandlerTable(CClassDesc& desc)
{
    CPicture::initHandlerTable(desc);
    addFieldAttr<&CKnobLabels::m_labelRadius>(desc, "label-radius");
    addFieldAttr<&CKnobLabels::m_useSmallCircles>(desc, "use-small-circles");
    desc.addEvent<CKnobLabels, &CKnobLabels::onScaleValuesChange>("scale-values-change");
}

CError* CKnobLabels::init()
{
    if (CError* e = CPicture::init())
        return passError(e, getFullName());
    // Read once, as fractions of the parent's area; a later change of these attributes does not
    // move the labels.
    if (CView* parent = getParentView())
    {
        m_knobCentre[0] = parent->getAttrDouble("center-x");
        m_knobCentre[1] = parent->getAttrDouble("center-y");
    }
    return nullptr;
}

CError* CKnobLabels::initChilds()
{
    if (CError* e = CView::initChilds())
        return passError(e, getFullName());
    m_scaleList.init(this, CString(".scale"), CString(), this, CString());
    m_scaleList.isRequired = true;
    m_scaleList.listen(CString("values-changed"), CString("scale-values-change"));
    return passError(onScaleValuesChange(), getFullName());
}

CError* CKnobLabels::handleViewAreaUpdate(const CAreaRect& total, const CAreaRect& clip)
{
    if (CError* e = CPicture::handleViewAreaUpdate(total, clip))
        return passError(e, getFullName());
    return passError(rebuildLabels(), getFullName());
}

void CKnobLabels::draw(CSector& sector)
{
    if (!m_useSmallCircles)
        CPicture::draw(sector);
}

CError* CKnobLabels::onScaleValuesChange()
{
    m_isDirty = true;
    return passError(rebuildLabels(), getFullName());
}

CError* CKnobLabels::rebuildLabels()
{
    CView* parent = getParentView();
    CValueList* list = parent ? m_scaleList.get() : nullptr;
    // Returning before the dirty flag is cleared keeps the rebuild pending for the next call.
    if (!list)
        return nullptr;
    if (m_isDirty)
    {
        m_isDirty = false;
        const int m = list->count();
        while (m_labels.count() > m)
        {
            if (CCaption* caption = m_labels[m_labels.count() - 1])
                caption->releaseBridged();
            m_labels.removeAt(m_labels.count() - 1);
        }
        while (m_labels.count() < m)
        {
            CCaption* caption = nullptr;
            // A slot without a caption holds null, so slot i still belongs to value i: with small
            // circles, 7 values give captions at 0, 3 and 6.
            if (!m_useSmallCircles || m_labels.count() % 3 == 0)
                if (CError* e =
                        createChild(caption, getAttrString("label-tag"), CString("label"), true, nullptr))
                    return passError(e, getFullName());
            m_labels.add(caption);
        }
        for (int i = 0; i < m_labels.count(); ++i)
            if (CCaption* caption = m_labels[i])
                if (CError* e = caption->setAttr(CString("title"), list->values()[i], true))
                    return passError(e, getFullName());
    }
    const int n = m_labels.count();
    const CViewArea* own = viewArea();
    const CViewArea* knob = parent->viewArea();
    if (n == 0 || !own || !knob)
        return nullptr;
    const CAreaRect& p = knob->totalArea();
    const CAreaRect& a = own->totalArea();
    const double s = own->pixelScale();
    // The centre relative to this view's own corner: parent x 100, width 80, fraction 0.5 and own
    // x 90 give 40 + 10 = 50.
    const double cx = snapPixel(p.width * m_knobCentre[0] + (p.x - a.x));
    const double cy = snapPixel(p.height * m_knobCentre[1] + (p.y - a.y));
    for (int i = 0; i < n; ++i)
    {
        CCaption* caption = m_labels[i];
        if (!caption || !caption->viewArea())
            continue;
        // A single value goes to the top of the arc; the division would be 0 / 0.
        const double t = list->count() == 1 ? 0.5 : double(i) / double(n - 1);
        // t = 0, 0.5 and 1 give -36, 90 and 216 degrees. As the offsets are subtracted from the
        // centre, these are lower left, top and lower right.
        const double angle = 2.0 * M_PI * (0.15 + 0.7 * t) - M_PI / 2.0;
        double w = 0.0, h = 0.0;
        caption->measureText(w, h, true);
        // Half the measured text size centres the caption on the arc, so the title must be set
        // before this.
        caption->viewArea()->setOuterBorderLeft(cx -
                                                snapPixel(std::cos(angle) * m_labelRadius * s + w / 2.0));
        caption->viewArea()->setOuterBorderTop(cy - snapPixel(std::sin(angle) * m_labelRadius * s + h / 2.0));
    }
    return nullptr;
}

} // namespace zun
