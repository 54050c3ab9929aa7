/*
 * Cuts the view's rectangle into corner, edge and centre cells and blits an image into each,
 * around an optional colour fill. init creates one clip per cell; area and caption changes only
 * raise m_needsLayout, and the next prepareDraw computes the clips and then the image positions,
 * which depend on them. prepareDraw also settles the fill, the opacity flag and the image lists,
 * so it has to run before draw, which only reads them. Without borders or corners no clips are
 * created and a plain fill replaces the cells.
 */
#include "UI/Controls/Panels/CFrame.h"

#include "Core/Objects/CAttrFields.h"
#include "Core/Objects/CClassDesc.h"
#include "Other/Graphics/CColor.h"
#include "UI/Layout/CViewArea.h"
#include "UI/Views/CViewColors.h"

#include <algorithm>
#include <cmath>

namespace zun
{

namespace
{

// Left and top share −1, right and bottom share 1: the sign tells which end of its clip an image
// is aligned to, separately for each axis.
constexpr int32_t kLeft = -1;
constexpr int32_t kTop = -1;
constexpr int32_t kRight = 1;
constexpr int32_t kBottom = 1;
// In pixels. Differences such as W − L − R can leave a tiny rounding remainder instead of 0, so a
// cell has to be larger than this to count as present.
constexpr double kMinExtent = 0.1;

} // namespace

// Images 0 to 8: bottom, left, right, top, bottom-left, bottom-right, top-left,
// top-right, centre.
const CFrame::Part CFrame::kParts[kCells] = {
    {6, kLeft, kTop},  {1, kLeft, kTop},  {4, kLeft, kBottom},  // column 0
    {3, kLeft, kTop},  {8, kLeft, kTop},  {0, kLeft, kBottom},  // column 1
    {7, kRight, kTop}, {2, kRight, kTop}, {5, kRight, kBottom}, // column 2
    {3, kLeft, kTop},  {-1, 0, 0},        {-1, 0, 0},           // column 3
};

void CFrame::initHandlerTable(CClassDesc& desc)
{
    CView::initHandlerTable(desc);
    addFieldAttr<&CFrame::m_isFixedFrame>(desc, "is-fixed-frame");
    addFieldAttr<&CFrame::m_isIgnoreColorOpacity>(desc, "is-ignore-color-opacity");
    addFieldAttr<&CFrame::m_isTexturedBackground>(desc, "is-textured-background");
    addFieldAttr<&CFrame::m_texturedBackgroundOffsetX>(desc, "textured-background-offset-x");
    // init forwards the caption's "title-changed" under this name, so the string here and the one
    // passed to listen have to stay equal.
    desc.addEvent<CFrame, &CFrame::onCaptionChanged>("caption-changed");
}

CError* CFrame::init()
{
    if (CError* e = CView::init())
        return passError(e, getFullName());
    m_caption.init(this, CString(), CString(), this, CString("path-caption"));
    m_caption.listen(CString("title-changed"), CString("caption-changed"));
    m_hasBorders = getAttrBool("has-borders");
    m_hasCenter = getAttrBool("has-center");
    m_hasCornersOnly = getAttrBool("has-corners-only");
    // An unframed panel gets no clips and its ids stay 0; prepareDraw and draw both leave on
    // isFramed before they would use them. The flags are read only here, so the choice holds from
    // init on.
    if (isFramed())
        for (int c = 0; c < kColumns; ++c)
            for (int r = 0; r < kRows; ++r)
                m_partClips[cell(c, r)] = addClip();
    const CString& second = getAttrString("second-layer-color");
    if (!second.isEmpty() && colors())
    {
        // The slot takes a path, so the attribute's value gets a leading slash: "accent" becomes
        // "/accent".
        CString path("/");
        path.append(second);
        // Slot 0 stays the view's own colour; setSlotName leaves equal names alone.
        colors()->setSlotName(0, CString());
        colors()->setSlotName(1, path);
    }
    return nullptr;
}

CError* CFrame::handleViewAreaUpdate(const CAreaRect& total, const CAreaRect& clip)
{
    if (CError* e = CView::handleViewAreaUpdate(total, clip))
        return passError(e, getFullName());
    // Only marks the layout as stale: several area updates before the next prepareDraw then cost
    // one layout, not one each.
    m_needsLayout = true;
    return nullptr;
}

CError* CFrame::onCaptionChanged()
{
    // A caption's title and width decide whether the top edge is split and how wide the gap is, so
    // a new title needs new clips as well as a repaint.
    m_needsLayout = true;
    invalidate();
    return nullptr;
}

double CFrame::getOpaqueLevel() const
{
    // Answers from the last prepareDraw, which sets m_opaque when the fill's opacity is above
    // 0.99; before the first one the view counts as see-through.
    return m_opaque ? 1.0 : 0.0;
}

CAreaRect CFrame::frameRect() const noexcept
{
    const CViewArea* area = viewArea();
    if (!area)
        return {};
    // The layout records no fixed rectangle for a child area: it stays empty, and
    // a root's fixed rectangle is its whole window.
    if (m_isFixedFrame && getParentView())
        return {};
    return area->totalArea();
}

// Corners are drawn in every framed mode, edges unless only corners are wanted, and the centre
// cell only when it is textured. layoutFrameParts and draw both ask here, so a cell that is drawn
// is one that was also given a position.
bool CFrame::isPartDrawn(int column, int row) const noexcept
{
    if (column == 3 && row != 0)
        return false;
    const bool corner = (column == 0 || column == 2) && row != 1;
    if (corner)
        return true;
    if (m_hasCornersOnly)
        return false;
    if (column == 1 && row == 1)
        return m_isTexturedBackground;
    return true;
}

void CFrame::layoutFrameClips()
{
    // Cleared first, so that each early return below leaves the frame undrawn instead of drawn
    // with clips from an earlier size.
    m_frameDrawable = false;
    const CViewArea* area = viewArea();
    if (!area)
        return;
    const CAreaRect frame = frameRect();
    const double W = frame.width, H = frame.height;
    if (W < kMinExtent || H < kMinExtent)
        return;
    double size[4][2] = {};
    const int32_t corners[4] = {6, 5, 7, 4};
    for (int i = 0; i < 4; ++i)
        getImageSize(corners[i], true, size[i][0], size[i][1], true);
    // A border is as thick as the larger of the two corners on its side: with image 6 at 12 pixels
    // wide and image 4 at 16, L is 16.
    double L = std::max(size[0][0], size[3][0]);
    double R = std::max(size[1][0], size[2][0]);
    double T = std::max(size[0][1], size[2][1]);
    double B = std::max(size[1][1], size[3][1]);
    if (L + R > W)
    {
        // Corners that don't fit give up the overlap in equal shares: L = R = 8 in W = 10 gives a
        // cut of 3, so both become 5 and the middle column is left with width 0.
        const double cut = (L + R - W) / 2.0;
        L -= cut;
        R -= cut;
    }
    if (T + B > H)
    {
        const double cut = (T + B - H) / 2.0;
        T -= cut;
        B -= cut;
    }
    const CAreaRect& total = area->totalArea();
    const double shiftX = m_isFixedFrame ? frame.x - total.x : 0.0;
    const double shiftY = m_isFixedFrame ? frame.y - total.y : 0.0;
    // setClipRect takes view coordinates, in layout units.
    const double a = area->pixelScale();
    // All sizes so far are pixels, so they are divided by the scale: at pixelScale 2, a width of
    // 30 pixels becomes 15 units. A scale of 0 or less falls back to 1 instead of dividing by it.
    const double toUnits = a > 0.0 ? 1.0 / a : 1.0;
    auto setRect = [&](int c, int r, double x, double y, double w, double h)
    {
        setClipRect(m_partClips[cell(c, r)], x * toUnits, y * toUnits, w * toUnits, h * toUnits);
    };
    const double widths[3] = {L, W - L - R, R};
    const double heights[3] = {T, H - T - B, B};
    const double xs[3] = {0.0, L, W - R};
    const double ys[3] = {0.0, T, H - B};
    for (int c = 0; c < 3; ++c)
        for (int r = 0; r < 3; ++r)
        {
            double x = 0.0, y = 0.0, w = 0.0, h = 0.0;
            // A cell too thin in either direction keeps the all-zero rectangle, which also wipes
            // the clip it had at an earlier size. The top-left cell alone decides whether the
            // frame is drawn at all.
            if (widths[c] > kMinExtent && heights[r] > kMinExtent)
            {
                x = xs[c] + shiftX;
                y = ys[r] + shiftY;
                w = widths[c];
                h = heights[r];
                if (c == 0 && r == 0)
                    m_frameDrawable = true;
            }
            if (c != 1 || r != 0)
            {
                setRect(c, r, x, y, w, h);
                continue;
            }
            // The top edge opens a gap for a titled caption.
            CView* caption = m_caption.get();
            bool split = false;
            double gap = 0.0, captionWidth = 0.0;
            if (caption && !caption->getAttrString("title").isEmpty() && caption->viewArea())
            {
                split = true;
                gap = 5.0 * a;
                captionWidth = caption->viewArea()->totalArea().width;
                // Both halves get the same width, which centres the gap: for a middle of 200
                // pixels, a caption of 80 and a scale of 1, w is 100 − 40 − 5 = 55, and the right
                // half starts 55 + 80 + 10 = 145 pixels in and ends at 200.
                w = w * 0.5 - captionWidth * 0.5 - gap;
            }
            setRect(1, 0, x, y, w, h);
            if (split)
                setRect(3, 0, x + w + captionWidth + 2.0 * gap, y, w, h);
            else
                setRect(3, 0, 0.0, 0.0, 0.0, 0.0);
        }
}

void CFrame::layoutFrameParts()
{
    const double a = viewArea() ? viewArea()->pixelScale() : 1.0;
    // Rounded once to whole pixels, so the columns that use it move by the same amount: an offset
    // of 3 at scale 1.5 is 4.5 and becomes 5.
    const int32_t offsetX = int32_t(std::round(m_texturedBackgroundOffsetX * a));
    for (int c = 0; c < kColumns; ++c)
        for (int r = 0; r < kRows; ++r)
        {
            if (!isPartDrawn(c, r))
                continue;
            const Part& p = kParts[cell(c, r)];
            int32_t* at = m_partPositions[cell(c, r)];
            getAlignedImageCoords(p.image, true, p.alignH, p.alignV, m_partClips[cell(c, r)], at);
            // The offset also moves the top and bottom edges, not just the centre, so the
            // horizontal pattern stays in step across the rows.
            if (c == 1 || c == 3)
                at[0] += offsetX;
        }
}

bool CFrame::prepareDraw()
{
    m_opaque = false;
    if (!isFramed())
    {
        getImageColor(5, true, m_fillColor, m_fillIntensity);
        // Without borders the fill is all there is, so no colour means there is nothing to draw.
        if (!m_fillColor)
            return false;
        m_opaque = m_fillColor->opacity > 0.99;
        return true;
    }
    if (m_needsLayout)
    {
        // Clips before positions: getAlignedImageCoords places each image within the clip that
        // layoutFrameClips has just set.
        m_needsLayout = false;
        layoutFrameClips();
        layoutFrameParts();
    }
    if (!m_frameDrawable)
        return true;
    m_fillColor = nullptr;
    // A textured centre is drawn as an image part, so the colour fill stands in for it only when
    // the texture is off.
    if (m_hasCenter && !m_isTexturedBackground)
        getImageColor(5, true, m_fillColor, m_fillIntensity);
    if (m_fillColor)
        m_opaque = m_fillColor->opacity > 0.99;
    for (int c = 0; c < kColumns; ++c)
        for (int r = 0; r < kRows; ++r)
        {
            // The unused cells of column 3 carry image −1 and must not reach prepareImageList; an
            // untextured centre is covered by the fill.
            if ((c == 3 && r != 0) || (c == 1 && r == 1 && !m_isTexturedBackground))
                continue;
            prepareImageList(m_partImages[cell(c, r)], kParts[cell(c, r)].image, true, m_isIgnoreColorOpacity,
                             m_colorOverride, 1.0);
        }
    return true;
}

void CFrame::draw(CSector& sector)
{
    if (!isFramed())
    {
        if (m_fillColor)
            fillClipArea(sector, 1, *m_fillColor, m_fillIntensity);
        return;
    }
    if (!m_frameDrawable)
        return;
    // The fill goes down first, clipped to the centre cell, and the parts are blitted after it.
    if (m_fillColor)
        fillClipArea(sector, m_partClips[cell(1, 1)], *m_fillColor, m_fillIntensity);
    for (int c = 0; c < kColumns; ++c)
        for (int r = 0; r < kRows; ++r)
        {
            if (!isPartDrawn(c, r))
                continue;
            const int32_t* at = m_partPositions[cell(c, r)];
            // The last two arguments are true for the columns and the row that lie between
            // corners; a corner gets false for both.
            drawImageList(sector, m_partImages[cell(c, r)], at[0], at[1], m_partClips[cell(c, r)],
                          c == 1 || c == 3, r == 1);
        }
}

} // namespace zun
