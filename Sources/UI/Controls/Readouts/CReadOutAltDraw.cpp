// The read-out's line: measuring in its bitmap font, alignment and scrolling,
// the caret and selection rectangles, the blink, the compact size, the glyphs
// prepared per frame and blitted per sector with the caret or selection
// inverted over them. Geometry is in window pixels relative to the view's area.
#include "Core/Objects/CAttrValue.h"
#include "Other/Graphics/CFont.h"
#include "Other/Graphics/CImage.h"
#include "Other/Graphics/CImageLayer.h"
#include "Other/Graphics/CLinearBitmap.h"
#include "UI/Controls/Readouts/CReadOutAlt.h"
#include "UI/Layout/CLayoutSolver.h"
#include "UI/Layout/CSectorMap.h"
#include "UI/Layout/CViewArea.h"
#include "UI/Resources/CFontObject.h"
#include "UI/Views/CViewClip.h"
#include "UI/Views/CViewColors.h"
#include "UI/Views/ViewRounding.h"
#include "UI/Windows/CUpdateTimer.h"

#include <algorithm>
#include <cmath>

namespace zun
{

namespace
{

constexpr uint32_t kQuestionMark = 63;
constexpr uint32_t kDot = 46;
constexpr uint32_t kBlank = 32;

bool sameRect(const double a[4], const double b[4]) noexcept
{
    return a[0] == b[0] && a[1] == b[1] && a[2] == b[2] && a[3] == b[3];
}

// Falls back to the first font the object holds; null means there is none at all, which layoutText
// and prepareDraw both handle.
CFont* regularFont(const CFontObject* object) noexcept
{
    if (!object)
        return nullptr;
    if (CFont* f = object->font(CFontObject::kRegular))
        return f;
    for (int i = 0; i < object->fontCount(); ++i)
        if (CFont* f = object->font(i))
            return f;
    return nullptr;
}

// An image without layers counts as missing, because callers go straight to layer 0.
const CImage* usable(const CImage* image) noexcept
{
    return image && image->layerCount() > 0 ? image : nullptr;
}

} // namespace

double CReadOutAlt::windowScale() const noexcept
{
    return viewArea() ? viewArea()->pixelScale() : 1.0;
}

// m_charX has one entry more than the text has characters, the last being the line's width.
// Indices outside it, such as the caret position plus one at the end of the text, also give the
// width.
double CReadOutAlt::charXAt(int32_t i) const noexcept
{
    return i >= 0 && i < m_charX.count() ? m_charX[i] : m_textWidth;
}

// The code itself is the image index. A code without a usable image gets the question mark at half
// opacity, provided the font reaches index 63; otherwise the result is null, and the character
// takes no width and is not drawn.
CImage* CReadOutAlt::glyphOf(uint32_t code, double& alpha) const
{
    alpha = 1.0;
    const CFont* font = regularFont(m_font);
    if (!font)
        return nullptr;
    if (code < uint32_t(font->imageCount()))
        if (const CImage* image = usable(font->image(int(code))))
            return const_cast<CImage*>(image);
    if (font->imageCount() >= 64)
        if (const CImage* image = usable(font->image(int(kQuestionMark))))
        {
            alpha = 0.5;
            return const_cast<CImage*>(image);
        }
    return nullptr;
}

double CReadOutAlt::glyphAdvance(const CImage* glyph) const
{
    const CImageLayer& layer = *glyph->layer(0);
    return layer.advance * layer.invScale * windowScale();
}

// \name Layout

void CReadOutAlt::layoutText()
{
    const CFont* font = regularFont(m_font);
    CViewArea* area = viewArea();
    const double s = windowScale();
    const int32_t n = m_text.length();
    // Without a font the line collapses, but m_charX keeps its one entry and both rectangles are
    // still updated, so an old caret or selection is erased.
    if (!font)
    {
        m_charX.clear();
        m_charX.add(0.0);
        m_textX = m_textY = m_baselineY = m_textWidth = m_lineHeight = 0.0;
        setClipRect(m_textClip, 0.0, 0.0, 0.0, 0.0);
        updateCaretRect(false);
        updateSelectionRect();
        return;
    }
    m_lineHeight = (font->ascent + font->descent) * s;
    const double ascent = font->ascent * s;
    m_charX.setCountUninitialised(n + 1);
    double x = 0.0;
    for (int32_t i = 0; i < n; ++i)
    {
        m_charX[i] = x;
        double alpha = 1.0;
        if (const CImage* glyph = glyphOf(m_text.charAt(i), alpha))
        {
            // Whole pixels per character; only the line's end is rounded.
            const double a = glyphAdvance(glyph);
            // With advances of 7.6 three characters start at 0, 7 and 14, and the line ends at 22.
            x += i + 1 < n ? std::floor(a) : roundHalfAway(a);
        }
    }
    m_charX[n] = m_textWidth = x;

    double L = 0.0, T = 0.0, R = 0.0, B = 0.0, W = 0.0, H = 0.0;
    if (area)
    {
        L = area->value(CViewArea::kInnerBorderLeft);
        T = area->value(CViewArea::kInnerBorderTop);
        R = area->value(CViewArea::kInnerBorderRight);
        B = area->value(CViewArea::kInnerBorderBottom);
        W = area->totalArea().width;
        H = area->totalArea().height;
    }
    const double w = W - L - R, h = H - T - B;
    int32_t alignH = m_alignH;
    // A line too wide for the area is aligned right whatever m_alignH says, so its end stays in
    // view. m_overflowEdge becomes the left limit for caret, selection and dots, and is zero when
    // the line fits. With L 4, w 100, a width of 130 and scale 1, m_textX is 4 + 100 - 130 - 2 =
    // -28: the text ends at 102 and the caret's two pixels reach 104.
    if (m_textWidth > w)
    {
        m_overflowEdge = L;
        alignH = 1;
    }
    else
        m_overflowEdge = 0.0;
    switch (alignH)
    {
    // Room for the caret at the end.
    case 1: m_textX = L + w - m_textWidth - 2.0 * s; break;
    case 0: m_textX = L + (w - m_textWidth) / 2.0; break;
    default: m_textX = L; break;
    }
    switch (m_alignV)
    {
    case 1: m_textY = T + h - m_lineHeight; break;
    case 0: m_textY = T + (h - m_lineHeight) / 2.0; break;
    default: m_textY = T; break;
    }
    m_baselineY = m_textY + ascent;
    // Clip rectangles take unscaled units, hence the division; the members stay in window pixels.
    setClipRect(m_textClip, L / s, T / s, w / s, h / s);
    // The caret comes first because it settles m_scrollX, which the selection rectangle is then
    // built from.
    updateCaretRect(false);
    updateSelectionRect();
}

// Derives the scroll from the caret, so the caret position must be set before the call. Without a
// caret the scroll returns to zero and the rectangle is empty. force repaints an unchanged
// rectangle, which the blink needs.
void CReadOutAlt::updateCaretRect(bool force)
{
    const double s = windowScale();
    double scroll = 0.0;
    double rect[4] = {0.0, 0.0, 0.0, 0.0};
    if (m_cursorPos >= 0)
    {
        const double E = m_overflowEdge, cw = 2.0 * s;
        const double cx = m_textX + charXAt(m_cursorPos);
        const double nx = m_textX + charXAt(m_cursorPos + 1);
        const double ex = m_textX + m_textWidth;
        scroll = E == 0.0 ? 0.0 : m_scrollX;
        // A caret left of the edge pulls the line right. With m_textX at -28 and the edge at 4, a
        // caret at position 0 gives a scroll of 32, which puts the first character exactly on the
        // edge.
        if (scroll + cx < E)
            scroll = E - cx;
        if (E != 0.0 && scroll + m_textX > E)
            scroll = E - m_textX;
        // Upper limit: on an overflowing line ex + cw is the inner right edge, so the character
        // after the caret does not end beyond it. Solved for the scroll, cx cancels out.
        if (ex + cx - nx + cw < scroll + cx)
            scroll = ex - nx + cw;
        const double left = scroll + cx - 1.0;
        if (left >= E - cw)
        {
            rect[0] = left;
            rect[1] = m_textY;
            rect[2] = cw;
            rect[3] = m_lineHeight;
        }
    }
    if (differs(scroll, m_scrollX))
    {
        m_scrollX = scroll;
        invalidate();
    }
    if (force || !sameRect(rect, m_caretRect))
    {
        // The old rectangle must be invalidated before it is overwritten, or the previous caret
        // would stay on screen.
        invalidateRect(m_caretRect[0], m_caretRect[1], m_caretRect[2], m_caretRect[3]);
        std::copy(rect, rect + 4, m_caretRect);
        setClipRect(m_caretClip, rect[0] / s, rect[1] / s, rect[2] / s, rect[3] / s);
        invalidateRect(rect[0], rect[1], rect[2], rect[3]);
    }
}

// The ends may come in either order, since m_selStart is the fixed end of a drag or a shifted
// move. Equal ends count as no selection and give an empty rectangle.
void CReadOutAlt::updateSelectionRect()
{
    const double s = windowScale();
    double rect[4] = {0.0, 0.0, 0.0, 0.0};
    if (m_selStart >= 0 && m_selEnd >= 0 && m_selStart != m_selEnd)
    {
        const int32_t lo = std::min(m_selStart, m_selEnd), hi = std::max(m_selStart, m_selEnd);
        const double xa = m_textX + m_scrollX + charXAt(lo);
        const double xb = m_textX + m_scrollX + charXAt(hi);
        const double x0 = std::max(m_overflowEdge, xa);
        rect[0] = x0;
        rect[1] = m_textY;
        rect[2] = xb - x0;
        rect[3] = m_lineHeight;
        CViewArea* area = viewArea();
        if (area && rect[2] >= 0.00001 && rect[3] >= 0.00001)
        {
            const double W = area->totalArea().width, H = area->totalArea().height;
            const double left = roundHalfAway(area->value(CViewArea::kInnerBorderLeft));
            const double right = W - roundHalfAway(area->value(CViewArea::kInnerBorderRight));
            const double top = roundHalfAway(area->value(CViewArea::kInnerBorderTop));
            const double bottom = H - roundHalfAway(area->value(CViewArea::kInnerBorderBottom));
            const double l = std::max(rect[0], left), r = std::min(rect[0] + rect[2], right);
            const double t = std::max(rect[1], top), b = std::min(rect[1] + rect[3], bottom);
            if (r <= l || b <= t)
            {
                rect[0] = x0;
                rect[1] = m_textY;
                rect[2] = rect[3] = 0.0;
            }
            else
            {
                rect[0] = l;
                rect[1] = t;
                rect[2] = r - l;
                rect[3] = b - t;
            }
        }
    }
    if (sameRect(rect, m_selectionRect))
        return;
    invalidateRect(m_selectionRect[0], m_selectionRect[1], m_selectionRect[2], m_selectionRect[3]);
    std::copy(rect, rect + 4, m_selectionRect);
    setClipRect(m_selectionClip, rect[0] / s, rect[1] / s, rect[2] / s, rect[3] / s);
    invalidateRect(rect[0], rect[1], rect[2], rect[3]);
}

CError* CReadOutAlt::onCursorTimer()
{
    // Heard only with the keys: the next blink is due.
    if (auto* t = dynamic_cast<CUpdateTimer*>(cursorTimer()))
        t->wake();
    // setCaretFlags sets this whenever the caret moves. The next tick only clears it, so the caret
    // stays lit through that tick and blinks from the following one.
    if (m_isCaretHeld)
    {
        m_isCaretHeld = 0;
        return nullptr;
    }
    m_isCaretOn = m_isCaretOn ? 0 : 1;
    updateCaretRect(true);
    return nullptr;
}

CError* CReadOutAlt::updateCompactSize()
{
    layoutText();
    const double s = windowScale();
    if (getAttrString("width") == "compact")
        if (CError* e = setAttrDouble(CString("compact-width"), m_textWidth / s, true))
            return fail(e);
    // Rounded up in window pixels before dividing: a line height of 15.3 at scale 1.5 gives 16 /
    // 1.5, which scales back to 16 whole pixels.
    if (getAttrString("height") == "compact")
        if (CError* e = setAttrDouble(CString("compact-height"), std::ceil(m_lineHeight) / s, true))
            return fail(e);
    return nullptr;
}

CError* CReadOutAlt::handleViewAreaUpdate(const CAreaRect& total, const CAreaRect& clip)
{
    if (CError* e = CView::handleViewAreaUpdate(total, clip))
        return fail(e);
    CViewArea* area = viewArea();
    const double s = windowScale();
    if (differs(s, m_windowScale) || std::isnan(s) || std::isnan(m_windowScale))
    {
        m_windowScale = s;
        // The compact size follows the new scale at the next measure.
        if (area && area->solver())
            area->solver()->queueMeasure(area);
    }
    layoutText();
    // Dropping the positions empties both rectangles and zeroes the scroll, so restoring them
    // works out the scroll afresh for the new area and repaints both. The text has not changed, so
    // the saved values survive the clamping. A caret that was set also ends up lit and held.
    const int32_t c = m_cursorPos, a = m_selStart, b = m_selEnd;
    setPositions(-1, -1, -1);
    updateCaretRect(false);
    updateSelectionRect();
    setPositions(c, a, b);
    updateCaretRect(false);
    updateSelectionRect();
    if (m_isKeyboardPending)
        if (CError* e = openVirtualKeyboard())
            return fail(e);
    return nullptr;
}

// \name Attributes of the line

CError* CReadOutAlt::attrFontName(CAttrValue& value)
{
    CFontObject* font = nullptr;
    if (CError* e = CFontObject::findNamed(*this, value.getString(), font))
        return fail(e);
    if (font == m_font)
        return nullptr;
    m_font = font;
    if (CError* e = updateCompactSize())
        return fail(e);
    invalidate();
    return nullptr;
}

// \name Drawing

bool CReadOutAlt::prepareDraw()
{
    CViewColors* colours = colors();
    if (colours)
    {
        const CString wanted = m_isFocused || m_isHovered ? CString("Hover") : CString();
        // A new state name is appended and flags the record changed.
        colours->selectState(wanted);
        colours->resolve();
    }
    // Cleared before the early return, so a lost font, area or colour record leaves nothing old to
    // draw.
    m_glyphBlits.clear();
    CViewArea* area = viewArea();
    if (!regularFont(m_font) || !area || !colours)
        return true;
    CColor* colour = colours->getColor(0);
    const double ax = area->totalArea().x, ay = area->totalArea().y;
    const int32_t by = snapToPixel(ay + m_baselineY);

    double dotAlpha = 1.0;
    CImage* dot = nullptr;
    if (!m_isFocused && m_overflowEdge != 0.0)
    {
        const CFont* font = regularFont(m_font);
        if (font->imageCount() >= 47)
            dot = const_cast<CImage*>(usable(font->image(int(kDot))));
    }
    const double dw = dot ? std::floor(glyphAdvance(dot)) : 0.0;
    // Unfocused, characters starting left of vs are dropped to leave room for three dots. With the
    // edge at 4 and a dot advance of 3.8, dw is 3 and vs 13; if the first character kept starts at
    // 15, the dots go to 12, 9 and 6.
    const double vs = m_overflowEdge + 3.0 * dw;
    bool hasFirst = false;
    double fx = 0.0;
    for (int32_t i = 0; i < m_text.length(); ++i)
    {
        const double x = m_textX + m_scrollX + charXAt(i);
        if (!m_isFocused && x < vs)
            continue;
        double alpha = 1.0;
        CImage* glyph = glyphOf(m_text.charAt(i), alpha);
        if (!glyph)
            continue;
        CGlyphBlit& blit = m_glyphBlits.add();
        blit.x = snapToPixel(ax + x);
        blit.y = by;
        blit.draw = nullptr;
        prepareImageBlit(blit.draw, *glyph->layer(0), colour, true, false, alpha);
        // Blanks are not taken as the first character, or the dots would stand apart from the
        // visible text.
        if (!hasFirst && m_text.charAt(i) != kBlank)
        {
            hasFirst = true;
            fx = x;
        }
    }
    // A line of blanks has no first character to stand the dots before.
    if (dot && hasFirst)
        for (int k = 1; k <= 3; ++k)
        {
            CGlyphBlit& blit = m_glyphBlits.add();
            blit.x = snapToPixel(ax + fx - double(k) * dw);
            blit.y = by;
            blit.draw = nullptr;
            prepareImageBlit(blit.draw, *dot->layer(0), colour, true, false, dotAlpha);
        }
    return true;
}

void CReadOutAlt::draw(CSector& sector)
{
    if (!sector.currentTarget || clipCount() <= m_textClip || m_textClip < 2)
        return;
    CRectI r;
    // Blits are in window pixels, so the sector's origin is subtracted; r confines them to the
    // text clip, which also cuts the characters a focused line keeps beyond its edges.
    if (getClipInSector(clip(m_textClip)->visibleArea, sector, r))
        for (const CGlyphBlit& blit : m_glyphBlits)
            if (blit.draw)
                sector.currentTarget->drawLayer(*blit.draw, blit.x - sector.windowX, blit.y - sector.windowY,
                                                r);
    if (!m_isFocused)
        return;
    // Comes after the glyphs because it inverts what is already drawn. A selection replaces the
    // caret.
    if (m_selStart >= 0 && m_selEnd >= 0 && m_selStart != m_selEnd)
    {
        highlightClip(sector, m_selectionClip);
        return;
    }
    if (m_cursorPos >= 0 && m_isCaretOn)
        highlightClip(sector, m_caretClip);
}

} // namespace zun
