/*
 * Shows one image in stages that have to run in order. init reads the alignment, the crop and the
 * optional borrowed view; handleViewAreaUpdate turns them into a clip rectangle and m_position;
 * prepareDraw settles m_image; draw combines these without changing them. A change that moves the
 * picture therefore has to reach handleViewAreaUpdate, since a repaint alone reuses the old
 * position.
 */
#include "UI/Controls/Panels/CPicture.h"

#include "Core/Objects/CAttrFields.h"
#include "UI/Layout/CViewArea.h"
#include "UI/Views/ViewAlignment.h"

namespace zun
{

void CPicture::initHandlerTable(CClassDesc& desc)
{
    CView::initHandlerTable(desc);
    // Tiling is read in draw alone and does not affect m_position, so a repaint is enough.
    constexpr auto repaint = [](CPicture& p)
    {
        p.invalidate();
    };
    addFieldAttrHook<&CPicture::m_isTilingX, repaint, CAttrHookWhen::kOnChange>(desc, "is-tiling-x");
    addFieldAttrHook<&CPicture::m_isTilingY, repaint, CAttrHookWhen::kOnChange>(desc, "is-tiling-y");
}

CError* CPicture::init()
{
    if (CError* e = CView::init())
        return passError(e, getFullName());
    m_alignH = alignmentOf(getAttrString("pic-alignment-h"), "right");
    m_alignV = alignmentOf(getAttrString("pic-alignment-v"), "bottom");
    m_alignmentTarget.init(this, CString(), CString(), this, CString("pic-alignment-target"));
    m_cropLeft = m_cropTop = m_cropRight = m_cropBottom = 0.0;
    const CString& crop = getAttrString("crop");
    m_hasCrop = !(crop == "0");
    if (m_hasCrop)
    {
        parseBorder(crop, m_cropLeft, m_cropTop, m_cropRight, m_cropBottom, false, true);
        // A cropped picture draws through a clip it added itself, which handleViewAreaUpdate sets;
        // without a crop that step is skipped.
        m_drawClip = addClip();
    }
    else
        m_drawClip = 1;
    return nullptr;
}

CError* CPicture::handleViewAreaUpdate(const CAreaRect& total, const CAreaRect& clip)
{
    if (CError* e = CView::handleViewAreaUpdate(total, clip))
        return passError(e, getFullName());
    if (m_hasCrop && viewArea())
    {
        // The crop is in window pixels; setClipRect takes layout units.
        const double a = viewArea()->pixelScale();
        // With a scale of 2, a width of 200 and crops of 10 left and 30 right, u is 0.5 and the
        // clip starts at 5 and is 80 wide. A scale of 0 or less counts as 1, which avoids the
        // division.
        const double u = a > 0.0 ? 1.0 / a : 1.0;
        setClipRect(m_drawClip, m_cropLeft * u, m_cropTop * u, (total.width - m_cropLeft - m_cropRight) * u,
                    (total.height - m_cropTop - m_cropBottom) * u);
    }
    CView* at = m_alignmentTarget.get();
    if (!at)
        at = this;
    at->getAlignedImageCoords(0, true, m_alignH, m_alignV, m_drawClip, m_position);
    return nullptr;
}

bool CPicture::prepareDraw()
{
    prepareImageList(m_image, 0, true, false, nullptr, 1.0);
    return true;
}

void CPicture::draw(CSector& sector)
{
    drawImageList(sector, m_image, m_position[0], m_position[1], m_drawClip, m_isTilingX, m_isTilingY);
}

// As CButton::updateCompactSize does for its picture; see there why apart.
CError* CPicture::updateCompactSize()
{
    double width = 0.0, height = 0.0;
    getImageSize(0, true, width, height, false);
    if (CError* e = setAttrDouble(CString("compact-width"), width, true))
        return passError(e, getFullName());
    if (CError* e = setAttrDouble(CString("compact-height"), height, true))
        return passError(e, getFullName());
    return nullptr;
}

} // namespace zun
