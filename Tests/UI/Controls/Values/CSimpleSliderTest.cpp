// The simple slider in a headless editor on a real product instance, driven
// through the injector: drags at twice the global rate in the direction the
// handle follows the pointer, the hit box, the double click, the wheel, the
// pointer put back on the handle, and its pixels against a painter.
#include "ValuesFixture.h"

#include "Audio/Params/CAudioParam.h"
#include "Messages/CAudioInterfaceBase.h"
#include "Platform/CDesktop.h"

#include <cmath>
#include <string>
#include <vector>

using namespace zun;
using namespace valuestest;

namespace
{

// The gain at the base, group 0, element 0, as a normalised value.
double baseGain(zuntest::ProductInstance& w, ValuesEditor& ed)
{
    auto* bridge = ed.find<CParamBridge>("gain");
    CAudioParam* p = w.param("eq.gain");
    // Held to the end of the function, so the element count and the value read after it belong to
    // the same state.
    CAudioParamLock lock(p);
    if (p->values.elementCount(0) < 1)
        return -1.0;
    return bridge->valueToNorm(0, p->values.groupValues(0)[0]);
}

// One drag with its settings. The expected value is computed in the test from the editor's actual
// rates, so a row holds only inputs.
struct DragCase
{
    const char* name;
    bool vertical;
    // Written to both drag-precision and shift-key-precision, so a row selects the two rates
    // together.
    int precision;
    double scale;
    bool shift;
    // Positive is to the right or downward, and both raise the value; the negative rows check the
    // way back.
    double travel; // points along the track, toward its end
};

const DragCase kDragCases[] = {
    {"HorizontalP0", false, 0, 1.0, false, 2.0},       {"HorizontalP1", false, 1, 1.0, false, 60.0},
    {"HorizontalP1Back", false, 1, 1.0, false, -40.0}, {"HorizontalScale2", false, 1, 2.0, false, 60.0},
    {"HorizontalShift", false, 0, 1.0, true, 3.0},     {"VerticalP0", true, 0, 1.0, false, 2.0},
    {"VerticalP1Up", true, 1, 1.0, false, -50.0},      {"VerticalScale2", true, 1, 2.0, false, 50.0},
    {"VerticalShiftP1", true, 1, 2.0, true, 70.0},
};

class SliderDragTest : public testing::TestWithParam<DragCase>
{
};

TEST_P(SliderDragTest, MovesTheValueByTheTravelAtTwiceTheGlobalRate)
{
    const DragCase& c = GetParam();
    ASSERT_EQ(registerValuesCreators(), "");
    zuntest::ProductInstance w;
    ASSERT_EQ(w.start(48000.0), "");
    ValuesEditor ed;
    const std::string p = std::to_string(c.precision);
    const int x = 50, y = 20, length = 200, thick = 20;
    ASSERT_EQ(
        ed.open(w,
                c.vertical ? sliderXml("s", "gain", x, y, thick, length, true)
                           : sliderXml("s", "gain", x, y, length, thick, false),
                c.scale, 300, 260,
                "drag-precision=\"" + p + "\" mouse-wheel-precision=\"0\" shift-key-precision=\"" + p + "\""),
        "");
    ed.setImages("top.s", sliderSet(c.vertical));
    ed.paint();
    auto* slider = ed.find<CSimpleSlider>("top.s");
    ASSERT_TRUE(slider);
    const double start = baseGain(w, ed);
    // Starting in the middle leaves room in both directions, and equal values show that the slider
    // has taken over the parameter.
    ASSERT_NEAR(start, 0.5, 1e-9);
    ASSERT_NEAR(slider->value(), 0.5, 1e-9);

    // The handle's centre in points: 10 + 0.5 x 180 along the track.
    const double along = 10.0 + 0.5 * (length - thick);
    const double hx = c.vertical ? x + thick / 2.0 : x + along;
    const double hy = c.vertical ? y + along : y + thick / 2.0;
    ed.user().move(hx, hy);
    // Set before the press and cleared after the release, so the whole drag runs with the
    // modifier.
    if (c.shift)
        ed.user().setModifiers(platform::kModShift);
    ed.user().press(0);
    ASSERT_TRUE(slider->controller()->isDragActive());
    // Only the coordinate along the track changes. Positions are in points, so the scale must not
    // alter the result.
    ed.user().drag(c.vertical ? hx : hx + c.travel, c.vertical ? hy + c.travel : hy);
    ed.user().release(0);
    ed.user().setModifiers(0);
    // The base is read only after pending messages have been delivered.
    ed.deliver();

    const CGlobalSettings* s = ed.settings();
    // Each point of travel counts twice the drag rate, and shift multiplies that by its own rate.
    // A travel of 60 at rate r gives 0.5 + 120 r, limited to 0 to 1.
    const double expected = std::clamp(
        start + c.travel * 2.0 * s->dragPrecision * (c.shift ? s->shiftKeyPrecision : 1.0), 0.0, 1.0);
    EXPECT_NEAR(baseGain(w, ed), expected, 1e-9);
    EXPECT_NEAR(slider->value(), expected, 1e-9);
    EXPECT_FALSE(slider->controller()->isDragActive());
    EXPECT_FALSE(ed.desktop().isPointerHidden());
}

INSTANTIATE_TEST_SUITE_P(Table, SliderDragTest, testing::ValuesIn(kDragCases),
                         [](const testing::TestParamInfo<DragCase>& i) { return std::string(i.param.name); });

// The entries of the base's undo history.
std::vector<std::string> history(zuntest::ProductInstance& w)
{
    CObjArray<CString> names;
    int32_t position = 0;
    w.interfaceBase()->getHistory(names, position);
    std::vector<std::string> out;
    for (int i = 0; i < names.count(); ++i)
        out.push_back(text(names[i]));
    return out;
}

// A horizontal slider "s" on the band gain at (50, 20), 200 x 20 units, and a
// vertical one "t" on the band type at (20, 60), 20 x 120 units, at scale 1;
// handles 20 x 20.
class SliderTest : public testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_EQ(registerValuesCreators(), "");
        ASSERT_EQ(w.start(48000.0), "");
    }
    // Kept apart from SetUp so that a test can pass other settings or open a layout of its own.
    void open(const std::string& settings = "drag-precision=\"1\" mouse-wheel-precision=\"1\" "
                                            "shift-key-precision=\"1\"")
    {
        ASSERT_EQ(ed.open(w,
                          sliderXml("s", "gain", 50, 20, 200, 20, false) +
                              sliderXml("t", "type", 20, 60, 20, 120, true),
                          1.0, 300, 200, settings),
                  "");
        ed.setImages("top.s", sliderSet(false));
        ed.setImages("top.t", sliderSet(true));
        ed.paint();
        s = ed.find<CSimpleSlider>("top.s");
        t = ed.find<CSimpleSlider>("top.t");
        ASSERT_TRUE(s && t);
        // Taken after the editor is open, so entries made by opening it do not count as added.
        baseline = history(w);
    }
    // The handle centre of "s" in points for a value.
    static double handleX(double v) { return 50.0 + 10.0 + v * 180.0; }
    // Delivers pending messages, then returns the entries behind the baseline. With 2 entries
    // before and 3 now it returns the last one. The min keeps the start iterator in range if the
    // history has become shorter.
    std::vector<std::string> added()
    {
        ed.deliver();
        const std::vector<std::string> now = history(w);
        return std::vector<std::string>(now.begin() + std::min(now.size(), baseline.size()), now.end());
    }
    double rate() { return ed.settings()->dragPrecision; }

    // Declared before the editor, which is opened on it: members are destroyed in reverse order,
    // so the editor goes first.
    zuntest::ProductInstance w;
    ValuesEditor ed;
    CSimpleSlider* s = nullptr;
    CSimpleSlider* t = nullptr;
    std::vector<std::string> baseline;
};

