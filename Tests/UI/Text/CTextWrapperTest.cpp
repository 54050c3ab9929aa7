// The rich-text wrapper owned by a view of a headless window, with the built
// fonts (regular "micro", bold "base", so the two styles tell apart) and the
// button image set: markup, images and rule lines, "[N/A]", line breaks,
// wrapping and justification, password text, line heights, spacing and
// centring, the line index and the layout dump, against advances and metrics
// read from the fonts in the test.
#include "RulerTestSupport.h"

#include "Other/Graphics/CFont.h"
#include "Other/Graphics/CImage.h"
#include "Other/Graphics/CImageLayer.h"
#include "Core/App/CClipboard.h"
#include "UI/Resources/CFontObject.h"
#include "UI/Resources/CImageSetObject.h"
#include "UI/Text/CTextWrapper.h"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

using namespace rulertest;

namespace
{

// Rounds halves away from zero on both sides: 2.5 gives 3 and -2.5 gives -3, where floor(x + 0.5)
// alone would turn -2.5 into -2.
double rha(double x)
{
    return x >= 0.0 ? std::floor(x + 0.5) : -std::floor(0.5 - x);
}

CString text(const char* utf8)
{
    CString s;
    s.assignUtf8(utf8);
    return s;
}

// Loads one font object with a regular and a bold style before each test and hands out wrappers
// that use it. The advance helpers read the same fonts, so expected positions follow the font
// files and are not fixed numbers.
class TextWrapperTest : public RulerWindowTest
{
protected:
    // A fatal failure in here keeps the test body from running, so the tests use the three font
    // pointers without checking them again.
    void SetUp() override
    {
        RulerWindowTest::SetUp();
        zuntest::XmlElement top = element("", "");
        top.children.push_back(
            node("core:object", "textfonts", {},
                 {node("font", "rich", {},
                       {node("core:object", "regular",
                             {{"is-font-style", "true"}, {"file", "../../../Gfx/Fonts/micro.fnt"}}),
                        node("core:object", "bold",
                             {{"is-font-style", "true"}, {"file", "../../../Gfx/Fonts/base.fnt"}})})}));
        // The built document goes into a member, so its bytes live as long as the fixture and not
        // just for the load call.
        m_doc = zuntest::XmlDocBuilder().build(top);
        CString error;
        ASSERT_FALSE(takeErrorText(
            g_sharedObject->loadXMLMemory(m_doc.data(), uint32_t(m_doc.size()), true, true), error, true))
            << str(error);
        fonts = dynamic_cast<CFontObject*>(g_sharedObject->findObject(CString("textfonts.rich")));
        ASSERT_NE(fonts, nullptr);
        regular = fonts->font(CFontObject::kRegular);
        bold = fonts->font(CFontObject::kBold);
        ASSERT_NE(regular, nullptr);
        ASSERT_NE(bold, nullptr);
        // The tests tell bold from regular by comparing image pointers, which would mean nothing
        // if both styles gave the same font.
        ASSERT_NE(regular, bold);
    }

public:
    // A wrapper owned by a view of a window at scale s.
    struct Owned
    {
        Owned(TextWrapperTest& t, double s)
            : w(s, 300, 200, {node("ui:view", "text", {{"width", "300"}, {"height", "200"}})})
            , wrapper(w.find("text"))
        {
            // setFontObject reports failure through the returned error, so a null pointer means
            // that the fonts were taken.
            EXPECT_EQ(wrapper.setFontObject(t.fonts), nullptr);
            wrapper.setAlignment(CTextWrapper::kAlignLeft);
            // Wide enough for the short texts used here. Selection rectangles that run to the
            // right edge end at this 1000, and a pointer at x 1001 is outside the text.
            wrapper.setWidth(1000);
        }
        // The window is declared before the wrapper on purpose: members are built in this order
        // and destroyed in reverse, so the view that owns the wrapper exists for the wrapper's
        // whole life.
        Window w;
        CTextWrapper wrapper;
    };

    const CImageLayer& glyph(const CFont* f, uint32_t c) const { return *f->image(int(c))->layer(0); }
    // Width of a glyph that has another one after it, in whole pixels. With advance 13, invScale
    // 0.5 and scale 1 the product is 6.5 and the result 6; lastAdvance gives 7 for the same glyph.
    double floorAdvance(const CFont* f, uint32_t c, double s) const
    {
        const CImageLayer& g = glyph(f, c);
        return std::floor(g.advance * s * g.invScale);
    }
    // Width of the final glyph of a text, rounded to the nearest pixel where floorAdvance cuts the
    // fraction off.
    double lastAdvance(const CFont* f, uint32_t c, double s) const
    {
        const CImageLayer& g = glyph(f, c);
        return rha(g.advance * s * g.invScale);
    }

