// The knob in a headless editor on a real product instance, driven through the
// injector: linear and radial drags, hit zones, linked knobs, multi-group
// drags, trims, double clicks, wheel steps, disabling mid-drag, meter-forwarded
// events, geometry, the frames of the three image kinds against a painter, the
// pointer ramp against an HSV computation of its own, the hover fade on the
// manual clock and the value labels.
#include "ValuesFixture.h"

#include "Audio/Params/CAudioParam.h"
#include "Messages/CAudioInterfaceBase.h"
#include "Platform/CDesktop.h"
#include "UI/Controls/Analysis/CLevelMeter.h"
#include "UI/Controls/Analysis/CRuler.h"
#include "UI/Controls/Analysis/UIAnalysisCreators.h"
#include "UI/Controls/Panels/CCaption.h"
#include "UI/Controls/Values/CKnob.h"
#include "UI/Controls/Values/CKnobLabels.h"
#include "UI/Params/CUIParam.h"

#include <cmath>
#include <string>
#include <vector>

using namespace zun;
using namespace valuestest;

namespace
{

// Knob attributes every test shares: a 60 x 60 knob centred in its area,
// radii 0.25 and 0.45 of its width, the gap at the bottom.
std::string knobXml(const std::string& name, int element, int x, int y, int size,
                    const std::string& attrs = "", double sensitivity = 1.0,
                    const std::string& bridge = "gain")
{
    // Links name a knob by its container: the knob itself is "knob-base".
    const std::string path = "ui.top." + name + ".knob-base";
    // The outer view and the knob share this one size, so a knob placed at (100, 120) with size 60
    // has its centre at (130, 150) in the window. Most of the tests put the pointer there.
    const std::string sz = std::to_string(size);
    std::string xml = "<ui:view _name=\"" + name + "\" placement=\"overlay\" width=\"" + sz + "\" height=\"" +
                      sz + "\" outer-border=\"L" + std::to_string(x) + " T" + std::to_string(y) + "\">";
    // The colour index 1 refers to the swatch entry with index "1" in commonXml(), whose colour is
    // "Pointer". The display is named by its full path although it is only added further down as a
    // child, so the path and the nesting must stay in step.
    xml += "<ui:knob _name=\"knob-base\" placement=\"overlay\" width=\"" + sz + "\" height=\"" + sz +
           "\" is-intercepting=\"1\" center-x=\"0.5\" center-y=\"0.5\" inner-radius=\"0.25\" "
           "outer-radius=\"0.45\" zone-start=\"0.875\" zone-end=\"0.625\" color-swatch=\"ui.top.swatch\" "
           "color-index=\"1\" element=\"" +
           std::to_string(element) + "\" multichange-display=\"" + path + ".display\" " + attrs + ">";
    // "ui.top.sel" is the group selector that commonXml() creates, so this XML works only in a
    // document that also holds commonXml(). The bridge is a parameter here because one test needs
    // a knob on "os" instead of "gain".
    xml += "<ui:ui-param _name=\"ui-param\" bridge=\"ui." + bridge + "\" group-selector=\"ui.top.sel\"/>";
    // No active groups of its own: the knob spreads multi-group edits.
    xml += "<ui:ui-param-controller _name=\"ui-param-controller\" placement=\"overlay\" width=\"0\" "
           "height=\"0\" "
           "is-click-through=\"1\" ui-param=\"" +
           path + ".ui-param\" interface-client=\"ui.interface-client\" " +
           "is-vertical=\"1\" sensitivity=\"" + std::to_string(sensitivity) + "\" timer-tag=\"timer-tpl\"/>";
    // The display starts hidden, and its "show" state switches just "is-hidden". The Alt tests
    // read that through isShown(). It finds its knob and its controller by absolute path, both
    // built from the same prefix as above.
    xml +=
        "<ui:multichange-display _name=\"display\" placement=\"overlay\" width=\"60\" height=\"30\" "
        "is-hidden=\"1\" is-click-through=\"1\" owner-path=\"" +
        path + "\" ui-param-controller-path=\"" + path +
        ".ui-param-controller\" active-audio-groups=\"ui.groups\" multichange-item-tag=\"item-tpl\">"
        "<ui:view-state _name=\"show-state\" state-name=\"show\" state-attrs=\"is-hidden\" is-hidden=\"0\"/>"
        "<ui:view _name=\"items\" placement=\"overlay\" width=\"10\" height=\"10\"/>"
        "</ui:multichange-display>";
    return xml + "</ui:knob></ui:view>";
}

// The group selector the knobs' parameters follow, the swatch and a bridge
// whose value says whether every shown group is edited.
std::string commonXml()
{
    // The three label templates differ in what the label tests need: one starts at opacity 0 and
    // reaches 1 in its "show" state, one uses small circles, and one has radius 0. The labels view
    // is 120 wide, so its middle is at 60, the number the expected caption positions start from.
    return R"(<ui:param-group-selector _name="sel" interface-client="ui.interface-client" active-groups-list="ui.groups" group-index="0"/>
        <template _name="labels-tpl" _data="true"><ui:knob-labels placement="overlay" width="120" height="120"
            label-radius="30" label-tag="label-tpl" opacity="0">
          <ui:view-state _name="show-state" state-name="show" state-attrs="opacity" opacity="1"/>
          <ui:value-list-manual _name="scale"/></ui:knob-labels></template>
        <template _name="labels-small-tpl" _data="true"><ui:knob-labels placement="overlay" width="120"
            height="120" label-radius="30" label-tag="label-tpl" use-small-circles="1">
          <ui:value-list-manual _name="scale"/></ui:knob-labels></template>
        <template _name="labels-zero-tpl" _data="true"><ui:knob-labels placement="overlay" width="120"
            height="120" label-radius="0" label-tag="label-tpl">
          <ui:value-list-manual _name="scale"/></ui:knob-labels></template>
        <template _name="label-tpl" _data="true"><ui:caption placement="overlay" width="0" height="0"/></template>
        <ui:color-swatch _name="swatch"><core:object is-color="true" index="1" color="Pointer"/></ui:color-swatch>)";
}

// A layer of value 255 and alpha 255, at scale 2, with its colour index.
CImageLayer* layerOf(int32_t colorIndex, int32_t width, int32_t height, int32_t offsetX, int32_t offsetY)
{
    // Two bytes per pixel, value and alpha, all 255. A 4 x 4 layer therefore has 32 bytes.
    std::vector<uint8_t> pixels(size_t(width) * size_t(height) * 2, 255);
    auto* layer = new CImageLayer;
    layer->init(colorIndex, width, height, offsetX, offsetY, 0, 0, 0, 2, 255, pixels.data(), 16, 2.0, 0.0);
    // The layer's own buffer gets the same size as the pixel vector before the copy below, because
    // memcpy writes exactly pixels.size() bytes into it.
    layer->data.setSize(int32_t(pixels.size()));
    __builtin_memcpy(layer->data.data(), pixels.data(), pixels.size());
    return layer;
}

// Image i is a 2 x 2 pixel square at (2 (i mod 16), 2 (i div 16)) from where
// it is drawn, so the picture tells which images were drawn.
void putSquare(CImageSet& set, int32_t index, int layers = 1)
{
    // The layer is 4 x 4 at scale 2, so every offset here is twice the distance seen at scale 1.
    // Image 18 has column 2 and row 1: offset (8, 4) in the layer, (4, 2) on screen. A further
    // layer of the same image sits 16 layer pixels lower, which is 8 on screen.
    auto* image = new CImage;
    for (int l = 0; l < layers; ++l)
        image->addLayer(layerOf(0, 4, 4, (index % 16) * 4, (index / 16) * 4 + l * 16));
    set.setImage(index, image);
}

// The painter's side of putSquare(): it must use the same grid of 16 columns and the same step of
// 8 per layer, or the comparison fails for a correct picture. Image 138 at scale 1 is column 10,
// row 8, so a 2 x 2 square at (x + 20, y + 16). Scale 2 doubles the side and both steps.
void fillSquare(Painter& p, int x, int y, int32_t index, Rgb c, int layer = 0, int scale = 1)
{
    const int side = 2 * scale;
    p.fill(x + (index % 16) * side, y + (index / 16) * side + layer * 8 * scale, side, side, c);
}

// Image numbers in one unbroken run: static 0, teeth 1 to 8, pointer 9 to 136, static colour 137,
// lights 138 to 141. Changing a count means moving the starts after it, since kind4Set() fills
// every index up to the last light and the expected pictures add frame numbers to these starts.
struct Kind4Layout
{
    static constexpr int kStatic = 0, kTeeth = 1, kTeethCount = 8, kPointer = 9, kPointerCount = 128,
                         kStaticColor = 137, kLight = 138, kLightCount = 4;
};

// A test image set with the five named ranges for which the knob is expected to report image kind
// 4. Since every image has its own square, a wrong frame shows up as a square in the wrong place.
std::unique_ptr<CImageSet> kind4Set()
{
    using L = Kind4Layout;
    auto set = std::make_unique<CImageSet>();
    for (int i = 0; i < L::kLight + L::kLightCount; ++i)
        putSquare(*set, i);
    // Both ends of a range are included, hence the "- 1" in the ranges with several images: the
    // teeth are {1, 8}, the pointer {9, 136} and the lights {138, 141}.
    set->setRange(CString("KnobStatic"), {L::kStatic, L::kStatic});
    set->setRange(CString("KnobTeeth"), {L::kTeeth, L::kTeeth + L::kTeethCount - 1});
    set->setRange(CString("KnobPointer"), {L::kPointer, L::kPointer + L::kPointerCount - 1});
    set->setRange(CString("KnobStaticColor"), {L::kStaticColor, L::kStaticColor});
    set->setRange(CString("KnobLight"), {L::kLight, L::kLight + L::kLightCount - 1});
    return set;
}

