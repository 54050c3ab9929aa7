// The colour editor's control on the product document's palette and the
// product's palette parameter: selection from the list, the square, the strip
// and the read-out driven through the injector, the write-back on ticks, and
// the parameter's data going out and coming back.
#include "ColourPickerFixture.h"

#include "Core/Containers/CBuffer.h"
#include "UI/Colours/CDynamicColor.h"
#include "UI/Colours/CDynamicColorData.h"
#include "UI/Colours/CDynamicPalette.h"
#include "UI/Controls/Buttons/CButton.h"
#include "UI/Controls/ColourPicker/CColorPicker.h"
#include "UI/Controls/Panels/CPicture.h"
#include "UI/Controls/Readouts/CReadOut.h"
#include "UI/Params/CUIParam.h"
#include "UI/Params/CValueList.h"
#include "UI/Text/CTextView.h"
#include "UI/Text/CTextWrapper.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

using namespace zun;
using namespace valuestest;
using namespace pickertest;

namespace
{

class CLogCapture : public CConsole
{
public:
    CLogCapture() { setLogConsole(this); }
    ~CLogCapture() override { setLogConsole(nullptr); }
    void clear() override {}
    void writeLine(const char* line) override { lines.emplace_back(line); }
    int count(const char* part) const
    {
        int n = 0;
        for (const std::string& l : lines)
            n += l.find(part) != std::string::npos;
        return n;
    }
    std::vector<std::string> lines;
};

class ColorPickerTest : public testing::Test
{
protected:
    void SetUp() override
    {
        // The product's creators come before the instance.
        ASSERT_EQ(registerPickerCreators(), "");
        ASSERT_EQ(w.start(48000.0), "");
        ASSERT_EQ(openPicker(w, ed), "");
        ASSERT_EQ(chainText(ed.top->updateLayout()), "");
        ASSERT_EQ(ed.find<CPicture>("top.picker.grad")->viewArea()->totalArea().width, 256.0);
        ed.deliver();
        picker = ed.find<CColorPicker>("top.picker");
        palette_ = ed.find<CDynamicPalette>("palette");
        ASSERT_TRUE(picker && palette_);
        ed.paint();
    }

    CDynamicColor* colour(const char* name) { return ed.find<CDynamicColor>(std::string("palette.") + name); }
    CTextView* list() { return ed.find<CTextView>("top.picker.list"); }
    CReadOut* readout() { return ed.find<CReadOut>("top.picker.readout"); }
    CUIParam* slider(const char* name)
    {
        return ed.find<CUIParam>(std::string("top.picker.sliders.") + name + ".p");
    }
    double sliderValue(const char* name) { return slider(name)->getAttrDouble("shared-attribute-value"); }
    std::string title() { return text(readout()->getAttrString("title")); }
    int flag(const char* path, const char* attr)
    {
        return ed.find<CObject>("top.picker." + std::string(path))->getAttrInt(attr);
    }

    // The list's paragraph whose item ends in ";name", or the heading with the
    // title (name without ';').
    int paragraphOf(const std::string& name)
    {
        const CObjArray<CString>& values = ed.find<CValueList>("colour-list")->values();
        for (int i = 0; i < values.count(); ++i)
        {
            const std::string item = text(values[i]);
            if (item.size() > name.size() && item.compare(item.size() - name.size(), name.size(), name) == 0)
                return i;
        }
        return -1;
    }
    // A click on the list's paragraph.
    void clickParagraph(int index)
    {
        ASSERT_GE(index, 0);
        CTextView* v = list();
        v->wrapper()->update();
        const CAreaRect& a = v->viewArea()->totalArea();
        const auto& p = v->wrapper()->paragraph(index);
        ed.user().move(a.x + 20, a.y + p.startY + p.height / 2.0);
        ed.user().click(0);
        ed.advance(0.0);
    }
    void select(const char* name) { clickParagraph(paragraphOf(std::string(";") + name)); }
    // One tick of the picker's update timer.
    void tick()
    {
        ed.advance(0.05);
        ed.deliver();
    }
    // A drag on the square from one point to another (points of the root view).
    void dragSquare(double x0, double y0, double x1, double y1)
    {
        ed.user().move(x0, y0);
        ed.user().press(0);
        ed.user().move(x1, y1);
        ed.user().release(0);
    }
    // Types the tone into the read-out's edit box.
    void typeTone(const std::string& tone)
    {
        ed.user().move(60, 310);
        ed.user().click(0);
        ed.user().click(0);
        ASSERT_EQ(chainText(ed.top->updateLayout()), "");
        ed.advance(0.0);
        ed.user().type(tone);
        ed.user().tap(36, "\r");
        ed.advance(0.0);
        ed.deliver();
    }