struct HitCase
{
    // Measured from the handle's centre at value 0.5, which is x 150, y 30.
    double dx, dy; // points from the handle's centre
    bool drags;
};

// 40 % of a 20-point handle is 8 points each way, both bounds inclusive; the
// track beside the handle does not count.
const HitCase kHitCases[] = {{0, 0, true},     {8, 0, true},   {-8, 8, true},   {8.5, 0, false},
                             {0, -8.5, false}, {60, 0, false}, {-80, 0, false}, {9, 9, false}};

class SliderHitTest : public SliderTest, public testing::WithParamInterface<HitCase>
{
};

TEST_P(SliderHitTest, OnlyTheHandleBoxStartsADrag)
{
    open();
    const HitCase& c = GetParam();
    // Each row presses at its own distance from the centre and then moves by the same 30 points.
    // The result depends only on that movement and not on where the handle was grabbed.
    ed.user().move(handleX(0.5) + c.dx, 30 + c.dy);
    ed.user().press(0);
    EXPECT_EQ(s->controller()->isDragActive(), c.drags);
    ed.user().drag(handleX(0.5) + c.dx + 30, 30 + c.dy);
    ed.user().release(0);
    ed.deliver();
    // A row that misses the handle must leave the value at 0.5 even though the pointer moves with
    // the button down.
    EXPECT_NEAR(baseGain(w, ed), c.drags ? 0.5 + 30 * 2 * rate() : 0.5, 1e-9);
}