// Kind 2: the body "BG" is image 0; ten "Base" frames, five "LED" and seven
// "Indicator" frames; "ColorHover" is coloured by slot 4.
struct Kind2Layout
{
    // Again one unbroken run: "Base" takes 4 to 13, "LED" 14 to 18, "Indicator" 20 to 26, and kEnd
    // is one past the last image.
    static constexpr int kBody = 0, kHairlines = 1, kHairlineZero = 2, kHover = 3, kBase = 4, kLed = 14,
                         kColor = 19, kIndicator = 20, kEnd = 27;
};

// Tests that use this set open the knob with image-set-range "BG" and expect image kind 2.
std::unique_ptr<CImageSet> kind2Set()
{
    using L = Kind2Layout;
    auto set = std::make_unique<CImageSet>();
    for (int i = 0; i < L::kEnd; ++i)
        putSquare(*set, i);
    set->setRange(CString("BG"), {0, 0});
    set->setRange(CString("Hairlines"), {L::kHairlines, L::kHairlines});
    set->setRange(CString("HairlineZero"), {L::kHairlineZero, L::kHairlineZero});
    set->setRange(CString("ColorHover"), {L::kHover, L::kHover});
    // Ten frames with both ends included, so the last one is 9 after the first. The ranges of five
    // and seven frames below follow the same rule.
    set->setRange(CString("Base"), {L::kBase, L::kBase + 9});
    set->setRange(CString("LED"), {L::kLed, L::kLed + 4});
    set->setRange(CString("Color"), {L::kColor, L::kColor});
    set->setRange(CString("Indicator"), {L::kIndicator, L::kIndicator + 6});
    return set;
}

// SetUp starts the product instance but opens no window, because the attributes and settings a
// test needs go into the XML. "k" and "m" are null until open() has run.
class KnobTest : public testing::Test
{
protected:
    void SetUp() override
    {
        // The helpers return an error text, so comparing with "" both checks for success and
        // prints the reason on failure.
        ASSERT_EQ(registerValuesCreators(), "");
        ASSERT_EQ(w.start(48000.0), "");
        // Two bands at unity gain (0 dB), for the second knob.
        w.setAll("eq.gain", 2, 1.0);
    }
    // "k" on element 0 at (100, 120) and "m" on element 1 at (200, 120), 60 x 60,
    // away from the screen edge where a drag wraps the pointer.
    void open(const std::string& kAttrs = "", const std::string& mAttrs = "", double scale = 1.0,
              const std::string& settings = "drag-precision=\"0\" mouse-wheel-precision=\"0\" "
                                            "shift-key-precision=\"0\"",
              double sensitivity = 1.0)
    {
        // The shared XML comes first, followed by the two knobs, which differ in element, position
        // and extra attributes. The default settings string puts the three precision settings at
        // 0; tests that compute an expected value from a rate pass 1 instead.
        ASSERT_EQ(ed.open(w,
                          commonXml() + knobXml("k", 0, 100, 120, 60, kAttrs, sensitivity) +
                              knobXml("m", 1, 200, 120, 60, mAttrs, sensitivity),
                          scale, 300, 200, settings),
                  "");
        // Two groups are shown, so index 0 is "Main" and index 1 is "Side" in baseGain() and
        // setGain().
        ed.setGroups({"Main;1", "Side;2"});
        ed.deliver();
        k = ed.find<CKnob>("top.k.knob-base");
        m = ed.find<CKnob>("top.m.knob-base");
        ASSERT_TRUE(k && m);
        ASSERT_TRUE(k->uiParam() && k->controller());
        ed.paint();
    }
    // Reads the value from the audio parameter itself, not from the knob, so a test can tell that
    // an edit reached the product. The plain gain is turned into 0..1 by the bridge.
    double baseGain(int group, int element)
    {
        // The parameter is locked while its values are read; the lock ends with the function.
        CAudioParam* p = w.param("eq.gain");
        CAudioParamLock lock(p);
        // -1 lies outside 0..1 and marks a missing element, so a caller can check for it with a
        // plain comparison against 0.
        if (p->values.elementCount(group) <= element)
            return -1.0;
        return ed.find<CParamBridge>("gain")->valueToNorm(0, p->values.groupValues(group)[element]);
    }
    // Uses the parameter of "k" for values of "m" too. That holds because both sit on the same
    // bridge and differ only in the element.
    double dB(double norm) { return k->uiParam()->normToDisplay(0, norm); }
    // The number of undo entries. Tests take it before and after a gesture to see that the whole
    // gesture made a single entry.
    int historyCount()
    {
        CObjArray<CString> names;
        int32_t position = 0;
        w.interfaceBase()->getHistory(names, position);
        return names.count();
    }
    // Goes through the parameter of "k" for any element or group, since both are arguments. The
    // change is delivered before returning, so the next read sees it. A test that counts undo
    // entries should take its first count after this call.
    void setGain(int group, int element, double norm)
    {
        k->uiParam()->setNormValue(element, group, CUIParamValue{{norm, 0.0, 0.0, 0.0}});
        ed.deliver();
    }

    // The renderer's frame: "render" to its listeners.
    void renderTick() { ASSERT_EQ(chainText(ed.win->runEvent(CString("render-timer"))), ""); }

    // Declared before the editor so that it is destroyed after it: members go in reverse order,
    // and the editor was opened on this instance.
    zuntest::ProductInstance w;
    ValuesEditor ed;
    // Borrowed from the open window's view tree. After ed.close() they must not be used until
    // open() has looked them up again.
    CKnob* k = nullptr;
    CKnob* m = nullptr;
};

// Unity gain is 0 dB, the middle of -30..+30, hence 0.5. Moving element 0 to 0.25 must leave the
// second knob at 0.5, which shows that each knob reads its own element of the same parameter.
TEST_F(KnobTest, ReadsItsElementAndDisplaysTheGainRange)
{
    open();
    EXPECT_NEAR(baseGain(0, 0), 0.5, 1e-9);
    EXPECT_NEAR(k->normValue(), 0.5, 1e-9);
    // The band gain spans -30..+30 dB here.
    EXPECT_NEAR(dB(0.0), -30.0, 1e-9);
    EXPECT_NEAR(dB(1.0), 30.0, 1e-9);
    ASSERT_GE(baseGain(0, 1), 0.0) << "the second knob needs a second band";
    EXPECT_FALSE(k->sharedIsDisabled());
    setGain(0, 0, 0.25);
    EXPECT_NEAR(k->normValue(), 0.25, 1e-9);
    EXPECT_NEAR(m->normValue(), 0.5, 1e-9);
}

// One row of the linear drag table. The scale enters the window but not the expected value: the
// same travel in points must give the same change at scale 1 and 2.
struct DragCase
{
    const char* name;
    double scale;
    double sensitivity;
    bool shift;
    bool otherButton; // the right button held too
    // Positive is upwards and raises the value; the "Down" row uses -30.
    double up;        // points
};

const DragCase kDragCases[] = {
    {"Plain", 1.0, 1.0, false, false, 40.0},      {"Sensitivity2", 1.0, 2.0, false, false, 40.0},
    {"Down", 1.0, 1.0, false, false, -30.0},      {"Shift", 1.0, 1.0, true, false, 40.0},
    {"OtherButton", 1.0, 1.0, false, true, 40.0}, {"Scale2", 2.0, 1.0, false, false, 40.0},
};

class KnobDragTest : public KnobTest, public testing::WithParamInterface<DragCase>
{
};

// The settings say "1", but the rates are read back from the settings object, so the test holds no
// rate of its own. Shift and a second held button are expected to apply the same fine factor, and
// just once.
TEST_P(KnobDragTest, InnerDiscDragMovesByTheTravelTimesRateAndSensitivity)
{
    const DragCase& c = GetParam();
    open("", "", c.scale, "drag-precision=\"1\" mouse-wheel-precision=\"1\" shift-key-precision=\"1\"",
         c.sensitivity);
    const int before = historyCount();
    const double cx = 130.0, cy = 150.0;
    ed.user().move(cx, cy);
    // Shift is set before the press and the second button goes down after it, so the first button
    // is the one that starts the drag in every row.
    if (c.shift)
        ed.user().setModifiers(platform::kModShift);
    ed.user().press(0);
    EXPECT_EQ(k->dragKind(), 1);
    if (c.otherButton)
        ed.user().press(1);
    ed.user().drag(cx, cy - c.up);
    ed.deliver();
    const CGlobalSettings* s = ed.settings();
    const bool fine = c.shift || c.otherButton;
    const double expected = std::clamp(
        0.5 + c.up * s->dragPrecision * c.sensitivity * (fine ? s->shiftKeyPrecision : 1.0), 0.0, 1.0);
    EXPECT_NEAR(baseGain(0, 0), expected, 1e-9);
    // The second button goes up while the first still holds the drag. The drag must survive that
    // and end with the first button's release.
    if (c.otherButton)
        ed.user().release(1);
    ed.user().release(0);
    ed.user().setModifiers(0);
    ed.deliver();
    EXPECT_EQ(k->dragKind(), 0);
    EXPECT_NEAR(k->normValue(), expected, 1e-9);
    EXPECT_FALSE(ed.desktop().isPointerHidden());
    // Pressing and releasing another button in the middle must not split the edit into two undo
    // entries.
    EXPECT_EQ(historyCount(), before + 1);
}

// The row's name becomes part of the test's name, so names must be unique and may hold only
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Table, KnobDragTest, testing::ValuesIn(kDragCases),
                         [](const testing::TestParamInfo<DragCase>& i) { return std::string(i.param.name); });

