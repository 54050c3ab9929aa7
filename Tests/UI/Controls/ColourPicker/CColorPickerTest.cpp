// The colour editor's control in a headless editor on a real product instance:
// the product document's palette (with a few colours of this suite added) on the
// product's palette parameter, the list, square, strip, read-out, sliders and
// checkbox as views of the document, input through the injector, and the
// palette's settings and undo entries read at the audio side.
#include "ValuesFixture.h"

#include "Core/Containers/CBuffer.h"
#include "UI/Colours/CDynamicColor.h"
#include "UI/Colours/CDynamicColorData.h"
#include "UI/Colours/CDynamicPalette.h"
#include "UI/Colours/UIColoursCreators.h"
#include "UI/Controls/Buttons/CButton.h"
#include "UI/Controls/Buttons/UIButtonsCreators.h"
#include "UI/Controls/ColourPicker/CColorPicker.h"
#include "UI/Controls/ColourPicker/UIColourPickerCreators.h"
#include "UI/Controls/Panels/CPicture.h"
#include "UI/Controls/Readouts/CReadOut.h"
#include "UI/Controls/Readouts/UIReadoutsCreators.h"
#include "UI/Params/CUIParam.h"
#include "UI/Params/CValueList.h"
#include "UI/Text/CTextView.h"
#include "UI/Text/CTextWrapper.h"
#include "UI/Text/UITextCreators.h"

#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

using namespace zun;
using namespace valuestest;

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

std::string registerPickerCreators()
{
    std::string errors = registerValuesCreators();
    static const std::string added = []
    {
        std::string r;
        for (const CCreatorEntry* table : {g_uiTextCreators, g_uiReadoutsCreators, g_uiButtonsCreators,
                                           g_uiColoursCreators, g_uiColourPickerCreators})
            for (const CCreatorEntry* row = table; row->create; ++row)
            {
                if (findCreator(CString(row->name)))
                    continue;
                const CCreatorEntry one[] = {*row, kEndOfCreators};
                r += chainText(registerCreatorTable(one));
            }
        return r;
    }();
    return errors + added;
}

// This suite's colours: a tone colour with every feature and a range of
// -25..25, a switched colour, and a brightness colour without a range.
constexpr const char* kTestColours =
    R"(<core:object title="Editor test"/>
    <ui:dynamic-color _name="Tone" palette="ui.palette" gradient-size="1" tone="336699" brightness="0"
      contrast="1" opacity="1" title="Tone" editable-features="bcot" editable-brightness-min="-25"
      editable-brightness-max="25"/>
    <ui:dynamic-color _name="Switch" palette="ui.palette" gradient-size="1" tone="808080" brightness="-2"
      contrast="1" opacity="1" title="Switch" editable-features="be" editable-brightness-min="-2"
      editable-brightness-max="3"/>
    <ui:dynamic-color _name="NoRange" palette="ui.palette" gradient-size="1" tone="808080" brightness="4"
      contrast="1" opacity="1" title="NoRange" editable-features="b"/>)";

// The product document's palette, naming this suite's colour list, with the
// suite's colours added after its own.
std::string productPalette()
{
    std::ifstream in(ZUN_UI_DOCUMENT);
    std::stringstream all;
    all << in.rdbuf();
    const std::string doc = all.str();
    const std::string open = "<ui:dynamic-palette _name=\"palette\">";
    const std::string close = "</ui:dynamic-palette>";
    const size_t from = doc.find(open), to = doc.find(close);
    if (from == std::string::npos || to == std::string::npos)
        return "";
    return "<ui:dynamic-palette _name=\"palette\" color-list=\"ui.colour-list\">" +
           doc.substr(from + open.size(), to - from - open.size()) + kTestColours + close;
}

// The read-out's run-time templates (an editable label) and its edit box.
constexpr const char* kTemplates =
    R"(<template _name="param-tpl" _data="true"><ui:ui-param/></template>
    <template _name="controller-tpl" _data="true"><ui:ui-param-controller placement="overlay" width="0"
        height="0" is-click-through="1" interface-client="ui.interface-client" sensitivity="1"
        timer-tag="timer-tpl"/></template>
    <template _name="box-tpl" _data="true"><ui:view width="{width}" height="{height}">
      <ui:textview _name="readout" font-name="shared::font.micro" title="{title}" is-focusable="true"
        is-accept-enter="true" paragraph-index="{paragraph-index}" temp-editbox-owner="{temp-editbox-owner}"
        width="100%" height="16"/></ui:view></template>)";

