// The palette's look-ups by colour and hover name and gradient position, and
// its colour list.
#include "PaletteFixture.h"

#include "UI/Params/CValueList.h"

#include <cmath>
#include <limits>

using namespace palettetest;
using zuntest::str;

namespace
{

// The test document. Element order matters, because ColourListTexts expects the list rows in this
// order. Sixteen gives positions a real index range, ButtonABIndicator is hoverable and holds a
// child that copies its colours, and Button_Active is neither hoverable nor listed. The last two
// objects, one without a title and one with an empty title, must leave no row.
const char* const kColours = R"(
  <ui:dynamic-color _name="Sixteen" palette="ui.palette" gradient-size="16" tone="ff0000" tone2="0000ff"
                    contrast="0.5" opacity="1" editable-features="bt" title="Sixteen colours"/>
  <core:object _name="heading" title="Buttons"/>
  <ui:dynamic-color _name="ButtonABIndicator" palette="ui.palette" gradient-size="1" tone="00ff00" contrast="0.5"
                    opacity="1" is-hoverable="true" hover-brightness="20" editable-features="c" title="A/B">
    <ui:dynamic-color _name="Alias" palette="ui.palette" is-copy-parent-color="true"/>
  </ui:dynamic-color>
  <ui:dynamic-color _name="Button_Active" palette="ui.palette" gradient-size="1" tone="0000ff" contrast="0.5"
                    opacity="1" editable-features="e" title="Only e"/>
  <core:object _name="untitled"/>
  <core:object _name="empty" title=""/>
)";

class PaletteLookupTest : public PaletteFixture
{
protected:
    void SetUp() override
    {
        // The base set-up comes first: it registers the creators that the load below needs to
        // build the palette's elements.
        PaletteFixture::SetUp();
        expectOk(loadPalette(kColours, "color-list=\"ui.colours\"", "",
                             "<ui:value-list-manual _name=\"colours\"/>"));
        // A fatal failure in SetUp makes GoogleTest skip the test body, so the tests below may use
        // the palette without checking it.
        ASSERT_NE(palette, nullptr);
    }
};

struct CPositionCase
{
    double position;
    int index;
};

// With 16 steps the expected index is the position times 15, rounded: 1.02 gives 15.3 and so 15,
// while 1.05 gives 15.75 and so 16. An index outside 0 to 15 answers with entry 0, not with the
// nearest end. NaN, infinity and 1e300 have no int value and also expect entry 0.
const CPositionCase kPositions[] = {
    {.position = 0.0, .index = 0},
    {.position = 0.5, .index = 8}, // 7.5 rounds away from zero
    {.position = 1.0, .index = 15},
    {.position = 1.0 / 15.0, .index = 1},
    {.position = -0.01, .index = 0},
    {.position = -0.1, .index = 0},  // rounds to -2
    {.position = 1.05, .index = 0},  // rounds to 16
    {.position = 1.02, .index = 15}, // 15.3 still inside
    {.position = std::numeric_limits<double>::quiet_NaN(), .index = 0},
    {.position = std::numeric_limits<double>::infinity(), .index = 0},
    {.position = 1e300, .index = 0},
};

TEST_F(PaletteLookupTest, GradientPositions)
{
    CDynamicColorData* data = palette->colorDataMap().find(CString("Sixteen"))->value;
    // Captured from here on, after the load, so the check at the end sees nothing but the
    // look-ups. A bad position is silent, unlike an unknown name.
    CLogCapture log;
    for (const CPositionCase& c : kPositions)
        EXPECT_EQ(palette->getColor(CString("Sixteen"), c.position), &data->gradientColor(c.index))
            << c.position;
    EXPECT_TRUE(log.lines.empty());
}