// The right button alone drags at the plain rate. It is the combination of two held buttons that
// brings the fine rate, as the "OtherButton" row of the table shows.
TEST_F(KnobTest, RightButtonDragMovesLikeTheLeft)
{
    open("", "", 1.0, "drag-precision=\"1\" mouse-wheel-precision=\"1\" shift-key-precision=\"1\"");
    ed.user().move(130, 150);
    ed.user().press(1);
    ed.user().drag(130, 130);
    ed.user().release(1);
    ed.deliver();
    EXPECT_NEAR(baseGain(0, 0), 0.5 + 20 * ed.settings()->dragPrecision, 1e-9);
}

TEST_F(KnobTest, ReleaseRestoresThePointerShiftedByTheKnobsOwnMove)
{
    open("", "", 1.0, "drag-precision=\"1\" mouse-wheel-precision=\"1\" shift-key-precision=\"1\"");
    ed.user().move(130, 150);
    ed.user().press(0);
    // The knob moves 7 pixels right and 3 down during the drag.
    auto* box = ed.find<CView>("top.k");
    // From 100 to 107 and from 120 to 123. The layout update after it is what gives the knob its
    // new place before the drag goes on.
    box->viewArea()->setOuterBorderLeft(107);
    box->viewArea()->setOuterBorderTop(123);
    ASSERT_EQ(chainText(ed.top->updateLayout()), "");
    ed.user().drag(130, 140);
    ed.user().release(0);
    EXPECT_FALSE(ed.desktop().isPointerHidden());
    ASSERT_FALSE(ed.desktop().warps().empty());
    // The last warp is taken because earlier ones may belong to the drag itself. The press was at
    // (130, 150) and the knob moved by (7, 3), so the pointer returns to (137, 153) and not to
    // where the drag ended.
    const platform::CPoint p = ed.desktop().warps().back();
    EXPECT_DOUBLE_EQ(p.x, 137.0);
    EXPECT_DOUBLE_EQ(p.y, 153.0);
}

// Radial mapping with the zone 0.875 / 0.625 around (30, 30) of the knob.
struct RadialCase
{
    // The points are local to the knob, whose centre is (30, 30), with y growing downwards.
    const char* name;
    double x, y, value;
};

const RadialCase kRadialCases[] = {
    {"Up", 30, 10, 0.5},
    {"LowerLeft", 30 - 10, 30 + 10, 0.0},
    {"LowerRight", 30 + 10, 30 + 10, 1.0},
    {"Left", 10, 30, 0.125 / 0.75},
    {"GapStartHalf", 29, 50, 0.0},
    {"GapEndHalf", 31, 50, 1.0},
};

class KnobRadialTest : public KnobTest, public testing::WithParamInterface<RadialCase>
{
};

// Checks the mapping twice, first by calling radialValue() and then by a real press. The value
// must be there right after the press, before any movement.
TEST_P(KnobRadialTest, ARingPressJumpsToTheAngle)
{
    const RadialCase& c = GetParam();
    open();
    ed.settings()->radialKnobMode = true;
    EXPECT_NEAR(k->radialValue(c.x, c.y), c.value, 1e-12);
    // A press in the ring (radius 13.5 .. 20 of 60) in that direction.
    const double dx = c.x - 30, dy = c.y - 30, r = std::hypot(dx, dy);
    // The case's point only gives a direction; the press goes 16 points from the centre that way.
    // That is just past the inner radius of 0.25 x 60 = 15 and well inside the outer one of 27.
    // "Up" presses at (130, 134).
    const double px = 100 + 30 + dx / r * 16, py = 120 + 30 + dy / r * 16;
    ed.user().move(px, py);
    ed.user().press(0);
    // Kind 2 is a radial drag, kind 1 a linear one and 0 means no drag.
    EXPECT_EQ(k->dragKind(), 2);
    ed.deliver();
    EXPECT_NEAR(baseGain(0, 0), c.value, 1e-9);
    ed.user().release(0);
    ed.deliver();
    EXPECT_NEAR(k->normValue(), c.value, 1e-9);
}

INSTANTIATE_TEST_SUITE_P(Table, KnobRadialTest, testing::ValuesIn(kRadialCases),
                         [](const testing::TestParamInfo<RadialCase>& i)
                         { return std::string(i.param.name); });

TEST_F(KnobTest, ZoneEndExactlyGivesTheTop)
{
    open();
    // a = 0.625: atan2 = 0.125 turn, down-right at 45 degrees.
    EXPECT_DOUBLE_EQ(k->radialValue(40, 40), 1.0);
}

// A point is in the inner disc only when nearer than 15 px and on the knob only when nearer than
// 27 px. Both limits are whole pixels here, so the pointer can be put exactly on them.
TEST_F(KnobTest, HitZonesAreStrict)
{
    open();
    ed.settings()->radialKnobMode = true;
    // Exactly on the inner radius (15 px): the ring, a radial drag.
    ed.user().move(130, 150 - 15);
    ed.user().press(0);
    EXPECT_EQ(k->dragKind(), 2);
    ed.user().release(0);
    // Exactly on the outer radius (27 px): outside, no drag.
    ed.user().move(130 + 27, 150);
    ed.user().press(0);
    EXPECT_EQ(k->dragKind(), 0);
    ed.user().release(0);
    // With the mode off the ring drags linearly.
    ed.settings()->radialKnobMode = false;
    // 20 px from the centre is in the ring, where a press would start a radial drag with the mode
    // on.
    ed.user().move(130, 150 - 20);
    ed.user().press(0);
    EXPECT_EQ(k->dragKind(), 1);
    ed.user().release(0);
}

// The link list names the knob itself as well, which must be skipped: otherwise "k" would be moved
// twice. The second knob starts at 0.25, so that moving by the same decibels can be told from
// copying the first knob's value.
TEST_F(KnobTest, CtrlDragMovesTheLinkedKnobByTheSameDecibelsInOneEntry)
{
    open("linked-knob=\"ui.top.m ui.top.k\"", "", 1.0,
         "drag-precision=\"1\" mouse-wheel-precision=\"1\" shift-key-precision=\"1\"");
    setGain(0, 1, 0.25);
    const int before = historyCount();
    ed.user().move(130, 150);
    // Held before the press, so the link is already active at the press and covers the whole drag.
    ed.user().setModifiers(platform::kModCommand);
    ed.user().press(0);
    // "k" itself is no link of its own.
    EXPECT_EQ(k->linkedKnobCount(), 1);
    EXPECT_TRUE(k->isLinkActive());
    ed.user().drag(130, 130);
    ed.deliver();
    const double moved = dB(baseGain(0, 0)) - dB(0.5);
    EXPECT_GT(moved, 0.0);
    EXPECT_NEAR(dB(baseGain(0, 1)) - dB(0.25), moved, 1e-6);
    ed.user().release(0);
    ed.user().setModifiers(0);
    ed.deliver();
    // Two elements changed, but undoing takes one step because the linked knob's edit joins the
    // first knob's entry.
    EXPECT_EQ(historyCount(), before + 1);
}

class KnobInversedLinkTest : public KnobTest, public testing::WithParamInterface<bool>
{
};

// With the command key held at the press the linked knob follows in the same direction even under
// the right button. Without it the inversed link applies, so the expected change in decibels has
// the opposite sign.
TEST_P(KnobInversedLinkTest, RightDragMovesTheOtherWayUnlessCtrlWasHeldAtThePress)
{
    const bool ctrl = GetParam();
    open("linked-knob=\"ui.top.m\" is-link-inversed=\"1\"", "", 1.0,
         "drag-precision=\"1\" mouse-wheel-precision=\"1\" shift-key-precision=\"1\"");
    ed.user().move(130, 150);
    ed.user().setModifiers(ctrl ? uint32_t(platform::kModCommand) : 0u);
    ed.user().press(1);
    ed.user().drag(130, 140);
    ed.deliver();
    const double moved = dB(baseGain(0, 0)) - dB(0.5);
    EXPECT_GT(moved, 0.0);
    EXPECT_NEAR(dB(baseGain(0, 1)) - dB(0.5), ctrl ? moved : -moved, 1e-6);
    ed.user().release(1);
    ed.user().setModifiers(0);
}

INSTANTIATE_TEST_SUITE_P(CtrlAtPress, KnobInversedLinkTest, testing::Bool());

TEST_F(KnobTest, ReleasingCtrlStopsTheLinkAndPressingRestartsFromTheCurrentValue)
{
    open("linked-knob=\"ui.top.m\"", "", 1.0,
         "drag-precision=\"1\" mouse-wheel-precision=\"1\" shift-key-precision=\"1\"");
    const double step = ed.settings()->dragPrecision;
    ed.user().move(130, 150);
    ed.user().setModifiers(platform::kModCommand);
    ed.user().press(0);
    ed.user().drag(130, 145); // +5 points, both
    ed.deliver();
    const double mAfterFirst = baseGain(0, 1);
    EXPECT_GT(mAfterFirst, 0.5);
    ed.user().setModifiers(0);
    ed.user().drag(130, 140); // +10 points: only "k"
    ed.deliver();
    EXPECT_FALSE(k->isLinkActive());
    EXPECT_NEAR(baseGain(0, 1), mAfterFirst, 1e-9);
    // The travel is counted from the press at y = 150, so letting the key go does not disturb the
    // dragged knob: 10 points in all, from 0.5.
    EXPECT_NEAR(baseGain(0, 0), 0.5 + 10 * step, 1e-9);
    const double kAtRestart = dB(baseGain(0, 0));
    ed.user().setModifiers(platform::kModCommand);
    // The key change is seen with the move to 139, and the move to 135 continues from there. The
    // changes of both knobs are measured from their values at y = 140, so the first of these five
    // points counts for the linked knob too.
    ed.user().drag(130, 139);
    ed.user().drag(130, 135);
    ed.deliver();
    EXPECT_TRUE(k->isLinkActive());
    EXPECT_NEAR(dB(baseGain(0, 1)) - dB(mAfterFirst), dB(baseGain(0, 0)) - kAtRestart, 1e-6);
    ed.user().release(0);
    ed.user().setModifiers(0);
}