INSTANTIATE_TEST_SUITE_P(Box, SliderHitTest, testing::ValuesIn(kHitCases));

TEST_F(SliderTest, PressAndReleaseWithoutMoveLeaveNoEntry)
{
    open();
    ed.user().move(handleX(0.5), 30);
    // Press and release without movement must not write, since even an unchanged value would leave
    // an undo entry.
    ed.user().click(0);
    EXPECT_TRUE(added().empty());
    EXPECT_NEAR(baseGain(w, ed), 0.5, 1e-12);
}

TEST_F(SliderTest, DragLeavesOneNamedEntryThatUndoRestores)
{
    open();
    ed.user().move(handleX(0.5), 30);
    ed.user().press(0);
    // Five moves of 10 points give 50 in total. The value follows the sum, while the undo history
    // gets a single entry for the whole drag.
    for (int step = 1; step <= 5; ++step)
        ed.user().drag(handleX(0.5) + 10 * step, 30);
    ed.user().release(0);
    EXPECT_EQ(added(), (std::vector<std::string>{"Gain change (1)"}));
    EXPECT_NEAR(baseGain(w, ed), 0.5 + 50 * 2 * rate(), 1e-9);

    CObjArray<CString> names;
    int32_t position = 0;
    w.interfaceBase()->getHistory(names, position);
    // One step back from the current position undoes the drag. The base and the slider must both
    // return to 0.5.
    w.interfaceBase()->setPosition(position - 1, true);
    ed.deliver();
    EXPECT_NEAR(baseGain(w, ed), 0.5, 1e-9);
    EXPECT_NEAR(s->value(), 0.5, 1e-9);
}

TEST_F(SliderTest, DoubleClickResetsWithItsOwnEntryAndStartsNoDrag)
{
    open();
    ed.user().move(handleX(0.5), 30);
    ed.user().press(0);
    ed.user().drag(handleX(0.5) + 50, 30);
    ed.user().release(0);
    ed.deliver();
    // The drag goes first so that the reset has a value to change: from 0.5 it would not be
    // visible.
    const double moved = 0.5 + 50 * 2 * rate();
    ASSERT_NEAR(baseGain(w, ed), moved, 1e-9);
    ed.paint();
    // The pointer is back on the handle; two clicks there.
    ed.user().move(handleX(moved), 30);
    // The click and the following press make the double click. It acts on the second press, which
    // must reset the value and not begin a drag.
    ed.user().click(0);
    ed.user().press(0);
    EXPECT_FALSE(s->controller()->isDragActive());
    ed.user().release(0);
    ed.deliver();
    EXPECT_NEAR(baseGain(w, ed), 0.5, 1e-9);
    const std::vector<std::string> entries = added();
    // The drag and the reset stay separate entries, so each can be undone alone. Only the drag's
    // name is fixed here.
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0], "Gain change (1)");
}