    CFontObject* fonts = nullptr;
    CFont* regular = nullptr;
    CFont* bold = nullptr;

private:
    std::vector<uint8_t> m_doc;
};

// \name Markup

struct MarkupCase
{
    const char* text;
    const char* shown;  // the characters that get elements
    const char* styles; // per element: 'b' bold font, 'r' regular
    // Offset of each shown character in the raw text, with tags counted. In "[B]ab[/B]c" the
    // opening tag takes 0 to 2, so a is 3 and b is 4; the closing tag takes 5 to 8, which puts c
    // at 9.
    std::vector<uint32_t> indices;
};

// Tags that cannot be resolved stay visible as plain characters: an unknown name, a bracket that
// is never closed, and an image that is not found. Their indices then run on without a gap.
const MarkupCase kMarkupCases[] = {
    {"[B]ab[/B]c", "abc", "bbr", {3, 4, 9}},
    {"[X]y", "[X]y", "rrrr", {0, 1, 2, 3}},
    {"a[b", "a[b", "rrr", {0, 1, 2}},
    {"[B", "[B", "rr", {0, 1}},
    {"[B][B]a[/B]b", "ab", "br", {6, 11}}, // switches are flags, not counters
    {"[C1]x[/C1]", "x", "r", {4}},
    {"[IMG=no.such#x]",
     "[IMG=no.such#x]",
     "rrrrrrrrrrrrrrr",
     {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14}},
};

TEST_F(TextWrapperTest, MarkupPicksFontsAndIndices)
{
    Owned o(*this, 1.0);
    for (const MarkupCase& c : kMarkupCases)
    {
        o.wrapper.clearParagraphs();
        o.wrapper.addParagraph(text(c.text));
        // No update() is needed before the lines are read: asking for the count brings the layout
        // up to date.
        ASSERT_EQ(o.wrapper.getParagraphCount(), 1) << c.text;
        const CTextWrapper::CParagraph& p = o.wrapper.paragraph(0);
        ASSERT_EQ(p.lines.count(), 1) << c.text;
        const CTextWrapper::CLine& line = p.lines[0];
        // Checked fatally because the loop uses the element number to index the strings and the
        // index list of the case.
        ASSERT_EQ(size_t(line.chars.count()), std::strlen(c.shown)) << c.text;
        for (int k = 0; k < line.chars.count(); ++k)
        {
            const CFont* f = c.styles[k] == 'b' ? bold : regular;
            EXPECT_EQ(line.chars[k].image, f->image(int(uint8_t(c.shown[k])))) << c.text << " element " << k;
            EXPECT_EQ(line.chars[k].charIndex, c.indices[size_t(k)]) << c.text << " element " << k;
            EXPECT_TRUE(line.chars[k].isGlyph);
        }
    }
}

// Colour tags are independent switches. Between [C2] and [/C2] both are on and slot 2 is used;
// once C2 closes, C1 is still on, so d goes back to slot 1, and e, after both have closed, to slot
// 0.
TEST_F(TextWrapperTest, ColourSlotsWithC2Winning)
{
    Owned o(*this, 1.0);
    o.wrapper.addParagraph(text("a[C1]b[C2]c[/C2]d[/C1]e"));
    o.wrapper.update();
    const CTextWrapper::CLine& line = o.wrapper.paragraph(0).lines[0];
    ASSERT_EQ(line.chars.count(), 5);
    const uint32_t expected[] = {0, 1, 2, 1, 0};
    for (int k = 0; k < 5; ++k)
        EXPECT_EQ(line.chars[k].colorIndex, expected[k]) << k;
}

// Each element's x (line x plus the advances and the pixel of space before it)
// from the font's advances: floored, the last one rounded.
TEST_F(TextWrapperTest, ElementPositionsSumTheFontAdvances)
{
    for (double s : {1.0, 2.0})
    {
        Owned o(*this, s);
        // The border is a plain field with no setter to mark the layout as stale, hence the
        // explicit invalidateLayout call.
        o.wrapper.leftBorder = 7;
        o.wrapper.invalidateLayout();
        o.wrapper.addParagraph(text("Wavy text"));
        o.wrapper.update();
        const CTextWrapper::CLine& line = o.wrapper.paragraph(0).lines[0];
        const std::string t = "Wavy text";
        ASSERT_EQ(line.chars.count(), int(t.size()));
        EXPECT_EQ(line.x, 7.0);
        double x = 0;
        for (size_t k = 0; k < t.size(); ++k)
        {
            const double a = k + 1 == t.size() ? lastAdvance(regular, uint8_t(t[k]), s)
                                               : floorAdvance(regular, uint8_t(t[k]), s);
            EXPECT_EQ(line.chars[int(k)].advance, a) << s << " " << k;
            // One pixel of space is added for each element, the last one included, so the nine
            // characters add nine pixels to the sum of their advances.
            x += a + 1.0;
        }
        EXPECT_EQ(line.lineWidth, x) << s;
        double width = 0, height = 0;
        o.wrapper.getTextSize(width, height);
        // The text width leaves the left border out: the line starts at x 7, yet the width is the
        // same sum that starts from zero.
        EXPECT_EQ(width, x);
    }
}

// \name Images and special paragraphs

TEST_F(TextWrapperTest, RuleLineIsSkippedUnlessSeparatorsAreAsked)
{
    // A paragraph holding just the HR image becomes a rule line. It takes its height from the
    // image instead of the font, has no advance, and still keeps the link given after the colon.
    Owned o(*this, 1.0);
    o.wrapper.addParagraph(text("above"));
    o.wrapper.addParagraph(text("[IMG=is.button#HR:Action]"));
    o.wrapper.update();
    const CTextWrapper::CParagraph& p = o.wrapper.paragraph(1);
    ASSERT_EQ(p.lines.count(), 1);
    const CTextWrapper::CLine& line = p.lines[0];
    CImage* hr = CImageSetObject::findImage(CString("is.button"), CString("HR"), false);
    ASSERT_NE(hr, nullptr);
    const CImageLayer& l = *hr->layer(0);
    ASSERT_EQ(line.chars.count(), 1);
    EXPECT_EQ(line.x, 0.0);
    EXPECT_EQ(line.height, double(l.offsetY + l.height) * l.invScale);
    EXPECT_EQ(line.chars[0].image, hr);
    EXPECT_EQ(line.chars[0].advance, 0.0);
    EXPECT_TRUE(line.chars[0].isRule);
    EXPECT_FALSE(line.chars[0].isGlyph);
    EXPECT_FALSE(line.chars[0].isPlain);
    // The link is an index into the paragraph's linkNames, so 0 points at "Action", the single
    // entry checked below.
    EXPECT_EQ(line.chars[0].link, 0);
    ASSERT_EQ(p.linkNames.count(), 1);
    EXPECT_EQ(p.linkNames[0], "Action");
    const double mid = line.y + line.fullHeight * 0.5;
    // The flag decides whether rule lines can be found. Without it a point in the middle of the
    // rule finds nothing, rather than the nearest text line.
    EXPECT_EQ(o.wrapper.findLineAtY(false, mid), nullptr);
    EXPECT_EQ(o.wrapper.findLineAtY(true, mid), &line);
    EXPECT_EQ(o.wrapper.findLineAtY(false, 0.5), &o.wrapper.paragraph(0).lines[0]);
}

class LineRowsTest : public TextWrapperTest, public testing::WithParamInterface<double>
{
};

// A press lands on a whole pixel row; every row of a line's box, its top row
// above the centred glyphs included, finds that line, at every scale.
TEST_P(LineRowsTest, EveryPixelRowOfALineFindsIt)
{
    Owned o(*this, GetParam());
    for (const char* t : {"first", "second", "third"})
        o.wrapper.addParagraph(text(t));
    o.wrapper.update();
    double top = 0.0;
    for (int k = 0; k < 3; ++k)
    {
        const CTextWrapper::CLine& line = o.wrapper.paragraph(k).lines[0];
        // Whole box heights keep the running top on whole pixel rows. With a fractional height the
        // integer rows tried below would drift away from the line boundaries.
        ASSERT_EQ(line.fullHeight, std::ceil(line.fullHeight));
        for (int row = 0; row < int(line.fullHeight); ++row)
        {
            // The row at the lower edge is left to the next line: a box 14 high starting at 0 owns
            // rows 0 to 13, and row 14 finds the second line.
            EXPECT_EQ(o.wrapper.findLineAtY(false, top + row), &line) << "line " << k << " row " << row;
        }
        top += line.fullHeight;
    }
    EXPECT_EQ(o.wrapper.findLineAtY(false, top), nullptr) << "below the last line";
}

// Test name suffixes may hold letters, digits and underscores but no dot, so the scale is
// multiplied by ten: 1.5 becomes x15.
INSTANTIATE_TEST_SUITE_P(Scales, LineRowsTest, testing::Values(1.0, 1.5, 2.0),
                         [](const testing::TestParamInfo<double>& i)
                         { return "x" + std::to_string(int(i.param * 10)); });

TEST_F(TextWrapperTest, NotAvailablePrefixDisablesAndIsHidden)
{
    Owned o(*this, 1.0);
    // The prefix is taken off as the paragraph is added, before any layout. The display text loses
    // it, while rawText keeps what was passed in.
    o.wrapper.addParagraph(text("[N/A]Item"));
    const CTextWrapper::CParagraph& p = o.wrapper.paragraph(0);
    EXPECT_TRUE(p.disabled);
    EXPECT_EQ(p.text, "Item");
    EXPECT_EQ(p.rawText, "[N/A]Item");
    // Compared with the display text, so the same raw text is a change.
    EXPECT_TRUE(o.wrapper.setParagraphText(0, text("[N/A]Item")));
    // Equal to the display text, so it counts as no change. An index past the last paragraph is
    // refused with the same false and adds nothing.
    EXPECT_FALSE(o.wrapper.setParagraphText(0, text("Item")));
    EXPECT_FALSE(o.wrapper.setParagraphText(3, text("x")));
    EXPECT_TRUE(o.wrapper.setParagraphText(0, text("Other")));
    // The disabled state belongs to the text that was set: new text without the prefix enables the
    // paragraph again.
    EXPECT_FALSE(o.wrapper.paragraph(0).disabled);
    // Out of range reads the empty, enabled placeholder.
    EXPECT_TRUE(o.wrapper.paragraph(9).text.isEmpty());
    EXPECT_FALSE(o.wrapper.paragraph(-1).disabled);
}

// A break at the very end still opens a line, so there is a place for the caret after it. The tag
// and the newline character must give the same two lines.
TEST_F(TextWrapperTest, TrailingBreakGivesEmptyLastLine)
{
    Owned o(*this, 1.0);
    for (const char* t : {"ab[BR]", "ab\n"})
    {
        o.wrapper.clearParagraphs();
        o.wrapper.addParagraph(text(t));
        o.wrapper.update();
        const CTextWrapper::CParagraph& p = o.wrapper.paragraph(0);
        ASSERT_EQ(p.lines.count(), 2) << t;
        EXPECT_EQ(p.lines[0].chars.count(), 2) << t;
        EXPECT_EQ(p.lines[1].chars.count(), 0) << t;
        // The empty line starts just past the break, measured in raw characters: 6 for "ab[BR]",
        // whose tag is four long, and 3 for "ab" with a newline.
        EXPECT_EQ(p.lines[1].firstChar, uint32_t(std::strlen(t))) << t;
        EXPECT_EQ(p.lines[1].y, p.lines[0].y + p.lines[0].fullHeight) << t;
    }
}

TEST_F(TextWrapperTest, EmptyWrapperGetsOneEmptyParagraph)
{
    Owned o(*this, 1.0);
    // Asking for the count adds the empty paragraph, so code that reads paragraph 0 afterwards
    // finds a real line there.
    EXPECT_EQ(o.wrapper.getParagraphCount(), 1);
    const CTextWrapper::CParagraph& p = o.wrapper.paragraph(0);
    ASSERT_EQ(p.lines.count(), 1);
    // With no element to measure, the line takes its height from the regular font. The comparison
    // is exact, so the expression has to keep this factor and form.
    EXPECT_EQ(p.lines[0].height, regular->ascent * 0.9998 + regular->descent);
    EXPECT_EQ(p.lines[0].lineWidth, 0.0);

    Owned none(*this, 1.0);
    // Set before the count is first asked for, because that call is what would add the empty
    // paragraph.
    none.wrapper.allowNoParagraphs = 1;
    EXPECT_EQ(none.wrapper.getParagraphCount(), 0);
    EXPECT_EQ(none.wrapper.findLineAtY(true, 0.0), nullptr);
}

// In password mode the tag is not interpreted: its three characters and the x give four stars, and
// the bold switch has no effect on the font used for them.
TEST_F(TextWrapperTest, PasswordHidesMarkup)
{
    Owned o(*this, 1.0);
    o.wrapper.isPassword = 1;
    o.wrapper.addParagraph(text("[B]x"));
    o.wrapper.update();
    const CTextWrapper::CLine& line = o.wrapper.paragraph(0).lines[0];
    ASSERT_EQ(line.chars.count(), 4);
    for (const CTextWrapper::CChar& c : line.chars)
        EXPECT_EQ(c.image, regular->image('*'));
}

// The prefix is markup itself. It adds one bold element in front of the marked paragraph and
// leaves the others as they were.
TEST_F(TextWrapperTest, MarkerPrefixOnTheMarkedParagraph)
{
    Owned o(*this, 1.0);
    o.wrapper.markerPrefix = text("[B]>[/B]");
    o.wrapper.addParagraph(text("a"));
    o.wrapper.addParagraph(text("b"));
    o.wrapper.setMarkedParagraph(1);
    o.wrapper.update();
    EXPECT_EQ(o.wrapper.paragraph(0).lines[0].chars.count(), 1);
    const CTextWrapper::CLine& line = o.wrapper.paragraph(1).lines[0];
    ASSERT_EQ(line.chars.count(), 2);
    EXPECT_EQ(line.chars[0].image, bold->image('>'));
    // An index of -1 takes the mark away. The extra element is gone after the next update, since
    // the prefix exists in the layout and not in the paragraph's text.
    o.wrapper.setMarkedParagraph(-1);
    o.wrapper.update();
    EXPECT_EQ(o.wrapper.paragraph(1).lines[0].chars.count(), 1);
}

// \name Wrapping

TEST_F(TextWrapperTest, WrapsAtBlanksAndJustifiesOnlyWrappedLines)
{
    Owned o(*this, 1.0);
    // W ends between the last 'b' and the end of the blank after it.
    double penAfterB = 0;
    // Sums the five elements of "aa bb", each with its pixel of space, to get the pen position
    // where the second blank starts.
    for (char c : std::string("aa bb"))
        penAfterB += floorAdvance(regular, uint8_t(c), 1.0) + 1.0;
    const double blank = floorAdvance(regular, ' ', 1.0);
    // A blank of at least two pixels puts W half a pixel or more past the b and still short of the
    // blank's end. With a blank of 4, W is 1.5 past the b, so "aa bb" fits and the next blank does
    // not.
    ASSERT_GE(blank, 2.0);
    const double W = penAfterB + (blank - 1.0) * 0.5;
    o.wrapper.setWrapped(true);
    o.wrapper.setAlignment(CTextWrapper::kAlignJustify);
    o.wrapper.leftBorder = 3;
    o.wrapper.rightBorder = 2;
    // The borders take 3 and 2 from the width, so exactly W is left for the text.
    o.wrapper.setWidth(W + 5);
    o.wrapper.addParagraph(text("aa bb cc"));
    o.wrapper.update();
    const CTextWrapper::CParagraph& p = o.wrapper.paragraph(0);
    ASSERT_EQ(p.lines.count(), 2);
    EXPECT_EQ(p.lines[0].chars.count(), 5);
    // The blank at which the line breaks is not counted in the width.
    EXPECT_EQ(p.lines[0].lineWidth, penAfterB);
    EXPECT_EQ(p.lines[0].x, 3.0);
    // The line keeps one blank, so that blank receives the whole slack. With several blanks the
    // slack would have to be shared between them.
    EXPECT_DOUBLE_EQ(p.lines[0].extraPerBlank, W - penAfterB);
    // The breaking blank at index 5 belongs to neither line, so the second line starts at 6. As
    // the paragraph's last line it is not stretched.
    EXPECT_EQ(p.lines[1].firstChar, 6u);
    EXPECT_EQ(p.lines[1].chars.count(), 2);
    EXPECT_EQ(p.lines[1].chars[0].charIndex, 6u);
    EXPECT_EQ(p.lines[1].extraPerBlank, 0.0);
}

struct WrapCase
{
    const char* text;
    // Consumed blanks are not counted, so the numbers may add up to less than the text: "a b c"
    // has five characters and three elements.
    std::vector<int> lineChars; // elements per line
};

const WrapCase kWrapCases[] = {
    {"abcdefghij", {10}},       // an overlong word stays whole
    {" abcdef", {7}},           // a leading blank is no break point
    {"aa abcdefghij", {2, 10}}, // the long word moves down whole
    {"a b c", {1, 1, 1}},       // the breaking blanks are consumed
};

TEST_F(TextWrapperTest, OverlongWordsAndLeadingBlanks)
{
    Owned o(*this, 1.0);
    o.wrapper.setWrapped(true);
    // Narrower than any two glyphs.
    o.wrapper.setWidth(floorAdvance(regular, 'a', 1.0) + 1.5);
    for (const WrapCase& c : kWrapCases)
    {
        o.wrapper.clearParagraphs();
        o.wrapper.addParagraph(text(c.text));
        o.wrapper.update();
        const CTextWrapper::CParagraph& p = o.wrapper.paragraph(0);
        ASSERT_EQ(size_t(p.lines.count()), c.lineChars.size()) << c.text;
        for (int j = 0; j < p.lines.count(); ++j)
            EXPECT_EQ(p.lines[j].chars.count(), c.lineChars[size_t(j)]) << c.text << " line " << j;
    }
}

// With less than a pixel of width a wrapped paragraph gets no lines, unlike an overlong word,
// which still gets one. Code that reads lines[0] must check the count first.
TEST_F(TextWrapperTest, NoLinesWhenWrappedWithoutRoom)
{
    Owned o(*this, 1.0);
    o.wrapper.setWrapped(true);
    o.wrapper.setWidth(0.5);
    o.wrapper.addParagraph(text("abc"));
    o.wrapper.update();
    EXPECT_EQ(o.wrapper.paragraph(0).lines.count(), 0);
}

// \name Vertical positions

TEST_F(TextWrapperTest, LineHeightModifierAtScaleTwo)
{
    Owned o(*this, 2.0);
    o.wrapper.setLineHeightModifier(3);
    o.wrapper.addParagraph(text("x"));
    o.wrapper.update();
    const CTextWrapper::CLine& line = o.wrapper.paragraph(0).lines[0];
    // Height of the text alone, with both metrics taken at scale 2. The modifier adds to
    // fullHeight and does not change this value.
    const double h = regular->ascent * 2 * 0.9998 + regular->descent * 2;
    EXPECT_EQ(line.height, h);
    // round(3 x 0.5 x 2) = 3 pixels above and below.
    EXPECT_EQ(line.fullHeight, std::ceil(h + 6));
    // Rounding the box up leaves a fraction of a pixel, which is split above and below. If h + 6
    // is 33.4, the box is 34 and the line starts 0.3 below its top.
    EXPECT_EQ(line.y, (std::ceil(h + 6) - (h + 6)) * 0.5);
    // Measured from the top of the box: the 3 pixels above, then the text height less the descent,
    // each rounded up separately. With h 27.4 and a scaled descent of 5.2 that is 3 + 28 - 6 = 25.
    const double glyphTop = 3 + std::ceil(h) - std::ceil(regular->descent * 2);
    EXPECT_EQ(line.chars[0].shiftY, glyphTop);
}

TEST_F(TextWrapperTest, ParagraphSpacingAndCentring)
{
    Owned o(*this, 1.0);
    o.wrapper.setParagraphSpacing(4);
    o.wrapper.addParagraph(text("one"));
    o.wrapper.addParagraph(text("two"));
    o.wrapper.update();
    // Both references are read again after the later updates, so the test also relies on a new
    // layout leaving the paragraph objects in place.
    const CTextWrapper::CParagraph& p0 = o.wrapper.paragraph(0);
    const CTextWrapper::CParagraph& p1 = o.wrapper.paragraph(1);
    const double full = p0.lines[0].fullHeight;
    EXPECT_EQ(p0.height, full);
    // Paragraphs touch each other. The spacing lies inside the second one, above its line, and the
    // first paragraph has none, so two paragraphs add 4 to the text height once.
    EXPECT_EQ(p1.startY, p0.startY + p0.height);
    EXPECT_DOUBLE_EQ(p1.lines[0].y - p1.startY, 4 + p0.lines[0].y);
    double width = 0, height = 0;
    o.wrapper.getTextSize(width, height);
    EXPECT_EQ(height, 2 * full + 4);

    // Centred only once top alignment is off.
    o.wrapper.setAvailableHeight(100);
    o.wrapper.update();
    // While the text is top aligned, the available height of 100 moves nothing.
    EXPECT_EQ(p0.startY, 0.0);
    o.wrapper.setTopAligned(0);
    o.wrapper.update();
    // Half of the height that is left over. A text 32 high in 100 starts at 34.
    const double dy = (100 - height) * 0.5;
    EXPECT_EQ(p0.startY, dy);
    EXPECT_EQ(o.wrapper.findLineAtY(false, dy + full + 4 + 0.5), &p1.lines[0]);
    EXPECT_EQ(o.wrapper.findLineAtY(false, dy + full + 2), nullptr); // in the spacing
    EXPECT_EQ(o.wrapper.findLineAtY(false, dy - 0.5), nullptr);
    EXPECT_EQ(o.wrapper.findLineAtY(false, -1.0), nullptr);
    // Comparisons with a NaN are false, so a search built on them must still end in null and not
    // on some line.
    EXPECT_EQ(o.wrapper.findLineAtY(false, std::nan("")), nullptr);
    EXPECT_EQ(o.wrapper.findLineAtY(false, dy + height + 1), nullptr);
}

// Inserting and removing keeps the line numbers, the chain and the index whole.
TEST_F(TextWrapperTest, InsertAndRemoveKeepTheLinesConsistent)
{
    Owned o(*this, 1.0);
    for (const char* t : {"a", "b[BR]c", "d"})
        o.wrapper.addParagraph(text(t));
    o.wrapper.update();
    // Inserting at 1 moves the old paragraphs 1 and 2 to 2 and 3, so the change on the next line
    // replaces "d". The order is then a, x and y, b and c, e.
    o.wrapper.insertParagraph(1, text("x\ny"));
    o.wrapper.setParagraphText(3, text("e"));
    // Walks the lines in order and compares each with three things: the paragraph number it
    // stores, its links to the neighbours, and the line found at its own y. A failed ASSERT leaves
    // just this lambda, not the whole test.
    auto check = [&](const std::vector<std::string>& firstChars)
    {
        ASSERT_EQ(o.wrapper.getParagraphCount(), int(firstChars.size()));
        // Kept outside the paragraph loop, because the chain runs across paragraph borders: the
        // first line of one paragraph links back to the last line of the one before.
        const CTextWrapper::CLine* previous = nullptr;
        for (int k = 0; k < o.wrapper.paragraphCountNoUpdate(); ++k)
        {
            const CTextWrapper::CParagraph& p = o.wrapper.paragraph(k);
            ASSERT_GE(p.lines.count(), 1);
            EXPECT_EQ(p.lines[0].chars[0].image, regular->image(uint8_t(firstChars[size_t(k)][0]))) << k;
            for (int j = 0; j < p.lines.count(); ++j)
            {
                const CTextWrapper::CLine& line = p.lines[j];
                EXPECT_EQ(line.paragraph, uint32_t(k));
                EXPECT_EQ(line.previous, previous);
                if (previous)
                {
                    EXPECT_EQ(previous->next, &line);
                }
                EXPECT_EQ(o.wrapper.findLineAtY(true, line.y + 0.5), &line);
                previous = &line;
            }
        }
        ASSERT_NE(previous, nullptr);
        EXPECT_EQ(previous->next, nullptr);
    };
    check({"a", "x", "b", "e"});
    o.wrapper.removeParagraph(0);
    // Index 7 is out of range with three paragraphs left and must remove nothing. The removal
    // before it shifts the paragraph numbers down and leaves the new first line without a
    // predecessor.
    o.wrapper.removeParagraph(7);
    check({"x", "b", "e"});
}

TEST_F(TextWrapperTest, MissingFontObjectIsAnError)
{
    Owned o(*this, 1.0);
    // A null font object is refused with an error, and the wrapper can still lay out text with the
    // fonts it had.
    CError* error = o.wrapper.setFontObject(nullptr);
    CString message;
    ASSERT_TRUE(takeErrorText(error, message, false));
    EXPECT_NE(str(message).find("Font object is empty."), std::string::npos);
    // The fonts stay.
    o.wrapper.addParagraph(text("a"));
    o.wrapper.update();
    EXPECT_EQ(o.wrapper.paragraph(0).lines[0].chars.count(), 1);
}

TEST_F(TextWrapperTest, DumpOfTwoParagraphs)
{
    Owned o(*this, 2.0);
    o.wrapper.setLineHeightModifier(1);
    o.wrapper.addParagraph(text("ab"));
    o.wrapper.addParagraph(text("c"));
    CObjArray<CString> dump;
    o.wrapper.dumpLayout(dump);

    const double s = 2, a = rha(regular->ascent * s * 0.9998 * 100) / 100;
    // The modifier's 2 pixels are part of h here, so the baseline below takes them off again
    // before rounding the text height up.
    const double h = regular->ascent * s * 0.9998 + regular->descent * s + 2; // round(1 x 0.5 x 2) twice
    const double full = std::ceil(h), y = (full - h) * 0.5;
    const double base = 1 + std::ceil(h - 2) - std::ceil(regular->descent * s);
    // The text width is that of the widest paragraph, which is "ab". Its a is floored and its b,
    // as the last element, rounded; the 2 is one pixel of space for each.
    const double width = floorAdvance(regular, 'a', s) + lastAdvance(regular, 'b', s) + 2;
    // Rounds to two decimals before printing, because %.2f may send an exact half to the even
    // digit: 0.125 can print as 0.12, while this gives 0.13.
    auto f = [](const char* name, double v)
    {
        char b[120];
        std::snprintf(b, sizeof b, "%s%.2f", name, rha(v * 100) / 100);
        return std::string(b);
    };
    // The lines come in a fixed order: font metrics, totals, then each paragraph with its lines
    // and elements. StartY values are measured from the top of the text, but ShiftY from the
    // line's own box, so it is the same in both paragraphs.
    const std::vector<std::string> expected = {
        f("FontAscent ", a),
        f("FontDescent ", regular->descent * s),
        f("FontHeight ", regular->height * s),
        "LineHeightModifier 2.00 (original 1.00, winscale 2.00)",
        f("TextSize ", width) + f(" x ", 2 * full),
        "AvailableHeight 0.00",
        "AlignOffsetY 0.00",
        "Paragraph[0].StartY 0.00",
        f("Paragraph[0].Line[0].StartY ", y),
        f("Paragraph[0].Line[0].Height ", full),
        f("Paragraph[0].Line[0].Char[0].ShiftY ", base),
        f("Paragraph[0].Line[0].Char[1].ShiftY ", base),
        f("Paragraph[1].StartY ", full),
        f("Paragraph[1].Line[0].StartY ", full + y),
        f("Paragraph[1].Line[0].Height ", full),
        f("Paragraph[1].Line[0].Char[0].ShiftY ", base),
    };
    ASSERT_EQ(size_t(dump.count()), expected.size());
    for (size_t i = 0; i < expected.size(); ++i)
        EXPECT_EQ(str(dump[int(i)]), expected[i]) << i;
}

// \name Caret and selection

// x of each element of a laid-out single-line paragraph: advances only.
std::vector<double> elementXs(const CTextWrapper::CLine& line)
{
    // Returns one entry more than there are elements, the last being the right end of the line.
    // Entry k is therefore both the left edge of element k and the caret position in front of it.
    std::vector<double> xs;
    double x = line.x;
    for (const CTextWrapper::CChar& c : line.chars)
    {
        xs.push_back(x);
        // The pixel of space that lineWidth counts for each element is not added here. Blanks also
        // get the stretch of a justified line.
        x += c.advance + (c.isBlank ? line.extraPerBlank : 0.0);
    }
    xs.push_back(x);
    return xs;
}

// The tags take 0 to 2 and 4 to 7, so the drawn characters are a at 3, b at 8 and c at 9, with the
// end at 10. The caret must land on one of these and never inside a tag.
TEST_F(TextWrapperTest, PressPlacesTheCaretBetweenElements)
{
    Owned o(*this, 1.0);
    o.wrapper.addParagraph(text("[B]a[/B]bc"));
    o.wrapper.update();
    const CTextWrapper::CLine& line = o.wrapper.paragraph(0).lines[0];
    const std::vector<double> xs = elementXs(line);
    const double y = line.y + 1;
    struct
    {
        double x;
        uint32_t index;
        double caretX;
    } const presses[] = {
        {-5, 3, xs[0]},
        {xs[1] - 0.1, 8, xs[1]},
        {xs[1] + 0.1, 8, xs[1]},
        {xs[3] + 50, 10, xs[3]}, // past the end: after the last element
    };
    for (const auto& p : presses)
    {
        o.wrapper.onMousePress(false, p.x, y);
        EXPECT_EQ(o.wrapper.caret.charIndex, p.index) << p.x;
        EXPECT_EQ(o.wrapper.caret.x, p.caretX) << p.x;
        EXPECT_EQ(o.wrapper.caret.desiredX, p.caretX) << p.x;
        EXPECT_EQ(o.wrapper.caret.lineY, line.y);
    }
    // An index inside a tag moves to the next drawn character.
    CTextWrapper::CPosition at;
    // Raw index 1 lies inside the opening tag, so the position moves on to the a at 3. Index 9 is
    // already a drawn character and stays.
    o.wrapper.placePositionAtIndex(0, 1, at, false, true, false);
    EXPECT_EQ(at.charIndex, 3u);
    EXPECT_EQ(at.x, xs[0]);
    o.wrapper.placePositionAtIndex(0, 9, at, false, true, false);
    EXPECT_EQ(at.charIndex, 9u);
    EXPECT_EQ(at.x, xs[2]);
}

struct NormaliseCase
{
    int32_t paragraph, index, wantParagraph, wantIndex;
};

// Leaving a paragraph costs its length plus one for the break. From (0, 7) "ab" takes 3 and leaves
// 4, then "cde" takes 4 and leaves 0, the start of the third. Past either end of the text the
// position is held at that end.
const NormaliseCase kNormaliseCases[] = {
    {2, -1, 1, 3}, // into the end of the previous paragraph
    {2, 2, 2, 1},  // len + 1 in the last paragraph stays at its end
    {0, -5, 0, 0}, // before the first
    {1, 4, 2, 0},  // one past the end is the next paragraph's start
    {0, 7, 2, 0},  // "ab" + break + "cde" + break
    {1, 2, 1, 2},
};

TEST_F(TextWrapperTest, NormalisingCrossesParagraphs)
{
    Owned o(*this, 1.0);
    for (const char* t : {"ab", "cde", "f"})
        o.wrapper.addParagraph(text(t));
    for (const NormaliseCase& c : kNormaliseCases)
    {
        // normalizeIndex changes its arguments in place, so it gets copies and the case can still
        // be compared and printed.
        int32_t p = c.paragraph, i = c.index;
        o.wrapper.normalizeIndex(p, i);
        EXPECT_EQ(p, c.wantParagraph) << c.paragraph << "," << c.index;
        EXPECT_EQ(i, c.wantIndex) << c.paragraph << "," << c.index;
    }
    // The second position is normalised first: -2 in paragraph 2 becomes index 2 of paragraph 1.
    // That lies before (2, 0), so the pair comes back swapped.
    int32_t pa = 2, ia = 0, pb = 2, ib = -2;
    o.wrapper.orderPositions(pa, ia, pb, ib);
    EXPECT_EQ(std::vector<int32_t>({pa, ia, pb, ib}), std::vector<int32_t>({1, 2, 2, 0}));
}

TEST_F(TextWrapperTest, SelectionRectangles)
{
    Owned o(*this, 1.0);
    for (const char* t : {"abcd", "efgh", "ijkl"})
        o.wrapper.addParagraph(text(t));
    o.wrapper.update();
    const CTextWrapper::CLine& l0 = o.wrapper.paragraph(0).lines[0];
    const CTextWrapper::CLine& l1 = o.wrapper.paragraph(1).lines[0];
    const CTextWrapper::CLine& l2 = o.wrapper.paragraph(2).lines[0];
    const std::vector<double> x0 = elementXs(l0), x2 = elementXs(l2);
    // Goes through setSelectionEnd because that is the call that brings the rectangles up to date;
    // writing the end position alone would leave those of the previous selection.
    auto select = [&](int32_t pa, int32_t ia, int32_t pe, int32_t ie)
    {
        o.wrapper.placePositionAtIndex(pa, ia, o.wrapper.selectionAnchor, false, false, false);
        CTextWrapper::CPosition end;
        o.wrapper.placePositionAtIndex(pe, ie, end, false, false, false);
        o.wrapper.setSelectionEnd(end);
    };
    auto rect = [&](int i)
    {
        const CTextWrapper::CRect& r = o.wrapper.selectionRects[i];
        return std::vector<double>{r.x, r.y, r.width, r.height};
    };
    const std::vector<double> zero = {0, 0, 0, 0};

    // The rectangle runs left to right whichever end is the anchor. It covers the elements at 1
    // and 2 and is one pixel wider than their advances.
    select(0, 3, 0, 1); // backwards within one line
    EXPECT_EQ(rect(0), (std::vector<double>{x0[1], l0.y, x0[3] - x0[1] + 1, l0.fullHeight}));
    EXPECT_EQ(rect(1), zero);
    EXPECT_EQ(rect(2), zero);

    // Three rectangles cover a selection of any number of lines: the rest of the first line up to
    // the full width, one block for the lines between, and the last line from 0 up to the end
    // position.
    select(0, 1, 2, 2); // across three lines
    EXPECT_EQ(rect(0), (std::vector<double>{x0[1], l0.y, 1000 - x0[1], l0.fullHeight}));
    // The middle block reaches from the bottom of the first line to the top of the last, so it
    // leaves no gap where lines start at fractions of a pixel.
    EXPECT_EQ(rect(1), (std::vector<double>{0, l0.y + l0.fullHeight, 1000, l2.y - (l0.y + l0.fullHeight)}));
    EXPECT_EQ(rect(2), (std::vector<double>{0, l2.y, x2[2] + 1, l2.fullHeight}));

    // The anchor is in the lower line here, yet rectangle 0 still belongs to the upper one.
    select(1, 0, 0, 4); // adjacent lines: no middle block
    EXPECT_EQ(rect(0)[1], l0.y);
    EXPECT_EQ(rect(1), zero);
    EXPECT_EQ(rect(2)[1], l1.y);

    // Equal ends give a zero rectangle, without the extra pixel of width that a real selection
    // gets.
    select(1, 2, 1, 2); // empty
    EXPECT_EQ(rect(0), zero);

    // The selection reaches the end of the last paragraph, but the caret does not follow it there.
    o.wrapper.selectAll(true);
    EXPECT_EQ(o.wrapper.selectionAnchor.charIndex, 0u);
    EXPECT_EQ(o.wrapper.paragraphOf(o.wrapper.selectionEnd), 2);
    EXPECT_EQ(o.wrapper.selectionEnd.charIndex, 4u);
    EXPECT_EQ(o.wrapper.caret.charIndex, 4u); // the end of the first line
    EXPECT_EQ(o.wrapper.paragraphOf(o.wrapper.caret), 0);
    EXPECT_NE(rect(1), zero);

    // In a read-only wrapper selecting everything shows nothing, and the rectangles of the earlier
    // selection are cleared too.
    o.wrapper.isReadOnly = 1;
    o.wrapper.selectAll(true);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(rect(i), zero) << i;
}

TEST_F(TextWrapperTest, DisabledParagraphsAndTheSeparator)
{
    Owned o(*this, 1.0);
    o.wrapper.isParagraphHoverable = 1;
    o.wrapper.isParagraphSelectable = 1;
    for (const char* t : {"one", "[N/A]two", "[IMG=is.button#HR:Action]", "four"})
        o.wrapper.addParagraph(text(t));
    o.wrapper.update();
    // The middle of a line's box avoids its edges, where rounding could decide which line is hit.
    auto midY = [&](int k)
    {
        const CTextWrapper::CLine& l = o.wrapper.paragraph(k).lines[0];
        return l.y + l.fullHeight * 0.5;
    };

    o.wrapper.onMousePress(false, 1, midY(0));
    const CTextWrapper::CPosition before = o.wrapper.caret;
    // A press on a disabled paragraph leaves the caret exactly where the press on paragraph 0 had
    // put it.
    o.wrapper.onMousePress(false, 1, midY(1));
    EXPECT_TRUE(CTextWrapper::isSamePosition(o.wrapper.caret, before));
    EXPECT_TRUE(o.wrapper.isDisabledAtY(0, midY(1)));
    EXPECT_FALSE(o.wrapper.isDisabledAtY(0, midY(3)));
    // A point above the text hits no line and is reported as disabled, so a caller needs no
    // separate check for it.
    EXPECT_TRUE(o.wrapper.isDisabledAtY(0, -3));

    o.wrapper.onMouseMove(false, 1, midY(0));
    EXPECT_EQ(o.wrapper.hoveredParagraph, 0);
    // Moving onto a disabled paragraph clears the hover; it does not stay on the paragraph left
    // behind.
    o.wrapper.onMouseMove(false, 1, midY(1));
    EXPECT_EQ(o.wrapper.hoveredParagraph, -1);
    o.wrapper.onMouseMove(false, 1, midY(3));
    EXPECT_EQ(o.wrapper.hoveredParagraph, 3);
    o.wrapper.onMouseMove(false, 1001, midY(3)); // right of the text
    EXPECT_EQ(o.wrapper.hoveredParagraph, -1);

    EXPECT_TRUE(o.wrapper.selectParagraph(3));
    // The return value tells whether the request was accepted. Refused requests and clicks on the
    // rule line keep the old selection, while -1 is accepted and clears it.
    EXPECT_FALSE(o.wrapper.selectParagraph(1)); // disabled: the selection stays
    EXPECT_EQ(o.wrapper.selectedParagraph, 3);
    o.wrapper.onParagraphClick(0, midY(2)); // the separator
    EXPECT_EQ(o.wrapper.selectedParagraph, 3);
    o.wrapper.onParagraphClick(0, midY(0));
    EXPECT_EQ(o.wrapper.selectedParagraph, 0);
    EXPECT_TRUE(o.wrapper.selectParagraph(-1));
    o.wrapper.isParagraphSelectable = 0;
    EXPECT_FALSE(o.wrapper.selectParagraph(3));
    EXPECT_EQ(o.wrapper.selectedParagraph, -1);
}

TEST_F(TextWrapperTest, SelectAllPendingHoldsUntilTheFirstClick)
{
    Owned o(*this, 1.0);
    o.wrapper.addParagraph(text("abc def"));
    o.wrapper.update();
    const CTextWrapper::CLine& line = o.wrapper.paragraph(0).lines[0];
    const double y = line.y + 1;
    o.wrapper.beginEditing(true, true);
    EXPECT_TRUE(o.wrapper.caretOn);
    EXPECT_TRUE(o.wrapper.selectAllPending);
    EXPECT_EQ(o.wrapper.selectionEnd.charIndex, 7u);
    // While the select-all is pending, this press and the drag after it change neither end. The
    // click that completes them ends the pending state, and the next press places the caret
    // normally.
    o.wrapper.onMousePress(false, 1, y);
    o.wrapper.onMouseMove(true, 5, y); // dragging does not shrink the selection
    EXPECT_EQ(o.wrapper.selectionAnchor.charIndex, 0u);
    EXPECT_EQ(o.wrapper.selectionEnd.charIndex, 7u);
    o.wrapper.onParagraphClick(1, y);
    EXPECT_FALSE(o.wrapper.selectAllPending);
    o.wrapper.onMousePress(false, 1, y);
    EXPECT_EQ(o.wrapper.caret.charIndex, 0u);
    o.wrapper.onMouseMove(true, 1000, y);
    EXPECT_EQ(o.wrapper.selectionEnd.charIndex, 7u);
    // More than the single extra pixel, so the drag has really covered some text.
    EXPECT_GT(o.wrapper.selectionRects[0].width, 1.0);

    // Blinking: the hold skips one tick.
    o.wrapper.blinkCaret();
    EXPECT_TRUE(o.wrapper.caretOn);
    o.wrapper.blinkCaret();
    EXPECT_FALSE(o.wrapper.caretOn);
    o.wrapper.endEditing();
    // A lineY of -1 marks that there is no caret to show once editing has ended, and the selection
    // rectangle is emptied with it.
    EXPECT_EQ(o.wrapper.caret.lineY, -1.0);
    EXPECT_EQ(o.wrapper.selectionRects[0].width, 0.0);
}

// \name Editing

using W = CTextWrapper;

struct Key
{
    // Either one of the key constants or a character to type; both go through the same onKeyPress
    // call.
    uint32_t code;
    bool ctrl = false;
    bool shift = false;
};

struct EditCase
{
    const char* name;
    std::vector<const char*> paragraphs;
    int32_t caretParagraph, caretIndex;
    std::vector<Key> keys;
    std::vector<std::string> expected;
    int32_t wantParagraph, wantIndex;
};

// Word steps stop at different sides: to the right, "ab cd" goes from 0 to 2, the end of the word;
// to the left, from 5 to 3, its start. Joining puts the caret at the seam: backspace in front of
// "ef" gives "cdef" with the caret at 2. Deleting everything still leaves one empty paragraph.
const EditCase kEditCases[] = {
    {"backspace joins", {"ab", "cd", "ef"}, 2, 0, {{W::kKeyBackspace}}, {"ab", "cdef"}, 1, 2},
    {"delete joins", {"ab", "cd"}, 0, 2, {{W::kKeyDelete}}, {"abcd"}, 0, 2},
    {"ctrl backspace", {"ab cd"}, 0, 5, {{W::kKeyBackspace, true}}, {"ab "}, 0, 3},
    {"ctrl right", {"ab cd"}, 0, 0, {{W::kKeyRight, true}}, {"ab cd"}, 0, 2},
    {"ctrl left", {"ab cd"}, 0, 5, {{W::kKeyLeft, true}}, {"ab cd"}, 0, 3},
    {"ctrl left to the previous word", {"ab", "cd"}, 1, 0, {{W::kKeyLeft, true}}, {"ab", "cd"}, 0, 0},
    {"ctrl left to the paragraph start", {"ab", "cd"}, 1, 1, {{W::kKeyLeft, true}}, {"ab", "cd"}, 1, 0},
    {"tab", {"ab"}, 0, 1, {{W::kKeyTab}}, {"a    b"}, 0, 5},
    {"enter splits", {"abcd"}, 0, 2, {{W::kKeyReturn}}, {"ab", "cd"}, 1, 0},
    {"ctrl enter breaks the line", {"abcd"}, 0, 2, {{W::kKeyReturn, true}}, {"ab\ncd"}, 0, 3},
    {"escape", {"ab"}, 0, 1, {{W::kKeyEscape}}, {"ab"}, 0, 1},
    {"end home", {"abc"}, 0, 1, {{W::kKeyEnd}}, {"abc"}, 0, 3},
    {"home", {"abc"}, 0, 2, {{W::kKeyHome}}, {"abc"}, 0, 0},
    {"ctrl end", {"a", "bc"}, 0, 0, {{W::kKeyEnd, true}}, {"a", "bc"}, 1, 2},
    {"down from the last line", {"a", "bc"}, 1, 0, {{W::kKeyDown}}, {"a", "bc"}, 1, 2},
    {"up from the first line", {"abc"}, 0, 2, {{W::kKeyUp}}, {"abc"}, 0, 0},
    {"shift selection typed over",
     {"abc"},
     0,
     0,
     {{W::kKeyRight, false, true}, {W::kKeyRight, false, true}, {'x'}},
     {"xc"},
     0,
     1},
    {"right past the end", {"ab", "c"}, 0, 2, {{W::kKeyRight}}, {"ab", "c"}, 1, 0},
    {"select all and delete", {"ab", "cd"}, 0, 1, {{W::kKeySelectAll}, {W::kKeyDelete}}, {""}, 0, 0},
};

class TextEditTest : public TextWrapperTest, public ::testing::WithParamInterface<EditCase>
{
};

TEST_P(TextEditTest, KeySequences)
{
    const EditCase& c = GetParam();
    Owned o(*this, 1.0);
    for (const char* t : c.paragraphs)
        o.wrapper.addParagraph(text(t));
    o.wrapper.placePositionAtIndex(c.caretParagraph, c.caretIndex, o.wrapper.caret, false, true, false);
    // The selection is reset once the caret is in place, so the first key acts at the caret and a
    // shifted key extends from there.
    o.wrapper.resetSelection(false);
    bool handled = false;
    for (const Key& k : c.keys)
        o.wrapper.onKeyPress(int32_t(k.code), k.ctrl, k.shift, handled);
    std::vector<std::string> got;
    for (int k = 0; k < o.wrapper.getParagraphCount(); ++k)
        got.push_back(str(o.wrapper.paragraph(k).text));
    EXPECT_EQ(got, c.expected);
    EXPECT_EQ(o.wrapper.paragraphOf(o.wrapper.caret), c.wantParagraph);
    EXPECT_EQ(int32_t(o.wrapper.caret.charIndex), c.wantIndex);
    // Escape is the one key in the table reported as handled, and it leaves the text alone. The
    // flag is shared by the whole sequence, so the last key decides it.
    EXPECT_EQ(handled, c.keys.back().code == W::kKeyEscape);
    EXPECT_EQ(bool(o.wrapper.escapePressed), c.keys.back().code == W::kKeyEscape);
}

INSTANTIATE_TEST_SUITE_P(Keys, TextEditTest, ::testing::ValuesIn(kEditCases),
                         [](const ::testing::TestParamInfo<EditCase>& info)
                         {
                             std::string n = info.param.name;
                             // Spaces become underscores, since test names allow no others. The
                             // cast matters because isalnum is undefined for negative char values.
                             // Two case names that differ just in such characters would clash.
                             for (char& ch : n)
                                 if (!std::isalnum(uint8_t(ch)))
                                     ch = '_';
                             return n;
                         });

// An editor of one or more paragraphs with the caret at an index of the last.
struct Editor
{
    Editor(TextWrapperTest& t, std::vector<const char*> paragraphs)
        : o(t, 1.0)
    {
        for (const char* p : paragraphs)
            o.wrapper.addParagraph(text(p));
        // For an empty list the count call adds the empty paragraph, so the last index is 0 and
        // never -1.
        const int32_t last = o.wrapper.getParagraphCount() - 1;
        o.wrapper.placePositionAtIndex(last, o.wrapper.paragraph(last).text.length(), o.wrapper.caret, false,
                                       true, false);
        o.wrapper.resetSelection(false);
    }
    // Sends the string byte by byte, one key press each, so it suits ASCII text; a multi-byte
    // UTF-8 character would arrive as several keys.
    void type(const char* s)
    {
        for (const char* c = s; *c; ++c)
            key(uint8_t(*c));
    }
    void key(uint32_t code, bool ctrl = false)
    {
        bool handled = false;
        o.wrapper.onKeyPress(int32_t(code), ctrl, false, handled);
    }
    std::vector<std::string> texts()
    {
        std::vector<std::string> got;
        for (int k = 0; k < o.wrapper.getParagraphCount(); ++k)
            got.push_back(str(o.wrapper.paragraph(k).text));
        return got;
    }
    // Sets both ends directly and in the given order, so a test can also pass the later position
    // first to get a backward selection.
    void select(int32_t pa, int32_t ia, int32_t pb, int32_t ib)
    {
        o.wrapper.placePositionAtIndex(pa, ia, o.wrapper.selectionAnchor, false, false, false);
        o.wrapper.placePositionAtIndex(pb, ib, o.wrapper.selectionEnd, false, false, false);
    }
    TextWrapperTest::Owned o;
};

using Texts = std::vector<std::string>;

TEST_F(TextWrapperTest, TypingTakesOneSnapshotPerWordAndRedoUndoes)
{
    Editor e(*this, {""});
    e.type("ab cd");
    EXPECT_EQ(e.texts(), Texts({"ab cd"}));
    // Five keys leave one snapshot, which holds "ab": the history is cut where the blank starts a
    // new word, not at each key.
    EXPECT_EQ(e.o.wrapper.historyCount(), 1);
    e.key(W::kKeyUndo);
    EXPECT_EQ(e.texts(), Texts({"ab"}));
    EXPECT_EQ(e.o.wrapper.caret.charIndex, 2u);
    // The empty text before the first key was not stored, so a second undo has nothing to go back
    // to and changes nothing.
    e.key(W::kKeyUndo);
    EXPECT_EQ(e.texts(), Texts({"ab"}));
    e.key(W::kKeyRedo);
    EXPECT_EQ(e.texts(), Texts({"ab cd"}));
    EXPECT_EQ(e.o.wrapper.caret.charIndex, 5u);
    e.key(W::kKeyRedo); // nothing newer
    EXPECT_EQ(e.texts(), Texts({"ab cd"}));
    e.key(W::kKeyUndo);
    EXPECT_EQ(e.texts(), Texts({"ab"}));
    // A new edit drops the redo entries.
    e.key('x');
    e.key(W::kKeyRedo);
    EXPECT_EQ(e.texts(), Texts({"abx"}));
    e.key(W::kKeyUndo);
    EXPECT_EQ(e.texts(), Texts({"ab"}));
    e.key(W::kKeyRedo);
    EXPECT_EQ(e.texts(), Texts({"abx"}));
}

TEST_F(TextWrapperTest, MaxLengthCutsPastes)
{
    // The editor starts with no paragraphs of its own; the empty one added by its constructor's
    // count call is what setParagraphText fills at index 0.
    Editor e(*this, {});
    e.o.wrapper.maxParagraphLength = 5;
    e.o.wrapper.setParagraphText(0, text("abcd"));
    e.o.wrapper.placePositionAtIndex(0, 4, e.o.wrapper.caret, false, true, false);
    e.o.wrapper.resetSelection(false);
    setClipboardText(text("xyz"));
    // Four of five characters are in use, so the paste keeps the x and drops the rest instead of
    // being refused whole. A typed character is then ignored.
    e.key(W::kKeyPaste);
    EXPECT_EQ(e.texts(), Texts({"abcdx"}));
    e.key('q');
    EXPECT_EQ(e.texts(), Texts({"abcdx"}));
}

TEST_F(TextWrapperTest, CopyAcrossParagraphsAndPasteBack)
{
    Editor e(*this, {"a\nbc", "def"});
    e.select(0, 1, 1, 2);
    e.key(W::kKeyCopy);
    CString clip;
    getClipboardText(clip);
    // A break inside a paragraph is copied as a tag and the border between paragraphs as a line
    // end. Pasting can therefore tell them apart and rebuild both, as the second editor shows.
    EXPECT_EQ(str(clip), "[BR]bc\r\nde");
    Editor into(*this, {""});
    into.key(W::kKeyPaste);
    EXPECT_EQ(into.texts(), Texts({"\nbc", "de"}));

    // Inside one paragraph newlines stay.
    e.select(0, 3, 0, 0);
    e.key(W::kKeyCut);
    getClipboardText(clip);
    EXPECT_EQ(str(clip), "a\nb");
    EXPECT_EQ(e.texts(), Texts({"c", "def"}));

    // An empty selection leaves the clipboard alone.
    e.select(1, 1, 1, 1);
    e.key(W::kKeyCopy);
    getClipboardText(clip);
    EXPECT_EQ(str(clip), "a\nb");
}

struct PasteCase
{
    const char* clip;
    const char* accepted;
    Texts expected;
};

// Two plain newlines in a row end one paragraph and leave no empty one, while two carriage return
// and newline pairs keep the empty paragraph between them. The tag stays inside the paragraph as a
// newline. With digits accepted, "1a2" loses its a and the rest is still pasted.
const PasteCase kPasteCases[] = {
    {"a\n\nb", "", {"a", "b"}},
    {"a\r\n\r\nb", "", {"a", "", "b"}},
    {"x[BR]y", "", {"x\ny"}},
    {"1a2", "0123456789", {"12"}},
};

TEST_F(TextWrapperTest, PasteSplitsAndFilters)
{
    for (const PasteCase& c : kPasteCases)
    {
        // A new editor for each case keeps text, caret and filter of the previous case out of the
        // result.
        Editor e(*this, {""});
        e.o.wrapper.setAcceptedChars(text(c.accepted));
        setClipboardText(text(c.clip));
        e.key(W::kKeyPaste);
        EXPECT_EQ(e.texts(), c.expected) << c.clip;
    }
}

TEST_F(TextWrapperTest, AcceptedCharsAndReadOnly)
{
    Editor e(*this, {"1"});
    e.o.wrapper.setAcceptedChars(text("0123456789"));
    EXPECT_FALSE(e.o.wrapper.isCharAccepted('a'));
    EXPECT_FALSE(e.o.wrapper.isCharAccepted(0));
    EXPECT_FALSE(e.o.wrapper.isCharAccepted(0xE000));
    // The refused a is skipped and does not stop the 2 after it.
    e.type("a2");
    EXPECT_EQ(e.texts(), Texts({"12"}));
    // Read-only blocks removal as well as typing, so the backspace must leave the 2 in place.
    e.o.wrapper.isReadOnly = 1;
    e.type("3");
    e.key(W::kKeyBackspace);
    EXPECT_EQ(e.texts(), Texts({"12"}));
}

} // namespace
