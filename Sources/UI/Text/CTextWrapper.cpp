/*
 * Turns paragraphs of marked-up text into positioned lines of glyphs and images, then answers size
 * and hit queries from the result. Edits queue the indices of changed paragraphs, while setters
 * raise a flag for a full relayout or for new vertical positions only. update() works these off in
 * two passes: layoutParagraph() breaks one paragraph into lines and sets their x, then
 * positionLines() stacks the lines of all paragraphs, links them and rebuilds the index by y. That
 * index and the links are raw pointers into the paragraphs' line arrays, so they hold only until
 * those lines are laid out again or removed. Queries therefore call update() first.
 */
#include "UI/Text/CTextWrapper.h"
#include "UI/Text/TextWrapper_p.h"
#include "Core/Tools/Numbers.h"

#include "Core/Memory/CZunMemAllocator.h"
#include "Core/Text/CError.h"
#include "Other/Graphics/CFont.h"
#include "Other/Graphics/CImage.h"
#include "Other/Graphics/CImageLayer.h"
#include "UI/Layout/CViewArea.h"
#include "UI/Resources/CFontObject.h"
#include "UI/Resources/CImageSetObject.h"
#include "UI/Views/CView.h"
#include "UI/Views/ViewRounding.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <type_traits>

namespace zun
{

namespace
{

// A setting that changed marks what it invalidates (doubles compare nearly).
template <class T>
void changeSetting(T& setting, T value, uint8_t& dirty) noexcept
{
    if constexpr (std::is_floating_point_v<T>)
    {
        // The stored value stays as it was on a near match, so small steps are measured from the
        // last accepted value and still count once they add up.
        if (nearlyEqual(setting, value))
            return;
    }
    else if (setting == value)
        return;
    setting = value;
    dirty = 1;
}

bool startsWith(const CString& text, const char* prefix) noexcept
{
    // The length test comes first, so a text shorter than the prefix fails without reading past
    // its end. The cast through uint8_t keeps a prefix byte above 127 from turning into a huge
    // code by sign extension.
    for (int i = 0; prefix[i]; ++i)
        if (i >= text.length() || text.charAt(i) != uint32_t(uint8_t(prefix[i])))
            return false;
    return true;
}

// The first layer of an image, or null.
const CImageLayer* firstLayer(const CImage* image) noexcept
{
    return image && image->layerCount() > 0 ? image->layer(0) : nullptr;
}

// An inline image tag's parts: the set path, the image name and the action name.
struct CImageTag
{
    CString path;
    CString imageName;
    CString action;
};

// Splits the inside of a tag at ':' and then at '#'. "IMG=is.button#HR:go" gives the path
// "is.button", the image name "HR" and the action "go". Name and action may be absent and are then
// empty; pieces after a second ':' are ignored.
bool parseImageTag(const CString& name, CImageTag& tag)
{
    if (!startsWith(name, "IMG="))
        return false;
    CObjArray<CString> pieces;
    name.mid(4).split(pieces, ':', true);
    if (pieces.count() == 0)
        return false;
    CObjArray<CString> pathParts;
    pieces[0].split(pathParts, '#', true);
    if (pathParts.count() == 0)
        return false;
    tag.path = pathParts[0];
    tag.imageName = pathParts.count() > 1 ? pathParts[1] : CString();
    tag.action = pieces.count() > 1 ? pieces[1] : CString();
    return true;
}

void appendValue(CObjArray<CString>& lines, const char* prefix, double value)
{
    char number[64];
    // Rounds before printing, so that the printed digits don't depend on how snprintf treats a
    // tie: 0.125 becomes 12.5, then 13, and prints as 0.13.
    std::snprintf(number, sizeof number, "%.2f", roundHalfAway(value * 100.0) / 100.0);
    CString line(prefix);
    line.append(number);
    lines.add(line);
}

} // namespace

CTextWrapper::CTextWrapper(CView* owner) noexcept
    : m_owner(owner)
{
}

CTextWrapper::~CTextWrapper()
{
    clearParagraphs();
}

double CTextWrapper::scaleFactor() const noexcept
{
    // Without an owner or a view area the layout runs at scale 1.
    return m_owner && m_owner->viewArea() ? m_owner->viewArea()->pixelScale() : 1.0;
}

// \name Paragraphs

void CTextWrapper::storeText(CParagraph& p, const CString& text)
{
    // rawText keeps the marker and the full length; only the display text is stripped and cut
    // below.
    p.rawText = text;
    p.text = text;
    p.disabled = 0;
    if (startsWith(text, "[N/A]"))
    {
        p.disabled = 1;
        p.text = text.mid(5);
    }
    // The limit applies after the marker is gone, so "[N/A]abcdef" with a limit of 3 shows "abc".
    // Characters of inline tags count towards it like others.
    if (maxParagraphLength > 0 && p.text.length() > maxParagraphLength)
        p.text = p.text.mid(0, maxParagraphLength);
}

void CTextWrapper::markChanged(uint32_t index)
{
    // An index may be queued twice. That only costs time, because layoutParagraph() starts by
    // discarding the paragraph's old lines.
    m_changedParagraphs.add(index);
}

uint32_t CTextWrapper::addParagraph(const CString& text)
{
    const uint32_t index = uint32_t(m_paragraphs.count());
    CParagraph* p = poolNew<CParagraph>();
    m_paragraphs.add(p);
    storeText(*p, text);
    markChanged(index);
    return index;
}

void CTextWrapper::insertParagraph(uint32_t index, const CString& text)
{
    const int32_t n = m_paragraphs.count();
    // An index past the end appends.
    if (index > uint32_t(n))
        index = uint32_t(n);
    CParagraph* p = poolNew<CParagraph>();
    // Grows the array by one slot, then moves the tail up from the back so that nothing is
    // overwritten. With 3 paragraphs and index 1, slot 2 goes to 3 and slot 1 to 2. Only pointers
    // move, so the lines in the index stay where they are.
    m_paragraphs.add(nullptr);
    for (int32_t i = n; i > int32_t(index); --i)
        m_paragraphs[i] = m_paragraphs[i - 1];
    m_paragraphs[int32_t(index)] = p;
    storeText(*p, text);
    // Pending indices at or after the gap now name the next paragraph.
    for (uint32_t& c : m_changedParagraphs)
        if (c >= index)
            ++c;
    // Queued after the shift above, which would otherwise move this new index on to the next
    // paragraph.
    markChanged(index);
    // The new paragraph has no lines yet; the ones after it carry their old number in each line.
    renumberFrom(int32_t(index) + 1);
    m_positionsDirty = 1;
}

bool CTextWrapper::setParagraphText(uint32_t index, const CString& text)
{
    if (index >= uint32_t(m_paragraphs.count()))
        return false;
    CParagraph& p = *m_paragraphs[int32_t(index)];
    if (p.text == text)
        return false;
    storeText(p, text);
    markChanged(index);
    return true;
}

void CTextWrapper::removeParagraph(uint32_t index)
{
    if (index >= uint32_t(m_paragraphs.count()))
        return;
    m_lineIndex.clear(); // holds pointers into the lines that go
    poolDelete(m_paragraphs[int32_t(index)]);
    m_paragraphs.removeAt(int32_t(index));
    // Keep the pending work pointing at the same paragraphs.
    int32_t kept = 0;
    // Compacts the queue in place: entries for the removed paragraph drop out and later ones move
    // down by one. Removing 3 from a queue of 1, 3, 4 leaves 1, 3.
    for (int32_t i = 0; i < m_changedParagraphs.count(); ++i)
    {
        const uint32_t c = m_changedParagraphs[i];
        if (c != index)
            m_changedParagraphs[kept++] = c > index ? c - 1 : c;
    }
    m_changedParagraphs.setCountUninitialised(kept);
    renumberFrom(int32_t(index));
    m_positionsDirty = 1;
}

void CTextWrapper::clearParagraphs()
{
    // The index goes first because it points into the lines deleted next.
    m_lineIndex.clear();
    for (int32_t i = m_paragraphs.count() - 1; i >= 0; --i)
        poolDelete(m_paragraphs[i]);
    m_paragraphs.clear();
    m_changedParagraphs.clear();
    m_positionsDirty = 1;
    m_relayoutAll = 1;
}

void CTextWrapper::renumberFrom(int32_t index) noexcept
{
    // Each line stores its paragraph's number, which findLineAtY() uses to look the paragraph up,
    // so the numbers must follow every insertion or removal.
    for (int32_t k = std::max(index, 0); k < m_paragraphs.count(); ++k)
        for (int32_t j = 0; j < m_paragraphs[k]->lines.count(); ++j)
            m_paragraphs[k]->lines[j].paragraph = uint32_t(k);
}

const CTextWrapper::CParagraph& CTextWrapper::paragraph(int32_t index) const noexcept
{
    return index >= 0 && index < m_paragraphs.count() ? *m_paragraphs[index] : m_placeholder;
}

int32_t CTextWrapper::getParagraphCount()
{
    // update() may add an empty paragraph to an empty text, so the count is at least 1 unless
    // allowNoParagraphs is set.
    update();
    return m_paragraphs.count();
}

// \name Settings

void CTextWrapper::setWrapped(bool wrapped) noexcept
{
    changeSetting(m_isWrapped, uint8_t(wrapped), m_relayoutAll);
}

void CTextWrapper::setLineHeightModifier(double modifier) noexcept
{
    changeSetting(m_lineHeightModifier, modifier, m_positionsDirty);
}

void CTextWrapper::setParagraphSpacing(double spacing) noexcept
{
    // Spacing moves whole lines up or down and changes no line break, so positionLines() alone is
    // enough.
    changeSetting(m_paragraphSpacing, spacing, m_positionsDirty);
}

void CTextWrapper::setAlignment(uint32_t alignment) noexcept
{
    // The x of a line and the extra width per blank are worked out in layoutParagraph(), hence the
    // full relayout.
    changeSetting(m_alignment, alignment, m_relayoutAll);
}

void CTextWrapper::setTopAligned(uint32_t topAligned) noexcept
{
    changeSetting(m_topAligned, topAligned, m_relayoutAll);
}

void CTextWrapper::setWidth(double width) noexcept
{
    changeSetting(m_width, width, m_relayoutAll);
}

void CTextWrapper::setAvailableHeight(double height) noexcept
{
    if (!nearlyEqual(m_availableHeight, height))
    {
        m_availableHeight = height;
        // Only vertically centred text depends on this height. A later switch away from top
        // alignment asks for a relayout itself, so the stored value is picked up then.
        if (m_topAligned == 0)
            m_relayoutAll = 1;
    }
}

// A null object is an error and leaves the current fonts in place. A style the object lacks uses
// its regular font, and the text is laid out again only if at least one font pointer differs. The
// fonts are not owned here.
CError* CTextWrapper::setFontObject(CFontObject* fontObject)
{
    if (!fontObject)
        return raiseError("@zunstr_CTextWrapper_setFontObject_NoFontObject Font object is empty.");
    for (int style = 0; style < CFontObject::kStyleCount; ++style)
    {
        CFont* font = fontObject->font(style);
        if (!font)
            font = fontObject->font(CFontObject::kRegular);
        if (m_fonts[style] != font)
        {
            m_fonts[style] = font;
            m_relayoutAll = 1;
        }
    }
    return nullptr;
}

void CTextWrapper::setMarkedParagraph(int32_t index)
{
    if (index == m_markedParagraph)
        return;
    // Queues a paragraph unless it is already waiting. An index of -1 turns into the largest
    // uint32_t, which update() skips as out of range.
    auto markOnce = [this](int32_t k)
    {
        for (uint32_t c : m_changedParagraphs)
            if (c == uint32_t(k))
                return;
        markChanged(uint32_t(k));
    };
    // Both paragraphs need a new layout: the old one loses the marker prefix and the new one gains
    // it.
    markOnce(m_markedParagraph);
    m_markedParagraph = index;
    markOnce(index);
    // The marker prefix can change the text's size.
    if (m_owner && m_owner->viewArea())
        m_owner->viewArea()->forceAreaUpdate();
}

// \name Layout

void CTextWrapper::update()
{
    // Gives an empty text one empty paragraph, and so normally one empty line with a height.
    if (m_paragraphs.count() == 0 && !allowNoParagraphs)
        addParagraph(CString());
    const double s = scaleFactor();
    const bool scaleChanged = !nearlyEqual(s, m_lastScale);
    const CFont* regular = m_fonts[CFontObject::kRegular];
    // A full relayout needs the regular font for its metrics. Until there is one, m_relayoutAll
    // stays set and only queued paragraphs are laid out, with the metrics last stored.
    if ((m_relayoutAll || scaleChanged) && regular)
    {
        m_relayoutAll = 0;
        // The three metrics are set before the loop because layoutParagraph() reads them.
        // dumpLayout() repeats these expressions, so change both together.
        m_ascent = regular->ascent * s * 0.9998;
        m_descent = regular->descent * s;
        m_fontHeight = regular->height * s;
        for (int32_t k = 0; k < m_paragraphs.count(); ++k)
            layoutParagraph(uint32_t(k));
    }
    else
    {
        // The bounds test drops entries that name no paragraph, such as the -1 from
        // setMarkedParagraph().
        for (int32_t i = 0; i < m_changedParagraphs.count(); ++i)
            if (m_changedParagraphs[i] < uint32_t(m_paragraphs.count()))
                layoutParagraph(m_changedParagraphs[i]);
    }
    m_changedParagraphs.clear();
    // layoutParagraph() sets m_positionsDirty, so new lines always reach positionLines(). A scale
    // change must get there too, since that is where m_lastScale is stored.
    if (!m_positionsDirty && !scaleChanged)
        return;
    positionLines(s);
}

void CTextWrapper::positionLines(double s)
{
    m_positionsDirty = 0;
    m_lastScale = s;
    m_lineIndex.clear();
    m_textWidth = 0.0;
    double y = 0.0;
    CLine* previous = nullptr;
    // Half the modifier is rounded and then doubled, so the space above and below the text is a
    // whole number of pixels. A modifier of 5 at scale 1 gives 2.5, then 3, then 6;
    // layoutParagraph() uses the same half as its top inset.
    const double modifier = 2.0 * roundHalfAway(m_lineHeightModifier * 0.5 * s);
    for (int32_t k = 0; k < m_paragraphs.count(); ++k)
    {
        CParagraph& p = *m_paragraphs[k];
        // Taken before the spacing is added, so startY of a later paragraph lies at the end of the
        // previous one and the gap is not part of height.
        p.startY = y;
        p.height = 0.0;
        if (k > 0)
            y += m_paragraphSpacing * s;
        for (int32_t j = 0; j < p.lines.count(); ++j)
        {
            CLine& line = p.lines[j];
            line.previous = previous;
            if (previous)
                previous->next = &line;
            previous = &line;
            // The box is rounded up to whole pixels and the line centred in it. A height of 17.4
            // with a modifier of 2 gives 19.4, a box of 20 and a y 0.3 below the box's top.
            const double h = line.height + modifier;
            line.fullHeight = std::ceil(h);
            line.y = y + (line.fullHeight - h) * 0.5;
            line.boxY = y;
            // A line with no height shares its key with the line after it, which then replaces it
            // in the index. It can still be reached through the previous and next links.
            m_lineIndex[y] = &line;
            y += line.fullHeight;
            p.height += line.fullHeight;
            m_textWidth = std::max(m_textWidth, line.lineWidth);
        }
    }
    // Ends the chain, as the last line may still hold a link from an earlier pass.
    if (previous)
        previous->next = nullptr;
    // With no lines at all, the text still reports the height of one line.
    m_textHeight = previous ? y : m_ascent + m_descent;
    if (m_topAligned || m_paragraphs.count() == 0)
        return;
    // Negative when the text is taller than the space: 100 available and 140 used gives -20, so it
    // overruns equally at top and bottom.
    const double dy = (m_availableHeight - m_textHeight) * 0.5;
    for (int32_t k = 0; k < m_paragraphs.count(); ++k)
    {
        CParagraph& p = *m_paragraphs[k];
        p.startY += dy;
        for (int32_t j = 0; j < p.lines.count(); ++j)
        {
            p.lines[j].y += dy;
            p.lines[j].boxY += dy;
        }
    }
    // A uniform shift keeps the keys' order.
    for (auto& node : m_lineIndex)
        node.key += dy;
}

void CTextWrapper::layoutParagraph(uint32_t index)
{
    CParagraph& p = *m_paragraphs[int32_t(index)];
    p.linkNames.clear();
    p.lines.clear();
    // From here on the index and the neighbours' links point at discarded lines, so
    // positionLines() has to run before they are used.
    m_positionsDirty = 1;
    const double s = scaleFactor();
    const double W = m_width - leftBorder - rightBorder;
    // Wrapped text with less than one pixel between the borders gets no lines.
    if (m_isWrapped && W < 1.0)
        return;

    CString text;
    // One star per character keeps the character indices the same as in the display text, and
    // leaves no '[' to be read as a tag.
    if (isPassword)
        for (int i = 0; i < p.text.length(); ++i)
            text.appendChar('*');
    else
        text = p.text;
    // The prefix becomes part of the laid-out text, so its tags work and the character indices of
    // this paragraph's lines count it too.
    if (int32_t(index) == m_markedParagraph && !markerPrefix.isEmpty())
    {
        CString prefixed = markerPrefix;
        prefixed.append(text);
        text = prefixed;
    }

    auto alignedX = [&](double lineWidth)
    {
        // Centring uses the full width and ignores the borders: width 200 and a line of 120 give
        // 40. Justified lines start at the left border like left-aligned ones.
        switch (m_alignment)
        {
        case kAlignCentre: return (m_width - lineWidth) * 0.5;
        case kAlignRight: return m_width - lineWidth - 2.0 * s - rightBorder;
        default: return leftBorder;
        }
    };

    if (text.isEmpty())
    {
        CLine& line = p.lines.add();
        line.height = m_ascent + m_descent;
        line.paragraph = index;
        line.x = m_alignment == kAlignCentre ? m_width * 0.5 : alignedX(0.0);
        return;
    }

    const double base = roundHalfAway(m_lineHeightModifier * 0.5 * s);
    // Distance from the top of the text to the baseline in whole pixels. Ascent 12.3 and descent
    // 3.4 give 16 - 4 = 12.
    const double textBox = std::ceil(m_ascent + m_descent) - std::ceil(m_descent);
    const int n = text.length();

    // The line under construction and the state saved at its last blank.
    CArray<CChar> chars;
    // A rule paragraph starts from zero height, so only its image gives the line any.
    double lineHeight = p.text == kRuleText ? 0.0 : m_ascent + m_descent;
    double imageRaise = 0.0;
    bool rule = false;
    uint32_t firstChar = 0;
    int32_t blankCount = 0;
    // penX is where the next character starts and xEnd is where the last one ended; they differ by
    // the one-pixel gap after each character.
    double penX = 0.0, xEnd = 0.0;
    int savedPos = 0;
    double savedHeight = 0.0, savedRaise = 0.0, savedPenX = 0.0;
    bool bold = false, italic = false, c1 = false, c2 = false, sup = false;

    auto endLine = [&](bool brokenAtBlank, int nextPos)
    {
        CLine& line = p.lines.add();
        for (const CChar& e : chars)
            line.chars.add(e);
        line.height = lineHeight;
        line.firstChar = firstChar;
        line.paragraph = index;
        line.imageRaise = imageRaise;
        line.lineWidth = std::max(penX, xEnd);
        // This comes before x is set, because the cut changes the width the alignment works with.
        if (isEllipsis && isReadOnly && !m_isWrapped && !rule)
        {
            // Centred text is cut evenly only while both borders are kept.
            const double room = m_alignment == kAlignCentre
                                    ? m_width - 2.0 * std::max(leftBorder, rightBorder)
                                : m_alignment == kAlignRight ? W - 2.0 * s
                                                             : W;
            if (line.lineWidth > room + 1e-9)
                fitWithEllipsis(line, room, base + textBox);
        }
        line.x = rule ? 0.0 : alignedX(line.lineWidth);
        // Only a line broken by wrapping is stretched; one ended by a newline, "[BR]" or the end
        // of the text keeps its natural width. With 200 available, a line of 170 and 3 blanks,
        // each blank gets 10 more.
        if (brokenAtBlank && m_alignment == kAlignJustify && blankCount >= 1)
            line.extraPerBlank = (W - line.lineWidth) / double(blankCount);
        chars.clear();
        lineHeight = m_ascent + m_descent;
        imageRaise = 0.0;
        rule = false;
        firstChar = uint32_t(nextPos);
        blankCount = 0;
        penX = xEnd = 0.0;
    };

    int i = 0;
    // Runs one step past the end, where a made-up newline closes the last line. A text ending in a
    // newline therefore gets an empty line after it.
    while (i <= n)
    {
        const uint32_t c = i < n ? text.charAt(i) : 10u;
        if (c == 32)
        {
            // Saved before the blank itself is placed, so a break here restores the line as it was
            // without the blank.
            ++blankCount;
            savedPos = i;
            savedHeight = lineHeight;
            savedRaise = imageRaise;
            savedPenX = penX;
        }

        int next = i + 1;
        bool endsLine = c == 10;
        bool isTag = false;
        CImage* image = nullptr;
        bool isGlyph = true;
        int32_t link = -1;
        double shift = 0.0;
        double imageHeight = 0.0;
        if (c == '[')
        {
            // Without a closing bracket, or with a name that matches no tag or image, isTag stays
            // false and the '[' is drawn as an ordinary character.
            const int close = text.find(CString("]"), i + 1);
            if (close >= 0)
            {
                const CString name = text.mid(i + 1, close - i - 1);
                struct CSwitch
                {
                    const char* on;
                    const char* off;
                    bool* flag;
                };
                const CSwitch switches[] = {
                    {"B", "/B", &bold}, {"I", "/I", &italic},  {"C1", "/C1", &c1},
                    {"C2", "/C2", &c2}, {"SUP", "/SUP", &sup},
                };
                for (const CSwitch& sw : switches)
                    if (name == sw.on || name == sw.off)
                    {
                        *sw.flag = name == sw.on;
                        isTag = true;
                    }
                if (name == "BR")
                {
                    isTag = true;
                    endsLine = true;
                }
                CImageTag tag;
                if (!isTag && parseImageTag(name, tag))
                {
                    image = CImageSetObject::findImage(tag.path, tag.imageName, tag.imageName.isEmpty());
                    if (image)
                    {
                        isTag = true;
                        isGlyph = false;
                        if (!tag.action.isEmpty())
                        {
                            link = -1;
                            // Tags with the same action share one entry in linkNames, and so one
                            // link number.
                            for (int32_t k = 0; k < p.linkNames.count(); ++k)
                                if (p.linkNames[k] == tag.action)
                                    link = k;
                            if (link < 0)
                            {
                                link = p.linkNames.count();
                                p.linkNames.add(tag.action);
                            }
                        }
                        const CImageLayer* l = firstLayer(image);
                        imageHeight = l ? double(l->offsetY + l->height) * s * l->invScale : 0.0;
                        // Only an image taller than the line so far raises it. If the line then
                        // breaks at an earlier blank, the saved height comes back and the image is
                        // met again on the next line.
                        if (imageHeight > lineHeight)
                        {
                            imageRaise = m_fontHeight * 0.5 + imageHeight * 0.5 - m_ascent;
                            lineHeight = imageHeight;
                        }
                        if (tag.path == "is.button" && tag.imageName == "HR")
                        {
                            imageRaise = 0.0;
                            rule = true;
                        }
                    }
                }
                if (isTag)
                    next = close + 1;
            }
        }

        // Style tags and "[BR]" draw nothing; images and ordinary characters go on to be placed.
        if (!isTag || !isGlyph)
        {
            if (isGlyph)
            {
                int style = CFontObject::kRegular;
                // Superscript takes precedence over bold and italic, and moves the glyph up by
                // half the font height.
                if (sup)
                {
                    style = CFontObject::kSuperscript;
                    shift = -0.5 * m_fontHeight;
                }
                else if (bold)
                    style = italic ? CFontObject::kBoldItalic : CFontObject::kBold;
                else if (italic)
                    style = CFontObject::kItalic;
                const CFont* font = m_fonts[style];
                // Codes below 32 get no image and so take up no room.
                if (font && c >= 32)
                {
                    // A character beyond the image range, or one without a layer, falls back to
                    // the font's missing glyph, if there is one.
                    image = c <= uint32_t(CImageSet::kMaxImageIndex) ? font->image(int(c)) : nullptr;
                    if (!firstLayer(image))
                        image = font->imageCount() > CFont::kMissingGlyph ? font->image(CFont::kMissingGlyph)
                                                                          : nullptr;
                }
            }
            const CImageLayer* l = firstLayer(image);
            if (l)
            {
                double a = 0.0;
                if (isGlyph)
                {
                    // Advances are rounded down inside a line but to the nearest pixel before a
                    // newline or the end of the text: 7.6 counts as 7 in the middle and 8 at the
                    // end.
                    const double exact = l->advance * s * l->invScale;
                    const bool beforeNewline = i + 1 >= n || text.charAt(i + 1) == 10;
                    a = beforeNewline ? roundHalfAway(exact) : std::floor(exact);
                }
                else if (!rule)
                    a = std::trunc(double(l->offsetX + l->width) * s * l->invScale);
                xEnd = penX + a;
                penX += a + 1.0;

                bool broken = false;
                // Compares the right edge without the trailing gap, so a character that ends
                // exactly at the limit still fits.
                if (m_isWrapped && xEnd > W)
                {
                    // keep is how many characters stay on the line. If a blank overflows, all
                    // those before it stay; otherwise the last blank is searched for. A blank at
                    // index 0 doesn't count, as it would leave an empty line. With no usable blank
                    // the word runs past the width, since words are never split.
                    int32_t keep = -1;
                    if (c == 32)
                        keep = chars.count();
                    else
                        for (int32_t k = chars.count() - 1; k >= 1 && keep < 0; --k)
                            if (chars[k].isBlank)
                                keep = k;
                    if (keep >= 1)
                    {
                        // Drops the blank and what followed it, then resumes after the blank. If
                        // "aaa bbb" overflows at its second b, the line keeps "aaa" and the next
                        // one starts at index 4.
                        chars.setCountUninitialised(keep);
                        --blankCount;
                        next = savedPos + 1;
                        lineHeight = savedHeight;
                        imageRaise = savedRaise;
                        penX = savedPenX;
                        xEnd = savedPenX;
                        broken = true;
                        endsLine = true;
                    }
                }
                if (!broken && !endsLine)
                {
                    CChar& e = chars.add();
                    // "[C2]" wins when both colours are on.
                    e.colorIndex = c2 ? 2u : (c1 ? 1u : 0u);
                    e.image = image;
                    e.link = link;
                    e.advance = a;
                    e.isPlain = link >= 0 ? 0 : 1;
                    e.isGlyph = isGlyph ? 1 : 0;
                    e.isRule = rule ? 1 : 0;
                    e.isBlank = c == 32 ? 1 : 0;
                    e.charIndex = uint32_t(i);
                    if (isGlyph)
                        e.shiftY = base + shift + textBox;
                    else if (rule)
                        e.shiftY = base;
                    else
                        e.shiftY = base + (m_ascent + m_descent) * 0.5 - imageHeight * 0.5;
                }
                if (broken)
                {
                    // The line is closed here, so the loop must skip the endsLine step below,
                    // which would add a second, empty line.
                    endLine(true, next);
                    i = next;
                    continue;
                }
            }
        }

        if (endsLine)
            endLine(false, next);
        i = next;
    }
}

void CTextWrapper::fitWithEllipsis(CLine& line, double W, double shiftY)
{
    const CFont* font = m_fonts[CFontObject::kRegular];
    // Without a regular font the line stays uncut.
    if (!font)
        return;
    const double s = scaleFactor();
    // The font's own ellipsis, or three full stops where it has none.
    CImage* dots[3] = {};
    int dotCount = 0;
    if (CImage* e = font->image(0x2026); firstLayer(e))
        dots[dotCount++] = e;
    else if (CImage* stop = font->image('.'); firstLayer(stop))
        for (; dotCount < 3; ++dotCount)
            dots[dotCount] = stop;
    double dotAdvance[3] = {};
    double dotsWidth = 0.0;
    for (int k = 0; k < dotCount; ++k)
    {
        const CImageLayer* l = firstLayer(dots[k]);
        // Same rounding as for text, with the last dot as the line's end. Three stops of 3.6 take
        // 3, 3 and 4, plus a gap each, so 13.
        const double exact = l->advance * s * l->invScale;
        dotAdvance[k] = k + 1 == dotCount ? roundHalfAway(exact) : std::floor(exact);
        dotsWidth += dotAdvance[k] + 1.0;
    }

    // The longest head that leaves room for the ellipsis, without the blanks
    // it would end in.
    int32_t keep = 0;
    double width = 0.0;
    // With W = 50, dots of 13 and characters of 7 plus the gap, 4 fit (32 + 13 = 45) and a fifth
    // would need 53. If none fit, the ellipsis stands alone, even when it is wider than W.
    while (keep < line.chars.count() && width + line.chars[keep].advance + 1.0 + dotsWidth <= W)
        width += line.chars[keep++].advance + 1.0;
    while (keep > 0 && line.chars[keep - 1].isBlank)
        width -= line.chars[--keep].advance + 1.0;
    // The ellipsis takes the index of the first character it hides, which must be read before the
    // cut.
    const uint32_t at = keep < line.chars.count() ? line.chars[keep].charIndex : 0u;
    line.chars.setCountUninitialised(keep);
    for (int k = 0; k < dotCount; ++k)
    {
        CChar& e = line.chars.add();
        // The defaults give the ellipsis the normal text colour and no link.
        e = CChar{};
        e.image = dots[k];
        e.advance = dotAdvance[k];
        e.charIndex = at;
        e.shiftY = shiftY;
    }
    line.lineWidth = width + dotsWidth;
}

// \name Queries

void CTextWrapper::getTextSize(double& width, double& height)
{
    update();
    width = m_textWidth;
    height = m_textHeight;
}

// Returns null in the gap between paragraphs and below the last line. The pointer lasts only until
// the next layout or removal.
const CTextWrapper::CLine* CTextWrapper::findLineAtY(bool includeSeparators, double y)
{
    update();
    const CLine* found = nullptr;
    // With a single line, a y anywhere above its bottom edge counts as a hit, even a negative one.
    if (m_lineIndex.count() == 1)
    {
        const CLine* only = m_lineIndex.first()->value;
        if (y < only->boxY + only->fullHeight)
            found = only;
    }
    else if (y >= 0.0 && m_lineIndex.count() > 1)
    {
        // The greatest key not above y: the line before the first key above it.
        const auto* above = m_lineIndex.upperBound(y);
        const CLine* candidate = nullptr;
        if (above)
        {
            // Lines without height share their key with the next line, which
            // holds the entry; step back over them.
            candidate = above->value->previous;
            while (candidate && candidate->boxY > y && candidate->previous)
                candidate = candidate->previous;
        }
        else
            for (auto& node : m_lineIndex)
                candidate = node.value;
        // The whole box counts: its top row lies above the centred y, and a
        // click there is on the line.
        if (candidate && m_lineIndex.first()->key <= y && candidate->boxY <= y &&
            y < candidate->boxY + candidate->fullHeight)
            found = candidate;
    }
    // Decided by the whole paragraph's text, so a rule image mixed with other text in a paragraph
    // is still returned.
    if (found && !includeSeparators && paragraph(int32_t(found->paragraph)).text == kRuleText)
        return nullptr;
    return found;
}

// Writes the layout as one "label value" text per entry, with paragraphs, lines and characters
// numbered from 0. Without a regular font it adds nothing.
void CTextWrapper::dumpLayout(CObjArray<CString>& lines)
{
    const CFont* regular = m_fonts[CFontObject::kRegular];
    if (!regular)
        return;
    update();
    const double s = scaleFactor();
    appendValue(lines, "FontAscent ", regular->ascent * s * 0.9998);
    appendValue(lines, "FontDescent ", regular->descent * s);
    appendValue(lines, "FontHeight ", regular->height * s);
    char text[200];
    auto two = [](double v)
    {
        return roundHalfAway(v * 100.0) / 100.0;
    };
    // Shows the modifier as positionLines() applies it, beside the value that was set.
    std::snprintf(text, sizeof text, "LineHeightModifier %.2f (original %.2f, winscale %.2f)",
                  two(2.0 * roundHalfAway(m_lineHeightModifier * 0.5 * s)), two(m_lineHeightModifier),
                  two(s));
    lines.add(CString(text));
    std::snprintf(text, sizeof text, "TextSize %.2f x %.2f", two(m_textWidth), two(m_textHeight));
    lines.add(CString(text));
    appendValue(lines, "AvailableHeight ", m_availableHeight);
    // The same offset that positionLines() adds to the lines below, whose y values already include
    // it.
    appendValue(lines, "AlignOffsetY ", m_topAligned ? 0.0 : (m_availableHeight - m_textHeight) * 0.5);
    for (int32_t i = 0; i < m_paragraphs.count(); ++i)
    {
        const CParagraph& p = *m_paragraphs[i];
        std::snprintf(text, sizeof text, "Paragraph[%d].StartY ", int(i));
        appendValue(lines, text, p.startY);
        for (int32_t j = 0; j < p.lines.count(); ++j)
        {
            const CLine& line = p.lines[j];
            std::snprintf(text, sizeof text, "Paragraph[%d].Line[%d].StartY ", int(i), int(j));
            appendValue(lines, text, line.y);
            std::snprintf(text, sizeof text, "Paragraph[%d].Line[%d].Height ", int(i), int(j));
            appendValue(lines, text, line.fullHeight);
            for (int32_t k = 0; k < line.chars.count(); ++k)
            {
                std::snprintf(text, sizeof text, "Paragraph[%d].Line[%d].Char[%d].ShiftY ", int(i), int(j),
                              int(k));
                appendValue(lines, text, line.chars[k].shiftY);
            }
        }
    }
}

} // namespace zun