TEST_F(SliderTest, WheelNotchesMergeIntoOneEntry)
{
    open();
    // This is 60 points beside the handle, where a press would start nothing; the wheel works
    // there all the same.
    ed.user().move(handleX(0.5) + 60, 30);
    for (int i = 0; i < 3; ++i)
        ed.user().wheel(1.0);
    ed.deliver();
    EXPECT_NEAR(baseGain(w, ed), 0.5 + 3 * ed.settings()->mouseWheelPrecision, 1e-9);
    EXPECT_EQ(added().size(), 1u);
    // A notch in the other direction joins the same entry too: the value is two notches above the
    // start and the history has not grown.
    ed.user().wheel(-1.0);
    ed.deliver();
    EXPECT_NEAR(baseGain(w, ed), 0.5 + 2 * ed.settings()->mouseWheelPrecision, 1e-9);
    EXPECT_EQ(added().size(), 1u);
}

TEST_F(SliderTest, DiscreteParameterMovesInWholeSteps)
{
    open();
    auto* bridge = ed.find<CParamBridge>("type");
    CAudioParam* p = w.param("eq.type");
    // Reads the stored value itself and not its normalised form, taking the lock anew for each
    // read so that it is free while the messages are delivered.
    auto baseType = [&]
    {
        CAudioParamLock lock(p);
        return p->values.groupValues(0)[0];
    };
    ASSERT_DOUBLE_EQ(baseType(), 1.0);
    // Handle centre of "t": x 30, y 60 + 10 + v x 100.
    const double v = bridge->valueToNorm(0, 1.0);
    const double hy = 70.0 + v * 100.0;
    ed.user().move(30, hy);
    ed.user().press(0);
    for (int step = 1; step <= 7; ++step)
    {
        ed.user().drag(30, hy + 13 * step);
        ed.deliver();
        const double value = baseType();
        EXPECT_DOUBLE_EQ(value, std::round(value)) << step;
        // The expected step comes from the whole travel since the press, added to the unrounded
        // start. Rounding at one stop therefore must not carry over into the next, and slow
        // movement is not lost.
        EXPECT_DOUBLE_EQ(value, std::round(bridge->normToValue(0, v + 13 * step * 2 * rate()))) << step;
    }
    ed.user().release(0);
    ed.deliver();
    const double dragged = baseType();
    // Makes sure the drag has really changed the type, since the loop would also pass if every
    // stop rounded to the start.
    EXPECT_GT(dragged, 1.0);
    // One step per notch, whatever the wheel's size.
    ed.user().wheel(1.0);
    ed.deliver();
    EXPECT_DOUBLE_EQ(baseType(), dragged + 1.0);
    // Three notches' worth of movement in one event still goes back a single step, to the value
    // the drag ended on.
    ed.user().wheel(-3.0);
    ed.deliver();
    EXPECT_DOUBLE_EQ(baseType(), dragged);
}

TEST_F(SliderTest, WheelAfterAPressShiftsTheStartAndIsIgnoredOnceTheDragWrites)
{
    open();
    const double step = ed.settings()->mouseWheelPrecision;
    ed.user().move(handleX(0.5), 30);
    ed.user().press(0);
    // The button is down but nothing has been dragged yet, so the wheel still writes. The drag
    // then has to count from the new value, or it would jump back by one notch.
    ed.user().wheel(1.0);
    ed.deliver();
    EXPECT_NEAR(baseGain(w, ed), 0.5 + step, 1e-9);
    ed.user().drag(handleX(0.5) + 20, 30);
    ed.deliver();
    EXPECT_NEAR(baseGain(w, ed), 0.5 + step + 20 * 2 * rate(), 1e-9);
    // The drag has written by now, so this notch must leave the value where the drag put it.
    ed.user().wheel(1.0);
    ed.deliver();
    EXPECT_NEAR(baseGain(w, ed), 0.5 + step + 20 * 2 * rate(), 1e-9);
    ed.user().release(0);
    // The notch before the movement and the drag itself make one entry each.
    EXPECT_EQ(added().size(), 2u);
}

