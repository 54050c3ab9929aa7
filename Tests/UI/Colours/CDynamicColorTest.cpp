// Dynamic colours: their configuration, their gradients and hover colour held
// against CColor::setPerceptual on channels interpolated by hand, and when they
// compute.
#include "PaletteFixture.h"

#include <cmath>

using namespace palettetest;
using zuntest::str;

namespace
{

// One editable-features text with the flags the loaded colour must report. When ok is false the
// test returns before it reads the flags, so the flag values in such a row are not checked.
struct CFeaturesCase
{
    const char* text;
    bool ok;
    bool b, c, e, o, t;
};

// A sign holds for the letters after it until the next sign, and the text starts as if after a
// plus: in "+b-co+t" the minus switches off both c and o, while "bcot" switches on all four. One
// unknown letter rejects the whole text, even when the letters before it are valid, as in "bx".
const CFeaturesCase kFeatureCases[] = {
    {.text = "+b-co+t", .ok = true, .b = true, .c = false, .e = false, .o = false, .t = true},
    {.text = "bcot", .ok = true, .b = true, .c = true, .e = false, .o = true, .t = true},
    {.text = "b-c", .ok = true, .b = true, .c = false, .e = false, .o = false, .t = false},
    {.text = "e", .ok = true, .b = false, .c = false, .e = true, .o = false, .t = false},
    {.text = "", .ok = true, .b = false, .c = false, .e = false, .o = false, .t = false},
    {.text = "bx", .ok = false, .b = false, .c = false, .e = false, .o = false, .t = false},
};

class EditableFeaturesTest : public PaletteFixture, public testing::WithParamInterface<CFeaturesCase>
{
};

TEST_P(EditableFeaturesTest, FlagsFollowTheText)
{
    const CFeaturesCase& c = GetParam();
    // The load result goes to exactly one helper below: takeErrorText for a text that must fail,
    // expectOk for one that must load.
    CError* e =
        loadPalette(colourXml("C", std::string("gradient-size=\"1\" editable-features=\"") + c.text + "\""));
    if (!c.ok)
    {
        CString text;
        takeErrorText(e, text, true);
        EXPECT_NE(str(text).find("Invalid characters in editable-features attribute."), std::string::npos)
            << str(text);
        // A rejected colour is not registered.
        if (palette)
        {
            // Looked up only when the failed load still left a palette, so a null palette is not
            // dereferenced.
            EXPECT_EQ(palette->findColor(CString("C")), nullptr);
        }
        // The checks below expect a load without error and a registered colour, so a rejected text
        // must stop here.
        return;
    }
    expectOk(e);
    CDynamicColor* col = color("C");
    ASSERT_NE(col, nullptr);
    EXPECT_EQ(col->editBrightness(), c.b);
    EXPECT_EQ(col->editContrast(), c.c);
    EXPECT_EQ(col->editE(), c.e);
    EXPECT_EQ(col->editOpacity(), c.o);
    EXPECT_EQ(col->editTone(), c.t);
    // The e flag is left out on purpose: for the text "e" editE() is true while isEditable() stays
    // false.
    EXPECT_EQ(col->isEditable(), c.b || c.c || c.o || c.t);
}

INSTANTIATE_TEST_SUITE_P(Texts, EditableFeaturesTest, testing::ValuesIn(kFeatureCases));

struct CToneCase
{
    const char* text;
    // 0xFFFFFFFF stands for no tone. It cannot be mistaken for a parsed one, because six hex
    // digits fill only the low 24 bits and leave the top byte zero.
    uint32_t tone;
};

// Digits of either case are taken, but a prefix is not: "#d0d0d0" and "0xd0d0d0" give no tone. The
// first pair of digits lands in bits 16 to 23, so "fe5555" becomes 0x00FE5555.
const CToneCase kToneCases[] = {
    {.text = "d0d0d0", .tone = 0x00D0D0D0u},  {.text = "D0D0D0", .tone = 0x00D0D0D0u},
    {.text = "#d0d0d0", .tone = 0xFFFFFFFFu}, {.text = "0xd0d0d0", .tone = 0xFFFFFFFFu},
    {.text = "", .tone = 0xFFFFFFFFu},        {.text = "fe5555", .tone = 0x00FE5555u},
    {.text = "-12", .tone = 0xFFFFFFFFu},     {.text = "12 34", .tone = 0xFFFFFFFFu},
};

class ParseToneTest : public testing::TestWithParam<CToneCase>
{
};

TEST_P(ParseToneTest, SixHexDigitsOrNoTone)
{
    EXPECT_EQ(CDynamicColor::parseTone(CString(GetParam().text)), GetParam().tone) << GetParam().text;
}

INSTANTIATE_TEST_SUITE_P(Texts, ParseToneTest, testing::ValuesIn(kToneCases));

TEST(DynamicColorNames, HoverNames)
{
    // The ending depends on how many non-empty parts the underscores separate. Two or more parts
    // get "Hover" ("Button_Active" has two), a single part gets "_Hover". "A__" has only the part
    // A, so "_Hover" follows its two underscores and three stand in a row.
    const std::pair<const char*, const char*> cases[] = {
        {"Button_Active", "Button_ActiveHover"},
        {"ButtonABIndicator", "ButtonABIndicator_Hover"},
        {"_Lead", "_Lead_Hover"}, // empty parts do not count
        {"A__", "A___Hover"},
        {"A_B_C", "A_B_CHover"},
    };
    for (auto [name, hover] : cases)
        EXPECT_EQ(str(CDynamicColor::hoverNameOf(CString(name))), hover) << name;
}

// Channel c of a tone at position t of a two- or three-tone gradient, by hand.
int lerpChannel(int a, int b, double t)
{
    // Rounds to the nearest whole number, halves upwards: from 128 to 255 at 0.5 gives 191.5,
    // which becomes 192.
    return int(std::floor(a + (b - a) * t + 0.5));
}

class DynamicColorTest : public PaletteFixture
{
};

TEST_F(DynamicColorTest, TwoToneGradientOfSixteen)
{
    expectOk(
        loadPalette(colourXml("G", "gradient-size=\"16\" tone=\"fe5555\" tone2=\"000000\" brightness=\"3\" "
                                   "contrast=\"0.4\" opacity=\"0.9\"")));
    CDynamicColorData* data = color("G")->colorData();
    ASSERT_NE(data, nullptr);
    ASSERT_EQ(data->gradientSize(), 16);
    // The arguments after the three channels are contrast, opacity and brightness, in that order.
    // The channels are the tone's hex pairs in decimal: fe is 254 and 55 is 85.
    EXPECT_TRUE(rampIs(data->gradientColor(0), 254, 85, 85, 0.4, 0.9, 3.0));
    // Entry 1 lies at 1/15: 254 - 254/15 is 237.07, so 237, and 85 - 85/15 is 79.33, so 79.
    EXPECT_TRUE(rampIs(data->gradientColor(1), 237, 79, 79, 0.4, 0.9, 3.0));
    EXPECT_TRUE(rampIs(data->gradientColor(15), 0, 0, 0, 0.4, 0.9, 3.0));
    for (int i = 0; i < 16; ++i)
    {
        // Divided by 15, not 16, so that the first and last entries fall exactly on the two tones.
        const double t = i / 15.0;
        EXPECT_TRUE(rampIs(data->gradientColor(i), lerpChannel(254, 0, t), lerpChannel(85, 0, t),
                           lerpChannel(85, 0, t), 0.4, 0.9, 3.0))
            << i;
    }
    // The colour was not declared hoverable, so it has no hover colour at all, and callers must
    // expect null.
    EXPECT_EQ(data->hoverColor(), nullptr);
}

TEST_F(DynamicColorTest, ThreeTonesOneColourAndHover)
{
    expectOk(loadPalette(
        colourXml("Three",
                  "gradient-size=\"3\" tone=\"102030\" tone2=\"a0b0c0\" tone3=\"f0e0d0\" contrast=\"0.5\" "
                  "opacity=\"1\"") +
        colourXml("Five",
                  "gradient-size=\"5\" tone=\"000000\" tone2=\"800000\" tone3=\"ff0000\" contrast=\"0.5\" "
                  "opacity=\"1\"") +
        colourXml("One",
                  "gradient-size=\"1\" tone=\"123456\" tone2=\"ffffff\" tone3=\"000000\" contrast=\"0.7\" "
                  "opacity=\"1\" is-hoverable=\"true\" hover-brightness=\"12\" brightness=\"-2\"") +
        colourXml("Hov",
                  "gradient-size=\"4\" tone=\"336699\" tone2=\"000000\" contrast=\"0.5\" opacity=\"0.5\" "
                  "is-hoverable=\"true\" hover-brightness=\"7\"")));
    CDynamicColorData* three = color("Three")->colorData();
    EXPECT_TRUE(rampIs(three->gradientColor(0), 0x10, 0x20, 0x30, 0.5, 1.0, 0.0));
    // With three entries the middle one is at position 0.5, which is exactly the second tone.
    EXPECT_TRUE(rampIs(three->gradientColor(1), 0xa0, 0xb0, 0xc0, 0.5, 1.0, 0.0));
    EXPECT_TRUE(rampIs(three->gradientColor(2), 0xf0, 0xe0, 0xd0, 0.5, 1.0, 0.0));
    // Positions 0.25 and 0.75 sit halfway along each half.
    CDynamicColorData* five = color("Five")->colorData();
    // Entry 1 of five is at 0.25, halfway between 0 and 0x80 (128), hence 64. Entry 3 is halfway
    // from 128 to 255, hence 192.
    EXPECT_TRUE(rampIs(five->gradientColor(1), 64, 0, 0, 0.5, 1.0, 0.0));
    EXPECT_TRUE(rampIs(five->gradientColor(3), lerpChannel(128, 255, 0.5), 0, 0, 0.5, 1.0, 0.0));

    CDynamicColorData* one = color("One")->colorData();
    ASSERT_EQ(one->gradientSize(), 1);
    // A gradient of one entry takes tone 1 alone; the white and black given as tone2 and tone3
    // have no influence.
    EXPECT_TRUE(rampIs(one->gradientColor(0), 0x12, 0x34, 0x56, 0.7, 1.0, -2.0));
    ASSERT_NE(one->hoverColor(), nullptr);
    // Hover brightness is added to the colour's own brightness instead of replacing it: -2 + 12 =
    // 10.
    EXPECT_TRUE(rampIs(*one->hoverColor(), 0x12, 0x34, 0x56, 0.7, 1.0, 10.0));
    // The hover colour takes tone 1 also in a gradient.
    CDynamicColorData* hov = color("Hov")->colorData();
    EXPECT_TRUE(rampIs(*hov->hoverColor(), 0x33, 0x66, 0x99, 0.5, 0.5, 7.0));
}

TEST_F(DynamicColorTest, EqualSettingsComputeNothing)
{
    expectOk(
        loadPalette(colourXml("C", "gradient-size=\"2\" tone=\"808080\" tone2=\"000000\" brightness=\"1e12\" "
                                   "contrast=\"0.5\" opacity=\"1\"")));
    CDynamicColor* c = color("C");
    palette->setState(CObject::kFinished);
    // The reference is held across all the edits below, so the test also relies on a recompute
    // updating this same entry in place.
    CColor& first = c->colorData()->gradientColor(0);
    // Taken after loading, so that computing done by the load itself is not counted.
    const uint32_t counter = first.changeCount();
    expectOk(c->setAttrDouble(CString("brightness"), 1e12, true));
    // The last bit of a large number is within the tolerance.
    expectOk(c->setAttrDouble(CString("brightness"), std::nextafter(1e12, 2e12), true));
    expectOk(c->setAttr(CString("tone"), CString("808080"), true));
    EXPECT_EQ(first.changeCount(), counter);
    // One step in the red channel is a real change and must cost exactly one recompute, not one
    // for each earlier set that was skipped.
    expectOk(c->setAttr(CString("tone"), CString("818080"), true));
    EXPECT_EQ(first.changeCount(), counter + 1);
    EXPECT_TRUE(rampIs(first, 0x81, 0x80, 0x80, 0.5, 1.0, 1e12));
}

TEST_F(DynamicColorTest, NotReadyComputesNothing)
{
    expectOk(
        loadPalette(colourXml("C", "gradient-size=\"1\" tone=\"808080\" contrast=\"0.5\" opacity=\"1\"")));
    CDynamicColor* c = color("C");
    // While the colour is not ready, a new tone is accepted without error but the gradient is left
    // as it was.
    c->setReady(false);
    const uint32_t counter = c->colorData()->gradientColor(0).changeCount();
    expectOk(c->setAttr(CString("tone"), CString("ff0000"), true));
    EXPECT_EQ(c->colorData()->gradientColor(0).changeCount(), counter);
    // Hover brightness recomputes only a hoverable colour.
    c->setReady(true);
    expectOk(c->setAttrDouble(CString("hover-brightness"), 4.0, true));
    // The unchanged count also shows that setReady(true) does not by itself make up for the tone
    // set while the colour was not ready.
    EXPECT_EQ(c->colorData()->gradientColor(0).changeCount(), counter);
    // The same text was already set above, yet this time it computes: a set that computed nothing
    // must not make the next equal one pass as unchanged.
    expectOk(c->setAttr(CString("tone"), CString("ff0000"), true));
    EXPECT_EQ(c->colorData()->gradientColor(0).changeCount(), counter + 1);
}

TEST_F(DynamicColorTest, OnFlagAlsoForACopyParentColour)
{
    // The third argument nests Alias inside P, which gives the copying colour its parent.
    expectOk(loadPalette(colourXml("P", "gradient-size=\"1\" tone=\"808080\" contrast=\"0.5\" opacity=\"1\"",
                                   colourXml("Alias", "is-copy-parent-color=\"true\" brightness=\"0\""))));
    // Fetched by its path in the object tree, because a palette lookup of "Alias" returns P
    // instead.
    CDynamicColor* alias = dynamic_cast<CDynamicColor*>(root->findObject("ui.palette.P.Alias"));
    ASSERT_NE(alias, nullptr);
    // The alias owns no gradient, so code that reaches it directly must allow for null colour
    // data.
    EXPECT_EQ(alias->colorData(), nullptr);
    // The alias stands for its parent in the palette.
    EXPECT_EQ(palette->findColor(CString("Alias")), color("P"));
    for (CDynamicColor* c : {color("P"), alias})
    {
        c->setReady(true);
        EXPECT_FALSE(c->isOn());
        expectOk(c->setAttrDouble(CString("brightness"), 0.5, true));
        // A colour is on only while its brightness is above zero: 0.5 turns it on, 0 and -3 do
        // not. This holds for the alias too, although it has no colour data.
        EXPECT_TRUE(c->isOn());
        expectOk(c->setAttrDouble(CString("brightness"), 0.0, true));
        EXPECT_FALSE(c->isOn());
        expectOk(c->setAttrDouble(CString("brightness"), -3.0, true));
        EXPECT_FALSE(c->isOn());
    }
}

TEST_F(DynamicColorTest, InitErrors)
{
    {
        CString text;
        // The gradient size has no default: a colour that gives only a tone fails to load.
        takeErrorText(loadPalette(colourXml("NoSize", "tone=\"808080\"")), text, true);
        EXPECT_NE(str(text).find("Gradient size not defined."), std::string::npos) << str(text);
        if (palette)
        {
            EXPECT_EQ(palette->findColor(CString("NoSize")), nullptr);
        }
    }
}

TEST_F(DynamicColorTest, CopyParentNeedsAParentColour)
{
    CString text;
    // Orphan is placed directly under the palette, so there is no enclosing colour to copy and the
    // load must report it.
    takeErrorText(loadPalette(colourXml("Orphan", "is-copy-parent-color=\"true\"")), text, true);
    EXPECT_NE(str(text).find("Parent dynamic color not found."), std::string::npos) << str(text);
}

} // namespace
