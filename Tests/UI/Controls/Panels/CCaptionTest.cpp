// Captions with the built fonts: compact size against the font's own metrics at
// several scales, the "title-changed" notice, alignment coding, placement of the
// text and its shadow copies, font errors, and the rendered window.
#include "PanelsTestSupport.h"

#include "Core/Files/CResourceReader.h"
#include "Other/Graphics/CFont.h"
#include "UI/Controls/Panels/CCaption.h"
#include "UI/Resources/CFontObject.h"
#include "UI/Resources/UIResourceCreators.h"

#include <cmath>

namespace zun
{
// The bound is left open here, so sizeof cannot be applied to it; SetUp only hands the pointer on.
extern const CResourceTableEntry g_productResources[];
}

using namespace zun;
using namespace panelstest;

namespace
{

// The colour of a pixel that nothing has painted. The placement test counts every other colour
// left of the box as text that escaped its clip, so this must equal the root colour of the test
// window.
const Rgb kRoot{10, 20, 30};

// Counts "title-changed" and the measures of the caption it sits in.
class CCountingCaption : public CCaption
{
public:
    // The base table comes first, so that this class keeps the caption's own entries and adds one
    // event. The name given here is the one a listener must pass to listenObject to reach
    // onTitleChanged.
    static void initHandlerTable(CClassDesc& desc)
    {
        CCaption::initHandlerTable(desc);
        desc.addEvent<CCountingCaption, &CCountingCaption::onTitleChanged>("on-title-changed");
    }
    // Counts the call and passes the result of the base class through, so the caption under test
    // behaves as a plain one. Because the method is virtual, calls made from inside CCaption are
    // counted too.
    CError* updateCompactSize() override
    {
        ++measures;
        return CCaption::updateCompactSize();
    }
    CError* onTitleChanged()
    {
        ++changes;
        return nullptr;
    }
    // Neither counter is ever reset. Building a window may already measure, so a test compares
    // measures with a value it took beforehand.
    int measures = 0;
    int changes = 0;
};

class CaptionTest : public PanelsTest
{
protected:
    void SetUp() override
    {
        PanelsTest::SetUp();
        // The initialiser of a function-level static runs once per process, so the first test to
        // get here registers the tables and later tests skip it. Checks inside use EXPECT, since
        // ASSERT returns without a value and would not compile in a lambda that returns bool.
        static const bool once = []
        {
            registerResources(g_productResources);
            // Static, so the pointer handed over still points at a live table after the lambda has
            // returned.
            static const CCreatorEntry table[] = {
                creatorEntry<CCountingCaption>("test:counting-caption"),
                kEndOfCreators,
            };
            EXPECT_EQ(registerCreatorTable(table), nullptr);
            // An error from this registration is freed and does not fail the test, unlike one from
            // the table above.
            deleteError(registerCreatorTable(g_uiResourceCreators));
            return true;
        }();
        (void)once;
        // The palette table is static and shared by all windows, so the two entries are written
        // before a test builds its window. Text and shadow need colours that differ from each
        // other and from the root, as the placement test tells them apart by pixel colour.
        CPanelPalette::table["LabelText"] = {240, 230, 120};
        CPanelPalette::table["LabelShadow"] = {0, 0, 0};
        const CXMLCompileResult fonts = compileXML(
            R"(<doc><core:object _name="font"><font _name="micro">)"
            R"(<core:object _name="regular" is-font-style="true" file="../../../Gfx/Fonts/micro.fnt"/>)"
            R"(</font></core:object></doc>)",
            "fonts.xml");
        ASSERT_TRUE(fonts.ok) << fonts.error;
        // The bytes move into a member, so the buffer passed to loadXMLMemory lives as long as the
        // fixture.
        m_fonts = fonts.bytes;
        CString text;
        EXPECT_FALSE(takeErrorText(
            g_sharedObject->loadXMLMemory(m_fonts.data(), uint32_t(m_fonts.size()), true, true), text, true))
            << str(text);
        // Captions name this same object as "shared::font.micro". The cast gives null for an
        // object of another type, and a failed ASSERT in SetUp keeps the test body from running.
        fontObject = dynamic_cast<CFontObject*>(g_sharedObject->findObject(CString("font.micro")));
        ASSERT_TRUE(fontObject);
        font = fontObject->font(CFontObject::kRegular);
        ASSERT_TRUE(font);
    }