TEST_F(SliderTest, PointerReappearsOnTheHandleWhereItGrabbedIt)
{
    open();
    // Grabs the handle 3 points right of its centre and 2 below it. The same distances must be
    // found again when the pointer reappears.
    ed.user().move(handleX(0.5) + 3, 32);
    ed.user().press(0);
    // The travel is 43 - 3 = 40 points, counted from the point of the press and not from the
    // handle's centre.
    ed.user().drag(handleX(0.5) + 43, 32);
    EXPECT_TRUE(ed.desktop().isPointerHidden());
    ed.user().release(0);
    EXPECT_FALSE(ed.desktop().isPointerHidden());
    const double v = 0.5 + 40 * 2 * rate();
    ASSERT_FALSE(ed.desktop().warps().empty());
    // Only the last warp is compared, as it decides where the pointer appears after the release.
    const platform::CPoint last = ed.desktop().warps().back();
    // The handle centre is whole pixels: round(10 + v x 180).
    EXPECT_DOUBLE_EQ(last.x, 50.0 + std::round(10.0 + v * 180.0) + 3.0);
    EXPECT_DOUBLE_EQ(last.y, 32.0);
    EXPECT_TRUE(s->isHover());
}

TEST_F(SliderTest, TabletModeNeitherHidesNorWarps)
{
    // The same rates as the default, with tablet mode added, so the value must move as in the
    // other tests while the pointer stays visible and is never set.
    open("drag-precision=\"1\" mouse-wheel-precision=\"1\" shift-key-precision=\"1\" tablet-mode=\"1\"");
    ed.user().move(handleX(0.5), 30);
    ed.user().press(0);
    ed.user().drag(handleX(0.5) + 30, 30);
    EXPECT_FALSE(ed.desktop().isPointerHidden());
    ed.user().release(0);
    EXPECT_TRUE(ed.desktop().warps().empty());
    EXPECT_EQ(ed.desktop().hideLevel(), 0);
    ed.deliver();
    EXPECT_NEAR(baseGain(w, ed), 0.5 + 30 * 2 * rate(), 1e-9);
}

} // namespace