TEST_F(PaletteLookupTest, HoverAndCopyParentNames)
{
    CDynamicColorData* ab = palette->colorDataMap().find(CString("ButtonABIndicator"))->value;
    ASSERT_NE(ab->hoverColor(), nullptr);
    // Addresses are compared, not channel values: the palette must hand out the record's own
    // colour, so an equal copy would fail.
    EXPECT_EQ(palette->getColor(CString("ButtonABIndicator"), 0.0), &ab->gradientColor(0));
    EXPECT_EQ(palette->getColor(CString("ButtonABIndicator_Hover"), 0.0), ab->hoverColor());
    // The alias answers with its parent's colours, also by its hover name.
    EXPECT_EQ(palette->getColor(CString("Alias"), 0.0), &ab->gradientColor(0));
    EXPECT_EQ(palette->getColor(CString("Alias_Hover"), 0.0), ab->hoverColor());
    // A colour that is not hoverable answers its hover name with its gradient.
    CDynamicColorData* active = palette->colorDataMap().find(CString("Button_Active"))->value;
    EXPECT_EQ(active->hoverColor(), nullptr);
    // The hover name of Button_Active has no second underscore; the next test shows that
    // Button_Active_Hover is not found.
    EXPECT_EQ(palette->getColor(CString("Button_ActiveHover"), 0.0), &active->gradientColor(0));
    EXPECT_TRUE(rampIs(*ab->hoverColor(), 0, 255, 0, 0.5, 1.0, 20.0));
}

TEST_F(PaletteLookupTest, UnknownNamesLogEveryTime)
{
    // Three equal look-ups must give three lines, so a message reported once per name would fail
    // here.
    CLogCapture log;
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(palette->getColor(CString("Button_Active_Hover"), 0.0), &palette->fallbackColor());
    EXPECT_EQ(log.count("Color not found: 'Button_Active_Hover' // ui.palette"), 3);
    for (int c = 0; c < 3; ++c)
        EXPECT_LE(std::abs(channel(palette->fallbackColor(), 255, c) - 69), 1);
}

TEST_F(PaletteLookupTest, ANeverComputedColourIsGrey64)
{
    // A record made for a colour that has not been computed yet.
    CDynamicColorData* data = palette->getColorData(CString("Late"), 3, true);
    // Both ends of the gradient and the hover colour are checked, since a caller may read the ramp
    // of each before anything is computed.
    for (CColor* c : {&data->gradientColor(0), &data->gradientColor(2), data->hoverColor()})
    {
        ASSERT_NE(c->ramp(), nullptr);
        for (int k : {0, 100, 255})
        {
            for (int ch = 0; ch < 3; ++ch)
                EXPECT_EQ(channel(*c, k, ch), 64);
            EXPECT_EQ(channel(*c, k, 3), 255);
        }
    }
    EXPECT_FALSE(data->isComputed());
    // Asking again with the same shape keeps the record; another shape replaces it.
    EXPECT_EQ(palette->getColorData(CString("Late"), 3, true), data);
    // From here on data is no longer the current record, so the checks read the pointers that the
    // later calls return.
    CDynamicColorData* other = palette->getColorData(CString("Late"), 3, false);
    EXPECT_EQ(other->hoverColor(), nullptr);
    EXPECT_EQ(palette->getColorData(CString("Late"), 2, false)->gradientSize(), 2);
}

TEST_F(PaletteLookupTest, ColourListTexts)
{
    auto* list = dynamic_cast<CValueList*>(root->findObject("ui.colours"));
    ASSERT_NE(list, nullptr);
    // A listed row is an image tag and the title, then a semicolon and the colour's name. The
    // heading's row has no name part.
    std::vector<std::string> texts;
    for (int i = 0; i < list->fullTexts().count(); ++i)
        texts.push_back(str(list->fullTexts()[i]));
    // The heading is not available; an untitled heading, an 'e'-only colour and
    // the alias (no flags of its own) add nothing.
    EXPECT_EQ(texts,
              (std::vector<std::string>{
                  "[IMG=is.button#Color:Sixteen] Sixteen colours;Sixteen",
                  "[N/A][IMG=is.button#Color:Invisible] [B]Buttons[/B][IMG=is.button#IconCMD:Invisible]",
                  "[IMG=is.button#Color:ButtonABIndicator] A/B;ButtonABIndicator",
              }));
}

TEST(PaletteTones, ToneToText)
{
    EXPECT_EQ(str(CDynamicPalette::toneToText(0x00D0A00Fu)), "d0a00f");
    EXPECT_EQ(str(CDynamicPalette::toneToText(0)), "000000");
    EXPECT_EQ(str(CDynamicPalette::toneToText(0xFFFFFFFFu)), "");
    // The value 1 proves the zero padding: its text must be 000001 to read back as the same tone.
    for (uint32_t tone : {0x00123456u, 0x00FFFFFFu, 0x00000001u})
        EXPECT_EQ(CDynamicColor::parseTone(CDynamicPalette::toneToText(tone)), tone);
}

} // namespace