    zuntest::ProductInstance w;
    ValuesEditor ed;
    CColorPicker* picker = nullptr;
    CDynamicPalette* palette_ = nullptr;
};

TEST_F(ColorPickerTest, ListsThePalettesEditableColoursAndSelectsByClick)
{
    // The product's switched colours and this suite's.
    for (const char* name : {";FlatPanels", ";LargerPanelBorder", ";MeterInnerBorder", ";Tone", ";Switch"})
        EXPECT_GE(paragraphOf(name), 0) << name;
    EXPECT_EQ(paragraphOf(";Panel_Hover"), -1); // not editable
    select("Tone");
    ASSERT_EQ(picker->selectedColor(), colour("Tone"));
    EXPECT_EQ(title(), "336699");
    // Brightness 0 in -25..25 is the middle; contrast shows inverted.
    EXPECT_DOUBLE_EQ(sliderValue("brightness"), 0.5);
    EXPECT_DOUBLE_EQ(sliderValue("contrast"), 0.0);
    EXPECT_DOUBLE_EQ(sliderValue("opacity"), 1.0);
    EXPECT_EQ(flag("grad", "opacity"), 1);
    EXPECT_EQ(flag("grad.selector", "is-hidden"), 0);
    EXPECT_EQ(flag("brightness-group", "is-hidden"), 0);
    EXPECT_EQ(flag("enabled", "is-hidden"), 1);
}

TEST_F(ColorPickerTest, AHeadingSelectsNothing)
{
    select("Tone");
    const int heading = paragraphOf("Editor test[/B][IMG=is.button#IconCMD:Invisible]");
    ASSERT_GE(heading, 0);
    // A heading is a disabled paragraph; even chosen in code it names no colour.
    list()->wrapper()->selectedParagraph = heading;
    ASSERT_EQ(chainText(picker->onColorIndexUpdate()), "");
    EXPECT_EQ(picker->selectedColor(), colour("Tone"));
    EXPECT_EQ(title(), "336699");
}

TEST_F(ColorPickerTest, WithoutTheToneFlagTheSquareAndStripAreOffAndTypingChangesNothing)
{
    select("FlatPanels");
    ASSERT_EQ(picker->selectedColor(), colour("FlatPanels"));
    for (const char* path : {"grad", "spec"})
        EXPECT_EQ(flag(path, "opacity"), 0) << path;
    for (const char* path : {"grad.selector", "spec.selector"})
        EXPECT_EQ(flag(path, "is-hidden"), 1) << path;
    EXPECT_EQ(flag("tone-group", "opacity"), 0);
    const double s = picker->saturation(), v = picker->value();
    dragSquare(100, 100, 200, 200);
    ed.user().move(310, 100);
    ed.user().press(0);
    ed.user().release(0);
    EXPECT_EQ(picker->saturation(), s);
    EXPECT_EQ(picker->value(), v);
    EXPECT_FALSE(picker->isTonePending());
    typeTone("ff0000");
    EXPECT_EQ(text(colour("FlatPanels")->getAttrString("tone")), "4e525a");
    tick();
    EXPECT_EQ(text(colour("FlatPanels")->getAttrString("tone")), "4e525a");
}

TEST_F(ColorPickerTest, TheEnabledCheckboxWritesTheRangeEndOnTheNextTick)
{
    select("Switch");
    ASSERT_EQ(picker->selectedColor(), colour("Switch"));
    EXPECT_EQ(flag("enabled", "is-hidden"), 0);
    EXPECT_EQ(flag("brightness-group", "is-hidden"), 1);
    auto* check = ed.find<CButton>("top.picker.enabled.check");
    EXPECT_FALSE(check->isActive()); // brightness -2 is off
    EXPECT_EQ(flag("enabled", "checked"), 0);
    tick();
    ASSERT_EQ(chainText(check->setAttr(CString("is-active"), CString("1"), true)), "");
    EXPECT_EQ(colour("Switch")->getAttrDouble("brightness"), -2.0);
    tick();
    EXPECT_EQ(colour("Switch")->getAttrDouble("brightness"), 3.0);
    EXPECT_TRUE(colour("Switch")->isOn());
    ASSERT_EQ(chainText(check->setAttr(CString("is-active"), CString("0"), true)), "");
    tick();
    EXPECT_EQ(colour("Switch")->getAttrDouble("brightness"), -2.0);
}

struct SquareCase
{
    const char* name;
    double x, y; // points of the root view
    const char* tone;
};

// The square spans (20, 20)..(276, 276); the strip at the top is hue 1 (red).
const SquareCase kSquareCases[] = {
    {"RightEdgeTopIsTheHue", 400, 20, "ff0000"},
    {"LeftEdgeIsWhite", 0, 20, "ffffff"},
    {"BottomIsBlack", 150, 390, "000000"},
};

class ColorPickerSquare : public ColorPickerTest, public testing::WithParamInterface<SquareCase>
{
};

TEST_P(ColorPickerSquare, DragsReadTheTone)
{
    const SquareCase& c = GetParam();
    select("Tone");
    // The strip at the top: hue 1 is red.
    ed.user().move(310, 20);
    ed.user().press(0);
    ed.user().release(0);
    EXPECT_DOUBLE_EQ(picker->hueColor()[0], 1.0);
    dragSquare(100, 100, c.x, c.y);
    EXPECT_TRUE(picker->isTonePending());
    tick();
    EXPECT_FALSE(picker->isTonePending());
    EXPECT_EQ(title(), c.tone);
    EXPECT_EQ(text(colour("Tone")->getAttrString("tone")), c.tone);
}

INSTANTIATE_TEST_SUITE_P(Table, ColorPickerSquare, testing::ValuesIn(kSquareCases),
                         [](const testing::TestParamInfo<SquareCase>& i)
                         { return std::string(i.param.name); });

TEST_F(ColorPickerTest, TypedRedMovesTheIndicatorsOnceThePaletteReports)
{
    select("Tone");
    // 336699: two thirds saturated, at value 0.6.
    EXPECT_NEAR(picker->saturation(), 2.0 / 3.0, 1e-12);
    // The typed tone goes to the colour, the palette stores it in its parameter
    // and reports the change, on which the picker reads the read-out again.
    typeTone("ff0000");
    EXPECT_EQ(text(colour("Tone")->getAttrString("tone")), "ff0000");
    EXPECT_DOUBLE_EQ(picker->saturation(), 1.0);
    EXPECT_DOUBLE_EQ(picker->value(), 1.0);
    EXPECT_DOUBLE_EQ(picker->hueColor()[0], 1.0);
    EXPECT_DOUBLE_EQ(picker->hueColor()[1], 0.0);
    EXPECT_DOUBLE_EQ(picker->hueColor()[2], 0.0);
}

// A typed tone is six hex digits, in either case; any other text leaves the
// colour as it was and the read-out shows its tone again ("Tone" is 336699).
struct TypedCase
{
    const char* name;
    const char* typed;
    const char* tone;
};

const TypedCase kTypedCases[] = {
    {"LowerCase", "ff8000", "ff8000"}, {"UpperCaseIsStoredLower", "FF8000", "ff8000"},
    {"NotHex", "zzzzzz", "336699"},    {"TooShort", "ff80", "336699"},
    {"HexPrefix", "$ff800", "336699"},
};

class ColorPickerTyped : public ColorPickerTest, public testing::WithParamInterface<TypedCase>
{
};

TEST_P(ColorPickerTyped, OnlySixHexDigitsBecomeTheTone)
{
    const TypedCase& c = GetParam();
    select("Tone");
    ASSERT_EQ(text(colour("Tone")->getAttrString("tone")), "336699");
    typeTone(c.typed);
    tick();
    EXPECT_EQ(text(colour("Tone")->getAttrString("tone")), c.tone);
    EXPECT_EQ(title(), c.tone);
}

INSTANTIATE_TEST_SUITE_P(Table, ColorPickerTyped, testing::ValuesIn(kTypedCases),
                         [](const testing::TestParamInfo<TypedCase>& i)
                         { return std::string(i.param.name); });

TEST_F(ColorPickerTest, SliderInTheMiddleOfASymmetricRangeWritesZero)
{
    select("Tone");
    ASSERT_EQ(chainText(colour("Tone")->setAttrInt(CString("brightness"), 7, true)), "");
    ASSERT_EQ(chainText(slider("brightness")->setSimpleValue(0.5)), "");
    tick();
    EXPECT_EQ(colour("Tone")->getAttrDouble("brightness"), 0.0);
}

// A slider move too small to reach the next whole brightness (a wheel notch
// over a short range) takes the next whole step: rounding it back would put
// the slider back where it was, and the move would be lost.
struct NudgeCase
{
    const char* name;
    int from;      // brightness before, in -25..25
    double nudge;  // slider move
    double wanted; // brightness after
};
const NudgeCase kNudgeCases[] = {
    {"UpFromZero", 0, 0.005, 1.0},
    {"DownFromZero", 0, -0.005, -1.0},
    {"DownFromOne", 1, -0.005, 0.0},
    {"DownFromTheTop", 25, -0.005, 24.0},
    {"UpFromTheBottom", -25, 0.005, -24.0},
    {"ToTheNearest", 0, 0.05, 3.0},
    {"NoMove", 4, 0.0, 4.0},
};

class ColorPickerNudge : public ColorPickerTest, public testing::WithParamInterface<NudgeCase>
{
};

TEST_P(ColorPickerNudge, ASmallMoveTakesAWholeStep)
{
    const NudgeCase& c = GetParam();
    select("Tone");
    ASSERT_EQ(chainText(colour("Tone")->setAttrInt(CString("brightness"), c.from, true)), "");
    const double at = std::clamp((c.from + 25) / 50.0 + c.nudge, 0.0, 1.0);
    ASSERT_EQ(chainText(slider("brightness")->setSimpleValue(at)), "");
    tick();
    EXPECT_EQ(colour("Tone")->getAttrDouble("brightness"), c.wanted);
}

INSTANTIATE_TEST_SUITE_P(Table, ColorPickerNudge, testing::ValuesIn(kNudgeCases),
                         [](const testing::TestParamInfo<NudgeCase>& i)
                         { return std::string(i.param.name); });

TEST_F(ColorPickerTest, AnEmptyBrightnessRangeShowsTheSliderAtZero)
{
    select("NoRange");
    ASSERT_EQ(picker->selectedColor(), colour("NoRange"));
    EXPECT_EQ(sliderValue("brightness"), 0.0);
}

TEST_F(ColorPickerTest, ATickWithoutAColourLogsAndWritesNothing)
{
    CLogCapture log;
    ASSERT_EQ(chainText(picker->onUpdateTimer()), "");
    EXPECT_EQ(log.count("target null // "), 1);
    // Later ticks without a colour stay quiet, and a picked colour logs nothing.
    ASSERT_EQ(chainText(picker->onUpdateTimer()), "");
    EXPECT_EQ(log.count("target null // "), 1);
    select("Tone");
    tick();
    EXPECT_EQ(log.count("target null // "), 1);
}

// The product's palette parameter is global and not storable, so the audio
// side keeps no undo entry for it; what an undo step does to the editor (the
// parameter's earlier data coming back) is played through the parameter.
TEST_F(ColorPickerTest, ATicksColourIsThePalettesOwnAndEarlierDataBringsTheOldToneBack)
{
    select("Tone");
    // A first edit stores the palette's settings: brightness 5.
    ASSERT_EQ(chainText(slider("brightness")->setSimpleValue(0.6)), "");
    tick();
    ed.deliver();
    ASSERT_EQ(colour("Tone")->getAttrDouble("brightness"), 5.0);
    CUIParam* param = ed.find<CUIParam>("palette.ui-param-palette");
    ASSERT_TRUE(param);
    const CByteBuffer* stored = param->getValueData(0, 0);
    ASSERT_TRUE(stored && stored->size() > 0);
    CByteBuffer earlier(*stored);
    ed.user().move(310, 20);
    ed.user().press(0);
    ed.user().release(0);
    dragSquare(100, 100, 400, 20);
    tick();
    ed.deliver();
    ASSERT_EQ(text(colour("Tone")->getAttrString("tone")), "ff0000");
    // The same settings computed afresh give the palette's colour.
    CDynamicColorData reference(1, false);
    reference.update(0xFF0000u, CDynamicColorData::kNoTone, CDynamicColorData::kNoTone, 5.0, 1.0, 1.0, 0.0);
    const CColor* shown = palette_->getColor(CString("Tone"), 0.0);
    ASSERT_TRUE(shown && shown->ramp());
    EXPECT_EQ(std::memcmp(shown->ramp(), reference.gradientColor(0).ramp(), 256 * 4), 0);
    // The tick stored the new tone in the parameter.
    const CByteBuffer* now = param->getValueData(0, 0);
    ASSERT_TRUE(now);
    EXPECT_FALSE(now->size() == earlier.size() &&
                 std::memcmp(now->data(), earlier.data(), size_t(now->size())) == 0);

    param->beginChange(false, CUIParam::kNoUndo, nullptr, false);
    param->setValueData(0, 0, earlier);
    param->endChange(false);
    ed.deliver();
    EXPECT_EQ(text(colour("Tone")->getAttrString("tone")), "336699");
    EXPECT_EQ(title(), "336699");
    EXPECT_EQ(colour("Tone")->getAttrDouble("brightness"), 5.0);
    // The indicators follow: 336699 lies at 210 degrees, half way from cyan to blue.
    EXPECT_NEAR(picker->hueColor()[0], 0.0, 1e-9);
    EXPECT_NEAR(picker->hueColor()[1], 0.5, 1e-9);
    EXPECT_NEAR(picker->hueColor()[2], 1.0, 1e-9);
}

} // namespace