namespace
{

// The horizontal slider "s" drawn by hand: its view at (50, 20), 200 x 20, at
// scale 1; the images at half their scale-2 sizes, centred on their positions
// but the pit middle, which starts at its position.
Painter paintedSlider(ValuesEditor& ed, double value, bool hover, bool dragging, bool shadow)
{
    using A = SliderArt;
    Painter p(ed.pixelW, ed.pixelH, ed.rampColour("root", 255));
    const int x = 50, y = 20, w = 200, h = 20;
    const int cy = y + h / 2;
    const int end = A::kPitEnd / 2, pit = A::kPitWidth / 2;
    // Rounded to a whole pixel as the slider does: value 0.5 gives 50 + round(10 + 90) = 150.
    const int hx = x + int(std::lround(10.0 + value * 180.0));
    p.fill(x, cy - pit / 2, end, pit, ed.rampColour("CSSliderBarPit", A::kStartValue), x, y, x + end, y + h);
    // The middle piece is limited to the space between the two end pieces, whatever the width of
    // its image.
    p.fill(x, cy - pit / 2, A::kPitMiddle / 2, pit, ed.rampColour("CSSliderBarPit", A::kMiddleValue), x + end,
           y, x + w - end, y + h);
    p.fill(x + w - end, cy - pit / 2, end, pit, ed.rampColour("CSSliderBarPit", A::kEndValue), x + w - end, y,
           x + w, y + h);
    // A dragged handle has no shadow even when shadows are enabled.
    if (shadow && !dragging)
        p.fill(hx - A::kShadow / 4, cy - A::kShadow / 4, A::kShadow / 2, A::kShadow / 2,
               ed.rampColour("Shadow", A::kShadowValue), x, y, x + w, y + h);
    const std::string handle = hover ? "CSSliderBar_Hover" : "CSSliderBar";
    // The image is drawn at half size, so a quarter of its full size is the distance from the
    // centre to its edge.
    p.fill(hx - A::kHandle / 4, cy - A::kHandle / 4, A::kHandle / 2, A::kHandle / 2,
           ed.rampColour(handle, dragging ? A::kPressedValue : A::kHandleValue), x, y, x + w, y + h);
    return p;
}

class SliderPixelTest : public SliderTest
{
protected:
    // Opens only "s" in a window 60 points high. It leaves t null and takes no history baseline,
    // so tests built on it should not use added().
    void openOne()
    {
        ASSERT_EQ(ed.open(w, sliderXml("s", "gain", 50, 20, 200, 20, false), 1.0, 300, 60,
                          "drag-precision=\"1\" mouse-wheel-precision=\"1\" shift-key-precision=\"1\""),
                  "");
        ed.setImages("top.s", sliderSet(false));
        s = ed.find<CSimpleSlider>("top.s");
        ASSERT_TRUE(s);
        ed.paint();
    }
};

TEST_F(SliderPixelTest, ValueHalfPutsTheHandleCentreInTheMiddleOfTheTravel)
{
    openOne();
    // The view's length less the handle's, 200 - 20. The centre then runs from 10 to 190, and
    // value 0.5 puts it at 100.
    EXPECT_DOUBLE_EQ(s->travel(), 180.0);
    EXPECT_EQ(s->alignedPos()[0], 50);
    EXPECT_EQ(s->handlePos()[0] - s->alignedPos()[0], 100);
    EXPECT_EQ(s->handlePos()[1], 30);
    EXPECT_EQ(paintedSlider(ed, 0.5, false, false, true).compare(ed), "");
    ed.savePng("slider-idle");
}

TEST_F(SliderPixelTest, HoverAndDragChangeTheHandle)
{
    openOne();
    // Off the centre but inside the 8-point box, so the slider reports hover.
    ed.user().move(handleX(0.5) + 2, 31);
    ASSERT_TRUE(s->isHover());
    ed.paint();
    EXPECT_EQ(paintedSlider(ed, 0.5, true, false, true).compare(ed), "");
    ed.savePng("slider-hover");

    ed.user().press(0);
    ed.user().drag(handleX(0.5) + 42, 31);
    ed.deliver();
    const double v = 0.5 + 40 * 2 * rate();
    ASSERT_NEAR(s->value(), v, 1e-9);
    // The drag changes both the image and the position, so the frame is painted again before its
    // pixels are compared.
    ed.paint();
    // Dragged: image 1, no shadow; the pointer left the handle's box with the move.
    EXPECT_EQ(paintedSlider(ed, v, s->isHover(), true, true).compare(ed), "");
    ed.savePng("slider-dragged");
    ed.user().release(0);
    ed.paint();
    // The release puts the pointer back on the handle, so the hover image and the shadow are both
    // expected at the new value.
    EXPECT_EQ(paintedSlider(ed, v, true, false, true).compare(ed), "");
}

TEST_F(SliderPixelTest, HiddenShadowIsNotDrawn)
{
    openOne();
    ASSERT_EQ(chainText(s->setAttrInt(CString("ui-style-shadow-hidden"), 1, true)), "");
    ed.paint();
    EXPECT_EQ(paintedSlider(ed, 0.5, false, false, false).compare(ed), "");
}

TEST_F(SliderPixelTest, ChangesBelowTheRelativeEpsilonDoNotRedraw)
{
    openOne();
    ed.paint();
    // The flag must be clear first, or the checks after each parameter write would prove nothing.
    ASSERT_FALSE(s->isDirty());
    auto* param = ed.find<CUIParam>("top.s.ui-param");
    // 0.5 + 2^-53 is the next double above 0.5, a relative change of about 2.2e-16, and must count
    // as equal.
    param->setNormValue(0, -1, CUIParamValue{{0.5 + std::ldexp(1.0, -53), 0.0, 0.0, 0.0}});
    EXPECT_FALSE(s->isDirty());
    EXPECT_DOUBLE_EQ(s->value(), 0.5);
    // 2^-40 is about 9e-13: far too small to see, but above the tolerance, so the slider has to
    // take it over and redraw.
    param->setNormValue(0, -1, CUIParamValue{{0.5 + std::ldexp(1.0, -40), 0.0, 0.0, 0.0}});
    EXPECT_TRUE(s->isDirty());
    EXPECT_GT(s->value(), 0.5);
}

} // namespace