// A plain step moves "k" alone. The step back with the key held returns "k" to 0.5 but takes "m"
// to 0.5 minus one step, which shows that a linked knob steps from its own value and does not take
// over the other's.
TEST_F(KnobTest, CtrlWheelStepsEachLinkedKnobsOwnElement)
{
    open("linked-knob=\"ui.top.m\"", "", 1.0,
         "drag-precision=\"1\" mouse-wheel-precision=\"1\" shift-key-precision=\"1\"");
    const double wheel = ed.settings()->mouseWheelPrecision;
    ed.user().move(130, 150);
    ed.user().wheel(1.0);
    ed.deliver();
    EXPECT_NEAR(baseGain(0, 0), 0.5 + wheel, 1e-9);
    EXPECT_NEAR(baseGain(0, 1), 0.5, 1e-9);
    ed.user().setModifiers(platform::kModCommand);
    ed.user().wheel(-1.0);
    ed.user().setModifiers(0);
    ed.deliver();
    EXPECT_NEAR(baseGain(0, 0), 0.5, 1e-9);
    EXPECT_NEAR(baseGain(0, 1), 0.5 - wheel, 1e-9);
}

TEST_F(KnobTest, AltDragMovesEveryShownGroupOnlyWithTheBridgeOn)
{
    // The whole editor is opened and closed in each pass, because the oversampling value is set
    // before the window opens.
    for (bool all : {true, false})
    {
        SCOPED_TRACE(all);
        // Oversampling on (a value of 1) stands for "show all channels".
        w.setAll("oversampling", 1, all ? 1.0 : 0.0);
        open("show-all-channels-bridge=\"ui.os\"", "", 1.0,
             "drag-precision=\"1\" mouse-wheel-precision=\"1\" shift-key-precision=\"1\"");
        double shown = -1.0;
        // Makes sure the bridge really reports the state this pass is meant to test; otherwise the
        // checks below would say nothing.
        ASSERT_GT(ed.find<CParamBridge>("os")->getValues(0, 0, &shown), 0);
        ASSERT_EQ(shown >= 0.5, all);
        // Set in both passes, so the pass with the bridge off can compare the second group with
        // exactly 0.25. It also differs from the first group, so equal movement cannot be mistaken
        // for equal values.
        setGain(1, 0, 0.25);
        ed.user().move(130, 150);
        ed.user().setModifiers(platform::kModOption);
        ed.user().press(0);
        // Alt is let go right after the press: what was held at the press decides for the whole
        // drag.
        ed.user().setModifiers(0);
        auto* display = ed.find<CMultiChangeDisplay>("top.k.knob-base.display");
        EXPECT_TRUE(display->isShown());
        // This is the offset with the labels setting left alone. With "show-knob-labels" at 0 the
        // next test expects -50.
        EXPECT_EQ(display->verticalOffset(), -62);
        ed.user().drag(130, 140);
        ed.deliver();
        const double moved = dB(baseGain(0, 0)) - dB(0.5);
        EXPECT_GT(moved, 0.0);
        if (all)
            EXPECT_NEAR(dB(baseGain(1, 0)) - dB(0.25), moved, 1e-6);
        else
            EXPECT_NEAR(baseGain(1, 0), 0.25, 1e-9);
        ed.user().release(0);
        ed.deliver();
        EXPECT_FALSE(display->isShown());
        ed.close();
    }
}

TEST_F(KnobTest, MultiChangeOffsetFollowsTheLabelsSetting)
{
    open("", "", 1.0,
         "drag-precision=\"1\" mouse-wheel-precision=\"1\" shift-key-precision=\"1\" show-knob-labels=\"0\"");
    // Called directly, without a drag, since just the offset matters. The second call hides the
    // display again.
    ASSERT_EQ(chainText(k->showMultiChange(true)), "");
    EXPECT_EQ(ed.find<CMultiChangeDisplay>("top.k.knob-base.display")->verticalOffset(), -50);
    ASSERT_EQ(chainText(k->showMultiChange(false)), "");
}

// Opened by hand because open() puts its knobs on the gain bridge, while this needs a parameter
// with a single group. Alt must then be ignored: a normal linear drag starts, with no display and
// no multi-group edit.
TEST_F(KnobTest, AltDoesNothingOnASingleGroupParameter)
{
    ASSERT_EQ(ed.open(w, commonXml() + knobXml("o", 0, 100, 120, 60, "", 1.0, "os")), "");
    auto* o = ed.find<CKnob>("top.o.knob-base");
    ASSERT_TRUE(o && o->uiParam() && o->uiParam()->isActive());
    ASSERT_TRUE(o->uiParam()->bridge()->isSingleGroup());
    ed.user().move(130, 150);
    ed.user().setModifiers(platform::kModOption);
    ed.user().press(0);
    ed.user().setModifiers(0);
    EXPECT_EQ(o->dragKind(), 1);
    EXPECT_FALSE(ed.find<CMultiChangeDisplay>("top.o.knob-base.display")->isShown());
    EXPECT_FALSE(o->controller()->isMultiGroupEdit());
    ed.user().release(0);
}

TEST_F(KnobTest, AdjustValueTrimsByTheDeltaInDecibels)
{
    open();
    const int before = historyCount();
    // Zero and text that is no number must change nothing and also leave no undo entry behind.
    for (const char* bad : {"0", "abc"})
    {
        CAttrMap args;
        args["delta"].setText(bad);
        ASSERT_EQ(chainText(k->runEvent(CString("adjust-value"), args)), "");
    }
    ed.deliver();
    EXPECT_NEAR(baseGain(0, 0), 0.5, 1e-9);
    EXPECT_EQ(historyCount(), before);
    CAttrMap args;
    // A comma is accepted as the decimal sign. The delta is taken off the value: from 0 dB, a
    // delta of 1.5 gives -1.5 dB.
    args["delta"].setText("1,5");
    ASSERT_EQ(chainText(k->runEvent(CString("adjust-value"), args)), "");
    ed.deliver();
    EXPECT_NEAR(dB(baseGain(0, 0)), -1.5, 1e-6);
    EXPECT_EQ(historyCount(), before + 1);
}

// 0.5 is the value a reset returns to. The first double click leaves the linked knob at 0.7, and
// the second, with the command key held, resets both.
TEST_F(KnobTest, DoubleClickResetsAndWithCtrlTheLinkedKnobsToo)
{
    open("linked-knob=\"ui.top.m\"");
    setGain(0, 0, 0.8);
    setGain(0, 1, 0.7);
    ed.user().move(130, 150);
    ed.user().click(0);
    ed.user().click(0);
    ed.deliver();
    EXPECT_NEAR(baseGain(0, 0), 0.5, 1e-9);
    EXPECT_NEAR(baseGain(0, 1), 0.7, 1e-9);
    EXPECT_EQ(k->dragKind(), 0);
    setGain(0, 0, 0.8);
    // Moves the manual clock on by a second so that the next two clicks start a new double click
    // instead of continuing the last one.
    ed.advance(1.0);
    ed.user().setModifiers(platform::kModCommand);
    ed.user().click(0);
    ed.user().click(0);
    ed.user().setModifiers(0);
    ed.deliver();
    EXPECT_NEAR(baseGain(0, 0), 0.5, 1e-9);
    EXPECT_NEAR(baseGain(0, 1), 0.5, 1e-9);
}

// No drag may be left over from the second press, so the drag kind is checked after the reset.
TEST_F(KnobTest, RightButtonDoubleClickResets)
{
    open();
    setGain(0, 0, 0.8);
    ed.user().move(130, 150);
    ed.user().click(1);
    ed.user().click(1);
    ed.deliver();
    EXPECT_NEAR(baseGain(0, 0), 0.5, 1e-9);
    EXPECT_EQ(k->dragKind(), 0);
}

// Super+left comes in as the right button: the inversed link moves the other way.
TEST_F(KnobTest, SuperLeftDragsAsTheRightButton)
{
    open("linked-knob=\"ui.top.m\" is-link-inversed=\"1\"", "", 1.0,
         "drag-precision=\"1\" mouse-wheel-precision=\"1\" shift-key-precision=\"1\"");
    ed.user().move(130, 150);
    // This is a different modifier from the command key that starts links elsewhere in these
    // tests. The result must therefore match the inversed link test's row without that key.
    ed.user().setModifiers(platform::kModControl);
    ed.user().press(0);
    ed.user().drag(130, 140);
    ed.deliver();
    const double moved = dB(baseGain(0, 0)) - dB(0.5);
    EXPECT_GT(moved, 0.0);
    EXPECT_NEAR(dB(baseGain(0, 1)) - dB(0.5), -moved, 1e-6);
    // Button 0 goes up although the drag ran as the right button's, and the modifier is still held
    // at that time. The drag must end all the same.
    ed.user().release(0);
    ed.user().setModifiers(0);
    ed.deliver();
    EXPECT_EQ(k->dragKind(), 0);
}