    // Glyph advances floored, the last one rounded: the width a caption measures.
    double referenceWidth(const std::string& text, double s) const
    {
        double width = 0;
        for (size_t i = 0; i < text.size(); ++i)
        {
            // The cast keeps a character above 127 from turning into a negative index where char
            // is signed.
            const CImageLayer* g = font->glyph(uint8_t(text[i]));
            const double adv = s * g->advance * g->invScale;
            // Rounding is per glyph, not on the sum. Two advances of 7.6 pixels give 7 + 8 = 15,
            // while the sum of 15.2 rounded up would give 16. Each term is whole, so the result is
            // a whole number of pixels.
            width += i + 1 == text.size() ? std::round(adv) : std::floor(adv);
        }
        return width;
    }
    // In pixels and not rounded; the tests round up themselves where they expect the compact
    // height.
    double referenceHeight(double s) const { return s * (font->ascent + font->descent); }

    CFontObject* fontObject = nullptr;
    const CFont* font = nullptr;

private:
    std::vector<uint8_t> m_fonts;
};

std::string captionTag(const std::string& name, const std::string& attrs)
{
    // The attributes go in as they are, so quotes inside them must already suit XML. A font name
    // is part of every tag, which is why the test without a font writes its own.
    return "<ui:caption _name=\"" + name + "\" font-name=\"shared::font.micro\" " + attrs + "/>";
}

// \name Compact size

class CaptionScales : public CaptionTest, public testing::WithParamInterface<double>
{
};

TEST_P(CaptionScales, CompactSizeIsTheMeasuredWidthAndTheRoundedUpHeightInLayoutUnits)
{
    // Text is measured in window pixels, and compact sizes are kept in layout units, hence the
    // division by the scale. The width needs no rounding up because it is a sum of whole numbers,
    // but the height does: 19.5 pixels at scale 1.5 become 20 / 1.5 = 13.33 units.
    const double s = GetParam();
    const std::string text = "Gain -12.5 dB";
    Window w(
        captionTag("c", "placement=\"overlay\" width=\"compact\" height=\"compact\" title=\"" + text + "\""),
        s);
    ASSERT_TRUE(w.win);
    auto* c = w.as<CCaption>("c");
    ASSERT_TRUE(c);
    const double width = referenceWidth(text, s);
    const double height = referenceHeight(s);
    EXPECT_DOUBLE_EQ(c->captionText().textWidth, width);
    EXPECT_DOUBLE_EQ(c->captionText().textHeight, height);
    EXPECT_DOUBLE_EQ(c->getAttrDouble("compact-width"), width / s);
    EXPECT_DOUBLE_EQ(c->getAttrDouble("compact-height"), std::ceil(height) / s);
    // The laid-out area follows the compact size.
    EXPECT_NEAR(c->viewArea()->totalArea().width, width, 1e-6);
    double mw = 0, mh = 0;
    // measureText answers in pixels, so it is compared with the width before the division by the
    // scale, to within half a pixel.
    c->measureText(mw, mh, true);
    EXPECT_GE(mw, width - 0.5);
    EXPECT_LE(mw, width + 0.5);
}

INSTANTIATE_TEST_SUITE_P(Scales, CaptionScales, testing::Values(1.0, 1.5, 2.0));

TEST_F(CaptionTest, FixedSizesAreCopiedToTheCompactSize)
{
    // At scale 2 the attributes still read 40 and 12, since they are in layout units, while the
    // laid-out area is 40 * 2 = 80 pixels wide.
    Window w(captionTag("c", "placement=\"overlay\" width=\"40\" height=\"12\" title=\"Hi\""), 2.0);
    ASSERT_TRUE(w.win);
    auto* c = w.as<CCaption>("c");
    ASSERT_TRUE(c);
    EXPECT_EQ(str(c->getAttrString("compact-width")), "40");
    EXPECT_EQ(str(c->getAttrString("compact-height")), "12");
    EXPECT_EQ(c->viewArea()->totalArea().width, 80);
}

TEST_F(CaptionTest, AScaleChangeMeasuresAgainThroughTheSolver)
{
    const std::string text = "Threshold";
    Window w(
        captionTag("c", "placement=\"overlay\" width=\"compact\" height=\"compact\" title=\"" + text + "\""),
        1.0);
    ASSERT_TRUE(w.win);
    auto* c = w.as<CCaption>("c");
    ASSERT_TRUE(c);
    EXPECT_DOUBLE_EQ(c->getAttrDouble("compact-width"), referenceWidth(text, 1.0));
    // The test never calls updateCompactSize itself; the new measure has to come out of the layout
    // pass. The width in units may change with the scale: an inner glyph advance of 4.7 units is 4
    // pixels at scale 1, so 4 units, but 9 pixels at scale 2, so 4.5 units.
    w.root->viewArea()->setWindowSize(2.0, 2.0);
    ASSERT_EQ(w.root->updateLayout(), nullptr);
    EXPECT_DOUBLE_EQ(c->captionText().scale, 2.0);
    EXPECT_DOUBLE_EQ(c->getAttrDouble("compact-width"), referenceWidth(text, 2.0) / 2.0);
    EXPECT_DOUBLE_EQ(c->getAttrDouble("compact-height"), std::ceil(referenceHeight(2.0)) / 2.0);
}

// \name Title, alignment, font

TEST_F(CaptionTest, TheSameTitleTwiceSendsOneNoticeAndMeasuresOnce)
{
    Window w(R"(<test:counting-caption _name="c" placement="overlay" width="compact" height="20"
                 font-name="shared::font.micro"/>)",
             1.0);
    ASSERT_TRUE(w.win);
    auto* c = w.as<CCountingCaption>("c");
    ASSERT_TRUE(c);
    // The caption listens to itself, under its own full name. The last argument is the handler
    // name that initHandlerTable registered.
    c->listenObject(c->getFullName(), CString("title-changed"), CString("on-title-changed"));
    const int before = c->measures;
    ASSERT_EQ(c->setAttr(CString("title"), CString("Ratio"), true), nullptr);
    EXPECT_EQ(c->changes, 1);
    EXPECT_EQ(c->measures, before + 1);
    // An equal value must stop before both the notice and the measuring, so neither counter moves.
    ASSERT_EQ(c->setAttr(CString("title"), CString("Ratio"), true), nullptr);
    EXPECT_EQ(c->changes, 1);
    EXPECT_EQ(c->measures, before + 1);
    // An empty title differs from "Ratio" and therefore counts as a change; with no glyphs to add
    // up, the compact width falls to 0.
    ASSERT_EQ(c->setAttr(CString("title"), CString(""), true), nullptr);
    EXPECT_EQ(c->changes, 2);
    EXPECT_DOUBLE_EQ(c->getAttrDouble("compact-width"), 0.0);
}

