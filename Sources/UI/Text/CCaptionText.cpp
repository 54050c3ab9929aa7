/*
 * Turns a one-line caption into a list of glyph and image blits, then paints that list. nextGlyph
 * is the shared parser: measure walks the text with it to add up widths, and addCopy does so again
 * to place the elements. prepare fills drawList through addCopy, but does not measure: alignment
 * works from the textWidth and textHeight the owner has stored before. draw reads drawList and
 * changes nothing in the object.
 */
#include "UI/Text/CCaptionText.h"

#include "Core/Text/CError.h"
#include "Other/Graphics/CFont.h"
#include "Other/Graphics/CImage.h"
#include "Other/Graphics/CImageLayer.h"
#include "Other/Graphics/CLinearBitmap.h"
#include "UI/Layout/CSectorMap.h"
#include "UI/Layout/CViewArea.h"
#include "UI/Resources/CFontObject.h"
#include "UI/Resources/CImageSetObject.h"
#include "UI/Views/CView.h"
#include "UI/Views/CViewColors.h"
#include "UI/Views/CViewPalette.h"
#include "UI/Views/ViewRounding.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace zun
{

namespace
{

bool isImage(const CString& colourName) noexcept
{
    // nextGlyph leaves the name empty for a glyph and puts in "Text" for a tag without a colour,
    // so the name also tells images from glyphs.
    return !colourName.isEmpty();
}

// Extent of an image layer along one axis, in pixels at scale s.
double imageExtent(int32_t offset, int32_t size, double s, const CImageLayer& layer) noexcept
{
    // The offset is part of the extent: offset 2, size 16, s 2 and invScale 0.5 give (2 + 16) * 2
    // * 0.5 = 18.
    return double(offset + size) * s * layer.invScale;
}

} // namespace

const CFont* CCaptionText::regularFont() const noexcept
{
    return fontObject ? fontObject->font(CFontObject::kRegular) : nullptr;
}

void CCaptionText::nextGlyph(const CFont& font, int& index, const CImageLayer*& layer, CString& colourName,
                             bool log)
{
    layer = nullptr;
    colourName.clear();
    const int n = text.length();
    const uint32_t c = text.charAt(index);
    if (c != '[')
    {
        layer = font.glyph(c);
        return;
    }
    if (index + 4 < n && text.charAt(index + 1) == 'I' && text.charAt(index + 2) == 'M' &&
        text.charAt(index + 3) == 'G' && text.charAt(index + 4) == '=')
    {
        // With "[IMG=is.button#Arrow:Red]" at index 0, '#' is at 14, ':' at 20 and ']' at 24, so
        // the path is the 9 characters from 5, the name the 5 from 15 and the colour the 3 from
        // 21.
        const int hash = text.find(CString("#"), index + 5);
        const int close = hash >= 0 ? text.find(CString("]"), hash + 1) : -1;
        if (close >= 0)
        {
            const int colon = text.find(CString(":"), hash + 1);
            const bool hasColour = colon >= 0 && colon < close;
            const CString path = text.mid(index + 5, hash - (index + 5));
            const int nameEnd = hasColour ? colon : close;
            const CString name = text.mid(hash + 1, nameEnd - (hash + 1));
            colourName = hasColour ? text.mid(colon + 1, close - (colon + 1)) : CString("Text");
            CImage* image = CImageSetObject::findImage(path, name, name.isEmpty());
            layer = image && image->layerCount() > 0 ? image->layer(0) : nullptr;
            index = close;
            return;
        }
    }
    if (log)
    {
        const CString narrow = text.toNarrow();
        char line[1100];
        std::snprintf(line, sizeof line, "Errors in caption: %.1024s", narrow.c_str());
        logLine(line, true);
    }
    // Without a ']' the rest of the text is dropped: "a[b]c" shows a and c, "a[bc" just a.
    const int close = text.find(CString("]"), index + 1);
    index = close >= 0 ? close : n - 1;
}

void CCaptionText::measure(double& width, double& height, bool thousandths)
{
    width = 0.0;
    height = 0.0;
    const CFont* font = regularFont();
    if (!font || text.isEmpty())
        return;
    const double s = scale;
    const double f = thousandths ? 1000.0 : 1.0;
    height = s * (font->ascent + font->descent);
    const int n = text.length();
    for (int i = 0; i < n; ++i)
    {
        const CImageLayer* layer = nullptr;
        CString colourName;
        nextGlyph(*font, i, layer, colourName, true);
        if (!layer)
            continue;
        // Images round their width to nearest and inner glyphs round down; the last glyph rounds
        // to nearest. An advance of 7.4567 there counts 7, or 7.457 with thousandths.
        if (isImage(colourName))
        {
            width += roundHalfAway(imageExtent(layer->offsetX, layer->width, s, *layer));
            height = std::max(height, imageExtent(layer->offsetY, layer->height, s, *layer));
        }
        else if (i == n - 1)
            width += roundHalfAway(s * f * layer->advance * layer->invScale) / f;
        else
            width += std::floor(s * layer->advance * layer->invScale);
    }
}

bool CCaptionText::prepare()
{
    const CFont* font = regularFont();
    if (!font)
        return false;
    drawList.clear();
    if (text.isEmpty())
        return true;
    if (shadowColorIndex >= 0)
    {
        CColor* shadow = owner && owner->colors() ? owner->colors()->getColor(shadowColorIndex) : nullptr;
        static constexpr double kOffsets[4][2] = {{-1.0, 0.0}, {0.0, -1.0}, {1.0, 0.0}, {0.0, 1.0}};
        for (const auto& o : kOffsets)
            addCopy(*font, shadow, o[0], o[1], false);
        // At scale 2 this gives two diagonal copies, at 0.75 and 1.5 pixels. A scale below 0.5
        // rounds to no steps, so the division is not reached.
        const int32_t steps = int32_t(roundHalfAway(scale));
        for (int32_t k = 1; k <= steps; ++k)
        {
            const double d = scale * 0.75 * double(k) / double(steps);
            addCopy(*font, shadow, d, d, false);
        }
    }
    // Only the text itself reports markup errors: once per preparation.
    addCopy(*font, nullptr, 0.0, 0.0, true);
    return true;
}

void CCaptionText::addCopy(const CFont& font, CColor* colour, double dx, double dy, bool log)
{
    const double s = scale;
    const double treeScale = owner && owner->viewArea() ? owner->viewArea()->pixelScale() : 1.0;
    double x = areaX;
    // rightMargin is scaled here, while rightInset is already in pixels. Centred text wider than
    // the area starts at the left edge: 120 in 100 gives 0, not -10.
    if (alignH == 1)
        x += areaWidth - textWidth - rightMargin * treeScale - rightInset;
    else if (alignH == 0)
        x += std::max(0.0, (areaWidth - textWidth) * 0.5);
    x += dx;
    double y = areaY;
    if (alignV == 1)
        y += areaHeight - textHeight;
    else if (alignV == 0)
        y += (areaHeight - textHeight) * 0.5;
    const double a = font.ascent * s;
    const double d = font.descent * s;
    // An inline image can make textHeight larger than ascent plus descent; the surplus is halved.
    // With 30, 16 and 4 the baseline lies 21 below y + dy.
    const double baseline = y + dy + a + (textHeight - a - d) * 0.5;
    CViewColors* colours = owner ? owner->colors() : nullptr;
    const int n = text.length();
    for (int i = 0; i < n; ++i)
    {
        const CImageLayer* layer = nullptr;
        CString colourName;
        nextGlyph(font, i, layer, colourName, log);
        if (!layer)
            continue;
        const bool image = isImage(colourName);
        CColor* c = colour;
        if (!c)
        {
            // A tag's named colour comes from the palette, read after resolve; glyphs and "Text"
            // images use the view's colour at colorIndex.
            if (image && !(colourName == "Text"))
            {
                if (colours)
                    colours->resolve();
                c = colours && colours->palette ? colours->palette->getColor(colourName, 0.0) : nullptr;
            }
            else if (colours)
                c = colours->getColor(colorIndex);
        }
        CDrawRecord& record = drawList.add();
        record.x = snapToPixel(x);
        double advance = 0.0;
        if (image)
        {
            record.y = snapToPixel(areaY + areaHeight * 0.5 -
                                   imageExtent(layer->offsetY, layer->height, s, *layer) * 0.5);
            advance = roundHalfAway(imageExtent(layer->offsetX, layer->width, s, *layer));
        }
        else
        {
            record.y = snapToPixel(baseline);
            const double exact = s * layer->advance * layer->invScale;
            // The rounding of measure without thousandths, so the elements fill the width it
            // returned.
            advance = i == n - 1 ? roundHalfAway(exact) : std::floor(exact);
        }
        record.blit = nullptr;
        if (owner)
            owner->prepareImageBlit(record.blit, const_cast<CImageLayer&>(*layer), c, true, false, 1.0);
        x += advance;
    }
}

void CCaptionText::draw(CSector& sector) const
{
    if (!sector.currentTarget)
        return;
    // Subtracting in 64 bits keeps a far-off position from overflowing before the narrowing.
    for (const CDrawRecord& record : drawList)
        if (record.blit)
            sector.currentTarget->drawLayer(*record.blit, int32_t(int64_t(record.x) - sector.windowX),
                                            int32_t(int64_t(record.y) - sector.windowY), sector.clipRect);
}

} // namespace zun