// An element of -1 points at no value. Dragging, the wheel and "adjust-value" are all tried, and
// element 0 must stay at 0.5.
TEST_F(KnobTest, NegativeElementDisablesEverything)
{
    open("", "", 1.0, "drag-precision=\"1\" mouse-wheel-precision=\"1\" shift-key-precision=\"1\"");
    ASSERT_EQ(chainText(k->setAttrInt(CString("element"), -1, true)), "");
    EXPECT_TRUE(k->sharedIsDisabled());
    ed.user().move(130, 150);
    ed.user().press(0);
    EXPECT_EQ(k->dragKind(), 0);
    ed.user().drag(130, 130);
    ed.user().release(0);
    ed.user().wheel(1.0);
    CAttrMap args;
    args["delta"].setText("3");
    ASSERT_EQ(chainText(k->runEvent(CString("adjust-value"), args)), "");
    ed.deliver();
    EXPECT_NEAR(baseGain(0, 0), 0.5, 1e-9);
}

// A knob can become disabled while its button is still down. It must then end the drag itself:
// show the pointer, close the change group and keep the edit as one undo entry. The later release
// must not add a second one.
TEST_F(KnobTest, DisablingMidDragShowsThePointerAndCommits)
{
    open("", "", 1.0, "drag-precision=\"1\" mouse-wheel-precision=\"1\" shift-key-precision=\"1\"");
    const int before = historyCount();
    ed.user().move(130, 150);
    ed.user().press(0);
    ed.user().drag(130, 140);
    ed.deliver();
    ASSERT_TRUE(ed.desktop().isPointerHidden());
    ASSERT_EQ(chainText(k->setDisabled(true)), "");
    EXPECT_EQ(k->dragKind(), 0);
    EXPECT_FALSE(ed.desktop().isPointerHidden());
    EXPECT_FALSE(k->controller()->isChangeGroupOpen());
    ed.user().release(0);
    ed.deliver();
    EXPECT_EQ(historyCount(), before + 1);
}

// The handlers are called directly with hand-made arguments, since a level meter sends its own
// events on. The arguments carry the meter's axis, which the drag must use in place of the knob's
// own.
TEST_F(KnobTest, MeterForwardedEventsDragOnTheMetersAxisAndAFlipRestartsTheLink)
{
    open("linked-knob=\"ui.top.m\"", "", 1.0,
         "drag-precision=\"1\" mouse-wheel-precision=\"1\" shift-key-precision=\"1\"");
    // Far outside the knob: a meter's events count as the inner disc.
    CAttrMap press;
    press["x"].setDouble(-200);
    press["y"].setDouble(-200);
    press["is-from-level-meter"].setBool(true);
    press["is-level-meter-vertical"].setBool(false);
    ASSERT_EQ(chainText(k->onMousePress(press)), "");
    EXPECT_EQ(k->dragKind(), 1);
    // The controller in the XML is vertical, so a horizontal drag here can only come from the
    // forwarded event.
    EXPECT_FALSE(k->controller()->getDragInfo().vertical);
    CAttrMap move;
    move["x"].setDouble(-200);
    move["y"].setDouble(-200);
    move["is-from-level-meter"].setBool(true);
    move["is-level-meter-vertical"].setBool(false);
    move["is-level-meter-inverse"].setBool(false);
    move["is-ctrl"].setBool(true);
    // A horizontal meter that is not inverse flips: the link starts.
    ASSERT_EQ(chainText(k->onMouseMove(move)), "");
    EXPECT_TRUE(k->isHovered());
    EXPECT_TRUE(k->isLinkActive());
    // The linked knob runs a drag of its own while the link is active, so it must be ended
    // together with the first one.
    EXPECT_EQ(m->dragKind(), 1);
    // The flip back restarts the link from the values now.
    setGain(0, 1, 0.3);
    // The pointer has not moved, so a restart from the current values leaves the linked knob at
    // the 0.3 just set. A link that kept its old starting values would overwrite it.
    move["is-level-meter-inverse"].setBool(true);
    ASSERT_EQ(chainText(k->onMouseMove(move)), "");
    EXPECT_TRUE(k->isLinkActive());
    EXPECT_EQ(m->dragKind(), 1);
    EXPECT_NEAR(baseGain(0, 1), 0.3, 1e-9);
    // Ending the drag needs no arguments, not even a position, and it ends the linked knob's drag
    // too.
    CAttrMap release;
    ASSERT_EQ(chainText(k->onMouseRelease(release)), "");
    EXPECT_EQ(k->dragKind(), 0);
    EXPECT_EQ(m->dragKind(), 0);
}

// The radii are fractions of the width: 0.25 x 60 = 15 and 0.45 x 60 = 27, and twice that at width
// 120. A height of 100 moves the centre to 50 and leaves the radii alone.
TEST_F(KnobTest, GeometryScalesTheRadiiWithTheWidthOnly)
{
    open();
    EXPECT_DOUBLE_EQ(k->innerRadiusPx(), 15.0);
    EXPECT_DOUBLE_EQ(k->outerRadiusPx(), 27.0);
    EXPECT_DOUBLE_EQ(k->centerPx()[1], 30.0);
    ASSERT_EQ(chainText(k->setAttrDouble(CString("width"), 120, true)), "");
    ASSERT_EQ(chainText(ed.top->updateLayout()), "");
    EXPECT_DOUBLE_EQ(k->innerRadiusPx(), 30.0);
    EXPECT_DOUBLE_EQ(k->outerRadiusPx(), 54.0);
    ASSERT_EQ(chainText(k->setAttrDouble(CString("height"), 100, true)), "");
    ASSERT_EQ(chainText(ed.top->updateLayout()), "");
    EXPECT_DOUBLE_EQ(k->innerRadiusPx(), 30.0);
    EXPECT_DOUBLE_EQ(k->centerPx()[1], 50.0);
    // -24..+24 dB: the zero sits in the middle, no hairline.
    EXPECT_EQ(k->hairlineZeroPos()[0], 0);
    EXPECT_EQ(k->hairlineZeroPos()[1], 0);
}

// The displayed values at both ends of the range, whether a hairline is expected, and its offset
// from the knob's centre in whole pixels, with negative dy upwards.
struct HairlineCase
{
    const char* name;
    double d0, d1;
    bool drawn;
    int dx, dy;
};

// A 60 px knob with "outer-radius" 0.45: a 27 px rim. -36..+12 puts the zero
// at 0.75, 22.5 degrees: (27 cos 22.5, -27 sin 22.5) = (24.94, -10.33).
const HairlineCase kHairlineCases[] = {
    {"Symmetric", -24, 24, false, 0, 0},           {"ThreeQuarters", -36, 12, true, 25, -10},
    {"ZeroAtTheStart", 0, 24, false, 0, 0},        {"Constant", 6, 6, false, 0, 0},
    {"MinusInfinity", -INFINITY, 12, false, 0, 0}, {"OneQuarter", -12, 36, true, -25, -10},
};

// Not based on the knob fixture: the function under test is static, so neither a product instance
// nor a window is needed.
class KnobHairlineTest : public testing::TestWithParam<HairlineCase>
{
};

// A mark is expected only where the zero lies strictly inside a finite range and off its middle.
// -12..+36 has it at 12 / 48 = 0.25, the mirror image of 0.75, so only dx changes its sign. The
// offset is checked just for the drawn cases.
TEST_P(KnobHairlineTest, ZeroHairlineSitsOnTheRim)
{
    const HairlineCase& c = GetParam();
    int32_t offset[2] = {0, 0};
    EXPECT_EQ(CKnob::hairlineOffset(c.d0, c.d1, 27.0, offset), c.drawn);
    if (c.drawn)
    {
        EXPECT_EQ(offset[0], c.dx);
        EXPECT_EQ(offset[1], c.dy);
    }
}

INSTANTIATE_TEST_SUITE_P(Table, KnobHairlineTest, testing::ValuesIn(kHairlineCases),
                         [](const testing::TestParamInfo<HairlineCase>& i)
                         { return std::string(i.param.name); });

// The knob is created outside any window. Preparing it for drawing must still succeed and leave an
// empty list.
TEST_F(KnobTest, NothingIsDrawnBeforeTheFirstAreaUpdate)
{
    CKnob loose;
    EXPECT_EQ(loose.imageKind(), 0);
    EXPECT_TRUE(loose.prepareDraw());
    EXPECT_EQ(loose.drawItems().count(), 0);
}

// At 0.5 the pointer frame is floor(63.5 + 0.5) = 64, so image 73; the teeth frame is 64 mod 8 =
// 0, image 1; the light is floor(1.5 + 0.5) = 2, image 140. At 1.0 the images are 136, 8 and 141,
// the last of each range.
TEST_F(KnobTest, Kind4DrawsStaticTeethPointerColourAndLightFrames)
{
    using L = Kind4Layout;
    for (double v : {1.0, 0.5})
    {
        SCOPED_TRACE(v);
        open();
        ed.setImages("top.k.knob-base", kind4Set());
        setGain(0, 0, v);
        EXPECT_EQ(k->imageKind(), 4);
        ed.paint();
        Painter p(ed.pixelW, ed.pixelH, ed.rampColour("root", 255));
        const Rgb c = ed.rampColour("?", 255);
        // Image 0 is 2 x 2 pixels centred in 60: drawn from (129, 149).
        const int x = 129, y = 149;
        // (60 - 2) / 2 = 29, added to the knob's corner at (100, 120).
        ASSERT_EQ(k->imagePos()[0], x);
        ASSERT_EQ(k->imagePos()[1], y);
        const int pointer = int(std::floor(127 * v + 0.5));
        fillSquare(p, x, y, L::kStatic, c);
        fillSquare(p, x, y, L::kTeeth + pointer % L::kTeethCount, c);
        fillSquare(p, x, y, L::kPointer + pointer, c);
        fillSquare(p, x, y, L::kStaticColor, c);
        fillSquare(p, x, y, L::kLight + int(std::floor(3 * v + 0.5)), c);
        ed.savePng(v == 1.0 ? "knob_kind4_top" : "knob_kind4_middle");
        EXPECT_EQ(p.compare(ed), "");
        ed.close();
    }
}