namespace
{

TEST_F(SliderTest, VerticalSliderRunsDownwardAtScaleTwo)
{
    ASSERT_EQ(ed.open(w, sliderXml("t", "type", 20, 60, 20, 120, true), 2.0, 100, 200), "");
    ed.setImages("top.t", sliderSet(true));
    ed.paint();
    t = ed.find<CSimpleSlider>("top.t");
    ASSERT_TRUE(t);
    using A = SliderArt;
    // The view is 40 x 240 pixels at (40, 120); the handle 40 x 40.
    const double v = ed.find<CParamBridge>("type")->valueToNorm(0, 1.0);
    ASSERT_NEAR(t->value(), v, 1e-12);
    // In pixels at scale 2: 240 - 40 = 200. The centre therefore lies at 120 + 20 + v x 200 from
    // the window's top.
    EXPECT_DOUBLE_EQ(t->travel(), 200.0);
    const int hy = 120 + int(std::lround(20.0 + v * 200.0));
    EXPECT_EQ(t->handlePos()[0], 60);
    EXPECT_EQ(t->handlePos()[1], hy);
    // The view runs from y 120 to 360. The samples at 121 and 355 fall into its two end pieces and
    // the one at 300 into the middle, which shows that the pit starts at the top.
    EXPECT_EQ(ed.at(60, 121), ed.rampColour("CSSliderBarPit", A::kStartValue));
    EXPECT_EQ(ed.at(60, 300), ed.rampColour("CSSliderBarPit", A::kMiddleValue));
    EXPECT_EQ(ed.at(60, 355), ed.rampColour("CSSliderBarPit", A::kEndValue));
    // The handle reaches 20 pixels from its centre: 19 is still inside, 22 above it meets the
    // shadow, and 25 below it is the bare pit.
    EXPECT_EQ(ed.at(60, hy + 19), ed.rampColour("CSSliderBar", A::kHandleValue));
    EXPECT_EQ(ed.at(60, hy - 22), ed.rampColour("Shadow", A::kShadowValue));
    EXPECT_EQ(ed.at(60, hy + 25), ed.rampColour("CSSliderBarPit", A::kMiddleValue));
    // The view begins at x 40, so at x 30 the root's colour must show unchanged.
    EXPECT_EQ(ed.at(30, hy), ed.rampColour("root", 255));
    ed.savePng("slider-vertical-scale2");
}

} // namespace

namespace
{

// Near the screen's top edge the drag wraps the pointer away from the slider,
// so the press ends in a cancel, not a release: the drag ends all the same.
TEST_F(SliderTest, CancelledPressEndsTheDrag)
{
    ASSERT_EQ(ed.open(w, sliderXml("s", "gain", 50, 20, 200, 20, false, true, "", 60, false), 1.0, 300, 60,
                      "drag-precision=\"1\" mouse-wheel-precision=\"1\" shift-key-precision=\"1\""),
              "");
    ed.setImages("top.s", sliderSet(false));
    ed.paint();
    s = ed.find<CSimpleSlider>("top.s");
    ASSERT_TRUE(s);
    // Needed here because the test opens its own layout and not the one from open(), which would
    // take the baseline.
    baseline = history(w);
    ed.user().move(handleX(0.5), 30);
    ed.user().press(0);
    ed.user().drag(handleX(0.5) + 60, 30);
    ASSERT_TRUE(ed.desktop().isPointerHidden());
    ed.user().release(0);
    // The same end state as after a normal release: no active drag, a visible pointer, one undo
    // entry and the dragged value kept.
    EXPECT_FALSE(s->controller()->isDragActive());
    EXPECT_FALSE(ed.desktop().isPointerHidden());
    EXPECT_EQ(added(), (std::vector<std::string>{"Gain change (1)"}));
    EXPECT_NEAR(baseGain(w, ed), 0.5 + 60 * 2 * rate(), 1e-9);
}

} // namespace
