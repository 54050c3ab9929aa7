// The read-out's line: advances against the font's own metrics, the caret of
// an empty text, an overflowing text with its ellipsis, scrolling while
// editing, the compact size at scale 2, the caret's blink on the cursor timer,
// and the painted pixels against a painter that blits the font's glyphs with
// the font's own drawing and XORs the caret itself.
#include "ReadOutAltFixture.h"

#include "Other/Graphics/CFont.h"
#include "Other/Graphics/CImage.h"
#include "Other/Graphics/CImageLayer.h"
#include "Other/Graphics/CLinearBitmapDC.h"
#include "UI/Layout/CViewArea.h"
#include "UI/Resources/CFontObject.h"

#include <cmath>

using namespace zun;
using namespace readoutalttest;

namespace
{

// Gives null when the shared tree has no "font.base" or the object there is no font. The helper
// below uses the result unchecked, so the font has to be loaded before it is called.
CFont* baseFont()
{
    auto* object = dynamic_cast<CFontObject*>(g_sharedObject->findObject(CString("font.base")));
    return object ? object->font(CFontObject::kRegular) : nullptr;
}

// The pen advance the font gives a code at scale s, in pixels.
double advanceOf(uint32_t code, double s)
{
    return baseFont()->advance(code, s);
}

class ReadOutAltLayoutTest : public ReadOutAltTest, public testing::WithParamInterface<double>
{
};

// Works out the line a second time from the font alone. With an advance of 5.7 a character inside
// the line moves the next start by 5, while the same character at the end adds 6 to the width.
TEST_P(ReadOutAltLayoutTest, AdvancesAreRoundedDownButTheLastIsRounded)
{
    const double s = GetParam();
    open(readOut("r", 20, 20, 200, 20, "title=\"a.W1i\"", false), s);
    CReadOutAlt* r = find("r");
    ASSERT_TRUE(r && baseFont());
    const char* t = "a.W1i";
    double x = 0.0;
    // Five characters give six positions: each start and the end of the line.
    ASSERT_EQ(r->charX().count(), 6);
    for (int i = 0; i < 5; ++i)
    {
        // Compared before the advance is added, so x is still the start of character i. After the
        // loop it holds the full width.
        EXPECT_DOUBLE_EQ(r->charX()[i], x) << i;
        const double a = advanceOf(uint32_t(t[i]), s);
        x += i < 4 ? std::floor(a) : std::floor(a + 0.5);
    }
    EXPECT_DOUBLE_EQ(r->textWidth(), x);
    // The line height is not rounded, unlike the advances. Code that needs whole pixels has to
    // round it itself.
    EXPECT_DOUBLE_EQ(r->lineHeight(), (baseFont()->ascent + baseFont()->descent) * s);
}

INSTANTIATE_TEST_SUITE_P(Scales, ReadOutAltLayoutTest, testing::Values(1.0, 2.0));

TEST_F(ReadOutAltTest, AnEmptyTextPutsTheCaretOnePixelLeftOfTheLineStart)
{
    // Both read-outs have no text, so only the alignment decides where their line starts.
    open(readOut("left", 20, 20, 100, 20, "", false) +
         readOut("right", 20, 60, 100, 20, "text-alignment=\"right\"", false));
    CReadOutAlt* left = find("left");
    CReadOutAlt* right = find("right");
    ASSERT_TRUE(left && right);
    // Even an empty line keeps one position, its start, so the caret can be placed without a
    // special case.
    EXPECT_EQ(left->charX().count(), 1);
    EXPECT_DOUBLE_EQ(left->textX(), 0.0);
    // Right alignment keeps two pixels free at the edge, the width of the caret, so a caret at the
    // end of the line still fits.
    EXPECT_DOUBLE_EQ(right->textX(), 100.0 - 2.0);
    clickAt(60, 30);
    ASSERT_EQ(focus(), left);
    EXPECT_DOUBLE_EQ(left->caretRect()[0], left->textX() - 1.0);
    EXPECT_DOUBLE_EQ(left->caretRect()[2], 2.0);
    EXPECT_DOUBLE_EQ(left->caretRect()[3], left->lineHeight());
}

TEST_F(ReadOutAltTest, AnOverflowingTextIsRightAlignedWithThreeDotsAndScrollsWhileEdited)
{
    const std::string long_ = "0123456789 abcdefghij KLMNOPQRST";
    open(readOut("r", 20, 20, 60, 20, "inner-border=\"L4 R4\" title=\"" + long_ + "\"", false));
    CReadOutAlt* r = find("r");
    ASSERT_TRUE(r);
    // The left inner border and the width left between both borders: 60 - 8 = 52.
    const double L = 4.0, w = 60.0 - 8.0;
    ASSERT_GT(r->textWidth(), w);
    EXPECT_DOUBLE_EQ(r->overflowEdge(), L);
    // The end of the text sits at the right border less the caret's two pixels. A text 200 pixels
    // wide would start at 4 + 52 - 200 - 2 = -146, far left of the box.
    EXPECT_DOUBLE_EQ(r->textX(), L + w - r->textWidth() - 2.0);

    ed.paint();
    const double ax = r->viewArea()->totalArea().x;
    const double dw = std::floor(advanceOf('.', 1.0));
    // The dots take up three advances from the left border, rounded down as inside a line. With a
    // dot of 3 pixels, characters may start from 4 + 9 = 13.
    const double vs = L + 3.0 * dw;
    // The first drawn character is the first whose start is at vs or right of it.
    int first = 0;
    while (r->textX() + r->charX()[first] < vs)
        ++first;
    const auto& blits = r->glyphBlits();
    // Characters that start left of that point are dropped whole. Blanks count as blits too, so
    // the total is the remaining characters plus three dots.
    ASSERT_EQ(blits.count(), int(long_.size()) - first + 3);
    const double fx = r->textX() + r->charX()[first];
    EXPECT_EQ(blits[0].x, int32_t(std::lround(ax + fx)));
    // The dots come last in the list and run leftwards from the first drawn character, k = 1 being
    // the nearest. As that character starts at vs or later, the third dot cannot begin left of the
    // border.
    for (int k = 1; k <= 3; ++k)
        EXPECT_EQ(blits[blits.count() - 4 + k].x, int32_t(std::lround(ax + fx - k * dw))) << k;

    // Focused: no dots; Home scrolls the line start to the box's edge, End back.
    ASSERT_EQ(shared()->setKeyFocus(r, false), nullptr);
    // The focus alone sets no caret, so it is put at the end first. That gives Home the whole line
    // to scroll across.
    r->setCursor(r->text().length(), -1, -1, false);
    ASSERT_EQ(key(0xE007), nullptr);
    // The scroll offset is added to textX, so it must cancel the overhang exactly: a line starting
    // at -146 needs 150 to reach the border at 4.
    EXPECT_DOUBLE_EQ(r->scrollX() + r->textX(), L);
    EXPECT_DOUBLE_EQ(r->caretRect()[0], L - 1.0);
    ed.paint();
    // While editing, the whole line is blitted, including the characters scrolled out of the box.
    EXPECT_EQ(r->glyphBlits().count(), int(long_.size()));
    ASSERT_EQ(key(0xE008), nullptr);
    // A scroll of up to the caret's width may remain. The bounds below ask only that the caret is
    // inside the box, not at one exact place.
    EXPECT_LE(r->scrollX(), 2.0);
    const double caretLeft = r->caretRect()[0];
    EXPECT_LE(caretLeft + 2.0, 60.0);
    EXPECT_GE(caretLeft, L - 2.0);
}

TEST_F(ReadOutAltTest, ALineOfBlanksGetsNoDots)
{
    open(readOut("r", 20, 20, 30, 20, "inner-border=\"L4\" title=\"                                \"",
                 false));
    CReadOutAlt* r = find("r");
    ASSERT_TRUE(r);
    // The blanks have to be wider than the box. Without an overflow there would be no dots to
    // leave out, and the loop below would prove nothing.
    ASSERT_NE(r->overflowEdge(), 0.0);
    ed.paint();
    for (const auto& b : r->glyphBlits())
        EXPECT_GE(double(b.x), r->viewArea()->totalArea().x + r->overflowEdge());
}

TEST_F(ReadOutAltTest, ACompactReadOutSizesItselfToItsText)
{
    // Both read-outs show the same text at scale 2, one with a fixed size and one with a compact
    // size, so the fixed one supplies the expected measurements.
    open(readOut("r", 20, 20, 100, 20, "title=\"W1.ab\"", false) +
             "<ui:readout-alt _name=\"c\" placement=\"overlay\" width=\"compact\" height=\"compact\" "
             "outer-border=\"L20 T60\" font-name=\"shared::font.base\" title=\"W1.ab\"/>",
         2.0);
    CReadOutAlt* r = find("r");
    CReadOutAlt* c = find("c");
    ASSERT_TRUE(r && c);
    EXPECT_DOUBLE_EQ(c->textWidth(), r->textWidth());
    // Text measurements are in pixels but the compact attributes are in unscaled units, hence the
    // division by the scale.
    EXPECT_DOUBLE_EQ(c->getAttrDouble("compact-width"), r->textWidth() / 2.0);
    // The height is rounded up to a whole pixel before it is divided: a line of 33.4 pixels
    // becomes 34 and then 17 units.
    EXPECT_DOUBLE_EQ(c->getAttrDouble("compact-height"), std::ceil(r->lineHeight()) / 2.0);
    EXPECT_DOUBLE_EQ(c->viewArea()->totalArea().width, r->textWidth());
    // A fixed size is copied as given.
    EXPECT_EQ(text(r->getAttrString("compact-width")), "100");
}

TEST_F(ReadOutAltTest, TheCaretBlinksOnTheCursorTimerAndIsHeldForATickAfterAMove)
{
    open(readOut("r", 20, 20, 100, 20, "title=\"blink\"", false));
    CReadOutAlt* r = find("r");
    // The ticks are sent by hand, so each step of the blink is exact and does not depend on the
    // clock.
    CObject* timer = ed.top->findObject(CString(".window-renderer.cursor-timer"));
    ASSERT_TRUE(r && timer);
    clickAt(22, 30);
    ASSERT_EQ(focus(), r);
    ASSERT_TRUE(r->isCaretOn());
    // The click turned the caret on and started a hold. The first tick only uses up the hold, and
    // the second switches the caret off.
    ASSERT_EQ(timer->sendEvent(CString("tick"), false), nullptr);
    EXPECT_TRUE(r->isCaretOn()); // held
    ASSERT_EQ(timer->sendEvent(CString("tick"), false), nullptr);
    EXPECT_FALSE(r->isCaretOn());
    // The Right key moves the caret while it is off. It must show again at once and be held for
    // one more tick, so that it stays visible while moving.
    ASSERT_EQ(key(0xE00C), nullptr);
    EXPECT_TRUE(r->isCaretOn());
    ASSERT_EQ(timer->sendEvent(CString("tick"), false), nullptr);
    EXPECT_TRUE(r->isCaretOn());
    ASSERT_EQ(timer->sendEvent(CString("tick"), false), nullptr);
    EXPECT_FALSE(r->isCaretOn());
    // Not focused: the ticks no longer reach it.
    ASSERT_EQ(shared()->setKeyFocus(nullptr, false), nullptr);
    // Read after the focus has gone, because losing it may itself change the state. The tick must
    // then leave it as it is.
    const bool on = r->isCaretOn();
    ASSERT_EQ(timer->sendEvent(CString("tick"), false), nullptr);
    EXPECT_EQ(r->isCaretOn(), on);
}

// \name Pixels

struct PixelCase
{
    // Serves as the test's name without any conversion and as part of the picture's file name, so
    // only letters, digits and underscores may be used.
    const char* name;
    double scale;
    bool focused;
    int32_t selStart; // with focus: -1 shows the caret at 2
};

class ReadOutAltPixelTest : public ReadOutAltTest, public testing::WithParamInterface<PixelCase>
{
};

const PixelCase kPixelCases[] = {
    {"unfocused", 1.0, false, -1},
    {"caret", 1.0, true, -1},
    {"selection", 2.0, true, 1},
    {"unfocused_at_2", 2.0, false, -1},
};

TEST_P(ReadOutAltPixelTest, GlyphsCaretAndSelectionMatchThePainter)
{
    const PixelCase& c = GetParam();
    const int W = 160, H = 50;
    open(readOut("r", 10, 10, 120, 24,
                 "inner-border=\"L3 T2 R3 B2\" text-alignment-v=\"center\" title=\"Gain -6.5 dB\"", false),
         c.scale, W, H);
    CReadOutAlt* r = find("r");
    ASSERT_TRUE(r);
    if (c.focused)
    {
        ASSERT_EQ(shared()->setKeyFocus(r, false), nullptr);
        // The selection runs from selStart to 6 with the caret at its end. The same 6 is used
        // again below for the right edge of the expected block.
        if (c.selStart >= 0)
            r->setCursor(6, c.selStart, 6, false);
        else
            r->setCursor(2, -1, -1, false);
    }
    ed.paint();
    // Saved before the comparison, so that the picture exists when the test fails.
    ed.savePng(std::string("readout-alt-") + c.name);

    // The painter: the root colour, each glyph by the font's own drawing at
    // the start of its character on the baseline, then the XOR of the caret
    // or the selection.
    const double s = c.scale;
    // W and H are unscaled, while the comparison runs over real pixels; at scale 2 the picture is
    // 320 by 100.
    const int pw = ed.pixelW, ph = ed.pixelH;
    CLinearBitmapDC bitmap;
    ASSERT_EQ(bitmap.setSize(uint32_t(pw), uint32_t(ph), true), nullptr);
    bitmap.scale = s;
    bitmap.areaWidth = pw;
    bitmap.areaHeight = ph;
    auto* palette = ed.find<CValuesPalette>("palette");
    const CRectI whole{0, 0, pw, ph};
    bitmap.fillRect(whole, *palette->getColor(CString("root"), 0.0), 255, 1.0);
    const CAreaRect& area = r->viewArea()->totalArea();
    // The area less the inner border, 3 at each side and 2 above and below, all scaled. Glyphs are
    // clipped to it, and so are the rows of the caret or selection.
    const CRectI box{int32_t(std::lround(area.x + 3 * s)), int32_t(std::lround(area.y + 2 * s)),
                     int32_t(std::lround(area.width - 6 * s)), int32_t(std::lround(area.height - 4 * s))};
    // The focus changes the text colour too, so the painter has to choose the ink by the same
    // state.
    const CColor& ink = *palette->getColor(CString(c.focused ? "Text_Hover" : "Text"), 0.0);
    // Rounded once for the whole line, so all glyphs stand on the same pixel row.
    const int32_t baseline = int32_t(std::lround(area.y + r->baselineY()));
    for (int i = 0; i < r->text().length(); ++i)
    {
        const uint32_t code = r->text().charAt(i);
        // One character per call, placed at its own charX. Drawing the whole string at once would
        // leave the spacing to the font instead of the read-out's rounded positions.
        baseFont()->drawText(bitmap, &code, 1, area.x + r->textX() + r->charX()[i], baseline, s, ink, 1.0,
                             box);
    }
    // The bitmap goes through a headless surface so that the expected pixels are read from a
    // finished surface and not from the bitmap's own storage.
    platform::CHeadlessSurface out(W, H, s);
    bitmap.drawToView(&out, whole);
    std::vector<Rgb> want(size_t(pw) * size_t(ph));
    for (int y = 0; y < ph; ++y)
        for (int x = 0; x < pw; ++x)
        {
            const uint32_t p = out.pixel(x, y);
            want[size_t(y) * size_t(pw) + size_t(x)] = {int(p & 255), int((p >> 8) & 255),
                                                        int((p >> 16) & 255)};
        }
    // Done after the glyphs, because the XOR also inverts the letters beneath the caret or
    // selection.
    if (c.focused)
    {
        double x0 = 0, x1 = 0;
        if (c.selStart >= 0)
        {
            x0 = area.x + r->textX() + r->charX()[c.selStart];
            x1 = area.x + r->textX() + r->charX()[6];
        }
        else
        {
            // The caret starts one pixel left of the character and ends at x0 + 2, so at scale 1
            // it covers the last pixel before the start and the first one after it.
            x0 = area.x + r->textX() + r->charX()[2] - 1.0;
            x1 = x0 + 2.0 * s;
        }
        // Top and bottom are rounded separately. Rounding the height instead could shift the lower
        // edge by a pixel.
        const int y0 = int(std::lround(area.y + r->textY()));
        const int y1 = int(std::lround(area.y + r->textY() + r->lineHeight()));
        for (int y = std::max(y0, box.y); y < std::min(y1, box.y + box.height); ++y)
            for (int x = int(std::lround(x0)); x < int(std::lround(x1)); ++x)
            {
                Rgb& p = want[size_t(y) * size_t(pw) + size_t(x)];
                // Blue is changed by 64 only, while red and green are inverted: (10, 20, 30)
                // becomes (245, 235, 94).
                p = {p.r ^ 255, p.g ^ 255, p.b ^ 64};
            }
    }
    // The match must be exact, with no tolerance for a single pixel. The total shows how
    // widespread a difference is, and the first position with both colours shows where to start
    // looking.
    int differing = 0;
    std::string first;
    for (int y = 0; y < ph; ++y)
        for (int x = 0; x < pw; ++x)
            if (!(ed.at(x, y) == want[size_t(y) * size_t(pw) + size_t(x)]))
            {
                if (differing++ == 0)
                {
                    const Rgb g = ed.at(x, y), e = want[size_t(y) * size_t(pw) + size_t(x)];
                    first = "(" + std::to_string(x) + ", " + std::to_string(y) + "): " + std::to_string(g.r) +
                            "," + std::to_string(g.g) + "," + std::to_string(g.b) + " want " +
                            std::to_string(e.r) + "," + std::to_string(e.g) + "," + std::to_string(e.b);
                }
            }
    EXPECT_EQ(differing, 0) << first;
}

INSTANTIATE_TEST_SUITE_P(Cases, ReadOutAltPixelTest, testing::ValuesIn(kPixelCases),
                         [](const testing::TestParamInfo<PixelCase>& info)
                         { return std::string(info.param.name); });

} // namespace