TEST_F(KnobTest, Kind2DrawsTheBodyAndFramesByDegree)
{
    using L = Kind2Layout;
    open("image-set-range=\"BG\"");
    ed.setImages("top.k.knob-base", kind2Set());
    EXPECT_EQ(k->imageKind(), 2);
    ed.paint();
    Painter p(ed.pixelW, ed.pixelH, ed.rampColour("root", 255));
    const Rgb c = ed.rampColour("?", 255);
    const int x = k->imagePos()[0], y = k->imagePos()[1];
    // Two images of the set must stay out of the picture. The range is -30..+30 with its zero in
    // the middle, so "HairlineZero" is not drawn, and the pointer is not over the knob, so
    // "ColorHover" is not either.
    EXPECT_EQ(x, 129);
    // 0.5: d = 135, "Base" (135 + 45) mod 10 = 0: its first frame; LED and Indicator in the middle.
    for (int image : {L::kHairlines, L::kBody, L::kBase, L::kLed + 2, L::kColor, L::kIndicator + 3})
        fillSquare(p, x, y, image, c);
    ed.savePng("knob_kind2_middle");
    EXPECT_EQ(p.compare(ed), "");
    // 137 degrees: "Base" frame 2.
    setGain(0, 0, 137.0 / 270.0);
    ed.paint();
    Painter q(ed.pixelW, ed.pixelH, ed.rampColour("root", 255));
    for (int image : {L::kHairlines, L::kBody, L::kBase + 2, L::kLed + 2, L::kColor, L::kIndicator + 3})
        fillSquare(q, x, y, image, c);
    EXPECT_EQ(q.compare(ed), "");
}

TEST_F(KnobTest, Kind1DrawsImage200OnlyWithMoreThan200Images)
{
    // With 200 images the last one has index 199, so there is no image 200 to draw and the rest of
    // the picture must stay the same. With 201, its square sits at column 8, row 12, clear of the
    // layered images.
    for (int count : {201, 200})
    {
        SCOPED_TRACE(count);
        open("image-set-range=\"Body\"");
        auto set = std::make_unique<CImageSet>();
        for (int i = 0; i < count; ++i)
            putSquare(*set, i, i >= 1 && i <= 5 ? 3 : 1);
        // The view's range: images 1..5, each with three layers.
        set->setRange(CString("Body"), {1, 5});
        ed.setImages("top.k.knob-base", std::move(set));
        EXPECT_EQ(k->imageKind(), 1);
        EXPECT_EQ(k->elementRange(CKnob::kBase).first, 1);
        EXPECT_EQ(k->elementRange(CKnob::kBase).last, 5);
        ed.paint();
        Painter p(ed.pixelW, ed.pixelH, ed.rampColour("root", 255));
        const Rgb c = ed.rampColour("?", 255);
        const int x = k->imagePos()[0], y = k->imagePos()[1];
        if (count > 200)
            fillSquare(p, x, y, 200, c);
        // The frame by 0.5 of the range (1, 5) is 3, a view image index: image
        // 1 + 3; layers 0 and 1. The view's image 0 (image 1): its layer 2.
        fillSquare(p, x, y, 4, c, 0);
        fillSquare(p, x, y, 4, c, 1);
        fillSquare(p, x, y, 1, c, 2);
        ed.savePng(count > 200 ? "knob_kind1_201" : "knob_kind1_200");
        EXPECT_EQ(p.compare(ed), "");
        ed.close();
    }
}

// The pointer ramp computed here with an HSV conversion of the test's own.
Rgb expectedPointer(double r, double g, double b, int k)
{
    // The entry's colour is the base colour times k / 255, before saturation and brightness are
    // changed.
    const double c[3] = {r * k / 255.0, g * k / 255.0, b * k / 255.0};
    const double mx = std::max({c[0], c[1], c[2]}), mn = std::min({c[0], c[1], c[2]});
    // The hue counts in sixths of a turn, 0 to 6. Grey has no hue and keeps 0 here, which does no
    // harm as its saturation is 0.
    double h = 0.0;
    const double d = mx - mn;
    if (d > 0.0)
    {
        if (mx == c[0])
            h = std::fmod((c[1] - c[2]) / d + 6.0, 6.0);
        else if (mx == c[1])
            h = (c[2] - c[0]) / d + 2.0;
        else
            h = (c[0] - c[1]) / d + 4.0;
    }
    double s = mx > 0.0 ? d / mx : 0.0, v = mx;
    // t rises from 0 at entry 193 to 1 at entry 242. Up to 193 the saturation is multiplied by
    // 1.65 and the brightness kept; from 242 on the saturation is kept and the brightness
    // multiplied by 1.35.
    const double t = std::clamp((k - 193) / 49.0, 0.0, 1.0);
    s *= 1.0 + 0.65 * (1.0 - t);
    v *= 1.0 + 0.35 * t;
    // Back with the chroma form.
    const double chroma = v * s;
    const double hp = std::fmod(h, 6.0);
    const double xx = chroma * (1.0 - std::fabs(std::fmod(hp, 2.0) - 1.0));
    double rgb[3] = {0, 0, 0};
    // The hue is below 6 here, so the sector is 0 to 5 and stays inside the table.
    const int sector = int(hp);
    const double table[6][3] = {{chroma, xx, 0}, {xx, chroma, 0}, {0, chroma, xx},
                                {0, xx, chroma}, {xx, 0, chroma}, {chroma, 0, xx}};
    for (int i = 0; i < 3; ++i)
        rgb[i] = std::clamp(table[sector][i] + (v - chroma), 0.0, 1.0);
    return {int(std::floor(rgb[0] * 255 + 0.5)), int(std::floor(rgb[1] * 255 + 0.5)),
            int(std::floor(rgb[2] * 255 + 0.5))};
}

TEST(KnobPointerRamp, EntriesFollowTheSaturationAndBrightnessRule)
{
    // Red largest, blue largest, and grey, where the saturation is 0 and must stay 0 however much
    // it is multiplied.
    for (auto [r, g, b] : {std::tuple{0.8, 0.4, 0.2}, {0.2, 0.6, 0.9}, {0.5, 0.5, 0.5}})
    {
        CColor colour;
        colour.setKnobPointerRamp(r, g, b);
        ASSERT_TRUE(colour.ramp());
        EXPECT_EQ(colour.opacity, 1.0);
        // The chosen entries include both sides of the two turning points, 192 and 193 as well as
        // 241 and 242, and both ends of the ramp.
        for (int k : {0, 100, 192, 193, 220, 241, 242, 255})
        {
            // An entry is four bytes in memory: red, green, blue and alpha. The tolerance of 1
            // below allows for different rounding.
            uint8_t px[4];
            __builtin_memcpy(px, &colour.ramp()[k], 4);
            const Rgb want = expectedPointer(r, g, b, k);
            EXPECT_NEAR(px[0], want.r, 1) << k;
            EXPECT_NEAR(px[1], want.g, 1) << k;
            EXPECT_NEAR(px[2], want.b, 1) << k;
            EXPECT_EQ(px[3], 255);
        }
    }
}

TEST_F(KnobTest, PointerColourIsRebuiltOnlyWhenThePaletteColourChanges)
{
    // The table is static and outlives this test, so the entry is erased again at the end.
    CValuesPalette::table["Pointer"] = {200, 100, 50};
    open("is-use-knob-pointer-color=\"1\"");
    ed.setImages("top.k.knob-base", kind4Set());
    ed.paint();
    const uint32_t stamp = k->pointerColorStamp();
    const uint32_t built = k->pointerColor().changeCount();
    EXPECT_NE(stamp, ~uint32_t(0));
    EXPECT_EQ(text(k->colors()->slotNames[2]), "RAW");
    // Repainting alone must not rebuild the ramp, which has 256 entries to compute.
    for (int i = 0; i < 100; ++i)
    {
        k->invalidate();
        ed.paint();
    }
    EXPECT_EQ(k->pointerColor().changeCount(), built);
    // A theme change: the palette colour gets new values.
    auto* palette = ed.find<CValuesPalette>("palette");
    // Given as bytes, so the expected colour divides by 255 below.
    palette->getColor(CString("Pointer"), 0.0)->setLinear(20, 200, 90);
    k->invalidate();
    ed.paint();
    EXPECT_EQ(k->pointerColor().changeCount(), built + 1);
    uint8_t px[4];
    __builtin_memcpy(px, &k->pointerColor().ramp()[255], 4);
    const Rgb want = expectedPointer(20 / 255.0, 200 / 255.0, 90 / 255.0, 255);
    EXPECT_NEAR(px[1], want.g, 1);
    CValuesPalette::table.erase("Pointer");
}

// The fade is linear and takes 0.15 s in full: 0.075 s gives 0.5. Leaving then takes off 0.03 /
// 0.15 = 0.2, down to 0.3, and the next 0.2 s are more than enough to reach 0.
TEST_F(KnobTest, HoverGlowFadesOnTheManualClockAndReversesWithoutAJump)
{
    open();
    ed.user().move(130, 150);
    EXPECT_TRUE(k->isHovered());
    EXPECT_TRUE(k->isListeningRender());
    const double t0 = k->getCurrentTime();
    // Time passes only when the test advances the clock, and the level is worked out at the next
    // render event, so both calls are needed.
    ed.advance(0.075);
    renderTick();
    EXPECT_NEAR(k->getCurrentTime() - t0, 0.075, 1e-6);
    EXPECT_NEAR(k->hoverLevel(), 0.5, 1e-6);
    // Leaving mid-fade continues down from 0.5.
    ed.user().move(5, 5);
    EXPECT_NEAR(k->hoverLevel(), 0.5, 1e-6);
    ed.advance(0.03);
    renderTick();
    EXPECT_NEAR(k->hoverLevel(), 0.3, 1e-6);
    ed.advance(0.2);
    renderTick();
    EXPECT_EQ(k->hoverLevel(), 0.0);
    // Once the fade is over the knob must stop asking for render events, or an idle window would
    // keep working.
    EXPECT_FALSE(k->isListeningRender());
}