struct AlignCase
{
    const char* attr;
    const char* value;
    uint32_t expected; // as the caption text reads it: 0 centre, 1 far side, else near side
};

// All rows run on one caption without a reset, so their order matters. "bottom" as a horizontal
// value follows "center" and must bring the code back from 0 to the near side, which shows that an
// unsuitable word does not simply leave the former value. "Right" shows that case counts.
TEST_F(CaptionTest, OnlyRightCenterAndBottomLeaveTheNearSide)
{
    const AlignCase cases[] = {
        {"text-alignment", "left", uint32_t(-1)},
        {"text-alignment", "justify", uint32_t(-1)},
        {"text-alignment", "", uint32_t(-1)},
        {"text-alignment", "Right", uint32_t(-1)},
        {"text-alignment", "right", 1},
        {"text-alignment", "center", 0},
        {"text-alignment", "bottom", uint32_t(-1)},
        {"text-alignment-v", "bottom", 1},
        {"text-alignment-v", "center", 0},
        {"text-alignment-v", "right", uint32_t(-1)},
        {"text-alignment-v", "top", uint32_t(-1)},
    };
    Window w(captionTag("c", "placement=\"overlay\" width=\"40\" height=\"20\" title=\"x\""), 1.0);
    ASSERT_TRUE(w.win);
    auto* c = w.as<CCaption>("c");
    ASSERT_TRUE(c);
    for (const AlignCase& k : cases)
    {
        ASSERT_EQ(c->setAttr(CString(k.attr), CString(k.value), true), nullptr);
        const CCaptionText& t = c->captionText();
        // Each axis has its own code, and the attribute of the row decides which one is read.
        EXPECT_EQ(std::string(k.attr) == "text-alignment" ? t.alignH : t.alignV, k.expected)
            << k.attr << " " << k.value;
    }
}

TEST_F(CaptionTest, BothFontErrorsKeepTheOldFont)
{
    Window w(captionTag("c", "placement=\"overlay\" width=\"compact\" height=\"20\" title=\"Mix\""), 1.0);
    ASSERT_TRUE(w.win);
    auto* c = w.as<CCaption>("c");
    ASSERT_TRUE(c);
    // Without this starting point, the later checks that the font was kept would prove nothing.
    ASSERT_EQ(c->captionText().fontObject, fontObject);
    struct
    {
        const char* value;
        const char* message;
    } const cases[] = {
        {"", "Attribute 'font-name' is empty"},
        {"shared::font.nowhere", "Font 'shared::font.nowhere' not found."},
        {"palette", "Font 'palette' not found."}, // an object, but no font
    };
    for (const auto& k : cases)
    {
        CString text;
        EXPECT_TRUE(takeErrorText(c->setAttr(CString("font-name"), CString(k.value), true), text, false))
            << k.value;
        // The message only has to occur somewhere in the error text, so text around it does no
        // harm.
        EXPECT_NE(str(text).find(k.message), std::string::npos) << str(text);
        EXPECT_EQ(c->captionText().fontObject, fontObject);
    }
    // The failed changes have not disturbed the measure either: the width is still that of "Mix"
    // in the old font.
    EXPECT_DOUBLE_EQ(c->getAttrDouble("compact-width"), referenceWidth("Mix", 1.0));
}

