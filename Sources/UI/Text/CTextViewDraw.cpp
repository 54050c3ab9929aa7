// The text view's geometry (borders, automatic height, wrap width, scroll
// ratios, revealing a paragraph, clip areas), its frame preparation, its
// drawing into sectors and the wheel.
#include "UI/Text/CTextView.h"

#include "Core/Objects/CAttrValue.h"
#include "Other/Graphics/CImage.h"
#include "Other/Graphics/CImageLayer.h"
#include "Other/Graphics/CLinearBitmap.h"
#include "UI/Layout/CLayoutSolver.h"
#include "UI/Layout/CSectorMap.h"
#include "UI/Layout/CViewArea.h"
#include "UI/Lists/CDynList.h"
#include "UI/Views/CViewClip.h"
#include "UI/Views/CViewColors.h"
#include "UI/Views/CViewPalette.h"
#include "UI/Views/ViewRounding.h"
#include "UI/Windows/CWindowRenderer.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace zun
{

namespace
{

// A layer's extent in window pixels at scale s, truncated.
int32_t layerExtent(int32_t offset, int32_t size, double s, const CImageLayer& layer) noexcept
{
    // The offset counts toward the extent, so this is the layer's far edge, not its bare width:
    // offset 2 and size 10 at scale 2 with an invScale of 1 give 24.
    return int32_t(double(offset + size) * s * layer.invScale);
}

} // namespace

// \name Geometry

CError* CTextView::handleViewAreaUpdate(const CAreaRect& total, const CAreaRect& clip)
{
    if (CError* e = CView::handleViewAreaUpdate(total, clip))
        return fail(e);
    CViewArea* area = viewArea();
    if (!area || !m_wrapper)
        return nullptr;
    CLayoutSolver* solver = area->solver();
    const double left = area->value(CViewArea::kInnerBorderLeft);
    const double right = area->value(CViewArea::kInnerBorderRight);
    const double top = area->value(CViewArea::kInnerBorderTop);
    const double bottom = area->value(CViewArea::kInnerBorderBottom);
    // The borders are copied only when one differs, because taking them over throws away the
    // wrapper's layout.
    if (differs(left, m_wrapper->leftBorder) || differs(right, m_wrapper->rightBorder) ||
        differs(top, m_wrapper->topBorder) || differs(bottom, m_wrapper->bottomBorder))
    {
        m_wrapper->leftBorder = left;
        m_wrapper->rightBorder = right;
        m_wrapper->topBorder = top;
        m_wrapper->bottomBorder = bottom;
        m_wrapper->invalidateLayout();
    }
    const double textHeight = m_wrapper->textHeightNoUpdate();
    // Automatic height applies only with a maximum above 1. The text height last applied is
    // remembered, so an area update with the same text height does not set the attribute again.
    if (m_maxTextHeight > 1.0 && differs(textHeight, m_appliedTextHeight))
    {
        m_appliedTextHeight = textHeight;
        const double h = textHeight / windowScale();
        // A text may exceed the maximum by just under 8 units before it is cut to it: with a
        // maximum of 100, a text of 105 gets 105.3, while one of 120 gets 100.
        const double height = m_maxTextHeight + 8.0 > h ? h + 0.3 : m_maxTextHeight;
        if (CError* e = setAttrDouble(CString("height"), height, true))
            return fail(e);
        if (solver)
            solver->queueMeasure(area);
    }
    // The wrapper's width decides where lines break, so a new width needs another measure. The
    // same goes for the available height below.
    if (differs(total.width, m_wrapper->width()))
    {
        m_wrapper->setWidth(total.width);
        if (solver)
            solver->queueMeasure(area);
    }
    if (differs(total.height, m_wrapper->availableHeight()))
    {
        m_wrapper->setAvailableHeight(total.height);
        if (solver)
            solver->queueMeasure(area);
    }
    // Comes after the borders and sizes are handed to the wrapper, since the clips are built from
    // its paragraphs, caret and selection.
    updateClipAreas();
    if (editBoxPending)
    {
        // Cleared before the call, so a failed opening is not tried again by the next area update.
        editBoxPending = 0;
        if (CError* e = openEditBox())
            return fail(e);
    }
    return openVirtualKeyboard();
}

CError* CTextView::updateCompactSize()
{
    if (!m_wrapper)
        return nullptr;
    double width = 0.0, height = 0.0;
    m_wrapper->getTextSize(width, height);
    const double s = windowScale();
    // A wrapped text takes its width from the area, so only an unwrapped one reports a compact
    // width.
    if (!m_wrapper->isWrapped())
    {
        // Room for the caret at the end of an editable line.
        if (!m_wrapper->isReadOnly)
            width += 2.0;
        if (CError* e = setAttrDouble(CString("compact-width"), width / s, true))
            return fail(e);
    }
    // Rounded up in pixels before the division, so the last pixel row is kept: 40.2 pixels at
    // scale 2 become 41 / 2 = 20.5 units.
    if (CError* e = setAttrDouble(CString("compact-height"), std::ceil(height) / s, true))
        return fail(e);
    if (CError* e = updateScrollRatios())
        return fail(e);
    m_wrapper->refreshCaret();
    // Until the deadline passes, each measure centres the paragraph again, because its place can
    // move as the text height changes.
    if (getCurrentTime() < m_revealDeadline)
        if (CError* e = revealParagraph(1.0))
            return fail(e);
    return nullptr;
}

// Writes, for each axis, the visible share of the content as the ratio and keeps the offset within
// what that share leaves. Offsets are fractions of the content, not pixels.
CError* CTextView::updateScrollRatios()
{
    CViewArea* area = viewArea();
    if (!m_wrapper || !area || !isScrollable())
        return nullptr;
    const CAreaRect& clip = area->clipArea();
    // The clip height is also the divisor of the scroll step below, so it must not be near zero.
    if (clip.height < 1.0)
        return nullptr;
    double textWidth = 0.0, textHeight = 0.0;
    m_wrapper->getTextSize(textWidth, textHeight);
    const double contentWidth = roundHalfAway(textWidth + area->value(CViewArea::kInnerBorderLeft) +
                                              area->value(CViewArea::kInnerBorderRight));
    const double contentHeight = roundHalfAway(textHeight + area->value(CViewArea::kInnerBorderTop) +
                                               area->value(CViewArea::kInnerBorderBottom));
    struct Axis
    {
        double clipExtent;
        double content;
        const char* offset;
        const char* ratio;
    };
    const Axis axes[2] = {{clip.width, contentWidth, "offset-x", "ratio-x"},
                          {clip.height, contentHeight, "offset-y", "ratio-y"}};
    for (const Axis& a : axes)
    {
        // A clip of 200 over content of 800 gives 0.25, which leaves offsets from 0 to 0.75.
        // Content of at most one pixel counts as fully visible.
        double ratio = a.content > 1.0 ? a.clipExtent / a.content : 1.0;
        ratio = std::clamp(ratio, 0.0, 1.0);
        // Rounding can leave the content a hair larger than the clip; from 0.99 up the axis counts
        // as fitting, and its offset is forced back to 0.
        if (ratio > 0.99)
            ratio = 1.0;
        // When the content shrinks or the clip grows, the old offset could point past the end, so
        // it is pulled back before the new ratio is written.
        if (getAttrDouble(a.offset) > 1.0 - ratio)
            if (CError* e = setAttrDouble(CString(a.offset), 1.0 - ratio, true))
                return fail(e);
        if (CError* e = setAttrDouble(CString(a.ratio), ratio, true))
            return fail(e);
    }
    if (CView* bar = getScrollerBar())
    {
        const double s = windowScale();
        // One step is a line of text as a share of the visible height. The line spacing is halved,
        // rounded and doubled, so it is an even number of pixels: a modifier of 3 at scale 1 gives
        // 4.
        const double line = 2.0 * roundHalfAway(m_wrapper->lineHeightModifier() * 0.5 * s) +
                            std::ceil(m_wrapper->ascent() + m_wrapper->descent());
        if (CError* e = bar->setAttrDouble(CString("scroll-step-size"), line / clip.height, true))
            return fail(e);
    }
    return fail(requestScrollerUpdate());
}

// Scrolls so that the wanted paragraph sits in the middle of the visible part. A negative index
// means there is nothing to reveal, and the method returns without touching the offset.
CError* CTextView::revealParagraph(double mode)
{
    CViewArea* area = viewArea();
    if (!m_wrapper || !area || m_revealParagraph < 0 || area->totalArea().height < 1.0)
        return nullptr;
    const CAttrValue* ratioAttr = findAttribute("ratio-y");
    const double ratio = ratioAttr ? const_cast<CAttrValue*>(ratioAttr)->getDouble() : 1.0;
    const int32_t count = m_wrapper->getParagraphCount();
    // The default is the very end, which stays in force when the wanted index is at or past the
    // paragraph count.
    double offset = 1.0 - ratio;
    if (m_revealParagraph < count)
    {
        const double top = m_wrapper->paragraph(m_revealParagraph).startY;
        // The next paragraph's start serves as this one's bottom. The last paragraph has none, so
        // zero stands in and it is centred by its top edge alone.
        const double next =
            m_revealParagraph + 1 < count ? m_wrapper->paragraph(m_revealParagraph + 1).startY : 0.0;
        // With a nonzero mode, as updateCompactSize passes, a paragraph starting within the first
        // pixel leaves the scroll position alone.
        if (mode != 0.0 && top <= 1.0)
            return nullptr;
        const double bottom = next >= 1.0 ? next : top;
        const double textHeight = m_wrapper->textHeightNoUpdate();
        // No font or no lines: nothing to centre in.
        if (!(textHeight > 0.0))
            return nullptr;
        // For a paragraph from 400 to 440, a clip of 200 and a text of 1000, this gives (420 -
        // 100) / 1000 = 0.32. Near either end the clamp wins over centring.
        offset = ((top + bottom) * 0.5 - area->clipArea().height * 0.5) / textHeight;
        offset = std::clamp(offset, 0.0, std::max(0.0, 1.0 - ratio));
    }
    if (CError* e = setAttrDouble(CString("offset-y"), offset, true))
        return fail(e);
    return fail(requestScrollerUpdate());
}

// Places a clip over a whole paragraph row across the full width of the view, or resets it when
// the row is not wanted or the index is out of range. The paragraph's pixels are divided by the
// scale, as clips take layout units.
void CTextView::setParagraphClip(int32_t clipIndex, int32_t paragraph, bool show)
{
    CViewArea* area = viewArea();
    if (!area || !show || paragraph < 0 || paragraph >= m_wrapper->paragraphCountNoUpdate())
    {
        resetClip(clipIndex);
        return;
    }
    const CTextWrapper::CParagraph& p = m_wrapper->paragraph(paragraph);
    const double s = windowScale();
    setClipRect(clipIndex, 0.0, p.startY / s, area->totalArea().width / s, p.height / s);
}

void CTextView::updateClipAreas()
{
    // The clips are usable only once the last selection clip has a nonzero index that lies within
    // the clip list.
    if (!m_wrapper || clipCount() <= m_selectionClips[2] || m_selectionClips[2] == 0)
        return;
    CTextWrapper& w = *m_wrapper;
    // The text may have lost paragraphs since the hover was recorded, so a stale index is dropped
    // before it is used.
    if (w.hoveredParagraph >= w.paragraphCountNoUpdate())
        w.hoveredParagraph = -1;
    // A paragraph that is both hovered and selected gets the selected clip only, so its row is not
    // filled twice.
    setParagraphClip(m_hoverClip, w.hoveredParagraph, w.hoveredParagraph != w.selectedParagraph);
    setParagraphClip(m_selectedClip, w.selectedParagraph, true);
    const double s = windowScale();
    for (int k = 0; k < 3; ++k)
    {
        const CTextWrapper::CRect& r = w.selectionRects[k];
        setClipRect(m_selectionClips[k], r.x / s, r.y / s, r.width / s, r.height / s);
    }
    double caretWidth = 0.0, caretHeight = 0.0;
    // The caret has a line only while it is on and a line is found at its height; otherwise its
    // clip is reset and its size stays zero.
    const CTextWrapper::CLine* caretLine = w.caretOn ? w.findLineAtY(true, w.caret.lineY) : nullptr;
    if (caretLine)
    {
        // Two window pixels at every scale, as the value is divided by the scale when the clip is
        // set.
        caretWidth = 2.0;
        caretHeight = caretLine->fullHeight;
        setClipRect(m_caretClip, w.caret.x / s, caretLine->y / s, caretWidth / s, caretHeight / s);
    }
    else
        resetClip(m_caretClip);
    // From here on the method can only raise the flag. Once it is up, draw goes through the
    // selection and caret clips whether or not they are empty.
    if (m_overlayActive)
        return;
    bool any = caretWidth >= 1e-5 && caretHeight >= 1e-5;
    for (const CTextWrapper::CRect& r : w.selectionRects)
        any = any || (r.width >= 1e-5 && r.height >= 1e-5);
    if (any)
        m_overlayActive = 1;
}

// \name Drawing

void CTextView::resizeCharDraws(CLineDraw& line, int32_t count)
{
    // Each entry goes back to the pool before the count drops, since afterwards the array no
    // longer reaches its pointer. Entries that remain are reused with their old contents.
    while (line.chars.count() > count)
    {
        poolDelete(line.chars[line.chars.count() - 1]);
        line.chars.setCountUninitialised(line.chars.count() - 1);
    }
    while (line.chars.count() < count)
        line.chars.add(poolNew<CCharDraw>());
}

void CTextView::resizeLineDraws(int32_t count)
{
    while (m_lineDraws.count() > count)
    {
        CLineDraw* line = m_lineDraws[m_lineDraws.count() - 1];
        // The line owns its character entries through plain pointers, so they are released before
        // the line itself.
        resizeCharDraws(*line, 0);
        poolDelete(line);
        m_lineDraws.setCountUninitialised(m_lineDraws.count() - 1);
    }
    while (m_lineDraws.count() < count)
        m_lineDraws.add(poolNew<CLineDraw>());
}

// Turns the visible lines into positioned, coloured layer draws that draw later replays for each
// sector. False means that there is no wrapper, area or text clip to work with.
bool CTextView::prepareDraw()
{
    CViewArea* area = viewArea();
    if (!m_wrapper || !area || clipCount() <= m_textClip)
        return false;
    CTextWrapper& w = *m_wrapper;
    const CAreaRect& total = area->totalArea();
    // A hover point left waiting is in window pixels and is made relative to the view here. The
    // pair (0, 0) means that none is waiting.
    if (pendingHoverPoint[0] != 0.0 || pendingHoverPoint[1] != 0.0)
    {
        w.onMouseMove(false, pendingHoverPoint[0] - total.x, pendingHoverPoint[1] - total.y);
        pendingHoverPoint[0] = pendingHoverPoint[1] = 0.0;
    }
    CViewColors* colours = colors();
    // The colours are resolved before the slots are read below.
    if (colours)
        colours->resolve();
    m_hoverColor = slotColor(kSlotHover);
    m_selectColor = slotColor(kSlotSelect);
    m_selectTextColor = slotColor(kSlotSelectText);
    CColor* textColours[3] = {};
    if (colours)
        for (int c = 0; c < 3; ++c)
            textColours[c] =
                kSlotText + c < colours->colorEntries.count() ? colours->getColor(kSlotText + c) : nullptr;

    // Lines and their index are read from here on, so the wrapper's layout is brought up to date
    // first.
    w.update();
    const CPixelRect& clip = this->clip(m_textClip)->visibleArea;
    // Line positions count from the top of the text, so the clip is moved into the same space.
    const double top = double(clip.y) - total.y;
    const double bottom = top + double(clip.height);
    const auto& index = w.lineIndex();
    const CTextWrapper::CLine* first = nullptr;
    if (index.count() > 0)
    {
        // The search finds the first line starting below the top, and the one before it is the
        // line crossing the top. With lines at 0, 20 and 40 and a top of 25 it finds 40 and steps
        // back to 20.
        if (const auto* above = index.upperBound(top))
            first = above == index.first() ? above->value : above->value->previous;
        else
        {
            // No line starts below the top, so the last line is the only one that can still reach
            // into view.
            first = index.first()->value;
            while (first->next)
                first = first->next;
        }
    }
    // Lines are counted before being filled in, so the pool entries can be resized once and reused
    // from frame to frame.
    int32_t lines = 0;
    for (const CTextWrapper::CLine* l = first; l && l->y < bottom; l = l->next)
        ++lines;
    resizeLineDraws(lines);

    const double s = windowScale();
    CDynList* list = m_listArrow ? m_dynListLink.get() : nullptr;
    const double clipLeft = double(clip.x), clipRight = double(clip.x + clip.width);
    const double totalY = roundHalfAway(total.y);
    int32_t at = 0;
    for (const CTextWrapper::CLine* l = first; l && at < lines; l = l->next, ++at)
    {
        const CTextWrapper::CLine& line = *l;
        CLineDraw& draw = *m_lineDraws[at];
        const int32_t pIndex = int32_t(line.paragraph);
        const CTextWrapper::CParagraph& p = w.paragraph(pIndex);
        draw.y = line.y;
        draw.height = line.fullHeight;
        draw.hasRule = 0;
        // The entry may have served another line in the last frame, so its old arrow must not
        // survive.
        draw.arrowDraw = nullptr;
        const double opacity = p.disabled ? m_disabledOpacity : 1.0;
        draw.hasArrow = list && list->getChildListId(m_listId, pIndex) != -1;

        int32_t firstChar = -1, count = 0;
        double x = total.x + line.x + horizontalShift;
        double firstX = 0.0;
        for (int32_t i = 0; i < line.chars.count(); ++i)
        {
            const CTextWrapper::CChar& ch = line.chars[i];
            if (ch.isRule)
                draw.hasRule = 1;
            // Characters ending left of the clip are skipped without an entry. A rule starts the
            // visible run wherever it lies.
            if (firstChar < 0 && (x + ch.advance >= clipLeft || ch.isRule))
            {
                firstChar = i;
                firstX = x;
            }
            if (firstChar >= 0)
                ++count;
            x += ch.advance;
            // Blanks carry the line's extra spacing. The second pass adds it in the same way, or
            // the positions would drift from those used for culling.
            if (ch.isBlank)
                x += line.extraPerBlank;
            // Tested after counting, so the character crossing the right edge is still included.
            if (x >= clipRight)
                break;
        }
        resizeCharDraws(draw, count);
        const bool selected = pIndex == w.selectedParagraph && pIndex >= 0;
        CColor* arrowColour = nullptr;
        // The second pass starts where the first visible character lies, not at the start of the
        // line.
        x = firstX;
        for (int32_t k = 0; k < count; ++k)
        {
            const CTextWrapper::CChar& ch = line.chars[firstChar + k];
            CCharDraw& cd = *draw.chars[k];
            // The exact edges are kept for culling in draw, while the drawing position is snapped
            // to whole pixels.
            cd.left = x;
            cd.right = x + ch.advance;
            cd.x = snapToPixel(x);
            cd.y = snapToPixel(ch.shiftY + line.y + totalY + line.imageRaise);
            // The draw entry has a fixed number of layer slots, so further layers of an image are
            // not drawn.
            cd.layerCount = ch.image ? std::min(ch.image->layerCount(), CCharDraw::kMaxLayers) : 0;
            const bool link = ch.link >= 0;
            for (int32_t n = 0; n < cd.layerCount; ++n)
            {
                CImageLayer& layer = *ch.image->layer(n);
                CColor* colour = nullptr;
                // A selected paragraph overrides the text colours but not those of links, which
                // are looked up by name in the palette.
                if (selected && !link)
                    colour = m_selectTextColor;
                else if (!link)
                    colour = ch.colorIndex < 3 ? textColours[ch.colorIndex] : nullptr;
                else if (colours && colours->palette)
                {
                    CString name = ch.link < p.linkNames.count() ? p.linkNames[ch.link] : CString();
                    // Layers with a colour index above zero have palette entries of their own: a
                    // link named "a" looks up "a[2]" for index 2.
                    if (layer.colorIndex > 0)
                    {
                        char suffix[24];
                        std::snprintf(suffix, sizeof suffix, "[%d]", int(layer.colorIndex));
                        name.append(suffix);
                    }
                    colour = colours->palette->getColor(name, 0.0);
                }
                // Cleared first because entries are reused: without a colour, the draw of an
                // earlier frame would otherwise show again.
                cd.layerDraws[n] = nullptr;
                // A layer without a colour draws nothing.
                if (colour)
                    prepareImageBlit(cd.layerDraws[n], layer, colour, true, false, opacity);
                // The list arrow matches the text. It takes the first layer's colour from the last
                // visible character that is not a link and is either selected or of colour 0.
                if (n == 0 && !link && (selected || ch.colorIndex == 0))
                    arrowColour = colour;
            }
            x += ch.advance;
            if (ch.isBlank)
                x += line.extraPerBlank;
        }
        if (draw.hasArrow)
        {
            // A line with no such character, an empty one for example, falls back to the hover
            // colour.
            if (!arrowColour)
                arrowColour = m_hoverColor;
            const int32_t aw = layerExtent(m_listArrow->offsetX, m_listArrow->width, s, *m_listArrow);
            const int32_t ah = layerExtent(m_listArrow->offsetY, m_listArrow->height, s, *m_listArrow);
            // The arrow sits flush with the view's right edge and is centred on the line: 8 pixels
            // high in a line of 20, it starts 6 below the line's top.
            draw.arrowX = int32_t(roundHalfAway(total.x + total.width - double(aw)));
            draw.arrowY = int32_t(
                roundHalfAway(line.y + totalY + line.imageRaise + (line.fullHeight - double(ah)) * 0.5));
            if (arrowColour)
                prepareImageBlit(draw.arrowDraw, *m_listArrow, arrowColour, true, false, 1.0);
        }
    }
    // Runs after the wrapper's update, because the box depends on the hovered paragraph's place
    // and height.
    prepareRemoveGlyph(true);
    return true;
}

// Computes the box of the glyph shown on the hovered paragraph and, if asked, its layer draw.
// Passing false refreshes the box alone and keeps the draw prepared before.
void CTextView::prepareRemoveGlyph(bool prepare)
{
    CTextWrapper& w = *m_wrapper;
    if (w.hoveredParagraph >= w.paragraphCountNoUpdate())
        w.hoveredParagraph = -1;
    const int32_t hovered = w.hoveredParagraph;
    CViewArea* area = viewArea();
    if (!m_removeGlyph || hovered < 0 || m_removeGlyph->layerCount() == 0 || !area)
    {
        // An all-zero box is the sign for "not shown": draw tests the width before it hides text
        // or draws the glyph.
        m_removeGlyphBox[0] = m_removeGlyphBox[1] = m_removeGlyphBox[2] = m_removeGlyphBox[3] = 0;
        m_removeGlyphDraw = nullptr;
        return;
    }
    const bool onSelected = hovered == w.selectedParagraph;
    // updateClipAreas resets the hover clip on a selected row, so there the selected clip gives
    // the position.
    const CPixelRect& clip = this->clip(onSelected ? m_selectedClip : m_hoverClip)->requestedArea;
    CImageLayer& layer = *m_removeGlyph->layer(0);
    const double s = windowScale();
    const int32_t gw = layerExtent(layer.offsetX, layer.width, s, layer);
    const int32_t gh = layerExtent(layer.offsetY, layer.height, s, layer);
    const CTextWrapper::CParagraph& p = w.paragraph(hovered);
    // The glyph keeps 4 units clear of the row's right edge and is centred on the row's height.
    m_removeGlyphBox[0] = int32_t(double(clip.x) + double(clip.width) - double(gw) - 4.0 * s);
    m_removeGlyphBox[1] = snapToPixel((std::trunc(p.height) - double(gh)) * 0.5 +
                                      std::trunc(double(snapToPixel(p.startY + area->totalArea().y))));
    m_removeGlyphBox[2] = gw;
    m_removeGlyphBox[3] = gh;
    if (!prepare)
        return;
    m_removeGlyphDraw = nullptr;
    CViewColors* colours = colors();
    CColor* colour = nullptr;
    // On a selected row the glyph takes the selected text's colour, elsewhere the first text
    // colour. Without a colour its draw stays null.
    if (onSelected)
        colour = m_selectTextColor;
    else if (colours && kSlotText < colours->colorEntries.count())
        colour = colours->getColor(kSlotText);
    if (colour)
        prepareImageBlit(m_removeGlyphDraw, layer, colour, false, false, 1.0);
}

// Paints one sector from what prepareDraw stored, in the order of row fills, text, selection and
// caret, then the remove glyph. It lays out nothing itself, so lines changed since then show only
// after the next preparation.
void CTextView::draw(CSector& sector)
{
    if (!m_wrapper || clipCount() <= m_textClip || !sector.currentTarget)
        return;
    CRectI r;
    if (!getClipInSector(clip(m_textClip)->visibleArea, sector, r))
        return;
    // The fills come before the text, which would otherwise be painted over. A disabled view shows
    // no selected row.
    if (m_wrapper->selectedParagraph >= 0 && m_selectColor && !isEffectivelyDisabled)
        fillClipArea(sector, m_selectedClip, *m_selectColor, 255);
    if (m_hoverColor)
        fillClipArea(sector, m_hoverClip, *m_hoverColor, 255);

    const CAreaRect& total = viewArea()->totalArea();
    const int64_t wx = sector.windowX, wy = sector.windowY;
    // The part of the sector the text may reach, in window pixels.
    const double top = double(r.y + wy) - total.y;
    const double bottom = top + double(r.height);
    const double left = double(r.x + wx);
    const double right = left + double(r.width);
    const bool glyphShown = m_removeGlyphBox[2] > 0;
    // Characters are hidden from 16 units left of the glyph onward, so that text does not run
    // right up to it.
    const double hideFromX = double(m_removeGlyphBox[0]) - 16.0 * windowScale();
    CLinearBitmap& target = *sector.currentTarget;
    const int32_t n = m_lineDraws.count();
    for (int32_t i = 0; i < n; ++i)
    {
        const CLineDraw& line = *m_lineDraws[i];
        // A line is done with once the next one starts at or above the sector's top. With lines at
        // 0 and 20 and a top of 25, the first is skipped.
        if (i + 1 < n && top >= m_lineDraws[i + 1]->y)
            continue;
        // Lines are stored from top to bottom, so the rest lie below the sector too.
        if (line.y >= bottom)
            break;
        // Glyphs are placed by their baseline, which can lie below a glyph box
        // centred on the row: the row's extent decides what the glyph covers.
        const double rowTop = line.y + total.y;
        const bool underGlyph = glyphShown && rowTop < double(m_removeGlyphBox[1] + m_removeGlyphBox[3]) &&
                                rowTop + line.height > double(m_removeGlyphBox[1]);
        for (const CCharDraw* cd : line.chars)
        {
            // In a line with a rule nothing is skipped for ending left of the sector; only the
            // right edge still ends the loop.
            if (!line.hasRule && cd->right < left)
                continue;
            if (cd->left >= right)
                break;
            if (underGlyph && double(cd->x) > hideFromX)
                continue;
            // Stored positions are in window pixels and the target begins at the sector's origin,
            // so that origin is subtracted. Layers left without a draw are passed over.
            for (int32_t k = 0; k < cd->layerCount; ++k)
                if (const CLayerDraw* d = cd->layerDraws[k])
                    target.drawLayer(*d, int32_t(cd->x - wx), int32_t(cd->y - wy), r);
        }
        if (line.hasArrow && line.arrowDraw)
            target.drawLayer(*line.arrowDraw, int32_t(line.arrowX - wx), int32_t(line.arrowY - wy), r);
    }
    if (m_overlayActive)
    {
        // Highlights go over the finished text, since they work on what is already in the sector.
        for (int32_t c : m_selectionClips)
            highlightClip(sector, c);
        highlightClip(sector, m_caretClip);
    }
    // Drawn last, so that neither text nor highlights cover it.
    if (glyphShown && m_removeGlyphDraw)
        target.drawLayer(*m_removeGlyphDraw, int32_t(m_removeGlyphBox[0] - wx),
                         int32_t(m_removeGlyphBox[1] - wy), r);
}

CError* CTextView::onMouseWheel(CAttrMap& args)
{
    if (auto* window = dynamic_cast<CWindowRenderer*>(getWindowRenderer()))
        window->setFocusLossGuardTime(0.0);
    if (CError* e = releaseKeyFocus())
        return fail(e);
    if (isScrollable() && state() >= 3)
    {
        if (CError* e = forwardMouseWheel(args))
            return fail(e);
        // The layout is settled before the pointer is looked at, because the wheel may have moved
        // the text beneath it.
        if (CError* e = updateLayout())
            return fail(e);
    }
    double position[2] = {0.0, 0.0};
    getMousePosition(position, false, true);
    const CViewArea* area = viewArea();
    // Scrolling can put another paragraph under a pointer that has not moved, so the hover is
    // worked out again. A pointer outside the view leaves the hover as it was.
    if (m_wrapper && area && position[0] >= 0.0 && position[1] >= 0.0 &&
        position[0] < area->totalArea().width && position[1] < area->totalArea().height)
        m_wrapper->onMouseMove(false, position[0], position[1]);
    return nullptr;
}

} // namespace zun