// The pointer stays on the knob the whole time, so it is the readout's event that puts the glow
// out. The first 0.2 s are longer than the full fade and bring the level to exactly 1.
TEST_F(KnobTest, ReadoutEnterFadesTheGlowOut)
{
    open();
    ed.user().move(130, 150);
    ed.advance(0.2);
    renderTick();
    ASSERT_EQ(k->hoverLevel(), 1.0);
    EXPECT_FALSE(k->isListeningRender());
    ASSERT_EQ(chainText(k->runEvent(CString("readout-enter"))), "");
    ed.advance(0.2);
    renderTick();
    EXPECT_EQ(k->hoverLevel(), 0.0);
}

// Kind 2's "ColorHover" square (image 3, alone at x + 6) blends the glow
// colour over the root by the hover level times slot 4's opacity.
TEST_F(KnobTest, GlowOpacityIsTheLevelTimesSlotFoursOpacity)
{
    using L = Kind2Layout;
    open("image-set-range=\"BG\"");
    ed.setImages("top.k.knob-base", kind2Set());
    ASSERT_EQ(k->imageKind(), 2);
    CColor* glow = k->colors()->getSlotColor(4);
    ASSERT_TRUE(glow);
    // At half opacity a full hover level blends by 0.5 and a half level by 0.25, so a missing
    // factor would show in the colour.
    glow->opacity = 0.5;
    const Rgb root = ed.rampColour("root", 255), c = ed.rampColour("/KnobHoverGlow", 255);
    const int x = k->imagePos()[0] + (L::kHover % 16) * 2, y = k->imagePos()[1];
    ed.paint();
    EXPECT_EQ(ed.at(x, y), root);
    ed.user().move(130, 150);
    for (double level : {0.5, 1.0})
    {
        SCOPED_TRACE(level);
        // The second step continues the same fade, and 0.2 s more is enough to finish it.
        ed.advance(level == 0.5 ? 0.075 : 0.2);
        renderTick();
        ASSERT_NEAR(k->hoverLevel(), level, 1e-6);
        k->invalidate();
        ed.paint();
        const double a = level * 0.5;
        const Rgb got = ed.at(x, y);
        // The tolerance of 2 covers the rounding of blending in bytes.
        EXPECT_NEAR(got.r, root.r + (c.r - root.r) * a, 2.0);
        EXPECT_NEAR(got.g, root.g + (c.g - root.g) * a, 2.0);
        EXPECT_NEAR(got.b, root.b + (c.b - root.b) * a, 2.0);
        EXPECT_EQ(ed.at(x + 1, y + 1), got);
    }
    if (HasFailure())
        ed.savePng("knob_kind2_glow");
}

// The labels around "k": five texts on the arc, then three.
TEST_F(KnobTest, LabelsShowOnHoverOnTheArcAndFollowTheList)
{
    open("is-knob-labels=\"1\" knob-labels-tag=\"labels-tpl\"");
    ed.user().move(130, 150);
    ASSERT_TRUE(k->isLabelsShown());
    CKnobLabels* labels = k->knobLabels();
    ASSERT_TRUE(labels);
    EXPECT_TRUE(labels->isStateActive(CString("show")));
    auto* scale = objectAs<CValueList>(labels->findObject(CString(".scale")));
    ASSERT_TRUE(scale);
    CObjArray<CString> five;
    for (const char* t : {"-30", "-15", "0", "15", "30"})
        five.add(CString(t));
    ASSERT_EQ(chainText(scale->setValues(five)), "");
    ASSERT_EQ(labels->labelCount(), 5);
    ASSERT_EQ(chainText(ed.top->updateLayout()), "");
    // The labels view (120 x 120) is centred on the knob: its centre is the
    // knob's. Captions measure nothing without a font, so each sits at its
    // point of the arc: centre - round(cos a x 30), centre - round(sin a x 30).
    const CAreaRect& area = labels->viewArea()->totalArea();
    EXPECT_DOUBLE_EQ(area.x + area.width / 2, 130.0);
    EXPECT_DOUBLE_EQ(area.y + area.height / 2, 150.0);
    for (int i = 0; i < 5; ++i)
    {
        SCOPED_TRACE(i);
        CCaption* caption = labels->label(i);
        ASSERT_TRUE(caption);
        EXPECT_EQ(text(caption->getAttrString("title")), text(five[i]));
        // The labels span 0.15 to 0.85 of a turn. The first is at -36 degrees, so (60 - 24, 60 +
        // 18) = (36, 78) at the lower left; the middle one is at 90 degrees, (60, 30) at the top;
        // the last mirrors the first at (84, 78).
        const double a = 2 * M_PI * (0.15 + 0.7 * (i / 4.0)) - M_PI / 2;
        const CAreaRect& c = caption->viewArea()->totalArea();
        EXPECT_DOUBLE_EQ(c.x - area.x, 60 - std::round(std::cos(a) * 30));
        EXPECT_DOUBLE_EQ(c.y - area.y, 60 - std::round(std::sin(a) * 30));
    }
    // Kept to show that a shorter list reuses the existing captions and does not make new ones.
    CCaption* first = labels->label(0);
    // Three texts: the last two go after the bridge runs, the rest are retitled.
    CObjArray<CString> three;
    for (const char* t : {"a", "b", "c"})
        three.add(CString(t));
    ASSERT_EQ(chainText(scale->setValues(three)), "");
    EXPECT_EQ(labels->labelCount(), 3);
    EXPECT_EQ(labels->label(0), first);
    EXPECT_EQ(text(labels->label(2)->getAttrString("title")), "c");
    // The label count drops at once, but the two surplus captions stay children of the view until
    // the clock moves on. That is why the children are counted separately below.
    ed.advance(0.01);
    int captions = 0;
    for (int i = 0; i < labels->childCount(); ++i)
        captions += objectAs<CCaption>(labels->child(i)) ? 1 : 0;
    EXPECT_EQ(captions, 3);
    // Leaving the knob releases the labels.
    ed.user().move(5, 5);
    EXPECT_FALSE(k->isLabelsShown());
    EXPECT_EQ(k->knobLabels(), nullptr);
}

// Values without a caption still count as labels: the count is 7, while only 0, 3 and 6 have one.
// The fourth value therefore sits at 3 / 6, the top of the arc, just as if all seven were
// captioned.
TEST_F(KnobTest, SmallCirclesCaptionEveryThirdValueInItsPlace)
{
    open("is-knob-labels=\"1\" knob-labels-tag=\"labels-small-tpl\"");
    ed.user().move(130, 150);
    CKnobLabels* labels = k->knobLabels();
    ASSERT_TRUE(labels);
    auto* scale = objectAs<CValueList>(labels->findObject(CString(".scale")));
    CObjArray<CString> seven;
    for (const char* t : {"0", "1", "2", "3", "4", "5", "6"})
        seven.add(CString(t));
    ASSERT_EQ(chainText(scale->setValues(seven)), "");
    ASSERT_EQ(labels->labelCount(), 7);
    ASSERT_EQ(chainText(ed.top->updateLayout()), "");
    const CAreaRect& area = labels->viewArea()->totalArea();
    for (int i = 0; i < 7; ++i)
    {
        SCOPED_TRACE(i);
        ASSERT_EQ(labels->label(i) != nullptr, i % 3 == 0);
        if (CCaption* caption = labels->label(i))
        {
            EXPECT_EQ(text(caption->getAttrString("title")), std::to_string(i));
            // Its place among seven: t = i / 6.
            const double a = 2 * M_PI * (0.15 + 0.7 * (i / 6.0)) - M_PI / 2;
            EXPECT_DOUBLE_EQ(caption->viewArea()->totalArea().x - area.x, 60 - std::round(std::cos(a) * 30));
        }
    }
}

// Shows labels "k" with the given texts and lays them out.
CKnobLabels* showLabels(ValuesEditor& ed, CKnob* k, const std::vector<const char*>& texts)
{
    // Moving onto the knob is what creates the labels, so this must come before they are looked
    // up. Every failure gives null, which the callers check before they go on.
    ed.user().move(130, 150);
    CKnobLabels* labels = k->knobLabels();
    if (!labels)
        return nullptr;
    auto* scale = objectAs<CValueList>(labels->findObject(CString(".scale")));
    if (!scale)
        return nullptr;
    CObjArray<CString> values;
    for (const char* t : texts)
        values.add(CString(t));
    // The values are set first and the layout updated after, since the captions have to exist
    // before they can be placed.
    if (!chainText(scale->setValues(values)).empty() || !chainText(ed.top->updateLayout()).empty())
        return nullptr;
    return labels;
}

// With a single text there is no step between labels to divide by. It belongs at the middle of the
// arc, straight above the centre: (60, 60 - 30).
TEST_F(KnobTest, OneLabelSitsCentredAbove)
{
    open("is-knob-labels=\"1\" knob-labels-tag=\"labels-tpl\"");
    CKnobLabels* labels = showLabels(ed, k, {"0"});
    ASSERT_TRUE(labels);
    ASSERT_EQ(labels->labelCount(), 1);
    const CAreaRect& area = labels->viewArea()->totalArea();
    const CAreaRect& c = labels->label(0)->viewArea()->totalArea();
    EXPECT_DOUBLE_EQ(c.x - area.x, 60.0);
    EXPECT_DOUBLE_EQ(c.y - area.y, 30.0);
}