TEST_F(CaptionTest, WithoutAFontNothingIsMeasuredOrDrawn)
{
    Window w(R"(<ui:caption _name="c" placement="overlay" width="compact" height="compact" title="Mix"/>)",
             1.0);
    ASSERT_TRUE(w.win);
    auto* c = w.as<CCaption>("c");
    ASSERT_TRUE(c);
    // The title is not empty, so the zeros come from the absent font alone. prepareDraw returning
    // false means there is nothing to draw.
    EXPECT_DOUBLE_EQ(c->getAttrDouble("compact-width"), 0.0);
    EXPECT_DOUBLE_EQ(c->getAttrDouble("compact-height"), 0.0);
    EXPECT_FALSE(c->prepareDraw());
}

// \name Placement and shadow

struct PlaceCase
{
    // Serves as part of the PNG name as it stands and, with its hyphens replaced, as the test
    // name.
    const char* name;
    double scale;
    const char* attrs; // inside a 60 x 20 box at (10, 10)
    const char* title;
    bool shadow;
};

class CaptionPlacement : public CaptionTest, public testing::WithParamInterface<PlaceCase>
{
};

// The first glyph of the text copy (the last copy) at the hand-computed place;
// shadow copies in front of it, four plus round(scale) diagonal ones.
TEST_P(CaptionPlacement, TextStartsWhereTheAlignmentSays)
{
    const PlaceCase& k = GetParam();
    const double s = k.scale;
    Window w(captionTag(
                 "c", std::string("placement=\"overlay\" outer-border=\"L10 T10\" width=\"60\" height=\"20\" "
                                  "text-color=\"/LabelText\" title=\"") +
                          k.title + "\" " + k.attrs + (k.shadow ? " shadow-color=\"/LabelShadow\"" : "")),
             s);
    ASSERT_TRUE(w.win);
    auto* c = w.as<CCaption>("c");
    ASSERT_TRUE(c);
    const std::string title = k.title;
    // From here on everything is in window pixels: text size, box and expected start. The box of
    // 60 x 20 units at (10, 10) becomes 90 x 30 at (15, 15) at scale 1.5.
    const double W = referenceWidth(title, s), H = referenceHeight(s);
    const double bx = 10 * s, by = 10 * s, bw = 60 * s, bh = 20 * s;
    const CCaptionText& t = c->captionText();
    double x = bx;
    // A centred text wider than its box is held at the left edge, so its beginning stays readable.
    // Right alignment has no such limit: a 150 pixel text in the 90 pixel box at scale 1.5 starts
    // at 15 + 90 - 150 - 4.5 = -44.5 + -5 + 0, rounded below.
    if (t.alignH == 0)
        x = bx + std::max(0.0, (bw - W) / 2);
    else if (t.alignH == 1)
        x = bx + bw - W - 3 * s; // right-side-gap 3 where right aligned
    double y = by;
    if (t.alignV == 0)
        y = by + (bh - H) / 2;
    else if (t.alignV == 1)
        y = by + bh - H;
    // The draw list is filled here. The reference t was taken earlier but refers to the caption's
    // own text object, so it shows the new records.
    ASSERT_TRUE(c->prepareDraw());
    const int glyphs = int(title.size());
    // A shadow at scale 1 means 4 + 1 + 1 = 6 copies, at scale 2 it means 7. Each character has a
    // record in each copy, spaces and characters outside the box included, so "Gain" with a shadow
    // at scale 2 gives 28 records.
    const int copies = k.shadow ? 4 + int(std::lround(s)) + 1 : 1;
    ASSERT_EQ(t.drawList.count(), glyphs * copies);
    // Copies lie one after another, and later ones cover earlier ones, so the text must come last.
    // For those 28 records its first glyph is number 24.
    const CCaptionText::CDrawRecord& first = t.drawList[glyphs * (copies - 1)];
    EXPECT_EQ(first.x, int(std::lround(x)));
    // H is itself the scaled ascent plus descent, so the last term comes to zero and the baseline
    // lies one scaled ascent below y.
    const double baseline = y + font->ascent * s + (H - font->ascent * s - font->descent * s) / 2;
    EXPECT_EQ(first.y, int(std::lround(baseline)));
    if (k.shadow)
    {
        // The last diagonal copy sits 0.75 scale down and right of the text.
        const CCaptionText::CDrawRecord& diag = t.drawList[glyphs * (copies - 2)];
        EXPECT_EQ(diag.x, int(std::lround(x + 0.75 * s)));
        // The four unit copies: left, up, right, down.
        EXPECT_EQ(t.drawList[0].x, int(std::lround(x - 1)));
        EXPECT_EQ(t.drawList[glyphs * 2].x, int(std::lround(x + 1)));
    }
    w.paintAll();
    w.savePng(std::string("caption-") + k.name);
    // Tiles and sectors of the renderer paint what one whole-window pass paints.
    EXPECT_EQ(w.surface->pixels(), w.reference());
    // The text colour was drawn, and black only where a shadow is.
    bool drawn = false, outside = false, shadowDrawn = false;
    // The ramp's top entry is the colour at full coverage, so at least one pixel must lie wholly
    // inside a glyph to match it.
    const Rgb text = w.rampColour("LabelText", 255);
    for (int py = 0; py < w.pixelH; ++py)
        for (int px = 0; px < w.pixelW; ++px)
        {
            const Rgb p = w.at(px, py);
            // Only the left side is checked, and one pixel beside the box is allowed: with the box
            // at 15, a painted pixel at 14 passes and one at 13 fails.
            if (!(p == kRoot))
                outside = outside || px < int(bx) - 1;
            drawn = drawn || p == text;
            shadowDrawn = shadowDrawn || p == Rgb{0, 0, 0};
        }
    EXPECT_TRUE(drawn);
    // Equality checks both directions: a case with a shadow must show pure black, and a case
    // without one must show none.
    EXPECT_EQ(shadowDrawn, k.shadow);
    // Clip 1 keeps a text that starts left of its box inside the view.
    EXPECT_FALSE(outside);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CaptionPlacement,
    testing::Values(
        PlaceCase{"left-top", 1.0, "", "Gain", false},
        PlaceCase{"centre", 1.5, "text-alignment=\"center\" text-alignment-v=\"center\"", "Gain", false},
        PlaceCase{"right-bottom", 2.0,
                  "text-alignment=\"right\" text-alignment-v=\"bottom\" right-side-gap=\"3\"", "Gain", true},
        PlaceCase{"centre-wide", 2.0, "text-alignment=\"center\"", "A centred text much wider than its box",
                  false},
        PlaceCase{"right-wide", 1.5, "text-alignment=\"right\" right-side-gap=\"3\"",
                  "A right-aligned text wider than its box", false},
        PlaceCase{"shadow-1", 1.0, "text-alignment-v=\"center\"", "Shadow", true},
        PlaceCase{"shadow-2", 2.0, "text-alignment-v=\"center\"", "Shadow", true}),
    [](const testing::TestParamInfo<PlaceCase>& i)
    {
        // GoogleTest accepts only letters, digits and underscores in a parameter name, so
        // "left-top" becomes "left_top".
        std::string n = i.param.name;
        for (char& ch : n)
            if (ch == '-')
                ch = '_';
        return n;
    });

TEST_F(CaptionTest, TheShadowUsesColourEntryOneAndTheTextEntryZero)
{
    Window w(captionTag("c", "placement=\"overlay\" width=\"60\" height=\"20\" text-color=\"/LabelText\" "
                             "shadow-color=\"/LabelShadow\" title=\"A\""),
             1.0);
    ASSERT_TRUE(w.win);
    auto* c = w.as<CCaption>("c");
    ASSERT_TRUE(c);
    EXPECT_EQ(c->captionText().colorIndex, 0);
    EXPECT_EQ(c->captionText().shadowColorIndex, 1);
    // Fatal, because the next lines index entries 0 and 1.
    ASSERT_GE(c->colors()->colorEntries.count(), 2);
    EXPECT_EQ(str(c->colors()->colorEntries[0]), "/LabelText");
    EXPECT_EQ(str(c->colors()->colorEntries[1]), "/LabelShadow");
    // The new name replaces entry 0 just as it was given, and the list is marked as changed.
    ASSERT_EQ(c->setAttr(CString("text-color"), CString("other"), true), nullptr);
    EXPECT_EQ(str(c->colors()->colorEntries[0]), "other");
    EXPECT_TRUE(c->colors()->isChanged);
}

} // namespace