// The picker at the root's corner: the square at (20, 20), the strip at
// (300, 20), the list at (340, 20), the read-out at (20, 300).
constexpr const char* kPicker =
    R"(<ui:color-picker _name="picker" placement="overlay" width="600" height="400" outer-border="L0 T0"
        is-intercepting="1" color-fill="ui.top.picker.fill" color-list="ui.colour-list"
        color-list-object="ui.top.picker.list" color-readout="ui.top.picker.readout"
        brightness-param="ui.top.picker.sliders.brightness.p" contrast-param="ui.top.picker.sliders.contrast.p"
        opacity-param="ui.top.picker.sliders.opacity.p" enabled-checkbox="ui.top.picker.enabled.check"
        edit-group-brightness="ui.top.picker.brightness-group" edit-group-contrast="ui.top.picker.contrast-group"
        edit-group-enabled="ui.top.picker.enabled" edit-group-opacity="ui.top.picker.opacity-group"
        edit-group-tone="ui.top.picker.tone-group" grad="ui.top.picker.grad"
        grad-selector="ui.top.picker.grad.selector" spec="ui.top.picker.spec"
        spec-selector="ui.top.picker.spec.selector" update-timer="ui.top.picker.tick">
      <ui:color-fill _name="fill" placement="overlay" outer-border="L20 T20" width="256" height="256"
        is-click-through="1"/>
      <ui:picture _name="grad" placement="overlay" outer-border="L20 T20" width="256" height="256"
        is-click-through="1">
        <ui:picture _name="selector" placement="overlay" width="30" height="30" is-click-through="1"/></ui:picture>
      <ui:picture _name="spec" placement="overlay" outer-border="L300 T20" width="20" height="256"
        is-click-through="1">
        <ui:picture _name="selector" placement="overlay" width="20" height="4" is-click-through="1"/>
      </ui:picture>
      <ui:textview _name="list" font-name="shared::font.micro" text-source="ui.colour-list"
        text-source-single-value="-1" is-read-only="true" is-paragraph-selectable="true" text-alignment="left"
        text-alignment-v="top" placement="overlay" outer-border="L340 T20" width="240" height="360"/>
      <ui:readout _name="readout" placement="overlay" width="80" height="20" outer-border="L20 T300"
        font-name="shared::font.micro" is-editbox-on-dblclick="1" is-read-only="1" editbox-popup-tag="box-tpl"
        editbox-placement="overlay" interval-timer-tag="timer-tpl" ui-param-tag="param-tpl"
        ui-param-controller-tag="controller-tpl"/>
      <!-- The sliders' parameters, each under an owner as under its slider. -->
      <core:object _name="sliders">
        <test:counting-owner _name="brightness"><ui:ui-param _name="p" is-simple-attr="1" simple-min-value="0"
          simple-max-value="1"/></test:counting-owner>
        <test:counting-owner _name="contrast"><ui:ui-param _name="p" is-simple-attr="1" simple-min-value="0"
          simple-max-value="1"/></test:counting-owner>
        <test:counting-owner _name="opacity"><ui:ui-param _name="p" is-simple-attr="1" simple-min-value="0"
          simple-max-value="1"/></test:counting-owner>
      </core:object>
      <ui:view _name="brightness-group" placement="overlay" width="10" height="10" outer-border="L120 T300"/>
      <ui:view _name="contrast-group" placement="overlay" width="10" height="10" outer-border="L140 T300"/>
      <ui:view _name="opacity-group" placement="overlay" width="10" height="10" outer-border="L160 T300"/>
      <ui:view _name="tone-group" placement="overlay" width="10" height="10" outer-border="L180 T300"/>
      <ui:view _name="enabled" placement="overlay" width="40" height="20" outer-border="L200 T300">
        <ui:button-base _name="check" is-checkbox="1" placement="overlay" width="20" height="20"/></ui:view>
      <ui:update-timer _name="tick" fps="30"/>
    </ui:color-picker>)";

class ColorPickerTest : public testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_EQ(registerPickerCreators(), "");
        ASSERT_EQ(w.start(48000.0), "");
        const std::string palette = productPalette();
        ASSERT_FALSE(palette.empty());
        ed.paletteXml = "";
        ed.beforeRootXml = R"(<ui:value-list-manual _name="colour-list"/>
            <ui:param-bridge _name="palette-bridge" interface-client="ui.interface-client"
              param="plugin.modMain.uicolor.palette"/>)" +
                           palette;
        ASSERT_EQ(ed.open(w, std::string(kTemplates) + kPicker, 1.0, 600, 400), "");
        ASSERT_EQ(chainText(ed.top->setAttr(CString("window"), ed.win->getFullName(), true)), "");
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
    CUIParam* slider(const char* name) { return ed.find<CUIParam>(std::string("top.picker.sliders.") + name + ".p"); }
    double sliderValue(const char* name) { return slider(name)->getAttrDouble("shared-attribute-value"); }
    std::string title() { return text(readout()->getAttrString("title")); }
    int flag(const char* path, const char* attr) { return ed.find<CObject>("top.picker." + std::string(path))->getAttrInt(attr); }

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
    EXPECT_EQ(paragraphOf(";Panel"), -1); // not editable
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
                         [](const testing::TestParamInfo<SquareCase>& i) { return std::string(i.param.name); });

TEST_F(ColorPickerTest, TypedRedMovesTheIndicatorsOnceThePaletteReports)
{
    select("Tone");
    typeTone("ff0000");
    EXPECT_EQ(text(colour("Tone")->getAttrString("tone")), "ff0000");
    // The palette's parameter reports the stored change back.
    ed.deliver();
    ASSERT_EQ(chainText(palette_->sendEvent("palette-updated-from-param", false)), "");
    EXPECT_DOUBLE_EQ(picker->saturation(), 1.0);
    EXPECT_DOUBLE_EQ(picker->value(), 1.0);
    EXPECT_DOUBLE_EQ(picker->hueColor()[0], 1.0);
    EXPECT_DOUBLE_EQ(picker->hueColor()[1], 0.0);
    EXPECT_DOUBLE_EQ(picker->hueColor()[2], 0.0);
}

TEST_F(ColorPickerTest, SliderInTheMiddleOfASymmetricRangeWritesZero)
{
    select("Tone");
    ASSERT_EQ(chainText(colour("Tone")->setAttrInt(CString("brightness"), 7, true)), "");
    ASSERT_EQ(chainText(slider("brightness")->setSimpleValue(0.5)), "");
    tick();
    EXPECT_EQ(colour("Tone")->getAttrDouble("brightness"), 0.0);
}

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
    EXPECT_FALSE(now->size() == earlier.size() && std::memcmp(now->data(), earlier.data(), size_t(now->size())) == 0);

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