TEST_F(KnobTest, LabelsOnRadiusZeroAllSitAtTheCentre)
{
    open("is-knob-labels=\"1\" knob-labels-tag=\"labels-zero-tpl\"");
    CKnobLabels* labels = showLabels(ed, k, {"a", "b", "c", "d", "e"});
    ASSERT_TRUE(labels);
    ASSERT_EQ(labels->labelCount(), 5);
    const CAreaRect& area = labels->viewArea()->totalArea();
    for (int i = 0; i < 5; ++i)
    {
        SCOPED_TRACE(i);
        const CAreaRect& c = labels->label(i)->viewArea()->totalArea();
        EXPECT_DOUBLE_EQ(c.x - area.x, 60.0);
        EXPECT_DOUBLE_EQ(c.y - area.y, 60.0);
    }
}

TEST_F(KnobTest, ALayoutUpdateOnlyMovesTheLabels)
{
    open("is-knob-labels=\"1\" knob-labels-tag=\"labels-tpl\"");
    CKnobLabels* labels = showLabels(ed, k, {"-30", "-15", "0", "15", "30"});
    ASSERT_TRUE(labels);
    std::vector<CCaption*> before;
    std::vector<double> xs, ys;
    for (int i = 0; i < 5; ++i)
    {
        before.push_back(labels->label(i));
        xs.push_back(before.back()->viewArea()->totalArea().x);
        ys.push_back(before.back()->viewArea()->totalArea().y);
    }
    // Together with the stored caption pointers this shows that moving the knob rebuilds nothing:
    // the same captions must come back, shifted by exactly (7, 3).
    const int children = labels->childCount();
    auto* box = ed.find<CView>("top.k");
    box->viewArea()->setOuterBorderLeft(107);
    box->viewArea()->setOuterBorderTop(123);
    ASSERT_EQ(chainText(ed.top->updateLayout()), "");
    // Lets work that was put off run before the checks, so that a late rebuild would be noticed.
    ed.advance(0.01);
    ASSERT_EQ(k->knobLabels(), labels);
    EXPECT_EQ(labels->childCount(), children);
    for (int i = 0; i < 5; ++i)
    {
        SCOPED_TRACE(i);
        ASSERT_EQ(labels->label(i), before[size_t(i)]);
        EXPECT_EQ(text(labels->label(i)->getAttrString("title")), std::to_string(i * 15 - 30));
        EXPECT_DOUBLE_EQ(labels->label(i)->viewArea()->totalArea().x, xs[size_t(i)] + 7);
        EXPECT_DOUBLE_EQ(labels->label(i)->viewArea()->totalArea().y, ys[size_t(i)] + 3);
    }
}

// The knob itself asks for labels here, but the global setting takes precedence. The hover still
// works.
TEST_F(KnobTest, NoLabelsWithTheGlobalSettingOff)
{
    open("is-knob-labels=\"1\" knob-labels-tag=\"labels-tpl\"", "", 1.0,
         "drag-precision=\"0\" mouse-wheel-precision=\"0\" shift-key-precision=\"0\" show-knob-labels=\"0\"");
    ed.user().move(130, 150);
    EXPECT_TRUE(k->isHovered());
    EXPECT_FALSE(k->isLabelsShown());
    EXPECT_EQ(k->knobLabels(), nullptr);
}

// The pointer is not on the knob, so the readout's events alone bring the labels up and take them
// away, without starting the glow.
TEST_F(KnobTest, ReadoutHoverKeepsTheLabels)
{
    open("is-knob-labels=\"1\" knob-labels-tag=\"labels-tpl\"");
    ASSERT_EQ(chainText(k->runEvent(CString("readout-enter"))), "");
    EXPECT_TRUE(k->isLabelsShown());
    EXPECT_EQ(k->hoverLevel(), 0.0);
    ASSERT_EQ(chainText(k->runEvent(CString("readout-exit"))), "");
    EXPECT_FALSE(k->isLabelsShown());
}

// At scale 2 in a 400 x 400 window the renderer paints the sectors on its
// worker threads (run under ThreadSanitizer too); the knob's frames come out as
// the painter's, the same as when one sector holds the whole knob.
TEST_F(KnobTest, SectorsDrawnOnWorkerThreadsEqualThePainter)
{
    using L = Kind4Layout;
    ASSERT_EQ(ed.open(w, commonXml() + knobXml("k", 0, 100, 120, 60), 2.0, 400, 400), "");
    // Checks that the window is really above the size from which the renderer uses its worker
    // threads; a smaller one would pass without testing them.
    ASSERT_GT(uint64_t(ed.pixelW) * uint64_t(ed.pixelH), CWindowRenderer::kWorkerThreshold);
    k = ed.find<CKnob>("top.k.knob-base");
    ASSERT_TRUE(k);
    ed.setImages("top.k.knob-base", kind4Set());
    for (double v : {0.0, 0.37, 1.0})
    {
        SCOPED_TRACE(v);
        setGain(0, 0, v);
        // The whole window is marked for repainting, not just the knob, so that every sector is
        // drawn again for each value.
        ed.top->invalidate();
        ed.paint();
        Painter p(ed.pixelW, ed.pixelH, ed.rampColour("root", 255));
        const Rgb c = ed.rampColour("?", 255);
        // 120 px with a 4 px image 0: drawn from (200 + 58, 240 + 58).
        const int x = 258, y = 298;
        ASSERT_EQ(k->imagePos()[0], x);
        const int pointer = int(std::floor(127 * v + 0.5));
        // At 0.37 the pointer frame is floor(46.99 + 0.5) = 47, so image 56; the teeth frame is 47
        // mod 8 = 7, image 8; the light is floor(1.11 + 0.5) = 1, image 139.
        for (int image : {L::kStatic, L::kTeeth + pointer % L::kTeethCount, L::kPointer + pointer,
                          L::kStaticColor, L::kLight + int(std::floor(3 * v + 0.5))})
            fillSquare(p, x, y, image, c, 0, 2);
        EXPECT_EQ(p.compare(ed), "");
    }
    ed.savePng("knob_kind4_sectors");
}

} // namespace

namespace
{

// A vertical level meter beside the knobs whose "target-knob" names knob k:
// its scale ruler spans -60..0 dB over the meter's 100 pixels.
std::string linkedMeterXml()
{
    // The meter covers x 50 to 70 and y 20 to 120. Its target names the container "k", not the
    // knob inside it, and the test checks that this resolves to the knob.
    return R"(<ui:min-max _name="range" min="-60" max="0"/>
        <ui:ruler _name="scale" placement="overlay" width="30" height="100" outer-border="L10 T20"
            is-vertical="true" ruled-view="^meter" min-max="^range" ruler-stepping="6/12"
            hairline-lengths="2 4 6 8" font-name="shared::font.micro" label-format="%.0f"/>
        <ui:level-meter _name="meter" placement="overlay" width="20" height="100" outer-border="L50 T20"
            is-vertical="true" lamp-size="8" is-update-ruler-scale="true" is-intercepting="1"
            combo-mode="max" combo-mode-peak="max"
            min-max="^range" ruler-scale="^scale" target-knob="^k">
          <ui:level-meter-listener _name="l" viz-name="lvl"/></ui:level-meter>)";
}

} // namespace

TEST_F(KnobTest, ALevelMeterDragMovesTheLinkedKnobAndLeavesThePointerOnTheMark)
{
    // Creators are registered for the whole process, so another test may have added these already.
    if (!findCreator(CString("ui:level-meter")))
        ASSERT_EQ(chainText(registerCreatorTable(g_uiAnalysisCreators)), "");
    ASSERT_EQ(
        ed.open(
            w, commonXml() + knobXml("k", 0, 100, 120, 60) + knobXml("m", 1, 200, 120, 60) + linkedMeterXml(),
            1.0, 300, 200, "drag-precision=\"1\" mouse-wheel-precision=\"1\" shift-key-precision=\"1\""),
        "");
    ed.setGroups({"Main;1", "Side;2"});
    ed.deliver();
    k = ed.find<CKnob>("top.k.knob-base");
    auto* meter = ed.find<CLevelMeter>("top.meter");
    auto* scale = ed.find<CRuler>("top.scale");
    ASSERT_NE(k, nullptr);
    ASSERT_NE(scale, nullptr);
    ASSERT_NE(meter, nullptr);
    ed.paint();
    // The threshold is put in by hand, which gives the meter a mark at -12 dB without any
    // processing behind it.
    meter->hasThresholdBridge = true;
    meter->thresholds[0] = -12.0;
    meter->currentThreshold = 0;
    ASSERT_EQ(meter->getTargetKnob(), k);

    const double before = baseGain(0, 0);
    const int entries = historyCount();
    // The press lies inside the meter and outside both knobs, so the knob can only move because
    // the meter forwards its events. The drag goes up by 20 points.
    ed.user().move(57, 90);
    ed.user().press(0);
    ed.user().drag(57, 70);
    ed.user().release(0);
    ed.deliver();
    // Up on a vertical meter raises the knob's value, as one undo entry.
    EXPECT_GT(baseGain(0, 0), before + 1e-6);
    EXPECT_EQ(historyCount(), entries + 1);
    // The pointer ends on the -12 dB mark. (This window has no native window to
    // read the pointer's column from; the meter's own tests check the column.)
    ASSERT_FALSE(ed.desktop().warps().empty());
    const platform::CPoint p = ed.desktop().warps().back();
    const double start = scale->scale().startPos, end = scale->scale().endPos;
    // -12 is 48 of the 60 dB above the bottom, so the mark is 0.2 of the scale's length below its
    // top end. The 20 is the meter's own top. If the scale ran from 0 to 100, the mark would be at
    // y = 40.
    EXPECT_NEAR(p.y, 20.0 + start + (end - start) * (1.0 - 48.0 / 60.0), 1e-9);
}
